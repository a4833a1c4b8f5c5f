// The request proxy's long tasks, bases, other bases, files, shell,
// clipboard and icons.
#include "client/core/srv_conn_tasks.h"

#include <charconv>

#include "client/core/srv_conn.h"
#include "common/base64.h"
#include "common/file_functions.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

using Params = std::unique_ptr<TJSONData>;

Params NewParams() {
  return std::make_unique<TJSONData>();
}

// Takes ownership of the list. A null list becomes an empty JSON array, so the key it is stored
// under is still present in the request and callers may pass null for "none of these".
Params OrEmptyArray(Params list) {
  return list ? std::move(list) : std::make_unique<TJSONData>(jsArray);
}

// Builds the parameters shared by most of the Next methods. Cancelling is not a separate request:
// the flag travels inside an ordinary poll, and the reply to that poll is read in the same way as
// any other.
Params TaskPoll(int32_t TaskId, bool cancel) {
  auto params = NewParams();
  params->AddInteger(u"taskId", TaskId);
  params->AddBoolean(u"cancel", cancel);
  return params;
}

// A decimal 64-bit number in 8-bit text; 0 when it is not one.
int64_t ParseInt64(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check is what rejects
  // trailing text: "12KB" parses 12, stops at K and gives 0. Empty text, a leading space or plus
  // sign, and a number too large for 64 bits give 0 as well, while "-5" is accepted as -5. A
  // result of 0 therefore does not prove that the text was "0".
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Adds the copy and move keys to the given params and hands the same object back. The default
// argument is evaluated on each call, so a plain copy or move starts from a fresh object, while
// the other-base variants pass one that already holds the base keys. Both lists are consumed, and
// either may be null.
Params CopyMoveParams(Params cats, Params items, int32_t NewParentId, int32_t NextCatId,
                      const TItemId& NextItemId, Params params = NewParams()) {
  params->AddArray(u"catIds", OrEmptyArray(std::move(cats)));
  params->AddArray(u"itemIds", OrEmptyArray(std::move(items)));
  params->AddInteger(u"newParentId", NewParentId);
  params->AddInteger(u"nextCatId", NextCatId);
  JSONAddItemId(*params, u"nextItemId", NextItemId);
  return params;
}

// Merges two outcomes into false: no reply at all, and a reply whose result is false. Methods that
// return this value cannot tell their caller which of the two happened.
bool FileNameRequestResult(std::unique_ptr<TJSONData> data) {
  return data && data->GetBoolean(u"result");
}

}  // namespace

// Starts the parameters of a request aimed at a base other than the current one. Requests such as
// getcats, addcat and savefavcats have no id of their own for this case, so these two keys are
// what directs them to BaseId. Add further keys to the returned object rather than starting from
// NewParams.
std::unique_ptr<TJSONData> TSrvConn::AnotherBaseParams(std::u16string_view BaseId) {
  auto params = NewParams();
  params->AddBoolean(u"anotherBaseRequest", true);
  params->AddWideStr(u"anotherBaseId", BaseId);
  return params;
}

// One poll for tasks that report no more than their end and their progress. Setting cancel does
// not set ended here: the value still comes from the reply, so a caller that cancels should go on
// looking at ended.
void TSrvConn::NextEnded(TRequestId id, int32_t TaskId, bool cancel, bool& ended,
                         int32_t& progress) {
  auto data = Ask(id, TaskPoll(TaskId, cancel));
  // A lost reply counts as the end, so that a polling loop stops instead of asking forever. The
  // null test must come first because PollEnded gets a dereferenced pointer. Progress keeps its
  // earlier value in that case.
  ended = !data || PollEnded(*data);
  if (data) progress = data->GetInteger(u"progress");
}

// --- long tasks --------------------------------------------------------------------

int32_t TSrvConn::StartFind(std::unique_ptr<TJSONData> jsData) {
  // Null search data is replaced by an empty parameter object. The returned id is what NextFind
  // needs; 0 is returned when no reply came.
  auto data = Ask(TRequestId::startfind, jsData ? std::move(jsData) : NewParams());
  return data ? data->GetInteger(u"taskId") : 0;
}

