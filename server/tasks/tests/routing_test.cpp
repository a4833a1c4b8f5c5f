#include "server/tasks/routing.h"

#include <gtest/gtest.h>

#include "common/request_names.h"

namespace sorvane {
namespace {

// Requests travel by name and the library numbers them by the shared table:
// the server's routing table holds the same names in the same places.
TEST(RequestRouting, NamesFollowTheSharedTable) {
  for (int32_t i = 0; i < kRequestCount; ++i) {
    EXPECT_EQ(RequestNames[i].name, SharedRequestNames[i]) << i;
    if (!RequestNames[i].name.empty()) {
      EXPECT_EQ(FindRequestId(RequestNames[i].name), i);
    }
  }
}

}  // namespace
}  // namespace sorvane
