// Requests of the catalogue no other test sends, each against the real zqserv
// with a valid and an invalid parameter set: the answer, and what it did to
// the base or the files (an invalid set changes nothing and is not "ok"
// with an empty answer where the request has something to give).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base_getters.h"
#include "support/server_process.h"
#include "support/stored_items.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;
using testing::ExchangeTcp;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

// Uses lstat, so a symbolic link counts as existing even when its target is missing.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Uses stat, which follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One request's answer: its result and its data (an empty object when none).
struct TAnswer {
  // Stays empty when the reply was no JSON, so a comparison with "ok" fails and nothing has to be
  // dereferenced.
  std::string result;
  std::unique_ptr<TJSONData> reply;
  // With no reply, or a reply without "data", this gives one shared empty object, so checks can
  // chain getters without testing for null. Otherwise the reference points into reply and lasts
  // only as long as this answer.
  const TJSONData& data() const {
    static const TJSONData empty;
    const TJSONData* found = reply ? reply->GetObject(u"data") : nullptr;
    return found ? *found : empty;
  }
};

// Holds a running server and what the requests need from it. The ids are filled in order: clientId
// in SetUp, baseId by the test, then catId and itemId in SavePage, which already sends the first
// two.
class RequestTableE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << "zqserv did not come up";
    // Sent with no client id, since this is the request that gives one out.
    auto added = Send("addclient", "{}");
    ASSERT_EQ(added.result, "ok");
    clientId = added.data().GetStr(u"clientId");
    ASSERT_FALSE(clientId.empty());
    work = home.root() + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  }

  // Sends the text as it is, with nothing added, so it also serves for requests that must come
  // from nobody. The result is filled in only when the reply could be parsed.
  TAnswer Send(std::string_view name, const std::string& json) {
    TAnswer answer;
    answer.reply = ReplyJSON(ExchangeTcp(server.port(), RequestMessage("request", name, json)));
    if (answer.reply) answer.result = answer.reply->GetStr(u"result");
    return answer;
  }

  // As our client, on the base when one is known.
  TAnswer Ask(std::string_view name, std::unique_ptr<TJSONData> params) {
    // Adds the ids to the caller's own object, which is why the object is taken over; each request
    // needs a new one.
    params->AddStr(u"clientId", clientId);
    // The first request has to go out without a base, because its answer is where the id comes
    // from.
    if (!baseId.empty()) params->AddStr(u"baseId", baseId);
    return Send(name, params->stringify());
  }

  // A folder with one stored page; its ids.
  void SavePage() {
    // The ASSERTs in here leave this function only, so the caller has to check for a fatal failure
    // itself.
    auto cat = std::make_unique<TJSONData>();
    cat->AddInteger(u"parentId", 0);
    cat->AddStr(u"name", "Table");
    auto added = Ask("addcat", std::move(cat));
    ASSERT_EQ(added.result, "ok");
    catId = added.data().GetInteger(u"catId", 0);
    ASSERT_GT(catId, 0);
    // The title and the words of the body are looked for by rows of the table below; change them
    // together.
    TItemData item = testing::PageItem(
        "http://example.com/table.html",
        "<html><head><title>Table page</title></head><body><p>Stored table words</p></body></html>",
        u"Table page");
    auto save = std::make_unique<TJSONData>();
    save->AddInteger(u"catId", catId);
    save->AddObject(u"itemData", item.ToJSON());
    // The item's id is taken from a listing afterwards. The category is new, so its one row must
    // be this page.
    auto saved = Ask("savepage", std::move(save));
    ASSERT_EQ(saved.result, "ok");
    auto list = std::make_unique<TJSONData>();
    list->AddInteger(u"catId", catId);
    auto items = Ask("getitems", std::move(list));
    ASSERT_EQ(items.result, "ok");
    const TJSONData* rows = items.data().GetObject(u"items");
    ASSERT_TRUE(rows && rows->count() == 1);
    // An item id is a pair of category and number; the category is known, so the second element is
    // kept.
    itemId = rows->GetObject(0)->GetObject(u"itemId")->GetInteger(1);
  }

  // Array elements have no names, hence the empty keys. The order matters: category first, then
  // the item's number, as in [12,4].
  std::unique_ptr<TJSONData> ItemIdPair(int32_t id) const {
    auto pair = std::make_unique<TJSONData>(jsArray);
    pair->AddInteger(u"", catId);
    pair->AddInteger(u"", id);
    return pair;
  }
  std::unique_ptr<TJSONData> ItemIdParams(int32_t id) const {
    auto params = std::make_unique<TJSONData>();
    params->AddObject(u"itemId", ItemIdPair(id));
    return params;
  }

  // Declared before the server, so the home exists when the server is made and is removed after
  // it.
  TempHome home;
  ServerProcess server;
  std::string clientId;
  std::string baseId;
  std::string work;
  int32_t catId = 0;
  int32_t itemId = 0;
};

