// A folder's loose finders of its pages by address, and a stored page made
// ready to be shown: its hyperlinks to pages stored beside it point at the
// stored copies, resolved as the page resolves them, the rest stays as
// written. Over a mirrored base of the server's JSON; no server.
#include "client/core/show_item_prepare.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/core/client_model.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

std::unique_ptr<TJSONData> Parse(const std::string& text) {
  return TJSONParser(text).parse();
}

class StoredFolderTest : public ::testing::Test {
 protected:
  StoredFolderTest()
      : list(
            nullptr, [this](TCat* cat) { ++fills[cat->id]; }, nullptr) {
    list.Fill(*Parse(R"([{"catId":1,"parentId":0,"title":"Root","cType":0,"children":[
        {"catId":2,"parentId":1,"title":"Saved","cType":0,"children":[
          {"catId":10,"parentId":2,"title":"Reading","cType":1,"itemCount":5},
          {"catId":11,"parentId":2,"title":"Elsewhere","cType":1,"itemCount":1}]}]}])"));
    list.BaseId = u"B1";
    cat = list.FindCat(10);
    Add(cat, 1, "http://a.example/doc/page.html", itPage);
    Add(cat, 2, "http://a.example/list?id=2&sort=a", itPage);
    Add(cat, 3, "http://a.example/article?x=1", itPage);
    Add(cat, 4, "http://a.example/marked.html", itBookmark);  // no stored copy
    Add(cat, 5, "http://b.example/", itPage);
    Add(list.FindCat(11), 1, "http://a.example/other.html", itPage);
  }

  static void Add(TCat* folder, int32_t id, const std::string& url, int32_t type) {
    auto json = std::make_unique<TJSONData>();
    JSONAddItemId(*json, u"itemId", {folder->id, id});
    json->AddStr(u"title", "page " + std::to_string(id));
    json->AddStr(u"url", url);
    json->AddInteger(u"itemType", type);
    folder->items().Add(*json);
  }

  static int32_t IdOf(const TItem* item) { return item ? item->id.id : 0; }

  std::map<int32_t, int> fills;
  TCatList list;
  TCat* cat = nullptr;
};

TEST_F(StoredFolderTest, LooseFindersMatchALinkAsItIsWritten) {
  struct Case {
    const char16_t* sought;
    int32_t page;  // FuzzyFindPageWithURL; 0 none
    int32_t item;  // FuzzyFindItemWithURL; 0 none
  };
  const Case cases[] = {
      // ".htm" for a page stored as ".html".
      {u"http://a.example/doc/page.htm", 1, 1},
      // The same parameters in another order.
      {u"http://a.example/list?sort=a&id=2", 2, 2},
      // Without the parameters the stored address has.
      {u"http://a.example/article", 3, 3},
      // A bookmark is an item, never a page.
      {u"http://a.example/marked.htm", 0, 4},
      // Only in another folder, or nowhere.
      {u"http://a.example/other.html", 0, 0},
      {u"http://c.example/doc/page.html", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdOf(cat->FuzzyFindPageWithURL(c.sought)), c.page) << WideToUtf8(c.sought);
    EXPECT_EQ(IdOf(cat->FuzzyFindItemWithURL(c.sought)), c.item) << WideToUtf8(c.sought);
  }
  // The folder's items are asked for before they are searched.
  EXPECT_GT(fills[10], 0);
}

