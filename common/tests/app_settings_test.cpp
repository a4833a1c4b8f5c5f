/*
 * Tests the settings table, the typed getters and setters over it, and the registry functions that
 * store their values. The table test only looks at rows and key paths, while the AppSettingsTest
 * cases write to hives in a temporary home. Several of them write through one layer and read
 * through the other, which shows that both reach the same keys. The last test forks two writers,
 * releases them together through a pipe and checks the combined result in the parent.
 */
#include "common/app_settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "common/registry.h"
#include "platform/code_pages.h"
#include "platform/registry_store.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

using platform::Utf16ToUtf8;

// A fresh HOME with the XDG folders inside it, so that the hives are new.
class AppSettingsTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on without
  // its temporary home.
  void SetUp() override { ASSERT_FALSE(home_.root().empty()); }

  platform::testing::TempHome home_;
};

TEST(AppSettingsTableTest, RowsAndKeys) {
  EXPECT_EQ(AppSetTable.size(), 164u);
  const TAppSet& first = AppSetRow(TAppSets::kCurLang);
  EXPECT_EQ(first.name, u"CurrentLanguage");
  const TAppSet& last = AppSetRow(TAppSets::kLoadJsZQMode);
  EXPECT_EQ(last.name, u"loadJsZQMode");
  EXPECT_EQ(last.root, u"Parameters");
  const TAppSet& port = AppSetRow(TAppSets::kServerPort);
  EXPECT_EQ(port.name, u"ServerPort");
  EXPECT_EQ(port.DefInt, 4951);
  EXPECT_EQ(AppSetRow(TAppSets::kSplash).name, u"Splash Window");
  EXPECT_EQ(AppSetRow(TAppSets::kEDWW).root, u"ED");
  EXPECT_EQ(AppSetRow(TAppSets::kjsPagesToolbar).root, u"jsZQ");
  EXPECT_EQ(AppSetRow(TAppSets::kIEToolbar).AppType, TAppType::atNone);
  EXPECT_TRUE(AppSetRow(TAppSets::kLast).name.empty());
  // Every (root, name) pair names one setting only.
  std::set<std::u16string> keys;
  // Two rows with the same pair would overwrite each other's stored value; insert reports such a
  // duplicate with false. Equal names are fine under different roots.
  for (const TAppSet& row : AppSetTable) {
    EXPECT_TRUE(keys.insert(std::u16string(row.root) + u"|" + std::u16string(row.name)).second)
        << Utf16ToUtf8(row.name);
  }
  EXPECT_EQ(AppSetKeyPath(u"UI"), u"Software\\Varnholt\\Sorvane\\UI");
  // A trailing backslash on the root is dropped and adds no empty key level.
  EXPECT_EQ(AppSetKeyPath(u"UI\\"), u"Software\\Varnholt\\Sorvane\\UI");
  EXPECT_EQ(GetHistoryListData(0).name, u"Backuper.Path");
  EXPECT_TRUE(GetHistoryListData(4).IsPath);
  EXPECT_EQ(GetHistoryListData(8).max, 10);
  EXPECT_EQ(GetHistoryListData(10).name, u"GSearch");
  // Valid indexes end at 10; one past the end and a negative one give an entry with an empty name.
  EXPECT_TRUE(GetHistoryListData(11).name.empty());
  EXPECT_TRUE(GetHistoryListData(-1).name.empty());
}

// Nothing is written first, so each value read here has to come from the defaults.
TEST_F(AppSettingsTest, DefaultsWithNoKey) {
  EXPECT_EQ(GetAppSetInt(TAppSets::kServerPort), 4951);
  EXPECT_EQ(GetAppSetInt(TAppSets::kUIWW), 800);
  EXPECT_EQ(GetAppSetInt(TAppSets::kUSWX), -1);
  EXPECT_EQ(GetAppSetInt(TAppSets::kChmButtons), 1060956);
  EXPECT_EQ(GetAppSetStr(TAppSets::kPageBreak), u"<hr>");
  EXPECT_EQ(GetAppSetStr(TAppSets::kFltUrl), u"*");
  EXPECT_EQ(GetAppSetStr(TAppSets::kWOSSites), kWOSSitesDefault);
  EXPECT_EQ(GetAppSetStr(TAppSets::kCurLang), u"");
  EXPECT_TRUE(GetAppSetBool(TAppSets::kDelConfirm));
  EXPECT_FALSE(GetAppSetBool(TAppSets::kLogOn));
}

struct BoundsCase {
  TAppSets setting;
  int32_t stored;
  int32_t read;
};

