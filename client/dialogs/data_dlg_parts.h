// Small pieces the data dialogs share: a section title with its line, a
// warning over a dialog, and a yes/no question.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace sorvane::client {

// A row with the label (named name) and a sunken line to its right; the
// label's shortcut key moves to buddy.
QWidget* SectionTitle(QWidget* parent, const char* name, const QString& text,
                      QWidget* buddy = nullptr);
class TAcEdit;

// The location field ("editLocation") and its button beside it
// ("btnBrowse"), as one row; a max_length of 0 leaves the field's own.
struct TLocationRow {
  TAcEdit* edit;
  QPushButton* browse;
  QHBoxLayout* row;
};
TLocationRow LocationRow(QWidget* parent, int min_width, int max_length,
                         const QString& browse_caption);
// OK (the default button, named ok_name) and Cancel ("btnCancel"), as
// one row to the right.
struct TOkCancelRow {
  QPushButton* ok;
  QPushButton* cancel;
  QHBoxLayout* row;
};
TOkCancelRow OkCancelRow(QWidget* parent, const char* ok_name = "btnOk");
// A warning with an OK button over the active dialog.
void WarnUser(const std::u16string& text);
// A warning question with Yes and No; true for Yes.
bool AskUserYesNo(const std::u16string& text, const std::vector<std::u16string>& inserted = {});

inline QString Qs(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

}  // namespace sorvane::client
