// What the save progress forms do, apart from the window: one page-like
// job, a list of bookmarks, or page elements for a folder on disk, with
// Cancel, the re-save question and the messages the user sees. A window
// implements TSaveFormView and runs one of the works once it is shown.
//
// A save is reported as done only when the server's change notification
// confirms it: the hand-over to the server is not awaited, and the
// server's answer to it is dropped, so only the notification shows that
// the item really is in the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/capture/bookmark_jobs.h"
#include "client/capture/item_to_save.h"
#include "client/core/client_registry.h"
#include "common/item_id.h"
#include "common/server_state.h"

namespace sorvane::client {
class TConn;
class TItem;
}  // namespace sorvane::client

namespace sorvane::capture {

// Answers of the re-save question.
enum ReSaveType : uint8_t {
  rtSave,
  rtSaveAll,
  rtReplace,
  rtReplaceAll,
  rtCancel,
  rtCancelAll,
  rtLocate,
};

// The window side of a progress form.
class TSaveFormView {
 public:
  virtual ~TSaveFormView() = default;
  virtual void SetCaption(const std::u16string& caption) = 0;
  virtual void SetMaximum(int32_t maximum) = 0;
  virtual void SetProgress(int32_t position) = 0;
  // Lets the window's events run, so that Cancel can be pressed.
  virtual void ProcessMessages() = 0;
  // A warning box with OK, over the form.
  virtual void Warning(const std::u16string& text) = 0;
  // The re-save question for an item of the folder with the same address;
  // many_links: more addresses follow, so the "all" answers are offered.
  virtual ReSaveType AskReSave(const client::TItem& item, bool many_links) = 0;
};

// The page saver as the forms run it; the saver of the page road plugs in
// here.
class TPageSaveRunner {
 public:
  struct TCallbacks {
    std::function<bool()> cancelled;  // lets messages run, then answers Cancel
    std::function<void(int32_t)> progress;
    // The re-save question for a folder and an address; true: save.
    std::function<bool(TVoduvirItem& job, int32_t CatId, const std::u16string& url)> resave;
  };
  virtual ~TPageSaveRunner() = default;
  // The item data built; false when nothing was taken or it was cancelled.
  virtual bool Go(TVoduvirItem& job, const TCallbacks& callbacks) = 0;
};

// Watches the change notification for what one hand-over stores: an item
// added to the folder (by this client) or the replaced item changed.
class TSaveConfirmation {
 public:
  TSaveConfirmation(client::TConn& conn, const TVoduvirSave& job);
  ~TSaveConfirmation();
  TSaveConfirmation(const TSaveConfirmation&) = delete;
  TSaveConfirmation& operator=(const TSaveConfirmation&) = delete;

  // After the hand-over: fetches the pending changes. The server runs a
  // client's requests in the order sent, so the save has run before this
  // fetch is answered. True when the change confirms it.
  bool Confirmed();
  const TItemId& SavedItemId() const { return saved_; }

 private:
  void See(const TJSONData& change);

  client::TConn& conn_;
  int watch_ = 0;
  int32_t cat_;
  TItemId replaced_;
  bool any_originator_;
  TItemId saved_;
};

// The common life of the forms: the work runs once, inside one guard;
// Cancel only raises CancelProcess; a close request while the work runs
// is taken as Cancel.
class TZQSaveWork {
 public:
  TZQSaveWork(TVoduvir& job, TSaveFormView& view);
  virtual ~TZQSaveWork() = default;
  TZQSaveWork(const TZQSaveWork&) = delete;
  TZQSaveWork& operator=(const TZQSaveWork&) = delete;

  // The start: joins the connection's clients, works, leaves.
  void Run();
  void Cancel() { CancelProcess = true; }
  // False (and Cancel) while the work runs: the form stays.
  bool CloseRequested();

  bool ProcessNow = true;
  bool CancelProcess = false;

