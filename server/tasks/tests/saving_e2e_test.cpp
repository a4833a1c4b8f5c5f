// Saves of the real zqserv that can't be stored: a missing category, an
// unreadable page, a full disk. Each answers a failure, raises no added
// change and leaves the base as it was, also after a restart. The same for
// the changes, copies and moves of categories and items, of what does not
// exist or onto a full disk. Also the requests whose work was there but not
// reached: startcatsize and changecitstyles.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "platform/window_endpoint.h"
#include "server/base/tests/support/file_size_limit.h"
#include "support/server_process.h"
#include "support/stored_items.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::ExchangeTcp;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

constexpr char kPageUrl[] = "http://example.com/kept.html";

// Items titled after their address.
TItemData Page(const std::string& url, std::string html) {
  return testing::PageItem(url, std::move(html), u"Page " + Utf8ToWide(url));
}

TItemData Bookmark(const std::string& url) {
  return testing::BookmarkItem(url, u"Mark " + Utf8ToWide(url));
}

class SavingE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(watcher.Create());
    ASSERT_NO_FATAL_FAILURE(StartServer());
  }

  void StartServer() {
    ASSERT_TRUE(server.Start()) << "zqserv did not come up";
    writerId = AddClient(0);
    ASSERT_FALSE(writerId.empty());
    watcherId = AddClient(watcher.handle());
    ASSERT_FALSE(watcherId.empty());
  }

  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    if (params.GetStr(u"clientId").empty()) params.AddStr(u"clientId", writerId);
    if (!baseId.empty()) params.AddStr(u"baseId", baseId);
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }

  std::string Result(std::string_view name, TJSONData& params) {
    auto reply = Request(name, params);
    return reply ? reply->GetStr(u"result") : std::string("(no reply)");
  }

  std::string AddClient(platform::WindowHandle window) {
    TJSONData params;
    if (window != 0) params.AddInteger(u"clientWnd", static_cast<int32_t>(window));
    auto reply = ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", "addclient", params.stringify())));
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    TJSONData* data = reply->GetObject(u"data");
    return data ? data->GetStr(u"clientId") : std::string();
  }

  // newbase in folder: sets baseId; false on failure.
  bool NewBase(const std::string& folder) {
    TJSONData params;
    params.AddStr(u"path", folder);
    auto reply = Request("newbase", params);
    TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    if (!data || data->GetInteger(u"result", -1) != 0) return false;
    baseId = data->GetStr(u"baseId");
    return !baseId.empty();
  }

  int32_t AddCat(const std::string& name, std::string* result = nullptr) {
    TJSONData params;
    params.AddStr(u"name", name);
    auto reply = Request("addcat", params);
    if (result != nullptr) *result = reply ? reply->GetStr(u"result") : "(no reply)";
    if (!reply || reply->GetStr(u"result") != "ok") return 0;
    return reply->GetObject(u"data")->GetInteger(u"catId", 0);
  }

  // The reply of a save of item into catId ("savepage" or "savebookmark").
  std::unique_ptr<TJSONData> Save(std::string_view request, int32_t catId, const TItemData& item) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    params.AddObject(u"itemData", item.ToJSON());
    return Request(request, params);
  }

  // Saves a page that must be stored.
  void SaveStored(int32_t catId, const TItemData& page) {
    auto saved = Save("savepage", catId, page);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->GetStr(u"result"), "ok");
  }

  // The first item of a category as getitems lists it; null when there is
  // none or the request failed.
  std::unique_ptr<TJSONData> FirstItem(int32_t catId) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    auto reply = Request("getitems", params);
    const TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    const TJSONData* items = data ? data->GetObject(u"items") : nullptr;
    const TJSONData* first = items ? items->GetObject(0) : nullptr;
    return first ? first->clone() : nullptr;
  }

  // The titles of a category's items, in order; "(failed)" when the
  // request failed.
  std::string Titles(int32_t catId) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    auto reply = Request("getitems", params);
    if (!reply || reply->GetStr(u"result") != "ok") return "(failed)";
    const TJSONData* items = reply->GetObject(u"data")->GetObject(u"items");
    std::string titles;
    for (int32_t i = 0; items != nullptr && i < items->count(); ++i) {
      titles += WideToUtf8(items->GetObject(i)->GetWideStr(u"title")) + ";";
    }
    return titles;
  }

  std::string CatsText() {
    TJSONData params;
    auto reply = Request("getcats", params);
    return reply ? reply->stringify() : std::string();
  }

  // How many "added" changes of items the watcher has waiting.
  int AddedItems() {
    TJSONData params;
    params.AddStr(u"clientId", watcherId);
    auto reply = Request("getchanges", params);
    const TJSONData* list = reply && reply->GetObject(u"data")
                                ? reply->GetObject(u"data")->GetObject(u"changes")
                                : nullptr;
    int added = 0;
    for (int32_t i = 0; list != nullptr && i < list->count(); ++i) {
      const TJSONData* change = list->GetObject(i);
      if (change->GetInteger(u"changeType", -1) == 3 && change->GetInteger(u"itemType", -1) == 1)
        ++added;
    }
    return added;
  }

  // How many changes of any kind the watcher has waiting (and takes them).
  int Changes() {
    TJSONData params;
    params.AddStr(u"clientId", watcherId);
    auto reply = Request("getchanges", params);
    const TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    const TJSONData* list = data ? data->GetObject(u"changes") : nullptr;
    return list ? list->count() : -1;
  }

  void Restart() {
    ASSERT_EQ(server.Stop(SIGTERM, 12s), 0);
    ASSERT_NO_FATAL_FAILURE(StartServer());
  }

  platform::testing::TempHome home;
  ServerProcess server;
  platform::WindowEndpoint watcher;
  std::string writerId;
  std::string watcherId;
  std::string baseId;
};

