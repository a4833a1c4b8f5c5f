// New pages, bookmarks and auto-saved pages, refresh and replace, checked in
// memory and after the base is reopened.
#include "server/base/items_new.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/app_settings.h"
#include "common/date_helpers.h"
#include "common/file_functions.h"
#include "server/base/base_io.h"
#include "server/base/item_archive.h"
#include "server/base/tests/support/file_size_limit.h"
#include "server/base/tests/support/temp_base.h"

namespace sorvane {
namespace {

using testing::BookmarkData;
using testing::FileSizeLimit;
using testing::FolderNames;
using testing::Incompressible;
using testing::PageData;
using testing::TempBase;

// Reads an archive back and returns its main file. A failed read also gives an empty string, so a
// test proves an archive readable only by comparing the result with a non-empty body.
std::string MainFileOf(const std::u16string& archive) {
  TZQAWork work(archive);
  std::unique_ptr<TItemContent> content;
  if (!work.ToItemContent(content) || !content) return {};
  return content->MainFile.data;
}

TEST(ItemsNewTest, PagesAndBookmarksGoIntoTheMappedCategoryAndSurviveReopen) {
  TempBase base;
  // Taken before the first save, so the page's date can only be equal to it or later.
  TDateTime before = NowLocal();
  struct Case {
    int32_t CatId;
    std::u16string url;
  };
  // The ids 1, 0 and -5 must all end up where 2 does: each save below is expected to return an id
  // in kSavedItemsCatId.
  const Case cases[] = {{1, u"http://a.example/1"},
                        {0, u"http://a.example/0"},
                        {-5, u"http://a.example/-5"},
                        {2, u"http://a.example/2"}};
  // Filled in the order of the cases, so after the reopen pages[i] still belongs to cases[i].
  std::vector<TItemId> pages;
  for (const Case& c : cases) {
    TItemId id = base->SavePage(c.CatId, PageData(c.url, u"Page " + c.url, "<p>body</p>"));
    ASSERT_FALSE(id.IsEmpty());
    EXPECT_EQ(id.CatId, kSavedItemsCatId);
    pages.push_back(id);
  }
  TItemId mark = base->SaveBookmark(0, BookmarkData(u"http://b.example/", u"Mark"));
  ASSERT_FALSE(mark.IsEmpty());
  EXPECT_EQ(mark.CatId, kSavedItemsCatId);

  TItem* page = base.Item(pages[0]);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->IsImg(), 3);
  EXPECT_GE(page->Date(), before);
  EXPECT_EQ(page->ImgWidth(), 32);
  EXPECT_EQ(page->ImgHeight(), 16);
  EXPECT_TRUE(IsExistingFile(page->ZQAFullName()));
  EXPECT_TRUE(IsExistingFile(page->ThumbFullName()));
  // Copied as text now, so the path can be compared with the one the bookmark reports after the
  // reopen.
  std::u16string bookmark_thumb = base.Item(mark)->ThumbFullName();
  EXPECT_TRUE(IsExistingFile(bookmark_thumb));
  // A bookmark has a thumbnail file but no archive, and its archive path is empty rather than a
  // path to a file that isn't there.
  EXPECT_EQ(base.Item(mark)->ZQAFullName(), u"");

