// The saving requests on a real base in a temporary HOME: what they store,
// the change objects each registered client gets and in which order, and how
// failed writes are classified.
#include "server/tasks/saving_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/base64.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/window_endpoint.h"
#include "server/base/base_getters_content.h"
#include "server/base/notifier.h"
#include "server/base/tests/support/file_size_limit.h"
#include "server/base/tests/support/temp_base.h"
#include "server/tasks/params.h"

namespace sorvane {
namespace {

using testing::BookmarkData;
using testing::FileSizeLimit;
using testing::PageData;
using testing::TempBase;

// A 1 x 1 PNG (signature and header are all the readers look at).
std::string TinyPng() {
  static const unsigned char bytes[] = {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0x00,
                                        0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00, 0x00,
                                        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00,
                                        0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89};
  // The length is passed explicitly because the array holds zero bytes. Built from a plain C
  // string, the result would stop at the first zero, after eight bytes.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// The resource addresses are made by appending to the url, so it must end in a slash. The picture
// is listed before the style although the HTML names the style first;
// SavePageStoresItsFilesAndTellsEveryClient checks the stored files by this order.
TItemData PageWithResources(const std::u16string& url) {
  TItemData data =
      PageData(url, u"Small page", "<html><link rel=stylesheet href=s.css><img src=p.png></html>");
  TItemContentFile picture;
  picture.url = url + u"p.png";
  picture.mime = u"image/png";
  picture.data = TinyPng();
  TItemContentFile style;
  style.url = url + u"s.css";
  style.mime = u"text/css";
  style.data = "body { color: red }";
  data.content.files = {picture, style};
  return data;
}

// Two clients, A and B, are registered with one notifier, and requests are run straight on the
// request class without a server. A test runs a request, reads its keys from out, and compares the
// changes each client receives with texts made by Item.
class SavingRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback asks the base for its id when it is called and keeps no copy or pointer of its
    // own, so a test may reopen the base in between.
    notifier.SetCurrentBase([this](std::u16string& id) {
      id = base->BaseId();
      return true;
    });
    // The windows must exist before the clients are registered, since registration takes their
    // handles.
    ASSERT_TRUE(window_a.Create());
    ASSERT_TRUE(window_b.Create());
    notifier.NewClient(window_a.handle(), true, u"A");
    notifier.NewClient(window_b.handle(), true, u"B");
  }

  // Runs one request (as client A unless the body names another) and gives
  // its result text.
  std::string Run(void (TSavingRequests::*method)(), TJSONData& body) {
    // The client id is added to the caller's body, so the body is changed by the run. A body that
    // already names a client keeps it.
    if (!body.IsName(u"clientId")) body.AddWideStr(u"clientId", u"A");
    in = std::make_unique<TInParams>(body.stringify());
    // Both parameter objects are replaced on each run. A test has to read out before its next Run,
    // as the earlier reply is gone after it.
    out = std::make_unique<TOutParams>();
    // The result starts as "ok" and the request overwrites it on failure, so "ok" also covers a
    // request that never touched it.
    std::string result = "ok";
    (TSavingRequests(base.base(), *in, *out, notifier, result).*method)();
    return result;
  }

  // A null pointer leaves the itemData key out altogether, which is how the tests build a request
  // without item data.
  static std::unique_ptr<TJSONData> Body(const TItemData* data) {
    auto body = std::make_unique<TJSONData>();
    if (data != nullptr) body->AddObject(u"itemData", data->ToJSON());
    return body;
  }

  // A client's pending changes as "changeType:itemType:isSelf" with the ids.
  std::vector<std::string> Changes(std::u16string_view client) {
    std::vector<std::string> list;
    // Fetching also empties the client's list. In the bookmark test, A's second call returns the
    // refresh alone and not the earlier save again, so a test can check one request at a time by
    // calling this after each.
    std::unique_ptr<TJSONData> changes = notifier.GetChanges(client);
    // No object at all and an object without entries both come out as an empty list, so the tests
    // needn't tell them apart.
    if (!changes) return list;
    for (int32_t i = 0; i < changes->count(); ++i) {
      const TJSONData* c = changes->GetObject(i);
      // The text is the type number, then self or other, then the item or the category. A change
      // of type 3 on category 12 sent by nobody in particular reads "3 other cat 12".
      std::string text = std::to_string(c->GetInteger(u"changeType"));
      text += c->GetBoolean(u"isSelf") ? " self" : " other";
      // The item id is an array with the category at index 0 and the item at index 1. It is looked
      // for first, so a change carrying both an item and a category is shown by its item.
      if (const TJSONData* id = c->GetObject(u"itemId")) {
        text +=
            " item " + std::to_string(id->GetInteger(0)) + "," + std::to_string(id->GetInteger(1));
      } else if (c->IsName(u"catId")) {
        text += " cat " + std::to_string(c->GetInteger(u"catId"));
      }
      list.push_back(text);
    }
    return list;
  }

