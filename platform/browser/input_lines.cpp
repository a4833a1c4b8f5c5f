/*
 * Turns readiness of standard input into whole lines: each wake-up reads once, and bytes without a
 * line break wait in the buffer.
 */
#include "platform/browser/input_lines.h"

#include <unistd.h>

namespace sorvane::platform::browser {

TInputLines::TInputLines(std::function<void(const std::string&)> on_line, QObject* parent)
    : QObject(parent),
      on_line_(std::move(on_line)),
      notifier_(STDIN_FILENO, QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &TInputLines::Read);
}

void TInputLines::Read() {
  char chunk[4096];
  const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
  // Left enabled, the notifier would keep firing at the input's end.
  if (got <= 0) {
    notifier_.setEnabled(false);
    return;
  }
  buffer_.append(chunk, static_cast<size_t>(got));
  // With "ab\ncd" buffered, "ab" is handed on and "cd" stays.
  for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
    const std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    on_line_(line);
  }
}

}  // namespace sorvane::platform::browser