TEST_F(AppSettingsTest, StoredIntegersAndBounds) {
  // Out-of-range values are replaced, not clamped: kThumbQuality reads 85 for both 0 and 101,
  // while its limits 1 and 100 survive. Settings without bounds pass even the lowest int32_t,
  // written as -2147483647 - 1 because 2147483648 does not fit an int.
  const BoundsCase cases[] = {
      {TAppSets::kThumbQuality, 0, 85},
      {TAppSets::kThumbQuality, 101, 85},
      {TAppSets::kThumbQuality, 100, 100},
      {TAppSets::kThumbQuality, 1, 1},
      {TAppSets::kThumbSize, 0, 150},
      {TAppSets::kThumbSize, 2147483647, 2147483647},
      {TAppSets::kThumbHintSize, -1, 0},
      {TAppSets::kDefExport, 6, 1},
      {TAppSets::kDownTimeout, 7, 7},
      {TAppSets::kDownTimeout, 8, 0},
      {TAppSets::kOpenNewWindow, -1, 0},
      {TAppSets::kBrowseClick, 0, 0},
      {TAppSets::kUIWX, -5000, -5000},
      {TAppSets::kServerPort, 7001, 7001},
      {TAppSets::kChmButtons, -2147483647 - 1, -2147483647 - 1},
  };
  for (const BoundsCase& c : cases) {
    SetAppSetInt(c.setting, c.stored);
    EXPECT_EQ(GetAppSetInt(c.setting), c.read)
        << Utf16ToUtf8(AppSetRow(c.setting).name) << " " << c.stored;
  }
  // The out-of-bounds value stays stored as written.
  SetAppSetInt(TAppSets::kThumbQuality, 101);
  // Reading past the settings layer shows that bounds are applied when a value is read, not when
  // it is written.
  EXPECT_EQ(
      RegReadInt(HKEY_CURRENT_USER, u"Software\\Varnholt\\Sorvane\\Parameters", u"ThumbQuality", 0),
      101);
}

TEST_F(AppSettingsTest, RoundTripsTypesAndDelete) {
  SetAppSetStr(TAppSets::kCurLang, u"de");
  // The accented letter, the quotes and the line break would reveal a missing conversion or escape
  // in the stored form.
  SetAppSetStr(TAppSets::kTitle, u"T\u00eftle \"q\"\nline");
  SetAppSetBool(TAppSets::kLogOn, true);
  SetAppSetBool(TAppSets::kDelConfirm, false);
  SetAppSetInt(TAppSets::kEDWW, 1024);
  EXPECT_EQ(GetAppSetStr(TAppSets::kCurLang), u"de");
  EXPECT_EQ(GetAppSetStr(TAppSets::kTitle), u"T\u00eftle \"q\"\nline");
  // Booleans read through the integer getter, which fixes their stored form as 1 and 0.
  EXPECT_EQ(GetAppSetInt(TAppSets::kLogOn), 1);
  EXPECT_EQ(GetAppSetInt(TAppSets::kDelConfirm), 0);
  EXPECT_EQ(GetAppSetInt(TAppSets::kEDWW), 1024);
  EXPECT_EQ(GetAppSetInt(TAppSets::kUIWW), 800);  // same name, other root

  // A value of the wrong type reads as the default.
  RegWriteStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), u"ServerPort", u"8000");
  // The text "8000" is not converted to a number.
  EXPECT_EQ(GetAppSetInt(TAppSets::kServerPort), 4951);
  RegWriteInt(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), u"PageBreak", 5);
  EXPECT_EQ(GetAppSetStr(TAppSets::kPageBreak), u"<hr>");

  EXPECT_TRUE(DeleteAppSet(TAppSets::kCurLang));
  // The second call finds nothing to delete and reports that with false.
  EXPECT_FALSE(DeleteAppSet(TAppSets::kCurLang));
  EXPECT_EQ(GetAppSetStr(TAppSets::kCurLang), u"");
}

