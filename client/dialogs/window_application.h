// The application object the library's windows need. In zqweb (and every
// host with windows) it is the host's; a launcher that only loads the
// library and calls one entry point (zqls, zqed, zqie) has none, and the
// entry point makes one for its call, after the own scheme is declared, as
// zqweb does.
#pragma once

#include <memory>
#include <string>

class QApplication;
class QSocketNotifier;

namespace sorvane::client {

// Held by an entry point for its whole call: makes the QApplication when
// the process has no application object and ends it with the call; while
// it holds one, a stop signal (SIGTERM, SIGINT) ends every event loop,
// also that of a modal form or question, and closes every window as its
// close box does, so that the call returns and the program ends. A
// process with a plain QCoreApplication (no windows), or without a display
// to show them on, is left alone and gets no windows. Main thread only.
class TWindowApplication {
 public:
  TWindowApplication();
  ~TWindowApplication();
  TWindowApplication(const TWindowApplication&) = delete;
  TWindowApplication& operator=(const TWindowApplication&) = delete;

  // Whether windows can be shown now.
  bool available() const { return available_; }
  // Whether this call made the application object.
  bool made() const { return application_ != nullptr; }

 private:
  // QApplication keeps references to these for its whole life.
  std::string program_;
  char* argv_[2] = {nullptr, nullptr};
  int argc_ = 1;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<QSocketNotifier> quit_;  // goes before the application
  bool available_ = false;
};

}  // namespace sorvane::client
