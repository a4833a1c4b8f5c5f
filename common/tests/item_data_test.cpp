/*
 * Checks how an item with its content, metadata and citation turns into JSON and back, how a
 * citation packs into coded strings, and how files are looked up by address. MakeFullItem builds a
 * fresh, filled item on each call and ExpectSameItem compares two items field by field, so both
 * round trips and refused reads can be measured against a known value. The JSON path runs from
 * ToJSON through stringify and ParseJSON to Create or FromJSON. The citation path runs from pack
 * through four strings, matched by position, to FromAdVars or, for a merge, ReplaceFromAdVars. The
 * tests share no changing state, so their order does not matter.
 */
#include "common/item_data.h"

#include <gtest/gtest.h>

#include "common/json_data.h"
#include "common/tests/support/content_files.h"

namespace sorvane {
namespace {

using namespace std::string_literals;
using testing::ExpectSameFile;

// Charset and text form are the same for each file made here, so files differ only by data,
// address and type. A test that needs an empty text form must clear it afterwards.
TItemContentFile MakeFile(std::string data, std::u16string url, std::u16string mime) {
  return testing::ContentFile(std::move(data), std::move(url), std::move(mime), u"utf-8",
                              u"text form \u00e9");
}

// Leaves ItemType at its default and gives the other fields values that differ from a new
// object's, so a field dropped on the way through JSON shows up in ExpectSameItem.
TItemData MakeFullItem() {
  TItemData item;
  // The control byte, the quote and the backslash are characters that JSON text cannot hold
  // unescaped.
  item.content.MainFile = MakeFile("<html>\x01\"\\</html>", u"http://a.com/p.html", u"text/html");
  // The s suffix keeps the embedded zero byte: the string has ten bytes, where one built from a
  // plain literal would stop after eight.
  item.content.files.push_back(
      MakeFile("\x89PNG\r\n\x1a\n\0\x01"s, u"http://a.com/i.png", u"image/png"));
  // An entry with neither data nor type must still come back as an entry of its own, or the file
  // counts would differ.
  item.content.files.push_back(MakeFile("", u"http://a.com/empty", u""));
  item.MetaData.url = u"http://a.com/p.html";
  item.MetaData.title = u"Title \u20ac";
  item.MetaData.comment = u"line1\r\nline2";
  item.MetaData.KeyWords = u"k1, k2";
  TryEncodeDateTime(2014, 3, 5, 10, 20, 30, 123, item.MetaData.date);
  item.MetaData.IconMark = mkMark7;
  TItemCitation& c = item.citation;
  c.Author = u"Author";
  c.Copyright = u"(c)";
  c.BookTitle = u"Book";
  c.Editor = u"Ed";
  c.Translator = u"Tr";
  c.TitleType = cstOnline;
  c.NameOfTheForum = u"Forum";
  c.CityPublished = u"City";
  // Eight characters with the middle two blank. The comparison is exact, so inner blanks must
  // survive as they are.
  c.PostingDate = u"2013  05";
  c.Publisher = u"Pub";
  c.Custom1 = u"x1";
  c.Custom2 = u"x2";
  c.Custom3 = u"x3";
  // The item holds no type for its thumbnail or icon, so the type written to JSON has to come from
  // these leading bytes.
  item.thumbnail = "\xFF\xD8\xFF\xE0jpeg";
  item.icon = "GIF89a...";
  return item;
}

// Failures are reported without a return value. A fatal one in here ends only this helper, and the
// calling test goes on.
void ExpectSameItem(const TItemData& a, const TItemData& b) {
  EXPECT_EQ(a.ItemType, b.ItemType);
  ExpectSameFile(a.content.MainFile, b.content.MainFile);
  // Must be fatal: with fewer files in b, the loop below would index past its end.
  ASSERT_EQ(a.content.files.size(), b.content.files.size());
  for (size_t i = 0; i < a.content.files.size(); ++i)
    ExpectSameFile(a.content.files[i], b.content.files[i]);
  EXPECT_EQ(a.MetaData.url, b.MetaData.url);
  EXPECT_EQ(a.MetaData.title, b.MetaData.title);
  EXPECT_EQ(a.MetaData.comment, b.MetaData.comment);
  EXPECT_EQ(a.MetaData.KeyWords, b.MetaData.KeyWords);
  // Dates count in days, so half a millisecond is 0.0005 / 86400, about 5.8e-9. The date passes
  // through text with three decimals of a second, which rules out an exact comparison.
  EXPECT_NEAR(a.MetaData.date, b.MetaData.date, 0.0005 / 86400);  // the millisecond kept
  EXPECT_EQ(a.MetaData.IconMark, b.MetaData.IconMark);
  const TItemCitation &x = a.citation, &y = b.citation;
  EXPECT_EQ(x.Author, y.Author);
  EXPECT_EQ(x.Copyright, y.Copyright);
  EXPECT_EQ(x.BookTitle, y.BookTitle);
  EXPECT_EQ(x.Editor, y.Editor);
  EXPECT_EQ(x.Translator, y.Translator);
  EXPECT_EQ(x.TitleType, y.TitleType);
  EXPECT_EQ(x.NameOfTheForum, y.NameOfTheForum);
  EXPECT_EQ(x.CityPublished, y.CityPublished);
  EXPECT_EQ(x.PostingDate, y.PostingDate);
  EXPECT_EQ(x.Publisher, y.Publisher);
  EXPECT_EQ(x.Custom1, y.Custom1);
  EXPECT_EQ(x.Custom2, y.Custom2);
  EXPECT_EQ(x.Custom3, y.Custom3);
  EXPECT_EQ(a.thumbnail, b.thumbnail);
  EXPECT_EQ(a.icon, b.icon);
}

// Lists names by position, so comparing the result checks the order of the members as well as
// their presence.
std::vector<std::u16string> Names(const TJSONData& json) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < json.count(); ++i) names.push_back(json.GetName(i));
  return names;
}

