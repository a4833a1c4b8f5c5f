// The long and blocking data tasks of the real zqserv: copy, move and
// delete with their notifications, find in PDF and KOI8-R pages, backup and
// restore (also of a crafted backup), check and repair, moving the base and
// extracting pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "platform/window_endpoint.h"
#include "server/base/zip_file.h"
#include "support/server_process.h"
#include "support/stored_items.h"
#include "support/test_files.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ContentFile;
using testing::ExchangeTcp;
using testing::FilesUnder;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

// FlateDecode streams are in the zlib format that compress() writes. compressBound gives the
// largest size the output can need; compress() then puts the real length into size, and the resize
// cuts the buffer to it.
std::string Deflate(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
           static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

// The standard fixes the sequence of mt19937 for a seed, so a seed gives the same bytes on each
// run and two seeds tell two contents apart. Noise hardly compresses, so a large block of it stays
// large.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

// A PNG signature followed by noise: enough for the type from the bytes.
std::string PngLike(unsigned seed) {
  // The length 16 is given because the literal holds NUL bytes, at the first of which a plain C
  // string would end: 8 bytes of signature, 4 of chunk length, 4 of "IHDR". With the noise the
  // result is 316 bytes, and two seeds differ only after the first 16.
  return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + RandomBytes(300, seed);
}

// The exit status is dropped, so a test judges a command by its text: a wrong number of lines or
// an unexpected count fails the check.
std::string RunCommand(const std::string& command) {
  int status = 0;
  return testing::Command(command, status);
}

// Each test gets a fresh home, server and base. Two clients work on it: the writer sends the
// requests, the watcher only collects the notifications they cause. A task runs in two stages:
// Start sends the request and returns the task id, then PollToEnd asks for the next step until the
// task has ended. The poll names differ from task to task, so each test passes its own.
class DataTasksE2E : public ::testing::Test {
 protected:
  // The order matters: the clients need a running server, the watcher needs its window before its
  // handle can be sent, and NewBase sends the writer's id. A failed ASSERT here keeps the test
  // body from running, so the bodies can rely on the ids and the base.
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << "zqserv did not come up";
    ASSERT_TRUE(watcher.Create());
    writerId = AddClient(0);
    watcherId = AddClient(watcher.handle());
    ASSERT_FALSE(writerId.empty());
    ASSERT_FALSE(watcherId.empty());
    baseId = NewBase("Research");
    ASSERT_FALSE(baseId.empty());
  }

  // Sends the parameters just as they are. Data adds the writer and the base on top; callers that
  // speak as another client, or before there is a base, come here directly.
  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }

  // The reply's data as the writer on the base; null when the request failed.
  std::unique_ptr<TJSONData> Data(std::string_view name, TJSONData& params) {
    // The ids are added to the caller's own object, so params is changed by the call. Use a new
    // object for each request, as PollToEnd does in each round.
    params.AddStr(u"clientId", writerId);
    // A baseId the caller has set wins over the fixture's.
    if (!baseId.empty() && !params.IsName(u"baseId")) params.AddStr(u"baseId", baseId);
    auto reply = Request(name, params);
    if (!reply || reply->GetStr(u"result") != "ok") return nullptr;
    TJSONData* data = reply->GetObject(u"data");
    // The data is part of the reply, which ends with this function, so a copy goes out. A reply
    // that is "ok" but has no data gives an empty object: null is left to mean failure.
    return data ? data->clone() : std::make_unique<TJSONData>();
  }

  // A window of 0 leaves clientWnd out, which is how the writer registers; the watcher passes its
  // endpoint's handle. An empty string means that the client was not accepted.
  std::string AddClient(platform::WindowHandle window) {
    TJSONData params;
    if (window != 0) params.AddInteger(u"clientWnd", static_cast<int32_t>(window));
    auto reply = Request("addclient", params);
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    TJSONData* data = reply->GetObject(u"data");
    return data ? data->GetStr(u"clientId") : std::string();
  }

  // Success is checked twice: the request must be "ok", and the data must carry a result of 0. The
  // default of -1 makes a missing result count as a failure.
  std::string NewBase(const std::string& name) {
    TJSONData params;
    params.AddStr(u"clientId", writerId);
    params.AddStr(u"path", home.root() + "/" + name);
    auto reply = Request("newbase", params);
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    TJSONData* data = reply->GetObject(u"data");
    if (!data || data->GetInteger(u"result", -1) != 0) return {};
    // The path is kept as the server reports it, not as it was asked for. It may end in a slash,
    // which the move tests strip before they build paths from it.
    basePath = data->GetStr(u"path");
    return data->GetStr(u"baseId");
  }

  // Returns 0 on failure, so the tests can check several new ids at once as truth values.
  int32_t AddCat(const std::string& name, int32_t parentId = 0) {
    TJSONData params;
    params.AddInteger(u"parentId", parentId);
    params.AddStr(u"name", name);
    auto data = Data("addcat", params);
    return data ? data->GetInteger(u"catId", 0) : 0;
  }

  // Tells only whether the request went through. The id of the new item is not returned; tests
  // that need it read it back with ItemIds.
  bool SavePage(int32_t catId, const TItemData& item) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    params.AddObject(u"itemData", item.ToJSON());
    return Data("savepage", params) != nullptr;
  }

  // Takes the title first, while PageItem takes the address first. An empty chset leaves the page
  // to name its charset itself, as the KOI8-R test does.
  TItemData Page(const std::string& title, const std::string& url, std::string html,
                 const char* chset = "utf-8") {
    return testing::PageItem(url, std::move(html), Utf8ToWide(title), chset);
  }

  // The items of a category as [catId, id] pairs in stored order.
  std::vector<std::pair<int32_t, int32_t>> ItemIds(int32_t catId) {
    // A failed request gives an empty list, just as an empty category does. Tests therefore assert
    // the expected size before they index into the result.
    std::vector<std::pair<int32_t, int32_t>> ids;
    TJSONData params;
    params.AddInteger(u"catId", catId);
    auto data = Data("getitems", params);
    TJSONData* items = data ? data->GetObject(u"items") : nullptr;
    for (int32_t i = 0; items != nullptr && i < items->count(); ++i) {
      const TJSONData* id = items->GetObject(i)->GetObject(u"itemId");
      if (id != nullptr) ids.emplace_back(id->GetInteger(0), id->GetInteger(1));
    }
    return ids;
  }

  std::vector<std::u16string> ItemTitles(int32_t catId) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    // The temporary that Data returns lives until the end of this full expression, so the raw
    // pointer stays valid during the call. On a failed request it is null.
    return testing::ItemTitlesOf(Data("getitems", params).get());
  }

  // Builds [[catId, id], ...], the shape in which getitems reports its ids; the names are empty
  // because array elements have none. Duplicates are kept, and the copy tests rely on it: one pair
  // repeated 200 times asks for 200 copies.
  static std::unique_ptr<TJSONData> IdsArray(const std::vector<std::pair<int32_t, int32_t>>& ids) {
    auto array = std::make_unique<TJSONData>(jsArray);
    for (const auto& [cat, id] : ids) {
      TJSONData* pair = array->NewArray(u"");
      pair->AddInteger(u"", cat);
      pair->AddInteger(u"", id);
    }
    return array;
  }

  // Categories go as a flat array of numbers, unlike the pairs that name an item.
  static std::unique_ptr<TJSONData> CatsArray(const std::vector<int32_t>& ids) {
    auto array = std::make_unique<TJSONData>(jsArray);
    for (int32_t id : ids) array->AddInteger(u"", id);
    return array;
  }

  // Returns 0 when the request failed or the data named no task. Tests that need a running task
  // check for an id above 0.
  int32_t Start(std::string_view name, TJSONData& params) {
    auto data = Data(name, params);
    return data ? data->GetInteger(u"taskId", 0) : 0;
  }

  // Polls until the task reports its end or is gone; the progress values
  // seen go to progress. The last data that had the task.
  std::unique_ptr<TJSONData> PollToEnd(std::string_view poll, int32_t taskId,
                                       std::vector<int32_t>* progress = nullptr,
                                       TJSONData* extra = nullptr) {
    // Starts as an empty object, so that a task already gone at the first poll still gives a
    // result that is not null. Null is left for a failed poll or for 60 seconds without an end.
    std::unique_ptr<TJSONData> last = std::make_unique<TJSONData>();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      TJSONData params;
      // The extra parameters are copied into a new object in each round, because Data adds its ids
      // to what it is given. They thus go with each poll, from the first one on.
      if (extra != nullptr) params.assign(*extra);
      params.AddInteger(u"taskId", taskId);
      auto data = Data(poll, params);
      if (!data) return nullptr;
      if (!data->GetBoolean(u"foundTask")) {
        // This mark is set here and not by the server. It goes onto the data of the poll before,
        // so a caller can still read the last values the task reported.
        last->AddBoolean(u"gone", true);
        return last;
      }
      // Recorded before the check for the end, so the value of the final poll is in the list too.
      if (progress != nullptr && data->IsName(u"progress"))
        progress->push_back(data->GetInteger(u"progress"));
      if (data->GetBoolean(u"ended")) return data;
      last = std::move(data);
      std::this_thread::sleep_for(20ms);
    }
    return nullptr;
  }

  // The change objects the watcher has pending.
  std::unique_ptr<TJSONData> WatcherChanges() {
    // Goes through Request because Data would add the writer's id, and it is the watcher's changes
    // that are wanted. Null means there was no reply; a reply without changes gives an empty
    // array. The tests count on a read taking the pending changes away: what stayed behind would
    // be counted again after the next step.
    TJSONData params;
    params.AddStr(u"clientId", watcherId);
    auto reply = Request("getchanges", params);
    if (!reply) return nullptr;
    TJSONData* data = reply->GetObject(u"data");
    TJSONData* list = data ? data->GetObject(u"changes") : nullptr;
    return list ? list->clone() : std::make_unique<TJSONData>(jsArray);
  }

  // A change without a changeType reads as -1 and so matches none of the types the tests ask for.
  static int CountChanges(const TJSONData& list, int32_t changeType) {
    int count = 0;
    for (int32_t i = 0; i < list.count(); ++i)
      if (list.GetObject(i)->GetInteger(u"changeType", -1) == changeType) ++count;
    return count;
  }

  // Members are destroyed in reverse order, so the home folder goes last, after the server whose
  // base lies in it.
  platform::testing::TempHome home;
  ServerProcess server;
  platform::WindowEndpoint watcher;
  // baseId stays empty until SetUp has made the base; up to then Data sends none.
  std::string writerId, watcherId, baseId, basePath;
};