TEST_F(SavingE2E, SavesThatStoreNothingAnswerAFailure) {
  ASSERT_TRUE(NewBase(home.root() + "/Base"));
  const int32_t catId = AddCat("Articles");
  ASSERT_GT(catId, 10);
  AddedItems();

  struct Case {
    const char* what;
    int32_t catId;
    TItemData item;
    const char* result;
  };
  TItemData badBase64 = Page("http://example.com/bad.html", "");
  Case cases[] = {
      {"missing category", 999999, Page("http://example.com/a.html", "<p>a</p>"), "notFound"},
      {"empty main file", catId, Page("http://example.com/b.html", ""), "errorInputData"},
      {"main data not Base64", catId, badBase64, "errorInputData"},
  };
  for (Case& c : cases) {
    TJSONData params;
    params.AddInteger(u"catId", c.catId);
    std::unique_ptr<TJSONData> data = c.item.ToJSON();
    if (std::string_view(c.what) == "main data not Base64") {
      data->GetObject(u"content")
          ->GetObject(u"main")
          ->AddStr(u"data", "data:text/html;base64,<p>%%%");
    }
    params.AddObject(u"itemData", std::move(data));
    auto reply = Request("savepage", params);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->GetStr(u"result"), c.result) << c.what;
  }
  auto bookmark = Save("savebookmark", 999999, Bookmark("http://example.com/m"));
  ASSERT_TRUE(bookmark);
  EXPECT_EQ(bookmark->GetStr(u"result"), "notFound");
  EXPECT_EQ(Titles(catId), "");
  EXPECT_EQ(AddedItems(), 0);

  // The sound ones still go in.
  auto saved = Save("savepage", catId, Page(kPageUrl, "<p>kept</p>"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetStr(u"result"), "ok");
  EXPECT_EQ(Titles(catId), std::string("Page ") + kPageUrl + ";");
  EXPECT_EQ(AddedItems(), 1);
}

// A 2 MB tmpfs holds the base when the test may mount (as root in CI);
// otherwise a file-size limit on the server stands in for the full disk.
class FullDiskE2E : public SavingE2E {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MountDisk());
    SavingE2E::SetUp();
  }
  void MountDisk() {
    folder = home.root() + "/disk";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
    RecordProperty("fullDisk", mounted ? "tmpfs" : "file-size limit");
  }
  void TearDown() override {
    limit.reset();
    server.Stop(SIGTERM, 12s);
    if (mounted && umount(folder.c_str()) != 0) umount2(folder.c_str(), MNT_DETACH);
  }

  // Writes into the tmpfs until it is full.
  void FillDisk() {
    FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }

  // Fills the tmpfs; without one, starts the server again under a limit of
  // that many bytes a file (the limit must be the server's own: it is
  // inherited at the start).
  void MakeDiskFull(rlim_t limitBytes) {
    if (mounted) {
      ASSERT_NO_FATAL_FAILURE(FillDisk());
    } else {
      ASSERT_EQ(server.Stop(SIGTERM, 12s), 0);
      limit = std::make_unique<testing::FileSizeLimit>(limitBytes);
      ASSERT_NO_FATAL_FAILURE(StartServer());
    }
  }

  // Stops the server while the disk is still full, so that nothing is
  // written on the way out, and starts it with room again.
  void RestartWithRoom() {
    ASSERT_EQ(server.Stop(SIGTERM, 12s), 0);
    if (mounted) std::remove((folder + "/filler").c_str());
    limit.reset();
    ASSERT_NO_FATAL_FAILURE(StartServer());
  }

  std::string folder;
  bool mounted = false;
  std::unique_ptr<testing::FileSizeLimit> limit;
};

