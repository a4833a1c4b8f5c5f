/*
 * Converts dates and dropped texts between the form a record stores and the form the panel's
 * controls show, and compares two records. No state is kept, so a result depends on the arguments
 * alone. The two date conversions bring their text to eight characters, cut it at fixed places,
 * and undo each other when given the same order.
 */
#include "client/browser/hband_data.h"

#include <cstdio>

#include "client/core/settings.h"

namespace sorvane::client {

namespace {

std::u16string Padded(std::u16string_view text) {
  // The callers cut fixed places up to the eighth character, so a short text is moved to the
  // right: "315" becomes five blanks and 315.
  std::u16string padded(text.substr(0, 8));
  if (padded.size() < 8) padded.insert(0, 8 - padded.size(), u' ');
  return padded;
}

// The number of a part; -1 when it holds anything but digits.
int32_t PartNumber(std::u16string_view part) {
  int32_t value = 0;
  bool any = false;
  for (char16_t ch : part) {
    // Blanks are passed over wherever they stand, so " 5" and "5 " both give 5; a part of blanks
    // alone ends as -1.
    if (ch == u' ') continue;
    if (ch < u'0' || ch > u'9') return -1;
    value = value * 10 + (ch - u'0');
    any = true;
  }
  return any ? value : -1;
}

}  // namespace

std::u16string PackedToDateEdit(std::u16string_view packed, int32_t order) {
  const std::u16string p = Padded(packed);
  // With order 0 "20240315" becomes "03152024", with order 1 "15032024".
  if (order == 0) return p.substr(4, 4) + p.substr(0, 4);
  if (order == 1) return p.substr(6, 2) + p.substr(4, 2) + p.substr(0, 4);
  return p;
}

std::u16string DateEditToPacked(std::u16string_view edit, int32_t order) {
  const std::u16string e = Padded(edit);
  if (order == 0) return e.substr(4, 4) + e.substr(0, 4);
  if (order == 1) return e.substr(4, 4) + e.substr(2, 2) + e.substr(0, 2);
  return e;
}

int32_t DateOrderOfFormat(std::u16string_view format) {
  for (char16_t ch : format) {
    if (ch == u'M') return 0;
    if (ch == u'd') return 1;
    if (ch == u'y') return 2;
  }
  return 0;
}

std::u16string DroppedFieldText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& ch : out)
    if (ch < 32) ch = u' ';
  const size_t start = out.find_first_not_of(u' ');
  if (start == std::u16string::npos) return {};
  const size_t end = out.find_last_not_of(u' ');
  return out.substr(start, end - start + 1);
}

void CalendarStartDate(std::u16string_view packed, int32_t today_year, int32_t today_month,
                       int32_t today_day, int32_t& year, int32_t& month, int32_t& day) {
  const std::u16string p = Padded(packed);
  year = PartNumber(p.substr(0, 4));
  month = PartNumber(p.substr(4, 2));
  day = PartNumber(p.substr(6, 2));
  if (year < 0) year = today_year;
  if (month < 1 || month > 12) month = today_month;
  // The day is not checked against the month: 31 in February passes, and PickDate lowers it.
  if (day < 1 || day > 31) day = today_day;
  if (year < 1753) year = 1753;
}

std::u16string PackedDate(int32_t year, int32_t month, int32_t day) {
  char text[16];
  // For values from zero up the remainders keep the text at exactly eight characters, which the
  // copy below relies on: 2024, 3, 5 gives "20240305".
  std::snprintf(text, sizeof text, "%04d%02d%02d", year % 10000, month % 100, day % 100);
  return std::u16string(text, text + 8);
}

bool ItemDataChanged(const TCitStyleForEditor& shown, const TCitStyleForEditor& edited) {
  const TItemCitation& a = shown.citation;
  const TItemCitation& b = edited.citation;
  // The list matches the fields THBandFrame::EditChanged writes; one added there but not here
  // would change unreported.
  return shown.MetaData.title != edited.MetaData.title ||
         shown.MetaData.comment != edited.MetaData.comment || a.Author != b.Author ||
         a.BookTitle != b.BookTitle || a.Editor != b.Editor || a.Translator != b.Translator ||
         a.NameOfTheForum != b.NameOfTheForum || a.CityPublished != b.CityPublished ||
         a.Custom1 != b.Custom1 || a.Custom2 != b.Custom2 || a.Custom3 != b.Custom3 ||
         a.PostingDate != b.PostingDate || a.Publisher != b.Publisher || a.TitleType != b.TitleType;
}

bool CatTitleChanged(const TCitStyleForEditor& shown, const TCitStyleForEditor& edited) {
  return shown.MetaData.title != edited.MetaData.title;
}

bool CatCommentChanged(const TCitStyleForEditor& shown, const TCitStyleForEditor& edited) {
  return shown.MetaData.comment != edited.MetaData.comment;
}

}  // namespace sorvane::client
