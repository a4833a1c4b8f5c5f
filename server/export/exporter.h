// The export task: one item, one category tree, a selection inside a
// category, or item data sent for saving to disk, written as one MHT file,
// compiled help, a viewer archive, HTML pages, an XML item list or XBEL
// bookmarks (one output, or one output
// per item in a folder tree), with progress, results, the free-space check,
// cancelling and the removal of what a failed or cancelled export wrote.
// The task frame that polls it lives with the server's tasks; it reaches
// the export through TExportHost.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/date_helpers.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/server_state.h"
#include "server/export/export_file.h"

namespace sorvane {

class TBase;
class TCat;
class TChmFileWithTOC;
class TItem;
class TMHT;
class TXMLer;

// Below this many free bytes a failed write counts as a disk problem.
constexpr int64_t kLowDiskSpace = 10485760;
// Category folders of this many characters or more are not written.
constexpr size_t kMaxCatFolderPath = 233;
// Files whose path would be longer are not written.
constexpr size_t kMaxFilePath = 258;

// The free-space verdict after a failed write: 0 bytes free is a full
// disk, under 10 MiB (or unknown, -1) a disk problem, else a plain failure.
ExportResult FreeSpaceResult(int64_t freeBytes);

// The parameters of startexport.
struct TExportParams {
  int32_t exportType = etItem;
  bool singleFile = true;
  TItemId itemId;
  int32_t catId = 0;
  TCatIdsList catIds;
  TItemIdsList itemIds;
  std::unique_ptr<TItemData> itemData;
  std::u16string exportDir;
  std::u16string exportFName;
  int32_t arcType = atMHT;
};

// What the task frame gives the export: cancelling, progress and the label.
class TExportHost {
 public:
  virtual ~TExportHost() = default;
  virtual bool canceled() const = 0;
  virtual void SetProgress(int32_t progress) = 0;
  // Under the frame's lock.
  virtual void SetLabel(const std::u16string& label) = 0;
};

// One item of the category being written.
class TExportItem {
 public:
  explicit TExportItem(TItem* anItem) : item(anItem) {}
  TItem* item;
  // The name or address under which the item's page is written.
  std::u16string ExportURL;
  // The main file's address and MIME type.
  std::u16string url;
  std::u16string mime;
};

class TExportItemList : public std::vector<std::unique_ptr<TExportItem>> {
 public:
  // The first entry whose item address is the same page (SameUrl).
  TExportItem* FindItemWithURL(const std::u16string& url) const;
  // The entry the fuzzy address finder picks among the item addresses.
  TExportItem* FuzzyFindItemWithURL(const std::u16string& url) const;
};

// Size and checksum of a resource already written under a name.
struct TEFData {
  uint32_t size = 0;
  uint32_t crc = 0;
};

// Names compared without regard to ASCII case: compiled help containers
// take "A.png" and "a.png" for one name.
struct TNameLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const;
};

// The sorted names already used in the output; MHT and CHM names carry
// TEFData.
using TFilesList = std::map<std::u16string, std::unique_ptr<TEFData>, TNameLess>;

class TExporter {
 public:
  // host is null on the save-to-disk road; base may be null there too.
  TExporter(TExportHost* host, TBase* base);
  ~TExporter();
  TExporter(const TExporter&) = delete;
  TExporter& operator=(const TExporter&) = delete;

  // Runs the export; never raises.
  void DoExport(TExportParams params);

  ExportResult res() const { return static_cast<ExportResult>(fres.load()); }
  void SetRes(ExportResult value) { fres.store(static_cast<int32_t>(value) & 0x7F); }
  bool IsSomethingExported() const { return fIsSomethingExported.load() != 0; }
  void SetIsSomethingExported(bool value) { fIsSomethingExported.store(value ? 1 : 0); }

  bool canceled() const { return host_ && host_->canceled(); }

  // --- used by the writers ---
  void FillItems(TCat& cat);
  void FillCats(TCat& cat, std::vector<TCat*>& list);
  void DeleteBookmarksFromItems();
  void FillCatLists(TCat& cat, std::vector<TCat*>& list);
  void FillItemURLs();
  std::unique_ptr<TItemData> GetExportItemData(TItem* item);
  void SetLabel(const std::u16string& text);
  void UpdateProgress(int32_t count);
  ExportResult CheckFreeSpace();
  // The result of a writer's exception.
  ExportResult ResultOfException(const std::exception_ptr& error);

  TBase* base;
  TCat* TopCat = nullptr;
  TItem* TopItem = nullptr;
  TExportItemList items;
  // The MHT writer while an MHT is written.
  std::unique_ptr<TMHT> MHT;
  // The compiled help writer while a CHM is written.
  std::unique_ptr<TChmFileWithTOC> CHM;
  std::map<std::u16string, std::u16string> NeighbourCache;
  TFilesList FilesList;
  std::u16string HTMLDir;
  std::u16string html_files;
  int32_t ItemsCount = 0;
  int32_t MakedItems = 0;
  std::u16string HTMLExt;
  std::u16string CurLabel;
  bool SingleFile = true;
  std::unique_ptr<std::vector<TCat*>> CatsList;
  std::unique_ptr<std::vector<TItem*>> ItemsList;
  std::u16string ExportFName;
  std::u16string ExportDir;
  std::unique_ptr<TItemData> DiskItemData;
  int32_t AType = atMHT;
  // The folder holding "Docs/" with the gallery pictures (ends in "/").
  std::u16string ProgramFolder;
  // The time written as the export's own date (XBEL); now unless set.
  TDateTime ExportTime = 0;
  // Everything this export put on disk, for taking it back.
  TExportOutput output;
  // The file a single-file writer writes into (a temporary name beside
  // ExportFName, put in place at the end).
  std::u16string WriteFName;
  // The name the user asked for when a compiled help file had to be
  // written into the temporary folder first; empty otherwise.
  std::u16string RealExportFName;

 private:
  bool HasOutputPlace() const;
  void Run();
  void CountItems();
  void CountDescendants(TCat& cat);
  ExportResult RunWriter();
  ExportResult RunItemWriter(TItem* item);
  // Puts the finished output under its name; false when that fails.
  bool PlaceOutput();
  void Finish();
  ExportResult ExportEach();
  void ExportCatEach(TCat& cat, ExportResult& running, bool& goOn, bool& pathTooLong);

  TExportHost* host_;
  std::atomic<int32_t> fres{exrOk};
  std::atomic<int32_t> fIsSomethingExported{0};
};

}  // namespace sorvane
