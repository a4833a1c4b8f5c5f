// zqweb's window: tabs of web views, an address field, back, forward,
// reload and the library's command buttons. Pages that open a window get a
// new tab.
#pragma once

#include <QMainWindow>
#include <QUrl>
#include <QWebEngineView>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/browser/browser_tab.h"

class QAction;
class QDockWidget;
class QLineEdit;
class QStackedWidget;
class QMenu;
class QTabWidget;
class QToolBar;
class QWebEngineProfile;

namespace sorvane::platform::browser {

class TBandBar;
class TBrowserHostRegistry;
class TBrowserWindow;
class TTabHost;

// One tab's view. Inspect Element stays off: the page's only DevTools slot
// belongs to the process's private channel.
class TBrowserView : public QWebEngineView {
  Q_OBJECT

 public:
  // open_window: where a page's new window goes (a new tab, or nothing).
  using TWindowOpener = std::function<QWebEngineView*()>;
  TBrowserView(QWebEngineProfile* profile, TWindowOpener open_window, TabId id,
               const TBrowserHostRegistry* registry);
  ~TBrowserView() override;
  // The tab as the library's objects see it.
  TTabHost& tab() const { return *tab_; }

  // The tab's id across the seams to the library: given once, never reused
  // in the process.
  TabId tab_id() const;

 signals:
  // The page's context menu is on screen, the library's entries at its end.
  void contextMenuShown(QMenu* menu);

 protected:
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TWindowOpener open_window_;
  TTabHost* tab_;
  TabId id_;
};

class TBrowserWindow : public QMainWindow {
  Q_OBJECT

 public:
  // registry: the library's classes, made for every tab (may be null).
  explicit TBrowserWindow(QWebEngineProfile* profile,
                          const TBrowserHostRegistry* registry = nullptr);
  ~TBrowserWindow() override;

  // Opens a tab (made current) and loads url when it is not empty.
  TBrowserView* AddTab(const QUrl& url = {});
  int TabCount() const;
  // The view of a tab; null when there is no such tab.
  TBrowserView* View(int index) const;
  TBrowserView* CurrentView() const;
  // The view of the tab with this id; null when it is closed.
  TBrowserView* ViewOfTab(uint64_t tab_id) const;
  // Back (-1) or forward (1) in the current tab, by the tab's own list.
  bool Go(int offset);
  // The row showing the current tab's toolbar band.
  TBandBar* bandBar() const { return band_bar_; }
  // The library's command buttons on the navigation tool bar, in order.
  const std::vector<QAction*>& commandButtons() const { return command_buttons_; }
  // The left dock of the explorer bars and the menu entry that toggles it.
  QDockWidget* sideDock() const { return side_dock_; }
  QAction* sideBarAction() const { return side_bar_action_; }
  // The bottom dock of the horizontal bands.
  QDockWidget* bandDock() const { return band_dock_; }

 private:
  void AddCommandButtons(QToolBar& bar);
  void handleCommandButton(const std::string& clsid);
  void ShowBand();
  void handleBarRequested(TTabHost* tab, const QString& clsid, bool show);
  void ShowExplorerBar(TTabHost& tab, const std::string& clsid, bool show);
  void ToggleExplorerBar();
  std::string ExplorerBarClsid() const;
  void ShowHorizontalBand(TTabHost& tab, const std::string& clsid, bool show);
  std::string HorizontalBandClsid() const;
  void handleCurrentChanged();
  void handleAddressEntered();
  void handleTabClose(int index);
  void handleLoadFinished(TBrowserView* view, bool ok);
  void UpdateControls();

  QWebEngineProfile* profile_;
  const TBrowserHostRegistry* registry_;
  TBandBar* band_bar_;
  TabId next_tab_id_ = 1;
  QTabWidget* tabs_;
  QLineEdit* address_;
  QAction* back_;
  QAction* forward_;
  QAction* reload_;
  std::vector<QAction*> command_buttons_;
  QDockWidget* side_dock_;
  QStackedWidget* side_stack_;
  QAction* side_bar_action_ = nullptr;
  bool side_syncing_ = false;
  QDockWidget* band_dock_;
  QStackedWidget* band_stack_;
  QAction* band_action_ = nullptr;
  bool band_syncing_ = false;
  bool band_shown_once_ = false;
};

}  // namespace sorvane::platform::browser
