// The page cache in the real zqweb with the real libsorvane.so and
// libqdapp64.so of the build, offscreen in a temporary HOME, against a local
// test site: every resource of a page lands in the cache with the server's
// exact bytes, byte-range video parts are assembled into one file, and the
// folder of a process that ended abnormally is cleaned away. One browser
// serves the cases that need one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "client/protocol/cache_cleaner.h"
#include "client/protocol/page_cache.h"
#include "common/file_functions.h"
#include "common/string_functions.h"
#include "platform/registry_store.h"
#include "platform/tests/support/temp_home.h"
#include "support/test_http_server.h"
#include "support/zqweb_process.h"

namespace sorvane::platform::browser {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::testing::TempHome;
using testing::TestHttpServer;
using testing::ZqwebBinary;
using testing::ZqwebProcess;

const std::string kPng = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
    "\0\0\0\rIDATx\x9c"
    "c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae"
    "B`\x82",
    67);

class PageCacheE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new TempHome;
    // No first-run help page: it would replace the test's page before its
    // late resources (the font) are asked for.
    ASSERT_TRUE(platform::RegistryStore::Default().WriteDword(
        platform::RegistryHive::kCurrentUser, u"Software\\Varnholt\\Sorvane\\Parameters",
        u"FirstRun", 0));
    server = new TestHttpServer;
    const std::string port = std::to_string(server->port());
    const std::string cross = "http://localhost:" + port;
    server->AddPage("/index.html",
                    "<!doctype html><title>Cache page</title>"
                    "<link rel=stylesheet href='style.css'>"
                    "<p style='font-family:WebFont'>text</p><img src='pic.png'>"
                    "<iframe src='frame.html'></iframe>"
                    "<iframe src='" +
                        cross +
                        "/xframe.html'></iframe>"
                        "<script>fetch('data.json').then(r => r.text()).then(t => {"
                        "  document.title = 'fetched ' + t.length; });</script>");
    server->AddPage("/style.css",
                    "@import url('imported.css');\n"
                    "@font-face { font-family: WebFont; src: url('font.woff'); }\n",
                    "text/css");
    server->AddPage("/imported.css", "p { color: red }\n", "text/css");
    server->AddPage("/font.woff", std::string("wOFF\0\1\0\0 font bytes", 20), "font/woff");
    server->AddPage("/pic.png", kPng, "image/png");
    server->AddPage("/frame.html", "<!doctype html><title>same-origin frame</title>");
    server->AddPage("/xframe.html", "<!doctype html><title>cross-origin frame</title>");
    server->AddPage("/data.json", R"({"answer":42,"list":[1,2,3]})", "application/json");
    // A stream fetched in byte ranges, later range first.
    video = std::string(3000, '\0');
    for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>(i * 31 % 251);
    const char* ranges[][2] = {{"0", "999"}, {"2000", "2999"}, {"1000", "1999"}};
    std::string script = "<!doctype html><title>video</title><script>(async () => {";
    for (const auto& range : ranges) {
      const std::string path =
          std::string("/flv-streaming/clip?token=TOKEN&range=") + range[0] + "-" + range[1];
      const size_t first = std::stoul(range[0]);
      // Asked for through the proxy (the test server): the whole address.
      const std::string url = "http://v.vimeocdn.com" + path;
      server->AddPage(url, video.substr(first, std::stoul(range[1]) - first + 1), "video/x-flv");
      script += "await fetch('" + url + "', {mode: 'no-cors'});";
    }
    script += "document.title = 'ranges done'; })();</script>";
    server->AddPage("/video.html", script);

    zqweb = new ZqwebProcess;
    ASSERT_TRUE(
        zqweb->Start(ZqwebBinary(), {server->Url("/index.html")}, home->root() + "/zqweb.log"));
  }

  static void TearDownTestSuite() {
    delete zqweb;
    delete server;
    delete home;
  }

  // zqweb's own cache folder: one per parent process (us), then its id.
  static std::u16string ProcessFolder() {
    return protocol::AppCacheRoot(2) + Utf8ToWide(std::to_string(getpid())) + u"/" +
           Utf8ToWide(std::to_string(zqweb->pid())) + u"/";
  }

  static protocol::TEntryData WaitForEntry(const std::string& url) {
    const auto end = Clock::now() + 60s;
    protocol::TEntryData data;
    while (Clock::now() < end) {
      data = protocol::FindCacheEntryData(Utf8ToWide(url), ProcessFolder(), "", 1 << 20);
      if (data.found != 0) break;
      std::this_thread::sleep_for(100ms);
    }
    return data;
  }

  static std::string Bytes(const protocol::TEntryData& data) {
    return data.found == 2 ? TempHome::ReadFile(WideToUtf8(data.file)) : data.data;
  }

  static inline TempHome* home = nullptr;
  static inline TestHttpServer* server = nullptr;
  static inline ZqwebProcess* zqweb = nullptr;
  static inline std::string video;
};

