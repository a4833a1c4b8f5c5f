#include "client/dialogs/data_dlg_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include "client/dialogs/message_form.h"

namespace sorvane::client {

QWidget* SectionTitle(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 6, 0, 0);
  auto* label = new QLabel(text, box);
  label->setObjectName(name);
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

bool AskUserYesNo(const std::u16string& text, const std::vector<std::u16string>& inserted) {
  return ShowMessageDlgDefault(TMessageText(text, inserted), TMsgDlgType::mtWarning,
                               MsgButtons({mbYes, mbNo}), 0, 0, 0) == mrYes;
}

}  // namespace sorvane::client
