/*
 * Carries a save through behind a progress window. TZQSaveWork::Run joins the connection's
 * clients, calls InitWork, SetWorkCaption and DoWork in that order, then leaves and marks the work
 * as ended. The derived works differ in DoWork: one item over the page or bookmark road, a list of
 * addresses, or page elements that the server writes to a folder. Saves into the database go
 * through HandOver, which sets up a TSaveConfirmation before sending and asks it afterwards
 * whether the change was seen. CancelProcess is the shared stop flag, tested by the loops and by
 * the hand-over, and Run does not reset it.
 */
#include "client/capture/save_progress.h"

#include <chrono>
#include <memory>
#include <thread>

#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {

namespace {

// Must equal the initial maximum_ in the header: Run gives this value to the view but finishes the
// bar with maximum_, so a work that never calls SetMaximum relies on the two matching.
constexpr int32_t kDefaultMaximum = 105;
constexpr auto kExportPoll = std::chrono::milliseconds(500);
constexpr int32_t kAddedChange = 3;
constexpr int32_t kChangedChange = 5;

std::u16string Format(int32_t id, std::u16string_view argument) {
  return ReplaceAll(InterfaceString(id), u"%s", argument);
}

std::u16string Lines(int32_t first, int32_t second) {
  return InterfaceString(first) + u"\r\n" + InterfaceString(second);
}

// A missing connection or missing settings count as on, so in doubt the user is asked before an
// address is saved twice.
bool SettingOn(const client::TConn* conn, TAppSets setting) {
  return conn == nullptr || conn->sets == nullptr || conn->sets->GetBool(setting);
}

}  // namespace

std::u16string NotSavedText(const std::u16string& folder) {
  return u"The server did not store it in the folder \"" + folder + u"\".";
}

bool CanSavePageScheme(TVoduvirItem& job) {
  if (job.stype >= stBookmark) return true;
  const std::u16string scheme = GetUrlScheme(job.DocumentURL());
  return !scheme.empty() && scheme != u"ftp:";
}

// --- confirmation --------------------------------------------------------------------

TSaveConfirmation::TSaveConfirmation(client::TConn& conn, const TVoduvirSave& job)
    : conn_(conn),
      cat_(job.TargetCatId()),
      replaced_(job.TargetItemId()),
      any_originator_(job.PluginStartedSaving) {
  // The callback holds this, which is why the destructor must take the watch off again and the
  // class can't be copied.
  if (conn_.OnServ != nullptr)
    watch_ = conn_.OnServ->AddWatch([this](const TJSONData& change) { See(change); });
}

TSaveConfirmation::~TSaveConfirmation() {
  if (conn_.OnServ != nullptr) conn_.OnServ->RemoveWatch(watch_);
}

// Keeps the first matching change and ignores later ones. A match is either an addition to the
// target folder by this client, or a change or addition that carries the id of the item being
// replaced; the second test does not look at the originator.
void TSaveConfirmation::See(const TJSONData& change) {
  if (!saved_.IsEmpty() || change.GetInteger(u"itemType") != 1) return;
  TItemId id;
  JSONGetItemId(change, u"itemId", id);
  const int32_t kind = change.GetInteger(u"changeType");
  // A plugin's save is announced without its originator.
  const bool mine = change.GetBoolean(u"isSelf") || any_originator_;
  const bool added = kind == kAddedChange && mine && id.CatId == cat_;
  const bool replaced =
      !replaced_.IsEmpty() && id == replaced_ && (kind == kChangedChange || kind == kAddedChange);
  if (added || replaced) saved_ = id;
}

// Fetches changes only while nothing has matched yet. An exception in the fetch is logged and
// leaves saved_ empty, so it counts as unconfirmed, and so does a connection without OnServ.
bool TSaveConfirmation::Confirmed() {
  if (saved_.IsEmpty() && conn_.OnServ != nullptr) {
    try {
      conn_.OnServ->ProcessChanges();
    } catch (const std::exception& e) {
      LogException(e, "svf1");
    }
  }
  return !saved_.IsEmpty();
}

// --- the common form -----------------------------------------------------------------

