// The read side of a base: the JSON of categories and items with their key
// order, the listed categories, the browser extension's variants, sizes,
// thumbnails, item data and files, and citations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/file_functions.h"
#include "common/fuzzy_find.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "server/base/cat_list.h"
#include "server/base/citation_styles.h"
#include "server/base/tests/support/base_parts.h"
#include "server/base/tests/support/temp_base.h"

namespace sorvane {
namespace {

using testing::BaseParts;
using testing::BookmarkData;
using testing::KeyNames;
using testing::PageData;
using testing::SortRecord;
using testing::TempBase;
using testing::TreeText;
using Keys = std::vector<std::string>;

// gtest builds a new fixture for each test, so each one works on a base of its own. The numbers
// written in the tests rest on that: the first category made gets id 11, the next 12, and the
// first item saved in it gets id 1. Creating one more category or item early in a test shifts the
// ids after it.
class GettersTest : public ::testing::Test {
 protected:
  // The parts are built over the base that tb holds, so tb has to be complete first. As a member
  // it is constructed before SetUp runs.
  void SetUp() override { parts = std::make_unique<BaseParts>(tb.base()); }

  // Parent 2 is "Saved Items", the root under which the tests put their own categories. A failure
  // is reported with EXPECT, since gtest's ASSERT macros return without a value and so cannot be
  // used in a function that returns one. The test then goes on with whatever id was left, 0 if
  // nothing wrote it.
  int32_t NewCat(int32_t parent, std::u16string title) {
    int32_t id = 0;
    EXPECT_TRUE(tb->NewNormalCat(parent, title, id));
    return id;
  }
  TItemId Page(int32_t cat, const std::u16string& title, bool thumb = true) {
    return tb->SavePage(cat, PageData(u"http://example.com/" + title, title, "<p>x</p>", thumb));
  }
  TItemId Bookmark(int32_t cat, const std::u16string& title, bool thumb = false) {
    return tb->SaveBookmark(cat, BookmarkData(u"http://example.com/" + title, title, thumb));
  }

