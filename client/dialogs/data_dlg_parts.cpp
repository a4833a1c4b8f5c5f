/*
 * Builds the widget rows and message boxes that the data dialogs have in common. The widgets are
 * children of the given parent or of a box inside it, so Qt deletes them with it. The two button
 * rows come back as layouts without a parent, which the caller must add to a layout of its own.
 */
#include "client/dialogs/data_dlg_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "client/dialogs/ac_edit.h"
#include "client/dialogs/message_form.h"

namespace sorvane::client {

TLocationRow LocationRow(QWidget* parent, int min_width, int max_length,
                         const QString& browse_caption) {
  TLocationRow location;
  location.edit = new TAcEdit(parent);
  location.edit->setObjectName("editLocation");
  if (max_length > 0) location.edit->setMaxLength(max_length);
  location.edit->setMinimumWidth(min_width);
  location.browse = new QPushButton(browse_caption, parent);
  location.browse->setObjectName("btnBrowse");
  location.row = new QHBoxLayout;
  // Stretch 1 gives the field all the spare width; the button keeps its natural size.
  location.row->addWidget(location.edit, 1);
  location.row->addWidget(location.browse);
  return location;
}

TOkCancelRow OkCancelRow(QWidget* parent, const char* ok_name) {
  TOkCancelRow buttons;
  buttons.row = new QHBoxLayout;
  // The stretch comes first, so spare width gathers left of the buttons.
  buttons.row->addStretch();
  buttons.ok = new QPushButton("OK", parent);
  buttons.ok->setObjectName(ok_name);
  buttons.ok->setDefault(true);
  buttons.cancel = new QPushButton("Cancel", parent);
  buttons.cancel->setObjectName("btnCancel");
  for (QPushButton* b : {buttons.ok, buttons.cancel}) {
    b->setMinimumWidth(84);
    buttons.row->addWidget(b);
  }
  return buttons;
}

QWidget* SectionTitle(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 6, 0, 0);
  auto* label = new QLabel(text, box);
  label->setObjectName(name);
  // The buddy works only with an ampersand in text, which marks the shortcut letter.
  if (buddy) label->setBuddy(buddy);
  auto* line = new QFrame(box);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  row->addWidget(label);
  row->addWidget(line, 1);
  return box;
}

void WarnUser(const std::u16string& text) {
  ShowMessageDlgDefault(TMessageText(text), TMsgDlgType::mtWarning, MsgButtons({mbOK}), 0, 0, 0);
}

// Any answer but mrYes counts as No.
bool AskUserYesNo(const std::u16string& text, const std::vector<std::u16string>& inserted) {
  return ShowMessageDlgDefault(TMessageText(text, inserted), TMsgDlgType::mtWarning,
                               MsgButtons({mbYes, mbNo}), 0, 0, 0) == mrYes;
}

}  // namespace sorvane::client
