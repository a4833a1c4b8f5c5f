// The window thumbnail of saved pages and bookmarks, through zqweb
// (offscreen, with the built libsorvane.so, driven through its standard
// input) into the real zqserv: the toolbar's Save and the context menu's
// bookmark save each store, as the item's thumbnail, a JPEG of the
// thumbnail width whose colours are the page's, top band on top. One
// zqweb serves both cases.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/srv_conn.h"
#include "common/bitmap.h"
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

constexpr auto kWait = 60s;
// The settings' default thumbnail size: the width, and the most height.
constexpr int32_t kThumbWidth = 150;
constexpr int32_t kThumbHeight = 150;

// The upper half of the view in one colour, the lower half in another.
struct TColours {
  uint32_t top, bottom;  // 0xRRGGBB
};

std::string Css(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFF);
  return text;
}

std::string BandedPage(const std::string& title, TColours colours) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"margin:0;background:" + Css(colours.bottom) +
         "\"><div style=\"height:50vh;background:" + Css(colours.top) +
         "\"><h1 style=\"margin:0;font-size:12px;color:" + Css(colours.top) + "\">" + title +
         "</h1></div></body></html>";
}

// Within what JPEG and scaling change of a flat colour.
bool Near(uint32_t color, uint32_t expected) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((color >> shift) & 0xFF) -
                 static_cast<int>((expected >> shift) & 0xFF)) > 40)
      return false;
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ZqwebThumbnailE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start());
    srv = session->srv.get();
    zqweb = &session->zqweb;
    home = &session->home;
    site = new TestHttpServer;
    origin = "http://127.0.0.1:" + std::to_string(site->port());
    site->AddPage("/t/page.html", BandedPage("Thumbnail page", kPageColours));
    site->AddPage("/t/mark.html", BandedPage("Thumbnail mark", kMarkColours));
  }

  static void TearDownTestSuite() {
    if (session) session->Stop("zqweb_thumbnail_e2e.log");
    delete site;
    delete session;
    session = nullptr;
  }

  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }

  // Loads the page and waits until the view shows its top colour; the
  // view as last drawn.
  static TBitmap ShowPage(const std::string& path, TColours colours) {
    const std::string url = origin + path;
    EXPECT_FALSE(Command("load " + url, "zqweb: loaded " + url).empty()) << zqweb->Output();
    const std::string shot = home->root() + "/view.png";
    TBitmap view;
    for (int i = 0; i < 40; ++i) {
      if (!Command("viewshot " + shot, "zqweb: viewshot ok").empty() &&
          DecodePictureOnBackground(ReadFile(shot), 0, view) &&
          Near(view.Color(view.Width() / 2, view.Height() / 4), colours.top) &&
          Near(view.Color(view.Width() / 2, view.Height() * 3 / 4), colours.bottom))
        return view;
      std::this_thread::sleep_for(250ms);
    }
    ADD_FAILURE() << "the view never showed " << path;
    return view;
  }

  static std::set<int32_t> StoredIds() { return session->StoredIds(); }
  static int32_t NewItem(const std::set<int32_t>& before) { return session->NewItem(before); }

  // The stored thumbnail of the item is the view's picture: the thumbnail
  // width, the view's proportions (cut to the height), its colours in
  // their places; the item list gives the same size.
  static void ExpectThumbnailOf(int32_t id, const TBitmap& view, TColours colours,
                                int32_t item_type) {
    ASSERT_FALSE(view.Empty());
    const TItemId item = TItemId::Create(client::kDataCatId, id);
    const std::string jpeg = srv->GetItemThumbnail(item);
    ASSERT_GE(jpeg.size(), 3u) << "no thumbnail stored";
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF") << "not a JPEG";
    TBitmap thumbnail;
    ASSERT_TRUE(DecodePictureOnBackground(jpeg, 0, thumbnail));
    const auto scaled =
        static_cast<int32_t>(std::llround(double(view.Height()) * kThumbWidth / view.Width()));
    EXPECT_EQ(thumbnail.Width(), kThumbWidth);
    EXPECT_EQ(thumbnail.Height(), std::min(scaled, kThumbHeight));
    // Each band's middle, where it lies inside the thumbnail.
    const int32_t x = thumbnail.Width() / 2;
    EXPECT_TRUE(Near(thumbnail.Color(x, scaled / 4), colours.top))
        << std::hex << thumbnail.Color(x, scaled / 4);
    if (scaled * 3 / 4 < thumbnail.Height()) {
      EXPECT_TRUE(Near(thumbnail.Color(x, scaled * 3 / 4), colours.bottom))
          << std::hex << thumbnail.Color(x, scaled * 3 / 4);
    }

    std::unique_ptr<TJSONData> items = srv->GetItems(client::kDataCatId);
    ASSERT_TRUE(items);
    for (int32_t i = 0; i < items->count(); ++i) {
      const TJSONData* listed = items->GetObject(i);
      TItemId listed_id;
      JSONGetItemId(*listed, u"itemId", listed_id);
      if (listed_id.id != id) continue;
      EXPECT_EQ(listed->GetInteger(u"itemType", -1), item_type);
      EXPECT_EQ(listed->GetInteger(u"imgW", 0), thumbnail.Width());
      EXPECT_EQ(listed->GetInteger(u"imgH", 0), thumbnail.Height());
      return;
    }
    ADD_FAILURE() << "the item is not listed";
  }

  static constexpr TColours kPageColours{0xC03030, 0x2A7FD4};
  static constexpr TColours kMarkColours{0x30A050, 0xE0C020};

  static testing::TZqwebSession* session;
  static platform::testing::TempHome* home;
  static client::TSrvConn* srv;
  static ZqwebProcess* zqweb;
  static TestHttpServer* site;
  static std::string origin;
};