  // The item pointers taken above are not used past this point. Each item is looked up again by
  // its id, which has to stay the same across a reopen.
  base.Reopen();
  for (size_t i = 0; i < pages.size(); ++i) {
    TItem* item = base.Item(pages[i]);
    ASSERT_NE(item, nullptr);
    // The kind of an item is stored too: a page has to come back as TPage, and the bookmark below
    // as TBookmark.
    EXPECT_NE(dynamic_cast<TPage*>(item), nullptr);
    EXPECT_EQ(item->URL(), cases[i].url);
    EXPECT_EQ(item->Title(), u"Page " + cases[i].url);
    EXPECT_EQ(MainFileOf(item->ZQAFullName()), "<p>body</p>");
    EXPECT_EQ(item->ImgWidth(), 32);
  }
  TItem* bookmark = base.Item(mark);
  ASSERT_NE(bookmark, nullptr);
  EXPECT_NE(dynamic_cast<TBookmark*>(bookmark), nullptr);
  EXPECT_EQ(bookmark->Title(), u"Mark");
  EXPECT_EQ(bookmark->ThumbFullName(), bookmark_thumb);
  EXPECT_TRUE(bookmark->HasThumbnail());
}

TEST(ItemsNewTest, FailedSavesCreateNoItem) {
  TempBase base;
  TCat* saved = base.Cat(kSavedItemsCatId);
  ASSERT_NE(saved, nullptr);
  // The new base has no category 77. Unlike the ids below 2, an unknown id is not mapped to the
  // saved items: the save fails with an empty id.
  EXPECT_TRUE(base->SavePage(77, PageData(u"http://x/", u"x", "<p/>")).IsEmpty());
  EXPECT_TRUE(base->SaveBookmark(77, BookmarkData(u"http://x/", u"x")).IsEmpty());
  // No main file data: the archive can't be written.
  EXPECT_TRUE(base->SavePage(2, PageData(u"http://x/", u"x", "")).IsEmpty());
  EXPECT_TRUE(base.ItemOrder(kSavedItemsCatId).empty());
  // The failed archive write must not leave a part of a file either. The search finds ".zqa"
  // anywhere in a name, so a file with something added after that extension would be noticed as
  // well.
  for (const std::string& name : FolderNames(saved->FullName())) {
    EXPECT_EQ(name.find(".zqa"), std::string::npos) << name;
  }
}

TEST(ItemsNewTest, PreSaveFindsTheSameAddressOnly) {
  TempBase base;
  TItemId id = base->SavePage(2, PageData(u"http://p.example/a", u"A", "<p/>"));
  ASSERT_FALSE(id.IsEmpty());
  // The same output variables go through all the calls below, so a failed lookup has to clear what
  // the successful one before it filled in.
  std::u16string folder, title, url;
  TDateTime date = 0;
  std::string thumb;
  ASSERT_TRUE(base->PreSave(2, u"http://p.example/a", folder, title, url, date, thumb));
  EXPECT_EQ(folder, base.Cat(2)->FullCategory(u" > "));
  EXPECT_EQ(title, u"A");
  EXPECT_EQ(url, u"http://p.example/a");
  EXPECT_EQ(date, base.Item(id)->Date());
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(thumb.rfind("data:image/jpeg;base64,", 0), 0u);

  // One trailing slash makes it another address. The title "A" and the thumbnail from the first
  // call must be gone afterwards, or a caller could show them for the wrong page.
  EXPECT_FALSE(base->PreSave(2, u"http://p.example/a/", folder, title, url, date, thumb));
  EXPECT_EQ(title, u"");
  EXPECT_EQ(thumb, "");
  // Here the address is a stored one, so it is the unknown category that makes the lookup fail.
  EXPECT_FALSE(base->PreSave(99, u"http://p.example/a", folder, title, url, date, thumb));
}

TEST(ItemsNewTest, StartSaveOrReplaceTakesTheStoredItemsMetaData) {
  TempBase base;
  TItemData stored = PageData(u"http://r.example/", u"Stored title", "<p/>");
  stored.MetaData.comment = u"my note";
  stored.MetaData.KeyWords = u"k1 k2";
  stored.citation.Author = u"Ann Author";
  TItemId id = base->SavePage(2, stored);
  ASSERT_FALSE(id.IsEmpty());

  TItemData incoming = PageData(u"http://r.example/", u"New title", "<p>new</p>");
  // This test sets an author only on the stored item and a publisher only on the incoming one.
  // Both have to be in the result, so the citation is merged and not replaced as a whole.
  incoming.citation.Publisher = u"Press";
  // SaveAs is read and written by the call: it stays saReplace when an item with the same address
  // is found and becomes saSave when there is none.
  TSaveAs SaveAs = saReplace;
  TItemId found;
  ASSERT_TRUE(base->StartSaveOrReplace(2, incoming, SaveAs, found));
  EXPECT_EQ(SaveAs, saReplace);
  EXPECT_EQ(found, id);
  // The stored title wins over "New title", because replacing a page keeps what the user may have
  // edited.
  EXPECT_EQ(incoming.MetaData.title, u"Stored title");
  EXPECT_EQ(incoming.MetaData.comment, u"my note");
  EXPECT_EQ(incoming.MetaData.KeyWords, u"k1 k2");
  EXPECT_EQ(incoming.citation.Author, u"Ann Author");
  EXPECT_EQ(incoming.citation.Publisher, u"Press");

  TItemData other = PageData(u"http://other.example/", u"O", "<p/>");
  SaveAs = saReplace;
  TItemId none;
  // Finding nothing to replace is no failure: the call returns true with an empty id, and the
  // caller goes on with a plain save. Only the unknown category below gives false.
  ASSERT_TRUE(base->StartSaveOrReplace(2, other, SaveAs, none));
  EXPECT_EQ(SaveAs, saSave);
  EXPECT_TRUE(none.IsEmpty());
  SaveAs = saReplace;
  EXPECT_FALSE(base->StartSaveOrReplace(99, other, SaveAs, none));
}

TEST(ItemsNewTest, RefreshThatCannotWriteTheArchiveKeepsTheOldContent) {
  TempBase base;
  TItemId id = base->SavePage(2, PageData(u"http://f.example/", u"Old", "<p>old</p>"));
  ASSERT_FALSE(id.IsEmpty());
  // Stores the record first, so the mark of the new page's unsaved archive is gone before the
  // folder is listed. Otherwise the two listings could differ for a reason that has nothing to do
  // with the refresh.
  base->SaveChanges();
  TItem* item = base.Item(id);
  std::u16string archive = item->ZQAFullName();
  std::string old_bytes = LoadFileToAnsiStr(archive);
  ASSERT_FALSE(old_bytes.empty());
  std::vector<std::string> files_before = FolderNames(item->Cat().FullName());

  // 256 KiB that don't compress can't fit into the 64 KiB allowed below, so writing the archive
  // has to fail partway.
  TItemData big = PageData(u"http://f.example/", u"New", Incompressible(256 * 1024));
  // Starts as true, so the false expected below can only come from the call.
  bool refreshed = true;
  TItemId result;
  {
    // The limit holds for this block only. The reopen and the second refresh further down have to
    // write without it.
    FileSizeLimit limit(64 * 1024);
    result = base->RefreshOrSaveItem(id, big, refreshed);
  }
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_FALSE(refreshed);
  // Looked up again instead of using the earlier pointer, which also shows that the failed refresh
  // didn't remove the item.
  item = base.Item(id);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Title(), u"Old");
  EXPECT_EQ(LoadFileToAnsiStr(archive), old_bytes);
  std::vector<std::string> files_after = FolderNames(item->Cat().FullName());
  // A folder listing has no fixed order, so both lists are sorted before they are compared.
  std::sort(files_before.begin(), files_before.end());
  std::sort(files_after.begin(), files_after.end());
  EXPECT_EQ(files_after, files_before);  // no temporary file left behind

