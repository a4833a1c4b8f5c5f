// A stored page made ready to be shown after a click on a link to it: its
// hyperlinks to pages stored in the same folder are pointed at those stored
// copies (own-scheme show addresses, the link's fragment kept). Everything
// else stays as written: the page is shown under its own address, so its
// other links, its references into itself and its resources resolve as
// they did on the web.
#pragma once

#include <memory>

#include "common/item_data.h"

namespace sorvane::client {

class TCat;
class TCatList;

class TShowItemPrepare {
 public:
  // A new, prepared copy of the item's data; the copy unchanged when the
  // folder is not among the folders.
  std::unique_ptr<TItemData> prepare(const TItemData& data, TCatList& folders, int32_t CatId);

 private:
  void PrepareFile(TItemContentFile& file);

  TCatList* cats = nullptr;
  TCat* cat = nullptr;
};

std::unique_ptr<TItemData> PrepareShowItem(const TItemData& data, TCatList& folders, int32_t CatId);

}  // namespace sorvane::client
