// The item editor: a stored page opened from the base in a browser in
// design mode, the editing commands in its menus and toolbar, and Save
// storing the edited document as a new version of the item. zqed runs
// it; with "--control" it also reads commands, one a line, on its input
// (for the tests and for scripting), answered with lines "zqed: ...":
//   state              the caption, the address and whether it is editable
//   select-all         selects the page's content
//   bold | italic | underline   the formatting commands
//   save               saves; answered "saved 1" or "saved 0"
//   shot <file>        the window as a PNG picture
//   close              closes the window without asking
// The page shown ready for editing is told as "editable <address>".
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/mainwindow/loader_command.h"
#include "platform/browser/input_lines.h"

class QAction;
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

 private:
  void BuildBars();
  QAction* Command(QMenu* menu, QToolBar* bar, const QString& text, const char* name,
                   QKeySequence keys, std::function<void()> run);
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
  QString TruUrl;
  QMenuBar* menu_;
  QToolBar* bar_;
  platform::browser::THostedBrowser* wb;
  QStatusBar* StatusBar;
  std::unique_ptr<platform::browser::TInputLines> control_;
};

// Builds the editor for the command line and runs it; false when the
// command line names no item.
bool RunEditorForm(const sorvane::mainwindow::TCmdPars& pars);

}  // namespace sorvane::client
