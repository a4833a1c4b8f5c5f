// The capture corpus through zqweb: each page of fixtures/corpus/ is
// served by a 127.0.0.1 test server, shown in zqweb (with the built
// libsorvane.so, offscreen, driven through its standard input) and saved
// with the toolbar band's Save button into the real zqserv. Then the
// server is stopped, a listener on its port counts any request that still
// goes there, every other request goes to a proxy that counts and refuses
// it, and each stored page is opened from the base. Each page judges
// itself (check.js: pictures, style sheets and their imports, backgrounds,
// fonts, media, frames) and writes its verdict in its title; the stored
// copy must say what the live page said, and that must be "PASS". A picture
// of each, taken in the same window, must show the same. One zqweb serves
// every case.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "client/capture/tests/support/recorded_page.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/bitmap.h"
#include "common/file_functions.h"
#include "common/item_id.h"
#include "common/picture_codec.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "platform/tests/support/test_output.h"
#include "server/base/item_data.h"
#include "support/test_http_server.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::capture {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;
using platform::browser::testing::ZqwebProcess;
using testing::CountingListener;

constexpr auto kWait = 60s;

const std::string kLong = std::string(180, 'n') + "-long";

// A second of silence as a WAV file.
std::string Wav() {
  const uint32_t rate = 8000, samples = 8000;
  std::string wav = "RIFF";
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i) & 0xff);
  };
  const auto u16 = [&](uint16_t v) {
    wav += static_cast<char>(v & 0xff);
    wav += static_cast<char>(v >> 8);
  };
  u32(36 + samples);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate);
  u16(1);
  u16(8);
  wav += "data";
  u32(samples);
  wav += std::string(samples, '\x80');
  return wav;
}

// The corpus pages, each with its own verdict.
const char* const kPages[] = {"imports.html",   "pictures.html", "frames.html", "base.html",
                              "addresses.html", "dynamic.html",  "media.html",  "selfframe.html",
                              "written.html",   "cp1252.html",   "koi8.html",   "utf8.html"};

// Two pictures pixel by pixel: how many differ clearly, and how many of the
// first are drawn (not the page's white). Pictures that can't be read or
// differ in size count as differing everywhere.
struct TCompared {
  size_t pixels = 0, differing = 0, drawn = 0;
};

TCompared Compare(const std::string& a, const std::string& b) {
  TBitmap left, right;
  TCompared result;
  result.pixels = result.differing = 1;
  if (!DecodePictureOnBackground(LoadFileToAnsiStr(Utf8ToWide(a)), 0xFFFFFFFF, left) ||
      !DecodePictureOnBackground(LoadFileToAnsiStr(Utf8ToWide(b)), 0xFFFFFFFF, right) ||
      left.Width() != right.Width() || left.Height() != right.Height() || left.Width() == 0)
    return result;
  const auto clearly = [](int x, int y) { return std::abs(x - y) > 40; };
  result.pixels = size_t(left.Width()) * size_t(left.Height());
  result.differing = 0;
  for (int32_t y = 0; y < left.Height(); ++y) {
    for (int32_t x = 0; x < left.Width(); ++x) {
      const uint8_t* p = left.Pixel(x, y);
      const uint8_t* q = right.Pixel(x, y);
      bool differs = false, drawn = false;
      for (int c = 0; c < 3; ++c) {
        differs = differs || clearly(p[c], q[c]);
        drawn = drawn || clearly(p[c], 255);
      }
      result.differing += differs;
      result.drawn += drawn;
    }
  }
  return result;
}

struct TSaved {
  std::string live_verdict;
  std::string live_shot;  // the live page as it showed its verdict
  int32_t item = 0;
};

