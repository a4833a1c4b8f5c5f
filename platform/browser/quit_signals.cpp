#include "platform/browser/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace sorvane::platform::browser {
namespace {

int quit_pipe[2] = {-1, -1};

}  // namespace

std::unique_ptr<QSocketNotifier> WatchQuitSignals() {
  if (quit_pipe[0] < 0 && pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  struct sigaction action {};
  // Only a write to the pipe: nothing else is safe inside a handler.
  action.sa_handler = [](int) {
    const char byte = 0;
    (void)!write(quit_pipe[1], &byte, 1);
  };
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  auto notifier = std::make_unique<QSocketNotifier>(quit_pipe[0], QSocketNotifier::Read);
  // The pipe is emptied before the caller's slot runs: a byte left in it
  // would wake the notifier again at once, for ever (a loop at full load
  // while a modal form keeps the program from ending).
  QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [] {
    char bytes[64];
    while (read(quit_pipe[0], bytes, sizeof bytes) > 0) {
    }
  });
  return notifier;
}

}  // namespace sorvane::platform::browser