void TSrvConn::NextFind(int32_t TaskId, bool cancel, std::unique_ptr<TJSONData>& items, bool& ended,
                        int32_t& found, int32_t& progress) {
  // The previous batch is destroyed before the request goes out, so take the items over before
  // polling again. It also means that items is null after a lost reply, while found and progress
  // keep what the last successful poll gave.
  items.reset();
  auto data = Ask(TRequestId::nextfind, TaskPoll(TaskId, cancel));
  ended = !data || PollEnded(*data);
  if (!data) return;
  items = data->CutObject(u"itemIds");
  progress = data->GetInteger(u"progress");
  found = data->GetInteger(u"found");
}

// Both lists are consumed even when the request fails, so a caller that wants to retry has to
// build them again. The id returned is polled through NextDelete.
int32_t TSrvConn::StartDelete(std::unique_ptr<TJSONData> cats, std::unique_ptr<TJSONData> items) {
  auto params = NewParams();
  params->AddArray(u"catIds", OrEmptyArray(std::move(cats)));
  params->AddArray(u"itemIds", OrEmptyArray(std::move(items)));
  auto data = Ask(TRequestId::startdelete, std::move(params));
  return data ? data->GetInteger(u"taskId") : 0;
}

void TSrvConn::NextDelete(int32_t TaskId, bool cancel, bool& ended, int32_t& progress) {
  NextEnded(TRequestId::nextdelete, TaskId, cancel, ended, progress);
}

// Copy and move send the same parameters and differ just in the request id. Keep the pairs
// together: an id from here goes to NextCopy, one from StartMove to NextMove, because each poll
// uses its own request id.
int32_t TSrvConn::StartCopy(std::unique_ptr<TJSONData> cats, std::unique_ptr<TJSONData> items,
                            int32_t NewParentId, int32_t NextCatId, const TItemId& NextItemId) {
  auto data = Ask(TRequestId::startcopy, CopyMoveParams(std::move(cats), std::move(items),
                                                        NewParentId, NextCatId, NextItemId));
  return data ? data->GetInteger(u"taskId") : 0;
}

int32_t TSrvConn::StartMove(std::unique_ptr<TJSONData> cats, std::unique_ptr<TJSONData> items,
                            int32_t NewParentId, int32_t NextCatId, const TItemId& NextItemId) {
  auto data = Ask(TRequestId::startmove, CopyMoveParams(std::move(cats), std::move(items),
                                                        NewParentId, NextCatId, NextItemId));
  return data ? data->GetInteger(u"taskId") : 0;
}

void TSrvConn::NextCopy(int32_t TaskId, bool cancel, bool& ended, int32_t& progress) {
  NextEnded(TRequestId::nextcopy, TaskId, cancel, ended, progress);
}

void TSrvConn::NextMove(int32_t TaskId, bool cancel, bool& ended, int32_t& progress) {
  NextEnded(TRequestId::nextmove, TaskId, cancel, ended, progress);
}

// The number of categories arrives with the reply to the start request, not with the polls, so it
// is final for the caller once this returns. Without a reply both CatsContain and the returned id
// are 0.
int32_t TSrvConn::StartCatSize(int32_t CatId, const TItemIdsList& items, int32_t& CatsContain) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  params->AddArray(u"itemIds", items.ToJSON());
  auto data = Ask(TRequestId::startcatsize, std::move(params));
  CatsContain = data ? data->GetInteger(u"catsCount") : 0;
  return data ? data->GetInteger(u"taskId") : 0;
}

// Polls the size task and refreshes the running totals. When no reply comes, ended is set and the
// four figures stay as the previous poll left them, so they may be partial.
void TSrvConn::NextCatSize(int32_t TaskId, bool cancel, bool& ended, int64_t& CatSizeOnDisk,
                           int64_t& CatSize, int32_t& ItemsCount, int32_t& progress) {
  auto data = Ask(TRequestId::nextcatsize, TaskPoll(TaskId, cancel));
  ended = !data || PollEnded(*data);
  if (!data) return;
  progress = data->GetInteger(u"progress");
  ItemsCount = data->GetInteger(u"itemsCount");
  // The two sizes travel as decimal text and go through ParseInt64, since they can exceed 32 bits:
  // "5368709120", which is 5 GiB, would not fit in an int32_t. Text that is not a plain number
  // shows up as a size of 0.
  CatSize = ParseInt64(data->GetStr(u"size"));
  CatSizeOnDisk = ParseInt64(data->GetStr(u"sizeOnDisk"));
}

