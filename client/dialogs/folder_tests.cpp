/*
 * Answers what may be done with a folder or an item, by its id or its class, and wraps single
 * values into new JSON objects that the caller owns. The folder tests accept null, since a
 * dynamic_cast of null gives null and the id tests check the pointer first.
 */
#include "client/dialogs/folder_tests.h"

#include "client/core/client_model.h"
#include "common/json_data.h"

namespace sorvane::client {
namespace {

bool IsAutoDateCat(const TCat* cat) {
  return dynamic_cast<const TAutoYMCat*>(cat) || dynamic_cast<const TAutoDayCat*>(cat);
}

}  // namespace

// The builders differ in the member they add: wide text here, a byte string in NewJSONAnsiStr, an
// item id in NewJSONItemId.
std::unique_ptr<TJSONData> NewJSONStr(std::u16string_view name, std::u16string_view text) {
  auto json = std::make_unique<TJSONData>();
  json->AddWideStr(name, text);
  return json;
}

std::unique_ptr<TJSONData> NewJSONAnsiStr(std::u16string_view name, std::string_view bytes) {
  auto json = std::make_unique<TJSONData>();
  json->AddStr(name, bytes);
  return json;
}

std::unique_ptr<TJSONData> NewJSONItemId(std::u16string_view name, const TItemId& id) {
  auto json = std::make_unique<TJSONData>();
  JSONAddItemId(*json, name, id);
  return json;
}

std::unique_ptr<TJSONData> NewSortByJSON(int32_t SortBy) {
  auto json = std::make_unique<TJSONData>();
  json->AddInteger(u"sortBy", SortBy);
  return json;
}

bool IsNotSpecialCat(const TCat* cat) {
  return cat && cat->id != kRootCatId && cat->id != kAutoCatId && cat->id != kFindCatId;
}

bool IsTopOrAutoCat(const TCat* cat) {
  return dynamic_cast<const TTopCat*>(cat) || IsAutoDateCat(cat);
}

// Unlike IsAutoDateCat, this does not test for TAutoDayCat.
bool CanDragCat(const TCat* cat) {
  return cat && !dynamic_cast<const TTopCat*>(cat) && !dynamic_cast<const TAutoYMCat*>(cat);
}

bool CanMoveCat(const TCat* cat) {
  return CanDragCat(cat);
}

// When an item is given it alone decides and cat is ignored. Among folders, kFindCatId passes here
// although IsNotSpecialCat refuses it.
bool IsChangeableNode(const TCat* cat, const TItem* item) {
  if (item) return !dynamic_cast<const TAutoPage*>(item);
  if (!cat || IsAutoDateCat(cat)) return false;
  return cat->id != kRootCatId && cat->id != kAutoCatId;
}

}  // namespace sorvane::client
