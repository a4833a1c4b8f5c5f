// The script host's runs over a connection of the test's own: save
// scripts changing and stopping a save, load and button runs, the error
// log, sessions and the options file. No server.
#include "client/mainwindow/script_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/capture/item_to_save.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/mainwindow/saver_proxy.h"
#include "client/mainwindow/script_log.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::client::scripts {
namespace {

// The script lists are inherited and filled by the tests directly. Nothing here reads a list or
// options from elsewhere.
class TFakeConnData : public TConnData {
 public:
  TIconsHolder* ilIcons() override { return nullptr; }
  void Init(TConn&) override {}
  void ReadOptions() override {}
  void ReadScriptsList() override {}
  void CloneScriptsListBtn() override {}
  void ChangeAuto() override {}
};

// A base of two categories below the saved pages, and a plug-ins folder.
class TFakeKeeper : public TBaseKeeper {
 public:
  // Builds the tree Root 1, Saved 2 and, below it, News 10 and Work 11. The scripts'
  // SavedPages().FirstChildFolder().NextFolder() therefore ends at 11, the id the tests look for.
  explicit TFakeKeeper(std::u16string plugins)
      : plugins_(std::move(plugins)),
        list_(
            nullptr, [](TCat*) {}, [](int32_t, std::u16string_view) { return 0; }) {
    list_.Fill(*TJSONParser(R"([{"catId":1,"parentId":0,"title":"Root","cType":0,"children":[
        {"catId":2,"parentId":1,"title":"Saved","cType":0,"children":[
          {"catId":10,"parentId":2,"title":"News","cType":1},
          {"catId":11,"parentId":2,"title":"Work","cType":1}]}]}])")
                    .parse());
  }
  TFind* finds() override { return nullptr; }
  TClientBaseStatus BaseState() override { return {}; }
  std::u16string PluginsPath() override { return plugins_; }
  TIconsHolder* icons() override { return nullptr; }
  void Init() override {}
  bool HasBase() override { return true; }
  // Hands out the address of the keeper's own list, so the pointer is good only as long as the
  // keeper. The two methods below it share this answer.
  bool GetBaseIfHas(TCatList*& base) override {
    base = &list_;
    return true;
  }
  bool GetBase(TCatList*& base) override { return GetBaseIfHas(base); }
  bool GetOrAskBase(TCatList*& base) override { return GetBaseIfHas(base); }
  std::u16string SaveRoot() override { return {}; }
  // Marking the category as filled is all there is to do, since no server could deliver its items.
  void FillCat(TCat* cat) override { cat->Filled = CatFilled::cfFill; }
  void OnBaseSwitched() override {}
  void ChangeLang() override {}
  TCat* AddCat(const TJSONData*) override { return nullptr; }
  std::u16string GetCatTitle(int32_t) override { return {}; }
  int32_t GetOrCreateFolder(int32_t, std::u16string_view) override { return 0; }
  TCat* GetCurCat() override { return nullptr; }
  int32_t GetDefCatId(std::u16string&) override { return 2; }
  std::u16string GetSaveHint() override { return {}; }
  bool IsCurCatFav() override { return false; }
  bool IsItThumbItem() override { return false; }
  std::string GetCatGallery(int32_t) override { return {}; }
  TCatList& list() { return list_; }

 private:
  std::u16string plugins_;
  TCatList list_;
};

// The connection's save face, recording what the scripts asked of it.
class TRecordingFace : public TSaveFace {
 public:
  // A save without a folder arrives as null and is recorded as 0, an id that no category of the
  // fake base has.
  void SaveFromPlugin(const TCat* cat) override { saves.push_back(cat ? cat->id : 0); }
  void ReplacePageFromPlugin(const TItem& item) override { replaced.push_back(item.id); }
  std::vector<int32_t> saves;
  std::vector<TItemId> replaced;
};

