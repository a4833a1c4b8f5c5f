// The two small questions of a save: whether the selection or the whole
// page is saved (TSaveConfDlg), and the information box with a box that
// stops it. Shown modally over the active window.
#pragma once

#include <QDialog>

class QCheckBox;
class QRadioButton;
class QString;

namespace sorvane::capture::forms {

class TSaveConfDlg : public QDialog {
 public:
  explicit TSaveConfDlg(QWidget* owner);

  QRadioButton* rbSel = nullptr;
  QRadioButton* rbAll = nullptr;
  QCheckBox* cbShow = nullptr;
};

// Modal; ticked: the box was checked when OK was pressed.
void ShowInformationAsk(QWidget* owner, const QString& text, bool& ticked);

}  // namespace sorvane::capture::forms
