/*
 * Checks how the rows shown for a citation style's fields map onto the list that holds them, when
 * that list contains a field with no row. The row tests build a list, call Fill on it and then
 * pass the same list to each command, since a command changes the list and the rows together and
 * the two must stay in step. The remaining tests cover helpers without rows: the table of field
 * kinds, the conversion of a date field to a layout and back, and the text shown or stored for a
 * field.
 */
#include "client/dialogs/style_edit_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvane::client {
namespace {

std::unique_ptr<TCitateStyleStaticField> Field(std::u16string code) {
  auto field = std::make_unique<TCitateStyleField>();
  field->field = std::move(code);
  return field;
}

// The codes of the list in order, "|"-joined.
std::string Codes(const TCitateStyleFieldsList& list) {
  // The separator goes before each code but the first, so an empty list gives an empty string. The
  // narrowing cast keeps the text intact because the codes used here are plain ASCII.
  std::string codes;
  for (int32_t i = 0; i < list.count(); ++i) {
    if (i) codes += "|";
    for (char16_t ch : list[i].field) codes += static_cast<char>(ch);
  }
  return codes;
}

// A style of an older or foreign editor: a field of a code this editor
// does not offer stands between the ones it lists.
TCitateStyleFieldsList WithUnknownField() {
  // List indexes are f1 0, zz 1, title 2 and url 3, so rows 0, 1 and 2 stand for indexes 0, 2 and
  // 3. From row 1 on, a row number used directly as an index would hit the wrong field.
  TCitateStyleFieldsList list;
  list.Add(Field(u"f1"));
  list.Add(Field(u"zz"));
  list.Add(Field(u"title"));
  list.Add(Field(u"url"));
  return list;
}

TEST(StyleFieldRows, AFieldOfAnUnknownCodeHasNoRowYetEveryRowKeepsItsOwnField) {
  TCitateStyleFieldsList list = WithUnknownField();
  TStyleFieldRows rows;
  rows.Fill(list);
  ASSERT_EQ(rows.count(), 3);
  // Editing the second row reaches the title, not the unknown field.
  rows.Field(list, 1)->text = u"edited";
  EXPECT_EQ(list[2].text, u"edited");
  EXPECT_TRUE(list[1].text.empty());
  EXPECT_EQ(rows.Field(list, 2)->field, u"url");
  EXPECT_EQ(rows.Field(list, 3), nullptr);
}

TEST(StyleFieldRows, MovesAndRemovalsHitTheRowsFieldsAndLeaveTheUnknownOneInPlace) {
  const struct {
    const char* what;
    // A pointer to member lets one table drive the three commands, which share a signature. The
    // value each returns is the row to select afterwards.
    int32_t (TStyleFieldRows::*command)(TCitateStyleFieldsList&, int32_t);
    int32_t row;
    int32_t selected;
    const char* codes;
  } cases[] = {
      {"title up", &TStyleFieldRows::MoveUp, 1, 0, "title|zz|f1|url"},
      {"title down", &TStyleFieldRows::MoveDown, 1, 2, "f1|zz|url|title"},
      {"author down", &TStyleFieldRows::MoveDown, 0, 1, "title|zz|f1|url"},
      {"first up", &TStyleFieldRows::MoveUp, 0, 0, "f1|zz|title|url"},
      {"last down", &TStyleFieldRows::MoveDown, 2, 2, "f1|zz|title|url"},
      {"remove title", &TStyleFieldRows::Remove, 1, 1, "f1|zz|url"},
      {"remove last", &TStyleFieldRows::Remove, 2, 1, "f1|zz|title"},
      {"remove author", &TStyleFieldRows::Remove, 0, 0, "zz|title|url"},
  };
  for (const auto& c : cases) {
    TCitateStyleFieldsList list = WithUnknownField();
    TStyleFieldRows rows;
    rows.Fill(list);
    // For "title up", row 1 (index 2) swaps with row 0 (index 0) across zz, and the title is now
    // row 0. Removing the last row returns 1, the new last one; a move past either end returns the
    // same row and changes nothing.
    EXPECT_EQ((rows.*c.command)(list, c.row), c.selected) << c.what;
    EXPECT_EQ(Codes(list), c.codes) << c.what;
    // The rows made afresh name the same fields in the same order.
    TStyleFieldRows fresh;
    fresh.Fill(list);
    ASSERT_EQ(fresh.count(), rows.count()) << c.what;
    for (int32_t row = 0; row < rows.count(); ++row)
      EXPECT_EQ(rows.FieldIndex(row), fresh.FieldIndex(row)) << c.what;
  }
}

TEST(StyleFieldRows, AddAppendsAFieldOfTheKindAndRemoveAllClearsTheStyle) {
  TCitateStyleFieldsList list = WithUnknownField();
  TStyleFieldRows rows;
  rows.Fill(list);
  // The answer is a row, not an index: the new date field is row 3 but stands at index 4, because
  // zz takes an index without a row.
  EXPECT_EQ(rows.Add(list, FieldKindOf(u"pd")), 3);
  ASSERT_EQ(list.count(), 5);
  const auto& date = static_cast<const TCitateStyleDateField&>(list[4]);
  ASSERT_EQ(date.FieldType(), cftDate);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.year, 1);
  EXPECT_EQ(date.mn, 1);
  EXPECT_EQ(date.yn, 3);
  EXPECT_EQ(rows.Add(list, FieldKindOf(u"st")), 4);
  EXPECT_EQ(list[5].FieldType(), cftStatic);
  EXPECT_EQ(rows.Add(list, 99), -1);
  EXPECT_EQ(rows.RemoveAll(list), -1);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(rows.count(), 0);
  EXPECT_EQ(rows.Remove(list, 0), -1);
}

