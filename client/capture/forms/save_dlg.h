// The Save dialog (TSaveDlg, "Save Page"): where a save from the browser
// goes. Its tabs are "To Sorvane" (save_dlg_page_tab), "To Disk"
// (save_dlg_disk_tab) and "Save page Elements" (save_dlg_elements_tab);
// above them the page editor (save_dlg_editor) shows the page in design
// mode, and after it was opened the edited copy is what is saved. The
// dialog only decides: the save front-ends save (client/capture/
// save_dialog.h); its rules are in client/capture/save_dlg_rules.
#pragma once

#include <memory>
#include <string>

#include "client/capture/save_dialog.h"
#include "client/dialogs/dlg_form.h"

class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QWidget;

namespace sorvane::client {
class TSettings;
class TSrvConn;
class TStrHistoryList;
}  // namespace sorvane::client

namespace sorvane::capture::forms {

class TSaveDiskTab;
class TSaveEditor;
class TSaveElementsTab;
class TSavePageTab;

class TSaveDlg : public client::TDlgForm {
  Q_OBJECT

 public:
  explicit TSaveDlg(TSaveDlgData& data, QWidget* parent = nullptr);
  ~TSaveDlg() override;

  // The tabs' indexes in PageControl1.
  enum { kPageTab = 0, kDiskTab = 1, kElementsTab = 2 };

 protected:
  void FormShow() override;
  void DeferredStart() override;
  // OK, Cancel, Escape and the close box all end here: the layout is kept.
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildTabs();
  // What the two tabs share: the title, and the scripts and Unicode boxes.
  void ConnectTabs();
  void TabChanged(int index);
  void UpdateOkButton();
  void TitleChanged(QLineEdit& from, QLineEdit& to);
  void OkClicked();
  // Whether the folder takes the save; remembered as the export folder.
  bool CheckTargetFolder(const std::u16string& folder);
  // The editor.
  void ToggleEditor();
  void ApplyEditorLayout(bool start);
  void OpenEditor();
  void StoreLayout();

  TSaveDlgData& data_;
  client::TSettings* sets_;
  client::TSrvConn* srv_;
  std::unique_ptr<client::TStrHistoryList> titles_;
  std::unique_ptr<client::TStrHistoryList> export_paths_;

  QSplitter* splitter_ = nullptr;
  TSaveEditor* pnlEditor = nullptr;
  QWidget* pnlData = nullptr;
  QTabWidget* PageControl1 = nullptr;
  TSavePageTab* tsPage = nullptr;
  TSaveDiskTab* tsDisk = nullptr;
  TSaveElementsTab* tsElements = nullptr;
  // Below the tabs.
  QPushButton *btnEditor = nullptr, *btnOK = nullptr, *btnCancel = nullptr;

  bool MayEditor = false, EditorIsShowed = false;
  int EdHeight = 131;
  // The title is being set by the dialog, not typed: the other tab's
  // title doesn't follow.
  bool Sinhr = false;
  std::u16string OrigDir;
};

// The window behind the save front-ends' Save dialog.
bool RunSaveDlg(TSaveDlgData& data);

}  // namespace sorvane::capture::forms
