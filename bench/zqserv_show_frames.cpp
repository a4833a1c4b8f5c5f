// The show of a stored page of many frames by the real zqserv: the time of
// its first show (the item read and prepared) and of a second one (cached),
// and how long getcats from another client takes meanwhile. Each frame is a
// stored page that links the page's style sheet, a picture that was not
// stored and one stored under another query.
//
// zqserv_show_frames [frames...]   (2500 5000 10000 by default)
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"
#include "support/stored_items.h"

namespace sorvane {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ExchangeTcp;
using testing::ReplyJSON;
using testing::RequestMessage;

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The frame count goes into both the address and the title. Run finds the saved item again by that
// exact title, so the two must be changed together.
TItemData FramesPage(int frames) {
  return testing::FramesPage("http://frames.example/book" + std::to_string(frames) + "/", frames,
                             u"Frames " + IntToStr(frames));
}

// Run fills in the ids as setup proceeds. While baseId is empty it is left out of requests, which
// lets the same Request serve "newbase" before a base exists.
struct TClient {
  int port = 0;
  std::string clientId;
  std::string baseId;

  // Adds the ids to the caller's own params object, so Run uses a fresh one for each call.
  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) const {
    params.AddStr(u"clientId", clientId);
    if (!baseId.empty()) params.AddStr(u"baseId", baseId);
    return ReplyJSON(ExchangeTcp(port, RequestMessage("request", name, params.stringify())));
  }
  // A null reply, a result other than "ok" and a missing "data" all come out as null, so callers
  // need only one test.
  TJSONData* Data(const std::unique_ptr<TJSONData>& reply) const {
    return reply && reply->GetStr(u"result") == "ok" ? reply->GetObject(u"data") : nullptr;
  }
};

// The milliseconds of one show; negative unless it answered 200.
double ShowOnce(int port, const std::string& path) {
  const auto start = Clock::now();
  const std::string reply = ExchangeTcp(port, "GET " + path + " HTTP/1.1\r\n\r\n");
  const double ms = MillisSince(start);
  // Compares just the 12 characters up to the status code, so the reason phrase does not matter.
  // An empty or shorter reply is unequal and gives -1.
  return reply.compare(0, 12, "HTTP/1.1 200") == 0 ? ms : -1;
}

// All sizes are saved into one base and category on one server. A size that fails is counted and
// the others still run; the result is then 2, while 1 means the setup failed.
int Run(const std::vector<int>& sizes) {
  platform::testing::TempHome home;
  testing::ServerProcess server;
  if (!server.Start()) {
    std::fprintf(stderr, "zqserv did not come up (%s)\n", testing::ServerBinary().c_str());
    return 1;
  }
  TClient client{server.port(), {}, {}};
  auto added = ReplyJSON(ExchangeTcp(client.port, RequestMessage("request", "addclient", "{}")));
  if (TJSONData* data = client.Data(added)) client.clientId = data->GetStr(u"clientId");
  TJSONData base;
  base.AddStr(u"path", home.root() + "/Base");
  if (TJSONData* data = client.Data(client.Request("newbase", base))) {
    client.baseId = data->GetStr(u"baseId");
  }
  TJSONData cat;
  cat.AddStr(u"name", "Frames");
  const TJSONData* catData = client.Data(client.Request("addcat", cat));
  const int32_t catId = catData ? catData->GetInteger(u"catId", 0) : 0;
  if (client.clientId.empty() || client.baseId.empty() || catId == 0) {
    std::fprintf(stderr, "no base to save into\n");
    return 1;
  }

  int failed = 0;
  std::printf("%8s %14s %14s %18s %18s\n", "frames", "first show ms", "cached ms", "getcats max ms",
              "getcats median ms");
  for (int frames : sizes) {
    TJSONData save;
    save.AddInteger(u"catId", catId);
    save.AddObject(u"itemData", FramesPage(frames).ToJSON());
    auto saved = client.Request("savepage", save);
    // The newest item of the category is the page just saved.
    TJSONData list;
    list.AddInteger(u"catId", catId);
    // A failed save skips the listing and leaves a null that passes through data and items, so the
    // single pair test below handles a failed save, a failed listing and a missing title.
    auto listed =
        saved && saved->GetStr(u"result") == "ok" ? client.Request("getitems", list) : nullptr;
    const TJSONData* data = client.Data(listed);
    const TJSONData* items = data ? data->GetObject(u"items") : nullptr;
    const TJSONData* pair = nullptr;
    for (int32_t i = 0; items != nullptr && i < items->count(); ++i) {
      const TJSONData* item = items->GetObject(i);
      // The title tells the sizes apart, as earlier pages stay in the same category. There is no
      // break, so the last match in the list is kept when a size is given twice.
      if (item->GetWideStr(u"title") == u"Frames " + IntToStr(frames))
        pair = item->GetObject(u"itemId");
    }
    if (pair == nullptr) {
      std::fprintf(stderr, "savepage of %d frames failed\n", frames);
      ++failed;
      continue;
    }
    const std::string path = "/show/item/" + client.baseId + "/" +
                             std::to_string(pair->GetInteger(0)) + "/" +
                             std::to_string(pair->GetInteger(1)) + "/";
    std::atomic<bool> stop{false};
    // Only the prober thread touches this vector until join returns. Reading or sorting it earlier
    // would be a data race, as only "stop" is atomic.
    std::vector<double> probes;
    std::thread prober([&] {
      TJSONData params;
      params.AddStr(u"clientId", client.clientId);
      params.AddStr(u"baseId", client.baseId);
      const std::string message = RequestMessage("request", "getcats", params.stringify());
      while (!stop) {
        const auto start = Clock::now();
        auto reply = ReplyJSON(ExchangeTcp(client.port, message));
        // A failed probe is recorded as 1e9, which sorts to the end, becomes "slowest" and marks
        // this size as failed below.
        probes.push_back(reply && reply->GetStr(u"result") == "ok" ? MillisSince(start) : 1e9);
        // The pause spaces the probes out, so getcats is sampled during the show without a
        // constant stream of requests.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    // This has to be the first fetch of the path, or the time would be that of an item already
    // prepared.
    const double first = ShowOnce(client.port, path);
    // Stopped before the second show, so the probes cover the first one only. A probe already
    // under way is still finished and counted before join returns.
    stop = true;
    prober.join();
    const double cached = ShowOnce(client.port, path);
    std::sort(probes.begin(), probes.end());
    const double slowest = probes.empty() ? 0 : probes.back();
    // The upper middle value for an even count: 4 probes give index 2. If the prober got no turn,
    // both figures print as 0.
    const double median = probes.empty() ? 0 : probes[probes.size() / 2];
    std::printf("%8d %14.1f %14.1f %18.1f %18.1f\n", frames, first, cached, slowest, median);
    if (first < 0 || cached < 0 || slowest >= 1e9) ++failed;
  }
  server.Stop(SIGTERM);
  return failed == 0 ? 0 : 2;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  std::vector<int> sizes;
  // Arguments that are not numbers, zero and negative values all become 1 frame; the default sizes
  // apply only when no argument is given.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
  if (sizes.empty()) sizes = {2500, 5000, 10000};
  return sorvane::Run(sizes);
}
