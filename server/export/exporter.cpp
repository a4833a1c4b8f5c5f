/*
 * Turns one export request into files on disk. DoExport resolves what is asked for and where it
 * goes, then Run counts the items and either lets one writer produce a single output or walks the
 * category tree and writes one output per item. The writers chosen by AType share this object's
 * state: the items list, the current ExportFName and WriteFName, and output, which holds the files
 * not yet final. A single output is settled, placed and committed once at the end; with one output
 * per item this happens after each item, so a later failure keeps the earlier ones.
 */
#include "server/export/exporter.h"

#include <algorithm>
#include <exception>

#include "common/file_functions.h"
#include "common/fuzzy_find.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/base/id_utils.h"
#include "server/export/chm_export.h"
#include "server/export/chm_file.h"
#include "server/export/html_export.h"
#include "server/export/mht_export.h"
#include "server/export/mht_writer.h"
#include "server/export/viewer_export.h"
#include "server/export/xml_export.h"

namespace sorvane {

namespace {

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// Multiplies in 64 bits and adds half the denominator before dividing, which rounds to the nearest
// whole number: 2, 100, 3 gives (200 + 1) / 3 = 67. A zero denominator gives -1 instead of a
// division fault.
int32_t MulDiv(int64_t number, int64_t numerator, int64_t denominator) {
  if (denominator == 0) return -1;
  const int64_t product = number * numerator;
  const int64_t half = denominator / 2;
  return static_cast<int32_t>((product >= 0 ? product + half : product - half) / denominator);
}

}  // namespace

ExportResult FreeSpaceResult(int64_t freeBytes) {
  if (freeBytes == 0) return exrDiskFull;
  if (freeBytes < kLowDiskSpace) return exrDisk;
  return exrFail;
}

// Folds only A to Z; other characters compare by their code unit. Names that differ just in ASCII
// case are equivalent, as neither is less than the other, and "a" sorts before "B" because B is
// compared as b.
bool TNameLess::operator()(const std::u16string& a, const std::u16string& b) const {
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return fold(x) < fold(y); });
}

// --- TExportItemList ---

TExportItem* TExportItemList::FindItemWithURL(const std::u16string& url) const {
  // The first match in list order wins. The returned pointer belongs to the list and dies when the
  // list is cleared or refilled.
  for (const auto& entry : *this) {
    if (SameUrl(entry->item->URL(), url)) return entry.get();
  }
  return nullptr;
}

TExportItem* TExportItemList::FuzzyFindItemWithURL(const std::u16string& url) const {
  TFFDataItems data(static_cast<int>(size()),
                    [this](int position) { return (*this)[position]->item->URL(); });
  double score = 0;
  const int index = FuzzyFindUrl(url, data, score, false);
  return index < 0 || index >= static_cast<int>(size()) ? nullptr : (*this)[index].get();
}

// --- TExporter ---

TExporter::TExporter(TExportHost* host, TBase* onBase) : base(onBase), host_(host) {}

TExporter::~TExporter() = default;

// Does not let an exception out: whatever escapes the steps below is logged, rolled back and
// reported as exrFail. The lookup comes first, because HasOutputPlace depends on TopCat and
// SingleFile.
void TExporter::DoExport(TExportParams params) {
  try {
    SingleFile = params.singleFile;
    bool found = false;
    switch (params.exportType) {
      case etItem:
        found = base && base->FindItem(params.itemId, TopItem);
        break;
      case etCat:
        found = base && base->FindCat(params.catId, TopCat);
        break;
      case etList:
        found = base && base->FindCat(params.catId, TopCat);
        if (found) {
          CatsList = std::make_unique<std::vector<TCat*>>();
          ItemsList = std::make_unique<std::vector<TItem*>>();
          // Ids that no longer resolve are dropped without an error. The lists then exist but are
          // shorter, and an empty list still filters, unlike a null one, which means everything.
          for (int32_t id : params.catIds) {
            TCat* cat = nullptr;
            if (base->FindCat(id, cat)) CatsList->push_back(cat);
          }
          for (const TItemId& id : params.itemIds) {
            TItem* item = nullptr;
            if (base->FindItem(id, item)) ItemsList->push_back(item);
          }
        }
        break;
      case etToDisk:
        DiskItemData = std::move(params.itemData);
        SingleFile = true;
        found = DiskItemData != nullptr;
        break;
      default:
        break;
    }
    if (!found) {
      SetRes(exrFail);
      return;
    }
    ExportDir = params.exportDir;
    // Later code builds paths by plain concatenation with ExportDir, so it must end in a slash.
    if (!ExportDir.empty() && ExportDir.back() != u'/') ExportDir += u'/';
    ExportFName = params.exportFName;
    AType = params.arcType;
    if (!HasOutputPlace()) {
      SetRes(exrFail);
      return;
    }
    Run();
  } catch (const std::exception& e) {
    LogException(e, "export");
    output.Rollback();
    SetRes(exrFail);
  } catch (...) {
    LogException("export");
    output.Rollback();
    SetRes(exrFail);
  }
}

