/*
 * Checks the JSON parameter classes from both sides: bodies are parsed and read through the
 * getters, and setters fill an answer that is compared as text. The input tests are mostly about
 * what a getter gives when a key is missing, of another type or out of range, since that is a
 * default and not an exception. The output tests compare whole texts, which fixes the order of the
 * keys too. The action classes are held against the plain ones to show which spellings they add.
 */
#include "server/tasks/params.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "server/base/cats_change.h"
#include "server/base/items_change.h"

namespace sorvane {
namespace {

// Leaves out line breaks, so the comparisons hold however stringify() breaks its lines; blanks are
// kept.
std::string Text(const TJSONData& node) {
  std::string out;
  for (char c : node.stringify()) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

TEST(InParamsTest, BodiesThatAreNoObjectGiveDefaults) {
  // The catId inside the array is not looked for: only members of a top-level object count.
  for (std::string_view body : {"[1, 2, {\"catId\": 5}]", "not json", ""}) {
    SCOPED_TRACE(std::string(body));
    TInParams params(body);
    EXPECT_EQ(params.CatId(), 0);
    EXPECT_EQ(params.ClientId(), u"");
    // Not every default is zero or empty: a missing parent becomes category 2 and a missing mark
    // mkStandard.
    EXPECT_EQ(params.ParentId(), 2);
    EXPECT_EQ(params.IconMark(), mkStandard);
    EXPECT_TRUE(params.ItemIds().empty());
    EXPECT_EQ(params.ItemData(), nullptr);
    EXPECT_EQ(params.cats(), nullptr);
    EXPECT_FALSE(params.IsDateFrom());
    EXPECT_EQ(params.since(), 0);
  }
  // An array keeps its type although the getters find nothing in it; a text that cannot be parsed
  // turns into an empty object.
  EXPECT_EQ(TInParams("[1]").DataType(), jsArray);
  EXPECT_EQ(TInParams("x").DataType(), jsObject);
}

// ParentId() lifts whatever lies below 2 to 2, so 1, 0, -5 and a missing key all give 2 while 7
// stays. RawParentId() gives the number as sent, 0 when missing.
TEST(InParamsTest, ParentIdRule) {
  const struct {
    const char* body;
    int32_t raw;
    int32_t ruled;
  } cases[] = {
      {R"({"parentId": 1})", 1, 2}, {R"({"parentId": 0})", 0, 2}, {R"({"parentId": -5})", -5, 2},
      {R"({"parentId": 7})", 7, 7}, {R"({"parentId": 2})", 2, 2}, {R"({})", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    TInParams params(c.body);
    EXPECT_EQ(params.RawParentId(), c.raw);
    EXPECT_EQ(params.ParentId(), c.ruled);
  }
  // The new parent follows the same rule; newCatId is given as sent.
  TInParams params(R"({"newParentId": 1, "newCatId": 12})");
  EXPECT_EQ(params.RawNewParentId(), 1);
  EXPECT_EQ(params.NewParentId(), 2);
  EXPECT_EQ(params.NewCatId(), 12);
}

TEST(InParamsTest, ListsIdsAndTexts) {
  TInParams params(R"({"clientId": "C-1", "clientWnd": 3000000000, "baseid": "lower",
      "catIds": [1, 10, 11, 25], "itemIds": [[2, 5], [11, 1]], "itemId": [4, 9],
      "nextItemId": [4, 10], "blackListAS": ["a.com", "b.org"],
      "fileName": " \"C:\\Docs \\page.htm\"", "path": "/tmp/x",
      "keyWords": "Grüße", "taskId": 4.6, "iconMark": 5,
      "flags": {"caseSens": true, "inHTML": true, "inURLs": "yes"},
      "dateFrom": "2020-01-02T03:04:05.000Z", "err": true, "type": 1, "format": 1})");
  EXPECT_EQ(params.ClientId(), u"C-1");
  // 3000000000 is over the largest signed 32-bit number, 2147483647, so the handle has to be read
  // as unsigned.
  EXPECT_EQ(params.ClientWnd(), 3000000000u);
  EXPECT_EQ(params.BaseId(), u"lower");
  EXPECT_EQ(params.CatIds(), (TCatIdsList{1, 10, 11, 25}));
  // Of 1, 10, 11 and 25 the ids 1 and 10 are dropped as tops.
  EXPECT_EQ(params.CatIdsWithoutTops(), (TCatIdsList{11, 25}));
  EXPECT_EQ(params.ItemIds(), (TItemIdsList{TItemId{2, 5}, TItemId{11, 1}}));
  EXPECT_EQ(params.ItemId(), (TItemId{4, 9}));
  EXPECT_EQ(params.NextItemId(), (TItemId{4, 10}));
  EXPECT_EQ(params.GetItemId(u"nextItemId"), (TItemId{4, 10}));
  EXPECT_EQ(params.BlackListAS(), (std::vector<std::u16string>{u"a.com", u"b.org"}));
  // Quotes trimmed, separators made "/", the blank before one removed.
  EXPECT_EQ(params.FileName(), u"C:/Docs/page.htm");
  // The missing slash at the end is added.
  EXPECT_EQ(params.path(), u"/tmp/x/");
  EXPECT_EQ(params.KeyWords(), u"Grüße");
  // A fraction is rounded, not cut: 4.6 gives 5.
  EXPECT_EQ(params.TaskId(), 5);
  // The number sent is not the number in the mark's name: 5 gives mkMark4.
  EXPECT_EQ(params.IconMark(), mkMark4);
  const TSearchFlags flags = params.SearchFlags();
  EXPECT_TRUE(flags.CaseSens);
  EXPECT_TRUE(flags.InHTML);
  EXPECT_FALSE(flags.InURLs);  // not a Boolean
  EXPECT_FALSE(flags.AllKeys);
  EXPECT_TRUE(params.IsDateFrom());
  EXPECT_GT(params.DateFrom(), 0);
  // Tells a date that was not sent from one that was.
  EXPECT_FALSE(params.IsDateTo());
  EXPECT_TRUE(params.error());
  EXPECT_EQ(params.ItemType(), ntItem);
  EXPECT_EQ(params.ClipboardFormat(), cfHTML);
  // "baseId" wins over "baseid".
  EXPECT_EQ(TInParams(R"({"baseid": "a", "baseId": "b"})").BaseId(), u"b");
}

TEST(InParamsTest, WindowHandlesAndMissingFolders) {
  // A negative handle wraps to its unsigned 32 bits, so -1 becomes 0xFFFFFFFF. 1e12 does not fit
  // and gives 0, as a missing key does, and digits in a string are converted.
  EXPECT_EQ(TInParams(R"({"clientWnd": -1})").ClientWnd(), 0xFFFFFFFFu);
  EXPECT_EQ(TInParams(R"({"clientWnd": 77})").ClientWnd(), 77u);
  EXPECT_EQ(TInParams(R"({"clientWnd": 1e12})").ClientWnd(), 0u);
  EXPECT_EQ(TInParams(R"({"clientWnd": "12"})").ClientWnd(), 12u);
  EXPECT_EQ(TInParams(R"({})").ClientWnd(), 0u);
  // A missing path does not become the root folder.
  EXPECT_EQ(TInParams(R"({})").path(), u"");
  // A slash already at the end is not doubled.
  EXPECT_EQ(TInParams(R"({"path": "/a/"})").path(), u"/a/");
}

TEST(InParamsTest, BytesAndObjects) {
  // The length is passed because the ninth byte is zero; without it the string would end there.
  const std::string png("\x89PNG\r\n\x1a\n\x00\x01", 10);
  const std::string body = R"({"data": "data:image/png;base64,)" + Base64Encode(png) +
                           R"(", "marksSet1": "plain", "icon": "ab", "crcs": "1,2",
      "metaData": {"title": "T", "url": "http://x/"}, "styles": [1], "cats": {"a": 1}})";
  TInParams params(body);
  // The part up to "base64," is taken off before decoding.
  EXPECT_EQ(params.Base64Data(), png);
  EXPECT_EQ(params.MarksSet1(), "plain");
  EXPECT_EQ(params.icon(), "ab");
  EXPECT_EQ(params.crcs(), "1,2");
  std::unique_ptr<TItemMetaData> meta = params.MetaData();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->title, u"T");
  EXPECT_EQ(params.CitationData(), nullptr);
  ASSERT_NE(params.cats(), nullptr);
  EXPECT_EQ(params.cats()->GetInteger(u"a"), 1);
  EXPECT_EQ(params.items(), nullptr);
  // "data" as an object is the citation data.
  TInParams cit(R"({"data": {"x": 1}, "ctype": 2})");
  ASSERT_NE(cit.CitData(), nullptr);
  EXPECT_EQ(cit.CitType(), 2);
}

