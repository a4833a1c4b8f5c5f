/*
 * Runs the save works behind an exchangeable progress window instead of a Qt form. A runner takes
 * the windows it was given or the installed ones, gives up without a message if there are none,
 * and lets RunWork tie the view to a window for just the time the work runs. Calls from the work
 * go through the view to that window and answers come back the same way. An item is located only
 * after the windows' Run has returned.
 */
#include "client/capture/host_progress.h"

#include <atomic>
#include <memory>

#include "client/capture/thumbnails.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/srv_conn.h"
#include "common/interface_language.h"

namespace sorvane::capture {

namespace {
std::atomic<TProgressWindows* (*)()> windows_source{nullptr};
}  // namespace

TProgressWindows* LibraryProgressWindows() {
  // Loaded once into a local, so a source replaced meanwhile cannot turn null between the test and
  // the call.
  TProgressWindows* (*source)() = windows_source.load();
  return source ? source() : nullptr;
}

void SetLibraryProgressWindows(TProgressWindows* (*source)()) {
  windows_source.store(source);
}

void THostFormView::SetCaption(const std::u16string& caption) {
  if (window_) window_->SetCaption(caption);
}

void THostFormView::SetMaximum(int32_t maximum) {
  if (window_) window_->SetMaximum(maximum);
}

void THostFormView::SetProgress(int32_t position) {
  if (window_) window_->SetProgress(position);
}

void THostFormView::ProcessMessages() {
  if (window_) window_->ProcessEvents();
}

namespace {

int warnings_shown = 0;

}  // namespace

int WorkWarningsShown() {
  return warnings_shown;
}

void THostFormView::Warning(const std::u16string& text) {
  // Without a window nothing is shown, so nothing is counted either.
  if (!window_) return;
  ++warnings_shown;
  window_->Warning(text);
}

// The window's re-save question; a window without one gets the choice
// between another copy, replacing and skipping as a question.
ReSaveType THostFormView::AskReSave(const client::TItem& item, bool many_links) {
  if (!window_) return rtCancel;
  std::string thumbnail;
  if (conn_ != nullptr && conn_->ZQSrv != nullptr)
    thumbnail = conn_->ZQSrv->GetItemThumbnail(item.id);
  const int answer = window_->ReSaveQuestion(item, thumbnail, many_links, from_browser_);
  if (answer >= rtSave && answer <= rtLocate) return static_cast<ReSaveType>(answer);
  // buttons and answers must grow in step, because the pressed index picks the answer. With
  // many_links 2 is Replace all, 3 is Skip and 4 shows the stored one; without it 2 is Skip and 3
  // shows the stored one.
  std::vector<std::u16string> buttons = {u"Save a copy", u"Replace"};
  std::vector<ReSaveType> answers = {rtSave, rtReplace};
  if (many_links) {
    buttons.emplace_back(u"Replace all");
    answers.push_back(rtReplaceAll);
  }
  buttons.insert(buttons.end(), {u"Skip", u"Show the stored one"});
  answers.insert(answers.end(), {rtCancel, rtLocate});
  const int pressed = window_->Question(
      u"The folder already holds \"" + item.title + u"\" (" + item.URL + u").", buttons);
  // Closing the box without an answer saves nothing.
  return pressed < 0 ? rtCancel : answers[static_cast<size_t>(pressed)];
}

namespace {

// Shows the named form while the work runs.
void RunWork(TProgressWindows& windows, const char* name, TZQSaveWork& work, THostFormView& view) {
  TProgressJob shown;
  shown.name = name;
  shown.work = [&](TProgressWindow& window) {
    view.Attach(&window);
    work.Run();
    // Detached again, so a later call on the view does nothing instead of reaching a window that
    // may be gone.
    view.Attach(nullptr);
  };
  shown.cancel = [&work] { work.Cancel(); };
  // shown and its lambdas refer to objects of this call and its caller, so Run has to block until
  // the work has ended.
  windows.Run(shown);
}

void Locate(client::TConn* conn, bool locate, const TItemId& id) {
  if (locate && conn != nullptr && conn->ConnClients != nullptr) conn->ConnClients->LocateIt(id);
}

}  // namespace

bool RunSaveItemInHost(client::TConn* conn, TVoduvirItem& job, TPageSaveRunner* saver,
                       TProgressWindows* windows) {
  if (windows == nullptr) windows = LibraryProgressWindows();
  if (windows == nullptr) return false;
  job.conn = conn;
  if (!CanSavePageScheme(job)) {
    windows->Information(InterfaceString(iNonSupportedProtocol));
    return false;
  }
  // Declared before the work, which refers to it and so has to be destroyed first.
  THostFormView view;
  view.SetConn(conn, true);
  TSaveItemWork work(job, view, saver, TabThumbnail(job));
  RunWork(*windows, "SaveItemForm", work, view);
  Locate(conn, work.LocateIt(), work.LocateItemId());
  return job.ress;
}

int32_t RunSaveBookmarksInHost(TVoduvirBookmarks& job, TProgressWindows* windows) {
  if (windows == nullptr) windows = LibraryProgressWindows();
  if (windows == nullptr) return 0;
  THostFormView view;
  view.SetConn(job.conn, true);
  TSaveBookmarksWork work(job, view);
  RunWork(*windows, "SaveBookmarksForm", work, view);
  Locate(job.conn, work.LocateIt(), work.LocateItemId());
  return work.Saved();
}

void RunExtractInHost(TVoduvirExtract& job, TProgressWindows* windows) {
  if (windows == nullptr) windows = LibraryProgressWindows();
  if (windows == nullptr) return;
  // SetConn is not called here, so a re-save question from this work would carry an empty
  // thumbnail and from_browser_ stays false.
  THostFormView view;
  TExtractWork work(job, view);
  RunWork(*windows, "ExtractForm", work, view);
}

}  // namespace sorvane::capture
