#include "client/core/conn.h"

namespace sorvane::client {

TConnDialogs& ConnDialogs() {
  static TConnDialogs dialogs;
  return dialogs;
}

int ShowConnMessage(platform::WindowHandle owner, std::u16string_view text, int kind, int buttons) {
  return ShowConnMessage(owner, text, {}, kind, buttons);
}

int ShowConnMessage(platform::WindowHandle owner, std::u16string_view text,
                    const std::vector<std::u16string>& inserted, int kind, int buttons) {
  const auto& dialog = ConnDialogs().MessageDlg;
  if (dialog) return dialog(owner, text, inserted, kind, buttons);
  // Without a host nobody can answer: No for a question, Cancel for OK and
  // Cancel, OK for a message.
  if (buttons == 3) return 7;
  if (buttons == 12) return 2;
  return 1;
}

}  // namespace sorvane::client
