// The properties of one folder: title, comment and icon, its creation
// date, and its size, size on disk and counts of pages and sub-folders,
// which the server computes as a long task polled while the dialog is
// open (cancelled once when it closes first). OK sends each changed
// property in its own request. The decisions are in cat_prop_data.
#pragma once

#include <QImage>
#include <QTimer>
#include <memory>
#include <string>

#include "client/dialogs/cat_prop_data.h"
#include "client/dialogs/dlg_form.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace sorvane::client {

class TConn;
class TCat;

class TCatPropDlg : public TDlgForm {
  Q_OBJECT
 public:
  TCatPropDlg(TConn* conn, TCat* cat);
  ~TCatPropDlg() override;

  int64_t CatSize = 0;
  int64_t CatSizeOnDisk = 0;
  int32_t ItemsContain = 0;
  int32_t CatsContain = 0;
  bool EndCatSize = false;

 protected:
  void FormShow() override;
  void done(int result) override;

 private:
  void StartSize();
  void PollSize();
  void ShowSizes();
  void StopSize();
  void ChangeIconClick();
  void OKClick();

  TConn* conn;
  TCat* cat;
  TCatPropRights rights;
  std::u16string Title, Comment, OrgComment;
  bool NewIcon = false;
  bool DeleteIcon = false;
  QImage icon_;
  TCatSizeTask task_;
  QTimer timer_;

  QTabWidget* PageControl1;
  QLabel* imgCatIcoSmall;
  QLineEdit* editTitle;
  QLabel* lblComment;
  QPlainTextEdit* memComment;
  QLabel* lblSize2;
  QLabel* lblSizeOnDisk2;
  QLabel* lblContains2;
  QLabel* lblDate2;
  QPushButton* btnChangeIcon;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// The launcher's work; 1 for OK, 0 otherwise.
int ExecCatPropDlg(TConn* conn, TCat* cat);

}  // namespace sorvane::client
