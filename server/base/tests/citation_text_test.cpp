/*
 * Checks the citations made from an item's data, its citation details and a style, as HTML and as
 * RTF. The whole styles go through a list that holds the built-in ones, while single rules are
 * tried on short forms that Fields reads from a style text and hands straight to CitationHTML or
 * CitationRTF. Each test starts from the same page, author and dates and changes only what it is
 * about. RTF results are put together with R and RtfFrame, so a test spells out just the text and
 * its formatting groups.
 */
#include "common/citation_text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/item_data.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/citation_styles.h"

namespace sorvane {
namespace {

// Every character below 256 as RTF writes it: \' and two upper-case digits.
std::string R(std::string_view ascii) {
  std::string out;
  char hex[8];
  // The unsigned type matters for characters above 127: as a negative char they would be widened
  // to FFFFFF.. and no longer give two digits.
  for (unsigned char ch : ascii) {
    std::snprintf(hex, sizeof hex, "\\'%02X", ch);
    out += hex;
  }
  return out;
}

std::string RtfFrame(const std::string& body) {
  return "{\\rtf1\\ansi\\ansicpg1252\\uc1 \\fs16 " + body + "\\line{\\par }}";
}

class CitationTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    styles.LoadStyles();
    meta.title = u"Page";
    meta.url = u"http://a/";
    TryEncodeDateTime(2024, 3, 5, 14, 30, 0, 0, meta.date);
    citation.Clear();
    citation.Author = u"Smith, J.";
    // Packed as four digits of year, two of month and two of day; blanks stand for a part that
    // isn't known.
    citation.PostingDate = u"20130215";
  }

  // A style list of its own; each field is given as a style text.
  TCitateStyleFieldsList Fields(std::u16string_view text) {
    TCitateStyleFieldsList list;
    // EXPECT is used because ASSERT returns without a value and can't stand in a function that
    // returns a list.
    EXPECT_TRUE(TStylesList::ReadFieldsText(text, list));
    return list;
  }

  // Has to be declared before styles, whose initializer asks it for the folder; members are built
  // in this order.
  platform::testing::TempHome home;
  TStylesList styles{u"" + std::u16string(home.root().begin(), home.root().end()) + u"/common/"};
  TItemMetaData meta;
  TItemCitation citation;
};

// MLA, home page: the author ends in a full stop, so the "." after it goes.
TEST_F(CitationTextTest, MlaHomePageComesOutByteForByte) {
  EXPECT_EQ(styles.GenCitHTML(meta, citation, 1),
            u"Smith, J. &quot;Page.&quot; 15&nbsp;Feb.&nbsp;2013. 5&nbsp;Mar.&nbsp;2024 "
            u"&lt;<u>http://a/</u>&gt;.");
  EXPECT_EQ(styles.GenCitRTF(meta, citation, 1),
            RtfFrame(R("Smith, J.") + R(" \"") + R("Page") + R(".\"") + R(" ") + R("15 Feb. 2013") +
                     R(".") + R(" ") + R("5 Mar. 2024") + R(" <") + "{\\ul " + R("http://a/") +
                     "}" + R(">.")));
}

TEST_F(CitationTextTest, OtherBuiltInStylesAndTheOnlineVariant) {
  // Without the full stop of "Smith, J." the text after the author stays whole, so the styles show
  // their own "." or ",".
  citation.Author = u"Smith";
  citation.BookTitle = u"Book";
  EXPECT_EQ(styles.GenCitHTML(meta, citation, 2),
            u"Smith. (February&nbsp;15,&nbsp;2013). Page. <i>Book</i>. Retrieved "
            u"March&nbsp;5,&nbsp;2024, from <u>http://a/</u>");
  EXPECT_EQ(styles.GenCitHTML(meta, citation, 3),
            u"Smith, &quot;Page,&quot; <i>Book</i>, 15&nbsp;February&nbsp;2013, "
            u"&lt;<u>http://a/</u>&gt; (5&nbsp;March&nbsp;2024).");
  EXPECT_EQ(styles.GenCitHTML(meta, citation, 4),
            u"Smith. 2013&nbsp;Feb&nbsp;15. Page. Book. &lt;<u>http://a/</u>&gt;. Accessed "
            u"2024&nbsp;Mar&nbsp;5.");
  // The title type alone switches to the online form. It brings in the forum's name and leaves out
  // the book title, although that is still set.
  citation.TitleType = cstOnline;
  citation.NameOfTheForum = u"Forum";
  EXPECT_EQ(styles.GenCitHTML(meta, citation, 1),
            u"Smith. &quot;Page.&quot; Online posting. 15&nbsp;Feb.&nbsp;2013. Forum. "
            u"5&nbsp;Mar.&nbsp;2024 &lt;<u>http://a/</u>&gt;.");
  EXPECT_EQ(styles.GenCitHTML(meta, citation, 2),
            u"Smith. (February&nbsp;15,&nbsp;2013). Page. Message posted to <u>http://a/</u>");
}

