/*
 * Tests crash reporting both by really crashing and by calling the exception handler directly.
 * Fatal cases run in a forked child, which installs the handler and then faults, while the parent
 * looks at the wait status and at the files left in a temporary home. Scripts stand in for the
 * desktop question and the mailer and write down their arguments. The direct cases run in the test
 * process itself with callbacks, so they must put back the shared callbacks and stop the log
 * before they end.
 */
#include "common/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/interface_language.h"
#include "common/logger.h"
#include "common/system_functions.h"
#include "platform/code_pages.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;

// Runs fn in a child process; its wait status.
template <typename Fn>
int InChild(Fn fn) {
  // The child gets a copy of the process, so a handler, environment variable or mailer set inside
  // fn never reaches the parent or later tests.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // If fn returns, the child leaves at once without exit handlers, so it never goes on to run
    // the parent's remaining tests.
    fn();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw status, to be read with WIFSIGNALED and WTERMSIG; a child that did not crash
  // gives 0.
  return status;
}

// Both the pointer and its target are volatile: the compiler must load the pointer and make the
// store, and cannot drop the fault as undefined behaviour.
volatile int* volatile null_pointer = nullptr;

// The first line the program printed, without its line end; its errors
// are dropped.
std::string FirstLine(std::vector<std::string> argv) {
  const std::string output =
      platform::testing::RunChild(
          {.argv = std::move(argv), .errors = platform::testing::TChildStream::Null})
          .output;
  // Without a line end, find gives npos and the whole output is returned; no output gives an empty
  // string.
  return output.substr(0, output.find('\n'));
}

TEST(CrashHandler, FatalSignalWritesTheReportAndEndsBySignal) {
  platform::testing::TempHome home;
  const int status = InChild([] {
    ::close(STDERR_FILENO);
    InstallCrashHandler();
    *null_pointer = 1;
  });
  // The signal number has a meaning only if a signal ended the child. It also shows that the
  // handler did not swallow the fault and let the program exit normally.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // The child named its report by its own pid: the one file in logs/.
  const std::string logs = platform::Utf16ToUtf8(GetLocalDataDir()) + "logs";
  std::string report;
  const std::string listed = FirstLine({"/usr/bin/env", "ls", logs});
  // With nothing listed the report stays empty, and the assertion below ends the test.
  if (!listed.empty()) report = TempHome::ReadFile(logs + "/" + listed);
  ASSERT_FALSE(report.empty());
  const std::string banner = GetModuleBannerA();
  EXPECT_NE(report.find(" ExceptCallBack - " + banner + "\r\n"), std::string::npos);
  // The module is this test program's own file name, so renaming the program means changing this
  // text here and in the tests below.
  EXPECT_NE(report.find("\r\nException\r\nSIGSEGV in module crash_handler_test at "),
            std::string::npos);
  EXPECT_NE(report.find("\r\nModules\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nStack\r\n 0x"), std::string::npos);
}

// Stand-ins in a folder of the home: a question program that records its
// arguments and answers with the given status, and a mailer that records
// its arguments and takes the report file away.
std::string StandIns(const TempHome& home, int answer) {
  const std::string bin = home.root() + "/bin";
  ::mkdir(bin.c_str(), 0700);
  // The exit status is the answer, 0 for yes and 1 for no. Each argument goes on a line of its
  // own, which lets the test compare them in order.
  TempHome::WriteFile(bin + "/zenity",
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/question\"\nexit " +
                          std::to_string(answer) + "\n");
  // The report is moved before the arguments are written, so once the file "mailer" exists the
  // report is already in place. Waiting for that one file is then enough.
  TempHome::WriteFile(
      bin + "/mailer",
      "#!/bin/sh\nmv \"$2\" \"$HOME/report\"\nprintf '%s\\n' \"$@\" > \"$HOME/mailer\"\n");
  ::chmod((bin + "/zenity").c_str(), 0700);
  ::chmod((bin + "/mailer").c_str(), 0700);
  return bin;
}

