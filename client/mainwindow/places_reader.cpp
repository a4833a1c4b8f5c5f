#include "client/mainwindow/places_reader.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/folders.h"

namespace sorvane::mainwindow {

namespace {

namespace fs = std::filesystem;

struct TCloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct TFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TDb = std::unique_ptr<sqlite3, TCloseDb>;
using TStatement = std::unique_ptr<sqlite3_stmt, TFinalize>;

// The roots Firefox shows, captioned as it names them.
struct TRoot {
  const char* Name;
  const char* Guid;
  const char16_t* Caption;
};
constexpr TRoot kRoots[] = {
    {"menu", "menu________", u"Bookmarks Menu"},
    {"toolbar", "toolbar_____", u"Bookmarks Toolbar"},
    {"unfiled", "unfiled_____", u"Other Bookmarks"},
};

struct TRow {
  long long Id = 0;
  int Type = 0;
  long long Fk = 0;
  std::string Title;
};

// Cuts at the bound without splitting a UTF-8 sequence.
std::u16string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  std::string_view bytes(reinterpret_cast<const char*>(text),
                         static_cast<size_t>(sqlite3_column_bytes(statement, column)));
  if (bytes.size() > kMaxBookmarkTextLength) {
    size_t cut = kMaxBookmarkTextLength;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    bytes = bytes.substr(0, cut);
  }
  return Utf8ToWide(bytes);
}

class TPlacesWalk {
 public:
  explicit TPlacesWalk(sqlite3* db) : db_(db) {}

  // The folder of each root, by the roots table of older databases, else
  // by the fixed guids of today's; the menu falls back to its folder 2. A
  // root nothing names is left out: a folder at another root's usual id
  // may be the user's own. Only a database that cannot be read at all ends
  // the walk.
  bool FindRoots(std::vector<std::optional<long long>>& ids) {
    ids.assign(std::size(kRoots), std::nullopt);
    bool named = false;
    if (!Named("SELECT folder_id FROM moz_bookmarks_roots WHERE root_name = ?1", false, ids, named))
      return false;
    if (!named && !Named("SELECT id FROM moz_bookmarks WHERE guid = ?1", true, ids, named))
      return false;
    if (!ids[0]) ids[0] = kPlacesMenuFolder;
    return true;
  }

  // Reads one folder into node; false once the database fails.
  bool ReadFolder(long long id, size_t depth, TBookmarkNode& node) {
    std::vector<TRow> rows;
    if (!Rows(id, rows)) return false;
    for (TRow& row : rows) {
      if (entries_ >= kMaxBookmarkEntries) return true;
      if (row.Type == 2) {
        ++entries_;
        TBookmarkNode folder = MakeBookmarkFolder(Utf8ToWide(row.Title));
        // A folder listed inside itself is shown once, never walked again.
        bool ok = true;
        if (depth < kMaxBookmarkDepth && visited_.insert(row.Id).second)
          ok = ReadFolder(row.Id, depth + 1, folder);
        node.Children.push_back(std::move(folder));
        if (!ok) return false;
      } else if (row.Type == 1) {
        std::u16string url;
        if (!Url(row.Fk, url)) return false;
        ++entries_;
        node.Children.push_back(MakeBookmark(Utf8ToWide(row.Title), std::move(url)));
      }
    }
    return true;
  }

  void Visit(long long id) { visited_.insert(id); }
  int LastError() const { return last_error_; }
  bool Locked() const {
    return last_error_ == SQLITE_BUSY || last_error_ == SQLITE_LOCKED ||
           last_error_ == SQLITE_CANTOPEN;
  }
  std::string Message() const { return sqlite3_errmsg(db_); }

 private:
  // Looks up each root through the query; named tells that the query's
  // table and column exist, so that what it lacks is really absent.
  bool Named(const char* sql, bool by_guid, std::vector<std::optional<long long>>& ids,
             bool& named) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
    TStatement statement(raw);
    if (rc != SQLITE_OK) return !Unreadable(rc);
    named = true;
    for (size_t i = 0; i < ids.size(); ++i) {
      sqlite3_reset(statement.get());
      const char* key = by_guid ? kRoots[i].Guid : kRoots[i].Name;
      sqlite3_bind_text(statement.get(), 1, key, -1, SQLITE_STATIC);
      rc = sqlite3_step(statement.get());
      if (rc == SQLITE_ROW && sqlite3_column_type(statement.get(), 0) == SQLITE_INTEGER)
        ids[i] = sqlite3_column_int64(statement.get(), 0);
      else if (rc != SQLITE_ROW && rc != SQLITE_DONE && Unreadable(rc))
        return false;
    }
    return true;
  }

  bool Unreadable(int rc) {
    int primary = rc & 0xFF;
    if (primary == SQLITE_ERROR) return false;  // no such table or column
    last_error_ = primary;
    return true;
  }