TEST_F(CitationTextTest, UnknownStyleGivesNothingNotEvenTheFrame) {
  EXPECT_EQ(styles.GenCitRTF(meta, citation, 77), "");
  EXPECT_EQ(styles.GenCitHTML(meta, citation, 77), u"");
}

// Editor field of MLA: " Ed. " before one name, " Eds. " before several.
TEST_F(CitationTextTest, SeveralNamesTakeTheirOwnTexts) {
  const auto fields =
      Fields(u"\\=field\\=f5\\=\\=before\\=\\=[Ed.]\\=[Eds.]\\=after\\=\\=/\\=//\\=");
  // One comma still counts as one name, since "Ann, Bob" could be a surname and a first name. A
  // second comma or a semicolon makes it several, and then both the text before and the text after
  // change.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Ann", u"[Ed.]Ann/"},
      {u"Ann, Bob", u"[Ed.]Ann, Bob/"},
      {u"Ann, Bob, Cy", u"[Eds.]Ann, Bob, Cy//"},
      {u"Ann; Bob", u"[Eds.]Ann; Bob//"},
  };
  for (const auto& [editor, expected] : cases) {
    citation.Editor = editor;
    EXPECT_EQ(CitationHTML(fields, meta, citation), expected);
  }
}

// The empty author must vanish with its X and Y, so that the title comes out as if it were the
// first field.
TEST_F(CitationTextTest, EmptyValueAddsNeitherTextBeforeNorAfter) {
  const auto fields = Fields(
      u"\\=field\\=f1\\=\\=before\\=\\=X\\=\\=after\\=\\=Y\\=\\="
      u"field\\=title\\=b\\=");
  citation.Author.clear();
  EXPECT_EQ(CitationHTML(fields, meta, citation), u"<b>Page</b>");
  EXPECT_EQ(CitationRTF(fields, meta, citation), RtfFrame("{\\b " + R("Page") + "}"));
}

TEST_F(CitationTextTest, PostingDatePartsAndSeparators) {
  // MLA's date: day 1, " ", month 2, ". ", year 2.
  const auto fields = Fields(u"\\=field\\=pd\\=\\=date\\=d1\\= \\=m2\\=. \\=y2\\=");
  // A separator appears only between two parts that are there: without a day the " " goes, and
  // without a year the ". " goes. A day past the end of its month is cut to the last one, so 31
  // September gives 30.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"2013    ", u"2013"},       {u"201302  ", u"Feb.&nbsp;2013"},
      {u"    0205", u"5&nbsp;Feb"}, {u"20130931", u"30&nbsp;Sep.&nbsp;2013"},
      {u"        ", u""},
  };
  for (const auto& [packed, expected] : cases) {
    citation.PostingDate = packed;
    EXPECT_EQ(CitationHTML(fields, meta, citation), expected)
        << std::string(packed.begin(), packed.end());
  }
}

