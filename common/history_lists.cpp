/*
 * Keeps recent-entry lists in memory and moves them to and from the registry or a comma-separated
 * text. A list is filled by ReadData or SetData, changed by AddItem, which removes equal entries
 * before it inserts at the front, and then stored by WriteData or handed out as LineWrites. The
 * path variant replaces the comparing and reading steps, so a folder is one entry with or without
 * its trailing delimiter. The free functions at the end look up a row by id, build the fitting
 * class from it and run the read, add and store sequence on it.
 */
#include "common/history_lists.h"

#include <algorithm>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/json_data.h"
#include "common/registry.h"
#include "common/string_functions.h"

namespace sorvane {

namespace {

// A folder path without its trailing "/" (the root "/" stays).
std::u16string WithoutTrailingDelim(std::u16string_view path) {
  // One delimiter at most is removed, so "/a/" gives "/a" while "/a//" gives "/a/".
  if (path.size() > 1 && path.back() == kPathDelim) path.remove_suffix(1);
  return std::u16string(path);
}

// The digits are plain ASCII, so widening them one by one is exact; index 0 gives "Line0".
std::u16string LineName(int32_t index) {
  std::string digits = std::to_string(index);
  return u"Line" + std::u16string(digits.begin(), digits.end());
}

// The result is held by its base class; its virtual methods give path rows their own way of
// comparing and reading.
std::unique_ptr<TRegistryHistoryList> MakeList(const THistoryListData& row) {
  if (row.IsPath) return std::make_unique<TPathRegistryHistoryList>(row.max, row.name);
  return std::make_unique<TRegistryHistoryList>(row.max, row.name);
}

}  // namespace

THistoryList::THistoryList(int32_t AMaxCount) : max_count_(AMaxCount) {}

// The text is copied before anything is deleted, because AItem may be a view of an entry of this
// same list. With a maximum of 3, adding "b" to a, b, c gives b, a, c, and adding "d" after that
// gives d, b, a.
void THistoryList::AddItem(std::u16string_view AItem) {
  std::u16string item(TrimView(AItem));
  if (item.empty()) return;
  DeleteItem(item);
  items_.insert(items_.begin(), std::move(item));
  DeleteOverhead();
}

void THistoryList::DeleteItem(std::u16string_view AItem) {
  std::u16string item(TrimView(AItem));
  if (item.empty()) return;
  std::erase(items_, item);
}

void THistoryList::DeleteOverhead() {
  // A negative maximum counts as 0 and empties the list; cast directly to size_t it would become a
  // huge limit.
  size_t max = max_count_ > 0 ? size_t(max_count_) : 0;
  if (items_.size() > max) items_.resize(max);
}

TRegistryHistoryList::TRegistryHistoryList(int32_t AMaxCount, std::u16string_view AName)
    : THistoryList(AMaxCount), name_(AName) {}

std::u16string TRegistryHistoryList::KeyPath() const {
  return AppSetKeyPath(u"Parameters") + u"\\History\\" + name_;
}

// The loop is bounded by the maximum, so higher lines stay unread. Stored Line0 and Line2 become
// entries 0 and 1, and the next write numbers them without the gap.
void TRegistryHistoryList::ReadData() {
  Clear();
  TRegKey key;
  if (!RegOpenKeyStr(HKEY_CURRENT_USER, KeyPath(), false, key, TRegAccess::kRead)) return;
  for (int32_t i = 0; i < max_count_; ++i) {
    std::u16string line = RegGetStr(key, LineName(i), u"");
    if (!line.empty()) items_.push_back(std::move(line));
  }
  RegCloseKeyHandle(key);
}

void TRegistryHistoryList::LineWrites(std::vector<platform::RegistryWrite>& writes) const {
  const std::u16string path = KeyPath();
  int32_t count = std::min<int32_t>(Count(), std::max<int32_t>(max_count_, 0));
  for (int32_t i = 0; i < count; ++i) {
    platform::RegistryWrite write;
    write.key = path;
    write.name = LineName(i);
    write.value.type = platform::RegistryValueType::kString;
    write.value.text = items_[size_t(i)];
    writes.push_back(std::move(write));
  }
}

bool TRegistryHistoryList::WriteData() {
  // The new lines replace the old ones in one write, so that a reader in
  // another process always finds a whole list, and a failed write leaves
  // the stored one; lines that did not change are not written again.
  std::u16string path = KeyPath();
  // This snapshot is taken before the write; it serves both to find the lines that changed and to
  // find the leftovers to delete.
  std::vector<platform::RegistryNamedValue> old_values;
  platform::RegistryStore::Default().ListValues(HKEY_CURRENT_USER, path, &old_values);
  auto find_old = [&](std::u16string_view name) -> const platform::RegistryNamedValue* {
    for (const platform::RegistryNamedValue& value : old_values) {
      if (platform::CompareRegistryNames(name, value.name) == 0) return &value;
    }
    return nullptr;
  };
  std::vector<platform::RegistryWrite> lines;
  LineWrites(lines);
  std::vector<platform::RegistryWrite> changed;
  for (platform::RegistryWrite& line : lines) {
    const platform::RegistryNamedValue* old = find_old(line.name);
    // The type is compared too, so a value of the right name and text but another type is written
    // again as a string.
    if (!old || old->value.type != platform::RegistryValueType::kString ||
        old->value.text != line.value.text) {
      changed.push_back(std::move(line));
    }
  }
  TRegKey key;
  if (!RegOpenKeyStr(HKEY_CURRENT_USER, path, true, key, TRegAccess::kAllAccess)) return false;
  if (!platform::RegistryStore::Default().WriteValues(HKEY_CURRENT_USER, changed)) return false;
  const int32_t count = std::min<int32_t>(Count(), std::max<int32_t>(max_count_, 0));
  // Leftovers go only after the new lines are stored, since a failed write must leave the old list
  // whole. If Line0 to Line4 were stored and three entries remain, Line3 and Line4 are deleted
  // here, as is any value whose name is not one of the kept lines.
  for (const platform::RegistryNamedValue& value : old_values) {
    bool is_kept = false;
    for (int32_t i = 0; i < count && !is_kept; ++i) {
      is_kept = platform::CompareRegistryNames(LineName(i), value.name) == 0;
    }
    if (!is_kept) RegDeleteValueStr(HKEY_CURRENT_USER, path, value.name);
  }
  std::vector<std::u16string> subkeys;
  RegListSubKeys(HKEY_CURRENT_USER, path, subkeys);
  for (const std::u16string& subkey : subkeys) {
    RegDeleteKeyTree(HKEY_CURRENT_USER, path + u"\\" + subkey);
  }
  RegCloseKeyHandle(key);
  return true;
}

// The text a b,"c, d","e""f" gives the four entries a, b, c, d as one entry, and e"f. The maximum
// count is not applied here.
void TStringHistoryList::SetData(std::u16string_view text) {
  // The comma text of a string list: entries split at "," and at unquoted
  // blanks; a quoted entry keeps its blanks and commas, "" inside is one ".
  Clear();
  size_t pos = 0, n = text.size();
  auto skip_blanks = [&] {
    while (pos < n && text[pos] >= 1 && text[pos] <= u' ') ++pos;
  };
  skip_blanks();
  while (pos < n) {
    std::u16string entry;
    if (text[pos] == u'"') {
      ++pos;
      while (pos < n) {
        if (text[pos] == u'"') {
          if (pos + 1 < n && text[pos + 1] == u'"') {
            entry.push_back(u'"');
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        entry.push_back(text[pos++]);
      }
    } else {
      size_t start = pos;
      while (pos < n && text[pos] > u' ' && text[pos] != u',') ++pos;
      entry.assign(text.substr(start, pos - start));
    }
    items_.push_back(std::move(entry));
    skip_blanks();
    if (pos < n && text[pos] == u',') {
      // A comma that is the very last character stands for one more, empty entry: "a," gives "a"
      // and "".
      if (pos + 1 == n) items_.emplace_back();
      ++pos;
      skip_blanks();
    }
  }
}

std::u16string TStringHistoryList::GetData() const {
  std::u16string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out.push_back(u',');
    out += items_[i];
  }
  return out;
}

void TPathRegistryHistoryList::AddItem(std::u16string_view AItem) {
  // The second trim is needed because dropping the delimiter can expose a blank: "/a /" becomes
  // "/a " and then "/a".
  std::u16string item(TrimView(WithoutTrailingDelim(TrimView(AItem))));
  if (item.empty()) return;
  DeleteItem(item);
  items_.insert(items_.begin(), std::move(item));
  DeleteOverhead();
}

void TPathRegistryHistoryList::DeleteItem(std::u16string_view AItem) {
  // Paths on Linux are case-sensitive: only the trailing "/" is ignored.
  std::u16string item = WithoutTrailingDelim(TrimView(AItem));
  if (item.empty()) return;
  // Both sides are compared without the delimiter, so an entry held as "/a/" is removed by "/a" as
  // well.
  std::erase_if(items_,
                [&](const std::u16string& entry) { return WithoutTrailingDelim(entry) == item; });
}

void TPathRegistryHistoryList::ReadData() {
  TRegistryHistoryList::ReadData();
  for (std::u16string& entry : items_) entry = WithoutTrailingDelim(entry);
}

std::unique_ptr<TJSONData> GetHistoryListJSON(int32_t id) {
  auto array = std::make_unique<TJSONData>(jsArray);
  THistoryListData row = GetHistoryListData(id);
  // An empty name marks an id without a row, and the registry is then not touched.
  if (row.name.empty()) return array;
  std::unique_ptr<TRegistryHistoryList> list = MakeList(row);
  list->ReadData();
  for (const std::u16string& entry : list->Items()) array->AddWideStr(u"", entry);
  return array;
}

bool AddToHistoryList(int32_t id, std::u16string_view value) {
  THistoryListData row = GetHistoryListData(id);
  if (row.name.empty()) return true;
  std::unique_ptr<TRegistryHistoryList> list = MakeList(row);
  list->ReadData();
  list->AddItem(value);
  return list->WriteData();
}

void AddToHistoryListWrites(int32_t id, std::u16string_view value,
                            std::vector<platform::RegistryWrite>& writes) {
  THistoryListData row = GetHistoryListData(id);
  if (row.name.empty()) return;
  std::unique_ptr<TRegistryHistoryList> list = MakeList(row);
  list->ReadData();
  const std::vector<std::u16string> before = list->Items();
  list->AddItem(value);
  // Adding the entry that is already on top leaves the list equal to its earlier copy, so nothing
  // is appended to writes. Otherwise the lines of the whole list are appended, since an insertion
  // at the front renumbers the entries after it.
  if (list->Items() != before) list->LineWrites(writes);
}

}  // namespace sorvane
