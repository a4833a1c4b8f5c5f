/*
 * Turns category and item ids into JSON and back, and into show addresses. An item id travels as a
 * two-element array with the category id first, and both the list reader and the single-id readers
 * end in ReadPair, so a malformed pair is treated alike everywhere. The address functions with a
 * fixed kind share one root builder and differ only in what follows the base id.
 */
#include "common/item_id.h"

#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane {
namespace {

void ReadPair(const TJSONData* pair, TItemId& item_id) {
  // GetObject gives null for a child that is absent or is a plain value, so stale ids in item_id
  // are reset here. A short pair such as [5] gives 5 and 0, which IsEmpty reports as empty.
  if (!pair) {
    ClearItemId(item_id);
    return;
  }
  item_id.CatId = pair->GetInteger(0, 0);
  item_id.id = pair->GetInteger(1, 0);
}

std::u16string ItemPart(const TItemId& item_id) {
  return IntToStr(item_id.CatId) + u"/" + IntToStr(item_id.id) + u"/";
}

// "qdzq://show/<kind>/<base id>/", the start of every item's show address.
std::u16string KindShowRoot(std::u16string_view kind, std::u16string_view base_id) {
  return u"qdzq://show/" + std::u16string(kind) + u"/" + std::u16string(base_id) + u"/";
}

std::u16string KindItemUrl(std::u16string_view kind, std::u16string_view base_id,
                           const TItemId& item_id) {
  return KindShowRoot(kind, base_id) + ItemPart(item_id);
}

std::u16string KindContainerUrl(std::u16string_view kind, std::u16string_view base_id,
                                const TItemId& item_id, int32_t n) {
  return KindShowRoot(kind, base_id) + u"container/" + IntToStr(n) + u"/" + ItemPart(item_id);
}

}  // namespace

std::unique_ptr<TJSONData> TCatIdsList::ToJSON() const {
  auto node = std::make_unique<TJSONData>(jsArray);
  for (int32_t cat_id : *this) node->AddInteger(u"", cat_id);
  return node;
}

void TCatIdsList::FromJSON(const TJSONData& node) {
  clear();
  for (int32_t i = 0; i < node.count(); ++i) push_back(node.GetInteger(i, 0));
}

std::unique_ptr<TJSONData> TItemIdsList::ToJSON() const {
  auto node = std::make_unique<TJSONData>(jsArray);
  for (const TItemId& item_id : *this) {
    // An array node appends on every add, so the repeated empty name replaces nothing. The node
    // owns the pair.
    TJSONData* pair = node->NewArray(u"");
    pair->AddInteger(u"", item_id.CatId);
    pair->AddInteger(u"", item_id.id);
  }
  return node;
}

void TItemIdsList::FromJSON(const TJSONData& node) {
  clear();
  for (int32_t i = 0; i < node.count(); ++i) {
    TItemId item_id;
    JSONGetItemIdAt(node, i, item_id);
    push_back(item_id);
  }
}

void ItemIdsToCatIds(const TItemIdsList& item_ids, TCatIdsList& cat_ids) {
  // cat_ids is not cleared first: [5] with items 3/1, 5/2 and 3/9 becomes [5, 3].
  for (const TItemId& item_id : item_ids)
    if (std::find(cat_ids.begin(), cat_ids.end(), item_id.CatId) == cat_ids.end())
      cat_ids.push_back(item_id.CatId);
}

void JSONAddItemId(TJSONData& node, std::u16string_view name, const TItemId& item_id) {
  TJSONData* pair = node.NewArray(name);
  // Room for exactly two members; without it the first add would allocate four.
  pair->Reserve(2);
  pair->AddInteger(u"", item_id.CatId);
  pair->AddInteger(u"", item_id.id);
}

void JSONGetItemId(const TJSONData& node, std::u16string_view name, TItemId& item_id) {
  ReadPair(node.GetObject(name), item_id);
}

void JSONGetItemIdAt(const TJSONData& node, int32_t index, TItemId& item_id) {
  ReadPair(node.GetObject(index), item_id);
}

std::u16string CatShowUrl(std::u16string_view base_id, int32_t cat_id) {
  return KindShowRoot(u"cat", base_id) + IntToStr(cat_id) + u"/index.html";
}

std::u16string PageShowUrl(std::u16string_view base_id, const TItemId& item_id) {
  return KindItemUrl(u"page", base_id, item_id);
}

std::u16string PageContainerShowUrl(std::u16string_view base_id, const TItemId& item_id,
                                    int32_t n) {
  return KindContainerUrl(u"page", base_id, item_id, n);
}

std::u16string BookmarkShowUrl(std::u16string_view base_id, const TItemId& item_id) {
  return KindItemUrl(u"bookmark", base_id, item_id);
}

std::u16string BookmarkContainerShowUrl(std::u16string_view base_id, const TItemId& item_id,
                                        int32_t n) {
  return KindContainerUrl(u"bookmark", base_id, item_id, n);
}

}  // namespace sorvane
