/*
 * Keeps a tab's history as one vector with two positions in it: the entry shown and the entry
 * being travelled to. Travelling only marks its target and asks for the load; the shown position
 * moves once Committed reports the new document. Both positions are plain indexes, so inserting or
 * erasing an entry has to shift them. Callers hold ids instead, which stay valid through such
 * shifts.
 */
#include "platform/browser/travel_list.h"

namespace sorvane::platform::browser {

TTravelList::TTravelList(std::function<void(const std::string& url)> load)
    : load_(std::move(load)) {}

int TTravelList::IndexOf(uint64_t id) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].id == id) return static_cast<int>(i);
  return -1;
}

std::vector<TTravelEntry> TTravelList::EnumEntries(uint32_t flags) {
  std::vector<TTravelEntry> out;
  if (current_ < 0) return out;
  if (flags & kTravelCurrent) out.push_back(entries_[current_]);
  // Nearest first: with current_ at 2, the back entries come out as 1, then 0.
  if (flags & kTravelBack)
    for (int i = current_ - 1; i >= 0; --i) out.push_back(entries_[i]);
  if (flags & kTravelForward)
    for (int i = current_ + 1; i < static_cast<int>(entries_.size()); ++i)
      out.push_back(entries_[i]);
  return out;
}

std::optional<TTravelEntry> TTravelList::GetRelativeEntry(int offset) {
  const long at = static_cast<long>(current_) + offset;
  if (current_ < 0 || at < 0 || at >= static_cast<long>(entries_.size())) return std::nullopt;
  return entries_[at];
}

uint64_t TTravelList::CreateEntry(const std::string& url, const std::string& title,
                                  uint64_t relative_to, bool prepend) {
  const int at = IndexOf(relative_to);
  // Ids start at 1, which leaves 0 free to mean failure. An empty list has no entry to insert
  // beside, so its first one comes from Committed.
  if (at < 0) return 0;
  const int place = prepend ? at : at + 1;
  entries_.insert(entries_.begin() + place, TTravelEntry{next_id_, url, title});
  // With current_ at 2, an insertion at 2 pushes the shown entry to 3, while one at 3 leaves it
  // alone.
  if (current_ >= place) ++current_;
  if (travelling_to_ >= place) ++travelling_to_;
  return next_id_++;
}

bool TTravelList::TravelTo(uint64_t id) {
  const int at = IndexOf(id);
  if (at < 0) return false;
  // Marked before load_ runs, so a commit made from inside that call already finds its target.
  travelling_to_ = at;
  if (load_) load_(entries_[at].url);
  return true;
}

bool TTravelList::RemoveEntry(uint64_t id) {
  const int at = IndexOf(id);
  // The shown entry cannot be removed, which keeps current_ on a real entry.
  if (at < 0 || at == current_) return false;
  entries_.erase(entries_.begin() + at);
  if (current_ > at) --current_;
  if (travelling_to_ == at)
    travelling_to_ = -1;
  else if (travelling_to_ > at)
    --travelling_to_;
  return true;
}

size_t TTravelList::GetCount(uint32_t flags) {
  return EnumEntries(flags).size();
}

void TTravelList::Committed(const std::string& url) {
  if (travelling_to_ >= 0) {
    current_ = travelling_to_;
    travelling_to_ = -1;
    entries_[current_].url = url;
  } else if (replace_next_ && current_ >= 0) {
    entries_[current_].url = url;
  } else {
    // With current_ at 1 of four entries, 2 and 3 are dropped; at -1 the range starts at the
    // beginning.
    entries_.erase(entries_.begin() + (current_ + 1), entries_.end());
    entries_.push_back(TTravelEntry{next_id_++, url, url});
    current_ = static_cast<int>(entries_.size()) - 1;
  }
  replace_next_ = false;
}

void TTravelList::SetTitle(const std::string& title) {
  if (current_ >= 0 && !title.empty()) entries_[current_].title = title;
}

bool TTravelList::CanGo(int offset) const {
  const long at = static_cast<long>(current_) + offset;
  return current_ >= 0 && offset != 0 && at >= 0 && at < static_cast<long>(entries_.size());
}

bool TTravelList::Go(int offset) {
  if (!CanGo(offset)) return false;
  return TravelTo(entries_[current_ + offset].id);
}

}  // namespace sorvane::platform::browser
