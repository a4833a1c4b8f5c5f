// The capture corpus through zqweb: each page of fixtures/corpus/ is
// served by a 127.0.0.1 test server twice, once as the browser may cache
// it (/k/) and once with "no-store" (/c/), shown in zqweb (with the built
// libsorvane.so, offscreen, driven through its standard input) and saved
// with the toolbar band's Save button into the real zqserv: by one zqweb
// keeping the pages' scripts, then by another leaving them out. A save
// asks the site for nothing. Then the site is gone (whatever still asks
// for it is counted, every other request goes to a proxy that counts and
// refuses it), the page cache and the engine's data are emptied, and a new
// zqweb opens each stored copy from the base. Each page judges itself
// (check.js: pictures, SVG references, objects, style sheets and their
// imports, backgrounds, fonts, media, frames, shadow roots) and writes its
// verdict in its title; copies stored without scripts get the same check
// from the test. The stored copy must say what the live page said, "PASS",
// and look as it did. Stored texts in other charsets read back through the
// protocol hold the page's own characters; the srcset page's copies are
// shown once more, narrower and at pixel ratio 2.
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
#include <set>
#include <thread>

#include "client/capture/page_fixups.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/bitmap.h"
#include "common/file_functions.h"
#include "common/html_helpers.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/picture_codec.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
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
const char* const kPages[] = {"imports.html",   "pictures.html", "frames.html",  "base.html",
                              "addresses.html", "dynamic.html",  "media.html",   "selfframe.html",
                              "written.html",   "cp1252.html",   "koi8.html",    "sjis.html",
                              "utf8.html",      "svg.html",      "object.html",  "shadow.html",
                              "escapes.html",   "errors.html",   "fetched.html", "srcset.html"};

// The pages whose text is in another charset: the charset the site wrote
// (Shift_JIS as browsers read it, with ASCII's backslash).
const std::map<std::string, std::string> kCharsets = {
    {"cp1252.html", "windows-1252"}, {"koi8.html", "koi8-r"}, {"sjis.html", "cp932"}};

// How a page was served and saved.
struct TRun {
  const char* prefix;  // "/k/": cacheable; "/c/": no-store
  bool scripts;        // the save kept the page's scripts
  std::string Name() const {
    return std::string(prefix[1] == 'k' ? "cacheable" : "no-store") +
           (scripts ? "-scripts" : "-without-scripts");
  }
};
const TRun kRuns[] = {{"/k/", true}, {"/c/", true}, {"/k/", false}, {"/c/", false}};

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
  std::vector<std::string> asked_while_saving;  // what the site was asked during the save
};

