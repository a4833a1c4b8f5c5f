// The item editor: a stored page opened from the base in a browser in
// design mode, the editing commands in its menus and toolbar, and Save
// storing the edited document as a new version of the item. zqed runs
// it; with "--control" its driver (editor_control) reads commands on its
// input, for the tests and for scripting.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/mainwindow/loader_command.h"

class QAction;
class QComboBox;
class QFontComboBox;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;

namespace sorvane::capture {
class THTMLEditor;
}

namespace sorvane::platform::browser {
class THostedBrowser;
}

namespace sorvane::client {

class TZQEditorDlg : public QDialog, public TConnClient {
  Q_OBJECT

 public:
  explicit TZQEditorDlg(sorvane::mainwindow::TEditCommand command, QWidget* parent = nullptr);
  ~TZQEditorDlg() override;

  void ChangeLang() override;
  // Saves the document as an edit of the item; false when it was not.
  bool SaveIt();

  // For the driver: the browser, whether the page is ready for editing,
  // the editing commands and the menu bar.
  platform::browser::THostedBrowser& browser() { return *wb; }
  bool IsEditable() const { return IsUIOn; }
  capture::THTMLEditor& editor() { return *EdObj; }
  QMenuBar& menus() { return *menu_; }

 signals:
  void editable();
  // What the window went through, for a watcher: "opening <address>",
  // "loaded <address>", "editable <address>", "not opened: <why>",
  // "preview open".
  void reported(const QString& event);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape closes as the window's close button does, asking first.
  void reject() override;

 private:
  void BuildBars();
  // An entry of the menus and bars, by its name; string: its interface
  // string; starts_enabled: usable before the page is editable.
  QAction* Entry(const char* name, int string, QKeySequence keys, bool starts_enabled,
                 bool checkable, std::function<void(bool checked)> run);
  void FillMenu(QMenu& menu, const QStringList& names);
  QMenu* ColorMenu(const char* name, bool highlight);
  void ChooseColor(bool highlight, uint32_t color);
  void PenOff();
  void PlaceBars();
  void Customize();
  void PreviewPage();
  void InsertPicture();
  void InsertLink();
  void FindInPage();
  void Save();
  void RefreshState();
  void Start();
  void LoadFinished();
  void StoreGeometry();

  sorvane::mainwindow::TEditCommand cmd_;
  TConn* conn = nullptr;
  TBrowserRef ie_;
  std::unique_ptr<capture::THTMLEditor> EdObj;
  bool WasFormShow = false;
  bool IsUIOn = false;
  bool CloseAsked = false;
  bool Asking = false;
  QString TruUrl;
  // The item's stored pictures, offered by Insert -> Picture.
  QStringList Pictures;
  std::map<QString, QAction*> entries_;
  QMenuBar* menu_;
  QToolBar* barStandard;
  QToolBar* barFormatting;
  QFontComboBox* cbFontName = nullptr;
  QComboBox* cbFontSize = nullptr;
  QComboBox* cbFontStyle = nullptr;
  platform::browser::THostedBrowser* wb;
  QStatusBar* StatusBar;
};

// Builds the editor for the command line and runs it; false when the
// command line names no item. With "--control" on it, driver makes the
// window's driver (driver_entry.h); the caller hands it in, so that the
// window itself holds none.
bool RunEditorForm(const sorvane::mainwindow::TCmdPars& pars,
                   const std::function<std::unique_ptr<QObject>(TZQEditorDlg&)>& driver);

}  // namespace sorvane::client
