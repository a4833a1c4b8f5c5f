/*
 * Drives the process-wide log with a fake clock and a fixed thread id, so that whole log files and
 * buffers can be compared byte for byte. The clock moves one millisecond per reading, which makes
 * the stamps in the output show how often and in what order the log asked for the time. Lines
 * collect in a memory buffer while the log is off, and a start writes a header, then the buffered
 * lines, then new lines to the file. Since that state outlives a test, the fixture stops the log
 * and clears the buffer both before and after.
 */
#include "common/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/system_functions.h"
#include "platform/code_pages.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs as they are. A file that cannot be opened gives an empty
// string, so the comparison in the caller fails rather than this function.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::u16string Wide(const std::string& text) {
  return platform::Utf8ToUtf16(text);
}
std::string Narrow(const std::u16string& text) {
  return platform::Utf16ToUtf8(text);
}

// A fresh data folder, a clock that starts at 2026-03-04 05:06:07.008 and
// steps one millisecond per reading, and thread id 0xABC.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the program's own temporary folder, never /tmp itself.
    std::string pattern_text = sorvane::platform::testing::TempHome::Base() + "/logger_test.XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of the
    // string; root_ copies the result before that string goes away.
    char* pattern = pattern_text.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Stopping comes before clearing, and both come before the fake clock is set, so nothing left
    // by an earlier test can use up a reading.
    StopLog();
    ClearLogMemoryBuffer();
    SetLogDataDir(Wide(root_.string() + "/data/"));
    ms_ = 8;
    SetLogClock([this] {
      TLogTime time{2026, 3, 4, 5, 6, 7, ms_};
      // The milliseconds wrap from 999 to 0 while the second stays at 7. The test that writes 1025
      // lines does wrap, so stamps are not unique there.
      ms_ = (ms_ + 1) % 1000;
      return time;
    });
    SetLogThreadId([] { return 0xABCu; });
  }
  // The clock captures this fixture, so it has to be taken out before the fixture dies, but only
  // after StopLog, which reads the time for its last line. The folder goes last, once the log file
  // is closed.
  void TearDown() override {
    StopLog();
    ClearLogMemoryBuffer();
    SetLogClock(nullptr);
    SetLogThreadId(nullptr);
    SetLogDataDir(u"");
    fs::remove_all(root_);
  }

  // The header uses three readings in a row: Header(11) expects the stamps 011, 012 and 013.
  // Banner and system description are asked for at run time because they differ between machines.
  std::string Header(int first_ms) {
    auto stamp = [](int ms) { return FormatLogTime(TLogTime{2026, 3, 4, 5, 6, 7, ms}) + " "; };
    return stamp(first_ms) + "2026.03.04 " + platform::Utf16ToAnsi(GetModuleBanner()) + "\r\n" +
           stamp(first_ms + 1) + platform::Utf16ToAnsi(SystemInfo().SystemDescription) + "\r\n" +
           stamp(first_ms + 2) + "Vista integrity 0\r\n";
  }

  fs::path root_;
  int32_t ms_ = 0;
};

TEST_F(LoggerTest, TimeOfDayLayout) {
  EXPECT_EQ(FormatLogTime(TLogTime{2026, 1, 2, 7, 5, 9, 3}), "07:05:09:003");
  EXPECT_EQ(FormatLogTime(TLogTime{2026, 1, 2, 23, 59, 59, 999}), "23:59:59:999");
}

TEST_F(LoggerTest, FileNamesTakeACounterWhileTaken) {
  std::u16string folder = Wide(root_.string() + "/");
  TLogTime start{2026, 3, 4, 5, 6, 7, 0};
  // The two rounds share one folder without clashing because their endings differ, so the counter
  // starts afresh in the second round.
  for (bool library : {false, true}) {
    std::string ending = library ? ".log" : "e.log";
    std::u16string first = MakeLogFileName(folder, start, library);
    EXPECT_EQ(Narrow(first), root_.string() + "/26.03.04 05.06.07" + ending);
    std::ofstream(Narrow(first)).put('x');
    std::u16string second = MakeLogFileName(folder, start, library);
    // The counter follows the seconds with no separator: 07 becomes 071, then 072.
    EXPECT_EQ(Narrow(second), root_.string() + "/26.03.04 05.06.071" + ending);
    // A folder takes the name as well.
    fs::create_directory(Narrow(second));
    EXPECT_EQ(Narrow(MakeLogFileName(folder, start, library)),
              root_.string() + "/26.03.04 05.06.072" + ending);
  }
}