  bool Fail(int rc) {
    last_error_ = rc & 0xFF;
    return false;
  }

  bool Rows(long long parent, std::vector<TRow>& rows) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(
        db_, "SELECT id, type, fk, title FROM moz_bookmarks WHERE parent = ?1 ORDER BY position",
        -1, &raw, nullptr);
    TStatement statement(raw);
    if (rc != SQLITE_OK) return Fail(rc);
    sqlite3_bind_int64(statement.get(), 1, parent);
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
      if (sqlite3_column_type(statement.get(), 3) == SQLITE_NULL) continue;
      TRow row;
      row.Id = sqlite3_column_int64(statement.get(), 0);
      row.Type = sqlite3_column_int(statement.get(), 1);
      row.Fk = sqlite3_column_int64(statement.get(), 2);
      row.Title = WideToUtf8(ColumnText(statement.get(), 3));
      if (row.Title.empty()) continue;
      rows.push_back(std::move(row));
      if (rows.size() >= kMaxBookmarkEntries) break;
    }
    return rc == SQLITE_DONE || rc == SQLITE_ROW || Fail(rc);
  }

  bool Url(long long fk, std::u16string& url) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT url FROM moz_places WHERE id = ?1", -1, &raw, nullptr);
    TStatement statement(raw);
    if (rc != SQLITE_OK) return Fail(rc);
    sqlite3_bind_int64(statement.get(), 1, fk);
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) url = ColumnText(statement.get(), 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE || Fail(rc);
  }

  sqlite3* db_;
  std::set<long long> visited_;
  size_t entries_ = 0;
  int last_error_ = SQLITE_OK;
};

enum class TOutcome { Read, Locked, Failed };

TOutcome ReadOpened(const std::string& path, int flags, TBookmarkRead& read) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  TDb db(raw);
  if (rc != SQLITE_OK) {
    read.Error = "cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : "no memory");
    return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_CANTOPEN ? TOutcome::Locked
                                                                        : TOutcome::Failed;
  }
  TPlacesWalk walk(db.get());
  std::vector<std::optional<long long>> roots;
  bool ok = walk.FindRoots(roots);
  // A root is walked once even where another lists it; an empty one is
  // left out.
  for (const std::optional<long long>& id : roots)
    if (id) walk.Visit(*id);
  std::set<long long> walked;
  for (size_t i = 0; ok && i < roots.size(); ++i) {
    if (!roots[i] || !walked.insert(*roots[i]).second) continue;
    TBookmarkNode folder = MakeBookmarkFolder(kRoots[i].Caption);
    ok = walk.ReadFolder(*roots[i], 0, folder);
    if (!folder.Children.empty()) read.Root.Children.push_back(std::move(folder));
  }
  if (ok) return TOutcome::Read;
  read.Error = path + ": " + walk.Message();
  // Nothing was read yet from a locked database: its copy can be.
  return walk.Locked() && read.Root.Children.empty() ? TOutcome::Locked : TOutcome::Failed;
}

// The database and its write-ahead log copied into a private folder that
// is removed again afterwards.
class TPrivateCopy {
 public:
  explicit TPrivateCopy(const std::string& path) {
    std::error_code ec;
    std::string parent = platform::CacheFolder();
    if (parent.empty()) return;
    fs::create_directories(parent, ec);
    std::string pattern = parent + "/sorvane-places-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    std::string target = folder_ + "/places.sqlite";
    if (!fs::copy_file(path, target, ec)) return;
    if (fs::exists(path + "-wal", ec)) fs::copy_file(path + "-wal", target + "-wal", ec);
    copy_ = target;
  }
  ~TPrivateCopy() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  TPrivateCopy(const TPrivateCopy&) = delete;
  TPrivateCopy& operator=(const TPrivateCopy&) = delete;
  const std::string& path() const { return copy_; }

 private:
  std::string folder_;
  std::string copy_;
};

}  // namespace

TBookmarkRead ReadPlacesDatabase(const std::string& path) {
  TBookmarkRead read;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    read.Error = "no file " + path;
    LogTextA("Bookmarks: " + read.Error);
    return read;
  }
  TOutcome outcome = ReadOpened(path, SQLITE_OPEN_READONLY, read);
  if (outcome == TOutcome::Locked) {
    TPrivateCopy copy(path);
    read = TBookmarkRead();
    if (copy.path().empty()) {
      read.Error = "cannot copy the locked " + path;
    } else {
      // The copy is ours: opened for writing so that its log can be applied.
      ReadOpened(copy.path(), SQLITE_OPEN_READWRITE, read);
    }
  }
  if (!read.Error.empty()) LogTextA("Bookmarks: " + read.Error);
  return read;
}

}  // namespace sorvane::mainwindow