TEST_F(FullDiskE2E, SavesOntoAFullDiskFailAndTheBaseReadsBackUnchanged) {
  ASSERT_TRUE(NewBase(folder + "/Base"));
  const int32_t catId = AddCat("Kept");
  ASSERT_GT(catId, 10);
  ASSERT_NO_FATAL_FAILURE(SaveStored(catId, Page(kPageUrl, "<p>kept</p>")));
  const std::string stored = Titles(catId);
  const std::string cats = CatsText();
  AddedItems();

  ASSERT_NO_FATAL_FAILURE(MakeDiskFull(65536));

  auto page =
      Save("savepage", catId, Page("http://example.com/big.html", testing::Incompressible(300000)));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->GetStr(u"result"), "error");
  const int32_t written = page->GetObject(u"data")->GetInteger(u"exportResult", -1);
  if (mounted) {
    EXPECT_EQ(written, 5) << "a full disk";
  } else {
    EXPECT_GE(written, 3);
  }
  if (mounted) {
    // A new item's record is appended to the category's item file, and a
    // small one may still fit in the room left in its last block: this one
    // needs more than that.
    TItemData big = Bookmark("http://example.com/mark");
    big.MetaData.comment = std::u16string(20000, u'c');
    auto mark = Save("savebookmark", catId, big);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->GetStr(u"result"), "error");
    EXPECT_EQ(mark->GetObject(u"data")->GetInteger(u"exportResult", -1), 5);
    std::string added;
    EXPECT_EQ(AddCat("Never stored", &added), 0);
    EXPECT_EQ(added, "error");
    // A change of the stored page: its write failure reaches the reply.
    const std::unique_ptr<TJSONData> item = FirstItem(catId);
    ASSERT_TRUE(item);
    TJSONData change;
    change.AddArray(u"itemId", item->GetObject(u"itemId")->clone());
    TJSONData* record = change.NewObject(u"item");
    record->AddWideStr(u"title", u"Renamed on a full disk");
    record->AddStr(u"url", kPageUrl);
    record->AddStr(u"date", item->GetStr(u"date"));
    record->AddInteger(u"iconMark", 1);
    EXPECT_EQ(Result("changeitem", change), "error");
  }
  EXPECT_EQ(Titles(catId), stored);
  EXPECT_EQ(CatsText().find("Never stored"), std::string::npos);
  EXPECT_EQ(AddedItems(), 0);

  if (mounted) std::remove((folder + "/filler").c_str());
  ASSERT_EQ(server.Stop(SIGTERM, 12s), 0);
  limit.reset();
  ASSERT_NO_FATAL_FAILURE(StartServer());
  EXPECT_EQ(Titles(catId), stored);
  EXPECT_EQ(CatsText().find("Never stored"), std::string::npos);
  EXPECT_NE(CatsText().find("\"Kept\""), std::string::npos);
}

