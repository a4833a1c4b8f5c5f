#include "launchers/setup_plan.h"

#include "common/string_functions.h"
#include "platform/spawn.h"

namespace sorvane::launchers {
namespace {

std::string Parameter(const TSetupRequest& request, size_t index) {
  return index < request.parameters.size() ? TrimBlanks(request.parameters[index]) : std::string();
}

// The transform's code: English unless the locale has a transform listed.
std::string TransformCode(const TSetupRequest& request) {
  if (request.locale == kLocaleGerman && request.langs.find("de;") != std::string::npos)
    return "de-de";
  if (request.locale == kLocaleRussian && request.langs.find("ru;") != std::string::npos)
    return "ru-ru";
  return "en-en";
}

std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  // The first word of a line is read by the program rules; a stand-in first
  // word makes every real one follow the argument rules.
  const auto split = platform::SplitCommandLine(u"x " + Utf8ToWide(line));
  for (size_t i = 1; i < split.size(); ++i) words.push_back(WideToUtf8(split[i]));
  return words;
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  size_t from = 0;
  size_t to = text.size();
  while (from < to && static_cast<unsigned char>(text[from]) <= 32) ++from;
  while (to > from && static_cast<unsigned char>(text[to - 1]) <= 32) --to;
  return std::string(text.substr(from, to - from));
}

uint32_t LocaleIdOf(std::string_view name) {
  const std::string_view territory = name.substr(0, name.find_first_of(".@"));
  if (territory == "de_DE") return kLocaleGerman;
  if (territory == "ru_RU") return kLocaleRussian;
  return 0;
}

TSetupPlan PlanSetup(const TSetupRequest& request) {
  TSetupPlan plan;
  const std::string extra = Parameter(request, 2);
  std::vector<std::string> installer = SplitWords(request.installer);
  plan.has_installer = !installer.empty() && !platform::FindProgramOnPath(installer[0]).empty();
  if (!plan.has_installer) {
    plan.show_message = extra != "/quiet" && extra != "/passive";
    return plan;
  }
  plan.package = Parameter(request, request.machine64 ? 1 : 0);
  plan.command = std::move(installer);
  // Each argument apart: a package path with blanks stays one argument.
  plan.command.push_back("/i");
  plan.command.push_back(plan.package);
  for (std::string& word : SplitWords(extra)) plan.command.push_back(std::move(word));
  if (!request.langs.empty())
    plan.command.push_back("TRANSFORMS=:" + TransformCode(request) + ".mst");
  return plan;
}

int ExitStatusOf(int result) {
  if (result == kNoInstaller) return kExitNoInstaller;
  if (result < 0 || result > 255) return kExitNotRun;
  return result;
}

}  // namespace sorvane::launchers
