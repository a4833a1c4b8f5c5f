// What a program does with its switches before it does anything else:
// "--help" (or "-h") prints the usage and ends with 0, an unknown switch
// prints the usage as an error and ends with 2, anything else runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform {

enum class TUsageVerdict { Run, Help, Error };

struct TProgramSwitches {
  // Switches taken as they are ("--control").
  std::vector<std::string_view> known;
  // Switches that carry their value after "=" ("--parent-window=").
  std::vector<std::string_view> prefixes;
  // An argument from which on everything belongs to someone else
  // ("--webEngineArgs"); empty for none.
  std::string_view rest;
  // Whether a lone "-x" (one dash) counts as a switch to check; programs
  // whose own arguments start with "-" or "/" check them themselves.
  bool single_dash = true;
};

// The verdict over argv[1..]; the offending switch goes to *offender.
TUsageVerdict CheckSwitches(const std::vector<std::string>& arguments,
                            const TProgramSwitches& switches, std::string* offender = nullptr);

// Checks argv, prints the usage ("usage" text, without the program name
// line) to stdout for Help or with the offender to stderr for Error.
// Returns -1 to run on, else the exit status to end with.
int AnswerUsage(int argc, char** argv, std::string_view program, std::string_view usage,
                const TProgramSwitches& switches);

}  // namespace sorvane::platform