  // This must build exactly the same text as Changes does, because the tests compare the two as
  // strings. Item 5 of category 7, sent by the client itself, ends in " self item 7,5" after the
  // type number.
  static std::string Item(const char* self, const TItemId& id, int type = ctAdded) {
    return std::to_string(type) + " " + self + " item " + std::to_string(id.CatId) + "," +
           std::to_string(id.id);
  }

  // The recent categories as JSON text. Tests compare the whole text to prove that nothing moved,
  // or search it for the digits of a category id.
  std::string History() { return base->GetCatsHistory()->stringify(); }

  // The only item of a category's stored order.
  TItemId LastItem(int32_t CatId) {
    // The last entry is taken, so this also finds the newest item when a category already holds
    // others, as long as saving appends to the order. An empty category gives a default id, which
    // the callers catch with IsEmpty.
    const std::vector<int32_t> order = base.ItemOrder(CatId);
    return order.empty() ? TItemId{} : TItemId{CatId, order.back()};
  }

  // The base is declared before the notifier so that it is destroyed after it: the callback set in
  // SetUp reaches the base through this fixture.
  TempBase base;
  TNotifier notifier;
  platform::WindowEndpoint window_a;
  platform::WindowEndpoint window_b;
  std::unique_ptr<TInParams> in;
  // Kept as a member because the request object in Run is a temporary, while tests read the reply
  // after it has gone.
  std::unique_ptr<TOutParams> out;
};

TEST_F(SavingRequestsTest, SavePageStoresItsFilesAndTellsEveryClient) {
  std::u16string name;
  const TItemData page = PageWithResources(u"http://small.example/");
  auto body = Body(&page);
  body->AddInteger(u"catId", kSavedItemsCatId);
  EXPECT_EQ(Run(&TSavingRequests::SavePage, *body), "ok");
  EXPECT_EQ(out->count(), 0);  // a save writes no result key

  const TItemId id = LastItem(kSavedItemsCatId);
  ASSERT_FALSE(id.IsEmpty());
  // One save gives each client its own view: A sent the request and sees "self", B sees "other"
  // for the same item.
  EXPECT_EQ(Changes(u"A"), (std::vector<std::string>{Item("self", id)}));
  EXPECT_EQ(Changes(u"B"), (std::vector<std::string>{Item("other", id)}));
  // A save through a request also puts the target category among the recent ones.
  EXPECT_NE(History().find(std::to_string(kSavedItemsCatId)), std::string::npos);

  // The base is reopened so that the checks below read what reached the disk rather than what was
  // still held in memory.
  base.Reopen();
  std::unique_ptr<TItemData> stored;
  TBase& b = base.base();
  // The getter wants modifiable base data while Data() gives a const reference, hence the cast.
  ASSERT_TRUE(TBaseGettersContent(b, const_cast<TBaseData&>(b.Data())).GetItemData(id, stored));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->MetaData.url, u"http://small.example/");
  EXPECT_EQ(stored->content.MainFile.data, page.content.MainFile.data);
  ASSERT_EQ(stored->content.files.size(), 2u);
  EXPECT_EQ(stored->content.files[0].data, TinyPng());
  EXPECT_EQ(stored->content.files[0].mime, u"image/png");
  EXPECT_EQ(stored->content.files[1].data, "body { color: red }");
}

TEST_F(SavingRequestsTest, APluginSaveIsNobodysOwnChange) {
  const TItemData page = PageData(u"http://p.example/", u"P", "<p>p</p>");
  auto body = Body(&page);
  // Run still sends the request as client A. The flag alone turns A's change from "self" into
  // "other".
  body->AddBoolean(u"fromPlugin", true);
  EXPECT_EQ(Run(&TSavingRequests::SavePage, *body), "ok");
  // The body names no category, and the page lands in the saved items: that is the default target.
  const TItemId id = LastItem(kSavedItemsCatId);
  EXPECT_EQ(Changes(u"A"), (std::vector<std::string>{Item("other", id)}));
  EXPECT_EQ(Changes(u"B"), (std::vector<std::string>{Item("other", id)}));
}

