/*
 * Wraps one engine view in a plain widget: calls go down to the view, its page or its tab, and
 * their signals come back up as this widget's own. The constructor takes profile, tab id and
 * registry from the process's environment, connects the signals and only then has the tab make its
 * objects. The public handlers are looked up when an event arrives, so they can be set after
 * construction. Answers of scripts and searches are guarded by a shared flag that expires on
 * destruction; print answers come through connections dropped at their first signal.
 */
#include "platform/browser/hosted_browser.h"

#include <QPrinter>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <stdexcept>

#include "platform/browser/browser_environment.h"
#include "platform/browser/browser_host_registry.h"
#include "platform/browser/browser_window.h"
#include "platform/browser/tab_host.h"

namespace sorvane::platform::browser {
namespace {

// Stands in for a new window only long enough to learn its address.
// Its page is of the browser's profile: the engine hands a new window's
// content only to a page of the same profile.
QWebEngineView* AddressCatcher(QWidget* owner, QWebEngineProfile* profile,
                               const std::function<void(const QUrl&)>& handler) {
  // The connection below keeps its own copy of the handler, so assigning new_window anew does not
  // disturb a catcher already waiting.
  auto* catcher = new QWebEngineView(owner);
  catcher->hide();
  catcher->setPage(new QWebEnginePage(profile, catcher));
  QObject::connect(catcher->page(), &QWebEnginePage::urlChanged, catcher,
                   [catcher, handler](const QUrl& url) {
                     // An empty or blank address is not yet the one wanted: for about:blank
                     // followed by a real page, the catcher waits through the first and reports
                     // the second.
                     if (url.isEmpty() || url == QUrl(QStringLiteral("about:blank"))) return;
                     if (handler) handler(url);
                     // Deleted later, because this runs inside a signal of the catcher's own page.
                     catcher->deleteLater();
                   });
  return catcher;
}

TBrowserEnvironment& Environment() {
  TBrowserEnvironment* environment = TBrowserEnvironment::Current();
  if (environment == nullptr) throw std::logic_error("a browser without its environment");
  return *environment;
}

}  // namespace

THostedBrowser::THostedBrowser(QWidget* parent) : QWidget(parent) {
  // Comes first because it throws without an environment: view_ is not set yet then, and the
  // destructor, which uses it, does not run for a half-made object.
  TBrowserEnvironment& environment = Environment();
  view_ = new TBrowserView(
      environment.profile(),
      [this, profile = environment.profile()]() -> QWebEngineView* {
        return new_window ? AddressCatcher(this, profile, new_window) : nullptr;
      },
      environment.NextTabId(), &environment.registry());
  view_->setParent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  setFocusProxy(view_);
  connect(view_, &QWebEngineView::titleChanged, this, &THostedBrowser::titleChanged);
  connect(view_, &QWebEngineView::urlChanged, this, &THostedBrowser::urlChanged);
  connect(view_, &QWebEngineView::loadStarted, this, &THostedBrowser::loadStarted);
  // A site's own page with an error status is a page; an error of the
  // network, or the engine's error page standing in for the site, is not.
  connect(view_->page(), &QWebEnginePage::loadingChanged, this,
          [this](const QWebEngineLoadingInfo& info) {
            // An unknown host gives a failed load outside the HTTP domain and is reported. A
            // site's own 404 page is in that domain and no error page, so it returns below. The
            // engine's error page is reported too, but not at its start, when the load has no
            // outcome yet.
            const bool failed = info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                                info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain;
            if (!failed &&
                !(info.isErrorPage() && info.status() != QWebEngineLoadingInfo::LoadStartedStatus))
              return;
            QString reason = info.errorString();
            if (reason.isEmpty()) reason = QStringLiteral("the engine showed its error page");
            // Code -105, for instance, adds " (error -105)"; zero means there is no code to show.
            if (info.errorCode() != 0)
              reason += QStringLiteral(" (error %1)").arg(info.errorCode());
            emit loadFailed(reason);
          });
  connect(view_, &QWebEngineView::loadFinished, this, &THostedBrowser::loadFinished);
  connect(view_->page(), &QWebEnginePage::linkHovered, this, &THostedBrowser::linkHovered);
  connect(&view_->tab(), &TTabHost::barRequested, this, &THostedBrowser::barRequested);
  connect(&view_->tab(), &TTabHost::openRequested, this, [this](const QUrl& url, bool) {
    if (open_elsewhere)
      open_elsewhere(url);
    else
      view_->load(url);
  });
  // Comes after the connections above, so that a bar or address asked for while the objects are
  // being made is already passed on.
  view_->tab().CreateObjects();
  view_->tab().link_clicked = [this](const std::string& href) {
    if (link_clicked) link_clicked(QUrl(QString::fromStdString(href)));
  };
}

THostedBrowser::~THostedBrowser() {
  // The one strong reference goes before the tab closes, so an answer that arrives during the
  // closing finds its weak pointer expired. The view is a child widget, deleted only by the base
  // class after this body.
  alive_.reset();
  // The library's objects hear the tab close while their site still exists.
  view_->tab().Close();
}

TabId THostedBrowser::tab_id() const {
  return view_->tab_id();
}

TBrowserTab& THostedBrowser::tab() {
  return view_->tab();
}

void THostedBrowser::Load(const QUrl& url) {
  view_->load(url);
}

QUrl THostedBrowser::Url() const {
  return view_->url();
}

QString THostedBrowser::Title() const {
  return view_->title();
}

bool THostedBrowser::Go(int offset) {
  return view_->tab().Go(offset);
}

bool THostedBrowser::CanGo(int offset) const {
  return view_->tab().CanGo(offset);
}

void THostedBrowser::Reload() {
  view_->reload();
}

void THostedBrowser::Stop() {
  view_->stop();
}

double THostedBrowser::ZoomFactor() const {
  return view_->zoomFactor();
}

void THostedBrowser::SetZoomFactor(double factor) {
  view_->setZoomFactor(factor);
}

void THostedBrowser::RunJavaScript(const QString& script,
                                   std::function<void(const QVariant&)> done) {
  // The callback holds the flag weakly; a strong copy would keep it alive and defeat the check.
  // The script runs even when done is empty.
  view_->page()->runJavaScript(
      script, [alive = std::weak_ptr<bool>(alive_), done = std::move(done)](const QVariant& value) {
        if (done && !alive.expired()) done(value);
      });
}

void THostedBrowser::PrintToPdf(const QString& path, std::function<void(bool)> done) {
  // The engine's own default page.
  PrintToPdf(path, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()), {},
             std::move(done));
}

