/*
 * Sorts a program's arguments into run, help or error before its real work starts. AnswerUsage
 * copies argv without the program name, lets CheckSwitches decide and turns the verdict into
 * output and an exit status.
 */
#include "platform/program_usage.h"

#include <algorithm>
#include <cstdio>

namespace sorvane::platform {
namespace {

bool IsHelp(std::string_view argument) {
  return argument == "--help" || argument == "-h" || argument == "-help";
}

bool Allowed(std::string_view argument, const TProgramSwitches& switches) {
  if (std::find(switches.known.begin(), switches.known.end(), argument) != switches.known.end())
    return true;
  return std::any_of(switches.prefixes.begin(), switches.prefixes.end(),
                     [&](std::string_view prefix) { return argument.starts_with(prefix); });
}

// A lone "-" is not a switch. "--x" is checked in either case, "-x" only when single_dash is set.
bool IsSwitch(std::string_view argument, const TProgramSwitches& switches) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  return argument[1] == '-' || switches.single_dash;
}

}  // namespace

TUsageVerdict CheckSwitches(const std::vector<std::string>& arguments,
                            const TProgramSwitches& switches, std::string* offender) {
  // Help is looked for in a pass of its own, so it wins over an unknown switch before it: "--bogus
  // --help" gives Help. Arguments from switches.rest on are left alone in both passes.
  for (const std::string& argument : arguments) {
    if (!switches.rest.empty() && argument == switches.rest) break;
    if (IsHelp(argument)) return TUsageVerdict::Help;
  }
  for (const std::string& argument : arguments) {
    if (!switches.rest.empty() && argument == switches.rest) break;
    // What follows "--" is an operand, even when it starts with a dash.
    if (argument == "--") break;
    if (IsSwitch(argument, switches) && !Allowed(argument, switches)) {
      if (offender) *offender = argument;
      return TUsageVerdict::Error;
    }
  }
  return TUsageVerdict::Run;
}

int AnswerUsage(int argc, char** argv, std::string_view program, std::string_view usage,
                const TProgramSwitches& switches) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::string offender;
  switch (CheckSwitches(arguments, switches, &offender)) {
    case TUsageVerdict::Run:
      return -1;
    case TUsageVerdict::Help:
      // A string_view need not end in a zero byte, so its size is passed along.
      std::fprintf(stdout, "usage: %.*s\n", static_cast<int>(usage.size()), usage.data());
      std::fflush(stdout);
      return 0;
    case TUsageVerdict::Error:
      std::fprintf(stderr, "%.*s: unknown switch %s\nusage: %.*s\n",
                   static_cast<int>(program.size()), program.data(), offender.c_str(),
                   static_cast<int>(usage.size()), usage.data());
      return 2;
  }
  return -1;
}

}  // namespace sorvane::platform
