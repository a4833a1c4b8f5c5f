// The product's own window: its browser (a tab like zqweb's, with the
// library's helper object on it), the tree of the base beside it, the
// citation panel below the browser, a title panel naming the tree's
// folder, an address line with back, forward, reload, stop and home, a
// web-search box, and the window's remembered place, sizes and last page
// or folder. It is one client of its browser's connection.
#pragma once

#include <QMainWindow>
#include <QUrl>
#include <memory>
#include <thread>
#include <vector>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/mainwindow/main_menu_model.h"
#include "common/app_settings.h"

class QAction;
class QComboBox;
class QLabel;
class QPrinter;
class QSplitter;
class QToolBar;
class QToolButton;

namespace sorvane::platform::browser {
class THostedBrowser;
}

namespace sorvane::client {

class TAcEdit;
class TdlgSplash;
class TSideForm;
class TPanelForm;
class TMainMenus;
class TStrHistoryList;
class TIconImages;
class TPageFindDialog;

class TZQUIMain : public QMainWindow, public TConnClient {
  Q_OBJECT

 public:
  // start: the command line's address; empty for the remembered or home
  // page.
  explicit TZQUIMain(QString start, QWidget* parent = nullptr);
  ~TZQUIMain() override;

  platform::browser::THostedBrowser& browser() { return *wbmain; }
  // The address line's text, and running it.
  void GoToAddress();
  void SetAddress(const QString& text);

  TMainMenus& menus() { return *menus_; }
  // The menus' states for the tree's focus and the browser, put on the
  // entries.
  void RefreshMenus();
  // The bookmarks of other browsers, delivered once by their readers.
  void SetBookmarks(const mainwindow::TBookmarkNode& root);

  // TConnClient.
  void ChangeLang() override;
  void ChangeAuto() override;
  // The base read again: its icons are read again with it.
  void ReReadBaseBefore() override;
  bool IsHBandVisible() override;
  platform::WindowHandle SplashHandle() override;

  // The splash window while the window starts; null otherwise.
  TdlgSplash* splash() const { return splash_.get(); }
  // The owner the connection gives the library's dialogs now; 0 without
  // a connection or a window.
  platform::WindowHandle DialogOwner() const;

 signals:
  void closed();
  // The splash window was shown at the start of the first show, and it is
  // about to go at the end of it.
  void splashShown();
  void splashClosing();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildBars();
  void BuildTitlePanel();
  void FirstShow();
  void StartBookmarker();
  void FirstPage();
  bool OpenLastPlace();
  void HomePage();
  void BuildCitationPanel();
  // Shows or hides the citation panel; remember: the user's choice, kept.
  void ShowCitationPanel(bool show, bool remember);
  void PlaceSizes();
  // The folder chosen in the tree, shown above the browser.
  void ShowFolderInfo();
  // The search box's text sent to the web search.
  void Search();
  void Zoom(int direction);
  void WheelZoomBy(int direction);
  void TitleChanged(const QString& title);
  void BeforeNavigate(const QUrl& url);
  void UpdateButtons();
  void RunEntry(const mainwindow::TMainEntry& entry);
  bool CanRun(const mainwindow::TMainEntry& entry) const;
  void RunBrowserEntry(const mainwindow::TMainEntry& entry);
  // The page on the printer the user chooses, or in a preview of it.
  void PrintPage();
  void PreviewPage();
  void ShowFind();
  // The display switches on the browser, from the settings at the start.
  void ReadDisplay();
  void ToggleDisplay(const std::string& name);
  void RunWindowEntry(const mainwindow::TMainEntry& entry);
  void RunSideEntry(const mainwindow::TMainEntry& entry);
  void RunConnEntry(const mainwindow::TMainEntry& entry);
  void ToggleBar(QToolBar* bar, TAppSets key);
  // The standard buttons as the user laid them out (the design when none
  // or a damaged layout is stored).
  void PlaceStandardButtons();
  void CustomizeBars();
  void MaximizeBrowser(bool on);
  void PlaceFromSettings();
  void StoreOnClose();
  std::vector<std::u16string> ReadTypedAddresses() const;
  void WriteTypedAddresses(const std::vector<std::u16string>& list) const;

  QString start_;
  bool WasFormShow = false;
  // Shown while the first show runs, when the setting asks for it.
  std::unique_ptr<TdlgSplash> splash_;
  TConn* conn = nullptr;
  TBrowserRef ie_;
  platform::browser::THostedBrowser* wbmain;
  TSideForm* side_ = nullptr;
  QSplitter* split_;
  // The browser above the citation panel's area.
  QSplitter* splTB_;
  QWidget* pnlHBand_;
  QToolButton* btnHBandClose_;
  TPanelForm* panel_ = nullptr;
  QComboBox* AddrLine;
  TAcEdit* edSearch_ = nullptr;
  // The web-search texts the server keeps for the search box.
  std::unique_ptr<TStrHistoryList> HSearchList;
  QWidget* PanelTitle_ = nullptr;
  QLabel* lblCatInfo_ = nullptr;
  QLabel* imgCatIco_ = nullptr;
  // The base's icons, as the tree draws them, for the title panel.
  std::unique_ptr<TIconImages> cat_icons_;
  TMainMenus* menus_ = nullptr;
  // The entries as designed, in the interface language; the states are
  // worked out from them at each refresh.
  mainwindow::TMainMenu design_ = mainwindow::MainMenu();
  QToolBar* barBrowser_ = nullptr;
  QToolBar* barStandard_ = nullptr;
  uint32_t buttons_ = 0;
  bool maximized_ = false;
  bool side_was_visible_ = true;
  bool panel_was_visible_ = true;
  QString LastTitle;
  // The printer the page set-up, the print and its preview share, so that
  // a set-up holds for the next print.
  std::shared_ptr<QPrinter> printer_;
  // Made on the first find, a child of the window; kept for the next one.
  TPageFindDialog* find_ = nullptr;
  // The display switches: the page's pictures and scripts from its next
  // load, its sounds at once. Videos, Java applets and ActiveX controls
  // have no switch in the engine.
  bool pictures_ = true;
  bool scripts_ = true;
  bool sounds_ = false;
  // The other browsers' bookmarks are read here, off the window's thread.
  std::thread bookmarker_;
};

}  // namespace sorvane::client
