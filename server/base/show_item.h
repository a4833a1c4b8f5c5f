// A stored item prepared for the show route: its files under short local
// names ("index.html" for the main page), links of HTML and CSS files
// rewritten to those names or to other stored pages' show addresses, and
// the bounded cache of items that connection threads read (and prepare)
// while the task thread fills and empties it.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/fuzzy_find.h"
#include "common/item_data.h"
#include "common/item_id.h"

namespace sorvane {

// A content file with its local name within the item.
class TShowItemContentFile : public TItemContentFile {
 public:
  std::u16string rurl;
};

// The prepared files of one item.
class TShowItemContentFiles {
 public:
  // The main file when its local name is rurl, else the first such file.
  const TShowItemContentFile* FindItemWithRURL(const std::u16string& rurl) const;

  TShowItemContentFile MainFile;
  std::vector<TShowItemContentFile> files;
};

// Candidates over prepared files: 0 is the main file, n the n-th file.
class TFFDataShowFiles : public TFuzzyFindData {
 public:
  explicit TFFDataShowFiles(const TShowItemContentFiles& files);
  bool NextURL(std::u16string& url, int& index) override;
  bool Find(const std::u16string& url, int& index) override;

 private:
  const TShowItemContentFiles& files_;
};

// The file the fuzzy finder picks for url among the prepared files.
const TShowItemContentFile* FuzzyFindInShowItem(const std::u16string& url,
                                                const TShowItemContentFiles& files);

// One stored item ready to be shown; never changed once it is cached.
class TShowItem {
 public:
  TShowItem(std::u16string base_id, const TItemId& item_id);

  // Prepares the files of item_data; list gives other stored pages' show
  // addresses (may be null).
  void SetContent(const TItemData& item_data, TShowItemsList* list);
  // The file under the local name url (%XX-escaped; empty: the main file):
  // its data, MIME type and charset. True when the data is not empty.
  bool GetShowData(const std::string& url, std::string& data, std::string& mime,
                   std::string& chset) const;

  const std::u16string& BaseId() const { return FBaseId; }
  const TItemId& ItemId() const { return FItemId; }
  const TShowItemContentFiles& ContentFiles() const { return content_files_; }

 private:
  std::u16string FBaseId;
  TItemId FItemId;
  TShowItemContentFiles content_files_;
  // Local name to file index (-1: the main file), as FindItemWithRURL finds.
  std::unordered_map<std::u16string, int> by_rurl_;
};

// Reads an item's data when it is first shown; runs on the reader's thread.
using TItemDataReader = std::function<std::unique_ptr<TItemData>()>;

// A reader of a stored page from its archive file, which it reads whole.
TItemDataReader StoredPageReader(std::u16string archive);

// Items of every base for the show route, at most 65 after an add, oldest
// dropped first. The task thread adds an item with its data or a reader of
// it; the first reader that asks for it reads and prepares it, on its own
// thread, so that
// a large page keeps neither the task thread nor readers of other items
// waiting. An item is never changed once prepared; a changed item is
// deleted and added again.
class TShowItemsCache {
 public:
  static constexpr size_t kMaxHeld = 64;

  // Found: true, with IsUrl telling whether the item holds the file url.
  // Not cached: false and all outputs empty. Prepares the item when it is
  // not yet prepared, and raises what the preparation raises.
  bool GetData(const std::u16string& base_id, const TItemId& item_id, const std::string& url,
               std::string& data, std::string& mime, std::string& chset, bool& IsUrl) const;
  // Appends the item, to be prepared when it is first read (the data and the
  // list are copied). An item already cached is not replaced; callers delete
  // it first.
  void AddItem(const std::u16string& base_id, const TItemId& item_id, const TItemData& item_data,
               TShowItemsList* list);
  void AddItem(const std::u16string& base_id, const TItemId& item_id,
               std::unique_ptr<TItemData> item_data, std::unique_ptr<TShowItemsList> list);
  // The data is read by the reader that first asks for the item.
  void AddItem(const std::u16string& base_id, const TItemId& item_id, TItemDataReader read,
               std::unique_ptr<TShowItemsList> list);
  void DeleteItem(const std::u16string& base_id, const TItemId& item_id);
  void DeleteCatItems(const std::u16string& base_id, int32_t cat_id);
  void DeleteBaseItems(const std::u16string& base_id);
  size_t Count() const;

 private:
  class TEntry;
  void Add(std::shared_ptr<TEntry> entry);

  mutable std::shared_mutex Lock;
  // Shared with readers that prepare or read an item while it is deleted.
  std::vector<std::shared_ptr<TEntry>> items_;
};

// The one cache of the server process.
TShowItemsCache& ShowItemsCache();

}  // namespace sorvane
