// Plain and automatic categories: titles, folders, order, and the state
// after the base is reopened.
#include "server/base/cats_new.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/date_helpers.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "server/base/tests/support/temp_base.h"

namespace sorvane {
namespace {

using testing::TempBase;

// Minutes, seconds and milliseconds are zero and the hour defaults to noon. The encoder's result
// is dropped, so callers must pass real calendar dates.
TDateTime Date(int year, int month, int day, int hour = 12) {
  TDateTime value = 0;
  TryEncodeDateTime(year, month, day, hour, 0, 0, 0, value);
  return value;
}

// Follows the sibling chain from the first child, so the titles come back in stored order. A null
// category gives an empty list, which turns a failed lookup into a readable mismatch.
std::vector<std::u16string> ChildTitles(TCat* cat) {
  std::vector<std::u16string> titles;
  for (TCat* child = cat ? cat->FirstChildCat() : nullptr; child; child = child->NextCat()) {
    titles.push_back(child->Title());
  }
  return titles;
}

TEST(CatsNewTest, NormalCategoriesGetTrimmedUniqueTitlesAndFolders) {
  TempBase base;
  // Set before any child exists, because each category created below is expected to report this
  // same order.
  base.Cat(kSavedItemsCatId)->SetSortBy(AscName);
  struct Case {
    std::u16string given;
    std::u16string expected;
  };
  // The cases share one parent and build on each other, so their order matters. The padded title
  // trims to "Work" and takes it, so the second "Work" becomes "Work1". Blank input trims to empty
  // and collides with the earlier "new folder". Lowercase "work" stays as given, since titles
  // differing only in case do not collide.
  const Case cases[] = {{u"  Work \t", u"Work"},
                        {u"Work", u"Work1"},
                        {u"", u"new folder"},
                        {u"   ", u"new folder1"},
                        {u"work", u"work"}};
  std::vector<int32_t> ids;
  for (const Case& c : cases) {
    // A copy, because the call rewrites its argument with the title finally used.
    std::u16string title = c.given;
    int32_t id = -1;
    ASSERT_TRUE(base->NewNormalCat(kSavedItemsCatId, title, id));
    EXPECT_EQ(title, c.expected);
    TCat* cat = base.Cat(id);
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->Title(), c.expected);
    EXPECT_EQ(cat->SortBy(), AscName);
    // The folder is named after the id, not the title: id 12 would give "cat12".
    EXPECT_EQ(cat->FName(), u"cat" + Utf8ToWide(std::to_string(id)));
    EXPECT_TRUE(IsExistingFolder(cat->FullName()));
    ids.push_back(id);
  }
  std::u16string title = u"child";
  int32_t child = 0;
  ASSERT_TRUE(base->NewNormalCat(ids[0], title, child));
  EXPECT_EQ(base.Cat(child)->ParentCatId(), ids[0]);

  // Starts at -1 so that the 0 below proves the failed call wrote to it.
  int32_t none = -1;
  title = u"x";
  EXPECT_FALSE(base->NewNormalCat(999, title, none));
  EXPECT_EQ(none, 0);

