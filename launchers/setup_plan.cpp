#include "launchers/setup_plan.h"

#include "common/string_functions.h"
#include "platform/spawn.h"

namespace sorvane::launchers {
namespace {

std::string Parameter(const TSetupRequest& request, size_t index) {
  return index < request.parameters.size() ? TrimBlanks(request.parameters[index]) : std::string();
}

std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  // The first word of a line is read by the program rules; a stand-in first
  // word makes every real one follow the argument rules.
  const auto split = platform::SplitCommandLine(u"x " + Utf8ToWide(line));
  for (size_t i = 1; i < split.size(); ++i) words.push_back(WideToUtf8(split[i]));
  return words;
}

// The package tool takes a path only when it holds a "/" (else it is a
// package name), and pkexec starts the tool in root's home: the package
// goes as an absolute path, which can never be read as an option either.
std::string AbsolutePackage(const std::string& package, const std::string& folder) {
  if (package.empty() || package[0] == '/') return package;
  // With the folder unknown the path stays relative, but still a path.
  if (folder.empty()) return "./" + package;
  return (folder.back() == '/' ? folder : folder + "/") + package;
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  size_t from = 0;
  size_t to = text.size();
  while (from < to && static_cast<unsigned char>(text[from]) <= 32) ++from;
  while (to > from && static_cast<unsigned char>(text[to - 1]) <= 32) --to;
  return std::string(text.substr(from, to - from));
}

TSetupPlan PlanSetup(const TSetupRequest& request) {
  TSetupPlan plan;
  const std::string extra = Parameter(request, 2);
  if (request.tool.empty())
    plan.missing = kPackageTool;
  else if (!request.root && request.elevator.empty())
    plan.missing = kElevator;
  plan.has_installer = plan.missing.empty();
  if (!plan.has_installer) {
    plan.show_message = extra != "/quiet" && extra != "/passive";
    return plan;
  }
  // An empty package still goes: the tool reports it.
  plan.package = AbsolutePackage(Parameter(request, request.machine64 ? 1 : 0), request.folder);
  if (!request.root) plan.command.push_back(request.elevator);
  plan.command.push_back(request.tool);
  plan.command.push_back("install");
  // The installer's unattended forms: "/passive" answers every question
  // with yes, "/quiet" also keeps the tool's progress output back. Other
  // words go on to the tool as they are.
  for (std::string& word : SplitWords(extra)) {
    if (word == "/passive") {
      plan.command.push_back("-y");
    } else if (word == "/quiet") {
      plan.command.push_back("-y");
      plan.command.push_back("-qq");
    } else {
      plan.command.push_back(std::move(word));
    }
  }
  // Each argument apart: a package path with blanks stays one argument.
  plan.command.push_back(plan.package);
  return plan;
}

int ExitStatusOf(int result) {
  if (result == kNoInstaller) return kExitNoInstaller;
  if (result < 0 || result > 255) return kExitNotRun;
  return result;
}

}  // namespace sorvane::launchers
