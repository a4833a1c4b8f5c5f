// Date texts: ISO 8601 (UTC and with offset), HTTP (RFC 1123) and mail
// (RFC 822) forms, elapsed-time tests, and the packed citation date.
// Values are local date-times unless stated; the local offset from UTC is
// read once per process, at the first conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// The process-wide local offset from UTC (east positive), in minutes; read
// from the time zone at the first call and kept.
int32_t LocalUtcOffsetMinutes();
// The same as a fraction of a day.
double LocalUtcOffsetDays();

// The current local date-time.
TDateTime NowLocal();

// The calendar parts of a date-time; false when it lies outside 1..9999.
bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);
// False (value untouched) when the parts make no valid date or time.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& value);

// "yyyy-mm-ddThh:nn:ss.zzzZ" of the UTC moment.
std::string DateTimeToIsoUtc(TDateTime value);
// Reads "yyyy[-mm[-dd]][Thh:nn:ss.zzz(Z|+hh:mm|-hh:mm)]" into a local
// value; false when the text is not such a date.
bool ParseIso8601(std::string_view text, TDateTime& value);
// "yyyy-mm-ddThh:nn:ss" of the local value, then "+hh:nn", "-hh:nn" or "Z".
std::string DateTimeToIso8601(TDateTime value);
// "Wdy, DD Mon YYYY hh:nn:ss GMT" of the UTC moment.
std::string DateTimeToHttpDate(TDateTime value);
// The RFC 1123 form read as UTC, returned local; -1 when any part is invalid.
TDateTime ParseHttpDate(std::string_view text);
// "Wdy, DD Mon YYYY hh:nn:ss" of the local value, then " +hhnn", " -hhnn"
// or " Z".
std::string DateTimeToMailDate(TDateTime value);

// True when more than n milliseconds (minutes) lie between from and to.
bool MsecsElapsed(int64_t n, TDateTime from, TDateTime to);
bool MinutesElapsed(int64_t n, TDateTime from, TDateTime to);

// Cleans a packed "YYYYMMDD" date whose fields may be blank: bad fields
// become blanks, a month above 12 becomes 12, a day past the month's end
// becomes its last day.
std::u16string NormalizeDateText(std::u16string_view packed);

}  // namespace sorvane