TEST_F(DataTasksE2E, CopyMoveAndDeleteWithProgressAndNotifications) {
  const int32_t source = AddCat("Source");
  const int32_t target = AddCat("Target");
  const int32_t trash = AddCat("Trash");
  const int32_t deep = AddCat("Deep", trash);
  const int32_t deeper = AddCat("Deeper", deep);
  ASSERT_TRUE(source && target && trash && deep && deeper);
  ASSERT_TRUE(SavePage(source, Page("Original", "http://example.com/o.html", "<p>one</p>")));
  ASSERT_TRUE(SavePage(deeper, Page("Buried", "http://example.com/b.html", "<p>b</p>")));
  const auto original = ItemIds(source);
  ASSERT_EQ(original.size(), 1u);

  // 200 copies of one item, then a copy of those 200 into another category.
  TJSONData many;
  // The same pair 200 times, copied into the category it came from: with the original that makes
  // 201 items.
  many.AddArray(u"itemIds", IdsArray(std::vector(200, original[0])));
  many.AddInteger(u"newParentId", source);
  ASSERT_TRUE(PollToEnd("nextcopy", Start("startcopy", many)));
  const auto copies = ItemIds(source);
  ASSERT_EQ(copies.size(), 201u);
  // Drops the changes of the steps so far. Without this the 200 copies just made would add to the
  // count checked below.
  WatcherChanges();

  TJSONData copy;
  copy.AddArray(u"itemIds", IdsArray(copies));
  copy.AddInteger(u"newParentId", target);
  std::vector<int32_t> progress;
  auto end = PollToEnd("nextcopy", Start("startcopy", copy), &progress);
  ASSERT_TRUE(end);
  // A copy task is removed after its last step: the end shows as a task gone.
  EXPECT_TRUE(end->GetBoolean(u"gone"));
  // The values must stay within 0 to 100 and never fall from one poll to the next. How many there
  // are depends on timing, so the number of them is not checked.
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], 0);
    EXPECT_LE(progress[i], 100);
    if (i > 0) {
      EXPECT_GE(progress[i], progress[i - 1]);
    }
  }
  const auto listed = ItemTitles(target);
  ASSERT_EQ(listed.size(), 201u);
  for (const auto& title : listed) EXPECT_EQ(title, u"Original");
  auto copied = WatcherChanges();
  ASSERT_TRUE(copied);
  // One change for each of the 201 copies. The text is cut to 400 characters to keep the failure
  // message readable.
  EXPECT_EQ(CountChanges(*copied, 8), 201) << copied->stringify().substr(0, 400);

  // Moving ten of them back tells the watcher of each move.
  const auto inTarget = ItemIds(target);
  TJSONData move;
  // The inner braces build a vector from two iterators, the first ten ids. Target keeps 201 - 10 =
  // 191 items.
  move.AddArray(u"itemIds", IdsArray({inTarget.begin(), inTarget.begin() + 10}));
  move.AddInteger(u"newParentId", trash);
  ASSERT_TRUE(PollToEnd("nextmove", Start("startmove", move)));
  EXPECT_EQ(ItemIds(target).size(), 191u);
  EXPECT_EQ(ItemIds(trash).size(), 10u);
  auto moved = WatcherChanges();
  ASSERT_TRUE(moved);
  EXPECT_EQ(CountChanges(*moved, 9), 10) << moved->stringify().substr(0, 400);

  // Deleting the category with two levels below it removes everything, the
  // deepest first, and tells the watcher of each deletion.
  TJSONData del;
  // Category 5 is asked for along with trash, but the list expected below has only the three
  // categories made here: no deletion of 5 may be reported.
  del.AddArray(u"catIds", CatsArray({trash, 5}));
  ASSERT_TRUE(PollToEnd("nextdelete", Start("startdelete", del)));
  auto deleted = WatcherChanges();
  ASSERT_TRUE(deleted);
  std::vector<int32_t> deletedCats;
  int deletedItems = 0;
  for (int32_t i = 0; i < deleted->count(); ++i) {
    const TJSONData* change = deleted->GetObject(i);
    if (change->GetInteger(u"changeType", -1) != 4) continue;
    if (change->GetInteger(u"itemType", -1) == 0)
      deletedCats.push_back(change->GetInteger(u"catId"));
    if (change->GetInteger(u"itemType", -1) == 1) ++deletedItems;
  }
  // A category must be reported after those below it, so the order is part of the check: deeper
  // lies in deep, and deep in trash.
  EXPECT_EQ(deletedCats, (std::vector<int32_t>{deeper, deep, trash}));
  // The ten pages moved into trash and the one saved in deeper.
  EXPECT_EQ(deletedItems, 11);
  TJSONData gone;
  gone.AddInteger(u"catId", trash);
  auto cat = Data("getcat", gone);
  // Both a failed request and a reply without a "cat" count as deleted.
  EXPECT_TRUE(!cat || !cat->IsName(u"cat")) << (cat ? cat->stringify() : "");
  EXPECT_EQ(ItemIds(target).size(), 191u);
}