testing::TZqwebSession* ZqwebThumbnailE2E::session = nullptr;
platform::testing::TempHome* ZqwebThumbnailE2E::home = nullptr;
client::TSrvConn* ZqwebThumbnailE2E::srv = nullptr;
ZqwebProcess* ZqwebThumbnailE2E::zqweb = nullptr;
TestHttpServer* ZqwebThumbnailE2E::site = nullptr;
std::string ZqwebThumbnailE2E::origin;

TEST_F(ZqwebThumbnailE2E, ASavedPageKeepsAPictureOfTheWindow) {
  const TBitmap view = ShowPage("/t/page.html", kPageColours);
  const std::set<int32_t> before = StoredIds();
  const size_t from = zqweb->Output().size();
  ASSERT_FALSE(Command("band-click 382", "zqweb: band-click done").empty());
  ASSERT_TRUE(zqweb->WaitForOutput("zqweb: progress form SaveItemForm closed", kWait, from))
      << zqweb->Output();
  ASSERT_TRUE(zqweb->WaitForOutput("zqweb: information ", kWait, from)) << zqweb->Output();
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty()) << zqweb->Output();
  const int32_t id = NewItem(before);
  ASSERT_GT(id, 0) << zqweb->Output();
  ExpectThumbnailOf(id, view, kPageColours, itPage);
}

TEST_F(ZqwebThumbnailE2E, ABookmarkKeepsAPictureOfTheWindow) {
  const TBitmap view = ShowPage("/t/mark.html", kMarkColours);
  const std::string where = Command("where h1", "zqweb: where ");
  ASSERT_GT(where.size(), 13u);
  ASSERT_NE(where.substr(13), "none");
  const std::set<int32_t> before = StoredIds();
  const size_t from = zqweb->Output().size();
  ASSERT_FALSE(Command("context-menu " + where.substr(13), "zqweb: menu end").empty())
      << zqweb->Output();
  ASSERT_FALSE(
      Command("menu-choose Save page as bookmark with Varnholt Sorvane", "zqweb: menu-choose ok")
          .empty())
      << zqweb->Output();
  ASSERT_TRUE(zqweb->WaitForOutput("zqweb: progress form SaveItemForm closed", kWait, from))
      << zqweb->Output();
  const int32_t id = NewItem(before);
  ASSERT_GT(id, 0) << zqweb->Output();
  ExpectThumbnailOf(id, view, kMarkColours, itBookmark);
}

}  // namespace
}  // namespace sorvane::capture
