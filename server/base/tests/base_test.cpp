/*
 * Checks what a base keeps in memory and what it brings back from its folder. Persistence tests
 * change a base inside a block, let the end of the block free and thereby save it, and open the
 * same folder again. The others work on one open base and look at the default category for a save,
 * the last node and the change marks. The base must be freed before the next Open, because an open
 * base locks its folder.
 */
#include "server/base/base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/cat_list.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;

class BaseTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = Utf8ToWide(home_.root() + "/base/"); }

  // Each call makes a new TBase on the same folder, so what a second one shows was read from the
  // disk.
  std::unique_ptr<TBase> Open() {
    auto base = std::make_unique<TBase>();
    base->LoadBase(folder_);
    return base;
  }

  // A normal category below category 2; its id is the smallest free one.
  static TCat* NewCat(TBase& base) {
    TCat* data = nullptr;
    base.FindCat(kSavedItemsCatId, data);
    TCat* cat = base.cats().NewNormal(data);
    // Gives the category its folder name and makes the folder on the disk.
    cat->MakeFname();
    return cat;
  }

  TempHome home_;
  std::u16string folder_;
};

TEST_F(BaseTest, FreeingABaseSavesItsChanges) {
  {
    auto base = Open();
    TCat* data = nullptr;
    ASSERT_TRUE(base->FindCat(kSavedItemsCatId, data));
    data->SetComment(u"kept");
    EXPECT_TRUE(base->cats().HasCatsChanged());
  }
  // The first base was freed at the end of the block without an explicit save, so the comment can
  // be here only if freeing wrote it.
  auto base = Open();
  TCat* data = nullptr;
  ASSERT_TRUE(base->FindCat(kSavedItemsCatId, data));
  EXPECT_EQ(data->comment(), u"kept");
}

TEST_F(BaseTest, TheDefaultCategoryOfANewSave) {
  auto base = Open();
  TCat* cat = NewCat(*base);
  const int32_t id = cat->id();
  ASSERT_GT(id, kLastTopCatId);

  // With kDefSave at 0 the answer is Saved Items, whatever category is passed and whatever the
  // last node was.
  SetAppSetInt(TAppSets::kDefSave, 0);
  base->SaveLastNodeIds(ntItem, 0, TItemId{id, 1});
  EXPECT_EQ(base->GetDefCatId(id), kSavedItemsCatId);
  EXPECT_EQ(base->GetDefCatId(0), kSavedItemsCatId);

  SetAppSetInt(TAppSets::kDefSave, 1);
  // With the setting at 1 and no category passed, the category of the last item node is taken.
  EXPECT_EQ(base->GetDefCatId(0), id);
  EXPECT_EQ(base->GetDefCatId(id), id);
  // Two top categories that take no saved items and an id that doesn't exist: each makes the
  // answer fall back to Saved Items.
  for (int32_t unsavable : {kAutoSavedCatId, kSearchResultsCatId, 999}) {
    base->SaveLastNodeIds(ntItem, 0, TItemId{unsavable, 1});
    EXPECT_EQ(base->GetDefCatId(0), kSavedItemsCatId) << unsavable;
  }
  // A category node counts as last node just as an item node does.
  base->SaveLastNodeIds(ntCat, id, TItemId{});
  EXPECT_EQ(base->GetDefCatId(0), id);
}

TEST_F(BaseTest, TheLastNodeIsStoredAndAnItemNodeKeepsTheCategory) {
  int32_t id = 0;
  {
    auto base = Open();
    id = NewCat(*base)->id();
    base->SaveLastNodeIds(ntCat, id, TItemId{});
    // The node is an item and the category argument is 0, yet the category id read back below is
    // still the one stored before.
    base->SaveLastNodeIds(ntItem, 0, TItemId{id, 4});
    TNodeType type = ntCat;
    int32_t cat_id = 0;
    TItemId item_id;
    base->GetLastNodeIds(type, cat_id, item_id);
    EXPECT_EQ(type, ntItem);
    EXPECT_EQ(cat_id, id);
    EXPECT_EQ(item_id, (TItemId{id, 4}));
  }
  auto base = Open();
  TNodeType type = ntCat;
  int32_t cat_id = 0;
  TItemId item_id;
  base->GetLastNodeIds(type, cat_id, item_id);
  EXPECT_EQ(type, ntItem);
  EXPECT_EQ(item_id, (TItemId{id, 4}));
}