TEST_F(DataTasksE2E, FindsWordsInDeflatedPdfAndKoi8Pages) {
  const int32_t cat = AddCat("Library");
  // The id must be above 10 so that it cannot be one of the low ids, 1 and 3, that are searched
  // below as other places.
  ASSERT_GT(cat, 10);
  // The words stand only in the compressed stream, not in the page's title, address or HTML. A hit
  // therefore shows that the PDF was unpacked.
  const std::string content = "BT /F1 12 Tf 72 712 Td (The quokka lives on islands) Tj ET";
  const std::string pdf = "%PDF-1.4\n4 0 obj << /Filter /FlateDecode >>\nstream\r\n" +
                          Deflate(content) + "\r\nendstream\nendobj\n%%EOF\n";
  TItemData withPdf = Page("Paper", "http://example.com/paper.html", "<p>see the file</p>");
  withPdf.content.files.push_back(
      ContentFile("http://example.com/paper.pdf", "application/pdf", pdf));
  ASSERT_TRUE(SavePage(cat, withPdf));
  const std::string koi8 = WideToCodePage(u"<p>Привет с острова</p>", 20866);
  ASSERT_FALSE(koi8.empty());
  // The charset passed is empty, so the only word on the encoding is the meta tag in the page. The
  // Russian search below finds its word only if the bytes are read as KOI8-R.
  ASSERT_TRUE(SavePage(cat, Page("Letter", "http://example.ru/letter.html",
                                 "<html><head><meta http-equiv=\"Content-Type\" "
                                 "content=\"text/html; charset=koi8-r\"></head><body>" +
                                     koi8 + "</body></html>",
                                 "")));
  ASSERT_TRUE(SavePage(cat, Page("Other", "http://example.com/x.html", "<p>nothing</p>")));
  const auto ids = ItemIds(cat);
  ASSERT_EQ(ids.size(), 3u);

  // Has a loop of its own because the hits arrive spread over the polls: each reply may bring
  // some, and PollToEnd would keep only those of the last one.
  auto find = [&](const std::u16string& words, int32_t in = 0) {
    TJSONData params;
    params.AddInteger(u"catId", in);
    params.AddWideStr(u"keyWords", words);
    TJSONData* flags = params.NewObject(u"flags");
    flags->AddBoolean(u"inContent", true);
    flags->AddBoolean(u"wholeWords", true);
    const int32_t taskId = Start("startfind", params);
    std::vector<std::pair<int32_t, int32_t>> found;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      TJSONData poll;
      poll.AddInteger(u"taskId", taskId);
      auto data = Data("nextfind", poll);
      // A task that is gone ends the search with the hits gathered so far, and so does the 30
      // second limit.
      if (!data || !data->GetBoolean(u"foundTask")) break;
      if (TJSONData* hits = data->GetObject(u"itemIds")) {
        for (int32_t i = 0; i < hits->count(); ++i)
          found.emplace_back(hits->GetObject(i)->GetInteger(0), hits->GetObject(i)->GetInteger(1));
      }
      if (data->GetBoolean(u"ended")) {
        // The total the server reports at the end must match what the polls handed out, so no hit
        // is lost or given twice.
        EXPECT_EQ(data->GetInteger(u"found"), static_cast<int32_t>(found.size()));
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    return found;
  };
  using Ids = std::vector<std::pair<int32_t, int32_t>>;
  // The PDF has "quokka" in lower case: the search ignores case.
  EXPECT_EQ(find(u"Quokka"), (Ids{ids[0]}));
  EXPECT_EQ(find(u"острова"), (Ids{ids[1]}));
  EXPECT_EQ(find(u"остров"), Ids{});  // whole words only
  // The second search reads the text kept in the item.
  EXPECT_EQ(find(u"islands"), (Ids{ids[0]}));
  // The root stands for the whole base; a category for itself and below.
  EXPECT_EQ(find(u"islands", 1), (Ids{ids[0]}));
  EXPECT_EQ(find(u"islands", cat), (Ids{ids[0]}));
  // Neither page was saved in category 3, so the same word finds nothing there.
  EXPECT_EQ(find(u"islands", 3), Ids{});
}

TEST_F(DataTasksE2E, BackupInOrderCancelLeavesNoFileAndRestoreBringsItBack) {
  const int32_t trip = AddCat("Trip");
  const int32_t day = AddCat("Day one", trip);
  ASSERT_TRUE(trip && day);
  TItemData top = Page("Harbour", "http://example.com/harbour.html", "<p>harbour</p>");
  // Only this page has a thumbnail, so the backup holds six entries: info.txt, two pages.dat, two
  // archives and one picture.
  top.thumbnail = "\xFF\xD8\xFF thumb";
  ASSERT_TRUE(SavePage(trip, top));
  ASSERT_TRUE(SavePage(day, Page("Market", "http://example.com/market.html", "<p>market</p>")));

  const std::string zqb = home.root() + "/trip.zqb";
  TJSONData backup;
  backup.AddInteger(u"catId", trip);
  backup.AddArray(u"catIds", CatsArray({trip}));
  backup.AddBoolean(u"withSubCats", true);
  backup.AddStr(u"fileName", zqb);
  auto ended = PollToEnd("nextbackup", Start("startbackup", backup));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->GetInteger(u"result", -1), 0);
  EXPECT_EQ(ended->GetInteger(u"progress", -1), 100);
  ASSERT_TRUE(fs::exists(zqb));

  // info.txt, the subcategory's pages.dat, the category's, then the items
  // of the subcategory before those of the category, each archive followed
  // by its thumbnail; all stored.
  std::vector<std::string> entries;
  {
    // zipinfo -1 prints one bare name per line, in the order of the archive's directory, so the
    // lines can be compared by position.
    const std::string listing = RunCommand("zipinfo -1 '" + zqb + "' 2>/dev/null");
    size_t start = 0;
    while (start < listing.size()) {
      size_t end = listing.find('\n', start);
      if (end == std::string::npos) end = listing.size();
      if (end > start) entries.push_back(listing.substr(start, end - start));
      start = end + 1;
    }
  }
  ASSERT_EQ(entries.size(), 6u) << RunCommand("zipinfo '" + zqb + "'");
  EXPECT_EQ(entries[0], "info.txt");
  // Takes the folder name with its backslash. Without one, find gives npos, and npos + 1 is 0, so
  // sub would be empty; the check for a size above 1 catches that.
  const std::string sub = entries[1].substr(0, entries[1].find('\\') + 1);
  EXPECT_EQ(entries[1], sub + "pages.dat");
  EXPECT_GT(sub.size(), 1u);
  EXPECT_EQ(entries[2], "pages.dat");
  EXPECT_EQ(entries[3].substr(0, sub.size()), sub);
  EXPECT_EQ(entries[3].substr(entries[3].size() - 4), ".zqa");
  EXPECT_EQ(entries[4].substr(entries[4].size() - 4), ".zqa");
  // The thumbnail has the name of its archive with only the ending changed, from ".zqa" to ".jpg",
  // and comes straight after it.
  EXPECT_EQ(entries[5], entries[4].substr(0, entries[4].size() - 4) + ".jpg");
  // grep -c prints the number of matching lines and a line break, so all six entries must be
  // stored without compression.
  EXPECT_EQ(RunCommand("zipinfo '" + zqb + "' | grep -c ' stor '"), "6\n");

  // Restored under category 2: a new "Trip" with its subcategory and items.
  TJSONData restore;
  restore.AddStr(u"fileName", zqb);
  restore.AddInteger(u"catId", 2);
  auto restored = PollToEnd("nextrestore", Start("restore", restore));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->GetInteger(u"result", -1), 0);
  const int32_t newCat = restored->GetInteger(u"catId");
  ASSERT_GT(newCat, 10);
  ASSERT_NE(newCat, trip);
  // Titles are listed for the category alone, so "Market", which lies in the subcategory, is not
  // among them.
  EXPECT_EQ(ItemTitles(newCat), (std::vector<std::u16string>{u"Harbour"}));
  TJSONData tree;
  auto cats = Data("getcats", tree);
  ASSERT_TRUE(cats);
  const std::string text = cats->stringify();
  EXPECT_EQ(std::count(text.begin(), text.end(), 'D') >= 2, true);
  // Counts the quoted name in the tree: once for the category backed up and once for its restored
  // copy. Moving at on by one after a hit keeps find from returning the same place again.
  size_t found = 0, at = 0;
  while ((at = text.find("\"Day one\"", at)) != std::string::npos) ++found, ++at;
  EXPECT_EQ(found, 2u) << text;

  // A big backup cancelled while it runs leaves neither file nor part.
  const int32_t big = AddCat("Big");
  TItemData heavy = Page("Heavy", "http://example.com/heavy.html", "<p>heavy</p>");
  // 4 << 20 is 4 MiB. With the 24 copies made below, the category holds 25 such items, about 100
  // MiB that do not compress, so the backup is still running when the cancel arrives.
  heavy.content.files.push_back(ContentFile("http://example.com/noise.bin",
                                            "application/octet-stream", RandomBytes(4 << 20, 7)));
  ASSERT_TRUE(SavePage(big, heavy));
  TJSONData dup;
  dup.AddArray(u"itemIds", IdsArray(std::vector(24, ItemIds(big)[0])));
  dup.AddInteger(u"newParentId", big);
  ASSERT_TRUE(PollToEnd("nextcopy", Start("startcopy", dup)));
  const std::string bigZqb = home.root() + "/big.zqb";
  // A file already stands under the target name, which shows whether a cancelled backup touches
  // it.
  std::ofstream(bigZqb) << "an older backup";
  TJSONData large;
  large.AddInteger(u"catId", big);
  large.AddArray(u"catIds", CatsArray({big}));
  large.AddStr(u"fileName", bigZqb);
  const int32_t taskId = Start("startbackup", large);
  ASSERT_GT(taskId, 0);
  TJSONData cancel;
  cancel.AddBoolean(u"cancel", true);
  // The cancel goes with the first poll already, so the backup has little time to finish before
  // it.
  auto cancelled = PollToEnd("nextbackup", taskId, nullptr, &cancel);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->GetBoolean(u"ended"));
  // The default of 100 makes a reply without progress fail the check as well.
  EXPECT_LT(cancelled->GetInteger(u"progress", 100), 100) << "the backup ended before the cancel";
  // The older file of that name is untouched, and no part is left beside it.
  for (const std::string& file : FilesUnder(home.root())) {
    // Looks for the name anywhere in the path, so a part file named after the target with
    // something added would be found and fail the comparison.
    if (file.find("big.zqb") != std::string::npos) {
      EXPECT_EQ(file, bigZqb);
    }
  }
  std::ifstream older(bigZqb);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "an older backup");

  // Top categories that hold nothing of their own are not backed up: the
  // root and the search results fail at once and write no file.
  for (const int32_t top : {1, 5}) {
    // Each round has a file name of its own, so one category's result cannot hide the other's.
    const std::string file = home.root() + "/top" + std::to_string(top) + ".zqb";
    TJSONData empty;
    empty.AddInteger(u"catId", top);
    empty.AddArray(u"catIds", CatsArray({top}));
    empty.AddBoolean(u"withSubCats", true);
    empty.AddStr(u"fileName", file);
    auto refused = PollToEnd("nextbackup", Start("startbackup", empty));
    ASSERT_TRUE(refused) << top;
    EXPECT_EQ(refused->GetInteger(u"result", -1), 1) << top;
    EXPECT_FALSE(fs::exists(file)) << top;
  }

  // A backup into a folder that does not exist fails and writes nothing.
  TJSONData nowhere;
  nowhere.AddInteger(u"catId", trip);
  nowhere.AddArray(u"catIds", CatsArray({trip}));
  nowhere.AddStr(u"fileName", home.root() + "/missing/folder/x.zqb");
  TJSONData moveOn;
  moveOn.AddBoolean(u"moveOn", true);
  auto failed = PollToEnd("nextbackup", Start("startbackup", nowhere), nullptr, &moveOn);
  ASSERT_TRUE(failed);
  // The same result as for the refused top categories, and it must come as an ordinary end of the
  // task: a failed poll would have given null.
  EXPECT_EQ(failed->GetInteger(u"result", -1), 1);
}

