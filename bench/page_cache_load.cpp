// The page cache's cost on page loads: the host browser's engine, offscreen,
// loads a local test site of 50 pages of about 30 resources each from a
// concurrent local server, without the protocol layer and with it (the
// layer registered with the request interception over the DevTools channel,
// storing every response), and with a handler that only pauses and continues
// each response, page by page in turn so that all meet the same machine load,
// on pages of their own so that no engine cache serves any.
// Prints the median and p90 page-load times and their ratios (with / without),
// what the pause alone adds,
// checks that every response of the cached run was stored with the bytes the
// site served (exit 2 when not), and the cache's bytes written per byte
// downloaded.
//   page_cache_load [pages]   (50 pages, each its page and 30 resources)
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/protocol/page_cache.h"
#include "client/protocol/pass_through.h"
#include "client/protocol/protocol_clients.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/string_functions.h"
#include "platform/browser/devtools_channel.h"
#include "platform/browser/request_interception.h"
#include "platform/tests/support/temp_home.h"
#include "support/test_http_server.h"

namespace {

using namespace std::chrono_literals;
using namespace sorvane;
using Clock = std::chrono::steady_clock;

constexpr int kResources = 30;
size_t served_bytes = 0;
// What the site serves, by path, for the check of the stored bytes.
std::map<std::string, std::string> served;

void Serve(platform::browser::testing::TestHttpServer& server, const std::string& path,
           const std::string& body, const std::string& type) {
  server.AddPage(path, body, type);
  served[path] = body;
}

void AddSite(platform::browser::testing::TestHttpServer& server, const std::string& run,
             int pages) {
  for (int p = 0; p < pages; ++p) {
    std::string prefix = "/" + run + "/p" + std::to_string(p) + "/";
    std::string html = "<!doctype html><title>page</title>";
    for (int r = 0; r < kResources; ++r) {
      std::string name = prefix + "r" + std::to_string(r);
      std::string body(2000 + 97 * r, static_cast<char>('a' + r % 26));
      if (r % 3 == 0) {
        Serve(server, name + ".css", ".c" + std::to_string(r) + "{color:red}/*" + body + "*/",
              "text/css");
        html += "<link rel=stylesheet href='" + name + ".css'>";
      } else if (r % 3 == 1) {
        Serve(server, name + ".js", "var v" + std::to_string(r) + "=1;//" + body,
              "text/javascript");
        html += "<script src='" + name + ".js'></script>";
      } else {
        Serve(server, name + ".txt", body, "text/plain");
        html += "<iframe src='" + name + ".txt' width=10 height=10></iframe>";
      }
      served_bytes += body.size() + 30;
    }
    Serve(server, prefix + "index.html", html + "<p>" + std::string(4000, 'x') + "</p>",
          "text/html; charset=utf-8");
    served_bytes += html.size() + 4007;
  }
}

double LoadMs(QWebEnginePage& page, const QUrl& url) {
  QEventLoop loop;
  auto connection =
      QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(30s, &loop, &QEventLoop::quit);
  const auto start = Clock::now();
  page.load(url);
  loop.exec();
  QObject::disconnect(connection);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void Ratio(const char* what, double with, double without, double aim) {
  const double ratio = without > 0 ? with / without : 0;
  printf("%-44s %8.1f ms  reference (without) %8.1f ms  x%.3f  aim <= %.2f %s\n", what, with,
         without, ratio, aim, ratio <= aim ? "met" : "MISSED");
}

// Every response of the cached run's pages (the warm-up's included) against
// its stored entry; prints what is missing or differs, and the counts.
bool StoredExactly(const platform::browser::testing::TestHttpServer& server) {
  const std::u16string folder = protocol::CacheFolders().process;
  size_t checked = 0, missing = 0, differ = 0;
  for (const auto& [path, body] : served) {
    if (path.rfind("/cached/", 0) != 0) continue;
    ++checked;
    const protocol::TEntryData entry =
        protocol::FindCacheEntryData(Utf8ToWide(server.Url(path)), folder, "", 1u << 24);
    std::string bytes = entry.data;
    if (entry.found == 2) bytes = LoadFileToAnsiStr(entry.file);
    if (entry.found == 0) {
      if (++missing <= 5) fprintf(stderr, "NOT STORED: %s\n", path.c_str());
    } else if (bytes != body) {
      if (++differ <= 5)
        fprintf(stderr, "STORED BYTES DIFFER: %s (%zu stored, %zu served)\n", path.c_str(),
                bytes.size(), body.size());
    }
  }
  printf("responses checked %zu: stored byte-exact %zu, missing %zu, different %zu%s\n", checked,
         checked - missing - differ, missing, differ,
         missing + differ == 0 ? "" : "  STORED BYTES NOT EXACT");
  return checked > 0 && missing + differ == 0;
}

// Takes no response: with it registered every response is still paused and
// continued over the channel, but no body is asked for or stored. Shows how
// much of the cache's cost is the pause alone.
class TPauseOnly : public platform::browser::TNamespaceHandler {
 public:
  bool ServesRequests() override { return false; }
  std::optional<platform::browser::TServedResponse> Serve(
      const platform::browser::TInterceptedRequest&) override {
    return std::nullopt;
  }
  std::unique_ptr<platform::browser::TResponseSink> Download(
      const platform::browser::TInterceptedRequest&, const std::string&) override {
    return nullptr;
  }
};

uint64_t FolderBytes(const std::u16string& folder) {
  uint64_t total = 0;
  TFileIter iter(folder + u"*.*");
  if (!iter.IsValid()) return 0;
  do {
    const std::u16string& name = iter.fdata().cFileName;
    if (name == u"." || name == u"..") continue;
    if (iter.IsDirectory())
      total += FolderBytes(folder + name + u"/");
    else
      total += GetFileSizeOf(folder + name);
  } while (iter.FindNextFile());
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  platform::testing::TempHome home;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  QApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
  platform::browser::testing::TestHttpServer server(8);  // answers as a real server would
  AddSite(server, "plain", pages + 1);
  AddSite(server, "cached", pages + 1);
  AddSite(server, "paused", pages + 1);
  served_bytes /= 3;  // one run's worth

  QWebEngineProfile profile(QStringLiteral("bench"));
  platform::browser::TDevToolsChannel channel(&profile);
  if (!channel.WaitReady(20s)) {
    fprintf(stderr, "no DevTools channel\n");
    return 1;
  }
  protocol::StartLayer(true);
  TClientFuncs funcs{};
  funcs.Size = sizeof funcs;
  funcs.flags = QDAPP_FLAG_CACHING;
  protocol::RegisterClient(funcs);
  platform::browser::TRequestInterception session(channel);
  session.Start();
  QWebEnginePage page(&profile);
  // The engine makes a page's tab at its first load.
  LoadMs(page, QUrl(QStringLiteral("about:blank")));
  if (!session.WaitForTabs(1, 10s)) fprintf(stderr, "tab not attached\n");
  // The layer goes on and off between loads, so that both configurations
  // meet the same machine load; which of a pair goes first alternates.
  enum class TLayer { kNone, kPauseOnly, kCache };
  auto pauseOnly = std::make_shared<TPauseOnly>();
  auto load = [&](TLayer layer, const std::string& run, int p) {
    // What the layer still stores of the last page is finished first.
    if (!session.WaitIdle(10s)) fprintf(stderr, "bodies still awaited\n");
    protocol::UnregisterNamespaceHandlers();
    session.UnregisterNameSpace(pauseOnly);
    if (layer == TLayer::kCache) protocol::RegisterNamespaceHandlersWith(&session);
    if (layer == TLayer::kPauseOnly) session.RegisterNameSpace(pauseOnly);
    if (!session.WaitIdle(10s)) fprintf(stderr, "patterns not answered\n");
    return LoadMs(page, QUrl(QString::fromStdString(
                            server.Url("/" + run + "/p" + std::to_string(p) + "/index.html"))));
  };
  load(TLayer::kNone, "plain", 0);  // warm-up
  load(TLayer::kCache, "cached", 0);
  load(TLayer::kPauseOnly, "paused", 0);
  std::vector<double> plain, cached, paused;
  for (int p = 1; p <= pages; ++p) {
    // The three take turns in an order that moves on each page.
    for (int turn = 0; turn < 3; ++turn) {
      switch ((p + turn) % 3) {
        case 0:
          cached.push_back(load(TLayer::kCache, "cached", p));
          break;
        case 1:
          plain.push_back(load(TLayer::kNone, "plain", p));
          break;
        default:
          paused.push_back(load(TLayer::kPauseOnly, "paused", p));
          break;
      }
    }
  }
  session.WaitIdle(10s);
  const double a = Percentile(plain, 0.5), b = Percentile(cached, 0.5);
  const uint64_t written = FolderBytes(protocol::CacheFolders().process);
  printf("pages %d, each its page and %d resources (%d responses)\n", pages, kResources,
         kResources + 1);
  Ratio("page load p50 with the page cache", b, a, 1.05);
  Ratio("page load p90 with the page cache", Percentile(cached, 0.9), Percentile(plain, 0.9), 1.05);
  printf("added at p50: %.1f ms (%.1f%%)\n", b - a, a > 0 ? 100 * (b - a) / a : 0);
  const double c = Percentile(paused, 0.5);
  printf(
      "added at p50 by pausing and continuing alone (no body taken): %.1f ms (%.0f%% of the "
      "cache's)\n",
      c - a, b > a ? 100 * (c - a) / (b - a) : 0);
  printf("responses stored %zu, failed %zu\n", session.responses(), session.failures());
  const bool exact = StoredExactly(server);
  printf("cache bytes written per byte downloaded: %.3f (%llu / %zu)\n",
         served_bytes ? double(written) / double(served_bytes) : 0.0,
         static_cast<unsigned long long>(written), served_bytes);
  protocol::UnregisterNamespaceHandlers();
  session.UnregisterNameSpace(pauseOnly);
  protocol::StopLayer();
  return exact ? 0 : 2;
}
