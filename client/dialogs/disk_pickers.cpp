/*
 * Lets the user choose a folder, a file or an icon, either on the local disk or on the server's.
 * BrowseFolder and SelectFile decide between Qt's own dialogs and those built here, which get
 * their listings through the connection's ZQSrv. Both server dialogs run on a TServerFolderTree,
 * whose items carry the address of their TFolderData, so items and records have to be renewed
 * together. The icon picker reads the whole file, shows its images as cells and returns the chosen
 * one.
 */
#include "client/dialogs/disk_pickers.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/core/browser_helpers.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/host_info.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/browse_directory_dlg.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/interface_text.h"
#include "client/dialogs/message_form.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

constexpr int kClosedFolderImage = 73;
constexpr int kOpenFolderImage = 76;
constexpr int kFileImage = 50;
// Item data roles: kFolderRole holds the address of the item's TFolderData, kFileRole is true for
// a file and false for a folder. Both keep clear of Qt::UserRole + 1, which holds the text
// "folder" or "file".
constexpr int kFolderRole = Qt::UserRole + 10;
constexpr int kFileRole = Qt::UserRole + 11;

// One switch for the whole process, read by UseServerFilePickers.
bool server_pickers = false;

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

// Null without a connection or without its ZQSrv; callers take that as having no server to ask.
TSrvConn* Server(TConn* conn) {
  return conn ? conn->ZQSrv : nullptr;
}

platform::WindowHandle BrowserWnd(TConn* conn) {
  return conn && conn->ConnIE ? conn->ConnIE->phwnd() : 0;
}

// The icons of ConnData come first, those of BaseKeeper are the fallback. Null is a normal answer:
// the trees then show no icons.
TIconsHolder* Icons(TConn* conn) {
  if (!conn) return nullptr;
  if (conn->ConnData)
    if (TIconsHolder* icons = conn->ConnData->ilIcons()) return icons;
  return conn->BaseKeeper ? conn->BaseKeeper->icons() : nullptr;
}

// The item only refers to the record and does not own it. An item without this role yields 0 and
// so null.
TFolderData* FolderOf(QTreeWidgetItem* item) {
  return item ? reinterpret_cast<TFolderData*>(item->data(0, kFolderRole).value<quintptr>())
              : nullptr;
}

// Runs a picker the way every launcher does: over the browser's window.
int RunOverBrowser(TConn* conn, QDialog& dialog) {
  // Named locals, so that both stay alive until the modal dialog has returned.
  TXPThemeOn themes;
  const platform::WindowHandle browser = BrowserWnd(conn);
  TShowModalOn owner(GetDialogOwnerWnd(browser, Host().flags.IsOtherBrowserHost, nullptr));
  return ShowModalOverWindow(dialog, browser);
}

// "desc|*.a;*.b" as Qt's filters "desc (*.a *.b)".
QStringList QtFilters(const std::u16string& filter) {
  // Qt separates patterns by spaces: the mask "*.ico;*.png" described as "Icons" becomes "Icons
  // (*.ico *.png)".
  QStringList filters;
  for (const TFilterEntry& entry : ParseFileFilter(filter))
    filters << Q(entry.description) + " (" + Q(entry.mask).replace(';', ' ') + ")";
  return filters;
}

}  // namespace

void SetServerFilePickers(bool on) {
  server_pickers = on;
}

// This alone does not bring up the server's dialogs: callers also need a ZQSrv on the connection
// and otherwise stay with the local ones.
bool UseServerFilePickers() {
  return server_pickers || IsAppContainer();
}

// Path is both the starting folder and the result. It changes only when true is returned, and then
// ends in a slash.
bool BrowseFolder(QWidget* owner, platform::WindowHandle owner_wnd, TConn* conn,
                  std::u16string& Path) {
  const bool server = UseServerFilePickers() && Server(conn);
  std::u16string start;
  if (!Path.empty()) {
    // The starting folder may be gone, so the search goes to the nearest one that exists. It has
    // to ask the same disk the picker will show: the server's, or the local one through QFileInfo.
    start = NearestExistingFolder(Path, [&](std::u16string_view folder) {
      return server ? Server(conn)->FolderExists(folder) : QFileInfo(Q(folder)).isDir();
    });
  }
  std::u16string chosen;
  if (server) {
    chosen = start;
    if (!ShowSelectDirDlg(conn, chosen)) return false;
  } else {
    TBrowseDirectoryDlg dialog;
    dialog.Parent = owner ? owner : OwnerWidget(owner_wnd);
    dialog.SetCaption(InterfaceText(237));
    if (!start.empty()) dialog.SetSelection(start);
    if (!dialog.Execute()) return false;
    chosen = dialog.Selection();
  }
  if (chosen.empty()) return false;
  // The slash is taken off and put back so that "/a/b" and "/a/b/" both end as "/a/b/". The test
  // keeps a path that still ends in a slash from getting a second one.
  Path = WithoutTrailingSlash(chosen);
  if (Path.back() != u'/') Path += u'/';
  return true;
}

