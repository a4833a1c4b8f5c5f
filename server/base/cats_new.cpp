/*
 * Creates plain and automatic categories in the tree of a base together with their folders, and
 * takes automatic ones back on request. CreateCurrentAutoCat turns a date into a month and a day
 * name, looks for each level in turn and calls NewAutoYMCat or NewAutoCat for a level that is
 * missing. The ids it collects, month before day, are the list UndoNewAutoCats walks backwards.
 * The creating methods give a record its names before they ask it for its folder path, so that
 * order has to stay.
 */
#include "server/base/cats_new.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "server/base/base_interface.h"
#include "server/base/cat_list.h"

namespace sorvane {

namespace {

// Characters up to the blank go at both ends.
std::u16string TrimText(std::u16string_view text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && text[start] <= u' ') ++start;
  while (end > start && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(start, end - start));
}

bool DecodeDate(TDateTime date, int& year, int& month, int& day, int& hour) {
  int minute = 0, second = 0, msec = 0;
  return DecodeDateTime(date, year, month, day, hour, minute, second, msec);
}

// value with leading zeros up to width digits.
std::u16string Digits(int value, size_t width) {
  std::string text = std::to_string(value);
  // The fixed width makes text order agree with number order: 9 becomes "09" and sorts before
  // "10", while "9" would sort after it. A longer value is kept whole.
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return Utf8ToWide(text);
}

// The first child whose automatic name is not smaller than name (ordinal
// comparison of the UTF-16 units); null when there is none.
template <typename Kind, typename NameOf>
TCat* FirstChildNotBefore(const TCat& parent, const TCat& self, const std::u16string& name,
                          NameOf name_of) {
  for (TCat* child = parent.FirstChildCat(); child; child = child->NextCat()) {
    // The new category is already among the children when this runs and would match its own name,
    // so it has to be passed over.
    if (child == &self) continue;
    const auto* typed = dynamic_cast<const Kind*>(child);
    // With days 03, 07 and 12 and the new name 05, 03 compares smaller and 07 is returned.
    // Children of another kind are ignored.
    if (typed && name_of(*typed).compare(name) >= 0) return child;
  }
  return nullptr;
}

// Removes the folder when nothing but empty folders is below it; anything
// else in it stays where it is.
void RemoveEmptyFolders(const std::filesystem::path& folder) {
  // With the error code, a folder that can't be opened gives an empty loop instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // is_directory follows links, so links are excluded to keep the walk inside this folder's own
    // tree.
    if (entry.is_directory(error) && !entry.is_symlink(error)) RemoveEmptyFolders(entry.path());
  }
  // Runs after the subfolders, since a folder that held only empty ones has become empty by now.
  RemoveEmptyFolder(Utf8ToWide(folder.string()));
}

}  // namespace

std::u16string AutoYMName(TDateTime date) {
  int year = 0, month = 0, day = 0, hour = 0;
  if (!DecodeDate(date, year, month, day, hour)) return {};
  return Digits(year, 4) + u" " + Digits(month, 2);
}

std::u16string AutoDayName(TDateTime date) {
  int year = 0, month = 0, day = 0, hour = 0;
  if (!DecodeDate(date, year, month, day, hour)) return {};
  return Digits(day, 2);
}

std::u16string AutoYMTitle(TDateTime date) {
  int year = 0, month = 0, day = 0, hour = 0;
  if (!DecodeDate(date, year, month, day, hour)) return {};
  // January is month 1 and adds 0, so the twelve month strings must have consecutive numbers.
  return Digits(year, 4) + u" " + InterfaceString(iLongMonthJan + month - 1);
}

bool TCatsNew::NewNormalCat(int32_t ParentId, std::u16string& title, int32_t& CatId) {
  CatId = 0;
  TCat* parent = nullptr;
  if (!base.FindCat(ParentId, parent) || !parent) return false;
  if (parent->FullName().size() > kMaxParentFolderPath) return false;
  // Worked out before the new record exists, so its own title can't count as taken. The caller's
  // title changes only on success.
  std::u16string unused = parent->UnusedChildCatTitle(TrimText(title));
  TCat* cat = BaseData.cats->NewNormal(parent);
  cat->SetTitle(unused);
  cat->SetSortBy(parent->SortBy());
  cat->MakeFname();
  if (!IsExistingFolder(cat->FullName())) {
    // A category without its folder could never store anything.
    int32_t id = cat->id();
    BaseData.cats->DeleteId(id);
    BaseData.cats->MarkCatsChanged();
    return false;
  }
  title = unused;
  CatId = cat->id();
  return true;
}

