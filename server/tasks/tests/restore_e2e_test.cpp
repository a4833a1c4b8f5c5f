// Restores through the real zqserv: what the backup holds of the category
// itself comes back, an archive the backup has no record of is kept, and a
// server killed while it unpacks a backup leaves no part of it in the base.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/zip_file.h"
#include "support/server_process.h"
#include "support/stored_items.h"
#include "support/test_files.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ExchangeTcp;
using testing::FilesUnder;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

// The size test comes first because the lengths are unsigned: for "a" and ".zqa", 1 - 4 would wrap
// to a huge position. The && stops before that subtraction.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names in the base's own folder that a restore unpacks into.
std::vector<std::string> StagingFolders(const std::string& basePath) {
  std::vector<std::string> found;
  // With an error code given, a folder that can't be opened yields an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(basePath, ec)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can match only at the start, so this is a prefix test. It looks at
    // names alone: a file or a link with the prefix would be listed too.
    if (name.rfind(".zqrestore", 0) == 0) found.push_back(name);
  }
  return found;
}

// Runs a server process of its own for each test, on a fresh base in a temporary home. Tests speak
// to it through Data, which adds the client and base ids to a request. Long tasks go through
// Start, which gives a task id, and PollToEnd, which asks until the task is over. A test that
// starts the server again must also renew clientId through AddClient; baseId and basePath stay as
// they were.
class RestoreE2E : public ::testing::Test {
 protected:
  // The order matters: newbase already needs the client id, and baseId is still empty at that
  // point, so Data sends the request without one. A reply without a result reads as -1 and fails
  // the setup.
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << "zqserv did not come up";
    clientId = AddClient();
    ASSERT_FALSE(clientId.empty());
    TJSONData params;
    params.AddStr(u"path", home.root() + "/Base");
    auto data = Data("newbase", params);
    ASSERT_TRUE(data && data->GetInteger(u"result", -1) == 0);
    basePath = data->GetStr(u"path");
    // The tests append folder names straight to basePath, so it has to end in a slash.
    if (!EndsWith(basePath, "/")) basePath += "/";
    baseId = data->GetStr(u"baseId");
    ASSERT_FALSE(baseId.empty());
  }

  // Bypasses Data, which would send a client id that does not exist yet. The new id is only
  // returned, not stored: the caller assigns it to clientId. Empty on failure.
  std::string AddClient() {
    auto reply =
        ReplyJSON(ExchangeTcp(server.port(), RequestMessage("request", "addclient", "{}")));
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    return reply->GetObject(u"data")->GetStr(u"clientId");
  }

  // The reply's data; null when the request failed.
  std::unique_ptr<TJSONData> Data(std::string_view name, TJSONData& params) {
    // The ids are written into the caller's own object, so callers build new params for each
    // request.
    params.AddStr(u"clientId", clientId);
    // No base id goes out before there is a base, and one the caller has set itself is left alone.
    if (!baseId.empty() && !params.IsName(u"baseId")) params.AddStr(u"baseId", baseId);
    auto reply =
        ReplyJSON(ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
    if (!reply || reply->GetStr(u"result") != "ok") return nullptr;
    TJSONData* data = reply->GetObject(u"data");
    // The data belongs to reply, which ends with this method, hence the clone. An "ok" without
    // data becomes an empty object, so that null keeps the one meaning of a failed request.
    return data ? data->clone() : std::make_unique<TJSONData>();
  }

  // Gives 0 when the request fails or the reply has no id; callers compare with a higher number.
  int32_t AddCat(const std::string& name, int32_t parentId = 0) {
    TJSONData params;
    params.AddInteger(u"parentId", parentId);
    params.AddStr(u"name", name);
    auto data = Data("addcat", params);
    return data ? data->GetInteger(u"catId", 0) : 0;
  }

  // The title also forms the address and the text of the page, so pages with different titles
  // differ in all three.
  bool SavePage(int32_t catId, const std::string& title) {
    const TItemData item = testing::PageItem("http://example.com/" + title + ".html",
                                             "<p>" + title + "</p>", Utf8ToWide(title));
    TJSONData params;
    params.AddInteger(u"catId", catId);
    params.AddObject(u"itemData", item.ToJSON());
    return Data("savepage", params) != nullptr;
  }

  // Cloned because the category is a part of data, which is gone after the return. Null covers
  // both a failed request and a reply without a category.
  std::unique_ptr<TJSONData> GetCat(int32_t catId) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    auto data = Data("getcat", params);
    TJSONData* cat = data ? data->GetObject(u"cat") : nullptr;
    return cat ? cat->clone() : nullptr;
  }

  std::vector<std::u16string> ItemTitles(int32_t catId) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    return testing::ItemTitlesOf(Data("getitems", params).get());
  }

  // Every category below parent as (id, item count).
  std::vector<std::pair<int32_t, int32_t>> ChildCats(int32_t parent) {
    std::vector<std::pair<int32_t, int32_t>> found;
    TJSONData params;
    auto data = Data("getcats", params);
    if (data) Collect(data->GetObject(u"cats"), parent, found);
    return found;
  }

  // Walks the whole tree, as parent may sit at any depth, but takes just the categories whose
  // parentId is parent itself: a grandchild is visited and not added. A null list ends the
  // recursion, and a missing itemCount is recorded as -1, which equals no real count.
  static void Collect(const TJSONData* cats, int32_t parent,
                      std::vector<std::pair<int32_t, int32_t>>& found) {
    for (int32_t i = 0; cats != nullptr && i < cats->count(); ++i) {
      const TJSONData* cat = cats->GetObject(i);
      if (cat->GetInteger(u"parentId", -1) == parent)
        found.emplace_back(cat->GetInteger(u"catId"), cat->GetInteger(u"itemCount", -1));
      Collect(cat->GetObject(u"children"), parent, found);
    }
  }

  // A task that could not be started gives 0. Backup and Restore hand that on to the poll and rely
  // on their -1 default to turn an answer without a result into a failure.
  int32_t Start(std::string_view name, TJSONData& params) {
    auto data = Data(name, params);
    return data ? data->GetInteger(u"taskId", 0) : 0;
  }

  // Returns the last reply once the task has ended or the server no longer knows it, so a reply
  // from here need not hold a result. Null means a failed poll or 120 seconds without an end.
  std::unique_ptr<TJSONData> PollToEnd(std::string_view poll, int32_t taskId,
                                       TJSONData* extra = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Built anew in each round, since Data adds its ids to the object; extra itself stays
      // unchanged and can be copied again.
      TJSONData params;
      if (extra != nullptr) params.assign(*extra);
      params.AddInteger(u"taskId", taskId);
      auto data = Data(poll, params);
      if (!data) return nullptr;
      if (!data->GetBoolean(u"foundTask") || data->GetBoolean(u"ended")) return data;
      std::this_thread::sleep_for(20ms);
    }
    return nullptr;
  }

  bool Backup(int32_t catId, const std::string& file) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    // Array elements are added under an empty name. The array is then moved into params, so ids
    // must not be used after that.
    auto ids = std::make_unique<TJSONData>(jsArray);
    ids->AddInteger(u"", catId);
    params.AddArray(u"catIds", std::move(ids));
    params.AddBoolean(u"withSubCats", true);
    params.AddStr(u"fileName", file);
    TJSONData moveOn;
    moveOn.AddBoolean(u"moveOn", true);
    auto ended = PollToEnd("nextbackup", Start("startbackup", params), &moveOn);
    return ended && ended->GetInteger(u"result", -1) == 0;
  }

  // The restore's result and the new category's id.
  std::pair<int32_t, int32_t> Restore(const std::string& file, int32_t parent = 2) {
    TJSONData params;
    params.AddStr(u"fileName", file);
    params.AddInteger(u"catId", parent);
    auto ended = PollToEnd("nextrestore", Start("restore", params));
    // Without a final reply the pair is -1, which is not the success value 0, and 0 for no
    // category.
    if (!ended) return {-1, 0};
    return {ended->GetInteger(u"result", -1), ended->GetInteger(u"catId", 0)};
  }

  // True says that the polling came to an end, not what the check found.
  bool CheckBase() {
    TJSONData params;
    auto ended = PollToEnd("nextcheck", Start("checkbase", params));
    return ended != nullptr;
  }

  // Members are destroyed in reverse order, so server goes before home, the folder that holds its
  // base.
  platform::testing::TempHome home;
  ServerProcess server;
  std::string clientId, baseId, basePath;
};

