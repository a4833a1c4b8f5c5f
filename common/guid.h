// New GUIDs, the ids of bases, clients and saved files on both sides.
#pragma once

#include <string>

namespace sorvane {

// A new GUID: 36 upper-case characters without braces.
std::u16string NewGuidId();

}  // namespace sorvane
