// The installer launcher: the package for the machine, the package tool's
// separate arguments (through pkexec when not root, the unattended forms)
// and the exit statuses; then the real program against stand-ins for the
// package tool and pkexec put first on the PATH.
#include "launchers/setup_plan.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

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
  bool root;
  std::vector<std::string> command;
};

class SetupPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SetupPlanTest, CommandOfThePackageTool) {
  const PlanCase& c = GetParam();
  const TSetupRequest request{c.parameters, c.machine64,        c.root,
                              "/media/cd",  "/usr/bin/apt-get", "/usr/bin/pkexec"};
  const TSetupPlan plan = PlanSetup(request);
  ASSERT_TRUE(plan.has_installer);
  EXPECT_EQ(plan.command, c.command);
}

const PlanCase kPlanCases[] = {
    {"Bits32Root",
     {"/p/a_i386.deb", "/p/a_amd64.deb", ""},
     false,
     true,
     {"/usr/bin/apt-get", "install", "/p/a_i386.deb"}},
    {"Bits64User",
     {"/p/a_i386.deb", "/p/a_amd64.deb"},
     true,
     false,
     {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "/p/a_amd64.deb"}},
    // pkexec starts the tool in root's home, and a bare name would be a
    // package of the archive: a relative path is made absolute, so that a
    // name starting with "-" is no option either.
    {"RelativePaths",
     {"a_i386.deb", "-a_amd64.deb"},
     true,
     false,
     {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "/media/cd/-a_amd64.deb"}},
    // An empty 64-bit package still goes: the tool reports it.
    {"Empty64", {"a_i386.deb"}, true, true, {"/usr/bin/apt-get", "install", ""}},
    {"Passive",
     {"a.deb", "b.deb", "/passive"},
     false,
     true,
     {"/usr/bin/apt-get", "install", "-y", "/media/cd/a.deb"}},
    {"Quiet",
     {"a.deb", "b.deb", "/quiet"},
     false,
     false,
     {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y", "-qq", "/media/cd/a.deb"}},
    // A path with blanks stays one argument; the parameters are trimmed,
    // the other words go on as they are.
    {"Blanks",
     {"  /mnt/my disk/a 32.deb \t", "x", " /passive  --no-install-recommends "},
     false,
     true,
     {"/usr/bin/apt-get", "install", "-y", "--no-install-recommends", "/mnt/my disk/a 32.deb"}},
    // Only the exact words are the unattended forms.
    {"CaseMatters",
     {"a.deb", "b.deb", "/QUIET"},
     false,
     true,
     {"/usr/bin/apt-get", "install", "/QUIET", "/media/cd/a.deb"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SetupPlanTest, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetupPlanTest, WithoutInstaller) {
  struct {
    const char* tool;
    const char* elevator;
    bool root;
    std::string extra;
    bool message;
    const char* missing;
  } cases[] = {{"", "/usr/bin/pkexec", true, "", true, "apt-get"},
               {"", "", false, "/quiet", false, "apt-get"},
               // Not root and no pkexec: the tool cannot install.
               {"/usr/bin/apt-get", "", false, "/passive", false, "pkexec"},
               {"/usr/bin/apt-get", "", false, "/QUIET", true, "pkexec"}};
  for (const auto& c : cases) {
    const TSetupPlan plan =
        PlanSetup({{"a.deb", "b.deb", c.extra}, false, c.root, "/", c.tool, c.elevator});
    EXPECT_FALSE(plan.has_installer) << c.missing;
    EXPECT_EQ(plan.show_message, c.message) << c.extra;
    EXPECT_EQ(plan.missing, c.missing);
    EXPECT_TRUE(plan.command.empty());
  }
}

TEST(SetupPlanTest, ExitStatusesFitEightBits) {
  EXPECT_EQ(ExitStatusOf(0), 0);
  EXPECT_EQ(ExitStatusOf(100), 100);  // apt-get's own failure
  EXPECT_EQ(ExitStatusOf(kNoInstaller), kExitNoInstaller);
  EXPECT_EQ(ExitStatusOf(kNotRun), kExitNotRun);
  EXPECT_NE(kNoInstaller & 0xff, kExitNoInstaller);  // what an 8-bit status would have made
}

bool Machine64() {
  utsname name{};
  return uname(&name) == 0 && std::string(name.machine) == "x86_64";
}

// The program itself, started in the folder of the packages with a PATH of
// only the given stand-ins (each records its arguments and exits with
// their count).
class SetupProgramTest : public ::testing::Test {
 protected:
  testing::TProgramRun Setup(const std::vector<std::string>& stand_ins,
                             const std::vector<std::string>& arguments) {
    const std::string bin = home_.root() + "/bin-" + std::to_string(++runs_);
    mkdir(bin.c_str(), 0700);
    for (const auto& name : stand_ins)
      symlink(platform::testing::ArgvDumpProgram().c_str(), (bin + "/" + name).c_str());
    TempHome::Set("PATH", bin);
    testing::TProgramRun run = testing::RunFor(testing::BinFolder() + "/setup", arguments,
                                               std::chrono::seconds(10), folder_);
    TempHome::Set("PATH", path_);
    return run;
  }

  void SetUp() override {
    mkdir(folder_.c_str(), 0700);
    TempHome::Set("ARGV_DUMP_FILE", dump_);
  }
  void TearDown() override { unsetenv("ARGV_DUMP_FILE"); }

  TempHome home_;
  int runs_ = 0;
  const std::string path_ = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
  const std::string folder_ = home_.root() + "/media";
  const std::string dump_ = home_.root() + "/tool.args";
};

TEST_F(SetupProgramTest, InstallsThePackageForThisMachineThroughThePackageTool) {
  // pkexec, when it is used, runs the tool it is given by its full path.
  const testing::TProgramRun run =
      Setup({"apt-get", "pkexec"}, {"sorvane 1_i386.deb", "sorvane 1_amd64.deb", "/passive"});
  const auto recorded = platform::testing::WaitForArgvDump(dump_);
  ASSERT_TRUE(recorded.written) << run.err;
  const std::string bin = home_.root() + "/bin-1";
  std::vector<std::string> expected{
      bin + "/apt-get", "install", "-y",
      folder_ + (Machine64() ? "/sorvane 1_amd64.deb" : "/sorvane 1_i386.deb")};
  if (geteuid() == 0) expected.erase(expected.begin());  // root runs the tool itself
  EXPECT_EQ(recorded.arguments, expected);
  EXPECT_EQ(recorded.folder, folder_);
  // The tool's own status comes back (the stand-in's argument count).
  EXPECT_EQ(run.status, static_cast<int>(expected.size()));
  EXPECT_EQ(run.out + run.err, "");
}

TEST_F(SetupProgramTest, WithoutThePackageToolTheMessageAndStatusOfAMissingInstaller) {
  testing::TProgramRun run = Setup({"pkexec"}, {"a.deb", "b.deb"});
  EXPECT_EQ(run.status, kExitNoInstaller);
  EXPECT_NE(run.err.find(std::string(kNoInstallerMessage)), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("apt-get is not on the PATH"), std::string::npos) << run.err;
  // Quiet runs show no message.
  run = Setup({"pkexec"}, {"a.deb", "b.deb", "/quiet"});
  EXPECT_EQ(run.status, kExitNoInstaller);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(platform::testing::WaitForArgvDump(dump_).written);
}

TEST_F(SetupProgramTest, AToolEndedByASignalGivesTheStatusOfAFailedRun) {
  const std::string bin = home_.root() + "/bin-signal";
  mkdir(bin.c_str(), 0700);
  TempHome::WriteFile(bin + "/apt-get", "#!/bin/sh\nkill -9 $$\n");
  chmod((bin + "/apt-get").c_str(), 0700);
  // As another user than root, pkexec's stand-in runs the tool as it is.
  TempHome::WriteFile(bin + "/pkexec", "#!/bin/sh\nexec \"$@\"\n");
  chmod((bin + "/pkexec").c_str(), 0700);
  TempHome::Set("PATH", bin);
  const testing::TProgramRun run = testing::RunFor(
      testing::BinFolder() + "/setup", {"a.deb", "b.deb"}, std::chrono::seconds(10), folder_);
  TempHome::Set("PATH", path_);
  EXPECT_EQ(run.status, kExitNotRun);
}

}  // namespace
}  // namespace sorvane::launchers
