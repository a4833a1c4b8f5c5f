// The find task over many stored pages in several categories: the archives
// are searched on several threads, yet the hits come in the order of the
// categories and their items, as one thread would give them.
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

TEST(FindTask, HitsComeInTheOrderOfCategoriesAndItems) {
  platform::testing::TempHome home;
  TBase base;
  base.LoadBase(Utf8ToWide(home.root() + "/base/"));
  // Three categories of 150 pages (more than one batch each); the word is in
  // the content of some, in capitals inside a tag in some, only in the title
  // of others, and in none of those that hold its parts apart.
  std::vector<TItemId> expected;
  for (int c = 0; c < 3; ++c) {
    std::u16string title = u"Cat " + IntToStr(c);
    int32_t catId = 0;
    ASSERT_TRUE(base.NewNormalCat(2, title, catId));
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
      ASSERT_FALSE(id.IsEmpty());
      if (hit) expected.push_back(id);
    }
  }
  ASSERT_TRUE(base.SaveChanges());

  TInParams in(
      R"({"catId": 0, "keyWords": "zephyrine", "flags": {"inContent": true, "inCaptions": true}})");
  TFindTask task(&base, in, u"test");
  while (task.status == tsWork) task.step();
  EXPECT_EQ(task.founded, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(task.FoundedIds, expected);
}

}  // namespace
}  // namespace sorvane
