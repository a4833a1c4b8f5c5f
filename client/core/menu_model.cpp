/*
 * Helpers for menu captions and entry lists: MenuLiteral escapes a text, PlainCaption undoes that,
 * and FindEntry compares captions in their plain form.
 */
#include "client/core/menu_model.h"

namespace sorvane::client {

std::u16string MenuLiteral(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'&') out += u'&';
    out += c;
  }
  return out;
}

// "&Save && Close" becomes "Save & Close"; a lone "&" at the end is dropped.
std::u16string PlainCaption(std::u16string_view caption) {
  std::u16string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != u'&') {
      out += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == u'&') {
      out += u'&';
      ++i;
    }
  }
  return out;
}

void ReduceSeparators(std::vector<TMenuEntry>& entries) {
  std::vector<TMenuEntry> kept;
  kept.reserve(entries.size());
  for (TMenuEntry& entry : entries) {
    // Tested against the entries kept so far, so leading separators go and a run shrinks to its
    // first.
    if (entry.separator && (kept.empty() || kept.back().separator)) continue;
    ReduceSeparators(entry.sub);
    kept.push_back(std::move(entry));
  }
  while (!kept.empty() && kept.back().separator) kept.pop_back();
  entries = std::move(kept);
}

// The pointer refers into entries and is invalid once that list changes.
const TMenuEntry* FindEntry(const std::vector<TMenuEntry>& entries, std::u16string_view plain) {
  for (const TMenuEntry& entry : entries)
    if (!entry.separator && PlainCaption(entry.caption) == plain) return &entry;
  return nullptr;
}

}  // namespace sorvane::client