  // From here categories are looked up again by id, not through pointers taken before the
  // reopening.
  base.Reopen();
  EXPECT_EQ(
      ChildTitles(base.Cat(kSavedItemsCatId)),
      (std::vector<std::u16string>{u"Work", u"Work1", u"new folder", u"new folder1", u"work"}));
  EXPECT_EQ(base.Cat(child)->ParentCatId(), ids[0]);
  EXPECT_TRUE(IsExistingFolder(base.Cat(child)->FullName()));
}

TEST(CatsNewTest, AFolderPathTooLongIsRefused) {
  TempBase base(std::string(210, 'b'));
  std::u16string title = u"deep";
  int32_t id = -1;
  EXPECT_FALSE(base->NewNormalCat(kSavedItemsCatId, title, id));
  // A refused creation resets the id and leaves no half-made category under the parent.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(base.Cat(kSavedItemsCatId)->FirstChildCat(), nullptr);
}

TEST(CatsNewTest, AutoCategoriesAreKeptInNameOrder) {
  TempBase base;
  TCatIdsList NewCats;
  int32_t dec = base->CreateCurrentAutoCat(NewCats, Date(2024, 12, 5));
  int32_t oct = base->CreateCurrentAutoCat(NewCats, Date(2025, 10, 1));
  // The list accumulates across calls. Clearing it leaves only what the February call adds.
  NewCats.clear();
  int32_t feb = base->CreateCurrentAutoCat(NewCats, Date(2025, 2, 28, 7));
  ASSERT_NE(feb, 0);
  // The month first, then the day.
  ASSERT_EQ(NewCats.size(), 2u);
  EXPECT_EQ(NewCats[1], feb);
  TCat* month = base.Cat(NewCats[0]);
  ASSERT_NE(month, nullptr);
  // The title uses the month name of the interface language, counted from January, so +1 is
  // February. The folder name stays numeric, and its zero padding makes text order match date
  // order.
  EXPECT_EQ(month->Title(), u"2025 " + InterfaceString(iLongMonthJan + 1));
  EXPECT_EQ(month->FName(), u"2025 02");
  EXPECT_EQ(month->SortBy(), AscNone);
  EXPECT_EQ(base.Cat(feb)->Title(), u"28");
  // No hour folder until a page is saved in it.
  EXPECT_FALSE(IsExistingFolder(base.Cat(feb)->FullName() + u"07/"));

  // Days in order too, and an existing day is found again.
  TCatIdsList more;
  int32_t first = base->CreateCurrentAutoCat(more, Date(2025, 2, 3));
  // The month already exists, so only the new day is reported.
  EXPECT_EQ(more, (TCatIdsList{first}));
  more.clear();
  // Hour 23 instead of 7 still finds the same day: the hour plays no part in the lookup.
  EXPECT_EQ(base->CreateCurrentAutoCat(more, Date(2025, 2, 28, 23)), feb);
  EXPECT_TRUE(more.empty());
  EXPECT_FALSE(IsExistingFolder(base.Cat(feb)->FullName() + u"23/"));

  base.Reopen();
  std::vector<std::u16string> months;
  for (TCat* cat = base.Cat(kAutoSavedCatId)->FirstChildCat(); cat; cat = cat->NextCat()) {
    months.push_back(cat->FName());
  }
  // Created as December, October, February, so this order comes from the names and not from
  // creation.
  EXPECT_EQ(months, (std::vector<std::u16string>{u"2024 12", u"2025 02", u"2025 10"}));
  EXPECT_EQ(ChildTitles(base.Cat(feb)->ParentCat()), (std::vector<std::u16string>{u"03", u"28"}));
  // Reopening must restore the specific classes too, not just plain categories with the right
  // titles.
  EXPECT_NE(dynamic_cast<TAutoYMCat*>(base.Cat(dec)->ParentCat()), nullptr);
  EXPECT_NE(dynamic_cast<TAutoDayCat*>(base.Cat(oct)), nullptr);
}

TEST(CatsNewTest, AutoCategoriesDirectly) {
  TempBase base;
  int32_t ym = 0;
  // With true the category is made without its folder. The day below passes false and gets one.
  ASSERT_TRUE(base->NewAutoYMCat(u"restored", u"2020 01", true, ym));
  EXPECT_FALSE(IsExistingFolder(base.Cat(ym)->FullName()));
  int32_t day = -1;
  EXPECT_FALSE(base->NewAutoCat(999, u"01", false, day));
  EXPECT_EQ(day, 0);
  ASSERT_TRUE(base->NewAutoCat(ym, u"09", false, day));
  EXPECT_TRUE(IsExistingFolder(base.Cat(day)->FullName()));
  EXPECT_EQ(base.Cat(day)->FName(), u"09");
}

}  // namespace
}  // namespace sorvane