TEST_F(SavingRequestsTest, MissingOrInvalidItemDataSavesNothing) {
  auto none = Body(nullptr);
  EXPECT_EQ(Run(&TSavingRequests::SavePage, *none), "errorInputData");
  auto invalid = std::make_unique<TJSONData>();
  // Here itemData is present but holds a title alone, so the request has to reject it by its
  // contents and not by a missing key.
  invalid->NewObject(u"itemData")->AddWideStr(u"title", u"no metadata");
  EXPECT_EQ(Run(&TSavingRequests::SaveBookmark, *invalid), "errorInputData");
  auto autoPage = Body(nullptr);
  EXPECT_EQ(Run(&TSavingRequests::SaveAutoPage, *autoPage), "errorInputData");
  // An error result is not enough. The category must stay empty and no client may be told of an
  // item that doesn't exist.
  EXPECT_TRUE(base.ItemOrder(kSavedItemsCatId).empty());
  EXPECT_TRUE(Changes(u"A").empty());
}

TEST_F(SavingRequestsTest, AFailedArchiveWriteAnswersErrorAndRaisesNoChange) {
  const std::string before = History();
  TItemData page = PageData(u"http://big.example/", u"Big", std::string(200000, 'x'));
  // The run of equal bytes is replaced by scattered ones, since a uniform page could be compressed
  // below the limit and the write would then succeed. Index 0 gives 0x00, and index 1 gives
  // 2654435761 >> 13 = 324027, whose low byte is 0xBB.
  for (size_t i = 0; i < page.content.MainFile.data.size(); ++i) {
    page.content.MainFile.data[i] = static_cast<char>((i * 2654435761u) >> 13);
  }
  auto body = Body(&page);
  {
    // The limit lives in its own block, so it is lifted before the checks below use the base
    // again.
    FileSizeLimit limit(4096);
    EXPECT_EQ(Run(&TSavingRequests::SavePage, *body), "error");
  }
  EXPECT_TRUE(base.ItemOrder(kSavedItemsCatId).empty());
  EXPECT_TRUE(Changes(u"A").empty());
  EXPECT_TRUE(Changes(u"B").empty());
  // The recent categories are compared as a whole: a failed save must not move its target category
  // up.
  EXPECT_EQ(History(), before);
}

TEST_F(SavingRequestsTest, BookmarksAreAddedThenRefreshedInPlace) {
  const TItemData mark = BookmarkData(u"http://mark.example/", u"Mark");
  auto save = Body(&mark);
  EXPECT_EQ(Run(&TSavingRequests::SaveBookmark, *save), "ok");
  const TItemId id = LastItem(kSavedItemsCatId);
  ASSERT_FALSE(id.IsEmpty());
  EXPECT_EQ(Changes(u"A"), (std::vector<std::string>{Item("self", id)}));
  // Called only to empty B's list; the result isn't needed.
  Changes(u"B");

  const TItemData renamed = BookmarkData(u"http://mark.example/", u"Renamed");
  auto refresh = Body(&renamed);
  // With an item id in the body, the refresh changes that item and keeps its id, which the
  // ctChanged entry below shows.
  JSONAddItemId(*refresh, u"itemId", id);
  EXPECT_EQ(Run(&TSavingRequests::RefreshBookmark, *refresh), "ok");
  // A refresh is nobody's own change, not even the sender's.
  EXPECT_EQ(Changes(u"A"), (std::vector<std::string>{Item("other", id, ctChanged)}));
  EXPECT_EQ(base.Item(id)->Title(), u"Renamed");

  auto missing = Body(&renamed);
  // No item has this id. The refresh then falls back to adding a new bookmark, and that counts as
  // the sender's own change, unlike a refresh in place.
  JSONAddItemId(*missing, u"itemId", TItemId{kSavedItemsCatId, 999});
  EXPECT_EQ(Run(&TSavingRequests::RefreshBookmark, *missing), "ok");
  const TItemId added = LastItem(kSavedItemsCatId);
  EXPECT_NE(added, id);
  EXPECT_EQ(Changes(u"A"), (std::vector<std::string>{Item("self", added)}));
}

