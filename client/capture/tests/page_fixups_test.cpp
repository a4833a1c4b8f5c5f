/*
 * Checks the repairs made to a parsed page before it is stored and the charset conversions that go
 * with them. Most checks are rows of a table: the markup is parsed, one fixup changes the item
 * list in place, and the list is written out again and compared as text. Comparing the whole text
 * also proves that nothing else was touched, such as the case of tags and attributes. Separate
 * tests cover a page without a head, the string form of script removal, and conversions that must
 * fail.
 */
#include "client/capture/page_fixups.h"

#include <gtest/gtest.h>

#include <functional>

namespace sorvane::capture {
namespace {

// The fixup is a std::function so that plain functions fit as well as lambdas that supply a
// charset. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct FixupCase {
  const char* name;
  std::function<void(THTMLItems&)> fixup;
  const char* before;
  const char* after;
};

// Parses, fixes in place and writes out. Parsing and writing must keep the markup unchanged, or a
// row would fail for a reason outside its fixup.
std::string Apply(const FixupCase& c) {
  auto document = ParseHTML(c.before, "http://example.org/", true);
  c.fixup(*document);
  return document->FormatHTML();
}

class PageFixups : public ::testing::TestWithParam<FixupCase> {};

TEST_P(PageFixups, ChangeOnlyWhatTheyFix) {
  EXPECT_EQ(Apply(GetParam()), GetParam().after);
}

// For closing tags, a near match takes the open tag's name: </abz> shares two of three letters
// with both abx and aby, and the nearer aby wins. A self-closed tag is never a candidate, so
// </spxn> after <spen/> stays. For charsets, only the first charset attribute changes, and a
// content-type meta without a charset is left alone while a new one is put before it. Self-closed
// DIVs are opened out only after the body tag.
const FixupCase kCases[] = {
    // Closing tags.
    {"MisspelledClosingTagTakesTheOpenTagsName", RepairClosingTags, "<div><spam>x</span></div>",
     "<div><spam>x</spam></div>"},
    {"UnlikeClosingTagStays", RepairClosingTags, "<i><p>x</b>", "<i><p>x</b>"},
    // After </p> the unclosed BR is gone from the stack, so </brz> can only be BRX's.
    {"ClosingTagPopsTheUnclosedTagsAboveIt", RepairClosingTags, "<brx><p>a<br>b</p></brz>",
     "<brx><p>a<br>b</p></brx>"},
    {"EqualScoresKeepTheNearerOpenTag", RepairClosingTags, "<abx><aby>t</abz>",
     "<abx><aby>t</aby>"},
    {"SelfClosedTagsAreNotOpened", RepairClosingTags, "<spen/><b>t</spxn>", "<spen/><b>t</spxn>"},
    // Scripts.
    {"ScriptsGoWithContentAndClosingTag", RemoveScripts,
     "<html><head><script>var a = '<b>';</script><title>T</title></head>"
     "<body>x<script src=\"a.js\"></script>y</script>z</body></html>",
     "<html><head><title>T</title></head><body>xyz</body></html>"},
    {"BodyEventAttributesGo", RemoveScriptsFromBodyTag,
     "<body onload=\"go()\" class=\"c\" ONCLICK=\"x()\" data-onx=\"1\">t</body>",
     "<body class=\"c\" data-onx=\"1\">t</body>"},
    // Charset declaration.
    {"FirstCharsetAttributeIsSet", [](THTMLItems& d) { SetHTMLCharset(d, "utf-8"); },
     "<html><head><meta charset=\"koi8-r\"><meta charset=\"cp1251\"></head></html>",
     "<html><head><meta charset=\"utf-8\"><meta charset=\"cp1251\"></head></html>"},
    {"ContentTypeMetaIsSet", [](THTMLItems& d) { SetHTMLCharset(d, "utf-8"); },
     "<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; Charset=koi8-r\">"
     "</head></html>",
     "<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">"
     "</head></html>"},
    {"ContentTypeWithoutCharsetGetsANewMeta", [](THTMLItems& d) { SetHTMLCharset(d, "utf-8"); },
     "<html><head><meta http-equiv=\"content-type\" content=\"text/html\"></head></html>",
     "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
     "<meta http-equiv=\"content-type\" content=\"text/html\"></head></html>"},
    // Refreshes and XHTML DIVs.
    {"RefreshMetasGo", RemoveMetaRefresh,
     "<head><meta http-equiv=\"Refresh\" content=\"5\"><meta name=\"a\"></head>",
     "<head><meta name=\"a\"></head>"},
    {"SelfClosedDivsAfterBodyAreClosed", CloseEmptyDivs,
     "<head><div/></head><body><div class=\"x\"/>t<DIV/></body>",
     "<head><div/></head><body><div class=\"x\"></div>t<DIV></DIV></body>"},
    {"NoBodyNoDivChange", CloseEmptyDivs, "<div/>t", "<div/>t"},
};

// Makes one test for each row, named after it, so that a failure points to its row.
INSTANTIATE_TEST_SUITE_P(Table, PageFixups, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no head to hold the declaration, a HEAD is inserted before the body and the meta goes into
// it.
TEST(PageFixupsCharset, APageWithoutHeadGetsHeadAndMeta) {
  auto document = ParseHTML("<html><body>t</body></html>", "", true);
  SetHTMLCharset(*document, "windows-1252");
  EXPECT_EQ(document->FormatHTML(),
            "<html><HEAD><meta http-equiv=\"content-type\" content=\"text/html; "
            "charset=windows-1252\"></HEAD><body>t</body></html>");
}

TEST(PageFixupsScripts, RemoveScriptsFromHTMLWritesTheRest) {
  EXPECT_EQ(RemoveScriptsFromHTML("<p>a<script>alert(1)</script>b</p>"), "<p>ab</p>");
  EXPECT_EQ(RemoveScriptsFromHTML(""), "");
}

// The three windows-1251 bytes become six in UTF-8 and return to the same three. The output string
// is reused, so a conversion must replace its content, not append to it. An unknown charset name
// fails, and so does text with characters the charset lacks, rather than being written with
// substitutes.
TEST(PageFixupsCharset, ConversionsByCharsetName) {
  std::string out;
  ASSERT_TRUE(CharsetToUtf8("windows-1251", "\xCF\xF0\xE8", out));
  EXPECT_EQ(out, "\xD0\x9F\xD1\x80\xD0\xB8");  // "При"
  EXPECT_FALSE(CharsetToUtf8("x-unknown", "abc", out));
  ASSERT_TRUE(UnicodeToCharset("windows-1251", u"\u041f\u0440\u0438", out));
  EXPECT_EQ(out, "\xCF\xF0\xE8");
  EXPECT_FALSE(UnicodeToCharset("windows-1251", u"\u00e9\u4e2d", out));
}

}  // namespace
}  // namespace sorvane::capture
