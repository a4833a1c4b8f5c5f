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
  return std::make_unique<QSocketNotifier>(quit_pipe[0], QSocketNotifier::Read);
}

}  // namespace sorvane::platform::browser
