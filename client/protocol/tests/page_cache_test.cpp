/*
 * Checks the page cache from naming to lookup: how an address and post data become an entry path,
 * how stored bytes are scrambled, and what lookups return for good, redirecting and damaged
 * entries. A good entry can come from a whole download run through the request state, while odd
 * ones are written by hand, so their headers can disagree with their contents. The lookup cases
 * share the store of the layer that the test environment starts, and they keep apart by using
 * different host names.
 */
#include "client/protocol/page_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/file_iter.h"
#include "platform/file_lock.h"
#include "support/layer_fixture.h"

namespace sorvane::protocol {
namespace {

using testing::RunDownload;
using testing::TDownload;

// Asked for at call time because the layer's folders are set up by the test environment, after
// static initialisation.
std::u16string Short() {
  return CacheFolders().short_store;
}

TEST(PageCacheNames, CaseWwwAndTrailingSlashShareAnEntry) {
  std::u16string store = u"/s/";
  EXPECT_EQ(GetCacheEntryPath(u"http://www.Example.com/A/", store, ""),
            GetCacheEntryPath(u"http://example.com/a/", store, ""));
  TEntryName name = GetCacheEntryName(u"http://example.com/a/", store, "");
  // Below the store come the host's first letter, its second letter and the whole host:
  // example.com gives e, x, example.com.
  EXPECT_EQ(name.folder, u"/s/e/x/example.com/");
  EXPECT_EQ(name.name.size(), 15u);
  EXPECT_EQ(name.scheme, u"http:");
  // The path ending in "/" is hashed with "__" appended.
  EXPECT_EQ(name.name, Utf8ToWide(StrHashText("/a/__")));
  // A one-character host gets one folder level; no host gives no entry.
  EXPECT_EQ(GetCacheEntryName(u"http://x/", store, "").folder, u"/s/x/x/");
  EXPECT_TRUE(GetCacheEntryName(u"http://?q=1", store, "").name.empty());
  // A host of ".." would climb out of the store once used as a folder name, so it gets an empty
  // name as well.
  EXPECT_TRUE(GetCacheEntryName(u"http://../page", store, "").name.empty());
  // Post data gives another entry in the same folder.
  TEntryName posted = GetCacheEntryName(u"http://example.com/a/", store, "cT0x");
  EXPECT_EQ(posted.folder, name.folder);
  EXPECT_NE(posted.name, name.name);
}

TEST(PageCacheScramble, TwiceRestoresEveryLengthAndAlignment) {
  // Large enough for the furthest case: offset 7 plus length 17 ends at byte 24.
  char buffer[32];
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 0; length <= 17; ++length) {
      for (size_t i = 0; i < length; ++i) buffer[offset + i] = static_cast<char>(i * 7 + offset);
      ScrambleBuffer(buffer + offset, length);
      if (length > 0) {
        EXPECT_NE(buffer[offset], static_cast<char>(offset));
      }
      ScrambleBuffer(buffer + offset, length);
      for (size_t i = 0; i < length; ++i) {
        ASSERT_EQ(buffer[offset + i], static_cast<char>(i * 7 + offset));
      }
    }
  }
}

TEST(PageCacheLookups, StoredPageIsReadBackWithFragmentAndPostFallbacks) {
  RunDownload({.url = u"http://lookups.test/page.html", .body = "<html>stored</html>"});
  TEntryData data = FindCacheEntryData(u"http://lookups.test/page.html", u"", "", 1000);
  ASSERT_EQ(data.found, 1);
  EXPECT_EQ(data.data, "<html>stored</html>");
  EXPECT_EQ(data.mime, "text/html");
  // Stored scrambled on disk.
  std::string raw = platform::testing::TempHome::ReadFile(
      WideToUtf8(GetCacheEntryPath(u"http://lookups.test/page.html", Short(), "")));
  EXPECT_EQ(raw.find("stored"), std::string::npos);
  // The fragment and post-data steps find the same entry.
  EXPECT_EQ(FindCacheEntryData(u"http://lookups.test/page.html#top", u"", "", 1000).found, 1);
  EXPECT_EQ(FindCacheEntryData(u"http://lookups.test/page.html", u"", "eD0x", 1000).found, 1);
  // Over the limit: not read, size told.
  TEntryData big = FindCacheEntryData(u"http://lookups.test/page.html", u"", "", 5);
  EXPECT_EQ(big.found, 0);
  EXPECT_EQ(big.size, 19u);
  // Lookup C into a caller's buffer.
  char buffer[64];
  // size is the buffer's capacity on the way in and the entry's length on the way out, even on
  // failure: 4 goes in, the call refuses, and 19 comes back so the caller can retry with enough
  // room.
  uint32_t size = 4;
  std::string mime;
  EXPECT_FALSE(ReadCacheEntryData(u"http://lookups.test/page.html", mime, buffer, size));
  EXPECT_EQ(size, 19u);
  size = sizeof buffer;
  ASSERT_TRUE(ReadCacheEntryData(u"http://lookups.test/page.html", mime, buffer, size));
  EXPECT_EQ(std::string(buffer, size), "<html>stored</html>");
}

// Writes header and tail as given, without making DataSize match the tail, which lets a case store
// a redirect, a file path or a wrong size. A failed write leaves this helper alone, because
// ASSERT_TRUE returns from the current function, and the calling case goes on.
void WriteRaw(const std::u16string& address, const TCacheData& data, const std::string& tail) {
  TEntryWriter w;
  w.PutHeader(data);
  w.PutBytes(tail);
  ASSERT_TRUE(WriteEntryFile(GetCacheEntryPath(address, Short(), data.PostData), w.bytes()));
}

