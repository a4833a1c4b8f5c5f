// The find dialog's decisions: when Find may be pressed, the search object
// sent with startfind, the scope a search starts with, and the icon-mark
// entries of the mark list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/date_helpers.h"
#include "common/json_data.h"

namespace sorvane::client {

class TCat;

struct TFindOptions {
  std::u16string KeyWords;  // trimmed
  bool AllKeys = false, CaseSens = false, WholeWords = false;
  bool InContent = true, InHTML = false, InURLs = true, InCaptions = true, InComments = true;
  bool OnlyIcon = false;
  int32_t IconMark = 1;  // the TIconMark number, used with OnlyIcon
  int32_t CatId = 0;     // 0: all folders
  std::optional<TDateTime> DateFrom, DateTo;
};

// Words with at least one place to look in, or a mark to look for.
bool FindEnabled(const TFindOptions& o);
// "Search inside HTML tags" applies only to page contents.
inline bool FindHTMLEnabled(const TFindOptions& o) {
  return o.InContent;
}
// The startfind parameters (without the client id).
std::unique_ptr<TJSONData> FindQuery(const TFindOptions& o);

// What a search asked from a folder of the side bar looks in: the folder
// itself, all folders (none or the root), or nothing chosen (the search
// results themselves: the dialog keeps its stored choice).
struct TFindScope {
  TCat* FromCat = nullptr;
  bool FindAll = false;
};
TFindScope FindScopeOf(TCat* cat);

// The mark list holds 31 entries: entry i stands for icon mark i + 1.
constexpr int32_t kFindMarkEntries = 31;
int32_t MarkOfEntry(int32_t entry);
// The entry of a stored mark (1 .. 31); 0 for anything else.
int32_t EntryOfMark(int32_t mark);

}  // namespace sorvane::client
