// libsorvane.so, loaded by a small host program, against the real zqserv in
// a temporary HOME.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "common/app_settings.h"
#include "common/own_server.h"
#include "platform/spawn.h"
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

// Lines of a report that start with prefix, without it.
std::vector<std::string> Lines(const std::string& report, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
  return found;
}

// Makes the folder passable (not readable) for another user for a while.
class TPassable {
 public:
  explicit TPassable(std::string folder) : folder_(std::move(folder)) {
    struct stat info {};
    stat(folder_.c_str(), &info);
    mode_ = info.st_mode & 07777;
    chmod(folder_.c_str(), mode_ | 0111);
  }
  ~TPassable() { chmod(folder_.c_str(), mode_); }

 private:
  std::string folder_;
  mode_t mode_ = 0700;
};

// zqserv as user nobody, in the current HOME (handed to that user).
pid_t StartServerAsNobody(const std::string& home) {
  constexpr uid_t kNobody = 65534;
  if (platform::RunProgram("chown", {"-R", "65534:65534", home}) != 0) return -1;
  const std::string program = testing::ServerBinary();
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(120);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), nullptr);
    _exit(121);
  }
  return pid;
}

// The port another server published in its home; 0 while none.
int WaitForPort(pid_t server) {
  for (int i = 0; i < 300; ++i) {
    const int port = PublishedServerPort();
    if (port > 0 && ListenerInode(port) != 0) return port;
    if (server > 0 && waitpid(server, nullptr, WNOHANG) == server) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Another zqserv runs on this machine, of another home or (as root) of
// another user, and takes the default port when it is free: a library in a
// fresh home starts its own server, reaches it over the port that one
// published, and stores into its own base; the other base stays untouched.
TEST_F(ClientE2E, AnotherServerOnTheMachineIsNeverTakenForOurOwn) {
  for (const bool other_user : {false, true}) {
    SCOPED_TRACE(other_user ? "another user's server" : "another home's server");
    if (other_user && geteuid() != 0) {
      std::printf("another user's server: not tried, it needs root\n");
      continue;
    }
    platform::testing::TempHome theirs;
    // The other user reaches its home through ours (and the run's own
    // temporary folder around it, when CTest runs the test).
    std::vector<std::unique_ptr<TPassable>> passable;
    if (other_user) {
      for (std::string folder = theirs.root().substr(0, theirs.root().rfind('/'));
           folder.size() > 1 && folder != "/tmp"; folder = folder.substr(0, folder.rfind('/')))
        passable.push_back(std::make_unique<TPassable>(folder));
    }
    testing::TZqservProcess their_server;
    pid_t nobody = -1;
    std::string their_base;
    if (other_user) {
      nobody = StartServerAsNobody(theirs.root());
      ASSERT_GT(nobody, 0);
    } else {
      ASSERT_TRUE(their_server.Start());
      std::string report;
      EXPECT_EQ(RunTestHost("base", "auto", &report), 0) << report;
      ASSERT_EQ(Lines(report, "base ").size(), 1u) << report;
      their_base = Lines(report, "base ")[0];
    }
    const int their_port = WaitForPort(other_user ? nobody : -1);
    ASSERT_GT(their_port, 0) << "the other server publishes no port";
    std::printf("the other server listens on %d\n", their_port);
    {
      platform::testing::TempHome mine;
      std::string report;
      EXPECT_EQ(RunTestHost("own", "auto", &report), 0) << report;
      ASSERT_EQ(Lines(report, "base ").size(), 1u) << report;
      EXPECT_NE(Lines(report, "base ")[0], their_base);
      EXPECT_NE(PublishedServerPort(), their_port);
      EXPECT_TRUE(testing::StopPipeServer());
    }
    if (other_user) {
      kill(nobody, SIGTERM);
      waitpid(nobody, nullptr, 0);
    } else {
      std::string report;
      EXPECT_EQ(RunTestHost("base", "auto", &report), 0) << report;
      EXPECT_EQ(Lines(report, "base "), std::vector<std::string>{their_base}) << report;
      const std::vector<std::string> titles = Lines(report, "cat ");
      EXPECT_EQ(std::count(titles.begin(), titles.end(), "Mine"), 0) << report;
    }
  }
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
