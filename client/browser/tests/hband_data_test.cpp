/*
 * Checks value conversions on literal inputs, with no window or server involved. A posting date
 * goes between packed text and edit text, a dropped text becomes a field's text, and two item
 * records are compared for changes that count. The order codes tie the first two tests together:
 * the number found for a locale's format is the same code that the date conversions take.
 */
#include "client/browser/hband_data.h"

#include <gtest/gtest.h>

namespace sorvane::client {
namespace {

TEST(HBandData, ThePostingDateGoesToTheEditInTheUsersOrderAndBack) {
  // Packed is yyyymmdd with blanks for unset parts; order 0 is month-day-year, 1 day-month-year, 2
  // year-month-day. A blank month keeps its two places, so the other parts don't shift.
  const struct {
    const char16_t* packed;
    int32_t order;
    const char16_t* edit;
  } cases[] = {
      {u"20120127", 0, u"01272012"}, {u"20120127", 1, u"27012012"}, {u"20120127", 2, u"20120127"},
      {u"2012  27", 1, u"27  2012"}, {u"2012  27", 0, u"  272012"}, {u"        ", 1, u"        "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackedToDateEdit(c.packed, c.order), c.edit) << c.order;
    EXPECT_EQ(DateEditToPacked(c.edit, c.order), c.packed) << c.order;
  }
  // A short edit text is padded on the left.
  EXPECT_EQ(DateEditToPacked(u"2012", 2), u"    2012");
}

TEST(HBandData, TheOrderOfALocalesFormat) {
  EXPECT_EQ(DateOrderOfFormat(u"dddd, d MMMM yyyy"), 1);
  EXPECT_EQ(DateOrderOfFormat(u"MMMM d, yyyy"), 0);
  EXPECT_EQ(DateOrderOfFormat(u"yyyy'年'M'月'd'日'"), 2);
}

TEST(HBandData, ADroppedTextWithLineBreaksBecomesOneLine) {
  // Each break character inside becomes its own blank, so \r\n leaves two, while blanks and breaks
  // at the ends are cut off.
  EXPECT_EQ(DroppedFieldText(u"\r\n first\r\nsecond\t \n"), u"first  second");
  EXPECT_EQ(DroppedFieldText(u"\n\n"), u"");
}

TEST(HBandData, TheCalendarStartsOnTheDateWithTodayForBlankParts) {
  int32_t y = 0, m = 0, d = 0;
  CalendarStartDate(u"2012  27", 2026, 12, 17, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20121227);
  // The year 1600 is raised to 1753, and the blank month and day come from today's 12 and 17.
  CalendarStartDate(u"1600    ", 2026, 12, 17, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 17531217);
  EXPECT_EQ(PackedDate(2012, 1, 27), u"20120127");
}

TEST(HBandData, OnlyAnEditOfAStoredFieldAsksForAWriteBack) {
  TCitStyleForEditor shown;
  shown.MetaData.title = u"T";
  TCitStyleForEditor edited = shown;
  EXPECT_FALSE(ItemDataChanged(shown, edited));
  edited.MetaData.KeyWords = u"not edited in the panel";
  EXPECT_FALSE(ItemDataChanged(shown, edited));
  edited.citation.Author = u"A";
  EXPECT_TRUE(ItemDataChanged(shown, edited));
  edited = shown;
  edited.citation.TitleType = cstOnline;
  EXPECT_TRUE(ItemDataChanged(shown, edited));
  edited = shown;
  edited.MetaData.comment = u"c";
  EXPECT_TRUE(CatCommentChanged(shown, edited));
  EXPECT_FALSE(CatTitleChanged(shown, edited));
}

}  // namespace
}  // namespace sorvane::client