TEST_F(RestoreE2E, TheCategoryGetsItsCommentDateIconAndSortBack) {
  const int32_t trip = AddCat("Trip");
  ASSERT_GT(trip, 10);
  ASSERT_TRUE(SavePage(trip, "Harbour"));
  ASSERT_TRUE(SavePage(trip, "Market"));
  TJSONData change;
  change.AddInteger(u"catId", trip);
  TJSONData* cat = change.NewObject(u"cat");
  cat->AddWideStr(u"comment", u"Notes of the trip \u2014 day one");
  cat->AddInteger(u"sortBy", 5);
  cat->AddStr(u"icon", "data:image/png;base64,iVBORw0KGgo=");
  ASSERT_TRUE(Data("changecat", change));
  // Read back from the server instead of taken from the change above, because the date was not set
  // by the test.
  const auto original = GetCat(trip);
  ASSERT_TRUE(original);
  // Makes sure the comment was really stored before the backup; otherwise the comparison after the
  // restore could pass with two empty texts.
  ASSERT_EQ(original->GetWideStr(u"comment"), u"Notes of the trip \u2014 day one");
  const std::string zqb = home.root() + "/trip.zqb";
  ASSERT_TRUE(Backup(trip, zqb));

  // Later than the category was made, so that a date of now shows.
  std::this_thread::sleep_for(1100ms);
  const auto [result, made] = Restore(zqb);
  ASSERT_EQ(result, 0);
  ASSERT_GT(made, trip);
  const auto restored = GetCat(made);
  ASSERT_TRUE(restored);
  // The original still holds the name "Trip", so the restored category is expected with a 1 added
  // to it.
  EXPECT_EQ(restored->GetWideStr(u"title"), u"Trip1");
  EXPECT_EQ(restored->GetWideStr(u"comment"), original->GetWideStr(u"comment"));
  EXPECT_EQ(restored->GetDate(u"date"), original->GetDate(u"date"));
  EXPECT_EQ(restored->GetStr(u"icon"), original->GetStr(u"icon"));
  EXPECT_EQ(restored->GetInteger(u"sortBy", -1), 5);
  EXPECT_EQ(ItemTitles(made).size(), 2u);

  // Stored so: the same after the server was started again.
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  ASSERT_TRUE(server.Start());
  // The new server process gets a new registration, and Data sends that id from here on.
  clientId = AddClient();
  const auto reread = GetCat(made);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->GetWideStr(u"comment"), original->GetWideStr(u"comment"));
  EXPECT_EQ(reread->GetDate(u"date"), original->GetDate(u"date"));
}

