// The getters' JSON of a whole base as one text: the category tree, then
// the items of every listed category in tree order. Two bases that give the
// same text look the same to every client.
#pragma once

#include <memory>
#include <string>

#include "common/json_data.h"
#include "server/base/base.h"
#include "server/base/base_getters.h"

namespace sorvane::testing {

inline void DumpItemsOfTree(TBaseGetters& getters, const TJSONData& cats, std::string& out) {
  for (int32_t i = 0; i < cats.count(); ++i) {
    const TJSONData* cat = cats.GetObject(i);
    if (!cat) continue;
    int32_t id = cat->GetInteger(u"catId");
    out += "items " + std::to_string(id) + ": " + getters.GetItems(id)->stringify() + "\n";
    if (const TJSONData* children = cat->GetObject(u"children")) {
      DumpItemsOfTree(getters, *children, out);
    }
  }
}

inline std::string DumpBase(TBase& base) {
  TBaseGetters getters(base, const_cast<TBaseData&>(base.Data()));
  std::unique_ptr<TJSONData> cats = getters.GetCats();
  // The search results category is made anew at every opening.
  for (int32_t i = 0; i < cats->count(); ++i) {
    TJSONData* cat = cats->GetObject(i);
    if (cat && cat->GetInteger(u"catId") == 5) cat->AddStr(u"date", "");
  }
  std::string out = "cats: " + cats->stringify() + "\n";
  DumpItemsOfTree(getters, *cats, out);
  return out;
}

}  // namespace sorvane::testing
