/*
 * Checks the table of stored byte ranges and what a download leaves in the store when it is whole,
 * cut short, refused, redirected, partial or too big. Most tests feed a described download through
 * RunDownload and read the entry back by address; two drive TPrtData by hand to control single
 * fields and the order of calls. Downloads within a test build on each other, since a later one
 * meets the entry an earlier one left. The tests use different addresses, so their entries don't
 * mix.
 */
#include "client/protocol/cache_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "client/protocol/page_cache.h"
#include "support/layer_fixture.h"

namespace sorvane::protocol {
namespace {

using testing::RunDownload;
using testing::TDownload;

// Cells are pairs of first and last byte, both inclusive. The table is built afresh for each call,
// so no case sees the ranges of another.
std::vector<uint32_t> Merged(std::vector<uint32_t> cells, uint32_t first, uint32_t last) {
  TRangeTable table;
  table.cells = std::move(cells);
  table.Merge(first, last);
  return table.cells;
}

TEST(RangeTable, MergesAsDesigned) {
  using V = std::vector<uint32_t>;
  // In the first case 10-20 overlaps 15-30 and they become 10-30, while 0-5 stays apart because
  // bytes 6 to 9 are missing. In the second, 6-9 fills exactly that gap, and ranges that merely
  // touch are joined as well, which leaves 0-30.
  struct {
    V before;
    uint32_t first, last;
    V after;
  } cases[] = {
      {{0, 5, 15, 30}, 10, 20, {0, 5, 10, 30}},
      {{0, 5, 10, 30}, 6, 9, {0, 30}},
      {{}, 3, 4, {3, 4}},
      {{10, 20}, 0, 5, {0, 5, 10, 20}},
      {{10, 20}, 30, 40, {10, 20, 30, 40}},
      {{10, 20}, 21, 25, {10, 25}},
      {{10, 20, 30, 40}, 5, 50, {5, 50}},
      // A range inside an existing one changes nothing.
      {{0, 100}, 10, 20, {0, 100}},
      {{0, 5, 10, 100}, 10, 100, {0, 5, 10, 100}},
      // Start after end is no range.
      {{0, 5}, 9, 8, {0, 5}},
  };
  for (const auto& c : cases) {
    // The cases share this one assertion, so the message names the range that failed.
    EXPECT_EQ(Merged(c.before, c.first, c.last), c.after) << c.first << "-" << c.last;
  }
}

TEST(RangeTable, ValidatesPairsCapacityAndBounds) {
  TRangeTable table;
  // The last byte is 29, which needs at least 30 bytes of data; with 29 bytes the highest valid
  // position is 28.
  table.cells = {0, 9, 20, 29};
  EXPECT_TRUE(table.IsValid(30));
  EXPECT_FALSE(table.IsValid(29));  // past the data
  table.cells = {5, 4};
  EXPECT_FALSE(table.IsValid(30));  // start after end
  // Merge would have joined 0-9 and 10-12 into 0-12, so a table that holds them apart is refused.
  table.cells = {0, 9, 10, 12};
  EXPECT_FALSE(table.IsValid(30));  // touching pairs
  table.cells = {0, 9};
  // The pair 0-9 is ordered and lies within 30 bytes, so the two refusals below come from the
  // capacity.
  table.capacity = 100;
  EXPECT_FALSE(table.IsValid(30));
  table.capacity = kMaxRangeCells * 2;
  EXPECT_FALSE(table.IsValid(30));
}

// The body is stored under the address first asked for. The final address gets only an entry that
// leads there, which is why the lookup by the final address reports the starting one.
TEST(StoreDownload, RedirectAndPostLeaveAliasEntries) {
  RunDownload({.url = u"http://store.test/start",
               .body = "final page",
               .redirect_to = u"http://store.test/final"});
  TEntryInfo info = FindCacheEntryInfo(u"http://store.test/final", u"", "");
  ASSERT_TRUE(info.found);
  EXPECT_EQ(info.cf, cfRedir);
  EXPECT_EQ(info.address, u"http://store.test/start");
  TEntryData data = FindCacheEntryData(u"http://store.test/final", u"", "", 100);
  EXPECT_EQ(data.found, 1);
  EXPECT_EQ(data.data, "final page");
  EXPECT_EQ(data.address, u"http://store.test/start");

  // The same address is posted to twice with different post data, so the two answers are separate
  // resources behind one plain address.
  RunDownload(
      {.url = u"http://store.test/form", .body = "answer one", .method = "POST", .post = "q=1"});
  RunDownload(
      {.url = u"http://store.test/form", .body = "answer two", .method = "POST", .post = "q=2"});
  // The plain address leads to the first POST's entry; the second did not
  // replace the redirect.
  TEntryData plain = FindCacheEntryData(u"http://store.test/form", u"", "", 100);
  EXPECT_EQ(plain.found, 1);
  EXPECT_EQ(plain.data, "answer one");
}

TEST(StoreDownload, CutShortKeepsTheOldEntryAndVideoKeepsWhatArrived) {
  RunDownload({.url = u"http://store.test/cut", .body = "whole"});
  // Two of five announced bytes arrive. Replacing the entry with them would lose the good copy, so
  // "whole" has to survive.
  RunDownload({.url = u"http://store.test/cut", .body = "wh", .announced = 5, .ended = false});
  EXPECT_EQ(FindCacheEntryData(u"http://store.test/cut", u"", "", 100).data, "whole");
  // With no earlier entry to fall back on, the short body still makes no entry.
  RunDownload({.url = u"http://store.test/new-cut", .body = "wh", .announced = 5});
  EXPECT_EQ(FindCacheEntryData(u"http://store.test/new-cut", u"", "", 100).found, 0);
  // Video is the exception: 13 of 100 announced bytes are kept.
  RunDownload({.url = u"http://store.test/clip.mp4",
               .body = "partial video",
               .mime = u"video/mp4",
               .announced = 100});
  EXPECT_EQ(FindCacheEntryData(u"http://store.test/clip.mp4", u"", "", 100).data, "partial video");
  // Unknown total: stored whole.
  TPrtData pd(9);
  // Driven by hand so that no total is ever given: DFileSize keeps its initial 0, and there is
  // nothing to measure the three bytes against.
  pd.Start(u"http://store.test/unknown", u"", "GET", "");
  pd.StartCaching();
  pd.ReportProgress(bsMimeTypeAvailable, u"text/plain");
  pd.SaveData("abc", 3);
  pd.WasNullRead = true;
  pd.SaveAll();
  EXPECT_EQ(FindCacheEntryData(u"http://store.test/unknown", u"", "", 100).data, "abc");
}

// A site's error page is no copy of the resource: its body is not kept,
// and an earlier good copy stays.
TEST(StoreDownload, AnErrorAnswerKeepsNoBody) {
  // 304 is expected to keep its body just as 200 does; the statuses from 404 up are not.
  struct {
    int status;
    bool body_kept;
  } cases[] = {{200, true}, {304, true}, {404, false}, {410, false}, {500, false}};
  for (const auto& c : cases) {
    // The status becomes part of the address, as in font404.ttf, so that one case can't find the
    // body another one stored.
    const std::u16string url =
        u"http://store.test/font" + Utf8ToWide(std::to_string(c.status)) + u".ttf";
    RunDownload({.url = url, .body = "<html>Not here</html>", .status = c.status});
    const TEntryData data = FindCacheEntryData(url, u"", "", 100);
    // Tests the found code and the body together: for an error status it is enough that this body
    // doesn't come back.
    EXPECT_EQ(data.found == 1 && data.data == "<html>Not here</html>", c.body_kept) << c.status;
  }
  RunDownload({.url = u"http://store.test/gone.css", .body = "p{}"});
  RunDownload({.url = u"http://store.test/gone.css", .body = "missing", .status = 404});
  EXPECT_EQ(FindCacheEntryData(u"http://store.test/gone.css", u"", "", 100).data, "p{}");
}

TEST(StoreDownload, PdfSizeIsThePayloadsAndPartialOnlyWhenShort) {
  // Announced 0: stored whole with the payload's length.
  RunDownload({.url = u"http://pdf.test/zero.pdf",
               .body = "%PDF-1.4 body",
               .mime = u"application/pdf",
               .announced = 0});
  TEntryData zero = FindCacheEntryData(u"http://pdf.test/zero.pdf", u"", "", 100);
  EXPECT_EQ(zero.found, 1);
  EXPECT_EQ(zero.data, "%PDF-1.4 body");
  // Announced smaller than what came: still the payload's length.
  RunDownload({.url = u"http://pdf.test/small.pdf",
               .body = "%PDF-1.4 body",
               .mime = u"application/pdf",
               .announced = 3});
  EXPECT_EQ(FindCacheEntryData(u"http://pdf.test/small.pdf", u"", "", 100).data, "%PDF-1.4 body");
  // Some of it: a partial entry that byte ranges then complete.
  std::string whole = "%PDF-1.4 0123456789abcdefghij";
  // The first 10 of 29 bytes arrive and the download doesn't end, which leaves bytes 10 to 28
  // open.
  RunDownload({.url = u"http://pdf.test/doc.pdf",
               .body = whole.substr(0, 10),
               .mime = u"application/pdf",
               .announced = static_cast<uint32_t>(whole.size()),
               .ended = false});
  TEntryInfo info = FindCacheEntryInfo(u"http://pdf.test/doc.pdf", u"", "");
  ASSERT_TRUE(info.found);
  EXPECT_EQ(info.cf, cfPart);
  // A range past the data and a badly bounded one change nothing.
  RunDownload({.url = u"http://pdf.test/doc.pdf",
               .body = "xxxx",
               .mime = u"application/pdf",
               .request_headers = u"Range: bytes=100-103",
               .status = 206,
               .response_headers = u"Content-Range: bytes 100-103/29"});
  // The range starts at 12 and ends at 10, and the answer brings no Content-Range that could
  // correct it.
  RunDownload({.url = u"http://pdf.test/doc.pdf",
               .body = "xx",
               .mime = u"application/pdf",
               .request_headers = u"Range: bytes=12-10",
               .status = 206});
  EXPECT_EQ(FindCacheEntryInfo(u"http://pdf.test/doc.pdf", u"", "").cf, cfPart);
  // The two parts carry bytes 10-19 and 20-28, which together with the stored 0-9 make up all 29.
  // Only the first part has a Content-Type line, so the parser has to cope with both forms. The
  // second part's total is written out as 29 and must be changed along with the text of whole.
  std::string multipart = "--XB\r\nContent-Type: application/pdf\r\nContent-Range: bytes 10-19/" +
                          std::to_string(whole.size()) + "\r\n\r\n" + whole.substr(10, 10) +
                          "\r\n--XB\r\nContent-Range: bytes 20-" +
                          std::to_string(whole.size() - 1) + "/29\r\n\r\n" + whole.substr(20) +
                          "\r\n--XB--\r\n";
  RunDownload({.url = u"http://pdf.test/doc.pdf",
               .body = multipart,
               .mime = u"multipart/byteranges; boundary=XB",
               .request_headers = u"Range: bytes=10-19,20-28",
               .status = 206});
  TEntryData done = FindCacheEntryData(u"http://pdf.test/doc.pdf", u"", "", 100);
  // The entry turns from cfPart to cfFull only once no gap is left.
  EXPECT_EQ(done.cf, cfFull);
  EXPECT_EQ(done.data, whole);
}

// The engine's media player asks for every file with "Range: bytes=0-": an
// answer that holds the whole file is stored like any other, a real part of
// it is not.
TEST(StoreDownload, ARangeAnswerWithTheWholeFileIsStoredWhole) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; a plain literal would end at the first one. The text is 26
  // bytes long, so the full range reads "bytes 0-25/26".
  const std::string wav = "RIFF\x24\0\0\0WAVEfmt 0123456789"s;
  const std::u16string size = Utf8ToWide(std::to_string(wav.size()));
  const std::u16string last = Utf8ToWide(std::to_string(wav.size() - 1));
  // An answer counts as whole when its status is 200, or when a 206 names a range from 0 to the
  // last byte of a known total and the body fills it. The "Bytes" case shows that the unit's
  // letter case doesn't matter. In the short case 25 bytes arrive for a range of 26.
  struct {
    const char16_t* url;
    int status;
    std::u16string range;
    std::string body;
    bool stored;
  } cases[] = {
      {u"http://media.test/ignored.wav", 200, u"", wav, true},
      {u"http://media.test/whole.wav", 206, u"bytes 0-" + last + u"/" + size, wav, true},
      {u"http://media.test/upper.wav", 206, u"Bytes 0-" + last + u"/" + size, wav, true},
      // The first part only, a later part, an unknown total, a body short of
      // its range, a range that doesn't parse, a refused range.
      {u"http://media.test/head.wav", 206, u"bytes 0-9/" + size, wav.substr(0, 10), false},
      {u"http://media.test/tail.wav", 206, u"bytes 10-" + last + u"/" + size, wav.substr(10),
       false},
      {u"http://media.test/open.wav", 206, u"bytes 0-" + last + u"/*", wav, false},
      {u"http://media.test/short.wav", 206, u"bytes 0-" + last + u"/" + size,
       wav.substr(0, wav.size() - 1), false},
      {u"http://media.test/odd.wav", 206, u"bytes 0-" + last + u"/" + size + u"x", wav, false},
      {u"http://media.test/refused.wav", 416, u"bytes */" + size, "", false},
  };
  for (const auto& c : cases) {
    RunDownload({.url = c.url,
                 .body = c.body,
                 .mime = u"audio/wav",
                 .request_headers = u"Accept: */*\r\nRange: bytes=0-",
                 .status = c.status,
                 .response_headers = c.range.empty() ? u"" : u"Content-Range: " + c.range});
    const TEntryData data = FindCacheEntryData(c.url, u"", "", 1000);
    // An answer that isn't stored must leave no entry at all, not even a partial one.
    EXPECT_EQ(data.found, c.stored ? 1 : 0) << WideToUtf8(c.url);
    if (c.stored) {
      EXPECT_EQ(data.data, wav) << WideToUtf8(c.url);
    }
  }
}

TEST(StoreDownload, ResumedPartFileIsTruncatedToTheResumePoint) {
  TPrtData first(20);
  first.Start(u"http://part.test/movie.webm", u"", "GET", "");
  first.StartCaching();
  // IsWebm and DFileSize are set directly, in place of what a response would tell, so that 8 of 10
  // bytes go to a part file.
  first.IsWebm = true;
  first.ReportProgress(bsMimeTypeAvailable, u"video/webm");
  first.DFileSize = 10;
  first.SaveData("01234567", 8);
  first.WasNullRead = true;
  first.SaveAll();
  TRangePartEntry stored = ReadRangePartEntry(u"http://part.test/movie.webm");
  ASSERT_TRUE(stored.found);
  EXPECT_EQ(stored.cf, cfRangeFilePart);
  EXPECT_EQ(stored.written, 8u);
  EXPECT_EQ(stored.full_size, 10u);
  // Resumed at 5: bytes 5-7 are replaced, nothing stale stays behind.
  TPrtData second(21);
  second.Start(u"http://part.test/movie.webm", u"Range: bytes=5-", "GET", "");
  second.StartCaching();
  // This call is a step of the sequence as well as a check: it comes after the request with its
  // Range header and before the response headers.
  EXPECT_TRUE(second.IsItWebmPart());
  second.ResponseHeaders(206, u"Content-Range: bytes 5-9/10");
  second.ReportProgress(bsMimeTypeAvailable, u"video/webm");
  // Without a part file to continue, the checks below would mean nothing, so the test stops here.
  ASSERT_TRUE(second.IsPart);
  second.SaveData("ABCDE", 5);
  second.WasNullRead = true;
  second.SaveAll();
  TEntryData file =
      FindCacheEntryData(u"http://part.test/movie.webm", CacheFolders().process, "", 0);
  ASSERT_EQ(file.found, 2);
  EXPECT_EQ(file.size, 10u);
  // The old file held 01234567. Appending to it would give 13 bytes, so the three from position 5
  // on have to go before ABCDE is written.
  EXPECT_EQ(platform::testing::TempHome::ReadFile(WideToUtf8(file.file)), "01234ABCDE");
}

// Nine MiB is past kMemoryLimit, which is 8 MiB. The text has no other place to go and leaves no
// entry, while the video is written to a file; found is then 2 and the entry names that file
// instead of carrying the bytes.
TEST(StoreDownload, BigPlainResourceIsDroppedAndBigVideoGoesToAPartFile) {
  std::string nine(9 * 1024 * 1024, 'v');
  RunDownload({.url = u"http://big.test/blob.txt", .body = nine, .mime = u"text/plain"});
  EXPECT_FALSE(FindCacheEntryInfo(u"http://big.test/blob.txt", u"", "").found);
  RunDownload({.url = u"http://big.test/film.mp4", .body = nine, .mime = u"video/mp4"});
  TEntryData video = FindCacheEntryData(u"http://big.test/film.mp4", u"", "", 0);
  ASSERT_EQ(video.found, 2);
  EXPECT_EQ(video.size, nine.size());
  EXPECT_EQ(platform::testing::TempHome::ReadFile(WideToUtf8(video.file)), nine);
}

}  // namespace
}  // namespace sorvane::protocol
