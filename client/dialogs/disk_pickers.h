// Every choice of a local folder or file goes through BrowseFolder and
// SelectFile. They show Qt's own file dialogs, or, where the library can't
// see the user's disks (an app container, or when the server-side pickers
// are asked for), the library's pickers that list folders and files
// through the server's requests. The icon picker shows the icons of an
// .ico or .png file, read through the server and decoded with Qt's image
// readers.
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "client/dialogs/dlg_form.h"
#include "client/dialogs/select_on_disk_data.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sorvane::client {

class TConn;
class TIconImages;

// The pickers over the server's files in place of Qt's dialogs: always in
// an app container; elsewhere when set (the launchers' flag, tests).
void SetServerFilePickers(bool on);
bool UseServerFilePickers();

// Opens at Path, or at its nearest folder that exists (nothing is made);
// on OK Path is the chosen folder with a trailing "/".
bool BrowseFolder(QWidget* owner, platform::WindowHandle owner_wnd, TConn* conn,
                  std::u16string& Path);
// Filter: pairs of description and mask, all separated by "|". One file
// comes back in FileName; with MultiSelect the list is cleared and filled
// with full paths.
bool SelectFile(QWidget* owner, platform::WindowHandle owner_wnd, TConn* conn,
                std::vector<std::u16string>* files, std::u16string& FileName, bool MultiSelect,
                const std::u16string& Filter, const std::u16string& Title);

bool ShowSelectDirDlg(TConn* conn, std::u16string& Folder);
bool ShowSelectFileDlg(TConn* conn, const std::u16string& Title, const std::u16string& Filter,
                       std::vector<std::u16string>* files, std::u16string& FileName,
                       const std::u16string& InitialFolder, const std::u16string& InitialFileName,
                       bool MultiSelect);

// The server's folder tree: roots, the walk of the initial path, lazy
// children; shared by both pickers.
class TServerFolderTree {
 public:
  TServerFolderTree(TConn* conn, QTreeWidget* tree);
  ~TServerFolderTree();
  // Lists the roots and walks the path; false when the server gave none.
  bool Load(const std::u16string& InitialFolder);
  // The folders walked from the top towards the initial path.
  const std::vector<TFolderData*>& Walked() const { return walked_; }
  TFolderData* Selected() const;
  QTreeWidgetItem* ItemOf(TFolderData* folder) const;
  // Lists the folder's sub-folders again from the server; true when
  // that changed them.
  bool Refresh(TFolderData* folder);
  void Expand(TFolderData* folder);
  void Collapse(QTreeWidgetItem* item);
  void Select(TFolderData* folder);
  bool Initialized() const { return initialized_; }
  TFolders TopFolders;

 private:
  void AddNodes(QTreeWidgetItem* parent, const TFolders& folders, bool with_children);
  QTreeWidgetItem* NewNode(QTreeWidgetItem* parent, TFolderData* folder);
  void OnExpanded(QTreeWidgetItem* item);
  void OnCurrentChanged(QTreeWidgetItem* now, QTreeWidgetItem* before);

  TConn* conn_;
  QTreeWidget* tree_;
  std::unique_ptr<TIconImages> images_;
  std::vector<TFolderData*> walked_;
  bool initialized_ = false;
  bool quiet_ = false;
};

class TSelectDirDlg : public TDlgForm {
  Q_OBJECT
 public:
  explicit TSelectDirDlg(TConn* conn);
  ~TSelectDirDlg() override;
  std::u16string InitialFolder;
  std::u16string SelectedFolder;

 protected:
  void FormShow() override;

 private:
  void UpdateButtons();
  void CreateFolderClick();
  void OKClick();

  TConn* conn_;
  QTreeWidget* tvFolders_;
  QPushButton* btnOK_;
  QPushButton* btnCancel_;
  QPushButton* btnCreateFolder_;
  std::unique_ptr<TServerFolderTree> folders_;
};

class TSelectFileDlg : public TDlgForm {
  Q_OBJECT
 public:
  explicit TSelectFileDlg(TConn* conn);
  ~TSelectFileDlg() override;
  std::u16string title;
  std::u16string filter;
  bool MultiSelect = false;
  std::u16string InitialFolder;
  std::u16string InitialFileName;
  std::u16string SelectedFname;
  std::vector<std::u16string> SelectedFiles;

 protected:
  void FormShow() override;

 private:
  void ListContent(bool force);
  void UpdateButtons();
  void FileActivated(QTreeWidgetItem* item);
  void OKClick();

  TConn* conn_;
  QTreeWidget* tvFolders_;
  QTreeWidget* tvFiles_;
  QComboBox* cbFilter_;
  QPushButton* btnOK_;
  QPushButton* btnCancel_;
  std::vector<std::u16string> masks;
  std::u16string FilesMask;
  TFolderData* CurrentFolder = nullptr;
  std::unique_ptr<TServerFolderTree> folders_;
};

// The icons of one file, and the one chosen.
class TdlgIcons : public TDlgForm {
  Q_OBJECT
 public:
  explicit TdlgIcons(TConn* conn);
  void SetPath(const std::u16string& path);
  std::u16string Path() const;
  bool ShowRestoreButton = false;
  // Out: restore asked for, or the chosen icon (null when none).
  bool restore = false;
  QImage IconHandle;
  // Why the chosen icon could not be taken; empty when it was.
  std::u16string FailReason;

 protected:
  void FormShow() override;

 private:
  void ListIcons();
  void BrowseClick();
  void OKClick();

  TConn* conn_;
  QLabel* lblFileName_;
  QLabel* lblCurIcon_;
  QLineEdit* edtPath_;
  QPushButton* btnBrowse_;
  QListWidget* lvIcons_;
  QPushButton* btnOK_;
  QPushButton* btnCancel_;
  QPushButton* btnRestore_;
};

// The images of an .ico file (each of its sizes) or of any other picture
// Qt reads; none when the bytes hold no picture.
std::vector<QImage> ReadIconImages(const std::string& bytes);
// The icon as the bytes of an .ico file; empty on failure.
std::string IconFileBytes(const QImage& icon);

// Runs the icon picker over the window; true only when an icon was chosen
// or restore asked for. A pick that failed counts as Cancel: its reason
// is shown and nothing changes.
bool PickIcon(TConn* conn, platform::WindowHandle owner, bool ShowRestoreButton,
              const std::u16string& StartPath, QImage& icon, bool& restore);

}  // namespace sorvane::client
