// What the pages of the options dialog share: the dialog's state
// (TOptionsCommon) and the page object every page derives from
// (TOptionsTab). The dialog only creates the pages, drives them through
// AfterCreate, Show, Save and ChangeLang, and commits what they saved in
// one settings batch.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

namespace sorvane::client {

class TCatList;
class TConn;
class TSettings;
class TSrvConn;

// The entries of the popup menu the list pages share; each page shows only
// those it needs.
enum class TStylesMenuItem { New, Add, Edit2, Edit, Delete, Remove, MoveUp, MoveDown };
inline constexpr int kStylesMenuItems = 8;

class TOptionsCommon {
 public:
  explicit TOptionsCommon(QWidget* form);

  TCatList* cats = nullptr;
  bool IsBase = false;
  QWidget* form = nullptr;
  TConn* conn = nullptr;
  TSettings* sets = nullptr;
  TSrvConn* ZQSrv = nullptr;
  int tab = 0;
  bool NoBase = false;

  // The shared popup menu of the list pages (owned by the form).
  QMenu* pmStyles() const { return pmStyles_; }
  QAction* MenuItem(TStylesMenuItem item) const;
  void HideAllMenuItems();
  // Shows the entry, sets its state and binds its click to the page's
  // handler (the previous binding goes).
  void SetMenuItem(TStylesMenuItem item, bool enabled, std::function<void()> OnClick);

  // List helpers over a list view (a QTreeWidget of rows).
  static void ClearListViewData(QTreeWidget* lv);
  static void SetSelectedListViewItem(QTreeWidget* lv, int index);
  static void SetIndexOrLastAsSelectedItem(QTreeWidget* lv, int index);
  static int GetSelectedListViewItem(QTreeWidget* lv);
  // Swaps two rows with their texts, data and selection.
  static void ListViewSwapItems(QTreeWidget* lv, int item1, int item2);
  // Keeps only digits in a numeric edit: true when the key is to be dropped.
  static bool editKeyPressNumberFilter(QChar key);

 private:
  QMenu* pmStyles_ = nullptr;
  QAction* items_[kStylesMenuItems] = {};
  QMetaObject::Connection bindings_[kStylesMenuItems];
};

class TOptionsTab {
 public:
  explicit TOptionsTab(QWidget* tab) : tab(tab) {}
  // The caption of the page's tab, as the user reads it (for messages).
  QString Caption() const;
  virtual ~TOptionsTab() = default;
  TOptionsTab(const TOptionsTab&) = delete;
  TOptionsTab& operator=(const TOptionsTab&) = delete;

  virtual void AfterCreate() {}
  virtual void Show() {}
  virtual void Save() {}
  virtual void ChangeLang() {}

  // Copies the dialog's state into the page before every show.
  void BeforeShow();
  bool Disabled() const { return FDisabled; }

  TOptionsCommon* OptionsCommon = nullptr;
  QWidget* form = nullptr;
  // The page's own sheet in the dialog's tab widget.
  QPointer<QWidget> tab;

 protected:
  // Disables the page and takes its sheet out of the dialog's tabs.
  void DisableAndHide();

  TConn* conn = nullptr;
  TSettings* sets = nullptr;
  TSrvConn* ZQSrv = nullptr;
  TCatList* cats = nullptr;
  bool FDisabled = false;
};

// Controls of the pages, made on their sheets: a section is a titled group
// in the sheet's column, a control goes into a section's column.
QGroupBox* AddSection(QWidget* sheet, const char* name, const QString& caption);
QCheckBox* AddCheck(QWidget* section, const char* name, const QString& caption);
QRadioButton* AddRadio(QWidget* section, const char* name, const QString& caption);
QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption);
// A numeric edit: digits and Backspace only.
QLineEdit* AddNumberEdit(QWidget* parent, const char* name);
// A key of a list's command, taken while the list has the focus.
void BindKey(QWidget* list, const QKeySequence& key, std::function<void()> command);
// A list of rows (one column unless columns are given).
QTreeWidget* AddListView(QWidget* parent, const char* name, const QStringList& columns = {});

}  // namespace sorvane::client