// The members depend on their order: keeper takes its plug-ins path from home, and job takes the
// address of conn. The connection holds plain pointers to data and keeper, which the constructor
// sets before a script can run.
class ScriptHostTest : public ::testing::Test {
 protected:
  ScriptHostTest() : keeper(Utf8ToWide(home.root() + "/plugins/")) {
    conn.ConnData = &data;
    conn.BaseKeeper = &keeper;
    ClearScriptLog();
  }
  // Names the scripts s1.js, s2.js and so on, as the log shows them. The same job is used for
  // every call and only its title is reset, so a flag or mark left by one run is still there in
  // the next.
  void Save(std::initializer_list<const char*> scripts) {
    data.FScriptsListSave.clear();
    int n = 0;
    for (const char* s : scripts)
      data.FScriptsListSave.push_back({u"s" + Utf8ToWide(std::to_string(++n)) + u".js", u"", s});
    job.set_title(u"Page title");
    TScriptHost::GoSave(job, nullptr);
  }
  platform::testing::TempHome home;
  TFakeConnData data;
  TFakeKeeper keeper;
  TConn conn;
  capture::TVoduvirItem job{&conn};
};

// The first run sets each field through the script: 'IMPORTANT' finds its mark whatever the case,
// and the folder after News is Work, id 11. The second item has a title marked as the user's; the
// script's title is dropped without an error, and the item is not marked as titled by a script.
TEST_F(ScriptHostTest, SaveScriptsChangeTheSaveUnlessTheUserDid) {
  Save(
      {"function QD_PreSave() { var s = ZQ.Saver; s.Title = 'By script';"
       "  s.Comment = 'c'; s.KeyWords = 'k'; s.PageIcon = 'IMPORTANT';"
       "  s.TargetFolder = ZQ.SavedPages().FirstChildFolder().NextFolder(); }"});
  EXPECT_TRUE(ScriptLogLines().empty()) << WideToUtf8(ScriptLogLines()[0]);
  EXPECT_EQ(job.title(), u"By script");
  EXPECT_TRUE(job.IsPlgTitle);
  EXPECT_EQ(job.comment(), u"c");
  EXPECT_EQ(job.KeyWords(), u"k");
  EXPECT_EQ(job.IconMark(), mkMark1);
  EXPECT_EQ(job.TargetCatId(), 11);

  capture::TVoduvirItem user(&conn);
  user.set_title(u"Typed");
  user.IsUserTitle = true;
  data.FScriptsListSave = {{u"s.js", u"", "function QD_PreSave() { ZQ.Saver.Title = 'x'; }"}};
  TScriptHost::GoSave(user, nullptr);
  EXPECT_EQ(user.title(), u"Typed");
  EXPECT_FALSE(user.IsPlgTitle);
}

// The mark keeps its value, yet IsPlgItemIcon is set, as the flag follows the assignment and not
// its success. Names are read in lower case here and given back in lower case.
TEST_F(ScriptHostTest, AnUnknownIconNameKeepsTheMarkButCountsAsTheScripts) {
  Save({"function QD_PreSave() { ZQ.Saver.PageIcon = 'no such'; }"});
  EXPECT_EQ(job.IconMark(), mkStandard);
  EXPECT_TRUE(job.IsPlgItemIcon);
  EXPECT_EQ(IconMarkFromName(u"standard"), mkStandard);
  EXPECT_EQ(IconMarkName(mkMark1), u"important");
}

TEST_F(ScriptHostTest, StopSaveKeepsLaterScriptsFromRunningAndIsMatchedByCase) {
  Save({"function QD_PreSave() { ZQ.Saver.StopSave(); }",
        "function QD_PreSave() { ZQ.Saver.Title = 'second'; }"});
  EXPECT_TRUE(job.StopSave);
  EXPECT_EQ(job.title(), u"Page title");

  // Save does not clear this flag, and the check below would otherwise see the first run's stop.
  job.StopSave = false;
  // Unlike a published property, StopSave is a method found by exact case. The wrong name is an
  // error of the script: one line in the log, and the save is not stopped.
  Save({"function QD_PreSave() { ZQ.Saver.stopsave(); }"});
  EXPECT_FALSE(job.StopSave);
  EXPECT_EQ(ScriptLogLines().size(), 1u);
}