class ZqwebPageSaverE2E : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    session = new testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start());
    srv = session->srv.get();
    zqweb = &session->zqweb;
    proxy = &session->proxy;
    base = session->base;
    auto site = std::make_unique<TestHttpServer>();
    Serve(*site);
    shots = platform::testing::TestOutputFolder("zqweb_page_saver_e2e_test");

    for (const char* page : kPages) saved[page] = SaveLive(*site, page);
    // The site goes: it answers nothing from now on, and whatever still
    // asks for it is counted.
    site->Clear();
    gone_site = site.release();
  }

  static void TearDownTestSuite() {
    // The pictures stay for whoever looks into a failure.
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (!shots.empty() && suite && !suite->Failed())
      std::filesystem::remove_all(shots);
    else if (!shots.empty())
      std::cout << "[ screenshots in " << shots << " ]\n";
    if (session) session->Stop("zqweb_page_saver_e2e.log");
    delete gone_site;
    delete session;
    session = nullptr;
  }

  static void Serve(TestHttpServer& site) {
    origin = "http://127.0.0.1:" + std::to_string(site.port());
    const std::string cross = "http://localhost:" + std::to_string(site.port());
    const std::string dir = std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures/";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "corpus")) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().lexically_relative(dir + "corpus").string();
      std::string text = testing::Fixture("corpus/" + name);
      text = testing::Replace(text, "{{ORIGIN}}", origin);
      text = testing::Replace(text, "{{CROSS}}", cross);
      text = testing::Replace(text, "{{HOST}}", origin.substr(7));
      text = testing::Replace(text, "{{LONG}}", kLong);
      std::string type = "text/html; charset=utf-8";
      if (name.ends_with(".css")) type = "text/css";
      if (name.ends_with(".js")) type = "application/javascript";
      if (name == "cp1252.html" || name == "utf8.html") type = "text/html";
      if (name == "koi8.html") type = "text/html; charset=koi8-r";
      site.AddPage("/c/" + name, text, type);
    }
    site.AddPage("/c/a.css?query=1&x=2", testing::Fixture("corpus/a.css"), "text/css");
    site.AddPage("/c/inner.html?nested=1", testing::Fixture("corpus/inner.html"));
    const std::string png = testing::Fixture("pages/dot.png");
    for (const std::string pic :
         {"one", "small", "large", "chosen", "fallback", "button", "inline", "table", "inner",
          "cross", "added", "poster", "two", "with%20blank", kLong.c_str()})
      site.AddPage("/c/pics/" + pic + ".png", png, "image/png");
    site.AddPage("/c/sub/pic.png", png, "image/png");
    site.AddPage("/c/pics/tile.png?v=3", png, "image/png");
    site.AddPage("/c/pics/one.png?size=small&v=2", png, "image/png");
    site.AddPage("/c/pics/favicon.ico", testing::IconFile(), "image/x-icon");
    // The media player asks with "Range: bytes=0-": one server ignores the
    // range (200), the other answers it (206).
    site.AddPage("/c/media/tone.wav", Wav(), "audio/wav");
    site.AddPage("/c/media/ranged.wav", Wav(), "audio/wav");
    site.ServeRanges("/c/media/ranged.wav");
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    site.AddPage("/c/fonts/corpus.ttf", std::string(std::istreambuf_iterator<char>(font), {}),
                 "font/ttf");
  }

  // The title once the page has written its verdict ("" when it didn't).
  static std::string Verdict() {
    for (int i = 0; i < 40; ++i) {
      const size_t from = zqweb->Output().size();
      if (!zqweb->Send("title")) return "";
      if (!zqweb->WaitForOutput("\n", 2s, from + 1)) continue;
      const std::string out = zqweb->Output().substr(from);
      const size_t at = out.find("zqweb: title ");
      if (at != std::string::npos) {
        const std::string title = out.substr(at + 13, out.find('\n', at) - at - 13);
        if (title.starts_with("PASS") || title.starts_with("FAIL")) return title;
      }
      std::this_thread::sleep_for(250ms);
    }
    return "";
  }

  static bool Command(const std::string& line, const std::string& text) {
    const size_t from = zqweb->Output().size();
    return zqweb->Send(line) && zqweb->WaitForOutput(text, kWait, from);
  }

  static int32_t StoredItem(const std::string& url) {
    std::unique_ptr<TJSONData> items = srv->GetItems(client::kDataCatId);
    for (int32_t i = 0; items && i < items->count(); ++i) {
      const TJSONData* listed = items->GetObject(i);
      if (WideToUtf8(listed->GetWideStr(u"url")) != url) continue;
      TItemId id;
      JSONGetItemId(*listed, u"itemId", id);
      return id.id;
    }
    return 0;
  }

  // The current page as it settled: shots are taken until two in a row
  // are alike (the compositor may still draw the last frame), at most a
  // few times; the last one is kept under name.
  static std::string Shot(const std::string& name) {
    const std::string path = shots + "/" + name + ".png";
    const std::string next = shots + "/" + name + ".next.png";
    if (!Command("viewshot " + path, "zqweb: viewshot ")) return path;
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(150ms);
      if (!Command("viewshot " + next, "zqweb: viewshot ")) break;
      const bool settled = Compare(path, next).differing == 0;
      std::filesystem::rename(next, path);
      if (settled) break;
    }
    return path;
  }

  static std::string Stem(const std::string& page) { return page.substr(0, page.find('.')); }

  // Shows the live page, keeps its verdict and its picture and saves it
  // with the band's Save.
  static TSaved SaveLive(TestHttpServer& site, const std::string& page) {
    (void)site;
    TSaved result;
    const std::string url = origin + "/c/" + page;
    if (!Command("load " + url, "zqweb: loaded " + url)) return result;
    result.live_verdict = Verdict();
    result.live_shot = Shot(Stem(page) + "-live");
    const size_t from = zqweb->Output().size();
    if (!Command("band-click 382", "zqweb: band-click")) return result;
    // The first save ends with the notice of where the page went, told not
    // to come again.
    if (first_notice) {
      if (!zqweb->WaitForOutput("zqweb: information The following page was saved", kWait, from))
        return result;
      Command("modal-press Do not show this message again", "zqweb: modal-press");
      Command("modal-press OK", "zqweb: modal-press");
      first_notice = false;
    }
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && result.item == 0) {
      result.item = StoredItem(url);
      if (result.item == 0) std::this_thread::sleep_for(100ms);
    }
    return result;
  }

  // What the base holds of an item, for the report of a page that falls short.
  static std::string StoredFiles(int32_t id) {
    std::string list = "stored:";
    const std::unique_ptr<TItemContent> content =
        srv->GetItemContent(TItemId::Create(client::kDataCatId, id));
    if (!content) return list + " nothing";
    for (const std::u16string& url : content->GetUrls()) list += " " + WideToUtf8(url);
    return list;
  }

  static std::string PageAddress(int32_t id) {
    return session->ShowAddress(client::kDataCatId, id);
  }

  static testing::TZqwebSession* session;
  static client::TSrvConn* srv;
  static ZqwebProcess* zqweb;
  static CountingListener* proxy;
  static TestHttpServer* gone_site;
  static std::string base, origin, shots;
  static std::map<std::string, TSaved> saved;
  static inline bool first_notice = true;
};