  // Checks the stored state as well: the new title must not have reached the item file while the
  // archive kept the old page.
  base.Reopen();
  item = base.Item(id);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Title(), u"Old");
  EXPECT_EQ(MainFileOf(item->ZQAFullName()), "<p>old</p>");

  // Without the limit the same refresh goes through under the same name.
  result = base->RefreshOrSaveItem(id, big, refreshed);
  // A refresh of the same kind of item keeps the id, and further down also the archive's name, so
  // whatever refers to the item stays valid.
  EXPECT_EQ(result, id);
  EXPECT_TRUE(refreshed);
  base.Reopen();
  item = base.Item(id);
  EXPECT_EQ(item->Title(), u"New");
  EXPECT_EQ(item->ZQAFullName(), archive);
  EXPECT_EQ(MainFileOf(archive), big.content.MainFile.data);
}

TEST(ItemsNewTest, RefreshKeepsAnExistingThumbnailWhenTheDataHasNone) {
  TempBase base;
  TItemId id = base->SavePage(2, PageData(u"http://t.example/", u"T", "<p/>"));
  bool refreshed = false;
  // The last argument, false, makes page data without a thumbnail. The refresh has to take the new
  // page and still keep the picture stored earlier.
  EXPECT_EQ(base->RefreshOrSaveItem(id, PageData(u"http://t.example/", u"T2", "<p>2</p>", false),
                                    refreshed),
            id);
  EXPECT_TRUE(refreshed);
  EXPECT_TRUE(base.Item(id)->HasThumbnail());
  EXPECT_TRUE(IsExistingFile(base.Item(id)->ThumbFullName()));
}

