// The page cache's cost on page loads: the host browser's engine, offscreen,
// loads a local test site of 50 pages of about 30 resources each from a
// concurrent local server, without the protocol layer and with it (the
// layer registered with the request interception over the DevTools channel,
// storing every response), page by page in turn so that both meet the same
// machine load, on pages of their own so that no engine cache serves either.
// Prints the median page-load times, the added time, and the cache's bytes
// written per byte downloaded.
//   page_cache_load [pages]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>
#include <chrono>
#include <cstdio>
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

void AddSite(platform::browser::testing::TestHttpServer& server, const std::string& run,
             int pages) {
  for (int p = 0; p < pages; ++p) {
    std::string prefix = "/" + run + "/p" + std::to_string(p) + "/";
    std::string html = "<!doctype html><title>page</title>";
    for (int r = 0; r < kResources; ++r) {
      std::string name = prefix + "r" + std::to_string(r);
      std::string body(2000 + 97 * r, static_cast<char>('a' + r % 26));
      if (r % 3 == 0) {
        server.AddPage(name + ".css", ".c" + std::to_string(r) + "{color:red}/*" + body + "*/",
                       "text/css");
        html += "<link rel=stylesheet href='" + name + ".css'>";
      } else if (r % 3 == 1) {
        server.AddPage(name + ".js", "var v" + std::to_string(r) + "=1;//" + body,
                       "text/javascript");
        html += "<script src='" + name + ".js'></script>";
      } else {
        server.AddPage(name + ".txt", body, "text/plain");
        html += "<iframe src='" + name + ".txt' width=10 height=10></iframe>";
      }
      served_bytes += body.size() + 30;
    }
    server.AddPage(prefix + "index.html", html + "<p>" + std::string(4000, 'x') + "</p>");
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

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
  served_bytes /= 2;  // one run's worth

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
  auto load = [&](bool layer, const std::string& run, int p) {
    // What the layer still stores of the last page is finished first.
    if (!session.WaitIdle(10s)) fprintf(stderr, "bodies still awaited\n");
    if (layer)
      protocol::RegisterNamespaceHandlersWith(&session);
    else
      protocol::UnregisterNamespaceHandlers();
    if (!session.WaitIdle(10s)) fprintf(stderr, "patterns not answered\n");
    return LoadMs(page, QUrl(QString::fromStdString(
                            server.Url("/" + run + "/p" + std::to_string(p) + "/index.html"))));
  };
  load(false, "plain", 0);  // warm-up
  load(true, "cached", 0);
  std::vector<double> plain, cached;
  for (int p = 1; p <= pages; ++p) {
    const bool layer_first = p % 2 == 0;
    if (layer_first) cached.push_back(load(true, "cached", p));
    plain.push_back(load(false, "plain", p));
    if (!layer_first) cached.push_back(load(true, "cached", p));
  }
  session.WaitIdle(10s);
  const double a = Median(plain), b = Median(cached);
  const uint64_t written = FolderBytes(protocol::CacheFolders().process);
  printf("pages %d, resources per page %d\n", pages, kResources + 1);
  printf("median page load without the layer: %.1f ms\n", a);
  printf("median page load with the layer:    %.1f ms\n", b);
  printf("added: %.1f ms (%.1f%%); aim: under max(10%%, 20 ms)\n", b - a,
         a > 0 ? 100 * (b - a) / a : 0);
  printf("responses stored %zu, failed %zu\n", session.responses(), session.failures());
  printf("cache bytes written per byte downloaded: %.3f (%llu / %zu)\n",
         served_bytes ? double(written) / double(served_bytes) : 0.0,
         static_cast<unsigned long long>(written), served_bytes);
  protocol::UnregisterNamespaceHandlers();
  protocol::StopLayer();
  return 0;
}