TZQSaveWork::TZQSaveWork(TVoduvir& job, TSaveFormView& view) : FKolo(job), view_(view) {}

// Exceptions from the work end in the log and not at the caller, so the steps after the guard run
// on failure too: the bar is filled, the client is removed and ProcessNow drops.
void TZQSaveWork::Run() {
  conn = FKolo.conn;
  if (conn != nullptr && conn->ConnClients != nullptr) conn->ConnClients->AddClient(&client_);
  try {
    view_.SetMaximum(kDefaultMaximum);
    // A job without a server has nowhere to go.
    if (conn != nullptr && conn->ZQSrv != nullptr) {
      InitWork();
      SetWorkCaption();
      DoWork();
    } else {
      Warn(InterfaceString(ierZQServ));
    }
  } catch (const std::exception& e) {
    LogException(e, "svf2");
  } catch (...) {
    LogException("svf2");
  }
  view_.SetProgress(maximum_);
  if (conn != nullptr && conn->ConnClients != nullptr) conn->ConnClients->RemoveClient(&client_);
  // From here on FolderTitle answers an empty text and FindInFolder null, so both are of use only
  // while the work runs.
  conn = nullptr;
  ProcessNow = false;
}

void TZQSaveWork::Warn(const std::u16string& text) {
  // What the user is told is in the log too: a save that went nowhere
  // leaves a trace.
  LogText(u"save not stored: " + text);
  view_.Warning(text);
}

// ProcessNow is true from construction, so a close request before Run also counts as Cancel and is
// refused; only the end of Run lets the form go.
bool TZQSaveWork::CloseRequested() {
  if (!ProcessNow) return true;
  Cancel();
  return false;
}

void TZQSaveWork::SetMaximum(int32_t maximum) {
  maximum_ = maximum;
  view_.SetMaximum(maximum);
}

// Empty without a connection or when GetBase fails. The fetched base serves only as that test; the
// title comes from BaseKeeper itself.
std::u16string TZQSaveWork::FolderTitle(int32_t CatId) const {
  client::TCatList* base = nullptr;
  if (conn == nullptr || conn->BaseKeeper == nullptr || !conn->BaseKeeper->GetBase(base)) return {};
  return conn->BaseKeeper->GetCatTitle(CatId);
}

// Null also stands for no connection, no base or an unknown folder. Callers take null as "no
// duplicate" and save without asking.
client::TItem* TZQSaveWork::FindInFolder(int32_t CatId, const std::u16string& url) const {
  client::TCatList* base = nullptr;
  if (conn == nullptr || conn->BaseKeeper == nullptr || !conn->BaseKeeper->GetBase(base))
    return nullptr;
  client::TCat* cat = base->FindCat(CatId);
  return cat != nullptr ? cat->FindItemWithURL(url) : nullptr;
}

bool TZQSaveWork::HandOver(TVoduvirSave& job, const std::function<void()>& send) {
  // What the user cancelled is not sent at all.
  if (CancelProcess || conn == nullptr) return false;
  // The watch must be in place before send, or the notification could pass unseen. The constructor
  // copies the job's target folder and item, so a choice to replace has to be made on the job
  // before this point.
  TSaveConfirmation confirmation(*conn, job);
  send();
  return confirmation.Confirmed();
}

// --- one job ---------------------------------------------------------------------------

TSaveItemWork::TSaveItemWork(TVoduvirItem& job, TSaveFormView& view, TPageSaveRunner* saver,
                             TBookmarkSaver::TCapture thumbnail)
    : TZQSaveWork(job, view), job_(job), saver_(saver), thumbnail_(std::move(thumbnail)) {}

void TSaveItemWork::InitWork() {
  AskReplace = SettingOn(conn, TAppSets::kReSaveDlg);
  FLocateIt = false;
}

void TSaveItemWork::SetWorkCaption() {
  if (job_.SaveTarget == svExport) {
    view_.SetCaption(Format(iSavingExport, FolderOf(job_.ExportFname)));
  } else if (job_.SaveTarget == svForSaveDialog) {
    view_.SetCaption({});
  } else {
    view_.SetCaption(Format(iSaving, FolderTitle(job_.TargetCatId())));
  }
}