TEST_F(RestoreE2E, AnArchiveTheBackupHasNoRecordOfIsKept) {
  const int32_t kept = AddCat("Kept");
  const int32_t other = AddCat("Other");
  ASSERT_TRUE(SavePage(kept, "Recorded"));
  ASSERT_TRUE(SavePage(other, "Unrecorded"));
  const std::string keptZqb = home.root() + "/kept.zqb";
  const std::string otherZqb = home.root() + "/other.zqb";
  ASSERT_TRUE(Backup(kept, keptZqb));
  ASSERT_TRUE(Backup(other, otherZqb));

  // The backup of "Kept" with the archive of "Other"'s page added, whose
  // record is in no pages.dat of it.
  const std::string mixed = home.root() + "/mixed.zqb";
  std::string stray;
  {
    TZipFile from;
    from.Open(Utf8ToWide(keptZqb), TZipMode::zmRead);
    TZipFile extra;
    extra.Open(Utf8ToWide(otherZqb), TZipMode::zmRead);
    TZipFile to;
    to.Open(Utf8ToWide(mixed), TZipMode::zmWrite);
    for (const std::u16string& name : from.FileNames())
      to.Add(from.Read(name), name, TZipCompression::zcStored);
    for (const std::u16string& name : extra.FileNames()) {
      // Only the archive is taken over. Copying the other entries as well would bring the record
      // along, and the page would no longer be unrecorded.
      if (!EndsWith(WideToUtf8(name), ".zqa")) continue;
      stray = WideToUtf8(name);
      to.Add(extra.Read(name), name, TZipCompression::zcStored);
    }
    // A zip keeps its directory at its end, so the file has to be closed before the restore reads
    // it.
    to.Close();
    from.Close();
    extra.Close();
  }
  // With an empty name the search below would look for "/" alone and prove nothing.
  ASSERT_FALSE(stray.empty());

  const auto [result, made] = Restore(mixed);
  ASSERT_EQ(result, 0);
  ASSERT_GT(made, 10);
  // In "Other" and in the restored category.
  EXPECT_EQ(FilesUnder(basePath, "/" + stray).size(), 2u)
      << "the archive of the page without a record is gone";
  // The check of the restore takes it for an item of the category.
  auto titles = ItemTitles(made);
  // Sorted, so that the order in which the server lists the items does not matter.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Recorded", u"Unrecorded"}));
}

