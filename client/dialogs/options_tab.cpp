/*
 * Provides what the option pages share: a popup menu with rebindable entries, selection helpers
 * for flat lists, the link from a page to its tab, and builders for sections and controls.
 * TOptionsCommon makes the menu entries once; a page hides them all and then shows and binds those
 * it needs. TOptionsTab copies the shared pointers from it in BeforeShow, which has to precede any
 * use of them by the page. The builders name each control and make it a child of the widget passed
 * in, so Qt deletes it with that parent.
 */
#include "client/dialogs/options_tab.h"

#include <QKeyEvent>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace sorvane::client {
namespace {

struct TMenuEntry {
  const char* caption;
  QKeySequence shortcut;
};

// Turns a menu index into its entry. New and Add share Insert, Edit2 and Edit share F2, Delete and
// Remove share the Delete key, so showing both of a pair gives two entries the same key.
TMenuEntry MenuEntry(int i) {
  switch (static_cast<TStylesMenuItem>(i)) {
    case TStylesMenuItem::New:
      return {"&New", QKeySequence(Qt::Key_Insert)};
    case TStylesMenuItem::Add:
      return {"&Add", QKeySequence(Qt::Key_Insert)};
    case TStylesMenuItem::Edit2:
      return {"&Edit", QKeySequence(Qt::Key_F2)};
    case TStylesMenuItem::Edit:
      return {"&Rename", QKeySequence(Qt::Key_F2)};
    case TStylesMenuItem::Delete:
      return {"De&lete", QKeySequence(Qt::Key_Delete)};
    case TStylesMenuItem::Remove:
      return {"&Remove", QKeySequence(Qt::Key_Delete)};
    case TStylesMenuItem::MoveUp:
      return {"Move &Up", QKeySequence(Qt::CTRL | Qt::Key_Up)};
    case TStylesMenuItem::MoveDown:
      return {"Move &Down", QKeySequence(Qt::CTRL | Qt::Key_Down)};
  }
  return {"", QKeySequence()};
}

}  // namespace

// The actions are created in the order of the enum values, which lets MenuItem and SetMenuItem use
// the cast value as an index. All entries start visible.
TOptionsCommon::TOptionsCommon(QWidget* form) : form(form), pmStyles_(new QMenu(form)) {
  pmStyles_->setObjectName(QStringLiteral("pmStyles"));
  for (int i = 0; i < kStylesMenuItems; ++i) {
    const TMenuEntry entry = MenuEntry(i);
    items_[i] = pmStyles_->addAction(QString::fromLatin1(entry.caption));
    items_[i]->setShortcut(entry.shortcut);
  }
}

QAction* TOptionsCommon::MenuItem(TStylesMenuItem item) const {
  return items_[static_cast<int>(item)];
}

void TOptionsCommon::HideAllMenuItems() {
  for (QAction* action : items_) action->setVisible(false);
}

// Shows and binds one entry. It never hides others, so HideAllMenuItems has to run first to clear
// the entries of the previous page.
void TOptionsCommon::SetMenuItem(TStylesMenuItem item, bool enabled,
                                 std::function<void()> OnClick) {
  const int i = static_cast<int>(item);
  QAction* action = items_[i];
  action->setVisible(true);
  action->setEnabled(enabled);
  // Without this, a click would run the earlier handler as well as the new one. An empty OnClick
  // leaves the entry visible but without effect.
  QObject::disconnect(bindings_[i]);
  if (OnClick) bindings_[i] = QObject::connect(action, &QAction::triggered, std::move(OnClick));
}

void TOptionsCommon::ClearListViewData(QTreeWidget* lv) {
  if (lv) lv->clear();
}

void TOptionsCommon::SetSelectedListViewItem(QTreeWidget* lv, int index) {
  if (!lv) return;
  // Selection and current row are both cleared before the range check, so an index such as -1
  // leaves nothing chosen. Clearing the selection alone would not do, as GetSelectedListViewItem
  // falls back to the current row.
  lv->clearSelection();
  lv->setCurrentItem(nullptr);
  if (index < 0 || index >= lv->topLevelItemCount()) return;
  QTreeWidgetItem* row = lv->topLevelItem(index);
  lv->setCurrentItem(row);
  row->setSelected(true);
}

void TOptionsCommon::SetIndexOrLastAsSelectedItem(QTreeWidget* lv, int index) {
  if (!lv || lv->topLevelItemCount() == 0) return;
  // Serves the case after the last row was deleted: with rows 0 to 2 and row 2 gone, index 2
  // equals the new count and becomes 1.
  if (index == lv->topLevelItemCount()) --index;
  SetSelectedListViewItem(lv, index);
}

int TOptionsCommon::GetSelectedListViewItem(QTreeWidget* lv) {
  if (!lv) return -1;
  const auto selected = lv->selectedItems();
  if (!selected.isEmpty()) return lv->indexOfTopLevelItem(selected.first());
  if (lv->currentItem()) return lv->indexOfTopLevelItem(lv->currentItem());
  return -1;
}

