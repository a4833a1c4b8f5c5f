// The toolbar's save of a page in zqweb, driven as the tests drive it
// (zqweb --control, offscreen, the built library beside it, the real
// zqserv, a local test site): from the click on the toolbar's Save to the
// item listed by the server, against the server's own savepage of the same
// item (read back from the base) until listed plus the engine's snapshot of
// the same page (the same engine, offscreen in this process, through the
// same DevTools snapshot zqweb takes), in rounds, each on a page of its
// own. Aim: at most 2. The item saved again must hold the same files.
//
// toolbar_save [rounds]   (5 by default)
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/figure_rows.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/browser/devtools_channel.h"
#include "platform/browser/page_snapshots.h"
#include "platform/tests/support/temp_home.h"
#include "support/test_http_server.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::browser::testing::TestHttpServer;
using platform::browser::testing::ZqwebProcess;
constexpr int kSheets = 6;
constexpr int kPictures = 14;
// The toolbar's Save command.
constexpr char kSaveButton[] = "band-click 382";

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Page k of the site: text, style sheets and pictures, about 120 KB.
void AddPage(TestHttpServer& site, int k, const std::string& picture) {
  const std::string folder = "/p" + std::to_string(k) + "/";
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page " +
                     std::to_string(k) + "</title>";
  for (int s = 0; s < kSheets; ++s) {
    const std::string name = "s" + std::to_string(s) + ".css";
    html += "<link rel=\"stylesheet\" href=\"" + name + "\">";
    std::string css;
    for (int rule = 0; css.size() < 5000; ++rule)
      css += ".r" + std::to_string(s) + "-" + std::to_string(rule) +
             " { margin: " + std::to_string(rule % 9) + "px }\n";
    site.AddPage(folder + name, css, "text/css");
  }
  html += "</head><body>";
  std::mt19937 gen(static_cast<unsigned>(k));
  for (int p = 0; p < kPictures; ++p) {
    const std::string name = "i" + std::to_string(p) + ".png";
    html += "<p>Paragraph " + std::to_string(p) + " of the page, with words that a reader " +
            "reads.</p><img src=\"" + name + "\" width=\"40\" height=\"40\">";
    site.AddPage(folder + name, picture, "image/png");
  }
  while (html.size() < 40000) html += "<p>More text " + std::to_string(gen()) + "</p>";
  site.AddPage(folder + "index.html", html + "</body></html>");
}

class TDriver {
 public:
  explicit TDriver(ZqwebProcess& zqweb) : zqweb_(zqweb) {}
  bool Command(const std::string& line, const std::string& answer) {
    const size_t from = zqweb_.Output().size();
    return zqweb_.Send(line) && zqweb_.WaitForOutput(answer, 60s, from);
  }

 private:
  ZqwebProcess& zqweb_;
};

// The items of the base's default folder, asked for until there are count
// of them (without a pause: the server answers a list only after the save
// queued before it); false when they don't come within a minute.
bool WaitForItems(client::TSrvConn& srv, int32_t count) {
  const auto end = Clock::now() + 60s;
  while (Clock::now() < end) {
    std::unique_ptr<TJSONData> items = srv.GetItems(client::kDataCatId);
    if (items && items->count() >= count) return true;
  }
  return false;
}

// The newest item of the default folder.
int32_t NewestItem(client::TSrvConn& srv) {
  int32_t newest = 0;
  std::unique_ptr<TJSONData> items = srv.GetItems(client::kDataCatId);
  for (int32_t i = 0; items && i < items->count(); ++i) {
    TItemId id;
    JSONGetItemId(*items->GetObject(i), u"itemId", id);
    newest = std::max(newest, id.id);
  }
  return newest;
}

// The engine of this process: a page shown in a view as zqweb's tab is (a
// page not shown runs its timers late), and the snapshot zqweb takes of it.
class TEngine {
 public:
  TEngine()
      : profile_(QStringLiteral("bench")),
        channel_(&profile_),
        page_(&profile_),
        snapshots_(channel_, [this](platform::browser::TabId) { return &page_; }) {
    view_.setPage(&page_);
    view_.resize(1024, 768);
    view_.show();
  }
  ~TEngine() { view_.setPage(nullptr); }
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;
  bool Ready() { return channel_.WaitReady(20s); }
  bool Load(const std::string& url) {
    QEventLoop loop;
    bool loaded = false;
    auto connection = QObject::connect(&page_, &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
      loaded = ok;
      loop.quit();
    });
    QTimer::singleShot(30s, &loop, &QEventLoop::quit);
    page_.load(QUrl(QString::fromStdString(url)));
    loop.exec();
    QObject::disconnect(connection);
    return loaded;
  }
  // The milliseconds of one snapshot of the page; negative when it fails.
  double SnapshotMs() {
    std::string error;
    const auto start = Clock::now();
    const auto snapshot = snapshots_.Snapshot(1, &error);
    const double ms = Ms(start);
    if (!snapshot) std::fprintf(stderr, "the engine's snapshot failed: %s\n", error.c_str());
    return snapshot ? ms : -1;
  }

 private:
  QWebEngineProfile profile_;
  platform::browser::TDevToolsChannel channel_;
  QWebEnginePage page_;
  platform::browser::TPageSnapshots snapshots_;
  QWebEngineView view_;
};

