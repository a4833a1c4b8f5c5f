// The export dialog (TExportDlg): the selected item, folder or list into
// one of six formats, as one file or one file per item; the target is
// checked through the server, the export runs as a server task polled
// every 500 ms. The decisions are in export_target.
#pragma once

#include <QTimer>
#include <memory>

#include "client/dialogs/dlg_form.h"
#include "common/item_id.h"
#include "common/server_state.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace sorvane::client {

class TAcEdit;
class TCat;
class TConn;
class TItem;
class TStrHistoryList;

class TExportDlg : public TDlgForm {
  Q_OBJECT
 public:
  TExportDlg(TConn& conn, int32_t TopCatId, const TItemId& TopItemId, const TCatIdsList& CatIds,
             const TItemIdsList& ItemIds, QWidget* parent = nullptr);
  ~TExportDlg() override;
  // Whether the export ran to its end without a failure.
  bool Succeeded() const { return succeeded_; }

 protected:
  void FormShow() override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool FolderMode() const;
  void ServerFileName();
  void editLocationChange();
  void rbFormatClick();
  void rbSingleMultiClick();
  void btnBrowseClick();
  void btnOkClick();
  void btnCancelClick();
  void tmrProcessTimer();
  void EndExport();
  ArchType CheckedType() const;

  TConn& conn;
  int32_t TopCatId;
  TItemId TopItemId;
  TCatIdsList CatIds;
  TItemIdsList ItemIds;
  TCat* TopCat = nullptr;
  TItem* TopItem = nullptr;
  TExportType etype = etItem;
  ArchType AType = atCHM;
  bool SingleFile = true;
  bool NameChecked = false;
  bool ProcessNow = false;
  bool CancelProcess = false;
  bool succeeded_ = false;
  int32_t TaskId = 0;
  std::u16string HiddenFName;
  std::unique_ptr<TStrHistoryList> ExportHistory;
  QTimer tmrProcess;

  TAcEdit* editLocation;
  QPushButton *btnBrowse, *btnOk, *btnCancel;
  QRadioButton *rbToCHM, *rbToMHT, *rbToEXE, *rbToHTML, *rbToXML, *rbToXBEL, *rbSingle, *rbMulti;
  QLabel *lblChmLangs, *lblExport;
  QComboBox* cbChmLangs;
  QProgressBar* ProgBar;
};

// Runs the dialog over the connection's browser window; 1 when the export
// ran to its end, 0 when it was cancelled or failed.
int ExecExportDlg(TConn& conn, const TItemId& TopItemId, int32_t TopCatId,
                  const TItemIdsList& ItemIds, const TCatIdsList& CatIds);

}  // namespace sorvane::client
