/*
 * Turns the archive's key=value record files into a linked tree of categories and pages, and into
 * the table that maps addresses to archive members. The loaders all start from ReadRecords and
 * fetch fields through Value, so a missing key reads as an empty string and a missing number as 0.
 * The tree is owned through unique_ptr and linked by raw pointers, which hold only as long as the
 * list keeps the categories. Addresses and folders are put together from the id texts along the
 * cat and parent links, and the finished tree decides how an ambiguous engine address is read
 * back.
 */
#include "viewer/archive_data.h"

#include <algorithm>
#include <functional>

#include "viewer/viewer_helpers.h"

namespace sorvane::viewer {

namespace {

// Lines of a record file: leading blanks, control characters and ">" are
// skipped, a line ends at CR or LF.
class TLineReader {
 public:
  explicit TLineReader(std::string_view text) : text_(text) {}
  // Blank lines are swallowed here, so they cannot separate records. pos_ is left on the CR or LF,
  // which the next call skips as a leading control character.
  bool Next(std::string_view& line) {
    while (pos_ < text_.size() &&
           (static_cast<unsigned char>(text_[pos_]) < '!' || text_[pos_] == '>')) {
      ++pos_;
    }
    if (pos_ >= text_.size()) return false;
    const size_t end = text_.find_first_of("\r\n", pos_);
    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    line = text_.substr(pos_, stop - pos_);
    pos_ = stop;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Text without leading digits gives 0, and so does a value above INT32_MAX such as 2147483648.
// Checking after each digit also keeps the 64-bit sum from overflowing.
int32_t IdValue(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;  // ids are decimal; anything after the digits is ignored
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(value);
}

std::string Value(const TRecord& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? std::string() : it->second;
}

// Clamps instead of wrapping: 70000 becomes 65535, where the cast alone would give 4464.
uint16_t Small(const std::string& text) {
  return static_cast<uint16_t>(std::min<int32_t>(IdValue(text), 0xFFFF));
}

}  // namespace

std::vector<TRecord> ReadRecords(std::string_view text, bool carry_over) {
  std::vector<TRecord> records;
  TLineReader lines(text);
  std::string_view line;
  TRecord current;
  bool in_record = false;
  while (lines.Next(line)) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      // in_record keeps a heading or several separator lines in a row from producing empty
      // records.
      if (in_record) records.push_back(current);
      if (!carry_over) current.clear();
      in_record = false;
      continue;
    }
    in_record = true;
    // Only the first "=" splits the line, so an address with "?x=1" stays whole. A key repeated
    // within a record keeps its last value.
    current[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  if (in_record) records.push_back(current);
  return records;
}

TPageC* TCatC::FindPage(int32_t page_id) const {
  for (const auto& page : pages) {
    if (page->id == page_id) return page.get();
  }
  return nullptr;
}

TCatC& TCatListC::Add(TCatC* parent, const TRecord& record) {
  auto cat = std::make_unique<TCatC>();
  cat->id_text = Value(record, "Id");
  cat->id = IdValue(cat->id_text);
  cat->title = Utf8ToUtf16(Value(record, "Title"));
  cat->parent = parent;
  // Taken before ownership moves into cats_ or extra_. Both hold unique_ptrs, so their growth
  // moves no category and the links stay valid.
  TCatC* raw = cat.get();
  // The first child of the parent, or the first top-level category.
  TCatC** first = parent ? &parent->first_child : &start_;
  if (*first == nullptr) {
    *first = raw;
  } else {
    TCatC* last = *first;
    while (last->next) last = last->next;
    last->next = raw;
    raw->prev = last;
  }
  // A repeated id keeps the first category of that id findable.
  if (!cats_.count(raw->id)) {
    cats_[raw->id] = std::move(cat);
  } else {
    // Still linked into the tree, so it must stay alive although Find and size() do not see it.
    extra_.push_back(std::move(cat));
  }
  return *raw;
}

void TCatListC::LoadCategories(std::string_view text) {
  const std::vector<TRecord> records = ReadRecords(text);
  // Levels nest: a deeper level goes under the category just added, a
  // shallower one returns to the matching ancestor.
  std::vector<std::pair<int32_t, TCatC*>> path;  // (level, category)
  for (const TRecord& record : records) {
    // With levels 1, 2, 2, 1 the second 2 replaces the first on the path and lands under the same
    // parent, and the last 1 empties the path and becomes top-level. Only the comparison counts: a
    // jump from 1 to 3 still makes a direct child.
    const int32_t level = IdValue(Value(record, "Level"));
    while (!path.empty() && path.back().first >= level) path.pop_back();
    TCatC* parent = path.empty() ? nullptr : path.back().second;
    TCatC& cat = Add(parent, record);
    path.emplace_back(level, &cat);
  }
}

// Appends without looking at pages_loaded, so a caller that wants the pages once has to check the
// flag first.
void TCatListC::LoadPages(TCatC& cat, std::string_view text) {
  cat.pages_loaded = true;
  // Each page stands alone: a page without a thumbnail must not show the
  // one of the page before.
  for (const TRecord& record : ReadRecords(text, false)) {
    auto page = std::make_unique<TPageC>();
    page->id_text = Value(record, "Id");
    page->id = IdValue(page->id_text);
    page->cat = &cat;
    page->title = Utf8ToUtf16(Value(record, "Title"));
    page->url = Utf8ToUtf16(Value(record, "URL"));
    page->date = Value(record, "Date");
    page->thumb = Value(record, "Thumb");
    page->thumb_height = Small(Value(record, "ih"));
    page->thumb_width = Small(Value(record, "iw"));
    // Both links between the neighbours need last_page as it was, so it moves on only after them.
    page->prev = cat.last_page;
    if (cat.last_page) cat.last_page->next = page.get();
    if (!cat.first_page) cat.first_page = page.get();
    cat.last_page = page.get();
    cat.pages.push_back(std::move(page));
  }
}

// Drops the earlier tree, so pointers into it become invalid. pages_loaded is set because the only
// page is made here and not read from a "pages.dat".
void TCatListC::MakeItemArchive() {
  cats_.clear();
  extra_.clear();
  start_ = nullptr;
  TCatC& cat = Add(nullptr, TRecord{{"Id", "1"}});
  cat.pages_loaded = true;
  auto page = std::make_unique<TPageC>();
  page->id = 1;
  page->id_text = "1";
  page->cat = &cat;
  page->at_root = true;
  cat.first_page = cat.last_page = page.get();
  cat.pages.push_back(std::move(page));
}

TCatC* TCatListC::Find(int32_t id) const {
  auto it = cats_.find(id);
  return it == cats_.end() ? nullptr : it->second.get();
}

std::string CatAddress(const TCatC& cat) {
  return "qdzq://" + cat.id_text + "/";
}

std::string PageAddress(const TPageC& page) {
  return "qdzq://" + page.cat->id_text + "." + page.id_text + "/";
}

std::string CatFolder(const TCatC& cat) {
  return (cat.parent ? CatFolder(*cat.parent) : std::string()) + "cat" + cat.id_text + "\\";
}

std::string PageFolder(const TPageC& page) {
  if (page.at_root) return {};
  return CatFolder(*page.cat) + "page" + page.id_text + "\\";
}

std::string WithoutScheme(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos) return std::string(address);
  if (address.substr(0, colon).find('/') != std::string_view::npos) return std::string(address);
  size_t at = colon + 1;
  while (at < address.size() && address[at] == '/') ++at;
  return std::string(address.substr(at));
}

std::string RestoreViewerAddress(std::string_view url, const TCatListC& cats) {
  constexpr std::string_view scheme = "qdzq://";
  if (url.substr(0, scheme.size()) != scheme) return std::string(url);
  const size_t end = std::min(url.find_first_of("/?#", scheme.size()), url.size());
  const std::string_view host = url.substr(scheme.size(), end - scheme.size());
  uint32_t parts[4];
  size_t count = 0;
  size_t at = 0;
  while (count < 4 && at < host.size()) {
    uint32_t value = 0;
    size_t digits = 0;
    while (at < host.size() && host[at] >= '0' && host[at] <= '9' && digits < 4) {
      value = value * 10 + static_cast<uint32_t>(host[at++] - '0');
      ++digits;
    }
    // At most four digits are read, so value cannot overflow. An empty part, as in "1..2", or one
    // above 255 means this is no rewritten host.
    if (digits == 0 || value > 255) return std::string(url);
    parts[count++] = value;
    // A dot is consumed only while a part may follow it: "1.2.3.4." stops on its last dot and
    // fails the check below, just as "1.2.3.4.5" does.
    if (at < host.size() && host[at] == '.' && count < 4)
      ++at;
    else
      break;
  }
  if (count != 4 || at != host.size()) return std::string(url);
  const uint32_t whole = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
  // Category ids stay below 2^24 in practice, so a first part of 0 is a
  // category and any other the category of a page.
  std::string restored;
  if (parts[0] == 0 || (whole <= INT32_MAX && cats.Find(static_cast<int32_t>(whole)) &&
                        !cats.Find(static_cast<int32_t>(parts[0])))) {
    restored = std::to_string(whole);
  } else {
    restored = std::to_string(parts[0]) + "." + std::to_string(whole & 0xFFFFFF);
  }
  return std::string(scheme) + restored + std::string(url.substr(end));
}

std::string BaseFolderAddress(std::string_view url) {
  std::string base(url.substr(0, url.find_first_of("?#")));
  const size_t scheme = base.find("://");
  const size_t floor = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos && slash >= floor) base.resize(slash + 1);
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

void TViewTable::LoadPageFiles(const TPageC& page, std::string_view files_dat,
                               const std::string& folder) {
  entries.clear();
  fuzzy_last.clear();
  fuzzy_repeats = 0;
  // Each record stands alone here: a file without a type has none.
  const std::vector<TRecord> records = ReadRecords(files_dat, false);
  auto address = [](const TRecord& r) {
    std::string url = Value(r, "WURL");
    return url.empty() ? Value(r, "URL") : url;
  };
  // Cleared first so that a file without records leaves nothing of the page shown before;
  // base_folder then becomes "/".
  main_url.clear();
  main_member.clear();
  main_mime.clear();
  if (!records.empty()) {
    // The first record is the page itself. Its address keeps scheme, query and fragment, and it
    // gets no place in entries.
    main_url = address(records.front());
    main_member = folder + Value(records.front(), "FName");
    main_mime = Value(records.front(), "Mime");
  }
  base_folder = BaseFolderAddress(main_url);
  root = WithoutScheme(PageAddress(page));
  for (size_t i = 1; i < records.size(); ++i) {
    const std::string url = address(records[i]);
    if (url.empty()) continue;
    entries.push_back(
        {WithoutScheme(url), folder + Value(records[i], "FName"), Value(records[i], "Mime")});
  }
}

}  // namespace sorvane::viewer
