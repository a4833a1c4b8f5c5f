// A tab's back/forward list as zqweb keeps it: the engine's history can
// be read but not edited, while the library rewrites entries (a stored
// page's entry goes back to its own-scheme address), so zqweb's Back and
// Forward go by this list. Qt-free, so it is tested headless.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/browser/browser_tab.h"

namespace sorvane::platform::browser {

class TTravelList : public TTravelLogStg {
 public:
  // load: what loads an address in the tab when the list travels.
  explicit TTravelList(std::function<void(const std::string& url)> load);

  std::vector<TTravelEntry> EnumEntries(uint32_t flags) override;
  std::optional<TTravelEntry> GetRelativeEntry(int offset) override;
  uint64_t CreateEntry(const std::string& url, const std::string& title, uint64_t relative_to,
                       bool prepend) override;
  bool TravelTo(uint64_t id) override;
  bool RemoveEntry(uint64_t id) override;
  size_t GetCount(uint32_t flags) override;

  // The next committed document replaces the current entry instead of
  // adding one (a navigation without history).
  void ReplaceNext() { replace_next_ = true; }
  // The tab's top-level document changed to url: the entry travelled to,
  // else the current entry when asked to replace it, else a new entry
  // after the current one (the entries ahead are dropped).
  void Committed(const std::string& url);
  void SetTitle(const std::string& title);
  // Travels offset steps; false when there is no such entry.
  bool Go(int offset);
  bool CanGo(int offset) const;

 private:
  int IndexOf(uint64_t id) const;

  std::function<void(const std::string&)> load_;
  std::vector<TTravelEntry> entries_;
  int current_ = -1;
  int travelling_to_ = -1;
  bool replace_next_ = false;
  uint64_t next_id_ = 1;
};

}  // namespace sorvane::platform::browser
