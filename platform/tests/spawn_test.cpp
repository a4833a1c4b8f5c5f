/*
 * Checks how command lines are split and quoted, and how programs are found, started and waited
 * for. The splitting tests are pure string work; the others run a helper program, or fakes under
 * the names of desktop tools, which record their arguments in the file named by ARGV_DUMP_FILE.
 * Comparing that record with what was passed shows whether an argument was altered on the way.
 * Started programs run on their own, so their record has to be waited for before it is read.
 */
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/argv_dump.h"
#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

using testing::ArgvDump;
using testing::ArgvDumpProgram;
using testing::TempHome;
using testing::WaitForArgvDump;
using Words = std::vector<std::u16string>;

// Backslashes count only in front of a quote: each pair gives one, and an odd one left over makes
// the quote literal. So a\\\"b gives a\"b, while in a\\\\"b c" the four give two and the quote
// opens a quoted part, which keeps the blank. The first word follows simpler rules, so most lines
// start with a plain p.
TEST(SplitCommandLineTest, WindowsRules) {
  struct Case {
    std::u16string line;
    Words words;
  };
  const Case cases[] = {
      // The documented cases (after the program name).
      {uR"(p "abc" d e)", {u"p", u"abc", u"d", u"e"}},
      {uR"(p "a b c" d e)", {u"p", u"a b c", u"d", u"e"}},
      {uR"(p "ab\"c" "\\" d)", {u"p", uR"(ab"c)", uR"(\)", u"d"}},
      {uR"(p a\\\b d"e f"g h)", {u"p", uR"(a\\\b)", u"de fg", u"h"}},
      {uR"(p a\\b d"e f"g h)", {u"p", uR"(a\\b)", u"de fg", u"h"}},
      {uR"(p a\\\"b c d)", {u"p", uR"(a\"b)", u"c", u"d"}},
      {uR"(p a\\\\"b c" d e)", {u"p", uR"(a\\b c)", u"d", u"e"}},
      // A doubled quote inside quotes: a literal quote, and the quoting ends.
      {uR"(p a"b"" c d)", {u"p", uR"(ab")", u"c", u"d"}},
      {uR"(p "a""b c")", {u"p", uR"(a"b)", u"c"}},
      // Paths in quotes keep their backslashes; a quote may end an argument.
      {uR"(p "C:\Program Files\x.txt")", {u"p", uR"(C:\Program Files\x.txt)"}},
      {uR"(p "hello\\")", {u"p", uR"(hello\)"}},
      {uR"(p trailing\)", {u"p", uR"(trailing\)"}},
      // Empty quotes make an empty argument; blanks are spaces and tabs.
      {u"p \"\" x", {u"p", u"", u"x"}},
      {u"  p\t a \t b  ", {u"p", u"a", u"b"}},
      {u"p \"unclosed quote", {u"p", u"unclosed quote"}},
      // The program name: quotes only, backslashes as they are.
      {uR"("C:\Program Files\zq\zqls.exe" /x)", {uR"(C:\Program Files\zq\zqls.exe)", u"/x"}},
      {uR"(C:\dir\a\"b c)", {uR"(C:\dir\a\"b)", u"c"}},
      {uR"("quoted"rest next)", {u"quoted", u"rest", u"next"}},
      {u"", {}},
      {u"   ", {}},
  };
  // The failure message narrows each character to one byte, which is enough to recognise these
  // ASCII lines.
  for (const auto& item : cases) {
    EXPECT_EQ(SplitCommandLine(item.line), item.words)
        << std::string(item.line.begin(), item.line.end());
  }
}

// Quoting is the inverse of splitting: every argument comes back as it was,
// alone, however its quotes, backslashes and blanks fall.
TEST(SplitCommandLineTest, QuotedArgumentsSplitBackUnchanged) {
  const std::vector<std::u16string> arguments = {u"plain",          u"two words",
                                                 u"a \"b\\",        u"ends\\",
                                                 u"ends two\\\\",   u"\"",
                                                 u"\\\"",           u"-i",
                                                 u"-dm x",          u"",
                                                 u"\ttab",          u"c:\\a b\\",
                                                 u"\"\"quoted\"\"", u"\\\\server\\share",
                                                 u"mid\\\"q"};
  // A program name goes in front because the first word is split by other rules, under which
  // quoted backslashes would not come back unchanged. It is taken off again before comparing.
  const std::u16string line = u"zqls " + JoinCommandLineArguments(arguments);
  auto words = SplitCommandLine(line);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.front(), u"zqls");
  words.erase(words.begin());
  EXPECT_EQ(words, arguments);
  // Each argument is also tried alone, since in a joined line a wrongly closed quote could be made
  // up for by its neighbour.
  for (const auto& argument : arguments) {
    const auto one = SplitCommandLine(u"p " + QuoteCommandLineArgument(argument));
    ASSERT_EQ(one.size(), 2u) << std::string(argument.begin(), argument.end());
    EXPECT_EQ(one[1], argument);
  }
}

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = home_.root() + "/dump";
    TempHome::Set("ARGV_DUMP_FILE", dump_);
  }
  void TearDown() override { unsetenv("ARGV_DUMP_FILE"); }

  TempHome home_;
  std::string dump_;
};

