/*
 * Keeps the list of earlier entries that the auto-complete fields offer, and compares them without
 * regard to ASCII case. The limit is applied when it is set, not when entries are added, so the
 * list can grow past it until the next SetLimit.
 */
#include "client/dialogs/ac_history.h"

#include <algorithm>

#include "common/string_functions.h"

namespace sorvane::client {
namespace {

bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

}  // namespace

void TAcHistory::Add(std::u16string_view text) {
  if (text.empty()) return;
  for (const std::u16string& entry : entries_)
    if (SameText(entry, text)) return;
  entries_.insert(entries_.begin(), std::u16string(text));
}

void TAcHistory::Remove(std::u16string_view text) {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(),
                   [&](const std::u16string& entry) { return SameText(entry, text); });
  if (found != entries_.end()) entries_.erase(found);
}

void TAcHistory::Assign(std::vector<std::u16string> entries) {
  entries_ = std::move(entries);
}

void TAcHistory::SetLimit(int32_t limit) {
  limit_ = limit;
  Cut();
}

void TAcHistory::Cut() {
  // A limit of 0 or less means no limit. The end of the list goes first, which holds the oldest
  // entries: a limit of 3 on five entries keeps the first three.
  if (limit_ > 0 && entries_.size() > static_cast<size_t>(limit_)) entries_.resize(limit_);
}

std::vector<std::u16string> TAcHistory::Matches(std::u16string_view typed) const {
  std::vector<std::u16string> found;
  const std::u16string prefix = AsciiLower(typed);
  for (const std::u16string& entry : entries_) {
    if (entry.size() >= prefix.size() && AsciiLower(entry.substr(0, prefix.size())) == prefix)
      found.push_back(entry);
  }
  return found;
}

bool EditStringOkEnabled(std::u16string_view text) {
  // Control characters count as blank like the space, so a text of tabs and line breaks leaves OK
  // disabled.
  return std::any_of(text.begin(), text.end(),
                     [](char16_t ch) { return ch != u' ' && ch != u'\t' && ch > 32; });
}

}  // namespace sorvane::client
