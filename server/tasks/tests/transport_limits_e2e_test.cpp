// What one local process can do to the real zqserv over its transports: cut
// bodies, huge announced lengths, oversized headers, idle connections and
// bursts of clients. None of it may run a message as if it were whole, cost
// the announced memory, or keep other clients from being answered.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json_data.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ConnectPipe;
using testing::ConnectTcp;
using testing::ReadAll;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::SendAll;
using testing::ServerProcess;

// The resident memory of a process in KiB; -1 when unknown.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Whether the server closed fd within the wait, without sending anything.
bool ClosedSilently(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char c = 0;
  return recv(fd, &c, 1, 0) <= 0;
}

class TransportLimitsE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()) << "zqserv did not come up"; }

  int Connect(bool tcp) { return tcp ? ConnectTcp(server.port()) : ConnectPipe(); }

  // addclient over the transport; its result text, empty without a reply.
  std::string AddClient(bool tcp) {
    const int fd = Connect(tcp);
    if (fd < 0) return {};
    SendAll(fd, RequestMessage("request", "addclient", "{}"));
    auto reply = ReplyJSON(ReadAll(fd, 10s));
    close(fd);
    return reply ? reply->GetStr(u"result") : std::string();
  }

  platform::testing::TempHome home;
  ServerProcess server;
};

TEST_F(TransportLimitsE2E, ABodyShorterThanAnnouncedIsDroppedOnBothTransports) {
  for (bool tcp : {true, false}) {
    const int fd = Connect(tcp);
    ASSERT_GE(fd, 0);
    std::string message = RequestMessage("request", "addclient", "{}");
    message.replace(message.find("content-length: 2"), 17, "content-length: 20");
    SendAll(fd, message);
    shutdown(fd, SHUT_WR);
    EXPECT_TRUE(ClosedSilently(fd, 10s)) << (tcp ? "tcp" : "pipe");
    close(fd);
  }
  EXPECT_EQ(AddClient(true), "ok");
}

TEST_F(TransportLimitsE2E, AnAnnouncedGibibyteCostsNoMemoryUntilItArrives) {
  // What the server holds already (more under a sanitizer's shadow memory)
  // is not what the announcement costs.
  const long before = ResidentKiB(server.pid());
  ASSERT_GT(before, 0);
  std::vector<int> held;
  for (bool tcp : {true, false}) {
    const int fd = Connect(tcp);
    ASSERT_GE(fd, 0);
    SendAll(fd,
            "POST /request/1.2/addclient HTTP/1.1\r\ncontent-type: application/json\r\n"
            "content-length: 1073741824\r\n\r\n{");
    held.push_back(fd);
  }
  // Memory that is taken is filled at once, but the pages only count as
  // they are touched: give that time.
  std::this_thread::sleep_for(3s);
  const long resident = ResidentKiB(server.pid());
  ASSERT_GT(resident, 0);
  EXPECT_LT(resident - before, 100 * 1024) << "KiB resident, " << before << " before";
  EXPECT_EQ(AddClient(true), "ok");
  for (int fd : held) close(fd);
}

TEST_F(TransportLimitsE2E, HeadersOverTheLimitInOneWriteAreDropped) {
  std::string message = "GET /show/x HTTP/1.1\r\nX-Long: ";
  message += std::string((size_t{1} << 20) + 16, 'h');
  message += "\r\n\r\n";
  const int fd = ConnectTcp(server.port());
  ASSERT_GE(fd, 0);
  SendAll(fd, message);
  EXPECT_TRUE(ClosedSilently(fd, 10s));
  close(fd);
}

TEST_F(TransportLimitsE2E, AForeignOriginIsRefusedWithoutWaitingForItsBody) {
  const int fd = ConnectTcp(server.port());
  ASSERT_GE(fd, 0);
  SendAll(fd,
          "POST /request/1.2/getcats HTTP/1.1\r\nOrigin: http://example.com\r\n"
          "content-length: 1000000\r\n\r\n{");
  const auto start = Clock::now();
  auto reply = ReplyJSON(ReadAll(fd, 10s));
  close(fd);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->GetStr(u"result"), "forbidden");
  EXPECT_LT(Clock::now() - start, 3s) << "waited for the body";
}

TEST_F(TransportLimitsE2E, IdleConnectionsStarveNobodyAndAreClosed) {
  // 100 idle connections on each transport, one of them with a started
  // message.
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    for (bool tcp : {true, false}) {
      const int fd = Connect(tcp);
      ASSERT_GE(fd, 0);
      idle.push_back(fd);
    }
  }
  SendAll(idle.front(), "POST /request/1.2/addclient HTTP/1.1\r\n");
  for (bool tcp : {true, false}) {
    const auto start = Clock::now();
    EXPECT_EQ(AddClient(tcp), "ok") << (tcp ? "tcp" : "pipe");
    EXPECT_LT(Clock::now() - start, 5s) << (tcp ? "tcp" : "pipe");
  }
  // The server gives up on them after a few seconds of nothing.
  const auto start = Clock::now();
  int closed = 0;
  for (int fd : idle) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(start + 15s - Clock::now());
    if (ClosedSilently(fd, std::max(left, 1ms))) ++closed;
    close(fd);
  }
  EXPECT_EQ(closed, static_cast<int>(idle.size()));
}

TEST_F(TransportLimitsE2E, ABurstOfTwoHundredTcpClientsIsAllAnswered) {
  constexpr int kClients = 200;
  std::atomic<int> answered{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      while (!go) std::this_thread::yield();
      const int fd = ConnectTcp(server.port());
      if (fd < 0) return;
      SendAll(fd, RequestMessage("request", "addclient", "{}"));
      auto reply = ReplyJSON(ReadAll(fd, 20s));
      close(fd);
      if (reply && reply->GetStr(u"result") == "ok") ++answered;
    });
  }
  go = true;
  for (auto& client : clients) client.join();
  EXPECT_EQ(answered.load(), kClients);
}

}  // namespace
}  // namespace sorvane
