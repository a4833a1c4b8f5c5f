// The save progress forms as Qt dialogs: a small modal window with an
// animation, a progress bar and Cancel that runs its work once it is shown
// and closes itself when the work ends. What the forms do is in
// client/capture/save_progress; here is only the window and the runners
// the save front-ends call.
#pragma once

#include <functional>
#include <memory>

#include "client/capture/bookmark_jobs.h"
#include "client/capture/forms/progress_form.h"
#include "client/capture/save_progress.h"

namespace sorvane::capture::forms {

// The message boxes and the re-save question the forms show; replaceable
// (tests answer them without a user).
struct TFormBoxes {
  std::function<void(QWidget* owner, const QString& text)> warning;
  std::function<void(QWidget* owner, const QString& text)> information;
  std::function<ReSaveType(QWidget* owner, const client::TItem& item, bool many_links)> resave;
};
TFormBoxes& FormBoxes();

// The common progress form (objectName "ZQSaveForm"), the window zqweb
// shows for the library too.
class TZQSaveForm : public capture::forms::TProgressForm, public TSaveFormView {
  Q_OBJECT

 public:
  explicit TZQSaveForm(QWidget* owner);
  ~TZQSaveForm() override;
  // The work the form runs once shown; the form keeps it.
  void SetWork(std::unique_ptr<TZQSaveWork> work);
  TZQSaveWork* work() const { return work_.get(); }

  void SetCaption(const std::u16string& caption) override;
  void SetMaximum(int32_t maximum) override;
  void SetProgress(int32_t position) override;
  void ProcessMessages() override;
  void Warning(const std::u16string& text) override;
  ReSaveType AskReSave(const client::TItem& item, bool many_links) override;

 private:
  std::unique_ptr<TZQSaveWork> work_;
};

// One page-like job. False when it was refused, failed, cancelled or the
// server did not confirm it. saver: the page saver (none: only bookmarks);
// thumbnail: the shown page's picture for a bookmark.
bool RunSaveItem(client::TConn* conn, TVoduvirItem& job, QWidget* owner,
                 TPageSaveRunner* saver = nullptr, TBookmarkSaver::TCapture thumbnail = {});
void RunSaveBookmarks(TVoduvirBookmarks& job, QWidget* owner);
void RunExtract(TVoduvirExtract& job, QWidget* parent);

}  // namespace sorvane::capture::forms
