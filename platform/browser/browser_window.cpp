/*
 * Shows web views as tabs of one main window and joins each of them to the library's objects for
 * that tab. AddTab builds a view, connects its signals, creates the tab's objects and only then
 * loads an address. Signals from the views, the tab widget and the tool bar lead to handlers that
 * look up the current view afresh and bring the band row, docks and controls in line with it. Each
 * dock holds a stack of bar windows, and a syncing flag tells the window's own changes to a dock
 * from the user's. On closing, a tab's objects are closed before its view is destroyed.
 */
#include "platform/browser/browser_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>

#include "platform/browser/band_bar.h"
#include "platform/browser/browser_environment.h"
#include "platform/browser/browser_host_registry.h"
#include "platform/browser/command_buttons.h"
#include "platform/browser/tab_host.h"

namespace sorvane::platform::browser {

TBrowserView::TBrowserView(QWebEngineProfile* profile, TWindowOpener open_window, TabId id,
                           const TBrowserHostRegistry* registry)
    : open_window_(std::move(open_window)), id_(id) {
  auto* page = new TBrowserPage(profile, this);
  setPage(page);
  tab_ = new TTabHost(*this, *page, id, registry);
  // Without an environment the page is simply not registered; the destructor makes the same check
  // before it removes the id.
  if (TBrowserEnvironment* environment = TBrowserEnvironment::Current())
    environment->AddPage(id, page);
  // This has to follow setPage, because pageAction gives the action of the page the view holds at
  // that moment.
  QAction* inspect = pageAction(QWebEnginePage::InspectElement);
  inspect->setEnabled(false);
  inspect->setVisible(false);
}

TBrowserView::~TBrowserView() {
  if (TBrowserEnvironment* environment = TBrowserEnvironment::Current())
    environment->RemovePage(id_);
  // The tab goes before its page: it tells the page it is gone.
  delete tab_;
  tab_ = nullptr;
}

// The window type is ignored, so popups, dialogs and background tabs all go through the same
// opener. Without an opener the null result means that no window is made for the page.
QWebEngineView* TBrowserView::createWindow(QWebEnginePage::WebWindowType) {
  return open_window_ ? open_window_() : nullptr;
}

void TBrowserView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // The caller owns the standard menu, and popup returns while it is still open. The menu
  // therefore deletes itself on closing instead of living in this scope.
  menu->setAttribute(Qt::WA_DeleteOnClose, true);
  // Stays at its defaults when the engine has no request to report; the library is asked for its
  // entries all the same.
  TContextTarget target;
  if (const QWebEngineContextMenuRequest* request = lastContextMenuRequest()) {
    target.selection = request->selectedText().toStdString();
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage)
      target.image_src = request->mediaUrl().toString().toStdString();
    target.link = request->linkUrl().toString().toStdString();
    target.x = request->position().x();
    target.y = request->position().y();
  }
  // The entries go in before popup, so the menu is laid out with them, and the signal after it
  // finds a complete menu.
  tab_->AddContextMenuEntries(*menu, target);
  menu->popup(event->globalPos());
  emit contextMenuShown(menu);
}

namespace {
// The height a horizontal band opens at: its tab's few lines and the tabs.
constexpr int kBandDockHeight = 170;
}  // namespace

