// The table of request names both sides share: a request travels by its
// name, and the library and the server number the names by their place in
// this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sorvane {

constexpr int32_t kRequestCount = 114;

// Position = the request id; names are lower case; unused rows are empty.
extern const std::array<std::string_view, kRequestCount> SharedRequestNames;

}  // namespace sorvane