// Starts an export task and returns its id for NextExport, or 0 without a reply. The pointer
// arguments are optional and are used just during this call.
int32_t TSrvConn::DoExport(TExportType etype, bool SingleFile, int32_t TopCatId,
                           const TItemId& TopItemId, const TCatIdsList* CatIds,
                           const TItemIdsList* ItemIds, const TItemData* ItemData,
                           std::u16string_view ExportFName, std::u16string_view ExportDir,
                           ArchType AType) {
  auto params = NewParams();
  params->AddInteger(u"arcType", AType);
  params->AddInteger(u"exportType", etype);
  params->AddBoolean(u"singleFile", SingleFile);
  params->AddInteger(u"catId", TopCatId);
  JSONAddItemId(*params, u"itemId", TopItemId);
  // A null pointer leaves the key out of the request altogether, whereas an empty list is still
  // sent under its key. This differs from the copy and delete requests, where null is turned into
  // an empty array, so do not swap one form for the other.
  if (CatIds) params->AddArray(u"catIds", CatIds->ToJSON());
  if (ItemIds) params->AddArray(u"itemIds", ItemIds->ToJSON());
  params->AddWideStr(u"exportFName", ExportFName);
  params->AddWideStr(u"exportDir", ExportDir);
  if (ItemData) params->AddObject(u"itemData", ItemData->ToJSON());
  auto data = Ask(TRequestId::startexport, std::move(params));
  return data ? data->GetInteger(u"taskId") : 0;
}

// Returns false when no reply came or the server does not know the task. In both cases ended is
// left untouched, so a loop must stop on a false return as well as on ended. CurLabel is already
// empty by then, and the other outputs keep their old values.
bool TSrvConn::NextExport(int32_t TaskId, bool cancel, bool& IsSomethingExported, bool& ended,
                          int32_t& res, int32_t& CurProgress, std::u16string& CurLabel) {
  CurLabel.clear();
  auto data = Ask(TRequestId::nextexport, TaskPoll(TaskId, cancel));
  if (!data || !data->GetBoolean(u"foundTask")) return false;
  ended = data->GetBoolean(u"ended");
  CurLabel = data->GetWideStr(u"label");
  CurProgress = data->GetInteger(u"progress");
  res = data->GetInteger(u"result");
  IsSomethingExported = data->GetBoolean(u"isSomethingExported");
  return true;
}

int32_t TSrvConn::StartExtractImages(const TCatIdsList& CatIds, const TItemIdsList& ItemIds,
                                     std::u16string_view path, bool extractImages,
                                     bool extractFlashes, bool extractVideos,
                                     bool extractSubFolders) {
  auto params = NewParams();
  params->AddArray(u"catIds", CatIds.ToJSON());
  params->AddArray(u"itemIds", ItemIds.ToJSON());
  params->AddWideStr(u"path", path);
  params->AddBoolean(u"extractImages", extractImages);
  params->AddBoolean(u"extractFlashes", extractFlashes);
  params->AddBoolean(u"extractVideos", extractVideos);
  params->AddBoolean(u"extractSubFolders", extractSubFolders);
  auto data = Ask(TRequestId::startextractimages, std::move(params));
  return data ? data->GetInteger(u"taskId") : 0;
}

// Follows the NextExport convention: false means there is no task to follow, and ended, progress
// and res are then unchanged. Give them starting values before the first call.
bool TSrvConn::NextExtractImages(int32_t TaskId, bool cancel, bool& ended, int32_t& progress,
                                 int32_t& res) {
  auto data = Ask(TRequestId::nextextractimages, TaskPoll(TaskId, cancel));
  if (!data || !data->GetBoolean(u"foundTask")) return false;
  ended = data->GetBoolean(u"ended");
  progress = data->GetInteger(u"progress");
  res = data->GetInteger(u"result");
  return true;
}

// The lists are passed by reference and serialised here, so unlike the copy and delete starters
// this one leaves them with the caller. The id returned serves NextBackup, CancelBackup and
// MoveOnBackup alike.
int32_t TSrvConn::StartBackup(std::u16string_view BackupFName, bool WithSubCats, int32_t TopCatId,
                              const TItemId& TopItemId, const TCatIdsList& CatIds,
                              const TItemIdsList& ItemIds) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", BackupFName);
  params->AddBoolean(u"withSubCats", WithSubCats);
  params->AddInteger(u"catId", TopCatId);
  JSONAddItemId(*params, u"itemId", TopItemId);
  params->AddArray(u"catIds", CatIds.ToJSON());
  params->AddArray(u"itemIds", ItemIds.ToJSON());
  auto data = Ask(TRequestId::startbackup, std::move(params));
  return data ? data->GetInteger(u"taskId") : 0;
}

