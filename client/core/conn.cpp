#include "client/core/conn.h"

#include <dlfcn.h>

#include "platform/browser/progress_window.h"

namespace sorvane::client {

TConnDialogs& ConnDialogs() {
  static TConnDialogs dialogs;
  return dialogs;
}

platform::browser::TProgressWindows* HostProgressWindows() {
  using TGetter = platform::browser::TProgressWindows* (*)();
  static const auto getter =
      reinterpret_cast<TGetter>(dlsym(RTLD_DEFAULT, platform::browser::kProgressWindowsSymbol));
  return getter ? getter() : nullptr;
}

int ShowConnMessage(platform::WindowHandle owner, std::u16string_view text, int kind, int buttons) {
  const auto& dialog = ConnDialogs().MessageDlg;
  if (dialog) return dialog(owner, text, kind, buttons);
  // Without a host nobody can answer: No for a question, Cancel for OK and
  // Cancel, OK for a message, which the host's boxes still show.
  if (buttons == 3) return 7;
  if (buttons == 12) return 2;
  if (platform::browser::TProgressWindows* windows = HostProgressWindows()) {
    if (kind == 0) {
      windows->Warning(std::u16string(text));
    } else {
      windows->Information(std::u16string(text));
    }
  }
  return 1;
}

}  // namespace sorvane::client
