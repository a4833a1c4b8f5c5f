// Every program answers "--help" with its usage and ends without starting
// anything (no server, no window, no read of its input); an unknown switch
// is a usage error with a non-zero status.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/program_run.h"
#include "support/temp_home.h"

namespace sorvane::launchers::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;

const char* const kPrograms[] = {"sorvane", "zqserv", "zqweb", "zqview", "zqchrome",
                                 "zqls",    "zqed",   "zqie",  "setup"};

// What a program left in its fresh HOME besides the empty folders that
// the test made.
std::vector<std::string> LeftIn(const std::string& root) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) left.push_back(entry.path().string());
  return left;
}

class ProgramHelpTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramHelpTest, HelpPrintsUsageAndStartsNothing) {
  TempHome home;
  for (const char* help : {"--help", "-h"}) {
    const TProgramRun run =
        RunFor(BinFolder() + "/" + GetParam(), {help}, std::chrono::seconds(10));
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out) << help;
    EXPECT_EQ(run.status, 0) << help << run.err;
    EXPECT_EQ(run.out.rfind(std::string("usage: ") + GetParam(), 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(LeftIn(home.root()), std::vector<std::string>{});
}

TEST_P(ProgramHelpTest, UnknownSwitchIsAUsageError) {
  TempHome home;
  const TProgramRun run =
      RunFor(BinFolder() + "/" + GetParam(), {"--no-such-switch"}, std::chrono::seconds(10));
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("unknown switch --no-such-switch"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(std::string("usage: ") + GetParam()), std::string::npos) << run.err;
  EXPECT_EQ(LeftIn(home.root()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramHelpTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });

// The switches the programs' callers use are no usage errors.
TEST(ProgramSwitchesTest, CallersSwitchesRunOn) {
  TempHome home;
  // A browser starts the message host with its extension's origin and
  // sometimes its window: the host then reads its message (none: it ends).
  TProgramRun run =
      RunFor(BinFolder() + "/zqchrome", {"chrome-extension://abc/", "--parent-window=0"},
             std::chrono::milliseconds(1500));
  EXPECT_TRUE(run.timed_out) << "zqchrome did not wait for its message: " << run.err;
  // zqls takes the library's switches in either form and in either case;
  // alone, without the library beside it, it goes on to load the library
  // and says that it is missing.
  for (const char* known : {"-dm", "/DM", "-i", "-p", "-pm", "-m", "-e", "-r"}) {
    const std::string lone = home.root() + "/zqls";
    fs::copy_file(BinFolder() + "/zqls", lone, fs::copy_options::overwrite_existing);
    run = RunFor(lone, {known, "1"});
    EXPECT_EQ(run.status, 1) << known << run.err;
    EXPECT_EQ(run.err.find("unknown switch"), std::string::npos) << known << run.err;
    EXPECT_NE(run.err.find("libsorvane.so"), std::string::npos) << known << run.err;
  }
  run = RunFor(BinFolder() + "/zqls", {"-x"});
  EXPECT_EQ(run.status, 2) << "zqls takes no switch -x";
}

}  // namespace
}  // namespace sorvane::launchers::testing