void THostedBrowser::PrintToPdf(const QString& path, const QPageLayout& layout,
                                const QPageRanges& ranges, std::function<void(bool)> done) {
  QWebEnginePage* page = view_->page();
  // The handle exists only once connect returns, yet the lambda needs it to disconnect itself,
  // hence the shared holder. Connecting before printing starts means the finish cannot be missed,
  // and disconnecting keeps done from being called again by a later print.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(page, &QWebEnginePage::pdfPrintingFinished, this,
                        [connection, done = std::move(done)](const QString&, bool ok) {
                          disconnect(*connection);
                          if (done) done(ok);
                        });
  page->printToPdf(path, layout, ranges);
}

void THostedBrowser::Print(std::shared_ptr<QPrinter> printer, std::function<void(bool)> done) {
  // The view gets a bare pointer, so the printer's lifetime rests on the copy captured in this
  // connection.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(view_, &QWebEngineView::printFinished, this,
                        [connection, printer, done = std::move(done)](bool ok) {
                          disconnect(*connection);
                          if (done) done(ok);
                        });
  view_->print(printer.get());
}

// The view's focus proxy, when it has one, is the inner widget that takes the keys; it is asked
// for on each call, not remembered.
QWidget* THostedBrowser::KeyWidget() const {
  return view_->focusProxy() ? view_->focusProxy() : view_;
}

void THostedBrowser::FindText(const QString& text, bool backward, bool match_case,
                              std::function<void(int, int)> done) {
  QWebEnginePage::FindFlags flags;
  if (backward) flags |= QWebEnginePage::FindBackward;
  if (match_case) flags |= QWebEnginePage::FindCaseSensitively;
  view_->page()->findText(text, flags,
                          [alive = std::weak_ptr<bool>(alive_),
                           done = std::move(done)](const QWebEngineFindTextResult& result) {
                            if (done && !alive.expired())
                              done(result.activeMatch(), result.numberOfMatches());
                          });
}

// The playback setting is the opposite of sounds, so its test is for equality: with sounds true
// and the gesture required, both are true and the setting is turned to false.
void THostedBrowser::SetDisplay(bool pictures, bool scripts, bool sounds) {
  QWebEngineSettings* settings = view_->page()->settings();
  // A setting already as wanted is left alone.
  if (settings->testAttribute(QWebEngineSettings::AutoLoadImages) != pictures)
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, pictures);
  if (settings->testAttribute(QWebEngineSettings::JavascriptEnabled) != scripts)
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, scripts);
  // Sounds are the page's background sounds: with the switch off, nothing
  // plays until the user starts it (a video the user plays keeps its sound).
  if (settings->testAttribute(QWebEngineSettings::PlaybackRequiresUserGesture) == sounds)
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !sounds);
}

}  // namespace sorvane::platform::browser
