/*
 * Tests the conversion of day-number dates to and from ISO, HTTP and mail texts, along with
 * elapsed time and the tidying of partly filled date fields. The whole process runs in a fixed
 * zone three hours ahead of UTC, so a forgotten or doubled shift shows up as wrong hours. Expected
 * values are mostly built from local calendar parts by one helper, and the parsers get buffers
 * without a terminator.
 */
#include "common/date_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

namespace sorvane {
namespace {

// Every test runs in a zone three hours east of UTC, fixed before the
// process-wide offset is first read.
const bool kZoneSet = [] {
  // POSIX counts the offset westwards, so the minus sign means east of UTC.
  setenv("TZ", "UTC-3", 1);
  tzset();
  return true;
}();

// Takes local time. The odd starting value is what comes back if the parts are refused, so a
// failed call is not mistaken for a real date.
TDateTime Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTime v = -12345;
  EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, ms, v));
  return v;
}

// Reads text from a buffer of exactly its size, so that a read past the
// end shows under the address sanitizer.
bool ParseIsoExact(std::string_view text, TDateTime& v) {
  std::vector<char> buf(text.begin(), text.end());
  return ParseIso8601(std::string_view(buf.data(), buf.size()), v);
}

TEST(DateHelpersTest, LocalOffset) {
  EXPECT_EQ(LocalUtcOffsetMinutes(), 180);
  // 180 of the 1,440 minutes in a day are 0.125.
  EXPECT_DOUBLE_EQ(LocalUtcOffsetDays(), 0.125);
}

