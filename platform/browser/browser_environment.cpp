#include "platform/browser/browser_environment.h"

#include <QDir>
#include <QLoggingCategory>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/browser/browser_host_registry.h"
#include "platform/browser/devtools_channel.h"
#include "platform/browser/host_registry.h"
#include "platform/browser/own_scheme.h"
#include "platform/browser/page_snapshots.h"
#include "platform/browser/request_interception.h"
#include "platform/browser/scheme_router.h"

namespace sorvane::platform::browser {
namespace {

TBrowserEnvironment* current = nullptr;

// The receiver of tasks from other threads, made and ended with the
// environment on the main thread; posting holds the lock, so it cannot go
// while a task is queued to it (its queued tasks go with it).
struct THostThread {
  std::mutex lock;
  std::unique_ptr<QObject> receiver;
};

THostThread& HostThread() {
  // Never freed: other threads may post until the process ends.
  static THostThread* host = new THostThread;
  return *host;
}

// The engine tells its start-up parameters at info level on every start;
// the user's own logging rules (QT_LOGGING_RULES) still win.
std::unique_ptr<QWebEngineProfile> QuietProfile(const std::string& name) {
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  return std::make_unique<QWebEngineProfile>(QString::fromStdString(name));
}

}  // namespace

struct TBrowserEnvironment::TPages {
  std::map<uint64_t, QWebEnginePage*> byTab;
};

TBrowserEnvironment::TBrowserEnvironment(const std::string& host_name,
                                         const std::string& profile_name)
    : registry_(
          std::make_unique<TBrowserHostRegistry>(host_name, std::set<std::string>{kOwnScheme})),
      router_(std::make_unique<TSchemeRouter>(*registry_)),
      file_guard_(std::make_unique<TOwnSchemeFileGuard>()),
      profile_(QuietProfile(profile_name)),
      pages_(std::make_unique<TPages>()) {
  if (current != nullptr) throw std::logic_error("a second browser environment in one process");
  profile_->installUrlSchemeHandler(kOwnScheme, router_.get());
  profile_->setUrlRequestInterceptor(file_guard_.get());
  // A PDF is shown in the tab, by the engine's own viewer, as the page it
  // is; without it the engine only offers it as a download.
  profile_->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  profile_->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
  // What a tab cannot show is kept as a browser keeps it: in the user's
  // download folder, under a name no file there has yet (the engine adds a
  // number). The page cache had it before: a PDF among them goes to
  // AutoSave from there.
  QObject::connect(profile_.get(), &QWebEngineProfile::downloadRequested, profile_.get(),
                   [host_name](QWebEngineDownloadRequest* download) {
                     QObject::connect(
                         download, &QWebEngineDownloadRequest::isFinishedChanged, download,
                         [download, host_name] {
                           if (!download->isFinished()) return;
                           const QByteArray file = QDir(download->downloadDirectory())
                                                       .filePath(download->downloadFileName())
                                                       .toLocal8Bit();
                           if (download->state() == QWebEngineDownloadRequest::DownloadCompleted)
                             qInfo("%s: downloaded %s", host_name.c_str(), file.constData());
                           else
                             qWarning("%s: the download to %s failed: %s", host_name.c_str(),
                                      file.constData(),
                                      download->interruptReasonString().toLocal8Bit().constData());
                         });
                     QDir().mkpath(download->downloadDirectory());
                     download->accept();
                   });
  // Every tab's requests pass the protocol layer: the session exists before
  // the library registers its handler with it.
  channel_ = std::make_unique<TDevToolsChannel>(profile_.get());
  session_ = std::make_unique<TRequestInterception>(*channel_);
  if (channel_->WaitReady(std::chrono::seconds(20))) {
    session_->Start();
    intercepting_ = true;
  } else {
    qWarning("%s: no DevTools channel: pages are not cached", host_name.c_str());
  }
  snapshots_ =
      std::make_unique<TPageSnapshots>(*channel_, [this](TabId tab) { return PageOfTab(tab); });
  {
    std::lock_guard<std::mutex> guard(HostThread().lock);
    HostThread().receiver = std::make_unique<QObject>();
  }
  current = this;
}

TBrowserEnvironment::~TBrowserEnvironment() {
  {
    std::lock_guard<std::mutex> guard(HostThread().lock);
    HostThread().receiver.reset();
  }
  current = nullptr;
  router_->Stop();
  snapshots_.reset();
  session_.reset();
  channel_.reset();
  // The profile goes after its pages; the views are gone by now.
  profile_.reset();
}

void PostToHostThread(std::function<void()> task) {
  if (!task) return;
  std::lock_guard<std::mutex> guard(HostThread().lock);
  if (QObject* receiver = HostThread().receiver.get())
    QMetaObject::invokeMethod(receiver, std::move(task), Qt::QueuedConnection);
}

TBrowserEnvironment* TBrowserEnvironment::Current() {
  return current;
}

TInternetSession* TBrowserEnvironment::Session() {
  return intercepting_ ? session_.get() : nullptr;
}

TPageAccess* TBrowserEnvironment::PageAccess() {
  return intercepting_ ? snapshots_.get() : nullptr;
}

bool TBrowserEnvironment::WaitForTabs(size_t count, std::chrono::milliseconds wait) {
  return intercepting_ && session_->WaitForTabs(count, wait);
}

void TBrowserEnvironment::AddPage(uint64_t tab_id, QWebEnginePage* page) {
  pages_->byTab[tab_id] = page;
}

void TBrowserEnvironment::RemovePage(uint64_t tab_id) {
  pages_->byTab.erase(tab_id);
}

QWebEnginePage* TBrowserEnvironment::PageOfTab(uint64_t tab_id) const {
  const auto found = pages_->byTab.find(tab_id);
  return found == pages_->byTab.end() ? nullptr : found->second;
}

void TBrowserEnvironment::StopSchemeRequests() {
  router_->Stop();
}

}  // namespace sorvane::platform::browser

using sorvane::platform::browser::TBrowserEnvironment;
using sorvane::platform::browser::TInternetSession;
using sorvane::platform::browser::TPageAccess;

// What the library looks up in its process: the environment's session and
// page access, none before there is an environment or without the channel.
extern "C" __attribute__((visibility("default"))) TInternetSession* SorvaneInternetSession() {
  TBrowserEnvironment* environment = TBrowserEnvironment::Current();
  return environment ? environment->Session() : nullptr;
}

extern "C" __attribute__((visibility("default"))) TPageAccess* SorvanePageAccess() {
  TBrowserEnvironment* environment = TBrowserEnvironment::Current();
  return environment ? environment->PageAccess() : nullptr;
}