// The change requests of categories, items, favourites and marks on a full
// disk: each answers "error", raises no change and leaves the base as it
// was, in the running server and after a restart.
TEST_F(FullDiskE2E, ChangesOntoAFullDiskFailWithoutANotice) {
  ASSERT_TRUE(NewBase(folder + "/Base"));
  const int32_t catId = AddCat("Kept");
  const int32_t otherId = AddCat("Other");
  ASSERT_GT(catId, 10);
  ASSERT_GT(otherId, 10);
  for (const char* name : {"b.html", "a.html"}) {
    ASSERT_NO_FATAL_FAILURE(
        SaveStored(catId, Page(std::string("http://example.com/") + name, "<p>x</p>")));
  }
  const std::unique_ptr<TJSONData> first = FirstItem(catId);
  ASSERT_TRUE(first);
  const std::unique_ptr<TJSONData> itemId = first->GetObject(u"itemId")->clone();
  // A sort order that savecatsort can freeze.
  TJSONData sorted;
  sorted.AddInteger(u"catId", catId);
  sorted.NewObject(u"cat")->AddInteger(u"sortBy", 1);
  ASSERT_EQ(Result("changecat", sorted), "ok");

  // What a reader of the base sees of everything the requests below touch.
  // The top categories that are not stored take a new date at each start:
  // dates are left out.
  auto state = [&] {
    const std::string tree =
        std::regex_replace(CatsText(), std::regex("\"date\":\"[^\"]*\""), "\"date\"");
    std::string text = tree + "\n" + Titles(catId) + "\n" + Titles(otherId) + "\n";
    TJSONData meta;
    meta.AddArray(u"itemId", itemId->clone());
    auto metaData = Request("getitemmetadata", meta);
    text += (metaData ? metaData->stringify() : "(none)") + "\n";
    TJSONData none;
    auto marks = Request("getmarkicons", none);
    const TJSONData* labels = marks ? marks->GetObject(u"data")->GetObject(u"labels") : nullptr;
    text += (labels ? labels->stringify() : "(none)") + "\n";
    TJSONData favs;
    auto fav = Request("getfavcats", favs);
    const TJSONData* cats = fav ? fav->GetObject(u"data")->GetObject(u"cats") : nullptr;
    return text + (cats ? cats->stringify() : "(none)");
  };
  const std::string before = state();
  Changes();

  // Under the limit only files that grow past it fail: the changes below
  // make the records they touch longer than that.
  ASSERT_NO_FATAL_FAILURE(MakeDiskFull(16384));
  if (!mounted) Changes();

  const std::u16string longText(20000, u'w');
  struct Case {
    const char* request;
    std::function<void(TJSONData&)> fill;
    bool growsPastTheLimit;
  };
  const Case cases[] = {
      {"changecat",
       [&](TJSONData& p) {
         p.AddInteger(u"catId", catId);
         p.NewObject(u"cat")->AddWideStr(u"title", longText);
       },
       true},
      {"changecat",
       [&](TJSONData& p) {
         p.AddInteger(u"catId", catId);
         TJSONData* cat = p.NewObject(u"cat");
         cat->AddWideStr(u"comment", longText);
         cat->AddInteger(u"sortBy", 5);
       },
       true},
      {"savecatsort", [&](TJSONData& p) { p.AddInteger(u"catId", catId); }, false},
      {"changeitemmetadata",
       [&](TJSONData& p) {
         p.AddArray(u"itemId", itemId->clone());
         TJSONData* meta = p.NewObject(u"metaData");
         meta->AddWideStr(u"title", u"Renamed");
         meta->AddWideStr(u"comment", longText);
         p.NewObject(u"citationData");
       },
       true},
      {"changeitemicon",
       [&](TJSONData& p) {
         p.AddArray(u"itemId", itemId->clone());
         p.AddStr(u"icon", "data:image/png;base64," + std::string(30000, 'A'));
       },
       true},
      {"copycat",
       [&](TJSONData& p) {
         p.AddInteger(u"catId", catId);
         p.AddInteger(u"newParentId", otherId);
         p.AddWideStr(u"title", longText);
       },
       true},
      {"copyitem",
       [&](TJSONData& p) {
         p.AddArray(u"itemId", itemId->clone());
         p.AddInteger(u"newCatId", otherId);
         p.AddWideStr(u"title", longText);
       },
       true},
      {"moveitem",
       [&](TJSONData& p) {
         p.AddArray(u"itemId", itemId->clone());
         p.AddInteger(u"newCatId", otherId);
         p.AddWideStr(u"title", longText);
       },
       true},
      // The folder moves at once: it must come back when cats.dat can't
      // follow, or the pages would be lost with the next start.
      {"movecat",
       [&](TJSONData& p) {
         p.AddInteger(u"catId", catId);
         p.AddInteger(u"newParentId", otherId);
         p.AddWideStr(u"title", longText);
       },
       true},
      {"savefavcats",
       [&](TJSONData& p) {
         TJSONData* cats = p.NewArray(u"cats");
         cats->AddInteger(u"", catId);
         cats->AddInteger(u"", otherId);
       },
       false},
      {"setmarkicons",
       [&](TJSONData& p) {
         p.NewObject(u"labels")->AddWideStr(u"mark1", longText);
         p.AddStr(u"marksSet1", "data:image/png;base64," + std::string(30000, 'A'));
       },
       true},
  };
  for (const Case& c : cases) {
    if (!mounted && !c.growsPastTheLimit) continue;
    TJSONData params;
    c.fill(params);
    EXPECT_EQ(Result(c.request, params), "error") << c.request;
    EXPECT_EQ(Changes(), 0) << c.request;
    EXPECT_EQ(state(), before) << c.request;
  }

  // The start reads what is stored.
  ASSERT_NO_FATAL_FAILURE(RestartWithRoom());
  EXPECT_EQ(state(), before);

  // With room again the same change is stored and announced.
  Changes();
  TJSONData rename;
  rename.AddInteger(u"catId", catId);
  rename.NewObject(u"cat")->AddStr(u"title", "Renamed");
  EXPECT_EQ(Result("changecat", rename), "ok");
  EXPECT_EQ(Changes(), 1);
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_NE(CatsText().find("\"Renamed\""), std::string::npos);
}

TEST_F(SavingE2E, ChangesOfWhatIsNotThereAnswerNotFound) {
  ASSERT_TRUE(NewBase(home.root() + "/Base"));
  Changes();
  struct Case {
    const char* request;
    const char* params;
    const char* result;
  };
  const Case cases[] = {
      {"changecat", R"({"catId":999999,"cat":{"title":"x"}})", "notFound"},
      {"changecat", R"({"catId":2})", "errorInputData"},
      {"savecatsort", R"({"catId":999999})", "notFound"},
      {"changeitem", R"({"itemId":[2,999999],"item":{"title":"x","url":"u","iconMark":1}})",
       "notFound"},
      {"changeitemicon", R"({"itemId":[2,999999],"icon":""})", "notFound"},
      {"changeitemmetadata", R"({"itemId":[2,999999],"metaData":{},"citationData":{}})",
       "notFound"},
      {"copyitem", R"({"itemId":[2,999999],"newCatId":2})", "notFound"},
      {"moveitem", R"({"itemId":[2,999999],"newCatId":3})", "notFound"},
  };
  for (const Case& c : cases) {
    auto params = ParseJSON(c.params);
    ASSERT_TRUE(params) << c.params;
    EXPECT_EQ(Result(c.request, *params), c.result) << c.request << " " << c.params;
  }
  EXPECT_EQ(Changes(), 0);
}

