// What `make run` runs once it has built, scripts/run, as a new user meets
// it in a fresh HOME: on an X display (an Xvfb of the test's own) it opens
// sorvane on the help start page, the library starting zqserv; without any
// display it says so and serves the base in the foreground; as root without
// the engine's sandbox switch it stops and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/child_process.h"
#include "support/program_run.h"
#include "support/temp_home.h"
#include "support/test_processes.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::launchers {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::ZqwebProcess;
using platform::testing::TempHome;
using Clock = std::chrono::steady_clock;

// The window's title once the help start page shows.
constexpr const char* kStartTitle = "Sorvane help - Varnholt Sorvane";

std::string RunScript() {
  return SORVANE_SOURCE_DIR "/scripts/run";
}

// An X server of the test's own on the first free display number. It
// writes nothing into /tmp: no lock file, and it listens on the abstract
// local socket only (no /tmp/.X11-unix).
class TXvfb {
 public:
  explicit TXvfb(const std::string& log_path) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    // The display number comes back on the pipe once the server takes
    // connections; only Xvfb gets its end.
    fcntl(ready[1], F_SETFD, 0);
    platform::testing::TChildStart start;
    start.argv = {"/usr/bin/Xvfb",
                  "-displayfd",
                  std::to_string(ready[1]),
                  "-nolock",
                  "-nolisten",
                  "tcp",
                  "-nolisten",
                  "unix",
                  "-screen",
                  "0",
                  "1280x1024x24"};
    start.output = start.errors = platform::testing::TChildStream::Log;
    start.log = log_path;
    const bool started = server_.Start(start);
    close(ready[1]);
    std::string number;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (started && std::chrono::steady_clock::now() < end &&
           number.find('\n') == std::string::npos) {
      pollfd entry{ready[0], POLLIN, 0};
      if (poll(&entry, 1, 200) <= 0) continue;
      char buffer[16];
      const ssize_t n = read(ready[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    close(ready[0]);
    if (number.find('\n') != std::string::npos)
      display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~TXvfb() {
    // One that does not end on SIGTERM is killed as server_ goes.
    server_.Signal(SIGTERM);
    server_.Wait(10s);
  }
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;

  // ":<n>"; empty when the server did not come up.
  const std::string& display() const { return display_; }

 private:
  platform::testing::TChildProcess server_;
  std::string display_;
};

// The names (titles) of sorvane's top-level windows that are on screen,
// as the X server lists them.
std::vector<std::string> ShownSorvaneWindows(const std::string& display) {
  std::vector<std::string> names;
  const testing::TProgramRun list =
      testing::RunFor("/usr/bin/xwininfo", {"-display", display, "-root", "-children"});
  // "     0x400007 "<name>": ("<instance>" "<class>")  800x600+0+0  +0+0"
  static const std::regex kChild(R"re(^\s*(0x[0-9a-f]+) "(.*)": \("sorvane" ")re",
                                 std::regex::icase);
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, kChild)) continue;
    const testing::TProgramRun window =
        testing::RunFor("/usr/bin/xwininfo", {"-display", display, "-id", match[1]});
    if (window.out.find("Map State: IsViewable") != std::string::npos) names.push_back(match[2]);
  }
  return names;
}

// The loopback port of zqserv's start line; 0 when there is none.
int PortOf(const std::string& output) {
  std::smatch match;
  static const std::regex kPort(R"(listening on http://127\.0\.0\.1:([0-9]+))");
  return std::regex_search(output, match, kPort) ? std::stoi(match[1]) : 0;
}

TEST(RunScriptTest, OnADisplayItOpensSorvaneOnTheHelpStartPage) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xwininfo"})
    ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing (scripts/install-deps)";
  TempHome home;
  TXvfb x(home.root() + "/xvfb.log");
  ASSERT_FALSE(x.display().empty()) << TempHome::ReadFile(home.root() + "/xvfb.log");
  ZqwebProcess run;
  // A user's terminal on that display: no platform chosen, no Wayland (and
  // as root the engine's sandbox off, as Start sets it).
  ASSERT_TRUE(run.Start("/usr/bin/env",
                        {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=" + x.display(),
                         RunScript(), SORVANE_BINARY_DIR},
                        home.root() + "/run.log"));
  EXPECT_TRUE(run.WaitForOutput("make run: opening sorvane on qdzq://show/doc/index.html", 30s))
      << run.Output();
  // The window is up once it shows the start page's title.
  std::vector<std::string> shown;
  for (const auto end = Clock::now() + 120s; Clock::now() < end;
       std::this_thread::sleep_for(250ms)) {
    shown = ShownSorvaneWindows(x.display());
    if (!shown.empty() && shown.front().starts_with(kStartTitle)) break;
    ASSERT_FALSE(platform::testing::IsGone(run.pid())) << "sorvane ended\n" << run.Output();
  }
  ASSERT_EQ(shown.size(), 1u) << run.Output();
  EXPECT_TRUE(shown.front().starts_with(kStartTitle)) << shown.front();
  // The library started the server for it.
  const pid_t server = client::testing::PipeServerPid();
  EXPECT_GT(server, 0);
  EXPECT_NE(server, run.pid());
  EXPECT_EQ(run.Stop(30s), 0) << run.Output();
  EXPECT_TRUE(client::testing::StopPipeServer());
}

TEST(RunScriptTest, WithoutADisplayItSaysSoAndServesTheBase) {
  TempHome home;
  ZqwebProcess run;
  ASSERT_TRUE(run.Start("/usr/bin/env",
                        {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", RunScript(), SORVANE_BINARY_DIR},
                        home.root() + "/run.log"));
  ASSERT_TRUE(run.WaitForOutput("zqserv: listening on", 30s)) << run.Output();
  const std::string output = run.Output();
  EXPECT_NE(output.find("make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"),
            std::string::npos)
      << output;
  // The default base of the new HOME, served by the script's own process.
  EXPECT_NE(output.find(", base " + home.root() + "/data/"), std::string::npos) << output;
  EXPECT_EQ(client::testing::PipeServerPid(), run.pid());
  const int port = PortOf(output);
  ASSERT_GT(port, 0) << output;
  const testing::TProgramRun reply = testing::RunFor(
      "/usr/bin/curl",
      {"-s", "-H", "Expect:", "-H", "Content-Type: application/json", "--data-binary", "{}",
       "http://127.0.0.1:" + std::to_string(port) + "/request/1.2/addclient"});
  EXPECT_NE(reply.out.find("\"result\":\"ok\""), std::string::npos) << reply.out << reply.err;
  EXPECT_EQ(run.Stop(15s), 0) << run.Output();
  EXPECT_LE(client::testing::PipeServerPid(), 0);
}

TEST(RunScriptTest, AsRootWithoutTheSandboxSwitchItStopsAndSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "only root is refused";
  TempHome home;
  const testing::TProgramRun run = testing::RunFor(
      "/usr/bin/env",
      {"-u", "QTWEBENGINE_DISABLE_SANDBOX", "DISPLAY=:99", RunScript(), SORVANE_BINARY_DIR});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the web engine's sandbox does not run as root"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos) << run.err;
  EXPECT_LE(client::testing::PipeServerPid(), 0);
}

}  // namespace
}  // namespace sorvane::launchers
