// A folder of 100,000 bookmarks opened in zqweb's side bar and in the tree
// of sorvane's window, driven as the tests drive them (--control,
// offscreen, the built library beside the program, the real zqserv on a
// base of its own for each): the time from the row's expand button to the
// first listing of the tree that holds the folder's rows (the programs
// answer their commands in turn on the window's thread, so the listing
// starts once the rows are made), and the memory (PSS) the open folder adds
// to the program and to zqserv once it answers the expand button (before
// the listing, which makes memory of its own). Aims: at most 0.3 s, at most
// 60 MB each.
//
// side_bar_folder [items]   (100000 by default)
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figure_rows.h"
#include "bench/filled_category.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::browser::testing::ZqwebProcess;
constexpr char kFolder[] = "Huge folder";

// The proportional share of memory of a process, in MB; 0 when unknown.
double PssMB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtod(line.c_str() + 4, nullptr) / 1024.0;
  }
  return 0;
}

// How a program is driven: its name (and the prefix of its answers), what
// lists its tree's rows, what clicks a row's expand button, and whether its
// tree must be shown first.
struct THost {
  std::string name;
  std::string program;
  std::string list;
  std::string expand;
  bool toggle = false;
  std::string where;
};

struct TRow {
  int depth = 0;
  std::string title;
  bool expanded = false;
};

// The rows of the tree's listing that starts at from.
std::vector<TRow> Rows(const THost& host, const std::string& output, size_t from) {
  std::vector<TRow> rows;
  std::istringstream lines(output.substr(from));
  const std::string row = host.name + ": row ";
  const std::string end = host.name + ": " + host.list + " end";
  for (std::string line; std::getline(lines, line) && line != end;) {
    if (line.rfind(row, 0) != 0) continue;
    std::istringstream fields(line.substr(row.size()));
    std::string depth, kind, count, selected, expanded;
    TRow row;
    std::getline(fields, depth, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, row.title, '\t');
    std::getline(fields, count, '\t');
    std::getline(fields, selected, '\t');
    std::getline(fields, expanded, '\t');
    row.depth = std::atoi(depth.c_str());
    row.expanded = expanded == "1";
    rows.push_back(row);
  }
  return rows;
}

class TDriver {
 public:
  TDriver(ZqwebProcess& zqweb, const THost& host) : zqweb_(zqweb), host_(host) {}
  // Sends a command; false unless the answer's line comes within a minute.
  bool Command(const std::string& line, const std::string& answer) {
    const size_t from = zqweb_.Output().size();
    return zqweb_.Send(line) && zqweb_.WaitForOutput(answer, 60s, from);
  }
  // The side bar's rows now; also where their listing began.
  std::vector<TRow> List(size_t* at = nullptr) {
    const size_t from = zqweb_.Output().size();
    if (!zqweb_.Send(host_.list) ||
        !zqweb_.WaitForOutput(host_.name + ": " + host_.list + " end", 120s, from))
      return {};
    if (at != nullptr) *at = from;
    return Rows(host_, zqweb_.Output(), from);
  }
  // Clicks the expand button of a row; false unless it answers.
  bool Expand(int row) {
    const std::string command = host_.expand + " " + std::to_string(row);
    return Command(command, host_.name + ": " + host_.expand + " ok");
  }
  // The row of a title, waited for; -1 when it does not come.
  int RowOf(const std::string& title) {
    for (int i = 0; i < 100; ++i) {
      const std::vector<TRow> rows = List();
      for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].title == title) return static_cast<int>(r);
      std::this_thread::sleep_for(100ms);
    }
    return -1;
  }

 private:
  ZqwebProcess& zqweb_;
  const THost& host_;
};

// The rows listed below row that are deeper than it.
size_t ChildRows(const std::vector<TRow>& rows, int row) {
  size_t count = 0;
  for (size_t r = static_cast<size_t>(row) + 1;
       r < rows.size() && rows[r].depth > rows[static_cast<size_t>(row)].depth; ++r)
    ++count;
  return count;
}