// Moves to another category and parent: stored, announced, and the pages
// still there after a restart.
TEST_F(SavingE2E, MovesAreStoredAndAnnounced) {
  ASSERT_TRUE(NewBase(home.root() + "/Base"));
  const int32_t fromId = AddCat("From");
  const int32_t toId = AddCat("To");
  ASSERT_GT(fromId, 10);
  ASSERT_GT(toId, 10);
  ASSERT_NO_FATAL_FAILURE(SaveStored(fromId, Page(kPageUrl, "<p>moved page</p>")));
  const std::unique_ptr<TJSONData> first = FirstItem(fromId);
  ASSERT_TRUE(first);
  Changes();

  TJSONData move;
  move.AddArray(u"itemId", first->GetObject(u"itemId")->clone());
  move.AddInteger(u"newCatId", toId);
  auto moved = Request("moveitem", move);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->GetStr(u"result"), "ok");
  const TJSONData* newId = moved->GetObject(u"data")->GetObject(u"itemId");
  ASSERT_TRUE(newId);
  EXPECT_EQ(newId->GetInteger(0), toId);
  EXPECT_EQ(Changes(), 1);
  const std::string title = std::string("Page ") + kPageUrl + ";";
  EXPECT_EQ(Titles(fromId), "");
  EXPECT_EQ(Titles(toId), title);

  // The folder with the page under another parent.
  TJSONData moveCat;
  moveCat.AddInteger(u"catId", toId);
  moveCat.AddInteger(u"newParentId", fromId);
  EXPECT_EQ(Result("movecat", moveCat), "ok");
  EXPECT_EQ(Changes(), 1);
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(Titles(toId), title);
  const std::string shown =
      ExchangeTcp(server.port(), "GET /show/item/" + baseId + "/" + std::to_string(toId) + "/" +
                                     std::to_string(newId->GetInteger(1)) + "/ HTTP/1.1\r\n\r\n");
  EXPECT_EQ(testing::ReplyBody(shown), "<p>moved page</p>") << shown;
}

// A move whose copy is stored but whose old category can't be written
// again: the item is then in both places, whole, and nothing is lost.
TEST_F(SavingE2E, AMoveWhoseOldRecordCantBeWrittenKeepsTheItemInBothPlaces) {
  ASSERT_TRUE(NewBase(home.root() + "/Base"));
  const int32_t fromId = AddCat("From");
  const int32_t toId = AddCat("To");
  ASSERT_GT(fromId, 10);
  ASSERT_GT(toId, 10);
  // Records long enough that the old category's item file outgrows the
  // limit below, while the new one's stays under it.
  for (int i = 0; i < 4; ++i) {
    TItemData page = Page("http://example.com/" + std::to_string(i), "<p>page</p>");
    page.MetaData.title = std::u16string(9000, static_cast<char16_t>(u'a' + i));
    ASSERT_NO_FATAL_FAILURE(SaveStored(fromId, page));
  }
  const std::unique_ptr<TJSONData> first = FirstItem(fromId);
  ASSERT_TRUE(first);
  const std::unique_ptr<TJSONData> itemId = first->GetObject(u"itemId")->clone();
  const std::string stored = Titles(fromId);

  ASSERT_EQ(server.Stop(SIGTERM, 12s), 0);
  auto limit = std::make_unique<testing::FileSizeLimit>(16384);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Changes();
  TJSONData move;
  move.AddArray(u"itemId", itemId->clone());
  move.AddInteger(u"newCatId", toId);
  move.AddStr(u"title", "Short");
  EXPECT_EQ(Result("moveitem", move), "error");
  // The clients hear of the copy that is there.
  TJSONData pending;
  pending.AddStr(u"clientId", watcherId);
  auto changes = Request("getchanges", pending);
  ASSERT_TRUE(changes);
  const TJSONData* listed = changes->GetObject(u"data")->GetObject(u"changes");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->count(), 1) << changes->stringify();
  EXPECT_EQ(listed->GetObject(0)->GetInteger(u"changeType", -1), 8);
  EXPECT_EQ(Titles(fromId), stored);
  EXPECT_EQ(Titles(toId), "Short;");

  ASSERT_EQ(server.Stop(SIGTERM, 12s), 0);
  limit.reset();
  ASSERT_NO_FATAL_FAILURE(StartServer());
  EXPECT_EQ(Titles(fromId), stored);
  EXPECT_EQ(Titles(toId), "Short;");
  const std::string shown =
      ExchangeTcp(server.port(), "GET /show/item/" + baseId + "/" + std::to_string(fromId) + "/" +
                                     std::to_string(itemId->GetInteger(1)) + "/ HTTP/1.1\r\n\r\n");
  EXPECT_EQ(testing::ReplyBody(shown), "<p>page</p>") << shown.substr(0, 200);
}

