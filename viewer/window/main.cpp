// zqview: shows the archive appended to its own file. Every request of its
// view is answered from the archive while archive content is shown; the
// http and https requests pass the request interception service, the
// "qdzq:" ones the scheme router. It needs neither the server nor the
// library. SIGTERM and SIGINT close the window in order.

#include <QApplication>
#include <QSocketNotifier>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlScheme>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/browser/browser_host_registry.h"
#include "platform/browser/devtools_channel.h"
#include "platform/browser/quit_signals.h"
#include "platform/browser/request_interception.h"
#include "platform/browser/scheme_router.h"
#include "viewer/viewer_helpers.h"
#include "viewer/viewer_protocol.h"
#include "viewer/window/viewer_driver.h"
#include "viewer/window/viewer_window.h"

namespace {

using namespace sorvane::viewer;
using namespace sorvane::platform::browser;
using namespace std::chrono_literals;

// Archived pages are loaded from an opaque scheme and still refer to their
// web addresses: the scheme is not declared secure, so that their http
// style sheets and frames are not refused as mixed content.
void DeclareViewerScheme() {
  QWebEngineUrlScheme scheme(kOwnScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  scheme.setFlags(QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void LogRequest(const char* kind, const std::string& url, const TArchiveAnswer& answer) {
  if (answer.found) {
    qInfo("zqview: served %s %s from %s as %s, %zu bytes", kind, url.c_str(), answer.member.c_str(),
          answer.mime.empty() ? "-" : answer.mime.c_str(), answer.body.size());
  } else {
    qInfo("zqview: refused %s %s", kind, url.c_str());
  }
}

// Without the request interception the archive's web addresses would reach
// the network: every web request is then refused while the archive is
// shown.
class TBlockWeb : public QWebEngineUrlRequestInterceptor {
 public:
  explicit TBlockWeb(const TViewTable& table) : table_(table) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    std::shared_lock<std::shared_mutex> hold(table_.lock);
    if (table_.archive_shown) info.block(true);
  }

 private:
  const TViewTable& table_;
};

int Run(int argc, char** argv) {
  DeclareViewerScheme();
  QApplication::setOrganizationName(QStringLiteral("Varnholt"));
  QApplication::setApplicationName(QStringLiteral("zqview"));
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  TViewerArchive archive;
  TViewTable table;
  TArchiveServer server(archive, table);
  const TRequestLog log = DriverWanted() ? LogRequest : nullptr;

  // Off the record: the viewer leaves nothing of what it shows on disk.
  QWebEngineProfile profile;
  TBrowserHostRegistry registry("zqview", {kOwnScheme});
  registry.RegisterSchemeHandler(kOwnScheme, std::make_shared<TQDZQProtocol>(server, log));
  TSchemeRouter router(registry);
  profile.installUrlSchemeHandler(kOwnScheme, &router);
  TDevToolsChannel channel(&profile);
  TRequestInterception session(channel);
  const auto web = std::make_shared<TWebProtocol>(server, log);
  TBlockWeb block(table);
  bool intercepting = channel.WaitReady(20s);
  if (intercepting) {
    session.Start();
    session.RegisterNameSpace(web);
  }

  auto window = std::make_unique<TViewerWindow>(&profile, archive, table);
  const auto quit = WatchQuitSignals();
  if (quit)
    QObject::connect(quit.get(), &QSocketNotifier::activated, window.get(), &QWidget::close);
  QObject::connect(
      window->view()->page(), &QWebEnginePage::loadFinished, window.get(), [&](bool ok) {
        qInfo("zqview: loaded%s %s", ok ? "" : " (failed)",
              RestoreViewerAddress(window->view()->url().toString(QUrl::FullyEncoded).toStdString(),
                                   archive.cats())
                  .c_str());
      });
  if (DriverWanted()) new TViewerDriver(*window);
  window->show();
  if (intercepting && !session.WaitForTabs(1, 10s)) intercepting = false;
  if (!intercepting) {
    qWarning("zqview: no request interception: web addresses of the archive are refused");
    profile.setUrlRequestInterceptor(&block);
  }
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
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    fprintf(stderr, "zqview: %s\n", error.what());
  } catch (...) {
    fprintf(stderr, "zqview: unexpected failure\n");
  }
  return 1;
}
