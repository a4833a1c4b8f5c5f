// Small makers and runners the server's tests share: pictures built in
// memory, the output of a command line and the files under a folder.
#pragma once

#include <string>
#include <vector>

namespace sorvane::testing {

// A PNG whose top `split` rows are red and the rest blue.
std::string TwoColourPng(int width, int height, int split);

// Runs a shell command line of the test's own; its standard output, and its
// exit status in `status` (-1 when it could not start).
std::string Command(const std::string& command, int& status);

// The regular files under folder and all its subfolders whose paths end
// with ending, in the order the walk meets them; links are not followed.
std::vector<std::string> FilesUnder(const std::string& folder, const std::string& ending = "");

}  // namespace sorvane::testing
