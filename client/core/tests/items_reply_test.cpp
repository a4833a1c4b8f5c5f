// The getitems reply read from its text: each item gives the fields the
// reply's parsed tree gives, whatever form its values take, and the reply's
// result and data decide whether any item counts.
#include "client/core/items_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_data.h"

namespace sorvane::client {
namespace {

std::vector<TItemFields> Read(const std::string& text, bool* ok = nullptr) {
  std::vector<TItemFields> items;
  const bool read = ReadItemsReply(text, [&](TItemFields& fields) { items.push_back(fields); });
  if (ok != nullptr) *ok = read;
  return items;
}

std::string Reply(const std::string& items) {
  return "{\"result\":\"ok\",\r\n\"data\":{\"items\":[" + items + "]}}";
}

void ExpectSame(const TItemFields& read, const TItemFields& tree) {
  EXPECT_EQ(read.id, tree.id);
  EXPECT_EQ(read.title, tree.title);
  EXPECT_EQ(read.date, tree.date);
  EXPECT_EQ(read.URL, tree.URL);
  EXPECT_EQ(read.ImgHeight, tree.ImgHeight);
  EXPECT_EQ(read.ImgWidth, tree.ImgWidth);
  EXPECT_EQ(read.IconMark, tree.IconMark);
  EXPECT_EQ(read.icon, tree.icon);
  EXPECT_EQ(read.ItemType, tree.ItemType);
}

// As the server writes an item.
const char kPlain[] =
    "{\"itemId\":[7,\r\n12],\r\n\"title\":\"Caf\xc3\xa9 notes\",\r\n"
    "\"date\":\"2023-03-14T09:26:53.589Z\",\r\n\"url\":\"http://example.org/a?b=1\",\r\n"
    "\"imgH\":480,\r\n\"imgW\":640,\r\n\"iconMark\":3,\r\n\"icon\":\"\",\r\n"
    "\"nextId\":[7,\r\n13],\r\n\"prevId\":[0,\r\n0],\r\n\"itemType\":1}";

// Items in every form their values may take.
const std::string kForms[] = {
    kPlain,
    // Escapes in texts and names.
    "{\"itemId\":[1,2],\"title\":\"say \\\"hi\\\"\\n\\u00e9\\ud83d\\ude00\","
    "\"u\\u0072l\":\"http:\\/\\/x\\/\",\"icon\":\"a\\\\b\"}",
    // Numbers in other forms, and as strings.
    "{\"itemId\":[1.6,-2e1],\"imgH\":2.5,\"imgW\":\" 12 \",\"iconMark\":1e99,"
    "\"itemType\":\"1\"}",
    "{\"itemId\":[2147483647,-2147483648],\"imgH\":12345678901,\"imgW\":-0,\"iconMark\":007}",
    // Values of another kind than the field's.
    "{\"itemId\":\"7,12\",\"title\":5,\"date\":true,\"url\":null,\"imgH\":[1],"
    "\"iconMark\":{\"a\":1},\"icon\":3,\"itemType\":false}",
    "{\"itemId\":{\"0\":3,\"1\":4},\"date\":\"not a date\",\"title\":\"\"}",
    "{\"itemId\":[5],\"date\":\"2020-01-02\"}",
    // A name given twice: the later value counts.
    "{\"title\":\"first\",\"imgH\":1,\"title\":\"second\",\"imgH\":\"x\"}",
    // Members the mirror does not keep, nested, with brackets in texts.
    "{\"extra\":{\"a\":[1,{\"b\":\"]}\\\"\"}]},\"title\":\"kept\",\"more\":[[],{}],"
    "\"itemId\":[3,4]}",
    // Blanks everywhere, and a value missing.
    " { \"itemId\" : [ 8 , 9 ] ,\t\"title\" :\n\"t\" , \"imgH\": , \"imgW\":} ",
    "{}",
};

TEST(ItemsReplyTest, EachItemReadsAsTheParsedTreeGivesIt) {
  for (const std::string& item : kForms) {
    SCOPED_TRACE(item);
    bool ok = false;
    const std::vector<TItemFields> read = Read(Reply(item), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(read.size(), 1u);
    const auto tree = ParseJSON(Reply(item));
    const TJSONData* items = tree->GetObject(u"data")->GetObject(u"items");
    ExpectSame(read[0], TItemFields::FromJSON(*items->GetObject(0)));
  }
}

TEST(ItemsReplyTest, ItemsOfOneReplyReadAsTheParsedTreeGivesThem) {
  // Items of one shape, then items whose members differ from it in order,
  // in name or in spelling.
  std::string items = std::string(kPlain) + "," + kPlain;
  for (const std::string& item : kForms) items += "," + item;
  items += ",{\"title\":\"x\",\"itemId\":[9,9]},{\"itemI\":[1,1],\"titles\":\"y\"}";
  items += ",{\"item\\u0049d\":[4,4],\"itemId \":[5,5]}," + std::string(kPlain);
  const std::vector<TItemFields> read = Read(Reply(items));
  const auto tree = ParseJSON(Reply(items));
  const TJSONData* list = tree->GetObject(u"data")->GetObject(u"items");
  ASSERT_EQ(read.size(), static_cast<size_t>(list->count()));
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSame(read[i], TItemFields::FromJSON(*list->GetObject(static_cast<int32_t>(i))));
  }
}

// A long reply is read in parts, cut where an element seems to start: its
// items are the tree's in their order, also where an item holds what
// looks like the start of one (a cut there must not count), from the
// first part on or only in the later ones.
TEST(ItemsReplyTest, LongRepliesReadAsTheParsedTreeGivesThem) {
  // A long text, then an object that starts as an item does: a cut in the
  // text finds that object first.
  const std::string nested = "{\"itemId\":[1,3],\"title\":\"inner {\\\"itemId\\\":[9,9]} " +
                             std::string(2000, 'x') +
                             "\",\"extra\":{\"itemId\":[9,9],\"title\":\"no\"}}";
  struct TCase {
    const char* what;
    std::vector<std::string> items;
    std::vector<std::string> later;  // the items of the second half
  };
  const std::vector<std::string> forms(std::begin(kForms), std::end(kForms));
  const TCase cases[] = {
      {"plain", {kPlain}, {kPlain}},
      {"every form", forms, forms},
      {"starts within items", {kPlain, nested}, {kPlain, nested}},
      {"starts within later items", {kPlain}, {kPlain, nested}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    constexpr size_t kLength = size_t{3} << 20;
    std::string items;
    for (size_t i = 0; items.size() < kLength; ++i) {
      if (i != 0) items += ",\r\n";
      const std::vector<std::string>& from = items.size() < kLength / 2 ? c.items : c.later;
      items += from[i % from.size()];
    }
    const std::vector<TItemFields> read = Read(Reply(items));
    const auto tree = ParseJSON(Reply(items));
    const TJSONData* list = tree->GetObject(u"data")->GetObject(u"items");
    ASSERT_EQ(read.size(), static_cast<size_t>(list->count()));
    for (size_t i = 0; i < read.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectSame(read[i], TItemFields::FromJSON(*list->GetObject(static_cast<int32_t>(i))));
      if (HasFailure()) break;
    }
  }
}

TEST(ItemsReplyTest, ThePlainItemKeepsItsValues) {
  const std::vector<TItemFields> read = Read(Reply(kPlain));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].id, (TItemId{7, 12}));
  EXPECT_EQ(read[0].title, u"Caf\u00e9 notes");
  EXPECT_EQ(read[0].URL, u"http://example.org/a?b=1");
  EXPECT_EQ(read[0].ImgHeight, 480);
  EXPECT_EQ(read[0].ImgWidth, 640);
  EXPECT_EQ(read[0].IconMark, 3);
  EXPECT_EQ(read[0].ItemType, 1);
  TDateTime date = 0;
  ASSERT_TRUE(ParseIso8601("2023-03-14T09:26:53.589Z", date));
  EXPECT_EQ(read[0].date, date);
}

TEST(ItemsReplyTest, TheReplyDecidesWhetherItsItemsCount) {
  const std::string one = "{\"itemId\":[1,1],\"title\":\"one\"}";
  const std::string two = "{\"itemId\":[1,2],\"title\":\"two\"}";
  struct TCase {
    std::string text;
    bool ok;
    std::vector<std::u16string> titles;
  };
  const TCase cases[] = {
      {Reply(one + ",\r\n" + two), true, {u"one", u"two"}},
      {Reply(""), true, {}},
      // The data before the result.
      {"{\"data\":{\"items\":[" + one + "]},\"result\":\"ok\"}", true, {u"one"}},
      // Items as the members of an object; elements that are no object.
      {"{\"result\":\"ok\",\"data\":{\"items\":{\"a\":" + one + ",\"b\":" + two + "}}}",
       true,
       {u"one", u"two"}},
      {Reply("1,\"x\",[" + one + "],null," + two), true, {u"two"}},
      // Members beside the items, before and after them.
      {"{\"result\":\"ok\",\"data\":{\"count\":[1,{\"items\":[]}],\"items\":[" + one +
           "],\"after\":\"]}\"},\"tail\":{}}",
       true,
       {u"one"}},
      // A name given twice counts the first time.
      {"{\"result\":\"ok\",\"data\":{\"items\":[" + one + "],\"items\":[" + two + "]}}",
       true,
       {u"one"}},
      {"{\"result\":\"error\",\"result\":\"ok\",\"data\":{\"items\":[" + one + "]}}", false, {}},
      // Not ok, or no items.
      {"{\"result\":\"error\",\"data\":{\"items\":[" + one + "]}}", false, {}},
      {"{\"data\":{\"items\":[" + one + "]}}", false, {}},
      {"{\"result\":\"ok\"}", false, {}},
      {"{\"result\":\"ok\",\"data\":{}}", false, {}},
      {"{\"result\":\"ok\",\"data\":[{\"items\":[" + one + "]}]}", false, {}},
      {"{\"result\":\"ok\",\"data\":{\"items\":\"[]\"}}", false, {}},
      {"{\"result\":\"o\\u006b\",\"data\":{\"items\":[" + one + "]}}", true, {u"one"}},
      {"[{\"result\":\"ok\"}]", false, {}},
      {"", false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    bool ok = !c.ok;
    std::vector<std::u16string> titles;
    for (const TItemFields& item : Read(c.text, &ok)) titles.push_back(item.title);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(titles, c.titles);
  }
}

TEST(ItemsReplyTest, TextCutAnywhereEndsTheReading) {
  const std::string text =
      Reply(std::string(kPlain) + ",{\"title\":\"t\\\"\",\"extra\":[{\"a\":\"}\"}]}");
  for (size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE(length);
    // Read without a fault, and never more items than the whole reply has.
    EXPECT_LE(Read(text.substr(0, length)).size(), 2u);
  }
}

}  // namespace
}  // namespace sorvane::client
