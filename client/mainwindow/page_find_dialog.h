// The main window's "Find on this Page" dialog: a word looked for in the
// page its browser shows, every match highlighted, the current one and
// their count said. It stays open beside the window while the user goes
// on in the page; closing it takes the highlighting away.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace sorvane::platform::browser {
class THostedBrowser;
}

namespace sorvane::client {

class TPageFindDialog : public QDialog {
 public:
  TPageFindDialog(platform::browser::THostedBrowser& browser, QWidget* parent);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void FindNext();

  platform::browser::THostedBrowser& browser_;
  QLineEdit* edFind_;
  QCheckBox* cbMatchCase_;
  QRadioButton* rbUp_;
  QLabel* lblMatches_;
  // The word or the case changed: the engine's search starts again (it
  // goes on from its last match for the same word whatever the case).
  bool restart_ = true;
};

}  // namespace sorvane::client