// FileName gives the folder and name to start with and receives the chosen file, the first one of
// several. With files and MultiSelect the whole choice goes to files. Cancelling the local dialog
// leaves both alone, while the server's dialog has by then emptied files.
bool SelectFile(QWidget* owner, platform::WindowHandle owner_wnd, TConn* conn,
                std::vector<std::u16string>* files, std::u16string& FileName, bool MultiSelect,
                const std::u16string& Filter, const std::u16string& Title) {
  std::u16string folder, name;
  if (!FileName.empty()) {
    const size_t slash = FileName.rfind(u'/');
    // The folder keeps its slash: "/a/b.ico" splits into "/a/" and "b.ico". Without a slash
    // everything is the name, and the dialog opens in its default folder.
    folder = slash == std::u16string::npos ? u"" : FileName.substr(0, slash + 1);
    name = slash == std::u16string::npos ? FileName : FileName.substr(slash + 1);
  }
  if (UseServerFilePickers() && Server(conn))
    return ShowSelectFileDlg(conn, Title, Filter, files, FileName, folder, name, MultiSelect);
  QFileDialog dialog(owner ? owner : OwnerWidget(owner_wnd));
  dialog.setObjectName("dlgSelectFile");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!Title.empty()) dialog.setWindowTitle(Q(Title));
  dialog.setNameFilters(QtFilters(Filter));
  // The directory is set before the name, because selectFile looks for a bare name in the dialog's
  // current directory.
  if (!folder.empty()) dialog.setDirectory(Q(folder));
  if (!name.empty()) dialog.selectFile(Q(name));
  PassClicksPastSuggestions(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  if (MultiSelect && files) {
    files->clear();
    for (const QString& file : dialog.selectedFiles()) files->push_back(file.toStdU16String());
  }
  FileName = dialog.selectedFiles().front().toStdU16String();
  return true;
}

// Folder is the start and the result. Cancel leaves it alone; an OK with no folder selected
// empties it and still returns false.
bool ShowSelectDirDlg(TConn* conn, std::u16string& Folder) {
  TSelectDirDlg dialog(conn);
  dialog.InitialFolder = Folder;
  if (RunOverBrowser(conn, dialog) != QDialog::Accepted) return false;
  Folder = dialog.SelectedFolder;
  return !Folder.empty();
}

bool ShowSelectFileDlg(TConn* conn, const std::u16string& Title, const std::u16string& Filter,
                       std::vector<std::u16string>* files, std::u16string& FileName,
                       const std::u16string& InitialFolder, const std::u16string& InitialFileName,
                       bool MultiSelect) {
  // Emptied before the dialog opens, so after a cancel the caller finds no files from an earlier
  // choice.
  if (MultiSelect && files) files->clear();
  TSelectFileDlg dialog(conn);
  dialog.title = Title;
  dialog.filter = Filter;
  dialog.MultiSelect = MultiSelect;
  dialog.InitialFolder = InitialFolder;
  dialog.InitialFileName = InitialFileName;
  if (RunOverBrowser(conn, dialog) != QDialog::Accepted) return false;
  // With MultiSelect the dialog fills SelectedFiles, otherwise SelectedFname; the other one is not
  // read. An OK that brought no file counts as false in both cases.
  if (MultiSelect) {
    if (files) *files = dialog.SelectedFiles;
    if (!dialog.SelectedFiles.empty()) FileName = dialog.SelectedFiles.front();
    return !dialog.SelectedFiles.empty();
  }
  FileName = dialog.SelectedFname;
  return !FileName.empty();
}

// --- TServerFolderTree -------------------------------------------------------

TServerFolderTree::TServerFolderTree(TConn* conn, QTreeWidget* tree) : conn_(conn), tree_(tree) {
  // Without icons images_ stays null, so each use of it is tested.
  if (TIconsHolder* icons = Icons(conn)) images_ = std::make_unique<TIconImages>(*icons);
  // The connections belong to tree_ but their lambdas capture this, so they must be cut before
  // this object goes; the destructor does that.
  QObject::connect(tree_, &QTreeWidget::itemExpanded, tree_,
                   [this](QTreeWidgetItem* item) { OnExpanded(item); });
  QObject::connect(tree_, &QTreeWidget::itemCollapsed, tree_,
                   [this](QTreeWidgetItem* item) { Collapse(item); });
  QObject::connect(
      tree_, &QTreeWidget::currentItemChanged, tree_,
      [this](QTreeWidgetItem* now, QTreeWidgetItem* before) { OnCurrentChanged(now, before); });
}

