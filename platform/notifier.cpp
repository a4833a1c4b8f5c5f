/*
 * Shows a message through notify-send or, when that is not found or does not start, hands it as
 * one line to the log callback. ShowBalloon looks the program up again on each call. mutex_ guards
 * log_, the one piece of state.
 */
#include "platform/notifier.h"

#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "platform/spawn.h"

namespace sorvane::platform {
namespace {

// Null leaves out the --icon option, as happens for kNone and kCustom.
const char* IconName(BalloonIcon icon) {
  switch (icon) {
    case BalloonIcon::kInfo:
      return "dialog-information";
    case BalloonIcon::kWarning:
      return "dialog-warning";
    case BalloonIcon::kError:
      return "dialog-error";
    case BalloonIcon::kNone:
    case BalloonIcon::kCustom:
      break;
  }
  return nullptr;
}

}  // namespace

void Notifier::SetLogCallback(LogCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_ = std::move(callback);
}

bool Notifier::IsDesktopAvailable() {
  return !FindProgramOnPath("notify-send").empty();
}

bool Notifier::ShowBalloon(std::u16string_view title, std::u16string_view text, BalloonIcon icon,
                           int timeout_ms) {
  if (IsDesktopAvailable()) {
    std::vector<std::string> arguments = {"--app-name=Sorvane"};
    if (const char* name = IconName(icon)) arguments.push_back(std::string("--icon=") + name);
    if (timeout_ms > 0) arguments.push_back("--expire-time=" + std::to_string(timeout_ms));
    // "--" ends the options: a text that starts with "-" stays a text.
    arguments.push_back("--");
    if (title.empty()) {
      arguments.push_back(Utf16ToUtf8(text));
    } else {
      arguments.push_back(Utf16ToUtf8(title));
      arguments.push_back(Utf16ToUtf8(text));
    }
    // True means that the program started, not that the message was displayed.
    if (StartProgram("notify-send", arguments) > 0) return true;
  }
  std::u16string line(title);
  if (!line.empty()) line += u": ";
  line += text;
  LogCallback log;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that the callback runs without the lock; it may then call SetLogCallback itself
    // without a deadlock.
    log = log_;
  }
  if (log) log(line);
  return false;
}

}  // namespace sorvane::platform
