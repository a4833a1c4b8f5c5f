// The server's figures against reference programs measured in the same run
// (bench/setup installs them), each reference's answer checked against ours
// (the run fails when one differs):
//  - "savepage" of a 200 KB page of 20 resources against a zip archive of
//    the same files written by hand with libdeflate (the pictures stored,
//    as zip tools store packed formats), in place, with one fsync of the
//    file and one of its folder; unzip tests the archive (beside it, the
//    same with the pictures deflated too, as a plain libdeflate loop does);
//  - "savebookmark" into categories of 10,000 and 100,000 items against one
//    into an empty category (taking turns), and against SQLite committing
//    one fully synced row;
//  - "getitems" of those 10,000 and 100,000 items (time, and the memory it
//    adds) against an SQLite select of the same rows written as JSON with
//    RapidJSON's writer, whose bytes must be those of our reply but for its
//    line breaks;
//  - the show route under 8 concurrent clients (ab) against nginx with 8
//    workers serving the same reply body as a static file, on a quiet
//    machine and on a busy one (a spinning thread per core beside both);
//    medians of fifteen short rounds taking turns; every answer of both
//    must be a 200 of the same length, and nginx's body must be ours.
//
// zqserv_figures [pages] [bookmarks]   (60 pages, 10000 bookmarks by default)
// ZQSERV_BINARY names another zqserv to measure (an older build, say).
#include <fcntl.h>
#include <grp.h>
#include <libdeflate.h>
#include <pwd.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figure_rows.h"
#include "bench/filled_category.h"
#include "bench/sample_pages.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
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

using bench::FillCategoryFile;
using bench::MakePage;
using bench::PrintFigure;
using bench::PrintLimit;
using bench::PrintRow;
constexpr int kBookmarkSaves = 150;
constexpr int kHugeCat = 100000;
constexpr int kCommits = 200;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

struct TZipEntry {
  std::string name;
  uint32_t crc = 0;
  uint32_t packed = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
  uint16_t method = 0;
};

struct TDeflaterFree {
  void operator()(libdeflate_compressor* deflater) const { libdeflate_free_compressor(deflater); }
};

// One entry of a zip archive, its local header and data, appended to
// archive; deflated at zlib's default level, but for pictures when
// storePictures (as zip tools store packed formats).
void AddZipEntry(const std::string& name, const TItemContentFile& file, bool storePictures,
                 std::string& archive, std::vector<TZipEntry>& entries) {
  static const std::unique_ptr<libdeflate_compressor, TDeflaterFree> deflater(
      libdeflate_alloc_compressor(6));
  const std::string& data = file.data;
  TZipEntry entry;
  entry.name = name;
  entry.crc = static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
  entry.size = static_cast<uint32_t>(data.size());
  entry.offset = static_cast<uint32_t>(archive.size());
  std::string packed;
  if (!storePictures || file.mime.rfind(u"image/", 0) != 0) {
    packed.resize(libdeflate_deflate_compress_bound(deflater.get(), data.size()));
    packed.resize(libdeflate_deflate_compress(deflater.get(), data.data(), data.size(),
                                              packed.data(), packed.size()));
    entry.method = packed.empty() && !data.empty() ? 0 : 8;
  }
  const std::string& body = entry.method == 8 ? packed : data;
  entry.packed = static_cast<uint32_t>(body.size());
  Put32(archive, 0x04034b50);
  Put16(archive, 20);
  Put16(archive, 0);
  Put16(archive, entry.method);
  Put16(archive, 0);
  Put16(archive, 0x21);  // 1 January 1980
  Put32(archive, entry.crc);
  Put32(archive, entry.packed);
  Put32(archive, entry.size);
  Put16(archive, static_cast<uint32_t>(name.size()));
  Put16(archive, 0);
  archive += name;
  archive += body;
  entries.push_back(std::move(entry));
}

