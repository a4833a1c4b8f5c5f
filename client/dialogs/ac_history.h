// The history behind the auto-complete edits (newest first, each entry
// once without regard to case, cut to a limit) and the one decision of the
// one-line input dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::client {

class TAcHistory {
 public:
  // An empty text is ignored; a text not in the list (case aside) goes to
  // the top; one already there stays where it is. Not cut here.
  void Add(std::u16string_view text);
  // The first entry equal to the text, case aside.
  void Remove(std::u16string_view text);
  // The list copied as given (an owner fills it from a history list).
  void Assign(std::vector<std::u16string> entries);
  // Stored; above 0, entries are dropped from the end down to the limit.
  void SetLimit(int32_t limit);
  int32_t Limit() const { return limit_; }
  const std::vector<std::u16string>& Entries() const { return entries_; }
  // The entries that begin with the typed text (case aside), in order.
  std::vector<std::u16string> Matches(std::u16string_view typed) const;

 private:
  void Cut();
  std::vector<std::u16string> entries_;
  int32_t limit_ = 100;
};

// The input dialog's OK is enabled exactly when the text, trimmed, is not empty.
bool EditStringOkEnabled(std::u16string_view text);

}  // namespace sorvane::client
