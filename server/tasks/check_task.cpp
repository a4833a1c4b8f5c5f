/*
 * Brings the category records of a base and the files on disk back into agreement. Walk goes
 * through the category tree, and CheckOneCat reloads each category and runs the steps its type
 * calls for: adopting unknown folders, dropping items whose archive is gone, and looking at the
 * archives found. ZipList joins the last two: CheckItems fills it with items by archive name, and
 * AddArchive and LogUnknownFiles look names up in it, so CheckItems must run first. TCheckBaseTask
 * runs one whole check as a task, passes on cancellation and the current label, and copies the
 * results at the end.
 */
#include "server/tasks/check_task.h"

#include <algorithm>
#include <set>
#include <vector>

#include "common/date_helpers.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/base/base_io.h"
#include "server/base/cat_list.h"
#include "server/base/item_archive.h"
#include "server/base/record_stream.h"
#include "server/tasks/params.h"

namespace sorvane {

namespace {

bool LessNoCase(const std::u16string& a, const std::u16string& b) {
  return AsciiLower(a) < AsciiLower(b);
}

int ToNumber(std::u16string_view text, int fallback) {
  if (!AllDigits(text)) return fallback;
  int value = 0;
  for (char16_t c : text) value = value * 10 + (c - u'0');
  return value;
}

// "2013 07": four digits, a blank, two digits.
bool IsYearMonthName(std::u16string_view name) {
  return name.size() == 7 && AllDigits(name.substr(0, 4)) && name[4] == u' ' &&
         AllDigits(name.substr(5, 2));
}

// The entries of a folder: its files or its subfolders.
std::vector<std::u16string> ListFolder(const std::u16string& folder, bool folders,
                                       std::u16string_view mask = u"*") {
  // The names are collected in full before anything is done with them, so callers may move files
  // or adopt folders while they go through the list. A folder that can't be read gives an empty
  // list.
  std::vector<std::u16string> names;
  TFileIter iter(folder + std::u16string(mask));
  if (!iter.IsValid()) return names;
  do {
    const std::u16string& name = iter.cFileName();
    if (name == u"." || name == u"..") continue;
    if (iter.IsSymLink()) continue;  // never follow links out of the base
    if (iter.IsDirectory() == folders) names.push_back(name);
  } while (iter.FindNextFile());
  return names;
}

// The file's last-write time as a UTC date-time.
TDateTime FileDateUtc(const std::u16string& path) {
  TFileIter iter(path);
  if (!iter.IsValid()) return NowLocal();
  // File times count 100 ns from 1601-01-01; date-times days from 1899-12-30.
  const double days = static_cast<double>(iter.ftLastWriteTime().Value()) / 864000000000.0;
  // 109205 is the number of days between the two origins. For 1970-01-01 the file time gives
  // 134774 days, and 134774 - 109205 = 25569.
  return days - 109205.0;
}

std::u16string WithExt(const std::u16string& name, std::u16string_view ext) {
  const size_t dot = name.rfind(u'.');
  // Only the last dot counts: "a.b.zqa" with ".jpg" gives "a.b.jpg". A name without a dot gets the
  // extension appended.
  return (dot == std::u16string::npos ? name : name.substr(0, dot)) + std::u16string(ext);
}

// Only the name is folded, so ext must be given in lower case.
bool HasExtNoCase(const std::u16string& name, std::u16string_view ext) {
  return name.size() >= ext.size() && AsciiLower(name.substr(name.size() - ext.size())) == ext;
}

}  // namespace

TCheckBase::TCheckBase(TBase& onBase, TCanceled isCanceled, TCallBack callBack)
    : base(onBase), canceled(std::move(isCanceled)), DoCallBack(std::move(callBack)) {}

void TCheckBase::CheckBase() {
  // Categories are read again from their files: pending changes go first.
  base.SaveChanges();
  // The walk begins at the sibling after SorvaneCat, so that category and its children are left
  // out.
  TCat* first = base.SorvaneCat();
  if (first != nullptr) Walk(first->NextCat(), true);
  base.SaveChanges();
}

void TCheckBase::CheckCat(int32_t CatId) {
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return;
  // No save before the walk: a restored category's records are the files
  // just unpacked, which a save of the empty category would overwrite.
  Walk(cat, false);
  base.SaveChanges();
}

void TCheckBase::Report(TCat& cat) {
  if (DoCallBack) DoCallBack(cat.FullCategory(u"\\"));
}

// Depth first: each category is checked before its children. WithSiblings false limits the walk to
// start and what lies below it; the levels below are walked in full either way.
void TCheckBase::Walk(TCat* start, bool WithSiblings) {
  for (TCat* cat = start; cat != nullptr; cat = cat->NextCat()) {
    if (Canceled()) return;
    LogText(u"CheckCat = " + cat->Title() + u" - " + cat->FName());
    CheckOneCat(*cat);
    // The first child is asked for after CheckOneCat, which may just have adopted folders as new
    // children.
    if (cat->FirstChildCat() != nullptr && !Canceled()) Walk(cat->FirstChildCat(), true);
    if (!WithSiblings) return;
  }
}

void TCheckBase::CheckOneCat(TCat& cat) {
  if (cat.FName().empty()) return;
  Report(cat);
  // Clearing Filled makes LoadCat read the records again instead of keeping those in memory.
  cat.Filled = false;
  base.LoadCat(cat);
  if (cat.CType() == ctAutoDay) {
    DayCheck(cat);
    return;
  }
  // Normal categories and kSavedItemsCatId get both the folder and the item checks. The ctAutoYM
  // categories and kAutoSavedCatId get only the folder check; day categories have left for
  // DayCheck above.
  const bool normal = cat.CType() == ctNormal;
  if (normal || cat.CType() == ctAutoYM || cat.id() == kSavedItemsCatId ||
      cat.id() == kAutoSavedCatId) {
    CheckUnknownFolders(cat);
  }
  if (normal || cat.id() == kSavedItemsCatId) {
    CheckItems(cat);
    CheckFiles(cat, cat.FullName(), {});
  }
}

void TCheckBase::CheckUnknownFolders(TCat& cat) {
  if (Canceled()) return;
  std::vector<std::u16string> known = {u".", u".."};
  for (TCat* child = cat.FirstChildCat(); child != nullptr; child = child->NextCat())
    known.push_back(AsciiLower(TrimRightBlanks(child->FName())));
  // The unknown folders are gathered before the first adoption, because AdoptFolder adds children
  // to cat. Names are compared without case, and sorting them makes the order of adoption
  // independent of the order the disk lists them in.
  std::vector<std::u16string> NewCatList;
  for (const std::u16string& name : ListFolder(cat.FullName(), true)) {
    if (std::find(known.begin(), known.end(), AsciiLower(name)) == known.end())
      NewCatList.push_back(name);
  }
  std::sort(NewCatList.begin(), NewCatList.end(), LessNoCase);
  for (const std::u16string& name : NewCatList) {
    Report(cat);
    if (Canceled()) return;
    AdoptFolder(cat, name);
  }
}

// The parent decides what a folder may become. Under kAutoSavedCatId only a name like "2013 07" is
// taken, under a ctAutoYM category only two digits like "14", and elsewhere any name makes a
// normal category. A folder whose name doesn't fit is left alone.
void TCheckBase::AdoptFolder(TCat& parent, const std::u16string& name) {
  int32_t NewId = 0;
  bool made = false;
  if (parent.id() == kAutoSavedCatId) {
    if (IsYearMonthName(name)) made = base.NewAutoYMCat(name, name, true, NewId);
  } else if (parent.CType() == ctAutoYM) {
    if (name.size() == 2 && AllDigits(name)) made = base.NewAutoCat(parent.id(), name, true, NewId);
  } else {
    std::u16string title = name;
    made = base.NewNormalCat(parent.id(), title, NewId);
  }
  TCat* cat = nullptr;
  if (!made || !base.FindCat(NewId, cat)) return;
  if (cat->FName() != name) {
    // The creation made a folder of its own; the found one is taken instead.
    RemoveEmptyFolder(cat->FullName());
    // Has to come after the removal: from here on FullName leads to the found folder, from which
    // the record is read below.
    cat->SetFName(name);
  }
  // A folder that still has its category record gets its properties back from it. FromContainer
  // may bring another folder name and title along, so both are set again afterwards.
  TCatCont record;
  if (ReadCatRecord(cat->FullName(), record)) {
    const std::u16string title = cat->Title();
    cat->FromContainer(record);
    cat->SetFName(name);
    if (record.Title != title && !record.Title.empty()) {
      // The title goes back to the created one first. Otherwise this category would already bear
      // record.Title when UnusedChildCatTitle looks for a free one, and would clash with itself.
      cat->SetTitle(title);
      cat->SetTitle(parent.UnusedChildCatTitle(record.Title));
    } else {
      cat->SetTitle(title);
    }
  }
  // The new category is checked with its own lists; the outer ones return.
  std::map<std::u16string, TItem*> outer;
  outer.swap(ZipList);
  Walk(cat, false);
  ZipList.swap(outer);
  // Marked as changed so that the SaveChanges at the end of the check writes the new category.
  cat->MarkCatAndItemsChanged();
  // A normal category that ends up with neither items nor subcategories is deleted again and not
  // counted; other types stay even when empty.
  if (cat->CType() == ctNormal && cat->FirstChildItem() == nullptr &&
      cat->FirstChildCat() == nullptr) {
    base.DeleteCat(NewId);
    return;
  }
  ++repairs.folders;
}

// Drops the items whose archive is gone and fills ZipList with the rest. The pointers in ZipList
// are not owned and hold only while the items exist.
void TCheckBase::CheckItems(TCat& cat) {
  ZipList.clear();
  // The ids are copied first because DeleteItem below changes the list being walked; each item is
  // then looked up afresh.
  std::vector<TItemId> ids;
  for (TItem* item = cat.FirstChildItem(); item != nullptr; item = item->NextItem())
    ids.push_back(item->id());
  for (const TItemId& id : ids) {
    TItem* item = nullptr;
    if (!cat.FindItem(id, item) || item == nullptr) continue;
    // A record without a file name has no file to lose: it stays as it was
    // read (dropping it would lose the only copy of its data).
    if (item->ZQAFName().empty()) continue;
    // An item without content is not expected to have an archive, so a missing file doesn't drop
    // it.
    if (item->HasContent() && !IsExistingFile(item->ZQAFullName())) {
      if (cat.CType() == ctAutoDay) {
        // An archive lying in the day folder itself goes to its hour folder.
        const std::u16string loose = cat.FullName() + item->ZQAFName();
        const std::u16string target = item->ZQAFullName();
        if (IsExistingFile(loose) && ForceFolders(FolderOf(target)) &&
            MoveOrCopyFile(loose, target)) {
          const std::u16string thumb = WithExt(loose, u".jpg");
          if (IsExistingFile(thumb)) MoveOrCopyFile(thumb, item->ThumbFullName());
        }
      }
      // Tested again because the move above may have put the archive in its place.
      if (!IsExistingFile(item->ZQAFullName())) {
        base.DeleteItem(id);
        ++repairs.dropped;
        continue;
      }
    }
    item->CheckIco();
    // If two items name the same archive, the later one takes the entry.
    ZipList[item->ZQAFName()] = item;
  }
}

// An archive ends in one of three ways: its item is known and gets missing data filled in, it
// can't be used and is moved aside, or it becomes a new item.
void TCheckBase::AddArchive(TCat& cat, const std::u16string& folder, const std::u16string& name,
                            const TFolderDate& date) {
  const std::u16string path = folder + name;
  std::u16string url, title;
  bool read = false;
  try {
    TZQAWork archive(path);
    read = archive.GetMetaData(url, title);
  } catch (...) {
    // An exception from a damaged archive counts as unreadable, so one bad file doesn't end the
    // whole check.
    read = false;
  }
  auto known = ZipList.find(name);
  if (known != ZipList.end()) {
    TItem* item = known->second;
    // An unreadable archive that an item names stays where it is; only archives without an item
    // are moved aside.
    if (!read) return;
    const std::u16string named = title.empty() ? url : title;
    // Only empty fields are filled, so a title the user gave is kept. Without a title in the
    // archive its URL serves, and an item with both fields filled counts once.
    const bool fill_url = item->URL().empty() && !url.empty();
    const bool fill_title = item->Title().empty() && !named.empty();
    if (fill_url) item->SetURL(url);
    if (fill_title) item->SetTitle(named);
    if (fill_url || fill_title) ++repairs.filled;
    return;
  }
  if (!read || url.empty()) {
    // Unreadable: perhaps damaged, perhaps a file we don't know. Not ours
    // to delete: it goes aside, with its companions, where the user finds it.
    MoveAside(path);
    for (std::u16string_view ext : {u".jpg", u".ico"}) {
      const std::u16string companion = WithExt(path, ext);
      if (IsExistingFile(companion)) MoveAside(companion);
    }
    return;
  }
  TDateTime when = FileDateUtc(path);
  // In an hour folder the folders give year, month, day and hour, and the file time only the rest.
  // A file of 11:42:10 in "2013 07", "14", "09" is dated 2013-07-14 09:42:10.
  if (date.set) {
    int y, m, d, h, n, s, ms;
    if (DecodeDateTime(when, y, m, d, h, n, s, ms))
      TryEncodeDateTime(date.year, date.month, date.day, date.hour, n, s, ms, when);
  }
  TItem* item = cat.items().AddNewPage();
  item->SetTitle(title.empty() ? url : title);
  item->SetZQAFName(name);
  item->SetURL(url);
  item->SetDate(when);
  item->SetIconMark(mkCustom);
  item->CheckIco();
  // Listed at once, so that LogUnknownFiles doesn't name the archive as one without an item.
  ZipList[name] = item;
  ++repairs.adopted;
}

void TCheckBase::CheckFiles(TCat& cat, const std::u16string& folder, const TFolderDate& date) {
  Report(cat);
  for (const std::u16string_view mask : {u"*.zqa", u"*.zip"}) {
    for (const std::u16string& name : ListFolder(folder, false, mask)) {
      if (Canceled()) return;
      AddArchive(cat, folder, name, date);
    }
  }
  // Skipped after a cancel: archives not reached yet are missing from ZipList and would be logged
  // as unknown.
  if (!Canceled()) LogUnknownFiles(folder);
}

void TCheckBase::LogUnknownFiles(const std::u16string& folder) {
  // Files that belong to no item stay where they are: the copies that
  // loading kept of a damaged item file among them, and whatever the user
  // put there. They are only named in the log.
  for (const std::u16string& name : ListFolder(folder, false)) {
    // Names starting with "pages" are the category's own data files and are passed over.
    if (ZipList.count(name) != 0 || name.starts_with(u"pages")) continue;
    // A thumbnail belongs to the archive of the same name: "x.jpg" is passed over when "x.zqa" or
    // "x.zip" is in ZipList.
    if (HasExtNoCase(name, u".jpg") &&
        (ZipList.count(WithExt(name, u".zqa")) != 0 || ZipList.count(WithExt(name, u".zip")) != 0))
      continue;
    LogText(u"Check: kept a file no item names: " + folder + name);
  }
}

void TCheckBase::MoveAside(const std::u16string& path) {
  // "<base>/Set aside/<the file's folder within the base>/<name>": outside
  // every category's folder, so no check takes it for a category.
  const std::u16string root = WithTrailingSlash(base.BasePath());
  std::u16string inside = FolderOf(path);
  // The path within the base is kept, so "<base>/News/x.zqa" goes to "<base>/Set
  // aside/News/x.zqa". A file from outside the base lands directly in the set-aside folder.
  inside = inside.starts_with(root) ? inside.substr(root.size()) : std::u16string();
  const std::u16string folder = root + kSetAsideFolder + u"/" + inside;
  std::u16string target;
  if (ForceFolders(folder)) {
    // A unique name keeps a file set aside by an earlier check from being overwritten. An empty
    // target afterwards means that the folder or the move failed.
    target = UniqueFileName(folder + FileNameOf(path));
    if (!ForceMoveFile(path, target)) target.clear();
  }
  if (target.empty()) {
    LogText(u"Check: could not move aside " + path + u"; it stays");
    return;
  }
  LogText(u"Check: moved " + path + u" aside to " + target);
  SetAside.push_back(target);
}

// Checks a day category, whose archives lie in hour folders "00" to "23". The date for adopted
// archives is put together from the folder names, with the categories' own dates as fallback.
void TCheckBase::DayCheck(TCat& cat) {
  TFolderDate date;
  date.set = true;
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  TCat* parent = cat.ParentCat();
  const std::u16string ym = parent != nullptr ? parent->FName() : std::u16string();
  if (parent != nullptr) DecodeDateTime(parent->Date(), y, m, d, h, n, s, ms);
  // Reads the end of the parent's folder name: "2013 07" gives 2013 and 7. The size tests keep the
  // subtraction from wrapping on a shorter name.
  date.year = ym.size() >= 7 ? ToNumber(ym.substr(ym.size() - 7, 4), y) : y;
  date.month = ym.size() >= 2 ? ToNumber(ym.substr(ym.size() - 2), m) : m;
  // Overwrites y and m, so the parent's year and month must have been used by now.
  DecodeDateTime(cat.Date(), y, m, d, h, n, s, ms);
  date.day = ToNumber(cat.FName(), d);
  // Runs once, before the hours: it would clear ZipList each time, and it moves loose archives
  // into hour folders that the loop then visits.
  CheckItems(cat);
  for (int hour = 0; hour < 24; ++hour) {
    const std::u16string name = {static_cast<char16_t>(u'0' + hour / 10),
                                 static_cast<char16_t>(u'0' + hour % 10)};
    const std::u16string folder = cat.FullName() + name + u"/";
    if (!IsExistingFolder(folder)) continue;
    date.hour = hour;
    CheckFiles(cat, folder, date);
    // An hour folder may be empty now that its unusable archives were moved aside.
    RemoveEmptyFolder(folder);
  }
}

// --- TCheckBaseTask ---

void TCheckBaseTask::GetResults(TOutParams& OutParams) {
  // The label changes while the check runs; the counts and the list of files are copied in only
  // after it has returned.
  OutParams.SetCurLabel(CurLabel);
  OutParams.AddInteger(u"dropped", Repairs.dropped);
  OutParams.AddInteger(u"adopted", Repairs.adopted);
  OutParams.AddInteger(u"filled", Repairs.filled);
  OutParams.AddInteger(u"folders", Repairs.folders);
  // With nothing set aside, the results carry no file list at all rather than an empty one.
  if (SetAside.empty()) return;
  auto files = std::make_unique<TJSONData>(jsArray);
  for (const std::u16string& path : SetAside) files->AddWideStr(u"", path);
  OutParams.SetFiles(std::move(files));
}

void TCheckBaseTask::CheckBase() {
  // Ends the task on every way out, including the early return without a base and an exception.
  // Being declared before check, it is destroyed after it, so EndTask is called once the checker
  // is gone.
  struct TEnd {
    TCheckBaseTask& task;
    ~TEnd() { task.tasks.EndTask(task); }
  } end{*this};
  if (base == nullptr) return;
  TCheckBase check(
      *base, [this] { return canceled(); },
      [this](const std::u16string& label) {
        // The lock is held just for the assignment, not during the check, which may take long.
        tasks.BlockSafe();
        CurLabel = label;
        tasks.UnBlockSafe();
      });
  check.CheckBase();
  // Also reached after a cancel, so the results then show what was done up to that point.
  tasks.BlockSafe();
  SetAside = check.SetAsideFiles();
  Repairs = check.Repairs();
  tasks.UnBlockSafe();
}

}  // namespace sorvane
