// The installer launcher's decisions, apart from running anything: which
// package, the package tool's argument vector, and the exit status that
// reports the outcome. On Linux the packages are Debian packages and the
// installer is the system's package tool, raised to root through pkexec.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvane::launchers {

// The installer could not be found (no package tool, or no way to run it
// as root), and it could not be run or waited for. Exit statuses are 8
// bits wide, so each is reported as a status of its own (the values of
// sysexits.h) instead of the 1603 and -1 of the platform's installer.
constexpr int kNoInstaller = 1603;
constexpr int kNotRun = -1;
constexpr int kExitNoInstaller = 69;
constexpr int kExitNotRun = 71;

constexpr std::string_view kNoInstallerMessage =
    "The setup required the Windows Installer installed on your computer.";

// The package tool and the program that runs it as root.
constexpr std::string_view kPackageTool = "apt-get";
constexpr std::string_view kElevator = "pkexec";

struct TSetupRequest {
  std::vector<std::string> parameters;  // argv[1..]
  bool machine64 = false;
  bool root = false;     // setup runs as root: the tool runs without pkexec
  std::string folder;    // the current folder, for a relative package path
  std::string tool;      // the package tool's full path; empty when missing
  std::string elevator;  // pkexec's full path; empty when missing
};

struct TSetupPlan {
  bool has_installer = false;
  // The message is shown when there is no installer and the run is not
  // quiet.
  bool show_message = false;
  std::string missing;               // which program is missing, when there is no installer
  std::string package;               // absolute
  std::vector<std::string> command;  // program first
};

// Trims characters up to the blank (code 32 and below) at both ends.
std::string TrimBlanks(std::string_view text);

TSetupPlan PlanSetup(const TSetupRequest& request);

// The exit status of setup for a result: the installer's own status, or
// kNoInstaller / kNotRun mapped as above.
int ExitStatusOf(int result);

}  // namespace sorvane::launchers