TEST_F(LoggerTest, FileHoldsHeaderThenBufferedLinesThenNewLines) {
  LogText(u"before start");  // ms 8
  LogWrite("raw line");      // ms 9
  EXPECT_FALSE(IsLogOn());
  EXPECT_TRUE(GetLogFileName().empty());
  // The file name takes a reading of its own, which is why no line in the file carries the stamp
  // 010.
  StartLog();  // name ms 10, header 11..13
  ASSERT_TRUE(IsLogOn());
  std::string name = Narrow(GetLogFileName());
  EXPECT_EQ(name, root_.string() + "/data/logs/26.03.04 05.06.07e.log");
  LogText(u"after start");  // ms 14
  LogTextA("bytes");        // ms 15
  StopLog();                // ms 16
  EXPECT_FALSE(IsLogOn());
  EXPECT_TRUE(GetLogFileName().empty());

  // Buffered lines keep the stamps of the moment they were logged, so 008 and 009 stand below a
  // header stamped 011 to 013. LogWrite adds no thread id, unlike LogText and LogTextA.
  std::string expected = Header(11) + "05:06:07:008 00000ABC before start\r\n" +
                         "05:06:07:009 raw line\r\n" + "05:06:07:014 00000ABC after start\r\n" +
                         "05:06:07:015 00000ABC bytes\r\n" + "05:06:07:016 End Log\r\n";
  EXPECT_EQ(ReadBytes(name), expected);
  EXPECT_TRUE(GetLogMemoryBuffer().empty());
}

TEST_F(LoggerTest, StartWhenOnAndStopWhenOffDoNothing) {
  StopLog();
  EXPECT_TRUE(GetLogMemoryBuffer().empty()) << "no End Log while off";
  StartLog();
  std::u16string name = GetLogFileName();
  StartLog();
  StartLog2();
  EXPECT_EQ(GetLogFileName(), name);
  StopLog();
  std::string text = ReadBytes(Narrow(name));
  EXPECT_EQ(text.find("StartLog2"), std::string::npos);
  // Equal first and last positions rule out a second closing line.
  EXPECT_EQ(text.find("End Log"), text.rfind("End Log"));

  // Stopping and starting again in the same second makes a second file.
  StartLog();
  // The fake second has not moved, so the first file still holds the plain name and the counter
  // goes in before the ending.
  EXPECT_EQ(Narrow(GetLogFileName()), root_.string() + "/data/logs/26.03.04 05.06.071e.log");
}

TEST_F(LoggerTest, MemoryBufferDropsItsFirstQuarterMegabyteAtOnce) {
  // 13 + 9 + 1000 + 2 = 1024 bytes per line.
  std::string text(1000, 'x');
  for (int i = 0; i < 1024; ++i) LogTextA(text);
  EXPECT_EQ(GetLogMemoryBuffer().size(), kLogBufferLimit) << "at the limit nothing goes";
  LogTextA(text);
  std::string buffer = GetLogMemoryBuffer();
  // 1024 lines of 1024 bytes fill the limit of 1,048,576 exactly. One more line makes 1,049,600,
  // and dropping 262,144 leaves 787,456 bytes, which is 769 whole lines.
  EXPECT_EQ(buffer.size(), kLogBufferLimit + 1024 - kLogBufferCut);
  // The cut falls on a line boundary here (256 whole lines): the buffer
  // starts with a time stamp and ends with the newest line.
  EXPECT_EQ(buffer.substr(12, 10), " 00000ABC ");
  EXPECT_EQ(buffer.substr(buffer.size() - 2), "\r\n");

  // The kept lines go into the file unchanged.
  StartLog();
  std::string name = Narrow(GetLogFileName());
  StopLog();
  std::string file = ReadBytes(name);
  // Finding the buffer as one piece also shows that nothing was written between the kept lines.
  EXPECT_NE(file.find(buffer), std::string::npos);
}

TEST_F(LoggerTest, ExceptionStartsTheLog) {
  LogText(u"context");  // ms 8
  try {
    throw std::runtime_error("disk gone");
  } catch (const std::exception& error) {
    LogException(error, "s202");  // name ms 9, header 10..12, StartLog2 13, line 14
  }
  ASSERT_TRUE(IsLogOn());
  std::string name = Narrow(GetLogFileName());
  StopLog();
  std::string file = ReadBytes(name);
  std::string head =
      Header(10) + "05:06:07:008 00000ABC context\r\n" + "05:06:07:013 StartLog2\r\n";
  // A fatal check, because the substr after it would throw if the file were shorter than the head.
  ASSERT_EQ(file.substr(0, head.size()), head);
  std::string line = file.substr(head.size());
  std::string prefix = "05:06:07:014 00000ABC !!!! s202 ";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix);
  // The address changes from run to run, so only its eight hexadecimal digits are checked here;
  // the same text must then come back after "at" in the rest of the line.
  std::string address = line.substr(prefix.size(), 8);
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  std::string rest = line.substr(prefix.size() + 8);
  std::string module = platform::Utf16ToAnsi(SystemInfo().ModuleName);
  // The line breaks inside the message are expected as visible backslash sequences; only the real
  // CR LF at the end closes the line.
  EXPECT_EQ(rest, " Exception std::runtime_error in module " + module + " at " + address +
                      ".\\r\\ndisk gone.\\r\\n\r\n05:06:07:015 End Log\r\n");
}