void TOptionsCommon::ListViewSwapItems(QTreeWidget* lv, int item1, int item2) {
  const int count = lv ? lv->topLevelItemCount() : 0;
  if (item1 == item2 || item1 < 0 || item2 < 0 || item1 >= count || item2 >= count) return;
  const int low = std::min(item1, item2);
  const int high = std::max(item1, item2);
  // Taking a row out of the tree loses its selection and can move the current row, so all three
  // are noted first and restored at the end.
  const bool lowSelected = lv->topLevelItem(low)->isSelected();
  const bool highSelected = lv->topLevelItem(high)->isSelected();
  QTreeWidgetItem* current = lv->currentItem();
  // The higher row goes first, so that the lower index stays valid. Swapping 1 and 3 in A B C D
  // leaves A C; inserting D at 1 gives A D C, and B at 3 gives A D C B.
  QTreeWidgetItem* highRow = lv->takeTopLevelItem(high);
  QTreeWidgetItem* lowRow = lv->takeTopLevelItem(low);
  lv->insertTopLevelItem(low, highRow);
  lv->insertTopLevelItem(high, lowRow);
  highRow->setSelected(highSelected);
  lowRow->setSelected(lowSelected);
  if (current) lv->setCurrentItem(current);
}

// True means the key is to be rejected. isDigit also accepts digits of other scripts, hence the
// limit to ASCII: '7' and backspace pass, '-' does not.
bool TOptionsCommon::editKeyPressNumberFilter(QChar key) {
  return !(key.isDigit() && key.unicode() < 128) && key != QChar(u'\b');
}

QString TOptionsTab::Caption() const {
  // QTabWidget keeps its pages in an inner stack, so it is not the direct parent and the search
  // climbs. A page that no tab widget holds is named by its object name.
  for (QWidget* w = tab ? tab->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      const int index = tabs->indexOf(tab);
      if (index >= 0) return tabs->tabText(index).remove(QLatin1Char('&')).trimmed();
    }
  }
  return tab ? tab->objectName() : QString();
}

void TOptionsTab::BeforeShow() {
  if (!OptionsCommon) return;
  conn = OptionsCommon->conn;
  sets = OptionsCommon->sets;
  ZQSrv = OptionsCommon->ZQSrv;
  cats = OptionsCommon->cats;
}

void TOptionsTab::DisableAndHide() {
  // Set even when there is no tab to remove.
  FDisabled = true;
  if (!tab) return;
  for (QWidget* w = tab->parentWidget(); w; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      const int index = tabs->indexOf(tab);
      // removeTab takes the page out of the bar but does not delete it, so pointers to its
      // controls stay valid.
      if (index >= 0) tabs->removeTab(index);
      return;
    }
  }
}

namespace {

// Expects a parent with a QVBoxLayout or with no layout, since Qt does not install a second one.
QVBoxLayout* ColumnOf(QWidget* parent) {
  auto* column = qobject_cast<QVBoxLayout*>(parent->layout());
  if (!column) column = new QVBoxLayout(parent);
  return column;
}

// Keeps a numeric edit to digits (pasted text is judged on save).
class TNumberFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const QString text = static_cast<QKeyEvent*>(event)->text();
      // Arrow keys carry no text, and Tab, Enter or Ctrl+V give control characters, so they all
      // pass. Returning true swallows the key before the edit sees it.
      if (text.size() == 1 && text[0].isPrint() &&
          TOptionsCommon::editKeyPressNumberFilter(text[0]))
        return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

QGroupBox* AddSection(QWidget* sheet, const char* name, const QString& caption) {
  auto* section = new QGroupBox(caption, sheet);
  section->setObjectName(QString::fromLatin1(name));
  // Installs itself as the section's layout; callers rely on finding a QVBoxLayout there.
  new QVBoxLayout(section);
  ColumnOf(sheet)->addWidget(section);
  return section;
}

QCheckBox* AddCheck(QWidget* section, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, section);
  box->setObjectName(QString::fromLatin1(name));
  ColumnOf(section)->addWidget(box);
  return box;
}

QRadioButton* AddRadio(QWidget* section, const char* name, const QString& caption) {
  auto* radio = new QRadioButton(caption, section);
  radio->setObjectName(QString::fromLatin1(name));
  ColumnOf(section)->addWidget(radio);
  return radio;
}

// Puts the button into no layout; the caller has to place it.
QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QLineEdit* AddNumberEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->installEventFilter(new TNumberFilter(edit));
  edit->setMaximumWidth(90);
  return edit;
}

void BindKey(QWidget* list, const QKeySequence& key, std::function<void()> command) {
  auto* shortcut = new QShortcut(key, list);
  // The key works only while the list itself has the focus, so several lists in one dialog can use
  // the same key.
  shortcut->setContext(Qt::WidgetShortcut);
  QObject::connect(shortcut, &QShortcut::activated, list, std::move(command));
}

QTreeWidget* AddListView(QWidget* parent, const char* name, const QStringList& columns) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // A right click then only emits customContextMenuRequested; the page has to connect it to open a
  // menu.
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  if (columns.isEmpty()) {
    list->setHeaderHidden(true);
    list->setColumnCount(1);
  } else {
    list->setColumnCount(columns.size());
    list->setHeaderLabels(columns);
  }
  return list;
}

}  // namespace sorvane::client