TEST(DateHelpersTest, EncodeAndDecode) {
  EXPECT_EQ(Local(1899, 12, 30), 0);
  EXPECT_EQ(Local(1900, 1, 1, 12), 2.5);
  // Before day zero the whole part counts days back, but the fraction still runs forward from
  // midnight: -1.25 is 06:00 on the 29th, not 18:00 on the 28th.
  EXPECT_EQ(Local(1899, 12, 29, 6), -1.25);
  int y, mo, d, h, mi, s, ms;
  ASSERT_TRUE(DecodeDateTime(-1.25, y, mo, d, h, mi, s, ms));
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi}), (std::vector<int>{1899, 12, 29, 6, 0}));
  ASSERT_TRUE(DecodeDateTime(Local(2024, 2, 29, 23, 59, 59, 999), y, mo, d, h, mi, s, ms));
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}),
            (std::vector<int>{2024, 2, 29, 23, 59, 59, 999}));
  TDateTime v = 7;
  EXPECT_FALSE(TryEncodeDateTime(2023, 2, 29, 0, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeDateTime(0, 1, 1, 0, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeDateTime(2023, 1, 1, 24, 0, 0, 0, v));
  // Refused parts leave the target as it was.
  EXPECT_EQ(v, 7);
  // A day number far beyond the calendar has to be refused.
  EXPECT_FALSE(DecodeDateTime(1e300, y, mo, d, h, mi, s, ms));
}

TEST(DateHelpersTest, IsoUtcRoundTrip) {
  const TDateTime local = Local(2014, 3, 5, 13, 20, 30, 123);
  EXPECT_EQ(DateTimeToIsoUtc(local), "2014-03-05T10:20:30.123Z");
  EXPECT_EQ(DateTimeToIsoUtc(Local(1, 1, 1, 5)), "0001-01-01T02:00:00.000Z");
  // 01:02 local is still the evening before in UTC, which gives year 0000 in the text although the
  // encoder above refuses year 0 as input.
  EXPECT_EQ(DateTimeToIsoUtc(Local(1, 1, 1, 1, 2, 3, 4)), "0000-12-31T22:02:03.004Z");
  EXPECT_EQ(DateTimeToIsoUtc(Local(9999, 12, 31, 23, 59, 59, 999)), "9999-12-31T20:59:59.999Z");
  TDateTime back = 0;
  ASSERT_TRUE(ParseIsoExact("2014-03-05T10:20:30.123Z", back));
  // The tolerance of 1e-9 days is under 0.1 ms, so an error of one millisecond would still be
  // noticed.
  EXPECT_NEAR(back, local, 1e-9);
  EXPECT_EQ(DateTimeToIsoUtc(back), "2014-03-05T10:20:30.123Z");
}

TEST(DateHelpersTest, ParseIso8601Forms) {
  struct Case {
    const char* text;
    TDateTime local;
  };
  // Text without a zone is read as UTC, hence 03:00 local for a bare date; missing month and day
  // count as 1. With +05:00, 10:20 is 05:20 UTC and 08:20 local; with -01:30 it is 11:50 UTC and
  // 14:50 local.
  const Case good[] = {
      {"2014-03-05", Local(2014, 3, 5, 3)},
      {"2014-03", Local(2014, 3, 1, 3)},
      {"2014", Local(2014, 1, 1, 3)},
      {"2014-03-05T10:20:30.123+05:00", Local(2014, 3, 5, 8, 20, 30, 123)},
      {"2014-03-05T10:20:30.123-01:30", Local(2014, 3, 5, 14, 50, 30, 123)},
      {"2014-03-05T10:20:30.123", Local(2014, 3, 5, 13, 20, 30, 123)},
      {"2014-03-05T22:20:30.123Z", Local(2014, 3, 6, 1, 20, 30, 123)},
  };
  for (const Case& c : good) {
    TDateTime v = 0;
    ASSERT_TRUE(ParseIsoExact(c.text, v)) << c.text;
    EXPECT_NEAR(v, c.local, 1e-9) << c.text;
  }
  // A time needs all three digits of its milliseconds and a complete offset, even though shorter
  // dates are accepted.
  for (const char* text :
       {"", "abc", "2014-03-05T10:20:30Z", "0000-01-01", "2014-13-01", "2014-02-30",
        "2014-03-05-01", "2014--05", "2014-03-05T10:20:30.123+05", "2014-03-05T10:20:30.123+0",
        "2014-03-05T", "2014-03-05T10:20:30.1", "2014-03-05T25:20:30.123Z",
        "2014-03-05T10:20:30.12xZ", "x014-03-05", "-2014-03-05"}) {
    TDateTime v = 99;
    EXPECT_FALSE(ParseIsoExact(text, v)) << text;
    EXPECT_EQ(v, 99) << text;
  }
}

TEST(DateHelpersTest, EveryPrefixStaysInside) {
  for (std::string_view text : {"2014-03-05T10:20:30.123-01:30", "Sun, 06 Nov 1994 08:49:37 GMT"}) {
    for (size_t n = 0; n < text.size(); ++n) {
      std::vector<char> buf(text.begin(), text.begin() + static_cast<ptrdiff_t>(n));
      const std::string_view prefix(buf.data(), buf.size());
      TDateTime v = 0;
      // The result is ignored because some prefixes, such as "2014", are valid dates; only the
      // reading itself is tested.
      ParseIso8601(prefix, v);
      // The HTTP form has its last digit of the seconds at character 25, so anything shorter must
      // be refused.
      if (n < 25) {
        EXPECT_EQ(ParseHttpDate(prefix), -1);
      }
    }
  }
}

TEST(DateHelpersTest, Iso8601WithOffset) {
  // Keeps the local time and adds the offset; the 400 ms are dropped.
  EXPECT_EQ(DateTimeToIso8601(Local(2014, 3, 5, 1, 2, 3, 400)), "2014-03-05T01:02:03+03:00");
}

TEST(DateHelpersTest, HttpDate) {
  // Tuesday 01:00 local is Monday 22:00 UTC.
  EXPECT_EQ(DateTimeToHttpDate(Local(2014, 3, 4, 1)), "Mon, 03 Mar 2014 22:00:00 GMT");
  EXPECT_EQ(DateTimeToHttpDate(Local(1994, 11, 6, 11, 49, 37)), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_NEAR(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), Local(1994, 11, 6, 11, 49, 37), 1e-9);
  // Month names must match in case, and day and hour must exist, so 31 November and hour 24 are
  // refused.
  for (const char* text : {"Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 nov 1994 08:49:37 GMT",
                           "Sun, 31 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:49:37 GMT",
                           "Sun, 06 Nov 1994 08:49:3", "Sun, 06 Nov", "", "garbage"}) {
    std::vector<char> buf(text, text + std::char_traits<char>::length(text));
    EXPECT_EQ(ParseHttpDate(std::string_view(buf.data(), buf.size())), -1) << text;
  }
}

TEST(DateHelpersTest, MailDate) {
  // Unlike the HTTP form, the mail form keeps local time and states the offset.
  EXPECT_EQ(DateTimeToMailDate(Local(2014, 3, 4, 1, 2, 3)), "Tue, 04 Mar 2014 01:02:03 +0300");
}

TEST(DateHelpersTest, Elapsed) {
  const TDateTime from = Local(2014, 3, 4, 10);
  // Whole days count too: the clock times are only one minute apart, but a day lies between them.
  EXPECT_TRUE(MinutesElapsed(10, from, from + 1 + 1.0 / 1440));
  // Exactly the limit does not count as elapsed; it must be exceeded.
  EXPECT_FALSE(MinutesElapsed(10, from, from + 10.0 / 1440));
  EXPECT_TRUE(MinutesElapsed(10, from, from + 11.0 / 1440));
  // A current time before the start never counts as elapsed.
  EXPECT_FALSE(MinutesElapsed(10, from, from - 1));
  EXPECT_TRUE(MsecsElapsed(500, from, from + 501.0 / 86400000));
  EXPECT_FALSE(MsecsElapsed(500, from, from + 500.0 / 86400000));
}

TEST(DateHelpersTest, NormalizeDateText) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  // The eight columns are year, month and day, with blanks for an unknown part. A month or day
  // that is too large is lowered to the last valid one (0231 becomes 0228, or 0229 in 2012), a
  // zero or unreadable part turns blank, and short text is filled up with blanks.
  const Case cases[] = {
      {u"20130231", u"20130228"}, {u"20120231", u"20120229"}, {u"    13  ", u"    12  "},
      {u"20131315", u"20131215"}, {u"2013    ", u"2013    "}, {u"  13 2 5", u"  13 2 5"},
      {u"0000 1 1", u"     1 1"}, {u"20x30101", u"    0101"}, {u"1 230101", u"    0101"},
      {u"20130001", u"2013  01"}, {u"2013011x", u"201301  "}, {u"20130100", u"201301  "},
      {u"2013", u"2013    "},     {u"", u"        "},         {u"20130431", u"20130430"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeDateText(c.in), std::u16string(c.out));
  }
  // Without a year the day is checked against the current year's month.
  EXPECT_EQ(NormalizeDateText(u"    0131"), u"    0131");
}

}  // namespace
}  // namespace sorvane
