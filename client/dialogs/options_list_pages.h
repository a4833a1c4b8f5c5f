// The pages of the options dialog that manage lists: AutoSave (its mode
// and the black list of address masks), Collections (acting at once),
// Quick Folders, Plugins and Page Icons (stored on OK).
#pragma once

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <memory>
#include <string>
#include <vector>

#include "client/dialogs/options_tab.h"

namespace sorvane::client {

class TFavCats;

class TOptionsAutoSave : public TOptionsTab {
 public:
  explicit TOptionsAutoSave(QWidget* sheet);
  void AfterCreate() override;
  void Show() override;
  void Save() override;

  bool ASBLChanged = false;

 private:
  void UpdateButtons();
  void AddClick();
  void EditClick();
  void RemoveClick();
  void ContextMenu(const QPoint& at);
  QRadioButton *rbAll, *rbCRC, *rbURL;
  QTreeWidget* lvASBlackList;
  QPushButton *btnASBLAdd, *btnASBLRemove, *btnASBLEdit;
  QLabel* lblASBLProblem;
  bool listRead_ = false;
};

class TOptionsCollections : public TOptionsTab {
 public:
  explicit TOptionsCollections(QWidget* sheet);
  void AfterCreate() override;
  void Show() override;

 private:
  void UpdateButtons();
  void SwitchClick();
  void OpenClick(bool create);
  void RemoveClick();
  void CloseAsCancel();
  QLabel *lblFolderColl, *lblCheckColl, *lblOther;
  QPushButton *btnFolderColl, *btnCheckColl, *btnOpenColl, *btnNewColl, *btnSwitchColl,
      *btnRemoveColl;
  QGroupBox *gbCurrent, *gbOther;
  QTreeWidget* lvCollections;
};

class TOptionsFavFolders : public TOptionsTab {
 public:
  explicit TOptionsFavFolders(QWidget* sheet);
  ~TOptionsFavFolders() override;
  void AfterCreate() override;
  void Show() override;
  void Save() override;

 private:
  void UpdateButtons();
  void AddClick();
  void RemoveClick();
  void Move(int by);
  void ContextMenu(const QPoint& at);
  std::unique_ptr<TFavCats> Favs;
  QTreeWidget* lvFavorites;
  QPushButton *btnFavMoveUp, *btnFavMoveDown, *btnFavAdd, *btnFavRemove;
};

class TOptionsScripts : public TOptionsTab {
 public:
  explicit TOptionsScripts(QWidget* sheet);
  void AfterCreate() override;
  void Show() override;
  void Save() override;

 private:
  void UpdateButtons();
  void Move(int by);
  void OpenPluginsFolder();
  std::u16string PluginsFolder() const;
  QTreeWidget *lvScripts, *lvErrors;
  QPushButton *btnSMoveUp, *btnSMoveDown, *btnOpenPlugins;
  QLabel *lblScriptsNote, *lblPluginsFolder;
};

class TOptionsPageIcons : public TOptionsTab {
 public:
  explicit TOptionsPageIcons(QWidget* sheet);
  void AfterCreate() override;
  void Show() override;
  void Save() override;
  void ChangeLang() override;

  bool IconsChanged = false;
  bool IconsReseted = false;

 private:
  void FillNames();
  void Selected(int index);
  void ResetClick();
  void IconClick();
  void SetIcons(const std::string& strip);
  // The stored labels, "mark1" to "mark18" (empty where none is stored).
  std::vector<std::u16string> labels;
  // The working copy of the first mark strip: icon i in the columns 16 i
  // to 16 i + 15; sent when an icon was changed.
  QImage CustomIcons;
  QComboBox* cbMarks;
  QLineEdit* editTitle;
  QPushButton *btnIcon, *btnReset;
  int current_ = -1;
};

}  // namespace sorvane::client
