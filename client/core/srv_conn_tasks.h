// The values the long-task, export and restore requests of the request
// proxy exchange with the server by number.
#pragma once

#include <cstdint>

#include "common/server_state.h"

namespace sorvane::client {

// The export kinds, what an export covers and its outcome are the server's
// own (common/server_state.h): both sides exchange them by number.

// What a category node stands for.
enum class TNodeType : uint8_t { ntCat = 0, ntItem = 1 };

// The state of a long task after one poll.
struct TTaskPoll {
  bool ended = false;
  int32_t progress = 0;
};

}  // namespace sorvane::client
