// The launchers' windows of the library, started as the server starts
// them: zqls and zqed copied into a program folder with the library, run
// offscreen against the real zqserv in a temporary HOME and a loopback
// test site. What they stored is read back through the protocol, what
// they printed with pdftotext.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/server_state.h"
#include "launchers/tests/support/program_run.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/test_output.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

// A site whose page never ends loading: the head and the start of the body
// come, the rest of the announced length never does; each connection stays
// open until the site goes.
class TEndlessSite {
 public:
  TEndlessSite() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 8) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd wait{fd_, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        char request[4096];
        (void)!recv(client, request, sizeof request, 0);
        static const char kStart[] =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 1000000\r\nCache-Control: no-store\r\n\r\n"
            "<title>Endless</title><p>the start of a page that never ends";
        (void)!send(client, kStart, sizeof kStart - 1, MSG_NOSIGNAL);
        open_.push_back(client);
      }
    });
  }
  ~TEndlessSite() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int client : open_) close(client);
    close(fd_);
  }
  TEndlessSite(const TEndlessSite&) = delete;
  TEndlessSite& operator=(const TEndlessSite&) = delete;
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> open_;  // the accepting thread's only
  std::thread thread_;
};

// An X server of the test's own on the first free display number, with no
// lock file and no socket in /tmp (the abstract local socket only).
class TXvfb {
 public:
  explicit TXvfb(const std::string& log_path) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    // The display number comes back on the pipe once the server takes
    // connections; only Xvfb gets its end.
    fcntl(ready[1], F_SETFD, 0);
    platform::testing::TChildStart start;
    start.argv = {"/usr/bin/Xvfb",
                  "-displayfd",
                  std::to_string(ready[1]),
                  "-nolock",
                  "-nolisten",
                  "tcp",
                  "-nolisten",
                  "unix",
                  "-screen",
                  "0",
                  "1280x1024x24"};
    start.output = start.errors = platform::testing::TChildStream::Log;
    start.log = log_path;
    const bool started = server_.Start(start);
    close(ready[1]);
    std::string number;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (started && std::chrono::steady_clock::now() < end &&
           number.find('\n') == std::string::npos) {
      pollfd entry{ready[0], POLLIN, 0};
      if (poll(&entry, 1, 200) <= 0) continue;
      char buffer[16];
      const ssize_t n = read(ready[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    close(ready[0]);
    if (number.find('\n') != std::string::npos)
      display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~TXvfb() {
    server_.Signal(SIGTERM);
    server_.WaitForEnd();
  }
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;
  // ":<n>"; empty when the server did not come up.
  const std::string& display() const { return display_; }

 private:
  platform::testing::TChildProcess server_;
  std::string display_;
};

class BatchWindowsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    for (const char* program : {"zqls", "zqed"})
      ASSERT_TRUE(
          platform::browser::testing::CopyFile(launchers::testing::BinFolder() + "/" + program,
                                               session->home.root() + "/program/" + program));
    site = new TestHttpServer;
    site->AddPage("/a.html", "<title>Page A</title><p>alpha text of the first page");
    site->AddPage("/b.html", "<title>Page B</title><p>bravo text of the second page");
    site->AddPage("/c.html", "<title>Page C</title><p>charlie text of the third page");
    shots = platform::testing::TestOutputFolder("batch_windows_e2e");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(session->proxy.port())).c_str(), 1);
    setenv("SORVANE_WINDOW_SHOTS", shots.c_str(), 1);
  }

  static void TearDownTestSuite() {
    if (session) {
      session->srv.reset();
      EXPECT_TRUE(client::testing::StopPipeServer());
    }
    delete site;
    site = nullptr;
    delete session;
    session = nullptr;
  }

  // A log of this test's own: the cases run as programs of their own, side
  // by side, and a shared name would hand one case another's output.
  static std::string RunLog(const std::string& name) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return shots + "/" + (test ? std::string(test->name()) + "-" : std::string()) + name + "-" +
           std::to_string(getpid()) + "-" + std::to_string(++runs) + ".log";
  }

  // Runs a launcher of the program folder to its end; its exit status.
  static launchers::testing::TProgramRun Run(const std::string& program,
                                             const std::vector<std::string>& arguments) {
    const auto run =
        launchers::testing::RunFor(session->home.root() + "/program/" + program, arguments, 120s);
    std::ofstream(RunLog(program)) << run.out << run.err;
    return run;
  }

  // A loader started with --control, for what it shows over its window.
  struct TControlledLoader {
    platform::browser::testing::ZqwebProcess process;
    // Sends the line and waits for the answer that begins with text; the
    // answer's line, "" when none came.
    std::string Command(const std::string& line, const std::string& text) {
      const size_t from = process.Output().size();
      if (!process.Send(line) || !process.WaitForOutput(text, 30s, from)) return "";
      const std::string out = process.Output();
      const size_t at = out.find(text, from);
      return out.substr(at, out.find('\n', at) - at);
    }
    // Waits until the modal window over the loader is the named one.
    bool WaitForModal(const std::string& name) {
      for (int i = 0; i < 120; ++i) {
        if (Command("modal", "zqls: modal ").starts_with("zqls: modal " + name)) return true;
        std::this_thread::sleep_for(500ms);
      }
      return false;
    }
    // Presses the modal window's button once it is there and enabled.
    bool Press(const std::string& button) {
      for (int i = 0; i < 60; ++i) {
        if (Command("modal-press " + button, "zqls: modal-press ") == "zqls: modal-press ok")
          return true;
        std::this_thread::sleep_for(500ms);
      }
      return false;
    }
  };

  static bool StartLoader(TControlledLoader& loader, std::vector<std::string> arguments) {
    arguments.push_back("--control");
    return loader.process.Start(session->home.root() + "/program/zqls", arguments,
                                RunLog("zqls-control"));
  }

  static std::string CookieLine(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t at = lower.find("\r\ncookie:");
    if (at == std::string::npos) return {};
    return head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  static int32_t NewFolder(int32_t parent, const std::u16string& name) {
    int32_t id = 0;
    EXPECT_TRUE(session->srv->AddCat(parent, name, id));
    return id;
  }

  // The folder's tree as lines "<path>: <title> <- <address>" for pages and
  // "<path>/" for folders, below the folder, sorted.
  static std::vector<std::string> Tree(int32_t top) {
    TCatList list(session->srv.get(), nullptr, nullptr);
    TCatsReply reply = session->srv->GetCats();
    if (reply.cats) list.Fill(*reply.cats);
    std::vector<std::string> lines;
    std::function<void(TCat*, const std::string&)> walk = [&](TCat* cat, const std::string& path) {
      if (auto items = session->srv->GetItems(cat->id))
        for (int32_t i = 0; i < items->count(); ++i) {
          const TJSONData& item = *items->GetObject(i);
          std::string url = WideToUtf8(item.GetWideStr(u"url"));
          // A page from a local file is kept under an address of its own.
          if (url.ends_with(".import.qdzq/")) url = "(a file)";
          lines.push_back(path + ": " + WideToUtf8(item.GetWideStr(u"title")) + " <- " + url);
        }
      for (TCat* child : SortCatList(*cat, false)) {
        const std::string inner = path + (path.empty() ? "" : "/") + WideToUtf8(child->title);
        lines.push_back(inner + "/");
        walk(child, inner);
      }
    };
    if (TCat* cat = list.FindCat(top)) walk(cat, "");
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  static std::string Write(const std::string& name, const std::string& text) {
    const std::string path = session->home.root() + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    if (platform::testing::RunChild({.argv = {"/usr/bin/env", "pdftotext", "-layout", pdf, txt}})
            .status != 0)
      return "";
    std::ifstream file(txt);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  static int32_t StorePage(int32_t folder, const std::string& path, const std::string& body,
                           std::vector<TItemContentFile> files = {}) {
    TItemData item;
    item.content.files = std::move(files);
    item.ItemType = sorvane::itPage;
    item.MetaData.title = Utf8ToWide(path.substr(1));
    item.MetaData.url = Utf8ToWide(site->Url(path));
    item.content.MainFile.url = item.MetaData.url;
    item.content.MainFile.mime = u"text/html";
    item.content.MainFile.chset = u"utf-8";
    item.content.MainFile.data = "<!doctype html><title>" + path.substr(1) + "</title>" + body;
    const std::set<int32_t> before = Ids(folder);
    session->srv->SavePage(folder, item, false);
    for (int i = 0; i < 100; ++i) {
      for (int32_t id : Ids(folder))
        if (!before.contains(id)) return id;
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  static std::set<int32_t> Ids(int32_t folder) {
    std::set<int32_t> ids;
    std::unique_ptr<TJSONData> items = session->srv->GetItems(folder);
    for (int32_t i = 0; items && i < items->count(); ++i) {
      TItemId id;
      JSONGetItemId(*items->GetObject(i), u"itemId", id);
      ids.insert(id.id);
    }
    return ids;
  }

  // A loopback port where nothing listens: a connection is refused.
  static int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
    close(fd);
    return port;
  }

  // Whether the child ended (and waits to be collected) within 30 s.
  static bool Ended(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      const std::string text((std::istreambuf_iterator<char>(stat)), {});
      const size_t paren = text.rfind(") ");
      if (paren != std::string::npos && text[paren + 2] == 'Z') return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  static inline capture::testing::TZqwebSession* session = nullptr;
  static inline TestHttpServer* site = nullptr;
  static inline std::string shots;
  static inline int runs = 0;
};

TEST_F(BatchWindowsE2E, AListIsSavedWithItsTitlesAndFoldersWithoutFtpAndTheUsersListIsKept) {
  const int32_t folder = NewFolder(kDataCatId, u"Loads");
  const int32_t other = NewFolder(kDataCatId, u"Elsewhere");
  const std::string list =
      Write("lists/load.txt", site->Url("/a.html") + "\r\nTitle= Given title \r\n" +
                                  "ftp://127.0.0.1/file.txt\r\n\r\n" + std::to_string(other) + " " +
                                  site->Url("/b.html") + "\n");
  const auto run = Run("zqls", {"-dm", std::to_string(folder), list, "800", "600", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(list));
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{": Given title <- " + site->Url("/a.html")}));
  EXPECT_EQ(Tree(other), (std::vector<std::string>{": Page B <- " + site->Url("/b.html")}));
  EXPECT_TRUE(fs::exists(shots + "/loader.png"));
}

// A list of a live page, an address where nothing listens and a script:
// only the page is stored, the other two are named with the reason, and
// the run ends at once without waiting on either.
TEST_F(BatchWindowsE2E, APageThatCannotBeLoadedOrAScriptIsNotStoredButNamed) {
  const int32_t folder = NewFolder(kDataCatId, u"Mixed list");
  const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/dead.html";
  const std::string script = "javascript:void(document.title='x')";
  const std::string list = Write("lists/list.txt",
                                 "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">"
                                 "<bookmark href=\"" +
                                     site->Url("/a.html") +
                                     "\"><title>Live</title></bookmark>"
                                     "<bookmark href=\"" +
                                     dead +
                                     "\"><title>Dead</title></bookmark>"
                                     "<bookmark href=\"" +
                                     script + "\"><title>Script</title></bookmark></xbel>\n");
  const auto started = std::chrono::steady_clock::now();
  const auto run = Run("zqls", {"-dm", std::to_string(folder), list});
  EXPECT_FALSE(run.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 90s);
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{": Live <- " + site->Url("/a.html")}));
  EXPECT_TRUE(fs::exists(list));
  EXPECT_NE(run.err.find("not stored " + dead + ": not loaded"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("not stored " + script + ": a script"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("1 of 3 pages stored; not stored:"), std::string::npos) << run.err;
}

// An unattended list run: a page that never ends loading is cut at the
// time limit (15 s) and stored as far as it came, or named as not stored,
// without a message box waiting for a click; the next line is loaded.
TEST_F(BatchWindowsE2E, ThePageCutAtTheTimeLimitGivesWayToTheNextLineWithoutAMessage) {
  TEndlessSite endless;
  const int32_t folder = NewFolder(kDataCatId, u"Cut short");
  TSettings(session->srv.get()).SetInt(TAppSets::kDownTimeout, 1);
  const std::string list = Write(
      "lists/endless.txt", endless.Url("/endless.html") + "\r\n" + site->Url("/b.html") + "\r\n");
  TControlledLoader loader;
  ASSERT_TRUE(StartLoader(loader, {"-dm", std::to_string(folder), list}));
  // No modal window comes up over the loader while it works through both.
  bool modal = false;
  std::string seen;
  const auto started = std::chrono::steady_clock::now();
  // The run's account is its last word.
  while (std::chrono::steady_clock::now() - started < 90s &&
         loader.process.Output().find("pages stored") == std::string::npos) {
    const std::string answer = loader.Command("modal", "zqls: modal ");
    if (!answer.empty() && answer != "zqls: modal none") {
      modal = true;
      seen = answer;
      loader.Press("OK");
    }
    std::this_thread::sleep_for(1s);
  }
  EXPECT_FALSE(modal) << seen;
  EXPECT_EQ(loader.process.Stop(30s), 0) << loader.process.Output();
  TSettings(session->srv.get()).SetInt(TAppSets::kDownTimeout, 0);
  const std::vector<std::string> tree = Tree(folder);
  EXPECT_NE(std::find(tree.begin(), tree.end(), ": Page B <- " + site->Url("/b.html")), tree.end())
      << loader.process.Output();
  const std::string out = loader.process.Output();
  // The cut page is either stored or named with its reason.
  const bool cut_stored = std::find(tree.begin(), tree.end(),
                                    ": Endless <- " + endless.Url("/endless.html")) != tree.end();
  EXPECT_TRUE(cut_stored ||
              out.find("not stored " + endless.Url("/endless.html")) != std::string::npos)
      << out;
  EXPECT_NE(out.find(cut_stored ? "2 of 2 pages stored" : "1 of 2 pages stored"), std::string::npos)
      << out;
}

// On a display the window's title is the page count alone, as the window
// system shows it: the application's name, which the window system puts
// after a title that differs from it, is the same text, not the count of
// the page before.
TEST_F(BatchWindowsE2E, TheWindowTitleCountsThePagesOnce) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xwininfo"})
    ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing (scripts/install-deps)";
  TXvfb x(shots + "/xvfb.log");
  ASSERT_FALSE(x.display().empty());
  const int32_t folder = NewFolder(kDataCatId, u"Titled");
  const std::string list =
      Write("lists/titled.txt", site->Url("/a.html") + "\r\n" + site->Url("/b.html") + "\r\n");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DISPLAY", x.display().c_str(), 1);
  std::atomic<bool> ended{false};
  launchers::testing::TProgramRun run;
  std::thread loader([&] {
    run = Run("zqls", {"-dm", std::to_string(folder), list});
    ended = true;
  });
  std::set<std::string> titles;
  while (!ended) {
    const launchers::testing::TProgramRun windows = launchers::testing::RunFor(
        "/usr/bin/xwininfo", {"-display", x.display(), "-root", "-tree"});
    std::istringstream lines(windows.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("\"Downloading");
      if (at != std::string::npos)
        titles.insert(line.substr(at + 1, line.find("\":", at) - at - 1));
    }
    std::this_thread::sleep_for(50ms);
  }
  loader.join();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("DISPLAY");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(folder).size(), 2u) << run.err;
  // Before the list is read, the window names its kind of run; then the
  // pages taken so far.
  const std::set<std::string> counts = {"Downloading Web page", "Downloading page 0 from 2",
                                        "Downloading page 1 from 2", "Downloading page 2 from 2"};
  EXPECT_TRUE(titles.contains("Downloading page 2 from 2"));
  for (const std::string& title : titles) EXPECT_TRUE(counts.contains(title)) << title;
}

// The browser side leaves the page's cookies in the settings: the loader
// sets them for the page's address, so that its request carries them, and
// they are used once.
TEST_F(BatchWindowsE2E, TheCookiesLeftForAPageGoWithItsRequest) {
  const int32_t folder = NewFolder(kDataCatId, u"Cookies");
  site->AddPage("/cookie.html", "<title>Cookie page</title><p>a page behind a login");
  TSettings sets(session->srv.get());
  sets.SetStr(TAppSets::kCookie, u" session=abc123 ; ;theme=dark; ");
  const auto run = Run("zqls", {"-d", std::to_string(folder), site->Url("/cookie.html")});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string cookies = CookieLine(site->RequestHead("/cookie.html"));
  EXPECT_NE(cookies.find("session=abc123"), std::string::npos) << site->RequestHead("/cookie.html");
  EXPECT_NE(cookies.find("theme=dark"), std::string::npos) << cookies;
  EXPECT_EQ(TSettings(session->srv.get()).GetStr(TAppSets::kCookie), u"");
  EXPECT_EQ(Tree(folder),
            (std::vector<std::string>{": Cookie page <- " + site->Url("/cookie.html")}));
}

// The stored page is what the site served, from the page cache, as zqweb
// saves it: not the document its script has changed since.
TEST_F(BatchWindowsE2E, ALoadedPageIsStoredAsTheSiteServedIt) {
  const std::string served =
      "<title>Page S</title><p id=\"w\">words the site serves</p>"
      "<script>document.getElementById('w').textContent = 'words a script wrote';</script>";
  site->AddPage("/scripted.html", served);
  const int32_t folder = NewFolder(kDataCatId, u"Scripted");
  const auto run = Run("zqls", {"-d", std::to_string(folder), site->Url("/scripted.html")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::set<int32_t> saved = Ids(folder);
  ASSERT_EQ(saved.size(), 1u);
  const std::unique_ptr<TItemData> data = session->srv->GetItemData({folder, *saved.begin()});
  ASSERT_TRUE(data);
  const std::string& text = data->content.MainFile.data;
  EXPECT_NE(text.find("<p id=\"w\">words the site serves</p>"), std::string::npos) << text;
  EXPECT_EQ(text.find("words a script wrote</p>"), std::string::npos) << text;
}

// The hidden browser loads a page's pictures only when the command's third
// size says so; the page is saved either way.
TEST_F(BatchWindowsE2E, PicturesAreLoadedOnlyWhenTheCommandAsksForThem) {
  static const char kPng[] =
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0"
      "\0\0\rIDATx\x9c"
      "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae"
      "B`\x82";
  const struct {
    std::vector<std::string> sizes;
    bool loaded;
  } cases[] = {{{}, false}, {{"800", "600", "0"}, false}, {{"800", "600", "1"}, true}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string page = "/pictures" + std::to_string(++n) + ".html";
    const std::string picture = "/picture" + std::to_string(n) + ".png";
    site->AddPage(picture, std::string(kPng, sizeof(kPng) - 1), "image/png");
    site->AddPage(page,
                  "<title>Pictures</title><p>a page with a picture<img src=\"" + picture + "\">");
    const int32_t folder = NewFolder(kDataCatId, u"Pictures " + Utf8ToWide(std::to_string(n)));
    std::vector<std::string> arguments = {"-d", std::to_string(folder), site->Url(page)};
    arguments.insert(arguments.end(), c.sizes.begin(), c.sizes.end());
    const auto run = Run("zqls", arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> asked = site->Requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), picture), c.loaded ? 1 : 0) << n;
    EXPECT_EQ(Tree(folder), (std::vector<std::string>{": Pictures <- " + site->Url(page)})) << n;
    // A page loaded with its pictures is stored with them: the stored page
    // holds the picture's bytes, not only its address on the site.
    if (!c.loaded) continue;
    const std::set<int32_t> saved = Ids(folder);
    ASSERT_EQ(saved.size(), 1u);
    const std::unique_ptr<TItemData> data = session->srv->GetItemData({folder, *saved.begin()});
    ASSERT_TRUE(data);
    TItemContentFile* stored = data->content.FindFileWithURL(Utf8ToWide(site->Url(picture)));
    ASSERT_NE(stored, nullptr) << data->content.MainFile.data;
    EXPECT_EQ(stored->data, std::string(kPng, sizeof(kPng) - 1));
  }
}

// "-disk" exports the loaded page into the export folder under its title
// instead of storing it; a folder that leaves no room for a file name
// opens the Save dialog instead.
TEST_F(BatchWindowsE2E, ADiskLoadExportsThePageUnderItsTitle) {
  TSettings sets(session->srv.get());
  const std::string dir = session->home.root() + "/exports";
  sets.SetStr(TAppSets::kExportDir, Utf8ToWide(dir));
  const int32_t folder = NewFolder(kDataCatId, u"Disk loads");
  // The archive's parts are Base64: its headers name the page.
  const struct {
    int type;
    std::string file, holds;
  } cases[] = {{atMHT, "Exported page.mht", "Content-Location: " + site->Url("/a.html")},
               {atHTML, "Exported page.htm", "alpha text of the first page"}};
  for (const auto& c : cases) {
    sets.SetInt(TAppSets::kDefExport, c.type);
    const auto run = Run("zqls", {"-d", std::to_string(folder), site->Url("/a.html"), "-t",
                                  " Exported page ", "-disk"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(run.timed_out);
    const std::string text = ReadAll(dir + "/" + c.file);
    EXPECT_NE(text.find(c.holds), std::string::npos) << c.file << ": " << text.substr(0, 1500);
  }
  EXPECT_EQ(Tree(folder), std::vector<std::string>{});

  // Longer than the old path limit leaves for a name.
  const std::string deep =
      session->home.root() + "/" + std::string(200, 'd') + "/" + std::string(80, 'e');
  sets.SetStr(TAppSets::kExportDir, Utf8ToWide(deep));
  sets.SetInt(TAppSets::kDefExport, atMHT);
  TControlledLoader loader;
  ASSERT_TRUE(StartLoader(loader, {"-d", std::to_string(folder), site->Url("/a.html"), "-disk"}));
  EXPECT_TRUE(loader.WaitForModal("SaveDlg")) << loader.process.Output();
  loader.Command("modal-shot " + shots + "/loader-save-dialog.png", "zqls: modal-shot");
  EXPECT_TRUE(loader.Press("Cancel")) << loader.process.Output();
  EXPECT_TRUE(Ended(loader.process.pid()));
  EXPECT_EQ(loader.process.Stop(30s), 0) << loader.process.Output();
  EXPECT_TRUE(!fs::exists(deep) || fs::is_empty(deep));
  EXPECT_EQ(Tree(folder), std::vector<std::string>{});
  sets.SetStr(TAppSets::kExportDir, u"");
}

// "-db" shows the Save dialog before the load with the title the browser
// side left; OK saves the page with it into the dialog's folder. "-da"
// shows it after the load; Cancel stores nothing.
TEST_F(BatchWindowsE2E, TheSaveDialogBeforeOrAfterTheLoadDecidesTheSave) {
  const int32_t folder = NewFolder(kDataCatId, u"Dialog loads");
  TSettings sets(session->srv.get());
  sets.SetStr(TAppSets::kTitle, u"Title from the browser");
  {
    TControlledLoader loader;
    ASSERT_TRUE(StartLoader(loader, {"-db", std::to_string(folder), site->Url("/b.html")}));
    EXPECT_TRUE(loader.WaitForModal("SaveDlg")) << loader.process.Output();
    EXPECT_TRUE(loader.Press("OK")) << loader.process.Output();
    EXPECT_TRUE(Ended(loader.process.pid()));
    EXPECT_EQ(loader.process.Stop(30s), 0) << loader.process.Output();
  }
  EXPECT_EQ(Tree(folder),
            (std::vector<std::string>{": Title from the browser <- " + site->Url("/b.html")}));
  EXPECT_EQ(TSettings(session->srv.get()).GetStr(TAppSets::kTitle), u"");
  {
    TControlledLoader loader;
    ASSERT_TRUE(StartLoader(loader, {"-da", std::to_string(folder), site->Url("/c.html")}));
    EXPECT_TRUE(loader.WaitForModal("SaveDlg")) << loader.process.Output();
    EXPECT_TRUE(site->WaitForRequest("/c.html", 1s));
    EXPECT_TRUE(loader.Press("Cancel")) << loader.process.Output();
    EXPECT_TRUE(Ended(loader.process.pid()));
    EXPECT_EQ(loader.process.Stop(30s), 0) << loader.process.Output();
  }
  EXPECT_EQ(Tree(folder),
            (std::vector<std::string>{": Title from the browser <- " + site->Url("/b.html")}));
}

// "-r" loads a stored item's address again and stores what it loaded as
// the item's new version: the same item, with a later date, holding what
// the site serves now. A picture the hidden browser did not load comes
// from the stored version; one it loaded is the site's new one.
TEST_F(BatchWindowsE2E, ARefreshStoresANewVersionOfTheSameItem) {
  // Two 1 x 1 pictures, red and blue: they differ only in their pixel data.
  const auto png = [](std::string_view idat) {
    return std::string(
               "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
               "\0\0\0\rIDATx\x9c",
               43) +
           std::string(idat) + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  };
  const std::string red =
      png(std::string_view("\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d", 15));
  const std::string blue =
      png(std::string_view("\x63\x60\x60\xf8\xff\x1f\x00\x03\x02\x01\xff\xe6\x77\x0b\xae", 15));
  const auto serve = [&](const std::string& words, const std::string& picture) {
    site->AddPage("/refreshed.png", picture, "image/png");
    site->AddPage("/refreshed.html",
                  "<title>Page R</title><p>" + words + "</p><img src=\"/refreshed.png\">");
  };
  const int32_t folder = NewFolder(kDataCatId, u"Refreshes");
  serve("words the site served first", red);
  auto run =
      Run("zqls", {"-d", std::to_string(folder), site->Url("/refreshed.html"), "800", "600", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::set<int32_t> saved = Ids(folder);
  ASSERT_EQ(saved.size(), 1u);
  const int32_t item = *saved.begin();
  const auto stored = [&] { return session->srv->GetItemData({folder, item}); };
  // The main text and the picture of the version stored now.
  const auto version = [&] {
    const std::unique_ptr<TItemData> data = stored();
    std::pair<std::string, std::string> parts;
    if (!data) return parts;
    parts.first = data->content.MainFile.data;
    for (const TItemContentFile& file : data->content.files)
      if (WideToUtf8(file.url) == site->Url("/refreshed.png")) parts.second = file.data;
    return parts;
  };
  ASSERT_NE(version().first.find("words the site served first"), std::string::npos);
  ASSERT_EQ(version().second, red);
  const auto date = [&] {
    const std::unique_ptr<TJSONData> record = session->srv->GetItem({folder, item});
    return record ? record->GetDate(u"date") : TDateTime(0);
  };
  const struct {
    std::vector<std::string> sizes;
    const char* words;
    std::string picture;
  } refreshes[] = {
      // Pictures not loaded: the stored one fills in.
      {{}, "words the site serves now", red},
      {{"800", "600", "1"}, "words the site serves last", blue},
  };
  for (const auto& refresh : refreshes) {
    serve(refresh.words, blue);
    const TDateTime before = date();
    std::this_thread::sleep_for(1100ms);
    std::vector<std::string> arguments = {"-r", std::to_string(folder), std::to_string(item)};
    arguments.insert(arguments.end(), refresh.sizes.begin(), refresh.sizes.end());
    run = Run("zqls", arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Ids(folder), std::set<int32_t>{item});
    EXPECT_GT(date(), before) << refresh.words;
    const auto [text, picture] = version();
    EXPECT_NE(text.find(refresh.words), std::string::npos) << text;
    EXPECT_EQ(text.find("words the site served first"), std::string::npos) << text;
    EXPECT_EQ(picture, refresh.picture) << refresh.words;
  }
}

TEST_F(BatchWindowsE2E, AFolderImportMakesFoldersOnlyWherePagesAre) {
  const int32_t folder = NewFolder(kDataCatId, u"Imported");
  const std::string root = session->home.root() + "/pages";
  Write("pages/top.html", "<title>Top page</title><p>top");
  Write("pages/top_files/inner.html", "<title>Resource</title><p>not a page of its own");
  Write("pages/sub/deep.html", "<title>Deep page</title><p>deep");
  fs::create_directories(root + "/empty/deeper");
  const auto run = Run("zqls", {"-i", std::to_string(folder), root});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{
                              "pages/",
                              "pages/sub/",
                              "pages/sub: Deep page <- (a file)",
                              "pages: Top page <- (a file)",
                          }));
}

// Pages imported from disk are stored as they are on the disk: the web
// addresses they name are not asked for, neither of the local site nor of
// the network (the proxy counts what would leave the machine).
TEST_F(BatchWindowsE2E, AnImportFromDiskAsksTheNetworkForNothing) {
  const int32_t folder = NewFolder(kDataCatId, u"Imported offline");
  site->AddPage("/import-style.css", "p{color:#123456}", "text/css");
  site->AddPage("/import-picture.png", "\x89PNG\r\n\x1a\nnot a real picture", "image/png");
  Write("offline/named.html",
        "<title>Names the web</title><link rel=\"stylesheet\" href=\"" +
            site->Url("/import-style.css") + "\"><p>a page on disk<img src=\"" +
            site->Url("/import-picture.png") + "\"><img src=\"http://far.example/picture.png\">" +
            "<script src=\"https://far.example/script.js\"></script>" + "<iframe src=\"" +
            site->Url("/import-frame.html") + "\"></iframe>");
  site->AddPage("/import-frame.html", "<p>a frame of the site");
  const int before = session->proxy.count();
  const auto run = Run("zqls", {"-i", std::to_string(folder), session->home.root() + "/offline"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(folder),
            (std::vector<std::string>{"offline/", "offline: Names the web <- (a file)"}));
  const std::vector<std::string> asked = site->Requests();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/import-style.css"), 0);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/import-picture.png"), 0);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/import-frame.html"), 0);
  EXPECT_EQ(session->proxy.count(), before);
}

TEST_F(BatchWindowsE2E, XbelAndScrapBookImportWithTheirTrees) {
  const int32_t folder = NewFolder(kDataCatId, u"Bookmarks");
  const std::string xbel = Write(
      "lists/marks.xbel",
      "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"><bookmark href=\"" + site->Url("/a.html") +
          "\"><title>Top mark</title></bookmark><folder><title>Reading</title><bookmark href=\"" +
          site->Url("/c.html") + "\"><title>Inner mark</title></bookmark></folder></xbel>\n");
  auto run = Run("zqls", {"-dm", std::to_string(folder), xbel});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(xbel));
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{
                              ": Top mark <- " + site->Url("/a.html"),
                              "Reading/",
                              "Reading: Inner mark <- " + site->Url("/c.html"),
                          }));

  const int32_t scraps = NewFolder(kDataCatId, u"Scraps");
  const std::string collection = session->home.root() + "/scrapbook";
  fs::copy(SORVANE_SOURCE_DIR "/client/mainwindow/tests/data/scrapbook", collection,
           fs::copy_options::recursive);
  run = Run("zqls", {"-i", std::to_string(scraps), collection});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> tree = Tree(scraps);
  EXPECT_EQ(tree, (std::vector<std::string>{
                      "scrapbook/",
                      "scrapbook/R\xC3\xA9sum\xC3\xA9s/",
                      "scrapbook/R\xC3\xA9sum\xC3\xA9s: Inner page <- (a file)",
                      "scrapbook: Root page \xC3\xA9 <- (a file)",
                  }));
}