void TSaveItemWork::DoWork() {
  if (job_.stype == stBookmark) {
    BookmarkRoad();
  } else {
    PageRoad();
  }
}

// Serves both roads: BookmarkRoad calls it directly, PageRoad hands it to the saver as the resave
// callback. True lets the save go on, with the job turned into a replacement after rtReplace. For
// rtLocate the save stops and the found item's id is kept for the form. Any answer not listed
// saves a further item beside the old one.
bool TSaveItemWork::ReSaveQuestion(TVoduvirSave& job, int32_t CatId, const std::u16string& url) {
  if (!AskReplace) return true;
  client::TItem* item = FindInFolder(CatId, url);
  if (item == nullptr) return true;
  switch (view_.AskReSave(*item, false)) {
    case rtReplace:
      job.ReplaceItem(*item);
      return true;
    case rtCancel:
      return false;
    case rtLocate:
      FLocateIt = true;
      FLocateItemId = item->id;
      return false;
    default:
      return true;
  }
}

// HandOver also answers false for a cancelled job, so the cancel flag is tested to keep that case
// from being shown as a refusal by the server.
void TSaveItemWork::Finish(bool confirmed) {
  job_.ress = confirmed;
  if (!confirmed && !CancelProcess) Warn(NotSavedText(FolderTitle(job_.TargetCatId())));
}

// Picks the source item, lets the saver build the item data, then sends it where SaveTarget and
// stype say. Kinds before stAppSel start from the browser's current item, which may be absent; the
// others need the stored item and stop with a warning without it.
void TSaveItemWork::PageRoad() {
  std::unique_ptr<TItemData> source;
  if (job_.stype < stAppSel) {
    if (conn->ConnIE != nullptr) source = conn->ConnIE->CurItemData();
  } else {
    source = conn->ZQSrv->GetItemData(job_.TargetItemId());
    // The stored item could not be read: nothing to add to.
    if (!source) {
      Warn(InterfaceString(job_.stype == stEdit ? ierSaveEdit : ierAppend));
      return;
    }
  }
  // The job only borrows this pointer; source owns the data and is freed when this method returns.
  job_.SourceItemData = source.get();
  TPageSaveRunner::TCallbacks callbacks;
  // The saver's polling of this callback is what lets a press of Cancel get through while it
  // works.
  callbacks.cancelled = [this] {
    view_.ProcessMessages();
    return CancelProcess;
  };
  callbacks.progress = [this](int32_t position) { SetProgress(position); };
  callbacks.resave = [this](TVoduvirItem& job, int32_t CatId, const std::u16string& url) {
    return ReSaveQuestion(job, CatId, url);
  };
  const bool taken = saver_ != nullptr && saver_->Go(job_, callbacks);
  job_.SourceItemData = nullptr;
  // A missing saver ends here as well. Cancel and StopSave are deliberate stops, so they give no
  // warning.
  if (!taken) {
    if (!CancelProcess && !job_.StopSave) Warn(InterfaceString(ierSave));
    return;
  }
  // The Save dialog only wants the collected data, so nothing is sent and there is no notification
  // to wait for.
  if (job_.SaveTarget == svForSaveDialog) {
    job_.ress = true;
  } else if (job_.SaveTarget == svExport) {
    job_.ress = true;
    Export();
  } else if (job_.IsAppend() || job_.stype == stEdit) {
    Finish(HandOver(job_, [this] { job_.SaveToBaseAppendData(); }));
  } else {
    Finish(HandOver(job_, [this] { job_.SaveToBase(); }));
  }
}

void TSaveItemWork::BookmarkRoad() {
  const std::u16string url = job_.DocumentURL();
  // Asked before the saver runs, so a refusal costs no capture, and a replacement has already
  // filled the job from the old item.
  if (!ReSaveQuestion(job_, job_.TargetCatId(), url)) return;
  TBookmarkSaver saver(job_, thumbnail_);
  if (!saver.Go()) {
    if (!CancelProcess) Warn(InterfaceString(ierSave));
    return;
  }
  Finish(HandOver(job_, [this] { job_.SaveBookmarkToBase(); }));
}

