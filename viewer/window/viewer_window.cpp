/*
 * Builds the viewer's main window and keeps its tool bar, info field and web view in step with the
 * part of the archive on show. Open finds the archive in the given file and navigates to its start
 * address. Previous, Next, Up and Home do not show anything themselves: they navigate, and
 * BeforeNavigate turns the address back into a category or page, has table_ filled and sets
 * shown_, cat_ and page_, from which UpdateButtons works. The flags in table_ are read and written
 * here under its lock. Tool bar, browser keys and window messages end in the same methods.
 */
#include "viewer/window/viewer_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <cfloat>
#include <mutex>

#include "viewer/index_page.h"
#include "viewer/viewer_helpers.h"
#include "viewer/viewer_protocol.h"

namespace sorvane::viewer {

namespace {

constexpr uint32_t kAppCommandMessage = 0x0319;  // WM_APPCOMMAND

// The id is known only at run time; the static registers it on the first call and returns the
// stored number afterwards.
uint32_t CloseAllMessage() {
  static const uint32_t id =
      platform::RegisterWindowMessage(std::string_view("F21FB29A-5868-465E-B186-BA4D25AAECC0"));
  return id;
}

// The position in kButtons must equal the value of the TButton: the constructor fills buttons_ by
// position, and SetButton indexes it by the enum's value. The connections in the constructor count
// on the same order.
struct TButtonInfo {
  TButton button;
  const char* hint;
  QStyle::StandardPixmap picture;
};

// The tool bar in its order; the pictures stand in for the strip "viewtb".
constexpr std::array<TButtonInfo, 9> kButtons{{
    {TButton::Back, "Back", QStyle::SP_ArrowBack},
    {TButton::Forward, "Forward", QStyle::SP_ArrowForward},
    {TButton::Previous, "Previous", QStyle::SP_MediaSeekBackward},
    {TButton::Next, "Next", QStyle::SP_MediaSeekForward},
    {TButton::Up, "Up", QStyle::SP_ArrowUp},
    {TButton::Stop, "Stop", QStyle::SP_BrowserStop},
    {TButton::Refresh, "Refresh", QStyle::SP_BrowserReload},
    {TButton::Home, "Home", QStyle::SP_DirHomeIcon},
    {TButton::Print, "Print", QStyle::SP_FileIcon},
}};

}  // namespace

TViewerWindow::TViewerWindow(platform::browser::TEngineProfile& profile, TViewerArchive& archive,
                             TViewTable& table)
    : archive_(archive), table_(table) {
  setObjectName("Form1");
  resize(760, 560);
  auto* bar = addToolBar(QStringLiteral("ToolBar1"));
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  for (size_t i = 0; i < kButtons.size(); ++i) {
    QAction* act = bar->addAction(style()->standardIcon(kButtons[i].picture),
                                  QString::fromLatin1(kButtons[i].hint));
    act->setObjectName(QStringLiteral("ToolButton%1").arg(i + 1));
    act->setToolTip(QString::fromLatin1(kButtons[i].hint));
    buttons_[i] = act;
  }
  bar->addSeparator()->setObjectName("ToolButton10");
  info_ = new QLineEdit(bar);
  info_->setObjectName("lblInfo");
  info_->setReadOnly(true);
  info_->setFrame(false);
  info_->setBackgroundRole(QPalette::Button);
  bar->addWidget(info_);
  connect(buttons_[0], &QAction::triggered, this, &TViewerWindow::Back);
  connect(buttons_[1], &QAction::triggered, this, &TViewerWindow::Forward);
  connect(buttons_[2], &QAction::triggered, this, &TViewerWindow::Previous);
  connect(buttons_[3], &QAction::triggered, this, &TViewerWindow::Next);
  connect(buttons_[4], &QAction::triggered, this, &TViewerWindow::Up);
  connect(buttons_[5], &QAction::triggered, this, &TViewerWindow::Stop);
  connect(buttons_[6], &QAction::triggered, this, &TViewerWindow::Refresh);
  connect(buttons_[7], &QAction::triggered, this, &TViewerWindow::Home);
  connect(buttons_[8], &QAction::triggered, this, &TViewerWindow::Print);

  html_ = new platform::browser::TWebView(profile, this);
  html_->setObjectName("html");
  // The shared lock is held just long enough to copy the flag, and is released before the decision
  // and the log line.
  html_->accept_navigation = [this](const QUrl& url, platform::browser::TNavigationOrigin origin) {
    bool shown = false;
    {
      std::shared_lock<std::shared_mutex> hold(table_.lock);
      shown = table_.archive_shown;
    }
    if (AcceptedByViewer(url.scheme().toLower().toStdString(), origin, shown)) return true;
    qInfo("zqview: cancelled a navigation the user did not ask for: %s",
          url.toString(QUrl::FullyEncoded).toUtf8().constData());
    return false;
  };
  html_->before_navigate = [this](const QUrl& url) { BeforeNavigate(url); };
  setCentralWidget(html_);
  statusBar()->setObjectName("StatusBar1");

  using platform::browser::TWebView;
  connect(html_, &TWebView::titleChanged, this, [this](const QString& title) {
    setWindowTitle(QString::fromStdU16String(Caption(title.toStdU16String())));
  });
  // Without a timeout the text stays until the next message; an empty link clears it.
  connect(html_, &TWebView::linkHovered, this,
          [this](const QString& link) { statusBar()->showMessage(link); });
  // The history's state after every navigation stands in for the
  // command-state changes of Back and Forward.
  const auto history_buttons = [this] {
    SetButton(TButton::Back, html_->canGoBack());
    SetButton(TButton::Forward, html_->canGoForward());
  };
  connect(html_, &TWebView::urlChanged, this, history_buttons);
  connect(html_, &TWebView::loadFinished, this, history_buttons);

  // A filter on the application sees the events of its other objects as well, whichever widget has
  // the focus. It comes after html_ is created, because KeyTarget falls back to that view.
  qApp->installEventFilter(this);
  RestorePlacement();
  SetInfo(QStringLiteral("Wait, please."));
  for (TButton b : {TButton::Back, TButton::Forward, TButton::Previous, TButton::Next, TButton::Up})
    SetButton(b, false);
  // Previous, Next and Up stay hidden until Open finds an archive to browse by category; an item
  // archive never shows them.
  for (int i : {2, 3, 4}) buttons_[i]->setVisible(false);

  // If the endpoint cannot be created, the window works on without window messages and messages_
  // stays null.
  if (endpoint_.Create()) {
    messages_ = std::make_unique<QSocketNotifier>(endpoint_.fd(), QSocketNotifier::Read);
    connect(messages_.get(), &QSocketNotifier::activated, this, &TViewerWindow::OnWindowMessage);
  }
}

// The filter goes first, so no event reaches eventFilter while the members are being destroyed.
// Saving here serves a window destroyed without being closed; after a close it does nothing.
TViewerWindow::~TViewerWindow() {
  qApp->removeEventFilter(this);
  SavePlacement();
}

QString TViewerWindow::info() const {
  return info_->text();
}

// False means that no archive was found in the file. A damaged archive still returns true, with
// "File damaged" in the info field, so the caller can tell the two apart.
bool TViewerWindow::Open(const std::string& file) {
  const int64_t image_end = ExecutableImageEnd(file);
  if (image_end < 0 || FindArchiveStart(file, image_end, INT64_MAX / 2) < 0) return false;
  const int code = archive_.Open(file);
  // kZipNoMore is the code of a complete reading, not an error. A start category is needed
  // besides, as it is dereferenced below.
  if (code != kZipNoMore || !archive_.cats().start()) {
    qWarning("zqview: %s", ZipErrorText(code).c_str());
    SetInfo(QStringLiteral("File damaged"));
    return true;
  }
  TCatC& start = *archive_.cats().start();
  if (archive_.item_archive()) {
    // An item archive's page is shown before any navigation, because its address is built from the
    // main_url found in table_ afterwards.
    if (!archive_.ShowPage(*start.first_page, table_)) {
      SetInfo(QStringLiteral("File damaged"));
      return true;
    }
    // The lock ends with this block. Navigate must run without it, since BeforeNavigate may take
    // the same lock exclusively and would wait for ever.
    std::shared_lock<std::shared_mutex> hold(table_.lock);
    start.first_page->url = Utf8ToUtf16(table_.main_url);
    start_address_ = PageAddress(*start.first_page);
  } else {
    for (int i : {2, 3, 4}) buttons_[i]->setVisible(true);
    start_address_ = CatAddress(start);
  }
  Navigate(start_address_);
  return true;
}

void TViewerWindow::Navigate(const std::string& address) {
  html_->setUrl(QUrl(QString::fromStdString(address)));
}

// Brings the window's state in line with the address about to be shown, whether it came from a
// button, a link or the history. An address that names neither page nor category leaves the state
// as it was, but Shown is still emitted.
void TViewerWindow::BeforeNavigate(const QUrl& url) {
  const std::string address =
      RestoreViewerAddress(url.toString(QUrl::FullyEncoded).toStdString(), archive_.cats());
  // Outside the archive the table's flags are cleared, so accept_navigation no longer sees an
  // archive on show. cat_ and page_ keep their old values; shown_ = Nothing is what makes the
  // buttons ignore them.
  if (url.scheme() != QLatin1String("qdzq")) {
    {
      std::unique_lock<std::shared_mutex> hold(table_.lock);
      table_.archive_shown = table_.cat_shown = table_.page_shown = false;
    }
    shown_ = TShown::Nothing;
    UpdateButtons();
    emit Shown();
    return;
  }
  // The callback lets the parser load a category's pages when it needs them, so they need not all
  // be in memory beforehand.
  const TViewerTarget target =
      ParseViewerAddress(archive_.cats(), address, [this](TCatC& cat) { archive_.LoadPages(cat); });
  if (target.page) {
    ShowPage(*target.page);
  } else if (target.cat) {
    ShowCategory(*target.cat);
  }
  emit Shown();
}

void TViewerWindow::ShowCategory(TCatC& cat) {
  ShowCategoryIn(archive_, cat, table_);
  shown_ = TShown::Category;
  cat_ = &cat;
  // Cleared so that no page of the earlier view is taken for the current one.
  page_ = nullptr;
  UpdateButtons();
}

void TViewerWindow::ShowPage(TPageC& page) {
  // On failure shown_, cat_ and page_ keep their values, so the buttons go on from the last view
  // that worked.
  if (!archive_.ShowPage(page, table_)) {
    SetInfo(QStringLiteral("File damaged"));
    return;
  }
  shown_ = TShown::Page;
  page_ = &page;
  cat_ = page.cat;
  UpdateButtons();
}

void TViewerWindow::UpdateButtons() {
  const TNavButtons nav = NavButtons(shown_, cat_, page_, archive_.item_archive());
  SetButton(TButton::Previous, nav.previous);
  SetButton(TButton::Next, nav.next);
  SetButton(TButton::Up, nav.up);
  // Without set_info the text already in the field stays.
  if (nav.set_info) SetInfo(QString::fromStdU16String(nav.info));
}

void TViewerWindow::SetButton(TButton button, bool enabled) {
  QAction* act = buttons_[static_cast<size_t>(button)];
  act->setEnabled(enabled);
  // The image number depends on the enabled state, so it is renewed together with it.
  act->setData(ButtonImage(button, enabled));
}

void TViewerWindow::SetInfo(const QString& text) {
  info_->setText(text);
  // setText leaves the cursor at the end, which would scroll a long text out of sight at its
  // start.
  info_->setCursorPosition(0);
}

// Level is in percent and the view takes a factor: 150 becomes 1.5, and 600 is cut to 500 and
// becomes 5.0. zoom_ keeps the cut value, so the next step starts from what is really shown.
void TViewerWindow::SetZoom(int level) {
  if (level == zoom_) return;
  level = std::clamp(level, 25, 500);  // the engine's range
  html_->setZoomFactor(level / 100.0);
  zoom_ = level;
}

void TViewerWindow::StepZoom(bool up) {
  // The qualifier is needed: inside the class the plain name finds this method, not the free
  // function that computes the next level.
  SetZoom(viewer::StepZoom(zoom_, up));
}

void TViewerWindow::Back() {
  html_->back();
}

void TViewerWindow::Forward() {
  html_->forward();
}

// page_ is not moved here; BeforeNavigate does that when the navigation arrives. On the first
// page, or on a category, only the buttons are set right again. Next works the same way.
void TViewerWindow::Previous() {
  if (shown_ == TShown::Page && page_ && page_->prev) {
    Navigate(PageAddress(*page_->prev));
  } else {
    UpdateButtons();
  }
}

void TViewerWindow::Next() {
  if (shown_ == TShown::Page && page_ && page_->next) {
    Navigate(PageAddress(*page_->next));
  } else {
    UpdateButtons();
  }
}

// Goes from a category to its parent and from a page to its category. The top category has no
// parent, and an item archive has no category view to go up to, so there only the buttons are
// refreshed.
void TViewerWindow::Up() {
  if (shown_ == TShown::Category && cat_ && cat_->parent) {
    Navigate(CatAddress(*cat_->parent));
  } else if (shown_ == TShown::Page && page_ && !archive_.item_archive()) {
    Navigate(CatAddress(*page_->cat));
  } else {
    UpdateButtons();
  }
}

void TViewerWindow::Stop() {
  html_->stop();
}

// Archive content is asked for by address again, which takes it through BeforeNavigate; anything
// else is reloaded by the view.
void TViewerWindow::Refresh() {
  if (shown_ == TShown::Category && cat_) {
    Navigate(CatAddress(*cat_));
  } else if (shown_ == TShown::Page && page_) {
    Navigate(PageAddress(*page_));
  } else {
    html_->reload();
  }
}

void TViewerWindow::Home() {
  // The address is empty until Open has succeeded, and Home then does nothing.
  if (!start_address_.empty()) Navigate(start_address_);
}

void TViewerWindow::Print() {
  // Shared, so that the view can hold the printer after this method has returned.
  auto printer = std::make_shared<QPrinter>();
  QPrintDialog dialog(printer.get(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Errors are the printer's to show.
  html_->print(printer);
}

// True means the command is known, not that it did something: Back with no history is still true,
// and eventFilter then stops the key from going further.
bool TViewerWindow::AppCommand(int command) {
  switch (command) {
    case 1:
      if (buttons_[0]->isEnabled()) Back();
      return true;
    case 2:
      if (buttons_[1]->isEnabled()) Forward();
      return true;
    case 3:
      Refresh();
      return true;
    case 4:
      Stop();
      return true;
    case 7:
      Home();
      return true;
    default:
      return false;
  }
}

bool TViewerWindow::eventFilter(QObject* watched, QEvent* event) {
  // A key goes first to the focused widget and then, unhandled, to its
  // parents: act on its first delivery only.
  if (event->type() == QEvent::KeyRelease && watched == KeyTarget()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    // Ctrl must be held without Shift or Alt. Zero counts from either part of the keyboard, plus
    // and minus from the keypad alone. The release is not swallowed: it still goes on to the
    // widget.
    if ((mods & Qt::ControlModifier) && !(mods & (Qt::ShiftModifier | Qt::AltModifier))) {
      if (key->key() == Qt::Key_0) {
        SetZoom(kDefaultZoom);
      } else if (key->key() == Qt::Key_Plus && (mods & Qt::KeypadModifier)) {
        StepZoom(true);
      } else if (key->key() == Qt::Key_Minus && (mods & Qt::KeypadModifier)) {
        StepZoom(false);
      }
    }
  } else if (event->type() == QEvent::KeyPress && watched == KeyTarget()) {
    // The keyboard's browser keys are the application commands.
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Back:
        return AppCommand(1);
      case Qt::Key_Forward:
        return AppCommand(2);
      case Qt::Key_Refresh:
        return AppCommand(3);
      case Qt::Key_Stop:
        return AppCommand(4);
      case Qt::Key_HomePage:
        return AppCommand(7);
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// eventFilter and the test driver both use this choice, so a key sent by the driver arrives where
// the filter expects it.
QWidget* TViewerWindow::KeyTarget() const {
  if (QWidget* focused = QApplication::focusWidget()) return focused;
  return html_->KeyWidget();
}

void TViewerWindow::OnWindowMessage() {
  platform::WindowMessage message;
  // A timeout of 0 does not wait. The loop empties the queue, as one wake-up may stand for several
  // messages.
  while (endpoint_.Receive(&message, 0)) {
    if (message.message == CloseAllMessage()) {
      close();
    } else if (message.message == kAppCommandMessage) {
      // The command is in bits 16 to 23: 0x00020000 gives 2, which is Forward. The mask drops the
      // bits above.
      AppCommand(static_cast<int>((static_cast<uint64_t>(message.lparam) >> 16) & 0xFF));
    }
  }
}

void TViewerWindow::RestorePlacement() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  const QRect desktop = primary->virtualGeometry();
  const std::optional<TPlacement> fit =
      FitPlacement(LoadPlacement(), desktop.width(), desktop.height(), primary->geometry().width());
  // With no usable placement the size set in the constructor stands.
  if (!fit) return;
  setGeometry(fit->x, fit->y, fit->w, fit->h);
  // Maximized after setGeometry, so that the window has the saved rectangle to return to.
  if (fit->maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TViewerWindow::SavePlacement() {
  // Both closeEvent and the destructor come here; the first call saves and the second returns.
  if (placement_saved_) return;
  placement_saved_ = true;
  // For a maximized window this is the rectangle it would return to, not the full screen; the
  // current geometry serves when there is none.
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  TPlacement p;
  p.x = normal.x();
  p.y = normal.y();
  p.w = normal.width();
  p.h = normal.height();
  p.maximized = isMaximized();
  if (!viewer::SavePlacement(p)) qWarning("zqview: the window placement was not saved");
}

void TViewerWindow::closeEvent(QCloseEvent* event) {
  SavePlacement();
  QMainWindow::closeEvent(event);
}

}  // namespace sorvane::viewer