TEST_F(BatchWindowsE2E, APrintToFileHoldsThePageAndItsCitationWhereSet) {
  const int32_t folder = NewFolder(kDataCatId, u"Prints");
  const int32_t item = StorePage(folder, "/a.html", "<p>the stored words to print</p>");
  ASSERT_NE(item, 0);
  TSettings sets(session->srv.get());
  for (const int where : {1, 2}) {
    const std::string pdf = shots + "/print-" + std::to_string(where) + ".pdf";
    sets.SetStr(TAppSets::kPRToFile, Utf8ToWide(pdf));
    sets.SetInt(TAppSets::kAddCI, where);
    const auto run = Run("zqls", {"-P", std::to_string(folder), std::to_string(item)});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = PdfText(pdf);
    const size_t words = text.find("the stored words to print");
    const size_t cited = text.find(site->Url("/a.html"));
    ASSERT_NE(words, std::string::npos) << text;
    ASSERT_NE(cited, std::string::npos) << text;
    EXPECT_EQ(where == 1, cited < words) << text;
    // The first page begins with its header line: the page's title.
    const size_t first = text.find_first_not_of(" \n\f");
    EXPECT_EQ(text.substr(first, text.find('\n', first) - first), "a.html") << text;
  }
  sets.SetInt(TAppSets::kAddCI, 0);
}

