// The decisions of the options dialog and its pages, free of windows: how
// controls map to stored values, what OK does when a page fails, which
// collections are listed, which labels of the page icons are stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::client::options_rules {

// One box of a compiled-help toolbar: its caption and its bit in the mask.
struct TChmButton {
  const char* name;
  const char* caption;
  int32_t bit;
};
// The boxes of the multiple-page and of the single-page toolbar.
const std::vector<TChmButton>& ChmMultiButtons();
const std::vector<TChmButton>& ChmOneButtons();
// The mask the boxes give: bits without a box are cleared.
int32_t ChmMask(const std::vector<TChmButton>& buttons, const std::vector<bool>& checked);

// The number a numeric edit holds; fallback when the text is no number.
int32_t NumberOr(std::u16string_view text, int32_t fallback);

// The value of a radio group: the index of the first checked button, the
// last value when no earlier one is checked.
int32_t RadioValue(const std::vector<bool>& checked);

// The entry of the language list to select: the current code (any case),
// else "en" when there is no current code, else the first; -1 for none.
int32_t LanguageIndex(const std::vector<std::u16string>& codes, std::u16string_view current);

// One page's save, by its caption.
struct TPageSave {
  std::u16string caption;
  std::function<void()> save;
};
// Runs every save in order, also after one raised; the captions of those
// that raised.
std::vector<std::u16string> SaveEveryPage(const std::vector<TPageSave>& pages);
// What the user is told about those pages.
std::u16string SaveFailureText(const std::vector<std::u16string>& captions);

// The other collections: the known folders without their trailing slash,
// the open one left out (compared without case and trailing slash).
std::vector<std::u16string> OtherCollections(const std::vector<std::u16string>& known,
                                             std::u16string_view open);
// What the user is told when the server refused to remove a collection.
std::u16string RemoveRefusedText(std::u16string_view folder, bool deleteFromDisk);

// A mark's label as the page would store it.
struct TMarkLabel {
  int32_t mark;  // 1 to 18
  std::u16string text;
};
struct TMarkLabels {
  std::vector<TMarkLabel> labels;
  bool changed = false;
};
// The labels to store for the entries' texts: only texts that differ from
// the default (without "&") and are not empty; changed when that differs
// from what is stored.
TMarkLabels MarkLabels(const std::vector<std::u16string>& entries,
                       const std::vector<std::u16string>& defaults,
                       const std::vector<std::u16string>& stored);
// A label without its "&" marks.
std::u16string WithoutAmpersands(std::u16string_view text);

// The kind bits of a plug-in: 1 before saving, 2 on loading, 4 a button.
int32_t ScriptType(bool preSave, bool load, bool button);

}  // namespace sorvane::client::options_rules
