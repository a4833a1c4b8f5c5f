/*
 * Sends requests by name to the real worker and checks the result words, the JSON replies and what
 * ends up in settings and files. The fixture prepares a program folder and a common data folder in
 * a temporary home, then starts the task thread. Request turns a name and a JSON body into
 * parameters, runs them on that thread and parses the reply. Clients, the current base and stored
 * settings last from one request to the next within a test, so the order of the calls matters.
 */
#include "server/tasks/tasks_worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/registry.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "platform/file_lock.h"
#include "platform/tests/support/temp_home.h"
#include "platform/window_endpoint.h"
#include "server/base/notifier.h"
#include "server/base/tests/support/file_size_limit.h"
#include "server/tasks/params.h"
#include "server/tasks/routing.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;

// A finished request: result is the status word, text the raw reply data and data the same text
// parsed. Request never leaves data null.
struct TReply {
  std::string result;
  std::unique_ptr<TJSONData> data;
  std::string text;
};

// The real worker on the real task thread, in a fresh HOME.
class TasksWorkerTest : public ::testing::Test {
 protected:
  // The folders and both folder settings are in place before the thread starts. Being a member,
  // home_ is destroyed only after TearDown, so the thread has stopped by then.
  void SetUp() override {
    program_ = home_.root() + "/prog/";
    fs::create_directories(program_ + "Plugins");
    fs::create_directories(program_ + "langs");
    SetLanguageProgramFolder(Utf8ToWide(program_));
    const std::u16string common = CommonDataFolderPath();
    ForceFolders(common);
    SetCommonDataFolder(common);
    Start();
  }
  void TearDown() override {
    StopTasksServer();
    // This setting belongs to the process, not to the fixture, so it is cleared lest a later test
    // look into this test's folder.
    SetLanguageProgramFolder(u"");
  }

  // A failed ASSERT leaves only this function, but as it is called from SetUp, gtest then skips
  // the test body.
  void Start() { ASSERT_TRUE(StartTasksServer(std::make_unique<TTasksWorker>())); }

  TReply Request(std::string_view name, std::string_view body = "{}") {
    const int32_t id = FindRequestId(name);
    // ASSERT can't be used in a function that returns a value, so an unknown name is only recorded
    // as a failure and the call still goes on.
    EXPECT_GE(id, 0) << name;
    auto in = std::make_shared<TInParams>(body);
    auto out = std::make_shared<TOutParams>();
    TReply reply;
    reply.result = RunRequest(id, in, out);
    reply.text = out->DataText();
    reply.data = ParseJSON(reply.text);
    // An empty object replaces a reply that is no JSON, so the tests can look up keys without
    // checking data for null first.
    if (!reply.data) reply.data = std::make_unique<TJSONData>();
    return reply;
  }

  // Only builds the path, with the closing slash; a test that needs the folder to exist creates it
  // itself.
  std::string Folder(const std::string& name) { return home_.root() + "/" + name + "/"; }

  TempHome home_;
  std::string program_;
};

