/*
 * Keeps the editor's rows, a style's fields and the date lists in step without a window. rows_
 * maps a row to its field's index in the list, so Fill has to run again after an insertion or
 * removal made elsewhere; Add and Remove do that themselves, while moves leave the indexes
 * standing. For dates, DateLayoutOf turns a stored field into an order with three choices and
 * StoreDateLayout writes them back, both leaning on DatePartsOfOrder for what each position means.
 */
#include "client/dialogs/style_edit_rows.h"

#include "common/citation_text.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

// The position is the kind number and also the offset of its interface string: 14 is "st", string
// 108. Moving an entry breaks that pairing.
constexpr std::u16string_view kKindCodes[kFieldKinds] = {u"title", u"url", u"ad", u"f1", u"f4",
                                                         u"pd",    u"f5",  u"f6", u"f8", u"f9",
                                                         u"f11",   u"c1",  u"c2", u"c3", u"st"};
constexpr int32_t kFirstKindString = 94;
constexpr char16_t kBlankMark = u'\u2022';

}  // namespace

std::u16string_view FieldKindCode(int32_t kind) {
  return kind >= 0 && kind < kFieldKinds ? kKindCodes[kind] : std::u16string_view();
}

int32_t FieldKindOf(std::u16string_view code) {
  for (int32_t kind = 0; kind < kFieldKinds; ++kind)
    if (kKindCodes[kind] == code) return kind;
  return -1;
}

int32_t FieldKindStringId(int32_t kind) {
  return kFirstKindString + kind;
}

std::unique_ptr<TCitateStyleStaticField> NewFieldOfKind(int32_t kind) {
  const std::u16string_view code = FieldKindCode(kind);
  // A kind outside 0 to 14 has an empty code and gives null, which Add answers as -1 with the list
  // untouched.
  if (code.empty()) return nullptr;
  std::unique_ptr<TCitateStyleStaticField> field;
  if (code == u"st") {
    field = std::make_unique<TCitateStyleStaticField>();
  } else if (code == u"ad" || code == u"pd") {
    auto date = std::make_unique<TCitateStyleDateField>();
    date->day = 1;
    date->month = 1;
    date->year = 1;
    // mn 1 with yn 3 is what DateLayoutOf reads as order 0.
    date->mn = 1;
    date->yn = 3;
    field = std::move(date);
  } else {
    field = std::make_unique<TCitateStyleField>();
  }
  field->field = code;
  return field;
}

bool HasPluralTexts(std::u16string_view code) {
  return code == u"f1" || code == u"f5" || code == u"f6" || code == u"f9" || code == u"f11";
}

// --- TStyleFieldRows ----------------------------------------------------------------

void TStyleFieldRows::Fill(const TCitateStyleFieldsList& list) {
  rows_.clear();
  for (int32_t i = 0; i < list.count(); ++i)
    if (FieldKindOf(list[i].field) >= 0) rows_.push_back(i);
}

int32_t TStyleFieldRows::FieldIndex(int32_t row) const {
  return row >= 0 && row < count() ? rows_[row] : -1;
}

TCitateStyleStaticField* TStyleFieldRows::Field(TCitateStyleFieldsList& list, int32_t row) const {
  const int32_t index = FieldIndex(row);
  // Checked against the list too, as the rows may stem from a longer one.
  return index >= 0 && index < list.count() ? &list[index] : nullptr;
}

int32_t TStyleFieldRows::Add(TCitateStyleFieldsList& list, int32_t kind) {
  std::unique_ptr<TCitateStyleStaticField> field = NewFieldOfKind(kind);
  if (!field) return -1;
  list.Add(std::move(field));
  Fill(list);
  return count() - 1;
}

int32_t TStyleFieldRows::Remove(TCitateStyleFieldsList& list, int32_t row) {
  const int32_t index = FieldIndex(row);
  if (index < 0) return -1;
  list.Delete(index);
  // Later fields shift down, so the indexes are made anew: rows_ {0, 2} less row 0 becomes {1}.
  Fill(list);
  if (count() == 0) return -1;
  return row < count() ? row : count() - 1;
}

int32_t TStyleFieldRows::RemoveAll(TCitateStyleFieldsList& list) {
  list.Clear();
  rows_.clear();
  return -1;
}

int32_t TStyleFieldRows::MoveUp(TCitateStyleFieldsList& list, int32_t row) {
  if (row < 1 || row >= count()) return row;
  // rows_ stays valid, since both places still hold offered fields. With rows_ {0, 2}, row 1 swaps
  // places 2 and 0, and place 1 is untouched.
  list.Exchange(rows_[row], rows_[row - 1]);
  return row - 1;
}

int32_t TStyleFieldRows::MoveDown(TCitateStyleFieldsList& list, int32_t row) {
  if (row < 0 || row + 1 >= count()) return row;
  list.Exchange(rows_[row], rows_[row + 1]);
  return row + 1;
}

// --- Dates ----------------------------------------------------------------------------

std::array<TDatePartKind, 3> DatePartsOfOrder(int32_t order) {
  using K = TDatePartKind;
  if (order == 1) return {K::Day, K::Month, K::Year};
  if (order == 2) return {K::Year, K::Month, K::Day};
  return {K::Month, K::Day, K::Year};
}

namespace {

int32_t& PartValue(TCitateStyleDateField& field, TDatePartKind part) {
  if (part == TDatePartKind::Day) return field.day;
  if (part == TDatePartKind::Month) return field.month;
  return field.year;
}

}  // namespace

TDateLayout DateLayoutOf(const TCitateStyleDateField& field) {
  TDateLayout layout;
  // mn 1 settles the order before yn is looked at; otherwise yn 1 means year first and the rest
  // day first.
  layout.order = field.mn == 1 ? 0 : field.yn == 1 ? 2 : 1;
  const auto parts = DatePartsOfOrder(layout.order);
  TCitateStyleDateField copy = field;
  // Stored parts count from 1, choices from 0.
  for (int i = 0; i < 3; ++i) layout.choice[i] = PartValue(copy, parts[i]) - 1;
  return layout;
}

void StoreDateLayout(const TDateLayout& layout, TCitateStyleDateField& field) {
  const auto parts = DatePartsOfOrder(layout.order);
  for (int i = 0; i < 3; ++i) PartValue(field, parts[i]) = layout.choice[i] + 1;
  field.mn = layout.order == 0 ? 1 : 2;
  field.yn = layout.order == 2 ? 1 : 3;
}

TDateLayout ReorderDateLayout(const TDateLayout& layout, int32_t order) {
  // A scratch field carries the parts across: order 0 with {2, 0, 1} stores month 3, day 1, year
  // 2, which order 2 reads as {1, 2, 0}.
  TCitateStyleDateField field;
  StoreDateLayout(layout, field);
  TDateLayout moved;
  moved.order = order;
  const auto parts = DatePartsOfOrder(order);
  for (int i = 0; i < 3; ++i) moved.choice[i] = PartValue(field, parts[i]) - 1;
  return moved;
}

// --- Texts ----------------------------------------------------------------------------

std::u16string ShownStyleText(std::u16string_view stored) {
  std::u16string text = UnescapeStyleText(stored);
  for (char16_t& ch : text)
    if (ch == u' ') ch = kBlankMark;
  return text;
}

std::u16string StoredStyleText(std::u16string_view shown) {
  // Bullets turn back before the escaping; one the user typed becomes a blank too.
  std::u16string text(shown);
  for (char16_t& ch : text)
    if (ch == kBlankMark) ch = u' ';
  return EscapeStyleText(text);
}

}  // namespace sorvane::client
