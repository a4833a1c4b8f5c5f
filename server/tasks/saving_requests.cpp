#include "server/tasks/saving_requests.h"

#include <cerrno>
#include <exception>
#include <utility>

#include "common/base64.h"
#include "common/date_helpers.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/code_pages.h"
#include "platform/safe_file.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/base/notifier.h"
#include "server/base/recent_cats.h"
#include "server/tasks/params.h"

namespace sorvane {

namespace {

// Room that must stay free beyond the data for a failure not to count as
// a shortage of space.
constexpr int64_t kSpareRoom = 1048576;

// "%XX" escapes of an address segment: UTF-8 when the decoded bytes are
// UTF-8, else the older ANSI reading.
std::u16string DecodeUrlSegment(std::u16string_view segment) {
  const std::string bytes = UrlDecodeAnsi(platform::Utf16ToUtf8(segment));
  if (platform::IsValidUtf8(bytes)) return platform::Utf8ToUtf16(bytes);
  return UnescapeUrlText(segment);
}

// The folder part of a path, with its trailing "/"; empty when none.
std::u16string FolderOfPath(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(path.substr(0, slash + 1));
}

// "data" of an element: a "data:" address decoded after its first ",",
// else the whole text read as Base64.
std::string DecodeElementData(const TJSONData& element) {
  const std::string text = element.GetStr(u"data");
  if (text.compare(0, 5, "data:") == 0) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return {};
    return Base64Decode(std::string_view(text).substr(comma + 1));
  }
  return Base64Decode(text);
}

// A "data" value as the item record reads it: a "data:" address holds
// Base64 after its comma; plain text is taken as it is.
bool IsReadableData(std::string_view text) {
  if (text.compare(0, 5, "data:") != 0) return true;
  const size_t comma = text.find(',');
  return comma != std::string_view::npos && IsValidBase64(text.substr(comma + 1));
}

// Every file of the record's content carries data the save can read.
bool HasReadableFiles(const TJSONData& node) {
  const TJSONData* content = node.GetObject(u"content");
  if (content == nullptr) return true;
  if (const TJSONData* main = content->GetObject(u"main"); main != nullptr) {
    if (!IsReadableData(main->GetStr(u"data"))) return false;
  }
  const TJSONData* files = content->GetObject(u"files");
  for (int32_t i = 0; files != nullptr && i < files->count(); ++i) {
    const TJSONData* file = files->GetObject(i);
    if (file != nullptr && !IsReadableData(file->GetStr(u"data"))) return false;
  }
  return true;
}

}  // namespace

int32_t BaseWriteFailure(TBase& base) {
  try {
    return ClassifyWriteFailure(0, GetFreeDiskSpace(base.BasePath()), 0);
  } catch (const std::exception& e) {
    LogException(e, "BaseWriteFailure");
    return kWriteFail;
  }
}

bool StoreBaseChanges(TBase& base, int32_t catId, bool withCats) {
  base.SaveChanges();
  TCat* cat = nullptr;
  const bool itemsLeft = catId != 0 && base.FindCat(catId, cat) && cat->ItemsChanged();
  if (!itemsLeft && !(withCats && base.HasUnsavedCats())) return true;
  // Items that could not be written are read again as stored.
  base.DropUnsavedItems();
  return false;
}

bool StoreDurably(TBase& base, const TItemId& ItemId, bool created) {
  if (base.SaveChanges()) return true;
  LogTextA("a save could not be stored; the base keeps its stored state");
  if (created) base.DeleteItem(ItemId);
  base.DropUnsavedItems();
  return false;
}

std::u16string VideoFileNameForUrl(std::u16string_view url, std::u16string_view mime) {
  const std::u16string address = CutUrlQuery(url);
  const size_t last = address.find_last_of(u"/\\");
  const std::u16string_view segment = last == std::u16string::npos
                                          ? std::u16string_view(address)
                                          : std::u16string_view(address).substr(last + 1);
  return FixExtForMime(mime, MakeValidFileName(DecodeUrlSegment(segment)));
}

int32_t ClassifyWriteFailure(int err, int64_t FreeSpace, size_t size) {
  if (err == ENOSPC || err == EDQUOT) return kWriteDiskFull;
  if (FreeSpace == 0) return kWriteDiskFull;
  if (FreeSpace > 0 && FreeSpace >= static_cast<int64_t>(size) + kSpareRoom) return kWriteFail;
  return kWriteDisk;
}

