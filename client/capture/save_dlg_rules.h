// The Save dialog's decisions, apart from its window: the names it
// proposes and checks on disk (Linux limits: a name of at most 255 bytes,
// a path shorter than 4096 bytes, both counted in UTF-8), the OK rules of
// its tabs, the icon mark of a list entry, the order of the page's
// elements, and which browser the save reads after the editor was opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/capture/page_parts.h"
#include "common/item_data.h"
#include "common/server_state.h"

namespace sorvane::capture {

// A file or folder name on Linux.
inline constexpr size_t kMaxNameBytes = 255;
// A path the system takes (PATH_MAX with its terminating zero).
inline constexpr size_t kMaxPathBytes = 4095;
// Room kept in a proposed name for the free-name counter (" (99)").
inline constexpr size_t kCounterBytes = 5;

// Bytes of text in UTF-8.
size_t Utf8Bytes(std::u16string_view text);
// The longest start of text of at most max_bytes UTF-8 bytes, never
// ending inside a character (nor between the halves of a surrogate pair).
std::u16string CutToUtf8Bytes(std::u16string_view text, size_t max_bytes);

// A typed location as a path: surrounding quotes and blanks trimmed, and
// blanks before a "/" removed.
std::u16string CleanLocation(std::u16string_view location);

// The file-name part the To-Disk tab proposes for a title: a valid file
// name without "#" and "%", cut so that with the counter and the format's
// extension (for HTML also the "_files" folder beside the page) it stays
// a Linux name. Without the extension.
std::u16string ExportNameOfTitle(std::u16string_view title, ArchType atype);

// The To-Disk tab's OK rule: a cleaned location of 3 characters or more
// with a folder and a file part, and a title.
bool DiskLocationUsable(std::u16string_view location, std::u16string_view title);
// The elements tab's OK rule.
bool ElementsTargetUsable(std::u16string_view folder, size_t chosen);
// A path the system refuses: its name part or the whole too long.
bool PathTooLong(std::u16string_view path);

// The icon-mark list: entry 0 the standard mark, 1..30 the marks and the
// months, 31 the custom icon.
inline constexpr int kMarkEntries = 32;
inline constexpr int kCustomMarkEntry = 31;
TIconMark MarkOfEntry(int entry);

// The element kinds of the page-elements tab, and their order there:
// videos, then flash, then images, each by area from large to small
// (unknown sizes count 0, equal areas keep the page's order); elements of
// no known kind are dropped.
using TElements = std::vector<std::shared_ptr<TImgObj>>;
TElements OrderElements(const TElements& found);

// The element filter's conditions and what it does with a match.
enum ApplyFlt : uint8_t { afAll, afImage, afFlash, afVideo };
enum FltType : uint8_t { ftAdd, ftSel, ftRem };
enum FltSzType : uint8_t { stAny, stEqual, stLess, stGreater };
struct TElementFilter {
  FltType flt = ftAdd;
  ApplyFlt FltApplyTo = afAll;
  bool FltByUrl = false;
  std::u16string FltUrl = u"*";
  bool FltBySizes = false;
  FltSzType FltWidthType = stAny, FltHeightType = stAny;
  int32_t FltWidth = 0, FltHeight = 0;
  bool FltUndef = false;  // elements of unknown size pass the size test
};
// Whether the element is chosen after the filter, given whether it was.
// "is less than" in both dimensions needs only one of them; otherwise
// both must hold; "is greater than" takes an equal size too.
bool FilteredChoice(const TElementFilter& filter, const TImgObj& element, bool checked);

// After the editor was opened the edited copy is saved, but only when the
// page was captured into it: after a failed capture the editor shows an
// empty page and the save reads the page's own browser.
inline bool SaveFromEditor(bool EditorWas, bool captured) {
  return EditorWas && captured;
}

}  // namespace sorvane::capture
