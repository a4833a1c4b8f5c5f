// The properties of one stored page or bookmark: title, comment, keywords
// and icon mark (with a custom icon), its stored elements with a preview of
// each, deleting and saving them, and its thumbnail, captured from the
// browser or made from a picture file. It works on its own copy of the
// item's data and sends the changed record back once, on OK. The
// decisions are in item_prop_data.
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "client/dialogs/dlg_form.h"
#include "client/dialogs/item_prop_data.h"
#include "common/item_id.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace sorvane::capture {
class TTakeURLFile;
}

namespace sorvane::client {

class TConn;
class TItemTaker;
class TShowMan;
class TIconImages;

class TItemPropDlg : public TDlgForm {
  Q_OBJECT
 public:
  TItemPropDlg(TConn* conn, const TItemId& item);
  ~TItemPropDlg() override;
  void ChangeLang() override;

  // What the last OK sent: nothing, or the server's answer.
  bool Sent() const { return sent_; }

 protected:
  void FormShow() override;

 private:
  void Disable();
  void FillMarks();
  void FillElements();
  void ShowElements();
  std::vector<int> SelectedRows() const;
  void ElementsChanged();
  void MarksChanged(int entry);
  void DeleteClick();
  void SaveClick();
  void CopyURLClick();
  void CaptureClick();
  void LoadClick();
  void ShowThumbnail(const std::string& jpeg);
  void OKClick();

  TConn* conn;
  TItemId item;
  std::unique_ptr<TItemData> ItemData;
  std::unique_ptr<TItemTaker> ItemTaker;
  std::unique_ptr<capture::TTakeURLFile> taker;
  std::unique_ptr<TShowMan> ShowMan;
  std::unique_ptr<TIconImages> images_;
  std::vector<TElementEntry> entries_;
  bool IsDeleted = false;
  QImage CustomIcon;
  bool IsCustomIcon = false;
  bool IconChanged = false;
  int MarksIndex = 0;
  int FetchedMarksIndex = 0;
  std::string NewThumbnail;
  int ShowedItemInd = -1;
  bool sent_ = false;
  bool filling_ = false;

  QTabWidget* PageControl1;
  QWidget* tsGeneral;
  QWidget* tsElements;
  QWidget* tsThumbnail;
  QLabel* editURL;
  QLabel* lblFolder2;
  QLabel* lblDate2;
  QLineEdit* editTitle;
  QPlainTextEdit* memComment;
  QPlainTextEdit* memKeyWords;
  QComboBox* cbMarks;
  QTreeWidget* lvElements;
  QLabel* lblInfo1;
  QLabel* lblInfo2;
  QPushButton* btnDelete;
  QPushButton* btnSave;
  QWidget* pnlPreview;
  QLabel* imgExample;
  QLabel* imgThumbnail;
  QPushButton* btnCapture;
  QPushButton* btnLoad;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// The launcher's work: the dialog over the connection's browser window;
// 1 for OK, 0 otherwise.
int ExecItemPropDlg(TConn* conn, const TItemId& item);

}  // namespace sorvane::client
