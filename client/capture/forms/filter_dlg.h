// The element filter (TFilterDlg, "Filter"): chooses or un-chooses many
// of the page's elements at once by kind, address mask and picture size.
// It only collects the conditions (kept in the settings, the masks in the
// server's history) and the action; the elements tab applies them
// (FilteredChoice of client/capture/save_dlg_rules).
#pragma once

#include <memory>

#include "client/capture/save_dlg_rules.h"
#include "client/dialogs/dlg_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace sorvane::client {
class TConn;
class TStrHistoryList;
}  // namespace sorvane::client

namespace sorvane::capture::forms {

class TFilterDlg : public client::TDlgForm {
  Q_OBJECT

 public:
  TFilterDlg(client::TConn& conn, QWidget* parent = nullptr);
  ~TFilterDlg() override;

  // The conditions and the action, read after OK.
  TElementFilter filter;

 protected:
  void FormShow() override;

 private:
  void UpdateEnabled();
  void Finish(FltType action);
  void StoreSettings();

  client::TConn& conn;
  std::unique_ptr<client::TStrHistoryList> URLsHistory;
  QRadioButton *rbAll, *rbImage, *rbFlash, *rbVideo;
  QCheckBox *cbURL, *cbSizes, *cbUnDef;
  QComboBox* editURL;
  QLabel *lblWidth, *lblHeight;
  QComboBox *cbWidth, *cbHeight;
  QSpinBox *udImgWidth, *udImgHeight;
};

}  // namespace sorvane::capture::forms
