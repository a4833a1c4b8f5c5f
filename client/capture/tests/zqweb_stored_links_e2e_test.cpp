// Links inside stored pages, as a user follows them in zqweb (offscreen,
// with the built libsorvane.so, driven through its standard input) against
// the real zqserv: two pages of a site, the first resolving its links
// against a BASE element in another folder, are saved with the toolbar's
// Save (keeping their scripts, or leaving them out); then the site is gone
// (every path answers 404, and what still asks is counted; the network is
// a proxy that counts and refuses) and a new zqweb with the engine's data
// wiped opens the first from the base. Its link opens the second stored
// page, fragment and all, without a request; the second page's jump to
// its own end scrolls it in place, and its SVG use draws the square it
// names. Where the page is scrolled is read from the page by a script of
// the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "client/capture/tests/support/recorded_page.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/settings.h"
#include "common/bitmap.h"
#include "common/file_functions.h"
#include "common/picture_codec.h"
#include "common/string_functions.h"
#include "support/test_http_server.h"

namespace sorvane::capture {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

constexpr auto kWait = 60s;

// The BASE element sends the relative link to the other folder.
const char kFirst[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>First</title>
<base href="{{ORIGIN}}/site/docs/"></head>
<body style="margin:0">
<p style="margin:0"><a id="second" href="second.html">The second page</a></p>
<p style="margin:0"><a id="second-end" href="second.html#end">The second page's end</a></p>
</body></html>)";

// A jump to the end of a long page at the very top (a click on it needs no
// scrolling first), and a red square drawn by reference below it.
const char kSecond[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Second</title></head>
<body style="margin:0">
<p style="margin:0"><a id="down" href="#end">To the end</a></p>
<svg width="60" height="60" style="display:block"><defs>
<rect id="sq" width="60" height="60" fill="#ff0000"/></defs><use href="#sq"/></svg>
<div style="height:4000px"></div>
<p id="end">The end</p>
</body></html>)";

// Injected into every page shown: where the page is scrolled, in its
// title, now and whenever it changes.
const char kScrollReport[] = R"(function report() {
  document.title = 'scrollY ' + Math.round(window.scrollY);
}
report();
addEventListener('scroll', report);)";