TEST_F(SavingE2E, CategorySizeRunsAsALongTask) {
  ASSERT_TRUE(NewBase(home.root() + "/Base"));
  const int32_t catId = AddCat("Measured");
  ASSERT_GT(catId, 10);
  ASSERT_NO_FATAL_FAILURE(SaveStored(catId, Page(kPageUrl, std::string(5000, 'p'))));

  TJSONData start;
  start.AddInteger(u"catId", catId);
  auto started = Request("startcatsize", start);
  ASSERT_TRUE(started);
  ASSERT_EQ(started->GetStr(u"result"), "ok");
  const TJSONData* data = started->GetObject(u"data");
  const int32_t taskId = data->GetInteger(u"taskId", 0);
  ASSERT_GT(taskId, 0);
  EXPECT_EQ(data->GetInteger(u"catsCount", -1), 0);

  std::unique_ptr<TJSONData> polled;
  for (int i = 0; i < 100; ++i) {
    TJSONData next;
    next.AddInteger(u"taskId", taskId);
    polled = Request("nextcatsize", next);
    ASSERT_TRUE(polled);
    ASSERT_EQ(polled->GetStr(u"result"), "ok");
    if (polled->GetObject(u"data")->GetBoolean(u"ended")) break;
    std::this_thread::sleep_for(20ms);
  }
  const TJSONData* result = polled->GetObject(u"data");
  ASSERT_TRUE(result->GetBoolean(u"ended")) << polled->stringify();
  EXPECT_GT(std::stoll(result->GetStr(u"size")), 0) << polled->stringify();
}

TEST_F(SavingE2E, ChangedCitationStylesAreKeptThroughTheRequest) {
  ASSERT_TRUE(NewBase(home.root() + "/Base"));
  TJSONData get;
  auto styles = Request("getcitstyles", get);
  ASSERT_TRUE(styles);
  ASSERT_EQ(styles->GetStr(u"result"), "ok");
  const TJSONData* list = styles->GetObject(u"data")->GetObject(u"styles");
  ASSERT_TRUE(list);
  ASSERT_GT(list->count(), 0);
  // A new style of the user's (id 0) beside the built-in ones.
  std::unique_ptr<TJSONData> changed = list->clone();
  std::unique_ptr<TJSONData> mine = list->GetObject(0)->clone();
  mine->AddInteger(u"id", 0);
  mine->AddWideStr(u"name", u"My style");
  changed->AddObject(u"", std::move(mine));

  TJSONData change;
  change.AddArray(u"styles", std::move(changed));
  EXPECT_EQ(Result("changecitstyles", change), "ok");
  auto names = [this] {
    TJSONData get;
    auto styles = Request("getcitstyles", get);
    const TJSONData* list = styles ? styles->GetObject(u"data")->GetObject(u"styles") : nullptr;
    std::string text;
    for (int32_t i = 0; list != nullptr && i < list->count(); ++i) {
      text += WideToUtf8(list->GetObject(i)->GetWideStr(u"name")) + ";";
    }
    return text;
  };
  EXPECT_NE(names().find("My style;"), std::string::npos) << names();
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_NE(names().find("My style;"), std::string::npos) << names();
  TJSONData none;
  EXPECT_EQ(Result("changecitstyles", none), "errorInputData");
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// The settings on the same small disk as the base: the registry stand-in
// lives in XDG_CONFIG_HOME.
class FullDiskStateE2E : public FullDiskE2E {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MountDisk());
    const std::string config = folder + "/config";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    platform::testing::TempHome::Set("XDG_CONFIG_HOME", config);
    SavingE2E::SetUp();
  }

  std::string Data(std::string_view request, TJSONData& params) {
    auto reply = Request(request, params);
    const TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    return data ? data->stringify() : std::string("(none)");
  }

  // What a reader sees of the base and the settings the requests below
  // touch. The top categories that are not stored take a new date at each
  // start: dates are left out.
  std::string State(int32_t catId, int32_t otherId) {
    std::string text =
        std::regex_replace(CatsText(), std::regex("\"date\":\"[^\"]*\""), "\"date\"") + "\n";
    text += Titles(catId) + "\n" + Titles(otherId) + "\n";
    TJSONData none;
    text += Data("getcatshistory", none) + "\n";
    TJSONData settings;
    auto reply = Request("getsettings", settings);
    const TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    const TJSONData* group = data ? data->GetObject(u"settings") : nullptr;
    text += (group ? group->GetStr(u"MHTDir") : std::string("(none)")) + "\n";
    for (int32_t list : {7, 8}) {
      TJSONData params;
      params.AddInteger(u"historyListId", list);
      text += Data("gethistorylist", params) + "\n";
    }
    return text;
  }

  // Polls the task until its end; the result text of that poll and its data.
  std::string PollToEnd(std::string_view poll, int32_t taskId, std::string* data) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      TJSONData params;
      params.AddInteger(u"taskId", taskId);
      auto reply = Request(poll, params);
      if (!reply) return "(no reply)";
      const TJSONData* body = reply->GetObject(u"data");
      if (body == nullptr) return "(no data)";
      *data = body->stringify();
      if (!body->GetBoolean(u"foundTask")) return reply->GetStr(u"result") + " (not found)";
      if (body->GetBoolean(u"ended")) return reply->GetStr(u"result");
      std::this_thread::sleep_for(50ms);
    }
    return "(did not end)";
  }
};