TEST_F(TasksWorkerTest, GroupGRequests) {
  TReply client = Request("addclient", R"({"clientWnd": 0, "clientId": "c1"})");
  EXPECT_EQ(client.result, "ok");
  EXPECT_EQ(client.data->GetStr(u"clientId"), "c1");

  TReply settings = Request("getsettings", R"({"clientId": "c1"})");
  EXPECT_EQ(settings.result, "ok");
  EXPECT_NE(settings.data->GetObject(u"settings"), nullptr);
  EXPECT_NE(settings.data->GetObject(u"state"), nullptr);
  EXPECT_EQ(Request("setsettings", R"({"clientId": "c1", "settings": {}})").result, "ok");

  TReply langs = Request("getlangs");
  EXPECT_EQ(langs.result, "ok");
  ASSERT_NE(langs.data->GetObject(u"langs"), nullptr);
  const TJSONData* strings = langs.data->GetObject(u"langs")->GetObject(u"Strings");
  ASSERT_NE(strings, nullptr);
  // The langs folder is empty in this test, so these strings come from the built-in English texts.
  EXPECT_GT(strings->count(), 400);
  EXPECT_EQ(langs.data->GetStr(u"language"), "en");

  TReply languages = Request("getlanguages");
  EXPECT_EQ(languages.result, "ok");
  ASSERT_NE(languages.data->GetObject(u"languages"), nullptr);
  EXPECT_EQ(languages.data->GetObject(u"languages")->GetObject(0)->GetStr(u"lang"), "en");

  // Ids 11 and -1 are refused while 10 works below, which pins 10 as the highest list id and
  // covers both ends of the range.
  EXPECT_EQ(Request("gethistorylist", R"({"historyListId": 11})").result, "errorInputData");
  EXPECT_EQ(Request("gethistorylist", R"({"historyListId": -1})").result, "errorInputData");
  EXPECT_EQ(Request("addtohistorylist", R"({"historyListId": 11, "newItem": "x"})").result,
            "errorInputData");
  TReply added = Request("addtohistorylist", R"({"historyListId": 10, "newItem": "abc"})");
  EXPECT_EQ(added.result, "ok");
  EXPECT_NE(added.text.find("abc"), std::string::npos);
  // Reads the entry back through a second request, since the reply to the adding one would not
  // prove that it was stored.
  EXPECT_NE(Request("gethistorylist", R"({"historyListId": 10})").text.find("abc"),
            std::string::npos);

  EXPECT_EQ(Request("getcollections").result, "ok");
  EXPECT_EQ(Request("delclient", R"({"clientId": "c1"})").result, "ok");
  // A program outside the program folder is refused, and the reply says so.
  EXPECT_EQ(Request("shellexecute", R"({"fileName": "/bin/true"})").result, "error");
}

TEST_F(TasksWorkerTest, ChmLanguagesAreSortedByNameWithTheUserDefault) {
  const char* saved = std::getenv("LC_ALL");
  // Copied because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string old = saved != nullptr ? saved : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  TReply reply;
  auto out = std::make_shared<TOutParams>();
  // This is an action and not a request, so it has its own lookup and run functions and can't go
  // through Request.
  reply.result = RunAction(FindActionId("getchmlangs"), std::make_shared<TInParams>("{}"), out);
  reply.data = ParseJSON(out->stringify());
  // Restored before the first ASSERT, because a failed one returns from the test and would leave
  // the German locale to the tests after it.
  if (saved != nullptr)
    setenv("LC_ALL", old.c_str(), 1);
  else
    unsetenv("LC_ALL");
  ASSERT_NE(reply.data, nullptr);
  EXPECT_EQ(reply.result, "ok");
  // 1031 is the Windows language id of German (Germany), which belongs to the de_DE locale set
  // above; 1033 below is the one of English (United States).
  EXPECT_EQ(reply.data->GetInteger(u"defId"), 1031);
  const TJSONData* langs = reply.data->GetObject(u"langs");
  ASSERT_NE(langs, nullptr);
  ASSERT_GT(langs->count(), 10);
  std::string previous;
  bool english = false;
  // Each entry is a pair of name and id. The names are compared in lower case, so the order must
  // not depend on case; previous starts empty, which lets the first name pass, and equal names are
  // allowed.
  for (int32_t i = 0; i < langs->count(); ++i) {
    const TJSONData* pair = langs->GetObject(i);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->count(), 2);
    std::string name = pair->GetStr(0);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_LE(previous, lower);
    previous = lower;
    english = english || (name == "English (United States)" && pair->GetInteger(1) == 1033);
  }
  EXPECT_TRUE(english);
}

