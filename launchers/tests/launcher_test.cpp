// The library launchers: each loads libsorvane.so from its own folder and
// runs one entry point; a launcher alone in a folder says what is missing.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/tests/support/mail_stand_in.h"
#include "launchers/library_launcher.h"
#include "support/argv_dump.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace sorvane::launchers {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;

// A program folder of the test's own: the launcher copied in (its folder is
// where its file is) and the library copied beside it.
std::string ProgramFolder(const TempHome& home, const char* launcher) {
  const std::string folder = home.root() + "/programs";
  fs::create_directories(folder);
  fs::copy_file(testing::BinFolder() + "/" + launcher, folder + "/" + launcher,
                fs::copy_options::overwrite_existing);
  fs::copy_file(testing::BinFolder() + "/libsorvane.so", folder + "/libsorvane.so",
                fs::copy_options::overwrite_existing);
  return folder;
}

TEST(LauncherTest, ZqieOpensTheBrowserBesideItOnTheHelpStartPage) {
  TempHome home;
  const std::string folder = ProgramFolder(home, "zqie");
  fs::create_symlink(platform::testing::ArgvDumpProgram(), folder + "/zqweb");
  const std::string dump = home.root() + "/zqweb.args";
  TempHome::Set("ARGV_DUMP_FILE", dump);
  // Started through a relative path from another folder.
  const testing::TProgramRun run =
      testing::RunFor("../programs/zqie", {}, std::chrono::seconds(30), home.root() + "/run");
  EXPECT_EQ(run.status, 0) << run.err;
  const auto started = platform::testing::WaitForArgvDump(dump);
  ASSERT_TRUE(started.written) << run.err;
  EXPECT_EQ(started.arguments, std::vector<std::string>{"qdzq://show/doc/index.html"});
  unsetenv("ARGV_DUMP_FILE");
}

// A launcher without its library did nothing: it says which file it could
// not load and ends with an error, and so does one whose library lacks the
// entry point (another library of ours in its place).
TEST(LauncherTest, LaunchersWithoutTheirLibrarySayWhichFileIsMissing) {
  TempHome home;
  const struct {
    const char* launcher;
    std::vector<std::string> arguments;
    const char* entry;
  } launchers[] = {{"zqls", {"-m", "1", "2", "0"}, "GetSaveURL"},
                   {"zqed", {"1", "2", "3"}, "EditItem"},
                   {"zqie", {}, "StartIE"},
                   {"sorvane", {"about:blank"}, "GoMain"}};
  for (const auto& [launcher, arguments, entry] : launchers) {
    const std::string folder = home.root() + "/" + launcher;
    fs::create_directories(folder);
    fs::copy_file(testing::BinFolder() + "/" + launcher, folder + "/" + launcher);
    const std::string library = folder + "/libsorvane.so";
    testing::TProgramRun run = testing::RunFor(folder + "/" + launcher, arguments);
    EXPECT_EQ(run.status, kExitNoLibrary) << launcher;
    EXPECT_EQ(run.out, "") << launcher;
    EXPECT_NE(run.err.find(std::string(launcher) + ": cannot load " + library), std::string::npos)
        << run.err;

    fs::copy_file(testing::BinFolder() + "/libqdapp64.so", library);
    run = testing::RunFor(folder + "/" + launcher, arguments);
    EXPECT_EQ(run.status, kExitNoLibrary) << launcher;
    EXPECT_EQ(run.err,
              std::string(launcher) + ": " + library + " has no entry point " + entry + "\n");
  }
}

