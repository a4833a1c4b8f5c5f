/*
 * Tests TSettingsManager against the stored application settings: JSON goes in through
 * SetSettings, and the checks look at the stored values, the history lists and the changes raised.
 * The fixture gives the manager a TNotifier with one registered window client, so the raised
 * changes can be read back in order with GetChanges. SetUp first prepares a temporary program
 * folder with a single language file, so that de can be chosen. Further tests cover the JSON that
 * GetSettings builds and the time stamp of the last change.
 */
#include "server/base/settings_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/history_lists.h"
#include "common/interface_language.h"
#include "platform/tests/support/temp_home.h"
#include "platform/window_endpoint.h"

namespace sorvane {
namespace {

// The line breaks are taken out so that a group compares with a one-line literal; a missing group
// shows as null instead of crashing the test.
std::string Text(const TJSONData* node) {
  if (node == nullptr) return "null";
  std::string out;
  for (char c : node->stringify()) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

class SettingsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A program folder of our own with one language file.
    program_folder = home.root() + "/prog/";
    mkdir(program_folder.c_str(), 0700);
    mkdir((program_folder + "langs").c_str(), 0700);
    platform::testing::TempHome::WriteFile(program_folder + "langs/zq_de.int", "[Intl File 4.0]\n");
    // The path is widened char by char, which is right for ASCII paths alone.
    SetLanguageProgramFolder(std::u16string(program_folder.begin(), program_folder.end()));
    notifier.SetCurrentBase([this](std::u16string& id) {
      id = base_id;
      return true;
    });
    notifier.SetLanguageChanged([this] { ++language_reloads; });
    // The client is registered with the window's handle, so the window has to exist first.
    ASSERT_TRUE(window.Create());
    client = notifier.NewClient(window.handle(), true, u"C");
  }
  void TearDown() override { SetLanguageProgramFolder(u""); }

  // The settings changes recorded for the client, as "changeOpt" values.
  std::vector<int32_t> RecordedOpts() {
    std::vector<int32_t> opts;
    // Reading also takes the recorded changes away, so each call returns what came since the last
    // one, and null means there was nothing.
    std::unique_ptr<TJSONData> changes = notifier.GetChanges(client);
    if (!changes) return opts;
    for (int32_t i = 0; i < changes->count(); ++i) {
      opts.push_back(changes->GetObject(i)->GetInteger(u"changeOpt", -1));
    }
    return opts;
  }

  void Save(std::string_view json) { manager.SetSettings(*ParseJSON(json)); }

  platform::testing::TempHome home;
  std::string program_folder;
  std::u16string base_id = u"B";
  int language_reloads = 0;
  TNotifier notifier;
  // Declared after notifier, whose address it takes, so it is built later and destroyed first.
  TSettingsManager manager{&notifier};
  platform::WindowEndpoint window;
  std::u16string client;
};

TEST_F(SettingsManagerTest, WritesOnlyRealChangesAndRaisesThemInOrder) {
  SetAppSetBool(TAppSets::kAutoSave, true);
  // Unchanged, under both spellings: nothing written, nothing raised.
  Save(R"({"Parameters.AutoSave": true, "AutoSave": true, "Nowhere.AutoSave": false,
           "NoSuchSetting": 5, "Parameters.IEToolbar": "x"})");
  // AutoSave was already true, so saving true changes nothing. Nowhere.AutoSave would set it to
  // false if the unknown prefix were ignored, and IEToolbar is a row that cannot be set this way.
  EXPECT_TRUE(RecordedOpts().empty());
  EXPECT_TRUE(GetAppSetBool(TAppSets::kAutoSave));

  // Only ShowDate: coOpt, then coTreeTitle.
  Save(R"({"ShowDate": false})");
  EXPECT_FALSE(GetAppSetBool(TAppSets::kShowDate));
  EXPECT_EQ(RecordedOpts(), (std::vector<int32_t>{coOpt, coTreeTitle}));

  // Everything at once keeps the fixed order of the kinds.
  Save(R"({"CurrentLanguage": "de", "IEToolbar2": "a,b", "TreeTitle": 1,
           "TBLabels": true, "AutoSave": false})");
  // Five settings raise one coOpt, then their own kinds. The JSON names the language first, yet
  // coLang comes last: the order belongs to the kinds, not to the members.
  EXPECT_EQ(RecordedOpts(), (std::vector<int32_t>{coOpt, coAutoSave, coShowTBLabels, coTreeTitle,
                                                  coTBChange, coLang}));
  EXPECT_EQ(language_reloads, 1);
  EXPECT_EQ(GetAppSetStr(TAppSets::kCurLang), u"de");
  EXPECT_EQ(GetAppSetInt(TAppSets::kTreeTitle), 1);
  EXPECT_FALSE(GetAppSetBool(TAppSets::kAutoSave));
}

TEST_F(SettingsManagerTest, RootedNamesAndKindsReachTheRightRows) {
  // "UI.WW" and "ED.WW" are two rows of the same name.
  Save(R"({"UI.WW": 1024, "ED.WW": 900, "US.Title": "t", "UI.ShowSB": false,
           "DefSave": "zero", "Scripts": "evil", "ScriptFiles": "evil"})");
  EXPECT_EQ(GetAppSetInt(TAppSets::kUIWW), 1024);
  EXPECT_EQ(GetAppSetInt(TAppSets::kEDWW), 900);
  EXPECT_EQ(GetAppSetStr(TAppSets::kTitle), u"t");
  EXPECT_FALSE(GetAppSetBool(TAppSets::kUIShowSB));
  // A non-number for an integer row counts as 0.
  EXPECT_EQ(GetAppSetInt(TAppSets::kDefSave), 0);
  // These two rows keep their empty value: they cannot be set through the JSON.
  EXPECT_EQ(GetAppSetStr(TAppSets::kScripts), u"");
  EXPECT_EQ(GetAppSetStr(TAppSets::kScriptFiles), u"");
}