// A false return means no reply or an unknown task, with all outputs unchanged. AskForSize is
// rewritten by each successful poll, so act on it before polling again.
bool TSrvConn::NextBackup(int32_t TaskId, bool cancel, bool& ended, int32_t& res,
                          int32_t& CurProgress, bool& AskForSize) {
  auto data = Ask(TRequestId::nextbackup, TaskPoll(TaskId, cancel));
  if (!data || !data->GetBoolean(u"foundTask")) return false;
  ended = data->GetBoolean(u"ended");
  AskForSize = data->GetBoolean(u"askForSize");
  CurProgress = data->GetInteger(u"progress");
  res = data->GetInteger(u"result");
  return true;
}

// Sends the same request as NextBackup with cancel set and drops the reply. The caller learns
// neither whether the task was still there nor how it ended; call NextBackup with cancel set when
// that matters.
void TSrvConn::CancelBackup(int32_t TaskId) {
  Ask(TRequestId::nextbackup, TaskPoll(TaskId, true));
}

// Also goes through nextbackup, but with moveOn in place of the cancel key. Progress or an end
// reported in this reply is not passed on, so the state has to be read by the next NextBackup
// call.
void TSrvConn::MoveOnBackup(int32_t TaskId) {
  auto params = NewParams();
  params->AddInteger(u"taskId", TaskId);
  params->AddBoolean(u"moveOn", true);
  Ask(TRequestId::nextbackup, std::move(params));
}

int32_t TSrvConn::StartRestore(std::u16string_view ZipFName, int32_t ParentCatId) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", ZipFName);
  params->AddInteger(u"catId", ParentCatId);
  auto data = Ask(TRequestId::restore, std::move(params));
  return data ? data->GetInteger(u"taskId") : 0;
}

// NewCatId and res are overwritten by each successful poll, not just by the last one, so read them
// once ended is true. On false the label is empty and the rest is unchanged.
bool TSrvConn::NextRestore(int32_t TaskId, bool cancel, bool& ended, int32_t& NewCatId,
                           int32_t& res, std::u16string& CurLabel) {
  CurLabel.clear();
  auto data = Ask(TRequestId::nextrestore, TaskPoll(TaskId, cancel));
  if (!data || !data->GetBoolean(u"foundTask")) return false;
  ended = data->GetBoolean(u"ended");
  CurLabel = data->GetWideStr(u"label");
  res = data->GetInteger(u"result");
  NewCatId = data->GetInteger(u"catId");
  return true;
}

// The value returned is a task id, not a verdict on the base. The check needs no parameters, hence
// the null, and its course is followed through NextCheck.
int32_t TSrvConn::CheckBase() {
  auto data = Ask(TRequestId::checkbase, nullptr);
  return data ? data->GetInteger(u"taskId") : 0;
}

// Without a reply the caller gets ended set and an empty label, so an empty label at the end is no
// sign of a successful check.
void TSrvConn::NextCheck(int32_t TaskId, bool cancel, bool& ended, std::u16string& CurLabel) {
  CurLabel.clear();
  auto data = Ask(TRequestId::nextcheck, TaskPoll(TaskId, cancel));
  ended = !data || PollEnded(*data);
  if (data) CurLabel = data->GetWideStr(u"label");
}

int32_t TSrvConn::MoveBase(std::u16string_view NewLocation) {
  auto params = NewParams();
  params->AddWideStr(u"path", NewLocation);
  auto data = Ask(TRequestId::movebase, std::move(params));
  return data ? data->GetInteger(u"taskId") : 0;
}

// This poll has no cancel key, so a move cannot be called off from here. A lost reply sets ended
// but leaves res alone: give res a failure value beforehand, or a broken connection will look like
// whatever res held.
void TSrvConn::NextMoveBase(int32_t TaskId, int32_t& CurProgress, bool& ended, int32_t& res) {
  auto params = NewParams();
  params->AddInteger(u"taskId", TaskId);
  auto data = Ask(TRequestId::nextmovebase, std::move(params));
  ended = !data || PollEnded(*data);
  if (!data) return;
  CurProgress = data->GetInteger(u"progress");
  res = data->GetInteger(u"result");
}

