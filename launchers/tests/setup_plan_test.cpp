// The installer launcher: the package for the machine, the language
// transform, the installer's separate arguments and the exit statuses;
// then the real program against a stand-in installer command.
#include "launchers/setup_plan.h"

#include <gtest/gtest.h>

#include "common/app_settings.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "support/argv_dump.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace sorvane::launchers {
namespace {

using platform::testing::TempHome;

struct PlanCase {
  const char* name;
  std::vector<std::string> parameters;
  bool machine64;
  std::string langs;
  uint32_t locale;
  std::vector<std::string> arguments;  // after the installer's own words
};

class SetupPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SetupPlanTest, ArgumentsOfTheInstaller) {
  const PlanCase& c = GetParam();
  TSetupRequest request{c.parameters, c.machine64, c.langs, c.locale, "sh -c true"};
  const TSetupPlan plan = PlanSetup(request);
  ASSERT_TRUE(plan.has_installer);
  std::vector<std::string> expected{"sh", "-c", "true"};
  expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
  EXPECT_EQ(plan.command, expected);
}

const PlanCase kPlanCases[] = {
    {"Bits32", {"a32.msi", "a64.msi", ""}, false, "", 0, {"/i", "a32.msi"}},
    {"Bits64", {"a32.msi", "a64.msi", "/quiet"}, true, "", 0, {"/i", "a64.msi", "/quiet"}},
    // An empty 64-bit package still goes: the installer reports it.
    {"Empty64", {"a32.msi"}, true, "", 0, {"/i", ""}},
    // A path with blanks stays one argument; the parameters are trimmed.
    {"Blanks",
     {"  /mnt/my disk/a 32.msi \t", "x", " /passive  /norestart "},
     false,
     "",
     0,
     {"/i", "/mnt/my disk/a 32.msi", "/passive", "/norestart"}},
    {"English", {"a.msi", "b.msi", ""}, false, "fr;", 0, {"/i", "a.msi", "TRANSFORMS=:en-en.mst"}},
    {"German",
     {"a.msi", "b.msi", ""},
     false,
     "de;ru;",
     kLocaleGerman,
     {"/i", "a.msi", "TRANSFORMS=:de-de.mst"}},
    {"GermanNotListed",
     {"a.msi", "b.msi", ""},
     false,
     "ru;",
     kLocaleGerman,
     {"/i", "a.msi", "TRANSFORMS=:en-en.mst"}},
    {"Russian",
     {"a.msi", "b.msi", ""},
     false,
     "de;ru;",
     kLocaleRussian,
     {"/i", "a.msi", "TRANSFORMS=:ru-ru.mst"}},
    // The search is case-sensitive.
    {"CaseMatters",
     {"a.msi", "b.msi", ""},
     false,
     "DE;",
     kLocaleGerman,
     {"/i", "a.msi", "TRANSFORMS=:en-en.mst"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SetupPlanTest, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetupPlanTest, WithoutInstaller) {
  struct {
    std::string installer, extra;
    bool message;
  } cases[] = {{"", "", true},
               {"no-such-installer-program", "/quiet", false},
               {"", "/passive", false},
               {"", "/QUIET", true}};
  for (const auto& c : cases) {
    const TSetupPlan plan = PlanSetup({{"a.msi", "b.msi", c.extra}, false, "", 0, c.installer});
    EXPECT_FALSE(plan.has_installer) << c.installer;
    EXPECT_EQ(plan.show_message, c.message) << c.extra;
    EXPECT_TRUE(plan.command.empty());
  }
}

TEST(SetupPlanTest, ExitStatusesFitEightBits) {
  EXPECT_EQ(ExitStatusOf(0), 0);
  EXPECT_EQ(ExitStatusOf(3), 3);
  EXPECT_EQ(ExitStatusOf(kNoInstaller), kExitNoInstaller);
  EXPECT_EQ(ExitStatusOf(kNotRun), kExitNotRun);
  EXPECT_NE(kNoInstaller & 0xff, kExitNoInstaller);  // what an 8-bit status would have made
  EXPECT_EQ(LocaleIdOf("de_DE.UTF-8"), kLocaleGerman);
  EXPECT_EQ(LocaleIdOf("ru_RU@euro"), kLocaleRussian);
  EXPECT_EQ(LocaleIdOf("de_AT.UTF-8"), 0u);
  EXPECT_EQ(LocaleIdOf("C"), 0u);
}

// The program itself, in a folder with "langs.txt", against a stand-in
// installer that records its arguments and exits with their count.
TEST(SetupProgramTest, RunsTheInstallerCommandOnThePackage) {
  TempHome home;
  const std::string folder = home.root() + "/media";
  mkdir(folder.c_str(), 0700);
  TempHome::WriteFile(folder + "/langs.txt", "en;de;");
  const std::string dump = home.root() + "/installer.args";
  TempHome::Set("ARGV_DUMP_FILE", dump);
  TempHome::Set("LC_ALL", "de_DE.UTF-8");
  const std::string setup = testing::BinFolder() + "/setup";

  // No installer command set: the message and the status of a missing
  // installer; quiet runs show no message.
  testing::TProgramRun run =
      testing::RunFor(setup, {"a32.msi", "a64.msi"}, std::chrono::seconds(10), folder);
  EXPECT_EQ(run.status, kExitNoInstaller);
  EXPECT_NE(run.err.find(std::string(kNoInstallerMessage)), std::string::npos) << run.err;
  run = testing::RunFor(setup, {"a32.msi", "a64.msi", "/quiet"}, std::chrono::seconds(10), folder);
  EXPECT_EQ(run.status, kExitNoInstaller);
  EXPECT_EQ(run.err, "");

  RegWriteStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), u"InstallerCommand",
              Utf8ToWide("\"" + platform::testing::ArgvDumpProgram() + "\" --log \"x y\""));
  const std::string package64 = folder + "/Sorvane 64.msi";
  run = testing::RunFor(setup, {folder + "/Sorvane 32.msi", package64, "/passive"},
                        std::chrono::seconds(10), folder);
  const auto recorded = platform::testing::WaitForArgvDump(dump);
  ASSERT_TRUE(recorded.written) << run.err;
  const std::vector<std::string> expected{"--log",   "x y",      "/i",
                                          package64, "/passive", "TRANSFORMS=:de-de.mst"};
  EXPECT_EQ(recorded.arguments, expected);
  EXPECT_EQ(recorded.folder, folder);
  // The installer's own status comes back (the stand-in's argument count).
  EXPECT_EQ(run.status, 6);

  // An installer that ends by a signal gives the status of a failed run.
  RegWriteStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), u"InstallerCommand",
              u"sh -c \"kill -9 $$\"");
  run = testing::RunFor(setup, {"a.msi", "b.msi"}, std::chrono::seconds(10), folder);
  EXPECT_EQ(run.status, kExitNotRun);
  unsetenv("LC_ALL");
  unsetenv("ARGV_DUMP_FILE");
}

}  // namespace
}  // namespace sorvane::launchers
