/*
 * Works out choices, masks, list rows and message texts from plain strings, flags and vectors,
 * without touching a widget. Apart from two constant button tables nothing is kept between calls,
 * so the functions can be called in any order. Some results feed others: a button table goes into
 * ChmMask, and the captions returned by SaveEveryPage go into SaveFailureText.
 */
#include "client/dialogs/options_rules.h"

#include <algorithm>

#include "common/string_functions.h"

namespace sorvane::client::options_rules {

// Built on the first call and never changed, so the returned reference stays valid. The row order
// matters to callers of ChmMask, which pairs flags with rows by position.
const std::vector<TChmButton>& ChmMultiButtons() {
  static const std::vector<TChmButton> buttons = {
      {"cbMultiBack", "Back", 0x4},        {"cbMultiForward", "Forward", 0x8},
      {"cbMultiHome", "Home", 0x40},       {"cbMultiStop", "Stop", 0x10},
      {"cbMultiRefresh", "Refresh", 0x20}, {"cbMultiFont", "Font", 0x100000},
      {"cbMultiPrint", "Print", 0x2000},   {"cbMultiOptions", "Options", 0x1000},
      {"cbMultiExpand", "Expand", 0x2},    {"cbMultiSync", "Sync", 0x800}};
  return buttons;
}

const std::vector<TChmButton>& ChmOneButtons() {
  static const std::vector<TChmButton> buttons = {
      {"cbOneBack", "Back", 0x4},        {"cbOneForward", "Forward", 0x8},
      {"cbOneHome", "Home", 0x40},       {"cbOneStop", "Stop", 0x10},
      {"cbOneRefresh", "Refresh", 0x20}, {"cbOneFont", "Font", 0x100000},
      {"cbOnePrint", "Print", 0x2000},   {"cbOneOptions", "Options", 0x1000}};
  return buttons;
}

// checked[i] belongs to buttons[i]; surplus items on either side are ignored. With Back and Home
// checked the result is 0x4 | 0x40 = 0x44.
int32_t ChmMask(const std::vector<TChmButton>& buttons, const std::vector<bool>& checked) {
  int32_t mask = 0;
  for (size_t i = 0; i < buttons.size() && i < checked.size(); ++i)
    if (checked[i]) mask |= buttons[i].bit;
  return mask;
}

// Accepts digits only, so a sign or a space gives the fallback.
int32_t NumberOr(std::u16string_view text, int32_t fallback) {
  // Ten digits stay below 10^10, so the int64_t sum cannot overflow before the range test at the
  // end. "2147483648" passes here but still gives the fallback.
  if (text.empty() || text.size() > 10) return fallback;
  int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return fallback;
    value = value * 10 + (c - u'0');
  }
  return value > INT32_MAX ? fallback : static_cast<int32_t>(value);
}

// The last button is not tested: it is the answer when no earlier one is checked, so three
// unchecked buttons give 2.
int32_t RadioValue(const std::vector<bool>& checked) {
  if (checked.empty()) return 0;
  for (size_t i = 0; i + 1 < checked.size(); ++i)
    if (checked[i]) return static_cast<int32_t>(i);
  return static_cast<int32_t>(checked.size() - 1);
}

// Gives -1 only for an empty list; a language that is not listed selects the first row.
int32_t LanguageIndex(const std::vector<std::u16string>& codes, std::u16string_view current) {
  if (codes.empty()) return -1;
  const std::u16string wanted = current.empty() ? u"en" : AsciiLower(current);
  for (size_t i = 0; i < codes.size(); ++i)
    if (AsciiLower(codes[i]) == wanted) return static_cast<int32_t>(i);
  return 0;
}

std::vector<std::u16string> SaveEveryPage(const std::vector<TPageSave>& pages) {
  std::vector<std::u16string> failed;
  for (const TPageSave& page : pages) {
    // The try is inside the loop so that one page's exception does not keep the later pages from
    // saving. Only the caption survives, not the reason.
    try {
      if (page.save) page.save();
    } catch (...) {
      failed.push_back(page.caption);
    }
  }
  return failed;
}

std::u16string SaveFailureText(const std::vector<std::u16string>& captions) {
  std::u16string names;
  for (const std::u16string& caption : captions) {
    if (!names.empty()) names += u", ";
    names += u"\"" + WithoutAmpersands(caption) + u"\"";
  }
  return u"The changes on these pages could not be saved: " + names +
         u".\r\rThe changes on the other pages are saved.";
}

namespace {

// Stops at one character, so "/" stays "/", while "/a//" becomes "/a".
std::u16string WithoutTrailingSlash(std::u16string folder) {
  while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
  return folder;
}

}  // namespace

std::vector<std::u16string> OtherCollections(const std::vector<std::u16string>& known,
                                             std::u16string_view open) {
  const std::u16string openKey = AsciiLower(WithoutTrailingSlash(std::u16string(open)));
  std::vector<std::u16string> rows;
  for (const std::u16string& folder : known) {
    std::u16string row = WithoutTrailingSlash(folder);
    // An empty openKey excludes nothing. Otherwise the open folder is left out even if its case or
    // trailing slash differs.
    if (row.empty() || (!openKey.empty() && AsciiLower(row) == openKey)) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::u16string RemoveRefusedText(std::u16string_view folder, bool deleteFromDisk) {
  std::u16string text = u"The collection \"" + std::u16string(folder) + u"\" was not removed";
  if (deleteFromDisk)
    return text +
           u": only a collection that is not in use can be deleted, and only a folder that "
           u"holds a collection.";
  return text + u": the server did not answer.";
}

std::u16string WithoutAmpersands(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text)
    if (c != u'&') out += c;
  return out;
}

// Marks count from 1, so entries[0] is mark 1. The labels are the full set to keep, not just the
// edits; changed tells whether they differ from the stored ones.
TMarkLabels MarkLabels(const std::vector<std::u16string>& entries,
                       const std::vector<std::u16string>& defaults,
                       const std::vector<std::u16string>& stored) {
  TMarkLabels out;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::u16string def = i < defaults.size() ? WithoutAmpersands(defaults[i]) : u"";
    const std::u16string old = i < stored.size() ? stored[i] : u"";
    const int32_t mark = static_cast<int32_t>(i) + 1;
    if (entries[i] != def) {
      // A cleared entry yields no label, but counts as a change if one was stored.
      if (!entries[i].empty()) out.labels.push_back({mark, entries[i]});
      if (entries[i] != old) out.changed = true;
    } else if (!old.empty()) {
      // Back at the default while a label is stored: with default "&Work", entry "Work" and stored
      // "Job", no label is listed and changed is set.
      out.changed = true;
    }
  }
  return out;
}

// Each flag has its own bit, so preSave with button gives 1 | 4 = 5.
int32_t ScriptType(bool preSave, bool load, bool button) {
  return (preSave ? 1 : 0) | (load ? 2 : 0) | (button ? 4 : 0);
}

}  // namespace sorvane::client::options_rules
