// Stored pages shown with the site gone, for what a save has to get right
// beyond taking files: a style sheet the site moved (answered 301), what
// the page's script drew (a canvas and a blob: picture) and frames nested
// three deep over two origins. Each page is served by a 127.0.0.1 test
// server twice, as the browser may cache it (/k/) and with "no-store"
// (/c/), shown in zqweb and saved with the toolbar band's Save into the
// real zqserv: by one zqweb keeping the pages' scripts, then by another
// leaving them out. Then the site answers nothing (whatever asks for it is
// counted, every other request goes to a proxy that counts and refuses
// it), the browsers' caches are emptied, and a new zqweb shows each stored
// copy from the base: every frame's text, read from the page, must be the
// live page's, the picture must look as the live one did, and nothing may
// be asked of the site or the network.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/recorded_page.h"
#include "client/capture/tests/support/solid_png.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "common/bitmap.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/picture_codec.h"
#include "common/string_functions.h"
#include "support/test_http_server.h"

namespace sorvane::capture {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

constexpr auto kWait = 60s;

// The pages, one per fault they show.
const char* const kPages[] = {"moved.html", "drawn.html", "nest.html"};

struct TRun {
  const char* prefix;  // "/k/": cacheable; "/c/": no-store
  bool scripts;        // the save kept the page's scripts
  std::string Name() const {
    return std::string(prefix[1] == 'k' ? "cacheable" : "no-store") +
           (scripts ? "-scripts" : "-without-scripts");
  }
};
const TRun kRuns[] = {{"/k/", true}, {"/c/", true}, {"/k/", false}, {"/c/", false}};

// How many pixels of two pictures differ clearly; pictures that can't be
// read or differ in size differ everywhere.
struct TCompared {
  size_t pixels = 1, differing = 1;
};

TCompared Compare(const std::string& a, const std::string& b) {
  TBitmap left, right;
  TCompared result;
  if (!DecodePictureOnBackground(LoadFileToAnsiStr(Utf8ToWide(a)), 0xFFFFFFFF, left) ||
      !DecodePictureOnBackground(LoadFileToAnsiStr(Utf8ToWide(b)), 0xFFFFFFFF, right) ||
      left.Width() != right.Width() || left.Height() != right.Height() || left.Width() == 0)
    return result;
  result.pixels = size_t(left.Width()) * size_t(left.Height());
  result.differing = 0;
  for (int32_t y = 0; y < left.Height(); ++y)
    for (int32_t x = 0; x < left.Width(); ++x) {
      const uint8_t* p = left.Pixel(x, y);
      const uint8_t* q = right.Pixel(x, y);
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs = differs || std::abs(p[c] - q[c]) > 40;
      result.differing += differs;
    }
  return result;
}

struct TSaved {
  std::string live_text;  // every frame's text as the live page showed it
  std::string live_shot;
  int32_t item = 0;
};

class ZqwebCaptureOfflineE2E : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    session = new testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    client::TSettings(session->srv.get()).SetBool(TAppSets::kReSaveDlg, false);
    site = new TestHttpServer;
    Serve(*site);
    shots = std::string(SORVANE_BINARY_DIR) + "/test-output/zqweb_capture_offline_e2e";
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    for (const bool scripts : {true, false}) {
      client::TSettings(session->srv.get()).SetBool(TAppSets::kWOSSave, !scripts);
      ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
      ASSERT_TRUE(Command("inject " + TextScript(), "zqweb: inject ok"));
      for (const char* page : kPages)
        for (const TRun& run : kRuns)
          if (run.scripts == scripts) saved[Key(run, page)] = SaveLive(run, page);
      session->StopBrowser(scripts ? "zqweb_capture_offline_live.log"
                                   : "zqweb_capture_offline_bare.log");
      session->ForgetBrowserData();
    }
    site->Clear();
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
    ASSERT_TRUE(Command("inject " + TextScript(), "zqweb: inject ok"));
  }

  static void TearDownTestSuite() {
    std::cout << "[ live and stored pictures in " << shots << " ]\n";
    if (session) session->Stop("zqweb_capture_offline_stored.log");
    delete site;
    delete session;
    session = nullptr;
  }

  static std::string TextScript() {
    return std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures/offline/text.js";
  }

  static std::string Key(const TRun& run, const std::string& page) {
    return run.Name() + "/" + page;
  }

  static void Serve(TestHttpServer& server) {
    server.Cacheable("/k/");
    const std::string origin = server.Url("");
    const std::string cross = server.Url("", "localhost");
    for (const std::string prefix : {"/c/", "/k/"}) {
      for (const char* name : {"moved.html", "drawn.html", "nest.html", "mid.html", "deep.html",
                               "frames.css", "moved.css"}) {
        std::string text = testing::Fixture(std::string("offline/") + name);
        text = testing::Replace(text, "{{ORIGIN}}", origin);
        text = testing::Replace(text, "{{CROSS}}", cross);
        text = testing::Replace(text, "/c/", prefix);
        const std::string type = std::string(name).ends_with(".css") ? "text/css; charset=utf-8"
                                                                     : "text/html; charset=utf-8";
        // The sheet moved two folders deeper: its "../pics/" is beside its
        // new folder, and nothing answers beside the old one.
        const std::string path = std::string(name) == "moved.css" ? "styles/deep/moved.css" : name;
        server.AddPage(prefix + path, text, type);
      }
      server.AddRedirect(prefix + "old/moved.css", "301 Moved Permanently",
                         prefix + "styles/deep/moved.css");
      server.AddPage(prefix + "styles/pics/box.png", testing::SolidPng(16, 16, 0x20), "image/png");
      server.AddPage(prefix + "pics/deep.png", testing::SolidPng(30, 9, 0xc0), "image/png");
      std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
                         std::ios::binary);
      server.AddPage(prefix + "fonts/offline.ttf",
                     std::string(std::istreambuf_iterator<char>(font), {}), "font/ttf");
    }
  }

  static bool Command(const std::string& line, const std::string& text) {
    return !session->Command(line, text).empty();
  }

  // Every frame's text once the page wrote it in its title; "" when it
  // didn't.
  static std::string FrameTexts() {
    for (int i = 0; i < 100; ++i) {
      const std::string line = session->Command("title", "zqweb: title ");
      if (line.starts_with("zqweb: title TEXT ")) return line.substr(18);
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }

  // The view once two shots in a row are alike; the last kept under name.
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

  // The item of that address not among the known ones.
  static int32_t NewItem(const std::string& url) {
    std::unique_ptr<TJSONData> items = session->srv->GetItems(client::kDataCatId);
    for (int32_t i = 0; items && i < items->count(); ++i) {
      const TJSONData* listed = items->GetObject(i);
      if (WideToUtf8(listed->GetWideStr(u"url")) != url) continue;
      TItemId id;
      JSONGetItemId(*listed, u"itemId", id);
      if (known_items.insert(id.id).second) return id.id;
    }
    return 0;
  }

  static TSaved SaveLive(const TRun& run, const std::string& page) {
    TSaved result;
    const std::string url = site->Url(run.prefix + page);
    if (!Command("load " + url, "zqweb: loaded " + url)) return result;
    result.live_text = FrameTexts();
    result.live_shot = Shot(Stem(page) + "-" + run.Name() + "-live");
    const size_t from = session->zqweb.Output().size();
    if (!Command("band-click 382", "zqweb: band-click")) return result;
    if (first_notice) {
      if (!session->zqweb.WaitForOutput("zqweb: information The following page was saved", kWait,
                                        from))
        return result;
      Command("modal-press Do not show this message again", "zqweb: modal-press");
      Command("modal-press OK", "zqweb: modal-press");
      first_notice = false;
    }
    for (int i = 0; i < 400 && result.item == 0; ++i) {
      result.item = NewItem(url);
      if (result.item == 0) std::this_thread::sleep_for(50ms);
    }
    return result;
  }

  static std::string StoredFiles(int32_t id) {
    std::string list = "stored:";
    const auto content = session->srv->GetItemContent(TItemId::Create(client::kDataCatId, id));
    if (!content) return list + " nothing";
    for (const TItemContentFile& file : content->files)
      list += " " + WideToUtf8(file.url) + " (" + WideToUtf8(file.mime) + ", " +
              std::to_string(file.data.size()) + " bytes)";
    return list;
  }

  // The stored copy of a run the browser could cache holds the files of the
  // one it could not (the addresses aside) and looks as it does: a frame
  // that shows otherwise live in one of them does so by the engine's order
  // of loading, not by what was stored.
  static void ExpectCopiesAlikeWhetherCacheableOrNot() {
    for (const bool scripts : {true, false}) {
      SCOPED_TRACE(scripts ? "with scripts" : "without scripts");
      const auto files = [&](const char* prefix) {
        std::map<std::string, std::string> by_address;
        const TSaved& copy = saved[Key(TRun{prefix, scripts}, "nest.html")];
        const auto content =
            session->srv->GetItemContent(TItemId::Create(client::kDataCatId, copy.item));
        if (!content) return by_address;
        for (const TItemContentFile& file : content->files)
          by_address[testing::Replace(WideToUtf8(file.url), "/k/", "/c/")] =
              WideToUtf8(file.mime) + "\n" + testing::Replace(file.data, "/k/", "/c/");
        by_address["main"] = testing::Replace(content->MainFile.data, "/k/", "/c/");
        return by_address;
      };
      const auto cacheable = files("/k/");
      EXPECT_GT(cacheable.size(), 3u);
      EXPECT_EQ(cacheable, files("/c/"));
      const std::string suffix = scripts ? "-scripts-stored.png" : "-without-scripts-stored.png";
      EXPECT_EQ(
          Compare(shots + "/nest-cacheable" + suffix, shots + "/nest-no-store" + suffix).differing,
          0u);
    }
  }

  static testing::TZqwebSession* session;
  static TestHttpServer* site;
  static std::string shots;
  static inline std::map<std::string, TSaved> saved;
  static inline std::set<int32_t> known_items;
  static inline bool first_notice = true;
};