using Keys = std::vector<std::u16string>;

TEST(ItemData, SurvivesTheJsonRoundTripByteForByte) {
  const TItemData item = MakeFullItem();
  const std::string text = item.ToJSON()->stringify();
  // The parsed tree is a temporary that dies at the end of this statement, so the item has to own
  // everything it read.
  auto back = TItemData::Create(ParseJSON(text).get());
  ASSERT_TRUE(back);
  ExpectSameItem(item, *back);
  // Writing again catches differences the field comparison lets through, such as a date shifted
  // within its tolerance.
  EXPECT_EQ(back->ToJSON()->stringify(), text);
}

TEST(ItemData, WritesItsKeysInTheirOrder) {
  auto json = MakeFullItem().ToJSON();
  EXPECT_EQ(Names(*json),
            (Keys{u"itemType", u"content", u"metaData", u"citationData", u"thumbnail", u"icon"}));
  EXPECT_EQ(Names(*json->GetObject(u"content")), (Keys{u"main", u"files"}));
  EXPECT_EQ(Names(*json->GetObject(u"metaData")),
            (Keys{u"title", u"url", u"comment", u"keyWords", u"date", u"iconMark"}));
  // The eight bytes FF D8 FF E0 and "jpeg" give twelve base64 characters with one pad, and the
  // type is read off the first bytes.
  EXPECT_EQ(json->GetStr(u"thumbnail"), "data:image/jpeg;base64,/9j/4GpwZWc=");
  EXPECT_EQ(json->GetStr(u"icon"), "data:image/gif;base64,R0lGODlhLi4u");

  TItemCitation citation;
  citation.Author = u"A";
  citation.TitleType = cstOnline;
  // Empty fields are written too. An unset posting date appears as eight blanks and cstOnline as
  // the number 1.
  EXPECT_EQ(citation.ToJSON()->stringify(),
            "{\"author\":\"A\",\r\n\"copyright\":\"\",\r\n\"bookTitle\":\"\",\r\n"
            "\"editor\":\"\",\r\n\"translator\":\"\",\r\n\"titleType\":1,\r\n"
            "\"nameOfTheForum\":\"\",\r\n\"cityPublished\":\"\",\r\n"
            "\"postingDate\":\"        \",\r\n\"publisher\":\"\",\r\n\"custom1\":\"\",\r\n"
            "\"custom2\":\"\",\r\n\"custom3\":\"\"}");

  TItemContentFile file = MakeFile("GIF89a", u"http://a.com/x.gif", u"image/gif");
  // MakeFile filled this. Clearing it shows that the key is written even when the text is empty.
  file.TextData.clear();
  EXPECT_EQ(file.ToJSON()->stringify(),
            "{\"data\":\"data:image/gif;base64,R0lGODlh\",\r\n\"TextData\":\"\",\r\n"
            "\"url\":\"http://a.com/x.gif\",\r\n\"mime\":\"image/gif\",\r\n\"chset\":\"utf-8\"}");
}