TEST_F(TasksWorkerTest, CategoriesAndItemsAfterAddCat) {
  Request("addclient", R"({"clientWnd": 0, "clientId": "c1"})");
  TReply added = Request("addcat", R"({"clientId": "c1", "parentId": 2, "name": "Research"})");
  ASSERT_EQ(added.result, "ok") << added.text;
  const int32_t catId = added.data->GetInteger(u"catId");
  EXPECT_GT(catId, 10);
  EXPECT_EQ(added.data->GetStr(u"name"), "Research");

  TReply cats = Request("getcats", R"({"clientId": "c1"})");
  EXPECT_EQ(cats.result, "ok");
  EXPECT_NE(cats.text.find("Research"), std::string::npos);
  EXPECT_FALSE(cats.data->GetStr(u"baseId").empty());

  const std::string catBody = "{\"catId\": " + std::to_string(catId) + "}";
  TReply items = Request("getitems", catBody);
  EXPECT_EQ(items.result, "ok");
  ASSERT_NE(items.data->GetObject(u"items"), nullptr);
  EXPECT_EQ(items.data->GetObject(u"items")->count(), 0);
  EXPECT_NE(Request("getcat", catBody).data->GetObject(u"cat"), nullptr);
  // Missing things are answered in different ways: getcat just leaves "cat" out, isitem says
  // false, getcatdata answers "notFound" and getitemthumbnail "error".
  EXPECT_EQ(Request("getcat", R"({"catId": 9999})").data->GetObject(u"cat"), nullptr);
  EXPECT_EQ(Request("isitem", R"({"itemId": [2, 1]})").text, R"({"result":false})");
  EXPECT_EQ(Request("getcatdata", R"({"catId": 9999})").result, "notFound");
  EXPECT_EQ(Request("getitemthumbnail", R"({"itemId": [2, 1]})").result, "error");

  TReply copy =
      Request("copycat", "{\"catId\": " + std::to_string(catId) + ", \"newParentId\": 2}");
  EXPECT_EQ(copy.result, "ok");
  const int32_t copyId = copy.data->GetInteger(u"catId");
  // The copy must get a new, higher id, and the next request checks that it can be found under
  // that id.
  EXPECT_GT(copyId, catId) << copy.text;
  EXPECT_NE(
      Request("getcat", "{\"catId\": " + std::to_string(copyId) + "}").data->GetObject(u"cat"),
      nullptr);
  // The show-cache job for a missing item answers "error".
  auto job = std::make_shared<TInParams>(R"({"itemId": [2, 77]})");
  EXPECT_EQ(RunInternalTask(iiAddItemToShowCache, job), "error");

  // The saving rows reach the saving unit, which refuses a save without data.
  EXPECT_EQ(Request("savepage", R"({"catId": 2})").result, "errorInputData");
}

TEST_F(TasksWorkerTest, WrongBaseIdAndMissingOtherBase) {
  // A "baseId" that differs from the current base gives "otherBase", whereas asking for another
  // base that can't be found gives "noneBase".
  EXPECT_EQ(Request("getcats", R"({"baseId": "no-such-base"})").result, "otherBase");
  EXPECT_EQ(
      Request("getcats", R"({"anotherBaseRequest": true, "anotherBaseId": "no-such-base"})").result,
      "noneBase");
  TReply open = Request("anotheropenbase", R"({"anotherBaseId": "no-such", "clientId": "c"})");
  // The default of -1 keeps a reply without "result" from passing as a real code.
  EXPECT_EQ(open.data->GetInteger(u"result", -1), mbrNone);
  TReply copy = Request("anotherstartcopy", R"({"anotherBaseId": "no-such", "clientId": "c"})");
  EXPECT_EQ(copy.result, "ok");
  // The result word is "ok" even though nothing was started; only the absent task id tells the
  // client so.
  EXPECT_FALSE(copy.data->IsName(u"taskId"));
}

