// The find task over many stored pages in several categories: the archives
// are searched on several threads ahead of the walk, yet the hits come in
// the order of the categories and their items, as one thread would give
// them, and only of items that are still there when the walk comes to them.
#include "server/tasks/find_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/tasks/params.h"

namespace sorvane {
namespace {

TItemData Page(int n, const std::string& body, const std::string& title) {
  TItemData page;
  page.ItemType = itPage;
  page.MetaData.url = Utf8ToWide("http://example.com/" + std::to_string(n) + ".html");
  page.MetaData.title = Utf8ToWide(title);
  page.content.MainFile.url = page.MetaData.url;
  page.content.MainFile.mime = u"text/html";
  page.content.MainFile.chset = u"utf-8";
  page.content.MainFile.data = "<html><body><p>" + body + "</p></body></html>";
  return page;
}

// Three categories of 150 pages; the word is in the content of some, in
// capitals inside a tag in some, only in the title of others, and in none of
// those that hold its parts apart.
struct TThreeCats {
  std::vector<int32_t> catIds;
  // The hits of each category, in the order of its items.
  std::vector<std::vector<TItemId>> hits;

  explicit TThreeCats(TBase& base) {
    for (int c = 0; c < 3; ++c) {
      std::u16string title = u"Cat " + IntToStr(c);
      int32_t catId = 0;
      EXPECT_TRUE(base.NewNormalCat(2, title, catId));
      catIds.push_back(catId);
      hits.emplace_back();
      for (int i = 0; i < 150; ++i) {
        const int n = c * 1000 + i;
        std::string body = "plain words " + std::to_string(n);
        std::string pageTitle = "Page " + std::to_string(n);
        bool hit = false;
        if (i % 7 == 3) {
          body += " with Zephyrine inside";
          hit = true;
        } else if (i % 11 == 5) {
          body += " with <b>ZEPHYRINE</b> in capitals";
          hit = true;
        } else if (i % 13 == 1) {
          pageTitle += " zephyrine";
          hit = true;
        } else if (i % 17 == 2) {
          body += " with zephyr ine apart";
        }
        const TItemId id = base.SavePage(catId, Page(n, body, pageTitle));
        EXPECT_FALSE(id.IsEmpty());
        if (hit) hits.back().push_back(id);
      }
    }
    EXPECT_TRUE(base.SaveChanges());
  }
};

constexpr char kParams[] =
    R"({"catId": 0, "keyWords": "zephyrine", "flags": {"inContent": true, "inCaptions": true}})";

TEST(FindTask, HitsComeInTheOrderOfCategoriesAndItems) {
  platform::testing::TempHome home;
  TBase base;
  base.LoadBase(Utf8ToWide(home.root() + "/base/"));
  const TThreeCats cats(base);
  std::vector<TItemId> expected;
  for (const auto& hits : cats.hits) expected.insert(expected.end(), hits.begin(), hits.end());

  TInParams in(kParams);
  TFindTask task(&base, in, u"test");
  while (task.status == tsWork) task.step();
  EXPECT_EQ(task.founded, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(task.FoundedIds, expected);
}

// Items are read ahead of the walk: one deleted after that, and a whole
// category, are not reported; a task that ends before its walk does waits
// for nothing it started.
TEST(FindTask, ItemsGoneBeforeTheWalkComesToThemAreNotReported) {
  platform::testing::TempHome home;
  TBase base;
  base.LoadBase(Utf8ToWide(home.root() + "/base/"));
  const TThreeCats cats(base);
  TInParams in(kParams);
  {
    // Ended after its first step, with most of its judgements under way.
    TFindTask task(&base, in, u"test");
    task.step();
    EXPECT_EQ(task.FoundedIds, cats.hits[0]);
  }
  TFindTask task(&base, in, u"test");
  task.step();
  ASSERT_EQ(task.CurCatId, cats.catIds[0]);
  std::vector<TItemId> expected = cats.hits[0];
  const std::vector<TItemId>& second = cats.hits[1];
  ASSERT_TRUE(base.DeleteItem(second[2]));
  expected.insert(expected.end(), second.begin(), second.begin() + 2);
  expected.insert(expected.end(), second.begin() + 3, second.end());
  base.DeleteCat(cats.catIds[2]);
  while (task.status == tsWork) task.step();
  EXPECT_EQ(task.FoundedIds, expected);
  EXPECT_EQ(task.founded, static_cast<int32_t>(expected.size()));
}

// The searches' threads outlive each search and serve several at once: finds
// stepped in turn on the task thread, one of them ended early, and one after
// them all give the hits of a find alone.
TEST(FindTask, FindsAtOnceAndOneAfterThemGiveTheirOwnHits) {
  platform::testing::TempHome home;
  TBase base;
  base.LoadBase(Utf8ToWide(home.root() + "/base/"));
  const TThreeCats cats(base);
  std::vector<TItemId> all;
  for (const auto& hits : cats.hits) all.insert(all.end(), hits.begin(), hits.end());
  TInParams in(kParams);
  TInParams inSecond(
      R"({"catId": )" + std::to_string(cats.catIds[1]) +
      R"(, "keyWords": "zephyrine", "flags": {"inContent": true, "inCaptions": true}})");
  for (int round = 0; round < 3; ++round) {
    TFindTask first(&base, in, u"test");
    TFindTask second(&base, inSecond, u"test");
    auto dropped = std::make_unique<TFindTask>(&base, in, u"test");
    dropped->step();
    while (first.status == tsWork || second.status == tsWork) {
      if (first.status == tsWork) first.step();
      if (second.status == tsWork) second.step();
      if (dropped) dropped.reset();
    }
    EXPECT_EQ(first.FoundedIds, all) << round;
    EXPECT_EQ(second.FoundedIds, cats.hits[1]) << round;
  }
  TFindTask after(&base, in, u"test");
  while (after.status == tsWork) after.step();
  EXPECT_EQ(after.FoundedIds, all);
}

}  // namespace
}  // namespace sorvane