TEST(InParamsTest, ActionSpellings) {
  // The action class takes "catid" when "catId" is missing; with both, "catId" wins and gives 6.
  // The plain class does not know the lower-case key and gives 0.
  EXPECT_EQ(TActionInParams(R"({"catid": 5})").CatId(), 5);
  EXPECT_EQ(TActionInParams(R"({"catid": 5, "catId": 6})").CatId(), 6);
  EXPECT_EQ(TInParams(R"({"catid": 5})").CatId(), 0);
  TActionInParams action(R"({"pcatid": 1})");
  // "pcatid" stands in for "parentId", and the parent rule is applied after that, so 1 becomes 2.
  EXPECT_EQ(action.RawParentId(), 1);
  EXPECT_EQ(action.ParentId(), 2);
  EXPECT_EQ(TActionInParams(R"({"pcatid": 9, "parentId": 14})").ParentId(), 14);
  EXPECT_EQ(TActionInParams(R"({"baseid": "x"})").BaseId(), u"x");
  // Through the base class the action spelling still applies.
  const TInParams& as_base = action;
  EXPECT_EQ(as_base.ParentId(), 2);
}

TEST(InParamsTest, ChangeRecords) {
  TChangeItemRecord item;
  // The fields are taken from the "item" object only; a title beside it does not count, and
  // without the object the call returns false.
  EXPECT_FALSE(TInParams(R"({"title": "x"})").GetChangeItemData(item));
  ASSERT_TRUE(TInParams(R"({"item": {"title": "T", "url": "http://u/",
      "date": "2021-05-06T07:08:09.000Z"}})")
                  .GetChangeItemData(item));
  EXPECT_EQ(item.Title, u"T");
  EXPECT_EQ(item.URL, u"http://u/");
  EXPECT_GT(item.Date, 0);
  // Here a missing mark is not the mkStandard that IconMark() gives.
  EXPECT_EQ(item.IconMark, mkCustom);  // "iconMark" missing: 0 here

  TChangeCatRecord cat;
  // A category id alone is no change: "cat" has to be there.
  EXPECT_FALSE(TInParams(R"({"catId": 12})").ChangeCatData(cat));
  ASSERT_TRUE(TInParams(R"({"catId": 12, "cat": {"title": "News  ", "sortBy": 5,
      "thumbItemId": [12, 3]}})")
                  .ChangeCatData(cat));
  EXPECT_EQ(cat.CatId, 12);
  // Each Is... flag tells whether its field was sent and is usable, so a caller can leave the
  // other fields as they are. The title has lost the blanks at its end.
  EXPECT_TRUE(cat.IsTitle);
  EXPECT_EQ(cat.Title, u"News");
  EXPECT_TRUE(cat.IsSortBy);
  EXPECT_EQ(cat.SortBy, DescName);
  EXPECT_TRUE(cat.IsThumbItemId);
  EXPECT_EQ(cat.ThumbItemId, (TItemId{12, 3}));
  EXPECT_FALSE(cat.IsIcon);
  EXPECT_FALSE(cat.IsComment);

  TChangeCatRecord odd;
  ASSERT_TRUE(
      TActionInParams(R"({"catid": 4, "cat": {"sortBy": 99, "comment": ""}})").ChangeCatData(odd));
  EXPECT_EQ(odd.CatId, 4);
  // A sort order out of range counts as not sent, while the call still succeeds.
  EXPECT_FALSE(odd.IsSortBy);
  // An empty comment counts as sent, which lets a client clear one.
  EXPECT_TRUE(odd.IsComment);
}

