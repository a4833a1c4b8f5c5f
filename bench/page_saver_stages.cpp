// The page saver's stages on a page of 200 resources (about 5 MB) and on a
// small page of 14 resources (0.4 MB), whose files a fake page access serves, into
// the real zqserv: reading the snapshot, the saver's run (taking and
// rewriting), and sending until the server lists the item; against the
// server's own savepage of the same item, measured in the same run. The
// toolbar's save is these stages from the click on: its aim is the whole at
// most the snapshot's time plus 1.5 times the server's savepage. The
// snapshot here comes from the fake access (no engine), so its time is the
// reading of the snapshot alone. Each page is saved several times (5 unless
// the first argument says otherwise), each into a folder of its own, and the
// medians are printed; ZQSERV_BINARY names another zqserv to save into.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "client/capture/page_saver.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/srv_conn.h"
#include "common/string_functions.h"
#include "platform/heap_settings.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::capture {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

class TServedPage : public platform::browser::TPageAccess {
 public:
  std::optional<std::string> Snapshot(platform::browser::TabId, std::string*) override {
    return snapshot;
  }
  std::optional<std::string> RunScript(platform::browser::TabId, const std::string&,
                                       const std::string&, std::string*) override {
    return "true";
  }
  bool ResourceContent(platform::browser::TabId, const std::string& url, std::string& mime,
                       std::string& data) override {
    const auto it = files.find(url);
    if (it == files.end()) return false;
    mime = it->second.first;
    data = it->second.second;
    return true;
  }
  std::string snapshot;
  std::map<std::string, std::pair<std::string, std::string>> files;
};

// Pictures of 30 KB, and style sheets of 10 KB each naming one more picture
// (100 and 50: 200 resources).
void BuildPage(TServedPage& access, int pictures, int sheets) {
  const std::string site = "http://bench.test/p/";
  TPageSnapshot page;
  TDocument& doc = page.documents.emplace_back();
  doc.url = site + "index.html";
  doc.charset = "UTF-8";
  doc.content_type = "text/html";
  std::string html = "<html><head><title>Bench</title>";
  const auto add = [&](const std::string& tag, int parent,
                       std::vector<std::pair<std::string, std::string>> attributes) {
    platform::browser::TElement& element = doc.elements.emplace_back();
    element.id = static_cast<int>(doc.elements.size()) - 1;
    element.parent = parent;
    element.tag = tag;
    element.attributes = std::move(attributes);
  };
  add("HTML", -1, {});
  add("HEAD", 0, {});
  for (int i = 0; i < sheets; ++i) {
    const std::string name = "s" + std::to_string(i) + ".css";
    add("LINK", 1, {{"rel", "stylesheet"}, {"href", name}});
    html += "<link rel=stylesheet href=\"" + name + "\">";
    platform::browser::TStyleSheet sheet;
    sheet.href = site + name;
    sheet.readable = false;  // taken as a file, its text walked
    doc.style_sheets.push_back(sheet);
    std::string css =
        ".c" + std::to_string(i) + " { background: url(b" + std::to_string(i) + ".png) }\n";
    css += std::string(10 * 1024 - css.size(), ' ');
    access.files[site + name] = {"text/css", css};
    access.files[site + "b" + std::to_string(i) + ".png"] = {"image/png",
                                                             std::string(30 * 1024, 'b')};
  }
  html += "</head><body>";
  add("BODY", 0, {});
  for (int i = 0; i < pictures; ++i) {
    const std::string name = "i" + std::to_string(i) + ".png";
    add("IMG", 2 + sheets, {{"src", name}});
    html += "<img src=\"" + name + "\">";
    access.files[site + name] = {"image/png", std::string(30 * 1024, 'i')};
  }
  html += "</body></html>";
  doc.html = html;
  access.files[doc.url] = {"text/html", html};
  access.snapshot = page.ToJson();
}

// The stages of one measured save, in milliseconds.
struct TStages {
  double snapshot = 0;
  double saver = 0;
  double send = 0;     // from the hand-over until the server lists the item
  double handing = 0;  // of which the caller's part (the request written)
  double whole = 0;
  double own = 0;  // the server's own savepage of the same item, until listed
  double own_handing = 0;
  size_t files = 0;
  size_t bytes = 0;
};

// Asks for the category's items until there are count of them. The client
// learns of a new item from the server's change notice; here a poll stands
// in for it, without a pause between the asks (the server answers a list
// only after the save queued before it), so only one ask's time is added.
int32_t WaitForItems(client::TSrvConn& srv, int32_t cat, int32_t count) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    std::unique_ptr<TJSONData> items = srv.GetItems(cat);
    if (items && items->count() >= count) return items->count();
  }
  return 0;
}

