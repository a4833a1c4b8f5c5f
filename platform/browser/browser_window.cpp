#include "platform/browser/browser_window.h"

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace sorvane::platform::browser {

namespace {

uint64_t NextTabId() {
  static uint64_t last = 0;  // main thread only
  return ++last;
}

}  // namespace

TBrowserView::TBrowserView(QWebEngineProfile* profile, TBrowserWindow& window)
    : window_(window), tab_id_(NextTabId()) {
  setPage(new QWebEnginePage(profile, this));
  QAction* inspect = pageAction(QWebEnginePage::InspectElement);
  inspect->setEnabled(false);
  inspect->setVisible(false);
}

QWebEngineView* TBrowserView::createWindow(QWebEnginePage::WebWindowType) {
  return window_.AddTab();
}

TBrowserWindow::TBrowserWindow(QWebEngineProfile* profile)
    : profile_(profile), tabs_(new QTabWidget(this)), address_(new QLineEdit(this)) {
  setObjectName(QStringLiteral("BrowserWindow"));
  tabs_->setTabsClosable(true);
  tabs_->setDocumentMode(true);
  setCentralWidget(tabs_);

  QToolBar* bar = addToolBar(tr("Navigation"));
  bar->setMovable(false);
  back_ = bar->addAction(tr("Back"), this, [this] {
    if (TBrowserView* view = CurrentView()) view->back();
  });
  forward_ = bar->addAction(tr("Forward"), this, [this] {
    if (TBrowserView* view = CurrentView()) view->forward();
  });
  reload_ = bar->addAction(tr("Reload"), this, [this] {
    if (TBrowserView* view = CurrentView()) view->reload();
  });
  back_->setShortcut(QKeySequence::Back);
  forward_->setShortcut(QKeySequence::Forward);
  reload_->setShortcut(QKeySequence::Refresh);
  address_->setObjectName(QStringLiteral("AddressEdit"));
  address_->setClearButtonEnabled(true);
  bar->addWidget(address_);
  bar->addAction(tr("New tab"), this, [this] { AddTab(); })->setShortcut(QKeySequence::AddTab);

  connect(address_, &QLineEdit::returnPressed, this, &TBrowserWindow::handleAddressEntered);
  connect(tabs_, &QTabWidget::currentChanged, this, &TBrowserWindow::handleCurrentChanged);
  connect(tabs_, &QTabWidget::tabCloseRequested, this, &TBrowserWindow::handleTabClose);
  resize(1024, 768);
}

TBrowserView* TBrowserWindow::AddTab(const QUrl& url) {
  auto* view = new TBrowserView(profile_, *this);
  const int index = tabs_->addTab(view, tr("New tab"));
  connect(view, &QWebEngineView::titleChanged, this, [this, view](const QString& title) {
    const int at = tabs_->indexOf(view);
    if (at >= 0) tabs_->setTabText(at, title.isEmpty() ? tr("New tab") : title);
    if (view == CurrentView()) setWindowTitle(title.isEmpty() ? "zqweb" : title + " - zqweb");
  });
  connect(view, &QWebEngineView::urlChanged, this, [this, view] {
    if (view == CurrentView()) UpdateControls();
  });
  connect(view, &QWebEngineView::loadFinished, this,
          [this, view](bool ok) { handleLoadFinished(view, ok); });
  tabs_->setCurrentIndex(index);
  if (!url.isEmpty()) view->load(url);
  return view;
}

int TBrowserWindow::TabCount() const {
  return tabs_->count();
}

TBrowserView* TBrowserWindow::ViewOfTab(uint64_t tab_id) const {
  for (int i = 0; i < tabs_->count(); ++i)
    if (TBrowserView* view = View(i); view != nullptr && view->tab_id() == tab_id) return view;
  return nullptr;
}

TBrowserView* TBrowserWindow::View(int index) const {
  return qobject_cast<TBrowserView*>(tabs_->widget(index));
}

TBrowserView* TBrowserWindow::CurrentView() const {
  return qobject_cast<TBrowserView*>(tabs_->currentWidget());
}

void TBrowserWindow::handleCurrentChanged() {
  UpdateControls();
  if (TBrowserView* view = CurrentView())
    setWindowTitle(view->title().isEmpty() ? "zqweb" : view->title() + " - zqweb");
}

void TBrowserWindow::handleAddressEntered() {
  const QUrl url = QUrl::fromUserInput(address_->text().trimmed());
  if (!url.isValid()) return;
  TBrowserView* view = CurrentView();
  if (!view) view = AddTab();
  view->load(url);
  view->setFocus();
}

void TBrowserWindow::handleTabClose(int index) {
  QWidget* view = tabs_->widget(index);
  tabs_->removeTab(index);
  if (view) view->deleteLater();
  if (tabs_->count() == 0) close();
}

// One line per finished load: what a user starting zqweb from a terminal
// (and the end-to-end tests) can follow.
void TBrowserWindow::handleLoadFinished(TBrowserView* view, bool ok) {
  const QByteArray url = view->url().toString().toUtf8();
  if (ok)
    qInfo("zqweb: loaded %s", url.constData());
  else
    qInfo("zqweb: failed to load %s", url.constData());
  if (view == CurrentView()) UpdateControls();
}

void TBrowserWindow::UpdateControls() {
  TBrowserView* view = CurrentView();
  back_->setEnabled(view && view->history()->canGoBack());
  forward_->setEnabled(view && view->history()->canGoForward());
  reload_->setEnabled(view != nullptr);
  if (view && !address_->hasFocus()) address_->setText(view->url().toString());
}

}  // namespace sorvane::platform::browser
