// What the style editor decides without Qt: the fifteen field kinds it
// offers, the rows it lists for a style's fields, the commands on them, the
// date layout of a date field and the shown form of a style text.
//
// A row keeps the index of its own field: a field of a code the editor does
// not offer gets no row, yet edits, moves and removals of the rows around
// it still reach their own fields.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/citation_fields.h"

namespace sorvane::client {

inline constexpr int32_t kFieldKinds = 15;

// The code of a kind in the order of the list of available fields
// ("title" ... "c3", then "st").
std::u16string_view FieldKindCode(int32_t kind);
// The kind of a code; -1 for a code the editor does not offer.
int32_t FieldKindOf(std::u16string_view code);
// The interface string naming a kind (94 to 108).
int32_t FieldKindStringId(int32_t kind);
// A new field of the kind: data fields with empty texts, dates with a full
// month name, the day without leading zero and a two-digit year in the
// order month-day-year, a static field with an empty text.
std::unique_ptr<TCitateStyleStaticField> NewFieldOfKind(int32_t kind);
// Author, editor, translator, city and institution take texts for several
// names.
bool HasPluralTexts(std::u16string_view code);

// The rows of the editor's field list over a style's fields.
class TStyleFieldRows {
 public:
  // Makes the rows of the list's offered fields, in order.
  void Fill(const TCitateStyleFieldsList& list);
  int32_t count() const { return static_cast<int32_t>(rows_.size()); }
  // The index in the list of the row's field; -1 for no such row.
  int32_t FieldIndex(int32_t row) const;
  TCitateStyleStaticField* Field(TCitateStyleFieldsList& list, int32_t row) const;

  // Each command changes the list and the rows together and answers the
  // row to select afterwards (-1: none).
  int32_t Add(TCitateStyleFieldsList& list, int32_t kind);
  int32_t Remove(TCitateStyleFieldsList& list, int32_t row);
  int32_t RemoveAll(TCitateStyleFieldsList& list);
  // Swaps the row's field with the field of the row above or below it; the
  // fields without a row keep their places.
  int32_t MoveUp(TCitateStyleFieldsList& list, int32_t row);
  int32_t MoveDown(TCitateStyleFieldsList& list, int32_t row);

 private:
  std::vector<int32_t> rows_;
};

// The date layout as the editor shows it: the order (0 month-day-year,
// 1 day-month-year, 2 year-month-day) and the choice (0-based) of each of
// the three position lists.
struct TDateLayout {
  int32_t order = 0;
  std::array<int32_t, 3> choice{};
};
enum class TDatePartKind { Day, Month, Year };
// Which part stands in each position for an order.
std::array<TDatePartKind, 3> DatePartsOfOrder(int32_t order);
TDateLayout DateLayoutOf(const TCitateStyleDateField& field);
// Stores the layout into the field's day, month, year, mn and yn.
void StoreDateLayout(const TDateLayout& layout, TCitateStyleDateField& field);
// The layout of another order with the same day, month and year choices.
TDateLayout ReorderDateLayout(const TDateLayout& layout, int32_t order);

// A style text as its edit shows it: every blank as a bullet, doubled
// backslashes single; and back.
std::u16string ShownStyleText(std::u16string_view stored);
std::u16string StoredStyleText(std::u16string_view shown);

}  // namespace sorvane::client
