// The request state's video rule for Flash downloads: a Flash file that
// holds a video stream is a video (kept in the long store, and past 8 MiB
// through a part file), one without stays an ordinary resource.
#include "client/protocol/request_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/protocol/page_cache.h"
#include "client/protocol/protocol_clients.h"
#include "support/layer_fixture.h"
#include "support/swf_files.h"

namespace sorvane::protocol {
namespace {

using testing::Body;
using testing::Cws;
using testing::Fws;
using testing::Le16;
using testing::Tag;

const std::string kVideoStream = Tag(60, Le16(1) + Le16(1) + std::string(6, '\0'));
const std::string kEmptyVideoStream = Tag(60, Le16(1) + Le16(0) + std::string(6, '\0'));
const std::string kShape = Tag(2, std::string(10, 'x'));
const std::string kShowFrame = Tag(1, "");

int32_t IgnoreProgress(int32_t, const TQDItemData*) {
  return 0;
}

// The video tests run for a download only while a client asks for progress.
class FlashVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    TClientFuncs funcs{};
    funcs.Size = sizeof funcs;
    funcs.flags = QDAPP_FLAG_CACHING | QDAPP_FLAG_PROGRESS;
    funcs.ReportProgress = IgnoreProgress;
    cookie = RegisterClient(funcs);
    ASSERT_GT(cookie, 0);
  }
  void TearDown() override { UnregisterClient(cookie); }

  // The download fed in chunks as the handler does, with a pause past the
  // progress reports' throttle once pause_at bytes arrived (0: none);
  // whether it counted as a video when it ended.
  static bool Download(const std::u16string& url, const std::string& body,
                       const std::u16string& mime, size_t pause_at = 0) {
    TPrtData pd(7);
    pd.Start(url, u"", "GET", "");
    pd.StartCaching();
    pd.StartReports();
    pd.ResponseHeaders(200, u"");
    pd.ReportProgress(bsMimeTypeAvailable, mime);
    pd.ReportData(static_cast<uint32_t>(body.size()), static_cast<uint32_t>(body.size()));
    for (size_t at = 0; at < body.size(); at += 5000) {
      if (pause_at != 0 && at >= pause_at && at < pause_at + 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const std::string chunk = body.substr(at, 5000);
      pd.SaveData(chunk.data(), chunk.size());
    }
    pd.WasNullRead = true;
    pd.SaveAll();
    return pd.IsVideo();
  }

  static bool InLongStore(const std::u16string& url) {
    return access(WideToUtf8(GetCacheEntryPath(url, CacheFolders().long_store, "")).c_str(),
                  F_OK) == 0;
  }

  int32_t cookie = 0;
};

TEST_F(FlashVideo, AFlashFileIsAVideoWhenItHoldsAVideoStream) {
  // Past 1 KiB: a small complete download is not looked into.
  const std::string pad = Tag(2, std::string(2000, 'p'), true);
  std::string noise(3000, '\0');
  uint32_t seed = 12345;
  for (char& ch : noise) ch = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  // Noise stays past 1 KiB when compressed.
  const std::string packedVideo = Body(kShape + kVideoStream + kShowFrame + Tag(2, noise, true));
  const std::string flash = "application/x-shockwave-flash";
  struct Case {
    const char* name;
    std::string body;
    std::string mime;
    size_t pause_at;
    bool video;
    // Told before the store: the sniffed type's report or a progress report
    // found it; else the end's report does, after the entry was written.
    bool long_store;
  } cases[] = {
      {"a stream with frames", Fws(kShape + kVideoStream + kShowFrame + pad), flash, 0, true,
       false},
      {"a compressed file", Cws(packedVideo, static_cast<uint32_t>(packedVideo.size() + 8)), flash,
       0, true, false},
      {"a Flash type in capitals", Fws(kVideoStream + kShowFrame + pad),
       "Application/X-Shockwave-Flash", 0, true, true},
      {"sent as octet-stream, known by its bytes", Fws(kVideoStream + kShowFrame + pad),
       "application/octet-stream", 0, true, true},
      {"30 KB, looked into while loading",
       Fws(kVideoStream + kShowFrame + pad + Tag(2, std::string(28000, 'q'), true)), flash, 25000,
       true, true},
      {"shapes only", Fws(kShape + kShape + kShowFrame + pad), flash, 0, false, false},
      {"a stream without frames", Fws(kShape + kEmptyVideoStream + kShowFrame + pad), flash, 0,
       false, false},
      {"damaged after its header", "FWS\x0a\x40\0\0\0" + std::string(3000, 'g'), flash, 0, false,
       false},
      {"a small complete file", Fws(kVideoStream + kShowFrame), flash, 0, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::u16string url = u"http://flash.test/" + Utf8ToWide(std::to_string(++n)) + u".swf";
    EXPECT_EQ(Download(url, c.body, Utf8ToWide(c.mime), c.pause_at), c.video) << c.name;
    EXPECT_EQ(InLongStore(url), c.long_store) << c.name;
    EXPECT_TRUE(FindCacheEntryInfo(url, u"", "").found) << c.name;
  }
}

TEST_F(FlashVideo, ABigFlashVideoIsStoredWholeThroughAPartFile) {
  // The stream first, then 9 MiB of shapes: more than the memory buffer holds.
  const std::string filler = Tag(2, std::string(1 << 20, 's'), true);
  std::string tags = kVideoStream + kShowFrame;
  for (int i = 0; i < 9; ++i) tags += filler;
  const std::string file = Fws(tags);
  const std::u16string url = u"http://flash.test/big.swf";
  EXPECT_TRUE(Download(url, file, u"application/octet-stream"));
  TEntryData entry = FindCacheEntryData(url, u"", "", 0);
  ASSERT_EQ(entry.found, 2);
  EXPECT_EQ(entry.size, file.size());
  EXPECT_EQ(platform::testing::TempHome::ReadFile(WideToUtf8(entry.file)), file);
  EXPECT_TRUE(InLongStore(url));
}

}  // namespace
}  // namespace sorvane::protocol