// One long run in which each part needs the state left by the one before: a new base becomes
// current, the first base is reopened, and the new one is then opened beside it, closed, locked
// and finally removed. Parts can't be moved without checking which base is current at that point.
TEST_F(TasksWorkerTest, BaseSwitching) {
  const std::string firstPath = Request("getcats").data->GetStr(u"basePath");
  ASSERT_FALSE(firstPath.empty());

  const std::string work = Folder("work");
  TReply created = Request("newbase", "{\"path\": \"" + work + "\"}");
  EXPECT_EQ(created.data->GetInteger(u"result", -1), mbrOk) << created.text;
  // The base goes into a "sorvane/" folder below the given path, so "work/" gives "work/sorvane/".
  // The requests below that pass only "work/" must find it there too.
  EXPECT_EQ(created.data->GetStr(u"path"), work + "sorvane/");
  const std::string newId = created.data->GetStr(u"baseId");
  EXPECT_FALSE(newId.empty());
  // Creating a base also switches to it, so the plain getcats now reports the new id.
  EXPECT_EQ(Request("getcats").data->GetStr(u"baseId"), newId);

  TReply isbase = Request("isbase", "{\"path\": \"" + work + "\"}");
  EXPECT_TRUE(isbase.data->GetBoolean(u"result"));
  EXPECT_EQ(isbase.data->GetStr(u"path"), work + "sorvane/");
  EXPECT_FALSE(
      Request("isbase", "{\"path\": \"" + Folder("none") + "\"}").data->GetBoolean(u"result"));
  EXPECT_EQ(Request("newbase", "{\"path\": \"" + work + "\"}").data->GetInteger(u"result", -1),
            mbrExists);
  EXPECT_EQ(Request("newbase", "{\"path\": \"/" + std::string(220, 'a') + "\"}")
                .data->GetInteger(u"result", -1),
            mbrPath);

  // The current base is never deleted.
  TReply refused =
      Request("removebase", "{\"path\": \"" + work + "sorvane/\", \"deleteFromDisk\": true}");
  EXPECT_EQ(refused.result, "error");
  EXPECT_TRUE(fs::exists(work + "sorvane"));

  // Reopening the current folder changes nothing.
  TReply same = Request("openbase", "{\"path\": \"" + work + "\"}");
  EXPECT_EQ(same.data->GetInteger(u"result", -1), mbrOk);
  EXPECT_EQ(same.data->GetStr(u"baseId"), newId);

  // Going back to the first base makes the new one an ordinary stored base. The later parts need
  // this, since they open it as another base and finally delete it, which is refused for the
  // current one.
  TReply back = Request("openbase", "{\"path\": \"" + firstPath + "\"}");
  EXPECT_EQ(back.data->GetInteger(u"result", -1), mbrOk) << back.text;
  EXPECT_NE(back.data->GetStr(u"baseId"), newId);
  EXPECT_EQ(
      Request("openbase", "{\"path\": \"" + Folder("none") + "\"}").data->GetInteger(u"result", -1),
      mbrNone);
  // Requests for the old id now get "otherBase".
  EXPECT_EQ(Request("getcats", "{\"baseId\": \"" + newId + "\"}").result, "otherBase");

  // A folder without a base is never deleted.
  const std::string plain = Folder("plain");
  fs::create_directories(plain);
  TempHome::WriteFile(plain + "keep.txt", "x");
  EXPECT_EQ(Request("removebase", "{\"path\": \"" + plain + "\", \"deleteFromDisk\": true}").result,
            "error");
  EXPECT_TRUE(fs::exists(plain + "keep.txt"));

  // A base another process holds is never deleted.
  const std::string held = Folder("held");
  fs::create_directories(held);
  TempHome::WriteFile(held + "cats.dat", "x");
  {
    // The test itself holds the lock in place of another process. The inner block limits its life,
    // and the file check runs while it is still held.
    platform::FileLock lock;
    ASSERT_TRUE(lock.TryLock(held + "base.lock"));
    EXPECT_EQ(
        Request("removebase", "{\"path\": \"" + held + "\", \"deleteFromDisk\": true}").result,
        "error");
    EXPECT_TRUE(fs::exists(held + "cats.dat"));
  }

  // A base open as another base is never deleted.
  TReply other =
      Request("anotheropenbase", "{\"anotherBaseId\": \"" + newId + "\", \"clientId\": \"c\"}");
  // The id alone is enough to open it, so the server still knows the base by its id after
  // switching away from it.
  EXPECT_EQ(other.data->GetInteger(u"result", -1), mbrOk) << other.text;
  EXPECT_EQ(Request("getcats",
                    "{\"anotherBaseRequest\": true, \"clientId\": \"c\", "
                    "\"anotherBaseId\": \"" +
                        newId + "\"}")
                .result,
            "ok");
  EXPECT_EQ(Request("removebase", "{\"path\": \"" + work + "sorvane/\", \"deleteFromDisk\": true}")
                .result,
            "error");
  EXPECT_TRUE(fs::exists(work + "sorvane"));
  // Uses the same client id as the opening request. The base has to be let go here, because the
  // lock taken next and the removal at the end both need it free.
  Request("anotherclosebase", "{\"anotherBaseId\": \"" + newId + "\", \"clientId\": \"c\"}");

  // Locked by another process: "busyBase", and the request does not run.
  {
    platform::FileLock lock;
    ASSERT_TRUE(lock.TryLock(work + "sorvane/base.lock"));
    TReply busy = Request("getcats",
                          "{\"anotherBaseRequest\": true, \"clientId\": \"c\", "
                          "\"anotherBaseId\": \"" +
                              newId + "\"}");
    EXPECT_EQ(busy.result, "busyBase");
    // The result word alone would not show whether the work ran; the absent "cats" does.
    EXPECT_FALSE(busy.data->IsName(u"cats"));
  }

  // Now it may go, with its emptied parent.
  EXPECT_EQ(Request("removebase", "{\"path\": \"" + work + "sorvane/\", \"deleteFromDisk\": true}")
                .result,
            "ok");
  // Both levels are checked: the base folder itself and "work", which held nothing else. The
  // collections list must not mention the path any more either.
  EXPECT_FALSE(fs::exists(work + "sorvane"));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(Request("getcollections").text.find(work), std::string::npos);
}