TEST_F(StoredFolderTest, OnlyLinksToPagesStoredBesideItChange) {
  TItemData data;
  data.content.MainFile.url = u"http://a.example/doc/index.html";
  data.content.MainFile.mime = u"text/html";
  data.content.MainFile.data =
      "<html><body>"
      "<a href=\"page.htm\">near</a>"
      "<a href=\"/list?sort=a&amp;id=2\">query</a>"
      "<a href=\"mailto:x@a.example\">mail</a>"
      "<a href=\"http://a.example/other.html\">other folder</a>"
      "<img src=\"page.html\">"
      "</body></html>";
  TItemContentFile picture;
  picture.url = u"http://a.example/doc/picture.png";
  picture.mime = u"image/png";  // not text: never parsed
  picture.data = "<a href=\"page.htm\">";
  data.content.files.push_back(picture);

  const std::unique_ptr<TItemData> shown = PrepareShowItem(data, list, 10);
  const std::string& html = shown->content.MainFile.data;
  const auto href = [](int32_t id) {
    return "href=\"" + WideToUtf8(PageShowUrl(u"B1", {10, id})) + "\"";
  };
  EXPECT_NE(html.find(href(1) + ">near"), std::string::npos) << html;
  EXPECT_NE(html.find(href(2) + ">query"), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"mailto:x@a.example\""), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"http://a.example/other.html\""), std::string::npos) << html;
  // A source is never a navigation: the picture keeps its address.
  EXPECT_NE(html.find("src=\"page.html\""), std::string::npos) << html;
  EXPECT_EQ(shown->content.files[0].data, picture.data);
  // The data handed in is left as it was.
  EXPECT_EQ(data.content.MainFile.data.find("qdzq:"), std::string::npos);

  // A folder the base does not know: the copy as it was.
  const std::unique_ptr<TItemData> unknown = PrepareShowItem(data, list, 99);
  EXPECT_EQ(unknown->content.MainFile.data, data.content.MainFile.data);
}

// The page shown is itself stored in the folder (page 1), as it is after a
// click on a link to it; a second folder of the same site ("docs/") holds
// page 6.
TEST_F(StoredFolderTest, HyperlinksResolveAsThePageResolvesThemAndKeepTheirFragment) {
  Add(cat, 6, "http://a.example/docs/two.html", itPage);
  const auto show = [](int32_t id) { return WideToUtf8(PageShowUrl(u"B1", {10, id})); };
  struct Case {
    const char* what;
    std::string head;      // the HEAD's content
    std::string body;      // the BODY's content
    std::string expected;  // in the prepared page
  };
  const std::string use_sq =
      "<svg><rect id=\"sq\" width=\"9\" height=\"9\"/><use href=\"#sq\"/></svg>";
  const Case cases[] = {
      {"a jump inside the page", "", "<a href=\"#part\">x</a>", "href=\"#part\""},
      {"a jump inside the page, written with its address", "", "<a href=\"page.html#part\">x</a>",
       "href=\"page.html#part\""},
      {"a link to another stored page keeps its fragment", "",
       "<a href=\"/list?sort=a&amp;id=2#row\">x</a>", "href=\"" + show(2) + "#row\""},
      {"an area of a picture map is a link", "", "<map><area href=\"/article\"></map>",
       "href=\"" + show(3) + "\""},
      {"an SVG use draws a part of the page", "", use_sq, "<use href=\"#sq\"/>"},
      {"an SVG use of another file", "", "<svg><use href=\"page.html#sq\"/></svg>",
       "<use href=\"page.html#sq\"/>"},
      {"an SVG image is a picture", "", "<svg><image href=\"/article\"/></svg>",
       "<image href=\"/article\"/>"},
      {"a base address sends a link to the other stored page",
       "<base href=\"http://a.example/docs/\">", "<a href=\"two.html\">x</a>",
       "href=\"" + show(6) + "\""},
      {"a relative base address", "<base href=\"../docs/\">", "<a href=\"two.html\">x</a>",
       "href=\"" + show(6) + "\""},
      {"a base address sends a link past the page beside the file",
       "<base href=\"http://a.example/docs/\">", "<a href=\"page.html\">x</a>",
       "href=\"page.html\""},
      {"the first base address counts",
       "<base href=\"http://a.example/docs/\"><base href=\"http://a.example/doc/\">",
       "<a href=\"two.html\">x</a>", "href=\"" + show(6) + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TItemData data;
    data.content.MainFile.url = u"http://a.example/doc/page.html";
    data.content.MainFile.mime = u"text/html";
    data.content.MainFile.data =
        "<html><head>" + c.head + "</head><body>" + c.body + "</body></html>";
    const std::unique_ptr<TItemData> shown = PrepareShowItem(data, list, 10);
    EXPECT_NE(shown->content.MainFile.data.find(c.expected), std::string::npos)
        << shown->content.MainFile.data;
  }
}

}  // namespace
}  // namespace sorvane::client
