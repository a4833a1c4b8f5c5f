/*
 * Pushes translated strings and the interface font from the loaded language file into a live Qt
 * form. ApplyIntl asks FormIntlOps for the operations belonging to the form's objectName, finds
 * the target of each among the form's children, and hands it to SetCaption, SetHint or SetItem,
 * which pick the Qt setter by the object's run-time class. LoadIntlFile has to succeed earlier for
 * there to be lines to apply; with no lines, or no operations for this form, the form keeps its
 * texts and fonts.
 */
#include "client/dialogs/form_localizer.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

#include "client/dialogs/browse_directory_dlg.h"
#include "client/dialogs/form_intl.h"
#include "common/interface_language.h"

namespace sorvane::client {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// The tab widget whose page the widget is, with the page's index.
QTabWidget* PageOwner(QWidget* widget, int& index) {
  // Starts at the parent and keeps climbing, since Qt puts a page inside an internal stacked
  // widget, so the tab widget is not the direct parent. A control deeper in a page gets -1 from
  // indexOf and ends with nullptr.
  for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
      index = tabs->indexOf(widget);
      if (index >= 0) return tabs;
    }
  }
  return nullptr;
}

// The casts run from specific to general: file dialogs, labels, buttons, group boxes and combo
// boxes are QWidgets too, so the plain QWidget branch has to stay last or it would take them all.
void SetCaption(QObject* object, const std::u16string& value) {
  if (auto* dialog = qobject_cast<TBrowseDirectoryDlg*>(object)) {
    dialog->SetCaption(value);
  } else if (auto* action = qobject_cast<QAction*>(object)) {
    action->setText(Q(value));
  } else if (auto* file_dialog = qobject_cast<QFileDialog*>(object)) {
    file_dialog->setWindowTitle(Q(value));
  } else if (auto* label = qobject_cast<QLabel*>(object)) {
    label->setText(Q(value));
  } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    button->setText(Q(value));
  } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
    group->setTitle(Q(value));
  } else if (auto* combo = qobject_cast<QComboBox*>(object)) {
    // A combo box that is not editable has no free text, so its caption is dropped; its entries
    // are set through SetItem.
    if (combo->isEditable()) combo->setEditText(Q(value));
  } else if (auto* widget = qobject_cast<QWidget*>(object)) {
    int index = -1;
    // A plain widget shows a caption just when it is a tab page; then the text goes to the tab,
    // not to the page.
    if (QTabWidget* tabs = PageOwner(widget, index))
      tabs->setTabText(index, Q(IntlPageCaption(value)));
  }
}

void SetHint(QObject* object, const std::u16string& value) {
  if (auto* dialog = qobject_cast<TBrowseDirectoryDlg*>(object)) {
    dialog->SetTitle(value);
  } else if (auto* action = qobject_cast<QAction*>(object)) {
    action->setToolTip(Q(value));
  } else if (auto* widget = qobject_cast<QWidget*>(object)) {
    widget->setToolTip(Q(value));
  }
}

// n counts from 0 and must not be negative, as the branches test the upper bound alone. A number
// past the end is ignored, so a language file with more items than the control does no harm.
void SetItem(QObject* object, int n, const std::u16string& value) {
  if (auto* group = qobject_cast<QGroupBox*>(object)) {
    const auto radios = group->findChildren<QRadioButton*>();
    if (n < radios.size()) radios[n]->setText(Q(value));
  } else if (auto* combo = qobject_cast<QComboBox*>(object)) {
    // The selected index stays selected.
    if (n < combo->count()) combo->setItemText(n, Q(value));
  } else if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
    int at = 0;
    // The iterator walks depth first, so n counts nested items too: with A holding B, followed by
    // a top-level C, number 1 is B and 2 is C.
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++at) {
      if (at == n) {
        (*it)->setText(0, Q(value));
        break;
      }
    }
  } else if (auto* table = qobject_cast<QTableWidget*>(object)) {
    if (n < table->columnCount()) {
      // A column without a header item returns null here, so one is created first; the table takes
      // ownership of it.
      if (!table->horizontalHeaderItem(n)) table->setHorizontalHeaderItem(n, new QTableWidgetItem);
      table->horizontalHeaderItem(n)->setText(Q(value));
    }
  } else if (auto* bar = qobject_cast<QTabBar*>(object)) {
    if (n < bar->count()) bar->setTabText(n, Q(value));
  } else if (auto* list = qobject_cast<QListWidget*>(object)) {
    if (n < list->count()) list->item(n)->setText(Q(value));
  }
}

void SetFont(QWidget* widget, const TInterfaceFont& font) {
  QFont face = widget->font();
  // A family that is not installed is skipped, which keeps the widget's present face instead of
  // Qt's substitute.
  if (!font.Name.empty() && QFontDatabase::hasFamily(Q(font.Name))) face.setFamily(Q(font.Name));
  const int size = IntlFontSize(face.pointSize(), font);
  // pointSize() is -1 for a font set in pixels, and setPointSize needs a positive value, hence the
  // test.
  if (size > 0 && size != face.pointSize()) face.setPointSize(size);
  if (face != widget->font()) widget->setFont(face);
}

}  // namespace

void ApplyIntl(QWidget* Target) {
  if (!Target) return;
  const std::vector<std::u16string> lines = TranslationLines();
  if (lines.empty()) return;
  const std::u16string name = Target->objectName().toStdU16String();
  const std::vector<TIntlOp> ops = FormIntlOps(lines, name);
  if (ops.empty()) return;
  const TInterfaceFont font = GetInterfaceFont();
  // The form's font comes first because children inherit it; labels are then visited one by one to
  // reach those with a font of their own.
  SetFont(Target, font);
  for (QLabel* label : Target->findChildren<QLabel*>()) SetFont(label, font);
  for (const TIntlOp& op : ops) {
    // An operation without a component addresses the form itself, and its value becomes the window
    // title whatever the property says.
    if (op.Component.empty()) {
      Target->setWindowTitle(Q(op.Value));
      continue;
    }
    QObject* object = Target->findChild<QObject*>(Q(op.Component));
    if (!object) continue;
    if (op.Property == u"Caption") {
      SetCaption(object, op.Value);
    } else if (op.Property == u"Hint") {
      SetHint(object, op.Value);
    } else if (op.Property == u"Filter") {
      if (auto* file_dialog = qobject_cast<QFileDialog*>(object))
        file_dialog->setNameFilter(Q(op.Value));
    } else if (const int n = IntlItemNumber(op.Property); n >= 0) {
      SetItem(object, n, op.Value);
    }
  }
}

bool LoadIntlFile(std::u16string_view FileName) {
  return ReadLanguageFile(FileName);
}

}  // namespace sorvane::client
