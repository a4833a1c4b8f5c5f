// Drives a running viewer from its standard input, for the end-to-end
// tests (switched on by ZQVIEW_DRIVER=1): one command a line, each answered
// on standard error with a line beginning "zqview: ".
//   state          the info field, the buttons, zoom, geometry and title
//   button <hint>  presses a tool button ("Back", "Next", ...)
//   key <name>     "ctrl+0", "ctrl+kp+" or "ctrl+kp-" as key releases
//   go <address>   navigates the view
//   shot <file>    saves a PNG of the window
//   viewshot <file> saves a PNG of the web view alone
//   count <css>    the number of elements the selector finds in the page
//   close          closes the window
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <string>

namespace sorvane::viewer {

class TViewerWindow;

class TViewerDriver : public QObject {
  Q_OBJECT

 public:
  explicit TViewerDriver(TViewerWindow& window);

 private:
  void OnInput();
  void Run(const std::string& line);

  TViewerWindow& window_;
  std::unique_ptr<QSocketNotifier> input_;
  std::string pending_;
};

}  // namespace sorvane::viewer