TEST(OutParamsTest, SettersWriteTheirKeys) {
  TOutParams out;
  // Sizes are written as strings, and a zero is written too rather than left out.
  out.SetSize(5000000000LL);
  out.SetSizeOnDisk(0);
  out.SetIntegerResult(3);
  // The key keeps the place it got from the integer 3; only its value changes.
  out.SetStringResult(u"ok");  // replaces in place
  out.SetBase64Data("\x01\x02\x03");
  out.SetPersonalFolder(u"/home/u/Documents");
  out.SetItemIds(TItemIdsList{TItemId{2, 1}});
  out.SetBlackListAS({u"a", u"b"});
  // A null category or item writes no key, but null changes write an empty object.
  out.SetCat(nullptr);
  out.SetItem(nullptr);
  out.SetChanges(nullptr);
  // A category node names its catId only. For an item, below, the pair [12,4] is written and the
  // category number passed beside it gets no key of its own.
  out.SetLastNode(ntCat, 12, TItemId{});
  EXPECT_EQ(Text(out),
            "{\"size\":\"5000000000\",\"sizeOnDisk\":\"0\",\"result\":\"ok\",\"data\":\"AQID\","
            "\"origDir\":\"/home/u/Documents/\",\"itemIds\":[[2,1]],\"blackListAS\":[\"a\",\"b\"],"
            "\"changes\":{},\"lastNodeData\":{\"type\":\"cat\",\"catId\":12}}");

  TOutParams node;
  node.SetLastNode(ntItem, 12, TItemId{12, 4});
  // Raw bytes go in and a PNG data URL comes out.
  node.SetMarksSet1("\x89PNG");
  auto cat = std::make_unique<TJSONData>();
  cat->AddInteger(u"id", 3);
  node.SetCat(std::move(cat));
  node.AddItemId(u"extra", TItemId{1, 2});
  EXPECT_EQ(node.GetItemId(u"extra"), (TItemId{1, 2}));
  EXPECT_EQ(Text(node),
            "{\"lastNodeData\":{\"type\":\"item\",\"itemId\":[12,4]},"
            "\"marksSet1\":\"data:image/png;base64," +
                Base64Encode("\x89PNG") + "\",\"cat\":{\"id\":3},\"extra\":[1,2]}");
}

TEST(OutParamsTest, ActionFileNameHasBothSpellings) {
  TActionOutParams action;
  // Called through the base class on purpose: both spellings must be written even by code that
  // knows only TOutParams.
  TOutParams& out = action;
  out.SetFileName(u"/t/a.mht");
  EXPECT_EQ(Text(action), "{\"fileName\":\"/t/a.mht\",\"filename\":\"/t/a.mht\"}");
  TOutParams plain;
  plain.SetFileName(u"/t/a.mht");
  EXPECT_EQ(Text(plain), "{\"fileName\":\"/t/a.mht\"}");
}

}  // namespace
}  // namespace sorvane