// One row: a request, its two parameter sets and what each must give.
struct TRequestCase {
  std::string name;
  // The sets are made by functions and not stored, because an object held by a unique_ptr could
  // not be copied into the table; each call also gives a new object for Ask to add its ids to.
  std::function<std::unique_ptr<TJSONData>()> valid;
  // Checks the answer and also what the request left behind, which is why it runs before the row's
  // invalid set is sent.
  std::function<void(const TAnswer&)> valid_gives;
  std::function<std::unique_ptr<TJSONData>()> invalid;
  std::function<void(const TAnswer&)> invalid_gives;
};

// Writes strings only; a row that needs a number adds it to the object afterwards.
std::unique_ptr<TJSONData> With(
    std::initializer_list<std::pair<std::u16string, std::string>> values) {
  auto params = std::make_unique<TJSONData>();
  for (const auto& [key, value] : values) params->AddStr(key, value);
  return params;
}

// Serves both as the start of a set that is filled in later and, passed by name, as the function
// that makes an empty one.
std::unique_ptr<TJSONData> None() {
  return std::make_unique<TJSONData>();
}

// The rows run in their written order and build on each other's files: forcedirectories makes
// work/a, copyfile puts notes.txt there, moveorcopy takes it to moved.txt and deletefile removes
// that. Moving or dropping one of these rows breaks the ones after it.
TEST_F(RequestTableE2E, EachRequestAnswersItsValidAndInvalidParameters) {
  auto updates = Ask("getupdatesdata", None());
  ASSERT_EQ(updates.result, "ok");
  baseId = updates.data().GetStr(u"serverBaseId");
  ASSERT_FALSE(baseId.empty());
  EXPECT_FALSE(updates.data().GetStr(u"serverBasePath").empty());
  // Without this wrapper the test would run on with catId and itemId at 0 after a failed save.
  ASSERT_NO_FATAL_FAILURE(SavePage());

  const std::string file = work + "/notes.txt";
  // Has to survive the whole table: later rows copy it, ask about it and check that it is still
  // there.
  TempHome::WriteFile(file, "the user's notes");
  // For requests that answer in two layers: the outer result is "ok" because the request was
  // handled, and the Boolean inside the data tells whether it worked. The key is asserted first,
  // so a missing one is not taken for false. The value is captured by copy, because the check runs
  // after this call has returned.
  const auto result_is = [](bool expected) {
    return [expected](const TAnswer& answer) {
      EXPECT_EQ(answer.result, "ok");
      ASSERT_TRUE(answer.data().IsName(u"result")) << answer.data().stringify();
      EXPECT_EQ(answer.data().GetBoolean(u"result"), expected) << answer.reply->stringify();
    };
  };
  // For rows where the outer result says it all. The reply may be null when no JSON came back, so
  // it is tested before it is printed.
  const auto answers = [](const std::string& result) {
    return [result](const TAnswer& answer) {
      EXPECT_EQ(answer.result, result) << (answer.reply ? answer.reply->stringify() : "");
    };
  };

  const std::vector<TRequestCase> cases = {
      {"getitemsbyids",
       [&] {
         auto params = None();
         auto ids = std::make_unique<TJSONData>(jsArray);
         ids->AddObject(u"", ItemIdPair(itemId));
         params->AddObject(u"itemIds", std::move(ids));
         return params;
       },
       [](const TAnswer& answer) {
         ASSERT_EQ(answer.result, "ok");
         const TJSONData* items = answer.data().GetObject(u"items");
         ASSERT_TRUE(items && items->count() == 1);
         EXPECT_EQ(items->GetObject(0)->GetWideStr(u"title"), u"Table page");
       },
       [&] {
         auto params = None();
         auto ids = std::make_unique<TJSONData>(jsArray);
         // One item is stored, so a number 1000 higher belongs to none.
         ids->AddObject(u"", ItemIdPair(itemId + 1000));
         params->AddObject(u"itemIds", std::move(ids));
         return params;
       },
       [](const TAnswer& answer) {
         EXPECT_EQ(answer.result, "ok");
         const TJSONData* items = answer.data().GetObject(u"items");
         // Unknown ids in a list are no error: the answer is "ok", and the list may be either
         // missing or empty. The single-item request in the next row answers "notFound" instead.
         EXPECT_TRUE(items == nullptr || items->count() == 0);
       }},
      {"getitemcontent", [&] { return ItemIdParams(itemId); },
       [](const TAnswer& answer) {
         ASSERT_EQ(answer.result, "ok");
         const TJSONData* content = answer.data().GetObject(u"itemContent");
         ASSERT_TRUE(content);
         // Reads the content back through its own class, so the answer must be complete enough to
         // be parsed and not merely contain the words.
         auto read = TItemContent::Create(content);
         ASSERT_TRUE(read);
         EXPECT_NE(read->MainFile.data.find("Stored table words"), std::string::npos);
       },
       [&] { return ItemIdParams(itemId + 1000); }, answers("notFound")},
      {"getcatthumbnail",
       [&] {
         auto params = None();
         params->AddInteger(u"catId", catId);
         return params;
       },
       answers("ok"),
       [&] {
         auto params = None();
         params->AddInteger(u"catId", catId + 1000);
         return params;
       },
       answers("notFound")},
      {"getcitstylenames", None,
       [](const TAnswer& answer) {
         EXPECT_EQ(answer.result, "ok");
         EXPECT_NE(answer.data().stringify().find("APA"), std::string::npos)
             << answer.data().stringify();
       },
       // Without a client the server answers nobody.
       None, answers("forbidden")},
      {"gencit",
       [&] {
         auto params = None();
         params->AddInteger(u"ctype", ctHTML);
         auto data = ItemIdParams(itemId);
         // The style travels inside "data" beside the item id, while ctype stands outside it.
         data->AddInteger(u"citStyle", 1);
         params->AddObject(u"data", std::move(data));
         return params;
       },
       [](const TAnswer& answer) {
         ASSERT_EQ(answer.result, "ok");
         EXPECT_NE(answer.data().GetWideStr(u"cit").find(u"Table page"), std::u16string::npos)
             << answer.data().stringify();
       },
       [&] {
         auto params = None();
         // The type alone is not enough: with no "data" there is no item to cite.
         params->AddInteger(u"ctype", ctHTML);
         return params;
       },
       answers("errorInputData")},
      {"checkfolderwriteble",
       [&] {
         return With({{u"folder", work}});
       },
       result_is(true),
       [&] {
         // A relative path is answered with false and not with an error.
         return With({{u"folder", "relative-probe"}});
       },
       [&](const TAnswer& answer) {
         result_is(false)(answer);
         // Nothing made under the server's working folder (the test's).
         EXPECT_FALSE(Exists("relative-probe"));
       }},
      {"forcedirectories",
       [&] {
         // None of the three levels exists yet, so one call has to make them all.
         return With({{u"folder", work + "/a/b/c"}});
       },
       [&](const TAnswer& answer) {
         result_is(true)(answer);
         EXPECT_TRUE(IsFolder(work + "/a/b/c"));
       },
       [&] {
         return With({{u"folder", "relative/made"}});
       },
       [&](const TAnswer& answer) {
         result_is(false)(answer);
         // Looks for the first level, so a half-made path would be noticed too.
         EXPECT_FALSE(Exists("relative"));
       }},
      {"copyfile",
       [&] {
         return With({{u"source", file}, {u"target", work + "/a/notes.txt"}});
       },
       [&](const TAnswer& answer) {
         result_is(true)(answer);
         EXPECT_EQ(TempHome::ReadFile(work + "/a/notes.txt"), "the user's notes");
         // The source is still there, which tells a copy from a move.
         EXPECT_TRUE(Exists(file));
       },
       [&] {
         return With({{u"source", work + "/none.txt"}, {u"target", work + "/none2.txt"}});
       },
       [&](const TAnswer& answer) {
         result_is(false)(answer);
         // A failed copy must not leave an empty target behind.
         EXPECT_FALSE(Exists(work + "/none2.txt"));
       }},
      {"moveorcopy",
       [&] {
         // Takes the copy made by the row before, so the user's own file is not touched.
         return With({{u"source", work + "/a/notes.txt"}, {u"target", work + "/moved.txt"}});
       },
       [&](const TAnswer& answer) {
         result_is(true)(answer);
         EXPECT_EQ(TempHome::ReadFile(work + "/moved.txt"), "the user's notes");
         // The old name is gone, so the file was moved rather than copied.
         EXPECT_FALSE(Exists(work + "/a/notes.txt"));
       },
       [&] {
         return With({{u"source", work + "/moved.txt"}, {u"target", "moved-again.txt"}});
       },
       [&](const TAnswer& answer) {
         result_is(false)(answer);
         // The refused move must leave its source, and the next row needs this file.
         EXPECT_TRUE(Exists(work + "/moved.txt"));
       }},
      {"deletefile",
       [&] {
         return With({{u"fileName", work + "/moved.txt"}});
       },
       [&](const TAnswer& answer) {
         result_is(true)(answer);
         EXPECT_FALSE(Exists(work + "/moved.txt"));
       },
       [&] {
         // A bare name that matches a real file in the work folder, so deleting by guesswork would
         // show in the check below.
         return With({{u"fileName", "notes.txt"}});
       },
       [&](const TAnswer& answer) {
         result_is(false)(answer);
         EXPECT_TRUE(Exists(file));
       }},
      {"folderexists",
       [&] {
         return With({{u"fileName", work}});
       },
       result_is(true),
       [&] {
         // The path exists but is a file, so existing alone does not give true.
         return With({{u"fileName", file}});
       },
       result_is(false)},
      {"notbusyfname",
       [&] {
         return With({{u"fileName", file}});
       },
       [&](const TAnswer& answer) {
         ASSERT_EQ(answer.result, "ok");
         const std::string name = answer.data().GetStr(u"fileName");
         // The name asked for is taken, so another one must come back: in the same folder, still
         // beginning with "notes", and free. The rfind at position 0 is a test for that beginning.
         EXPECT_NE(name, file);
         EXPECT_EQ(name.rfind(work + "/notes", 0), 0u) << name;
         EXPECT_FALSE(Exists(name)) << name;
       },
       [&] {
         // With a relative name there is no answer to give, so the outer result itself is "error".
         return With({{u"fileName", "notes.txt"}});
       },
       answers("error")},
      {"notbusyhtmlfname",
       [&] {
         return With({{u"path", work}, {u"fileName", "page"}});
       },
       [&](const TAnswer& answer) {
         ASSERT_EQ(answer.result, "ok");
         EXPECT_FALSE(answer.data().GetStr(u"fileName").empty());
       },
       [&] {
         // The name would lead out of the given folder, and that is refused.
         return With({{u"path", work}, {u"fileName", "../page"}});
       },
       answers("error")},
      {"newbackupfname",
       [] {
         return With({{u"title", "My research"}});
       },
       [](const TAnswer& answer) {
         ASSERT_EQ(answer.result, "ok");
         const std::string name = answer.data().GetStr(u"fileName");
         EXPECT_NE(name.find("My research"), std::string::npos) << name;
         EXPECT_EQ(name.substr(name.size() - 4), ".zqb") << name;
       },
       [] {
         return With({{u"title", ""}});
       },
       // Without a title: still a name a user sees, not a hidden ".zqb".
       [](const TAnswer& answer) {
         ASSERT_EQ(answer.result, "ok");
         const std::string name = answer.data().GetStr(u"fileName");
         // The part after the last slash. Without a slash rfind gives npos, and adding 1 wraps it
         // to 0, so the whole name is taken.
         const std::string last = name.substr(name.rfind('/') + 1);
         // ".zqb" has four characters, so more than four means there is a name before it.
         EXPECT_GT(last.size(), 4u) << name;
         EXPECT_NE(last.front(), '.') << name;
       }},
      {"changeexportfname",
       [&] {
         auto params = With({{u"fileName", work + "/Export.mht"}});
         params->AddInteger(u"arcType", 0);
         return params;
       },
       [&](const TAnswer& answer) {
         ASSERT_EQ(answer.result, "ok");
         // Only the beginning is checked, because the ending may change with the archive type.
         EXPECT_EQ(answer.data().GetStr(u"fileName").rfind(work + "/Export", 0), 0u)
             << answer.data().stringify();
       },
       [&] {
         auto params = With({{u"fileName", work + "/"}});
         params->AddInteger(u"arcType", 0);
         return params;
       },
       // No name to change: the folder comes back as it was.
       [&](const TAnswer& answer) {
         EXPECT_EQ(answer.result, "ok");
         EXPECT_EQ(answer.data().GetStr(u"fileName"), work + "/");
       }},
  };

  for (const TRequestCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The valid set goes first, since an invalid one may need what it made: the refused move
    // starts from the moved.txt of the move before it.
    row.valid_gives(Ask(row.name, row.valid()));
    // The one invalid set without a client goes out as nobody's.
    if (row.name == "getcitstylenames") {
      // Sent without Ask, which would add the client id and so make the set valid.
      row.invalid_gives(Send(row.name, row.invalid()->stringify()));
    } else {
      row.invalid_gives(Ask(row.name, row.invalid()));
    }
  }
  // After all of it the page is still there, as saved.
  auto content = Ask("getitemcontent", ItemIdParams(itemId));
  EXPECT_EQ(content.result, "ok");
}

}  // namespace
}  // namespace sorvane