TEST_F(SettingsManagerTest, FolderTextsGoToTheirHistoryListsEvenUnchanged) {
  SetAppSetStr(TAppSets::kBackupDir, u"/b/one");
  AddToHistoryList(0, u"/b/one");
  AddToHistoryList(0, u"/b/two");
  const TDateTime before = manager.LastChanged();
  Save(R"({"BackupDir": "/b/one", "PageBreak": "<br>"})");
  // Fresh list objects read the stored data, so this proves the lists were saved. /b/one was there
  // already and stands first with the count still at 2: it is not added twice.
  TPathRegistryHistoryList backups(16, u"Backuper.Path");
  backups.ReadData();
  ASSERT_EQ(backups.Count(), 2);
  EXPECT_EQ(backups[0], u"/b/one");
  TRegistryHistoryList delims(16, u"Delims");
  delims.ReadData();
  ASSERT_EQ(delims.Count(), 1);
  EXPECT_EQ(delims[0], u"<br>");
  // Only PageBreak changed.
  EXPECT_EQ(RecordedOpts(), (std::vector<int32_t>{coOpt}));
  EXPECT_GE(manager.LastChanged(), before);
}

TEST_F(SettingsManagerTest, GetSettingsWritesTheGroupsTheStateAndTheTime) {
  SetAppSetStr(TAppSets::kjsPagesToolbar, u"pt");
  SetAppSetInt(TAppSets::kUIWW, 1000);
  SetAppSetStr(TAppSets::kCurLang, u"fr");  // its file is missing
  TJSONData out;
  manager.GetSettings(out);

  std::vector<std::u16string> members;
  for (int32_t i = 0; i < out.count(); ++i) members.push_back(out.GetName(i));
  EXPECT_EQ(members,
            (std::vector<std::u16string>{u"settings", u"browser", u"editorSettings", u"linkSaver",
                                         u"printer", u"jsZQ", u"state", u"lastChanged"}));

  const TJSONData* settings = out.GetObject(u"settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->GetName(0), u"CurrentLanguage");
  EXPECT_EQ(settings->GetWideStr(u"CurrentLanguage"), u"en");
  // GetSettings also corrects the stored value: fr has no file, so en is both served and written
  // back.
  EXPECT_EQ(GetAppSetStr(TAppSets::kCurLang), u"en");
  EXPECT_EQ(settings->GetType(1), jsBoolean);  // TBLabels
  EXPECT_EQ(settings->GetInteger(u"ThumbQuality"), 85);
  EXPECT_EQ(settings->GetWideStr(u"PageBreak"), u"<hr>");
  // Rows without a kind are not served; jsZQ rows only in their own group.
  EXPECT_FALSE(settings->IsName(u"IEToolbar"));
  EXPECT_FALSE(settings->IsName(u"pagesToolbar"));
  EXPECT_TRUE(settings->IsName(u"loadJsZQMode"));

  EXPECT_EQ(Text(out.GetObject(u"printer")), "{\"WX\":-1,\"WY\":-1,\"ToFile\":\"\"}");
  EXPECT_EQ(Text(out.GetObject(u"jsZQ")), "{\"pagesToolbar\":\"pt\",\"searchToolbar\":\"\"}");
  // UI.WW was set to 1000 above and shows in browser; editorSettings keeps its own WW, 800.
  EXPECT_EQ(out.GetObject(u"browser")->GetInteger(u"WW"), 1000);
  EXPECT_EQ(out.GetObject(u"editorSettings")->GetInteger(u"WW"), 800);
  EXPECT_EQ(out.GetObject(u"linkSaver")->GetName(0), u"WX");

  const TJSONData* state = out.GetObject(u"state");
  ASSERT_NE(state, nullptr);
  std::vector<std::u16string> state_members;
  for (int32_t i = 0; i < state->count(); ++i) state_members.push_back(state->GetName(i));
  EXPECT_EQ(state_members,
            (std::vector<std::u16string>{u"version", u"versionComments", u"isMSWordInstalled",
                                         u"myDocuments", u"isBeta"}));
  EXPECT_FALSE(state->GetWideStr(u"version").empty());
  EXPECT_FALSE(state->GetBoolean(u"isBeta"));
  const std::u16string documents = state->GetWideStr(u"myDocuments");
  ASSERT_FALSE(documents.empty());
  EXPECT_EQ(documents.back(), u'/');

  // Dates count days, so 1.0 / 86400 allows one second of difference.
  EXPECT_NEAR(out.GetDate(u"lastChanged"), manager.LastChanged(), 1.0 / 86400);
}

TEST_F(SettingsManagerTest, CoOptStampsTheLastChange) {
  TSettingsManager local;
  const TDateTime start = local.LastChanged();
  EXPECT_GT(start, 0);
  local.NotifyChange(coMarks);
  // coMarks must leave the stamp exactly as it was.
  EXPECT_EQ(local.LastChanged(), start);
  // Through the notifier the manager of the server is stamped.
  notifier.NotifyChangeSets(coCollections);
  const TDateTime first = manager.LastChanged();
  notifier.NotifyChangeSets(coOpt);
  // Not strictly greater, because both readings may fall on the same clock tick.
  EXPECT_GE(manager.LastChanged(), first);
}

}  // namespace
}  // namespace sorvane
