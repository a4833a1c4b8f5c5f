/*
 * Reads, walks and edits a tab's back/forward list, naming entries either by signed offset from
 * the current one or by id. Each call fetches the list again through the tab pointer given to
 * set_IE, and a missing tab counts as a missing list. Offsets are turned into ids before the list
 * is asked to travel, remove or insert. The removals by title and url and the clearing of the
 * session share one filter loop.
 */
#include "client/browser/travel_log.h"

#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

using platform::browser::kTravelAll;
using platform::browser::kTravelBack;
using platform::browser::kTravelCurrent;
using platform::browser::kTravelForward;
using platform::browser::TTravelEntry;
using platform::browser::TTravelLogStg;

TTravelLogStg* TIETravelLog::Stg() {
  return FIE != nullptr ? &FIE->TravelLog() : nullptr;
}

bool TIETravelLog::Connect() {
  return Stg() != nullptr;
}

uint64_t TIETravelLog::GetCur() {
  TTravelLogStg* stg = Stg();
  if (!stg) return 0;
  const auto current = stg->EnumEntries(kTravelCurrent);
  return current.empty() ? 0 : current.front().id;
}

// Zero also comes back when there is no list or CurEntry is 0, so it doesn't prove that the entry
// is the current one. The index serves as the distance, which relies on the list giving the
// nearest entry first: with back ids 7 and 5, looking for 5 matches at k = 1 and yields -2.
int TIETravelLog::FindEntry(uint64_t CurEntry) {
  TTravelLogStg* stg = Stg();
  if (!stg || CurEntry == 0 || GetCur() == CurEntry) return 0;
  const auto back = stg->EnumEntries(kTravelBack);
  for (size_t k = 0; k < back.size(); ++k)
    if (back[k].id == CurEntry) return -static_cast<int>(k + 1);
  const auto ahead = stg->EnumEntries(kTravelForward);
  for (size_t k = 0; k < ahead.size(); ++k)
    if (ahead[k].id == CurEntry) return static_cast<int>(k + 1);
  return 0;
}

int TIETravelLog::GetRelativeEntry(int Offset, std::u16string& Title, std::u16string& Url) {
  TTravelLogStg* stg = Stg();
  const auto entry = stg ? stg->GetRelativeEntry(Offset) : std::nullopt;
  // Title and Url keep their earlier values when this returns 1.
  if (!entry) return 1;
  Title = Utf8ToWide(entry->title);
  Url = Utf8ToWide(entry->url);
  return 0;
}

int TIETravelLog::TravelTo(int Offset) {
  TTravelLogStg* stg = Stg();
  const auto entry = stg ? stg->GetRelativeEntry(Offset) : std::nullopt;
  if (!entry) return 1;
  // A found entry implies a non-null stg, so it needs no second check here.
  return stg->TravelTo(entry->id) ? 0 : 1;
}

int TIETravelLog::RemoveEntry(int Offset) {
  TTravelLogStg* stg = Stg();
  const auto entry = stg ? stg->GetRelativeEntry(Offset) : std::nullopt;
  if (!entry) return 1;
  return stg->RemoveEntry(entry->id) ? 0 : 1;
}

uint64_t TIETravelLog::ChangeEntry(const std::u16string& URL, const std::u16string& Title,
                                   uint64_t CurEntry) {
  TTravelLogStg* stg = Stg();
  if (!stg) return 0;
  const uint64_t made = stg->CreateEntry(WideToUtf8(URL), WideToUtf8(Title), CurEntry, true);
  // CurEntry must still exist while the new entry is made, because its id is passed as the
  // reference entry. When creation fails, the old entry stays.
  if (made != 0) stg->RemoveEntry(CurEntry);
  return made;
}

int TIETravelLog::CreateEntry(int Offset, const std::u16string& URL, const std::u16string& Title) {
  TTravelLogStg* stg = Stg();
  const auto entry = stg ? stg->GetRelativeEntry(Offset) : std::nullopt;
  if (!entry) return 1;
  return stg->CreateEntry(WideToUtf8(URL), WideToUtf8(Title), entry->id, false) != 0 ? 0 : 1;
}

namespace {

// Returns 0 as soon as one removal succeeded, even if others were refused; 1 covers no list, no
// match and no successful removal alike.
int RemoveWhere(TTravelLogStg* stg, const std::function<bool(const TTravelEntry&)>& match) {
  if (!stg) return 1;
  int removed = 0;
  for (const TTravelEntry& entry : stg->EnumEntries(kTravelAll))
    if (match(entry) && stg->RemoveEntry(entry.id)) ++removed;
  return removed > 0 ? 0 : 1;
}

}  // namespace

int TIETravelLog::RemoveEntryByTitle(const std::u16string& title) {
  // Converting the wanted text once lets the loop compare it with the stored UTF-8 directly. The
  // match is exact, letter case included.
  const std::string text = WideToUtf8(title);
  return RemoveWhere(Stg(), [&](const TTravelEntry& e) { return e.title == text; });
}

int TIETravelLog::RemoveEntryByUrl(const std::u16string& Url) {
  const std::string text = WideToUtf8(Url);
  return RemoveWhere(Stg(), [&](const TTravelEntry& e) { return e.url == text; });
}

void TIETravelLog::ClearSession() {
  RemoveWhere(Stg(), [](const TTravelEntry&) { return true; });
}

int TIETravelLog::GetCount(uint32_t flags, size_t& count) {
  TTravelLogStg* stg = Stg();
  // count is written even without a list, so the caller never reads a stale number.
  count = stg ? stg->GetCount(flags) : 0;
  return stg ? 0 : 1;
}

void TIETravelLog::Enumerate(uint32_t flags) {
  TTravelLogStg* stg = Stg();
  // Calling an empty std::function throws, so without a handler nothing is enumerated.
  if (!stg || !OnEntry) return;
  bool cancel = false;
  for (const TTravelEntry& entry : stg->EnumEntries(flags)) {
    OnEntry(Utf8ToWide(entry.title), Utf8ToWide(entry.url), cancel);
    if (cancel) break;
  }
}

void TIETravelLog::PrintHistory() {
  TTravelLogStg* stg = Stg();
  if (!stg) return;
  LogTextA("PrintHistory+");
  // Decremented before printing, so the first back entry shows -1, the same offset FindEntry
  // returns for it.
  int n = 0;
  for (const TTravelEntry& e : stg->EnumEntries(kTravelBack))
    LogTextA(std::to_string(--n) + " " + e.title + " " + e.url);
  for (const TTravelEntry& e : stg->EnumEntries(kTravelCurrent))
    LogTextA("0 " + e.title + " " + e.url);
  // After three back entries n is -3; without the reset the first entry ahead would print as -2.
  n = 0;
  for (const TTravelEntry& e : stg->EnumEntries(kTravelForward))
    LogTextA(std::to_string(++n) + " " + e.title + " " + e.url);
  LogTextA("PrintHistory-");
}

}  // namespace sorvane::client
