// The Save dialog (TSaveDlg, "Save Page"): where a save from the browser
// goes. "To Sorvane" saves the page or a bookmark into a folder of the
// base with title, comment and icon mark; "To Disk" exports it to one
// file; "Save page Elements" lists the page's pictures and media for a
// folder on disk. Above the tabs an editor shows the page in design mode,
// and after it was opened the edited copy is what is saved. The dialog
// only decides: the save front-ends save (client/capture/save_dialog.h);
// its rules are in client/capture/save_dlg_rules.
#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <memory>

#include "client/capture/html_editor.h"
#include "client/capture/save_dialog.h"
#include "client/capture/save_dlg_rules.h"
#include "client/dialogs/cat_tree.h"
#include "client/dialogs/dlg_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTreeView;
class QWidget;
class QAction;

namespace sorvane::client {
class TNodeTreeModel;
class TIconImages;
class TSettings;
class TShowMan;
class TSrvConn;
class TStrHistoryList;
class TAcEdit;
}  // namespace sorvane::client

namespace sorvane::platform::browser {
class TEngineProfile;
class TWebView;
}  // namespace sorvane::platform::browser

namespace sorvane::capture::forms {

class TToolRow;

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
  QWidget* BuildPageTab();
  QWidget* BuildDiskTab();
  QWidget* BuildElementsTab();
  QWidget* BuildEditor();
  void FillPageTab();
  void FillDiskTab();
  void FillMarks();
  void FillQuickFolders();
  void FillLanguages();
  void TabChanged(int index);
  void UpdateOkButton();
  void TitleChanged(QLineEdit* from, QLineEdit* to);
  void ComposeExportName();
  void FormatChanged();
  void BrowseDisk();
  void BrowseFolder();
  void MarkChosen(int entry);
  void BookmarkToggled(bool bookmark);
  void NewFolder();
  void OkClicked();
  bool ConfirmPage();
  bool ConfirmDisk();
  bool ConfirmElements();
  bool CheckTargetFolder(const std::u16string& folder);
  void Warn(const QString& text);
  // The editor.
  void ToggleEditor();
  void ApplyEditorLayout(bool start);
  void OpenEditor();
  void EditorLoaded(bool ok);
  void UpdateToolbar();
  // Ends the highlight pen, in the page and on the button.
  void LeaveHighlightPen();
  std::string EditedHTML();
  void StoreLayout();
  ArchType CheckedFormat() const;
  // The elements tab's rows: the elements in the tab's order, each chosen
  // as found; chosen: the predicate of a preselection (none: all stay).
  void FillElements(const TElements& found);
  // The finder's elements, on the first visit of the tab, preselected as
  // the dialog was opened for.
  void BuildElementList();
  std::u16string ElementUrl(const TImgObj& element) const;
  void ChooseElements(const std::function<bool(const TImgObj&)>& chosen);
  void OpenFilter();
  // The focused row's element in the preview.
  void PreviewRow(int row);
  // The elements list's keys, popup and double-click.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ElementsMenu(const QPoint& at);
  void SetChosen(int row, bool chosen);
  void CopyElementUrl();
  bool DiskRule() const;

  TSaveDlgData& data_;
  client::TConn& conn_;
  client::TSettings* sets_;
  client::TSrvConn* srv_;
  client::TBrowseCatTree tree_;
  std::unique_ptr<client::TNodeTreeModel> model_;
  std::unique_ptr<client::TIconImages> images_;
  std::unique_ptr<client::TStrHistoryList> titles_;
  std::unique_ptr<client::TStrHistoryList> export_paths_;

  QSplitter* splitter_ = nullptr;
  QWidget* pnlEditor = nullptr;
  QWidget* pnlData = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget *tsPage = nullptr, *tsDisk = nullptr, *tsElements = nullptr;
  // To Sorvane.
  client::TAcEdit* editTitle = nullptr;
  QPlainTextEdit* memComment = nullptr;
  QComboBox* cbMarks = nullptr;
  QRadioButton *rbPage = nullptr, *rbBookmark = nullptr;
  QRadioButton *rbSavePage = nullptr, *rbSaveSelected = nullptr, *rbSaveFrame = nullptr,
               *rbSaveImage = nullptr;
  QCheckBox *cbWOScripts = nullptr, *cbUnicode = nullptr;
  QTreeView* tvCats = nullptr;
  QComboBox* cbFavs = nullptr;
  QPushButton* btnAdd = nullptr;
  // To Disk.
  client::TAcEdit* editTitle4 = nullptr;
  QRadioButton *rbSavePage4 = nullptr, *rbSaveSelected4 = nullptr, *rbSaveFrame4 = nullptr;
  QCheckBox *cbWOScripts4 = nullptr, *cbUnicode4 = nullptr;
  client::TAcEdit* editLocation4 = nullptr;
  QPushButton* btnBrowse4 = nullptr;
  QRadioButton *rbToCHM = nullptr, *rbToMHT = nullptr, *rbToEXE = nullptr, *rbToHTML = nullptr;
  QComboBox* cbChmLangs = nullptr;
  QLabel* lblChmLangs = nullptr;
  // Elements.
  QListWidget* MediaList = nullptr;
  QPushButton *btnSelectAll3 = nullptr, *btnClearAll3 = nullptr, *btnFilter = nullptr;
  client::TAcEdit* editLocation3 = nullptr;
  QPushButton* btnBrowse3 = nullptr;
  QWidget* pnlPreview = nullptr;
  QLabel* imgExample = nullptr;
  std::unique_ptr<client::TShowMan> ShowMan;
  int ShowedItemInd = -1;  // the row previewed; -1: none
  QLabel* lblNoElements = nullptr;
  // Below the tabs.
  QPushButton *btnEditor = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  // The editor.
  TToolRow *ToolBarStandard = nullptr, *ToolBarFormatting = nullptr;
  QComboBox *tbFontStyle = nullptr, *tbFontName = nullptr, *tbFontSize = nullptr;
  std::vector<QAction*> toolbar_actions_;
  QAction *tbBold = nullptr, *tbItalic = nullptr, *tbUnderline = nullptr;
  QAction *tbHighlight = nullptr, *tbShowMarks = nullptr;
  std::unique_ptr<platform::browser::TEngineProfile> profile_;
  QPointer<platform::browser::TWebView> wb;
  std::unique_ptr<THTMLEditor> EdObj;

  bool MayEditor = false, EditorIsShowed = false, IsUIOn = false;
  int EdHeight = 131;
  bool NameOrig = true, NameChecked = false, Sinhr = false;
  std::u16string NameOrigVal, OrigDir;
  int MarksIndex = 0;
  bool ListsFilled = false;
  std::vector<int32_t> quick_ids_;
  TElements elements_;                                     // one per row of MediaList
  std::map<const TImgObj*, std::u16string> element_urls_;  // the finder's address of each
};

// The window behind the save front-ends' Save dialog.
bool RunSaveDlg(TSaveDlgData& data);

}  // namespace sorvane::capture::forms