bool TCatsNew::NewAutoYMCat(const std::u16string& title, const std::u16string& fname, bool restore,
                            int32_t& CatId) {
  CatId = 0;
  TCat* parent = nullptr;
  if (!base.FindCat(kAutoSavedCatId, parent) || !parent) return false;
  TAutoYMCat* cat = BaseData.cats->NewAutoYM(parent, fname);
  cat->SetTitle(title);
  cat->SetFName(fname);
  cat->SetSortBy(AscNone);
  TCat* next = FirstChildNotBefore<TAutoYMCat>(
      *parent, *cat, fname,
      [](const TAutoYMCat& ym) -> const std::u16string& { return ym.AutoYMName(); });
  // Without a later sibling the category stays where NewAutoYM put it.
  if (next) BaseData.cats->ReinsertCatId(*cat, *parent, next->id());
  if (!restore) ForceFolders(cat->FullName());
  CatId = cat->id();
  return true;
}

bool TCatsNew::NewAutoCat(int32_t ParentId, const std::u16string& name, bool restore,
                          int32_t& CatId) {
  CatId = 0;
  TCat* parent = nullptr;
  if (!base.FindCat(ParentId, parent) || !parent) return false;
  TAutoDayCat* cat = BaseData.cats->NewAuto(parent, name);
  cat->SetTitle(name);
  cat->SetFName(name);
  cat->SetSortBy(parent->SortBy());
  TCat* next = FirstChildNotBefore<TAutoDayCat>(
      *parent, *cat, name,
      [](const TAutoDayCat& day) -> const std::u16string& { return day.AutoDayName(); });
  if (next) BaseData.cats->ReinsertCatId(*cat, *parent, next->id());
  // A restored category gets no folder here, because the caller states that it exists already.
  if (!restore) ForceFolders(cat->FullName());
  CatId = cat->id();
  return true;
}

int32_t TCatsNew::CreateCurrentAutoCat(TCatIdsList& NewCats, TDateTime date) {
  std::u16string ym_name = AutoYMName(date);
  std::u16string day_name = AutoDayName(date);
  TCat* top = nullptr;
  // An empty month name means the date could not be decoded. The day name comes from the same
  // decoding and needs no check of its own.
  if (ym_name.empty() || !base.FindCat(kAutoSavedCatId, top)) return 0;
  auto* auto_cat = dynamic_cast<TAutoCat*>(top);
  if (!auto_cat) return 0;

  int32_t ym_id = 0;
  // Afterwards ym_id is set either way: by HasYM when the month exists, else by NewAutoYMCat.
  if (!auto_cat->HasYM(ym_name, ym_id)) {
    if (!NewAutoYMCat(AutoYMTitle(date), ym_name, false, ym_id)) return 0;
    NewCats.push_back(ym_id);
  }
  TCat* ym_cat = nullptr;
  if (!base.FindCat(ym_id, ym_cat)) return 0;
  auto* ym = dynamic_cast<TAutoYMCat*>(ym_cat);
  if (!ym) return 0;

  int32_t day_id = 0;
  if (!ym->HasDay(day_name, day_id)) {
    // On failure a month made just above is already in NewCats, so the caller can still undo it
    // although the result is 0.
    if (!NewAutoCat(ym_id, day_name, false, day_id)) return 0;
    NewCats.push_back(day_id);
  }
  // The hour's folder comes with the first page saved in it: a day asked
  // for without a page (AutoSave turned on, a page left out) leaves no
  // empty folder behind.
  TCat* day_cat = nullptr;
  if (!base.FindCat(day_id, day_cat)) return 0;
  return day_id;
}

void TCatsNew::UndoNewAutoCats(const TCatIdsList& NewCats) {
  // The day before its month.
  for (auto id = NewCats.rbegin(); id != NewCats.rend(); ++id) {
    TCat* cat = nullptr;
    // Top categories and ids that no longer exist are skipped.
    if (*id <= kLastTopCatId || !base.FindCat(*id, cat) || !cat) continue;
    // The path is copied while the record still exists; after DeleteId cat must not be used.
    std::string folder = WideToUtf8(cat->FullName());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    BaseData.cats->DeleteId(*id);
    BaseData.cats->MarkCatsChanged();
    RemoveEmptyFolders(folder);
  }
}

}  // namespace sorvane