// The header and footer are on every page, each apart from the content:
// the words' boxes on each page, read back from the PDF, keep the header
// (the title) above the page's text and the footer (the address and the
// date) below it.
TEST_F(BatchWindowsE2E, APrintedLongPageHasItsHeaderAndFooterOnEveryPage) {
  const int32_t folder = NewFolder(kDataCatId, u"Long prints");
  std::string body;
  for (int i = 0; i < 120; ++i)
    body += "<p>paragraph" + std::to_string(i) + " of the long stored page</p>";
  const int32_t item = StorePage(folder, "/long.html", body);
  ASSERT_NE(item, 0);
  const std::string pdf = shots + "/print-long.pdf";
  TSettings sets(session->srv.get());
  sets.SetStr(TAppSets::kPRToFile, Utf8ToWide(pdf));
  sets.SetInt(TAppSets::kAddCI, 0);
  const auto run = Run("zqls", {"-p", std::to_string(folder), std::to_string(item)});
  EXPECT_EQ(run.status, 0) << run.err;
  struct TWord {
    std::string text;
    double top = 0, bottom = 0;
  };
  std::vector<std::vector<TWord>> pages;
  const std::string boxes = pdf + ".html";
  ASSERT_EQ(
      platform::testing::RunChild({.argv = {"/usr/bin/env", "pdftotext", "-bbox", pdf, boxes}})
          .status,
      0);
  const std::string html = ReadAll(boxes);
  const std::regex word(
      R"re(<page |<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
       ++it) {
    if ((*it)[0].str() == "<page ")
      pages.emplace_back();
    else if (!pages.empty())
      pages.back().push_back(
          {(*it)[3].str(), std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  }
  ASSERT_GE(pages.size(), 2u) << html;
  int paragraphs = 0;
  for (size_t page = 0; page < pages.size(); ++page) {
    const std::vector<TWord>& words = pages[page];
    double header = -1, footer = -1, first = 1e9, last = -1;
    for (const TWord& w : words) {
      if (w.text == "long.html") header = w.bottom;
      if (w.text == site->Url("/long.html")) footer = w.top;
      if (w.text.starts_with("paragraph")) {
        ++paragraphs;
        first = std::min(first, w.top);
        last = std::max(last, w.bottom);
      }
    }
    SCOPED_TRACE("page " + std::to_string(page + 1));
    ASSERT_GE(header, 0);
    ASSERT_GE(footer, 0);
    ASSERT_GE(last, 0);
    EXPECT_LT(header, first);
    EXPECT_GT(footer, last);
  }
  // Every paragraph printed once: none hidden, none cut in two.
  EXPECT_EQ(paragraphs, 120);
}

TEST_F(BatchWindowsE2E, APrintListSkipsBookmarksPrintsThePagesAndOnlyTheProductsOwnGoes) {
  const int32_t folder = NewFolder(kDataCatId, u"Print list");
  const int32_t first = StorePage(folder, "/b.html", "<p>first listed page</p>");
  const int32_t second = StorePage(folder, "/c.html", "<p>second listed page</p>");
  int32_t mark = 0;
  TItemData bookmark;
  bookmark.ItemType = sorvane::itBookmark;
  bookmark.MetaData.title = u"A mark";
  bookmark.MetaData.url = Utf8ToWide(site->Url("/a.html"));
  {
    const std::set<int32_t> before = Ids(folder);
    session->srv->SaveBookmark(folder, bookmark, false);
    for (int i = 0; i < 100 && mark == 0; ++i) {
      for (int32_t id : Ids(folder))
        if (!before.contains(id)) mark = id;
      std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_NE(first * second * mark, 0);
  const std::string out = shots + "/list";
  fs::remove_all(out);
  TSettings(session->srv.get()).SetStr(TAppSets::kPRToFile, Utf8ToWide(out));
  const std::string f = std::to_string(folder);
  const std::string lines = f + " " + std::to_string(first) + "\r\n" + f + " " +
                            std::to_string(mark) + "\r\n" + f + " " + std::to_string(second) +
                            "\r\n";
  // As the product hands a list over: written into its temporary folder.
  const std::string list = WideToUtf8(MakeTempFileName());
  std::ofstream(list, std::ios::binary) << lines;
  const auto run = Run("zqls", {"-pm", list});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(list));
  // A list of the user's is read and kept.
  const std::string users = Write("lists/print.txt", lines);
  EXPECT_EQ(Run("zqls", {"-pm", users}).status, 0);
  EXPECT_TRUE(fs::exists(users));
  std::vector<std::string> printed;
  for (const auto& entry : fs::directory_iterator(out)) printed.push_back(entry.path().filename());
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, (std::vector<std::string>{f + "-" + std::to_string(first) + ".pdf",
                                               f + "-" + std::to_string(second) + ".pdf"}));
  EXPECT_NE(PdfText(out + "/" + f + "-" + std::to_string(second) + ".pdf").find("second listed"),
            std::string::npos);
}

TEST_F(BatchWindowsE2E, TheEditorOpensThePageEditableAndSavesABoldEdit) {
  const int32_t folder = NewFolder(kDataCatId, u"Edits");
  const int32_t item = StorePage(folder, "/b.html", "<p id=words>words to make bold</p>");
  ASSERT_NE(item, 0);
  const auto date = [&] {
    const std::unique_ptr<TJSONData> record = session->srv->GetItem({folder, item});
    return record ? record->GetDate(u"date") : TDateTime(0);
  };
  const TDateTime stored_at = date();
  EXPECT_NE(stored_at, 0);
  // The new version's date is a later second.
  std::this_thread::sleep_for(1100ms);
  platform::browser::testing::ZqwebProcess editor;
  ASSERT_TRUE(editor.Start(session->home.root() + "/program/zqed",
                           {"--control", std::to_string(folder), std::to_string(item),
                            WideToUtf8(session->srv->GetCats().BaseId)},
                           session->home.root() + "/zqed.log"));
  ASSERT_TRUE(editor.WaitForOutput("zqed: editable " + site->Url("/b.html"), 60s))
      << editor.Output();
  const auto command = [&editor](const std::string& line, const std::string& answer) {
    const size_t from = editor.Output().size();
    editor.Send(line);
    return editor.WaitForOutput(answer, 30s, from);
  };
  EXPECT_TRUE(command("select-all", "zqed: select-all ok"));
  EXPECT_TRUE(command("bold", "zqed: bold ok"));
  EXPECT_TRUE(command("state", "zqed: design mode on"));
  EXPECT_TRUE(command("shot " + shots + "/editor.png", "zqed: shot"));
  EXPECT_TRUE(command("save", "zqed: saved 1")) << editor.Output();
  EXPECT_TRUE(command("close", "zqed: close ok"));
  // The editor ends by itself once its window has closed: it is left for
  // its parent to collect before it is asked to stop.
  EXPECT_TRUE(Ended(editor.pid()));
  EXPECT_EQ(editor.Stop(30s), 0) << editor.Output();
  std::string stored;
  for (int i = 0; i < 100; ++i) {
    const std::unique_ptr<TItemData> data = session->srv->GetItemData({folder, item});
    stored = data ? data->content.MainFile.data : "";
    if (stored.find("<b>") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(stored.find("<b>words to make bold</b>"), std::string::npos) << stored;
  // A new version of the same item, not a new item.
  EXPECT_EQ(Ids(folder), std::set<int32_t>{item});
  EXPECT_GT(date(), stored_at);
}

// The editor driven through its menus: a picture of the item goes into the
// page and is kept by the save, the preview opens, the bars' choices and a
// customised layout come back in the next editor, Reset brings the design
// back, and leaving an edited page asks first.
TEST_F(BatchWindowsE2E, TheEditorsMenusInsertAPictureAndKeepTheBarsAsTheUserLeftThem) {
  static const std::string kPicture(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
      "\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63"
      "\xf8\xcf\xc0\x00\x44\x0c\x10\x0a\x00\x1f\xee\x03\xfd\x8b\x5f\x14\xd4\x00\x00\x00\x00\x49"
      "\x45\x4e\x44\xae\x42\x60\x82",
      73);
  const std::string picture_url = site->Url("/kept/red.png");
  TItemContentFile picture;
  picture.url = Utf8ToWide(picture_url);
  picture.mime = u"image/png";
  picture.data = kPicture;
  const int32_t folder = NewFolder(kDataCatId, u"Editor menus");
  const int32_t item =
      StorePage(folder, "/pictured.html", "<p id=words>words before the picture</p>", {picture});
  ASSERT_NE(item, 0);
  const std::vector<std::string> arguments = {"--control", std::to_string(folder),
                                              std::to_string(item),
                                              WideToUtf8(session->srv->GetCats().BaseId)};
  const std::string editable = "zqed: editable " + site->Url("/pictured.html");
  const std::string design_standard =
      "tbSave,|,tbPrint,|,tbCut,tbCopy,tbPaste,|,tbUndo,tbRedo,|,tbHyperlink,tbPicture,tbHLine,"
      "tbDate,tbTime,tbAddress,|,tbFind,|,tbShowMarks";
  const std::string moved_standard =
      "tbPrint,tbSave,|,tbCut,tbCopy,tbPaste,|,tbUndo,tbRedo,|,tbHyperlink,tbPicture,tbHLine,"
      "tbDate,tbTime,tbAddress,|,tbFind,|,tbShowMarks";
  {
    platform::browser::testing::ZqwebProcess editor;
    ASSERT_TRUE(editor.Start(session->home.root() + "/program/zqed", arguments,
                             session->home.root() + "/zqed-menus.log"));
    ASSERT_TRUE(editor.WaitForOutput(editable, 60s)) << editor.Output();
    const auto command = [&editor](const std::string& line, const std::string& answer) {
      const size_t from = editor.Output().size();
      editor.Send(line);
      return editor.WaitForOutput(answer, 30s, from);
    };
    const auto answer_of = [&editor](const std::string& line, const std::string& end) {
      const size_t from = editor.Output().size();
      editor.Send(line);
      editor.WaitForOutput(end, 30s, from);
      return editor.Output().substr(from);
    };
    EXPECT_TRUE(command("select before", "zqed: select ok"));
    // Insert -> Picture offers the item's stored pictures.
    EXPECT_TRUE(command("pick subInsert|tbPicture", "zqed: pick ok"));
    const std::string dialog = answer_of("controls dlgPicture", "zqed: controls end");
    EXPECT_NE(dialog.find("control QComboBox cbPicture \"" + picture_url + "\""), std::string::npos)
        << dialog;
    EXPECT_TRUE(command("click-control btnOK", "zqed: click-control ok"));
    EXPECT_NE(answer_of("page", "zqed: page").find("<img src=\\\"" + picture_url + "\\\">"),
              std::string::npos)
        << editor.Output();
    EXPECT_TRUE(command("pick subFile|tbSave", "zqed: pick ok"));
    std::string stored;
    bool picture_kept = false;
    for (int i = 0; i < 100 && !picture_kept; ++i) {
      const std::unique_ptr<TItemData> data = session->srv->GetItemData({folder, item});
      stored = data ? data->content.MainFile.data : "";
      if (data && stored.find("<img") != std::string::npos)
        for (const TItemContentFile& file : data->content.files)
          picture_kept = picture_kept || (file.url == picture.url && file.data == kPicture);
      if (!picture_kept) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(picture_kept) << stored;
    EXPECT_NE(stored.find(picture_url), std::string::npos) << stored;
    EXPECT_EQ(Ids(folder), std::set<int32_t>{item});

    // The preview opens over the editor once the engine has drawn the page
    // (on a busy machine far later than a window opens); Escape closes it.
    const auto preview_shows = [&](const std::string& wanted, bool shown) {
      for (int i = 0; i < 900; ++i) {
        if ((answer_of("controls dlgPrintPreview", "zqed: controls end").find(wanted) !=
             std::string::npos) == shown)
          return true;
        std::this_thread::sleep_for(100ms);
      }
      return false;
    };
    EXPECT_TRUE(command("pick subFile|tbPrintPreview", "zqed: preview open"));
    EXPECT_TRUE(preview_shows("window QPrintPreviewDialog dlgPrintPreview", true));
    EXPECT_TRUE(preview_shows(" \"/ 1\"", true)) << editor.Output();
    EXPECT_TRUE(command("key Escape", "zqed: key ok"));
    EXPECT_TRUE(preview_shows("window ", false));

    // The View entries hide a bar and the status bar; Customize moves Save
    // after Print.
    EXPECT_TRUE(command("pick subView|tbToolbars|tbFormattingButtons", "zqed: pick ok"));
    EXPECT_TRUE(command("pick subView|tbStatusBar", "zqed: pick ok"));
    EXPECT_TRUE(command("bar barFormatting", "zqed: bar barFormatting 0 "));
    EXPECT_TRUE(command("pick subView|tbToolbars|tbCustomize", "zqed: pick ok"));
    EXPECT_TRUE(command("click-control lbCurrent", "zqed: click-control ok"));
    EXPECT_TRUE(command("key Home", "zqed: key ok"));
    EXPECT_TRUE(command("click-control btnDown", "zqed: click-control ok"));
    EXPECT_TRUE(command("click-control btnDown", "zqed: click-control ok"));
    EXPECT_TRUE(command("click-control btnOK", "zqed: click-control ok"));
    EXPECT_TRUE(command("bar barStandard", "zqed: bar barStandard 1 " + moved_standard + "\n"))
        << editor.Output();
    EXPECT_TRUE(command("pick subFile|tbExit", "zqed: pick ok"));
    EXPECT_TRUE(Ended(editor.pid())) << editor.Output();
    EXPECT_EQ(editor.Stop(30s), 0) << editor.Output();
  }
  {
    platform::browser::testing::ZqwebProcess editor;
    ASSERT_TRUE(editor.Start(session->home.root() + "/program/zqed", arguments,
                             session->home.root() + "/zqed-menus-2.log"));
    ASSERT_TRUE(editor.WaitForOutput(editable, 60s)) << editor.Output();
    const auto command = [&editor](const std::string& line, const std::string& answer) {
      const size_t from = editor.Output().size();
      editor.Send(line);
      return editor.WaitForOutput(answer, 30s, from);
    };
    const auto answer_of = [&editor](const std::string& line, const std::string& end) {
      const size_t from = editor.Output().size();
      editor.Send(line);
      editor.WaitForOutput(end, 30s, from);
      return editor.Output().substr(from);
    };
    EXPECT_TRUE(command("bar barStandard", "zqed: bar barStandard 1 " + moved_standard + "\n"))
        << editor.Output();
    EXPECT_TRUE(command("bar barFormatting", "zqed: bar barFormatting 0 "));
    EXPECT_EQ(answer_of("controls ZQEditorDlg", "zqed: controls end").find(" StatusBar "),
              std::string::npos);
    EXPECT_TRUE(command("pick subView|tbToolbars|tbCustomize", "zqed: pick ok"));
    EXPECT_TRUE(command("click-control btnReset", "zqed: click-control ok"));
    EXPECT_TRUE(command("click-control btnOK", "zqed: click-control ok"));
    EXPECT_TRUE(command("bar barStandard", "zqed: bar barStandard 1 " + design_standard + "\n"))
        << editor.Output();
    EXPECT_TRUE(command("pick subView|tbToolbars|tbFormattingButtons", "zqed: pick ok"));
    EXPECT_TRUE(command("pick subView|tbStatusBar", "zqed: pick ok"));
    EXPECT_TRUE(command("bar barFormatting", "zqed: bar barFormatting 1 "));
    // An edit not saved: leaving asks in the library's message form; No
    // leaves the stored page as it was.
    EXPECT_TRUE(command("select words", "zqed: select ok"));
    EXPECT_TRUE(command("pick subFormat|tbBold", "zqed: pick ok"));
    EXPECT_TRUE(command("pick subFile|tbExit", "zqed: pick ok"));
    bool asked = false;
    for (int i = 0; i < 50 && !asked; ++i) {
      asked =
          answer_of("controls MessForm", "zqed: controls end").find("window ") != std::string::npos;
      if (!asked) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(asked) << editor.Output();
    EXPECT_TRUE(command("click-control No", "zqed: click-control ok"));
    EXPECT_TRUE(Ended(editor.pid())) << editor.Output();
    EXPECT_EQ(editor.Stop(30s), 0) << editor.Output();
  }
  const std::unique_ptr<TItemData> data = session->srv->GetItemData({folder, item});
  ASSERT_TRUE(data);
  EXPECT_EQ(data->content.MainFile.data.find("<b>"), std::string::npos);
}

TEST_F(BatchWindowsE2E, InvalidCommandLinesShowNothingAndEnd) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"zqed", {"1", "x", session->base}},
      {"zqed", {"1", "2"}},
      {"zqls", {"-d", "2"}},
      {"zqls", {"-pm"}},
      {"zqls", {"-p", "2"}},
  };
  // The windows note their first show in a folder of this test's own.
  const std::string noted = shots + "/invalid";
  fs::remove_all(noted);
  fs::create_directories(noted);
  setenv("SORVANE_WINDOW_SHOTS", noted.c_str(), 1);
  for (const auto& [program, arguments] : runs) {
    const auto run = Run(program, arguments);
    EXPECT_EQ(run.status, 0) << program << " " << arguments.size();
    EXPECT_FALSE(run.timed_out) << program;
  }
  EXPECT_FALSE(fs::exists(noted + "/shown.txt")) << ReadAll(noted + "/shown.txt");
  // A valid command with nothing to load shows its window and ends; a list
  // of the user's stays, one the product wrote into its temporary folder
  // for the loader goes.
  const std::string list = Write("lists/empty.txt", "");
  const auto run = Run("zqls", {"-dm", list});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(fs::exists(list));
  EXPECT_EQ(ReadAll(noted + "/shown.txt"), "URLSaveForm\n");
  const std::string own = WideToUtf8(MakeTempFileName());
  ASSERT_FALSE(own.empty());
  const auto own_run = Run("zqls", {"-dm", own});
  EXPECT_EQ(own_run.status, 0);
  EXPECT_FALSE(fs::exists(own));
  // The same name outside the temporary folder is not the product's.
  const std::string lookalike = Write("lists/" + fs::path(own).filename().string(), "");
  EXPECT_EQ(Run("zqls", {"-dm", lookalike}).status, 0);
  EXPECT_TRUE(fs::exists(lookalike));
  setenv("SORVANE_WINDOW_SHOTS", shots.c_str(), 1);
}

}  // namespace
}  // namespace sorvane::client
