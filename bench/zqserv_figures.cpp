// The server's figures against reference programs measured in the same run
// (bench/setup installs them):
//  - "savepage" of a 200 KB page of 20 resources against writing the same
//    files deflated into one new file by hand, in place (one fsync of the
//    file, one of its folder);
//  - "savebookmark" into categories of 10,000 and 100,000 items against one
//    into an empty category (taking turns), and against SQLite committing
//    one fully synced row;
//  - "getitems" of those 10,000 items (time and added memory) against an
//    SQLite select of the same rows dumped as JSON by python3;
//  - the show route under 8 concurrent clients (ab) against nginx serving
//    the same reply body as a static file, on a quiet machine and on a busy
//    one (a spinning thread per core beside both); medians of five rounds
//    taking turns.
//
// zqserv_figures [pages] [bookmarks]   (60 pages, 10000 bookmarks by default)
// ZQSERV_BINARY names another zqserv to measure (an older build, say).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/sample_pages.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base_io.h"
#include "server/base/record_stream.h"
#include "support/server_process.h"

extern char** environ;

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ExchangeTcp;
using testing::ReplyBody;
using testing::ReplyJSON;
using testing::RequestMessage;

using bench::MakePage;
constexpr int kBookmarkSaves = 150;
constexpr int kHugeCat = 100000;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Raw deflate of data appended to out.
void DeflateInto(const std::string& data, std::string& out) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const size_t start = out.size();
  out.resize(start + deflateBound(&z, data.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
  z.avail_out = static_cast<uInt>(out.size() - start);
  deflate(&z, Z_FINISH);
  out.resize(start + z.total_out);
  deflateEnd(&z);
}

// The reference of a save: the page's files deflated into one new file,
// written in place and made durable with one fsync of the file and one of
// its folder (its entry), the least a new archive needs; no temporary name.
// A negative time when a step fails.
double WriteByHand(const TItemData& page, const std::string& folder, int n) {
  const auto start = Clock::now();
  std::string archive;
  DeflateInto(page.content.MainFile.data, archive);
  for (const auto& file : page.content.files) DeflateInto(file.data, archive);
  const std::string path = folder + "/page" + std::to_string(n) + ".zip";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  bool ok = true;
  for (size_t at = 0; ok && at < archive.size();) {
    const ssize_t wrote = write(fd, archive.data() + at, archive.size() - at);
    ok = wrote > 0;
    if (ok) at += static_cast<size_t>(wrote);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && dir >= 0 && fsync(dir) == 0;
  if (dir >= 0) close(dir);
  return ok ? Millis(Clock::now() - start) : -1;
}

class TClient {
 public:
  explicit TClient(int port) : port_(port) {}
  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    if (!clientId_.empty()) params.AddStr(u"clientId", clientId_);
    return ReplyJSON(ExchangeTcp(port_, RequestMessage("request", name, params.stringify())));
  }
  bool Ok(std::string_view name, TJSONData& params, double* ms = nullptr) {
    const auto start = Clock::now();
    auto reply = Request(name, params);
    if (ms != nullptr) *ms = Millis(Clock::now() - start);
    return reply && reply->GetStr(u"result") == "ok";
  }
  bool AddClient() {
    TJSONData none;
    auto reply = Request("addclient", none);
    const TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    clientId_ = data ? data->GetStr(u"clientId") : "";
    return !clientId_.empty();
  }
  int32_t AddCat(const std::string& name) {
    TJSONData params;
    params.AddStr(u"name", name);
    auto reply = Request("addcat", params);
    const TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    return data ? data->GetInteger(u"catId", 0) : 0;
  }
  int port() const { return port_; }

 private:
  int port_;
  std::string clientId_;
};

std::string StatusValue(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  }
  return "0";
}

double StatusMB(pid_t pid, const std::string& key) {
  return std::strtod(StatusValue(pid, key).c_str(), nullptr) / 1024.0;
}

