/*
 * Checks the tree of categories, the chains of items in them, their paths and icons, and their way
 * into records and back. Most tests use a FakeBase whose folder is just the string "/base/"; those
 * that touch files use BaseOnDisk. Siblings are linked in both directions, so the chain tests read
 * them forwards and backwards. Change marks exist on the category and on the list and are cleared
 * separately, which is why many tests call MarkAsSaved on one or both before the step they watch.
 * The last test sends containers through the record text into a second base.
 */
#include "server/base/cat_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/record_stream.h"
#include "server/base/tests/support/cat_list_fake_base.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;
using testing::FakeBase;

// The result of TryEncodeDateTime is dropped, so callers have to pass a valid date.
TDateTime At(int year, int month, int day, int hour, int minute) {
  TDateTime value = 0;
  TryEncodeDateTime(year, month, day, hour, minute, 0, 0, value);
  return value;
}

// Takes the first sibling and not the parent, so it also serves the top categories, whose chain
// starts at the list itself. nullptr gives an empty result.
std::vector<int32_t> ChildIds(const TCat* first) {
  std::vector<int32_t> ids;
  for (const TCat* cat = first; cat; cat = cat->NextCat()) ids.push_back(cat->id());
  return ids;
}

// Collects the numbers within the category; the category part of the item ids is left out.
std::vector<int32_t> ItemIds(const TCat& cat) {
  std::vector<int32_t> ids;
  for (TItem* item = cat.FirstChildItem(); item; item = item->NextItem())
    ids.push_back(item->id().id);
  return ids;
}

// The chain read backwards from the last element, reversed again: a chain
// whose two directions disagree shows here.
std::vector<int32_t> ChildIdsBackwards(const TCat& parent) {
  std::vector<int32_t> ids;
  for (TCat* cat = parent.LastChildCat(); cat; cat = cat->PrevCat())
    ids.insert(ids.begin(), cat->id());
  return ids;
}

// Walks from the last item to the first and inserts at the front, so the result compares directly
// with ItemIds.
std::vector<int32_t> ItemIdsBackwards(const TCat& cat) {
  std::vector<int32_t> ids;
  for (TItem* item = cat.LastChildItem(); item; item = item->PrevItem()) {
    ids.insert(ids.begin(), item->id().id);
  }
  return ids;
}

// The tests mostly dereference the result at once, so the id has to be one that exists.
TCat* Cat(FakeBase& base, int32_t id) {
  TCat* cat = nullptr;
  base.cats.FindCat(id, cat);
  return cat;
}

// A fake base whose folder lies in a fresh HOME.
struct BaseOnDisk {
  // The order of these members matters: root is computed from home and base is built from root,
  // and members are initialised in the order of declaration.
  TempHome home;
  std::u16string root = Utf8ToWide(home.root()) + u"/base/";
  FakeBase base{root};

  // Category 11 under Saved Items with its folder "cat11" made; nullptr
  // when the folder can't be made.
  TCat* CatWithFolder() {
    TCat* cat = base.AddCat(2, 11, u"c");
    // The name has to be set before FullName is asked, because the path made on the disk contains
    // it.
    cat->SetFName(u"cat11");
    return ForceFolders(cat->FullName()) ? cat : nullptr;
  }
};

