/*
 * Tests the protocol layer from its callers' side: clients registering with function records, the
 * C-style lookups and who frees their results, the library used from a child process and through
 * the binding, and range parts of videos joined into one file. Several cases store an entry with
 * RunDownload and read it back through the interface under test. They rely on the layer and the
 * caching client that the test environment keeps running, so clients added by a case are taken off
 * again.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <mutex>

#include "client/protocol/protocol_binding.h"
#include "client/protocol/protocol_interface.h"
#include "client/protocol/range_video.h"
#include "platform/tests/support/child_process.h"
#include "support/layer_fixture.h"

namespace sorvane::protocol {
namespace {

using testing::RunDownload;

// Log is passed as a plain function pointer and can carry no context, so its lines go to a global,
// guarded by this lock.
std::mutex log_lock;
std::vector<std::string> log_lines;
int32_t Log(const char* text) {
  std::lock_guard<std::mutex> guard(log_lock);
  log_lines.emplace_back(text);
  return 0;
}
// This stub and the two after it serve as non-null pointers for the record-size case, which checks
// whether they were taken over.
int32_t Progress(int32_t, const TQDItemData*) {
  return 0;
}
int32_t AutoSaveEx(const qd_char16*, const qd_char16*, const qd_char16*) {
  return 0;
}
int32_t AutoSave(const qd_char16*, const qd_char16*) {
  return 0;
}

TClientPtr Find(int32_t cookie) {
  for (const TClientPtr& client : ClientSnapshot()) {
    if (client->cookie == cookie) return client;
  }
  return nullptr;
}

TEST(ProtocolClients, OlderRecordsGetOnlyWhatTheyKnow) {
  TClientFuncs funcs{};
  funcs.ASItems = AutoSave;
  funcs.ASItemsEx = AutoSaveEx;
  funcs.ReportProgress = Progress;
  struct {
    int32_t size;
    bool ex, progress;
  } cases[] = {{72, false, false}, {80, true, false}, {88, true, true}};
  for (const auto& c : cases) {
    // The callbacks stay set throughout, so a null in the registered client comes from Size alone.
    // ASItemsEx counts as present once Size reaches 80 and ReportProgress once it reaches 88; at
    // 72 neither is taken.
    funcs.Size = c.size;
    int32_t cookie = qdapp::ClientOnEx(&funcs);
    TClientPtr client = Find(cookie);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->ASItemsEx != nullptr, c.ex) << c.size;
    EXPECT_EQ(client->ReportProgress != nullptr, c.progress) << c.size;
    qdapp::ClientOff(cookie);
  }
}

TEST(ProtocolClients, SwitchesFollowTheClientsAndTheFolderIsBounded) {
  int32_t a =
      qdapp::ClientOn(nullptr, nullptr, nullptr, nullptr, nullptr, QDAPP_FLAG_CACHING, nullptr);
  int32_t b =
      qdapp::ClientOn(nullptr, nullptr, nullptr, nullptr, nullptr, QDAPP_FLAG_PROGRESS, nullptr);
  EXPECT_GT(a, 0);
  EXPECT_TRUE(ProgressOn());
  // b was the one client asking for progress, so the switch drops with it, while a still asks for
  // caching.
  qdapp::ClientOff(b);
  EXPECT_FALSE(ProgressOn());
  EXPECT_TRUE(CachingOn());
  qdapp::ClientOff(a);
  qdapp::ClientOff(12345);   // unknown: only recomputes
  EXPECT_TRUE(CachingOn());  // the environment's client stays

  // The folder is written with its terminator, never past the 261 units.
  std::array<qd_char16, QDAPP_FOLDER_BUFFER_UNITS + 8> buffer;
  // The buffer has 8 units more than the 261 the library may fill, and the marks at indexes 261 to
  // 268 must survive.
  buffer.fill(u'#');
  TClientFuncs funcs{};
  funcs.Size = sizeof funcs;
  funcs.buf = buffer.data();
  int32_t c = qdapp::ClientOnEx(&funcs);
  EXPECT_EQ(std::u16string(buffer.data()), CacheFolders().process);
  for (size_t i = QDAPP_FOLDER_BUFFER_UNITS; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#');
  qdapp::ClientOff(c);
  EXPECT_EQ(qdapp::Version(), 190);
}

TEST(ProtocolClients, LogLinesArriveInOrder) {
  TClientFuncs funcs{};
  funcs.Size = sizeof funcs;
  funcs.LogProc = Log;
  int32_t cookie = qdapp::ClientOnEx(&funcs);
  {
    TPrtData pd(0x2A);
    for (int i = 0; i < 50; ++i) pd.Report("line " + std::to_string(i));
  }
  TClientPtr client = Find(cookie);
  ASSERT_TRUE(client);
  // Drain waits until the queued lines have been delivered. It must come before log_lock is taken,
  // since Log needs the same mutex and could not finish.
  client->ct->Drain();
  std::lock_guard<std::mutex> guard(log_lock);
  ASSERT_EQ(log_lines.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(log_lines[i], "002A pr.line " + std::to_string(i));
  qdapp::ClientOff(cookie);
}

TEST(ProtocolInterface, DataLookupsAndMemoryRules) {
  RunDownload({.url = u"http://api.test/page", .body = "0123456789", .mime = u"text/plain"});
  char* mime = nullptr;
  void* data = nullptr;
  qd_char16* file = nullptr;
  // The limit goes in and the real length comes out: with 4 the call finds nothing, reports 10 and
  // hands out no MIME string.
  uint32_t size = 4;
  EXPECT_EQ(qdapp::GetAPPData2(u"http://api.test/page", &mime, &data, &file, &size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(mime, nullptr);
  size = 100;
  ASSERT_EQ(qdapp::GetAPPData2(u"http://api.test/page", &mime, &data, &file, &size), 1);
  EXPECT_STREQ(mime, "text/plain");
  EXPECT_EQ(std::string(static_cast<char*>(data), size), "0123456789");
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(qdapp::FreeAPPMem(mime), 0);
  EXPECT_EQ(qdapp::FreeAPPMem(data), 0);
  EXPECT_EQ(qdapp::FreeAPPMem(nullptr), 0);

  // A MIME type of 150 characters comes back as its first 100.
  std::u16string long_mime = u"text/" + std::u16string(145, u'x');
  RunDownload({.url = u"http://api.test/long", .body = "abc", .mime = long_mime});
  // Room for 100 characters and a terminator. The fill makes a missing terminator show, since byte
  // 100 would still be a '#'.
  char buffer[101];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(qdapp::GetAPPContentType(u"http://api.test/long", buffer), 1);
  EXPECT_EQ(std::strlen(buffer), 100u);

  // POST response: the plain address finds it through the redirect entry.
  RunDownload({.url = u"http://api.test/post", .body = "posted", .method = "POST", .post = "a=1"});
  qd_char16* url2 = nullptr;
  qd_char16* real = nullptr;
  // The lookup below gives no post data, yet has to return the body stored under it; url2 comes
  // back as the plain address.
  size = 100;
  ASSERT_EQ(qdapp::GetAPPData5(u"http://api.test/post", nullptr, nullptr, &mime, &url2, &real,
                               &data, &file, &size),
            1);
  EXPECT_EQ(std::string(static_cast<char*>(data), size), "posted");
  EXPECT_EQ(std::u16string(url2), u"http://api.test/post");
  qdapp::FreeAPPMem(mime);
  qdapp::FreeAPPMem(url2);
  qdapp::FreeAPPMem(real);
  qdapp::FreeAPPMem(data);
}

// The payload's block can't be had: nothing was found, and no block the
// call made before it is left with the caller (who frees nothing then).
TEST(ProtocolInterface, APayloadThatCannotBeAllocatedLeavesTheCallerNoBlock) {
  // An unusual length, so the allocator below can tell the payload from the short strings; static
  // lets the captureless lambda read it.
  static constexpr size_t kPayload = 777;
  RunDownload({.url = u"http://api.test/big",
               .body = std::string(kPayload, 'p'),
               .mime = u"text/plain",
               .method = "POST",
               .post = "b=2"});
  SetBlockAllocator([](size_t size) { return size == kPayload ? nullptr : std::malloc(size); });
  char* mime = nullptr;
  qd_char16* url2 = nullptr;
  qd_char16* real = nullptr;
  void* data = nullptr;
  qd_char16* file = nullptr;
  uint32_t size = 1000;
  const int32_t found = qdapp::GetAPPData5(u"http://api.test/big", nullptr, nullptr, &mime, &url2,
                                           &real, &data, &file, &size);
  // Restored at once, because the second lookup below needs a block of the same 777 bytes.
  SetBlockAllocator(nullptr);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(mime, nullptr);
  EXPECT_EQ(url2, nullptr);
  EXPECT_EQ(real, nullptr);
  EXPECT_EQ(data, nullptr);
  // FreeAPPMem accepts null, so this loop frees nothing when the checks above hold and releases
  // the blocks when one of them fails.
  for (void* block :
       {static_cast<void*>(mime), static_cast<void*>(url2), static_cast<void*>(real), data})
    qdapp::FreeAPPMem(block);
  // With memory to be had the same entry is found whole.
  size = 1000;
  ASSERT_EQ(qdapp::GetAPPData5(u"http://api.test/big", nullptr, nullptr, &mime, &url2, &real, &data,
                               &file, &size),
            1);
  EXPECT_EQ(size, kPayload);
  EXPECT_STREQ(mime, "text/plain");
  EXPECT_NE(url2, nullptr);
  for (void* block :
       {static_cast<void*>(mime), static_cast<void*>(url2), static_cast<void*>(real), data})
    qdapp::FreeAPPMem(block);
}

TEST(ProtocolInterface, UrlListsListVideosWithTheirRealAddresses) {
  AddToURLList(u"http://list.test/page", u"http://list.test/page", false);
  AddToURLList(u"http://list.test/video", u"http://cdn.list.test/video", true);
  qd_char16* list = nullptr;
  // The exact text expected below needs the shared list to hold no other video. The page added as
  // a non-video is left out, and a video takes two lines, its address and then its real address.
  int32_t length = qdapp::GetURLsList2(&list);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::u16string(list, length),
            u"http://list.test/video\r\nrurl = http://cdn.list.test/video\r\n");
  qdapp::FreeAPPMem(list);
  qd_char16* found = nullptr;
  qd_char16* real = nullptr;
  ASSERT_EQ(qdapp::FuzzyFindURL(u"http://list.test/video", &found, &real), 1);
  EXPECT_EQ(std::u16string(found), u"http://list.test/video");
  EXPECT_EQ(std::u16string(real), u"http://cdn.list.test/video");
  qdapp::FreeAPPMem(found);
  qdapp::FreeAPPMem(real);
}

TEST(ProtocolLibrary, ExportsHaveTheDesignedLayoutAndReadAnEntryBackFromC) {
  RunDownload({.url = u"http://c.test/entry", .body = "from the cache", .mime = u"text/plain"});
  const platform::testing::TChildRun run = platform::testing::RunChild(
      {.argv = {QDAPP_C_CLIENT, "http://c.test/entry", WideToUtf8(CacheFolders().process)}});
  ASSERT_NE(run.status, -1);
  EXPECT_EQ(platform::testing::TChildProcess::ExitCode(run.status), 0);
  const std::string& out = run.output;
  // The child is a process of its own, so its client gets cookie 1 whatever is registered here;
  // size 88 is the record as C lays it out.
  EXPECT_NE(out.find("size=88 version=190 cookie=1 folder=1"), std::string::npos) << out;
  EXPECT_NE(out.find("found=1 mime=text/plain size=14\nfrom the cache\n"), std::string::npos)
      << out;
}

TEST(ProtocolLibrary, BindingLoadsTheLibraryOrFallsBackToItsOwnCopy) {
  std::string library = QDAPP_LIBRARY;
  std::u16string folder = Utf8ToWide(library.substr(0, library.rfind('/') + 1));
  // The first folder does not exist, so the library has to be found by way of the second.
  std::u16string process = StartAPP(u"/nonexistent/", folder);
  EXPECT_TRUE(APPFromLibrary());
  EXPECT_EQ(APPRec().Vers, 190);
  // The library's own layer has a folder of its own process id, like ours.
  EXPECT_FALSE(process.empty());
  StopAPP();
  EXPECT_FALSE(APPRec().ItIs);
  // Without a library file the in-process copy serves, on this layer.
  unsetenv("LD_LIBRARY_PATH");
  std::u16string own = StartAPP(u"/nonexistent/", u"/nonexistent/");
  EXPECT_FALSE(APPFromLibrary());
  EXPECT_EQ(own, CacheFolders().process);
  RunDownload({.url = u"http://bind.test/x", .body = "bound", .mime = u"text/plain"});
  uint32_t size = 100;
  char* mime = nullptr;
  void* data = nullptr;
  qd_char16* file = nullptr;
  ASSERT_EQ(APPRec().GetAPPData2(u"http://bind.test/x", &mime, &data, &file, &size), 1);
  // Blocks go back through the same function table that handed them out, before StopAPP ends its
  // use.
  APPRec().FreeAPPMem(mime);
  APPRec().FreeAPPMem(data);
  StopAPP();
  EXPECT_TRUE(LayerRunning());  // the environment's start still counts
}

TEST(RangeVideo, AddressesAreParsedAndValidated) {
  // The rebuilt address is the original without its range, so the parts of one stream share it;
  // the other parameters keep their order.
  TRangeVideoAddress a = ParseRangeVideoAddress(
      u"https://r1.googlevideo.com/videoplayback?id=7&signature=S1&range=0-1000&itag=5");
  ASSERT_TRUE(a.is_part);
  EXPECT_EQ(a.signature, u"S1");
  EXPECT_EQ(a.first, 0u);
  EXPECT_EQ(a.last, 1000u);
  EXPECT_EQ(a.rebuilt, u"https://r1.googlevideo.com/videoplayback?id=7&signature=S1&itag=5");
  // A range that runs backwards is no part, nor is an address without a signature; the vimeocdn
  // one passes with a token instead.
  EXPECT_FALSE(
      ParseRangeVideoAddress(u"https://r1.googlevideo.com/videoplayback?signature=S1&range=9-3")
          .is_part);
  EXPECT_FALSE(
      ParseRangeVideoAddress(u"https://r1.googlevideo.com/videoplayback?range=0-9").is_part);
  EXPECT_TRUE(
      ParseRangeVideoAddress(u"http://a.vimeocdn.com/flv-streaming/x?token=T&range=0-9").is_part);
}

// One range part of a stream through the request state.
void RangePart(int32_t id, uint64_t first, const std::string& bytes) {
  TPrtData pd(id);
  // Range ends are inclusive: 4 bytes starting at 4 give range=4-7.
  std::u16string url = u"http://v.vimeocdn.com/flv-streaming/clip?token=TOK&range=" +
                       Utf8ToWide(std::to_string(first)) + u"-" +
                       Utf8ToWide(std::to_string(first + bytes.size() - 1));
  pd.Start(url, u"", "GET", "");
  pd.StartCaching();
  ASSERT_TRUE(IsItRVPart(pd));
  pd.ReportProgress(bsMimeTypeAvailable, u"video/x-flv-stream");
  // The part at 0 alone tells the whole stream's length, 12 bytes for the three parts of 4.
  if (first == 0) pd.DFileSize = 12;
  pd.SaveData(bytes.data(), bytes.size());
  pd.WasNullRead = true;
  pd.SaveAll();
}

TEST(RangeVideo, PartsArrivingOutOfOrderAreAssembled) {
  // After this call the file holds bytes 0 to 3. The part at 8 leaves 4 to 7 open, so it waits;
  // the part at 4 closes the gap and the file reaches 12 bytes.
  RangePart(101, 0, "AAAA");
  RangePart(102, 8, "CCCC");  // ahead of the file: parked
  RangePart(103, 4, "BBBB");  // fills the gap: the parked part joins
  TEntryData data =
      FindCachePartData(u"http://v.vimeocdn.com/flv-streaming/clip?token=TOK", u"", "");
  ASSERT_EQ(data.found, 2);
  EXPECT_EQ(data.cf, cfFile);
  EXPECT_EQ(platform::testing::TempHome::ReadFile(WideToUtf8(data.file)), "AAAABBBBCCCC");
  // An unknown stream's part is not cached.
  TPrtData pd(104);
  pd.Start(u"http://v.vimeocdn.com/flv-streaming/other?token=NEW&range=100-200", u"", "GET", "");
  pd.StartCaching();
  // Still recognised as a part, but it starts at 100 in a stream whose beginning was not seen, so
  // no buffer is made for it.
  EXPECT_TRUE(IsItRVPart(pd));
  EXPECT_FALSE(pd.HasBuffer());
}

}  // namespace
}  // namespace sorvane::protocol
