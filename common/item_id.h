// Item identifiers (category id + item id), lists of category and item ids
// with their JSON forms, the generic lists with filtered deletion, and the
// own-scheme "qdzq://show/..." addresses of categories, pages and bookmarks.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class TJSONData;

// The identity of an item: its category's id and its own id in that category.
struct TItemId {
  int32_t CatId = 0;
  int32_t id = 0;

  static TItemId Create(int32_t ACatId, int32_t AId) { return TItemId{ACatId, AId}; }
  // Empty unless both ids are non-zero.
  bool IsEmpty() const { return CatId == 0 || id == 0; }

  friend bool operator==(const TItemId&, const TItemId&) = default;
  // By CatId, then by id.
  friend auto operator<=>(const TItemId&, const TItemId&) = default;
};

inline void ClearItemId(TItemId& item_id) {
  item_id = TItemId{};
}

// A list of values that can drop the elements a filter rejects.
template <typename T>
class TListEx : public std::vector<T> {
 public:
  using std::vector<T>::vector;

  // Deletes every element for which keep(element) is false; the others keep
  // their order.
  template <typename Filter>
  void DeleteWithFilter(Filter keep) {
    auto end = std::stable_partition(this->begin(), this->end(),
                                     [&](const T& element) { return keep(element); });
    this->erase(end, this->end());
  }
};

// An owning list of objects; deleting an element frees its object.
template <typename T>
class TObjectListEx : public std::vector<std::unique_ptr<T>> {
 public:
  using std::vector<std::unique_ptr<T>>::vector;

  // Deletes (and frees) every object for which keep(object) is false; null
  // entries are passed as a null pointer. The others keep their order.
  template <typename Filter>
  void DeleteWithFilter(Filter keep) {
    auto end = std::remove_if(this->begin(), this->end(), [&](const std::unique_ptr<T>& element) {
      return !keep(element.get());
    });
    this->erase(end, this->end());
  }
};

// Ordered category ids; in JSON an array of numbers.
class TCatIdsList : public TListEx<int32_t> {
 public:
  using TListEx<int32_t>::TListEx;
  // A new array node of the ids in list order.
  std::unique_ptr<TJSONData> ToJSON() const;
  // Clears the list and adds each element as an integer (0 for a non-number).
  void FromJSON(const TJSONData& node);
};

// Ordered item ids; in JSON an array of [CatId, id] pairs.
class TItemIdsList : public TListEx<TItemId> {
 public:
  using TListEx<TItemId>::TListEx;
  std::unique_ptr<TJSONData> ToJSON() const;
  // Clears the list and adds one id per element (empty for a non-array).
  void FromJSON(const TJSONData& node);
};

// Appends each CatId of the item ids not yet in cat_ids, in order of first appearance.
void ItemIdsToCatIds(const TItemIdsList& item_ids, TCatIdsList& cat_ids);

// Adds (or replaces, in an object) an array member [CatId, id].
void JSONAddItemId(TJSONData& node, std::u16string_view name, const TItemId& item_id);
// Reads the [CatId, id] child member of that name; cleared when absent.
void JSONGetItemId(const TJSONData& node, std::u16string_view name, TItemId& item_id);
// Reads the [CatId, id] child at a position of an array; cleared when absent.
void JSONGetItemIdAt(const TJSONData& node, int32_t index, TItemId& item_id);

// Show addresses of the own scheme; a stored file is its relative path appended.
std::u16string CatShowUrl(std::u16string_view base_id, int32_t cat_id);
std::u16string PageShowUrl(std::u16string_view base_id, const TItemId& item_id);
std::u16string PageContainerShowUrl(std::u16string_view base_id, const TItemId& item_id, int32_t n);
std::u16string BookmarkShowUrl(std::u16string_view base_id, const TItemId& item_id);
std::u16string BookmarkContainerShowUrl(std::u16string_view base_id, const TItemId& item_id,
                                        int32_t n);

}  // namespace sorvane
