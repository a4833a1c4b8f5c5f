/*
 * Checks the process-wide state a server publishes (base status, window handle, data folder, task
 * counter, registered messages) and some export and text helpers. Setters and getters meet in
 * shared globals, so the test of published state first expects untouched defaults and must run
 * before other code in the process sets them. The task counter test likewise relies on nobody else
 * drawing ids while its threads run.
 */
#include "common/server_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "platform/window_endpoint.h"

namespace sorvane {
namespace {

TEST(ServerStateTest, SortDirection) {
  for (int type = 0; type < 4; ++type) EXPECT_TRUE(IsAscSort(type)) << type;
  for (int type = 4; type < 8; ++type) EXPECT_FALSE(IsAscSort(type)) << type;
}

TEST(ServerStateTest, ExportExtensions) {
  EXPECT_EQ(ArcTypeToExt(atMHT), u".mht");
  EXPECT_EQ(ArcTypeToExt(atXBEL), u".xbel");
  // The viewer is an ELF program: no Windows name on Linux.
  EXPECT_EQ(ArcTypeToExt(atEXE), u".run");
  // A type without an export format gives an empty extension rather than an error.
  EXPECT_EQ(ArcTypeToExt(6), u"");
  struct Case {
    int32_t type;
    std::u16string name, changed;
  } cases[] = {
      {atHTML, u"page.HTML", u"page.html"},
      {atHTML, u"page.mht", u"page.htm"},
      {atCHM, u"a.XBEL", u"a.chm"},
      {atXBEL, u"a.txt", u"a.txt.xbel"},
      {atEXE, u"a.Htm", u"a.run"},
      {atXML, u"a", u"a.xml"},
      {atEXE, u"Research.exe", u"Research.run"},
      {atMHT, u"Research.run", u"Research.mht"},
  };
  // A known extension is cut in any letter case before the new one is added, so a.XBEL becomes
  // a.chm, while the unknown .txt stays and gives a.txt.xbel. For atHTML an existing .HTML is kept
  // in lower case, but .mht turns into .htm.
  for (const Case& c : cases) EXPECT_EQ(ChangeExportExt(c.type, c.name), c.changed);
  EXPECT_EQ(CutExportExt(u"notes.txt"), u"notes.txt");
  EXPECT_EQ(CutExportExt(u"x.XmL"), u"x");
  EXPECT_EQ(CutExportExt(u".html"), u"");
}

TEST(ServerStateTest, RtfText) {
  EXPECT_EQ(WideToRtf(u"A"), "\\'41");
  EXPECT_EQ(WideToRtf(u"\u00E9"), "\\'E9");
  // Text outside the ANSI page is written as the decimal code plus a fallback byte: 0x4E2D is
  // 20013, followed by 3F, a question mark.
  EXPECT_EQ(WideToRtf(u"\u4E2D"), "\\u20013\\'3F");
  EXPECT_EQ(WideToRtf(u"\u20AC"), "\\u8364\\'80");
  EXPECT_EQ(WideToRtf(u""), "");
}

TEST(ServerStateTest, DataAddresses) {
  EXPECT_EQ(ToDataUrl("QUJD", "image/png"), "data:image/png;base64,QUJD");
  EXPECT_EQ(ToDataUrl("data:x", "image/png"), "data:x");
  EXPECT_EQ(ToDataUrl("", "image/png"), "");
  EXPECT_EQ(DataUrlToBytes("data:image/png;base64,QUJD"), "ABC");
  // Without the data: prefix the text comes back undecoded.
  EXPECT_EQ(DataUrlToBytes("QUJD"), "QUJD");
}

TEST(ServerStateTest, TaskIdsAreUniqueAcrossThreads) {
  int32_t first = NewTaskId();
  EXPECT_GE(first, 1);
  std::vector<std::vector<int32_t>> ids(4);
  std::vector<std::thread> threads;
  // Each thread appends to its own list, and the outer vector keeps its size, so the captured
  // references stay valid without a lock.
  for (auto& list : ids) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 1000; ++i) list.push_back(NewTaskId());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int32_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_EQ(*all.begin(), first + 1);
  // With 4000 distinct ids, a range from first + 1 to first + 4000 leaves no gaps.
  EXPECT_EQ(*all.rbegin(), first + 4000);
}

TEST(ServerStateTest, PublishedBaseAndServerWindow) {
  EXPECT_EQ(GetBaseStatus().Status, bsNotStarted);
  EXPECT_EQ(GetBaseStatus().BaseId, u"");
  SetBaseStatus(bsOk, u"base-1");
  TPublishedBase base = GetBaseStatus();
  EXPECT_EQ(base.Status, bsOk);
  EXPECT_EQ(base.BaseId, u"base-1");
  SetBaseStatus(bsBusy, u"");
  EXPECT_EQ(GetBaseStatus().Status, bsBusy);
  EXPECT_EQ(GetBaseStatus().BaseId, u"");

  EXPECT_EQ(GetServerWnd(), 0u);
  SetServerWnd(0x1234);
  EXPECT_EQ(GetServerWnd(), 0x1234u);

  EXPECT_EQ(GetCommonDataFolder(), u"");
  SetCommonDataFolder(u"/x/Varnholt/Sorvane/CommonAppData/");
  EXPECT_EQ(GetCommonDataFolder(), u"/x/Varnholt/Sorvane/CommonAppData/");
}

TEST(ServerStateTest, CommonDataFolderUnderRoamingData) {
  // The path is built from this variable, so it is set before the call and removed afterwards to
  // keep it from later tests.
  setenv("XDG_DATA_HOME", "/tmp/roaming-test", 1);
  EXPECT_EQ(CommonDataFolderPath(), u"/tmp/roaming-test/Varnholt/Sorvane/CommonAppData/");
  unsetenv("XDG_DATA_HOME");
}

TEST(ServerStateTest, RegisteredMessagesAreDistinctAndStable) {
  // The set drops duplicates, so a size of 4 proves that no two messages share an id.
  std::set<uint32_t> ids = {ChangesPendingMessage(), ServerClosedMessage(), CloseAllMessage(),
                            DeferredStartMessage()};
  EXPECT_EQ(ids.size(), 4u);
  for (uint32_t id : ids) {
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
  }
  EXPECT_EQ(ChangesPendingMessage(), platform::RegisterWindowMessage(
                                         std::string_view("AB87B01D-0139-440B-998A-2FB69475A081")));
  EXPECT_EQ(CloseAllMessage(), platform::RegisterWindowMessage(
                                   std::u16string_view(u"f21fb29a-5868-465e-b186-ba4d25aaecc0")));
}

}  // namespace
}  // namespace sorvane
