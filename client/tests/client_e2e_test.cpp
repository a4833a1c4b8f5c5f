// libsorvane.so, loaded by a small host program, against the real zqserv in
// a temporary HOME.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/app_settings.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

using testing::RunTestHost;

// A port nothing listens on right now.
int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t size = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

class ClientE2E : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(testing::StopPipeServer()); }
  platform::testing::TempHome home;
};

TEST_F(ClientE2E, TypedCallStartsTheServerAndFindsItAgainAfterItStops) {
  // Servers of other tests may listen on the default port: this HOME's
  // library must not take one of them for its own.
  SetAppSetInt(TAppSets::kServerPort, UnusedPort());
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
