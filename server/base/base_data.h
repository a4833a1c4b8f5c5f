// The state one open base shares among its parts, and the base class of
// every part. Parts read and write the shared state only through TBaseData
// and reach each other only through the base interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/item_id.h"

namespace sorvane {

class TBaseInterface;
class TCatList;
class THistoryCats;
class TFavCats;
class TIconMarks;

// The kind of the node the user last selected.
enum TNodeType : uint8_t {
  ntCat = 0,
  ntItem = 1,
};

// The most recent categories a base remembers (the "Save" history list).
constexpr int32_t kHistoryCatsMax = 10;
// The most favourite categories a base keeps.
constexpr int32_t kFavCatsMax = 512;

// The categories, ids, paths, history lists and icon marks of one base.
class TBaseData {
 public:
  // The category list, both history lists and the icon marks are created
  // with base as their interface.
  explicit TBaseData(TBaseInterface& base);
  ~TBaseData();
  TBaseData(const TBaseData&) = delete;
  TBaseData& operator=(const TBaseData&) = delete;

  std::unique_ptr<TCatList> cats;
  std::u16string BaseId;
  // The base folder, ending with "/".
  std::u16string BasePath;
  // True once LoadBase has read or created cats.dat; nothing is saved before.
  bool Loaded = false;
  std::unique_ptr<THistoryCats> HistoryCats;
  std::unique_ptr<TFavCats> FavCats;
  std::unique_ptr<TIconMarks> IconMarks;
  TNodeType LastNodeType = ntCat;
  int32_t LastNodeCatId = 0;
  TItemId LastNodeItemId;
  // The files and folders of deleted items and categories. They go once
  // the records that named them are on the disk without them: gone first,
  // a crash before that write would leave records without their files.
  // An item's files (with its category's id) wait for the category's item
  // file without its record, a category's folder for cats.dat without it.
  std::vector<std::pair<int32_t, std::u16string>> PendingFileRemovals;
  std::vector<std::u16string> PendingFolderRemovals;
};

// The base class of every part of a base.
class TBaseMixin {
 public:
  TBaseMixin(TBaseInterface& Base, TBaseData& Data) : base(Base), BaseData(Data) {}
  virtual ~TBaseMixin() = default;
  TBaseMixin(const TBaseMixin&) = delete;
  TBaseMixin& operator=(const TBaseMixin&) = delete;

 protected:
  TBaseInterface& base;
  TBaseData& BaseData;
};

}  // namespace sorvane