TEST_F(LoggerTest, ExceptionOfUnknownKindAndWideCode) {
  try {
    throw 42;
  } catch (...) {
    // An int is not a std::exception, so there is no object to pass and the text falls back to a
    // fixed phrase. The log was off before, so this overload starts it too.
    LogException(u"e17");
  }
  std::string name = Narrow(GetLogFileName());
  StopLog();
  std::string file = ReadBytes(name);
  EXPECT_NE(file.find(" !!!! e17 "), std::string::npos);
  EXPECT_NE(file.find("Unknown exception.\\r\\n\r\n"), std::string::npos);
}

TEST_F(LoggerTest, LinesOfThreadsNeverInterleave) {
  SetLogThreadId(nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // One letter per thread makes a mixed line easy to spot. The 800 lines of 74 bytes stay far
      // below the buffer limit, so none is dropped before the count.
      std::string text(50, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) LogTextA(text);
    });
  }
  for (auto& thread : threads) thread.join();
  std::string buffer = GetLogMemoryBuffer();
  size_t lines = 0;
  for (size_t pos = 0; pos < buffer.size(); ++lines) {
    size_t end = buffer.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = buffer.substr(pos, end - pos);
    ASSERT_EQ(line.size(), 13u + 9u + 50u) << line;
    // The text starts at column 22, after 13 bytes of stamp and 9 of thread id.
    EXPECT_EQ(line.substr(22), std::string(50, line[22])) << line;
    pos = end + 2;
  }
  EXPECT_EQ(lines, 800u);
}

// Whatever a text holds, it stays one line: control characters are
// written escaped and a long text is cut.
TEST_F(LoggerTest, EveryTextIsOneEscapedLine) {
  struct TCase {
    std::string text;
    std::string line;
  };
  // Five times the size of the whole memory buffer, so the cut must happen before the line is
  // stored.
  const std::string long_title(5 * 1024 * 1024, 't');
  // The text with a zero byte needs its length of 19 spelled out, or it would end at "nul". In the
  // last case the two-byte character begins on the last allowed byte, so it goes as a whole: 2
  // bytes plus the 4 of "tail" make the 6 reported.
  const std::vector<TCase> cases = {
      {"plain text", "plain text"},
      {"name\r\n05:06:07:999 00000ABC forged", "name\\r\\n05:06:07:999 00000ABC forged"},
      {"lone\nfeed", "lone\\nfeed"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0bell\a esc\x1B del\x7F", 19), "nul\\x00bell\\x07 esc\\x1B del\\x7F"},
      {"caf\xC3\xA9 stays", "caf\xC3\xA9 stays"},
      {long_title, std::string(kLogLineLimit, 't') + " ... " +
                       std::to_string(long_title.size() - kLogLineLimit) + " bytes cut"},
      // The cut never splits a character of two bytes.
      {std::string(kLogLineLimit - 1, 'u') + "\xC3\xA9" + "tail",
       std::string(kLogLineLimit - 1, 'u') + " ... 6 bytes cut"},
  };
  for (const TCase& c : cases) {
    ClearLogMemoryBuffer();
    LogWrite(c.text);
    const std::string buffer = GetLogMemoryBuffer();
    // 15 is the 13 bytes of stamp and space plus CR LF; with less, the subtraction below would
    // wrap around.
    ASSERT_GE(buffer.size(), 15u) << c.line.substr(0, 40);
    EXPECT_EQ(buffer.substr(13, buffer.size() - 15), c.line) << c.line.substr(0, 40);
    EXPECT_EQ(buffer.find("\r\n"), buffer.size() - 2) << c.line.substr(0, 40);
  }
}

TEST_F(LoggerTest, TextOutsideTheCodePageBecomesQuestionMarks) {
  // The accented letter has a place in the code page and becomes the single byte E9, while the two
  // others turn into one question mark each.
  LogText(u"caf\u00E9 \u4E2D\u6587");
  EXPECT_EQ(GetLogMemoryBuffer(), "05:06:07:008 00000ABC caf\xE9 ??\r\n");
}

TEST_F(LoggerTest, NoFolderKeepsBuffering) {
  // A file where the data folder should be: the log cannot be created.
  std::string blocker = root_.string() + "/blocker";
  // A path that runs through a regular file cannot be made into a folder. The failed start must
  // leave the log off and the earlier line in memory.
  std::ofstream(blocker).put('x');
  SetLogDataDir(Wide(blocker + "/"));
  LogText(u"kept");
  StartLog();
  EXPECT_FALSE(IsLogOn());
  EXPECT_NE(GetLogMemoryBuffer().find("kept"), std::string::npos);
}

TEST_F(LoggerTest, DefaultDataFolderIsUnderLocalState) {
  // An empty folder drops the one from SetUp. The variable is set only afterwards and still
  // counts, so the default is worked out when it is asked for.
  SetLogDataDir(u"");
  std::string state = root_.string() + "/state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  EXPECT_EQ(Narrow(GetLocalDataDir()), state + "/Varnholt/Sorvane/");
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace sorvane