void ResetPeakMemory(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The number after label in text; 0 when missing.
double NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

struct TLoad {
  double perSecond = 0;
  double p99 = 0;
  double failed = 0;
};

TLoad RunAb(const std::string& url, int requests) {
  const std::string out =
      RunCommand("ab -q -n " + std::to_string(requests) + " -c 8 '" + url + "' 2>&1");
  TLoad load;
  load.perSecond = NumberAfter(out, "Requests per second:");
  load.p99 = NumberAfter(out, "  99%");
  load.failed = NumberAfter(out, "Failed requests:");
  if (load.perSecond == 0) std::fprintf(stderr, "ab: %s\n", out.c_str());
  return load;
}

// Both sides measured in rounds that take turns (the first side changes each
// round), so that a busy moment of the machine falls on either; the medians
// of the rounds, failures summed.
struct TLoadPair {
  TLoad ours;
  TLoad ref;
};

TLoad MedianLoad(const std::vector<TLoad>& runs) {
  std::vector<double> perSecond, p99;
  TLoad load;
  for (const TLoad& run : runs) {
    perSecond.push_back(run.perSecond);
    p99.push_back(run.p99);
    load.failed += run.failed;
  }
  load.perSecond = Percentile(perSecond, 0.5);
  load.p99 = Percentile(p99, 0.5);
  return load;
}

TLoadPair CompareLoads(const std::string& ourUrl, const std::string& refUrl, int requests,
                       int rounds) {
  std::vector<TLoad> ours, ref;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours.push_back(RunAb(ourUrl, requests));
      ref.push_back(RunAb(refUrl, requests));
    } else {
      ref.push_back(RunAb(refUrl, requests));
      ours.push_back(RunAb(ourUrl, requests));
    }
  }
  return {MedianLoad(ours), MedianLoad(ref)};
}