testing::TZqwebSession* ZqwebCaptureOfflineE2E::session = nullptr;
TestHttpServer* ZqwebCaptureOfflineE2E::site = nullptr;
std::string ZqwebCaptureOfflineE2E::shots;

TEST_P(ZqwebCaptureOfflineE2E, TheStoredPageShowsEveryFrameAsTheLiveOneWithTheSiteGone) {
  const std::string& page = GetParam();
  for (const TRun& run : kRuns) {
    SCOPED_TRACE(run.Name());
    const TSaved& live = saved[Key(run, page)];
    ASSERT_FALSE(live.live_text.empty()) << "the live page wrote no text";
    ASSERT_GT(live.item, 0) << "the save did not arrive\n" << session->zqweb.Output();
    const size_t site_before = site->Requests().size();
    const int proxy_before = session->proxy.count();
    const std::string url = site->Url(run.prefix + page);
    ASSERT_TRUE(Command("load " + session->ShowAddress(client::kDataCatId, live.item),
                        "zqweb: loaded " + url));
    EXPECT_EQ(FrameTexts(), live.live_text) << StoredFiles(live.item);
    const std::string stored_shot = Shot(Stem(page) + "-" + run.Name() + "-stored");
    const TCompared compared = Compare(live.live_shot, stored_shot);
    std::cout << "[ " << page << " " << run.Name() << ": " << compared.differing << " of "
              << compared.pixels << " pixels differ from the live page ]\n";
    // A caret or an animation's step may differ; a missing picture, style,
    // font or a scroll bar does not fit in 0.02 % of the view.
    EXPECT_LE(compared.differing, compared.pixels / 5000)
        << live.live_shot << " " << stored_shot << "\n"
        << StoredFiles(live.item);
    const std::vector<std::string> asked = site->Requests();
    EXPECT_EQ(asked.size(), site_before) << "requests went to the stopped site, the first: "
                                         << (asked.size() > site_before ? asked[site_before] : "");
    EXPECT_EQ(session->proxy.count(), proxy_before) << "requests went to the network";
  }
  if (page == "nest.html") ExpectCopiesAlikeWhetherCacheableOrNot();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ZqwebCaptureOfflineE2E,
    ::testing::ValuesIn(std::vector<std::string>(std::begin(kPages), std::end(kPages))),
    [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

}  // namespace
}  // namespace sorvane::capture