// The target picks the entry point. With svExport the first script's QD_PreSave is not called, and
// its lack of QD_PreSaveToDisk is passed over without a log line.
TEST_F(ScriptHostTest, ExportsRunTheirOwnEntryAndMissingEntriesLogNothing) {
  job.SaveTarget = capture::svExport;
  Save({"function QD_PreSave() { ZQ.Saver.Title = 'wrong'; }",
        "function QD_PreSaveToDisk() { ZQ.Saver.Title = 'disk'; }"});
  EXPECT_EQ(job.title(), u"disk");
  EXPECT_TRUE(ScriptLogLines().empty());
}

// Each failed run adds one line, and the newest stands first. One syntax error and 52 thrown ones
// make 53 lines, of which the log keeps kScriptLogLines; the last error is then at the front.
TEST_F(ScriptHostTest, ErrorsAddOneLineEachAndTheLogKeepsItsLength) {
  Save({"var a = 1;\nvar b = );"});
  std::vector<std::u16string> lines = ScriptLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // "hh:nn:ss s1.js:2:9 1002 ..."
  const std::string line = WideToUtf8(lines[0]);
  EXPECT_EQ(line.substr(8, 16), " s1.js:2:9 1002 ") << line;

  for (int i = 0; i < 52; ++i)
    Save({i == 51 ? "throw new Error('last');" : "throw new Error('one');"});
  lines = ScriptLogLines();
  EXPECT_EQ(lines.size(), kScriptLogLines);
  EXPECT_NE(WideToUtf8(lines.front()).find("last"), std::string::npos);
  // Navigate is no name of a save run.
  ClearScriptLog();
  Save({"function QD_PreSave() { ZQ.Navigate('http://a.example/'); }"});
  EXPECT_EQ(ScriptLogLines().size(), 1u);
}

// The third argument is the answer to InMain. When it is false, the script still calls Navigate,
// but no address comes back and nothing is logged, so a load outside the main window cannot send
// it elsewhere.
TEST_F(ScriptHostTest, LoadScriptsHandBackAutoSaveAndTheAddressToOpen) {
  data.FScriptsListLoad = {{u"l.js", u"",
                            "function QD_Load() { if (ZQ.InMain()) ZQ.AutoSave = true;"
                            "  ZQ.Navigate('http://next.example/'); }"}};
  bool auto_save = false;
  std::u16string navigate;
  TScriptHost::GoLoad(conn, nullptr, true, auto_save, navigate);
  EXPECT_TRUE(auto_save);
  EXPECT_EQ(navigate, u"http://next.example/");

  auto_save = false;
  navigate.clear();
  TScriptHost::GoLoad(conn, nullptr, false, auto_save, navigate);
  EXPECT_FALSE(auto_save);
  EXPECT_TRUE(navigate.empty());
  EXPECT_TRUE(ScriptLogLines().empty());
}

// The result reads session count / option count. Options live in a file in a folder named after
// the script without its extension and go on counting through all four runs; the session belongs
// to one browser and starts again at 1 for a new or dropped one.
TEST_F(ScriptHostTest, OptionsGoToTheScriptsFolderAndSessionsOutliveARun) {
  const TScriptData script{u"counter.js", u"Count",
                           "function QD_Button() { var n = ZQ.Options.Get('runs', 0) + 1;"
                           "  ZQ.Options.Set('runs', n); ZQ.Options.GetList('seen').Set('at', n);"
                           "  ZQ.Session.Set('runs', ZQ.Session.Get('runs', 0) + 1);"
                           "  ZQ.Navigate(ZQ.Session.Get('runs') + '/' + n); }"};
  // Only the address matters: it is the key under which the browser's session is kept.
  int browser = 0;
  EXPECT_EQ(TScriptHost::GoButton(script, conn, nullptr, &browser), u"1/1");
  const std::filesystem::path file = home.root() + "/plugins/counter/options.xml";
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream input(file);
  const std::string text((std::istreambuf_iterator<char>(input)), {});
  // The option keeps its type in the file, so that the next run reads back a number and n + 1 adds
  // instead of joining text.
  EXPECT_NE(text.find("<option name=\"runs\" dt:dt=\"int\">1</option>"), std::string::npos) << text;
  EXPECT_NE(text.find("<list name=\"seen\">"), std::string::npos) << text;
  EXPECT_EQ(TScriptHost::GoButton(script, conn, nullptr, &browser), u"2/2");
  // Another browser's session starts afresh; dropped sessions are gone.
  int other = 0;
  EXPECT_EQ(TScriptHost::GoButton(script, conn, nullptr, &other), u"1/3");
  // The next run gives 1/4: the session is gone, while the option in the file is not.
  DropSessions(&browser);
  EXPECT_EQ(TScriptHost::GoButton(script, conn, nullptr, &browser), u"1/4");
  EXPECT_TRUE(ScriptLogLines().empty());
}

