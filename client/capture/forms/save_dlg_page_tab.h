// The Save dialog's "To Sorvane" tab (save_dlg.h): the page or a bookmark
// into a folder of the base, with title, comment and icon mark, chosen in
// the folder tree or the quick folders.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/capture/save_dialog.h"
#include "client/dialogs/cat_tree.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace sorvane::client {
class TAcEdit;
class TIconImages;
class TNodeTreeModel;
class TSrvConn;
}  // namespace sorvane::client

namespace sorvane::capture::forms {

class TSavePageTab : public QWidget {
 public:
  // changed: run when what the tab holds may change whether OK is usable.
  TSavePageTab(TSaveDlgData& data, std::function<void()> changed);
  ~TSavePageTab() override;

  // The folder tree follows the base's changes from now on.
  void Attach();
  void FillMarks();
  // The controls from what the dialog was opened for.
  void Fill();
  // A new folder below the focused one, named by the user.
  void NewFolder();
  // The editor saves its copy as a whole page: the other kinds go.
  void WholePageOnly();
  // Whether OK may take the tab.
  bool Usable() const;
  // Hands the tab's choices to the data.
  void Confirm();

  client::TAcEdit& TitleEdit() { return *editTitle; }
  QCheckBox& ScriptsBox() { return *cbWOScripts; }
  QCheckBox& UnicodeBox() { return *cbUnicode; }
  bool SelectionChosen() const;

 private:
  void Lay();
  void Connect();
  void TreeMenu(const QPoint& at);
  void FillQuickFolders();
  void MarkChosen(int entry);
  void BookmarkToggled(bool bookmark);

  TSaveDlgData& data_;
  client::TConn& conn_;
  client::TSettings* sets_;
  client::TSrvConn* srv_;
  std::function<void()> changed_;
  client::TBrowseCatTree tree_;
  std::unique_ptr<client::TNodeTreeModel> model_;
  std::unique_ptr<client::TIconImages> images_;
  client::TAcEdit* editTitle;
  QPlainTextEdit* memComment;
  QComboBox* cbMarks;
  QRadioButton *rbPage, *rbBookmark;
  QRadioButton *rbSavePage, *rbSaveSelected, *rbSaveFrame, *rbSaveImage;
  QCheckBox *cbWOScripts, *cbUnicode;
  QTreeView* tvCats;
  QComboBox* cbFavs;
  QPushButton* btnAdd;
  int MarksIndex = 0;
  std::vector<int32_t> quick_ids_;
};

}  // namespace sorvane::capture::forms