  // Members are destroyed in reverse order of declaration, so parts goes before the base it was
  // built on. Swapping these two lines would destroy the base first.
  TempBase tb;
  std::unique_ptr<BaseParts> parts;
};

// The key lists are compared as vectors, so an added, missing or moved key fails the test just as
// a renamed one does.
TEST_F(GettersTest, ObjectsKeepTheirKeyOrder) {
  const int32_t a = NewCat(2, u"A");
  NewCat(a, u"B");
  const TItemId p = Page(a, u"p");
  ASSERT_FALSE(p.IsEmpty());
  EXPECT_EQ(KeyNames(*parts->getters.GetCat(a)),
            (Keys{"catId", "title", "parentId", "nextId", "prevId", "date", "sortBy", "cType",
                  "itemCount", "icon", "comment", "thumbItemId"}));
  EXPECT_EQ(KeyNames(*parts->getters.GetItem(p)),
            (Keys{"itemId", "title", "date", "url", "imgH", "imgW", "iconMark", "icon", "nextId",
                  "prevId", "itemType"}));
  EXPECT_EQ(KeyNames(*PageToJSONForChrome(*tb.Item(p))),
            (Keys{"itemId", "title", "comment", "date", "url", "imgH", "imgW", "autoSaved",
                  "thumbnail", "itemType"}));
  // The tree: a category with children gets "children" after its own keys.
  std::unique_ptr<TJSONData> cats = parts->getters.GetCats();
  // This 3 is a position in the list, not a category id: "Saved Items" has id 2 but comes fourth,
  // after the categories with ids 1, 3 and 5.
  const TJSONData* saved = cats->GetObject(3);
  ASSERT_TRUE(saved);
  EXPECT_EQ(KeyNames(*saved).back(), "children");
  const TJSONData* cat_a = saved->GetObject(u"children")->GetObject(0);
  EXPECT_EQ(KeyNames(*cat_a).back(), "children");
  // B has no children, so its last key is an ordinary one: a category without children gets no
  // "children" key at all, not an empty array.
  EXPECT_EQ(KeyNames(*cat_a->GetObject(u"children")->GetObject(0)).back(), "thumbItemId");
  // The extension's tree entries.
  std::unique_ptr<TJSONData> chrome = parts->getters.GetCatsForChromeAddon();
  // Compared as text, so the separators count too: a comma and CR LF between the pairs of an
  // object. Ids are written as strings here, and the tree starts at "Saved Items", leaving the
  // other listed categories out.
  EXPECT_EQ(chrome->stringify(),
            "[{\"title\":\"Saved Items\",\r\n\"key\":\"2\",\r\n\"children\":[{\"title\":\"A\","
            "\r\n\"key\":\"11\",\r\n\"children\":[{\"title\":\"B\",\r\n\"key\":\"12\"}]}]}]");
  std::unique_ptr<TJSONData> item = parts->getters.GetItem(p);
  EXPECT_EQ(item->GetInteger(u"imgH"), 16);
  EXPECT_EQ(item->GetInteger(u"imgW"), 32);
  EXPECT_EQ(item->GetInteger(u"itemType"), 0);
  // The item type is written as a number, 0 for a page and 1 for a bookmark.
  EXPECT_EQ(parts->getters.GetItem(Bookmark(a, u"b"))->GetInteger(u"itemType"), 1);
}

// The items array written straight as text is, byte for byte, the text of
// the tree that GetItems builds, whatever the items hold.
TEST_F(GettersTest, ItemsWrittenAsTextAreTheTreesText) {
  struct TCase {
    std::u16string title;
    std::u16string url;
    std::string icon;
    int32_t imgH;
    int32_t imgW;
    TDateTime date;
  };
  // Each row strains another part of the writing: empty fields, characters JSON must escape,
  // control characters, text beyond ASCII, surrogates without their partner, an icon that is not
  // valid UTF-8, and long strings. The smallest int32_t is written as -2147483647 - 1 because
  // 2147483648 does not fit an int before the minus is applied.
  const std::vector<TCase> cases = {
      {u"plain", u"http://example.com/", "", 0, 0, 45000.5},
      {u"", u"", "", 0, 0, 0},
      {u"quotes \" and \\ back\\slash", u"http://example.com/?q=\"x\"", "\"\\", 16, 32, 1.25},
      {u"controls \x01\t\n\r\b\f\v\x1f\x7f end", u"http://x/\x02", std::string("\x01\x1f\n", 3), -1,
       -2, -1.5},
      {u"\u00e9t\u00e9 \u4e2d\u6587 \U0001F600 \u2028", u"http://\u00fcber.example/\u00e9",
       "\xc3\xa9", 2147483647, -2147483647 - 1, 2958465.99999},
      {std::u16string(u"lone \xd800 and \xdfff surrogates"), u"http://example.com/\xdc00",
       "\xff\xfe", 100000, 1, 1e12},
      {std::u16string(3000, u'w') + u"\u00e9", std::u16string(2000, u'/'), std::string(500, 'i'), 7,
       8, -1e12},
  };
  const int32_t cat = NewCat(2, u"Awkward");
  std::vector<TItemId> ids;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Even rows become pages and odd rows bookmarks, and only row 0 has a thumbnail, so both item
    // types and both thumbnail states occur. The items are saved under plain titles; the awkward
    // values go in afterwards through the setters.
    ids.push_back(i % 2 ? Bookmark(cat, u"b" + Utf8ToWide(std::to_string(i)))
                        : Page(cat, u"p" + Utf8ToWide(std::to_string(i)), i == 0));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    TItem* item = tb.Item(ids[i]);
    ASSERT_TRUE(item) << i;
    item->SetTitle(cases[i].title);
    item->SetURL(cases[i].url);
    item->SetIcon(cases[i].icon);
    item->SetImgHeight(cases[i].imgH);
    item->SetImgWidth(cases[i].imgW);
    item->SetDate(cases[i].date);
    // With seven rows, each value from 0 to 6 is used once.
    item->SetIconMark(static_cast<TIconMark>(i % 7));
  }
  const int32_t empty = NewCat(2, u"Empty");
  // The writer goes first: it meets the items before their icon check.
  for (int32_t id : {cat, empty, 99}) {
    // The text already in the string must survive: WriteItems appends to it and does not replace
    // it. Category 99 does not exist, and GetItems still returns an empty array for it, so the
    // writer has to produce that same text and not leave the string as it was.
    std::string written = "kept ";
    parts->getters.WriteItems(id, written);
    EXPECT_EQ(written, "kept " + parts->getters.GetItems(id)->stringify()) << id;
  }
}

// A large folder is written in parts on several threads: the joined text
// is still the tree's, at every join, whatever the items around it hold.
TEST_F(GettersTest, LargeFolderWrittenInPartsIsTheTreesText) {
  const std::vector<std::u16string> titles = {u"plain",
                                              u"",
                                              u"quotes \" and \\",
                                              u"controls \x01\t\n\r end",
                                              u"\u00e9t\u00e9 \u4e2d\u6587 \U0001F600",
                                              std::u16string(u"lone \xd800 surrogate"),
                                              std::u16string(300, u'w')};
  const int32_t cat = NewCat(2, u"Large");
  TItemList& list = tb.Cat(cat)->items();
  // Uneven parts: not a multiple of the items a part takes.
  for (int i = 0; i < 5 * 2048 + 3; ++i) {
    // Items go straight into the category's list, without a SavePage or SaveBookmark for each of
    // the 10243. Every third one is a page, the others are bookmarks.
    TItem* item = i % 3 ? list.AddNewBookmark() : list.AddNewPage();
    ASSERT_TRUE(item);
    // There are seven titles and the icon mark below also goes by i % 7, so a title always meets
    // the same mark. The item type goes by 3 and the icon by 5, so these combine with each title
    // in every way over 105 items.
    item->SetTitle(titles[static_cast<size_t>(i) % titles.size()]);
    item->SetURL(u"http://example.com/" + Utf8ToWide(std::to_string(i)));
    item->SetIcon(i % 5 ? std::string() : std::string("\"\\\x01", 3));
    // A TDateTime counts days, so i / 86400.0 puts each item one second after the one before.
    item->SetDate(45000.5 + i / 86400.0);
    item->SetIconMark(static_cast<TIconMark>(i % 7));
  }
  std::string written = "kept ";
  parts->getters.WriteItems(cat, written);
  EXPECT_EQ(written, "kept " + parts->getters.GetItems(cat)->stringify());
}

TEST_F(GettersTest, OnlyListedCategoriesAreServed) {
  NewCat(2, u"A");
  // Null is returned alike for an id the base does not have, such as 99, and for categories it
  // keeps out of the listed tree.
  for (int32_t id : {4, 6, 7, 10, 99}) EXPECT_EQ(parts->getters.GetCat(id), nullptr) << id;
  EXPECT_NE(parts->getters.GetCat(5), nullptr);
  EXPECT_EQ(TreeText(*parts->getters.GetCats()),
            "Varnholt Sorvane#1,Auto Saved#3,Search Results#5,Saved Items#2[A#11]");
  std::unique_ptr<TJSONData> cats, items;
  TItemIdsList ids;
  EXPECT_FALSE(parts->getters.GetCatForChrome(4, cats, items, ids));
  // On failure the output pointers stay empty, so a caller must check the result before using
  // them.
  EXPECT_FALSE(cats);
  // GetItems answers an unknown category with an empty array, whereas GetCat and GetItem answer
  // with null.
  EXPECT_EQ(parts->getters.GetItems(99)->count(), 0);
  EXPECT_EQ(parts->getters.GetItem(TItemId{11, 5}), nullptr);
}

// Up to twenty items are sent whole. From twenty-one on, the first ten go into the JSON and the
// ids of the rest are handed back for a later request: 21 items give 10 and 11 ids, 20 give 20 and
// none.
TEST_F(GettersTest, ExtensionGetsTenItemsOfMoreThanTwenty) {
  struct Case {
    int count;
    int in_json;
    size_t later;
  };
  for (Case test : {Case{21, 10, 11}, Case{20, 20, 0}}) {
    const int32_t cat = NewCat(2, u"c" + Utf8ToWide(std::to_string(test.count)));
    for (int i = 0; i < test.count; ++i) Bookmark(cat, u"b" + Utf8ToWide(std::to_string(i)));
    std::unique_ptr<TJSONData> cats, items;
    TItemIdsList ids;
    ASSERT_TRUE(parts->getters.GetCatForChrome(cat, cats, items, ids));
    EXPECT_EQ(items->count(), test.in_json);
    ASSERT_EQ(ids.size(), test.later);
    EXPECT_EQ(cats->stringify(), parts->getters.GetCats()->stringify());
    if (test.later > 0) {
      // Item ids start at 1 while the titles start at b0, so the first ten items are ids 1 to 10,
      // and the first one left over is id 11, titled b10.
      EXPECT_EQ(ids.front(), (TItemId{cat, 11}));
      // The request is out of order and has an unknown id in the middle. The answer keeps the
      // order asked for and skips the unknown one, so two objects come back, b11 before b10.
      std::unique_ptr<TJSONData> rest =
          parts->getters.GetItemsByIdsForChrome({ids[1], TItemId{cat, 77}, ids[0]});
      ASSERT_EQ(rest->count(), 2);
      EXPECT_EQ(rest->GetObject(0)->GetWideStr(u"title"), u"b11");
      EXPECT_EQ(rest->GetObject(1)->GetWideStr(u"title"), u"b10");
    }
  }
}

TEST_F(GettersTest, SizesCountFilesAndRoundToClusters) {
  const int32_t a = NewCat(2, u"A");
  const TItemId p = Page(a, u"p");
  const TItemId b = Bookmark(a, u"b", true);
  // Starting at -1 makes the zeros below prove that the call wrote them.
  int64_t size = -1, on_disk = -1;
  ASSERT_TRUE(parts->getters.GetItemSize(b, 4096, size, on_disk));
  // The bookmark has a thumbnail, yet its size is 0: an item's size covers its archive only.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(on_disk, 0);
  const int64_t archive = GetFileSizeOf(tb.Item(p)->ZQAFullName());
  ASSERT_GT(archive, 0);
  ASSERT_TRUE(parts->getters.GetItemSize(p, 4096, size, on_disk));
  EXPECT_EQ(size, archive);
  // Rounds up to whole clusters: an archive of 5000 bytes gives 9095 / 4096 = 2 clusters, 8192
  // bytes, while one of exactly 4096 stays at 4096.
  EXPECT_EQ(on_disk, (archive + 4095) / 4096 * 4096);
  EXPECT_FALSE(parts->getters.GetItemSize(TItemId{a, 9}, 4096, size, on_disk));

  // Pending changes are written first, so that the files added up here are the same ones
  // GetCatSize finds.
  tb->SaveChanges();
  int64_t expected = 0;
  for (const std::string& name : testing::FolderNames(tb.Cat(a)->FullName())) {
    expected += GetFileSizeOf(tb.Cat(a)->FullName() + Utf8ToWide(name));
  }
  // A cluster of one byte makes rounding vanish, so both sizes must equal the plain sum. Unlike an
  // item's size, this one takes in every file of the folder.
  ASSERT_TRUE(parts->getters.GetCatSize(a, 1, size, on_disk));
  EXPECT_EQ(size, expected);
  EXPECT_EQ(on_disk, expected);
  EXPECT_FALSE(parts->getters.GetCatSize(99, 1, size, on_disk));
}

TEST_F(GettersTest, ThumbnailsOfItemsAndCategories) {
  const int32_t a = NewCat(2, u"A");
  const TItemId first = Page(a, u"first");
  const TItemId second = Page(a, u"second");
  // The category's thumbnail item, then its first item when that one is gone.
  TChangeCatRecord change;
  change.CatId = a;
  change.IsThumbItemId = true;
  change.ThumbItemId = second;
  bool renamed = false;
  parts->cat_change.ChangeCat(change, renamed);
  const std::string expected = tb.Item(first)->ThumbnailAsDataUrl();
  // rfind with position 0 can match only at the start, so this checks the prefix.
  ASSERT_EQ(expected.rfind("data:image/jpeg;base64,", 0), 0u);
  EXPECT_EQ(parts->getters.GetCatThumbnail(a), tb.Item(second)->ThumbnailAsDataUrl());
  ASSERT_TRUE(parts->items.DeleteItem(second));
  EXPECT_EQ(parts->getters.GetCatThumbnail(a), expected);
  EXPECT_EQ(parts->getters.GetCatThumbnail(NewCat(2, u"empty")), "");

  bool modified = true;
  std::string data;
  TDateTime last = 0;
  // A time of 0 is older than any stored thumbnail, so the data is always returned, together with
  // the time to pass in the next request.
  ASSERT_TRUE(parts->getters.GetItemThumbnail(first, 0, modified, data, last));
  EXPECT_TRUE(modified);
  EXPECT_EQ(data, testing::TinyJpeg());
  ASSERT_GT(last, 0);
  // Not changed since the time given: no data.
  ASSERT_TRUE(parts->getters.GetItemThumbnail(first, last, modified, data, last));
  EXPECT_FALSE(modified);
  // The string still held the JPEG from the call before, so the call must have cleared it.
  EXPECT_TRUE(data.empty());
  // One second earlier than the thumbnail's time (a day has 86400 seconds) is enough to get the
  // data again.
  ASSERT_TRUE(parts->getters.GetItemThumbnail(first, last - 1.0 / 86400, modified, data, last));
  EXPECT_TRUE(modified);
  const TItemId no_thumb = Page(a, u"none", false);
  // False means there is no thumbnail to give, whether the item lacks one or does not exist. An
  // unchanged thumbnail is different: the call succeeds with modified false.
  EXPECT_FALSE(parts->getters.GetItemThumbnail(no_thumb, 0, modified, data, last));
  EXPECT_FALSE(parts->getters.GetItemThumbnail(TItemId{a, 50}, 0, modified, data, last));
}

TEST_F(GettersTest, ItemDataFilesAndShowItems) {
  const int32_t a = NewCat(2, u"A");
  const TItemId p = Page(a, u"p");
  const TItemId b = Bookmark(a, u"b", true);
  // The base64 part decodes to the four letters "icon". The item keeps the whole data URL, while
  // GetItemData hands out the decoded bytes.
  tb.Item(b)->SetIcon("data:image/x-icon;base64,aWNvbg==");

  std::unique_ptr<TItemData> data;
  ASSERT_TRUE(parts->content.GetItemData(b, data));
  EXPECT_EQ(data->ItemType, itBookmark);
  EXPECT_EQ(data->icon, "icon");
  EXPECT_EQ(data->thumbnail, testing::TinyJpeg());
  EXPECT_FALSE(data->ToJSON()->IsName(u"content"));
  ASSERT_TRUE(parts->content.GetItemData(p, data));
  EXPECT_EQ(data->ItemType, itPage);
  EXPECT_EQ(data->content.MainFile.data, "<p>x</p>");
  EXPECT_EQ(data->MetaData.title, u"p");
  EXPECT_FALSE(parts->content.GetItemData(TItemId{a, 40}, data));

  std::string zip, thumb;
  std::u16string zip_name, thumb_name;
  ASSERT_TRUE(parts->content.GetItemFiles(p, zip, thumb, zip_name, thumb_name));
  EXPECT_EQ(zip_name, tb.Item(p)->ZQAFName());
  EXPECT_EQ(zip, LoadFileToAnsiStr(tb.Item(p)->ZQAFullName()));
  EXPECT_EQ(thumb_name, tb.Item(p)->ThumbFName());
  EXPECT_EQ(thumb, testing::TinyJpeg());
  // A bookmark has no archive, but the call still succeeds. The strings are reused from the page's
  // call, so finding them empty shows that they are reset.
  ASSERT_TRUE(parts->content.GetItemFiles(b, zip, thumb, zip_name, thumb_name));
  EXPECT_TRUE(zip.empty());
  EXPECT_TRUE(zip_name.empty());
  EXPECT_EQ(thumb, testing::TinyJpeg());

  std::u16string url, fname, mime, chset;
  ASSERT_TRUE(parts->content.GetMainFileData(*tb.Item(p), url, fname, mime, chset));
  EXPECT_EQ(url, u"http://example.com/p");
  EXPECT_EQ(mime, u"text/html");
  EXPECT_FALSE(parts->content.GetMainFileData(*tb.Item(b), url, fname, mime, chset));

  std::unique_ptr<TShowItemsList> show = parts->getters.GetShowItems(a);
  std::u16string show_url;
  EXPECT_TRUE(show->GetShowUrl(u"http://example.com/p", show_url));
  // Only the page's address is found: a bookmark has no stored copy to show in place of its
  // address.
  EXPECT_FALSE(show->GetShowUrl(u"http://example.com/b", show_url));
  EXPECT_EQ(show->BaseId, tb->BaseId());

  int32_t count = 0;
  ASSERT_TRUE(parts->getters.GetCatItemsCount(a, count));
  EXPECT_EQ(count, 2);
  std::u16string folder;
  ASSERT_TRUE(parts->getters.GetCatFullFName(a, folder));
  EXPECT_EQ(folder, tb.Cat(a)->FullName());
  EXPECT_FALSE(parts->getters.GetCatFullFName(99, folder));
  // The failed call empties the output, which held the path of A until then.
  EXPECT_TRUE(folder.empty());
}

TEST_F(GettersTest, CitationsFromStoredItemsAndFromData) {
  TStylesList styles(Utf8ToWide(tb.home().root()) + u"/common/");
  styles.LoadStyles();
  const int32_t a = NewCat(2, u"A");
  const TItemId p = Page(a, u"Page");
  TItemMetaData meta;
  meta.title = u"Page";
  meta.url = u"http://a/";
  // The date is taken from the stored item so that meta describes the same item on both paths. A
  // date of its own could make the two citations differ.
  meta.date = tb.Item(p)->Date();
  meta.IconMark = mkStandard;
  TItemCitation citation;
  citation.Clear();
  citation.Author = u"Smith, J.";
  citation.PostingDate = u"20130215";
  parts->item_change.ChangeItemMetaData(p, meta, citation);

  TJSONData html(jsObject);
  html.AddInteger(u"citStyle", 1);
  JSONAddItemId(html, u"itemId", p);
  const std::u16string expected = styles.GenCitHTML(meta, citation, 1);
  // Without this check, a style that failed to load could give empty text on both sides and the
  // comparison would pass.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(parts->getters.GenCit(styles, ctHTML, html), expected);
  // The name is added a second time and the new id must take effect, since item 30 does not exist
  // and the result turns empty. The unknown style 77 below relies on the same replacing.
  JSONAddItemId(html, u"itemId", TItemId{a, 30});
  EXPECT_EQ(parts->getters.GenCit(styles, ctHTML, html), u"");

  TJSONData rtf(jsObject);
  rtf.AddInteger(u"citStyle", 2);
  rtf.AddObject(u"metaData", meta.ToJSON());
  rtf.AddObject(u"citation", citation.ToJSON());
  // The RTF generator returns a byte string while GenCit returns UTF-16 for both formats, hence
  // the conversion.
  EXPECT_EQ(parts->getters.GenCit(styles, ctRTF, rtf),
            Utf8ToWide(styles.GenCitRTF(meta, citation, 2)));
  rtf.AddInteger(u"citStyle", 77);
  EXPECT_EQ(parts->getters.GenCit(styles, ctRTF, rtf), u"");
}

TEST_F(GettersTest, GalleryGetsSortedChildrenAndItems) {
  const int32_t a = NewCat(2, u"A");
  NewCat(a, u"y");
  NewCat(a, u"x");
  Bookmark(a, u"b2");
  Bookmark(a, u"b1");
  // Children and bookmarks were both created in reverse name order, so "xy" and "b1b2" below can
  // come only from sorting by name.
  const TChangeCatRecord sort = SortRecord(a, AscName);
  bool renamed = false;
  parts->cat_change.ChangeCat(sort, renamed);
  std::string seen;
  TCatGalleryWriter writer = [&seen](const std::u16string&, TCat& cat, const std::u16string& kw,
                                     const TListEx<TItem*>& items, const TListEx<TCat*>& cats) {
    // Each call starts the record afresh with title and keyword, then adds child categories before
    // items. An empty keyword leaves two colons side by side, as in the search results below.
    seen = WideToUtf8(cat.Title() + u":" + kw + u":");
    for (TCat* child : cats) seen += WideToUtf8(child->Title());
    for (TItem* item : items) seen += WideToUtf8(item->Title());
    return std::string("page");
  };
  EXPECT_EQ(parts->getters.GetCatGallery(a, u"k", {}, writer), "page");
  EXPECT_EQ(seen, "A:k:xyb1b2");
  // The search results show the items asked for, in that order.
  EXPECT_EQ(parts->getters.GetCatGallery(5, u"", {TItemId{a, 2}, TItemId{a, 1}}, writer), "page");
  EXPECT_EQ(seen, "Search Results::b1b2");
  // For an unknown category the result is empty and not the writer's "page".
  EXPECT_EQ(parts->getters.GetCatGallery(99, u"", {}, writer), "");
}

}  // namespace
}  // namespace sorvane
