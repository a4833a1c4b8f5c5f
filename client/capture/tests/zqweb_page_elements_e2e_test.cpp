// The toolbar's Save Images and Save Flash Files as a user takes them in
// zqweb (offscreen, with the built libsorvane.so) against the real zqserv
// and a 127.0.0.1 site: a page with pictures of several sizes, one picture
// shown under two addresses, a video and a frame with pictures of its own.
// The folder receives each distinct picture once, and the video. The same
// page stored, then shown from the base once the site has moved on and
// answers nothing, gives the stored files' bytes without a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/solid_png.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/server_transport.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/string_functions.h"
#include "platform/tests/support/test_output.h"
#include "support/test_http_server.h"
#include "support/zqweb_process.h"

namespace sorvane::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Elements</title></head><body>
<img src="pics/small.png" width="40" height="30">
<img src="pics/large.png">
<img src="other/small-copy.png">
<video src="media/clip.mp4" width="160" height="120"></video>
<iframe src="frame.html" width="200" height="150"></iframe>
</body></html>)";

const char kFrame[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="background: url('fback.png')">
<img src="fpic.png"></body></html>)html";

std::set<std::string> FolderContents(const std::string& folder, size_t& count) {
  std::set<std::string> contents;
  count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    contents.insert(std::string(std::istreambuf_iterator<char>(in), {}));
    ++count;
  }
  return contents;
}

// The sites' versions of the files: a name ("" or "newer ") and the bytes
// by path.
using TVersions = std::vector<std::pair<std::string, std::map<std::string, std::string>>>;

// The path whose bytes these are in one of the versions, after the
// version's name; else their size: what a failure shows.
std::string NameOf(const std::string& bytes, const TVersions& versions) {
  for (const auto& [version, served] : versions)
    for (const auto& [path, data] : served)
      if (data == bytes) return version + path;
  return "unknown, " + std::to_string(bytes.size()) + " bytes";
}

// The files written into the folder, named.
std::multiset<std::string> Named(const std::string& folder, const TVersions& versions) {
  std::multiset<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    names.insert(NameOf(std::string(std::istreambuf_iterator<char>(in), {}), versions));
  }
  return names;
}

class ZqwebPageElementsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    client::TSettings sets(session->srv.get());
    // Straight into the export folder, without the Save dialog. The
    // library reads its settings once: they are made before it starts.
    sets.SetBool(TAppSets::kTBDialog2, false);
    sets.SetStr(TAppSets::kExportDir, Utf8ToWide(session->home.root() + "/export"));
    site = new TestHttpServer;
    origin = "http://127.0.0.1:" + std::to_string(site->port());
    files["/e/pics/small.png"] = testing::SolidPng(40, 30, 0x10);
    files["/e/pics/large.png"] = testing::SolidPng(400, 300, 0x20);
    files["/e/other/small-copy.png"] = files["/e/pics/small.png"];
    files["/e/fpic.png"] = testing::SolidPng(64, 64, 0x30);
    files["/e/fback.png"] = testing::SolidPng(8, 8, 0x40);
    // Not a playable stream: the element is listed by its type all the same.
    files["/e/media/clip.mp4"] = std::string(
                                     "\0\0\0\x18"
                                     "ftypisom\0\0\0\0isom",
                                     20) +
                                 std::string(4096, '\0');
    site->AddPage("/e/page.html", kPage);
    site->AddPage("/e/frame.html", kFrame);
    for (const auto& [path, bytes] : files)
      site->AddPage(path, bytes, path.ends_with(".mp4") ? "video/mp4" : "image/png");
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
    shots = platform::testing::TestOutputFolder("zqweb_page_elements_e2e_test");
  }

  static void TearDownTestSuite() {
    if (session) session->Stop("zqweb_page_elements_e2e.log");
    delete site;
    delete session;
    session = nullptr;
  }

  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }

  // The export folder, emptied, once the toolbar button wrote into it
  // through its form.
  static std::string Extract(const std::string& button) {
    const std::string folder = session->home.root() + "/export";
    std::error_code error;
    fs::remove_all(folder, error);
    const size_t from = session->zqweb.Output().size();
    EXPECT_FALSE(Command("band-click " + button, "zqweb: band-click done").empty());
    EXPECT_TRUE(session->zqweb.WaitForOutput("zqweb: progress form ExtractForm closed", 60s, from))
        << session->zqweb.Output();
    return folder;
  }

  static void LoadPage() {
    const std::string url = origin + "/e/page.html";
    ASSERT_FALSE(Command("load " + url, "zqweb: loaded " + url).empty()) << session->zqweb.Output();
    // The frame's pictures and the video have come.
    EXPECT_TRUE(site->WaitForRequest("/e/fback.png", 20s));
    EXPECT_TRUE(site->WaitForRequest("/e/fpic.png", 20s));
  }

  // Saves the shown page with the toolbar's Save; the item, 0 when none
  // came.
  static int32_t SaveShown() {
    const std::set<int32_t> before = session->StoredIds();
    const size_t from = session->zqweb.Output().size();
    if (Command("band-click 382", "zqweb: band-click done").empty()) return 0;
    if (!session->zqweb.WaitForOutput("zqweb: information The following page was saved", 60s, from))
      return 0;
    Command("modal-press OK", "zqweb: modal-press ok");
    return session->NewItem(before);
  }

  // The stored files of the item whose type begins with kind, named, as
  // the server reads them from the page's archive.
  static std::set<std::string> StoredFiles(int32_t item, const std::string& kind,
                                           const TVersions& versions) {
    std::set<std::string> names;
    const std::unique_ptr<TItemContent> content =
        session->srv->GetItemContent(TItemId::Create(client::kDataCatId, item));
    EXPECT_TRUE(content) << "the stored page can't be read";
    if (!content) return names;
    for (const TItemContentFile& file : content->files)
      if (WideToUtf8(file.mime).starts_with(kind)) names.insert(NameOf(file.data, versions));
    return names;
  }

  // The server's own address of the stored page, on the port it publishes.
  static std::string ShowRouteAddress(const TItemId& id) {
    client::SocketHandler().Prepare();
    return "http://localhost:" + std::to_string(client::SocketHandler().ServerPort()) +
           "/show/item/" + session->base + "/" + std::to_string(id.CatId) + "/" +
           std::to_string(id.id) + "/";
  }

  static testing::TZqwebSession* session;
  static TestHttpServer* site;
  static std::string origin, shots;
  static inline std::map<std::string, std::string> files;
};

testing::TZqwebSession* ZqwebPageElementsE2E::session = nullptr;
TestHttpServer* ZqwebPageElementsE2E::site = nullptr;
std::string ZqwebPageElementsE2E::origin;
std::string ZqwebPageElementsE2E::shots;

TEST_F(ZqwebPageElementsE2E, SaveImagesWritesEachDistinctPictureOnce) {
  ASSERT_NO_FATAL_FAILURE(LoadPage());
  EXPECT_FALSE(
      Command("next-form shot " + shots + "/extract-form.png", "zqweb: next-form armed").empty());
  const size_t from = session->zqweb.Output().size();
  const std::string folder = Extract("387");
  EXPECT_TRUE(session->zqweb.WaitForOutput("zqweb: next-form shot ok", 20s, from))
      << session->zqweb.Output();
  EXPECT_FALSE(
      Command("screenshot " + shots + "/elements-page.png", "zqweb: screenshot ok").empty());
  size_t count = 0;
  const std::set<std::string> written = FolderContents(folder, count);
  const std::set<std::string> expected = {files["/e/pics/small.png"], files["/e/pics/large.png"],
                                          files["/e/fpic.png"], files["/e/fback.png"]};
  EXPECT_EQ(count, expected.size());
  EXPECT_EQ(written, expected);
}

TEST_F(ZqwebPageElementsE2E, SaveFlashFilesWritesTheVideo) {
  ASSERT_NO_FATAL_FAILURE(LoadPage());
  const std::string folder = Extract("388");
  size_t count = 0;
  const std::set<std::string> written = FolderContents(folder, count);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(written.contains(files["/e/media/clip.mp4"])) << session->zqweb.Output();
}