class ZqwebPageSaverE2E : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    const auto started = std::chrono::steady_clock::now();
    session = new testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    srv = session->srv.get();
    zqweb = &session->zqweb;
    proxy = &session->proxy;
    base = session->base;
    // Every save of a page goes into the folder as a new item.
    client::TSettings(srv).SetBool(TAppSets::kReSaveDlg, false);
    auto site = std::make_unique<TestHttpServer>();
    Serve(*site);
    // The test's output folder in the build tree, the last run's pictures
    // replaced.
    shots = std::string(SORVANE_BINARY_DIR) + "/test-output/zqweb_page_saver_e2e";
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);

    // One zqweb per script rule, each showing every page both ways.
    for (const bool scripts : {true, false}) {
      client::TSettings(srv).SetBool(TAppSets::kWOSSave, !scripts);
      ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
      for (const char* page : kPages)
        for (const TRun& run : kRuns)
          if (run.scripts == scripts) saved[Key(run, page)] = SaveLive(*site, run, page);
      session->StopBrowser(scripts ? "zqweb_page_saver_live.log" : "zqweb_page_saver_bare.log");
      session->ForgetBrowserData();
    }
    // The site goes: it answers nothing from now on, and whatever still
    // asks for it is counted.
    site->Clear();
    gone_site = site.release();
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
    std::cout << "[ the live pages were shown and saved in "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  started)
                     .count()
              << " s ]\n";
  }

  static void TearDownTestSuite() {
    // The pairs stay for whoever compares them.
    std::cout << "[ live and stored pictures in " << shots << " ]\n";
    if (session) session->Stop("zqweb_page_saver_stored.log");
    delete gone_site;
    delete session;
    session = nullptr;
  }

  static std::string Key(const TRun& run, const std::string& page) {
    return run.Name() + "/" + page;
  }

  static void Serve(TestHttpServer& site) {
    const std::string cross = "http://localhost:" + std::to_string(site.port());
    origin = "http://127.0.0.1:" + std::to_string(site.port());
    site.Cacheable("/k/");
    const std::string dir = std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures/";
    const std::string png = testing::Fixture("pages/dot.png");
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::string ttf(std::istreambuf_iterator<char>(font), {});
    for (const std::string prefix : {"/c/", "/k/"}) {
      const auto add = [&](const std::string& path, const std::string& body,
                           const std::string& type) { site.AddPage(prefix + path, body, type); };
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "corpus")) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(dir + "corpus").string();
        std::string text = testing::Fixture("corpus/" + name);
        text = testing::Replace(text, "{{ORIGIN}}", origin);
        text = testing::Replace(text, "{{CROSS}}", cross);
        text = testing::Replace(text, "{{HOST}}", origin.substr(7));
        text = testing::Replace(text, "{{LONG}}", kLong);
        text = testing::Replace(text, "/c/", prefix);
        std::string type = "text/html; charset=utf-8";
        if (name.ends_with(".css")) type = "text/css";
        if (name.ends_with(".js")) type = "application/javascript";
        if (name.ends_with(".svg")) type = "image/svg+xml";
        if (name.ends_with(".json")) type = "application/json";
        // Charsets the page alone declares, or that the browser guesses.
        if (name == "cp1252.html" || name == "utf8.html" || name == "sjis.html") type = "text/html";
        if (name == "koi8.html") type = "text/html; charset=koi8-r";
        add(name, text, type);
      }
      add("a.css?query=1&x=2", testing::Fixture("corpus/a.css"), "text/css");
      add("inner.html?nested=1", testing::Fixture("corpus/inner.html"), "text/html; charset=utf-8");
      for (const std::string pic :
           {"one",        "small",        "large",       "chosen",    "fallback",   "button",
            "inline",     "table",        "inner",       "cross",     "added",      "poster",
            "two",        "with%20blank", kLong.c_str(), "svg-image", "svg-xlink",  "object",
            "untyped",    "shadow-bg",    "shadow-img",  "esc-var",   "inline-var", "sheet-var",
            "esc-quoted", "d-1x",         "d-2x",        "w-small",   "w-large",    "p-narrow",
            "p-wide",     "p-wide2",      "p-fallback"})
        add("pics/" + pic + ".png", png, "image/png");
      add("sub/pic.png", png, "image/png");
      add("pics/tile.png?v=3", png, "image/png");
      add("pics/one.png?size=small&v=2", png, "image/png");
      add("pics/favicon.ico", testing::IconFile(), "image/x-icon");
      // The media player asks with "Range: bytes=0-": one server ignores the
      // range (200), the other answers it (206).
      add("media/tone.wav", Wav(), "audio/wav");
      add("media/ranged.wav", Wav(), "audio/wav");
      site.ServeRanges(prefix + "media/ranged.wav");
      add("fonts/corpus.ttf", ttf, "font/ttf");
      // A font the site lost: its error page is no font.
      site.AddError(prefix + "fonts/gone.ttf", "404 Not Found",
                    "<html><body>This font is gone</body></html>");
    }
  }

  // The title once the page has written its verdict ("" when it didn't).
  static std::string Verdict() {
    for (int i = 0; i < 60; ++i) {
      const size_t from = zqweb->Output().size();
      if (!zqweb->Send("title")) return "";
      if (!zqweb->WaitForOutput("\n", 2s, from + 1)) continue;
      const std::string out = zqweb->Output().substr(from);
      const size_t at = out.find("zqweb: title ");
      if (at != std::string::npos) {
        const std::string title = out.substr(at + 13, out.find('\n', at) - at - 13);
        if (title.starts_with("PASS") || title.starts_with("FAIL")) return title;
      }
      std::this_thread::sleep_for(200ms);
    }
    return "";
  }

  static bool Command(const std::string& line, const std::string& text) {
    const size_t from = zqweb->Output().size();
    return zqweb->Send(line) && zqweb->WaitForOutput(text, kWait, from);
  }

  // The item of that address that is not among the known ones.
  static int32_t NewItem(const std::string& url) {
    std::unique_ptr<TJSONData> items = srv->GetItems(client::kDataCatId);
    for (int32_t i = 0; items && i < items->count(); ++i) {
      const TJSONData* listed = items->GetObject(i);
      if (WideToUtf8(listed->GetWideStr(u"url")) != url) continue;
      TItemId id;
      JSONGetItemId(*listed, u"itemId", id);
      if (known_items.insert(id.id).second) return id.id;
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
  // with the band's Save; what the site was asked meanwhile is kept.
  static TSaved SaveLive(TestHttpServer& site, const TRun& run, const std::string& page) {
    TSaved result;
    const std::string url = origin + run.prefix + page;
    if (!Command("load " + url, "zqweb: loaded " + url)) return result;
    result.live_verdict = Verdict();
    // The page shows the same whatever the save does with its scripts:
    // one picture of it serves both saves.
    const TRun with_scripts{run.prefix, true};
    if (run.scripts)
      result.live_shot = Shot(Stem(page) + "-" + run.Name() + "-live");
    else
      result.live_shot = saved[Key(with_scripts, page)].live_shot;
    const size_t asked = site.Requests().size();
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
      result.item = NewItem(url);
      if (result.item == 0) std::this_thread::sleep_for(50ms);
    }
    const std::vector<std::string> requests = site.Requests();
    for (size_t i = asked; i < requests.size(); ++i)
      // The media player goes on reading its files as it likes, and the
      // engine asks for the site's default icon of a page that names none
      // when it likes (late on a busy machine).
      if (requests[i].find("/media/") == std::string::npos && requests[i] != "/favicon.ico")
        result.asked_while_saving.push_back(requests[i]);
    return result;
  }

  static std::unique_ptr<TItemContent> Content(int32_t id) {
    return srv->GetItemContent(TItemId::Create(client::kDataCatId, id));
  }

  // What the base holds of an item, for the report of a page that falls short.
  static std::string StoredFiles(int32_t id) {
    std::string list = "stored:";
    const std::unique_ptr<TItemContent> content = Content(id);
    if (!content) return list + " nothing";
    for (const std::u16string& url : content->GetUrls()) list += " " + WideToUtf8(url);
    return list;
  }

  static std::string PageAddress(int32_t id) {
    return session->ShowAddress(client::kDataCatId, id);
  }

  // Opens a stored copy in the browser of stored copies and reads its
  // verdict; a copy without scripts gets the corpus check from the test.
  static std::string OpenStored(const TSaved& page, const TRun& run, const std::string& url) {
    const std::string check =
        std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures/corpus/check.js";
    if (!Command(run.scripts ? "inject none" : "inject " + check, "zqweb: inject")) return "";
    if (!Command("load " + PageAddress(page.item), "zqweb: loaded " + url)) return "";
    return Verdict();
  }

  // The copies shown by a zqweb of pixel ratio 2 in a narrower window,
  // where the engine picks other candidates: every picture is still found
  // and nothing is asked of the site.
  static void ExpectPicturesAtAnotherSize(const std::string& page_name) {
    session->StopBrowser("zqweb_page_saver_stored.log");
    setenv("QT_SCALE_FACTOR", "2", 1);
    session->StartBrowser();
    unsetenv("QT_SCALE_FACTOR");
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(Command("resize 420 500", "zqweb: resize ok"));
    for (const TRun& run : kRuns) {
      SCOPED_TRACE(run.Name() + " at pixel ratio 2, 420 wide");
      const TSaved& page = saved[Key(run, page_name)];
      const size_t site_before = gone_site->Requests().size();
      const int proxy_before = proxy->count();
      EXPECT_EQ(OpenStored(page, run, origin + run.prefix + page_name), "PASS")
          << StoredFiles(page.item);
      // Drawn at twice the window's size: the pixel ratio is 2.
      TBitmap shot;
      EXPECT_TRUE(DecodePictureOnBackground(
          LoadFileToAnsiStr(
              Utf8ToWide(Shot(Stem(page_name) + "-" + run.Name() + "-stored-narrow-2x"))),
          0xFFFFFFFF, shot));
      EXPECT_GT(shot.Width(), 600);
      EXPECT_LT(shot.Width(), 1000);
      EXPECT_EQ(gone_site->Requests().size(), site_before);
      EXPECT_EQ(proxy->count(), proxy_before);
    }
    session->StopBrowser("zqweb_page_saver_stored_2x.log");
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
  }

  static testing::TZqwebSession* session;
  static client::TSrvConn* srv;
  static ZqwebProcess* zqweb;
  static CountingListener* proxy;
  static TestHttpServer* gone_site;
  static std::string base, origin, shots;
  static std::map<std::string, TSaved> saved;
  static inline std::set<int32_t> known_items;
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

// From the first "from" to "to" (that included), or to the end without
// one; "" without "from".
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return "";
  const size_t stop = text.find(to, start);
  return text.substr(start,
                     stop == std::string::npos ? std::string::npos : stop + to.size() - start);
}