// A single request that waits for its outcome, with no task id and no polling. When no reply comes
// the result is exrFail and exported is not written, so the caller should set it to 0 first.
ExportResult TSrvConn::SaveElements(std::unique_ptr<TJSONData> items, std::u16string_view ExportDir,
                                    int32_t& exported) {
  auto params = NewParams();
  params->AddWideStr(u"exportDir", ExportDir);
  params->AddArray(u"items", OrEmptyArray(std::move(items)));
  auto data = Ask(TRequestId::saveelements, std::move(params));
  if (!data) return exrFail;
  exported = data->GetInteger(u"exported");
  // exrFail is handed over as the fallback, so that a reply without this key is not taken for a
  // success.
  return static_cast<ExportResult>(data->GetInteger(u"exportResult", exrFail));
}

// --- bases ---------------------------------------------------------------------------

bool TSrvConn::IsBase(std::u16string_view folder, bool& res, std::u16string& correctedFolder) {
  // The return value tells whether the server answered; the answer itself is in res, so test both.
  // The output is cleared before folder is sent, which means folder must not be a view into
  // correctedFolder.
  correctedFolder.clear();
  auto params = NewParams();
  params->AddWideStr(u"path", folder);
  auto data = Ask(TRequestId::isbase, std::move(params));
  if (!data) return false;
  res = data->GetBoolean(u"result");
  correctedFolder = data->GetWideStr(u"path");
  return true;
}

// True means that a reply arrived, not that the base is open. The outcome code is in res, which
// stays unchanged on false.
bool TSrvConn::OpenBase(std::u16string_view folder, int32_t& res) {
  auto params = NewParams();
  params->AddWideStr(u"path", folder);
  auto data = Ask(TRequestId::openbase, std::move(params));
  if (!data) return false;
  res = data->GetInteger(u"result");
  return true;
}

// Works like IsBase, including the rule that folder must not view correctedFolder, but res is a
// code rather than a yes or no. After a true return use correctedFolder, since the path in the
// reply may differ from the one sent.
bool TSrvConn::NewBase(std::u16string_view folder, int32_t& res, std::u16string& correctedFolder) {
  correctedFolder.clear();
  auto params = NewParams();
  params->AddWideStr(u"path", folder);
  auto data = Ask(TRequestId::newbase, std::move(params));
  if (!data) return false;
  res = data->GetInteger(u"result");
  correctedFolder = data->GetWideStr(u"path");
  return true;
}

bool TSrvConn::RemoveBase(std::u16string_view folder, bool deleteFromDisk) {
  auto params = NewParams();
  params->AddWideStr(u"path", folder);
  params->AddBoolean(u"deleteFromDisk", deleteFromDisk);
  std::string result;
  std::unique_ptr<TJSONData> data;
  // Uses SendRequest rather than Ask because success is read from the result text and not from the
  // data, which is ignored. Any text other than "ok" gives false, so the reason for a failure is
  // lost to the caller.
  SendRequest(TRequestId::removebase, std::move(params), result, data);
  return result == "ok";
}

// --- another base ----------------------------------------------------------------------

bool TSrvConn::AnotherBaseOpen(std::u16string_view BaseId, int32_t& res) {
  // As with OpenBase, the return value covers the exchange and res the opening itself.
  auto data = Ask(TRequestId::anotheropenbase, AnotherBaseParams(BaseId));
  if (!data) return false;
  res = data->GetInteger(u"result");
  return true;
}

// Goes out through PostRequest and hands nothing back, so the caller cannot find out here whether
// the base was closed.
void TSrvConn::AnotherBaseClose(std::u16string_view BaseId) {
  PostRequest(TRequestId::anotherclosebase, AnotherBaseParams(BaseId));
}

int32_t TSrvConn::AnotherBaseStartCopy(std::u16string_view BaseId, std::unique_ptr<TJSONData> cats,
                                       std::unique_ptr<TJSONData> items, int32_t NewParentId,
                                       int32_t NextCatId, const TItemId& NextItemId) {
  // The base keys are put into the object first and CopyMoveParams adds the lists and the target
  // to it, so this request has the layout of startcopy plus the two keys that name the base.
  auto data = Ask(TRequestId::anotherstartcopy,
                  CopyMoveParams(std::move(cats), std::move(items), NewParentId, NextCatId,
                                 NextItemId, AnotherBaseParams(BaseId)));
  return data ? data->GetInteger(u"taskId") : 0;
}

