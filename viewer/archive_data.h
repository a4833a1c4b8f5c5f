// What the viewer reads from its archive: the record files "cats.dat",
// "pages.dat" and "files.dat", the tree of categories and pages built from
// them, their "qdzq:" addresses, and the view table that tells the request
// handlers which member answers which address while something is shown.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/zip_reader.h"

namespace sorvane::viewer {

// One record: its key=value lines (keys exact and case-sensitive).
using TRecord = std::map<std::string, std::string>;

// Reads the records of a record file: runs of lines holding "=", separated by
// any line without one. With carry_over a record lacking a key keeps the
// value of the record before (as the exporter's readers always have).
std::vector<TRecord> ReadRecords(std::string_view text, bool carry_over = true);

class TCatC;
class TCatListC;

class TPageC {
 public:
  int32_t id = 0;
  std::string id_text;
  TCatC* cat = nullptr;
  TPageC* next = nullptr;
  TPageC* prev = nullptr;
  std::u16string title;
  std::u16string url;
  std::string date;
  std::string thumb;
  uint16_t thumb_height = 0;
  uint16_t thumb_width = 0;
  bool at_root = false;  // the single page of an item archive
};

class TCatC {
 public:
  int32_t id = 0;
  std::string id_text;
  std::u16string title;
  TCatC* parent = nullptr;
  TCatC* first_child = nullptr;
  TCatC* next = nullptr;
  TCatC* prev = nullptr;
  TPageC* first_page = nullptr;
  TPageC* last_page = nullptr;
  bool pages_loaded = false;
  std::vector<std::unique_ptr<TPageC>> pages;  // owned, in file order

  TPageC* FindPage(int32_t page_id) const;
};

// Every category of the archive by id; the first top-level one is where the
// viewer starts.
class TCatListC {
 public:
  // Builds the tree from "cats.dat" (levels nest the categories).
  void LoadCategories(std::string_view text);
  // Adds the pages of a "pages.dat" to cat and marks its pages loaded.
  static void LoadPages(TCatC& cat, std::string_view text);
  // The single category "1" with its single page "1" of an item archive.
  void MakeItemArchive();
  TCatC* Find(int32_t id) const;
  TCatC* start() const { return start_; }
  size_t size() const { return cats_.size(); }

 private:
  TCatC& Add(TCatC* parent, const TRecord& record);

  std::map<int32_t, std::unique_ptr<TCatC>> cats_;
  std::vector<std::unique_ptr<TCatC>> extra_;  // repeated ids
  TCatC* start_ = nullptr;
};

std::string CatAddress(const TCatC& cat);
std::string PageAddress(const TPageC& page);
std::string CatFolder(const TCatC& cat);
// Empty for a page whose files lie at the archive root.
std::string PageFolder(const TPageC& page);
inline constexpr char kLogoAddress[] = "qdzq://qdzq/zq-logo.gif";
inline constexpr char kFolderAddress[] = "qdzq://qdzq/folder.gif";

// The address after its scheme and leading "/"; a text whose part before
// the first ":" holds a "/" has no scheme and stays as it is.
std::string WithoutScheme(std::string_view address);

// The viewer address an engine address stands for. The engine's address
// type reads a host of digits and dots as an IPv4 address and rewrites it
// ("qdzq://11/" becomes "qdzq://0.0.0.11/", "qdzq://11.5/" becomes
// "qdzq://11.0.0.5/"); this gives back the category or page form. Other
// addresses are returned as they are.
std::string RestoreViewerAddress(std::string_view url, const TCatListC& cats);

// What a viewer address names: a category, a page of it, or nothing.
struct TViewerTarget {
  TCatC* cat = nullptr;
  TPageC* page = nullptr;
};
// Loads the category's pages through load_pages when a page is named.
template <typename LoadPagesFn>
TViewerTarget ParseViewerAddress(const TCatListC& cats, std::string_view address,
                                 LoadPagesFn load_pages);

// The view table: read by the request handlers, written when a page or a
// category is shown.
class TViewTable {
 public:
  struct TEntry {
    std::string address;  // without scheme
    std::string member;
    std::string mime;
  };

  mutable std::shared_mutex lock;
  bool archive_shown = false;
  bool cat_shown = false;
  bool page_shown = false;
  std::string root;
  std::string main_url;
  std::string main_member;
  std::string main_mime;
  std::string base_folder;
  std::string index_page;  // UTF-8
  std::vector<TEntry> entries;
  // The fuzzy matches' repeat memory, shared by every handler; guarded by
  // its own lock, as handlers change it while holding only the read lock.
  std::mutex fuzzy_lock;
  std::string fuzzy_last;
  int fuzzy_repeats = 0;

  // Fills the table for page from its "files.dat" (members under folder);
  // the caller holds the write lock.
  void LoadPageFiles(const TPageC& page, std::string_view files_dat, const std::string& folder);
};

// The folder address of a page's main address (no query or fragment, cut
// after its last "/" or "\" behind "://", ending in "/").
std::string BaseFolderAddress(std::string_view url);

// --- template ---

template <typename LoadPagesFn>
TViewerTarget ParseViewerAddress(const TCatListC& cats, std::string_view address,
                                 LoadPagesFn load_pages) {
  TViewerTarget target;
  constexpr std::string_view scheme = "qdzq://";
  if (address.size() < scheme.size()) return target;
  size_t at = scheme.size();
  int64_t cat_id = 0;
  const size_t digits = at;
  while (at < address.size() && address[at] >= '0' && address[at] <= '9' && cat_id < INT32_MAX) {
    cat_id = cat_id * 10 + (address[at++] - '0');
  }
  if (at == digits || cat_id > INT32_MAX) return target;
  TCatC* cat = cats.Find(static_cast<int32_t>(cat_id));
  if (!cat) return target;
  if (at >= address.size() || address[at] != '.') {
    target.cat = cat;
    return target;
  }
  load_pages(*cat);
  ++at;
  int64_t page_id = 0;
  const size_t page_digits = at;
  while (at < address.size() && address[at] >= '0' && address[at] <= '9' && page_id < INT32_MAX) {
    page_id = page_id * 10 + (address[at++] - '0');
  }
  if (at == page_digits || page_id > INT32_MAX) return target;
  TPageC* page = cat->FindPage(static_cast<int32_t>(page_id));
  if (!page) return target;
  target.cat = cat;
  target.page = page;
  return target;
}

}  // namespace sorvane::viewer