TBrowserWindow::TBrowserWindow(QWebEngineProfile* profile, const TBrowserHostRegistry* registry)
    : profile_(profile),
      registry_(registry),
      band_bar_(new TBandBar(this)),
      tabs_(new QTabWidget(this)),
      address_(new QLineEdit(this)),
      side_dock_(new QDockWidget(this)),
      side_stack_(new QStackedWidget(side_dock_)),
      band_dock_(new QDockWidget(this)),
      band_stack_(new QStackedWidget(band_dock_)) {
  setObjectName(QStringLiteral("BrowserWindow"));
  tabs_->setTabsClosable(true);
  tabs_->setDocumentMode(true);
  setCentralWidget(tabs_);

  QToolBar* bar = addToolBar(tr("Navigation"));
  bar->setMovable(false);
  // Back and Forward go through the tab's own list by way of Go, while Reload asks the engine's
  // view directly.
  back_ = bar->addAction(tr("Back"), this, [this] { Go(-1); });
  forward_ = bar->addAction(tr("Forward"), this, [this] { Go(1); });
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
  AddCommandButtons(*bar);

  // The tool area's second row holds the library's band.
  addToolBarBreak();
  addToolBar(band_bar_);
  band_bar_->hide();

  // The left dock holds the current tab's explorer bar; the View menu's
  // entry and the toolbar band's button show and hide it.
  side_dock_->setObjectName(QStringLiteral("SideBarDock"));
  side_dock_->setWindowTitle(tr("Side Bar"));
  side_dock_->setWidget(side_stack_);
  side_dock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  addDockWidget(Qt::LeftDockWidgetArea, side_dock_);
  side_dock_->hide();
  // The clsid came from a registered factory, so registry_ and the lookup's result are both
  // non-null inside this block. Without an explorer bar class there is no menu entry, and
  // side_bar_action_ stays null, which is why its other users test it.
  if (const std::string clsid = ExplorerBarClsid(); !clsid.empty()) {
    // The bar's title is the name its class carries.
    if (const TClassFactory* factory = registry_->Factory(clsid); !factory->description.empty())
      side_dock_->setWindowTitle(QString::fromStdU16String(factory->description));
    QMenu* view_menu = menuBar()->addMenu(tr("&View"));
    side_bar_action_ = view_menu->addAction(tr("&Side Bar"));
    side_bar_action_->setObjectName(QStringLiteral("SideBarAction"));
    side_bar_action_->setCheckable(true);
    connect(side_bar_action_, &QAction::triggered, this, [this] { ToggleExplorerBar(); });
  }
  // Qt also sends this signal when the dock merely goes out of sight, for example with a minimized
  // window. The handler therefore asks isHidden, which is true only when the dock itself was
  // hidden, and leaves the bar alone otherwise.
  connect(side_dock_, &QDockWidget::visibilityChanged, this, [this](bool) {
    if (side_syncing_) return;
    // Closed by its own button: the tab's bar hears it.
    const bool shown = !side_dock_->isHidden();
    if (side_bar_action_) side_bar_action_->setChecked(shown);
    TBrowserView* view = CurrentView();
    const std::string clsid = ExplorerBarClsid();
    if (!shown && view && !clsid.empty())
      if (THostObject* bar = view->tab().Bar(clsid)) bar->Show(false);
  });

  // The bottom dock holds the current tab's horizontal band.
  band_dock_->setObjectName(QStringLiteral("BandDock"));
  band_dock_->setWidget(band_stack_);
  band_dock_->setFeatures(QDockWidget::DockWidgetClosable);
  addDockWidget(Qt::BottomDockWidgetArea, band_dock_);
  band_dock_->hide();
  if (const std::string clsid = HorizontalBandClsid(); !clsid.empty()) {
    const QString title = QString::fromStdU16String(registry_->Factory(clsid)->description);
    band_dock_->setWindowTitle(title);
    // The View menu exists already if the explorer bar block made it. It is found by its
    // translated text, ampersand included, so both places must use the same string; with no match
    // a new menu is added.
    QMenu* view_menu = nullptr;
    for (QAction* entry : menuBar()->actions())
      if (entry->menu() && entry->text() == tr("&View")) view_menu = entry->menu();
    if (!view_menu) view_menu = menuBar()->addMenu(tr("&View"));
    band_action_ = view_menu->addAction(title.isEmpty() ? tr("Band") : title);
    band_action_->setObjectName(QStringLiteral("BandAction"));
    band_action_->setCheckable(true);
    // The dock's state decides, not the action's check mark: a hidden dock gives show = true.
    // ShowHorizontalBand then sets the mark to what really happened, so it is cleared again when
    // the band has no window.
    connect(band_action_, &QAction::triggered, this, [this] {
      if (TBrowserView* view = CurrentView())
        ShowHorizontalBand(view->tab(), HorizontalBandClsid(), band_dock_->isHidden());
    });
  }
  // Works like the side dock's handler: changes made under band_syncing_ are skipped, and only a
  // dock that is itself hidden tells the band so.
  connect(band_dock_, &QDockWidget::visibilityChanged, this, [this](bool) {
    if (band_syncing_) return;
    // Closed by its own button: the tab's band hears it.
    TBrowserView* view = CurrentView();
    const std::string clsid = HorizontalBandClsid();
    if (band_action_) band_action_->setChecked(!band_dock_->isHidden());
    if (band_dock_->isHidden() && view && !clsid.empty())
      if (THostObject* band = view->tab().Bar(clsid)) band->Show(false);
  });

  connect(address_, &QLineEdit::returnPressed, this, &TBrowserWindow::handleAddressEntered);
  connect(tabs_, &QTabWidget::currentChanged, this, &TBrowserWindow::handleCurrentChanged);
  connect(tabs_, &QTabWidget::tabCloseRequested, this, &TBrowserWindow::handleTabClose);
  resize(1024, 768);
}