// The parameter: the saves keep the pages' scripts.
class ZqwebStoredLinksE2E : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(session.Start(false));
    client::TSettings(session.srv.get()).SetBool(TAppSets::kWOSSave, !GetParam());
    ASSERT_NO_FATAL_FAILURE(session.StartBrowser());
    origin = "http://127.0.0.1:" + std::to_string(site.port());
    site.AddPage("/site/pages/first.html", testing::Replace(kFirst, "{{ORIGIN}}", origin));
    site.AddPage("/site/docs/second.html", kSecond);
  }

  void TearDown() override { session.Stop(Log("stored")); }

  // The name of a zqweb's log in the tests' output folder.
  static std::string Log(const std::string& what) {
    return std::string("zqweb_stored_links_") + (GetParam() ? "scripts_" : "bare_") + what + ".log";
  }

  std::string Command(const std::string& line, const std::string& text) {
    return session.Command(line, text);
  }

  // Clicks the link as the user does and waits until the page it opens
  // has loaded under url (its fragment may follow).
  bool Follow(const std::string& link, const std::string& url) {
    const size_t from = session.zqweb.Output().size();
    return !Command("click-link " + link, "zqweb: click-link ok").empty() &&
           session.zqweb.WaitForOutput("zqweb: loaded " + url, kWait, from);
  }

  // The page scrolled below y: its window.scrollY, which the injected
  // report writes in its title, read until it is (the last one read, 0 for none, when it isn't).
  int ScrolledBelow(int y) {
    int read = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && read <= y) {
      const std::string line = Command("title", "zqweb: title ");
      if (line.starts_with("zqweb: title scrollY ")) read = std::atoi(line.c_str() + 21);
      if (read <= y) std::this_thread::sleep_for(100ms);
    }
    return read;
  }

  // Shows the live page and saves it with the toolbar's Save; the item.
  int32_t SaveLive(const std::string& path) {
    const std::string url = origin + path;
    if (Command("load " + url, "zqweb: loaded " + url).empty()) return 0;
    const std::set<int32_t> before = session.StoredIds();
    const size_t from = session.zqweb.Output().size();
    if (Command("band-click 382", "zqweb: band-click done").empty()) return 0;
    if (!session.zqweb.WaitForOutput("zqweb: information The following page was saved", kWait,
                                     from))
      return 0;
    Command("modal-press OK", "zqweb: modal-press ok");
    return session.NewItem(before);
  }

  // The view's pixel at x, y is the square's red, in a picture of the view
  // taken until it shows (the compositor may not have drawn the page yet).
  bool ShowsRedAt(int x, int y) {
    const std::string shot = session.home.root() + "/view.png";
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      TBitmap view;
      if (!Command("viewshot " + shot, "zqweb: viewshot ok").empty() &&
          DecodePictureOnBackground(LoadFileToAnsiStr(Utf8ToWide(shot)), 0xFFFFFFFF, view) &&
          x < view.Width() && y < view.Height()) {
        const uint8_t* pixel = view.Pixel(x, y);  // blue, green, red
        if (pixel[2] > 200 && pixel[1] < 60 && pixel[0] < 60) return true;
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  testing::TZqwebSession session;
  TestHttpServer site;
  std::string origin;
};

TEST_P(ZqwebStoredLinksE2E, LinksBetweenStoredPagesStayInTheBaseAndJumpsInsideAPageScroll) {
  const int32_t second = SaveLive("/site/docs/second.html");
  ASSERT_GT(second, 0) << session.zqweb.Output();
  const int32_t first = SaveLive("/site/pages/first.html");
  ASSERT_GT(first, 0) << session.zqweb.Output();

  site.Clear();
  session.StopBrowser(Log("live"));
  session.ForgetBrowserData();
  ASSERT_NO_FATAL_FAILURE(session.StartBrowser());
  const std::string report = session.home.root() + "/scroll_report.js";
  std::ofstream(report) << kScrollReport;
  ASSERT_FALSE(Command("inject " + report, "zqweb: inject ok").empty());
  const size_t asked = site.Requests().size();
  const int sent = session.proxy.count();
  const std::string first_url = origin + "/site/pages/first.html";
  const std::string second_url = origin + "/site/docs/second.html";
  const auto nothing_asked = [&] {
    const std::vector<std::string> requests = site.Requests();
    EXPECT_EQ(requests.size(), asked) << "requests went to the stopped site, the first: "
                                      << (requests.size() > asked ? requests[asked] : "");
    EXPECT_EQ(session.proxy.count(), sent) << "requests went to the network";
  };

  ASSERT_FALSE(Command("load " + session.ShowAddress(client::kDataCatId, first),
                       "zqweb: loaded " + first_url)
                   .empty())
      << session.zqweb.Output();
  ASSERT_TRUE(Follow("#second", second_url)) << session.zqweb.Output();
  nothing_asked();
  EXPECT_TRUE(ShowsRedAt(30, 60)) << "the SVG use drew nothing";

  // The jump stays in the document: nothing is loaded.
  const size_t before_jump = session.zqweb.Output().size();
  ASSERT_FALSE(Command("click-link #down", "zqweb: click-link ok").empty());
  EXPECT_GT(ScrolledBelow(1000), 1000);
  EXPECT_EQ(session.zqweb.Output().find("zqweb: loaded", before_jump), std::string::npos)
      << session.zqweb.Output().substr(before_jump);
  nothing_asked();

  // A link with a fragment opens the stored page at that place.
  ASSERT_FALSE(Command("load " + session.ShowAddress(client::kDataCatId, first),
                       "zqweb: loaded " + first_url)
                   .empty())
      << session.zqweb.Output();
  ASSERT_TRUE(Follow("#second-end", second_url)) << session.zqweb.Output();
  EXPECT_GT(ScrolledBelow(1000), 1000);
  nothing_asked();
}

INSTANTIATE_TEST_SUITE_P(Saves, ZqwebStoredLinksE2E, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithScripts" : "WithoutScripts");
});

}  // namespace
}  // namespace sorvane::capture
