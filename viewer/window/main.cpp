// zqview: shows the archive appended to its own file. Every request of its
// view is answered from the archive while archive content is shown; the
// http and https requests pass the request interception service, the
// "qdzq:" ones the scheme router; a request filter keeps the archive's pages
// from everything else (files, WebSockets, other schemes). It needs neither
// the server nor the library. SIGTERM and SIGINT end every event loop (an open
// dialog's too) and close the window in order.

#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <shared_mutex>
#include <string_view>

#include "platform/browser/browser_host_registry.h"
#include "platform/browser/devtools_channel.h"
#include "platform/browser/engine_profile.h"
#include "platform/browser/quit_signals.h"
#include "platform/browser/request_interception.h"
#include "platform/browser/scheme_router.h"
#include "platform/program_usage.h"
#include "viewer/viewer_helpers.h"
#include "viewer/viewer_protocol.h"
#include "viewer/window/viewer_driver_entry.h"
#include "viewer/window/viewer_window.h"

namespace {

using namespace sorvane::viewer;
using namespace sorvane::platform::browser;
using namespace std::chrono_literals;

// Whether the environment asks for the test driver.
bool DriverWanted() {
  const char* value = std::getenv("ZQVIEW_DRIVER");
  return value && std::string_view(value) == "1";
}

void LogRequest(const char* kind, const std::string& url, const TArchiveAnswer& answer) {
  if (answer.found) {
    qInfo("zqview: served %s %s from %s as %s, %zu bytes", kind, url.c_str(), answer.member.c_str(),
          answer.mime.empty() ? "-" : answer.mime.c_str(), answer.body.size());
  } else {
    qInfo("zqview: refused %s %s", kind, url.c_str());
  }
}

int Run(int argc, char** argv) {
  // Archived pages come from the own scheme and still load their web
  // addresses; the scheme gives them no access to the user's files.
  DeclareOwnScheme(TOwnScheme::ArchivedPages);
  QApplication::setOrganizationName(QStringLiteral("Varnholt"));
  QApplication::setApplicationName(QStringLiteral("zqview"));
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  TViewerArchive archive;
  TViewTable table;
  TArchiveServer server(archive, table);
  const TRequestLog log = DriverWanted() ? LogRequest : nullptr;

  // Off the record: the viewer leaves nothing of what it shows on disk.
  TEngineProfile profile;
  TBrowserHostRegistry registry("zqview", {kOwnScheme});
  registry.RegisterSchemeHandler(kOwnScheme, std::make_shared<TQDZQProtocol>(server, log));
  TSchemeRouter router(registry);
  profile.InstallOwnScheme(router);
  // Web addresses are answered from the archive once the interception runs.
  std::atomic<bool> answered{false};
  profile.RefuseRequests([&table, &answered, log](const TRequestFacts& request) {
    bool shown = false;
    {
      std::shared_lock<std::shared_mutex> hold(table.lock);
      shown = table.archive_shown;
    }
    const bool refused = RefusedByViewer(request, shown, answered);
    if (refused && log) qInfo("zqview: blocked %s", request.url.c_str());
    return refused;
  });
  TDevToolsChannel channel(profile.get());
  TRequestInterception session(channel);
  const auto web = std::make_shared<TWebProtocol>(server, log);
  bool intercepting = channel.WaitReady(20s);
  if (intercepting) {
    session.Start();
    session.RegisterNameSpace(web);
  }

  auto window = std::make_unique<TViewerWindow>(profile, archive, table);
  const auto quit = WatchQuitSignals();
  if (quit)
    QObject::connect(quit.get(), &QSocketNotifier::activated, window.get(), [&window] {
      // Every loop ends, a dialog's own (printing, a question) included.
      QCoreApplication::exit(0);
      window->close();
    });
  QObject::connect(window->view(), &TWebView::loadFinished, window.get(), [&](bool ok) {
    qInfo("zqview: loaded%s %s", ok ? "" : " (failed)",
          RestoreViewerAddress(window->view()->url().toString(QUrl::FullyEncoded).toStdString(),
                               archive.cats())
              .c_str());
  });
  if (DriverWanted()) StartDriver(*window);
  window->show();
  if (intercepting && !session.WaitForTabs(1, 10s)) intercepting = false;
  // Without the interception the archive's web addresses would reach the
  // network: the filter refuses every web request while the archive is shown.
  answered = intercepting;
  if (!intercepting)
    qWarning("zqview: no request interception: web addresses of the archive are refused");
  if (!window->Open(ProgramFile())) {
    fprintf(stderr, "zqview: no archive is appended to %s\n", ProgramFile().c_str());
    return 1;
  }
  qInfo("zqview: started");
  const int result = app.exec();
  window.reset();
  session.UnregisterNameSpace(web);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  sorvane::platform::TProgramSwitches switches;
  switches.single_dash = false;  // Qt's own options
  const int answer = sorvane::platform::AnswerUsage(
      argc, argv, "zqview", "zqview\nShows the archive appended to this program's own file.",
      switches);
  if (answer >= 0) return answer;
  // The installed program has no driver to start.
  if (DriverWanted() && !DriverBuiltIn()) return 2;
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    fprintf(stderr, "zqview: %s\n", error.what());
  } catch (...) {
    fprintf(stderr, "zqview: unexpected failure\n");
  }
  return 1;
}