TEST_F(PageCacheE2E, EveryResourceOfAPageLandsWithTheServersBytes) {
  const std::string port = std::to_string(server->port());
  struct {
    std::string url, bytes, mime;
  } expected[] = {
      {server->Url("/index.html"), "", "text/html"},
      {server->Url("/style.css"), "", "text/css"},
      {server->Url("/imported.css"), "p { color: red }\n", "text/css"},
      {server->Url("/font.woff"), std::string("wOFF\0\1\0\0 font bytes", 20), ""},
      {server->Url("/pic.png"), kPng, "image/png"},
      {server->Url("/frame.html"), "<!doctype html><title>same-origin frame</title>", "text/html"},
      {"http://localhost:" + port + "/xframe.html",
       "<!doctype html><title>cross-origin frame</title>", "text/html"},
      {server->Url("/data.json"), R"({"answer":42,"list":[1,2,3]})", "application/json"},
  };
  for (const auto& e : expected) {
    protocol::TEntryData data = WaitForEntry(e.url);
    ASSERT_NE(data.found, 0) << e.url << "\n" << zqweb->Output();
    if (!e.bytes.empty()) {
      EXPECT_EQ(Bytes(data), e.bytes) << e.url;
    }
    if (!e.mime.empty()) {
      EXPECT_EQ(data.mime, e.mime) << e.url;
    }
  }
}

TEST_F(PageCacheE2E, ByteRangePartsAreAssembledIntoTheWholeFile) {
  // A second tab is no part of this host; the stream page loads in a second
  // zqweb process of the same session folder's parent (us).
  ZqwebProcess second;
  // The stream's host is reached through the test server as a proxy; the
  // page itself (loopback) bypasses it.
  TempHome::Set("QTWEBENGINE_CHROMIUM_FLAGS",
                "--proxy-server=127.0.0.1:" + std::to_string(server->port()));
  const bool started =
      second.Start(ZqwebBinary(), {server->Url("/video.html")}, home->root() + "/video.log");
  unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  ASSERT_TRUE(started);
  const std::u16string folder = protocol::AppCacheRoot(2) + Utf8ToWide(std::to_string(getpid())) +
                                u"/" + Utf8ToWide(std::to_string(second.pid())) + u"/";
  const std::u16string address = u"http://v.vimeocdn.com/flv-streaming/clip?token=TOKEN";
  const auto end = Clock::now() + 60s;
  protocol::TEntryData data;
  while (Clock::now() < end) {
    data = protocol::FindCachePartData(address, folder, "");
    if (data.found == 2 && TempHome::ReadFile(WideToUtf8(data.file)).size() == video.size()) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(data.found, 2) << second.Output();
  EXPECT_EQ(TempHome::ReadFile(WideToUtf8(data.file)), video);
  EXPECT_EQ(second.Stop(20s), 0);
}

TEST_F(PageCacheE2E, TheCleanerRemovesTheFolderOfAnEndedProcess) {
  ASSERT_NE(WaitForEntry(server->Url("/index.html")).found, 0);
  const std::u16string folder = ProcessFolder();
  ASSERT_TRUE(IsExistingFolder(folder));
  // While zqweb lives, its folder stays.
  protocol::CleanLockFolders(protocol::AppCacheRoot(2));
  EXPECT_TRUE(IsExistingFolder(folder));
  // Ended abnormally: its folder is left behind until a cleaner runs.
  kill(zqweb->pid(), SIGKILL);
  zqweb->Stop(10s);
  EXPECT_TRUE(IsExistingFolder(folder));
  protocol::CleanLockFolders(protocol::AppCacheRoot(2));
  EXPECT_FALSE(IsExistingFolder(folder));
}

}  // namespace
}  // namespace sorvane::platform::browser