void FinishZip(std::string& archive, const std::vector<TZipEntry>& entries) {
  const uint32_t directory = static_cast<uint32_t>(archive.size());
  for (const TZipEntry& entry : entries) {
    Put32(archive, 0x02014b50);
    Put16(archive, 20);
    Put16(archive, 20);
    Put16(archive, 0);
    Put16(archive, entry.method);
    Put16(archive, 0);
    Put16(archive, 0x21);
    Put32(archive, entry.crc);
    Put32(archive, entry.packed);
    Put32(archive, entry.size);
    Put16(archive, static_cast<uint32_t>(entry.name.size()));
    Put32(archive, 0);  // no extra field, no comment
    Put16(archive, 0);
    Put16(archive, 0);
    Put32(archive, 0);
    Put32(archive, entry.offset);
    archive += entry.name;
  }
  const uint32_t size = static_cast<uint32_t>(archive.size()) - directory;
  Put32(archive, 0x06054b50);
  Put32(archive, 0);
  Put16(archive, static_cast<uint32_t>(entries.size()));
  Put16(archive, static_cast<uint32_t>(entries.size()));
  Put32(archive, size);
  Put32(archive, directory);
  Put16(archive, 0);
}

// The reference of a save: the page's files in one new zip archive, written
// in place and made durable with one fsync of the file and one of its
// folder (its entry), the least a new archive needs; no temporary name.
// A negative time when a step fails.
double WriteByHand(const TItemData& page, const std::string& path, bool storePictures) {
  const auto start = Clock::now();
  std::string archive;
  std::vector<TZipEntry> entries;
  AddZipEntry("index.html", page.content.MainFile, storePictures, archive, entries);
  for (size_t i = 0; i < page.content.files.size(); ++i) {
    AddZipEntry("f" + std::to_string(i), page.content.files[i], storePictures, archive, entries);
  }
  FinishZip(archive, entries);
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
  const std::string folder = fs::path(path).parent_path().string();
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
  // The time is the request's exchange alone: writing its message and
  // reading the reply are the client's.
  bool Ok(std::string_view name, TJSONData& params, double* ms = nullptr) {
    if (!clientId_.empty()) params.AddStr(u"clientId", clientId_);
    const std::string message = RequestMessage("request", name, params.stringify());
    const auto start = Clock::now();
    const std::string reply = ExchangeTcp(port_, message);
    if (ms != nullptr) *ms = Millis(Clock::now() - start);
    auto json = ReplyJSON(reply);
    return json && json->GetStr(u"result") == "ok";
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
  const std::string& clientId() const { return clientId_; }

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
  // Requests not answered, answered with another status than 2xx, or with
  // another length than the first answer.
  double failed = 0;
};

// ab's table of percentiles gives them in fractions of a millisecond (its
// report rounds them to whole ones).
TLoad RunAb(const std::string& url, int requests, const std::string& percentiles) {
  const std::string out = RunCommand("ab -q -n " + std::to_string(requests) + " -c 8 -e '" +
                                     percentiles + "' '" + url + "' 2>&1");
  std::ifstream table(percentiles);
  const std::string csv((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
  TLoad load;
  load.perSecond = NumberAfter(out, "Requests per second:");
  load.p99 = NumberAfter(csv, "\n99,");
  load.failed = NumberAfter(out, "Failed requests:") + NumberAfter(out, "Non-2xx responses:") +
                (requests - NumberAfter(out, "Complete requests:"));
  if (load.perSecond == 0 || load.failed != 0)
    std::fprintf(stderr, "ab %s: %s\n", url.c_str(), out.c_str());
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
                       int rounds, const std::string& percentiles) {
  std::vector<TLoad> ours, ref;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours.push_back(RunAb(ourUrl, requests, percentiles));
      ref.push_back(RunAb(refUrl, requests, percentiles));
    } else {
      ref.push_back(RunAb(refUrl, requests, percentiles));
      ours.push_back(RunAb(ourUrl, requests, percentiles));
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

struct TDbClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct TStatementFree {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TDb = std::unique_ptr<sqlite3, TDbClose>;
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementFree>;

TDb OpenDb(const std::string& path) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open(path.c_str(), &db);
  TDb owned(db);
  return opened == SQLITE_OK ? std::move(owned) : nullptr;
}

bool Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

TStatement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  return TStatement(statement);
}

// SQLite committing one fully synced row at a time: the mean milliseconds
// of a commit; negative when a step fails.
double MeasureCommits(sqlite3* db) {
  if (!Exec(db, "pragma synchronous=full") ||
      !Exec(db, "create table marks(cat int, id int, title text, url text, date real)"))
    return -1;
  TStatement insert = Prepare(db, "insert into marks values(?,?,?,?,?)");
  if (!insert) return -1;
  const auto start = Clock::now();
  for (int i = 0; i < kCommits; ++i) {
    const std::string title = "Saved mark " + std::to_string(i);
    const std::string url = "http://example.org/m" + std::to_string(i);
    bool ok = Exec(db, "begin");
    sqlite3_bind_int(insert.get(), 1, 1);
    sqlite3_bind_int(insert.get(), 2, i);
    sqlite3_bind_text(insert.get(), 3, title.data(), static_cast<int>(title.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert.get(), 4, url.data(), static_cast<int>(url.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert.get(), 5, 45000.5);
    ok = ok && sqlite3_step(insert.get()) == SQLITE_DONE;
    sqlite3_reset(insert.get());
    if (!ok || !Exec(db, "commit")) return -1;
  }
  return Millis(Clock::now() - start) / kCommits;
}

// The reference of getitems: the items of our reply stored as the rows of
// an SQLite table, one column for each of their members, then selected and
// written with RapidJSON's writer in the reply's shape.
class TGetItemsReference {
 public:
  // Stores the items of reply (a getitems reply body) in table; false, with
  // why, when they are not all of one shape.
  bool Load(sqlite3* db, const std::string& table, const std::string& reply, std::string& why) {
    table_ = table;
    envelope_.Parse(reply.data(), reply.size());
    rapidjson::Value* items = Items();
    if (envelope_.HasParseError() || items == nullptr || !items->IsArray() || items->Empty()) {
      why = "the reply has no items";
      return false;
    }
    for (const auto& member : (*items)[0].GetObject()) {
      columns_.push_back({member.name.GetString(), KindOf(member.value)});
      if (columns_.back().kind == TKind::kOther) {
        why = "member " + columns_.back().key + " is neither a number, a string, a flag nor an id";
        return false;
      }
    }
    std::string create = "create table " + table + "(";
    std::string insert = "insert into " + table + " values(";
    select_ = "select ";
    int count = 0;
    for (const TColumn& column : columns_) {
      for (int part = 0; part < (column.kind == TKind::kPair ? 2 : 1); ++part) {
        const std::string name = "c" + std::to_string(count++);
        create += (count > 1 ? ", " : "") + name;
        insert += count > 1 ? ", ?" : "?";
        select_ += (count > 1 ? ", " : "") + name;
      }
    }
    select_ += " from " + table + " order by rowid";
    if (!Exec(db, create + ")") || !Exec(db, "begin")) {
      why = sqlite3_errmsg(db);
      return false;
    }
    TStatement statement = Prepare(db, insert + ")");
    for (const auto& item : items->GetArray()) {
      if (!item.IsObject() || item.MemberCount() != columns_.size()) {
        why = "the items have different members";
        return false;
      }
      int at = 1;
      size_t c = 0;
      for (const auto& member : item.GetObject()) {
        const TColumn& column = columns_[c++];
        if (column.key != member.name.GetString() || KindOf(member.value) != column.kind) {
          why = "the items' members differ at " + column.key;
          return false;
        }
        const rapidjson::Value& v = member.value;
        switch (column.kind) {
          case TKind::kInt:
            sqlite3_bind_int64(statement.get(), at++, v.GetInt64());
            break;
          case TKind::kDouble:
            sqlite3_bind_double(statement.get(), at++, v.GetDouble());
            break;
          case TKind::kString:
            sqlite3_bind_text(statement.get(), at++, v.GetString(),
                              static_cast<int>(v.GetStringLength()), SQLITE_TRANSIENT);
            break;
          case TKind::kBool:
            sqlite3_bind_int(statement.get(), at++, v.GetBool() ? 1 : 0);
            break;
          case TKind::kPair:
            sqlite3_bind_int64(statement.get(), at++, v[0].GetInt64());
            sqlite3_bind_int64(statement.get(), at++, v[1].GetInt64());
            break;
          case TKind::kOther:
            break;
        }
      }
      if (sqlite3_step(statement.get()) != SQLITE_DONE) {
        why = sqlite3_errmsg(db);
        return false;
      }
      sqlite3_reset(statement.get());
    }
    rows_ = items->Size();
    // Only the reply's frame is kept.
    items->SetArray();
    if (!Exec(db, "commit")) {
      why = sqlite3_errmsg(db);
      return false;
    }
    return true;
  }

  // The select written out; the milliseconds it took.
  double Write(sqlite3* db, std::string& out) {
    const auto start = Clock::now();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    TStatement statement = Prepare(db, select_);
    writer.StartObject();
    for (auto& member : envelope_.GetObject()) {
      writer.Key(member.name.GetString(), member.name.GetStringLength());
      if (&member.value != &envelope_["data"]) {
        member.value.Accept(writer);
        continue;
      }
      writer.StartObject();
      for (auto& inner : member.value.GetObject()) {
        writer.Key(inner.name.GetString(), inner.name.GetStringLength());
        if (&inner.value == Items()) {
          WriteRows(statement.get(), writer);
        } else {
          inner.value.Accept(writer);
        }
      }
      writer.EndObject();
    }
    writer.EndObject();
    const double ms = Millis(Clock::now() - start);
    out.assign(buffer.GetString(), buffer.GetSize());
    return ms;
  }

  size_t rows() const { return rows_; }

 private:
  enum class TKind { kInt, kDouble, kString, kBool, kPair, kOther };
  struct TColumn {
    std::string key;
    TKind kind;
  };

  static TKind KindOf(const rapidjson::Value& v) {
    if (v.IsBool()) return TKind::kBool;
    if (v.IsString()) return TKind::kString;
    if (v.IsInt64()) return TKind::kInt;
    if (v.IsDouble()) return TKind::kDouble;
    if (v.IsArray() && v.Size() == 2 && v[0].IsInt64() && v[1].IsInt64()) return TKind::kPair;
    return TKind::kOther;
  }

  rapidjson::Value* Items() {
    if (!envelope_.IsObject() || !envelope_.HasMember("data") || !envelope_["data"].IsObject() ||
        !envelope_["data"].HasMember("items"))
      return nullptr;
    return &envelope_["data"]["items"];
  }

  void WriteRows(sqlite3_stmt* statement, rapidjson::Writer<rapidjson::StringBuffer>& writer) {
    writer.StartArray();
    while (sqlite3_step(statement) == SQLITE_ROW) {
      writer.StartObject();
      int at = 0;
      for (const TColumn& column : columns_) {
        writer.Key(column.key.data(), static_cast<rapidjson::SizeType>(column.key.size()));
        switch (column.kind) {
          case TKind::kInt:
            writer.Int64(sqlite3_column_int64(statement, at++));
            break;
          case TKind::kDouble:
            writer.Double(sqlite3_column_double(statement, at++));
            break;
          case TKind::kString: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, at));
            writer.String(text != nullptr ? text : "",
                          static_cast<rapidjson::SizeType>(sqlite3_column_bytes(statement, at)));
            ++at;
            break;
          }
          case TKind::kBool:
            writer.Bool(sqlite3_column_int(statement, at++) != 0);
            break;
          case TKind::kPair:
            writer.StartArray();
            writer.Int64(sqlite3_column_int64(statement, at++));
            writer.Int64(sqlite3_column_int64(statement, at++));
            writer.EndArray();
            break;
          case TKind::kOther:
            break;
        }
      }
      writer.EndObject();
    }
    writer.EndArray();
  }

  std::string table_;
  std::string select_;
  std::vector<TColumn> columns_;
  rapidjson::Document envelope_;
  size_t rows_ = 0;
};

// JSON text without the spaces and line breaks between its tokens.
std::string WithoutSpaces(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < json.size()) {
        out.push_back(json[++i]);
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out.push_back(c);
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out.push_back(c);
    }
  }
  return out;
}

