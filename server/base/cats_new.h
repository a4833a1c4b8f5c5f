// The part of a base that creates plain and automatic categories. The auto
// category (top category 3) holds year-month categories ("yyyy mm"), which
// hold day categories ("dd"), each kept in ascending order of those names.
#pragma once

#include <cstdint>
#include <string>

#include "common/date_helpers.h"
#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

class TCat;

// The longest folder path under which a new category may still be made.
constexpr size_t kMaxParentFolderPath = 204;

// The part of a base that creates plain and automatic categories.
class TCatsNew : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // A new plain category as ParentId's last child; title comes back as given
  // to it (trimmed, made unique). False (CatId 0) when the parent is missing
  // or its folder path is too long.
  bool NewNormalCat(int32_t ParentId, std::u16string& title, int32_t& CatId);
  // A year-month category under the auto category in name order; its folder
  // is created unless restore (the folder exists). Always true.
  bool NewAutoYMCat(const std::u16string& title, const std::u16string& fname, bool restore,
                    int32_t& CatId);
  // A day category under ParentId in name order; false (CatId 0) when the
  // parent is missing.
  bool NewAutoCat(int32_t ParentId, const std::u16string& name, bool restore, int32_t& CatId);
  // The id of the day category of that date, created with its month when
  // missing (the new ids go to NewCats, the month first), with the hour
  // folder of the date; 0 when none.
  int32_t CreateCurrentAutoCat(TCatIdsList& NewCats, TDateTime date);
  // Takes back the categories CreateCurrentAutoCat made (NewCats) when
  // cats.dat could not take them: their records go, and of their folders
  // only empty ones, since a folder of that name may hold pages from before.
  void UndoNewAutoCats(const TCatIdsList& NewCats);
};

// "yyyy mm" and "dd" of a date; empty when the date can't be decoded.
std::u16string AutoYMName(TDateTime date);
std::u16string AutoDayName(TDateTime date);
// The four-digit year, a blank and the month's long name.
std::u16string AutoYMTitle(TDateTime date);

}  // namespace sorvane