int32_t TSrvConn::AnotherBaseStartMove(std::u16string_view BaseId, std::unique_ptr<TJSONData> cats,
                                       std::unique_ptr<TJSONData> items, int32_t NewParentId,
                                       int32_t NextCatId, const TItemId& NextItemId) {
  auto data = Ask(TRequestId::anotherstartmove,
                  CopyMoveParams(std::move(cats), std::move(items), NewParentId, NextCatId,
                                 NextItemId, AnotherBaseParams(BaseId)));
  return data ? data->GetInteger(u"taskId") : 0;
}

// Returns the server's result text so that the caller can tell the kinds of failure apart, which
// Ask does not offer to the methods here. Both outputs are emptied first and are filled just for
// "ok" with data. Test cats as well as the text, since "ok" without data leaves it null.
std::string TSrvConn::AnotherBaseGetCats(std::u16string_view BaseId, std::u16string& SaveRoot,
                                         std::unique_ptr<TJSONData>& cats) {
  SaveRoot.clear();
  cats.reset();
  std::string result;
  std::unique_ptr<TJSONData> data;
  SendRequest(TRequestId::getcats, AnotherBaseParams(BaseId), result, data);
  if (result != "ok" || !data) return result;
  SaveRoot = data->GetWideStr(u"basePath");
  cats = data->CutObject(u"cats");
  return result;
}

// Null stands for a lost reply here and in AnotherBaseGetFavCats. The list is cut out of the reply
// and belongs to the caller, so it outlives the reply object.
std::unique_ptr<TJSONData> TSrvConn::AnotherBaseGetCatsHistory(std::u16string_view BaseId) {
  auto data = Ask(TRequestId::getcatshistory, AnotherBaseParams(BaseId));
  return data ? data->CutObject(u"historyList") : nullptr;
}

std::unique_ptr<TJSONData> TSrvConn::AnotherBaseGetFavCats(std::u16string_view BaseId) {
  auto data = Ask(TRequestId::getfavcats, AnotherBaseParams(BaseId));
  return data ? data->CutObject(u"cats") : nullptr;
}

// A null list is sent as an empty array, so pass null just when an empty list is meant. No outcome
// is reported.
void TSrvConn::AnotherBaseSaveFavCats(std::u16string_view BaseId, std::unique_ptr<TJSONData> cats) {
  auto params = AnotherBaseParams(BaseId);
  params->AddArray(u"cats", OrEmptyArray(std::move(cats)));
  PostRequest(TRequestId::savefavcats, std::move(params));
}

// The name works in both directions: it goes out as the wanted name and comes back as the one in
// the reply, which may differ. Show the returned name, not the one entered. On false both CatId
// and name are as they were.
bool TSrvConn::AnotherBaseAddCat(std::u16string_view BaseId, int32_t ParCatId, int32_t& CatId,
                                 std::u16string& name) {
  auto params = AnotherBaseParams(BaseId);
  params->AddInteger(u"parentId", ParCatId);
  params->AddWideStr(u"name", name);
  auto data = Ask(TRequestId::addcat, std::move(params));
  if (!data) return false;
  CatId = data->GetInteger(u"catId");
  name = data->GetWideStr(u"name");
  return true;
}

std::unique_ptr<TJSONData> TSrvConn::AnotherBaseGetCat(std::u16string_view BaseId, int32_t CatId) {
  auto params = AnotherBaseParams(BaseId);
  params->AddInteger(u"catId", CatId);
  auto data = Ask(TRequestId::getcat, std::move(params));
  return data ? data->CutObject(u"cat") : nullptr;
}

// --- files, folders and names -------------------------------------------------------

bool TSrvConn::ForceDirectories(std::u16string_view dir) {
  auto params = NewParams();
  params->AddWideStr(u"folder", dir);
  return FileNameRequestResult(Ask(TRequestId::forcedirectories, std::move(params)));
}

bool TSrvConn::CheckFolderWriteble(std::u16string_view dir) {
  auto params = NewParams();
  params->AddWideStr(u"folder", dir);
  return FileNameRequestResult(Ask(TRequestId::checkfolderwriteble, std::move(params)));
}