bool SameFiles(const TItemContent& a, const TItemContent& b) {
  if (a.MainFile.data != b.MainFile.data || a.files.size() != b.files.size()) return false;
  for (size_t i = 0; i < a.files.size(); ++i)
    if (a.files[i].url != b.files[i].url || a.files[i].data != b.files[i].data) return false;
  return true;
}

int Run(const platform::testing::TempHome& home, int rounds) {
  TEngine engine;
  if (!engine.Ready()) {
    std::fprintf(stderr, "no DevTools channel in this process\n");
    return 1;
  }
  client::testing::TZqservProcess server;
  if (!server.Start()) return 1;
  client::TSrvConn srv(0, u"");
  int32_t res = -1;
  std::u16string made;
  if (!srv.NewBase(Utf8ToWide(home.root() + "/Base"), res, made)) return 1;
  client::TSettings(&srv).SetBool(TAppSets::kFirstRun, false);
  client::TSettings(&srv).SetBool(TAppSets::kWOSSave, false);
  TestHttpServer site(4);
  const std::string picture =
      ReadFile(std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures/pages/dot.png");
  // One page more than the rounds: the first save is not counted.
  for (int k = 0; k <= rounds; ++k) AddPage(site, k, picture);
  const std::string program = home.root() + "/program";
  mkdir(program.c_str(), 0700);
  using platform::browser::testing::CopyFile;
  if (picture.empty() || !CopyFile(platform::browser::testing::ZqwebBinary(), program + "/zqweb") ||
      !CopyFile(SORVANE_LIBRARY_PATH, program + "/libsorvane.so"))
    return 1;
  ZqwebProcess zqweb;
  if (!zqweb.Start(program + "/zqweb", {"--control", "about:blank"}, home.root() + "/zqweb.log") ||
      !zqweb.WaitForOutput("zqweb: loaded about:blank", 60s)) {
    std::fprintf(stderr, "zqweb did not start:\n%s\n", zqweb.Output().c_str());
    return 1;
  }
  TDriver driver(zqweb);
  std::vector<double> saves, own, snapshots;
  int failed = 0;
  int32_t count = 0;
  for (int k = 0; k <= rounds && failed == 0; ++k) {
    const std::string url = site.Url("/p" + std::to_string(k) + "/index.html");
    if (!driver.Command("load " + url, "zqweb: loaded " + url)) {
      ++failed;
      break;
    }
    const size_t from = zqweb.Output().size();
    const auto click = Clock::now();
    if (!zqweb.Send(kSaveButton) || !WaitForItems(srv, count + 1)) {
      std::fprintf(stderr, "the toolbar's save of page %d was not listed\n", k);
      ++failed;
      break;
    }
    const double whole = Ms(click);
    ++count;
    // The notice of the folder it went to is answered.
    if (!zqweb.WaitForOutput("zqweb: information The following page was saved", 60s, from) ||
        !driver.Command("modal-press OK", "zqweb: modal-press ok")) {
      std::fprintf(stderr, "no notice of the save:\n%s\n", zqweb.Output().substr(from).c_str());
      ++failed;
      break;
    }
    // The same item saved by the server's own savepage.
    const TItemId saved = TItemId::Create(client::kDataCatId, NewestItem(srv));
    std::unique_ptr<TItemData> data = srv.GetItemData(saved);
    if (!data) {
      ++failed;
      break;
    }
    const auto start = Clock::now();
    srv.SavePage(client::kDataCatId, *data, false);
    if (!WaitForItems(srv, count + 1)) {
      ++failed;
      break;
    }
    const double again = Ms(start);
    ++count;
    const std::unique_ptr<TItemContent> first = srv.GetItemContent(saved);
    const std::unique_ptr<TItemContent> second =
        srv.GetItemContent(TItemId::Create(client::kDataCatId, NewestItem(srv)));
    if (!first || !second || !SameFiles(*first, *second)) {
      std::fprintf(stderr, "the item saved again holds other files\n");
      ++failed;
      break;
    }
    // The engine's snapshot of the same page.
    const double snapshot = engine.Load(url) ? engine.SnapshotMs() : -1;
    if (snapshot < 0) {
      ++failed;
      break;
    }
    if (k == 0) {
      std::printf(
          "first save (not counted): toolbar %.1f ms, savepage %.1f ms, snapshot %.1f ms; "
          "%zu files\n",
          whole, again, snapshot, first->files.size() + 1);
      continue;
    }
    saves.push_back(whole);
    own.push_back(again);
    snapshots.push_back(snapshot);
  }
  if (zqweb.Stop(15s) != 0) ++failed;
  server.Stop();
  client::testing::StopPipeServer();
  if (failed != 0 || saves.empty()) return 2;
  std::printf("medians: toolbar save %.1f ms, savepage %.1f ms, the engine's snapshot %.1f ms\n",
              Median(saves), Median(own), Median(snapshots));
  std::vector<double> references;
  for (size_t i = 0; i < own.size(); ++i) references.push_back(own[i] + snapshots[i]);
  bench::PrintRow("toolbar save p50 in zqweb, click to listed (ref: savepage + snapshot)",
                  Median(saves), Median(references), "ms", 2.0);
  return 0;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  sorvane::platform::testing::TempHome home;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // Nothing of the network, here and in zqweb: the engines' requests beyond
  // the loopback go to a closed port.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--proxy-server=http://127.0.0.1:9", 1);
  QApplication app(argc, argv);
  return sorvane::Run(home, rounds);
}