TEST_F(AppSettingsTest, RegistryKeysAndHandles) {
  RegWriteInt(HKEY_CURRENT_USER, u"Software\\T\\a\\b", u"x", 1);
  RegWriteInt(HKEY_CURRENT_USER, u"Software\\T\\a\\c\\d", u"y", 2);
  RegWriteStr(HKEY_CURRENT_USER, u"Software\\T\\B", u"", u"default");
  // The leftover entry shows that the list is replaced and not appended to; further down, the same
  // is checked for a failing call.
  std::vector<std::u16string> list = {u"stale"};
  EXPECT_TRUE(RegListSubKeys(HKEY_CURRENT_USER, u"Software\\T", list));
  // Only direct children are listed, so c and d are absent. "a" precedes "B" although its
  // character code is higher, so the order is not that of plain codes.
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a", u"B"}));
  EXPECT_TRUE(RegDeleteKeyTree(HKEY_CURRENT_USER, u"Software\\T\\a"));
  EXPECT_EQ(RegReadInt(HKEY_CURRENT_USER, u"Software\\T\\a\\c\\d", u"y", -1), -1);
  EXPECT_FALSE(RegDeleteKeyTree(HKEY_CURRENT_USER, u"Software\\T\\a"));
  list = {u"stale"};
  EXPECT_FALSE(RegListSubKeys(HKEY_CURRENT_USER, u"Software\\Missing", list));
  EXPECT_TRUE(list.empty());

  TRegKey key;
  EXPECT_FALSE(RegOpenKeyStr(HKEY_CURRENT_USER, u"Software\\New", false, key));
  EXPECT_FALSE(key.IsOpen());
  ASSERT_TRUE(RegOpenKeyStr(HKEY_CURRENT_USER, u"Software\\New", true, key, TRegAccess::kWrite));
  RegPutStr(key, u"s", u"text");
  RegPutInt(key, u"i", -7);
  // Value names ignore case: "S" finds the value written as "s".
  EXPECT_TRUE(RegHasValue(key, u"S"));
  EXPECT_EQ(RegGetStr(key, u"s", u"d"), u"text");
  EXPECT_EQ(RegGetInt(key, u"i", 0), -7);
  EXPECT_EQ(RegGetInt(key, u"s", 3), 3);
  RegCloseKeyHandle(key);
  // Reading through a closed handle gives the default.
  EXPECT_EQ(RegGetStr(key, u"s", u"d"), u"d");
  // A key opened for reading does not write.
  ASSERT_TRUE(RegOpenKeyStr(HKEY_CURRENT_USER, u"Software\\New", false, key));
  RegPutInt(key, u"i", 9);
  // The write above is dropped without an error, and the old -7 remains.
  EXPECT_EQ(RegGetInt(key, u"i", 0), -7);
  EXPECT_TRUE(RegDeleteValueStr(HKEY_CURRENT_USER, u"Software\\New", u"i"));
  EXPECT_FALSE(RegHasValue(key, u"i"));
}

// Two processes write settings at the same time: each keeps its values and
// the hive stays readable.
TEST_F(AppSettingsTest, TwoProcessesWritingAtOnce) {
  std::vector<TAppSets> integers;
  for (size_t i = 0; i < kAppSetCount; ++i) {
    const TAppSet& row = AppSetTable[i];
    // Bounded settings are left out because a value such as 1000 could lie outside their range and
    // read back as something else.
    if (row.AppType == TAppType::atInt && !row.IsBounds) integers.push_back(TAppSets(i));
  }
  ASSERT_GE(integers.size(), 40u);
  integers.resize(40);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The read below ends only when every copy of the write end is closed, so a child that kept
      // its own would wait for ever.
      close(go[1]);
      char byte;
      // No byte is ever sent: end of file, a result of 0, is the start signal. _exit leaves
      // without running the exit handlers and stdio flushes inherited from the parent.
      if (read(go[0], &byte, 1) != 0) _exit(3);  // wait until the parent lets both go
      // Child 0 takes the even indexes and child 1 the odd ones, 20 each, so neither overwrites
      // the other's integers.
      for (size_t i = size_t(child); i < integers.size(); i += 2) {
        SetAppSetInt(integers[i], int32_t(1000 + i));
        // Each child rewrites one text of its own in every round. At i = 38 the letter is 'a' + 38
        // % 26 = 'a' + 12, which is "m".
        SetAppSetStr(child == 0 ? TAppSets::kScripts : TAppSets::kScriptFiles,
                     u"run " + std::u16string(1, char16_t(u'a' + i % 26)));
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  // Both ends must be closed before waitpid, or parent and children would wait for each other.
  close(go[0]);
  close(go[1]);  // both start now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (size_t i = 0; i < integers.size(); ++i) {
    EXPECT_EQ(GetAppSetInt(integers[i]), int32_t(1000 + i))
        << Utf16ToUtf8(AppSetRow(integers[i]).name);
  }
  EXPECT_EQ(GetAppSetStr(TAppSets::kScripts), u"run m");      // its last write, i = 38
  EXPECT_EQ(GetAppSetStr(TAppSets::kScriptFiles), u"run n");  // i = 39
  std::vector<platform::RegistryNamedValue> values;
  EXPECT_TRUE(platform::RegistryStore::Default().ListValues(HKEY_CURRENT_USER,
                                                            AppSetKeyPath(u"Parameters"), &values));
  EXPECT_GE(values.size(), 2u);
}

}  // namespace
}  // namespace sorvane