TEST(ItemsNewTest, RefreshOrSaveReplacesTheOtherKindInItsPlace) {
  TempBase base;
  TItemId first = base->SavePage(2, PageData(u"http://o.example/1", u"1", "<p/>"));
  // The bookmark stands between two pages, so a replacement added at the end would show up in the
  // order check.
  TItemId mark = base->SaveBookmark(2, BookmarkData(u"http://o.example/2", u"2"));
  TItemId last = base->SavePage(2, PageData(u"http://o.example/3", u"3", "<p/>"));
  // The path has to be read now, since the bookmark can't be asked for it once it has been
  // replaced.
  std::u16string mark_thumb = base.Item(mark)->ThumbFullName();

  bool refreshed = false;
  TItemId page =
      base->RefreshOrSaveItem(mark, PageData(u"http://o.example/2", u"2p", "<p>2</p>"), refreshed);
  ASSERT_FALSE(page.IsEmpty());
  EXPECT_TRUE(refreshed);
  // Compares with the id the call returned and not with the bookmark's: what has to be kept is the
  // place in the list.
  EXPECT_EQ(base.ItemOrder(2), (std::vector<int32_t>{first.id, page.id, last.id}));
  EXPECT_NE(dynamic_cast<TPage*>(base.Item(page)), nullptr);
  // The replaced item's files go once the records without it are stored.
  ASSERT_TRUE(base->SaveChanges());
  EXPECT_FALSE(IsExistingFile(mark_thumb));

  // And back: the page becomes a bookmark at the same place.
  std::u16string page_archive = base.Item(page)->ZQAFullName();
  TItemId again =
      base->RefreshOrSaveBookmark(page, BookmarkData(u"http://o.example/2", u"2b"), refreshed);
  ASSERT_FALSE(again.IsEmpty());
  EXPECT_TRUE(refreshed);
  ASSERT_TRUE(base->SaveChanges());
  EXPECT_FALSE(IsExistingFile(page_archive));
  base.Reopen();
  // Checked after a reopen, so the place in the middle must have been stored and not just kept in
  // memory.
  EXPECT_EQ(base.ItemOrder(2), (std::vector<int32_t>{first.id, again.id, last.id}));
  EXPECT_NE(dynamic_cast<TBookmark*>(base.Item(again)), nullptr);
  EXPECT_EQ(base.Item(again)->Title(), u"2b");
}

TEST(ItemsNewTest, RefreshOrSaveOfAMissingItemSavesANewOne) {
  TempBase base;
  bool refreshed = true;
  // An empty id names no category to save into, so nothing is saved and the result is empty.
  EXPECT_TRUE(
      base->RefreshOrSaveItem({}, PageData(u"http://m/", u"m", "<p/>"), refreshed).IsEmpty());
  EXPECT_FALSE(refreshed);
  // Category 2 exists but has no item 40 yet. The page is saved as a new one there, and refreshed
  // is false to tell the caller that nothing was replaced.
  TItemId page = base->RefreshOrSaveItem({2, 40}, PageData(u"http://m/", u"m", "<p/>"), refreshed);
  EXPECT_FALSE(refreshed);
  ASSERT_FALSE(page.IsEmpty());
  EXPECT_NE(dynamic_cast<TPage*>(base.Item(page)), nullptr);
  TItemId mark = base->RefreshOrSaveBookmark({2, 40}, BookmarkData(u"http://m/", u"m"), refreshed);
  EXPECT_FALSE(refreshed);
  EXPECT_NE(dynamic_cast<TBookmark*>(base.Item(mark)), nullptr);
  // This time the id belongs to an existing bookmark, so the same call refreshes it in place: the
  // id stays and refreshed becomes true.
  EXPECT_EQ(base->RefreshOrSaveBookmark(mark, BookmarkData(u"http://m/", u"m2"), refreshed), mark);
  EXPECT_TRUE(refreshed);
  EXPECT_EQ(base.Item(mark)->Title(), u"m2");
}