TEST_F(BaseTest, RecentAndFavouriteCategoriesSurviveAReopen) {
  int32_t first = 0;
  int32_t second = 0;
  {
    auto base = Open();
    first = NewCat(*base)->id();
    second = NewCat(*base)->id();
    // The history puts the latest category first, so updating first and then second reads back as
    // second, first.
    base->UpdateCatsHistoryList(first);
    base->UpdateCatsHistoryList(second);
    TJSONData favourites(jsArray);
    // Favourites keep the order given, here deliberately not the order of creation. The names are
    // empty because array elements have none.
    favourites.AddInteger(u"", second);
    favourites.AddInteger(u"", first);
    base->SaveFavCats(favourites);
    EXPECT_GT(base->FavCatsLastChanged(), 0);
  }
  auto base = Open();
  auto history = base->GetCatsHistory();
  auto favourites = base->GetFavCats();
  ASSERT_EQ(history->count(), 2);
  EXPECT_EQ(history->GetInteger(0), second);
  EXPECT_EQ(history->GetInteger(1), first);
  ASSERT_EQ(favourites->count(), 2);
  EXPECT_EQ(favourites->GetInteger(0), second);
}

TEST_F(BaseTest, SetItemMetaDataChangesOnlyWhatDiffers) {
  auto base = Open();
  TCat* cat = NewCat(*base);
  TItem* item = cat->items().AddNewBookmark();
  item->SetIcon("data:image/png;base64,AAAA");
  // Clears the marks left by creating the item, so that those seen below come from
  // SetItemMetaData.
  cat->MarkAsSaved();

  TItemData data;
  data.MetaData.title = u"Title";
  data.MetaData.url = u"https://example.org/";
  data.MetaData.IconMark = mkStandard;
  data.citation.Author = u"Author";
  base->SetItemMetaData(*item, data);
  EXPECT_EQ(item->Title(), u"Title");
  EXPECT_EQ(item->URL(), u"https://example.org/");
  EXPECT_EQ(item->IconMark(), mkStandard);
  // Holds as soon as one of the two fields got something from the citation.
  EXPECT_FALSE(item->AdD().empty() && item->AdF().empty());
  // No icon in the data: the item keeps its own.
  EXPECT_EQ(item->Icon(), "data:image/png;base64,AAAA");
  EXPECT_TRUE(cat->ItemsChanged());

  cat->MarkAsSaved();
  // The same data a second time finds nothing different and must leave the category unmarked, or
  // saving an unchanged item would rewrite files.
  base->SetItemMetaData(*item, data);
  EXPECT_FALSE(cat->HasChanges());

  data.icon = "ABC";
  base->SetItemMetaData(*item, data);
  // The icon arrives as raw bytes and is stored as a data URL: "ABC" in base64 is "QUJD".
  EXPECT_EQ(item->Icon(), "data:image/x-icon;base64,QUJD");
}

TEST_F(BaseTest, CorrectBaseIdIsWrittenWithTheNextSave) {
  {
    auto base = Open();
    base->CorrectBaseId(u"11111111-2222-4333-8444-555555555555");
    // The id reaches the disk with a save, so the last node is changed too before the block frees
    // the base.
    base->SaveLastNodeIds(ntCat, kSavedItemsCatId, TItemId{});
  }
  auto base = Open();
  EXPECT_EQ(base->BaseId(), u"11111111-2222-4333-8444-555555555555");
}

}  // namespace
}  // namespace sorvane
