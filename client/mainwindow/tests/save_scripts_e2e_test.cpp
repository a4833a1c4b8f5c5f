// Save scripts against the real zqserv: a script's title is the stored
// item's, a script that stops the save stores nothing, a script reads and
// fills the page's citation, and the scripts' files go through the
// server's file requests in the test's HOME.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/capture/page_saver.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/srv_conn.h"
#include "client/mainwindow/script_host.h"
#include "client/mainwindow/script_log.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client::scripts {
namespace {

// Connection data whose operations do nothing. The tests put their scripts straight into the
// inherited FScriptsListSave, and the empty ReadScriptsList leaves that list as it is.
class TScriptLists : public TConnData {
 public:
  TIconsHolder* ilIcons() override { return nullptr; }
  void Init(TConn&) override {}
  void ReadOptions() override {}
  void ReadScriptsList() override {}
  void CloneScriptsListBtn() override {}
  void ChangeAuto() override {}
};

// Runs a save from the recorded page through the scripts to a server process and back. Members are
// destroyed in reverse order, so conn, which holds raw pointers to srv and lists, goes before
// them, and srv goes before the server it talks to.
class SaveScriptsE2E : public ::testing::Test {
 protected:
  // The order counts: the server runs before the connection is made, the base exists before the
  // category is added, and the connection is wired before a save uses it. A failed ASSERT here
  // skips the test body.
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    srv = std::make_unique<TSrvConn>(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(srv->NewBase(Utf8ToWide(home.root() + "/Base"), res, folder));
    // cat receives the new category's id; saves go there and WaitForItems reads from there.
    ASSERT_TRUE(srv->AddCat(kDataCatId, u"Saved pages", cat));
    conn.ZQSrv = srv.get();
    conn.ConnData = &lists;
    InstallScriptHost();
    // The tests expect an empty log, so lines left by an earlier test would fail them.
    ClearScriptLog();
  }
  // The hook is set through a free function and does not belong to the fixture, so it would stay
  // in place for later tests.
  void TearDown() override { capture::SetSaveScriptsHook(nullptr); }

