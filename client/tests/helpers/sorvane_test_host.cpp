// A small host program for the end-to-end tests: it loads libsorvane.so as
// a browser would, attaches to it, and drives the library's request proxy
// against the real zqserv. Usage: sorvane_test_host <scenario> <transport>
// <report file>; scenario "start", "own", "base" or "families", transport "auto", "pipe"
// or "tcp". Every check writes "OK <name>" or "FAIL <name>: <detail>" to
// the report; the exit status is the number of failed checks.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include "client/core/server_transport.h"
#include "client/core/srv_conn.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/own_server.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "platform/browser/host_registry.h"
#include "platform/folders.h"
#include "platform/window_endpoint.h"
#include "support/zqserv_runner.h"

namespace {

using namespace sorvane;
using namespace sorvane::client;
using Clock = std::chrono::steady_clock;

std::ofstream report;
int failures = 0;

void Check(bool ok, const std::string& name, const std::string& detail = {}) {
  if (ok) {
    report << "OK " << name << "\n";
  } else {
    ++failures;
    report << "FAIL " << name << (detail.empty() ? "" : ": " + detail) << "\n";
  }
  report.flush();
}

std::string Text(const TJSONData* node) {
  return node ? node->stringify() : std::string("(none)");
}

// The host side of the seam: it keeps what the library registers.
class TTestRegistry : public platform::browser::THostRegistry {
 public:
  std::string HostName() const override { return "zqweb"; }
  void RegisterClassFactory(platform::browser::TClassFactory factory) override {
    factories[factory.clsid] = std::move(factory);
  }
  bool RegisterSchemeHandler(const std::string& scheme,
                             std::shared_ptr<platform::browser::TSchemeHandler> handler) override {
    schemes[scheme] = std::move(handler);
    return true;
  }
  void UnregisterAll() override {
    factories.clear();
    schemes.clear();
    ++unregistered;
  }
  std::map<std::string, platform::browser::TClassFactory> factories;
  std::map<std::string, std::shared_ptr<platform::browser::TSchemeHandler>> schemes;
  int unregistered = 0;
};

bool WaitGone(pid_t pid) {
  const auto end = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < end) {
    if (kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The editor's bar layout is kept while both its bars are there, and
// rebuilt (the key dropped) when one is missing.
void CheckEditorBars(int (*edit)()) {
  const std::u16string bars = u"Software\\Varnholt\\Sorvane\\ED\\bars";
  RegWriteStr(HKEY_CURRENT_USER, bars, u"Standard", u"tbPrint,tbSave");
  RegWriteStr(HKEY_CURRENT_USER, bars, u"Formatting", u"tbBold");
  if (edit) edit();
  Check(RegReadStr(HKEY_CURRENT_USER, bars, u"Standard", u"") == u"tbPrint,tbSave" &&
            RegReadStr(HKEY_CURRENT_USER, bars, u"Formatting", u"") == u"tbBold",
        "intact bars kept");
  RegDeleteValueStr(HKEY_CURRENT_USER, bars, u"Formatting");
  if (edit) edit();
  std::vector<std::u16string> parts;
  Check(!RegListSubKeys(HKEY_CURRENT_USER, bars, parts), "damaged bars dropped");
}

// The C entry points are visible by name, as a launcher finds them.
void CheckExports(TTestRegistry& registry) {
  void* library = dlopen("libsorvane.so", RTLD_NOW | RTLD_NOLOAD);
  Check(library != nullptr, "library loaded", library ? "" : dlerror());
  if (!library) return;
  for (const char* name : {"GetSaveURL", "StartIE", "EditItem", "GoMain", "SorvaneAttachHost",
                           "SorvaneDetachHost", "SorvaneLaunchDialog"}) {
    Check(dlsym(library, name) != nullptr, std::string("export ") + name);
  }
  // The foundation inside the library stays private to it.
  Check(
      dlsym(library, "_ZN7sorvane9ParseJSONESt17basic_string_viewIcSt11char_traitsIcEE") == nullptr,
      "foundation hidden");
  using Attach = int (*)(platform::browser::THostRegistry*);
  using Entry = int (*)();

  auto attach = reinterpret_cast<Attach>(dlsym(library, "SorvaneAttachHost"));
  Check(attach && attach(&registry) == 0, "attach");
  Check(registry.factories.size() == 9, "class factories",
        std::to_string(registry.factories.size()));
  Check(registry.factories.count("{7C21E49E-D9AF-4FC8-90AF-A965509590F6}") == 1 &&
            registry.factories["{7C21E49E-D9AF-4FC8-90AF-A965509590F6}"].kind ==
                platform::browser::THostObjectKind::HelperObject,
        "helper object factory");
  const auto scheme = registry.schemes.find("qdzq");
  Check(scheme != registry.schemes.end(), "qdzq handler");
  if (scheme != registry.schemes.end()) {
    // An address of no known kind is answered without asking the server
    // (which would start it).
    const auto reply = scheme->second->Handle({"qdzq://show/other/page.html", "GET", ""});
    Check(reply.mime.empty() && reply.body.empty() && reply.redirect.empty() && !reply.failed,
          "qdzq not found");
  }
  // Without a display the entries show nothing and answer 0 (the main
  // window says it has no display).
  auto edit = reinterpret_cast<Entry>(dlsym(library, "EditItem"));
  auto save = reinterpret_cast<Entry>(dlsym(library, "GetSaveURL"));
  auto go = reinterpret_cast<Entry>(dlsym(library, "GoMain"));
  {
    std::vector<std::pair<std::string, std::string>> display;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      if (const char* value = getenv(name)) display.emplace_back(name, value);
      unsetenv(name);
    }
    Check(edit && edit() == 0 && save && save() == 0 && go && go() == 0, "entries answer 0");
    CheckEditorBars(edit);
    for (const auto& [name, value] : display) setenv(name.c_str(), value.c_str(), 1);
  }
  using Detach = void (*)();
  auto detach = reinterpret_cast<Detach>(dlsym(library, "SorvaneDetachHost"));
  if (detach) detach();
  Check(registry.unregistered == 1 && registry.factories.empty(), "detach");
  dlclose(library);
}

TServerHandler* Transport(const std::string& name) {
  if (name == "pipe") return &PipeHandler();
  if (name == "tcp") return &SocketHandler();
  return nullptr;
}

// No server runs: the first typed call starts zqserv from the library's
// folder; after the server goes away, the next call starts it again and
// the connection registers under its old id.
void StartScenario(const std::string& transport) {
  TTestRegistry registry;
  CheckExports(registry);
  Check(testing::PipeServerPid() < 0, "no server before");
  TSrvConn conn(0, u"", Transport(transport));
  const auto start = Clock::now();
  const TCatsReply first = conn.GetCats();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  Check(!first.result.empty() && first.result != "error", "server started and answered",
        first.result + " after " + std::to_string(took) + " ms");
  Check(took < 30000, "within the probes", std::to_string(took) + " ms");
  const std::string client = conn.ClientId();
  Check(!client.empty(), "registered");
  const pid_t pid = testing::PipeServerPid();
  Check(pid > 0, "server runs");
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  Check(WaitGone(pid), "server stopped");
  const TCatsReply again = conn.GetCats();
  Check(!again.result.empty() && again.result != "error", "restarted and answered", again.result);
  Check(conn.ClientId() == client, "same client id", conn.ClientId());
  Check(testing::PipeServerPid() > 0 && testing::PipeServerPid() != pid, "a new server runs");
}

// No server of this home runs (one of another home or user may, on the
// default port): the first call starts this home's own server, and what it
// stores goes into this home's base.
void OwnScenario(const std::string& transport) {
  Check(testing::PipeServerPid() < 0, "no server of ours before");
  TSrvConn conn(0, u"", Transport(transport));
  const TCatsReply cats = conn.GetCats();
  Check(cats.result == "ok", "own server answered", cats.result);
  const pid_t pid = testing::PipeServerPid();
  Check(pid > 0 && pid == NotedServerPid(), "the answer came from this home's server",
        std::to_string(pid) + " serves, the lock notes " + std::to_string(NotedServerPid()));
  if (transport == "auto") {
    Check(SocketHandler().ServerPort() > 0 && SocketHandler().ServerPort() == PublishedServerPort(),
          "over the port this home's server published",
          std::to_string(SocketHandler().ServerPort()));
  }
  int32_t cat = 0;
  Check(conn.AddCat(0, u"Mine", cat) && cat > 0, "stored in this home's base");
  report << "base " << WideToUtf8(cats.BaseId) << "\n";
}

// The base of this home's running server: its id and its folders' titles.
void BaseScenario(const std::string& transport) {
  TSrvConn conn(0, u"", Transport(transport));
  const TCatsReply cats = conn.GetCats();
  Check(cats.result == "ok", "getcats", cats.result);
  report << "base " << WideToUtf8(cats.BaseId) << "\n";
  for (int32_t i = 0; cats.cats && i < cats.cats->count(); ++i)
    report << "cat " << WideToUtf8(cats.cats->GetObject(i)->GetWideStr(u"title")) << "\n";
}

// True once check() is, within a few seconds.
template <typename F>
bool Eventually(F check) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (check()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TItemData SampleItem() {
  TItemData item;
  item.ItemType = itPage;
  item.content.MainFile.url = u"http://example.com/page.html";
  item.content.MainFile.mime = u"text/html";
  item.content.MainFile.chset = u"utf-8";
  item.content.MainFile.data = "<html><head><title>Stored</title></head><body>Hello</body></html>";
  item.MetaData.title = u"Stored page";
  item.MetaData.url = u"http://example.com/page.html";
  item.MetaData.IconMark = mkStandard;
  return item;
}

std::unique_ptr<TJSONData> TitleObject(std::u16string_view title) {
  auto cat = std::make_unique<TJSONData>();
  cat->AddWideStr(u"title", title);
  return cat;
}

// A typed call of every family against a server the test started.
void FamiliesScenario(const std::string& transport, const std::string& home) {
  TSrvConn conn(0, u"", Transport(transport));

  // Bases.
  int32_t res = -1;
  std::u16string folder;
  Check(conn.NewBase(Utf8ToWide(home + "/Research"), res, folder) && res == 0, "newbase",
        std::to_string(res));
  const std::u16string research = folder;
  bool isBase = false;
  std::u16string corrected;
  Check(conn.IsBase(research, isBase, corrected) && isBase, "isbase");
  Check(conn.IsBase(Utf8ToWide(home), isBase, corrected) && !isBase, "isbase of a plain folder");
  const TCatsReply cats = conn.GetCats();
  Check(cats.result == "ok" && !cats.BaseId.empty() && cats.cats, "getcats", cats.result);
  Check(conn.BaseId() == cats.BaseId, "base id adopted");

  // Categories, in order: a fire-and-forget change before a waiting read.
  int32_t catId = 0;
  Check(conn.AddCat(0, u"Articles", catId) && catId > 0, "addcat", std::to_string(catId));
  auto cat = conn.GetCat(catId);
  Check(cat && cat->GetWideStr(u"title") == u"Articles", "getcat", Text(cat.get()));
  // The server closes a fire-and-forget connection before it queues the
  // request, so a read right behind it may in rare cases still come first:
  // the order itself is checked in the unit tests of the request thread.
  conn.ChangeCatAsync(catId, TitleObject(u"Renamed"));
  Check(Eventually([&] {
          cat = conn.GetCat(catId);
          return cat && cat->GetWideStr(u"title") == u"Renamed";
        }),
        "async change reaches the server", Text(cat.get()));

  // Saving and items.
  conn.SavePage(catId, SampleItem(), false);
  std::unique_ptr<TJSONData> items;
  Check(Eventually([&] {
          items = conn.GetItems(catId);
          return items && items->count() == 1;
        }),
        "savepage then getitems", Text(items.get()));
  TItemId itemId;
  if (items && items->count() == 1) JSONGetItemId(*items->GetObject(0), u"itemId", itemId);
  Check(!itemId.IsEmpty() && conn.IsItem(itemId), "isitem");
  auto data = conn.GetItemData(itemId);
  Check(data && data->MetaData.title == u"Stored page" &&
            data->content.MainFile.data.find("Hello") != std::string::npos,
        "getitemdata");
  std::unique_ptr<TItemMetaData> meta;
  std::unique_ptr<TItemCitation> citation;
  Check(conn.GetItemMetaData(itemId, meta, citation) && meta && meta->title == u"Stored page",
        "getitemmetadata");
  auto item = conn.GetItem(itemId);
  Check(item && item->GetWideStr(u"title") == u"Stored page", "getitem", Text(item.get()));
  Check(!conn.IsItem({catId, itemId.id + 1000}), "isitem of a missing item");

  // Settings and lists.
  auto settings = conn.GetSettings();
  Check(settings && settings->GetObject(u"settings"), "getsettings");
  auto history = conn.AddToHistoryList(0, u"first entry");
  Check(history && history->stringify().find("first entry") != std::string::npos,
        "addtohistorylist", Text(history.get()));

  // Several threads through the one request thread, each with its own reply.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::u16string name = Utf8ToWide("T" + std::to_string(t) + "-" + std::to_string(i));
        int32_t id = 0;
        if (!conn.AddCat(catId, name, id) || id <= 0) {
          ++wrong;
          continue;
        }
        auto made = conn.GetCat(id);
        if (!made || made->GetWideStr(u"title") != name) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  Check(wrong == 0, "threads get their own replies", std::to_string(wrong));

  // A second client sees the first one's changes.
  platform::WindowEndpoint window;
  Check(window.Create(), "second client window");
  TSrvConn second(window.handle(), conn.BaseId(), Transport(transport));
  second.GetChanges();  // registers; anything older is dropped
  int32_t seenId = 0;
  conn.AddCat(0, u"Seen by others", seenId);
  platform::WindowMessage message;
  const uint32_t pending =
      platform::RegisterWindowMessage(std::string_view("AB87B01D-0139-440B-998A-2FB69475A081"));
  bool notified = false;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!notified && Clock::now() < until) {
    notified = window.Receive(&message, 200) && message.message == pending;
  }
  Check(notified, "second client notified");
  auto changes = second.GetChanges();
  bool added = false;
  for (int32_t i = 0; changes && i < changes->count(); ++i) {
    const TJSONData* change = changes->GetObject(i);
    added = added || (change->GetInteger(u"changeType", -1) == 3 &&
                      change->GetInteger(u"catId") == seenId && !change->GetBoolean(u"isSelf"));
  }
  Check(added, "getchanges shows the new category", Text(changes.get()));

  // Long tasks: category size and delete run to their end; a poll of an
  // unknown task ends; a copy into another base runs to its end.
  int32_t contain = -1;
  const int32_t sizeTask = conn.StartCatSize(catId, {}, contain);
  Check(sizeTask > 0, "startcatsize", std::to_string(sizeTask));
  bool ended = false;
  int32_t progress = 0;
  int64_t onDisk = 0;
  int64_t size = 0;
  int32_t count = 0;
  for (int i = 0; sizeTask > 0 && !ended && i < 500; ++i) {
    conn.NextCatSize(sizeTask, false, ended, onDisk, size, count, progress);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Check(ended && count >= 1 && size > 0, "category size",
        std::to_string(count) + " items, " + std::to_string(size) + " bytes");
  int32_t doomedId = 0;
  conn.AddCat(0, u"To delete", doomedId);
  auto doomed = std::make_unique<TJSONData>(jsArray);
  doomed->AddInteger(u"", doomedId);
  const int32_t deleteTask = conn.StartDelete(std::move(doomed), nullptr);
  Check(deleteTask > 0, "startdelete", std::to_string(deleteTask));
  ended = false;
  for (int i = 0; deleteTask > 0 && !ended && i < 500; ++i) {
    conn.NextDelete(deleteTask, false, ended, progress);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Check(ended && !conn.GetCat(doomedId), "deleted category is gone");
  ended = false;
  conn.NextDelete(4242, false, ended, progress);
  Check(ended, "poll of an unknown task ends");
  std::u16string second_folder;
  Check(conn.NewBase(Utf8ToWide(home + "/Second"), res, second_folder) && res == 0, "second base");
  const std::u16string secondId = conn.GetCats().BaseId;
  Check(conn.OpenBase(research, res) && res == 0, "openbase", std::to_string(res));
  Check(conn.GetCats().BaseId == cats.BaseId && secondId != cats.BaseId, "back on the first base");
  Check(conn.AnotherBaseOpen(secondId, res) && res == 0, "anotheropenbase", std::to_string(res));
  auto catIds = std::make_unique<TJSONData>(jsArray);
  catIds->AddInteger(u"", catId);
  const int32_t taskId =
      conn.AnotherBaseStartCopy(secondId, std::move(catIds), nullptr, 0, 0, TItemId{});
  Check(taskId > 0, "anotherstartcopy", std::to_string(taskId));
  ended = false;
  for (int i = 0; taskId > 0 && !ended && i < 500; ++i) {
    conn.NextCopy(taskId, false, ended, progress);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Check(ended, "copy task ended");
  std::u16string root;
  std::unique_ptr<TJSONData> otherCats;
  Check(conn.AnotherBaseGetCats(secondId, root, otherCats) == "ok" && otherCats &&
            otherCats->stringify().find("Renamed") != std::string::npos,
        "copied into the other base", Text(otherCats.get()));
  conn.AnotherBaseClose(secondId);

  // Pages of the show route, as the own scheme's handler will fetch them.
  if (transport == "auto") {
    std::string page;
    std::string mime;
    const int status = ServerGet("/show/doc/index.html", page, mime);
    Check(status == 200 && page.find("Sorvane help") != std::string::npos &&
              mime.substr(0, 9) == "text/html",
          "show route page", std::to_string(status) + " " + mime);
    Check(ServerGet("/nothing/here", page, mime) == 404, "show route not found");
  }

  // Files, shell and icons: a file icon comes from the desktop's theme (none
  // where no theme is installed) and reaches the client as its file's bytes;
  // the file requests do their work and report their failure values.
  const std::string strip = conn.GetFileIcons(u"/usr/bin/zqserv");
  Check(strip.empty() || strip.compare(0, 2, "BM") == 0, "getfileicons", strip.substr(0, 8));
  const std::string icon = conn.GetFileIcon(u"paper.pdf", 0);
  Check(icon.empty() || icon.compare(0, 4, std::string("\0\0\1\0", 4)) == 0, "getfileicon",
        icon.substr(0, 8));
  Check(conn.GetSiteIcon(u"http://example.com/").empty(), "getsiteicon");
  Check(conn.ReadFile(Utf8ToWide(home + "/nothing")).empty(), "readfile failure value");
  Check(!conn.FileExists(Utf8ToWide(home + "/nothing")), "fileexists failure value");
  Check(conn.WriteFile(Utf8ToWide(home + "/x"), "x") == 0, "writefile");
  Check(conn.ReadFile(Utf8ToWide(home + "/x")) == "x", "readfile");
  Check(conn.FileExists(Utf8ToWide(home + "/x")), "fileexists");
  Check(conn.NotBusyFName(u"x").empty(), "notbusyfname failure value");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: sorvane_test_host <start|families> <auto|pipe|tcp> <report>\n";
    return 100;
  }
  const std::string scenario = argv[1];
  const std::string transport = argv[2];
  report.open(argv[3]);
  // Like a launcher, the host has no application object: an entry point
  // that shows windows makes one, here without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (scenario == "start") {
    StartScenario(transport);
  } else if (scenario == "own") {
    OwnScenario(transport);
  } else if (scenario == "base") {
    BaseScenario(transport);
  } else if (scenario == "families") {
    FamiliesScenario(transport, platform::HomeFolder());
  } else {
    Check(false, "scenario", scenario);
  }
  return failures;
}