TEST_F(DataTasksE2E, BackupOfASelectionAndItsRestore) {
  const int32_t box = AddCat("Box");
  const int32_t inner = AddCat("Inner", box);
  ASSERT_TRUE(box && inner);
  for (const char* title : {"One", "Two", "Three"})
    ASSERT_TRUE(SavePage(box, Page(title, std::string("http://example.com/") + title, "<p>x</p>")));
  ASSERT_TRUE(SavePage(inner, Page("Deep", "http://example.com/deep", "<p>d</p>")));
  const auto ids = ItemIds(box);
  ASSERT_EQ(ids.size(), 3u);

  // Two items and the subcategory: the items' records in one pages.dat at
  // the root, the subcategory under its folder name.
  const std::string zqb = home.root() + "/selection.zqb";
  TJSONData backup;
  backup.AddInteger(u"catId", box);
  // Leaves out the second page, "Two", so the backup is a true selection and not the whole
  // category.
  backup.AddArray(u"itemIds", IdsArray({ids[0], ids[2]}));
  backup.AddArray(u"catIds", CatsArray({inner}));
  backup.AddStr(u"fileName", zqb);
  TJSONData moveOn;
  moveOn.AddBoolean(u"moveOn", true);
  auto ended = PollToEnd("nextbackup", Start("startbackup", backup), nullptr, &moveOn);
  ASSERT_TRUE(ended);
  ASSERT_EQ(ended->GetInteger(u"result", -1), 0);
  const std::string listing = RunCommand("zipinfo -1 '" + zqb + "' 2>/dev/null");
  std::vector<std::string> entries;
  // The listing ends with a line break, so after the last name start equals the size and the loop
  // stops without adding an empty entry.
  for (size_t start = 0, end; start < listing.size(); start = end + 1) {
    end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    entries.push_back(listing.substr(start, end - start));
  }
  // info.txt, two pages.dat and three archives. The order differs from the backup of a whole
  // category: here the records and items at the root come before those of the subcategory.
  ASSERT_EQ(entries.size(), 6u) << listing;
  EXPECT_EQ(entries[0], "info.txt");
  EXPECT_EQ(entries[1], "pages.dat");
  const std::string sub = entries[2].substr(0, entries[2].find('\\') + 1);
  EXPECT_EQ(entries[2], sub + "pages.dat");
  EXPECT_EQ(entries[3].find('\\'), std::string::npos);
  EXPECT_EQ(entries[4].find('\\'), std::string::npos);
  EXPECT_EQ(entries[5].substr(0, sub.size()), sub);

  TJSONData restore;
  restore.AddStr(u"fileName", zqb);
  restore.AddInteger(u"catId", 2);
  auto restored = PollToEnd("nextrestore", Start("restore", restore));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->GetInteger(u"result", -1), 0);
  const int32_t made = restored->GetInteger(u"catId");
  // Both selected pages come back in their stored order, and "Two" must be missing.
  EXPECT_EQ(ItemTitles(made), (std::vector<std::u16string>{u"One", u"Three"}));
  TJSONData tree;
  const std::string cats = Data("getcats", tree)->stringify();
  // The restored category takes the clash title of a new category, and its
  // subcategory comes back from its own record.
  EXPECT_NE(cats.find("\"Box1\""), std::string::npos) << cats;
  // The first and the last place of the name differ only if it occurs at least twice: the original
  // subcategory and the restored one.
  EXPECT_NE(cats.find("\"Inner\""), cats.rfind("\"Inner\"")) << cats;
}