TEST(ItemData, BookmarkHasNoContentKeyAndEmptyDataIsWrittenAsDataAddress) {
  TItemData bookmark;
  bookmark.ItemType = itBookmark;
  // Set only to be lost: a bookmark writes no content, so this address must be empty after reading
  // back.
  bookmark.content.MainFile.url = u"http://dropped";
  auto json = bookmark.ToJSON();
  EXPECT_FALSE(json->IsName(u"content"));
  EXPECT_EQ(json->GetStr(u"thumbnail"), "data:;base64,");
  EXPECT_EQ(json->GetStr(u"icon"), "data:;base64,");

  // A bookmark without the content key is a valid record, and a data address with nothing after
  // the comma reads as empty data.
  auto back = TItemData::Create(ParseJSON(json->stringify()).get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ItemType, itBookmark);
  EXPECT_TRUE(back->content.MainFile.url.empty());
  EXPECT_TRUE(back->content.files.empty());
  EXPECT_TRUE(back->thumbnail.empty());
}

TEST(ItemData, ReadsMissingAndPlainValuesWithTheirDefaults) {
  // The main file's data has no "data:" prefix and is therefore taken as it stands instead of
  // being decoded from base64.
  auto json = ParseJSON(
      "{\"metaData\":{}, \"citationData\":{},"
      " \"content\":{\"main\":{\"data\":\"plain \xC3\xA9\"}, \"files\":[{\"url\":\"u\"}]}}");
  auto item = TItemData::Create(json.get());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->ItemType, itPage);
  EXPECT_EQ(item->content.MainFile.data, "plain \xC3\xA9");
  ASSERT_EQ(item->content.files.size(), 1u);
  EXPECT_EQ(item->content.files[0].url, u"u");
  EXPECT_TRUE(item->content.files[0].data.empty());
  EXPECT_EQ(item->MetaData.IconMark, mkCustom);
  EXPECT_EQ(item->MetaData.date, 0);
  EXPECT_EQ(item->citation.TitleType, cstHome);
  EXPECT_EQ(item->citation.PostingDate, u"");  // not eight blanks
}

TEST(ItemData, RefusesRecordsWithoutTheirRequiredParts) {
  // In turn: no metadata, no citation, content without files, content without main, and a file
  // entry that is not an object. One bad entry is enough to refuse the whole record.
  const char* bad[] = {
      "{\"citationData\":{}}",
      "{\"metaData\":{}}",
      "{\"metaData\":{}, \"citationData\":{}, \"content\":{\"main\":{}}}",
      "{\"metaData\":{}, \"citationData\":{}, \"content\":{\"files\":[]}}",
      "{\"metaData\":{}, \"citationData\":{}, \"content\":{\"main\":{}, \"files\":[1]}}",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(TItemData::Create(ParseJSON(text).get()));
    // Filled anew for each text, so that a partial change made by one refused read cannot hide in
    // the next round.
    TItemData item = MakeFullItem();
    EXPECT_FALSE(item.FromJSON(*ParseJSON(text)));
    ExpectSameItem(item, MakeFullItem());  // nothing half-read is kept
  }
  // A null node means absent content and gives an object, while a node that is there must have
  // both of its parts.
  EXPECT_TRUE(TItemContent::Create(nullptr));
  EXPECT_FALSE(TItemContent::Create(ParseJSON("{\"main\":{}}").get()));
}

