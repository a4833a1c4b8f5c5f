#include "platform/browser/control_listing.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>

namespace sorvane::platform::browser {

namespace {

QString Quoted(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString ClassName(const QWidget& widget) {
  return QString::fromLatin1(widget.metaObject()->className());
}

QString NameOf(const QWidget& widget) {
  return widget.objectName().isEmpty() ? QStringLiteral("-") : widget.objectName();
}

QString TextOf(const QWidget& widget) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) return edit->text();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&widget)) return spin->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) return combo->currentText();
  if (const auto* text = qobject_cast<const QTextEdit*>(&widget)) return text->toPlainText();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&widget)) return plain->toPlainText();
  if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) return group->title();
  if (const auto* tabs = qobject_cast<const QTabWidget*>(&widget))
    return tabs->tabText(tabs->currentIndex());
  if (const auto* bar = qobject_cast<const QProgressBar*>(&widget))
    return QString::number(bar->value());
  if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget))
    return view->currentIndex().data().toString();
  return {};
}

QString CheckedOf(const QWidget& widget) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
    if (button->isCheckable()) return button->isChecked() ? "checked" : "unchecked";
  if (const auto* group = qobject_cast<const QGroupBox*>(&widget))
    if (group->isCheckable()) return group->isChecked() ? "checked" : "unchecked";
  return "-";
}

// Qt's own widgets ("qt_" names: a tab widget's bar and stack, a scroll
// area's viewport) are no controls, though what they hold is; the parts of
// a composite control (the line edit of a spin box, a text box's scroll
// bars, a line edit's clear button, a list's cells) belong to the control.
bool IsInnerPart(const QWidget& widget, const QWidget& window) {
  if (widget.objectName().startsWith(QLatin1String("qt_"))) return true;
  for (const QWidget* up = widget.parentWidget(); up && up != &window; up = up->parentWidget())
    if (qobject_cast<const QAbstractSpinBox*>(up) || qobject_cast<const QComboBox*>(up) ||
        qobject_cast<const QAbstractItemView*>(up) || qobject_cast<const QTextEdit*>(up) ||
        qobject_cast<const QPlainTextEdit*>(up) || qobject_cast<const QLineEdit*>(up))
      return true;
  return false;
}

}  // namespace

std::vector<QWidget*> ListedWindows(const QString& name) {
  std::vector<QWidget*> windows;
  QWidget* modal = QApplication::activeModalWidget();
  if (name.isEmpty() && modal && modal->isVisible()) windows.push_back(modal);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || !top->isWindow()) continue;
    if (!name.isEmpty() && top->objectName() != name) continue;
    if (std::find(windows.begin(), windows.end(), top) == windows.end()) windows.push_back(top);
  }
  return windows;
}

QStringList ControlLines(QWidget& window) {
  QStringList lines;
  lines << QStringLiteral("window %1 %2 %3")
               .arg(ClassName(window), NameOf(window), Quoted(window.windowTitle()));
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (widget->isWindow() || !widget->isVisibleTo(&window) || IsInnerPart(*widget, window))
      continue;
    lines << QStringLiteral("control %1 %2 %3 %4 %5")
                 .arg(ClassName(*widget), NameOf(*widget), Quoted(TextOf(*widget)),
                      widget->isEnabled() ? "enabled" : "disabled", CheckedOf(*widget));
  }
  return lines;
}

}  // namespace sorvane::platform::browser