TEST_F(DataTasksE2E, CraftedBackupWritesNothingOutsideTheBase) {
  const std::string evil = home.root() + "/evil.zqb";
  {
    TZipFile zip;
    zip.Open(Utf8ToWide(evil), TZipMode::zmWrite);
    // A proper info.txt is there, so what gets this file refused is the names that follow: one
    // climbs with "..", one is an absolute path and one starts with a drive letter.
    zip.Add(std::string("Evil"), u"info.txt", TZipCompression::zcStored);
    zip.Add(std::string("x"), u"..\\..\\evil1.txt", TZipCompression::zcStored);
    zip.Add(std::string("x"), u"/tmp/evil2.txt", TZipCompression::zcStored);
    zip.Add(std::string("x"), u"C:\\evil3.txt", TZipCompression::zcStored);
    zip.Close();
  }
  const std::string notZip = home.root() + "/text.zqb";
  std::ofstream(notZip) << "just text";
  const std::string noInfo = home.root() + "/noinfo.zqb";
  {
    TZipFile zip;
    zip.Open(Utf8ToWide(noInfo), TZipMode::zmWrite);
    // The reverse case: an entry name with nothing wrong in it, but no info.txt.
    zip.Add(std::string("x"), u"pages.dat", TZipCompression::zcStored);
    zip.Close();
  }
  // Entry names with a line break or another control character.
  const std::string controls = home.root() + "/controls.zqb";
  {
    TZipFile zip;
    zip.Open(Utf8ToWide(controls), TZipMode::zmWrite);
    zip.Add(std::string("Controls"), u"info.txt", TZipCompression::zcStored);
    zip.Add(std::string("x"), u"pages.dat", TZipCompression::zcStored);
    zip.Add(std::string("x"), u"line\nbreak.zqa", TZipCompression::zcStored);
    zip.Add(std::string("x"), u"bell\x01.jpg", TZipCompression::zcStored);
    zip.Close();
  }
  // An entry that fails its checksum while it is unpacked.
  const std::string damaged = home.root() + "/damaged.zqb";
  {
    TZipFile zip;
    zip.Open(Utf8ToWide(damaged), TZipMode::zmWrite);
    zip.Add(std::string("Damaged"), u"info.txt", TZipCompression::zcStored);
    // Stored, not compressed, so the text stands as it is in the file and can be found by a plain
    // search.
    zip.Add(std::string("hello stored world"), u"pages.dat", TZipCompression::zcStored);
    zip.Close();
    // Changes one byte, "hello" to "Hello". The length stays the same and the archive can still be
    // read, but the checksum written with the entry no longer fits. The seek is also what lets the
    // stream go from reading to writing. The stream closes at the end of the block, which writes
    // the byte out before the restore starts.
    std::fstream bytes(damaged, std::ios::in | std::ios::out | std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(bytes)), {});
    const size_t at = all.find("hello stored world");
    ASSERT_NE(at, std::string::npos);
    bytes.seekp(static_cast<std::streamoff>(at));
    bytes.put('H');
  }
  TJSONData before;
  // The tree as text, taken before any restore. Each comparison with it shows that no category was
  // added, renamed or removed.
  const std::string catsBefore = Data("getcats", before)->stringify();
  {
    TJSONData restore;
    restore.AddStr(u"fileName", damaged);
    restore.AddInteger(u"catId", 2);
    auto ended = PollToEnd("nextrestore", Start("restore", restore));
    ASSERT_TRUE(ended);
    // Result 1, not the 2 of the files below: this one passes the first look and fails only while
    // it is being unpacked.
    EXPECT_EQ(ended->GetInteger(u"result", -1), 1);
    // Neither the category record nor its folder is left.
    TJSONData cats;
    EXPECT_EQ(Data("getcats", cats)->stringify(), catsBefore);
    for (const std::string& file : FilesUnder(basePath + "/Data"))
      EXPECT_EQ(file.find("Damaged"), std::string::npos) << file;
  }
  for (const std::string& file : {evil, notZip, noInfo, controls}) {
    TJSONData restore;
    restore.AddStr(u"fileName", file);
    restore.AddInteger(u"catId", 2);
    auto ended = PollToEnd("nextrestore", Start("restore", restore));
    ASSERT_TRUE(ended) << file;
    // All four are refused with the same result, whether the file is no archive, lacks info.txt or
    // has a bad entry name.
    EXPECT_EQ(ended->GetInteger(u"result", -1), 2) << file;
  }
  // The search starts at the home folder, above the base, so a file that got out of the base still
  // shows. The crafted archive itself has "evil" in its name and is let through. The absolute path
  // lies outside the home and is checked on its own.
  for (const std::string& file : FilesUnder(home.root())) {
    EXPECT_EQ(file.find("evil") != std::string::npos && file != evil, false) << file;
    EXPECT_EQ(file.find_first_of("\n\x01"), std::string::npos) << file;
  }
  EXPECT_FALSE(fs::exists("/tmp/evil2.txt"));
  TJSONData after;
  EXPECT_EQ(Data("getcats", after)->stringify(), catsBefore);
}