int32_t WriteStreamToFile(std::u16string_view FileName, std::string_view data) {
  if (FileName.empty() || FileName.back() == kPathDelim) return kWriteFail;
  const std::u16string folder = FolderOfPath(FileName);
  // A file written for the user, outside the base, in a folder of theirs.
  int err = ForceFoldersErr(folder, kUserFolderMode);
  if (err == 0) {
    int write_err = 0;
    errno = 0;
    // Written through a temporary file: a failed write leaves no partial
    // file, and a file it replaces stays whole.
    const bool ok = platform::SaveFileSafely(
        platform::Utf16ToUtf8(FileName),
        [&](int fd) {
          if (platform::WriteAll(fd, data)) return true;
          write_err = errno;
          return false;
        },
        0644);
    if (ok) return kWriteOk;
    err = write_err != 0 ? write_err : (errno != 0 ? errno : EIO);
  }
  try {
    const int64_t free_space = GetFreeDiskSpace(folder.empty() ? std::u16string(u".") : folder);
    LogText(u"WriteStreamToFile " + std::u16string(FileName) + u" failed, errno " +
            platform::Utf8ToUtf16(std::to_string(err)));
    return ClassifyWriteFailure(err, free_space, data.size());
  } catch (const std::exception& e) {
    LogException(e, "WriteStreamToFile");
    return kWriteFail;
  }
}

TItemId DoSavePage(TBase& base, TNotifier& notifier, int32_t CatId, const TItemData* ItemData,
                   std::u16string_view ClientId, bool FromPlugin) {
  if (ItemData == nullptr) return {};
  const TItemId id = base.SavePage(CatId, *ItemData);
  if (id.IsEmpty() || !StoreDurably(base, id, true)) return {};
  base.UpdateCatsHistoryList(id.CatId);
  notifier.NotifyAddItem(SaveOriginator(ClientId, FromPlugin), id);
  return id;
}

TItemId DoRefreshOrSaveItem(TBase& base, TNotifier& notifier, const TItemId& ItemId,
                            const TItemData* ItemData, bool UpdateHistory,
                            std::u16string_view ClientId, bool FromPlugin) {
  if (ItemData == nullptr) return {};
  bool refreshed = false;
  const TItemId id = base.RefreshOrSaveItem(ItemId, *ItemData, refreshed);
  if (id.IsEmpty() || !StoreDurably(base, id, !refreshed)) return {};
  if (UpdateHistory) base.UpdateCatsHistoryList(id.CatId);
  if (refreshed) {
    notifier.NotifyChangeItem(u"", id);
  } else {
    notifier.NotifyAddItem(SaveOriginator(ClientId, FromPlugin), id);
  }
  return id;
}

std::unique_ptr<TItemData> TSavingRequests::TakeItemData(bool page) {
  // Cut out of the parameters so that the page's Base64 text goes as soon
  // as its bytes are decoded, not after the archive is written.
  std::unique_ptr<TJSONData> node = in_.CutObject(u"itemData");
  std::unique_ptr<TItemData> data =
      node && HasReadableFiles(*node) ? TItemData::Create(node.get()) : nullptr;
  node.reset();
  if (data && page) {
    const TItemContentFile& main = data->content.MainFile;
    if (main.data.empty() || main.url.empty()) data.reset();
  }
  if (!data) result_ = "errorInputData";
  return data;
}

void TSavingRequests::NotSaved(int32_t CatId) {
  TCat* cat = nullptr;
  if (!base_.FindCat(DefaultCatId(CatId), cat) || cat == nullptr) {
    result_ = "notFound";
    return;
  }
  result_ = "error";
  out_.SetExportResult(BaseWriteFailure(base_));
}

void TSavingRequests::SavePage() {
  const int32_t catId = in_.CatId();
  const std::u16string clientId = in_.ClientId();
  const bool fromPlugin = in_.FromPlugin();
  const std::unique_ptr<TItemData> data = TakeItemData(true);
  if (!data) return;
  if (DoSavePage(base_, notifier_, catId, data.get(), clientId, fromPlugin).IsEmpty()) {
    NotSaved(catId);
  }
}

void TSavingRequests::RefreshOrSave(bool UpdateHistory) {
  const TItemId itemId = in_.ItemId();
  const std::u16string clientId = in_.ClientId();
  const bool fromPlugin = in_.FromPlugin();
  const std::unique_ptr<TItemData> data = TakeItemData(true);
  if (!data) return;
  if (DoRefreshOrSaveItem(base_, notifier_, itemId, data.get(), UpdateHistory, clientId, fromPlugin)
          .IsEmpty()) {
    NotSaved(itemId.CatId);
  }
}

