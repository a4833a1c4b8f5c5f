// The page saver's stages on a page of 200 resources (about 5 MB) and on a
// small page of 14 resources (0.4 MB), whose files a fake page access serves, into
// the real zqserv: reading the snapshot, the saver's run (taking and
// rewriting), and sending until the server lists the item; against the
// server's own savepage of the same item, measured in the same run. The
// toolbar's save is these stages from the click on: its aim is the whole at
// most the snapshot's time plus 1.5 times the server's savepage. The
// snapshot here comes from the fake access (no engine), so its time is the
// reading of the snapshot alone.
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "client/capture/page_saver.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/srv_conn.h"
#include "common/string_functions.h"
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

int32_t WaitForItems(client::TSrvConn& srv, int32_t cat, int32_t count) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    std::unique_ptr<TJSONData> items = srv.GetItems(cat);
    if (items && items->count() >= count) return items->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// One page saved through the saver, stage by stage, then by the server's own
// savepage; false when a step fails.
bool Measure(client::TSrvConn& srv, client::TConn& conn, const char* what, int pictures,
             int sheets) {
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
  const double snapshot_ms = Ms(start);
  TVoduvirItem item(&conn);
  item.SetParameters(stAll, &page, u"", u"", u"", TItemId(), cat, "");
  TSaver saver;
  saver.kolo = &item;
  const auto go = Clock::now();
  if (!read || !saver.Go()) return false;
  const double saver_ms = Ms(go);
  size_t bytes = item.ItemData().content.MainFile.data.size();
  for (const auto& file : item.ItemData().content.files) bytes += file.data.size();
  const auto send = Clock::now();
  item.SaveToBase();
  if (WaitForItems(srv, cat, 2) != 2) return false;
  const double send_ms = Ms(send);
  const double whole_ms = Ms(start);

  // The server's own savepage of the same item.
  const auto own = Clock::now();
  srv.SavePage(cat, item.ItemData(), false);
  if (WaitForItems(srv, cat, 3) != 3) return false;
  const double own_ms = Ms(own);

  const double reference = snapshot_ms + 1.5 * own_ms;
  std::printf("%s page: %zu files, %.2f MB\n", what, item.ItemData().content.files.size() + 1,
              static_cast<double>(bytes) / (1024.0 * 1024.0));
  std::printf("  snapshot read    %8.1f ms\n", snapshot_ms);
  std::printf("  taking+rewriting %8.1f ms\n", saver_ms);
  std::printf("  sending          %8.1f ms (until the server lists it)\n", send_ms);
  std::printf("  whole            %8.1f ms\n", whole_ms);
  std::printf("  server savepage  %8.1f ms\n", own_ms);
  std::printf("  ratio whole / server savepage: %.2f\n", own_ms > 0 ? whole_ms / own_ms : 0.0);
  std::printf(
      "  save, snapshot to listed %8.1f ms  reference (snapshot + 1.5 x savepage) %8.1f ms  "
      "x%.2f  aim <= 1.00 %s\n",
      whole_ms, reference, reference > 0 ? whole_ms / reference : 0.0,
      whole_ms <= reference ? "met" : "MISSED");
  return true;
}

int Run() {
  platform::testing::TempHome home;
  client::testing::TZqservProcess server;
  if (!server.Start()) return 1;
  client::TSrvConn srv(0, u"");
  int32_t res = -1;
  std::u16string folder;
  if (!srv.NewBase(Utf8ToWide(home.root() + "/Base"), res, folder)) return 1;
  client::TConn conn;
  conn.ZQSrv = &srv;
  const bool ok = Measure(srv, conn, "small", 10, 2) && Measure(srv, conn, "large", 100, 50);
  client::testing::StopPipeServer();
  if (!ok) std::fprintf(stderr, "a save failed\n");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace sorvane::capture

int main() {
  return sorvane::capture::Run();
}
