// Location and search fields with a drop-down of earlier entries: an edit
// and an editable combo box over one history (ac_history). Enter while the
// drop-down is open takes the entry instead of pressing the dialog's
// default button.
#pragma once

#include <QComboBox>
#include <QLineEdit>

#include "client/dialogs/ac_history.h"

class QCompleter;
class QStringListModel;

namespace sorvane::client {

enum class TAutoCompleteSource { acsAcHistory, acsShellNamespace, acsMRU, acsIEHistory, acsCustom };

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
  bool PopupOpen() const;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_;
  TAcHistory history_;
  bool enabled_ = true;
  TAutoCompleteSource source_ = TAutoCompleteSource::acsAcHistory;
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
