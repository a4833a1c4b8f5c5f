// Text between the Save dialog's units (save_dlg*), which hold UTF-16
// strings, and their Qt controls.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace sorvane::capture::forms {

inline QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

inline std::u16string U(const QString& text) {
  return text.toStdU16String();
}

}  // namespace sorvane::capture::forms