// Files that belong to no item are not the check's to delete: they stay.
TEST_F(DataTasksE2E, CheckAdoptsAHandCopiedArchiveAndKeepsFilesNoItemNames) {
  const int32_t cat = AddCat("Checked");
  ASSERT_TRUE(SavePage(cat, Page("Kept page", "http://example.com/kept.html", "<p>k</p>")));
  std::string folder, archive;
  // One page was saved, so the one archive under the base is that page's.
  for (const std::string& file : FilesUnder(basePath)) {
    if (file.size() > 4 && file.substr(file.size() - 4) == ".zqa") archive = file;
  }
  ASSERT_FALSE(archive.empty());
  folder = fs::path(archive).parent_path().string() + "/";
  // A true copy of the archive under a name that no item record has: this is what the check has to
  // take in.
  fs::copy_file(archive, folder + "hand copied.zqa");
  std::ofstream(folder + "notes.txt") << "stray";
  // A picture without an archive of the same name, so it is no item's thumbnail.
  std::ofstream(folder + "xyz.jpg") << "orphan";

  // The temporary object lives until the end of the full expression, long enough for Start, which
  // takes a reference and adds the ids to it.
  auto ended = PollToEnd("nextcheck", Start("checkbase", *std::make_unique<TJSONData>()));
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->GetBoolean(u"ended"));
  // The last poll counts what was repaired: the one archive adopted.
  EXPECT_EQ(ended->GetInteger(u"adopted", -1), 1);
  EXPECT_EQ(ended->GetInteger(u"dropped", -1), 0);
  EXPECT_EQ(ended->GetInteger(u"filled", -1), 0);
  EXPECT_EQ(ended->GetInteger(u"folders", -1), 0);
  const auto titles = ItemTitles(cat);
  // The adopted copy takes its title from the archive, not from its file name, so the same title
  // appears twice.
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Kept page", u"Kept page"}));
  EXPECT_TRUE(fs::exists(folder + "hand copied.zqa"));
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_TRUE(fs::exists(folder + "notes.txt"));
  EXPECT_TRUE(fs::exists(folder + "xyz.jpg"));
}