TServerFolderTree::~TServerFolderTree() {
  // The tree widget is a child of its dialog and outlives this helper: a dialog's members are
  // destroyed before QObject deletes the children. Without the disconnect, a signal sent in
  // between would reach a dead object. It cuts the dialog's own connections from this tree as
  // well.
  tree_->disconnect();
}

// Without a parent the item becomes a root of the tree.
QTreeWidgetItem* TServerFolderTree::NewNode(QTreeWidgetItem* parent, TFolderData* folder) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
  item->setText(0, Q(folder->fname));
  item->setData(0, kFolderRole, QVariant::fromValue(reinterpret_cast<quintptr>(folder)));
  item->setData(0, Qt::UserRole + 1, QStringLiteral("folder"));
  // The arrow shows as soon as the folder is known to have subfolders, though no child items exist
  // yet. That lets the user expand it, and OnExpanded then fetches and adds them.
  item->setChildIndicatorPolicy(folder->IsChildFolder || folder->ChildFolders.count()
                                    ? QTreeWidgetItem::ShowIndicator
                                    : QTreeWidgetItem::DontShowIndicator);
  if (images_) item->setIcon(0, images_->Icon(kClosedFolderImage));
  return item;
}

void TServerFolderTree::AddNodes(QTreeWidgetItem* parent, const TFolders& folders,
                                 bool with_children) {
  // With with_children the whole loaded subtree is added. Otherwise it is one level, and deeper
  // ones follow when their parent is expanded.
  for (size_t i = 0; i < folders.count(); ++i) {
    QTreeWidgetItem* item = NewNode(parent, folders[i]);
    if (with_children) AddNodes(item, folders[i]->ChildFolders, true);
  }
}

// Fetches the roots together with the way down to InitialFolder and opens the tree along it.
// Returns false with the tree untouched when there is no server, the request fails or no root
// comes back.
bool TServerFolderTree::Load(const std::u16string& InitialFolder) {
  TSrvConn* server = Server(conn_);
  std::u16string path = InitialFolder;
  // The request takes the folder with a closing slash: "/a/b" is sent as "/a/b/".
  if (!path.empty() && path.back() != u'/') path += u'/';
  std::unique_ptr<TJSONData> roots;
  if (!server || !server->GetFileRoots(path, roots) || !roots || roots->count() == 0) return false;
  // Expanding items below fires OnExpanded. While quiet_ is set it only changes the icon and does
  // not ask the server again for each step.
  quiet_ = true;
  TopFolders.Fill(roots.get());
  AddNodes(nullptr, TopFolders, false);
  // The records from a root towards InitialFolder. The walk can end early, so users of Walked
  // compare its length with that of the path.
  walked_ = WalkPickerPath(TopFolders, InitialFolder);
  // Down the walk, with the children the reply already held.
  for (size_t i = 0; i < walked_.size(); ++i) {
    QTreeWidgetItem* item = ItemOf(walked_[i]);
    if (!item) break;
    // The last folder of the walk is selected but not opened. The same holds for a step whose
    // children were not in the reply.
    if (i + 1 < walked_.size() && walked_[i]->ChildFolders.count()) {
      if (item->childCount() == 0) AddNodes(item, walked_[i]->ChildFolders, false);
      item->setExpanded(true);
      if (images_) item->setIcon(0, images_->Icon(kOpenFolderImage));
    }
    // Set at each step, so that if the walk breaks off the deepest folder reached stays selected.
    tree_->setCurrentItem(item);
  }
  quiet_ = false;
  // Set only after the walk: the file dialog ignores the tree's signals until then and lists once
  // at the end, not for every step.
  initialized_ = true;
  return true;
}

TFolderData* TServerFolderTree::Selected() const {
  return FolderOf(tree_->currentItem());
}

// Searches all items by record address. Null is normal for a folder whose parent has not been
// expanded, since its item does not exist yet.
QTreeWidgetItem* TServerFolderTree::ItemOf(TFolderData* folder) const {
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if (FolderOf(*it) == folder) return *it;
  return nullptr;
}

