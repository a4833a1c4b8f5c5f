// The decisions of the item properties dialog, free of any toolkit: the
// icon list's entries and marks, the elements list (each entry keeps the
// content file it stands for, so deleting entries listed after one that
// could not be taken removes exactly their files), what OK sends and how
// the server's answer is told.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/item_data.h"

namespace sorvane::client {

// The icon list: entry 0 the standard mark, 1-30 the marks 2-31, 31 the
// custom icon.
inline constexpr int kCustomMarkEntry = 31;
inline constexpr int kMarkEntryCount = 32;
// A custom mark without an icon shows as the standard one.
int MarkToEntry(TIconMark mark, bool HasCustomIcon);
TIconMark EntryToMark(int entry);

// One entry of the elements list.
struct TElementEntry {
  std::u16string url;
  // The address, or the local path of a "file:" address.
  std::u16string caption;
  // The content file: -1 the main file, else its index in content.files.
  int file = -1;
};

// The main file and then the other files, each that can be taken.
std::vector<TElementEntry> ListElements(const TItemData& data,
                                        const std::function<bool(const std::u16string&)>& CanTake);

// Removes the selected entries (indexes into entries) and their own files
// from data; the main file is never removed. True when anything went.
bool DeleteElements(TItemData& data, std::vector<TElementEntry>& entries,
                    std::vector<int> selected);

// What the dialog shows and the user changed.
struct TItemPropEdits {
  std::u16string title;  // as typed, line breaks and all
  std::u16string comment;
  std::u16string KeyWords;
  int MarkEntry = 0;
  bool IconChanged = false;
  bool IsDeleted = false;
  bool NewThumbnail = false;
};

// Nothing to send: no icon chosen, no thumbnail, nothing deleted and the
// texts and the icon entry as first shown.
bool NothingChanged(const TItemMetaData& fetched, int FetchedEntry, const TItemPropEdits& edits);
// The metadata written into the record: the title's line breaks become
// blanks.
void ApplyEdits(TItemMetaData& meta, const TItemPropEdits& edits);

// The words shown when the server refused the change (its result text).
std::u16string RefreshRefusedText(const std::string& result);

}  // namespace sorvane::client
