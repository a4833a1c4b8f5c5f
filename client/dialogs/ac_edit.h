// Location and search fields with a drop-down of earlier entries: an edit
// and an editable combo box over one history (ac_history). Enter while the
// drop-down is open takes the entry instead of pressing the dialog's
// default button.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <functional>

#include "client/dialogs/ac_history.h"

class QCompleter;
class QStringListModel;

namespace sorvane::client {

enum class TAutoCompleteSource { acsAcHistory, acsShellNamespace, acsMRU, acsIEHistory, acsCustom };

// Entries built as the user types, offered after the history's.
using TAcMoreEntries = std::function<std::vector<std::u16string>(std::u16string_view typed)>;

// The folders and files the typed path leads to: those in the folder it
// names whose names begin with its last part, folders ending in "/";
// hidden ones only once a "." is typed. Nothing for a text not a path.
std::vector<std::u16string> FileSystemEntries(std::u16string_view typed);

// The open list of a completer holds the mouse, and the completer eats the
// press that closes it. Installed on the list (after the completer's own
// filter, so it sees the press first), this hands a click outside the list
// whole to what it is over: the first click on OK or Open takes the typed
// text. Owned by the completer.
class TSuggestionClicks : public QObject {
  Q_OBJECT
 public:
  explicit TSuggestionClicks(QCompleter* completer);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCompleter* completer_;
};

// The same for every field of a window that completes as the user types,
// such as the name field of Qt's own file dialog.
void PassClicksPastSuggestions(QWidget& window);

// The auto-complete of one edit control, shared by both fields.
class TAcBinding : public QObject {
  Q_OBJECT
 public:
  TAcBinding(QLineEdit* edit, QObject* parent);
  TAcHistory& history() { return history_; }
  void Rebuild();
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  void SetSource(TAutoCompleteSource source);
  TAutoCompleteSource Source() const { return source_; }
  // The drop-down of suggestions, and the first one's rest appended as
  // selected text where the drop-down is off (both on at creation).
  void SetOptions(bool suggest, bool append);
  void SetMoreEntries(TAcMoreEntries more);
  bool PopupOpen() const;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_;
  TAcHistory history_;
  void Typed(const QString& text);
  bool enabled_ = true;
  bool suggest_ = true;
  bool append_ = true;
  TAutoCompleteSource source_ = TAutoCompleteSource::acsAcHistory;
  TAcMoreEntries more_;
  QCompleter* completer_ = nullptr;
  QStringListModel* model_ = nullptr;
  bool just_completed_ = false;
};

class TAcEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TAcEdit(QWidget* parent = nullptr);
  void AcAddToHistory(std::u16string_view text);
  void AcRemoveFromHistory(std::u16string_view text);
  void SetAcHistory(std::vector<std::u16string> entries);
  const std::vector<std::u16string>& AcHistory() { return ac_->history().Entries(); }
  void SetAcLimit(int32_t limit);
  int32_t AcLimit() { return ac_->history().Limit(); }
  void SetAcEnabled(bool enabled) { ac_->SetEnabled(enabled); }
  void SetAcSource(TAutoCompleteSource source) { ac_->SetSource(source); }
  TAcBinding& binding() { return *ac_; }

 private:
  TAcBinding* ac_;
};

class TAcComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TAcComboBox(QWidget* parent = nullptr);
  void AcAddToHistory(std::u16string_view text);
  void AcRemoveFromHistory(std::u16string_view text);
  void SetAcHistory(std::vector<std::u16string> entries);
  const std::vector<std::u16string>& AcHistory() { return ac_->history().Entries(); }
  void SetAcLimit(int32_t limit);
  TAcBinding& binding() { return *ac_; }

 private:
  TAcBinding* ac_;
};

}  // namespace sorvane::client