// Keeps every core busy while it lives: one spinning thread per core, as
// other work on the machine would.
class TCpuHogs {
 public:
  TCpuHogs() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t sink = 0;
        while (!stop_.load(std::memory_order_relaxed)) sink = sink * 31 + 7;
      });
    }
  }
  ~TCpuHogs() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  TCpuHogs(const TCpuHogs&) = delete;
  TCpuHogs& operator=(const TCpuHogs&) = delete;
  size_t count() const { return threads_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The SQLite references, by python3: one synced commit per row, and a
// select of rows of the bookmark records' columns dumped as JSON.
struct TSqlite {
  double commitMs = 0;
  double selectDumpMs = 0;
};

TSqlite MeasureSqlite(const std::string& folder, int rows) {
  const std::string script = folder + "/sqlite_ref.py";
  std::ofstream(script) << R"PY(import sqlite3, json, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("pragma synchronous=full")
db.execute("create table items(cat int, id int, title text, url text, date real, comment text, icon text, mark int)")
n = 400
start = time.perf_counter()
for i in range(n):
    db.execute("begin")
    db.execute("insert into items values(?,?,?,?,?,?,?,?)", (1, i, "Bookmark %d" % i, "http://example.com/b%d" % i, 45000.5, "", "", 0))
    db.execute("commit")
print("commit_ms", (time.perf_counter() - start) * 1000 / n)
db.execute("begin")
rows = int(sys.argv[2])
db.executemany("insert into items values(?,?,?,?,?,?,?,?)", [(2, i, "Bookmark %d" % i, "http://example.com/b%d" % i, 45000.5, "", "", 0) for i in range(rows)])
db.execute("commit")
times = []
for k in range(5):
    start = time.perf_counter()
    cur = db.execute("select id, title, url, date, comment, icon, mark from items where cat = 2 order by id")
    items = [{"itemId": [2, r[0]], "title": r[1], "url": r[2], "date": r[3], "comment": r[4], "icon": r[5], "mark": r[6], "type": "bookmark"} for r in cur]
    text = json.dumps({"result": "ok", "data": {"items": items}}, separators=(",", ":"))
    times.append((time.perf_counter() - start) * 1000)
times.sort()
print("select_dump_ms", times[len(times) // 2])
)PY";
  const std::string out =
      RunCommand("python3 " + script + " " + folder + "/ref.sqlite " + std::to_string(rows));
  return TSqlite{NumberAfter(out, "commit_ms"), NumberAfter(out, "select_dump_ms")};
}

// Rewrites the pages.dat of the category (saved once before) with count
// bookmarks; false when its file is not found.
bool FillCategoryFile(const std::string& base, int32_t catId, int count) {
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    if (entry.path().filename() != "pages.dat") continue;
    TBaseStream reader(scRead, Utf8ToWide(entry.path().string()));
    std::unique_ptr<TCatCont> header;
    while (reader.okcreate() && !reader.Eof()) {
      auto record = reader.LoadClass();
      if (auto* cat = dynamic_cast<TCatCont*>(record.get())) {
        record.release();
        header.reset(cat);
        break;
      }
    }
    if (!header || header->id != catId) continue;
    TBaseStream stream(scMemWrite, u"");
    WriteLastSaveRecord(stream);
    header->ItemCount = count;
    stream.SaveClass(*header);
    for (int i = 1; i <= count; ++i) {
      TBookmarkCont mark;
      mark.id = i;
      mark.Title = Utf8ToWide("Bookmark " + std::to_string(i) + " &#233;t&#233;");
      mark.URL = Utf8ToWide("http://example.com/b" + std::to_string(i));
      mark.Date = 45000.5 + i / 86400.0;
      mark.IconMark = mkStandard;
      stream.SaveClass(mark);
    }
    return WriteDatFile(Utf8ToWide(entry.path().string()), stream.GetBufer());
  }
  return false;
}

double SaveBookmarks(TClient& client, int32_t catId, int count, int& failed) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    TItemData mark;
    mark.ItemType = itBookmark;
    mark.MetaData.title = Utf8ToWide("Saved mark " + std::to_string(i));
    mark.MetaData.url = Utf8ToWide("http://example.org/m" + std::to_string(i));
    mark.MetaData.IconMark = mkStandard;
    TJSONData params;
    params.AddInteger(u"catId", catId);
    params.AddObject(u"itemData", mark.ToJSON());
    double ms = 0;
    if (!client.Ok("savebookmark", params, &ms)) ++failed;
    times.push_back(ms);
  }
  return Percentile(times, 0.5);
}