TEST_F(CitationTextTest, DatePartOptions) {
  const std::u16string packed = u"20130205";
  EXPECT_EQ(CitDayFromText(1, packed), u"5");
  EXPECT_EQ(CitDayFromText(2, packed), u"05");
  EXPECT_EQ(CitMonthFromText(1, packed), u"February");
  EXPECT_EQ(CitMonthFromText(2, packed), u"Feb");
  EXPECT_EQ(CitMonthFromText(3, packed), u"2");
  EXPECT_EQ(CitMonthFromText(4, packed), u"02");
  EXPECT_EQ(CitYearFromText(1, packed), u"13");
  EXPECT_EQ(CitYearFromText(2, packed), u"2013");
  // Blanks inside a year that is partly given count as zeros; a year that is blank throughout
  // gives nothing, as checked below.
  EXPECT_EQ(CitYearFromText(2, u"  13    "), u"0013");
  // An option outside the known ones gives an empty text, not a default.
  EXPECT_EQ(CitDayFromText(3, packed), u"");
  EXPECT_EQ(CitMonthFromText(0, packed), u"");
  EXPECT_EQ(CitYearFromText(1, u"    0205"), u"");

  TDateTime date = 0;
  TryEncodeDateTime(2009, 11, 7, 0, 0, 0, 0, date);
  EXPECT_EQ(CitDayText(2, date) + CitMonthText(4, date) + CitYearText(1, date), u"071109");
  EXPECT_EQ(CitMonthText(1, date), u"November");
}

// The access date is the item's own date, even the zero date, and always
// has both separators.
TEST_F(CitationTextTest, AccessDateAlwaysWritten) {
  const auto fields = Fields(u"\\=field\\=ad\\=\\=date\\=d2\\=-\\=m9\\=-\\=y1\\=");
  meta.date = 0;
  // Date 0 is 30 December 1899. d2 gives 30, the unknown month option 9 gives nothing and y1 gives
  // 99, and both dashes stay. A posting date would drop the separators of a missing part.
  EXPECT_EQ(CitationHTML(fields, meta, citation), u"30--99");
  EXPECT_EQ(CitationRTF(fields, meta, citation), RtfFrame(R("30--99")));
  EXPECT_EQ(styles.GenCitHTML(meta, TItemCitation(), 4),
            u"Page. &lt;<u>http://a/</u>&gt;. Accessed 1899&nbsp;Dec&nbsp;30.");
}

// In RTF a text before loses its leading blanks at the start; in HTML only
// the whole citation is trimmed.
TEST_F(CitationTextTest, TextBeforeAtTheStart) {
  const auto fields = Fields(u"\\=field\\=title\\=\\=before\\=b\\= x\\=\\=");
  EXPECT_EQ(CitationRTF(fields, meta, citation), RtfFrame("{\\b " + R("x") + "}" + R("Page")));
  // The blank sits inside the <b> tag, so trimming the finished citation doesn't reach it.
  EXPECT_EQ(CitationHTML(fields, meta, citation), u"<b> x</b>Page");
}

TEST_F(CitationTextTest, FixedTextsAndTypeStyles) {
  // A fixed text loses its leading blanks at the start; a doubled backslash
  // in it is shown once, while the values keep theirs.
  const auto fields = Fields(u"\\=field\\=st\\=\\=  A\\\\B \\=field\\=title\\=biu\\=");
  meta.title = u"x\\\\y<\"&";
  // Whatever the order of the letters, underline is the outermost and bold the innermost, in HTML
  // as in RTF.
  EXPECT_EQ(CitationHTML(fields, meta, citation), u"A\\B <u><i><b>x\\\\y&lt;&quot;&</b></i></u>");
  EXPECT_EQ(CitationRTF(fields, meta, citation),
            RtfFrame(R("A\\B ") + "{\\ul {\\i {\\b " + R("x\\\\y<\"&") + "}}}"));
}

TEST_F(CitationTextTest, RtfEscapesEveryCharacter) {
  const auto fields = Fields(u"\\=field\\=title\\=\\=");
  meta.title = u"A\u00e9\u20ac\u4e2d";
  EXPECT_EQ(CitationRTF(fields, meta, citation), RtfFrame("\\'41\\'E9\\u8364\\'80\\u20013\\'3F"));
}

// A text after that starts with "." loses it after a value ending in ".",
// "!" or "?".
TEST_F(CitationTextTest, FullStopAfterPunctuation) {
  const auto fields = Fields(u"\\=field\\=title\\=\\=after\\=\\=.)\\=\\=");
  // Only the full stop is dropped; the ")" behind it stays in all cases.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Why?", u"Why?)"}, {u"Hey!", u"Hey!)"}, {u"Done.", u"Done.)"}, {u"Plain", u"Plain.)"}};
  for (const auto& [title, expected] : cases) {
    meta.title = title;
    EXPECT_EQ(CitationHTML(fields, meta, citation), expected);
  }
}

}  // namespace
}  // namespace sorvane
