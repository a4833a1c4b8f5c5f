// History lists: what the user typed or picked last in a combo box, most
// recent first, without duplicates, cut to a maximum count; kept in the
// registry (one "LineN" value per entry), or in memory and stored elsewhere
// as one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace sorvane {

class TJSONData;

// A list of texts, the most recent first, at most MaxCount of them.
class THistoryList {
 public:
  explicit THistoryList(int32_t AMaxCount);
  virtual ~THistoryList() = default;

  // Trims the text; ignores an empty one; else removes equal entries, puts it
  // at the top and cuts the list to MaxCount.
  virtual void AddItem(std::u16string_view AItem);
  // Trims the text; ignores an empty one; else removes every equal entry.
  virtual void DeleteItem(std::u16string_view AItem);
  // Deletes the last entry while more than MaxCount remain.
  void DeleteOverhead();

  int32_t MaxCount() const { return max_count_; }
  void SetMaxCount(int32_t value) { max_count_ = value; }
  const std::vector<std::u16string>& Items() const { return items_; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::u16string& operator[](size_t index) const { return items_[index]; }
  void Clear() { items_.clear(); }

 protected:
  std::vector<std::u16string> items_;
  int32_t max_count_;
};

// A history list kept under HKCU "Software\Varnholt\Sorvane\Parameters\History\"
// + Name, as string values "Line0", "Line1", ... in list order.
class TRegistryHistoryList : public THistoryList {
 public:
  TRegistryHistoryList(int32_t AMaxCount, std::u16string_view AName);

  // Clears the list, then appends every non-empty value "Line0" up to
  // "Line<MaxCount-1>" that exists (gaps are skipped).
  virtual void ReadData();
  // Replaces the key with one holding the first MaxCount entries. False
  // when the entries could not be stored (the stored list is then as it was).
  virtual bool WriteData();
  // The writes that store the first MaxCount entries as the key's lines.
  void LineWrites(std::vector<platform::RegistryWrite>& writes) const;

  const std::u16string& Name() const { return name_; }
  // The registry key of the list.
  std::u16string KeyPath() const;

 private:
  std::u16string name_;
};

// A history list stored elsewhere as one comma-separated text.
class TStringHistoryList : public THistoryList {
 public:
  using THistoryList::THistoryList;

  // Replaces the entries from a comma-separated text; entries may be in
  // double quotes, and unquoted blanks also separate entries.
  void SetData(std::u16string_view text);
  // The entries joined with "," (no quoting); empty for an empty list.
  std::u16string GetData() const;
};

// A registry history list of folder paths: entries are kept without a
// trailing "/", and two paths differing only in letter case or a trailing
// "/" are the same folder.
class TPathRegistryHistoryList : public TRegistryHistoryList {
 public:
  using TRegistryHistoryList::TRegistryHistoryList;

  void AddItem(std::u16string_view AItem) override;
  void DeleteItem(std::u16string_view AItem) override;
  void ReadData() override;
};

// The history list of a history-list id (0..10), read with its table
// maximum, as a JSON array of strings in list order; an empty array for an
// unknown id.
std::unique_ptr<TJSONData> GetHistoryListJSON(int32_t id);
// Reads the list of the id, adds the value and writes the list back; false
// when it could not be stored (an unknown id or an empty value store nothing
// and are true).
bool AddToHistoryList(int32_t id, std::u16string_view value);
// The same as writes to be stored with others at once.
void AddToHistoryListWrites(int32_t id, std::u16string_view value,
                            std::vector<platform::RegistryWrite>& writes);

}  // namespace sorvane