TEST_F(TasksWorkerTest, TheUsersPluginsFolderIsListedBesideTheProgramsAndComesFirst) {
  const std::string user = WideToUtf8(GetCommonDataFolder()) + "Plugins/";
  fs::create_directories(user + "own");
  // The same file name is written to both folders with different names and bodies, so the listing
  // and the script text show which copy was taken.
  TempHome::WriteFile(program_ + "Plugins/shared.js",
                      "// QDZQPlugin\n// Type=Load\n// Name=Installed\ninstalled();\n");
  TempHome::WriteFile(program_ + "Plugins/installed.js",
                      "// QDZQPlugin\n// Type=Load\n// Name=Only installed\n");
  TempHome::WriteFile(user + "shared.js", "// QDZQPlugin\n// Type=Load\n// Name=Mine\nmine();\n");
  TempHome::WriteFile(user + "own.js",
                      "// QDZQPlugin\n// Type=Button\n// Name=Own\n// Button=Go\nown();\n");
  // A script's own folder (its options) is no script.
  TempHome::WriteFile(user + "own/options.xml", "<options/>");

  TReply all = Request("getalliescripts");
  ASSERT_EQ(all.result, "ok");
  const TJSONData* list = all.data->GetObject(u"ieScripts");
  ASSERT_NE(list, nullptr);
  std::vector<std::string> listed;
  for (int32_t i = 0; i < list->count(); ++i)
    listed.push_back(list->GetObject(i)->GetStr(u"id") + "=" + list->GetObject(i)->GetStr(u"name"));
  // Four script files give three entries, because shared.js is listed once and under the user's
  // name for it. The options.xml inside the "own" folder adds none.
  EXPECT_EQ(listed, (std::vector<std::string>{"installed.js=Only installed", "own.js=Own",
                                              "shared.js=Mine"}))
      << all.text;

  ASSERT_EQ(Request("setalliescripts", R"({"ieScripts": [
      {"id": "own.js", "type": 4, "checked": true, "buttonCaption": "Go"},
      {"id": "shared.js", "type": 2, "checked": true}]})")
                .result,
            "ok");
  TReply enabled = Request("getiescripts");
  const TJSONData* scripts = enabled.data->GetObject(u"ieScripts");
  ASSERT_NE(scripts, nullptr);
  // installed.js was not among the choices sent, so only two scripts come back, in the order in
  // which they were sent.
  ASSERT_EQ(scripts->count(), 2) << enabled.text;
  EXPECT_EQ(scripts->GetObject(0)->GetStr(u"script"),
            "// QDZQPlugin\n// Type=Button\n// Name=Own\n// Button=Go\nown();\n");
  // The whole file is returned, header lines included, and it must be the user's copy ending in
  // mine(), not the installed one.
  EXPECT_EQ(scripts->GetObject(1)->GetStr(u"script"),
            "// QDZQPlugin\n// Type=Load\n// Name=Mine\nmine();\n");
}

