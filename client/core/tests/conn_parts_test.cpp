// The settings object and the client registry without a server: the
// request proxy talks to an in-process fake.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/client_registry.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "support/fake_server.h"

namespace sorvane::client {
namespace {

using testing::Reply;
using testing::TFakeServer;
using testing::TSeenMessage;

// The answer to getsettings is taken from settings_reply when the request arrives, so a test can
// make a later read fail by assigning the string; other requests simply succeed.
class SettingsFake : public ::testing::Test {
 protected:
  SettingsFake() {
    server.SetAnswer([this](const TSeenMessage& seen) {
      return seen.name == "getsettings" ? settings_reply : Reply("ok");
    });
  }
  // The wait is inside the body because server and settings_reply are still alive there, and
  // request threads may be using them.
  ~SettingsFake() override {
    conn.reset();
    testing::WaitForRequestThreads();
  }
  TFakeServer server;
  // The backup folder has no final slash and neither the export folder nor the thumbnail quality
  // is given, so the tests can see the slash added and the defaults used.
  std::string settings_reply =
      Reply("ok",
            R"({"settings":{"ThumbSize":77,"BackupDir":"/b","FirstRun":true},"browser":{},
          "state":{"myDocuments":"/home/docs"}})");
  std::unique_ptr<TSrvConn> conn = std::make_unique<TSrvConn>(9, u"B", &server);
};

TEST_F(SettingsFake, ReadsGroupsWithDefaultsAndFolders) {
  // The constructor already reads the settings from the server, as nothing calls Update before the
  // first value is checked.
  TSettings sets(conn.get());
  EXPECT_EQ(sets.GetInt(TAppSets::kThumbSize), 77);
  EXPECT_EQ(sets.GetStr(TAppSets::kBackupDir), u"/b/");
  // An empty folder setting falls back to the documents folder.
  EXPECT_EQ(sets.GetStr(TAppSets::kExportDir), u"/home/docs/");
  EXPECT_EQ(sets.GetInt(TAppSets::kChmLangId), UserDefaultLocaleId());
  // The setting is missing from the answer, so the caller's own default is returned.
  EXPECT_EQ(sets.GetInt(TAppSets::kThumbQuality, -5), -5);
  EXPECT_TRUE(sets.GetBool(TAppSets::kFirstRun));
}

// The help file's language starts as the user's own, from the locale the
// way setlocale chooses it.
TEST(UserLocale, TheDefaultLanguageIsTheLocales) {
  // The test's own locale comes back at the end.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The value is copied because the pointer from getenv may not survive the setenv calls below.
    // A variable that was not set is kept apart from one that was empty.
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  struct Case {
    // In order of precedence: LC_ALL beats LC_MESSAGES, which beats LANG, and an empty value
    // counts as not set. With Swedish, French and German in the three, the result is 1053,
    // Swedish.
    const char* all;
    const char* messages;
    const char* lang;
    int32_t id;
  };
  // The country counts as well as the language, so pt_BR and pt_PT differ. The C and POSIX
  // locales, an empty environment and names that cannot be matched end at 1033, US English.
  for (const Case& c :
       {Case{"", "", "de_DE.UTF-8", 1031}, Case{"", "", "en_GB.UTF-8", 2057},
        Case{"", "", "pt_BR", 1046}, Case{"", "", "pt_PT.UTF-8", 2070},
        Case{"", "", "zh_TW.UTF-8", 1028}, Case{"", "", "zh_CN.UTF-8", 2052},
        Case{"", "fr_FR.UTF-8", "de_DE.UTF-8", 1036},
        Case{"sv_SE.UTF-8", "fr_FR.UTF-8", "de_DE", 1053}, Case{"", "", "sr_RS@latin", 1033},
        Case{"", "", "C.UTF-8", 1033}, Case{"", "", "POSIX", 1033}, Case{"", "", "", 1033},
        Case{"", "", "english", 1033}}) {
    setenv("LC_ALL", c.all, 1);
    setenv("LC_MESSAGES", c.messages, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(UserDefaultLocaleId(), c.id) << c.all << "|" << c.messages << "|" << c.lang;
  }
  // A variable that did not exist before has to be removed, not set to an empty text, to leave the
  // environment as it was.
  for (const auto& [name, value] : saved)
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
}

TEST_F(SettingsFake, AFailedUpdateKeepsWhatWasRead) {
  TSettings sets(conn.get());
  // The constructor has read the good answer by now, so only the explicit Update meets the error.
  settings_reply = Reply("error");
  sets.Update();
  EXPECT_EQ(sets.GetInt(TAppSets::kThumbSize), 77);
  EXPECT_EQ(sets.GetStr(TAppSets::kBackupDir), u"/b/");
  // No first-run action while the server cannot be reached.
  EXPECT_FALSE(sets.GetBool(TAppSets::kFirstRun));
}

TEST_F(SettingsFake, PausedWritesTravelInOneRequest) {
  TSettings sets(conn.get());
  sets.SetIntIfNotChanged(TAppSets::kThumbSize, 77);  // unchanged: nothing sent
  // From here until UnpauseSets the setters change the local values at once, so reads already see
  // them, and the write to the server is held back.
  sets.PauseSets();
  sets.SetBool(TAppSets::kShowDate, true);
  sets.SetInt(TAppSets::kThumbShow, 5);
  EXPECT_TRUE(sets.GetBool(TAppSets::kShowDate));
  EXPECT_EQ(sets.GetInt(TAppSets::kThumbShow), 5);
  sets.UnpauseSets();
  // The write is sent without waiting for an answer. This call does wait, so once it returns the
  // fake has seen the write before it.
  conn->GetCat(1);  // behind the fire-and-forget write
  int writes = 0;
  // The fake logs requests sent without waiting under a name with the async prefix, while LastBody
  // is asked by the plain name.
  for (const std::string& name : server.Names()) writes += name == "async:setsettings";
  EXPECT_EQ(writes, 1);
  auto body = server.LastBody("setsettings");
  ASSERT_TRUE(body);
  const TJSONData* sent = body->GetObject(u"settings");
  ASSERT_TRUE(sent);
  // Only the two changed settings travel; the thumbnail size, set to the value it already had, is
  // not among them.
  EXPECT_EQ(sent->count(), 2);
  EXPECT_TRUE(sent->GetBoolean(u"UI.ShowDate") || sent->GetBoolean(u"Parameters.ShowDate"));
}

// --- the client registry ---------------------------------------------------------------

class Counting : public TConnClient {
 public:
  using TConnClient::TConnClient;
  void ChangeLang() override { ++langs; }
  // Only counts and never touches the category, which is why the tests can pass null.
  void AddCat(TCat*) override { ++cats; }
  int langs = 0;
  int cats = 0;
};

TEST(ClientRegistry, RemovingAClientLeavesAnotherOfTheSameKind) {
  TConn conn;  // not in the connection list: freeing it does nothing
  TConnClientsImpl registry;
  registry.Init(conn);
  Counting first(TClientKind::Editor), second(TClientKind::Editor);
  registry.AddClient(&first);
  registry.AddClient(&second);  // replaces the first in the slot
  // The slot now belongs to the second client. Removal has to compare the client itself and not
  // just its kind, or the second would be dropped here and miss the language change.
  registry.RemoveClient(&first);
  EXPECT_EQ(registry.Slot(TClientKind::Editor), &second);
  registry.OnChangeLang();
  EXPECT_EQ(second.langs, 1);
  EXPECT_EQ(first.langs, 0);
  registry.RemoveClient(&second);
  EXPECT_EQ(registry.Slot(TClientKind::Editor), nullptr);
}

TEST(ClientRegistry, ThePickerAloneDoesNotKeepTheConnection) {
  TConn conn;
  TConnClientsImpl registry;
  registry.Init(conn);
  // The second client has no kind of its own. Neither it nor the picker makes the registry keep
  // the connection; the side bar added below does.
  Counting picker(TClientKind::BrowseCat), mail(TClientKind::None);
  registry.AddClient(&picker);
  registry.AddClient(&mail);
  EXPECT_FALSE(registry.KeepsAlive());
  Counting side(TClientKind::SideBar), band(TClientKind::SideBarBase);
  registry.AddClient(&side);
  EXPECT_TRUE(registry.KeepsAlive());
  // The side bar counts as shown only once its band window has loaded.
  registry.AddClient(&band);
  EXPECT_FALSE(registry.IsVBand());
  registry.OnAddCat(nullptr);
  // The side bar is registered but its band has not loaded, so the event passes it by and reaches
  // the picker only.
  EXPECT_EQ(side.cats, 0);
  EXPECT_EQ(picker.cats, 1);
  // Setting the flag is enough: the registry looks at it on each event, so the next one reaches
  // the side bar without registering again.
  band.Loaded = true;
  EXPECT_TRUE(registry.IsVBand());
  registry.OnAddCat(nullptr);
  EXPECT_EQ(side.cats, 1);
  EXPECT_TRUE(registry.IsDefferedSearch() == false);
}

}  // namespace
}  // namespace sorvane::client
