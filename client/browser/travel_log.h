// The helper over a tab's back/forward list (the host keeps the list):
// finds an entry relative to the current one, reads, rewrites and removes
// entries. Entries are named by the ids the host gives them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/browser/browser_tab.h"

namespace sorvane::client {

class TIETravelLog {
 public:
  // Called by the enumerations for each entry until cancel is set.
  std::function<void(const std::u16string& title, const std::u16string& url, bool& cancel)> OnEntry;

  void set_IE(platform::browser::TBrowserTab* tab) { FIE = tab; }
  // True when the tab has a list.
  bool Connect();
  // The current entry's id, 0 when none.
  uint64_t GetCur();
  // 0 for the current entry and for one that is neither back nor ahead;
  // -k for the k-th entry back, k for the k-th ahead.
  int FindEntry(uint64_t CurEntry);
  // 0 (found) or 1 (no entry there).
  int GetRelativeEntry(int Offset, std::u16string& Title, std::u16string& Url);
  int TravelTo(int Offset);
  int RemoveEntry(int Offset);
  // A new entry with url and title in place of CurEntry; the new entry's
  // id (0 when CurEntry is gone).
  uint64_t ChangeEntry(const std::u16string& URL, const std::u16string& Title, uint64_t CurEntry);
  int CreateEntry(int Offset, const std::u16string& URL, const std::u16string& Title);
  int RemoveEntryByTitle(const std::u16string& title);
  int RemoveEntryByUrl(const std::u16string& Url);
  void ClearSession();
  int GetCount(uint32_t flags, size_t& count);
  void EnumerateBack() { Enumerate(platform::browser::kTravelBack); }
  void EnumerateForward() { Enumerate(platform::browser::kTravelForward); }
  void EnumerateCur() { Enumerate(platform::browser::kTravelCurrent); }
  void Enumerate(uint32_t flags = platform::browser::kTravelAll);
  // The list into the log, back entries numbered -1, -2, ..., the current
  // one 0, the ones ahead 1, 2, ...
  void PrintHistory();

 private:
  platform::browser::TTravelLogStg* Stg();
  platform::browser::TBrowserTab* FIE = nullptr;
};

}  // namespace sorvane::client