TEST_F(TasksWorkerTest, ScriptIdsArePlainExistingFileNames) {
  TempHome::WriteFile(
      program_ + "Plugins/tr.js",
      "// QDZQPlugin\n// Type=PreSave,Button\n// Name=Tr\n// Button=Translate\nx();\n");
  TempHome::WriteFile(program_ + "Plugins/plain.js", "no header\n");
  // A real file with a proper header, placed so that "../../secret.js" reaches it: from
  // "prog/Plugins/" two steps up lead to the home root. The id is thus refused for its form and
  // not because the file is missing.
  TempHome::WriteFile(home_.root() + "/secret.js", "// QDZQPlugin\n// Type=Load\nsecret();\n");

  TReply all = Request("getalliescripts");
  ASSERT_EQ(all.result, "ok");
  const TJSONData* list = all.data->GetObject(u"ieScripts");
  ASSERT_NE(list, nullptr);
  // Only tr.js counts; plain.js lacks the header and is left out of the list.
  ASSERT_EQ(list->count(), 1) << all.text;
  EXPECT_EQ(list->GetObject(0)->GetStr(u"id"), "tr.js");
  // The types add up as bits. The test above sends 4 for a Button script, so PreSave is 1 and the
  // two together make 5.
  EXPECT_EQ(list->GetObject(0)->GetInteger(u"type"), 5);
  EXPECT_EQ(list->GetObject(0)->GetStr(u"buttonCaption"), "Translate");

  // A client's id that climbs out of the scripts folder is dropped.
  TReply set = Request("setalliescripts", R"({"ieScripts": [
      {"id": "../../secret.js", "type": 2, "checked": true},
      {"id": "/etc/passwd", "type": 2, "checked": true},
      {"id": "tr.js", "type": 5, "checked": true, "buttonCaption": "Translate"}]})");
  // Bad ids are dropped one by one: the request still succeeds and the good id in the same list is
  // stored.
  EXPECT_EQ(set.result, "ok");
  EXPECT_EQ(GetAppSetStr(TAppSets::kScripts), u"tr.js");
  EXPECT_EQ(GetAppSetStr(TAppSets::kScriptFiles), u"tr.js");
  std::vector<std::u16string> keys;
  RegListSubKeys(HKEY_CURRENT_USER, u"Software\\Varnholt\\Sorvane\\Scripts", keys);
  EXPECT_EQ(keys, std::vector<std::u16string>{u"tr.js"});

  // A stored list that names a file outside is not read either.
  SetAppSetStr(TAppSets::kScripts, u"../../secret.js,tr.js");
  RegWriteInt(HKEY_CURRENT_USER, u"Software\\Varnholt\\Sorvane\\Scripts\\../../secret.js", u"Types",
              2);
  TReply enabled = Request("getiescripts");
  EXPECT_EQ(enabled.text.find("secret"), std::string::npos) << enabled.text;
  ASSERT_NE(enabled.data->GetObject(u"ieScripts"), nullptr);
  ASSERT_EQ(enabled.data->GetObject(u"ieScripts")->count(), 1);
  EXPECT_EQ(enabled.data->GetObject(u"ieScripts")->GetObject(0)->GetStr(u"script"),
            "// QDZQPlugin\n// Type=PreSave,Button\n// Name=Tr\n// Button=Translate\nx();\n");

  // Choices that can't be stored (here: larger than the files may grow)
  // answer a failure and leave the stored ones.
  const std::string caption(20000, 'c');
  {
    // The caption alone has 20000 bytes, more than the 16384 a file may grow to, so the choices
    // can't be written. The limit ends with the block, before the stored values are read.
    testing::FileSizeLimit limit(16384);
    TReply full =
        Request("setalliescripts", R"({"ieScripts": [{"id": "tr.js", "type": 5, "checked": true,)"
                                   R"( "buttonCaption": ")" +
                                       caption + R"("}]})");
    EXPECT_EQ(full.result, "error");
  }
  // Still the list written directly above, so the failed request has replaced nothing. The caption
  // checked next is likewise the old "Translate" and not the long one.
  EXPECT_EQ(GetAppSetStr(TAppSets::kScripts), u"../../secret.js,tr.js");
  EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, u"Software\\Varnholt\\Sorvane\\Scripts\\tr.js",
                       u"BtnData", u""),
            u"Translate");
}