TEST(ItemsNewTest, BookmarkWithoutArchiveNameHasNoThumbnail) {
  TempBase base;
  TItemId mark = base->SaveBookmark(2, BookmarkData(u"http://e/", u"e", false));
  TItem* item = base.Item(mark);
  // Thumbnail paths are built from the archive name. With an empty one, a careless join would give
  // the folder plus a bare ".jpg", one file shared by all such bookmarks.
  item->SetZQAFName(u"");  // as older bases stored bookmarks
  std::u16string folder = item->Cat().FullName();
  bool refreshed = false;
  // The new data brings a thumbnail, but without a name there is no place to store it. The title
  // is still taken over and the picture is dropped.
  EXPECT_EQ(base->RefreshOrSaveBookmark(mark, BookmarkData(u"http://e/", u"e2"), refreshed), mark);
  EXPECT_TRUE(refreshed);
  item = base.Item(mark);
  EXPECT_EQ(item->Title(), u"e2");
  EXPECT_FALSE(item->HasThumbnail());
  EXPECT_EQ(item->ThumbFullName(), u"");
  // Looks for the bare ".jpg" in the folder listing, and the next check asks for the same file by
  // its path.
  for (const std::string& name : FolderNames(folder)) EXPECT_NE(name, ".jpg");
  EXPECT_FALSE(IsExistingFile(folder + u".jpg"));
}

class AutoPageTest : public ::testing::Test {
 protected:
  // Saves the same address, title and body each time. Only crcs differs between calls, so it alone
  // decides whether a save counts as changed. NewCats receives the categories created and DelItems
  // the items the save replaced.
  TItemId Save(const std::string& crcs, TCatIdsList& NewCats, TItemIdsList& DelItems) {
    return base->SaveAutoPage(PageData(u"http://auto.example/", u"Auto", "<p>a</p>"), crcs, NewCats,
                              DelItems);
  }
  TempBase base;
};

TEST_F(AutoPageTest, FirstSaveOfTheDayCreatesMonthAndDayCategories) {
  TCatIdsList NewCats;
  TItemIdsList DelItems;
  TItemId id = Save("c1", NewCats, DelItems);
  ASSERT_FALSE(id.IsEmpty());
  // The month category comes first and the day second. The checks below follow the chain upwards:
  // the page lies in the day, the day in the month, the month in kAutoSavedCatId.
  ASSERT_EQ(NewCats.size(), 2u);
  TCat* day = base.Cat(id.CatId);
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->id(), NewCats[1]);
  EXPECT_EQ(day->ParentCatId(), NewCats[0]);
  EXPECT_EQ(base.Cat(NewCats[0])->ParentCatId(), kAutoSavedCatId);
  TItem* item = base.Item(id);
  auto* page = dynamic_cast<TAutoPage*>(item);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->CRCs(), "c1");
  std::u16string archive = page->ZQAFullName();
  // The archive's path has to begin with the folder the day category gives for the page's date,
  // since the path is worked out again from that date on later loads.
  EXPECT_EQ(archive.rfind(static_cast<TAutoDayCat*>(day)->AutoItemPath(page->Date()), 0), 0u);
  EXPECT_TRUE(IsExistingFile(archive));
  EXPECT_TRUE(DelItems.empty());

  // A separate list, so that being empty shows that the second save of the day found its month and
  // day categories and created none.
  TCatIdsList more;
  EXPECT_FALSE(Save("c1", more, DelItems).IsEmpty());  // mode 0 saves every time
  EXPECT_TRUE(more.empty());
  base.Reopen();
  page = dynamic_cast<TAutoPage*>(base.Item(id));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->CRCs(), "c1");
  EXPECT_EQ(page->ZQAFullName(), archive);
  EXPECT_EQ(MainFileOf(archive), "<p>a</p>");
  EXPECT_EQ(base.ItemOrder(id.CatId).size(), 2u);
}