// Where the export goes must be a full path: a folder for a category as
// HTML pages or one output per item, else a file name.
bool TExporter::HasOutputPlace() const {
  const bool toFolder = !SingleFile || (TopCat && AType == atHTML);
  const std::u16string& place = toFolder ? ExportDir : ExportFName;
  return !place.empty() && place.front() == u'/' && (toFolder || place.back() != u'/');
}

void TExporter::Run() {
  items.clear();
  NeighbourCache.clear();
  FilesList.clear();
  MakedItems = 0;
  RealExportFName.clear();
  // Set once and only when still zero, so a time chosen beforehand is kept.
  if (ExportTime == 0) ExportTime = NowLocal();
  // Has to run before any writer, since UpdateProgress divides by ItemsCount.
  CountItems();
  if (SingleFile) {
    SetRes(RunWriter());
    Finish();
  } else {
    SetRes(ExportEach());
  }
  items.clear();
  NeighbourCache.clear();
  FilesList.clear();
}

// Adds the items of the categories below cat, depth first, but not those of cat itself, which the
// caller has counted. Each child is loaded before its count is read. Cancelling cuts the walk
// short and leaves a partial sum.
void TExporter::CountDescendants(TCat& cat) {
  for (TCat* child = cat.FirstChildCat(); child && !canceled(); child = child->NextCat()) {
    base->LoadCat(*child);
    ItemsCount += child->GetItemCount();
    CountDescendants(*child);
  }
}

// With lists given, counts the chosen items plus each chosen category with its whole subtree: 3
// chosen items and one category of 5 items with a subcategory of 2 make 10.
void TExporter::CountItems() {
  if (TopCat == nullptr) {
    ItemsCount = 1;
    return;
  }
  if (ItemsList) {
    ItemsCount = static_cast<int32_t>(ItemsList->size());
  } else {
    base->LoadCat(*TopCat);
    ItemsCount = TopCat->GetItemCount();
  }
  if (CatsList) {
    for (TCat* cat : *CatsList) {
      if (canceled()) break;
      base->LoadCat(*cat);
      ItemsCount += cat->GetItemCount();
      CountDescendants(*cat);
    }
  } else {
    CountDescendants(*TopCat);
  }
}

// Single-output writers other than HTML write into a temporary file beside
// the chosen name; Finish puts it in place. The compiled help writer picks
// its temporary file itself, as it may have to write elsewhere.
ExportResult TExporter::RunWriter() {
  WriteFName.clear();
  if (AType == atMHT || AType == atXML || AType == atXBEL || AType == atEXE) {
    WriteFName = output.TempNameFor(ExportFName);
  }
  // Without a category the export is about one item; TopItem may be null when the data came
  // ready-made in DiskItemData.
  if (TopCat == nullptr) return RunItemWriter(TopItem);
  switch (AType) {
    case atMHT:
      return ExportCatMHT(*this);
    case atCHM:
      return ExportCatCHM(*this);
    case atHTML:
      return ExportCatHTML(*this);
    case atXML:
      return ExportCatXML(*this);
    case atXBEL:
      return ExportCatXBEL(*this);
    case atEXE:
      return ExportCatEXE(*this);
    default:
      return exrFail;
  }
}

ExportResult TExporter::RunItemWriter(TItem* item) {
  switch (AType) {
    case atMHT:
      return ExportItemMHT(*this, item);
    case atCHM:
      return ExportItemCHM(*this, item);
    case atHTML:
      return ExportItemHTML(*this, item);
    case atXML:
      return ExportItemXML(*this, item);
    case atXBEL:
      return ExportItemXBEL(*this, item);
    case atEXE:
      return ExportItemEXE(*this, item);
    default:
      return exrFail;
  }
}