// Fetches the folder's subfolders again and returns whether they changed. It removes outdated
// child items but adds no new ones; OnExpanded does that when it finds none.
bool TServerFolderTree::Refresh(TFolderData* folder) {
  std::unique_ptr<TJSONData> list;
  TSrvConn* server = Server(conn_);
  // A failed request goes on with a null list, so it is compared and filled in like any other
  // answer.
  if (!server || !server->GetFolders(folder->FullFname(), list)) list.reset();
  // With an unchanged listing both records and items stay, and with them the selection and the
  // addresses the items hold.
  const bool changed = folder->ChildFolders.Differs(list.get());
  if (changed) {
    // The child items hold the addresses of the child records, so they go before Fill renews
    // those. takeChildren hands over ownership, hence the delete.
    QTreeWidgetItem* item = ItemOf(folder);
    if (item)
      for (QTreeWidgetItem* child : item->takeChildren()) delete child;
    folder->ChildFolders.Fill(list.get());
    folder->IsChildFolder = folder->ChildFolders.count() > 0;
  }
  return changed;
}

void TServerFolderTree::OnExpanded(QTreeWidgetItem* item) {
  TFolderData* folder = FolderOf(item);
  if (!folder) return;
  if (images_) item->setIcon(0, images_->Icon(kOpenFolderImage));
  // The icon is set even during Load; the fetching below is for an expansion after it.
  if (quiet_ || !initialized_) return;
  quiet_ = true;
  Refresh(folder);
  // No child items means a first expansion, a changed listing or an earlier Collapse, which
  // removes them. In each case they are built from the refreshed records.
  if (item->childCount() == 0) AddNodes(item, folder->ChildFolders, false);
  // The folder turned out to have no subfolders, so its arrow goes.
  if (folder->ChildFolders.count() == 0)
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  quiet_ = false;
}

void TServerFolderTree::Expand(TFolderData* folder) {
  // Expanding an open item sends no signal and so fetches nothing. To reload an open folder,
  // collapse it first, as CreateFolderClick does.
  if (QTreeWidgetItem* item = ItemOf(folder)) item->setExpanded(true);
}

// Drops the child items but keeps the records. The next expansion asks the server and builds the
// items anew, so reopening a folder also refreshes it.
void TServerFolderTree::Collapse(QTreeWidgetItem* item) {
  TFolderData* folder = FolderOf(item);
  if (!folder || quiet_) return;
  quiet_ = true;
  for (QTreeWidgetItem* child : item->takeChildren()) delete child;
  if (!folder->IsChildFolder && folder->ChildFolders.count() == 0)
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  if (images_) item->setIcon(0, images_->Icon(kClosedFolderImage));
  // The current item may have been among those deleted. If none is left, the collapsed folder
  // takes its place, so that Selected still finds a folder.
  if (!tree_->currentItem()) tree_->setCurrentItem(item);
  quiet_ = false;
}

// Does nothing if the folder has no item, so callers expand its parent first.
void TServerFolderTree::Select(TFolderData* folder) {
  if (QTreeWidgetItem* item = ItemOf(folder)) {
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
  }
}

void TServerFolderTree::OnCurrentChanged(QTreeWidgetItem* now, QTreeWidgetItem* before) {
  // The focused folder reads bold.
  for (QTreeWidgetItem* item : {before, now}) {
    // before is null at the first selection, now when the selection is lost.
    if (!item) continue;
    QFont font = item->font(0);
    font.setBold(item == now);
    item->setFont(0, font);
  }
}

// --- TSelectDirDlg -----------------------------------------------------------

TSelectDirDlg::TSelectDirDlg(TConn* conn) : conn_(conn) {
  setObjectName("SelectDirDlg");
  setWindowTitle("Select Folder");
  auto* layout = new QVBoxLayout(this);
  tvFolders_ = new QTreeWidget(this);
  tvFolders_->setObjectName("tvFolders");
  tvFolders_->setHeaderHidden(true);
  tvFolders_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvFolders_->setExpandsOnDoubleClick(true);
  layout->addWidget(tvFolders_);
  auto* buttons = new QHBoxLayout;
  btnCreateFolder_ = new QPushButton("Create Folder", this);
  btnCreateFolder_->setObjectName("btnCreateFolder");
  btnOK_ = new QPushButton("OK", this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  btnCancel_ = new QPushButton("Cancel", this);
  btnCancel_->setObjectName("btnCancel");
  buttons->addWidget(btnCreateFolder_);
  buttons->addStretch();
  buttons->addWidget(btnOK_);
  buttons->addWidget(btnCancel_);
  layout->addLayout(buttons);
  resize(380, 420);
  connect(btnOK_, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnCreateFolder_, &QPushButton::clicked, this, [this] { CreateFolderClick(); });
  // Created before the connections below, whose handlers call UpdateButtons and so read folders_.
  folders_ = std::make_unique<TServerFolderTree>(conn, tvFolders_);
  connect(tvFolders_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  // Double-clicking a folder without an arrow is an OK. One with an arrow is left to the tree,
  // which opens or closes it.
  connect(tvFolders_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item == tvFolders_->currentItem() &&
        item->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicator)
      OKClick();
  });
}

