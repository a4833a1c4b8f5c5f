// The find dialog of zqweb, driven as the tests drive it (zqweb --control,
// offscreen, the built library beside it, the real zqserv), searching the
// content of 1,000 stored pages for a word ten of them hold: the time from
// its Find button until the dialog shows a first page found (its count),
// or, when the search ends first, until the side bar's search results list
// one, against the time the server's find gives its first page to a client
// that asks without a pause; in rounds taking turns. Aim: at most 0.1 s
// later than the server has it.
//
// find_dialog [pages] [rounds]   (1000 pages, 3 rounds by default)
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figure_rows.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::browser::testing::ZqwebProcess;
constexpr char kWord[] = "zephyrine";

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A page of about 20 KB of words; the word once when withWord.
TItemData Page(int n, std::mt19937& gen, bool withWord) {
  std::string html = "<html><head><title>Page " + std::to_string(n) + "</title></head><body><p>";
  const size_t wordAt = withWord ? 2000 + gen() % 16000 : std::string::npos;
  while (html.size() < 20000) {
    for (int j = 3 + static_cast<int>(gen() % 7); j > 0; --j)
      html += static_cast<char>('a' + gen() % 26);
    html += gen() % 12 == 0 ? ".</p>\n<p>" : " ";
    if (html.size() >= wordAt && html.find(kWord) == std::string::npos)
      html += kWord + std::string(" ");
  }
  TItemData data;
  data.ItemType = itPage;
  data.MetaData.url = Utf8ToWide("http://example.com/" + std::to_string(n) + ".html");
  data.MetaData.title = Utf8ToWide("Page " + std::to_string(n));
  data.content.MainFile.url = data.MetaData.url;
  data.content.MainFile.mime = u"text/html";
  data.content.MainFile.chset = u"utf-8";
  data.content.MainFile.data = html + "</p></body></html>\n";
  return data;
}

