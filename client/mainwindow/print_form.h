// The print form: prints stored pages, one ("-p") or a list ("-pm"),
// without the user opening them. Each page is loaded from the base in a
// browser kept out of sight, laid out at 1024 x 768; the citation of the
// page goes at the top of the document or after its content, as chosen;
// the page gets the header and footer of every printed page and then
// prints through the engine: to a PDF file when the print form's file
// setting names one (or a folder), else on a printer chosen in the print
// dialog, shown before the first page of the run.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/mainwindow/loader_command.h"

class QLabel;
class QPrinter;
class QProgressBar;
class QPushButton;

namespace sorvane::platform::browser {
class THostedBrowser;
}

namespace sorvane::client {

class TZQPrintForm : public QDialog, public TConnClient {
  Q_OBJECT

 public:
  explicit TZQPrintForm(sorvane::mainwindow::TPrintCommand command, QWidget* parent = nullptr);
  ~TZQPrintForm() override;

  void ChangeLang() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  struct TItemInfo {
    TItemId ItemId;
    std::u16string title;
  };

  void Start();
  void CollectJobs();
  void NextJob();
  void LoadFinished();
  void Print();
  void WaitForFrames(int round);
  void PrintLaidOut();
  void Printed(bool ok);
  // The script that puts the wrapped citation into the document.
  QString CitationScript();
  // The PDF file of this job, or empty to print on a printer.
  QString PdfTarget() const;
  void Finish();

  sorvane::mainwindow::TPrintCommand cmd_;
  TConn* conn = nullptr;
  TBrowserRef ie_;
  std::vector<TItemInfo> JobsList;
  bool WasFormShow = false;
  size_t iCurURL = 0;
  TItemId ItemId;
  bool Printing = false;
  bool PrintStarted = false;
  bool FirstItem = true;
  bool Cancelled = false;
  QString TruUrl;
  std::shared_ptr<QPrinter> printer_;

  platform::browser::THostedBrowser* wbmain;
  QLabel* lblTitleText;
  QPushButton* btnCancel;
  QProgressBar* pbar;
  QLabel* ieStatusText;
  QTimer tmrSwitchoffer, tmrStartPrint;
};

// Builds the form for the process's command line and runs it; false when
// the command line names no print.
bool RunPrintForm(const sorvane::mainwindow::TCmdPars& pars);

}  // namespace sorvane::client
