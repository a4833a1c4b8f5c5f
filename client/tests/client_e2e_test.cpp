// libsorvane.so, loaded by a small host program, against the real zqserv in
// a temporary HOME.
#include <gtest/gtest.h>

#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

using testing::RunTestHost;

class ClientE2E : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(testing::StopPipeServer()); }
  platform::testing::TempHome home;
};

TEST_F(ClientE2E, TypedCallStartsTheServerAndFindsItAgainAfterItStops) {
  std::string report;
  EXPECT_EQ(RunTestHost("start", "auto", &report), 0) << report;
  EXPECT_NE(report.find("OK server started and answered"), std::string::npos) << report;
}

class ClientFamilies : public ClientE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClientFamilies, EveryFamilyReachesTheServer) {
  testing::TZqservProcess server;
  ASSERT_TRUE(server.Start()) << "zqserv did not come up";
  std::string report;
  EXPECT_EQ(RunTestHost("families", GetParam(), &report), 0) << report;
  EXPECT_NE(report.find("OK copied into the other base"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Transports, ClientFamilies, ::testing::Values("pipe", "tcp", "auto"));

}  // namespace
}  // namespace sorvane::client