std::string Str16(std::u16string_view text) {
  TEntryWriter w;
  w.PutStr16(text);
  return w.bytes();
}

TEST(PageCacheLookups, RedirectChainsEndAndNeverLoop) {
  TCacheData redirect;
  redirect.mime = "text/html";
  redirect.cf = cfRedir;
  // a -> b -> a: a cycle ends with nothing found, without recursing for ever.
  WriteRaw(u"http://loop.test/a", redirect, Str16(u"http://loop.test/b"));
  WriteRaw(u"http://loop.test/b", redirect, Str16(u"http://loop.test/a"));
  EXPECT_EQ(FindCacheEntryData(u"http://loop.test/a", u"", "", 1000).found, 0);
  // A self-redirect gives 0.
  WriteRaw(u"http://loop.test/self", redirect, Str16(u"http://loop.test/self"));
  EXPECT_EQ(FindCacheEntryData(u"http://loop.test/self", u"", "", 1000).found, 0);
  // A long chain stops at the depth limit.
  for (int i = 0; i < kMaxRedirectDepth + 3; ++i) {
    // Entry i points at i + 1, so c0 is kMaxRedirectDepth + 3 redirects away from the page written
    // below.
    WriteRaw(u"http://loop.test/c" + Utf8ToWide(std::to_string(i)), redirect,
             Str16(u"http://loop.test/c" + Utf8ToWide(std::to_string(i + 1))));
  }
  TCacheData full;
  full.mime = "text/plain";
  full.DataSize = 2;
  // This real page ends the chain, so the miss from c0 comes from the depth and not from a missing
  // target. Starting at number kMaxRedirectDepth + 1 leaves two redirects, which is within the
  // limit.
  WriteRaw(u"http://loop.test/c" + Utf8ToWide(std::to_string(kMaxRedirectDepth + 3)), full, "ok");
  EXPECT_EQ(FindCacheEntryData(u"http://loop.test/c0", u"", "", 1000).found, 0);
  // A short chain is followed.
  EXPECT_EQ(
      FindCacheEntryData(u"http://loop.test/c" + Utf8ToWide(std::to_string(kMaxRedirectDepth + 1)),
                         u"", "", 1000)
          .found,
      1);
}

TEST(PageCacheLookups, CorruptSizesAndForeignPathsReadAsAbsent) {
  TCacheData data;
  data.mime = "text/plain";
  // A size past the cap, and one past the file's end.
  data.DataSize = kMaxEntryDataSize + 1;
  WriteRaw(u"http://corrupt.test/huge", data, "abc");
  EXPECT_EQ(FindCacheEntryData(u"http://corrupt.test/huge", u"", "", UINT32_MAX).found, 0);
  data.DataSize = 1000;
  WriteRaw(u"http://corrupt.test/short", data, "abc");
  EXPECT_EQ(FindCacheEntryData(u"http://corrupt.test/short", u"", "", UINT32_MAX).found, 0);
  // A header-only entry stops the search and reads as absent.
  TEntryWriter header;
  header.PutStr8("text/plain");
  header.PutStr16(u"");
  header.PutStr8("");
  ASSERT_TRUE(
      WriteEntryFile(GetCacheEntryPath(u"http://corrupt.test/h", Short(), ""), header.bytes()));
  EXPECT_FALSE(FindCacheEntryInfo(u"http://corrupt.test/h", u"", "").found);
  // A data file outside the cache folder is never handed out.
  data.cf = cfFile;
  data.DataSize = 10;
  WriteRaw(u"http://corrupt.test/file", data, Str16(u"/etc/passwd"));
  EXPECT_EQ(FindCacheEntryData(u"http://corrupt.test/file", u"", "", 100).found, 0);
  // This path starts with the cache folder but climbs out of it again, so comparing prefixes is
  // not enough to refuse it.
  std::u16string inside = Short() + u"../../../../../../etc/passwd";
  WriteRaw(u"http://corrupt.test/dots", data, Str16(inside));
  EXPECT_EQ(FindCacheEntryData(u"http://corrupt.test/dots", u"", "", 100).found, 0);
  // No data.bin is created here: the lookup answers 2 and hands back the path as stored.
  std::u16string good = Short() + u"data.bin";
  WriteRaw(u"http://corrupt.test/good", data, Str16(good));
  TEntryData ok = FindCacheEntryData(u"http://corrupt.test/good", u"", "", 100);
  EXPECT_EQ(ok.found, 2);
  EXPECT_EQ(ok.file, good);
}

TEST(PageCacheFolders, ProcessFolderIsPrivateAndLocked) {
  TCacheFolders folders = CacheFolders();
  EXPECT_EQ(folders.mode, 1);
  EXPECT_EQ(folders.process, AppCacheRoot(1) + Utf8ToWide(std::to_string(getpid())) + u"/");
  struct stat info {};
  ASSERT_EQ(stat(WideToUtf8(folders.short_store).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(platform::CanOpenExclusively(WideToUtf8(folders.process + u"app.loc")));
  // No temporary file is left beside written entries.
  std::u16string path = GetCacheEntryPath(u"http://tmp.test/x", Short(), "");
  ASSERT_TRUE(WriteEntryFile(path, "x"));
  std::u16string folder = path.substr(0, path.rfind(u'/') + 1);
  // The host has a folder of its own and this case writes one entry there, so a count above 1
  // means a leftover.
  int files = 0;
  TFileIter iter(folder + u"*.*");
  do {
    if (iter.fdata().cFileName != u"." && iter.fdata().cFileName != u"..") ++files;
  } while (iter.FindNextFile());
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace sorvane::protocol