  // Saves the recorded page with the save scripts; true when the saver
  // handed the item on.
  bool SavePage(const char* script,
                const std::function<void(capture::TVoduvirItem&)>& prepare = {}) {
    // Replaces the whole list, so scripts of an earlier call do not run again.
    lists.FScriptsListSave = {{u"title.js", u"", script}};
    capture::TVoduvirItem item(&conn);
    item.SetParameters(capture::stAll, &page, u"", u"", u"", TItemId(), cat, "");
    // After SetParameters, so that it cannot overwrite what prepare sets, and before Go, so that
    // the script sees those values.
    if (prepare) prepare(item);
    capture::TSaver saver;
    saver.kolo = &item;
    // A stopped save ends here, and SaveToBase is not reached.
    if (!saver.Go()) return false;
    item.SaveToBase();
    return true;
  }
  // The item may reach the server a little after SavePage returns, so this asks every 50 ms for up
  // to 15 seconds. On timeout it returns the last answer, which may be null or too short; callers
  // check both.
  std::unique_ptr<TJSONData> WaitForItems(size_t count) {
    std::unique_ptr<TJSONData> items;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      items = srv->GetItems(cat);
      if (items && static_cast<size_t>(items->count()) >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return items;
  }

  platform::testing::TempHome home;
  testing::TZqservProcess server;
  std::unique_ptr<TSrvConn> srv;
  int32_t cat = 0;
  TScriptLists lists;
  TConn conn;
  capture::testing::TRecordedAccess access;
  // Takes the address of access, which therefore has to be declared before it.
  capture::TLivePage page{1, &access};
};

// The stopped save comes first on purpose. One item with the second script's title then shows both
// that the second save arrived and that the first left nothing.
TEST_F(SaveScriptsE2E, TheScriptsTitleIsStoredAndAStoppedSaveStoresNothing) {
  EXPECT_FALSE(SavePage("function QD_PreSave() { ZQ.Saver.StopSave(); }"));
  ASSERT_TRUE(SavePage("function QD_PreSave() { ZQ.Saver.Title = 'Set by ' + 'the script'; }"));
  const auto items = WaitForItems(1);
  ASSERT_TRUE(items && items->count() == 1) << "the server stored no item";
  EXPECT_EQ(items->GetObject(0)->GetWideStr(u"title"), u"Set by the script");
  EXPECT_TRUE(ScriptLogLines().empty());
}

// The script puts what it read into the title, then writes. The stored item shows the rules: the
// line break in Publisher becomes a space, ' cstOnline ' is trimmed before it is matched, and an
// unknown type name throws and leaves the earlier type in place. Reading c.publisher in lower case
// finds the same field.
TEST_F(SaveScriptsE2E, AScriptReadsTheCitationAndTheStoredItemKeepsWhatItWrote) {
  // The author and date as the Save dialog hands them to the save.
  ASSERT_TRUE(SavePage(
      "function QD_PreSave() { var c = ZQ.Saver.Elements;"
      "  ZQ.Saver.Title = [c.Author, c.PostingDate, c.TitleType, c.publisher === ''].join('|');"
      "  c.Publisher = 'Script\\nPress'; c.TitleType = ' cstOnline ';"
      "  try { c.TitleType = 'cstNowhere'; } catch (e) { c.Custom1 = 'refused ' + e.number; } }",
      [](capture::TVoduvirItem& item) {
        item.set_Author(u"Ann Writer");
        item.ItemData().citation.PostingDate = u"20240501";
      }));
  const auto items = WaitForItems(1);
  ASSERT_TRUE(items && items->count() == 1) << "the server stored no item";
  EXPECT_EQ(items->GetObject(0)->GetWideStr(u"title"), u"Ann Writer|20240501|cstHome|true");
  // The listing gives the title and id; the citation has to be fetched with the whole item.
  TItemId id;
  JSONGetItemId(*items->GetObject(0), u"itemId", id);
  const std::unique_ptr<TItemData> stored = srv->GetItemData(id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->citation.Author, u"Ann Writer");
  EXPECT_EQ(stored->citation.Publisher, u"Script Press");
  EXPECT_EQ(stored->citation.TitleType, cstOnline);
  EXPECT_EQ(WideToUtf8(stored->citation.Custom1), "refused " + std::to_string(kBadVarType));
  // Taking element 0 is fine here, since gtest evaluates the streamed part only when the check
  // fails, and then the log has a line.
  EXPECT_TRUE(ScriptLogLines().empty()) << WideToUtf8(ScriptLogLines()[0]);
}

TEST_F(SaveScriptsE2E, ScriptFilesGoThroughTheServerInEachEncoding) {
  const std::string dir = home.root() + "/files/";
  // Writes one file per mode, named 0, 1 and 2, reads each back in the same mode and returns the
  // result through the title. Stopping the save keeps this item from being stored.
  const std::string script =
      "function QD_PreSave() { var io = ZQ.FileIO, d = '" + dir +
      "';"
      "  var modes = [io.fmWide, io.fmUTF, io.fmPlain];"
      "  for (var m = 0; m < 3; ++m) { var f = io.Create(d + m, modes[m]);"
      "    f.WriteLn('caf\\u00e9 \\u20ac'); f.Close(); }"
      "  var back = [];"
      "  for (var m = 0; m < 3; ++m) back.push(io.Open(d + m, modes[m]).ReadLn());"
      "  ZQ.Saver.Title = back.join('|') + ' ' + io.FileExists(d + '0');"
      "  ZQ.Saver.StopSave(); }";
  // The title of a stopped save run of that script.
  auto run = [&](const std::string& code) {
    lists.FScriptsListSave = {{u"files.js", u"", code}};
    capture::TVoduvirItem item(&conn);
    item.SetParameters(capture::stAll, &page, u"", u"", u"", TItemId(), cat, "");
    capture::TSaver saver;
    saver.kolo = &item;
    EXPECT_FALSE(saver.Go());
    return WideToUtf8(item.title());
  };
  EXPECT_EQ(run(script),
            "caf\xC3\xA9 \xE2\x82\xAC|caf\xC3\xA9 \xE2\x82\xAC|caf\xC3\xA9 \xE2\x82\xAC true");
  auto bytes = [&](const std::string& name) {
    std::ifstream input(dir + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(input)), {});
  };
  // Two bytes per character, low byte first and with no byte order mark: é is E9 00, the euro sign
  // AC 20. Six characters and a CR LF make 16 bytes; the length must be given, as the literal
  // would otherwise end at its first zero.
  EXPECT_EQ(bytes("0"), std::string("c\0a\0f\0\xE9\0 \0\xAC\x20\r\0\n\0", 16));
  EXPECT_EQ(bytes("1"), "caf\xC3\xA9 \xE2\x82\xAC\r\n");
  // The ANSI code page (1252) holds both characters in one byte each.
  EXPECT_EQ(bytes("2"), "caf\xE9 \x80\r\n");
  EXPECT_EQ(run("function QD_PreSave() { var io = ZQ.FileIO; io.Delete('" + dir +
                "2'); ZQ.Saver.Title = 'after: ' + io.FileExists('" + dir +
                "2'); ZQ.Saver.StopSave(); }"),
            "after: false");
  // Checked on the disk as well, so that the script's own FileExists is not the only witness.
  EXPECT_FALSE(std::filesystem::exists(dir + "2"));
  EXPECT_TRUE(ScriptLogLines().empty()) << WideToUtf8(ScriptLogLines()[0]);
}

}  // namespace
}  // namespace sorvane::client::scripts
