// The batch loader's window (url_save_form) driven from its standard input
// ("zqls --control"), for the end-to-end tests: one command a line,
// answered with lines "zqls: ...":
//   modal               the modal window over the loader's: its objectName
//                       and title in quotes, or "none"
//   modal-press <text>  clicks the modal window's shown, enabled button of
//                       that caption (without its "&"), after the answer
//   modal-tab <caption> shows the modal window's tab of that caption
//   modal-shot <file>   the modal window as a PNG picture
//   shot <file>         the loader's window as a PNG picture
// Only the build tree's libsorvane.so holds it (driver_entry.h).
#pragma once

#include <QObject>
#include <string>

#include "platform/browser/input_lines.h"

class QWidget;

namespace sorvane::client {

class TLoaderControl : public QObject {
  Q_OBJECT

 public:
  explicit TLoaderControl(QWidget& form);

 private:
  void Run(const std::string& line);

  QWidget& form_;
  platform::browser::TInputLines input_;
};

}  // namespace sorvane::client
