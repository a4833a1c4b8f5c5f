// Latency of the real zqserv for a normal client while other local
// processes misbehave, each against a reference measured in the same run:
//  - a normal client while 100 idle connections are held open on each
//    transport, against the same client on a quiet server;
//  - a burst of 200 clients connecting at once on each transport, against
//    the same 200 requests one after another.
// Prints p50 and p99 in milliseconds and the ratio to the reference.
//
// zqserv_latency [requests]   (200 requests per measurement by default)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/json_data.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"

namespace sorvane {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ConnectPipe;
using testing::ConnectTcp;
using testing::ReadAll;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::SendAll;

constexpr int kIdle = 100;
constexpr int kBurst = 200;

struct TFigures {
  double p50 = 0;
  double p99 = 0;
  int failed = 0;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

TFigures Summary(const std::vector<double>& millis, int failed) {
  return TFigures{Percentile(millis, 0.5), Percentile(millis, 0.99), failed};
}

// One request of a normal client from connect to the end of the reply, in
// milliseconds; negative when it was not answered "ok".
double OneRequest(int port, bool tcp, const std::string& message) {
  const auto start = Clock::now();
  const int fd = tcp ? ConnectTcp(port) : ConnectPipe();
  if (fd < 0) return -1;
  SendAll(fd, message);
  auto reply = ReplyJSON(ReadAll(fd, std::chrono::seconds(60)));
  close(fd);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return reply && reply->GetStr(u"result") == "ok" ? ms : -1;
}

TFigures Sequential(int port, bool tcp, const std::string& message, int count) {
  std::vector<double> millis;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const double ms = OneRequest(port, tcp, message);
    if (ms < 0) {
      ++failed;
    } else {
      millis.push_back(ms);
    }
  }
  return Summary(millis, failed);
}

TFigures Burst(int port, bool tcp, const std::string& message) {
  std::vector<double> millis(kBurst, -1);
  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < kBurst; ++i) {
    clients.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      millis[static_cast<size_t>(i)] = OneRequest(port, tcp, message);
    });
  }
  go = true;
  for (auto& client : clients) client.join();
  std::vector<double> answered;
  for (double ms : millis) {
    if (ms >= 0) answered.push_back(ms);
  }
  return Summary(answered, kBurst - static_cast<int>(answered.size()));
}

// The idle connections of a flood, on both transports.
std::vector<int> OpenIdle(int port) {
  std::vector<int> idle;
  for (int i = 0; i < kIdle; ++i) {
    for (bool tcp : {true, false}) {
      const int fd = tcp ? ConnectTcp(port) : ConnectPipe();
      if (fd >= 0) idle.push_back(fd);
    }
  }
  return idle;
}

void Print(const char* what, const TFigures& f, const TFigures& reference) {
  std::printf("%-44s p50 %8.2f ms  p99 %8.2f ms  (x%.1f, x%.1f of the reference)%s\n", what, f.p50,
              f.p99, reference.p50 > 0 ? f.p50 / reference.p50 : 0,
              reference.p99 > 0 ? f.p99 / reference.p99 : 0,
              f.failed > 0 ? ("  " + std::to_string(f.failed) + " unanswered").c_str() : "");
}

int Run(int count) {
  platform::testing::TempHome home;
  testing::ServerProcess server;
  if (!server.Start()) {
    std::fprintf(stderr, "zqserv did not come up (%s)\n", testing::ServerBinary().c_str());
    return 1;
  }
  const int port = server.port();
  // A cheap request that still goes through the task thread, as all do:
  // what is measured is the transport, not the work.
  auto client = ReplyJSON(testing::ExchangeTcp(port, RequestMessage("request", "addclient", "{}")));
  const std::string clientId =
      client && client->GetObject(u"data") ? client->GetObject(u"data")->GetStr(u"clientId") : "";
  if (clientId.empty()) {
    std::fprintf(stderr, "addclient failed\n");
    return 1;
  }
  const std::string message =
      RequestMessage("request", "getchanges", "{\"clientId\":\"" + clientId + "\"}");

  int failed = 0;
  for (bool tcp : {true, false}) {
    const char* name = tcp ? "tcp" : "local socket";
    const TFigures quiet = Sequential(port, tcp, message, count);
    std::vector<int> idle = OpenIdle(port);
    const TFigures flooded = Sequential(port, tcp, message, count);
    for (int fd : idle) close(fd);
    const TFigures burst = Burst(port, tcp, message);
    std::printf("%s (idle: %zu connections, half on each transport):\n", name, idle.size());
    Print("  normal client, quiet server (reference)", quiet, quiet);
    Print("  normal client under the idle connections", flooded, quiet);
    Print("  burst of 200 clients at once", burst, quiet);
    failed += quiet.failed + flooded.failed + burst.failed;
  }
  server.Stop(SIGTERM);
  return failed == 0 ? 0 : 2;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  return sorvane::Run(count);
}
