/*
 * Tests lists of recent entries, newest first, from the plain list up to access by table number.
 * The base list trims, removes duplicates and limits the count; the other kinds add comma text,
 * storage as registry values Line0, Line1 and so on, or path comparison. Registry lists work in
 * memory until ReadData or WriteData is called, while AddToHistoryList stores its entry at once.
 * The registry tests use HistoryListTest, since they share key names and would otherwise see each
 * other's lines.
 */
#include "common/history_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/json_data.h"
#include "common/registry.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

using Lines = std::vector<std::u16string>;

// Ends in a backslash so that a list's name can be appended directly.
const std::u16string kHistoryKey = u"Software\\Varnholt\\Sorvane\\Parameters\\History\\";

// A fresh HOME with the XDG folders inside it, so that the hives are new.
class HistoryListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(home_.root().empty()); }

  platform::testing::TempHome home_;
};

TEST(THistoryListTest, AddTrimsDeduplicatesAndCuts) {
  THistoryList list(16);
  list.AddItem(u"text");
  list.AddItem(u"other");
  // Trimmed, this equals the older entry, which moves to the front instead of appearing twice.
  list.AddItem(u"  text \t");
  EXPECT_EQ(list.Items(), (Lines{u"text", u"other"}));
  // A blank entry is ignored.
  list.AddItem(u"   ");
  EXPECT_EQ(list.Count(), 2);
  list.AddItem(u"Text");  // case-sensitive: another entry
  EXPECT_EQ(list.Count(), 3);
  list.DeleteItem(u" other ");
  EXPECT_EQ(list.Items(), (Lines{u"Text", u"text"}));

  THistoryList full(16);
  for (int i = 0; i < 16; ++i) full.AddItem(u"e" + std::u16string(1, char16_t(u'a' + i)));
  full.AddItem(u"new");
  EXPECT_EQ(full.Count(), 16);
  EXPECT_EQ(full[0], u"new");
  EXPECT_EQ(full[15], u"eb");  // "ea", the oldest, went
}

TEST(TStringHistoryListTest, CommaText) {
  TStringHistoryList list(10);
  // Spaces outside quotes separate entries just as commas do, so "d e" becomes two.
  list.SetData(u"a, \"b c\",d e,\"x,y\"");
  EXPECT_EQ(list.Items(), (Lines{u"a", u"b c", u"d", u"e", u"x,y"}));
  EXPECT_EQ(list.GetData(), u"a,b c,d,e,x,y");
  // A comma inside an entry does not survive the round trip as one entry.
  TStringHistoryList again(10);
  // GetData writes no quotes, so "b c" falls apart as well as "x,y", and five entries become
  // seven.
  again.SetData(list.GetData());
  EXPECT_EQ(again.Count(), 7);
  EXPECT_EQ(TStringHistoryList(5).GetData(), u"");
  list.SetData(u"");
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(HistoryListTest, RegistryReadWriteAndGaps) {
  TRegistryHistoryList empty(16, u"Search");
  empty.ReadData();
  EXPECT_EQ(empty.Count(), 0);

  RegWriteStr(HKEY_CURRENT_USER, kHistoryKey + u"Search", u"Line0", u"first");
  RegWriteStr(HKEY_CURRENT_USER, kHistoryKey + u"Search", u"Line2", u"third");
  RegWriteStr(HKEY_CURRENT_USER, kHistoryKey + u"Search", u"Line1", u"");
  RegWriteStr(HKEY_CURRENT_USER, kHistoryKey + u"Search", u"Line20", u"beyond max");
  TRegistryHistoryList list(16, u"Search");
  list.ReadData();
  // The empty Line1 is skipped, and Line20 lies beyond the 16 lines that are read.
  EXPECT_EQ(list.Items(), (Lines{u"first", u"third"}));
  list.WriteData();
  EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kHistoryKey + u"Search", u"Line1", u"-"), u"third");
  // "-" is the default for a missing value, so the old lines were removed and not just emptied,
  // even the one beyond the maximum.
  EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kHistoryKey + u"Search", u"Line2", u"-"), u"-");
  EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kHistoryKey + u"Search", u"Line20", u"-"), u"-");

  // Only the first MaxCount entries are written.
  TRegistryHistoryList small(2, u"Small");
  small.AddItem(u"a");
  small.AddItem(u"b");
  small.SetMaxCount(1);
  small.WriteData();
  // Raising the limit again before reading makes a wrongly stored second line visible.
  small.SetMaxCount(2);
  small.ReadData();
  EXPECT_EQ(small.Items(), (Lines{u"b"}));
}

TEST_F(HistoryListTest, PathListsAndTableAccess) {
  TPathRegistryHistoryList paths(16, u"Backuper.Path");
  paths.AddItem(u"/home/me/Backups/");
  paths.AddItem(u"/srv/other");
  paths.AddItem(u" /home/me/Backups ");
  // The third path equals the first once spaces and the trailing slash are gone, so it moves to
  // the front.
  EXPECT_EQ(paths.Items(), (Lines{u"/home/me/Backups", u"/srv/other"}));
  paths.AddItem(u"/home/me/backups");  // another folder on Linux
  EXPECT_EQ(paths.Count(), 3);
  paths.DeleteItem(u"/srv/other/");
  EXPECT_EQ(paths.Count(), 2);
  paths.AddItem(u"/");
  // The root keeps its slash, as stripping it would leave nothing.
  EXPECT_EQ(paths[0], u"/");
  paths.WriteData();

  RegWriteStr(HKEY_CURRENT_USER, kHistoryKey + u"Backuper.Path", u"Line3", u"/tmp/x/");
  // Number 0 stands for the "Backuper.Path" list; its three written lines and the Line3 added by
  // hand make four.
  std::unique_ptr<TJSONData> json = GetHistoryListJSON(0);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->DataType(), jsArray);
  EXPECT_EQ(json->count(), 4);

  AddToHistoryList(0, u"/tmp/x/");
  TPathRegistryHistoryList read(16, u"Backuper.Path");
  read.ReadData();
  // The new path matches the stored Line3 after both lose their slash, so it moves to the front
  // and the count stays at four.
  EXPECT_EQ(read.Items(), (Lines{u"/tmp/x", u"/", u"/home/me/backups", u"/home/me/Backups"}));

  AddToHistoryList(8, u"one");
  AddToHistoryList(8, u"two");
  AddToHistoryList(8, u"one");
  // Number 8 is stored under "Save", and repeating "one" put it back ahead of "two".
  EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kHistoryKey + u"Save", u"Line0", u""), u"one");
  EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kHistoryKey + u"Save", u"Line1", u""), u"two");
  // An unknown number is ignored when adding and gives an empty array, not a null pointer, when
  // reading.
  AddToHistoryList(99, u"ignored");
  EXPECT_EQ(GetHistoryListJSON(99)->count(), 0);
}

}  // namespace
}  // namespace sorvane