// Every change request onto a full disk answers a failure (a long task ends
// with one), raises no change and leaves the base and the settings as they
// were, in the running server and after a restart.
TEST_F(FullDiskStateE2E, ChangeRequestsOntoAFullDiskFailAndReadBackUnchanged) {
  ASSERT_TRUE(NewBase(folder + "/Base"));
  const int32_t catId = AddCat("Kept");
  const int32_t otherId = AddCat("Other");
  ASSERT_GT(catId, 10);
  ASSERT_GT(otherId, 10);
  ASSERT_NO_FATAL_FAILURE(SaveStored(catId, Page(kPageUrl, "<p>kept</p>")));
  // cats.dat larger than the file-size limit below, so that every write
  // of it fails there as it does on the full disk.
  TJSONData comment;
  comment.AddInteger(u"catId", catId);
  comment.NewObject(u"cat")->AddWideStr(u"comment", std::u16string(20000, u'k'));
  ASSERT_EQ(Result("changecat", comment), "ok");
  TJSONData setting;
  setting.NewObject(u"settings")->AddStr(u"MHTDir", "/kept/export");
  ASSERT_EQ(Result("setsettings", setting), "ok");
  TJSONData history;
  history.AddInteger(u"historyListId", 8);
  history.AddStr(u"newItem", "kept entry");
  ASSERT_EQ(Result("addtohistorylist", history), "ok");
  const std::string before = State(catId, otherId);

  ASSERT_NO_FATAL_FAILURE(MakeDiskFull(16384));
  if (!mounted) {
    ASSERT_EQ(State(catId, otherId), before);
  }
  Changes();

  // Values larger than the limit: the writes they need grow past it.
  const std::string longText(20000, 'w');
  struct Case {
    const char* request;
    std::function<void(TJSONData&)> fill;
    const char* poll;  // a long task: its poll reports the failure
  };
  const Case cases[] = {
      // The first auto-save of the day makes its month and day categories.
      {"saveautopage",
       [&](TJSONData& p) {
         p.AddObject(
             u"itemData",
             Page("http://example.com/auto.html", testing::Incompressible(300000)).ToJSON());
         p.AddStr(u"crcs", "12,34");
       },
       nullptr},
      {"createcurrentautocat", [](TJSONData&) {}, nullptr},
      {"setsettings", [&](TJSONData& p) { p.NewObject(u"settings")->AddStr(u"MHTDir", longText); },
       nullptr},
      {"addtohistorylist",
       [&](TJSONData& p) {
         p.AddInteger(u"historyListId", 8);
         p.AddStr(u"newItem", longText);
       },
       nullptr},
      {"copycat",
       [&](TJSONData& p) {
         p.AddInteger(u"catId", catId);
         p.AddInteger(u"newParentId", otherId);
       },
       nullptr},
      {"movecat",
       [&](TJSONData& p) {
         p.AddInteger(u"catId", catId);
         p.AddInteger(u"newParentId", otherId);
       },
       nullptr},
      {"startcopy",
       [&](TJSONData& p) {
         p.NewArray(u"catIds")->AddInteger(u"", catId);
         p.NewArray(u"itemIds");
         p.AddInteger(u"newParentId", otherId);
       },
       "nextcopy"},
      {"startmove",
       [&](TJSONData& p) {
         p.NewArray(u"catIds")->AddInteger(u"", catId);
         p.NewArray(u"itemIds");
         p.AddInteger(u"newParentId", otherId);
       },
       "nextmove"},
  };
  for (const Case& c : cases) {
    TJSONData params;
    c.fill(params);
    auto reply = Request(c.request, params);
    ASSERT_TRUE(reply) << c.request;
    const TJSONData* data = reply->GetObject(u"data");
    ASSERT_TRUE(data) << c.request;
    if (c.poll == nullptr) {
      EXPECT_EQ(reply->GetStr(u"result"), "error") << c.request;
      EXPECT_FALSE(data->IsName(u"catId")) << c.request << " " << data->stringify();
    } else {
      ASSERT_EQ(reply->GetStr(u"result"), "ok") << c.request;
      std::string end;
      EXPECT_EQ(PollToEnd(c.poll, data->GetInteger(u"taskId"), &end), "error") << c.request;
      EXPECT_NE(end.find("\"exportResult\""), std::string::npos) << c.request << " " << end;
      EXPECT_NE(end.find("\"ended\":true"), std::string::npos) << c.request << " " << end;
    }
    EXPECT_EQ(Changes(), 0) << c.request;
    EXPECT_EQ(State(catId, otherId), before) << c.request;
  }

  ASSERT_NO_FATAL_FAILURE(RestartWithRoom());
  EXPECT_EQ(State(catId, otherId), before);

  // With room again the same requests are done: they failed for the disk.
  for (const Case& c : cases) {
    TJSONData params;
    c.fill(params);
    auto reply = Request(c.request, params);
    ASSERT_TRUE(reply) << c.request;
    EXPECT_EQ(reply->GetStr(u"result"), "ok") << c.request;
    if (c.poll != nullptr) {
      // A task that ended well leaves the list without waiting for a poll.
      std::string end;
      const std::string result =
          PollToEnd(c.poll, reply->GetObject(u"data")->GetInteger(u"taskId"), &end);
      EXPECT_TRUE(result == "ok" || result == "ok (not found)") << c.request << " " << result;
    }
  }
  EXPECT_NE(State(catId, otherId), before);
}

