// A real browser: Debian's headless chromium loads the test extension of
// the fixtures, which asks zqchrome for the server's port over native
// messaging and saves the open test page through the "save" action; the
// page is then listed in the base. The manifests come from the project's
// own install step.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/spawn.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/temp_home.h"
#include "server/tasks/tests/support/server_process.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempHome;

const std::string kBin = SORVANE_BINARY_DIR "/bin";
const std::string kExtension = SORVANE_SOURCE_DIR "/msghost/tests/fixtures/extension";
// The title is compared with the listed item's title at the end of the test, so the two change
// together.
constexpr char kPage[] =
    "<html><head><title>Chromium test page</title></head>"
    "<body><p>Saved by the extension through the message host</p></body></html>";

// The test's own web server on 127.0.0.1: the page, and the extension's
// reports.
class TestWebServer {
 public:
  // Binding to port 0 lets the system pick a free port, which getsockname then reads back. The
  // thread starts last, because Serve uses fd_ from its first step.
  TestWebServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 16);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: Serve sees stop_ after its current poll of at most 100 ms, or after the
  // client it is serving, and the socket is closed once the thread can no longer use it.
  ~TestWebServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, so the caller can walk it while Serve goes on adding
  // reports.
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_;
  }
  // Matches the start of a report: "save" finds "save:{...}" whatever the result in it is.
  bool HasReport(const std::string& prefix) {
    for (const std::string& r : Reports()) {
      if (r.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

 private:
  // Undoes percent encoding: "%7B" becomes "{". A "%" with fewer than two characters after it is
  // copied as it is, and "+" is not turned into a blank.
  static std::string Decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  // Handles one connection at a time, with one request each, and closes it after the reply. The
  // poll timeout of 100 ms is there so that stop_ is looked at even when no browser connects.
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      // The request may come in pieces, so it reads up to the blank line that ends the headers. A
      // client that closes or stays silent for two seconds ends the wait, and whatever came is
      // parsed as it is.
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd c{client, POLLIN, 0};
        if (poll(&c, 1, 2000) <= 0) break;
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      const std::string line = request.substr(0, request.find("\r\n"));
      const size_t space = line.find(' ');
      // Takes what lies between the first and the last blank: for "GET /page.html HTTP/1.1" these
      // are at 3 and 14, so ten characters from 4 on, "/page.html".
      const std::string target =
          space == std::string::npos ? "" : line.substr(space + 1, line.rfind(' ') - space - 1);
      std::string status = "404 Not Found";
      std::string body;
      if (target == "/page.html") {
        status = "200 OK";
        body = kPage;
      } else if (target.compare(0, 8, "/report?") == 0) {
        status = "200 OK";
        std::lock_guard<std::mutex> guard(lock_);
        // Skips the eight characters of "/report?"; the rest of the target is the report. The lock
        // is held because the test thread reads the list meanwhile.
        reports_.push_back(Decode(target.substr(8)));
      }
      const std::string reply =
          "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      if (write(client, reply.data(), reply.size()) < 0) {
      }
      close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> reports_;
};

// One headless chromium in its own process group, its output in a file.
class Chromium {
 public:
  Chromium(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& log) {
    // Output and error output share one log file, which the probe searches for its page and the
    // test quotes when it fails.
    platform::testing::TChildStart start;
    start.argv = {program};
    start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
    start.input = platform::testing::TChildStream::Null;
    start.output = start.errors = platform::testing::TChildStream::Log;
    start.log = log;
    start.append_to_log = true;
    start.own_group = true;
    started_ = process_.Start(start);
  }
  ~Chromium() { Stop(); }
  bool Started() const { return started_; }
  // True while it runs.
  bool Running() {
    // A wait of zero does not block; it lets an exit that has already happened be noticed before
    // running() is asked.
    WaitExit(0ms);
    return process_.running();
  }
  // Waits for its end within the wait; its exit status, -1 otherwise.
  int WaitExit(std::chrono::milliseconds wait) {
    // The status is kept in a member, so a call made after the one that saw the end can still
    // return it.
    if (const std::optional<int> status = process_.Wait(wait)) exit_status_ = *status;
    if (!started_ || process_.running()) return -1;
    return platform::testing::TChildProcess::ExitCode(exit_status_);
  }
  void Stop() {
    if (!started_) return;
    // SIGTERM gives the browser up to ten seconds to end by itself; if it still runs then, SIGKILL
    // follows with five seconds more.
    process_.Signal(SIGTERM);
    if (WaitExit(10s) < 0 && process_.running()) {
      process_.Signal(SIGKILL);
      WaitExit(5s);
    }
    process_.Signal(SIGKILL);  // helpers of the group that stayed
    // Makes a second call do nothing: the test calls Stop itself and the destructor calls it
    // again.
    started_ = false;
  }

 private:
  platform::testing::TChildProcess process_;
  bool started_ = false;
  int exit_status_ = -1;
};

std::vector<std::string> BrowserFlags(const std::string& profile) {
  std::vector<std::string> flags = {"--headless=new",
                                    "--disable-gpu",
                                    "--no-first-run",
                                    "--no-default-browser-check",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--user-data-dir=" + profile};
  // Root has no sandbox to drop into.
  if (geteuid() == 0) flags.push_back("--no-sandbox");
  return flags;
}

// Whether chromium runs here at all: a page dumped from a data address.
bool ChromiumRuns(const std::string& program, const std::string& home, std::string& why) {
  const std::string log = home + "/probe.log";
  // The probe has a profile folder of its own, so it leaves nothing in the one the test's browser
  // starts with.
  std::vector<std::string> flags = BrowserFlags(home + "/probe-profile");
  flags.push_back("--dump-dom");
  flags.push_back("data:text/html,<p>chromium-runs</p>");
  Chromium probe(program, flags, log);
  if (!probe.Started()) {
    why = "it could not be started";
    return false;
  }
  // Gives -1 when the probe still runs after 60 seconds, which counts as not running here; the
  // probe's destructor then stops it.
  const int status = probe.WaitExit(60s);
  const std::string output = TempHome::ReadFile(log);
  if (status == 0 && output.find("chromium-runs") != std::string::npos) return true;
  why = "a headless page did not load (exit " + std::to_string(status) +
        "): " + output.substr(0, 600);
  return false;
}

// The current base's items of category 2, as the server lists them.
std::unique_ptr<TJSONData> ItemsOfCategory2(int port, const std::string& clientId) {
  TJSONData params;
  params.AddStr(u"clientId", clientId);
  // Category 2 is the folder "Saved Items", into which pages go by default at first.
  params.AddInteger(u"catId", 2);
  auto reply = testing::ReplyJSON(testing::ExchangeTcp(
      port, testing::RequestMessage("request", "getitems", params.stringify())));
  TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
  TJSONData* items = data ? data->GetObject(u"items") : nullptr;
  // The items belong to the reply, which is destroyed on return, so the caller gets a clone. A
  // reply without data or items gives null.
  return items ? items->clone() : nullptr;
}

// Checks the whole path: the host's manifests are installed, the server is started, and the
// browser opens the page with the extension loaded. The extension's reports to the test's web
// server tell when it is done, and the server is then asked for the saved item. The temporary home
// is declared before the server and the browser and so outlives both.
TEST(ChromiumExtensionTest, ExtensionSavesTheOpenPageThroughTheMessageHost) {
  const std::string program = platform::FindProgramOnPath("chromium");
  if (program.empty())
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
  TempHome home;
  std::string why;
  if (!ChromiumRuns(program, home.root(), why)) {
    GTEST_SKIP() << "chromium cannot run on this machine: " << why;
  }

  // The manifests, as `make run` installs them, into this test's HOME.
  ASSERT_EQ(platform::RunProgram(SORVANE_SOURCE_DIR "/scripts/install-native-hosts",
                                 {kBin + "/zqchrome"}),
            0);
  const std::string manifest = TempHome::ReadFile(home.root() +
                                                  "/config/chromium/NativeMessagingHosts/"
                                                  "varnholt.sorvane.zqchrome.json");
  // Chromium starts a host just for the extension origins listed in its manifest, so a wrong id
  // would otherwise show up much later, as a missing answer. Firefox's manifest lists extension
  // ids under "allowed_extensions" instead.
  ASSERT_NE(manifest.find("chrome-extension://fhoeicmgmagckekfhjhfkkbjkopmcafm/"),
            std::string::npos)
      << manifest;
  ASSERT_NE(TempHome::ReadFile(home.root() +
                               "/.mozilla/native-messaging-hosts/varnholt.sorvane.zqchrome.json")
                .find("allowed_extensions"),
            std::string::npos);

  testing::ServerProcess server;
  ASSERT_TRUE(server.Start());
  auto added = testing::ReplyJSON(
      testing::ExchangeTcp(server.port(), testing::RequestMessage("request", "addclient", "{}")));
  ASSERT_TRUE(added && added->GetObject(u"data"));
  // The server's getitems request is sent with this client id after the browser has finished.
  const std::string clientId = added->GetObject(u"data")->GetStr(u"clientId");

  TestWebServer web;
  const std::string pageUrl = "http://127.0.0.1:" + std::to_string(web.port()) + "/page.html";
  // The fresh profile is the default one of the test's HOME, where the
  // install step put the host's manifest.
  std::vector<std::string> flags = BrowserFlags(home.root() + "/config/chromium");
  flags.push_back("--load-extension=" + kExtension);
  flags.push_back("--disable-extensions-except=" + kExtension);
  flags.push_back(pageUrl);
  const std::string log = home.root() + "/chromium.log";
  Chromium browser(program, flags, log);
  ASSERT_TRUE(browser.Started());

  // Waits for whichever comes first: the report of the save, a native-messaging error, the end of
  // the browser or 90 seconds. The checks below then tell these cases apart.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (!web.HasReport("save") && !web.HasReport("native-error") &&
         std::chrono::steady_clock::now() < deadline && browser.Running()) {
    std::this_thread::sleep_for(200ms);
  }
  std::string reports;
  for (const std::string& r : web.Reports()) reports += r + "\n";
  browser.Stop();
  // The host's answer is checked before the save, so that a failure names the step that broke
  // first; the start of the browser's log is added to the message.
  ASSERT_TRUE(web.HasReport("host:")) << "the extension got no answer from the host\n"
                                      << reports << TempHome::ReadFile(log).substr(0, 3000);
  EXPECT_TRUE(web.HasReport("host:{\"isChromeClient\":false,\"isZQBrowser\":") ||
              web.HasReport("host:{\"result\":\"ok\""))
      << reports;
  ASSERT_TRUE(web.HasReport("save:{\"result\":\"ok\"")) << reports;

  auto items = ItemsOfCategory2(server.port(), clientId);
  ASSERT_TRUE(items);
  bool listed = false;
  for (int32_t i = 0; i < items->count(); ++i) {
    const TJSONData* item = items->GetObject(i);
    // The item is found by its address, which holds this run's port; the title is compared just
    // for that item, and the flag catches a list without it.
    if (item->GetStr(u"url") == pageUrl) {
      listed = true;
      EXPECT_EQ(item->GetStr(u"title"), "Chromium test page");
    }
  }
  EXPECT_TRUE(listed) << "the saved page is not in the base";
}

}  // namespace
}  // namespace sorvane
