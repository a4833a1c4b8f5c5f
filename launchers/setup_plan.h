// The installer launcher's decisions, apart from running anything: which
// package, which language transform, the installer's argument vector, and
// the exit status that reports the outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::launchers {

// The locale ids the language transforms are chosen by.
constexpr uint32_t kLocaleGerman = 1031;
constexpr uint32_t kLocaleRussian = 1049;

// The installer could not be found (no installer command is set, or it is
// not a program), and it could not be run or waited for. Exit statuses are
// 8 bits wide, so each is reported as a status of its own (the values of
// sysexits.h) instead of the 1603 and -1 of the platform's installer.
constexpr int kNoInstaller = 1603;
constexpr int kNotRun = -1;
constexpr int kExitNoInstaller = 69;
constexpr int kExitNotRun = 71;

constexpr std::string_view kNoInstallerMessage =
    "The setup required the Windows Installer installed on your computer.";

struct TSetupRequest {
  std::vector<std::string> parameters;  // argv[1..]
  bool machine64 = false;
  std::string langs;      // the whole of "langs.txt"; empty when missing
  uint32_t locale = 0;    // the user's locale id; 0 for another
  std::string installer;  // the installer command line (a setting)
};

struct TSetupPlan {
  bool has_installer = false;
  // The message is shown when there is no installer and the run is not
  // quiet.
  bool show_message = false;
  std::string package;
  std::vector<std::string> command;  // program first
};

// Trims characters up to the blank (code 32 and below) at both ends.
std::string TrimBlanks(std::string_view text);

// The locale id of a POSIX locale name ("de_DE.UTF-8" gives 1031).
uint32_t LocaleIdOf(std::string_view name);

TSetupPlan PlanSetup(const TSetupRequest& request);

// The exit status of setup for a result: the installer's own status, or
// kNoInstaller / kNotRun mapped as above.
int ExitStatusOf(int result);

}  // namespace sorvane::launchers