// The main file read back through the protocol, decoded by the charset it
// declares: the page's own characters in the order the site wrote them.
// A copy with its scripts holds the site's whole body text; one without
// them the page's paragraph.
void ExpectOwnText(const TItemContent& content, const std::string& original,
                   const std::string& charset, bool scripts) {
  const std::string& stored = content.MainFile.data;
  const std::string declared = WideToUtf8(GetHTMLTextCharset(stored));
  ASSERT_FALSE(declared.empty()) << stored;
  std::string text, expected;
  // Read as a browser reads it.
  ASSERT_TRUE(CharsetToUtf8(declared == "shift_jis" ? "cp932" : declared, stored, text))
      << declared;
  ASSERT_TRUE(CharsetToUtf8(charset, original, expected)) << charset;
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "replacement characters: " << text;
  const std::string want = scripts ? Between(expected, "<p id=\"t\">", "</script>")
                                   : Between(expected, "<p id=\"t\">", "</p>");
  ASSERT_FALSE(want.empty());
  EXPECT_NE(text.find(want), std::string::npos) << "stored as " << declared << ":\n" << text;
}

TEST_P(ZqwebPageSaverE2E, TheStoredPageShowsWhatTheLiveOneShowedWithTheSiteGone) {
  const std::string& page_name = GetParam();
  for (const TRun& run : kRuns) {
    SCOPED_TRACE(run.Name());
    const TSaved& page = saved[Key(run, page_name)];
    EXPECT_EQ(page.live_verdict, "PASS") << "the live page itself";
    ASSERT_GT(page.item, 0) << "the save did not arrive\n" << zqweb->Output();
    EXPECT_TRUE(page.asked_while_saving.empty())
        << "the save asked the site for " << page.asked_while_saving.size()
        << " files, the first: " << page.asked_while_saving.front();
    const std::string url = origin + run.prefix + page_name;
    const size_t site_before = gone_site->Requests().size();
    const int proxy_before = proxy->count();
    EXPECT_EQ(OpenStored(page, run, url), page.live_verdict) << StoredFiles(page.item);
    // Both in windows of one size: the stored copy looks as the live page did.
    const std::string stored_shot = Shot(Stem(page_name) + "-" + run.Name() + "-stored");
    const TCompared compared = Compare(page.live_shot, stored_shot);
    std::cout << "[ " << page_name << " " << run.Name() << ": " << compared.differing << " of "
              << compared.pixels << " pixels differ from the live page ]\n";
    EXPECT_GT(compared.drawn, 0u) << "the live page's picture shows nothing: " << page.live_shot;
    // A caret or an animation's step may differ; a missing picture, style or
    // font does not fit in 0.02 % of the view.
    EXPECT_LE(compared.differing, compared.pixels / 5000) << page.live_shot << " " << stored_shot;
    const std::vector<std::string> asked = gone_site->Requests();
    EXPECT_EQ(asked.size(), site_before) << "requests went to the stopped site, the first: "
                                         << (asked.size() > site_before ? asked[site_before] : "");
    EXPECT_EQ(proxy->count(), proxy_before) << "requests went to the network";

    const std::unique_ptr<TItemContent> content = Content(page.item);
    ASSERT_TRUE(content);
    if (const auto charset = kCharsets.find(page_name); charset != kCharsets.end())
      ExpectOwnText(*content, testing::Fixture("corpus/" + page_name), charset->second,
                    run.scripts);
    // Style sheets are stored as the site wrote them; an error answer is
    // not stored at all.
    for (const TItemContentFile& file : content->files) {
      const std::string address = WideToUtf8(file.url);
      if (address == origin + run.prefix + "escapes.css") {
        EXPECT_EQ(file.data, testing::Fixture("corpus/escapes.css"));
      }
      EXPECT_EQ(address.find("gone.ttf"), std::string::npos) << "an error page was stored";
    }
    if (page_name == "fetched.html" && run.scripts) {
      const auto urls = content->GetUrls();
      EXPECT_NE(
          std::find(urls.begin(), urls.end(), Utf8ToWide(origin + run.prefix + "data/words.json")),
          urls.end())
          << StoredFiles(page.item);
    }
  }
  if (page_name == "srcset.html") ExpectPicturesAtAnotherSize(page_name);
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
