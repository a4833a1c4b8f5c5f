// Small makers and runners the server's tests share: pictures built in
// memory and the output of a command line.
#pragma once

#include <string>

namespace sorvane::testing {

// A PNG whose top `split` rows are red and the rest blue.
std::string TwoColourPng(int width, int height, int split);

// Runs a shell command line of the test's own; its standard output, and its
// exit status in `status` (-1 when it could not start).
std::string Command(const std::string& command, int& status);

}  // namespace sorvane::testing