TEST_F(DataTasksE2E, MoveBaseWithProgressAndRefusedTargets) {
  const int32_t cat = AddCat("Moving");
  ASSERT_TRUE(SavePage(cat, Page("Travelling", "http://example.com/t.html", "<p>t</p>")));
  // Returns the result of a whole move, or -1 when the task came to no proper end or gave no
  // result.
  auto move = [&](const std::string& path, std::vector<int32_t>* progress = nullptr) {
    TJSONData params;
    params.AddStr(u"path", path);
    auto ended = PollToEnd("nextmovebase", Start("movebase", params), progress);
    return ended ? ended->GetInteger(u"result", -1) : -1;
  };
  // The slashes at the end go, so that the paths built below have single separators and the first
  // target is the plain path of the base.
  std::string oldPath = basePath;
  while (!oldPath.empty() && oldPath.back() == '/') oldPath.pop_back();
  // Three targets that overlap with the base are refused alike: the base itself, a folder inside
  // it and the folder above it.
  EXPECT_EQ(move(oldPath), 3);
  EXPECT_EQ(move(oldPath + "/Data/inside"), 3);
  EXPECT_EQ(move(home.root()), 3);  // the folder above the base
  const std::string other = home.root() + "/OtherBase";
  fs::create_directories(other);
  std::ofstream(other + "/cats.dat") << "Stream 1.2 File\n";
  // A folder that already has a cats.dat is refused with another result than the overlapping ones,
  // and the base must still be in its old place afterwards.
  EXPECT_EQ(move(other), 7);
  EXPECT_TRUE(fs::exists(oldPath + "/Data"));
  // A folder of the user's with a "Data" folder of its own is no target.
  const std::string users = home.root() + "/Projects";
  fs::create_directories(users + "/Data");
  std::ofstream(users + "/Data/thesis.txt") << "years of work";
  EXPECT_EQ(move(users), 7);
  EXPECT_TRUE(fs::exists(users + "/Data/thesis.txt"));

  // The parent folder "Moved" does not exist yet; the move has to make it.
  const std::string target = home.root() + "/Moved/base";
  std::vector<int32_t> progress;
  EXPECT_EQ(move(target, &progress), 0);
  EXPECT_TRUE(fs::exists(target + "/cats.dat"));
  EXPECT_TRUE(fs::exists(target + "/Data"));
  EXPECT_FALSE(fs::exists(oldPath + "/Data"));
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  // A fast move may end before a poll has seen any progress, so the last value is checked only if
  // there is one. It is 90 here, while the move between file systems ends at 99.
  if (!progress.empty()) {
    EXPECT_EQ(progress.back(), 90);
  }
  // The base is served from its new place under the same id.
  EXPECT_EQ(ItemTitles(cat), (std::vector<std::u16string>{u"Travelling"}));
  TJSONData settings;
  auto sets = Data("getsettings", settings);
  ASSERT_TRUE(sets);
  EXPECT_NE(sets->stringify().find("Moved/base"), std::string::npos) << sets->stringify();
}

