// The standard input of a program driven by its --control switch, read on
// the main thread as it arrives and handed on one line at a time (without
// its line break). At the input's end nothing more is read.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <string>

namespace sorvane::platform::browser {

class TInputLines : public QObject {
  Q_OBJECT

 public:
  TInputLines(std::function<void(const std::string&)> on_line, QObject* parent = nullptr);

 private:
  void Read();

  std::function<void(const std::string&)> on_line_;
  QSocketNotifier notifier_;
  std::string buffer_;
};

}  // namespace sorvane::platform::browser
