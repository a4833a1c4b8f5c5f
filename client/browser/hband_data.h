// What the citation panel decides without Qt: the posting date between its
// stored form and the date edit in the user's order, the text a drop puts
// into a field, the date the calendar starts on, and whether the panel's
// record differs from what it was given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/core/settings.h"

namespace sorvane::client {

// The user's date order: 0 month-day-year, 1 day-month-year, 2 year-month-day.
// The eight characters the date edit shows (digits or blanks, no
// separators) of a packed "yyyymmdd".
std::u16string PackedToDateEdit(std::u16string_view packed, int32_t order);
// The packed date of the edit's characters, padded on the left to eight.
std::u16string DateEditToPacked(std::u16string_view edit, int32_t order);
// The order of a locale's date format (its first day, month or year
// letter wins): "dd/MM/yyyy" gives 1.
int32_t DateOrderOfFormat(std::u16string_view format);

// A dropped text as a field takes it: every character below 32 a blank,
// then trimmed.
std::u16string DroppedFieldText(std::u16string_view text);

// The date the calendar opens on: blank parts from today, a year below
// 1753 raised to it.
void CalendarStartDate(std::u16string_view packed, int32_t today_year, int32_t today_month,
                       int32_t today_day, int32_t& year, int32_t& month, int32_t& day);
// The packed date of a calendar date.
std::u16string PackedDate(int32_t year, int32_t month, int32_t day);

// Whether the panel's item record holds an edit the server must store:
// title, comment or any citation field.
bool ItemDataChanged(const TCitStyleForEditor& shown, const TCitStyleForEditor& edited);
// The same for a folder: its title or its comment.
bool CatTitleChanged(const TCitStyleForEditor& shown, const TCitStyleForEditor& edited);
bool CatCommentChanged(const TCitStyleForEditor& shown, const TCitStyleForEditor& edited);

}  // namespace sorvane::client
