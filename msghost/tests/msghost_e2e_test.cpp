// The real zqchrome: its reply byte for byte while the server runs, the
// start of zqserv when it does not, the failure when there is no zqserv to
// start, and "{}" for everything else.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/app_settings.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/temp_home.h"
#include "server/tasks/tests/support/server_process.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempHome;

const std::string kBin = SORVANE_BINARY_DIR "/bin";

std::string Framed(const std::string& text) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  std::string message{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                      static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  return message + text;
}

struct THostRun {
  std::string output;
  int status = -1;
  std::chrono::milliseconds took{0};
};

// Runs the host with the bytes on its standard input; what it wrote.
THostRun RunHost(const std::string& program, const std::string& input) {
  THostRun run;
  platform::testing::TChildStart start;
  start.argv = {program};
  start.input = start.output = platform::testing::TChildStream::Pipe;
  platform::testing::TChildProcess host;
  const auto began = std::chrono::steady_clock::now();
  if (!host.Start(start)) return run;
  host.Write(input);
  host.CloseInput();
  while (host.ReadOutput(run.output, 40s)) {
  }
  const int status = host.WaitForEnd();
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  run.status = platform::testing::TChildProcess::ExitCode(status);
  return run;
}

std::string Reply(const std::string& result, int port, bool zqBrowser) {
  return Framed("{\"result\":\"" + result + "\",\r\n\"serverPort\":" + std::to_string(port) +
                ",\r\n\"isZQBrowser\":" + (zqBrowser ? "true" : "false") +
                ",\r\n\"isChromeClient\":false}");
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A loopback port nothing listens on (bound, then let go).
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The zqserv processes whose HOME is ours (started by the host, not by us).
std::vector<pid_t> ServersOfHome(const std::string& home) {
  std::vector<pid_t> found;
  const std::string wanted = std::filesystem::canonical(kBin + "/zqserv").string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (error || exe.string() != wanted) continue;
    std::ifstream env(entry.path() / "environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    if (text.find(std::string("HOME=") + home + '\0') != std::string::npos) {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  if (text.empty()) return true;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

void StopServers(const std::string& home) {
  for (pid_t pid : ServersOfHome(home)) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 300 && !Gone(pid); ++i) std::this_thread::sleep_for(50ms);
    if (!Gone(pid)) kill(pid, SIGKILL);
  }
}

TEST(MessageHostE2E, AnswersTheRunningServersPortByteForByte) {
  TempHome home;
  testing::ServerProcess server;
  ASSERT_TRUE(server.Start());
  const bool zqBrowser = Exists(kBin + "/sorvane");
  const THostRun run = RunHost(kBin + "/zqchrome", Framed("{\"query\":\"checkServer\"}"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Reply("ok", server.port(), zqBrowser));
  // Nothing was started: the running server is the only one.
  EXPECT_EQ(ServersOfHome(home.root()).size(), 1u);

  struct Case {
    std::string input;
    std::string output;
  } cases[] = {
      {Framed(""), std::string("\x02\x00\x00\x00{}", 6)},
      {Framed("{\"query\":\"checkserver\"}"), Framed("{}")},
      {Framed("{\"query\":\"other\",\"x\":\"\r\n\x1a\"}"), Framed("{}")},
      {Framed("garbage"), Framed("{}")},
      // Input that ends before the message: no reply at all.
      {std::string("\x10\x00\x00\x00{}", 6), ""},
      {std::string("\x01", 1), ""},
  };
  for (const Case& c : cases) {
    const THostRun other = RunHost(kBin + "/zqchrome", c.input);
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.output, c.output);
  }
}

TEST(MessageHostE2E, StartsTheServerWhenItDoesNotRun) {
  TempHome home;
  // A published port on which nothing listens: the host must start zqserv.
  SetAppSetInt(TAppSets::kServerPort, ClosedPort());
  const THostRun run = RunHost(kBin + "/zqchrome", Framed("{\"query\":\"checkServer\"}"));
  const int port = GetAppSetInt(TAppSets::kServerPort);
  StopServers(home.root());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Reply("ok", port, Exists(kBin + "/sorvane")));
  // The started server keeps none of our descriptors: the reply's end comes
  // with the host's, not with the server's.
  EXPECT_LT(run.took, 20s);
}

TEST(MessageHostE2E, FailsAtOnceWithoutAServerToStart) {
  TempHome home;
  const std::string alone = home.root() + "/alone";
  mkdir(alone.c_str(), 0700);
  std::filesystem::copy_file(kBin + "/zqchrome", alone + "/zqchrome");
  const int port = ClosedPort();
  SetAppSetInt(TAppSets::kServerPort, port);
  const THostRun run = RunHost(alone + "/zqchrome", Framed("{\"query\":\"checkServer\"}"));
  EXPECT_EQ(run.output, Reply("error", port, false));
  EXPECT_LT(run.took, 5s);
  // "sorvane" beside the host is all isZQBrowser looks at.
  TempHome::WriteFile(alone + "/sorvane", "");
  EXPECT_EQ(RunHost(alone + "/zqchrome", Framed("{\"query\":\"checkServer\"}")).output,
            Reply("error", port, true));
}

}  // namespace
}  // namespace sorvane
