/*
 * Works out what the Save dialog may propose and accept, keeping no state of its own. Text is
 * UTF-16 while disk limits count UTF-8 bytes, so one character walker serves both the counting and
 * the cutting. The location checks clean the typed text themselves and hand nothing back, so a
 * caller has to clean it again before using it as a path.
 */
#include "client/capture/save_dlg_rules.h"

#include <algorithm>

#include "client/dialogs/autosave_black_list.h"
#include "common/file_functions.h"
#include "common/string_functions.h"

namespace sorvane::capture {

namespace {

// UTF-8 bytes of the character starting at text[at], and its UTF-16 length.
size_t CharBytes(std::u16string_view text, size_t at, size_t& units) {
  const char16_t ch = text[at];
  units = 1;
  if (ch < 0x80) return 1;
  if (ch < 0x800) return 2;
  // The bounds test comes before the look at the next unit, so a text ending in a high half isn't
  // read past its end.
  const bool pair = ch >= 0xD800 && ch <= 0xDBFF && at + 1 < text.size() &&
                    text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
  if (pair) {
    units = 2;
    return 4;
  }
  return 3;  // a lone surrogate is written as the replacement character
}

bool IsBlank(char16_t ch) {
  return ch == u' ' || ch == u'\t';
}

}  // namespace

size_t Utf8Bytes(std::u16string_view text) {
  size_t bytes = 0, units = 0;
  // Steps by the units just reported: "aé" plus one emoji is 1 + 2 + 4 = 7 bytes over 4 units.
  for (size_t at = 0; at < text.size(); at += units) bytes += CharBytes(text, at, units);
  return bytes;
}

std::u16string CutToUtf8Bytes(std::u16string_view text, size_t max_bytes) {
  size_t bytes = 0, units = 0, at = 0;
  for (; at < text.size(); at += units) {
    const size_t more = CharBytes(text, at, units);
    if (bytes + more > max_bytes) break;
    bytes += more;
  }
  return std::u16string(text.substr(0, at));
}

std::u16string CleanLocation(std::u16string_view location) {
  std::u16string path(TrimView(location));
  while (!path.empty() && (path.front() == u'"' || path.front() == u'\'')) path.erase(0, 1);
  while (!path.empty() && (path.back() == u'"' || path.back() == u'\'')) path.pop_back();
  std::u16string clean;
  for (char16_t ch : path) {
    if (ch == u'/')
      while (!clean.empty() && IsBlank(clean.back())) clean.pop_back();
    clean += ch;
  }
  // Removing the quotes can bare blanks that stood inside them, hence a second trim.
  return std::u16string(TrimView(clean));
}

std::u16string ExportNameOfTitle(std::u16string_view title, ArchType atype) {
  const std::u16string name = DeleteHashAndPercent(MakeValidFileName(TrimView(title)));
  // An HTML export writes the page and a folder "<name>_files" beside it.
  const size_t suffix = atype == atHTML ? std::max<size_t>(Utf8Bytes(ArcTypeToExt(atype)), 6)
                                        : Utf8Bytes(ArcTypeToExt(atype));
  // With a 6-byte suffix 255 - 6 - 5 = 244 bytes remain. The cut can leave a blank at the end, so
  // the name is trimmed again.
  return std::u16string(TrimView(CutToUtf8Bytes(name, kMaxNameBytes - suffix - kCounterBytes)));
}

bool DiskLocationUsable(std::u16string_view location, std::u16string_view title) {
  const std::u16string path = CleanLocation(location);
  return path.size() >= 3 && !FolderOf(path).empty() && !FileNameOf(path).empty() &&
         !TrimView(title).empty();
}

bool ElementsTargetUsable(std::u16string_view folder, size_t chosen) {
  return chosen > 0 && CleanLocation(folder).size() > 2;
}

bool PathTooLong(std::u16string_view path) {
  if (Utf8Bytes(path) >= kMaxPathBytes) return true;
  // Parts are measured in bytes: 128 letters "é" make 256 and fail.
  for (const std::u16string& part : SplitPathParts(path))
    if (Utf8Bytes(part) > kMaxNameBytes) return true;
  return false;
}

TIconMark MarkOfEntry(int entry) {
  if (entry <= 0) return mkStandard;
  if (entry >= kCustomMarkEntry) return mkCustom;
  // Entry 1 gives enum value 2 and entry 30 gives 31, so the enum's numbering has to keep to this
  // shift.
  return static_cast<TIconMark>(entry + 1);
}

TElements OrderElements(const TElements& found) {
  if (found.size() < 2) return found;
  TElements ordered;
  // A null entry or another kind matches none of these passes and drops out.
  for (ContType kind : {ctVideo, ctFlash, ctImage}) {
    TElements group;
    for (const std::shared_ptr<TImgObj>& element : found)
      if (element && element->ctype == kind) group.push_back(element);
    std::stable_sort(group.begin(), group.end(),
                     [](const std::shared_ptr<TImgObj>& a, const std::shared_ptr<TImgObj>& b) {
                       return a->Area() > b->Area();
                     });
    ordered.insert(ordered.end(), group.begin(), group.end());
  }
  return ordered;
}

namespace {

bool SizeTest(FltSzType type, int32_t element, int32_t wanted) {
  switch (type) {
    case stEqual:
      return element == wanted;
    case stLess:
      return element < wanted;
    case stGreater:
      return element >= wanted;
    default:
      return true;
  }
}

bool KindPasses(ApplyFlt kind, ContType type) {
  switch (kind) {
    case afImage:
      return type == ctImage;
    case afFlash:
      return type == ctFlash;
    case afVideo:
      return type == ctVideo;
    default:
      return true;
  }
}

}  // namespace

bool FilteredChoice(const TElementFilter& filter, const TImgObj& element, bool checked) {
  // An element of another kind keeps its tick, except under ftSel, which builds the choice afresh
  // and clears it.
  if (!KindPasses(filter.FltApplyTo, element.ctype)) return filter.flt == ftSel ? false : checked;
  bool match = true;
  if (filter.FltByUrl) match = client::UrlMatchesMask(element.url, filter.FltUrl);
  if (filter.FltBySizes) {
    bool sizes = filter.FltUndef;
    if (element.isdims) {
      const bool width = SizeTest(filter.FltWidthType, element.width, filter.FltWidth);
      const bool height = SizeTest(filter.FltHeightType, element.height, filter.FltHeight);
      // With both limits "less than 100" an 80 x 300 element passes on its width. With stLess
      // beside stAny both tests must hold, and stAny does.
      sizes = filter.FltWidthType == stLess && filter.FltHeightType == stLess ? width || height
                                                                              : width && height;
    }
    match = match && sizes;
  }
  switch (filter.flt) {
    case ftAdd:
      return match || checked;
    case ftSel:
      return match;
    default:
      return !match && checked;
  }
}

}  // namespace sorvane::capture