TSelectDirDlg::~TSelectDirDlg() = default;

// InitialFolder has to be set by now. If the tree cannot be loaded, the dialog stays open with
// Cancel as the only working button.
void TSelectDirDlg::FormShow() {
  if (!folders_->Load(InitialFolder)) {
    tvFolders_->setEnabled(false);
    btnCreateFolder_->setEnabled(false);
    btnOK_->setEnabled(false);
    return;
  }
  UpdateButtons();
  tvFolders_->setFocus();
}

void TSelectDirDlg::UpdateButtons() {
  const bool selected = folders_->Selected() != nullptr;
  btnOK_->setEnabled(selected);
  btnCreateFolder_->setEnabled(selected);
}

// Creates a folder inside the selected one and selects it. A blank name is treated like a cancel,
// with no warning.
void TSelectDirDlg::CreateFolderClick() {
  TFolderData* folder = folders_->Selected();
  if (!folder) return;
  std::u16string name;
  if (!ShowEditStringDlg(this, 0, InterfaceText(338), name, InterfaceText(339)) ||
      TrimView(name).empty()) {
    tvFolders_->setFocus();
    return;
  }
  std::u16string made;
  TSrvConn* server = Server(conn_);
  if (!server || !server->CreateFolder(folder->FullFname(), name, made)) {
    ShowMessageDlgSimple(TMessageText(InterfaceText(477)), u"", TMsgDlgType::mtWarning,
                         MsgButtons({mbOK}), 0, 0, 0);
    tvFolders_->setFocus();
    return;
  }
  QTreeWidgetItem* item = folders_->ItemOf(folder);
  // Collapsed first, because Expand fetches only when the item really goes from closed to open. If
  // it stayed open, the new folder would not appear.
  if (item) item->setExpanded(false);
  // The parent may have had no subfolder until now, so the flag and the arrow are set before it is
  // expanded.
  folder->IsChildFolder = true;
  if (item) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  folders_->Expand(folder);
  // Looked up by the name the server returned in made, not by the one typed. If it is not in the
  // new listing, the selection stays where it is.
  if (TFolderData* created = folder->ChildFolders.Find(made)) folders_->Select(created);
  tvFolders_->setFocus();
}

void TSelectDirDlg::OKClick() {
  // With nothing selected SelectedFolder is not set here, and ShowSelectDirDlg takes an empty one
  // as no choice.
  if (TFolderData* folder = folders_->Selected()) SelectedFolder = folder->FullFname();
  accept();
}

// --- TSelectFileDlg ----------------------------------------------------------