testing::TZqwebSession* ZqwebPageSaverE2E::session = nullptr;
client::TSrvConn* ZqwebPageSaverE2E::srv = nullptr;
ZqwebProcess* ZqwebPageSaverE2E::zqweb = nullptr;
CountingListener* ZqwebPageSaverE2E::proxy = nullptr;
TestHttpServer* ZqwebPageSaverE2E::gone_site = nullptr;
std::string ZqwebPageSaverE2E::base;
std::string ZqwebPageSaverE2E::origin;
std::string ZqwebPageSaverE2E::shots;
std::map<std::string, TSaved> ZqwebPageSaverE2E::saved;

TEST_P(ZqwebPageSaverE2E, TheStoredPageShowsWhatTheLiveOneShowedWithTheSiteGone) {
  const TSaved& page = saved[GetParam()];
  EXPECT_EQ(page.live_verdict, "PASS") << "the live page itself";
  ASSERT_GT(page.item, 0) << "the save did not arrive\n" << zqweb->Output();
  const std::string url = origin + "/c/" + GetParam();
  const size_t site_before = gone_site->Requests().size();
  const int proxy_before = proxy->count();
  ASSERT_TRUE(Command("load " + PageAddress(page.item), "zqweb: loaded " + url)) << zqweb->Output();
  EXPECT_EQ(Verdict(), page.live_verdict) << StoredFiles(page.item);
  // Both in the same window: the stored copy looks as the live page did.
  const std::string stored_shot = Shot(Stem(GetParam()) + "-stored");
  const TCompared compared = Compare(page.live_shot, stored_shot);
  std::cout << "[ " << GetParam() << ": " << compared.differing << " of " << compared.pixels
            << " pixels differ from the live page ]\n";
  EXPECT_GT(compared.drawn, 0u) << "the live page's picture shows nothing: " << page.live_shot;
  // A caret or an animation's step may differ; a missing picture, style or
  // font does not fit in 0.02 % of the view.
  EXPECT_LE(compared.differing, compared.pixels / 5000) << page.live_shot << " " << stored_shot;
  const std::vector<std::string> asked = gone_site->Requests();
  EXPECT_EQ(asked.size(), site_before) << "requests went to the stopped site, the first: "
                                       << (asked.size() > site_before ? asked[site_before] : "");
  EXPECT_EQ(proxy->count(), proxy_before) << "requests went to the network";
}

INSTANTIATE_TEST_SUITE_P(Corpus, ZqwebPageSaverE2E,
                         ::testing::ValuesIn(std::vector<std::string>(std::begin(kPages),
                                                                      std::end(kPages))),
                         [](const auto& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           return name;
                         });

}  // namespace
}  // namespace sorvane::capture