// The decision about an existing target is left to the server; nothing is tested here beforehand.
// MoveOrCopyFile sends no such flag, so its caller has no say in that case.
bool TSrvConn::CopyFile(std::u16string_view fsour, std::u16string_view ftarg, bool FailIfExists) {
  auto params = NewParams();
  params->AddWideStr(u"source", fsour);
  params->AddWideStr(u"target", ftarg);
  params->AddBoolean(u"failIfExists", FailIfExists);
  return FileNameRequestResult(Ask(TRequestId::copyfile, std::move(params)));
}

bool TSrvConn::MoveOrCopyFile(std::u16string_view fsour, std::u16string_view ftarg) {
  auto params = NewParams();
  params->AddWideStr(u"source", fsour);
  params->AddWideStr(u"target", ftarg);
  return FileNameRequestResult(Ask(TRequestId::moveorcopy, std::move(params)));
}

bool TSrvConn::DeleteFile(std::u16string_view fname) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  return FileNameRequestResult(Ask(TRequestId::deletefile, std::move(params)));
}

// False also covers a lost reply, so it is not proof that the file is absent. Do not base a
// destructive step on it alone; the same goes for FolderExists.
bool TSrvConn::FileExists(std::u16string_view fname) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  return FileNameRequestResult(Ask(TRequestId::fileexists, std::move(params)));
}

bool TSrvConn::FolderExists(std::u16string_view fname) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  return FileNameRequestResult(Ask(TRequestId::folderexists, std::move(params)));
}

// The data may hold arbitrary bytes, including zeros, and is sent as Base64 because JSON strings
// carry text.
int32_t TSrvConn::WriteFile(std::u16string_view fname, std::string_view data) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  params->AddStrAsBase64(u"data", data);
  auto reply = Ask(TRequestId::writefile, std::move(params));
  // The server's code is passed on as it is, and 3 is returned when there was no reply. A caller
  // cannot tell that from a 3 sent by the server.
  return reply ? reply->GetInteger(u"result") : 3;
}

// An empty string is returned for an empty file and for a lost reply alike, so use another call
// when the difference matters.
std::string TSrvConn::ReadFile(std::u16string_view fname) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  auto data = Ask(TRequestId::readfile, std::move(params));
  if (!data) return {};
  // The server answers bare Base64; a data address is read as well.
  const std::string text = data->GetStr(u"data");
  // The colon is not in the Base64 alphabet, so bare Base64 cannot be mistaken for a data address:
  // "aGk=" goes to Base64Decode and gives "hi", while text starting with "data:" takes the other
  // branch. On text shorter than five characters compare uses what is there, so an empty string is
  // no special case.
  return text.compare(0, 5, "data:") == 0 ? data->GetStrFromBase64(u"data") : Base64Decode(text);
}

// An empty name means that no reply came; check for it before using the result as a path. The
// other methods that return a file name follow the same rule.
std::u16string TSrvConn::NotBusyFName(std::u16string_view fname) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  auto data = Ask(TRequestId::notbusyfname, std::move(params));
  return data ? data->GetWideStr(u"fileName") : std::u16string();
}

std::u16string TSrvConn::NotBusyHTMLFName(std::u16string_view path, std::u16string_view fname) {
  auto params = NewParams();
  params->AddWideStr(u"path", path);
  params->AddWideStr(u"fileName", fname);
  auto data = Ask(TRequestId::notbusyhtmlfname, std::move(params));
  return data ? data->GetWideStr(u"fileName") : std::u16string();
}

// The path goes in through fname and comes back through it, rebuilt from the folder and name parts
// of the reply, so it may change even when the call succeeds. On false fname and roots are both
// unchanged, and roots may still hold an older list.
bool TSrvConn::GetFileRoots(std::u16string& fname, std::unique_ptr<TJSONData>& roots) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  auto data = Ask(TRequestId::getfileroots, std::move(params));
  if (!data) return false;
  roots = data->CutObject(u"roots");
  fname = PathJoin(data->GetWideStr(u"path"), data->GetWideStr(u"fileName"));
  return true;
}

// The list is replaced just when a reply comes. On false it keeps its former content, unlike the
// items of NextFind, which are dropped before asking.
bool TSrvConn::GetFolders(std::u16string_view fname, std::unique_ptr<TJSONData>& files) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  auto data = Ask(TRequestId::getfolders, std::move(params));
  if (!data) return false;
  files = data->CutObject(u"files");
  return true;
}

