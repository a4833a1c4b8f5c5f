/*
 * Wraps the engine's view in a plain widget and puts a page of its own behind it to decide on
 * navigations. The page asks the widget's two callbacks about each top-level navigation and labels
 * it as coming from the host, the user or the page. To recognise the user, the widget combines the
 * hovered link reported by the engine with the mouse events it filters from the whole application.
 * Script answers are tied to a token that dies with the widget.
 */
#include "platform/browser/web_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPrinter>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "platform/browser/engine_profile.h"
#include "platform/browser/script_wait.h"

namespace sorvane::platform::browser {
namespace {

class TViewPage : public QWebEnginePage {
 public:
  TViewPage(QWebEngineProfile* profile, TWebView& view)
      : QWebEnginePage(profile, &view), view_(view) {
    action(QWebEnginePage::InspectElement)->setVisible(false);
  }

 protected:
  // Frames inside the page load unasked. Typed, back/forward and reload navigations count as the
  // host's; a link click counts as the user's only if TakeUserClick confirms it, and everything
  // else is the page's.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override {
    if (!main_frame) return true;
    if (view_.accept_navigation) {
      TNavigationOrigin origin = TNavigationOrigin::Page;
      if (type == NavigationTypeTyped || type == NavigationTypeBackForward ||
          type == NavigationTypeReload) {
        origin = TNavigationOrigin::Host;
      } else if (type == NavigationTypeLinkClicked && view_.TakeUserClick(url)) {
        origin = TNavigationOrigin::UserClick;
      }
      if (!view_.accept_navigation(url, origin)) return false;
    }
    if (view_.before_navigate) view_.before_navigate(url);
    return true;
  }
  QWebEnginePage* createWindow(WebWindowType) override {
    return nullptr;  // every new window is refused
  }

 private:
  TWebView& view_;
};

}  // namespace

TWebView::TWebView(TEngineProfile& profile, QWidget* parent)
    : QWidget(parent), view_(new QWebEngineView(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // The page's parent is this widget, not the view, and it uses the profile without owning it, so
  // the profile must outlive the widget.
  view_->setPage(new TViewPage(profile.get(), *this));
  setFocusProxy(view_);
  QWebEnginePage* page = view_->page();
  connect(page, &QWebEnginePage::titleChanged, this, &TWebView::titleChanged);
  connect(page, &QWebEnginePage::linkHovered, this, &TWebView::linkHovered);
  connect(page, &QWebEnginePage::linkHovered, this,
          [this](const QString& link) { hovered_ = link; });
  // The view's mouse events arrive at a widget the engine makes inside it.
  qApp->installEventFilter(this);
  connect(page, &QWebEnginePage::urlChanged, this, &TWebView::urlChanged);
  connect(page, &QWebEnginePage::loadFinished, this, &TWebView::loadFinished);
}

TWebView::~TWebView() {
  // The child view and page are deleted later, by the QWidget destructor. Dropping the token here
  // makes any script answer delivered during that teardown find it expired.
  alive_.reset();
  qApp->removeEventFilter(this);
}

// Sees the mouse events of the whole application, so it first narrows them to widgets inside this
// view. A press on one link released over another is no click, nor is one that began off any link.
// The event itself is passed on untouched.
bool TWebView::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) &&
      watched->isWidgetType() && view_->isAncestorOf(static_cast<QWidget*>(watched))) {
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (type == QEvent::MouseButtonPress) {
        pressed_ = hovered_;
      } else if (!pressed_.isEmpty() && pressed_ == hovered_) {
        clicked_ = pressed_;
        clicked_at_ = std::chrono::steady_clock::now();
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TWebView::TakeUserClick(const QUrl& url) {
  // The engine asks within milliseconds of the click; a page's script that
  // navigates later, or elsewhere, did not get the user's click.
  constexpr std::chrono::seconds kClickLife{2};
  const bool taken = !clicked_.isEmpty() && QUrl(clicked_) == url &&
                     std::chrono::steady_clock::now() - clicked_at_ < kClickLife;
  // Cleared even when the address did not match, so one click can vouch for at most one
  // navigation.
  clicked_.clear();
  return taken;
}

void TWebView::setUrl(const QUrl& url) {
  view_->setUrl(url);
}

void TWebView::setHtml(const QString& html, const QUrl& base) {
  view_->setHtml(html, base);
}

QUrl TWebView::url() const {
  return view_->url();
}

void TWebView::back() {
  view_->back();
}

void TWebView::forward() {
  view_->forward();
}

void TWebView::stop() {
  view_->stop();
}

void TWebView::reload() {
  view_->reload();
}

bool TWebView::canGoBack() const {
  return view_->history()->canGoBack();
}

bool TWebView::canGoForward() const {
  return view_->history()->canGoForward();
}

void TWebView::setZoomFactor(double factor) {
  view_->setZoomFactor(factor);
}

void TWebView::print(std::shared_ptr<QPrinter> printer) {
  view_->print(printer.get());
  // The empty handler exists for its capture: it holds a reference to the printer, and the
  // single-shot connection releases it after printFinished.
  connect(
      view_, &QWebEngineView::printFinished, this, [printer](bool) {}, Qt::SingleShotConnection);
}

void TWebView::runJavaScript(const QString& script, std::function<void(const QVariant&)> done) {
  // The lambda holds only a weak reference to the token; a strong one would keep it alive and
  // defeat the check below.
  view_->page()->runJavaScript(
      script, [alive = std::weak_ptr<bool>(alive_), done = std::move(done)](const QVariant& value) {
        if (done && !alive.expired()) done(value);
      });
}

// Other events may be handled while this waits, so callers must expect their own state to change
// before it returns. The script runs in the page's own world and sees the page's variables.
std::optional<QVariant> TWebView::RunJavaScriptAndWait(const QString& script,
                                                       std::chrono::milliseconds deadline) {
  return RunScriptAndWait(*view_->page(), script, QWebEngineScript::MainWorld, deadline);
}

QPixmap TWebView::Grab() {
  return view_->grab();
}

// The view's focus proxy when it has one, otherwise the view itself.
QWidget* TWebView::KeyWidget() const {
  return view_->focusProxy() ? view_->focusProxy() : view_;
}

}  // namespace sorvane::platform::browser
