// The interface texts as the windows show them.
#pragma once

#include <QString>
#include <cstdint>

#include "common/interface_language.h"

namespace sorvane::client {

// InterfaceText of id as a Qt string.
QString IntfText(int32_t id);
// The same without its access-key "&" (for hints, titles and lists).
QString IntfPlain(int32_t id);

}  // namespace sorvane::client
