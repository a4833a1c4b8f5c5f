// The library's own addresses, "qdzq://show/...": which kind of page an
// address asks for and the base, category and item it names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/item_id.h"

namespace sorvane::client {

enum class TQDZQType {
  mtNone,
  mtZQ,         // the product's documents, "qdzq://show/doc/..."
  mtCat,        // a category's gallery
  mtPage,       // a stored page
  mtBookmark,   // a stored bookmark, also the item-thumbnail paths
  mtThumbnail,  // an item's thumbnail picture
  mtAPPProblem  // the integration problem page
};

struct TZQURLParams {
  TQDZQType mtype = TQDZQType::mtNone;
  std::u16string BaseId;  // lower case
  int32_t CatId = 0;
  TItemId ItemId;
  int32_t ContainerCatId = 0;
  std::u16string param;  // the document path of mtZQ
};

// The forms:
//   qdzq://show/cat/<base>/<catId>[/index.html]
//   qdzq://show/page/<base>/[container/<catId>/]<catId>/<id>[/index.html|/thumbnail.jpg]
//   the same with "bookmark" and "itemthumbnail" for "page"
//   qdzq://show/doc/<path>
//   qdzq://show/appproblem.html
// Case does not matter, nor a fragment ("#...") after the address. Anything
// else is mtNone (with what was read so far).
TZQURLParams ParseZQURL(std::u16string_view url);

}  // namespace sorvane::client