class TDriver {
 public:
  explicit TDriver(ZqwebProcess& zqweb) : zqweb_(zqweb) {}
  // Sends a command and waits for its answer; what it wrote from there.
  std::string Command(const std::string& line, const std::string& answer) {
    const size_t from = zqweb_.Output().size();
    if (!zqweb_.Send(line) || !zqweb_.WaitForOutput(answer, 60s, from)) return "";
    return zqweb_.Output().substr(from);
  }
  bool WaitForModal(const std::string& name) {
    for (int i = 0; i < 100; ++i) {
      if (Command("modal", "zqweb: modal end").find("zqweb: modal " + name) != std::string::npos)
        return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Whether the side bar's search results list a page of that title (an
  // item's title may be followed by its date).
  bool Found(const std::string& title) {
    const std::string out = Command("side-bar", "zqweb: side-bar end");
    const size_t results = out.find("\tSearch Results\t");
    return results != std::string::npos &&
           (out.find("\t" + title + "\t", results) != std::string::npos ||
            out.find("\t" + title + "  -  ", results) != std::string::npos);
  }
  // The number the find dialog shows as found; -1 when it is not shown.
  int Found() {
    const std::string out = Command("controls FindContentDlg", "zqweb: controls end");
    const size_t at = out.find(" lblCount \"");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 11);
  }

 private:
  ZqwebProcess& zqweb_;
};

// The seconds until the server's find gives its first page to a client
// asking without a pause; the find is run to its end. Negative on failure.
double ServerFirstFound(client::TSrvConn& srv, int32_t& total) {
  auto query = std::make_unique<TJSONData>();
  TJSONData* flags = query->NewObject(u"flags");
  flags->AddBoolean(u"inContent", true);
  query->AddStr(u"keyWords", kWord);
  const auto start = Clock::now();
  const int32_t task = srv.StartFind(std::move(query));
  if (task < 1) return -1;
  double first = -1;
  bool ended = false;
  total = 0;
  while (!ended && Seconds(start) < 60) {
    std::unique_ptr<TJSONData> items;
    int32_t found = 0;
    int32_t progress = 0;
    srv.NextFind(task, false, items, ended, found, progress);
    if (found < 0) return -1;
    total = found;
    if (found > 0 && first < 0) first = Seconds(start);
  }
  return ended ? first : -1;
}

int Run(int pages, int rounds) {
  platform::testing::TempHome home;
  client::testing::TZqservProcess server;
  if (!server.Start()) return 1;
  client::TSrvConn srv(0, u"");
  int32_t res = -1;
  std::u16string made;
  int32_t catId = 0;
  if (!srv.NewBase(Utf8ToWide(home.root() + "/Base"), res, made) ||
      !srv.AddCat(client::kDataCatId, u"Pages", catId))
    return 1;
  client::TSettings(&srv).SetBool(TAppSets::kFirstRun, false);
  client::TSettings(&srv).SetBool(TAppSets::kWOSSave, false);
  client::TSettings(&srv).SetBool(TAppSets::kFindContents, true);
  std::mt19937 gen(7);
  int expected = 0;
  for (int n = 0; n < pages; ++n) {
    const bool withWord = n % 100 == 37;
    expected += withWord ? 1 : 0;
    srv.SavePage(catId, Page(n, gen, withWord), false);
  }
  std::unique_ptr<TJSONData> listed = srv.GetItems(catId);
  if (!listed || listed->count() != pages) {
    std::fprintf(stderr, "the pages were not saved\n");
    return 1;
  }
  const std::string program = home.root() + "/program";
  mkdir(program.c_str(), 0700);
  using platform::browser::testing::CopyFile;
  if (!CopyFile(platform::browser::testing::ZqwebBinary(), program + "/zqweb") ||
      !CopyFile(SORVANE_LIBRARY_PATH, program + "/libsorvane.so"))
    return 1;
  // Nothing of the network: the engine's requests go to a closed port.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--proxy-server=http://127.0.0.1:9", 1);
  ZqwebProcess zqweb;
  if (!zqweb.Start(program + "/zqweb", {"--control", "about:blank"}, home.root() + "/zqweb.log") ||
      !zqweb.WaitForOutput("zqweb: loaded about:blank", 60s)) {
    std::fprintf(stderr, "zqweb did not start:\n%s\n", zqweb.Output().c_str());
    return 1;
  }
  TDriver driver(zqweb);
  if (driver.Command("side-bar-toggle", "zqweb: side-bar-toggle ").find("ok") == std::string::npos)
    return 1;
  std::vector<double> shown, given;
  int failed = 0;
  for (int round = 0; round < rounds && failed == 0; ++round) {
    int32_t total = 0;
    const double server_first = round % 2 == 0 ? ServerFirstFound(srv, total) : 0;
    if (driver.Command(R"(dialog ExecFindDlg ["0"])", "zqweb: dialog ExecFindDlg opened").empty() ||
        !driver.WaitForModal("FindContentDlg") ||
        driver.Command(std::string("modal-type ") + kWord, "zqweb: modal-type ").find("ok") ==
            std::string::npos) {
      std::fprintf(stderr, "the find dialog did not open:\n%s\n", zqweb.Output().c_str());
      ++failed;
      break;
    }
    const size_t from = zqweb.Output().size();
    const auto press = Clock::now();
    if (driver.Command("modal-press Find", "zqweb: modal-press ").find("ok") == std::string::npos) {
      ++failed;
      break;
    }
    double first = -1;
    int last = -1;
    while (Seconds(press) < 60) {
      const bool ended =
          zqweb.Output().find("zqweb: dialog ExecFindDlg result", from) != std::string::npos;
      last = ended ? -1 : driver.Found();
      if (last > 0 || (ended && driver.Found("Page 37"))) {
        first = Seconds(press);
        break;
      }
    }
    if (!zqweb.WaitForOutput("zqweb: dialog ExecFindDlg result", 60s, from) || first < 0) {
      std::fprintf(stderr, "the find dialog showed no page found (%d)\n", last);
      ++failed;
      break;
    }
    const double server_after = round % 2 == 1 ? ServerFirstFound(srv, total) : server_first;
    if (server_after < 0 || total != expected) {
      std::fprintf(stderr, "the server's find gave %d pages of %d\n", total, expected);
      ++failed;
      break;
    }
    shown.push_back(first);
    given.push_back(server_after);
  }
  if (zqweb.Stop(15s) != 0) ++failed;
  server.Stop();
  client::testing::StopPipeServer();
  if (failed != 0) return 2;
  std::printf("find dialog over %d pages: first page found shown after %.3f s (median of %d)\n",
              pages, Median(shown), rounds);
  bench::PrintLimit("find dialog: first page found shown, later than the server has it",
                    Median(shown) - Median(given), "s", 0.1);
  return 0;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  return sorvane::Run(pages, rounds);
}