TEST(StyleFieldRows, TheKindsAndThePluralTexts) {
  const char* codes[] = {"title", "url", "ad",  "f1", "f4", "pd", "f5", "f6",
                         "f8",    "f9",  "f11", "c1", "c2", "c3", "st"};
  for (int32_t kind = 0; kind < kFieldKinds; ++kind) {
    // The range constructor widens the ASCII characters one by one, which is enough to compare
    // with the UTF-16 codes.
    const std::u16string code(codes[kind],
                              codes[kind] + std::char_traits<char>::length(codes[kind]));
    EXPECT_EQ(FieldKindCode(kind), code);
    EXPECT_EQ(FieldKindOf(code), kind);
    // String ids run in step with the kinds from 94, so "pd", kind 5, has id 99. Reordering the
    // kinds would attach the wrong names.
    EXPECT_EQ(FieldKindStringId(kind), 94 + kind);
    EXPECT_EQ(HasPluralTexts(code),
              code == u"f1" || code == u"f5" || code == u"f6" || code == u"f9" || code == u"f11");
  }
  EXPECT_EQ(FieldKindOf(u"zz"), -1);
}

TEST(StyleFieldRows, ADateOrderChangeKeepsTheChosenStylesOfEachPart) {
  TCitateStyleDateField field;
  // Month-day-year: short month name, two-digit day, four-digit year.
  StoreDateLayout({0, {1, 1, 1}}, field);
  EXPECT_EQ(field.month, 2);
  EXPECT_EQ(field.day, 2);
  EXPECT_EQ(field.year, 2);
  EXPECT_EQ(field.mn, 1);
  EXPECT_EQ(field.yn, 3);
  field.month = 4;
  field.year = 3;
  // A choice counts from 0 and the stored style from 1, so month 4, day 2, year 3 read as {3, 1,
  // 2} in month-day-year order. Reordering carries each choice along with its part, giving {2, 3,
  // 1} for year, month, day.
  const TDateLayout moved = ReorderDateLayout(DateLayoutOf(field), 2);
  EXPECT_EQ(moved.order, 2);
  // Year, month, day.
  EXPECT_EQ(moved.choice[0], 2);
  EXPECT_EQ(moved.choice[1], 3);
  EXPECT_EQ(moved.choice[2], 1);
  StoreDateLayout(moved, field);
  EXPECT_EQ(field.mn, 2);
  EXPECT_EQ(field.yn, 1);
  EXPECT_EQ(DateLayoutOf(field).order, 2);
  StoreDateLayout({1, {0, 0, 0}}, field);
  EXPECT_EQ(DateLayoutOf(field).order, 1);
  EXPECT_EQ(field.mn, 2);
  EXPECT_EQ(field.yn, 3);
}

TEST(StyleFieldRows, BlanksShowAsBulletsAndBackslashesAreStoredDoubled) {
  EXPECT_EQ(StoredStyleText(u"a\u2022b"), u"a b");
  EXPECT_EQ(ShownStyleText(u"a b"), u"a\u2022b");
  EXPECT_EQ(StoredStyleText(u"a\\b"), u"a\\\\b");
  EXPECT_EQ(ShownStyleText(u"a\\\\b"), u"a\\b");
}

}  // namespace
}  // namespace sorvane::client
