/*
 * An empty lookup result counts as missing, and the same id is then asked in English.
 */
#include "client/dialogs/interface_text.h"

#include "common/interface_language.h"

namespace sorvane::client {

std::u16string InterfaceText(int32_t id) {
  std::u16string text = InterfaceString(id);
  return text.empty() ? EnglishString(id) : text;
}

}  // namespace sorvane::client
