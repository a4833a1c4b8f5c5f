// The options dialog: one tab per page, each page an object of its own
// (options_settings_pages, options_list_pages, options_cit_styles). OK
// collects what every page saves into one settings request.
#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <memory>
#include <vector>

#include "client/dialogs/dlg_form.h"
#include "client/dialogs/options_tab.h"

namespace sorvane::client {

class TConn;

class TOptionsDlg : public TDlgForm {
  Q_OBJECT
 public:
  TOptionsDlg();
  ~TOptionsDlg() override;

  // The connection, the page to start on and whether to do without a base.
  void SetExternalData(TConn* conn, int tab, bool NoBase);
  // The form's texts in the current language, then every page's.
  void ChangeLang() override;

  TOptionsCommon& Common() { return *OptionsCommon; }
  QTabWidget* PageControl() const { return PageControl1; }
  // The page objects in creation order; the order OK saves them in.
  std::vector<std::unique_ptr<TOptionsTab>>& TabWorkers() { return TabWorkers_; }

 protected:
  void FormShow() override;
  // The active page's help topic, else the dialog's.
  void FormHelp() override;

 private:
  void btnOkClick();
  void btnShowLogClick();

  std::unique_ptr<TOptionsCommon> OptionsCommon;
  std::vector<std::unique_ptr<TOptionsTab>> TabWorkers_;
  QTabWidget* PageControl1 = nullptr;
  // The sheets in tab order (the start page's index is into these).
  std::vector<QWidget*> sheets_;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnHelp = nullptr;
  QCheckBox* cbWriteLog = nullptr;
  QPushButton* btnShowLog = nullptr;
};

// Shows the dialog over the connection's browser window; 1 after OK.
int ExecOptionsDlg(TConn* conn, int tab, bool NoBase);

// The launcher "ExecOptionsDlg" (tab [noBase]), and the connection's way
// to the dialog (the base keeper's question, the side bar's link).
void RegisterOptionsDlgLaunchers();

}  // namespace sorvane::client
