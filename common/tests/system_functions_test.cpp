/*
 * Checks the process-wide helpers for version text, program identity, language, folders, program
 * start and windows as they behave on Linux. Several tests touch real process state: one leaves
 * the language and help file path set, one changes environment variables and unsets them again,
 * and one starts a real program. The identity test depends on the name of the test binary itself.
 */
#include "common/system_functions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/code_pages.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

// The position is both input and output: a call skips separators, returns the next word and leaves
// the position right behind it. An empty result means the text is used up. The accented letter
// counts as a separator here, so only "x1" is found.
TEST(SystemFunctionsTest, NextAlnumWordWalksAVersionText) {
  std::u16string text = u"11.00.9600";
  size_t pos = 0;
  EXPECT_EQ(NextAlnumWord(text, pos), u"11");
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(NextAlnumWord(text, pos), u"00");
  EXPECT_EQ(NextAlnumWord(text, pos), u"9600");
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(NextAlnumWord(text, pos), u"");
  pos = 0;
  EXPECT_EQ(NextAlnumWord(u" -- \u00E9x1", pos), u"x1");
}

// The expected names are the file name of the running binary, so renaming the test target breaks
// this test.
TEST(SystemFunctionsTest, ProgramIdentity) {
  const TSystemInfo& info = SystemInfo();
  EXPECT_EQ(info.HostName, u"system_functions_test");
  EXPECT_EQ(info.ModuleName, u"system_functions_test");
  EXPECT_FALSE(info.IsLibrary);
  EXPECT_FALSE(info.IEHost);
  EXPECT_FALSE(info.IEAbove7);
  EXPECT_EQ(info.WindowsVersion, wvUnknown);
  EXPECT_EQ(GetWindowsVersionName(info.WindowsVersion), u"");
  EXPECT_TRUE(IsVistaOrLater());
  ASSERT_FALSE(info.ModuleFolder.empty());
  EXPECT_EQ(info.ModuleFolder.back(), u'/');
  EXPECT_EQ(info.ModuleFolder + info.ModuleName, info.ModulePath);
  EXPECT_EQ(info.Banner.rfind(u"Varnholt Sorvane: ", 0), 0u);
  std::u16string banner = GetModuleBanner();
  EXPECT_EQ(banner, info.Banner + u" system_functions_test");
  EXPECT_EQ(banner.find(u" loaded"), std::u16string::npos);
  EXPECT_EQ(info.SystemDescription.rfind(u"System : Linux ", 0), 0u);
  EXPECT_NE(info.SystemDescription.find(u", Version: "), std::u16string::npos);
  EXPECT_EQ(info.SystemDescription.back(), u'"');
  EXPECT_TRUE(DetectIEHost(u"IEXPLORE.EXE"));
  EXPECT_EQ(GetWindowsVersionName(wvWin2003R2), u"Windows Server 2003 \"R2\"");
  EXPECT_EQ(GetWindowsProductTypeName(ptNTWebEdition), u"Web Edition");
}

TEST(SystemFunctionsTest, LanguageAndHelpFileUnderTheLock) {
  SetCurrentLanguage(u"de");
  SetHelpFilePath(u"/p/zq_de.chm");
  EXPECT_EQ(GetCurrentLanguage(), u"de");
  EXPECT_EQ(GetHelpFilePath(), u"/p/zq_de.chm");
  // Readers share the lock; a writer waits for them.
  std::shared_lock reader(GlobalMultiReadLock());
  // The join happens while this thread still holds its shared lock. If the getter took the lock
  // exclusively, the test would hang here.
  std::thread other([] { EXPECT_EQ(GetCurrentLanguage(), u"de"); });
  other.join();
  EXPECT_FALSE(GlobalMultiReadLock().try_lock());
}

TEST(SystemFunctionsTest, FoldersFollowTheEnvironment) {
  setenv("XDG_DATA_HOME", "/tmp/sf-data", 1);
  setenv("XDG_STATE_HOME", "/tmp/sf-state", 1);
  EXPECT_EQ(GetAppDataFolder(), u"/tmp/sf-data/");
  EXPECT_EQ(GetLocalAppDataLowFolder(), u"/tmp/sf-state/");
  EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), u"/tmp/sf-data/");
  // A folder number that is not known gives an empty text.
  EXPECT_EQ(GetSpecialFolder(0x7777), u"");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_STATE_HOME");
}

TEST(SystemFunctionsTest, ShellExecStartsProgramsWithoutAShell) {
  // In the program's own temporary folder, never /tmp itself.
  std::string pattern_text =
      sorvane::platform::testing::TempHome::Base() + "/shellexec_test.XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  char* pattern = pattern_text.data();
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string root = pattern;
  std::string marker = root + "/made by touch";
  // The parameters are split by the command-line rules, not by a shell: the
  // quoted name stays one argument and ";" is no command separator.
  std::u16string params = u"\"" + platform::Utf8ToUtf16(marker) + u"\"";
  // As with the Windows call, a result above 32 means success and a smaller one is an error code.
  EXPECT_GT(ShellExec(0, u"open", u"touch", params, u"", SW_HIDE), 32);
  // The file may appear after ShellExec has returned, so wait up to 200 times 10 ms, about two
  // seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) usleep(10000);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(ShellExec(0, u"open", platform::Utf8ToUtf16(root + "/missing"), u"", u"", 1), 2);
  EXPECT_EQ(ShellExec(0, u"", u"no-such-program-here", u"", u"", 1), 2);
  EXPECT_EQ(ShellExec(0, u"print", u"touch", u"", u"", 1), 31);
  std::filesystem::remove_all(root);
}

TEST(SystemFunctionsTest, WindowHelpersFindNothing) {
  EXPECT_EQ(GetThreadMainWindow(), 0u);
  EXPECT_EQ(GetTopParentWindow(7), 7u);
  EXPECT_EQ(GetMonitorOfWindow(7), 0u);
  // With no monitor to be found the rectangle must stay as it is.
  TRect rect{1, 2, 3, 4};
  CenterFormOnMonitor(rect);
  EXPECT_EQ(rect.Right, 3);
  ActivateWindow(7, true);
}

}  // namespace
}  // namespace sorvane