// Starts the export as a server task, polls it until it ends, and turns the result code into a
// message.
void TSaveItemWork::Export() {
  client::TSrvConn& server = *conn->ZQSrv;
  const int32_t task =
      server.DoExport(etToDisk, true, 0, TItemId(), nullptr, nullptr, &job_.ItemData(),
                      job_.ExportFname, u"", static_cast<ArchType>(job_.AType));
  bool ended = false;
  int32_t res = exrFail;
  // A task number of zero or less skips the loop and leaves ended false, which is reported below
  // as iexrFail. A false answer from NextExport stops the polling too.
  while (task > 0 && !CancelProcess) {
    std::this_thread::sleep_for(kExportPoll);
    bool exported = false;
    int32_t progress = 0;
    std::u16string label;
    if (!server.NextExport(task, CancelProcess, exported, ended, res, progress, label)) break;
    if (ended) break;
  }
  if (CancelProcess) return;
  // Only used when res is exrFail: an atHTML export then shows iexrHTMLFail, every other type
  // iexrFail.
  const int32_t first = job_.AType == atHTML && res == exrFail ? iexrHTMLFail : iexrFail;
  if (!ended) {
    Warn(InterfaceString(iexrFail));
  } else if (res == exrChmFail) {
    Warn(InterfaceString(iexrChmFail));
  } else if (res == exrFail) {
    Warn(InterfaceString(first));
  } else if (res == exrDisk) {
    Warn(Lines(iexrFail, iexrDisk));
  } else if (res == exrDiskFull) {
    Warn(Lines(iexrFail, iexrDiskFull));
  } else if (res != exrOk) {
    Warn(InterfaceString(iexrHTMLPath));
  }
}

// --- a list of bookmarks ---------------------------------------------------------------

TSaveBookmarksWork::TSaveBookmarksWork(TVoduvirBookmarks& job, TSaveFormView& view)
    : TZQSaveWork(job, view), job_(job) {}

void TSaveBookmarksWork::InitWork() {
  AskReplace = SettingOn(conn, TAppSets::kReSaveDlg);
  ReplaceAll = SaveAll = SkipAll = FLocateIt = false;
}

void TSaveBookmarksWork::SetWorkCaption() {
  view_.SetCaption(Format(iSaving, FolderTitle(job_.TargetCatId())));
}

// Saves the addresses one after another and counts failures, so the user gets one warning for the
// list instead of one per address. Addresses skipped by an answer are not failures.
void TSaveBookmarksWork::DoWork() {
  const std::vector<std::u16string>& list = job_.list();
  SetMaximum(static_cast<int32_t>(list.size()));
  int32_t failed = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    job_.StartBookmark();
    if (ListQuestion(list[i], i + 1 == list.size())) {
      if (SaveOne(list[i])) {
        ++saved_;
      } else if (!CancelProcess) {
        ++failed;
      }
    }
    // Reports the index, not the count: with 4 addresses the bar goes 0, 1, 2, 3, and Run sets the
    // final 4.
    SetProgress(static_cast<int32_t>(i));
    view_.ProcessMessages();
    if (CancelProcess) break;
  }
  if (failed > 0) Warn(NotSavedText(FolderTitle(job_.ListCatId())));
}

// The "all" answers last for the rest of the list. SaveAll is tested before the lookup, since it
// saves regardless of duplicates; SkipAll comes after it, so addresses not yet in the folder are
// still saved.
bool TSaveBookmarksWork::ListQuestion(const std::u16string& url, bool is_last) {
  if (!AskReplace || SaveAll) return true;
  client::TItem* item = FindInFolder(job_.TargetCatId(), url);
  if (item == nullptr) return true;
  if (SkipAll) return false;
  if (ReplaceAll) {
    job_.ReplaceItem(*item);
    return true;
  }
  // The "all" answers are offered only while more addresses follow: in a list of 3, for the first
  // two.
  switch (view_.AskReSave(*item, !is_last)) {
    case rtSaveAll:
      SaveAll = true;
      return true;
    case rtReplace:
      job_.ReplaceItem(*item);
      return true;
    case rtReplaceAll:
      job_.ReplaceItem(*item);
      ReplaceAll = true;
      return true;
    case rtCancelAll:
      SkipAll = true;
      return false;
    case rtCancel:
      return false;
    case rtLocate:
      // Locating an item ends the whole list, and the cancel flag is what makes DoWork leave its
      // loop.
      CancelProcess = true;
      FLocateIt = true;
      FLocateItemId = item->id;
      return false;
    default:
      return true;
  }
}

