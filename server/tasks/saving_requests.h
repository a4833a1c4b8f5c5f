// The saving requests: pages, bookmarks, auto-saved pages, appended, refreshed
// and edited items go through the base's saving operations and raise the
// change notifications that let every client show the new or changed item;
// page elements chosen in the browser are written into a folder. Runs on the
// task thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/item_id.h"

namespace sorvane {

class TBase;
class TInParams;
class TOutParams;
class TNotifier;
class TItemData;

// Numbers of the export-result scale that a file write reports.
constexpr int32_t kWriteOk = 0;        // exrOk
constexpr int32_t kWriteFail = 3;      // exrFail
constexpr int32_t kWriteDisk = 4;      // exrDisk: little room left
constexpr int32_t kWriteDiskFull = 5;  // exrDiskFull

// The file name for a resource saved from the browser: the site's own name
// for a known video site, else the address's last segment (without query
// and fragment) %-decoded and made a valid file name, with the extension the
// MIME type calls for. May be empty.
std::u16string VideoFileNameForUrl(std::u16string_view url, std::u16string_view mime);

// Writes the bytes into a new file (its folder created with all parents);
// a partly written file is deleted. 0, or 3, 4 or 5 of the export-result
// scale (a failing folder creation gives the system's error code).
int32_t WriteStreamToFile(std::u16string_view FileName, std::string_view data);
// The export-result number of a failed write: err is the errno value (0 when
// unknown), FreeSpace the bytes free on the folder's file system (-1 when
// unknown), size the bytes that were to be written.
int32_t ClassifyWriteFailure(int err, int64_t FreeSpace, size_t size);

// The originator of a save's notifications: the client, or nobody when the
// save came from a script or another source than the client's own window.
inline std::u16string_view SaveOriginator(std::u16string_view ClientId, bool FromPlugin) {
  return FromPlugin ? std::u16string_view() : ClientId;
}

// Writes the base's pending changes; when that fails, a new item (created)
// is removed with its files and the items that could not be written are
// read again as stored, so the base stays as it was. False then.
bool StoreDurably(TBase& base, const TItemId& ItemId, bool created);
// Writes the base's pending changes. False when the items of the category
// catId (0: none) or, with withCats, cats.dat could not be written; the
// items that were not written are then read back as stored.
bool StoreBaseChanges(TBase& base, int32_t catId, bool withCats);
// The export-result number of a failed write into the base's folder.
int32_t BaseWriteFailure(TBase& base);

// A new page in CatId, stored durably, with the recent-categories update and
// the added change; the empty id when nothing was saved (then nothing is
// notified).
TItemId DoSavePage(TBase& base, TNotifier& notifier, int32_t CatId, const TItemData* ItemData,
                   std::u16string_view ClientId, bool FromPlugin);
// Refreshes ItemId (or saves anew when it is missing), with the
// recent-categories update when UpdateHistory, and a changed change
// (refreshed, from nobody) or an added change (from the originator).
TItemId DoRefreshOrSaveItem(TBase& base, TNotifier& notifier, const TItemId& ItemId,
                            const TItemData* ItemData, bool UpdateHistory,
                            std::u16string_view ClientId, bool FromPlugin);

// The worker's saving requests on one request's base, parameters, results,
// notifier and result text. A save that stored nothing answers a failure:
// "notFound" (no such category), "errorInputData" (no item data, or a page
// without a main file or with data that is not Base64), or "error" with
// "exportResult" telling the write failure (3, 4, 5).
class TSavingRequests {
 public:
  // The request's item data is taken out of InParams while it is read, so
  // that its Base64 text is freed before the archive is written.
  TSavingRequests(TBase& base, TInParams& InParams, TOutParams& OutParams, TNotifier& notifier,
                  std::string& ResultStr)
      : base_(base), in_(InParams), out_(OutParams), notifier_(notifier), result_(ResultStr) {}

  void SavePage();              // savepage
  void SaveAppend();            // saveappend
  void RefreshPage();           // refreshpage
  void SaveEdit();              // saveedit
  void SaveBookmark();          // savebookmark
  void RefreshBookmark();       // refreshbookmark
  void SaveAutoPage();          // saveautopage
  void CreateCurrentAutoCat();  // createcurrentautocat
  void SaveElements();          // saveelements

 private:
  void RefreshOrSave(bool UpdateHistory);
  // The request's "itemData" as a new object; nullptr with "errorInputData"
  // when it is missing or not an item record, or when a page's main file is
  // missing or any file's data is not Base64.
  std::unique_ptr<TItemData> TakeItemData(bool page);
  // The failure result of a save into CatId that gave no item.
  void NotSaved(int32_t CatId);

  TBase& base_;
  TInParams& in_;
  TOutParams& out_;
  TNotifier& notifier_;
  std::string& result_;
};

}  // namespace sorvane