// Raises as TExportOutput::Settle when the files written cannot be put in
// place durably.
bool TExporter::PlaceOutput() {
  // Files handed to WriteFile take their final names first, then the writer's own temporary file,
  // and only then is the result moved to RealExportFName, if a writer set one.
  output.Settle();
  if (!WriteFName.empty() && !output.Place(WriteFName, ExportFName)) return false;
  if (!RealExportFName.empty() && !MoveOrCopyFile(ExportFName, RealExportFName)) {
    // The free-space check looks at the place the user asked for.
    ExportFName = RealExportFName;
    return false;
  }
  return true;
}

void TExporter::Finish() {
  // Cancelling is checked before the result, so a cancelled export reports exrOk whatever the
  // writer returned, yet nothing is kept and it isn't marked as exported.
  if (canceled()) {
    output.Rollback();
    SetRes(exrOk);
    return;
  }
  // A skipped too-long folder still leaves the rest of the export written.
  if (res() != exrOk && res() != exrHTMLPath) {
    output.Rollback();
    return;
  }
  bool placed = false;
  try {
    placed = PlaceOutput();
  } catch (...) {
    SetRes(ResultOfException(std::current_exception()));
    output.Rollback();
    return;
  }
  if (!placed) {
    // Free space is measured before Rollback, which deletes files and could make a full disk look
    // roomy.
    SetRes(CheckFreeSpace());
    output.Rollback();
    return;
  }
  output.Commit();
  SetIsSomethingExported(true);
}

ExportResult TExporter::ExportEach() {
  // Stays exrFail until an item has been written, so a tree without a single item to write reports
  // a failure.
  ExportResult running = exrFail;
  bool goOn = true;
  bool pathTooLong = false;
  try {
    ExportCatEach(*TopCat, running, goOn, pathTooLong);
  } catch (...) {
    output.Rollback();
    running = ResultOfException(std::current_exception());
  }
  if (running == exrOk && pathTooLong) return exrHTMLPath;
  return running;
}

// Writes the items of cat, then recurses into its children. The three references are shared by the
// whole recursion: clearing goOn stops every level, while pathTooLong only records that a folder
// was skipped.
void TExporter::ExportCatEach(TCat& cat, ExportResult& running, bool& goOn, bool& pathTooLong) {
  base->LoadCat(cat);
  FillItems(cat);
  // XML and XBEL keep the entries without content; the other formats drop them.
  if (AType == atMHT || AType == atCHM || AType == atEXE || AType == atHTML) {
    DeleteBookmarksFromItems();
  }
  // The loop clears items before each writer runs, which destroys the entries, so the item
  // pointers are copied out first.
  std::vector<TItem*> plain;
  for (const auto& entry : items) plain.push_back(entry->item);
  for (TItem* item : plain) {
    if (!goOn || canceled()) break;
    const std::u16string name = MakeValidFileName(item->Title().substr(0, 160));
    if (AType == atHTML) {
      ExportFName = ExportDir + UniquePageBaseName(ExportDir, name) + u".htm";
    } else {
      // The name is chosen only after the previous item was committed, so that item's file is
      // already on disk when two titles are equal.
      ExportFName = UniqueFileName(ExportDir + name + ArcTypeToExt(AType));
    }
    items.clear();
    FilesList.clear();
    WriteFName.clear();
    RealExportFName.clear();
    if (AType == atMHT || AType == atXML || AType == atXBEL || AType == atEXE) {
      WriteFName = output.TempNameFor(ExportFName);
    }
    running = RunItemWriter(item);
    if (running != exrOk) {
      goOn = false;
      output.Rollback();
    } else if (!PlaceOutput()) {
      goOn = false;
      running = CheckFreeSpace();
      output.Rollback();
    } else {
      output.Commit();
      SetIsSomethingExported(true);
    }
  }
  if (!goOn) return;
  std::vector<TCat*> children;
  FillCats(cat, children);
  for (TCat* child : children) {
    if (!goOn || canceled()) break;
    const std::u16string folder =
        UniqueFileName(ExportDir + MakeValidFileName(child->Title().substr(0, 80))) + u"/";
    // The length includes the trailing slash. Only this child and its subtree are skipped; its
    // siblings still go ahead.
    if (folder.size() >= kMaxCatFolderPath) {
      pathTooLong = true;
      continue;
    }
    // Must be asked before ForceFolders, after which the folder is there in either case.
    const bool existed = IsExistingFolder(folder);
    if (!output.ForceFolders(folder)) {
      goOn = false;
      running = exrFail;
      break;
    }
    // The folder is the user's now, like the files written into it.
    output.Commit();
    const std::u16string saved = ExportDir;
    // The recursion writes relative to ExportDir, so it is switched for the child and restored on
    // both ways out; otherwise the next sibling would land inside this folder.
    ExportDir = folder;
    try {
      ExportCatEach(*child, running, goOn, pathTooLong);
    } catch (...) {
      ExportDir = saved;
      if (!existed) RemoveEmptyFolder(folder);
      throw;
    }
    ExportDir = saved;
    // A stopped export leaves no empty folder of its own behind.
    if (!existed && (!goOn || canceled())) RemoveEmptyFolder(folder);
  }
}

