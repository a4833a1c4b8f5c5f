/*
 * Completes what is typed into a field from its history and, where one is set, from a callback
 * that builds further entries. TAcBinding does this for both field classes: Rebuild makes or drops
 * the completer and its model, and Typed refills that model as the text is edited. A history
 * change does not reach the model by itself, so the fields call Rebuild after it.
 * TSuggestionClicks sits on the open list and hands on clicks that fall outside it.
 */
#include "client/dialogs/ac_edit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStringListModel>

namespace sorvane::client {
namespace {

QStringList ToList(const std::vector<std::u16string>& entries) {
  QStringList list;
  for (const std::u16string& entry : entries) list << QString::fromStdU16String(entry);
  return list;
}

// A folder with thousands of entries offers its first ones, as a drop-down
// can show no more anyway.
constexpr size_t kMaxFileEntries = 500;

}  // namespace

// Splits the text after its last slash and lists the folder in front: "/usr/lo" reads "/usr/" and
// keeps names that begin with "lo", such as "/usr/local/". A text that ends in a slash leaves the
// second part empty, which does not narrow the names.
std::vector<std::u16string> FileSystemEntries(std::u16string_view typed) {
  const QString text = QString::fromStdU16String(std::u16string(typed));
  const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
  // Only an absolute path names a folder; a relative one would be read
  // against the program's own working folder.
  if (!text.startsWith(QLatin1Char('/')) || slash < 0) return {};
  const QString folder = text.left(slash + 1);
  const QString start = text.mid(slash + 1);
  QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot;
  if (start.startsWith(QLatin1Char('.'))) filters |= QDir::Hidden;
  std::vector<std::u16string> entries;
  for (const QFileInfo& info :
       QDir(folder).entryInfoList(filters, QDir::Name | QDir::DirsFirst | QDir::IgnoreCase)) {
    if (!info.fileName().startsWith(start, Qt::CaseInsensitive)) continue;
    // The folder stays as typed, so the entry begins with the user's text; the completer matches
    // by prefix and would not offer it otherwise.
    QString entry = folder + info.fileName();
    if (info.isDir()) entry += QLatin1Char('/');
    entries.push_back(entry.toStdU16String());
    if (entries.size() == kMaxFileEntries) break;
  }
  return entries;
}

TSuggestionClicks::TSuggestionClicks(QCompleter* completer)
    : QObject(completer), completer_(completer) {
  // popup() makes the list, with the completer's filter, when it has none.
  completer_->popup()->installEventFilter(this);
}

bool TSuggestionClicks::eventFilter(QObject* watched, QEvent* event) {
  QWidget* popup = completer_->popup();
  if (watched != popup || event->type() != QEvent::MouseButtonPress)
    return QObject::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  // The list holds the mouse, so a press beside it arrives here too; the global position tells
  // what lies there.
  const QPoint global = mouse->globalPosition().toPoint();
  if (popup->rect().contains(popup->mapFromGlobal(global))) return false;
  popup->hide();
  QPointer<QWidget> under = QApplication::widgetAt(global);
  if (under && under != popup && !popup->isAncestorOf(under)) {
    // An event sent by hand does not move the focus as a real press does. StrongFocus passes the
    // test too, as it includes the ClickFocus bit.
    if (under->focusPolicy() & Qt::ClickFocus) under->setFocus(Qt::MouseFocusReason);
    // The release would go to the closed list, which holds the press:
    // the click is given whole.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // The press may delete the widget, for instance by closing its window; the QPointer is then
      // null and no release is sent.
      if (!under) break;
      QMouseEvent click(type, under->mapFromGlobal(global), global, mouse->button(),
                        type == QEvent::MouseButtonPress ? mouse->buttons() : Qt::NoButton,
                        mouse->modifiers());
      QApplication::sendEvent(under, &click);
    }
  }
  return true;
}

void PassClicksPastSuggestions(QWidget& window) {
  // A completer that has its filter already is left alone, so a second call does not hand a click
  // on twice. Fields created later need another call.
  for (QLineEdit* edit : window.findChildren<QLineEdit*>())
    if (QCompleter* completer = edit->completer();
        completer &&
        !completer->findChild<TSuggestionClicks*>(QString(), Qt::FindDirectChildrenOnly))
      new TSuggestionClicks(completer);
}

TAcBinding::TAcBinding(QLineEdit* edit, QObject* parent) : QObject(parent), edit_(edit) {
  edit_->installEventFilter(this);
  // Before the field's own handler, which opens the drop-down over the
  // model as it then is.
  connect(edit_, &QLineEdit::textEdited, this, &TAcBinding::Typed);
  Rebuild();
}

void TAcBinding::Rebuild() {
  // Only the own history has a source on this system; the shell's lists
  // leave a plain edit.
  const bool on = enabled_ && source_ == TAutoCompleteSource::acsAcHistory && (suggest_ || append_);
  if (!on) {
    // Without a model Typed does nothing, and without a completer PopupOpen answers false. The
    // history is kept for when completion is turned on again.
    edit_->setCompleter(nullptr);
    completer_ = nullptr;
    model_ = nullptr;
    return;
  }
  if (!completer_) {
    model_ = new QStringListModel(this);
    completer_ = new QCompleter(model_, this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    // The history stands newest first, not in alphabetical order; a completer told that it is
    // sorted would search it wrongly and miss matches.
    completer_->setModelSorting(QCompleter::UnsortedModel);
    edit_->setCompleter(completer_);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this] { just_completed_ = true; });
    new TSuggestionClicks(completer_);
  }
  completer_->setCompletionMode(suggest_ ? QCompleter::PopupCompletion
                                         : QCompleter::InlineCompletion);
  // Refills the model at once, so a changed history or callback shows without waiting for the next
  // key.
  Typed(edit_->text());
}

void TAcBinding::Typed(const QString& text) {
  if (!model_) return;
  QStringList list = ToList(history_.Entries());
  if (more_)
    for (const std::u16string& entry : more_(text.toStdU16String())) {
      const QString more = QString::fromStdU16String(entry);
      // Compared with case, unlike the history's own entries, so two paths that differ in case are
      // both offered.
      if (!list.contains(more)) list << more;
    }
  // Setting the list resets the model and the view on it, so an unchanged list is left in place.
  if (list != model_->stringList()) model_->setStringList(list);
}

void TAcBinding::SetOptions(bool suggest, bool append) {
  if (suggest == suggest_ && append == append_) return;
  suggest_ = suggest;
  append_ = append;
  Rebuild();
}

void TAcBinding::SetMoreEntries(TAcMoreEntries more) {
  more_ = std::move(more);
  Rebuild();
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
      // The list may still be open, or already closed by choosing an entry, which the flag
      // records. Clearing the flag lets the next Enter through to the dialog.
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
  // lineEdit() is null until the box is editable, so this comes before the binding, whose
  // completer then replaces the one an editable combo box brings along.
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