TEST_F(SavingRequestsTest, RefreshAndEditChangeThePageAndOnlyRefreshTouchesRecentCategories) {
  TCat* parent = base.Cat(kSavedItemsCatId);
  TCat* cat = base->cats().NewNormal(parent);
  cat->MakeFname();
  // The page is stored directly through the base, not by a request. So no client has a pending
  // change and the category isn't yet among the recent ones, which the steps below depend on.
  const TItemId id = base->SavePage(cat->id(), PageData(u"http://r.example/", u"R", "<p>1</p>"));
  ASSERT_FALSE(id.IsEmpty());
  const std::string before = History();
  // This is a plain search for the digits of the id, and it sets the starting point for the
  // opposite check after the append.
  EXPECT_EQ(before.find(std::to_string(cat->id())), std::string::npos);

  const TItemData edited = PageData(u"http://r.example/", u"R", "<p>2</p>");
  auto edit = Body(&edited);
  JSONAddItemId(*edit, u"itemId", id);
  EXPECT_EQ(Run(&TSavingRequests::SaveEdit, *edit), "ok");
  EXPECT_EQ(Changes(u"A"), (std::vector<std::string>{Item("other", id, ctChanged)}));
  // An edit leaves the recent categories exactly as they were.
  EXPECT_EQ(History(), before);

  auto append = Body(&edited);
  JSONAddItemId(*append, u"itemId", id);
  // The body is the same as the edit's, so the differing effect on the recent categories comes
  // from the request method alone.
  EXPECT_EQ(Run(&TSavingRequests::SaveAppend, *append), "ok");
  EXPECT_EQ(Changes(u"A"), (std::vector<std::string>{Item("other", id, ctChanged)}));
  EXPECT_NE(History().find(std::to_string(cat->id())), std::string::npos);

  std::unique_ptr<TItemContent> content;
  TBase& b = base.base();
  ASSERT_TRUE(TBaseGettersContent(b, const_cast<TBaseData&>(b.Data())).GetItemContent(id, content));
  // The text is there once and not twice: the append request stores the page it is given as the
  // new content instead of joining it to the old one.
  EXPECT_EQ(content->MainFile.data, "<p>2</p>");
}

TEST_F(SavingRequestsTest, AutoSaveTellsOfCategoriesThenDeletionsThenTheItem) {
  // The setting outlives this request, so the test puts 0 back once both saves are done.
  SetAppSetInt(TAppSets::kASMode, 2);  // keep only the latest save of an address
  const TItemData page = PageData(u"http://auto.example/", u"Auto", "<p>a</p>");
  auto first = Body(&page);
  first->AddStr(u"crcs", "c1");
  EXPECT_EQ(Run(&TSavingRequests::SaveAutoPage, *first), "ok");
  const std::vector<std::string> changes = Changes(u"A");
  // Each new category comes as added, then changed; the item last.
  ASSERT_EQ(changes.size(), 5u) << ::testing::PrintToString(changes);
  // The prefix is 12 characters long, so "3 other cat 12" leaves "12". Each category takes two
  // entries, which puts the second category at index 2.
  const std::string month = changes[0].substr(std::string("3 other cat ").size());
  const std::string day = changes[2].substr(std::string("3 other cat ").size());
  // The item is looked up in the second category, so that is the one automatic saves go into.
  const TItemId firstId = LastItem(std::stoi(day));
  EXPECT_EQ(changes, (std::vector<std::string>{"3 other cat " + month, "5 other cat " + month,
                                               "3 other cat " + day, "5 other cat " + day,
                                               Item("other", firstId)}));

  // The same page is saved again. With the mode set above, the first save has to be deleted, and
  // the clients hear of that before they hear of the new item.
  auto second = Body(&page);
  second->AddStr(u"crcs", "c1");
  EXPECT_EQ(Run(&TSavingRequests::SaveAutoPage, *second), "ok");
  const TItemId secondId = LastItem(firstId.CatId);
  // The deletion comes from the asking client, the new item from nobody.
  EXPECT_EQ(Changes(u"A"),
            (std::vector<std::string>{Item("self", firstId, ctDeleted), Item("other", secondId)}));
  SetAppSetInt(TAppSets::kASMode, 0);

  auto today = std::make_unique<TJSONData>();
  EXPECT_EQ(Run(&TSavingRequests::CreateCurrentAutoCat, *today), "ok");
  // The category made by the automatic saves is found again and its id returned, so asking twice
  // doesn't create a second one.
  EXPECT_EQ(out->GetInteger(u"catId"), firstId.CatId);
  EXPECT_TRUE(Changes(u"A").empty());  // nothing new was created
}