TSelectFileDlg::TSelectFileDlg(TConn* conn) : conn_(conn) {
  setObjectName("SelectFileDlg");
  setWindowTitle("Select File");
  auto* layout = new QGridLayout(this);
  tvFolders_ = new QTreeWidget(this);
  tvFolders_->setObjectName("tvFolders");
  tvFolders_->setHeaderHidden(true);
  tvFiles_ = new QTreeWidget(this);
  tvFiles_->setObjectName("tvFiles");
  tvFiles_->setHeaderHidden(true);
  tvFiles_->setRootIsDecorated(false);
  cbFilter_ = new QComboBox(this);
  cbFilter_->setObjectName("cbFilter");
  btnOK_ = new QPushButton("OK", this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  btnCancel_ = new QPushButton("Cancel", this);
  btnCancel_->setObjectName("btnCancel");
  layout->addWidget(tvFolders_, 0, 0);
  layout->addWidget(tvFiles_, 0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbFilter_, 1);
  buttons->addWidget(btnOK_);
  buttons->addWidget(btnCancel_);
  layout->addLayout(buttons, 1, 0, 1, 2);
  resize(600, 420);
  // Qt calls handlers in the order they were connected. The tree's own come first here, so
  // OnExpanded has refreshed the subfolders before ListContent shows them.
  folders_ = std::make_unique<TServerFolderTree>(conn, tvFolders_);
  connect(btnOK_, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(tvFolders_, &QTreeWidget::currentItemChanged, this, [this] {
    // During Load the current item moves at every step of the walk; FormShow lists once when that
    // is over.
    if (folders_->Initialized()) ListContent(false);
  });
  connect(tvFolders_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    // Expanding a folder other than the one listed changes nothing on the right side.
    if (folders_->Initialized() && FolderOf(item) == CurrentFolder) ListContent(true);
  });
  connect(tvFiles_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(tvFiles_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { FileActivated(item); });
  connect(cbFilter_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when the box has no current entry. Choosing the mask already in use does not
    // fetch the files again.
    if (index < 0 || static_cast<size_t>(index) >= masks.size() || masks[index] == FilesMask)
      return;
    FilesMask = masks[index];
    ListContent(true);
  });
}

TSelectFileDlg::~TSelectFileDlg() = default;

void TSelectFileDlg::FormShow() {
  if (!title.empty()) setWindowTitle(Q(title));
  tvFiles_->setSelectionMode(MultiSelect ? QAbstractItemView::ExtendedSelection
                                         : QAbstractItemView::SingleSelection);
  // Adding the first entry makes it current, which would run the filter's handler before the tree
  // is loaded.
  cbFilter_->blockSignals(true);
  for (const TFilterEntry& entry : ParseFileFilter(filter)) {
    // masks runs parallel to the entries of cbFilter_, so the box's index also picks the mask.
    masks.push_back(entry.mask);
    cbFilter_->addItem(Q(entry.Caption()));
  }
  if (!masks.empty()) {
    FilesMask = masks.front();
    cbFilter_->setCurrentIndex(0);
  }
  cbFilter_->blockSignals(false);
  if (!folders_->Load(InitialFolder)) {
    tvFolders_->setEnabled(false);
    tvFiles_->setEnabled(false);
    btnOK_->setEnabled(false);
    return;
  }
  // Forced, because the handlers stayed silent while Load moved the selection.
  ListContent(true);
  const std::vector<std::u16string> parts = SplitPickerPath(InitialFolder);
  // The file is preselected only if the walk reached InitialFolder itself. Had it stopped at a
  // parent, a file of the same name there would be a different one.
  if (!InitialFileName.empty() && !parts.empty() && folders_->Walked().size() == parts.size()) {
    for (int i = 0; i < tvFiles_->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = tvFiles_->topLevelItem(i);
      // A subfolder can bear the same name, so the row must also be a file.
      if (item->data(0, kFileRole).toBool() && item->text(0) == Q(InitialFileName)) {
        tvFiles_->setCurrentItem(item);
        break;
      }
    }
  }
  UpdateButtons();
}

// Shows the selected folder's subfolders and then its files that match FilesMask. Without force, a
// folder already listed is left as it is, and so is the user's selection in it.
void TSelectFileDlg::ListContent(bool force) {
  TFolderData* folder = folders_->Selected();
  if (!folder || (folder == CurrentFolder && !force)) return;
  CurrentFolder = folder;
  QTreeWidgetItem* node = folders_->ItemOf(folder);
  // An open folder got its subfolders in OnExpanded. A closed one has had no such fetch on this
  // visit, so they are fetched here.
  if (node && !node->isExpanded()) folders_->Refresh(folder);
  std::unique_ptr<TJSONData> list;
  TSrvConn* server = Server(conn_);
  // A failed request leaves no list, and the files are then filled from null.
  if (!server || !server->GetFiles(folder->FullFname(), MaskToFileExts(FilesMask), list))
    list.reset();
  folder->ChildFiles.Fill(list.get());
  tvFiles_->clear();
  std::unique_ptr<TIconImages> images;
  if (TIconsHolder* icons = Icons(conn_)) images = std::make_unique<TIconImages>(*icons);
  for (size_t i = 0; i < folder->ChildFolders.count(); ++i) {
    auto* item = new QTreeWidgetItem(tvFiles_);
    item->setText(0, Q(folder->ChildFolders[i]->fname));
    item->setData(0, kFileRole, false);
    item->setData(0, Qt::UserRole + 1, QStringLiteral("folder"));
    if (images) item->setIcon(0, images->Icon(kClosedFolderImage));
  }
  for (size_t i = 0; i < folder->ChildFiles.count(); ++i) {
    auto* item = new QTreeWidgetItem(tvFiles_);
    item->setText(0, Q(folder->ChildFiles[i]->fname));
    item->setData(0, kFileRole, true);
    item->setData(0, Qt::UserRole + 1, QStringLiteral("file"));
    if (images) item->setIcon(0, images->Icon(kFileImage));
  }
  // The first row is preselected. When it is a folder, OK stays disabled, because UpdateButtons
  // counts files only.
  if (tvFiles_->topLevelItemCount()) tvFiles_->setCurrentItem(tvFiles_->topLevelItem(0));
  UpdateButtons();
}

void TSelectFileDlg::UpdateButtons() {
  bool file = false;
  // One file in the selection is enough. Folders selected along with it do no harm, since OKClick
  // skips them.
  for (QTreeWidgetItem* item : tvFiles_->selectedItems())
    file = file || item->data(0, kFileRole).toBool();
  btnOK_->setEnabled(file);
}

// A file is chosen at once, as if by OK; a folder is entered by selecting it in the tree, which
// then lists it here.
void TSelectFileDlg::FileActivated(QTreeWidgetItem* item) {
  if (!item) return;
  if (item->data(0, kFileRole).toBool()) {
    OKClick();
    return;
  }
  if (!CurrentFolder) return;
  // The name is read from item before Expand, since expanding the listed folder runs ListContent,
  // which clears the list and deletes item.
  TFolderData* child = CurrentFolder->ChildFolders.Find(item->text(0).toStdU16String());
  if (!child) return;
  // The child has an item in the tree only once its parent is open, and Select needs that item.
  folders_->Expand(CurrentFolder);
  folders_->Select(child);
}

void TSelectFileDlg::OKClick() {
  // A double-click also leads here, so the button's state is checked and not taken for granted.
  if (!btnOK_->isEnabled() || !CurrentFolder) return;
  const std::u16string folder = CurrentFolder->FullFname();
  for (QTreeWidgetItem* item : tvFiles_->selectedItems()) {
    if (!item->data(0, kFileRole).toBool()) continue;
    const std::u16string path = JoinPickerPath(folder, item->text(0).toStdU16String());
    // With MultiSelect all selected files are collected; otherwise the first one ends the loop.
    if (MultiSelect) {
      SelectedFiles.push_back(path);
    } else {
      SelectedFname = path;
      break;
    }
  }
  accept();
}

// --- The icon picker ---------------------------------------------------------

std::vector<QImage> ReadIconImages(const std::string& bytes) {
  // Returns the images in file order, which is also the order of the picker's rows. An image that
  // cannot be decoded ends the reading, and those before it are kept.
  std::vector<QImage> images;
  if (bytes.empty()) return images;
  QByteArray array(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&array);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The reader starts at the first image, so it reads before it jumps. A format holding a single
  // image, such as PNG, ends after one round.
  do {
    QImage image = reader.read();
    if (image.isNull()) break;
    images.push_back(std::move(image));
  } while (reader.jumpToNextImage());
  return images;
}

// Empty for a null icon and when the writer fails, for instance because Qt has no "ico" support at
// hand.
std::string IconFileBytes(const QImage& icon) {
  if (icon.isNull()) return {};
  QByteArray array;
  QBuffer buffer(&array);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "ico");
  if (!writer.write(icon)) return {};
  return array.toStdString();
}

