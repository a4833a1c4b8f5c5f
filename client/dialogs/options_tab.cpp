#include "client/dialogs/options_tab.h"

#include <QTabWidget>
#include <algorithm>

namespace sorvane::client {
namespace {

struct TMenuEntry {
  const char* caption;
  QKeySequence shortcut;
};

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

void TOptionsCommon::SetMenuItem(TStylesMenuItem item, bool enabled,
                                 std::function<void()> OnClick) {
  const int i = static_cast<int>(item);
  QAction* action = items_[i];
  action->setVisible(true);
  action->setEnabled(enabled);
  QObject::disconnect(bindings_[i]);
  if (OnClick) bindings_[i] = QObject::connect(action, &QAction::triggered, std::move(OnClick));
}

void TOptionsCommon::ClearListViewData(QTreeWidget* lv) {
  if (lv) lv->clear();
}

void TOptionsCommon::SetSelectedListViewItem(QTreeWidget* lv, int index) {
  if (!lv) return;
  lv->clearSelection();
  lv->setCurrentItem(nullptr);
  if (index < 0 || index >= lv->topLevelItemCount()) return;
  QTreeWidgetItem* row = lv->topLevelItem(index);
  lv->setCurrentItem(row);
  row->setSelected(true);
}

void TOptionsCommon::SetIndexOrLastAsSelectedItem(QTreeWidget* lv, int index) {
  if (!lv || lv->topLevelItemCount() == 0) return;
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
  const bool lowSelected = lv->topLevelItem(low)->isSelected();
  const bool highSelected = lv->topLevelItem(high)->isSelected();
  QTreeWidgetItem* current = lv->currentItem();
  QTreeWidgetItem* highRow = lv->takeTopLevelItem(high);
  QTreeWidgetItem* lowRow = lv->takeTopLevelItem(low);
  lv->insertTopLevelItem(low, highRow);
  lv->insertTopLevelItem(high, lowRow);
  highRow->setSelected(highSelected);
  lowRow->setSelected(lowSelected);
  if (current) lv->setCurrentItem(current);
}

bool TOptionsCommon::editKeyPressNumberFilter(QChar key) {
  return !(key.isDigit() && key.unicode() < 128) && key != QChar(u'\b');
}

void TOptionsTab::BeforeShow() {
  if (!OptionsCommon) return;
  conn = OptionsCommon->conn;
  sets = OptionsCommon->sets;
  ZQSrv = OptionsCommon->ZQSrv;
  cats = OptionsCommon->cats;
}

void TOptionsTab::DisableAndHide() {
  FDisabled = true;
  if (!tab) return;
  for (QWidget* w = tab->parentWidget(); w; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      const int index = tabs->indexOf(tab);
      if (index >= 0) tabs->removeTab(index);
      return;
    }
  }
}

}  // namespace sorvane::client
