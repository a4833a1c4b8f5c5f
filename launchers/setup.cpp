// setup: installs the package for the machine's processor through the
// system's package tool (as root, through pkexec for another user) and
// returns the tool's exit status.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launchers/setup_plan.h"
#include "platform/program_usage.h"
#include "platform/spawn.h"

namespace {

using namespace sorvane;
using namespace sorvane::launchers;

constexpr const char* kUsage =
    "setup <32-bit package> <64-bit package> [installer arguments]\n"
    "Installs the Debian package for this machine (the 64-bit one on x86_64) with\n"
    "\"apt-get install\", through pkexec when not run as root. \"/passive\" installs\n"
    "without questions, \"/quiet\" also without progress output; other arguments go\n"
    "on to apt-get.\n"
    "Ends with apt-get's status; 69 when apt-get (or pkexec) is missing, 71 when it\n"
    "could not run.";

// Picks the package in PlanSetup: true takes the second parameter, false the first. A failed uname
// counts as false.
bool Machine64() {
  utsname name{};
  return uname(&name) == 0 && std::string(name.machine) == "x86_64";
}

// The error_code overload keeps a deleted current folder from throwing; an empty result makes
// PlanSetup put "./" before a relative package path.
std::string CurrentFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

int Run(int argc, char** argv) {
  TSetupRequest request;
  for (int i = 1; i < argc; ++i) request.parameters.emplace_back(argv[i]);
  request.machine64 = Machine64();
  request.root = geteuid() == 0;
  request.folder = CurrentFolder();
  request.tool = platform::FindProgramOnPath(std::string(kPackageTool));
  request.elevator = platform::FindProgramOnPath(std::string(kElevator));
  const TSetupPlan plan = PlanSetup(request);
  if (!plan.has_installer) {
    if (plan.show_message)
      std::fprintf(stderr, "setup: %s\nsetup: %s is not on the PATH\n", kNoInstallerMessage.data(),
                   plan.missing.c_str());
    // 1603 does not fit an 8-bit exit status (it would arrive as 67), so ExitStatusOf turns it
    // into 69.
    return ExitStatusOf(kNoInstaller);
  }
  // The command has at least the tool, "install" and the package here, so front() and begin() + 1
  // are valid. For a non-root user in /tmp on x86_64, "a.deb b.deb /quiet" runs pkexec with
  // apt-get's path, "install", "-y", "-qq", "/tmp/b.deb".
  const std::vector<std::string> arguments(plan.command.begin() + 1, plan.command.end());
  return ExitStatusOf(platform::RunProgram(plan.command.front(), arguments));
}

}  // namespace

int main(int argc, char** argv) {
  platform::TProgramSwitches switches;
  switches.single_dash = false;  // the installer's own arguments pass on
  const int answer = platform::AnswerUsage(argc, argv, "setup", kUsage, switches);
  // A negative answer means that setup goes on to install.
  if (answer >= 0) return answer;
  try {
    return Run(argc, argv);
  } catch (...) {
    // An exception out of Run ends as status 71, not as an abort.
    return ExitStatusOf(kNotRun);
  }
}
