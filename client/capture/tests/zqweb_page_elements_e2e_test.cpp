// The toolbar's Save Images and Save Flash Files as a user takes them in
// zqweb (offscreen, with the built libsorvane.so) against the real zqserv
// and a 127.0.0.1 site: a page with pictures of several sizes, one picture
// shown under two addresses, a video and a frame with pictures of its own.
// The folder receives each distinct picture once, and the video.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "client/capture/tests/support/solid_png.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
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

}  // namespace
}  // namespace sorvane::capture
