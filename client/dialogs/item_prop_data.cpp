/*
 * Maps icon marks to list rows and back, pairs list entries with the content files behind them,
 * and compares and writes the edited metadata. ListElements gives each entry the index of its
 * file; DeleteElements relies on that index and then corrects it, so both must work on the same
 * data. NothingChanged and ApplyEdits replace the title's line breaks in the same way, so the
 * title compared is the title stored.
 */
#include "client/dialogs/item_prop_data.h"

#include <algorithm>

#include "common/string_functions.h"

namespace sorvane::client {

// A mark from 2 to 31 becomes the entry one lower, so mark 5 gives entry 4; a value outside the
// list falls back to entry 0.
int MarkToEntry(TIconMark mark, bool HasCustomIcon) {
  if (mark == mkCustom) return HasCustomIcon ? kCustomMarkEntry : 0;
  if (mark == mkStandard) return 0;
  const int entry = static_cast<int>(mark) - 1;
  return entry > 0 && entry < kCustomMarkEntry ? entry : 0;
}

TIconMark EntryToMark(int entry) {
  if (entry == kCustomMarkEntry) return mkCustom;
  if (entry <= 0 || entry > kCustomMarkEntry) return mkStandard;
  return static_cast<TIconMark>(entry + 1);
}

namespace {

std::u16string Caption(const std::u16string& url) {
  if (!StartsWith(AsciiLower(url), u"file:")) return url;
  size_t at = 5;
  while (at < url.size() && url[at] == u'/') ++at;
  return u"/" + url.substr(at);
}

}  // namespace

std::vector<TElementEntry> ListElements(const TItemData& data,
                                        const std::function<bool(const std::u16string&)>& CanTake) {
  std::vector<TElementEntry> entries;
  const auto add = [&](const std::u16string& url, int file) {
    if (CanTake(url)) entries.push_back({url, Caption(url), file});
  };
  add(data.content.MainFile.url, -1);
  // The index counts refused files too: if file 1 of three cannot be taken, the entries carry -1,
  // 0 and 2.
  for (size_t i = 0; i < data.content.files.size(); ++i)
    add(data.content.files[i].url, static_cast<int>(i));
  return entries;
}

bool DeleteElements(TItemData& data, std::vector<TElementEntry>& entries,
                    std::vector<int> selected) {
  std::sort(selected.begin(), selected.end());
  // A row given twice would otherwise erase two files.
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  std::vector<int> files;
  std::vector<int> rows;
  for (int row : selected) {
    if (row < 0 || row >= static_cast<int>(entries.size())) continue;
    if (entries[row].file < 0) continue;
    rows.push_back(row);
    files.push_back(entries[row].file);
  }
  if (rows.empty()) return false;
  // From the back, so the indexes still to remove keep their places.
  std::sort(files.rbegin(), files.rend());
  for (int file : files)
    if (file < static_cast<int>(data.content.files.size()))
      data.content.files.erase(data.content.files.begin() + file);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) entries.erase(entries.begin() + *row);
  // The entries after a removed file now stand for the file before.
  for (TElementEntry& entry : entries) {
    // With files 1 and 2 removed, an entry for file 4 has two before it and becomes 2.
    const int before = static_cast<int>(
        std::count_if(files.begin(), files.end(), [&](int file) { return file < entry.file; }));
    if (entry.file >= 0) entry.file -= before;
  }
  return true;
}

bool NothingChanged(const TItemMetaData& fetched, int FetchedEntry, const TItemPropEdits& edits) {
  if (edits.IconChanged || edits.IsDeleted || edits.NewThumbnail) return false;
  return edits.MarkEntry == FetchedEntry && LineBreaksToSpaces(edits.title) == fetched.title &&
         edits.comment == fetched.comment && edits.KeyWords == fetched.KeyWords;
}

void ApplyEdits(TItemMetaData& meta, const TItemPropEdits& edits) {
  meta.title = LineBreaksToSpaces(edits.title);
  meta.comment = edits.comment;
  meta.KeyWords = edits.KeyWords;
  meta.IconMark = EntryToMark(edits.MarkEntry);
}

std::u16string RefreshRefusedText(const std::string& result) {
  return u"The changes could not be saved (the server answered \"" + Utf8ToWide(result) + u"\").";
}

}  // namespace sorvane::client