pid_t StartNginx(const std::string& root, int port) {
  const std::string conf = root + "/nginx.conf";
  std::ofstream(conf) << "daemon off;\nworker_processes 1;\nerror_log " << root
                      << "/nginx.err;\npid " << root << "/nginx.pid;\n"
                      << "events { worker_connections 1024; }\n"
                      << "http { access_log off; server { listen 127.0.0.1:" << port << "; root "
                      << root << "/www; } }\n";
  std::string program = "/usr/sbin/nginx";
  std::string prefix = root + "/";
  char* argv[] = {program.data(),          const_cast<char*>("-p"),         prefix.data(),
                  const_cast<char*>("-c"), const_cast<char*>(conf.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return pid;
}

// A figure beside its reference, and the aim for their ratio when it has one:
// at most limit, or at least it when atLeast.
void Ratio(const char* what, double value, double reference, const char* unit, double limit = 0,
           bool atLeast = false) {
  const double ratio = reference > 0 ? value / reference : 0;
  std::printf("%-58s %10.2f %-5s reference %10.2f %-5s x%.2f", what, value, unit, reference, unit,
              ratio);
  if (limit > 0) {
    const bool met = atLeast ? ratio >= limit : ratio <= limit;
    std::printf("  aim %s %.2f %s", atLeast ? ">=" : "<=", limit, met ? "met" : "MISSED");
  }
  std::printf("\n");
}

int Run(int pages, int bookmarks) {
  if (const char* binary = std::getenv("ZQSERV_BINARY")) testing::SetServerBinary(binary);
  platform::testing::TempHome home;
  const std::string base = home.root() + "/Bench";
  auto server = std::make_unique<testing::ServerProcess>();
  if (!server->Start()) {
    std::fprintf(stderr, "zqserv did not come up (%s)\n", testing::ServerBinary().c_str());
    return 1;
  }
  TClient client(server->port());
  TJSONData newBase;
  newBase.AddStr(u"path", base);
  auto created = client.AddClient() ? client.Request("newbase", newBase) : nullptr;
  const TJSONData* createdData = created ? created->GetObject(u"data") : nullptr;
  const std::string baseId = createdData ? createdData->GetStr(u"baseId") : "";
  if (baseId.empty()) {
    std::fprintf(stderr, "no base\n");
    return 1;
  }
  const int32_t pagesCat = client.AddCat("Pages");
  const int32_t emptyCat = client.AddCat("Empty");
  const int32_t fullCat = client.AddCat("Full");
  int failed = 0;

  // savepage against the same files written by hand.
  std::mt19937 gen(7);
  const std::string handFolder = home.root() + "/byhand";
  fs::create_directories(handFolder);
  std::vector<double> saves;
  std::vector<double> byHand;
  for (int page = 0; page < pages; ++page) {
    TItemData item = MakePage(page, 20, gen);
    const double handMs = WriteByHand(item, handFolder, page);
    if (handMs < 0) {
      std::fprintf(stderr, "writing the archive by hand failed: %s\n", std::strerror(errno));
      return 1;
    }
    byHand.push_back(handMs);
    TJSONData params;
    params.AddInteger(u"catId", pagesCat);
    params.AddObject(u"itemData", item.ToJSON());
    double ms = 0;
    if (!client.Ok("savepage", params, &ms)) ++failed;
    saves.push_back(ms);
  }
  Ratio("savepage p50, 200 KB page of 20 resources (ref: by hand)", Percentile(saves, 0.5),
        Percentile(byHand, 0.5), "ms", 1.3);

  // The empty category, then one of many items.
  const int32_t hugeCat = client.AddCat("Huge");
  SaveBookmarks(client, emptyCat, 1, failed);
  SaveBookmarks(client, fullCat, 1, failed);
  SaveBookmarks(client, hugeCat, 1, failed);
  server->Stop(SIGTERM);
  if (!FillCategoryFile(base, fullCat, bookmarks) || !FillCategoryFile(base, hugeCat, kHugeCat)) {
    std::fprintf(stderr, "the category's file was not found\n");
    return 1;
  }
  server = std::make_unique<testing::ServerProcess>();
  if (!server->Start()) return 1;
  TClient full(server->port());
  full.AddClient();
  // Each category is read once (its first save) before the saves measured,
  // and the three take turns, so that a busy moment of the machine falls on
  // all of them alike.
  SaveBookmarks(full, emptyCat, 1, failed);
  SaveBookmarks(full, fullCat, 1, failed);
  SaveBookmarks(full, hugeCat, 1, failed);
  std::vector<double> emptyTimes, fullTimes, hugeTimes;
  for (int i = 0; i < kBookmarkSaves; ++i) {
    emptyTimes.push_back(SaveBookmarks(full, emptyCat, 1, failed));
    fullTimes.push_back(SaveBookmarks(full, fullCat, 1, failed));
    hugeTimes.push_back(SaveBookmarks(full, hugeCat, 1, failed));
  }
  const double emptyMs = Percentile(emptyTimes, 0.5);
  const double fullMs = Percentile(fullTimes, 0.5);
  const double hugeMs = Percentile(hugeTimes, 0.5);
  const TSqlite sqlite = MeasureSqlite(home.root(), bookmarks);
  char label[128];
  std::snprintf(label, sizeof label, "savebookmark p50 into %d items (ref: empty category)",
                bookmarks);
  Ratio(label, fullMs, emptyMs, "ms");
  std::snprintf(label, sizeof label, "savebookmark p50 into %d items (ref: empty category)",
                kHugeCat);
  Ratio(label, hugeMs, emptyMs, "ms", 1.2);
  Ratio("savebookmark p50 into them (ref: SQLite synced commit)", hugeMs, sqlite.commitMs, "ms");

  // getitems of the full category: time and the memory it adds.
  std::vector<double> lists;
  double added = 0;
  for (int i = 0; i < 5; ++i) {
    const double before = StatusMB(server->pid(), "VmRSS");
    ResetPeakMemory(server->pid());
    TJSONData params;
    params.AddInteger(u"catId", fullCat);
    double ms = 0;
    if (!full.Ok("getitems", params, &ms)) ++failed;
    lists.push_back(ms);
    added = std::max(added, StatusMB(server->pid(), "VmHWM") - before);
  }
  std::snprintf(label, sizeof label, "getitems p50 of %d items (ref: SQLite + JSON dump)",
                bookmarks + kBookmarkSaves);
  Ratio(label, Percentile(lists, 0.5), sqlite.selectDumpMs, "ms", 1.2);
  std::printf("%-58s %10.1f MB  aim < 30 MB %s\n", "getitems: memory added at its peak", added,
              added < 30 ? "met" : "MISSED");

  // The show route against nginx serving the same body.
  TJSONData listPages;
  listPages.AddInteger(u"catId", pagesCat);
  auto items = full.Request("getitems", listPages);
  const TJSONData* array =
      items && items->GetObject(u"data") ? items->GetObject(u"data")->GetObject(u"items") : nullptr;
  if (array != nullptr && array->count() > 0) {
    const TJSONData* pair = array->GetObject(0)->GetObject(u"itemId");
    const std::string path = "/show/item/" + baseId + "/" + std::to_string(pair->GetInteger(0)) +
                             "/" + std::to_string(pair->GetInteger(1)) + "/";
    const std::string reply = ExchangeTcp(server->port(), "GET " + path + " HTTP/1.1\r\n\r\n");
    fs::create_directories(home.root() + "/www");
    std::ofstream(home.root() + "/www/index.html", std::ios::binary) << ReplyBody(reply);
    const int requests = 6000;
    const std::string ourUrl = "http://127.0.0.1:" + std::to_string(server->port()) + path;
    const int nginxPort = server->port() + 17;
    const pid_t nginx = StartNginx(home.root(), nginxPort);
    const std::string refUrl = "http://127.0.0.1:" + std::to_string(nginxPort) + "/";
    // Five rounds of each: one ab run is half a second, and a single one
    // swings by a third on a machine doing anything else.
    const int rounds = 5;
    const TLoadPair quiet = CompareLoads(ourUrl, refUrl, requests, rounds);
    const TLoad& ours = quiet.ours;
    const TLoad& ref = quiet.ref;
    TLoadPair busyPair;
    size_t hogs = 0;
    {
      TCpuHogs busy;
      hogs = busy.count();
      busyPair = CompareLoads(ourUrl, refUrl, requests, rounds);
    }
    const TLoad& busyOurs = busyPair.ours;
    const TLoad& busyRef = busyPair.ref;
    if (nginx > 0) {
      kill(nginx, SIGQUIT);
      waitpid(nginx, nullptr, 0);
    }
    Ratio("show route quiet, 8 concurrent clients (ref: nginx)", ours.perSecond, ref.perSecond,
          "req/s", 0.8, true);
    Ratio("show route quiet p99", ours.p99, ref.p99, "ms");
    std::snprintf(label, sizeof label, "show route busy (%zu spinning threads) (ref: nginx)", hogs);
    Ratio(label, busyOurs.perSecond, busyRef.perSecond, "req/s", 0.8, true);
    Ratio("show route busy p99", busyOurs.p99, busyRef.p99, "ms");
    failed += static_cast<int>(ours.failed + busyOurs.failed);
  } else {
    std::fprintf(stderr, "no saved page to show\n");
    ++failed;
  }
  server->Stop(SIGTERM);
  if (failed != 0) std::printf("%d requests failed\n", failed);
  return failed == 0 ? 0 : 2;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int bookmarks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
  return sorvane::Run(pages, bookmarks);
}
