/*
 * Turns TDateTime values into date texts and back by way of a whole count of milliseconds from
 * 1899-12-30. ToMsecs and FromMsecs cross between the double and that count, while SplitMsecs and
 * TryEncodeDateTime cross between the count and calendar parts. Shifts between local time and UTC
 * are made on the count, because the double itself does not run evenly before its epoch. The
 * formatters write the date of value 0 when given a value out of range; the parsers report failure
 * instead. The cached local offset is the one shared state, so a value converted to UTC and back
 * is shifted by the same amount both ways.
 */
#include "common/date_helpers.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/string_functions.h"

namespace sorvane {

namespace {

constexpr int64_t kMsecsPerDay = 86400000;
// TDateTime values of 0001-01-01 and 9999-12-31.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958466.0;

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // The 0 for a month outside 1..12 keeps the table index in bounds, and NormalizeDateText reads
  // it as "length unknown" and then leaves the day alone.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, so that a leap day falls at its end: January and February
  // belong to the year before. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are lowered first to get the floor: y = -1
  // gives era -1 and yoe 399, not a negative yoe.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  // The inverse of DaysFromCivil, with the same March-based years and 400-year eras of 146097
  // days.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. The last term matters on an
  // era's final day: doe 146096 gives 146096 - 100 + 4 - 1 = 145999 and year 399, where without it
  // the result would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March = 0, so 10 and 11 are January and February, which also move the
  // year on by one below.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// 1899-12-30, the TDateTime epoch, counted from 1970-01-01.
constexpr int64_t kEpochDays = -25569;

// A TDateTime as a linear count of milliseconds from its epoch. The value
// keeps the time of day as the absolute fraction, also before the epoch.
int64_t ToMsecs(TDateTime value) {
  // For -1.25, which means day -1 at 06:00, ms is -108000000, day is -1 and time is 21600000,
  // giving the linear count -64800000. Callers check InRange first, as llround has no defined
  // result for a value that does not fit.
  const int64_t ms = std::llround(value * kMsecsPerDay);
  const int64_t day = ms / kMsecsPerDay;  // truncates toward zero
  const int64_t time = (ms < 0 ? -ms : ms) % kMsecsPerDay;
  return day * kMsecsPerDay + time;
}

TDateTime FromMsecs(int64_t ms) {
  int64_t day = ms / kMsecsPerDay;
  // Rounds the day down for negative counts, so that time is never negative. The count -64800000
  // becomes day -1 with 0.25 left over, and the fraction is then subtracted to give -1.25, undoing
  // ToMsecs.
  if (ms % kMsecsPerDay < 0) --day;
  const double time = static_cast<double>(ms - day * kMsecsPerDay) / kMsecsPerDay;
  return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

struct Parts {
  int64_t year;
  int month, day, hour, minute, second, msec, weekday;  // weekday 0 = Sunday
};

// Takes the linear count, not a scaled TDateTime; before the epoch the two differ.
Parts SplitMsecs(int64_t ms) {
  int64_t day = ms / kMsecsPerDay;
  if (ms % kMsecsPerDay < 0) --day;
  int64_t time = ms - day * kMsecsPerDay;
  Parts p{};
  CivilFromDays(day + kEpochDays, p.year, p.month, p.day);
  // The % of a negative day is negative, hence the + 7. Day 0 gives 6, Saturday, and day -1 gives
  // 5, Friday.
  p.weekday = static_cast<int>(((day % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
  p.msec = static_cast<int>(time % 1000);
  time /= 1000;
  p.second = static_cast<int>(time % 60);
  time /= 60;
  p.minute = static_cast<int>(time % 60);
  p.hour = static_cast<int>(time / 60);
  return p;
}

int64_t OffsetMsecs() {
  return static_cast<int64_t>(LocalUtcOffsetMinutes()) * 60000;
}

// Only in range values are turned into milliseconds: anything else would
// overflow the conversion.
bool InRange(TDateTime value) {
  // The limits are a day wider than the bounds on each side, so a value that passes can still fall
  // outside years 1..9999; DecodeDateTime checks the year again.
  return std::isfinite(value) && value > kMinDateTime - 1 && value < kMaxDateTime + 1;
}

// A run of ASCII digits (1 to 9 of them) as a number; -1 when it is not.
int ParseDigits(std::string_view text) {
  // Nine digits is the most that fits an int whatever the digits are, so the loop below cannot
  // overflow.
  if (text.empty() || text.size() > 9) return -1;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Characters first..first+len-1 (1-based) of text as a number; -1 when
// the text is too short or they are not digits.
int DigitsAt(std::string_view text, size_t first, size_t len) {
  // first must be at least 1. Longer text is accepted, and the characters between fields are not
  // looked at by this function.
  if (text.size() < first - 1 + len) return -1;
  return ParseDigits(text.substr(first - 1, len));
}

std::string FormatOffset(const char* form) {
  const int32_t off = LocalUtcOffsetMinutes();
  // The sign is written apart from the hours, since -30 minutes divided by 60 is 0 and would lose
  // it. form must take one character and two ints, in that order.
  const int32_t a = off < 0 ? -off : off;
  char buf[16];
  std::snprintf(buf, sizeof buf, form, off < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

}  // namespace

int32_t LocalUtcOffsetMinutes() {
  // The initializer runs once, even with several threads. The offset in force at that moment,
  // daylight saving included, is then applied to dates of every season.
  static const int32_t offset = [] {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm) == nullptr) return 0;
    return static_cast<int32_t>(tm.tm_gmtoff / 60);
  }();
  return offset;
}

double LocalUtcOffsetDays() {
  return LocalUtcOffsetMinutes() / 1440.0;
}

TDateTime NowLocal() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  const int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  // kEpochDays is negative, so subtracting it adds the 25569 days between the two epochs.
  return FromMsecs(ms - kEpochDays * kMsecsPerDay + OffsetMsecs());
}

bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
  if (!InRange(value)) return false;
  const Parts p = SplitMsecs(ToMsecs(value));
  // The outputs are written only after this check, so a false result leaves them untouched.
  if (p.year < 1 || p.year > 9999) return false;
  year = static_cast<int>(p.year);
  month = p.month;
  day = p.day;
  hour = p.hour;
  minute = p.minute;
  second = p.second;
  msec = p.msec;
  return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  // Must follow the month check, as DaysInMonth gives 0 for a bad month. A second of 60 is refused
  // below, so leap seconds do not encode.
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  if (msec < 0 || msec > 999) return false;
  const int64_t days = DaysFromCivil(year, month, day) - kEpochDays;
  const int64_t time = ((hour * 60 + minute) * 60 + second) * 1000LL + msec;
  value = FromMsecs(days * kMsecsPerDay + time);
  return true;
}

std::string DateTimeToIsoUtc(TDateTime value) {
  if (!InRange(value)) value = 0;
  const Parts p = SplitMsecs(ToMsecs(value) - OffsetMsecs());
  // Taking off the offset can move a date near the limits into year 0 or 10000. A fifth year digit
  // does not fit the template, so that case goes to snprintf below.
  if (p.year >= 0 && p.year <= 9999) {
    // Written digit by digit: the server writes one for every item it
    // lists, and a folder may hold many thousands.
    std::string text = "0000-00-00T00:00:00.000Z";
    // Fills digits from right to left, leaving the separators of the template in place; put(20, 7,
    // 3) writes "007". The number must be non-negative and no wider than digits.
    const auto put = [&text](size_t at, int64_t number, int digits) {
      for (int i = digits - 1; i >= 0; --i, number /= 10)
        text[at + static_cast<size_t>(i)] = static_cast<char>('0' + number % 10);
    };
    put(0, p.year, 4);
    put(5, p.month, 2);
    put(8, p.day, 2);
    put(11, p.hour, 2);
    put(14, p.minute, 2);
    put(17, p.second, 2);
    put(20, p.msec, 3);
    return text;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                static_cast<long long>(p.year), p.month, p.day, p.hour, p.minute, p.second, p.msec);
  return buf;
}

bool ParseIso8601(std::string_view text, TDateTime& value) {
  const size_t t = text.find('T');
  const std::string_view datePart = text.substr(0, t);
  const std::string_view timePart =
      t == std::string_view::npos ? std::string_view{} : text.substr(t + 1);
  // Date: yyyy[-mm[-dd]].
  int fields[3] = {0, 1, 1};
  size_t start = 0;
  for (int i = 0;; ++i) {
    // Stops a fourth field before it is stored past the array. Fields not given keep their
    // defaults, so "2024-05" means 1 May 2024.
    if (i == 3) return false;
    const size_t dash = datePart.find('-', start);
    // With no further dash the count is huge and substr clips it to the end. An empty field gives
    // -1, so "2024-" is refused.
    fields[i] = ParseDigits(datePart.substr(start, dash - start));
    if (fields[i] < 0) return false;
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (fields[0] == 0) return false;

  int hour = 0, minute = 0, second = 0, msec = 0;
  int64_t offset = 0;  // minutes east of UTC written in the text
  if (t != std::string_view::npos) {
    std::string_view timeText = timePart;
    // A "Z" wins over a sign, and what follows it is ignored. With neither, offset stays 0 and the
    // time is read as UTC.
    const size_t z = timePart.find('Z');
    if (z != std::string_view::npos) {
      timeText = timePart.substr(0, z);
    } else {
      size_t sign = timePart.find('-');
      if (sign == std::string_view::npos) sign = timePart.find('+');
      if (sign != std::string_view::npos) {
        const std::string_view off = timePart.substr(sign + 1);
        // The minutes are read from the fourth character, so a separator is needed: "+05:30" gives
        // 330, while "+0530" is too short and is refused.
        const int oh = DigitsAt(off, 1, 2), om = DigitsAt(off, 4, 2);
        if (oh < 0 || om < 0 || om > 59) return false;
        offset = oh * 60 + om;
        if (timePart[sign] == '-') offset = -offset;
        timeText = timePart.substr(0, sign);
      }
    }
    // All four fields are required, milliseconds too: "12:30:00Z" is refused.
    hour = DigitsAt(timeText, 1, 2);
    minute = DigitsAt(timeText, 4, 2);
    second = DigitsAt(timeText, 7, 2);
    msec = DigitsAt(timeText, 10, 3);
    if (hour < 0 || minute < 0 || second < 0 || msec < 0) return false;
  }
  TDateTime encoded = 0;
  if (!TryEncodeDateTime(fields[0], fields[1], fields[2], hour, minute, second, msec, encoded)) {
    return false;
  }
  // With a local offset of 60, 12:00 written with "+02:00" becomes 12:00 - 2 h + 1 h = 11:00
  // local. A text without a time is midnight UTC and is shifted to local as well.
  value = FromMsecs(ToMsecs(encoded) - offset * 60000 + OffsetMsecs());
  return true;
}

std::string DateTimeToIso8601(TDateTime value) {
  if (!InRange(value)) value = 0;
  const Parts p = SplitMsecs(ToMsecs(value));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(p.year),
                p.month, p.day, p.hour, p.minute, p.second);
  std::string out = buf;
  out += LocalUtcOffsetMinutes() == 0 ? std::string("Z") : FormatOffset("%c%02d:%02d");
  return out;
}

std::string DateTimeToHttpDate(TDateTime value) {
  if (!InRange(value)) value = 0;
  const Parts p = SplitMsecs(ToMsecs(value) - OffsetMsecs());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04lld %02d:%02d:%02d GMT", kDayNames[p.weekday],
                p.day, kMonthNames[p.month - 1], static_cast<long long>(p.year), p.hour, p.minute,
                p.second);
  return buf;
}

TDateTime ParseHttpDate(std::string_view text) {
  // Fields are taken from fixed columns, as in "Sun, 06 Nov 1994 08:49:37 GMT". The weekday and
  // the zone name are not checked.
  const int day = DigitsAt(text, 6, 2);
  int month = 0;
  // substr throws when it starts past the end of the text, so short texts skip the month search
  // and fail below with month 0.
  if (text.size() >= 11) {
    for (int i = 0; i < 12; ++i) {
      if (text.substr(8, 3) == kMonthNames[i]) month = i + 1;
    }
  }
  const int year = DigitsAt(text, 13, 4);
  const int hour = DigitsAt(text, 18, 2), minute = DigitsAt(text, 21, 2);
  const int second = DigitsAt(text, 24, 2);
  if (day < 0 || month == 0 || year < 0 || hour < 0 || minute < 0 || second < 0) return -1;
  TDateTime utc = 0;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, 0, utc)) return -1;
  return FromMsecs(ToMsecs(utc) + OffsetMsecs());
}

std::string DateTimeToMailDate(TDateTime value) {
  if (!InRange(value)) value = 0;
  const Parts p = SplitMsecs(ToMsecs(value));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04lld %02d:%02d:%02d", kDayNames[p.weekday], p.day,
                kMonthNames[p.month - 1], static_cast<long long>(p.year), p.hour, p.minute,
                p.second);
  std::string out = buf;
  out += LocalUtcOffsetMinutes() == 0 ? std::string(" Z") : " " + FormatOffset("%c%02d%02d");
  return out;
}

