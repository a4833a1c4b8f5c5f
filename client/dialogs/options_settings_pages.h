// The pages of the options dialog that show and store settings: General
// (confirmations and the interface language), User Interface, Save,
// Integration, CHM, Thumbnails and the own browser. Each writes only the
// values that differ, into the dialog's one batch.
#pragma once

#include <QComboBox>
#include <QRadioButton>
#include <memory>
#include <string>
#include <vector>

#include "client/dialogs/options_tab.h"

namespace sorvane::client {

// The names alone are enough for the pointer members below; only code that uses or deletes the
// objects needs the full types.
class TAcEdit;
class TStrHistoryList;

// The raw control pointers in these classes own nothing: the controls are children of the sheet's
// sections, and Qt deletes them with their parents.
class TOptionsGeneral : public TOptionsTab {
 public:
  explicit TOptionsGeneral(QWidget* sheet);
  // Connects the language combo; no other page here reacts to a control before Save.
  void AfterCreate() override;
  void Show() override;
  void Save() override;

 private:
  void LangChanged(int index);
  QCheckBox *cbConf1, *cbConf2, *cbConf3, *cbConf4, *cbConfReSave;
  QComboBox* cbLang;
  // The row in force, valid for both the combo and langs; -1 when no language is listed.
  int CurLangInd = -1;
  // The language codes in the order of the combo rows.
  std::vector<std::u16string> langs;
  // True only while Show rebuilds the list; LangChanged then returns at once.
  bool filling_ = false;
};

class TOptionsUserInterface : public TOptionsTab {
 public:
  explicit TOptionsUserInterface(QWidget* sheet);
  void Show() override;
  void Save() override;

 private:
  QRadioButton *rbSingle, *rbDouble, *rbShowTitle, *rbShowURL;
  QCheckBox *cbEnter, *cbExpand1, *cbExpand2, *cbExpand3, *cbShowDate, *cbCloseUnused,
      *cbKeepCMFolder;
};

class TOptionsSave : public TOptionsTab {
 public:
  explicit TOptionsSave(QWidget* sheet);
  ~TOptionsSave() override;
  void Show() override;
  void Save() override;

 private:
  QRadioButton *rbDef, *rbLast, *rbSavePage, *rbSaveSelected;
  QCheckBox *cbRS, *cbUnicode, *cbComment;
  TAcEdit* editDelim;
  // Null until a Show that has settings; each such Show replaces it.
  std::unique_ptr<TStrHistoryList> DelimitersHistory;
};

class TOptionsIntegration : public TOptionsTab {
 public:
  explicit TOptionsIntegration(QWidget* sheet);
  void Show() override;
  void Save() override;

 private:
  QCheckBox *cbSaveToSorvane, *cbSaveToDisk;
};

class TOptionsCHM : public TOptionsTab {
 public:
  explicit TOptionsCHM(QWidget* sheet);
  void Show() override;
  void Save() override;

 private:
  QLineEdit *editChmLeft, *editChmTop, *editChmWidth, *editChmHeight, *editChmPaneWidth;
  QCheckBox *cbChmMenu, *cbChmTolbar, *cbChmCaptions, *cbChmOnTop, *cbChmRemember, *cbChmMaximized,
      *cbChmPaneOpened, *cbChmContentsTab, *cbChmIndexTab, *cbChmFavoritesTab;
  // Filled once by the constructor. Element i belongs to entry i of ChmMultiButtons or
  // ChmOneButtons, so neither vector may be reordered.
  std::vector<QCheckBox*> multi_, one_;
};

class TOptionsThumbnails : public TOptionsTab {
 public:
  explicit TOptionsThumbnails(QWidget* sheet);
  void Show() override;
  void Save() override;

 private:
  QLineEdit *editThumbSize, *editThumbShow, *editThumbHint;
  QCheckBox* cbDelSel;
};

class TOptionsSorvaneBrowser : public TOptionsTab {
 public:
  explicit TOptionsSorvaneBrowser(QWidget* sheet);
  void Show() override;
  void Save() override;

 private:
  QCheckBox* cbSplash;
  // Stored as 0, 1 and 2 in this order.
  QRadioButton *rbOpenInIE, *rbOpenInDefBrowser, *rbOpenInZQBro;
};

}  // namespace sorvane::client
