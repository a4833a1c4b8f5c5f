// The item editor: a stored page opened from the base in a browser in
// design mode, the editing commands in its menus and toolbar, and Save
// storing the edited document as a new version of the item. zqed runs
// it; with "--control" it also reads commands, one a line, on its input
// (for the tests and for scripting), answered with lines "zqed: ...":
//   state              the caption, the address and whether it is editable
//   select-all         selects the page's content
//   select <text>      selects the first match of the text in the page
//   bold | italic | underline   the formatting commands
//   save               saves; answered "saved 1" or "saved 0"
//   pick <menu>|<entry>|...  opens the menu with a click on the menu bar
//                      and goes to each entry with the arrow keys, Enter
//                      on the last one ("pick ok"); refused when an entry
//                      is missing or disabled
//   click-control <objectName>  a left click in the middle of that control
//                      of the window on top (a modal dialog first)
//   type <text>        types the text into the focused control, then Enter
//   key <Escape|Return|Home|Up|Down>  a key pressed and let go in the
//                      focused control
//   controls [<objectName>]  the open windows' controls (control_listing)
//   bar <objectName>   the bar's entries in order ("|" a separator) and
//                      whether it is shown: "bar <name> <shown> <entries>"
//   page               the page's body as markup, as a JSON string
//   shot <file>        the window as a PNG picture
//   close              closes the window without asking
// The page shown ready for editing is told as "editable <address>".
#pragma once

#include <QDialog>
#include <QStringList>
#include <map>
#include <memory>
#include <string>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/mainwindow/loader_command.h"
#include "platform/browser/input_lines.h"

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
  TZQEditorDlg(sorvane::mainwindow::TEditCommand command, bool control, QWidget* parent = nullptr);
  ~TZQEditorDlg() override;

  void ChangeLang() override;
  // Saves the document as an edit of the item; false when it was not.
  bool SaveIt();

 signals:
  void editable();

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
  void RunControl(const std::string& line);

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
  std::unique_ptr<platform::browser::TInputLines> control_;
};

// Builds the editor for the command line and runs it; false when the
// command line names no item.
bool RunEditorForm(const sorvane::mainwindow::TCmdPars& pars);

}  // namespace sorvane::client
