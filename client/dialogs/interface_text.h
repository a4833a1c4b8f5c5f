// An interface text of the dialogs: the loaded language's, else the
// English one, so that a text missing from a language file never leaves a
// label empty.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane::client {

std::u16string InterfaceText(int32_t id);

}  // namespace sorvane::client
