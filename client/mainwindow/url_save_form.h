// The batch page loader's window: loads one address, a list of addresses,
// the pages of an import or stored items to refresh, each in a browser of
// its own kept out of sight, and saves each page through the page saver
// when it is complete (or when the time limit or "Next" cuts it short).
// The window shows the page, the browser's status, the progress, the
// elapsed time and the time limit; "Cancel" ends the run.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/capture/save_dialog.h"
#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/mainwindow/load_queue.h"
#include "client/mainwindow/loader_command.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace sorvane::platform::browser {
class THostedBrowser;
}

namespace sorvane::capture {
class TVoduvirItem;
}

namespace sorvane::client {

class TURLSaveForm : public QDialog, public TConnClient {
  Q_OBJECT

 public:
  explicit TURLSaveForm(sorvane::mainwindow::TLoaderCommand command, QWidget* parent = nullptr);
  ~TURLSaveForm() override;

  void ChangeLang() override;
  // How the run went, for its log and standard error: how many pages were
  // stored, and each page that was not with the reason.
  void ReportRun() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  enum class TProgressStep { psNone, psLoad, psSave, psSaved };
  // A refresh: the stored item's address, and the item it replaces.
  struct TItemRefresh {
    std::u16string URL;
    TItemId ItemId;
  };

  void Start();
  void FillLoadQueue();
  void FillRefreshQueue();
  void AddRefresh(const TItemId& id);
  // The list file's text. A list the product wrote for this run into its
  // temporary folder is deleted through the server; any other is the
  // user's and is kept.
  std::string TakeListFile(const std::string& path);
  int32_t DefaultSaveCat();
  int32_t FolderCat(int index);
  size_t QueueSize() const;
  void LoadNextPage();
  void PageFinished(bool ok);
  // The current page could not be loaded: it is not stored.
  void PageFailed(const QString& reason);
  void SaveCurrentPage();
  // After the current page: the next one, or the end of the run.
  void NextPage();
  // Marks an entry of the run as not stored, with the reason in the log.
  void NotStored(const std::u16string& url, const std::string& why);
  void UpdateCaption();
  void ArmTimeout();
  void TimeoutMoved(int position);
  void ShowElapsed();
  void Cancel();
  void Shot();
  // The cookies the browser side left for the page, set for its address.
  void SetCookies(const std::u16string& url);
  // The Save dialog before the run or after the page has loaded; false
  // when it was cancelled (a missing dialog counts as OK).
  bool ShowSaveDialog(bool after);
  // "-disk": the export file of the loaded page from the export folder and
  // the page's title; without a usable folder or room for a name, the
  // dialog is shown after the load instead.
  void PrepareExport();
  // Runs the save job; why says what went wrong when it did not store.
  bool RunSaver(capture::TVoduvirItem& job, std::string& why);
  // Loads the current page in the hidden browser.
  void StartLoad();
  // Stops the current page's load; its end, when it comes, is its own.
  void StopLoad();
  void ExportSaved(capture::TVoduvirItem& job);

  sorvane::mainwindow::TLoaderCommand cmd_;
  sorvane::mainwindow::TLoadQueue queue_;
  std::vector<TItemRefresh> JobsForRefresh;
  TConn* conn = nullptr;
  TBrowserRef ie_;
  TCatList* cats = nullptr;
  bool WasFormShow = false;
  // A stopped load has not reported its end yet; the next page waits.
  bool stop_pending_ = false, load_waiting_ = false;
  // The protocol layer knows it serves the batch loader (and whether it imports from disk).
  bool loader_host_set_ = false;
  bool CancelProcess = false;
  size_t iCurURL = 0;
  size_t stored_ = 0;
  std::vector<std::pair<std::u16string, std::string>> not_stored_;
  TProgressStep ProgressStep = TProgressStep::psNone;
  int32_t CatId = 0;
  TItemId ItemId;
  std::u16string nurl, title_, comment_;
  QElapsedTimer TimeFrom;
  // The Save dialog's choices for the next save, and the save options.
  bool IsSaveDialogWasShowed = false;
  bool WithoutScripts = false, ToUTF = false;
  std::u16string dlg_title_, dlg_comment_;
  TIconMark IconMark = mkStandard;
  std::string IcoStream;
  std::string EditedHTML;  // what the dialog's editor held at OK
  bool ExportItem = false;
  std::u16string ExportFname;
  ArchType atype = atMHT;

  platform::browser::THostedBrowser* wbmain;
  QLabel* lblTitleText;
  QLabel* lblTimeout;
  QSlider* TrackBar1;
  QLabel* lblTimeoutValue;
  QLabel* lblElapsed;
  QProgressBar* pbar;
  QLabel* ieStatusText;
  QPushButton* btnCancel;
  QPushButton* btnNext;
  QTimer tmrNextOn, tmrNext, tmrTimeout, tmrTimeoutApply, tmrElapsed, Switchoffer;
};

// Builds the window for the process's command line and runs it; false
// when the command line names no load. With "--control" on it, driver
// makes the window's driver (driver_entry.h); the caller hands it in, so
// that the window itself holds none.
bool RunURLSaveForm(const sorvane::mainwindow::TCmdPars& pars,
                    const std::function<std::unique_ptr<QObject>(QWidget&)>& driver);

}  // namespace sorvane::client
