// The extract-images dialog (TExtractDlg): the pictures, Flash files and
// videos of the selected items and folders copied into a folder, as a
// server task polled every 500 ms; and the import-item dialog
// (TImportItemDlg), which lets the user pick files and hands them to the
// batch loader.
#pragma once

#include <memory>

#include "client/dialogs/dlg_form.h"
#include "client/dialogs/task_dlg.h"
#include "common/item_id.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace sorvane::client {

class TAcEdit;
class TConn;
class TStrHistoryList;

class TExtractDlg : public TTaskDlg {
  Q_OBJECT
 public:
  TExtractDlg(TConn& conn, const TCatIdsList& CatIds, const TItemIdsList& ItemIds, bool SubCats,
              QWidget* parent = nullptr);
  ~TExtractDlg() override;

 protected:
  void FormShow() override;

 private:
  std::u16string Folder() const;
  void btnOkClick();
  void btnBrowseClick();
  void tmrProcessTimer() override;

  TConn& conn;
  TCatIdsList CatIds;
  TItemIdsList ItemIds;
  bool SubCats;
  std::unique_ptr<TStrHistoryList> PathHistory;
  TAcEdit* editLocation;
  QPushButton *btnBrowse, *btnOk;
  QCheckBox *cbPictures, *cbFlashes, *cbVideos, *cbSubCat;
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