TEST_F(TasksWorkerTest, AutoSaveBlackList) {
  EXPECT_EQ(Request("getasblacklist").text, R"({"blackListAS":[]})");
  EXPECT_EQ(Request("setasblacklist", R"({"blackListAS": ["*.example.com", "http://a/*"]})").result,
            "ok");
  // The file holds one mask per line, each ended by CR LF, the last one too.
  EXPECT_EQ(TempHome::ReadFile(WideToUtf8(GetCommonDataFolder()) + "asblack.txt"),
            "*.example.com\r\nhttp://a/*\r\n");
  TReply read = Request("getasblacklist");
  const TJSONData* masks = read.data->GetObject(u"blackListAS");
  ASSERT_NE(masks, nullptr);
  ASSERT_EQ(masks->count(), 2);
  EXPECT_EQ(masks->GetStr(0), "*.example.com");
  EXPECT_EQ(masks->GetStr(1), "http://a/*");
}

TEST_F(TasksWorkerTest, OtherClientsGetTheChanges) {
  platform::WindowEndpoint first;
  platform::WindowEndpoint second;
  ASSERT_TRUE(first.Create());
  ASSERT_TRUE(second.Create());
  // Registers a client under the handle of its own endpoint, so the server sees two separate
  // windows although both belong to this process.
  const auto body = [](const platform::WindowEndpoint& wnd, std::string_view id) {
    return "{\"clientWnd\": " + std::to_string(wnd.handle()) + ", \"clientId\": \"" +
           std::string(id) + "\"}";
  };
  ASSERT_EQ(Request("addclient", body(first, "c1")).result, "ok");
  ASSERT_EQ(Request("addclient", body(second, "c2")).result, "ok");
  TReply added = Request("addcat", R"({"clientId": "c1", "parentId": 2, "name": "News"})");
  ASSERT_EQ(added.result, "ok");

  TReply changes = Request("getchanges", R"({"clientId": "c2"})");
  const TJSONData* list = changes.data->GetObject(u"changes");
  ASSERT_NE(list, nullptr) << changes.text;
  ASSERT_EQ(list->count(), 1) << changes.text;
  EXPECT_EQ(list->GetObject(0)->GetInteger(u"changeType", -1), ctAdded);
  // c1 made the change and c2 fetched it, so it must not be marked as the reader's own.
  EXPECT_FALSE(list->GetObject(0)->GetBoolean(u"isSelf"));
  // Fetched changes are gone.
  TReply later = Request("getchanges", R"({"clientId": "c2"})");
  const TJSONData* again = later.data->GetObject(u"changes");
  // A reply without "changes" and one with an empty list both mean that nothing is left.
  EXPECT_TRUE(again == nullptr || again->count() == 0);
}

TEST_F(TasksWorkerTest, LanguageStringsInLayers) {
  // String 0 only built in, 1 from the English file, 2 from the German one.
  TempHome::WriteFile(program_ + "langs/zq_en.int",
                      "[Intl File 4.0]\r\nLanguage=English\r\n[Strings]\r\n1=English &one\r\n"
                      "2=English two\r\n[TForm1]\r\nLabel1.Caption=&Label\r\n");
  TempHome::WriteFile(program_ + "langs/zq_de.int",
                      "[Intl File 4.0]\r\nLanguage=Deutsch\r\n[Strings]\r\n2=Zwei\r\n500=x\r\n");
  // The server is already running at this point, so the new language has to take effect at the
  // next request without a restart.
  SetAppSetStr(TAppSets::kCurLang, u"de");

  TReply langs = Request("getlangs");
  EXPECT_EQ(langs.data->GetStr(u"language"), "de");
  const TJSONData* all = langs.data->GetObject(u"langs");
  ASSERT_NE(all, nullptr);
  const TJSONData* strings = all->GetObject(u"Strings");
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(strings->GetWideStr(InterfaceStringName(0)), EnglishString(0));
  // The "&" that marks a shortcut letter in the file is taken out: "English &one" arrives as
  // "English one", and "&Label" below as "Label".
  EXPECT_EQ(strings->GetStr(InterfaceStringName(1)), "English one");
  EXPECT_EQ(strings->GetStr(InterfaceStringName(2)), "Zwei");
  // The German file also has a string 500, which must not add an entry beyond the known strings.
  EXPECT_LE(strings->count(), 484);
  // The files' own header section is not passed on to clients, while form sections such as TForm1
  // are.
  EXPECT_EQ(all->GetObject(u"Intl File 4.0"), nullptr);
  ASSERT_NE(all->GetObject(u"TForm1"), nullptr);
  EXPECT_EQ(all->GetObject(u"TForm1")->GetStr(u"Label1.Caption"), "Label");

  TReply languages = Request("getlanguages");
  const TJSONData* list = languages.data->GetObject(u"languages");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2) << languages.text;
  EXPECT_EQ(list->GetObject(0)->GetStr(u"name"), "Deutsch");
  EXPECT_EQ(list->GetObject(0)->GetStr(u"lang"), "de");
  EXPECT_EQ(list->GetObject(1)->GetStr(u"lang"), "en");
}

// A worker whose getcats raises after its work.
class RaisingWorker : public TTasksWorker {
 public:
  // Lets the real work finish first, so the reply data may already be filled when the exception
  // comes; the request must answer "error" all the same.
  void DoRequest(int32_t reqId) override {
    TTasksWorker::DoRequest(reqId);
    if (reqId == FindRequestId("getcats")) throw std::runtime_error("late failure");
  }
};

TEST_F(TasksWorkerTest, RaisedWorkAnswersError) {
  // The fixture has already started a server with the ordinary worker, so that one is stopped to
  // make room; TearDown later stops this one.
  StopTasksServer();
  ASSERT_TRUE(StartTasksServer(std::make_unique<RaisingWorker>()));
  EXPECT_EQ(Request("getcats").result, "error");
  // A second request shows that the thread outlived the exception.
  EXPECT_EQ(Request("getsettings").result, "ok");
}

}  // namespace
}  // namespace sorvane
