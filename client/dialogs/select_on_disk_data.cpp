/*
 * Holds the picker's tree of folders and files and does the path and filter text work around it.
 * Fill builds the tree from a server reply, Differs tells whether a newer reply would change a
 * level, and WalkPickerPath follows a path down through it. Each list owns its entries, and the
 * entries point back to their list, which is how full paths are found.
 */
#include "client/dialogs/select_on_disk_data.h"

#include "common/json_data.h"

namespace sorvane::client {

// Entries are held by unique_ptr, so the returned pointer stays valid while the list grows; Clear
// or a new Fill ends it. The entry stores this list's address, so the list must stay where it is.
TFolderData* TFolders::NewFolder(std::u16string name, bool has_children) {
  items_.push_back(std::make_unique<TFolderData>(this, std::move(name), has_children));
  return items_.back().get();
}

void TFolders::Fill(const TJSONData* list) {
  Clear();
  if (!list) return;
  for (int32_t i = 0; i < list->count(); ++i) {
    const TJSONData* entry = list->GetObject(i);
    if (!entry) continue;
    TFolderData* folder = NewFolder(entry->GetWideStr(u"title"), entry->GetBoolean(u"isChild"));
    if (const TJSONData* children = entry->GetObject(u"children"))
      folder->ChildFolders.Fill(children);
  }
}

// Compares by position, so the same folders in another order count as different. Only this level
// is checked, not the children.
bool TFolders::Differs(const TJSONData* list) const {
  const int32_t n = list ? list->count() : 0;
  if (static_cast<size_t>(n) != items_.size()) return true;
  for (int32_t i = 0; i < n; ++i) {
    const TJSONData* entry = list->GetObject(i);
    if (!entry || entry->GetWideStr(u"title") != items_[i]->fname ||
        entry->GetBoolean(u"isChild") != items_[i]->IsChildFolder)
      return true;
  }
  return false;
}

TFolderData* TFolders::Find(std::u16string_view name) const {
  for (const auto& folder : items_)
    if (folder->fname == name) return folder.get();
  return nullptr;
}

TFileData* TFiles::NewFile(std::u16string name) {
  items_.push_back(std::make_unique<TFileData>(this, std::move(name)));
  return items_.back().get();
}

void TFiles::Fill(const TJSONData* list) {
  Clear();
  if (!list) return;
  for (int32_t i = 0; i < list->count(); ++i)
    if (const TJSONData* entry = list->GetObject(i)) NewFile(entry->GetWideStr(u"title"));
}

// Climbs through the owning lists up to a folder without a parent, then joins the names on the way
// back: "/", "home" and "a" give "/home/a".
std::u16string TFolderData::FullFname() const {
  const TFolderData* parent = ParentList ? ParentList->parent : nullptr;
  return parent ? JoinPickerPath(parent->FullFname(), fname) : fname;
}

std::u16string TFileData::FullFname() const {
  const TFolderData* folder = ParentList ? ParentList->parent : nullptr;
  return folder ? JoinPickerPath(folder->FullFname(), fname) : fname;
}

std::u16string JoinPickerPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || path.back() != u'/') path += u'/';
  return path + std::u16string(name);
}

std::vector<std::u16string> SplitPickerPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  if (path.empty() || path.front() != u'/') return parts;
  parts.emplace_back(u"/");
  size_t start = 1;
  while (start < path.size()) {
    size_t end = path.find(u'/', start);
    if (end == std::u16string_view::npos) end = path.size();
    // Empty parts are skipped, so doubled and trailing slashes add no names: "/home//a/" gives the
    // same parts as "/home/a".
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The "/" part is itself looked up in the top list, and the next parts in the child folders of the
// last match. A result shorter than the split path means the rest was not found.
std::vector<TFolderData*> WalkPickerPath(const TFolders& top, std::u16string_view path) {
  std::vector<TFolderData*> walked;
  const TFolders* level = &top;
  for (const std::u16string& part : SplitPickerPath(path)) {
    TFolderData* found = level ? level->Find(part) : nullptr;
    if (!found) break;
    walked.push_back(found);
    level = &found->ChildFolders;
  }
  return walked;
}

std::vector<TFilterEntry> ParseFileFilter(std::u16string_view filter) {
  std::vector<TFilterEntry> entries;
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start < filter.size()) {
    size_t end = filter.find(u'|', start);
    if (end == std::u16string_view::npos) end = filter.size();
    parts.emplace_back(filter.substr(start, end - start));
    start = end + 1;
  }
  // Parts are taken in pairs, so a description left without a mask at the end is dropped, as is a
  // pair whose mask is empty.
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i + 1].empty()) entries.push_back({parts[i], parts[i + 1]});
  return entries;
}

// Leading stars and blanks are cut from each part: "*.ico; *.png" gives ".ico;.png". A mask of
// just "*" leaves nothing and falls back to ".*".
std::u16string MaskToFileExts(std::u16string_view mask) {
  std::u16string exts;
  size_t start = 0;
  while (start <= mask.size()) {
    size_t end = mask.find(u';', start);
    if (end == std::u16string_view::npos) end = mask.size();
    std::u16string_view part = mask.substr(start, end - start);
    while (!part.empty() && (part.front() == u'*' || part.front() == u' ')) part.remove_prefix(1);
    if (!part.empty()) exts += (exts.empty() ? u"" : u";") + std::u16string(part);
    start = end + 1;
  }
  return exts.empty() ? u".*" : exts;
}

std::u16string WithoutTrailingSlash(std::u16string_view path) {
  std::u16string result(path);
  while (result.size() > 1 && result.back() == u'/') result.pop_back();
  return result;
}

std::u16string NearestExistingFolder(std::u16string_view path,
                                     const std::function<bool(std::u16string_view)>& IsFolder) {
  if (path.empty() || path.front() != u'/') return {};
  std::u16string folder = WithoutTrailingSlash(path);
  // Cuts one name per round: for "/a/b/c" with only "/a" present it tries "/a/b/c", "/a/b" and
  // "/a". The root ends the loop without being asked about, so an absolute path always gives a
  // result.
  while (folder.size() > 1 && !IsFolder(folder)) {
    const size_t slash = folder.rfind(u'/');
    folder = slash == 0 ? u"/" : folder.substr(0, slash);
  }
  return folder;
}

}  // namespace sorvane::client