std::string WaitForFile(const std::string& path) {
  // Up to 500 tries 10 ms apart, about five seconds, after which the result is empty.
  for (int i = 0; i < 500; ++i) {
    // The shell creates the file before printf fills it, so a short pause comes between seeing it
    // and reading it.
    if (::access(path.c_str(), F_OK) == 0) {
      ::usleep(50000);
      return TempHome::ReadFile(path);
    }
    ::usleep(10000);
  }
  return {};
}

TEST(CrashHandler, AFaultAsksOnTheDesktopAndMailsOnYes) {
  platform::testing::TempHome home;
  const std::string bin = StandIns(home, 0);
  const int status = InChild([&] {
    ::close(STDERR_FILENO);
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    // The mailer and the search path are set before the fault, since nothing after the faulting
    // store runs.
    SetFatalSignalMailer(bin + "/mailer");
    InstallCrashHandler();
    *null_pointer = 1;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // Read without waiting: the question must have been asked and answered before the child died.
  const std::string question = TempHome::ReadFile(home.root() + "/question");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(question.rfind("--question\n--title\n" + platform::Utf16ToUtf8(SystemInfo().Banner) +
                               "\n--text\nSIGSEGV in module crash_handler_test at ",
                           0),
            0u)
      << question;
  EXPECT_NE(question.find("\n" + platform::Utf16ToUtf8(InterfaceString(iExceptMail))),
            std::string::npos)
      << question;
  // The mailer may still be running after the crashed process is gone, so its file is waited for.
  const std::string mailer = WaitForFile(home.root() + "/mailer");
  ASSERT_EQ(mailer.rfind("-e\n", 0), 0u) << mailer;
  const std::string report = TempHome::ReadFile(home.root() + "/report");
  const std::string title = platform::Utf16ToUtf8(SystemInfo().Banner) + " Exception at 0x";
  ASSERT_EQ(report.rfind(title, 0), 0u) << report.substr(0, 200);
  // The title ends in an address of 16 hexadecimal digits, which differs from run to run and is
  // stepped over; the 4 counts the two line ends after it.
  EXPECT_EQ(report.substr(title.size() + 16, 4 + GetModuleBannerA().size()),
            "\r\n\r\n" + GetModuleBannerA());
  EXPECT_NE(report.find("\r\nException\r\nSIGSEGV in module crash_handler_test at "),
            std::string::npos);
}

TEST(CrashHandler, AFaultAnsweredNoIsNotMailed) {
  platform::testing::TempHome home;
  const std::string bin = StandIns(home, 1);
  InChild([&] {
    ::close(STDERR_FILENO);
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    SetFatalSignalMailer(bin + "/mailer");
    InstallCrashHandler();
    *null_pointer = 1;
  });
  // Shows that the question was really asked, so the missing mailer file below is due to the
  // answer.
  EXPECT_FALSE(TempHome::ReadFile(home.root() + "/question").empty());
  ::usleep(200000);
  // The file is looked for only after 200 ms, which gives a mailer started by mistake time to
  // leave its mark.
  EXPECT_NE(::access((home.root() + "/mailer").c_str(), F_OK), 0);
}

// Watching one module: its faults are reported, a fault elsewhere is left
// to the default handling.
TEST(CrashHandler, AWatchedModuleReportsOnlyItsOwnFaults) {
  for (const bool own : {true, false}) {
    platform::testing::TempHome home;
    const int status = InChild([own] {
      ::close(STDERR_FILENO);
      // Any address inside a module names it; this function is linked into the test program.
      InstallCrashHandler(reinterpret_cast<const void*>(&TempHome::ReadFile));
      if (own) *null_pointer = 1;
      // A fault inside the C library.
      static const char* volatile nothing = nullptr;
      // The pointer is volatile so that the compiler cannot see the null, and printing the length
      // keeps the call from being dropped.
      std::printf("%zu", std::strlen(nothing));
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << own;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << own;
    const std::string logs = platform::Utf16ToUtf8(GetLocalDataDir()) + "logs";
    const std::string line = FirstLine({"/usr/bin/env", "ls", logs});
    // Without a report the listing is empty, as the complaint of ls about a missing folder is
    // discarded.
    EXPECT_EQ(!line.empty(), own) << line;
  }
}

TEST(CrashHandler, UncaughtExceptionIsLoggedThenAborts) {
  platform::testing::TempHome home;
  const int status = InChild([] {
    ::close(STDERR_FILENO);
    InstallCrashHandler();
    // A thread of its own: the test framework would catch it here.
    std::thread([] { throw std::runtime_error("nobody caught me"); }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  // The folder stands inside the single quotes and the pattern outside, so blanks in the path do
  // no harm while the shell still expands the star. The output is the name of a matching file.
  const std::string line = FirstLine(
      {"/bin/sh", "-c",
       "grep -l 'nobody caught me' '" + platform::Utf16ToUtf8(GetLocalDataDir()) + "logs'/*"});
  EXPECT_FALSE(line.empty()) << "no log holds the exception";
  // Only the terminate report: the abort that follows writes no second one.
  EXPECT_EQ(line.find("crash "), std::string::npos);
}

TEST(CrashHandler, AppOnExceptionAsksAndReportsWithoutReentering) {
  platform::testing::TempHome home;
  int asked = 0;
  std::string title;
  std::string reported;
  // Returning true stands for a yes and lets the report go out. The nested call would raise the
  // count to two if it came back in here.
  SetCrashQuestion([&](std::string_view caption, std::string_view text) {
    ++asked;
    EXPECT_EQ(caption, platform::Utf16ToUtf8(SystemInfo().Banner));
    EXPECT_NE(text.find("broken thing"), std::string_view::npos);
    // An exception inside the handler must not come back into it.
    AppOnException(std::logic_error("inner"));
    return true;
  });
  SetReportCallback([&](std::string_view t, std::string_view r, std::u16string_view) {
    // Copied into strings because the views need not outlive the call.
    title = t;
    reported = r;
  });
  AppOnException(std::runtime_error("broken thing"));
  // Both callbacks refer to local variables of this test, so they are removed before those go out
  // of scope.
  SetCrashQuestion(nullptr);
  SetReportCallback(nullptr);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(title.rfind(platform::Utf16ToUtf8(SystemInfo().Banner) + " Exception at 0x", 0), 0u);
  EXPECT_EQ(reported.rfind(GetModuleBannerA() + "\r\n", 0), 0u);
  EXPECT_NE(reported.find("Exception std::runtime_error in module "), std::string::npos);
  EXPECT_NE(reported.find("broken thing\r\nModules\r\n"), std::string::npos);
  EXPECT_NE(reported.find("\r\nStack 0x"), std::string::npos);
  EXPECT_TRUE(IsLogOn());
  StopLog();
}

TEST(CrashHandler, AnswerNoOnlyLogs) {
  platform::testing::TempHome home;
  bool reported = false;
  SetReportCallback(
      [&](std::string_view, std::string_view, std::u16string_view) { reported = true; });
  // No question function is set here, so the exception must end up in the log without reaching the
  // report callback.
  AppOnException(std::runtime_error("quiet"));
  SetReportCallback(nullptr);
  EXPECT_FALSE(reported);
  EXPECT_NE(TempHome::ReadFile(platform::Utf16ToUtf8(GetLogFileName())).find("AppOnException - "),
            std::string::npos);
  StopLog();
}

TEST(CrashHandler, AddressOutsideEveryModuleIsUnknown) {
  // The address 0x10 lies in the lowest page, where no module is loaded.
  EXPECT_EQ(ModuleFileNameOnly(0x10), "<UNKNOWN>");
  EXPECT_EQ(ModuleOfAddress(0x10), 0u);
  EXPECT_EQ(ModuleFileNameOnly(reinterpret_cast<uintptr_t>(&TempHome::ReadFile)),
            "crash_handler_test");
  EXPECT_EQ(SignalName(SIGBUS), "SIGBUS");
}

}  // namespace
}  // namespace sorvane