bool TSaveBookmarksWork::SaveOne(const std::u16string& url) {
  TItemData& data = job_.ItemData();
  // Clears only the item data. The target and the update flag live in the job itself, so a
  // replacement chosen in ListQuestion still holds when the bookmark is sent.
  data.Clear();
  data.ItemType = itBookmark;
  data.MetaData.url = url;
  data.MetaData.title = BookmarkTitle(url);
  data.MetaData.IconMark = mkStandard;
  return HandOver(job_, [this] { job_.SaveBookmarkToBase(); });
}

// --- page elements ---------------------------------------------------------------------

TExtractWork::TExtractWork(TVoduvirExtract& job, TSaveFormView& view)
    : TZQSaveWork(job, view), job_(job) {}

void TExtractWork::SetWorkCaption() {
  view_.SetCaption(Format(iSavingElements, job_.ExtractDir()));
}

void TExtractWork::DoWork() {
  // Each address counts twice, once for taking and once for writing: with 10 addresses, taking
  // moves the bar from 1 to 10 and a successful export jumps to 20.
  SetMaximum(2 * static_cast<int32_t>(job_.Items().size()));
  result_ = Extract();
  if (!CancelProcess) Report();
}

ExportResult TExtractWork::Extract() {
  partial_ = false;
  try {
    // Owns the taker made here when the job brings none, and must outlive the loop that uses it
    // through the plain pointer.
    std::unique_ptr<TTakeURLFile> own;
    TTakeURLFile* taker = job_.ExtractTaker();
    if (taker == nullptr) {
      own = std::make_unique<TTakeURLFile>(protocol::InProcessAPPRec(), job_.DocumentURL());
      taker = own.get();
    }
    const std::vector<std::u16string>& addresses = job_.Items();
    auto elements = std::make_unique<TJSONData>(jsArray);
    for (size_t i = 0; i < addresses.size(); ++i) {
      AddExtractElement(*elements, *taker, addresses[i]);
      SetProgress(static_cast<int32_t>(i + 1));
      view_.ProcessMessages();
      if (CancelProcess) break;
    }
    const int32_t count = elements->count();
    // Elements can be lost twice: while taking (5 addresses, 4 elements) and while writing (4
    // sent, 3 exported). Either one sets partial_.
    if (count < static_cast<int32_t>(addresses.size())) partial_ = true;
    // Taking nothing still answers exrOk; partial_ is then what makes Report warn, unless the list
    // was empty to begin with.
    if (count == 0 || CancelProcess) return exrOk;
    int32_t exported = 0;
    const ExportResult result =
        conn->ZQSrv->SaveElements(std::move(elements), job_.ExtractDir(), exported);
    if (result == exrOk) {
      SetProgress(2 * static_cast<int32_t>(addresses.size()));
      if (exported < count) partial_ = true;
    }
    return result;
  } catch (const std::exception& e) {
    LogException(e, "svf3");
    return exrFail;
  }
}

// A failed result outranks partial_, which is looked at only for exrOk. Codes other than exrFail,
// exrDisk and exrOk all show the disk-full text.
void TExtractWork::Report() {
  if (result_ == exrFail) {
    Warn(InterfaceString(iExtractProblem));
  } else if (result_ == exrDisk) {
    Warn(Lines(iExtractProblem, iexrDisk));
  } else if (result_ != exrOk) {
    Warn(Lines(iExtractProblem, iexrDiskFull));
  } else if (partial_) {
    Warn(InterfaceString(iElementsMultiFail));
  }
}

}  // namespace sorvane::capture