TBrowserWindow::~TBrowserWindow() {
  // The library's objects of every tab go before the window's parts.
  band_bar_->Show(nullptr);
  // The views stay in the tab widget here and are destroyed later as its children, when their
  // destructors take the pages off the environment.
  for (int i = 0; i < tabs_->count(); ++i)
    if (TBrowserView* view = View(i)) view->tab().Close();
}

// The buttons the library registered and the registry shows, each under
// its button text; menus (the tool bar's overflow) show its menu text.
void TBrowserWindow::AddCommandButtons(QToolBar& bar) {
  if (!registry_) return;
  for (const TCommandButton& button : CommandButtons(*registry_, RegistryStore::Default())) {
    const QString text = QString::fromStdU16String(button.button_text);
    // The action's text is what menus show, and it falls back to the button text when there is no
    // menu text. The tool bar button shows the icon text, which Qt would otherwise derive from the
    // action's text, so it is set separately.
    QAction* action = bar.addAction(
        button.menu_text.empty() ? text : QString::fromStdU16String(button.menu_text));
    action->setIconText(text);
    action->setToolTip(text);
    action->setStatusTip(QString::fromStdU16String(button.status_text));
    action->setObjectName(QStringLiteral("CommandButton") + QString::fromStdString(button.clsid));
    // The lambda needs its own copy, since it runs long after the loop's button is gone.
    const std::string clsid = button.clsid;
    connect(action, &QAction::triggered, this, [this, clsid] { handleCommandButton(clsid); });
    command_buttons_.push_back(action);
  }
}

// The factory is looked up at each press: the library may have gone.
void TBrowserWindow::handleCommandButton(const std::string& clsid) {
  TBrowserView* view = CurrentView();
  const TClassFactory* factory = registry_ ? registry_->Factory(clsid) : nullptr;
  if (view && factory) PressCommandButton(*factory, view->tab());
}