// Copies and moves into another base on the full disk: each task ends
// with a failure its poll reports, and both bases read back as they were.
TEST_F(FullDiskStateE2E, CopiesIntoAnotherBaseOntoAFullDiskFail) {
  // The other base's cats.dat outgrows the file-size limit with any write.
  ASSERT_TRUE(NewBase(folder + "/Other"));
  const std::string otherBase = baseId;
  const int32_t bigId = AddCat("Big");
  ASSERT_GT(bigId, 10);
  TJSONData comment;
  comment.AddInteger(u"catId", bigId);
  comment.NewObject(u"cat")->AddWideStr(u"comment", std::u16string(20000, u'b'));
  ASSERT_EQ(Result("changecat", comment), "ok");
  ASSERT_TRUE(NewBase(folder + "/Base"));
  const int32_t catId = AddCat("Kept");
  ASSERT_GT(catId, 10);
  ASSERT_NO_FATAL_FAILURE(SaveStored(catId, Page(kPageUrl, "<p>kept</p>")));
  auto otherCats = [&] {
    TJSONData params;
    params.AddBoolean(u"anotherBaseRequest", true);
    params.AddStr(u"anotherBaseId", otherBase);
    return std::regex_replace(Data("getcats", params), std::regex("\"date\":\"[^\"]*\""),
                              "\"date\"");
  };
  const std::string before = State(catId, catId) + otherCats();
  ASSERT_NE(otherCats().find("\"Big\""), std::string::npos) << otherCats();

  ASSERT_NO_FATAL_FAILURE(MakeDiskFull(16384));
  Changes();
  for (const auto& [start, poll] :
       {std::pair{"anotherstartcopy", "nextcopy"}, std::pair{"anotherstartmove", "nextmove"}}) {
    TJSONData params;
    params.AddStr(u"anotherBaseId", otherBase);
    params.NewArray(u"catIds")->AddInteger(u"", catId);
    params.NewArray(u"itemIds");
    params.AddInteger(u"newParentId", 2);
    auto reply = Request(start, params);
    ASSERT_TRUE(reply) << start;
    ASSERT_EQ(reply->GetStr(u"result"), "ok") << start;
    std::string end;
    EXPECT_EQ(PollToEnd(poll, reply->GetObject(u"data")->GetInteger(u"taskId"), &end), "error")
        << start << " " << end;
    EXPECT_NE(end.find("\"exportResult\""), std::string::npos) << start << " " << end;
    EXPECT_EQ(Changes(), 0) << start;
    EXPECT_EQ(State(catId, catId) + otherCats(), before) << start;
  }

  ASSERT_NO_FATAL_FAILURE(RestartWithRoom());
  EXPECT_EQ(State(catId, catId) + otherCats(), before);
}

// An auto-save into today's category, which is there already: a page that
// can't be written is a failure, not the skip of an unchanged page.
TEST_F(FullDiskStateE2E, AnAutoSaveThatCantBeWrittenIsNoSkip) {
  ASSERT_TRUE(NewBase(folder + "/Base"));
  TJSONData today;
  auto created = Request("createcurrentautocat", today);
  ASSERT_TRUE(created);
  ASSERT_EQ(created->GetStr(u"result"), "ok");
  const int32_t dayId = created->GetObject(u"data")->GetInteger(u"catId", 0);
  ASSERT_GT(dayId, 10);
  ASSERT_NO_FATAL_FAILURE(MakeDiskFull(65536));
  Changes();

  TJSONData params;
  params.AddObject(u"itemData",
                   Page("http://example.com/auto.html", testing::Incompressible(300000)).ToJSON());
  params.AddStr(u"crcs", "56,78");
  auto reply = Request("saveautopage", params);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->GetStr(u"result"), "error");
  EXPECT_GE(reply->GetObject(u"data")->GetInteger(u"exportResult", -1), 3);
  EXPECT_EQ(Changes(), 0);
  EXPECT_EQ(Titles(dayId), "");

  ASSERT_NO_FATAL_FAILURE(RestartWithRoom());
  EXPECT_EQ(Titles(dayId), "");
}

}  // namespace
}  // namespace sorvane