// A stored page lends its own files, shown from the base as the library
// shows it and as the server's show route serves it. The site has new
// versions of them by then, which the page shown live gives and the page
// cache keeps, and then it answers nothing: what is written is what the
// base holds, and the site and the network are asked for nothing.
TEST_F(ZqwebPageElementsE2E, AStoredPageGivesItsStoredFilesWithoutARequest) {
  TestHttpServer own;
  own.AddPage("/e/page.html", kPage);
  own.AddPage("/e/frame.html", kFrame);
  std::map<std::string, std::string> stored = files;
  stored.erase("/e/other/small-copy.png");  // the same bytes as small.png
  std::map<std::string, std::string> newer = stored;
  uint8_t red = 0x60;
  for (auto& [path, bytes] : newer)
    bytes = path.ends_with(".mp4") ? bytes + std::string(512, '\x01')
                                   : testing::SolidPng(24, 24, red += 0x10);
  const TVersions versions = {{"", stored}, {"newer ", newer}};
  const auto serve = [&own](const std::map<std::string, std::string>& served) {
    for (const auto& [path, bytes] : served)
      own.AddPage(path, bytes, path.ends_with(".mp4") ? "video/mp4" : "image/png");
    own.AddPage("/e/other/small-copy.png", served.at("/e/pics/small.png"), "image/png");
  };
  const std::string url = own.Url("/e/page.html");
  const auto show_live = [&] {
    const size_t from = own.Requests().size();
    ASSERT_FALSE(Command("load " + url, "zqweb: loaded " + url).empty()) << session->zqweb.Output();
    // The frame's pictures have come.
    for (int i = 0; i < 200; ++i) {
      const std::vector<std::string> asked = own.Requests();
      if (std::count(asked.begin() + from, asked.end(), "/e/fback.png") > 0 &&
          std::count(asked.begin() + from, asked.end(), "/e/fpic.png") > 0)
        return;
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << "the frame's pictures did not come";
  };
  const std::multiset<std::string> pictures = {"/e/fback.png", "/e/fpic.png", "/e/pics/large.png",
                                               "/e/pics/small.png"};
  const std::multiset<std::string> videos = {"/e/media/clip.mp4"};

  serve(stored);
  ASSERT_NO_FATAL_FAILURE(show_live());
  const int32_t item = SaveShown();
  ASSERT_GT(item, 0) << session->zqweb.Output();
  ASSERT_EQ(StoredFiles(item, "image/", versions),
            std::set<std::string>(pictures.begin(), pictures.end()));
  ASSERT_EQ(StoredFiles(item, "video/", versions),
            std::set<std::string>(videos.begin(), videos.end()));
  serve(newer);
  ASSERT_NO_FATAL_FAILURE(show_live());
  ASSERT_EQ(Named(Extract("387"), versions),
            (std::multiset<std::string>{"newer /e/fback.png", "newer /e/fpic.png",
                                        "newer /e/pics/large.png", "newer /e/pics/small.png"}))
      << "the live page does not give the site's new versions";

  own.Clear();
  const size_t asked = own.Requests().size();
  const int sent = session->proxy.count();
  const TItemId id = TItemId::Create(client::kDataCatId, item);
  const struct {
    const char* shown;
    std::string address, loaded;
  } cases[] = {
      {"by the library", session->ShowAddress(id.CatId, id.id), url},
      {"by the show route", ShowRouteAddress(id), ShowRouteAddress(id)},
  };
  for (const auto& shown : cases) {
    SCOPED_TRACE(shown.shown);
    ASSERT_FALSE(Command("load " + shown.address, "zqweb: loaded " + shown.loaded).empty())
        << session->zqweb.Output();
    EXPECT_EQ(Named(Extract("387"), versions), pictures);
    EXPECT_EQ(Named(Extract("388"), versions), videos);
    const std::vector<std::string> requests = own.Requests();
    EXPECT_EQ(requests.size(), asked) << "requests went to the site, the first: "
                                      << (requests.size() > asked ? requests[asked] : "");
    EXPECT_EQ(session->proxy.count(), sent) << "requests went to the network";
  }
}

}  // namespace
}  // namespace sorvane::capture