// Opens a tab at the end of the row and makes it current. With an empty url nothing is loaded,
// which is what a page's new window needs: the engine fills the returned view itself.
TBrowserView* TBrowserWindow::AddTab(const QUrl& url) {
  // Ids are the process's where it has an environment: the library's own
  // windows have tabs too.
  TBrowserEnvironment* environment = TBrowserEnvironment::Current();
  const TabId id = environment ? environment->NextTabId() : next_tab_id_++;
  auto* view = new TBrowserView(
      profile_, [this]() -> QWebEngineView* { return AddTab(); }, id, registry_);
  const int index = tabs_->addTab(view, tr("New tab"));
  TTabHost* tab = &view->tab();
  // Both connections are made before CreateObjects, so a request an object sends while it is being
  // created already reaches the window.
  connect(tab, &TTabHost::barRequested, this,
          [this, tab](const QString& clsid, bool show) { handleBarRequested(tab, clsid, show); });
  connect(tab, &TTabHost::openRequested, this, [this](const QUrl& target, bool background) {
    // Must be read before AddTab, which makes the new tab current; afterwards the user's tab could
    // no longer be told.
    TBrowserView* current = CurrentView();
    AddTab(target);
    // A tab opened behind leaves the user's tab where it was.
    if (background && current) tabs_->setCurrentWidget(current);
  });
  view->tab().CreateObjects();
  connect(view, &QWebEngineView::titleChanged, this, [this, view](const QString& title) {
    // The position is looked up at each change because closing or adding tabs shifts it. It is -1
    // once the tab is removed but its view still waits for deletion.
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
  // The first tab becomes current inside addTab, before its objects exist, and setCurrentIndex
  // then changes nothing and sends no signal. Without this call its band would not appear.
  if (view == CurrentView()) ShowBand();
  if (!url.isEmpty()) view->load(url);
  return view;
}

int TBrowserWindow::TabCount() const {
  return tabs_->count();
}

TabId TBrowserView::tab_id() const {
  return tab_->Id();
}

// Ids, unlike tab positions, do not shift when other tabs close, so the search compares the id of
// each view.
TBrowserView* TBrowserWindow::ViewOfTab(uint64_t tab_id) const {
  for (int i = 0; i < tabs_->count(); ++i)
    if (TBrowserView* view = View(i); view != nullptr && view->tab_id() == tab_id) return view;
  return nullptr;
}

TBrowserView* TBrowserWindow::View(int index) const {
  // Gives null for an index out of range too, as the tab widget returns null there and the cast
  // passes it on.
  return qobject_cast<TBrowserView*>(tabs_->widget(index));
}

TBrowserView* TBrowserWindow::CurrentView() const {
  return qobject_cast<TBrowserView*>(tabs_->currentWidget());
}

bool TBrowserWindow::Go(int offset) {
  TBrowserView* view = CurrentView();
  return view && view->tab().Go(offset);
}

void TBrowserWindow::ShowBand() {
  TBrowserView* view = CurrentView();
  // Only the first band of the tab gets the row. With no tab or no band the bar is given null and
  // hidden, so it never keeps showing the band of the tab just left.
  const auto bands = view ? view->tab().Bands() : std::vector<TBandFace*>{};
  band_bar_->Show(bands.empty() ? nullptr : bands.front());
  band_bar_->setVisible(!bands.empty());
}

void TBrowserWindow::handleBarRequested(TTabHost* tab, const QString& clsid, bool show) {
  const TClassFactory* factory = registry_ ? registry_->Factory(clsid.toStdString()) : nullptr;
  if (!factory) return;
  if (factory->kind == THostObjectKind::ToolbarBand) band_bar_->setVisible(show);
  // The factory's own clsid is passed on instead of the requested one: the lookup ignores letter
  // case, so the two may be spelled differently.
  if (factory->kind == THostObjectKind::ExplorerBar && tab)
    ShowExplorerBar(*tab, factory->clsid, show);
  if (factory->kind == THostObjectKind::HorizontalBand && tab)
    ShowHorizontalBand(*tab, factory->clsid, show);
}

// With several classes of this kind the one registered first is taken, and it alone gives the dock
// its title and menu entry. An empty result means there is none.
std::string TBrowserWindow::HorizontalBandClsid() const {
  if (!registry_) return {};
  for (const TClassFactory* factory : registry_->Factories())
    if (factory->kind == THostObjectKind::HorizontalBand) return factory->clsid;
  return {};
}

// The band is made on its first showing; the dock holds the current tab's.
void TBrowserWindow::ShowHorizontalBand(TTabHost& tab, const std::string& clsid, bool show) {
  TBrowserView* view = CurrentView();
  THostObject* band = tab.Bar(clsid);
  QWidget* window = band ? band->Window() : nullptr;
  // Each tab's window is added to the stack once and stays there, so later showings only switch to
  // it.
  if (window && band_stack_->indexOf(window) < 0) band_stack_->addWidget(window);
  // A request from a tab in the background gets its window into the stack but leaves the dock, the
  // menu mark and the band's shown state untouched.
  if (!view || &view->tab() != &tab) return;
  // setVisible can call the visibilityChanged handler at once, and that would report a closing by
  // the user. No return may come between setting and clearing the flag, or later closings would go
  // unheard.
  band_syncing_ = true;
  if (window) band_stack_->setCurrentWidget(window);
  // A request that yields no window does not count as the first showing. After the first one the
  // height is left alone, so a size the user chose survives hiding and showing.
  const bool first = show && window && !band_shown_once_;
  band_dock_->setVisible(show && window);
  // A band opens at its own height, not at half the window.
  if (first) {
    band_shown_once_ = true;
    // The constant is a lower bound: a band with a minimum height of 120 opens at 170, one with
    // 200 opens at 200.
    resizeDocks({band_dock_}, {std::max(window->minimumHeight(), kBandDockHeight)}, Qt::Vertical);
  }
  if (band_action_) band_action_->setChecked(show && window);
  band_syncing_ = false;
  // The band hears the result, not the wish: without a window it is told false even when show was
  // true.
  if (band) band->Show(show && window);
}

std::string TBrowserWindow::ExplorerBarClsid() const {
  if (!registry_) return {};
  for (const TClassFactory* factory : registry_->Factories())
    if (factory->kind == THostObjectKind::ExplorerBar) return factory->clsid;
  return {};
}

// The bar is made on its first showing; the dock holds the current tab's.
void TBrowserWindow::ShowExplorerBar(TTabHost& tab, const std::string& clsid, bool show) {
  // Follows the same steps as ShowHorizontalBand, without an opening height: stack the window,
  // stop if the tab is not current, then set dock and menu mark under the flag and tell the bar.
  TBrowserView* view = CurrentView();
  THostObject* bar = tab.Bar(clsid);
  QWidget* window = bar ? bar->Window() : nullptr;
  if (window && side_stack_->indexOf(window) < 0) side_stack_->addWidget(window);
  if (!view || &view->tab() != &tab) return;
  side_syncing_ = true;
  if (window) side_stack_->setCurrentWidget(window);
  side_dock_->setVisible(show && window);
  if (side_bar_action_) side_bar_action_->setChecked(show && window);
  side_syncing_ = false;
  if (bar) bar->Show(show && window);
}

void TBrowserWindow::ToggleExplorerBar() {
  TBrowserView* view = CurrentView();
  const std::string clsid = ExplorerBarClsid();
  // A hidden dock means show and a visible one means hide; without a tab or an explorer bar class
  // nothing happens.
  if (view && !clsid.empty()) ShowExplorerBar(view->tab(), clsid, side_dock_->isHidden());
}

void TBrowserWindow::handleCurrentChanged() {
  ShowBand();
  // A shown side bar follows the tab: each tab has its own.
  if (TBrowserView* view = CurrentView(); view && !side_dock_->isHidden()) {
    const std::string clsid = ExplorerBarClsid();
    // If the new tab's bar has no window, this call hides the dock, so the previous tab's bar is
    // not left on screen.
    if (!clsid.empty()) ShowExplorerBar(view->tab(), clsid, true);
  }
  UpdateControls();
  if (TBrowserView* view = CurrentView())
    setWindowTitle(view->title().isEmpty() ? "zqweb" : view->title() + " - zqweb");
}

void TBrowserWindow::handleAddressEntered() {
  // fromUserInput completes what was typed, such as a bare host name without a scheme. Empty input
  // gives an invalid url and is dropped on the next line.
  const QUrl url = QUrl::fromUserInput(address_->text().trimmed());
  if (!url.isValid()) return;
  TBrowserView* view = CurrentView();
  if (!view) view = AddTab();
  view->load(url);
  // Taking the focus off the address field also lets UpdateControls write the page's address into
  // it again.
  view->setFocus();
}

void TBrowserWindow::handleTabClose(int index) {
  QWidget* view = tabs_->widget(index);
  if (auto* browser = qobject_cast<TBrowserView*>(view)) {
    // The row must let go of this tab's band before Close ends the tab's objects. Another tab's
    // band stays where it is.
    if (band_bar_->band() && CurrentView() == browser) band_bar_->Show(nullptr);
    browser->tab().Close();
  }
  // removeTab does not delete the view, hence the deleteLater below. If the current tab changes
  // through it, handleCurrentChanged runs from here and fills the row for the tab that follows.
  tabs_->removeTab(index);
  if (view) view->deleteLater();
  // The window does not stay open without tabs: closing the last one closes it.
  if (tabs_->count() == 0) close();
}

// One line per finished load: what a user starting zqweb from a terminal
// (and the end-to-end tests) can follow.
void TBrowserWindow::handleLoadFinished(TBrowserView* view, bool ok) {
  // The byte array is kept in a variable because constData points into it while qInfo formats the
  // line.
  const QByteArray url = view->url().toString().toUtf8();
  if (ok)
    qInfo("zqweb: loaded %s", url.constData());
  else
    qInfo("zqweb: failed to load %s", url.constData());
  if (view == CurrentView()) UpdateControls();
}

void TBrowserWindow::UpdateControls() {
  TBrowserView* view = CurrentView();
  back_->setEnabled(view && view->tab().CanGo(-1));
  forward_->setEnabled(view && view->tab().CanGo(1));
  reload_->setEnabled(view != nullptr);
  // While the user is in the address field its text is not replaced, so a page that finishes
  // loading can't wipe out a half-typed address.
  if (view && !address_->hasFocus()) address_->setText(view->url().toString());
}

}  // namespace sorvane::platform::browser