TEST_F(DataTasksE2E, MoveBaseAcrossFileSystemsCopies) {
  struct stat here {
  }, there{};
  // A rename cannot cross from one device to another, so differing device numbers force the copy
  // this test is about. Where both paths are on one file system, or /dev/shm is missing or not
  // writable, there is nothing to test.
  if (stat(home.root().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to move to";
  }
  // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
  // X's.
  char pattern[] = "/dev/shm/sorvane-move-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string shm = pattern;
  // This folder lies outside the temporary home, so it needs a cleanup of its own. The destructor
  // also runs when an ASSERT leaves the test early, and the error code keeps remove_all from
  // throwing out of it.
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{shm};
  const int32_t cat = AddCat("Far");
  ASSERT_TRUE(SavePage(cat, Page("Far page", "http://example.com/f.html", "<p>f</p>")));
  std::string oldPath = basePath;
  while (!oldPath.empty() && oldPath.back() == '/') oldPath.pop_back();
  TJSONData params;
  params.AddStr(u"path", shm + "/base");
  std::vector<int32_t> progress;
  auto ended = PollToEnd("nextmovebase", Start("movebase", params), &progress);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->GetInteger(u"result", -1), 0);
  EXPECT_EQ(ended->GetInteger(u"progress", -1), 99);
  EXPECT_TRUE(fs::exists(shm + "/base/cats.dat"));
  // After the copy the old data must be gone: it is a move, even though the files were copied.
  EXPECT_FALSE(fs::exists(oldPath + "/Data"));
  EXPECT_EQ(ItemTitles(cat), (std::vector<std::u16string>{u"Far page"}));
}

TEST_F(DataTasksE2E, ExtractImagesWritesSharedPicturesOnceAndNumbersClashes) {
  const int32_t cat = AddCat("Pictures");
  // The same bytes go into two pages under different names, and other bytes into a third page
  // under the first name. That sets sameness of content against sameness of name.
  const std::string shared = PngLike(1);
  const std::string different = PngLike(2);
  TItemData first = Page("First", "http://a.example/one.html", "<img src=\"photo.png\">");
  first.content.files.push_back(ContentFile("http://a.example/img/photo.png", "image/png", shared));
  TItemData second = Page("Second", "http://b.example/two.html", "<img src=\"copy.png\">");
  // Comes without a content type and with a query after the name, but the bytes are those of the
  // first page's picture.
  second.content.files.push_back(ContentFile("http://b.example/other/copy.png?x=1", "", shared));
  TItemData third = Page("Third", "http://c.example/three.html", "<img src=\"photo.png\">");
  third.content.files.push_back(ContentFile("http://c.example/photo.png", "image/png", different));
  // The list holds references, so the three items are not copied to be looped over.
  for (const TItemData& item : {std::cref(first), std::cref(second), std::cref(third)})
    ASSERT_TRUE(SavePage(cat, item));

  const std::string out = home.root() + "/pictures";
  fs::create_directories(out);
  TJSONData params;
  params.AddArray(u"catIds", CatsArray({cat}));
  params.AddStr(u"path", out);
  params.AddBoolean(u"extractImages", true);
  auto ended = PollToEnd("nextextractimages", Start("startextractimages", params));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->GetInteger(u"result", -1), 0);
  // A directory is read in no fixed order, so the names go into a set before they are compared.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename());
  // Three files in, two out: the second page's picture is already there as photo.png, so no
  // copy.png appears. The third has other bytes under a name already taken and gets the number.
  EXPECT_EQ(names, (std::set<std::string>{"photo.png", "photo(1).png"}));
}

}  // namespace
}  // namespace sorvane
