// setup: starts the installer package for the machine's processor, with
// the language transform of the user's locale, and returns the installer's
// exit status.
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/app_settings.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "launchers/setup_plan.h"
#include "platform/program_usage.h"
#include "platform/spawn.h"

namespace {

using namespace sorvane;
using namespace sorvane::launchers;

constexpr const char* kUsage =
    "setup <32-bit package> <64-bit package> [installer arguments]\n"
    "Runs the installer command (the setting \"InstallerCommand\") on the package for this\n"
    "machine, with the language transform that \"langs.txt\" offers for the locale.\n"
    "Ends with the installer's status; 69 when there is no installer, 71 when it could not run.";

bool Machine64() {
  utsname name{};
  return uname(&name) == 0 && std::string(name.machine) == "x86_64";
}

uint32_t UserLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LocaleIdOf(value);
  }
  return 0;
}

std::string ReadLangs() {
  std::ifstream in("langs.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Run(int argc, char** argv) {
  TSetupRequest request;
  for (int i = 1; i < argc; ++i) request.parameters.emplace_back(argv[i]);
  request.machine64 = Machine64();
  request.langs = ReadLangs();
  request.locale = UserLocale();
  request.installer = WideToUtf8(
      RegReadStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), u"InstallerCommand", u""));
  const TSetupPlan plan = PlanSetup(request);
  if (!plan.has_installer) {
    if (plan.show_message) std::fprintf(stderr, "setup: %s\n", kNoInstallerMessage.data());
    return ExitStatusOf(kNoInstaller);
  }
  const std::vector<std::string> arguments(plan.command.begin() + 1, plan.command.end());
  return ExitStatusOf(platform::RunProgram(plan.command.front(), arguments));
}

}  // namespace

int main(int argc, char** argv) {
  platform::TProgramSwitches switches;
  switches.single_dash = false;  // the installer's own arguments pass on
  const int answer = platform::AnswerUsage(argc, argv, "setup", kUsage, switches);
  if (answer >= 0) return answer;
  try {
    return Run(argc, argv);
  } catch (...) {
    return ExitStatusOf(kNotRun);
  }
}