void TExporter::FillItems(TCat& cat) {
  items.clear();
  base->LoadCat(cat);
  const TListEx<TItem*> sorted = SortCatItems(cat, true);
  for (TItem* item : sorted) {
    // The chosen-items filter applies to TopCat alone; deeper categories are taken whole.
    if (&cat == TopCat && ItemsList &&
        std::find(ItemsList->begin(), ItemsList->end(), item) == ItemsList->end()) {
      continue;
    }
    items.push_back(std::make_unique<TExportItem>(item));
  }
}

void TExporter::FillCats(TCat& cat, std::vector<TCat*>& list) {
  list.clear();
  const TListEx<TCat*> sorted = SortCatChildren(cat, true);
  for (TCat* child : sorted) {
    if (&cat == TopCat && CatsList &&
        std::find(CatsList->begin(), CatsList->end(), child) == CatsList->end()) {
      continue;
    }
    list.push_back(child);
  }
}

void TExporter::DeleteBookmarksFromItems() {
  std::erase_if(items,
                [](const std::unique_ptr<TExportItem>& e) { return !e->item->HasContent(); });
}

// Leaves the children in the caller's list but the items in the shared member, which the next call
// overwrites. A caller that recurses must finish with items first.
void TExporter::FillCatLists(TCat& cat, std::vector<TCat*>& list) {
  base->LoadCat(cat);
  FillCats(cat, list);
  FillItems(cat);
  DeleteBookmarksFromItems();
}

void TExporter::FillItemURLs() {
  for (const auto& entry : items) {
    std::u16string url, fname, mime, chset;
    // When there is no main file data, the entry keeps the url and mime it had.
    if (base->GetMainFileData(*entry->item, url, fname, mime, chset)) {
      entry->url = url;
      entry->mime = mime;
    }
  }
}

std::unique_ptr<TItemData> TExporter::GetExportItemData(TItem* item) {
  // Ready-made data takes precedence and item is then ignored. A clone is handed out, so
  // DiskItemData stays available for further calls.
  if (DiskItemData) return DiskItemData->clone();
  if (base == nullptr || item == nullptr) return nullptr;
  return base->GetItemData(*item);
}

void TExporter::SetLabel(const std::u16string& text) {
  if (host_ == nullptr) return;
  CurLabel = text;
  host_->SetLabel(text);
}

void TExporter::UpdateProgress(int32_t count) {
  if (host_) host_->SetProgress(MulDiv(count, 100, ItemsCount));
}

ExportResult TExporter::CheckFreeSpace() {
  try {
    // ExportDir wins when set; otherwise the folder part of ExportFName is measured.
    const std::u16string place = ExportDir.empty() ? FolderOf(ExportFName) : ExportDir;
    const int64_t free = GetFreeDiskSpace(place);
    LogText(u"FreeSpace " + place + u" = " + Utf8ToWide(std::to_string(free)));
    return FreeSpaceResult(free);
  } catch (...) {
    return exrFail;
  }
}

// Rethrows the stored exception to sort it by type. EDiskFull derives from std::exception, so its
// handler must come first. Any other error is logged, and the free space then decides the result.
ExportResult TExporter::ResultOfException(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EDiskFull&) {
    return exrDiskFull;
  } catch (const std::exception& e) {
    LogException(e, "export writer");
    return CheckFreeSpace();
  } catch (...) {
    LogException("export writer");
    return CheckFreeSpace();
  }
}

}  // namespace sorvane