// --- Page elements ---------------------------------------------------------------

class SaveElementsTest : public SavingRequestsTest {
 protected:
  // The folder isn't created here: the request has to make it when it writes. The trailing slash
  // is needed because the tests append file names directly.
  std::u16string Folder() { return Utf8ToWide(base.home().root() + "/elements/"); }

  static void AddElement(TJSONData& items, const std::u16string& url, const std::u16string& mime,
                         const std::string& data) {
    TJSONData* element = items.NewObject(u"");
    element->AddWideStr(u"url", url);
    element->AddWideStr(u"mime", mime);
    // The content travels as Base64 inside the JSON, and the files are later compared with the
    // plain bytes.
    element->AddStr(u"data", Base64Encode(data));
  }
};

TEST_F(SaveElementsTest, ElementsGetUniqueNamesAndEmptyOnesAreSkipped) {
  auto body = std::make_unique<TJSONData>();
  body->AddWideStr(u"exportDir", Folder());
  TJSONData* items = body->NewArray(u"items");
  // The name comes from the last path segment with the query and fragment dropped and %20 decoded,
  // giving "clip one.mp4". The fourth element yields the same name, so it gets "(1)" before its
  // extension.
  AddElement(*items, u"http://v.example/a/clip%20one.mp4?x=1#t", u"video/mp4", "first");
  AddElement(*items, u"", u"image/png", "no url");
  AddElement(*items, u"http://v.example/empty.png", u"image/png", "");
  AddElement(*items, u"http://v.example/b/clip%20one.mp4", u"video/mp4", "second");
  AddElement(*items, u"http://v.example/pic", u"image/jpeg", "jpeg");
  EXPECT_EQ(Run(&TSavingRequests::SaveElements, *body), "ok");
  // The default of -1 tells a missing key from a real 0.
  EXPECT_EQ(out->GetInteger(u"exportResult", -1), 0);
  EXPECT_EQ(out->GetInteger(u"exported", -1), 3);
  EXPECT_EQ(LoadFileToAnsiStr(Folder() + u"clip one.mp4"), "first");
  EXPECT_EQ(LoadFileToAnsiStr(Folder() + u"clip one(1).mp4"), "second");
  EXPECT_EQ(LoadFileToAnsiStr(Folder() + u"pic.jpg"), "jpeg");
  // Five elements go in and three files come out. The count proves that the two skipped ones left
  // no empty files behind.
  EXPECT_EQ(testing::FolderNames(Folder()).size(), 3u);
}

TEST_F(SaveElementsTest, AFailedWriteStopsTheLoopAndLeavesNoPartialFile) {
  auto body = std::make_unique<TJSONData>();
  body->AddWideStr(u"exportDir", Folder());
  TJSONData* items = body->NewArray(u"items");
  AddElement(*items, u"http://e.example/one.png", u"image/png", "small");
  // At 64 KiB this element exceeds the 16 KiB limit below, while its neighbours are a few bytes
  // each. The third would fit, so its absence shows that the loop stopped.
  AddElement(*items, u"http://e.example/two.png", u"image/png", std::string(64 * 1024, 'b'));
  AddElement(*items, u"http://e.example/three.png", u"image/png", "small");
  {
    FileSizeLimit limit(16 * 1024);
    // The request itself still answers "ok"; the failed write is reported through exportResult.
    EXPECT_EQ(Run(&TSavingRequests::SaveElements, *body), "ok");
  }
  // Plenty of room left: the failure is no shortage of space.
  EXPECT_EQ(out->GetInteger(u"exportResult", -1), kWriteFail);
  EXPECT_EQ(out->GetInteger(u"exported", -1), 1);
  // The file begun for the second element must have been removed, since the first is the only name
  // left.
  EXPECT_EQ(testing::FolderNames(Folder()), (std::vector<std::string>{"one.png"}));
}

