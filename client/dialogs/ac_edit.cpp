#include "client/dialogs/ac_edit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>

namespace sorvane::client {
namespace {

QStringList ToList(const std::vector<std::u16string>& entries) {
  QStringList list;
  for (const std::u16string& entry : entries) list << QString::fromStdU16String(entry);
  return list;
}

}  // namespace

TAcBinding::TAcBinding(QLineEdit* edit, QObject* parent) : QObject(parent), edit_(edit) {
  edit_->installEventFilter(this);
  Rebuild();
}

void TAcBinding::Rebuild() {
  // Only the own history has a source on this system; the shell's lists
  // leave a plain edit.
  const bool on = enabled_ && source_ == TAutoCompleteSource::acsAcHistory;
  if (!on) {
    edit_->setCompleter(nullptr);
    completer_ = nullptr;
    model_ = nullptr;
    return;
  }
  if (!completer_) {
    model_ = new QStringListModel(this);
    completer_ = new QCompleter(model_, this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setModelSorting(QCompleter::UnsortedModel);
    edit_->setCompleter(completer_);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this] { just_completed_ = true; });
  }
  model_->setStringList(ToList(history_.Entries()));
}

void TAcBinding::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Rebuild();
}

void TAcBinding::SetSource(TAutoCompleteSource source) {
  if (source == source_) return;
  source_ = source;
  Rebuild();
}

bool TAcBinding::PopupOpen() const {
  return completer_ && completer_->popup() && completer_->popup()->isVisible();
}

bool TAcBinding::eventFilter(QObject* watched, QEvent* event) {
  // Enter on the open list takes its entry (the list sees it first and
  // closes); the key must not go on to the dialog's default button.
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      const bool taken = PopupOpen() || just_completed_;
      just_completed_ = false;
      if (taken) return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

TAcEdit::TAcEdit(QWidget* parent) : QLineEdit(parent), ac_(new TAcBinding(this, this)) {}

void TAcEdit::AcAddToHistory(std::u16string_view text) {
  ac_->history().Add(text);
  ac_->Rebuild();
}

void TAcEdit::AcRemoveFromHistory(std::u16string_view text) {
  ac_->history().Remove(text);
  ac_->Rebuild();
}

void TAcEdit::SetAcHistory(std::vector<std::u16string> entries) {
  ac_->history().Assign(std::move(entries));
  ac_->Rebuild();
}

void TAcEdit::SetAcLimit(int32_t limit) {
  ac_->history().SetLimit(limit);
  ac_->Rebuild();
}

TAcComboBox::TAcComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  ac_ = new TAcBinding(lineEdit(), this);
}

void TAcComboBox::AcAddToHistory(std::u16string_view text) {
  ac_->history().Add(text);
  ac_->Rebuild();
}

void TAcComboBox::AcRemoveFromHistory(std::u16string_view text) {
  ac_->history().Remove(text);
  ac_->Rebuild();
}

void TAcComboBox::SetAcHistory(std::vector<std::u16string> entries) {
  ac_->history().Assign(std::move(entries));
  ac_->Rebuild();
}

void TAcComboBox::SetAcLimit(int32_t limit) {
  ac_->history().SetLimit(limit);
  ac_->Rebuild();
}

}  // namespace sorvane::client