TEST_F(RestoreE2E, AServerKilledWhileItRestoresLeavesNoHalfRestoredCategory) {
  const int32_t many = AddCat("Many");
  ASSERT_GT(many, 10);
  // Enough pages that the restore is likely still unpacking when the kill arrives.
  constexpr int kPages = 500;
  for (int i = 0; i < kPages; ++i) ASSERT_TRUE(SavePage(many, "Page " + std::to_string(i))) << i;
  const std::string zqb = home.root() + "/many.zqb";
  ASSERT_TRUE(Backup(many, zqb));
  // One archive a page is what the counting below rests on: it subtracts kPages from all archives
  // in the base to get those the restore added.
  ASSERT_EQ(FilesUnder(basePath, ".zqa").size(), static_cast<size_t>(kPages));

  // Killed once the restore has unpacked a part of the archives.
  TJSONData params;
  params.AddStr(u"fileName", zqb);
  params.AddInteger(u"catId", 2);
  ASSERT_GT(Start("restore", params), 0);
  size_t unpacked = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    // With 523 archives in the base, 523 - 500 = 23 are unpacked, which passes the mark of 20 and
    // ends the wait. The subtraction is unsigned, so it needs the 500 originals to stay in place.
    unpacked = FilesUnder(basePath, ".zqa").size() - kPages;
    if (unpacked >= 20) break;
    std::this_thread::sleep_for(1ms);
  }
  // SIGKILL can't be caught, so the server has no chance to tidy up on its way out.
  ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
  server.WaitExit(10s);
  // Counted again after the exit, because the restore went on between the last look and the kill.
  // At 1000 archives all 500 were out, and the test has nothing half done to look at.
  const size_t atKill = FilesUnder(basePath, ".zqa").size() - kPages;
  if (atKill >= static_cast<size_t>(kPages)) GTEST_SKIP() << "the restore ended before the kill";

  ASSERT_TRUE(server.Start());
  clientId = AddClient();
  ASSERT_FALSE(clientId.empty());
  // Runs before the counting, so that the numbers below are those of a base that has been through
  // a check.
  ASSERT_TRUE(CheckBase());
  // The original, and at most a category that holds every page.
  for (const auto& [id, count] : ChildCats(2)) {
    if (id == many) continue;
    EXPECT_EQ(count, kPages) << "a category of " << count << " of " << kPages << " pages";
  }
  // The next restore takes away what the killed one unpacked, and restores
  // all of it.
  EXPECT_FALSE(StagingFolders(basePath).empty());
  const auto [result, made] = Restore(zqb);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ItemTitles(made).size(), static_cast<size_t>(kPages));
  EXPECT_TRUE(StagingFolders(basePath).empty());
}

// Only folders of the restore's own name count as its leftovers.
TEST_F(RestoreE2E, OnlyTheRestoresOwnLeftoversAreRemoved) {
  const int32_t cat = AddCat("Small");
  ASSERT_TRUE(SavePage(cat, "Only"));
  const std::string zqb = home.root() + "/small.zqb";
  ASSERT_TRUE(Backup(cat, zqb));
  // The form that counts is ".zqrestore", digits, a hyphen, digits and a closing "~".
  const std::vector<std::string> leftovers = {".zqrestore999999-1~"};
  // Each of these misses that form in one way: no numbers, one number missing, no "~", no leading
  // dot, a letter among the digits, text after the "~", or another name altogether.
  const std::vector<std::string> others = {".zqrestore~",      ".zqrestore12-~", ".zqrestore-3~",
                                           ".zqrestore12-3",   "zqrestore12-3~", ".zqrestore1a-2~",
                                           ".zqrestore12-3~x", "notes"};
  for (const std::string& name : leftovers) {
    // The file lies one folder down, so the removal has to work through nested content.
    fs::create_directories(basePath + name + "/sub");
    std::ofstream(basePath + name + "/sub/part.zqa") << "part";
  }
  for (const std::string& name : others) {
    fs::create_directories(basePath + name);
    std::ofstream(basePath + name + "/mine.txt") << "mine";
  }
  // A link of the staging name is not one the restore made.
  fs::create_directories(home.root() + "/elsewhere");
  std::ofstream(home.root() + "/elsewhere/mine.txt") << "mine";
  // The name fits the form exactly, so only its being a link can save it. The file behind it shows
  // whether a removal would have followed the link.
  fs::create_directory_symlink(home.root() + "/elsewhere", basePath + ".zqrestore7-7~");

  ASSERT_EQ(Restore(zqb).first, 0);
  for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(basePath + name)) << name;
  for (const std::string& name : others)
    EXPECT_TRUE(fs::exists(basePath + name + "/mine.txt")) << name;
  // is_symlink looks at the link itself, while exists would follow it to the target.
  EXPECT_TRUE(fs::is_symlink(basePath + ".zqrestore7-7~"));
  EXPECT_TRUE(fs::exists(home.root() + "/elsewhere/mine.txt"));
}

}  // namespace
}  // namespace sorvane