TEST(TopCategories, TenFixedCategoriesInCreationOrder) {
  FakeBase base;
  EXPECT_EQ(ChildIds(base.cats.FirstChild()),
            (std::vector<int32_t>{1, 3, 5, 2, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(Cat(base, 1)->Title(), u"Varnholt Sorvane");
  EXPECT_EQ(Cat(base, 2)->Title(), u"Saved Items");
  EXPECT_EQ(Cat(base, 3)->Title(), u"Auto Saved");
  EXPECT_EQ(Cat(base, 5)->Title(), u"Search Results");
  EXPECT_EQ(Cat(base, 7)->Title(), u"");
  EXPECT_NE(dynamic_cast<TAutoCat*>(Cat(base, 3)), nullptr);
  // Of the two, the category for automatic saves has a class of its own; Saved Items is an
  // ordinary top category.
  EXPECT_EQ(dynamic_cast<TAutoCat*>(Cat(base, 2)), nullptr);
  EXPECT_EQ(Cat(base, 2)->CType(), ctTopCat);
  // Categories 1 and 5 have no folder of their own, so their path is that of the base.
  EXPECT_EQ(Cat(base, 1)->FullName(), u"/base/");
  EXPECT_EQ(Cat(base, 5)->FullName(), u"/base/");
  EXPECT_EQ(Cat(base, 2)->FullName(), u"/base/Data/");
  EXPECT_EQ(Cat(base, 3)->FullName(), u"/base/Auto/");
  // Building the fixed categories must not count as a change, or a freshly made base would look
  // unsaved.
  EXPECT_FALSE(base.cats.HasCatsChanged());
  EXPECT_FALSE(Cat(base, 2)->HasChanges());
}

TEST(TopCategories, SavableFoldersAndPermanentTitles) {
  FakeBase base;
  TCat* ym = base.cats.NewAutoYM(Cat(base, 3), u"2024-01");
  TCat* day = base.cats.NewAuto(ym, u"01");
  TCat* normal = base.cats.NewNormal(Cat(base, 2));
  // Streaming the id names the category in the failure text, which the loop would otherwise hide.
  for (int32_t id : {1, 3, 5}) EXPECT_FALSE(Cat(base, id)->IsSavableFolder()) << id;
  EXPECT_TRUE(Cat(base, 2)->IsSavableFolder());
  // The automatic month and day categories refuse saves just like their top category.
  EXPECT_FALSE(ym->IsSavableFolder());
  EXPECT_FALSE(day->IsSavableFolder());
  EXPECT_TRUE(normal->IsSavableFolder());
  normal->SetTitle(u"Mine");
  EXPECT_EQ(normal->PermanentTitle(), u"Mine");
  Cat(base, 2)->SetTitle(u"Renamed");
  // A top category reports its built-in title even after SetTitle, while a normal one follows its
  // current title.
  EXPECT_EQ(Cat(base, 2)->PermanentTitle(), u"Saved Items");
}

TEST(CatList, NewCategoriesTakeTheSmallestFreeIdAndAreMarked) {
  FakeBase base;
  base.AddCat(2, 11, u"a");
  base.AddCat(2, 13, u"b");
  // Clears the marks left by AddCat, so that those checked below come from NewNormal.
  base.cats.MarkAsSaved();
  TCat* cat = base.cats.NewNormal(Cat(base, 2));
  // 11 and 13 are taken, so the gap at 12 is filled first and the next category gets 14.
  EXPECT_EQ(cat->id(), 12);
  EXPECT_EQ(cat->CType(), ctNormal);
  EXPECT_TRUE(cat->CatChanged());
  EXPECT_TRUE(base.cats.HasCatsChanged());
  EXPECT_EQ(cat->ParentCat(), Cat(base, 2));
  // The new category goes to the end of the chain even though its id is smaller than that of its
  // sibling 13.
  EXPECT_EQ(Cat(base, 2)->LastChildCatId(), 12);
  EXPECT_EQ(base.cats.NewNormal(Cat(base, 2))->id(), 14);
}

TEST(CatList, AddExistsRefusesIdZeroAndTopKinds) {
  FakeBase base;
  // A refused call returns nullptr and links nothing, as the empty chain below shows.
  EXPECT_EQ(base.cats.AddExists(Cat(base, 2), 0, ctNormal), nullptr);
  EXPECT_EQ(base.cats.AddExists(Cat(base, 2), 20, ctTopCat), nullptr);
  EXPECT_EQ(ChildIds(Cat(base, 2)->FirstChildCat()), std::vector<int32_t>{});
  TCat* cat = base.cats.AddExists(Cat(base, 2), 20, ctAutoDay);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->CType(), ctAutoDay);
  // AddExists is for categories that are already stored, so unlike NewNormal it leaves no mark.
  EXPECT_FALSE(cat->HasChanges());
}

TEST(CatList, MakeFnameChoosesAFreeFolderAndCreatesIt) {
  BaseOnDisk disk;
  FakeBase& base = disk.base;
  const std::u16string& root = disk.root;
  // A folder that no category owns already has the name that id 11 would get, so MakeFname has to
  // move on to "cat11(1)".
  ASSERT_TRUE(ForceFolders(root + u"Data/cat11"));
  TCat* cat = base.cats.NewNormal(Cat(base, 2));
  ASSERT_EQ(cat->id(), 11);
  cat->MakeFname();
  EXPECT_EQ(cat->FName(), u"cat11(1)");
  EXPECT_TRUE(IsExistingFolder(root + u"Data/cat11(1)"));
  TCat* child = base.cats.NewNormal(cat);
  // The child's folder lies inside the parent's, so the parent needs its name first.
  child->MakeFname();
  EXPECT_EQ(child->FullName(), root + u"Data/cat11(1)/cat12/");
  EXPECT_TRUE(IsExistingFolder(child->FullName()));
}

TEST(CatList, FolderNamesStayInsideTheirParent) {
  FakeBase base;
  TCat* cat = base.AddCat(2, 11, u"x");
  // Blanks at the end of the name don't reach the path.
  cat->SetFName(u"sub  ");
  EXPECT_EQ(cat->FullName(), u"/base/Data/sub/");
  // Slashes turn into underscores, so the whole name stays a single folder below Data.
  cat->SetFName(u"../../etc");
  EXPECT_EQ(cat->FullName(), u"/base/Data/.._.._etc/");
  // A name of just two dots would mean the parent folder, so it is replaced as a whole.
  cat->SetFName(u"..");
  EXPECT_EQ(cat->FullName(), u"/base/Data/_/");
}

TEST(CatList, UnusedChildCatTitle) {
  FakeBase base;
  TCat* parent = Cat(base, 2);
  base.AddCat(2, 11, u"new folder");
  base.AddCat(2, 12, u"new folder1");
  base.AddCat(2, 13, u"New Folder2");
  base.AddCat(2, 14, u"News");
  struct Case {
    std::u16string name, expected;
  };
  // An empty name stands for "new folder". That title and "new folder1" are taken, so the result
  // is "new folder2"; "New Folder2" is no obstacle because letter case counts. For the same reason
  // "news" is free beside "News".
  for (const Case& c : std::vector<Case>{{u"", u"new folder2"},
                                         {u"new folder", u"new folder2"},
                                         {u"News", u"News1"},
                                         {u"news", u"news"},
                                         {u"Other", u"Other"}}) {
    EXPECT_EQ(parent->UnusedChildCatTitle(c.name), c.expected);
  }
  int32_t id = 0;
  EXPECT_TRUE(parent->HasChildCatWithTitle(u"News", id));
  EXPECT_EQ(id, 14);
  EXPECT_FALSE(parent->HasChildCatWithTitle(u"news", id));
}

TEST(CatList, SettersMarkOnlyRealChanges) {
  FakeBase base;
  TCat* cat = base.AddCat(2, 11, u"a");
  cat->SetSortBy(AscName);
  // The list and the category keep separate marks, so both have to be cleared before the next
  // step.
  base.cats.MarkAsSaved();
  cat->MarkAsSaved();
  // Setting the value a field already has must not mark anything.
  cat->SetSortBy(AscName);
  cat->SetTitle(u"a");
  EXPECT_FALSE(cat->HasChanges());
  EXPECT_FALSE(base.cats.HasCatsChanged());
  cat->SetSortBy(DescDate);
  EXPECT_TRUE(cat->CatChanged());
  // A new sort order marks the items as well as the category, unlike the comment set further down,
  // which marks the category alone.
  EXPECT_TRUE(cat->ItemsChanged());
  EXPECT_TRUE(base.cats.HasCatsChanged());
  EXPECT_TRUE(base.cats.HasItemsChanged());
  cat->MarkAsSaved();
  base.cats.MarkAsSaved();
  cat->SetComment(u"c");
  EXPECT_TRUE(cat->CatChanged());
  EXPECT_FALSE(cat->ItemsChanged());

  TItem* item = cat->items().AddExistsPage(1);
  cat->MarkAsSaved();
  base.cats.MarkAsSaved();
  // The title of a new item is already empty, so this is no change.
  item->SetTitle(u"");
  EXPECT_FALSE(cat->HasChanges());
  item->SetTitle(u"t");
  EXPECT_TRUE(cat->ItemsChanged());
  // A changed item marks the items of its category and not the category's own data.
  EXPECT_FALSE(cat->CatChanged());
  EXPECT_TRUE(base.cats.HasItemsChanged());
}

TEST(CatList, FullCategoryJoinsTheTitlesFromTheTop) {
  FakeBase base;
  base.AddCat(2, 11, u"A");
  TCat* b = base.AddCat(11, 12, u"B");
  EXPECT_EQ(b->FullCategory(u" / "), u"Saved Items / A / B");
  EXPECT_EQ(b->FullCategoryWithoutTopParent(u" / "), u"A / B");
  // The top title is left out only when something follows it; a top category on its own still
  // gives its title.
  EXPECT_EQ(Cat(base, 2)->FullCategoryWithoutTopParent(u" / "), u"Saved Items");
  // Asks whether the object is the argument itself or one of its ancestors. Saved Items is above
  // B, so it is in B's parents, but not the other way round.
  EXPECT_TRUE(Cat(base, 2)->InParents(*b));
  EXPECT_TRUE(b->InParents(*b));
  EXPECT_FALSE(b->InParents(*Cat(base, 2)));
  EXPECT_FALSE(Cat(base, 3)->InParents(*b));
}

TEST(CatList, CutAndInsertKeepBothDirectionsOfTheChain) {
  FakeBase base;
  for (int32_t id : {11, 12, 13, 14}) base.AddCat(2, id, u"c");
  TCat* saved = Cat(base, 2);
  base.cats.MarkAsSaved();

  // Cuts the category out and puts it before the sibling with the given id: 11 leaves 11,12,13,14
  // and lands before 14, giving 12,13,11,14.
  base.cats.ReinsertCatId(*Cat(base, 11), *saved, 14);  // first before last
  EXPECT_EQ(ChildIds(saved->FirstChildCat()), (std::vector<int32_t>{12, 13, 11, 14}));
  EXPECT_EQ(ChildIdsBackwards(*saved), (std::vector<int32_t>{12, 13, 11, 14}));
  EXPECT_TRUE(base.cats.HasCatsChanged());

  // Covers both ends at once: the parent gets a new last child and a new first one.
  base.cats.ReinsertCatId(*Cat(base, 14), *saved, 12);  // last to the front
  EXPECT_EQ(ChildIds(saved->FirstChildCat()), (std::vector<int32_t>{14, 12, 13, 11}));
  EXPECT_EQ(ChildIdsBackwards(*saved), (std::vector<int32_t>{14, 12, 13, 11}));

  // 0 as the next id means the end of the chain.
  base.cats.ReinsertCatId(*Cat(base, 12), *saved, 0);  // to the end
  EXPECT_EQ(ChildIds(saved->FirstChildCat()), (std::vector<int32_t>{14, 13, 11, 12}));
  EXPECT_EQ(ChildIdsBackwards(*saved), (std::vector<int32_t>{14, 13, 11, 12}));

  // The parent changes here too. 99 is no child of 11, so 13 goes to the end, and as the only
  // child there it has no neighbour on either side.
  base.cats.ReinsertCatId(*Cat(base, 13), *Cat(base, 11), 99);  // unknown next: last child
  EXPECT_EQ(ChildIds(saved->FirstChildCat()), (std::vector<int32_t>{14, 11, 12}));
  EXPECT_EQ(Cat(base, 13)->ParentCatId(), 11);
  EXPECT_EQ(Cat(base, 11)->FirstChildCat()->id(), 13);
  EXPECT_EQ(Cat(base, 13)->PrevCatId(), 0);
  EXPECT_EQ(Cat(base, 13)->NextCatId(), 0);

  // A top category is never cut.
  base.cats.CutCat(*saved);
  EXPECT_EQ(ChildIds(base.cats.FirstChild()),
            (std::vector<int32_t>{1, 3, 5, 2, 4, 6, 7, 8, 9, 10}));
}

TEST(CatList, DeleteIdUnlinksThatCategoryOnly) {
  FakeBase base;
  for (int32_t id : {11, 12, 13}) base.AddCat(2, id, u"c");
  base.AddCat(12, 20, u"child");
  // 12 sits between two siblings, so 11 and 13 have to be joined in both directions.
  base.cats.DeleteId(12);
  TCat* gone = nullptr;
  EXPECT_FALSE(base.cats.FindCat(12, gone));
  EXPECT_EQ(ChildIds(Cat(base, 2)->FirstChildCat()), (std::vector<int32_t>{11, 13}));
  EXPECT_EQ(ChildIdsBackwards(*Cat(base, 2)), (std::vector<int32_t>{11, 13}));
  // The child is the caller's business, but it no longer points at the freed parent.
  EXPECT_EQ(Cat(base, 20)->ParentCat(), nullptr);
  base.cats.DeleteId(11);
  EXPECT_EQ(Cat(base, 2)->FirstChildCat()->id(), 13);
  // Removing the first sibling also has to clear the backward link of the one that takes its
  // place.
  EXPECT_EQ(Cat(base, 13)->PrevCat(), nullptr);
}

TEST(Items, NewItemsAndChainSurgery) {
  FakeBase base;
  TCat* cat = base.AddCat(2, 11, u"c");
  base.cats.MarkAsSaved();
  TItem* a = cat->items().AddNewPage();
  TItem* b = cat->items().AddNewBookmark();
  TItem* c = cat->items().AddNewPage();
  // Item numbers start at 1 in each category, and pages and bookmarks share one sequence.
  EXPECT_EQ(a->id(), (TItemId{11, 1}));
  EXPECT_EQ(b->id(), (TItemId{11, 2}));
  EXPECT_TRUE(cat->CatChanged());
  EXPECT_TRUE(cat->ItemsChanged());
  EXPECT_TRUE(a->HasContent());
  EXPECT_FALSE(b->HasContent());
  // A normal category makes plain pages; a TAutoPage comes from a day category, as in
  // ArchiveAndThumbnailPaths.
  EXPECT_EQ(dynamic_cast<TAutoPage*>(a), nullptr);
  EXPECT_EQ(cat->LastChildItemId(), c->id());

  // Puts page 3 before page 1; the empty id in the next call sends it back to the end.
  cat->items().ReinsertItemId(*c, a->id());
  EXPECT_EQ(ItemIds(*cat), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(ItemIdsBackwards(*cat), (std::vector<int32_t>{3, 1, 2}));
  cat->items().ReinsertItemId(*c, TItemId{});
  EXPECT_EQ(ItemIds(*cat), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(ItemIdsBackwards(*cat), (std::vector<int32_t>{1, 2, 3}));
  cat->items().ReinsertItemId(*b, TItemId{11, 2});  // before itself: to the end
  // Once item 2 is cut out, its own id no longer names a neighbour, so it goes behind 3.
  EXPECT_EQ(ItemIds(*cat), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(c->NextItemId(), b->id());
  EXPECT_EQ(c->PrevItemId(), a->id());

  cat->items().DeleteId(TItemId{11, 1});
  EXPECT_EQ(ItemIds(*cat), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(ItemIdsBackwards(*cat), (std::vector<int32_t>{3, 2}));
  // The freed id is the next one handed out.
  EXPECT_EQ(cat->items().AddNewPage()->id().id, 1);

  cat->ClearItems();
  // Filled falls back together with the items, so the category counts as not loaded and not as
  // loaded and empty.
  EXPECT_FALSE(cat->Filled);
  EXPECT_EQ(cat->FirstChildItem(), nullptr);
  EXPECT_EQ(cat->items().Count(), 0);
}

TEST(Items, ArchiveAndThumbnailPaths) {
  FakeBase base;
  TCat* cat = base.AddCat(2, 11, u"c");
  cat->SetFName(u"cat11");
  TItem* page = cat->items().AddNewPage();
  page->SetZQAFName(u"ABC.zqa");
  EXPECT_EQ(page->ZQAFullName(), u"/base/Data/cat11/ABC.zqa");
  // The thumbnail lies beside the archive under the same name with the extension jpg.
  EXPECT_EQ(page->ThumbFullName(), u"/base/Data/cat11/ABC.jpg");
  EXPECT_EQ(page->ThumbFName(), u"ABC.jpg");

  TItem* bookmark = cat->items().AddNewBookmark();
  // A bookmark has no content, so both paths are empty.
  EXPECT_EQ(bookmark->ZQAFullName(), u"");
  EXPECT_EQ(bookmark->ThumbFullName(), u"");

  // A page without an archive name has no archive: never its folder.
  EXPECT_EQ(cat->items().AddNewPage()->ZQAFullName(), u"");

  TCat* ym = base.cats.NewAutoYM(Cat(base, 3), u"2024-01");
  ym->SetFName(u"2024-01");
  TAutoDayCat* day = base.cats.NewAuto(ym, u"05");
  day->SetFName(u"05");
  TItem* auto_page = day->items().AddNewPage();
  ASSERT_NE(dynamic_cast<TAutoPage*>(auto_page), nullptr);
  // In a day category the hour of the item's date is a further folder: 14:05 gives "14". The date
  // therefore has to be set before a path is asked for.
  auto_page->SetDate(At(2024, 1, 5, 14, 5));
  auto_page->SetZQAFName(u"X.zqa");
  EXPECT_EQ(auto_page->ZQAFullName(), u"/base/Auto/2024-01/05/14/X.zqa");
  EXPECT_EQ(auto_page->ThumbFullName(), u"/base/Auto/2024-01/05/14/X.jpg");
  auto_page->SetDate(At(2024, 1, 5, 7, 59));
  // The hour always has two digits and the minutes are cut off, so 7:59 gives "07".
  EXPECT_EQ(day->AutoItemPath(auto_page->Date()), u"/base/Auto/2024-01/05/07/");
  // A day title such as "05" says little outside its month, so a copy gets the month's title in
  // front.
  EXPECT_EQ(day->MakeTitleForCopy(), ym->Title() + u" " + day->Title());
}

TEST(Items, CheckIco) {
  BaseOnDisk disk;
  TCat* cat = disk.CatWithFolder();
  ASSERT_NE(cat, nullptr);

  TItem* checked = cat->items().AddExistsPage(1);
  checked->FromContainer(TPageCont());  // IsImg 0, mark standard
  // Set after FromContainer, which would overwrite both fields. 3 is the IsImg value CheckIco
  // itself leaves on an item, and on such an item it does nothing more.
  checked->SetIconMark(mkCustom);
  checked->SetIsImg(3);
  cat->MarkAsSaved();
  checked->CheckIco();
  EXPECT_EQ(checked->IconMark(), mkCustom);
  EXPECT_FALSE(cat->HasChanges());

  TItem* plain = cat->items().AddExistsPage(2);
  plain->SetZQAFName(u"P.zqa");
  // A height without a thumbnail file behind it; CheckIco has to bring it back to 0.
  plain->SetImgHeight(40);
  cat->MarkAsSaved();
  plain->CheckIco();
  EXPECT_EQ(plain->IconMark(), mkStandard);
  EXPECT_EQ(plain->IsImg(), 3);
  EXPECT_EQ(plain->ImgHeight(), 0);  // no thumbnail file
  EXPECT_TRUE(cat->ItemsChanged());

  TItem* legacy = cat->items().AddExistsPage(3);
  legacy->SetZQAFName(u"L.zqa");
  std::string ico_path = WideToUtf8(cat->FullName()) + "L.ico";
  // An icon file beside the archive, with the archive's base name. CheckIco moves its bytes into
  // the item as a data URL and deletes the file.
  TempHome::WriteFile(ico_path, "ICONBYTES");
  legacy->CheckIco();
  EXPECT_EQ(legacy->Icon(), "data:image/x-icon;base64," + Base64Encode("ICONBYTES"));
  EXPECT_EQ(legacy->IconMark(), mkCustom);  // it has an icon now
  EXPECT_FALSE(IsExistingFile(Utf8ToWide(ico_path)));
}

TEST(Items, ThumbnailSizeAndDataUrl) {
  BaseOnDisk disk;
  TCat* cat = disk.CatWithFolder();
  ASSERT_NE(cat, nullptr);
  TItem* item = cat->items().AddExistsPage(1);
  item->SetZQAFName(u"T.zqa");
  // Without a thumbnail file the result is an empty string and not a data URL with nothing in it.
  EXPECT_EQ(item->ThumbnailAsDataUrl(), "");
  // A GIF header is enough for the size reader: 3 x 2 pixels.
  std::string gif =
      std::string("GIF89a") + std::string("\x03\x00\x02\x00", 4) + std::string(8, '\0');
  // The size is stored low byte first: 03 00 is the width 3 and 02 00 the height 2. The length 4
  // is passed explicitly because the zero bytes would otherwise end the string early.
  TempHome::WriteFile(WideToUtf8(item->ThumbFullName()), gif);
  item->CheckThumb();
  EXPECT_EQ(item->ImgWidth(), 3);
  EXPECT_EQ(item->ImgHeight(), 2);
  EXPECT_TRUE(item->HasThumbnail());
  // The file's bytes go out unchanged under the JPEG type, even though this one holds a GIF
  // header.
  EXPECT_EQ(item->ThumbnailAsDataUrl(), "data:image/jpeg;base64," + Base64Encode(gif));
}

TEST(Items, AssignAndContainersCarryEverythingButIdAndArchive) {
  FakeBase base;
  TCat* ym = base.cats.NewAutoYM(Cat(base, 3), u"2024-01");
  // Pages of a day category are TAutoPage objects, which have the CRCs field this test also
  // follows.
  TCat* day = base.cats.NewAuto(ym, u"05");
  auto* source = dynamic_cast<TAutoPage*>(day->items().AddNewPage());
  ASSERT_NE(source, nullptr);
  source->SetTitle(u"T");
  source->SetURL(u"http://a.example/");
  source->SetComment(u"c");
  source->SetKeyWords(u"k");
  source->SetAdF("f");
  source->SetAdD(u"d");
  source->SetAdF2("f2");
  source->SetAdD2("d2");
  source->SetIcon("data:image/png;base64,AA");
  source->SetIconMark(mkMark5);
  source->SetImgHeight(5);
  source->SetImgWidth(6);
  source->SetIsImg(3);
  source->SetDate(At(2024, 1, 5, 1, 2));
  source->SetZQAFName(u"S.zqa");
  source->SetCRCs("crc");

  auto* copy = dynamic_cast<TAutoPage*>(day->items().AddNewPage());
  copy->Assign(*source);
  EXPECT_EQ(copy->Title(), u"T");
  EXPECT_EQ(copy->CRCs(), "crc");
  EXPECT_EQ(copy->IconMark(), mkMark5);
  EXPECT_EQ(copy->ImgWidth(), 6);
  // Assign leaves out the archive name, so two items never come to share one file through it, and
  // the copy keeps its own id.
  EXPECT_EQ(copy->ZQAFName(), u"");
  EXPECT_EQ(copy->id().id, 2);

  TPageCont cont;
  source->ToContainer(cont);
  EXPECT_EQ(cont.id, 1);
  EXPECT_EQ(cont.CRCs, "crc");
  TItem* loaded = day->items().AddExistsPage(9);
  // Clears the mark that adding items left, so the check below sees FromContainer alone.
  day->MarkAsSaved();
  loaded->FromContainer(cont);
  EXPECT_FALSE(day->HasChanges());  // loading marks nothing
  // Unlike Assign, the container does carry the archive name, since it describes the same stored
  // item.
  EXPECT_EQ(loaded->ZQAFName(), u"S.zqa");
  EXPECT_EQ(loaded->URL(), u"http://a.example/");
  EXPECT_EQ(loaded->AdD2(), "d2");
  EXPECT_EQ(loaded->Date(), source->Date());
  EXPECT_EQ(dynamic_cast<TAutoPage*>(loaded)->CRCs(), "crc");
  // The container says 1, but FromContainer doesn't take the id over: it is the caller who passes
  // it to AddExistsPage.
  EXPECT_EQ(loaded->id().id, 9);
}

TEST(Categories, FromContainerKeepsTheFixedParts) {
  FakeBase base;
  // One container goes to three kinds of category, and each takes a different part of it.
  TCatCont cont;
  cont.Title = u"Stored";
  cont.FName = u"stored";
  cont.comment = u"note";
  cont.Icon = "data:x";
  cont.Date = 123.5;
  cont.SortBy = DescName;
  cont.ItemCount = 4;

  // Saved Items keeps its title and folder but takes comment, sort order and item count.
  Cat(base, 2)->FromContainer(cont);
  EXPECT_EQ(Cat(base, 2)->Title(), u"Saved Items");
  EXPECT_EQ(Cat(base, 2)->FName(), u"Data");
  EXPECT_EQ(Cat(base, 2)->comment(), u"note");
  EXPECT_EQ(Cat(base, 2)->SortBy(), DescName);
  EXPECT_EQ(Cat(base, 2)->StoredItemCount(), 4);

  // Auto Saved ignores the stored comment as well, yet takes the date and the sort order.
  Cat(base, 3)->FromContainer(cont);
  EXPECT_EQ(Cat(base, 3)->Title(), u"Auto Saved");
  EXPECT_EQ(Cat(base, 3)->comment(), u"");
  EXPECT_EQ(Cat(base, 3)->Date(), 123.5);
  EXPECT_EQ(Cat(base, 3)->SortBy(), DescName);

  // A normal category has nothing fixed, so title and folder come from the container, and loading
  // leaves no mark.
  TCat* normal = base.cats.AddExists(Cat(base, 2), 11, ctNormal);
  normal->FromContainer(cont);
  EXPECT_EQ(normal->Title(), u"Stored");
  EXPECT_EQ(normal->FName(), u"stored");
  EXPECT_FALSE(normal->HasChanges());

  TCatCont ym_cont;
  ym_cont.FName = u"2024-02";
  auto* ym = dynamic_cast<TAutoYMCat*>(base.cats.AddExists(Cat(base, 3), 12, ctAutoYM));
  ym->FromContainer(ym_cont);
  // The record has no month name here, so the folder name stands in until one is given.
  EXPECT_EQ(ym->AutoYMName(), u"2024-02");
  ym_cont.AutoYMName = u"Feb";
  ym->FromContainer(ym_cont);
  EXPECT_EQ(ym->AutoYMName(), u"Feb");
  int32_t id = 0;
  // The search goes by the month name, not by the folder name, which is still "2024-02".
  EXPECT_TRUE(dynamic_cast<TAutoCat*>(Cat(base, 3))->HasYM(u"Feb", id));
  EXPECT_EQ(id, 12);

  TCatCont out;
  ym->ToContainer(out);
  EXPECT_EQ(out.AutoYMName, u"Feb");
  EXPECT_EQ(out.id, 12);
}

TEST(Categories, LegacyThumbBecomesTheItemId) {
  FakeBase base;
  // Plays the part of reading the items from the disk; base.loads counts how often each category
  // asked for it.
  base.loader = [](TCat& cat) {
    cat.items().AddExistsPage(1)->SetZQAFName(u"ONE.zqa");
    cat.items().AddExistsPage(2)->SetZQAFName(u"TWO.zqa");
  };
  TCat* cat = base.cats.AddExists(Cat(base, 2), 11, ctNormal);
  base.cats.MarkAsSaved();
  TCatCont cont;
  cont.id = 11;
  cont.Thumb = u"TWO.jpg";
  // The old form names a thumbnail file. "TWO.jpg" belongs to the archive "TWO.zqa", so it becomes
  // item 2. Finding that needs the items, hence the one load.
  cat->FromContainer(cont);
  EXPECT_EQ(cat->ThumbItemId(), (TItemId{11, 2}));
  // The category is marked so that the converted form gets written.
  EXPECT_TRUE(cat->CatChanged());
  EXPECT_EQ(base.loads[11], 1);
}

TEST(Categories, ItemsAreLoadedOnlyWhenNeeded) {
  FakeBase base;
  base.loader = [](TCat& cat) {
    cat.items().AddExistsPage(1)->SetURL(u"http://a.example/page?id=1");
    cat.items().AddExistsBookmark(2)->SetURL(u"http://b.example/");
  };
  TCat* cat = base.cats.AddExists(Cat(base, 2), 11, ctNormal);
  TCatCont cont;
  cont.ItemCount = 7;
  cat->FromContainer(cont);
  // The stored count answers without loading, even though it differs from the two items the loader
  // would give.
  EXPECT_EQ(cat->GetItemCount(), 7);
  EXPECT_EQ(base.loads[11], 0);

  TItem* item = nullptr;
  // Looking for an item is what makes the category load its items.
  EXPECT_TRUE(base.cats.FindItem(TItemId{11, 2}, item));
  EXPECT_EQ(item->URL(), u"http://b.example/");
  EXPECT_EQ(base.loads[11], 1);
  // Once the items are there they are counted, and the stored 7 no longer matters.
  EXPECT_EQ(cat->GetItemCount(), 2);
  EXPECT_FALSE(base.cats.FindItem(TItemId{11, 3}, item));
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(cat->FindItemWithURL(u"http://b.example/")->id().id, 2);
  EXPECT_EQ(cat->FindItemWithURL(u"http://c.example/"), nullptr);
  // The stored address has "?id=1" at its end. The exact search would miss it, while the fuzzy one
  // finds it without the query.
  TItem* fuzzy = cat->FuzzyFindItemWithURL(u"http://a.example/page");
  ASSERT_NE(fuzzy, nullptr);
  EXPECT_EQ(fuzzy->id().id, 1);
  EXPECT_EQ(cat->FuzzyFindItemWithURL(u"http://z.example/other"), nullptr);
  // None of the searches since the first one loaded the items again.
  EXPECT_EQ(base.loads[11], 1);

  // An unknown stored count loads the items and marks the category list for
  // rewriting (it holds the count); the category itself did not change.
  TCat* unknown = base.cats.AddExists(Cat(base, 2), 12, ctNormal);
  base.cats.MarkAsSaved();
  EXPECT_EQ(unknown->GetItemCount(), 2);
  EXPECT_TRUE(base.cats.HasCountsChanged());
  EXPECT_FALSE(unknown->CatChanged());
}

TEST(Categories, CheckCatIcoTakesTheIconFile) {
  BaseOnDisk disk;
  TCat* cat = disk.CatWithFolder();
  ASSERT_NE(cat, nullptr);
  std::string path = WideToUtf8(cat->FullName()) + "cat.ico";
  // An empty icon file gives no icon but is removed all the same, so it isn't looked at again.
  TempHome::WriteFile(path, "");
  cat->CheckCatIco();
  EXPECT_EQ(cat->Icon(), "");
  EXPECT_FALSE(IsExistingFile(Utf8ToWide(path)));
  TempHome::WriteFile(path, "ICO");
  cat->CheckCatIco();
  EXPECT_EQ(cat->Icon(), "data:image/x-icon;base64," + Base64Encode("ICO"));
  EXPECT_FALSE(IsExistingFile(Utf8ToWide(path)));
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// A category and its items through the record text and back.
TEST(Records, CategoryAndItemsSurviveTheRecordText) {
  testing::FakeBase base;
  TCat* saved = nullptr;
  base.cats.FindCat(2, saved);
  TCat* cat = base.cats.NewNormal(saved);
  cat->SetTitle(u"News");
  cat->SetFName(u"cat11");
  cat->SetSortBy(DescDate);
  // Filled says that the items are in memory; the loading side below sets it for the same reason.
  cat->Filled = true;
  TItem* page = cat->items().AddNewPage();
  // The line break is there on purpose: the record text is made of lines, and the title must not
  // break it apart.
  page->SetTitle(u"Line one\r\nline two");
  page->SetURL(u"http://a.example/");
  page->SetZQAFName(u"P.zqa");
  page->SetIconMark(mkMark3);
  page->SetIsImg(3);
  TItem* bookmark = cat->items().AddNewBookmark();
  bookmark->SetTitle(u"Notes");

  TBaseStream out(scMemWrite, u"");
  TCatCont cat_cont;
  cat->ToContainer(cat_cont);
  // The category's record has to come first, because the reader adds the items to the category it
  // loaded last.
  out.SaveClass(cat_cont);
  for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
    std::unique_ptr<TItemCont> cont;
    // The class of the container tells the reader whether to make a page or a bookmark, so it has
    // to follow HasContent.
    if (item->HasContent()) {
      cont = std::make_unique<TPageCont>();
    } else {
      cont = std::make_unique<TBookmarkCont>();
    }
    item->ToContainer(*cont);
    out.SaveClass(*cont);
  }

  testing::FakeBase copy;
  TCat* copy_saved = nullptr;
  copy.cats.FindCat(2, copy_saved);
  TBaseStream in(out.GetBufer());
  TCat* loaded = nullptr;
  int records = 0;
  while (!in.Eof()) {
    std::unique_ptr<TClass> record = in.LoadClass();
    ++records;
    if (auto* c = dynamic_cast<TCatCont*>(record.get())) {
      // The id comes from the container here, as FromContainer doesn't set it. The same goes for
      // the two kinds of items below.
      loaded = copy.cats.AddExists(copy_saved, c->id, ctNormal);
      loaded->FromContainer(*c);
      loaded->Filled = true;
    } else if (auto* p = dynamic_cast<TPageCont*>(record.get())) {
      loaded->items().AddExistsPage(p->id)->FromContainer(*p);
    } else if (auto* b = dynamic_cast<TBookmarkCont*>(record.get())) {
      loaded->items().AddExistsBookmark(b->id)->FromContainer(*b);
    }
  }
  // One category and two items; a title that split its record would upset this count.
  EXPECT_EQ(records, 3);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Title(), u"News");
  EXPECT_EQ(loaded->FName(), u"cat11");
  EXPECT_EQ(loaded->SortBy(), DescDate);
  // Compared exactly, so the date must come through the text without any rounding.
  EXPECT_EQ(loaded->Date(), cat->Date());
  ASSERT_EQ(loaded->items().Count(), 2);
  TItem* p = loaded->FirstChildItem();
  // A line break in a title never splits the record.
  EXPECT_EQ(p->Title().find(u'\n'), std::u16string::npos);
  EXPECT_EQ(p->URL(), u"http://a.example/");
  EXPECT_EQ(p->ZQAFName(), u"P.zqa");
  EXPECT_EQ(p->IconMark(), mkMark3);
  EXPECT_TRUE(p->HasContent());
  EXPECT_EQ(p->NextItem()->Title(), u"Notes");
  EXPECT_FALSE(p->NextItem()->HasContent());
  // Loading must leave no mark, or opening a base would be enough to have it rewritten.
  EXPECT_FALSE(loaded->HasChanges());
}

}  // namespace
}  // namespace sorvane