bool TSrvConn::GetFiles(std::u16string_view fname, std::u16string_view exts,
                        std::unique_ptr<TJSONData>& files) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  params->AddWideStr(u"fileExts", exts);
  auto data = Ask(TRequestId::getfiles, std::move(params));
  if (!data) return false;
  files = data->CutObject(u"files");
  return true;
}

// FileName receives the name from the reply, which need not equal the fname asked for, so use it
// for later requests. It is written after the reply has been received and stays unchanged on
// false.
bool TSrvConn::CreateFolder(std::u16string_view path, std::u16string_view fname,
                            std::u16string& FileName) {
  auto params = NewParams();
  params->AddWideStr(u"path", path);
  params->AddWideStr(u"fileName", fname);
  auto data = Ask(TRequestId::createfolder, std::move(params));
  if (!data) return false;
  FileName = data->GetWideStr(u"fileName");
  return true;
}

std::u16string TSrvConn::NewBackupFname(std::u16string_view title) {
  auto params = NewParams();
  params->AddWideStr(u"title", title);
  auto data = Ask(TRequestId::newbackupfname, std::move(params));
  return data ? data->GetWideStr(u"fileName") : std::u16string();
}

std::u16string TSrvConn::ChangeExportFname(std::u16string_view fname, ArchType ArcType) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  params->AddInteger(u"arcType", ArcType);
  auto data = Ask(TRequestId::changeexportfname, std::move(params));
  return data ? data->GetWideStr(u"fileName") : std::u16string();
}

// --- shell, clipboard and icons ------------------------------------------------------

void TSrvConn::ShowExplorerRoot(std::u16string_view folder) {
  auto params = NewParams();
  params->AddWideStr(u"folder", folder);
  PostRequest(TRequestId::showexplorerroot, std::move(params));
}

// Posted without a result, so a failed launch is not visible to the caller. The directory travels
// under the key "folder", not under its parameter name.
void TSrvConn::ShellExecute(std::u16string_view operation, std::u16string_view FileName,
                            std::u16string_view parameters, std::u16string_view directory,
                            int32_t ShowCmd) {
  auto params = NewParams();
  params->AddWideStr(u"operation", operation);
  params->AddWideStr(u"fileName", FileName);
  params->AddWideStr(u"parameters", parameters);
  params->AddWideStr(u"folder", directory);
  params->AddInteger(u"showCmd", ShowCmd);
  PostRequest(TRequestId::shellexecute, std::move(params));
}

void TSrvConn::ToClipboard(std::u16string_view text) {
  auto params = NewParams();
  params->AddWideStr(u"text", text);
  PostRequest(TRequestId::toclipboard, std::move(params));
}

// Empty text comes back both when the reply holds no text and when there is no reply.
// IsClipboardFormat can be asked first, though its false is just as ambiguous.
std::u16string TSrvConn::FromClipboard(int32_t format) {
  auto params = NewParams();
  params->AddInteger(u"format", format);
  auto data = Ask(TRequestId::fromclipboard, std::move(params));
  return data ? data->GetWideStr(u"text") : std::u16string();
}

bool TSrvConn::IsClipboardFormat(int32_t format) {
  auto params = NewParams();
  params->AddInteger(u"format", format);
  return FileNameRequestResult(Ask(TRequestId::isclipboardformat, std::move(params)));
}

// The icon arrives as Base64 and is returned as decoded bytes in a std::string. Such data can
// contain zero bytes, so go by its size and not by a terminator. Empty means that there was no
// reply or no data; GetFileIcons and GetFileIcon behave alike.
std::string TSrvConn::GetSiteIcon(std::u16string_view url) {
  auto params = NewParams();
  params->AddWideStr(u"url", url);
  auto data = Ask(TRequestId::getsiteicon, std::move(params));
  return data ? data->GetStrFromBase64(u"data") : std::string();
}

std::string TSrvConn::GetFileIcons(std::u16string_view fname) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  auto data = Ask(TRequestId::getfileicons, std::move(params));
  return data ? data->GetStrFromBase64(u"data") : std::string();
}

// The index is forwarded without a range check, so what happens to one beyond the available icons
// is up to the server.
std::string TSrvConn::GetFileIcon(std::u16string_view fname, int32_t index) {
  auto params = NewParams();
  params->AddWideStr(u"fileName", fname);
  params->AddInteger(u"iconIndex", index);
  auto data = Ask(TRequestId::getfileicon, std::move(params));
  return data ? data->GetStrFromBase64(u"data") : std::string();
}

}  // namespace sorvane::client
