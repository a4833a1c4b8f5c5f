// The extract-images dialog (TExtractDlg): the pictures, Flash files and
// videos of the selected items and folders copied into a folder, as a
// server task polled every 500 ms; and the import-item dialog
// (TImportItemDlg), which lets the user pick files and hands them to the
// batch loader.
#pragma once

#include <QTimer>
#include <memory>

#include "client/dialogs/dlg_form.h"
#include "common/item_id.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace sorvane::client {

class TAcEdit;
class TConn;
class TStrHistoryList;

class TExtractDlg : public TDlgForm {
  Q_OBJECT
 public:
  TExtractDlg(TConn& conn, const TCatIdsList& CatIds, const TItemIdsList& ItemIds, bool SubCats,
              QWidget* parent = nullptr);
  ~TExtractDlg() override;
  bool Succeeded() const { return succeeded_; }

 protected:
  void FormShow() override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::u16string Folder() const;
  void btnOkClick();
  void btnCancelClick();
  void btnBrowseClick();
  void tmrProcessTimer();
  void End();

  TConn& conn;
  TCatIdsList CatIds;
  TItemIdsList ItemIds;
  bool SubCats;
  bool ProcessNow = false;
  bool CancelProcess = false;
  bool succeeded_ = false;
  int32_t TaskId = 0;
  std::unique_ptr<TStrHistoryList> PathHistory;
  QTimer tmrProcess;
  TAcEdit* editLocation;
  QPushButton *btnBrowse, *btnOk, *btnCancel;
  QCheckBox *cbPictures, *cbFlashes, *cbVideos, *cbSubCat;
  QProgressBar* ProgBar;
};

int ExecExtractDlg(TConn& conn, const TCatIdsList& CatIds, const TItemIdsList& ItemIds,
                   bool SubCats);

// Only a parent for the file picker: it closes as soon as the picker
// returns. Started() tells whether the loader was asked to run.
class TImportItemDlg : public TDlgForm {
  Q_OBJECT
 public:
  TImportItemDlg(TConn& conn, int32_t CatId, QWidget* parent = nullptr);
  bool Started() const { return started_; }

 protected:
  void DeferredStart() override;

 private:
  TConn& conn;
  int32_t CatId;
  bool started_ = false;
};

int ExecImportItemDlg(TConn& conn, int32_t CatId);

}  // namespace sorvane::client