namespace {

// With a ZQSrv the file is read through it, whatever UseServerFilePickers says. An empty string
// means no path, an unreadable file or an empty one; callers cannot tell these apart.
std::string ReadIconFile(TConn* conn, const std::u16string& path) {
  if (path.empty()) return {};
  if (TSrvConn* server = Server(conn)) return server->ReadFile(path);
  QFile file(Q(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The image is fitted into 16 by 16 without distortion: one of 32 by 16 becomes 16 by 8.
QPixmap Cell(const QImage& image) {
  return QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

TdlgIcons::TdlgIcons(TConn* conn) : conn_(conn) {
  setObjectName("dlgIcons");
  setWindowTitle("Choose Icon");
  auto* layout = new QGridLayout(this);
  lblFileName_ = new QLabel("&File Name:", this);
  lblFileName_->setObjectName("lblFileName");
  edtPath_ = new QLineEdit(this);
  edtPath_->setObjectName("edtPath");
  // Typing is not possible, so the path changes only through SetPath.
  edtPath_->setReadOnly(true);
  edtPath_->setBackgroundRole(QPalette::Button);
  lblFileName_->setBuddy(edtPath_);
  btnBrowse_ = new QPushButton("...", this);
  btnBrowse_->setObjectName("btnBrowse");
  btnBrowse_->setToolTip("Browse");
  lblCurIcon_ = new QLabel("&Current icon:", this);
  lblCurIcon_->setObjectName("lblCurIcon");
  lvIcons_ = new QListWidget(this);
  lvIcons_->setObjectName("lvIcons");
  // Cells of 24 pixels in rows, the selection around the whole cell.
  lvIcons_->setViewMode(QListView::ListMode);
  lvIcons_->setFlow(QListView::LeftToRight);
  lvIcons_->setWrapping(true);
  lvIcons_->setResizeMode(QListView::Adjust);
  lvIcons_->setMovement(QListView::Static);
  lvIcons_->setGridSize(QSize(24, 24));
  lvIcons_->setIconSize(QSize(16, 16));
  lblCurIcon_->setBuddy(lvIcons_);
  btnOK_ = new QPushButton("OK", this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  btnOK_->setEnabled(false);
  btnCancel_ = new QPushButton("Cancel", this);
  btnCancel_->setObjectName("btnCancel");
  btnRestore_ = new QPushButton("&Restore Defaults", this);
  btnRestore_->setObjectName("btnRestore");
  layout->addWidget(lblFileName_, 0, 0, 1, 2);
  layout->addWidget(edtPath_, 1, 0);
  layout->addWidget(btnBrowse_, 1, 1);
  layout->addWidget(lblCurIcon_, 2, 0, 1, 2);
  layout->addWidget(lvIcons_, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnRestore_);
  buttons->addStretch();
  buttons->addWidget(btnOK_);
  buttons->addWidget(btnCancel_);
  layout->addLayout(buttons, 4, 0, 1, 2);
  // Sixteen cells of 24 pixels make 384, and 40 more for the surroundings make a width of 424.
  resize(16 * 24 + 40, 260);
  // This connection is what fills the list: a new path needs no separate call to ListIcons.
  connect(edtPath_, &QLineEdit::textChanged, this, [this] { ListIcons(); });
  connect(btnBrowse_, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(lvIcons_, &QListWidget::currentRowChanged, this,
          [this](int row) { btnOK_->setEnabled(row >= 0); });
  connect(lvIcons_, &QListWidget::itemDoubleClicked, this, [this] { OKClick(); });
  connect(btnOK_, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Accepts without choosing an icon; restore tells PickIcon which of the two it was.
  connect(btnRestore_, &QPushButton::clicked, this, [this] {
    restore = true;
    accept();
  });
}

void TdlgIcons::SetPath(const std::u16string& path) {
  // textChanged comes only when the text differs. Setting the same path again reads nothing, and
  // an empty first path leaves the list empty and OK disabled.
  edtPath_->setText(Q(path));
}

std::u16string TdlgIcons::Path() const {
  return edtPath_->text().toStdU16String();
}

void TdlgIcons::FormShow() {
  btnRestore_->setVisible(ShowRestoreButton);
}

void TdlgIcons::ListIcons() {
  lvIcons_->clear();
  for (const QImage& image : ReadIconImages(ReadIconFile(conn_, Path()))) {
    auto* cell = new QListWidgetItem(QIcon(Cell(image)), QString());
    cell->setSizeHint(QSize(24, 24));
    cell->setTextAlignment(Qt::AlignCenter);
    lvIcons_->addItem(cell);
  }
  // The first icon is preselected, so a file with a readable image can be confirmed at once.
  if (lvIcons_->count()) lvIcons_->setCurrentRow(0);
  // Set here as well, because an empty list may bring no change of row to report.
  btnOK_->setEnabled(lvIcons_->currentRow() >= 0);
}

void TdlgIcons::BrowseClick() {
  std::u16string file = Path();
  // The present path is where browsing starts. On Cancel SetPath is not called, so path and list
  // stay.
  if (SelectFile(this, 0, conn_, nullptr, file, false, u"Icons|*.ico;*.png|All files|*.*",
                 u"Choose Icon"))
    SetPath(file);
}

void TdlgIcons::OKClick() {
  const int row = lvIcons_->currentRow();
  if (row < 0) return;
  // The file is read again, as it is now: what the list showed may be gone.
  const std::string bytes = ReadIconFile(conn_, Path());
  const std::vector<QImage> images = ReadIconImages(bytes);
  // Cleared first, so that a null image after the checks means failure.
  IconHandle = QImage();
  if (bytes.empty()) {
    FailReason = u"The file " + Path() + u" cannot be read.";
  } else if (static_cast<size_t>(row) >= images.size()) {
    FailReason = u"The file " + Path() + u" holds no icon that can be read.";
  } else {
    IconHandle = images[row];
    FailReason.clear();
  }
  // A failure closes the dialog too. FailReason outlasts it, and PickIcon shows it to the user.
  if (IconHandle.isNull()) {
    reject();
    return;
  }
  accept();
}

// Returns true for a chosen icon and for Restore Defaults, so callers should look at restore
// first: icon is then not a picked one. On false neither icon nor restore has been changed.
bool PickIcon(TConn* conn, platform::WindowHandle owner, bool ShowRestoreButton,
              const std::u16string& StartPath, QImage& icon, bool& restore) {
  TdlgIcons dialog(conn);
  dialog.ShowRestoreButton = ShowRestoreButton;
  dialog.SetPath(StartPath);
  const int result = ShowModalOverWindow(dialog, owner);
  // Checked before the result, since a failed pick closes by reject and would otherwise pass for a
  // plain Cancel without a message.
  if (!dialog.FailReason.empty()) {
    // A failed pick is a Cancel, with its reason: the icon stays as it was.
    ShowMessageDlgSimple(TMessageText(dialog.FailReason), u"", TMsgDlgType::mtWarning,
                         MsgButtons({mbOK}), 0, 0, 0);
    return false;
  }
  if (result != QDialog::Accepted) return false;
  restore = dialog.restore;
  icon = dialog.IconHandle;
  return restore || !icon.isNull();
}

}  // namespace sorvane::client
