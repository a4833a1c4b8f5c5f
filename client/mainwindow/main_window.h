// The product's own window: its browser (a tab like zqweb's, with the
// library's helper object on it), the tree of the base beside it, an
// address line with back, forward, reload, stop and home, and the window's
// remembered place and size. It is one client of its browser's connection.
#pragma once

#include <QMainWindow>
#include <QUrl>
#include <vector>

#include "client/core/client_registry.h"
#include "client/core/conn.h"

class QAction;
class QComboBox;
class QSplitter;

namespace sorvane::platform::browser {
class THostedBrowser;
}

namespace sorvane::client {

class TSideForm;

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

  // TConnClient.
  void ChangeLang() override;

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildBars();
  void FirstShow();
  void FirstPage();
  void HomePage();
  void Zoom(int direction);
  void TitleChanged(const QString& title);
  void BeforeNavigate(const QUrl& url);
  void UpdateButtons();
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
  QAction* itemBrBack;
  QAction* itemBrForward;
  QAction* itemBrRefresh;
  QAction* itemBrStop;
  QAction* itemBrHomePage;
  QString LastTitle;
};

}  // namespace sorvane::client