TEST_F(SpawnTest, ArgumentsPassUntouchedWithoutAShell) {
  const std::vector<std::string> arguments = {"two words", "\"quoted\"", "$(touch injected)",
                                              "",          "*",          "\xc3\xbc"};
  // The expected result 6 is also the number of arguments, the empty one included.
  EXPECT_EQ(RunProgram(ArgvDumpProgram(), arguments, home_.root()), 6);
  ArgvDump dump = WaitForArgvDump(dump_);
  ASSERT_TRUE(dump.written);
  EXPECT_EQ(dump.arguments, arguments);
  EXPECT_EQ(dump.folder, home_.root());
  struct stat info;
  // A shell would have run the touch in this folder; the missing file shows that the text stayed
  // an argument.
  EXPECT_NE(stat((home_.root() + "/injected").c_str(), &info), 0);
}

TEST_F(SpawnTest, StartedChildrenAreReaped) {
  pid_t pid = StartProgram(ArgvDumpProgram(), {"x"});
  ASSERT_GT(pid, 0);
  // A zombie still answers kill(pid, 0); a reaped child does not.
  bool reaped = false;
  // Waits up to 300 * 10 ms = 3 seconds, since the child ends and is reaped at a time of its own.
  // ESRCH means that no process with this id is left.
  for (int i = 0; i < 300 && !reaped; ++i) {
    reaped = kill(pid, 0) != 0 && errno == ESRCH;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped);
  EXPECT_EQ(WaitForArgvDump(dump_).arguments, std::vector<std::string>{"x"});
}

TEST_F(SpawnTest, CommandLineIsSplitThenStarted) {
  // Puts the program's path in quotes, so a blank in it would not split it. The raw string below
  // closes that quote and adds two arguments, the second with an escaped quote.
  std::u16string line = u"\"";
  for (char c : ArgvDumpProgram()) line += char16_t(c);
  line += uR"(" "two words" a\"b)";
  ASSERT_GT(StartCommandLine(line), 0);
  EXPECT_EQ(WaitForArgvDump(dump_).arguments, (std::vector<std::string>{"two words", "a\"b"}));
  // An empty line splits into no words, so there is no program to start.
  EXPECT_EQ(StartCommandLine(u""), -1);
}

TEST_F(SpawnTest, MissingProgramsAndPath) {
  EXPECT_EQ(RunProgram(home_.root() + "/no-such-program", {}), -1);
  EXPECT_EQ(StartProgram("no-such-program-anywhere", {}), -1);
  std::string bin = testing::MakeFakeBin(home_.root(), {"fake-tool"});
  // An empty and a relative entry come first, and the search has to get past both to the absolute
  // folder.
  TempHome::Set("PATH", ":relative:" + bin);
  EXPECT_EQ(FindProgramOnPath("fake-tool"), bin + "/fake-tool");
  EXPECT_EQ(FindProgramOnPath("missing-tool"), "");
  // The file lies in a folder that is searched but may not be executed, so its name alone is not
  // enough.
  TempHome::WriteFile(bin + "/not-executable", "");
  EXPECT_EQ(FindProgramOnPath("not-executable"), "");
  TempHome::Set("PATH", "/usr/local/bin:/usr/bin:/bin");
}

TEST_F(SpawnTest, OpenAndMailGoToTheDesktopTools) {
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  TempHome::Set("PATH", testing::MakeFakeBin(home_.root(), {"xdg-open", "xdg-email"}));
  ASSERT_TRUE(OpenWithDesktop("https://example.org/a b"));
  EXPECT_EQ(WaitForArgvDump(dump_).arguments, std::vector<std::string>{"https://example.org/a b"});
  // The mail command writes to the same dump file. Left in place, the first record could be taken
  // for the second.
  unlink(dump_.c_str());

  MailDraft draft;
  draft.to = "someone@example.org";
  draft.subject = "Crash report";
  draft.body = "-body that looks like an option";
  draft.attachments = {"/tmp/report.txt"};
  ASSERT_TRUE(ComposeMail(draft));
  // Each option is followed by its value as a separate argument, so a body starting with a dash
  // stays the value of --body. The recipient comes last, without an option.
  EXPECT_EQ(WaitForArgvDump(dump_).arguments,
            (std::vector<std::string>{"--subject", "Crash report", "--body",
                                      "-body that looks like an option", "--attach",
                                      "/tmp/report.txt", "someone@example.org"}));

  // A target or recipient starting with a dash would reach the tool as an option, so both calls
  // refuse it.
  EXPECT_FALSE(OpenWithDesktop("--help"));
  draft.to = "--attach";
  EXPECT_FALSE(ComposeMail(draft));
  TempHome::Set("PATH", old_path);
}

}  // namespace
}  // namespace sorvane::platform