int Run(int items, const THost& host) {
  platform::testing::TempHome home;
  const std::string base = home.root() + "/Base";
  int32_t catId = 0;
  {
    client::testing::TZqservProcess server;
    if (!server.Start()) return 1;
    client::TSrvConn srv(0, u"");
    int32_t res = -1;
    std::u16string folder;
    if (!srv.NewBase(Utf8ToWide(base), res, folder) ||
        !srv.AddCat(client::kDataCatId, Utf8ToWide(kFolder), catId)) {
      std::fprintf(stderr, "no base and folder\n");
      return 1;
    }
    client::TSettings(&srv).SetBool(TAppSets::kFirstRun, false);
    client::TSettings(&srv).SetBool(TAppSets::kWOSSave, false);
    TItemData mark;
    mark.ItemType = itBookmark;
    mark.MetaData.title = u"First mark";
    mark.MetaData.url = u"http://example.org/first";
    mark.MetaData.IconMark = mkStandard;
    srv.SaveBookmark(catId, mark, false);
    // The save is written before the list answers.
    if (!srv.GetItems(catId)) return 1;
    server.Stop();
  }
  client::testing::StopPipeServer();
  if (!bench::FillCategoryFile(base, catId, items)) {
    std::fprintf(stderr, "the folder's item file was not written\n");
    return 1;
  }
  client::testing::TZqservProcess server;
  if (!server.Start()) return 1;
  const std::string program = home.root() + "/program";
  mkdir(program.c_str(), 0700);
  using platform::browser::testing::CopyFile;
  if (!CopyFile(host.program, program + "/" + host.name) ||
      !CopyFile(SORVANE_LIBRARY_PATH, program + "/libsorvane.so"))
    return 1;
  // Nothing of the network: the engine's requests go to a closed port.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--proxy-server=http://127.0.0.1:9", 1);
  ZqwebProcess zqweb;
  if (!zqweb.Start(program + "/" + host.name, {"--control", "about:blank"},
                   home.root() + "/" + host.name + ".log") ||
      !zqweb.WaitForOutput(host.name + ": loaded about:blank", 60s)) {
    std::fprintf(stderr, "%s did not start:\n%s\n", host.name.c_str(), zqweb.Output().c_str());
    return 1;
  }
  TDriver driver(zqweb, host);
  int failed = 0;
  if (host.toggle && !driver.Command("side-bar-toggle", "zqweb: side-bar-toggle ok")) ++failed;
  const int saved = driver.RowOf("Saved Items");
  if (saved >= 0 && !driver.List()[static_cast<size_t>(saved)].expanded) driver.Expand(saved);
  const int row = driver.RowOf(kFolder);
  if (row < 0) {
    std::fprintf(stderr, "%s: the folder's row is not shown:\n%s\n", host.name.c_str(),
                 zqweb.Output().c_str());
    zqweb.Stop(15s);
    return 1;
  }
  const pid_t serverPid = client::testing::PipeServerPid();
  std::this_thread::sleep_for(1s);
  const double zqwebBefore = PssMB(zqweb.pid());
  const double serverBefore = PssMB(serverPid);
  if (zqwebBefore <= 0 || serverBefore <= 0) {
    std::fprintf(stderr, "%s: the memory of %s (%d) or of zqserv (%d) is not known\n",
                 host.name.c_str(), host.name.c_str(), static_cast<int>(zqweb.pid()),
                 static_cast<int>(serverPid));
    zqweb.Stop(15s);
    return 2;
  }

  const auto start = Clock::now();
  double firstRows = -1;
  size_t shown = 0;
  double zqwebAdded = 0;
  double serverAdded = 0;
  if (driver.Expand(row)) {
    // Before the listing, which makes memory of its own.
    zqwebAdded = PssMB(zqweb.pid()) - zqwebBefore;
    serverAdded = PssMB(serverPid) - serverBefore;
    while (Clock::now() - start < 60s) {
      size_t from = 0;
      const auto asked = Clock::now();
      const std::vector<TRow> rows = driver.List(&from);
      shown = rows.size() > static_cast<size_t>(row) ? ChildRows(rows, row) : 0;
      if (shown > 0) {
        firstRows = std::chrono::duration<double>(asked - start).count();
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  std::this_thread::sleep_for(1s);
  const double zqwebLater = PssMB(zqweb.pid()) - zqwebBefore;
  const double serverLater = PssMB(serverPid) - serverBefore;
  if (zqweb.Stop(15s) != 0) ++failed;
  server.Stop();
  client::testing::StopPipeServer();
  std::printf(
      "%s: folder of %d items: %zu rows listed under it; PSS added a second after the "
      "listing: %s %.1f MB, zqserv %.1f MB\n",
      host.name.c_str(), items, shown, host.name.c_str(), zqwebLater, serverLater);
  if (firstRows < 0) {
    std::fprintf(stderr, "%s: the folder's rows were not shown within a minute\n",
                 host.name.c_str());
    return 2;
  }
  const std::string what = "folder of " + std::to_string(items) + " items in " + host.where;
  bench::PrintLimit(what + ", first rows", firstRows, "s", 0.3);
  bench::PrintLimit(what + ": PSS added to " + host.name, zqwebAdded, "MB", 60);
  bench::PrintLimit(what + ": PSS added to zqserv", serverAdded, "MB", 60);
  return failed == 0 ? 0 : 2;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  using sorvane::THost;
  const THost hosts[] = {
      {"zqweb", sorvane::platform::browser::testing::ZqwebBinary(), "side-bar", "side-bar-expand",
       true, "zqweb's side bar"},
      {"sorvane", SORVANE_MAIN_PROGRAM, "tree", "tree-expand", false, "sorvane's tree"},
  };
  int status = 0;
  for (const THost& host : hosts) status = std::max(status, sorvane::Run(items, host));
  return status;
}
