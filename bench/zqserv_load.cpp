// The server under load over loopback: saves many pages of many resources
// through "savepage", then fetches each saved main page through the show
// route. Prints the pages saved per second, the show fetch's median and
// 99th-percentile latency and the server's peak memory.
//
// zqserv_load [pages] [resources]   (1000 pages of 20 resources by default)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sample_pages.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"

namespace sorvane {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ExchangeTcp;
using testing::ReplyBody;
using testing::ReplyJSON;
using testing::RequestMessage;

using bench::MakePage;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Sends one named request over TCP and parses the reply. The result can be null, so callers test
// the pointer before they read "data" or "result" from it.
std::unique_ptr<TJSONData> Request(int port, std::string_view name, const TJSONData& params) {
  return ReplyJSON(ExchangeTcp(port, RequestMessage("request", name, params.stringify())));
}

// VmHWM is the kernel's high-water mark of resident memory, so a late read still catches an
// earlier peak. The value keeps the padding and unit that follow the label, which is why the final
// printf puts no space before it. Without such a line, for instance once the process is gone, the
// result is "?".
std::string PeakMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  }
  return "?";
}

// The user and system CPU seconds the process used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name sits in parentheses and may itself hold spaces or a ')', so fields can only
  // be counted reliably after the last ')'.
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string skip;
  // The text now begins at field 3, the process state. Skipping 11 fields passes 3 to 13 and
  // leaves the stream at 14 and 15, the user and system time in clock ticks.
  for (int i = 0; i < 11; ++i) fields >> skip;
  double user = 0;
  double system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Picks the nearest rank from a sorted copy, so the caller's order is kept. With 1000 values and p
// = 0.99 the index is 0.99 * 999 + 0.5 = 989.51, cut to 989; with 4 values the median is index 2,
// the upper of the middle two. No values give 0.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Returns 1 when the server or its setup fails, 2 when a save or show went wrong, and 0 otherwise.
// Saves and fetches run one after another from this single thread, so the rates are those of one
// client without overlap.
int Run(int pages, int resources) {
  platform::testing::TempHome home;
  testing::ServerProcess server;
  if (!server.Start()) {
    std::fprintf(stderr, "zqserv did not come up (%s)\n", testing::ServerBinary().c_str());
    return 1;
  }
  const int port = server.port();
  TJSONData add;
  auto client = Request(port, "addclient", add);
  const std::string clientId =
      client && client->GetObject(u"data") ? client->GetObject(u"data")->GetStr(u"clientId") : "";
  TJSONData newBase;
  newBase.AddStr(u"clientId", clientId);
  newBase.AddStr(u"path", home.root() + "/Bench");
  auto base = Request(port, "newbase", newBase);
  const std::string baseId = base && base->GetObject(u"data")
                                 ? base->GetObject(u"data")->GetStr(u"baseId")
                                 : std::string();
  TJSONData addCat;
  addCat.AddStr(u"clientId", clientId);
  addCat.AddStr(u"name", "Load");
  auto cat = Request(port, "addcat", addCat);
  const int32_t catId =
      cat && cat->GetObject(u"data") ? cat->GetObject(u"data")->GetInteger(u"catId", 0) : 0;
  // Each setup step leaves an empty id or 0 on failure and the next request is still sent, so this
  // one check covers all three.
  if (clientId.empty() || baseId.empty() || catId == 0) {
    std::fprintf(stderr, "could not set up a base and a category\n");
    return 1;
  }

  // The fixed seed gives the same random sequence on every run, which keeps runs comparable.
  std::mt19937 gen(7);
  Clock::duration saving{};
  size_t bodyBytes = 0;
  int failed = 0;
  const auto wallStart = Clock::now();
  for (int page = 0; page < pages; ++page) {
    TJSONData save;
    save.AddStr(u"clientId", clientId);
    save.AddInteger(u"catId", catId);
    save.AddObject(u"itemData", MakePage(page, resources, gen).ToJSON());
    const std::string message = RequestMessage("request", "savepage", save.stringify());
    bodyBytes += message.size();
    // The message is already built and the reply is parsed only after the clock is read, so
    // "saving" sums the exchanges alone, while "wall" also holds page building and JSON work.
    const auto start = Clock::now();
    const std::string reply = ExchangeTcp(port, message);
    saving += Clock::now() - start;
    auto json = ReplyJSON(reply);
    if (!json || json->GetStr(u"result") != "ok") ++failed;
  }
  const auto wall = Clock::now() - wallStart;
  const std::string afterSaving = PeakMemory(server.pid());
  // CpuSeconds is cumulative for the process, so it has to be read before the show fetches add
  // their own time.
  const double savingCpu = CpuSeconds(server.pid());

  TJSONData list;
  list.AddStr(u"clientId", clientId);
  list.AddInteger(u"catId", catId);
  auto items = Request(port, "getitems", list);
  // Stays null when the listing failed. The loop below then does nothing, and the missing
  // latencies turn the exit code into 2.
  TJSONData* array =
      items && items->GetObject(u"data") ? items->GetObject(u"data")->GetObject(u"items") : nullptr;
  std::vector<double> latencies;
  int shownBad = 0;
  for (int32_t i = 0; array != nullptr && i < array->count(); ++i) {
    const TJSONData* pair = array->GetObject(i)->GetObject(u"itemId");
    if (pair == nullptr) continue;
    const std::string path = "/show/item/" + baseId + "/" + std::to_string(pair->GetInteger(0)) +
                             "/" + std::to_string(pair->GetInteger(1)) + "/";
    const auto start = Clock::now();
    const std::string reply = ExchangeTcp(port, "GET " + path + " HTTP/1.1\r\n\r\n");
    latencies.push_back(Millis(Clock::now() - start));
    // A 200 alone is not enough: the body must also contain an image tag. A bad reply still keeps
    // its latency in the figures.
    if (reply.rfind("HTTP/1.1 200 OK", 0) != 0 ||
        ReplyBody(reply).find("<img") == std::string::npos)
      ++shownBad;
  }
  // Must come before Stop, since the process's /proc entry is needed for the figure.
  const std::string peak = PeakMemory(server.pid());
  server.Stop(SIGTERM);

  const double seconds = std::chrono::duration<double>(saving).count();
  std::printf("pages saved: %d of %d resources (%zu KB per request), %d failed\n", pages, resources,
              bodyBytes / static_cast<size_t>(std::max(pages, 1)) / 1024, failed);
  std::printf("saving: %.1f pages/s in the requests (%.1f pages/s with building them)\n",
              pages / seconds, pages / std::chrono::duration<double>(wall).count());
  std::printf("server CPU while saving: %.2f s (%.1f%% of the requests' time)\n", savingCpu,
              100.0 * savingCpu / seconds);
  std::printf("show fetches: %zu, %d bad; median %.2f ms, p99 %.2f ms\n", latencies.size(),
              shownBad, Percentile(latencies, 0.5), Percentile(latencies, 0.99));
  std::printf("server peak memory (VmHWM): after saving%s, at the end%s\n", afterSaving.c_str(),
              peak.c_str());
  // The count check catches pages that were saved but never listed: 1000 saves with 998 fetches
  // return 2 even if every fetch was good.
  return failed == 0 && shownBad == 0 && static_cast<int>(latencies.size()) == pages ? 0 : 2;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  // atoi yields 0 for text that is not a number, and max lifts that to 1, so a bad argument means
  // one page, not the default.
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int resources = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  return sorvane::Run(pages, resources);
}
