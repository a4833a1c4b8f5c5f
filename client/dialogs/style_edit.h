// The style editor (TStyleEdit): edits the current field list of one
// reference type of a citation style, with a live preview of the citation
// it makes of a sample item. Its decisions sit in style_edit_rows.
#pragma once

#include <QPointer>
#include <array>
#include <cstdint>
#include <string>

#include "client/core/settings.h"
#include "client/dialogs/dlg_form.h"
#include "client/dialogs/style_edit_rows.h"
#include "common/citation_fields.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;
class QToolButton;

namespace sorvane::client {

class TStyleEdit : public TDlgForm {
  Q_OBJECT
 public:
  explicit TStyleEdit(QWidget* parent = nullptr);

  int32_t CitId = 0;
  CitStyleType ctype = cstHome;
  TCitateStyleFieldsList defStyle;
  TCitateStyleFieldsList curStyle;
  std::u16string StyleName;

  // The sample item of the preview.
  const TCitStyleData& SampleData() const { return Data; }
  // The row selected in the field list; -1 for none.
  int32_t SelectedRow() const;
  void SelectRow(int32_t row);

  // The commands of the buttons, keys and menus.
  void AddClick();
  void RemoveClick();
  void RemoveAllClick();
  void MoveUpClick();
  void MoveDownClick();
  // The row at row went to moved: both show their new texts, moved is
  // selected.
  void ShowMove(int32_t row, int32_t moved);
  void ResetClick();

 protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void FillFieldList();
  void SelectField();
  void FillSideTexts(const TCitateStyleField* field);
  void FillDateLists(const TDateLayout& layout);
  void ResetDateGroup(bool enabled);
  void ControlChanged(QObject* control);
  void DateChanged(bool order_changed);
  void RefreshPreview();
  void UpdateButtons();
  QString RowText(int32_t row) const;

  TCitStyleData Data;
  TStyleFieldRows rows_;
  TCitateStyleStaticField* csf = nullptr;
  bool DataLocked = false;
  int32_t DateOrder = 0;
  std::u16string sample_url_;

  QListWidget* lbAllFields = nullptr;
  QListWidget* lbFields = nullptr;
  QToolButton *btnTo = nullptr, *btnFrom = nullptr, *btnFromAll = nullptr, *btnUp = nullptr,
              *btnDown = nullptr;
  QLineEdit *edtStaticText = nullptr, *edtBeforeText = nullptr, *edtBeforeText2 = nullptr,
            *edtAfterText = nullptr, *edtAfterText2 = nullptr, *edtDate1 = nullptr,
            *edtDate2 = nullptr;
  QToolButton *cbBeforeB = nullptr, *cbBeforeI = nullptr, *cbBeforeU = nullptr, *cbFieldB = nullptr,
              *cbFieldI = nullptr, *cbFieldU = nullptr, *cbAfterB = nullptr, *cbAfterI = nullptr,
              *cbAfterU = nullptr;
  QComboBox *cbDateOrder = nullptr, *cbDate1 = nullptr, *cbDate2 = nullptr, *cbDate3 = nullptr;
  QGroupBox *gbProps = nullptr, *gbDate = nullptr;
  QTextBrowser* rtfExample = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr, *btnReset = nullptr;
};

}  // namespace sorvane::client