bool MsecsElapsed(int64_t n, TDateTime from, TDateTime to) {
  if (!InRange(from) || !InRange(to)) return false;
  // Subtracting linear counts keeps the difference right across the epoch. Exactly n milliseconds
  // is not yet elapsed, and for n of 0 or more a from later than to gives false.
  return ToMsecs(to) - ToMsecs(from) > n;
}

bool MinutesElapsed(int64_t n, TDateTime from, TDateTime to) {
  if (!InRange(from) || !InRange(to)) return false;
  // The product is made in floating point because n * 60000 could overflow 64 bits for a large n.
  const long double diff = static_cast<long double>(ToMsecs(to) - ToMsecs(from));
  return diff > static_cast<long double>(n) * 60000;
}

namespace {

// The field trimmed and right-aligned in width characters; empty when it
// does not fit.
std::u16string RightAligned(std::u16string_view field, size_t width) {
  std::u16string t(TrimView(field));
  if (t.size() > width) return {};
  return std::u16string(width - t.size(), u' ') + t;
}

// The number of a right-aligned field of blanks and digits; -1 otherwise.
int FieldNumber(const std::u16string& field) {
  if (field.empty()) return -1;
  int v = 0;
  bool digit = false;
  for (char16_t c : field) {
    if (c == u' ') {
      // A blank after a digit means a gap inside the number or a field that was not right-aligned.
      if (digit) return -1;
      continue;
    }
    if (c < u'0' || c > u'9') return -1;
    digit = true;
    v = v * 10 + (c - u'0');
  }
  return digit ? v : -1;
}

std::u16string TwoDigits(int v) {
  return std::u16string{static_cast<char16_t>(u'0' + v / 10), static_cast<char16_t>(u'0' + v % 10)};
}

}  // namespace

