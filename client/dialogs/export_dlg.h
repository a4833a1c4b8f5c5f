// The export dialog (TExportDlg): the selected item, folder or list into
// one of six formats, as one file or one file per item; the target is
// checked through the server, the export runs as a server task polled
// every 500 ms. The decisions are in export_target.
#pragma once

#include <memory>

#include "client/dialogs/task_dlg.h"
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

class TExportDlg : public TTaskDlg {
  Q_OBJECT
 public:
  TExportDlg(TConn& conn, int32_t TopCatId, const TItemId& TopItemId, const TCatIdsList& CatIds,
             const TItemIdsList& ItemIds, QWidget* parent = nullptr);
  ~TExportDlg() override;

 protected:
  void FormShow() override;

 private:
  bool FolderMode() const;
  void ServerFileName();
  void editLocationChange();
  void rbFormatClick();
  void rbSingleMultiClick();
  void btnBrowseClick();
  void btnOkClick();
  void tmrProcessTimer() override;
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
  std::u16string HiddenFName;
  std::unique_ptr<TStrHistoryList> ExportHistory;
  // Where the running export writes: its file, else its folder.
  std::u16string ExportFile, ExportFolder;

  TAcEdit* editLocation;
  QPushButton *btnBrowse, *btnOk;
  QRadioButton *rbToCHM, *rbToMHT, *rbToEXE, *rbToHTML, *rbToXML, *rbToXBEL, *rbSingle, *rbMulti;
  QLabel *lblChmLangs, *lblExport;
  QComboBox* cbChmLangs;
};

// Runs the dialog over the connection's browser window; 1 when the export
// ran to its end, 0 when it was cancelled or failed.
int ExecExportDlg(TConn& conn, const TItemId& TopItemId, int32_t TopCatId,
                  const TItemIdsList& ItemIds, const TCatIdsList& CatIds);

}  // namespace sorvane::client