// A crash report as the crash handlers hand it over: "zqls -e <report>"
// reaches the mail road of the library.
TEST(LauncherTest, ZqlsMailsACrashReport) {
  TempHome home;
  const std::string temp = home.root() + "/tmp";
  fs::create_directories(temp);
  TempHome::Set("TMPDIR", temp);
  client::testing::TMailStandIn stand_in(home.root());
  const std::string log = temp + "/zqflog";
  const std::string report = temp + "/zqfreport";
  TempHome::WriteFile(log, "log lines\n");
  TempHome::WriteFile(report, "Crash title\r\n" + log + "\r\nthe report\r\n");
  const testing::TProgramRun run = testing::RunFor(testing::BinFolder() + "/zqls", {"-e", report});
  EXPECT_EQ(run.status, 0) << run.err;
  const client::testing::TRecordedMail mail = stand_in.Wait();
  ASSERT_TRUE(mail.written) << run.err;
  EXPECT_EQ(mail.After("--subject"), "Crash title");
  EXPECT_EQ(mail.After("--body"), "the report\r\n\r\n(Log attached)\r\n");
  EXPECT_EQ(mail.attachments, std::vector<std::string>{"log lines\n"});
  EXPECT_FALSE(fs::exists(report));
  unsetenv("TMPDIR");
}

// "-e" reads and deletes only crash reports of the crash folder, and
// attaches only a log copy of that folder: a report elsewhere, a link into
// the folder, a file not named as a report and a log its second line names
// outside the folder all stay where they are.
TEST(LauncherTest, ZqlsMailsNoFileOutsideTheCrashFolder) {
  TempHome home;
  const std::string temp = home.root() + "/tmp";
  const std::string elsewhere = home.root() + "/elsewhere";
  fs::create_directories(temp);
  fs::create_directories(elsewhere);
  TempHome::Set("TMPDIR", temp);
  client::testing::TMailStandIn stand_in(home.root());
  const std::string outside = elsewhere + "/zqfreport";
  TempHome::WriteFile(outside, "Outside\r\n\r\nnot a report of ours\r\n");
  const std::string notes = temp + "/notes.txt";
  TempHome::WriteFile(notes, "Notes\r\n\r\nthe user's notes\r\n");
  fs::create_symlink(outside, temp + "/zqflink");
  const std::string refused[] = {outside, temp + "/../elsewhere/zqfreport", temp + "/zqflink",
                                 notes};
  for (const std::string& path : refused) {
    const testing::TProgramRun run = testing::RunFor(testing::BinFolder() + "/zqls", {"-e", path});
    EXPECT_EQ(run.status, 0) << path << run.err;
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_TRUE(fs::is_symlink(temp + "/zqflink"));
  EXPECT_FALSE(stand_in.Wait().written) << "a refused file was mailed";

  // A report of the folder naming a log elsewhere goes without it.
  const std::string log = elsewhere + "/zqflog";
  TempHome::WriteFile(log, "someone else's lines\n");
  const std::string report = temp + "/zqfreport";
  TempHome::WriteFile(report, "Crash title\r\n" + log + "\r\nthe report\r\n");
  const testing::TProgramRun run = testing::RunFor(testing::BinFolder() + "/zqls", {"-e", report});
  EXPECT_EQ(run.status, 0) << run.err;
  const client::testing::TRecordedMail mail = stand_in.Wait();
  ASSERT_TRUE(mail.written) << run.err;
  EXPECT_EQ(mail.After("--subject"), "Crash title");
  EXPECT_EQ(mail.attachments, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(log));
  EXPECT_FALSE(fs::exists(report));
  unsetenv("TMPDIR");
}

TEST(LauncherTest, MissingLibraryOrEntryPoint) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunLibraryEntry("zqls", "", "GetSaveURL"), kExitNoLibrary);
  EXPECT_EQ(RunLibraryEntry("zqls", "libsorvane.so", "GetSaveURL"),
            kExitNoLibrary);  // no bare names
  EXPECT_EQ(RunLibraryEntry("zqls", "/nonexistent/libsorvane.so", "GetSaveURL"), kExitNoLibrary);
  // A library without the entry point is loaded and freed without a call.
  EXPECT_EQ(RunLibraryEntry("zqls", testing::BinFolder() + "/libqdapp64.so", "GetSaveURL"),
            kExitNoLibrary);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("zqls: cannot load /nonexistent/libsorvane.so: /nonexistent/libsorvane.so"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace sorvane::launchers
