#include "server/base/base_data.h"

#include "server/base/base_interface.h"
#include "server/base/cat_list.h"
#include "server/base/icon_marks.h"
#include "server/base/recent_cats.h"

namespace sorvane {

TBaseData::TBaseData(TBaseInterface& base)
    : cats(std::make_unique<TCatList>(base)),
      HistoryCats(std::make_unique<THistoryCats>(kHistoryCatsMax, base)),
      FavCats(std::make_unique<TFavCats>(kFavCatsMax, base)),
      IconMarks(std::make_unique<TIconMarks>()) {}

TBaseData::~TBaseData() {
  // The categories go first: the lists only hold their ids.
  cats.reset();
  HistoryCats.reset();
  FavCats.reset();
  IconMarks.reset();
}

}  // namespace sorvane