TEST(ItemData, InitialAndClearedStates) {
  TItemData item;
  EXPECT_EQ(item.ItemType, itPage);
  EXPECT_EQ(item.MetaData.IconMark, mkCustom);
  EXPECT_EQ(item.citation.PostingDate, u"        ");
  EXPECT_EQ(item.citation.TitleType, cstHome);

  TItemData full = MakeFullItem();
  // Moved off the default first, otherwise the check that Clear resets the type would prove
  // nothing.
  full.ItemType = itBookmark;
  full.Clear();
  EXPECT_EQ(full.ItemType, itPage);
  EXPECT_TRUE(full.content.files.empty());
  EXPECT_TRUE(full.content.MainFile.data.empty());
  EXPECT_TRUE(full.MetaData.title.empty());
  EXPECT_EQ(full.MetaData.date, 0);
  EXPECT_EQ(full.MetaData.IconMark, mkStandard);  // Clear differs from a new object
  EXPECT_EQ(full.citation.PostingDate, u"        ");
  EXPECT_TRUE(full.thumbnail.empty() && full.icon.empty());

  TItemData source = MakeFullItem();
  auto copy = source.clone();
  // Changed after cloning: if the two shared their file list, the copy would show the new data.
  source.content.files[0].data = "changed";
  EXPECT_NE(copy->content.files[0].data, "changed");  // a deep copy
}

// Follows each packed code and each packed value, the last one included.
const char kSep = '\x03';

// Codes and values pair up by position: f1 with Ann, f4 with Book, c3 with z in the first two
// strings, then f7 with 1 and pd with the date in the other two.
TEST(ItemCitation, PacksTrimmedFieldsAndReadsThemBack) {
  TItemCitation c;
  c.Author = u"  Ann  ";
  c.BookTitle = u"Book";
  c.Custom3 = u"\tz ";
  c.Editor = u"   ";  // blank: not stored
  c.TitleType = cstOnline;
  // February 2013 has 28 days, so packing turns the 31st into 20130228.
  c.PostingDate = u"20130231";
  std::string adf, adf2, add2;
  std::u16string add;
  c.pack(adf, add, adf2, add2);
  EXPECT_EQ(adf, std::string("f1") + kSep + "f4" + kSep + "c3" + kSep);
  // The literals are split because a hex escape takes as many digits as it can: \x03Book in one
  // piece would read the B as part of the escape.
  EXPECT_EQ(add,
            u"Ann\x03"
            u"Book\x03"
            u"z\x03");
  EXPECT_EQ(adf2, std::string("f7") + kSep + "pd" + kSep);
  EXPECT_EQ(add2, std::string("1") + kSep + "20130228" + kSep);

  TItemCitation back;
  back.Editor = u"kept?";
  back.FromAdVars(adf, add, adf2, add2);
  EXPECT_EQ(back.Author, u"Ann");
  EXPECT_EQ(back.BookTitle, u"Book");
  EXPECT_EQ(back.Custom3, u"z");
  EXPECT_EQ(back.Editor, u"");  // FromAdVars clears first
  EXPECT_EQ(back.TitleType, cstOnline);
  EXPECT_EQ(back.PostingDate, u"20130228");
}