TEST_F(SaveElementsTest, AMissingFolderOrListRepliesAtOnce) {
  auto noFolder = std::make_unique<TJSONData>();
  AddElement(*noFolder->NewArray(u"items"), u"http://e.example/a.png", u"image/png", "a");
  EXPECT_EQ(Run(&TSavingRequests::SaveElements, *noFolder), "ok");
  EXPECT_EQ(out->GetInteger(u"exported", -1), 0);
  auto noItems = std::make_unique<TJSONData>();
  noItems->AddWideStr(u"exportDir", Folder());
  EXPECT_EQ(Run(&TSavingRequests::SaveElements, *noItems), "ok");
  EXPECT_EQ(out->GetInteger(u"exportResult", -1), 0);
  // With nothing to write, the folder isn't even created.
  EXPECT_FALSE(IsExistingFolder(Folder()));
}

TEST(WriteStreamToFileTest, WritesIntoNewFoldersAndClassifiesFailures) {
  platform::testing::TempHome home;
  const std::u16string root = Utf8ToWide(home.root());
  // None of the folders a and b exist yet; the write has to create both.
  EXPECT_EQ(WriteStreamToFile(root + u"/a/b/c.bin", "abc"), kWriteOk);
  EXPECT_EQ(LoadFileToAnsiStr(root + u"/a/b/c.bin"), "abc");
  // A file where a folder should be: the folder can't be made.
  EXPECT_EQ(WriteStreamToFile(root + u"/a/b/c.bin/d.bin", "abc"), kWriteFail);
  EXPECT_FALSE(IsExistingFile(root + u"/a/b/c.bin/d.bin"));

  struct Case {
    int err;
    int64_t free;
    size_t size;
    int32_t result;
  };
  // Above zero, the border lies at the element's size plus 1 MiB. For 600 KiB that is 614400 +
  // 1048576 = 1662976 bytes: one byte less free counts as kWriteDisk, exactly that much as
  // kWriteFail. ENOSPC wins over any free space reported.
  const Case cases[] = {
      {ENOSPC, 1LL << 40, 10, kWriteDiskFull},     // the disk said so
      {EIO, 0, 10, kWriteDiskFull},                // nothing left
      {EIO, 512 * 1024, 600 * 1024, kWriteDisk},   // less than the element
      {EIO, 100LL << 20, 600 * 1024, kWriteFail},  // room enough: another fault
      {EIO, 600 * 1024 + 1048575, 600 * 1024, kWriteDisk},
      {EIO, 600 * 1024 + 1048576, 600 * 1024, kWriteFail},
      {EIO, -1, 10, kWriteDisk},  // free space unknown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyWriteFailure(c.err, c.free, c.size), c.result) << c.err << " " << c.free;
  }
}

TEST(VideoFileNameForUrlTest, TheLastSegmentMadeSafeWithTheTypesExtension) {
  struct Case {
    std::u16string url;
    std::u16string mime;
    std::u16string name;
  };
  // The address is split before it is decoded, so "..%2F..%2Fetc" is one segment and its slashes
  // turn into spaces instead of path steps. A known type replaces a foreign extension (pic.gif
  // becomes pic.png) but keeps a fitting one such as .jpeg. The name con, reserved on Windows,
  // gets an underscore.
  const Case cases[] = {
      {u"http://a.example/x/pic.jpeg?w=1#top", u"image/jpeg", u"pic.jpeg"},
      {u"http://a.example/x/page.html", u"text/html", u"page.html"},
      {u"http://a.example/x/pic.gif", u"image/png", u"pic.png"},
      {u"http://a.example/x/movie", u"video/mp4", u"movie.mp4"},
      {u"http://a.example/x/caf%C3%A9%20au%20lait.png", u"image/png", u"caf\u00e9 au lait.png"},
      {u"http://a.example/x/a%3Fb%2Ac.png", u"", u"a b c.png"},
      {u"http://a.example/x/%22q%22.png", u"", u"'q'.png"},
      {u"file:///c:\\dir\\name.txt", u"", u"name.txt"},
      {u"http://a.example/x/..%2F..%2Fetc", u"", u".. .. etc"},
      {u"http://a.example/con", u"", u"con_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VideoFileNameForUrl(c.url, c.mime), c.name) << WideToUtf8(c.url);
  }
}

}  // namespace
}  // namespace sorvane