std::u16string NormalizeDateText(std::u16string_view packed) {
  std::u16string text(packed.substr(0, 8));
  // A short text is padded with blanks, so missing fields count as blank. Each step below appends
  // its full width, making the result 8 characters every time.
  text.resize(8, u' ');
  // The current year and month stand in for blank fields, only to find the last day for the clip
  // below; they are not written to the result. The fields must therefore be handled in the order
  // year, month, day.
  int checkYear = 0, checkMonth = 0;
  {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (DecodeDateTime(NowLocal(), y, mo, d, h, mi, s, ms)) {
      checkYear = y;
      checkMonth = mo;
    }
  }
  std::u16string out;
  const std::u16string yearTrim(TrimView(std::u16string_view(text).substr(0, 4)));
  const std::u16string year = RightAligned(yearTrim, 4);
  const int yearNum = FieldNumber(year);
  // The whole field must be one number above 0, so "0000" and "20 4" become blanks.
  if (!yearTrim.empty() && yearTrim.find(u' ') == std::u16string::npos && yearNum > 0) {
    out += year;
    checkYear = yearNum;
  } else {
    out += u"    ";
  }
  const std::u16string month = RightAligned(std::u16string_view(text).substr(4, 2), 2);
  const int monthNum = FieldNumber(month);
  if (monthNum > 0) {
    out += monthNum > 12 ? std::u16string(u"12") : month;
    checkMonth = monthNum > 12 ? 12 : monthNum;
  } else {
    out += u"  ";
  }
  const std::u16string day = RightAligned(std::u16string_view(text).substr(6, 2), 2);
  const int dayNum = FieldNumber(day);
  if (dayNum > 0) {
    // "20230231" finds 28 days in February 2023 and becomes "20230228". When the month is unknown
    // last is 0 and the day stays as it is.
    const int last = DaysInMonth(checkYear, checkMonth);
    out += last > 0 && dayNum > last ? TwoDigits(last) : day;
  } else {
    out += u"  ";
  }
  return out;
}

}  // namespace sorvane