// One page saved through the saver, stage by stage, then by the server's own
// savepage; false when a step fails.
bool Measure(client::TSrvConn& srv, client::TConn& conn, const std::string& what, int pictures,
             int sheets, TStages& stages) {
  int32_t cat = 0;
  if (!srv.AddCat(client::kDataCatId, Utf8ToWide(what), cat)) return false;
  TServedPage access;
  BuildPage(access, pictures, sheets);

  // A first save, not counted, so that neither measured one pays for the
  // category's first write.
  {
    TLivePage warm_page(1, &access);
    TVoduvirItem warm(&conn);
    warm.SetParameters(stAll, &warm_page, u"", u"", u"", TItemId(), cat, "");
    TSaver warm_saver;
    warm_saver.kolo = &warm;
    if (!warm_saver.Go()) return false;
    warm.SaveToBase();
    if (WaitForItems(srv, cat, 1) != 1) return false;
  }

  const auto start = Clock::now();
  TLivePage page(1, &access);
  const bool read = page.Refresh() != nullptr;
  stages.snapshot = Ms(start);
  TVoduvirItem item(&conn);
  item.SetParameters(stAll, &page, u"", u"", u"", TItemId(), cat, "");
  TSaver saver;
  saver.kolo = &item;
  const auto go = Clock::now();
  if (!read || !saver.Go()) return false;
  stages.saver = Ms(go);
  stages.bytes = item.ItemData().content.MainFile.data.size();
  for (const auto& file : item.ItemData().content.files) stages.bytes += file.data.size();
  stages.files = item.ItemData().content.files.size() + 1;
  const auto send = Clock::now();
  item.SaveToBase();
  stages.handing = Ms(send);
  if (WaitForItems(srv, cat, 2) != 2) return false;
  stages.send = Ms(send);
  stages.whole = Ms(start);

  // The server's own savepage of the same item.
  const auto own = Clock::now();
  srv.SavePage(cat, item.ItemData(), false);
  stages.own_handing = Ms(own);
  if (WaitForItems(srv, cat, 3) != 3) return false;
  stages.own = Ms(own);
  return true;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// rounds saves of one page, each into a folder of its own; the medians of
// each stage.
bool MeasurePage(client::TSrvConn& srv, client::TConn& conn, const char* what, int pictures,
                 int sheets, int rounds) {
  std::vector<TStages> all(static_cast<size_t>(rounds));
  for (int round = 0; round < rounds; ++round) {
    if (!Measure(srv, conn, std::string(what) + std::to_string(round), pictures, sheets,
                 all[static_cast<size_t>(round)])) {
      return false;
    }
  }
  const auto median = [&](double TStages::*field) {
    std::vector<double> values;
    for (const TStages& stages : all) values.push_back(stages.*field);
    return Median(values);
  };
  const double snapshot_ms = median(&TStages::snapshot);
  const double whole_ms = median(&TStages::whole);
  const double own_ms = median(&TStages::own);
  const double reference = snapshot_ms + 1.5 * own_ms;
  std::printf("%s page: %zu files, %.2f MB, medians of %d saves\n", what, all[0].files,
              static_cast<double>(all[0].bytes) / (1024.0 * 1024.0), rounds);
  std::printf("  snapshot read    %8.1f ms\n", snapshot_ms);
  std::printf("  taking+rewriting %8.1f ms\n", median(&TStages::saver));
  std::printf("  sending          %8.1f ms (until the server lists it; handing over %.1f ms)\n",
              median(&TStages::send), median(&TStages::handing));
  std::printf("  whole            %8.1f ms\n", whole_ms);
  std::printf("  server savepage  %8.1f ms (handing over %.1f ms)\n", own_ms,
              median(&TStages::own_handing));
  std::printf("  ratio whole / server savepage: %.2f\n", own_ms > 0 ? whole_ms / own_ms : 0.0);
  std::printf(
      "  %s page's save, snapshot to listed %8.1f ms  reference (snapshot + 1.5 x savepage) "
      "%8.1f ms  x%.2f  aim <= 1.00 %s\n",
      what, whole_ms, reference, reference > 0 ? whole_ms / reference : 0.0,
      whole_ms <= reference ? "met" : "MISSED");
  // The process's first save of the page pays for memory the later ones
  // find ready.
  const double first_reference = all[0].snapshot + 1.5 * all[0].own;
  std::printf("  first save: whole %.1f ms, server savepage %.1f ms, x%.2f\n", all[0].whole,
              all[0].own, first_reference > 0 ? all[0].whole / first_reference : 0.0);
  return true;
}

// Arguments: the number of saves of each page (5 unless given). ZQSERV_BINARY
// names another zqserv to measure against.
int Run(int rounds) {
  platform::testing::TempHome home;
  client::testing::TZqservProcess server;
  const char* binary = std::getenv("ZQSERV_BINARY");
  if (!(binary != nullptr && *binary ? server.Start(binary) : server.Start())) return 1;
  client::TSrvConn srv(0, u"");
  int32_t res = -1;
  std::u16string folder;
  if (!srv.NewBase(Utf8ToWide(home.root() + "/Base"), res, folder)) return 1;
  client::TConn conn;
  conn.ZQSrv = &srv;
  const bool ok = MeasurePage(srv, conn, "small", 10, 2, rounds) &&
                  MeasurePage(srv, conn, "large", 100, 50, rounds);
  client::testing::StopPipeServer();
  if (!ok) std::fprintf(stderr, "a save failed\n");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace sorvane::capture

int main(int argc, char** argv) {
  // As the host browsers do at their start.
  sorvane::platform::KeepFreedMemory();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  return sorvane::capture::Run(rounds > 0 ? rounds : 5);
}
