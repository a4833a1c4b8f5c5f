// The product's own window: its browser (a tab like zqweb's, with the
// library's helper object on it), the tree of the base beside it, an
// address line with back, forward, reload, stop and home, and the window's
// remembered place and size. It is one client of its browser's connection.
#pragma once

#include <QMainWindow>
#include <QUrl>
#include <thread>
#include <vector>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/mainwindow/main_menu_model.h"
#include "common/app_settings.h"

class QAction;
class QComboBox;
class QSplitter;
class QToolBar;

namespace sorvane::platform::browser {
class THostedBrowser;
}

namespace sorvane::client {

class TSideForm;
class TMainMenus;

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

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildBars();
  void FirstShow();
  void StartBookmarker();
  void FirstPage();
  void HomePage();
  void Zoom(int direction);
  void TitleChanged(const QString& title);
  void BeforeNavigate(const QUrl& url);
  void UpdateButtons();
  void RunEntry(const mainwindow::TMainEntry& entry);
  bool CanRun(const mainwindow::TMainEntry& entry) const;
  void RunBrowserEntry(const mainwindow::TMainEntry& entry);
  void RunWindowEntry(const mainwindow::TMainEntry& entry);
  void RunSideEntry(const mainwindow::TMainEntry& entry);
  void RunConnEntry(const mainwindow::TMainEntry& entry);
  void ToggleBar(QToolBar* bar, TAppSets key);
  void MaximizeBrowser(bool on);
  void PlaceFromSettings();
  void StoreOnClose();
  std::vector<std::u16string> ReadTypedAddresses() const;
  void WriteTypedAddresses(const std::vector<std::u16string>& list) const;

  QString start_;
  bool WasFormShow = false;
  TConn* conn = nullptr;
  TBrowserRef ie_;
  platform::browser::THostedBrowser* wbmain;
  TSideForm* side_ = nullptr;
  QSplitter* split_;
  QComboBox* AddrLine;
  TMainMenus* menus_ = nullptr;
  // The entries as designed, in the interface language; the states are
  // worked out from them at each refresh.
  mainwindow::TMainMenu design_ = mainwindow::MainMenu();
  QToolBar* barBrowser_ = nullptr;
  QToolBar* barStandard_ = nullptr;
  uint32_t buttons_ = 0;
  bool maximized_ = false;
  bool side_was_visible_ = true;
  QString LastTitle;
  // The other browsers' bookmarks are read here, off the window's thread.
  std::thread bookmarker_;
};

}  // namespace sorvane::client
