// A fault of the real zqserv: with the setting "CrashZQServ" 1 its
// fault handler asks the crash question on the desktop (a stand-in zenity
// on PATH) and, on Yes, hands the report to the mailer beside it (a
// stand-in zqls: the server runs as a copy in a folder of the test's own,
// beside the program folders it reads). No other answer sends anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "platform/tests/support/test_processes.h"
#include "support/server_process.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;
using testing::ServerProcess;

void WriteProgram(const std::string& path, const std::string& script) {
  TempHome::WriteFile(path, script);
  chmod(path.c_str(), 0700);
}

// Waits up to the time for a file to appear; its text.
std::string WaitForFile(const std::string& path, std::chrono::seconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < end) {
    std::error_code error;
    if (fs::exists(path, error)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return TempHome::ReadFile(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// Whether a process runs from the folder: the server's copy, what it
// forked before its new program, a program of the folder it started.
bool RunsFrom(const std::string& folder) {
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc", error); it != fs::directory_iterator();
       it.increment(error)) {
    // The name outlives the parse: end points into it.
    const std::string name = it->path().filename().string();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (pid <= 0 || *end != '\0' || platform::testing::IsGone(static_cast<pid_t>(pid))) continue;
    std::string command = platform::testing::ReadProcFile(static_cast<pid_t>(pid), "cmdline");
    for (char& c : command)
      if (c == '\0') c = ' ';
    if (command.find(folder + "/") != std::string::npos) return true;
  }
  return false;
}

class CrashReportE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = home_.root() + "/record";
    programs_ = home_.root() + "/programs";
    questions_ = home_.root() + "/questions";
    fs::create_directories(record_);
    fs::create_directories(programs_);
    fs::create_directories(questions_);
    const fs::path built = fs::path(testing::ServerBinary()).parent_path();
    fs::copy_file(built / "zqserv", programs_ + "/zqserv");
    for (const char* folder : {"langs", "html", "Docs"}) {
      if (fs::exists(built / folder))
        fs::create_directory_symlink(built / folder, programs_ + "/" + folder);
    }
    // The mailer reads and deletes the report, as zqls -e does.
    WriteProgram(programs_ + "/zqls", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record_ +
                                          "/mailer.part\"\ncp \"$2\" \"" + record_ +
                                          "/report\"\nrm -f \"$2\"\nmv \"" + record_ +
                                          "/mailer.part\" \"" + record_ + "/mailer\"\n");
    testing::SetServerBinary(programs_ + "/zqserv");
    const char* path = getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    setenv("PATH", (questions_ + ":" + saved_path_).c_str(), 1);
    SetAppSetInt(TAppSets::kCrashZQServ, 1);
  }
  void TearDown() override {
    testing::SetServerBinary("");
    setenv("PATH", saved_path_.c_str(), 1);
  }

  // The stand-in question program answers with the exit status.
  void Answer(int status) {
    WriteProgram(questions_ + "/zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record_ +
                                             "/question.part\"\nmv \"" + record_ +
                                             "/question.part\" \"" + record_ +
                                             "/question\"\nexit " + std::to_string(status) + "\n");
  }

  // Starts the server and makes it fault.
  void Fault() {
    ASSERT_TRUE(server_.Start()) << "zqserv did not come up";
    ASSERT_EQ(kill(server_.pid(), SIGSEGV), 0);
    EXPECT_EQ(server_.WaitExit(std::chrono::seconds(15)), -1);  // ended by the signal
  }

  TempHome home_;
  std::string record_, programs_, questions_, saved_path_;
  ServerProcess server_;
};

TEST_F(CrashReportE2E, AFaultAsksAndMailsTheReportOnYes) {
  Answer(0);
  Fault();
  const std::string question = WaitForFile(record_ + "/question", std::chrono::seconds(10));
  ASSERT_FALSE(question.empty()) << "no question was asked";
  EXPECT_EQ(question.rfind("--question\n--title\n", 0), 0u) << question;
  EXPECT_NE(question.find("SIGSEGV in module "), std::string::npos) << question;
  EXPECT_NE(question.find(WideToUtf8(InterfaceString(iExceptMail))), std::string::npos) << question;
  const std::string mailer = WaitForFile(record_ + "/mailer", std::chrono::seconds(10));
  ASSERT_FALSE(mailer.empty()) << "the mailer was not started";
  EXPECT_EQ(mailer.rfind("-e\n", 0), 0u) << mailer;
  const std::string file = mailer.substr(3, mailer.find('\n', 3) - 3);
  EXPECT_EQ(fs::path(file).filename().string().rfind("zqf", 0), 0u) << file;
  EXPECT_FALSE(fs::exists(file));
  // The mail form's file: the title, the log copy's line (none), the report.
  const std::string report = TempHome::ReadFile(record_ + "/report");
  const size_t title_end = report.find("\r\n");
  ASSERT_NE(title_end, std::string::npos);
  EXPECT_NE(report.substr(0, title_end).find(" Exception at 0x"), std::string::npos) << report;
  EXPECT_EQ(report.substr(title_end, 4), "\r\n\r\n");
  EXPECT_NE(report.find("\r\nException\r\nSIGSEGV in module "), std::string::npos);
  EXPECT_NE(report.find("\r\nModules\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nStack\r\n 0x"), std::string::npos);
}

TEST_F(CrashReportE2E, AnswerNoSendsNothing) {
  Answer(1);
  Fault();
  EXPECT_FALSE(WaitForFile(record_ + "/question", std::chrono::seconds(10)).empty());
  // A mailer started runs from the program folder until it has written
  // its file: once nothing runs from there, one would show.
  for (int i = 0; i < 500 && RunsFrom(programs_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(RunsFrom(programs_));
  EXPECT_FALSE(fs::exists(record_ + "/mailer.part"));
  EXPECT_FALSE(fs::exists(record_ + "/mailer"));
}

}  // namespace
}  // namespace sorvane
