// The save progress forms as the library's works run them: the progress
// window (progress_window.h) stands in for the form's window side, so that
// the works run without Qt; the library installs its own forms behind it.
#pragma once

#include "client/capture/bookmark_jobs.h"
#include "client/capture/progress_window.h"
#include "client/capture/save_progress.h"

namespace sorvane::client {
class TConn;
}

namespace sorvane::capture {

// The windows the works show; null while none are installed (or the
// installed source has none, in a process without a QApplication).
TProgressWindows* LibraryProgressWindows();
// Installs the source of those windows; the library's start-up gives its
// own forms.
void SetLibraryProgressWindows(TProgressWindows* (*source)());

// How many warnings the works gave over their forms so far (main thread
// only, as the forms). A caller that would say a failure of the work
// itself compares it around the work, so that the user is told once.
int WorkWarningsShown();

// TSaveFormView over a shown progress window; the window is known only while
// the form's work runs.
class THostFormView : public TSaveFormView {
 public:
  void Attach(TProgressWindow* window) { window_ = window; }
  // The connection whose server gives the stored item's thumbnail; the
  // save started in the browser (the question offers to locate the item).
  void SetConn(client::TConn* conn, bool from_browser) {
    conn_ = conn;
    from_browser_ = from_browser;
  }

  void SetCaption(const std::u16string& caption) override;
  void SetMaximum(int32_t maximum) override;
  void SetProgress(int32_t position) override;
  void ProcessMessages() override;
  void Warning(const std::u16string& text) override;
  ReSaveType AskReSave(const client::TItem& item, bool many_links) override;

 private:
  TProgressWindow* window_ = nullptr;
  client::TConn* conn_ = nullptr;
  bool from_browser_ = false;
};

// One page-like job in the library's progress form. False when it was
// refused, failed, cancelled, not confirmed by the server, or there are no
// forms. windows: the library's when null.
bool RunSaveItemInHost(client::TConn* conn, TVoduvirItem& job, TPageSaveRunner* saver = nullptr,
                       TProgressWindows* windows = nullptr);
// A list of bookmarks in the bookmarks form; the bookmarks the
// server confirmed (0 without forms).
int32_t RunSaveBookmarksInHost(TVoduvirBookmarks& job, TProgressWindows* windows = nullptr);
// Page elements to a folder in the extract form.
void RunExtractInHost(TVoduvirExtract& job, TProgressWindows* windows = nullptr);

}  // namespace sorvane::capture