// Both a plain script object and a model object of the wrong kind, a folder where a page is
// wanted, are refused with kBadVarType. The script catches both and hands the numbers back through
// Navigate, which a button run returns.
TEST_F(ScriptHostTest, ArgumentsThatAreNoModelObjectsAreRefused) {
  const TScriptData script{
      u"b.js", u"B",
      "function QD_Button() { var r = [];"
      "  try { ZQ.SaveTo({}); } catch (e) { r.push(e.number); }"
      "  try { ZQ.ReplacePage(ZQ.SavedPages()); } catch (e) { r.push(e.number); }"
      "  ZQ.Navigate(r.join(',')); }"};
  const std::string expected = std::to_string(kBadVarType) + "," + std::to_string(kBadVarType);
  EXPECT_EQ(WideToUtf8(TScriptHost::GoButton(script, conn, nullptr, nullptr)), expected);
}

TEST_F(ScriptHostTest, SaveToAndReplacePageReachTheSaveFaceWithTheirFolderAndItem) {
  const auto items = TJSONParser(R"([{"itemId":[11,7],"title":"first","url":"http://a.example/"},
      {"itemId":[11,8],"title":"second","url":"http://b.example/"}])")
                         .parse();
  TCat* work = keeper.list().FindCat(11);
  // The pages go straight into Work's item list, so NextPage after the first one leads to item
  // {11, 8}.
  for (int i = 0; i < items->count(); ++i) work->items().Add(*items->GetObject(i));
  TRecordingFace face;
  conn.SaveFace = &face;
  // One body for three entry points: a save to Work, a save with no folder, and a replacement of
  // the second page.
  const std::string body =
      "{ var work = ZQ.SavedPages().FirstChildFolder().NextFolder();"
      "  ZQ.SaveTo(work); ZQ.SaveTo(); ZQ.ReplacePage(work.FirstChildPage().NextPage()); }";
  TScriptHost::GoButton({u"b.js", u"B", "function QD_Button() " + body}, conn, nullptr, nullptr);
  data.FScriptsListLoad = {{u"l.js", u"", "function QD_Load() " + body}};
  bool auto_save = false;
  std::u16string navigate;
  TScriptHost::GoLoad(conn, nullptr, true, auto_save, navigate);
  EXPECT_TRUE(ScriptLogLines().empty()) << WideToUtf8(ScriptLogLines()[0]);
  // The button run and the load run each add 11 and 0, in the order of the calls.
  EXPECT_EQ(face.saves, (std::vector<int32_t>{11, 0, 11, 0}));
  EXPECT_EQ(face.replaced, (std::vector<TItemId>{{11, 8}, {11, 8}}));

  // A save run knows neither: its script ends at the first.
  const std::string save = "function QD_PreSave() " + body;
  Save({save.c_str()});
  // Still the four saves from before, as SaveTo already fails in a save run and the rest of the
  // body is not reached.
  EXPECT_EQ(face.saves.size(), 4u);
  EXPECT_EQ(face.replaced.size(), 2u);
  EXPECT_EQ(ScriptLogLines().size(), 1u);
  // face is local to this test while conn belongs to the fixture and outlives it, so the pointer
  // is taken back first.
  conn.SaveFace = nullptr;
}

}  // namespace
}  // namespace sorvane::client::scripts