void TSavingRequests::SaveAppend() {
  RefreshOrSave(true);
}

void TSavingRequests::RefreshPage() {
  RefreshOrSave(true);
}

void TSavingRequests::SaveEdit() {
  RefreshOrSave(false);
}

void TSavingRequests::SaveBookmark() {
  const int32_t catId = in_.CatId();
  const std::unique_ptr<TItemData> data = TakeItemData(false);
  if (!data) return;
  const TItemId id = base_.SaveBookmark(catId, *data);
  if (id.IsEmpty() || !StoreDurably(base_, id, true)) {
    NotSaved(catId);
    return;
  }
  base_.UpdateCatsHistoryList(id.CatId);
  notifier_.NotifyAddItem(SaveOriginator(in_.ClientId(), in_.FromPlugin()), id);
}

void TSavingRequests::RefreshBookmark() {
  const TItemId itemId = in_.ItemId();
  const std::unique_ptr<TItemData> data = TakeItemData(false);
  if (!data) return;
  bool refreshed = false;
  const TItemId id = base_.RefreshOrSaveBookmark(itemId, *data, refreshed);
  if (id.IsEmpty() || !StoreDurably(base_, id, !refreshed)) {
    NotSaved(itemId.CatId);
    return;
  }
  base_.UpdateCatsHistoryList(id.CatId);
  if (refreshed) {
    notifier_.NotifyChangeItem(u"", id);
  } else {
    notifier_.NotifyAddItem(SaveOriginator(in_.ClientId(), in_.FromPlugin()), id);
  }
}

void TSavingRequests::SaveAutoPage() {
  const std::string crcs = in_.crcs();
  const std::unique_ptr<TItemData> data = TakeItemData(true);
  if (!data) return;
  TCatIdsList newCats;
  TItemIdsList delItems;
  bool skipped = false;
  const TItemId id = base_.SaveAutoPage(*data, crcs, newCats, delItems, &skipped);
  // A page skipped as unchanged is no failure, but the day it created must
  // still be stored.
  const bool stored = id.IsEmpty() ? skipped && (newCats.empty() || base_.SaveChanges())
                                   : StoreDurably(base_, id, true);
  if (!stored) {
    // The day categories would be gone with the next start.
    base_.UndoNewAutoCats(newCats);
    result_ = "error";
    out_.SetExportResult(BaseWriteFailure(base_));
    return;
  }
  // Categories first, then deletions, then the new item: a client can then
  // place the item into a category it already knows.
  notifier_.NotifyAddCats(newCats);
  notifier_.NotifyDeleteItems(in_.ClientId(), delItems);
  if (!id.IsEmpty()) notifier_.NotifyAddItem(u"", id);
}

void TSavingRequests::CreateCurrentAutoCat() {
  TCatIdsList newCats;
  const int32_t catId = base_.CreateCurrentAutoCat(newCats, NowLocal());
  if (!newCats.empty() && !base_.SaveChanges()) {
    base_.UndoNewAutoCats(newCats);
    result_ = "error";
    out_.SetExportResult(BaseWriteFailure(base_));
    return;
  }
  out_.SetCatId(catId);
  notifier_.NotifyAddCats(newCats);
}

void TSavingRequests::SaveElements() {
  int32_t result = kWriteOk;
  int32_t count = 0;
  std::u16string folder = NormalizeFolderPath(in_.ExportDir());
  const TJSONData* items = in_.items();
  if (!folder.empty() && items != nullptr) {
    if (folder.back() != kPathDelim) folder += kPathDelim;
    for (int32_t i = 0; i < items->count(); ++i) {
      const TJSONData* element = items->GetObject(i);
      if (element == nullptr) continue;
      const std::u16string url = element->GetWideStr(u"url");
      if (url.empty()) continue;
      const std::string data = DecodeElementData(*element);
      if (data.empty()) continue;
      const std::u16string mime = element->GetWideStr(u"mime");
      const std::u16string name = FixExtForMime(mime, VideoFileNameForUrl(url, mime));
      result = WriteStreamToFile(folder + UniqueFileNameIn(folder, name), data);
      if (result != kWriteOk) break;
      ++count;
    }
  }
  out_.SetExportResult(result);
  out_.SetExported(count);
}

}  // namespace sorvane
