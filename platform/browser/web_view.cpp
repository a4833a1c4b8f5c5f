#include "platform/browser/web_view.h"

#include <QPrinter>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/browser/engine_profile.h"

namespace sorvane::platform::browser {
namespace {

class TViewPage : public QWebEnginePage {
 public:
  TViewPage(QWebEngineProfile* profile, TWebView& view)
      : QWebEnginePage(profile, &view), view_(view) {
    action(QWebEnginePage::InspectElement)->setVisible(false);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
    if (main_frame && view_.before_navigate) view_.before_navigate(url);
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
  view_->setPage(new TViewPage(profile.get(), *this));
  setFocusProxy(view_);
  QWebEnginePage* page = view_->page();
  connect(page, &QWebEnginePage::titleChanged, this, &TWebView::titleChanged);
  connect(page, &QWebEnginePage::linkHovered, this, &TWebView::linkHovered);
  connect(page, &QWebEnginePage::urlChanged, this, &TWebView::urlChanged);
  connect(page, &QWebEnginePage::loadFinished, this, &TWebView::loadFinished);
}

TWebView::~TWebView() = default;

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
  connect(
      view_, &QWebEngineView::printFinished, this, [printer](bool) {}, Qt::SingleShotConnection);
}

void TWebView::runJavaScript(const QString& script, std::function<void(const QVariant&)> done) {
  view_->page()->runJavaScript(script, [done = std::move(done)](const QVariant& value) {
    if (done) done(value);
  });
}

QPixmap TWebView::Grab() {
  return view_->grab();
}

QWidget* TWebView::KeyWidget() const {
  return view_->focusProxy() ? view_->focusProxy() : view_;
}

}  // namespace sorvane::platform::browser