TEST_F(AutoPageTest, ModeOneSkipsTheSameContent) {
  // In mode 1 the crcs text is compared with the earlier save: the second "same" gives an empty id
  // and adds nothing, while "other" is saved as a second item.
  SetAppSetInt(TAppSets::kASMode, 1);
  TCatIdsList NewCats;
  TItemIdsList DelItems;
  TItemId first = Save("same", NewCats, DelItems);
  ASSERT_FALSE(first.IsEmpty());
  EXPECT_TRUE(Save("same", NewCats, DelItems).IsEmpty());
  TItemId changed = Save("other", NewCats, DelItems);
  EXPECT_FALSE(changed.IsEmpty());
  EXPECT_EQ(base.ItemOrder(first.CatId), (std::vector<int32_t>{first.id, changed.id}));
  EXPECT_TRUE(DelItems.empty());
  // The setting is kept outside the fixture's base, so it is put back for the tests that count on
  // mode 0 without setting it.
  SetAppSetInt(TAppSets::kASMode, 0);
}

TEST_F(AutoPageTest, ModeTwoKeepsOnlyTheLatestSave) {
  SetAppSetInt(TAppSets::kASMode, 2);
  TCatIdsList NewCats;
  TItemIdsList DelItems;
  TItemId first = Save("same", NewCats, DelItems);
  // Read before the second save, which takes the first item out of the category.
  std::u16string first_archive = base.Item(first)->ZQAFullName();
  TItemId second = Save("same", NewCats, DelItems);
  ASSERT_FALSE(second.IsEmpty());
  // The replaced item is reported to the caller by its id, so that views showing it can drop it.
  EXPECT_EQ(DelItems, (TItemIdsList{first}));
  EXPECT_EQ(base.ItemOrder(second.CatId), (std::vector<int32_t>{second.id}));
  // The first archive is only required to be gone after this call: the files of a removed item go
  // once the records without it are stored.
  ASSERT_TRUE(base->SaveChanges());
  EXPECT_FALSE(IsExistingFile(first_archive));
  SetAppSetInt(TAppSets::kASMode, 0);
}

// Auto-saved archives lie in hour folders: loading a day category looks for
// the marks of saves that never completed there, and keeps everything else.
TEST_F(AutoPageTest, ADayCategoryLosesOnlyArchivesOfSavesThatNeverCompleted) {
  TCatIdsList NewCats;
  TItemIdsList DelItems;
  const TItemId id = Save("c", NewCats, DelItems);
  ASSERT_FALSE(id.IsEmpty());
  ASSERT_TRUE(base->SaveChanges());
  const std::u16string archive = base.Item(id)->ZQAFullName();
  // The save is complete, so its mark must be gone. If it were left, the load below would have to
  // tell it from a save that failed.
  EXPECT_FALSE(IsExistingFile(UnsavedArchivePath(archive)));
  const std::u16string hour = FolderOf(archive);
  // An archive that has its mark but no record, as a save leaves it when it ends before the record
  // is stored.
  const std::u16string never = hour + NewGuidId() + u".zqa";
  ASSERT_TRUE(MarkArchiveUnsaved(never));
  ASSERT_EQ(SaveBufToFile(never, "x", 1), 0);
  // The same kind of name in the same folder but without a mark. The mark alone separates it from
  // the file above, so it has to survive the reopen.
  const std::u16string copied = hour + NewGuidId() + u".zqa";
  ASSERT_EQ(SaveBufToFile(copied, "x", 1), 0);
  base.Reopen();
  EXPECT_EQ(base.ItemOrder(id.CatId), (std::vector<int32_t>{id.id}));
  EXPECT_EQ(MainFileOf(archive), "<p>a</p>");
  EXPECT_FALSE(IsExistingFile(never));
  EXPECT_FALSE(IsExistingFile(UnsavedArchivePath(never)));
  EXPECT_TRUE(IsExistingFile(copied));
}