TEST(ItemCitation, BlankCitationPacksToNothingAndUnpacksCleared) {
  TItemCitation c;
  c.PostingDate = u"        ";
  // Filled beforehand to show that pack replaces its outputs rather than appending to them. The
  // default title type and the blank date are not stored either.
  std::string adf = "x", adf2 = "x", add2 = "x";
  std::u16string add = u"x";
  c.pack(adf, add, adf2, add2);
  EXPECT_TRUE(adf.empty() && add.empty() && adf2.empty() && add2.empty());

  TItemCitation back;
  back.Author = u"old";
  back.TitleType = cstOnline;
  back.FromAdVars("", u"", "", "");
  EXPECT_EQ(back.Author, u"");
  EXPECT_EQ(back.TitleType, cstHome);
  EXPECT_EQ(back.PostingDate, u"        ");
}

// Unlike FromAdVars, ReplaceFromAdVars keeps fields whose codes are not listed, so the steps below
// build on each other's results.
TEST(ItemCitation, MergingSkipsMalformedPieces) {
  TItemCitation c;
  c.Author = u"A";
  c.CityPublished = u"old city";
  c.Publisher = u"P";
  // Only f9: the city alone changes.
  c.ReplaceFromAdVars(std::string("f9") + kSep, u"New city\x03", "", "");
  EXPECT_EQ(c.CityPublished, u"New city");
  EXPECT_EQ(c.Author, u"A");
  EXPECT_EQ(c.Publisher, u"P");

  // An unknown code consumes its value; codes without values change nothing;
  // a trailing code without separator ends the walk.
  c.ReplaceFromAdVars(std::string("zz") + kSep + "f2" + kSep + "f11" + kSep + "f1",
                      u"ignored\x03"
                      u"copy\x03",
                      "", "");
  // zz uses up "ignored", which leaves "copy" for f2. By f11 no value is left, and the last f1 has
  // no separator.
  EXPECT_EQ(c.Copyright, u"copy");
  EXPECT_EQ(c.Publisher, u"P");
  EXPECT_EQ(c.Author, u"A");

  // f7 counts the low eight bits; not a number reads 0.
  c.ReplaceFromAdVars("", u"", std::string("f7") + kSep, std::string("256") + kSep);
  // 256 has zero in its low eight bits, so it reads like 0.
  EXPECT_EQ(c.TitleType, cstHome);
  c.ReplaceFromAdVars("", u"", std::string("f7") + kSep, std::string("3") + kSep);
  // pack writes 1 for this type, yet 3 reads as the same type. It also moves the field off
  // cstHome, so the next step can show the fall back to 0.
  EXPECT_EQ(c.TitleType, cstOnline);
  c.ReplaceFromAdVars("", u"", std::string("f7") + kSep, std::string("x") + kSep);
  EXPECT_EQ(c.TitleType, cstHome);
}

TEST(ItemContent, FindsFilesByAddress) {
  TItemContent content;
  // Ends in a slash so that the lookup with index.html and an upper-case scheme and host has
  // something to prove equivalent.
  content.MainFile.url = u"http://a.com/dir/";
  content.files.push_back(MakeFile("1", u"http://a.com/x.png", u"image/png"));
  content.files.push_back(MakeFile("2", u"http://a.com/page.html", u"text/html"));

  // The main file by address equivalence, the others by exact text only.
  EXPECT_EQ(content.FindFileWithURL(u"HTTP://A.COM/dir/index.html"), &content.MainFile);
  EXPECT_EQ(content.FindFileWithURL(u"http://a.com/x.png"), &content.files[0]);
  EXPECT_EQ(content.FindFileWithURL(u"http://a.com/X.png"), nullptr);

  // The fuzzy search accepts .htm for .html, but an added query, as in the next check, still makes
  // a different address.
  EXPECT_EQ(content.FuzzyFindFileWithURL(u"http://a.com/page.htm"), &content.files[1]);
  EXPECT_EQ(content.FuzzyFindFileWithURL(u"http://a.com/x.png?v=2"), nullptr);

  // The main file's address comes first, then the others in list order.
  EXPECT_EQ(content.GetUrls(),
            (Keys{u"http://a.com/dir/", u"http://a.com/x.png", u"http://a.com/page.html"}));
}

}  // namespace
}  // namespace sorvane
