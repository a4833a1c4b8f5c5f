// The getter and move/copy/delete/change parts of a base, made on a test's
// base the way the base makes its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/json_data.h"
#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/base/base_getters.h"
#include "server/base/base_getters_content.h"
#include "server/base/cats_change.h"
#include "server/base/cats_move_copy_delete.h"
#include "server/base/items_change.h"
#include "server/base/items_move_copy_delete.h"

namespace sorvane::testing {

struct BaseParts {
  explicit BaseParts(TBase& base)
      : data(const_cast<TBaseData&>(base.Data())),
        getters(base, data),
        content(base, data),
        items(base, data),
        item_change(base, data),
        cats(base, data),
        cat_change(base, data) {}

  TBaseData& data;
  TBaseGetters getters;
  TBaseGettersContent content;
  TItemsMCD items;
  TItemsChange item_change;
  TCatsMCD cats;
  TCatsChange cat_change;
};

// A change of only the sort order of a category.
inline TChangeCatRecord SortRecord(int32_t CatId, SortType SortBy) {
  TChangeCatRecord record;
  record.CatId = CatId;
  record.IsSortBy = true;
  record.SortBy = SortBy;
  return record;
}

// The names of an object's members in order.
inline std::vector<std::string> KeyNames(const TJSONData& json) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < json.count(); ++i) names.push_back(WideToUtf8(json.GetName(i)));
  return names;
}

// "title#id" of each category of a tree, children in brackets.
inline std::string TreeText(const TJSONData& cats) {
  std::string text;
  for (int32_t i = 0; i < cats.count(); ++i) {
    const TJSONData* cat = cats.GetObject(i);
    if (!cat) continue;
    if (!text.empty()) text += ",";
    text += WideToUtf8(cat->GetWideStr(u"title")) + "#" + std::to_string(cat->GetInteger(u"catId"));
    if (const TJSONData* children = cat->GetObject(u"children")) {
      text += "[" + TreeText(*children) + "]";
    }
  }
  return text;
}

// The titles of an item array in order, joined by ",".
inline std::string ItemTitles(const TJSONData& items) {
  std::string text;
  for (int32_t i = 0; i < items.count(); ++i) {
    if (i > 0) text += ",";
    text += WideToUtf8(items.GetObject(i)->GetWideStr(u"title"));
  }
  return text;
}

}  // namespace sorvane::testing
