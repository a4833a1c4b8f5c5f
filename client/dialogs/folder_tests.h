// Small folder tests and JSON builders shared by the side bar, the folder
// properties dialog and the connection's parts. IsOrdinaryCat lives with
// the base keeper (client/core/base_keeper.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/item_id.h"

namespace sorvane {
class TJSONData;
}

namespace sorvane::client {

class TCat;
class TItem;

// A new object with one member.
std::unique_ptr<TJSONData> NewJSONStr(std::u16string_view name, std::u16string_view text);
std::unique_ptr<TJSONData> NewJSONAnsiStr(std::u16string_view name, std::string_view bytes);
std::unique_ptr<TJSONData> NewJSONItemId(std::u16string_view name, const TItemId& id);
// {"sortBy": order}.
std::unique_ptr<TJSONData> NewSortByJSON(int32_t SortBy);

// False for none and for the folders 1, 3 and 5.
bool IsNotSpecialCat(const TCat* cat);
// The tree's top folder and the automatic year/month and day folders.
bool IsTopOrAutoCat(const TCat* cat);
// False for none, the top folder and the automatic year/month folders.
bool CanDragCat(const TCat* cat);
bool CanMoveCat(const TCat* cat);
// False for none, automatic pages, automatic date folders and the folders
// 1 and 3. Give a folder or an item (the other null).
bool IsChangeableNode(const TCat* cat, const TItem* item);

}  // namespace sorvane::client