TEST_F(AutoPageTest, RefreshedAutoPageKeepsItsArchiveReachable) {
  TCatIdsList NewCats;
  TItemIdsList DelItems;
  TItemId id = Save("c", NewCats, DelItems);
  TItem* item = base.Item(id);
  // As if saved three hours earlier: the files lie in that hour's folder.
  auto* day = dynamic_cast<TAutoDayCat*>(&item->Cat());
  ASSERT_NE(day, nullptr);
  // TDateTime counts in days, so 3.0 / 24 is three hours.
  TDateTime earlier = item->Date() - 3.0 / 24;
  ASSERT_TRUE(ForceFolders(day->AutoItemPath(earlier)));
  // Both paths must be read before SetDate, because they are derived from the item's date. After
  // it the same calls give the places in the earlier hour's folder, and the files are moved there
  // to match.
  std::u16string archive = item->ZQAFullName();
  std::u16string thumb = item->ThumbFullName();
  item->SetDate(earlier);
  ASSERT_TRUE(ForceMoveFile(archive, item->ZQAFullName()));
  ASSERT_TRUE(ForceMoveFile(thumb, item->ThumbFullName()));
  std::u16string old_archive = item->ZQAFullName();
  bool refreshed = false;
  // The refresh gives the page a new date and so another folder. It brings no thumbnail, so the
  // existing one has to follow the page there, and the old archive has to go.
  EXPECT_EQ(base->RefreshOrSaveItem(id, PageData(u"http://auto.example/", u"A2", "<p>b</p>", false),
                                    refreshed),
            id);
  item = base.Item(id);
  EXPECT_EQ(MainFileOf(item->ZQAFullName()), "<p>b</p>");
  EXPECT_TRUE(item->HasThumbnail());
  EXPECT_FALSE(IsExistingFile(old_archive));
  // The reopened base works out the path from the stored date, so this fails if the date and the
  // archive's folder were not stored in step.
  base.Reopen();
  EXPECT_EQ(MainFileOf(base.Item(id)->ZQAFullName()), "<p>b</p>");
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// Only what a save that never completed left goes when a category loads:
// a new page's archive is marked until its record is stored. An archive no
// record names and no mark claims is kept for the check.
TEST(ItemsNewLeftovers, OnlyArchivesOfSavesThatNeverCompletedGoWhenTheCategoryLoads) {
  testing::TempBase base;
  const TItemId kept = base->SavePage(0, testing::PageData(u"http://a.example/", u"A", "<p>a</p>"));
  const TItemId late = base->SavePage(0, testing::PageData(u"http://b.example/", u"B", "<p>b</p>"));
  ASSERT_FALSE(kept.IsEmpty());
  ASSERT_FALSE(late.IsEmpty());
  base->SaveChanges();
  const std::u16string archive = base.Item(kept)->ZQAFullName();
  const std::u16string thumb = base.Item(kept)->ThumbFullName();
  const std::u16string folder = base.Cat(kSavedItemsCatId)->FullName();
  EXPECT_TRUE(IsExistingFile(archive));
  EXPECT_FALSE(IsExistingFile(UnsavedArchivePath(archive)));
  // A save killed after its record was stored, before its mark went.
  const std::u16string late_archive = base.Item(late)->ZQAFullName();
  // The page has both a record and a mark. The record decides: on loading, the archive stays and
  // only the mark is removed.
  ASSERT_TRUE(MarkArchiveUnsaved(late_archive));
  // A save killed before its record: its marked archive and its thumbnail.
  const std::u16string never = folder + NewGuidId() + u".zqa";
  ASSERT_TRUE(MarkArchiveUnsaved(never));
  ASSERT_EQ(SaveBufToFile(never, "x", 1), 0);
  // The thumbnail shares the archive's name and has no mark of its own, so the archive's mark has
  // to cover it too.
  ASSERT_EQ(SaveBufToFile(ChangeExtToJpg(never), "x", 1), 0);
  // Files no record names that no save of ours left: copied by hand.
  const std::u16string copied = NewGuidId();
  // The first three look just like files of an item, down to the generated name, but no mark
  // claims them.
  const std::vector<std::u16string> others = {copied + u".zqa", copied + u".jpg", copied + u".ico",
                                              u"notes.zqa"};
  for (const std::u16string& name : others) {
    ASSERT_EQ(SaveBufToFile(folder + name, "x", 1), 0);
  }
  // Opening the base again loads the category, and that is when the leftovers are removed.
  base.Reopen();
  // The files without a record are kept on disk but do not become items.
  ASSERT_EQ(base.ItemOrder(kSavedItemsCatId).size(), 2u);
  EXPECT_TRUE(IsExistingFile(archive));
  EXPECT_TRUE(IsExistingFile(thumb));
  EXPECT_EQ(MainFileOf(base.Item(kept)->ZQAFullName()), "<p>a</p>");
  EXPECT_EQ(MainFileOf(base.Item(late)->ZQAFullName()), "<p>b</p>");
  EXPECT_FALSE(IsExistingFile(UnsavedArchivePath(late_archive)));
  EXPECT_FALSE(IsExistingFile(never));
  EXPECT_FALSE(IsExistingFile(UnsavedArchivePath(never)));
  EXPECT_FALSE(IsExistingFile(ChangeExtToJpg(never)));
  for (const std::u16string& name : others) {
    EXPECT_TRUE(IsExistingFile(folder + name)) << WideToUtf8(name);
  }
}

// A new page's mark goes once its record is stored, whether the save appends
// the new records to the item file or writes it whole (a new file then).
TEST(ItemsNewLeftovers, ANewPagesMarkGoesWhenItsRecordIsAppendedOrWrittenWhole) {
  struct Case {
    const char* name;
    bool reopen;        // the item file is read before the new saves
    bool change_older;  // an item already in the file changes in the same save
    bool appended;
  };
  const Case cases[] = {
      {"added to the file this base wrote", false, false, true},
      {"added to the file read at opening", true, false, true},
      {"beside a change to an older item", false, true, false},
  };
  // Tells an appended file from a rewritten one: appending keeps the inode, while a new file put
  // in its place has another. It gives 0 if the file can't be read, which the test rules out
  // before comparing.
  auto inode = [](const std::u16string& path) {
    struct stat info {};
    return ::stat(WideToUtf8(path).c_str(), &info) == 0 ? info.st_ino : 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempBase base;
    const TItemId older =
        base->SavePage(0, testing::PageData(u"http://o.example/", u"O", "<p>o</p>"));
    ASSERT_FALSE(older.IsEmpty());
    ASSERT_TRUE(base->SaveChanges());
    // Without the reopen the base goes on with the item file it wrote itself. With it, the base
    // first has to read the file and must still be able to append.
    if (c.reopen) base.Reopen();
    const std::u16string file = base.Cat(kSavedItemsCatId)->FullName() + u"pages.dat";
    const ino_t before = inode(file);
    ASSERT_NE(before, 0u);
    const TItemId first =
        base->SavePage(0, testing::PageData(u"http://a.example/", u"A", "<p>a</p>"));
    // A bookmark between the two pages, so the records added in one save are of both kinds and
    // their order can be checked.
    const TItemId mark = base->SaveBookmark(0, testing::BookmarkData(u"http://m.example/", u"M"));
    const TItemId second =
        base->SavePage(0, testing::PageData(u"http://b.example/", u"B", "<p>b</p>"));
    ASSERT_FALSE(first.IsEmpty() || mark.IsEmpty() || second.IsEmpty());
    // Appending can only add records. A changed record that is already in the file makes the save
    // write the whole file.
    if (c.change_older) base.Item(older)->SetTitle(u"O2");
    std::vector<std::u16string> archives;
    for (const TItemId& id : {first, second}) {
      archives.push_back(base.Item(id)->ZQAFullName());
      // Makes sure the marks exist before the save, since otherwise finding none afterwards would
      // prove nothing.
      ASSERT_TRUE(IsExistingFile(UnsavedArchivePath(archives.back())));
    }
    ASSERT_TRUE(base->SaveChanges());
    EXPECT_EQ(inode(file) == before, c.appended);
    for (const std::u16string& archive : archives) {
      EXPECT_TRUE(IsExistingFile(archive));
      EXPECT_FALSE(IsExistingFile(UnsavedArchivePath(archive)));
    }
    base.Reopen();
    EXPECT_EQ(base.ItemOrder(kSavedItemsCatId),
              (std::vector<int32_t>{older.id, first.id, mark.id, second.id}));
    EXPECT_EQ(MainFileOf(base.Item(second)->ZQAFullName()), "<p>b</p>");
  }
}

}  // namespace
}  // namespace sorvane