// Where two texts first differ, with a little of each from there.
std::string FirstDifference(const std::string& ours, const std::string& theirs) {
  size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
  const size_t from = at > 40 ? at - 40 : 0;
  return "at byte " + std::to_string(at) + " of " + std::to_string(ours.size()) + "/" +
         std::to_string(theirs.size()) + ": ours \"" + ours.substr(from, 100) + "\" reference \"" +
         theirs.substr(from, 100) + "\"";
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

// nginx serving root/www on port, in the foreground; -1 when it does not
// come up.
pid_t StartNginx(const std::string& root, int port) {
  const std::string conf = root + "/nginx.conf";
  std::ofstream out(conf);
  out << "daemon off;\nworker_processes 8;\nerror_log " << root << "/nginx.err;\npid " << root
      << "/nginx.pid;\n";
  // Started by root, nginx runs its workers as "nobody", who may not enter
  // the temporary home: they run as the user of the run instead.
  if (geteuid() == 0) {
    const passwd* user = getpwuid(geteuid());
    const group* users = getgrgid(getegid());
    if (user != nullptr && users != nullptr)
      out << "user " << user->pw_name << " " << users->gr_name << ";\n";
  }
  out << "events { worker_connections 1024; }\n"
      << "http { access_log off; client_body_temp_path " << root << "/nginx-body; proxy_temp_path "
      << root << "/nginx-proxy; fastcgi_temp_path " << root << "/nginx-fastcgi;\n"
      << "  server { listen 127.0.0.1:" << port << "; root " << root << "/www; } }\n";
  out.close();
  std::string program = "/usr/sbin/nginx";
  std::string prefix = root + "/";
  char* argv[] = {program.data(),          const_cast<char*>("-p"),         prefix.data(),
                  const_cast<char*>("-c"), const_cast<char*>(conf.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    const int fd = testing::ConnectTcp(port);
    if (fd >= 0) {
      close(fd);
      return pid;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGQUIT);
  waitpid(pid, nullptr, 0);
  return -1;
}

// One GET of path; its status line and body.
std::pair<std::string, std::string> Get(int port, const std::string& path) {
  const std::string reply = ExchangeTcp(
      port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  return {reply.substr(0, reply.find("\r\n")), ReplyBody(reply)};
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
  // References whose answers differ from ours.
  int wrong = 0;

  // savepage against the same files written by hand, taking turns.
  std::mt19937 gen(7);
  const std::string handFolder = home.root() + "/byhand";
  fs::create_directories(handFolder);
  std::vector<double> saves;
  std::vector<double> byHand;
  std::vector<double> allDeflated;
  for (int page = 0; page < pages; ++page) {
    TItemData item = MakePage(page, 20, gen);
    TJSONData params;
    params.AddInteger(u"catId", pagesCat);
    params.AddObject(u"itemData", item.ToJSON());
    const std::string archive = handFolder + "/page" + std::to_string(page);
    // The three take turns in an order that moves on each page.
    for (int turn = 0; turn < 3; ++turn) {
      double ms = 0;
      switch ((page + turn) % 3) {
        case 0:
          if (!client.Ok("savepage", params, &ms)) ++failed;
          saves.push_back(ms);
          break;
        case 1:
          ms = WriteByHand(item, archive + ".zip", true);
          byHand.push_back(ms);
          break;
        default:
          ms = WriteByHand(item, archive + "-deflated.zip", false);
          allDeflated.push_back(ms);
          break;
      }
      if (ms < 0) {
        std::fprintf(stderr, "writing the archive by hand failed: %s\n", std::strerror(errno));
        return 1;
      }
    }
  }
  // The archives by hand hold what was given, as unzip reads them.
  for (const char* name : {"/page0.zip", "/page0-deflated.zip"}) {
    if (std::system(("unzip -tqq '" + handFolder + name + "' >/dev/null 2>&1").c_str()) != 0) {
      std::fprintf(stderr, "the archive %s written by hand does not test whole with unzip\n", name);
      ++wrong;
    }
  }
  PrintRow("savepage p50, 200 KB page of 20 resources (ref: zip by hand)", Percentile(saves, 0.5),
           Percentile(byHand, 0.5), "ms", 1.0);
  PrintFigure("savepage p50 (ref: zip by hand, the pictures deflated too)", Percentile(saves, 0.5),
              Percentile(allDeflated, 0.5), "ms");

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
  TDb db = OpenDb(home.root() + "/reference.sqlite");
  const double commitMs = db ? MeasureCommits(db.get()) : -1;
  if (commitMs < 0) {
    std::fprintf(stderr, "the SQLite reference failed\n");
    return 1;
  }
  PrintFigure("savebookmark p50 into " + std::to_string(bookmarks) + " items (ref: empty category)",
              fullMs, emptyMs, "ms");
  PrintRow("savebookmark p50 into " + std::to_string(kHugeCat) + " items (ref: empty category)",
           hugeMs, emptyMs, "ms", 1.2);
  PrintFigure("savebookmark p50 into them (ref: SQLite synced commit)", hugeMs, commitMs, "ms");

  // getitems of the two full categories against SQLite and RapidJSON, in
  // turns: time and the memory it adds.
  for (const auto& [catId, count] : {std::pair{fullCat, bookmarks}, std::pair{hugeCat, kHugeCat}}) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    params.AddStr(u"clientId", full.clientId());
    const std::string request = RequestMessage("request", "getitems", params.stringify());
    // The first reply's memory too: the process keeps what it freed, so the
    // later ones may find theirs ready.
    double before = StatusMB(server->pid(), "VmRSS");
    ResetPeakMemory(server->pid());
    const std::string first = ExchangeTcp(full.port(), request);
    double added = StatusMB(server->pid(), "VmHWM") - before;
    const std::string body = ReplyBody(first);
    TGetItemsReference reference;
    std::string why;
    if (first.rfind("HTTP/1.1 200", 0) != 0 ||
        !reference.Load(db.get(), "items" + std::to_string(catId), body, why)) {
      std::fprintf(stderr, "getitems of %d items: no reference (%s)\n", count, why.c_str());
      ++wrong;
      continue;
    }
    // Our reply breaks its lines between members; the reference writes
    // none: the same bytes but for those.
    std::string written;
    reference.Write(db.get(), written);
    const std::string compact = WithoutSpaces(body);
    if (written != compact) {
      std::fprintf(stderr, "getitems of %d items: the reference's reply differs %s\n", count,
                   FirstDifference(compact, written).c_str());
      ++wrong;
    }
    std::vector<double> ours, theirs;
    for (int round = 0; round < 6; ++round) {
      if (round % 2 == 1) theirs.push_back(reference.Write(db.get(), written));
      before = StatusMB(server->pid(), "VmRSS");
      ResetPeakMemory(server->pid());
      const auto start = Clock::now();
      const std::string reply = ExchangeTcp(full.port(), request);
      ours.push_back(Millis(Clock::now() - start));
      added = std::max(added, StatusMB(server->pid(), "VmHWM") - before);
      if (ReplyBody(reply) != body) ++failed;
      if (round % 2 == 0) theirs.push_back(reference.Write(db.get(), written));
    }
    const std::string label = "getitems p50 of " + std::to_string(reference.rows()) + " items";
    PrintRow(label + " (ref: SQLite select + RapidJSON)", Percentile(ours, 0.5),
             Percentile(theirs, 0.5), "ms", 1.2);
    PrintLimit(
        "getitems of " + std::to_string(reference.rows()) + " items: memory added at its peak",
        added, "MB", 30);
  }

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
    const auto ourAnswer = Get(server->port(), path);
    fs::create_directories(home.root() + "/www");
    std::ofstream(home.root() + "/www/index.html", std::ios::binary) << ourAnswer.second;
    const int requests = 2000;
    const std::string ourUrl = "http://127.0.0.1:" + std::to_string(server->port()) + path;
    const int nginxPort = server->port() + 17;
    const pid_t nginx = StartNginx(home.root(), nginxPort);
    const std::string refUrl = "http://127.0.0.1:" + std::to_string(nginxPort) + "/";
    const auto refAnswer = nginx > 0 ? Get(nginxPort, "/") : std::pair<std::string, std::string>{};
    if (ourAnswer.first.rfind("HTTP/1.1 200", 0) != 0 ||
        refAnswer.first.rfind("HTTP/1.1 200", 0) != 0 || refAnswer.second != ourAnswer.second) {
      std::fprintf(stderr,
                   "the show route's reference answers otherwise: ours \"%s\", nginx \"%s\"%s\n",
                   ourAnswer.first.c_str(), refAnswer.first.c_str(),
                   refAnswer.second == ourAnswer.second ? "" : ", other bytes");
      ++wrong;
    } else {
      // Fifteen rounds of each, of a fifth of a second: a single round
      // swings by a third on a machine doing anything else, and a busy
      // moment of other work, which may last a second, fell on one side
      // only when the rounds were longer and fewer.
      const int rounds = 15;
      const std::string percentiles = home.root() + "/ab-percentiles.csv";
      const TLoadPair quiet = CompareLoads(ourUrl, refUrl, requests, rounds, percentiles);
      TLoadPair busy;
      size_t hogs = 0;
      {
        TCpuHogs spinning;
        hogs = spinning.count();
        busy = CompareLoads(ourUrl, refUrl, requests, rounds, percentiles);
      }
      PrintRow("show route quiet, 8 concurrent clients (ref: nginx, 8 workers)",
               quiet.ours.perSecond, quiet.ref.perSecond, "req/s", 0.8, true);
      PrintFigure("show route quiet p99", quiet.ours.p99, quiet.ref.p99, "ms");
      PrintRow("show route busy (" + std::to_string(hogs) + " spinning threads) (ref: nginx)",
               busy.ours.perSecond, busy.ref.perSecond, "req/s", 0.8, true);
      PrintRow("show route busy p99, 8 clients (ref: nginx)", busy.ours.p99, busy.ref.p99, "ms",
               1.5);
      failed += static_cast<int>(quiet.ours.failed + busy.ours.failed);
      const double refFailed = quiet.ref.failed + busy.ref.failed;
      if (refFailed != 0) {
        std::fprintf(stderr, "nginx failed %.0f requests or answered them otherwise\n", refFailed);
        ++wrong;
      }
    }
    if (nginx > 0) {
      kill(nginx, SIGQUIT);
      waitpid(nginx, nullptr, 0);
    }
  } else {
    std::fprintf(stderr, "no saved page to show\n");
    ++failed;
  }
  server->Stop(SIGTERM);
  if (failed != 0) std::printf("%d requests failed\n", failed);
  if (wrong != 0) std::printf("%d references did not answer what ours answers\n", wrong);
  return failed == 0 && wrong == 0 ? 0 : 2;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int bookmarks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
  return sorvane::Run(pages, bookmarks);
}