 protected:
  virtual void InitWork() {}
  virtual void SetWorkCaption() {}
  virtual void DoWork() {}
  void SetProgress(int32_t position) { view_.SetProgress(position); }
  // Shows the warning in the form and writes it to the log.
  void Warn(const std::u16string& text);
  void SetMaximum(int32_t maximum);
  // Sends the job (unless cancelled) and answers whether the server's
  // change notification confirms it was stored.
  bool HandOver(TVoduvirSave& job, const std::function<void()>& send);
  // The folder's title, for the captions.
  std::u16string FolderTitle(int32_t CatId) const;
  // The first item of the folder with this address; null when none.
  client::TItem* FindInFolder(int32_t CatId, const std::u16string& url) const;

  TVoduvir& FKolo;
  TSaveFormView& view_;
  client::TConn* conn = nullptr;

 private:
  client::TConnClient client_{client::TClientKind::SaveForm};
  int32_t maximum_ = 105;
};

// One page, selection, image, frame, append, edit, bookmark or export job.
class TSaveItemWork : public TZQSaveWork {
 public:
  // saver: the page road's saver; without it only bookmarks are saved.
  TSaveItemWork(TVoduvirItem& job, TSaveFormView& view, TPageSaveRunner* saver,
                TBookmarkSaver::TCapture thumbnail = {});

  bool LocateIt() const { return FLocateIt; }
  const TItemId& LocateItemId() const { return FLocateItemId; }
  // The re-save question; true: save.
  bool ReSaveQuestion(TVoduvirSave& job, int32_t CatId, const std::u16string& url);

 protected:
  void InitWork() override;
  void SetWorkCaption() override;
  void DoWork() override;

 private:
  void PageRoad();
  void BookmarkRoad();
  void Export();
  // ress from what the server confirmed; a refusal is reported.
  void Finish(bool confirmed);

  TVoduvirItem& job_;
  TPageSaveRunner* saver_;
  TBookmarkSaver::TCapture thumbnail_;
  bool AskReplace = true;
  bool FLocateIt = false;
  TItemId FLocateItemId;
};

// A list of addresses saved as bookmarks.
class TSaveBookmarksWork : public TZQSaveWork {
 public:
  TSaveBookmarksWork(TVoduvirBookmarks& job, TSaveFormView& view);

  bool LocateIt() const { return FLocateIt; }
  const TItemId& LocateItemId() const { return FLocateItemId; }
  // Bookmarks the server confirmed.
  int32_t Saved() const { return saved_; }

 protected:
  void InitWork() override;
  void SetWorkCaption() override;
  void DoWork() override;

 private:
  bool ListQuestion(const std::u16string& url, bool is_last);
  bool SaveOne(const std::u16string& url);

  TVoduvirBookmarks& job_;
  bool AskReplace = true, ReplaceAll = false, SaveAll = false, SkipAll = false;
  bool FLocateIt = false;
  TItemId FLocateItemId;
  int32_t saved_ = 0;
};

// Page elements handed to the server to be written into a folder.
class TExtractWork : public TZQSaveWork {
 public:
  TExtractWork(TVoduvirExtract& job, TSaveFormView& view);

  // The result of the extraction (exrOk when all went well) and whether
  // some elements were left out.
  ExportResult Result() const { return result_; }
  bool Partial() const { return partial_; }

 protected:
  void SetWorkCaption() override;
  void DoWork() override;

 private:
  ExportResult Extract();
  void Report();

  TVoduvirExtract& job_;
  ExportResult result_ = exrOk;
  bool partial_ = false;
};

// The page-scheme check of a page-like save: pages of the kinds before
// stBookmark need a scheme other than "ftp:". False: the job is refused.
bool CanSavePageScheme(TVoduvirItem& job);

// The text of a refused or unconfirmed save.
std::u16string NotSavedText(const std::u16string& folder);

}  // namespace sorvane::capture
