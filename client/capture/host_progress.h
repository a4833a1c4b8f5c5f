// The save progress forms as the library shows them inside a host: the
// host's progress window (platform/browser/progress_window.h) stands in
// as the form's window side, so the library runs its works without Qt.
#pragma once

#include "client/capture/bookmark_jobs.h"
#include "client/capture/save_progress.h"
#include "platform/browser/progress_window.h"

namespace sorvane::client {
class TConn;
}

namespace sorvane::capture {

// The host's forms; null in a host without them.
platform::browser::TProgressWindows* HostProgressWindows();

// TSaveFormView over a shown host window; the window is known only while
// the form's work runs.
class THostFormView : public TSaveFormView {
 public:
  void Attach(platform::browser::TProgressWindow* window) { window_ = window; }

  void SetCaption(const std::u16string& caption) override;
  void SetMaximum(int32_t maximum) override;
  void SetProgress(int32_t position) override;
  void ProcessMessages() override;
  void Warning(const std::u16string& text) override;
  ReSaveType AskReSave(const client::TItem& item, bool many_links) override;

 private:
  platform::browser::TProgressWindow* window_ = nullptr;
};

// One page-like job in the host's progress form. False when it was
// refused, failed, cancelled, not confirmed by the server, or the host has
// no forms. windows: the host's when null.
bool RunSaveItemInHost(client::TConn* conn, TVoduvirItem& job, TPageSaveRunner* saver = nullptr,
                       platform::browser::TProgressWindows* windows = nullptr);
// A list of bookmarks in the host's bookmarks form; the bookmarks the
// server confirmed (0 without forms).
int32_t RunSaveBookmarksInHost(TVoduvirBookmarks& job,
                               platform::browser::TProgressWindows* windows = nullptr);
// Page elements to a folder in the host's extract form.
void RunExtractInHost(TVoduvirExtract& job, platform::browser::TProgressWindows* windows = nullptr);

}  // namespace sorvane::capture
