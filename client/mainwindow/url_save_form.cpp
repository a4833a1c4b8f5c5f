/*
 * Runs a batch of page loads, imports or refreshes in a hidden browser and stores each page,
 * showing progress in a small dialog. Start connects to the server, fills the queue and calls
 * LoadNextPage; the browser's signals, the time limit or the Next button lead to SaveCurrentPage,
 * and NextPage goes on or ends the run. ProgressStep guards these entries, so that the first one
 * to act on a page settles it. CancelProcess is polled during long work, and stop_pending_ keeps a
 * late end of a stopped page from counting for the next one.
 */
#include "client/mainwindow/url_save_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/browser/browser_helper.h"
#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/capture/page_saver.h"
#include "client/capture/save_dlg_rules.h"
#include "client/capture/save_progress.h"
#include "client/capture/thumbnails.h"
#include "client/core/client_model.h"
#include "client/core/conn_impl.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/intf_text.h"
#include "client/mainwindow/import_readers.h"
#include "client/mainwindow/window_shots.h"
#include "client/protocol/client_protocol.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/browser/browser_environment.h"
#include "platform/browser/hosted_browser.h"
#include "platform/browser/hosted_page_options.h"

namespace sorvane::client {
namespace {

using sorvane::mainwindow::TImportMode;

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// How long the next page waits for the end of one cut short.
constexpr int kStopWait = 3000;

// Slider positions 1 to 8: the limit in seconds (0 for none).
constexpr int kLimits[] = {15, 30, 60, 120, 300, 600, 1800, 0};

// The texts must agree with kLimits position by position: 3 is shown as 1 minute and stands for 60
// seconds there. The default case serves position 8, which has no limit.
QString LimitText(int position) {
  switch (position) {
    case 1:
      return QStringLiteral("15 ") + IntfText(iSeconds);
    case 2:
      return QStringLiteral("30 ") + IntfText(iSeconds);
    case 3:
      return QStringLiteral("1 ") + IntfText(iMinuts);
    case 4:
      return QStringLiteral("2 ") + IntfText(iMinuts);
    case 5:
      return QStringLiteral("5 ") + IntfText(iMinuts);
    case 6:
      return QStringLiteral("10 ") + IntfText(iMinuts);
    case 7:
      return QStringLiteral("30 ") + IntfText(iMinuts);
    default:
      return IntfText(iUnlimited);
  }
}

// A "file:" address whose file or folder does not exist is not loaded.
bool MissingLocalFile(const std::u16string& url) {
  const std::string path = sorvane::mainwindow::FileUrlToLocalPath(url);
  // No local path means missing only for a "file:" address; other addresses are none of this
  // check's business.
  if (path.empty()) return GetUrlScheme(url) == u"file:";
  std::error_code error;
  // The overload with an error code does not throw. A path that can't be examined counts as
  // missing.
  return !std::filesystem::exists(path, error);
}

// A cookie's expiry as the cookie store reads it: "Thu, 17-Dec-2026
// 14:05:00 GMT", with English names whatever the locale.
QString CookieExpiry(const QDateTime& utc) {
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate date = utc.date();
  const QTime time = utc.time();
  // Qt counts weekdays from 1 for Monday and months from 1 for January, hence the two
  // subtractions. The date must be valid, or the indexes would leave the tables.
  return QString::asprintf("%s, %.2d-%s-%.4d %.2d:%.2d:%.2d GMT", kDays[date.dayOfWeek() - 1],
                           date.day(), kMonths[date.month() - 1], date.year(), time.hour(),
                           time.minute(), time.second());
}

}  // namespace

TURLSaveForm::TURLSaveForm(sorvane::mainwindow::TLoaderCommand command, QWidget* parent)
    : QDialog(parent),
      TConnClient(TClientKind::SaveForm),
      cmd_(std::move(command)),
      queue_(cmd_.CatId),
      wbmain(new platform::browser::THostedBrowser(this)),
      lblTitleText(new QLabel(this)),
      lblTimeout(new QLabel(this)),
      TrackBar1(new QSlider(Qt::Horizontal, this)),
      lblTimeoutValue(new QLabel(this)),
      lblElapsed(new QLabel(this)),
      pbar(new QProgressBar(this)),
      ieStatusText(new QLabel(this)),
      btnCancel(new QPushButton(this)),
      btnNext(new QPushButton(this)) {
  // Builds the controls and wires the timers and signals, but loads nothing: the work begins in
  // Start after the first show.
  setObjectName(QStringLiteral("URLSaveForm"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  CatId = cmd_.CatId;
  lblTitleText->setObjectName(QStringLiteral("lblTitleText"));
  lblTitleText->setMinimumWidth(300);
  lblTitleText->setMaximumWidth(300);
  lblTitleText->setTextFormat(Qt::PlainText);
  TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  TrackBar1->setRange(1, 8);
  TrackBar1->setPageStep(1);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  pbar->setObjectName(QStringLiteral("pbar"));
  pbar->setRange(0, 200);
  pbar->setTextVisible(false);
  ieStatusText->setObjectName(QStringLiteral("ieStatusText"));
  ieStatusText->setTextFormat(Qt::PlainText);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnNext->setObjectName(QStringLiteral("btnNext"));
  btnNext->setEnabled(false);
  btnCancel->setDefault(false);
  btnCancel->setAutoDefault(false);
  btnNext->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(lblTitleText, 0, 0, 1, 3);
  grid->addWidget(btnCancel, 0, 3);
  grid->addWidget(lblTimeout, 1, 0);
  grid->addWidget(TrackBar1, 1, 1);
  grid->addWidget(lblTimeoutValue, 1, 2);
  grid->addWidget(btnNext, 1, 3);
  grid->addWidget(lblElapsed, 2, 0, 1, 4);
  grid->addWidget(pbar, 3, 0, 1, 4);
  grid->addWidget(ieStatusText, 4, 0, 1, 4);
  grid->setColumnStretch(1, 1);
  // The browser lays pages out at its own size below the visible area,
  // where nothing of it is seen.
  wbmain->setObjectName(QStringLiteral("wbmain"));
  wbmain->setGeometry(0, 2000, cmd_.WBWidth, cmd_.WBHeight);
  // Windows that a page wants to open are dropped, as the run has only this one browser to follow.
  wbmain->new_window = [](const QUrl&) {};
  platform::browser::SetPicturesLoaded(*wbmain, cmd_.ImagesOn);

  tmrNextOn.setSingleShot(true);
  tmrNextOn.setInterval(500);
  tmrNext.setSingleShot(true);
  tmrNext.setInterval(1000);
  tmrTimeout.setSingleShot(true);
  tmrTimeoutApply.setSingleShot(true);
  tmrTimeoutApply.setInterval(3000);
  tmrElapsed.setInterval(1000);
  Switchoffer.setSingleShot(true);
  Switchoffer.setInterval(1000);
  // Next stays off for the first half second of each page, so a double click meant for one page
  // does not cut the following one short too.
  connect(&tmrNextOn, &QTimer::timeout, this, [this] { btnNext->setEnabled(true); });
  connect(&tmrNext, &QTimer::timeout, this, [this] { SaveCurrentPage(); });
  // At the limit the page is saved at once, as far as it has come. StopLoad goes first so that the
  // end the browser reports afterwards is recognised as that of a stopped page.
  connect(&tmrTimeout, &QTimer::timeout, this, [this] {
    StopLoad();
    SaveCurrentPage();
  });
  connect(&tmrTimeoutApply, &QTimer::timeout, this, [this] { ArmTimeout(); });
  connect(&tmrElapsed, &QTimer::timeout, this, [this] { ShowElapsed(); });
  // The run ends one second after its last step, which leaves the final state visible for a
  // moment. Cancel and NextPage both end through this timer.
  connect(&Switchoffer, &QTimer::timeout, this, [this] {
    ProgressStep = TProgressStep::psSaved;
    done(0);
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });
  // Next keeps what has loaded: it stops the page and saves it a second later through tmrNext. The
  // step stays psLoad until then, so SaveCurrentPage still accepts the page.
  connect(btnNext, &QPushButton::clicked, this, [this] {
    if (ProgressStep != TProgressStep::psLoad) return;
    btnNext->setEnabled(false);
    StopLoad();
    tmrNext.start();
  });
  connect(TrackBar1, &QSlider::valueChanged, this,
          [this](int position) { TimeoutMoved(position); });
  connect(wbmain, &platform::browser::THostedBrowser::loadFinished, this,
          [this](bool ok) { PageFinished(ok); });
  connect(wbmain, &platform::browser::THostedBrowser::loadFailed, this,
          [this](const QString& reason) { PageFailed(reason); });
  connect(wbmain, &platform::browser::THostedBrowser::titleChanged, this,
          [this](const QString& text) {
            if (ProgressStep == TProgressStep::psLoad && !text.isEmpty())
              lblTitleText->setText(text);
          });
  connect(wbmain, &platform::browser::THostedBrowser::linkHovered, ieStatusText, &QLabel::setText);
  ChangeLang();
  // The size is fixed, and at least 395 by 115, which also keeps the browser at y = 2000 outside
  // the visible area.
  setFixedSize(sizeHint().expandedTo(QSize(395, 115)));
}

TURLSaveForm::~TURLSaveForm() {
  // The protocol layer's loader mode is switched off again only if StartLoad had switched it on.
  if (loader_host_set_) protocol::SetLoaderHost(false, false);
  try {
    // The connection is null when the form goes away before Start found one. An exception must not
    // leave a destructor, so it is logged here.
    if (conn && conn->ConnClients) conn->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e080");
  }
}

void TURLSaveForm::ChangeLang() {
  lblTimeout->setText(QStringLiteral("Timeout:"));
  btnCancel->setText(QStringLiteral("Cancel"));
  btnNext->setText(QStringLiteral("&Next"));
  lblElapsed->setText(IntfText(iElapsedTime));
  UpdateCaption();
}

void TURLSaveForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window that is hidden and shown again gets another show event; the run must start only once.
  if (WasFormShow) return;
  WasFormShow = true;
  // For the tests: which of the launchers' windows came up.
  NoteWindowShown("URLSaveForm");
  // Queued, so Start runs from the event loop and not inside the show event: it may open dialogs,
  // wait for the browser or end the dialog with done.
  QMetaObject::invokeMethod(
      this, [this] { Start(); }, Qt::QueuedConnection);
}

void TURLSaveForm::closeEvent(QCloseEvent* event) {
  // The position is kept on every close request, including one that is refused below.
  if (conn && conn->sets) {
    conn->sets->SetInt(TAppSets::kUSWX, x());
    conn->sets->SetInt(TAppSets::kUSWY, y());
  }
  // While a page is loading or being saved, closing only asks for a cancel. The event is ignored
  // and the dialog ends later through Switchoffer.
  if (ProgressStep == TProgressStep::psLoad || ProgressStep == TProgressStep::psSave) {
    Cancel();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TURLSaveForm::reject() {
  // Escape arrives here in a QDialog; it takes the same way as the Cancel button instead of ending
  // the dialog in the middle of a page.
  Cancel();
}

void TURLSaveForm::Cancel() {
  // Set before anything else, so that whatever runs next already sees it: the saver's callback,
  // the export loop and the page handlers all test this flag.
  CancelProcess = true;
  btnCancel->setEnabled(false);
  if (ProgressStep == TProgressStep::psLoad) {
    StopLoad();
    Switchoffer.start();
  } else if (ProgressStep == TProgressStep::psSave) {
    Switchoffer.start();
  } else {
    // No page is in work, so there is nothing to wait for.
    done(0);
  }
}

// Prepares the run in a fixed order: connection, category base, settings, queue, browser, optional
// dialog, first page. A step that can't be completed ends the dialog with done, and an exception
// is logged and does the same.
void TURLSaveForm::Start() {
  try {
    ie_ = BrowserOfTab(wbmain->tab());
    conn = CheckConn(ie_, 0, 0);
    if (!conn || !conn->ZQSrv || !conn->ZQSrv->StartServerSync()) {
      ShowConnMessage(0, InterfaceString(ierZQServ), 2, 4);
      done(0);
      return;
    }
    conn->ConnClients->AddClient(this);
    // The categories are needed from here on: FolderCat, DefaultSaveCat and the lookup of a
    // refreshed item depend on them.
    if (!conn->BaseKeeper->GetOrAskBase(cats) || !cats) {
      done(0);
      return;
    }
    const int stored = conn->sets ? conn->sets->GetInt(TAppSets::kDownTimeout) : 0;
    // Stored values 1 to 7 are slider positions. Anything else, such as the 0 that TimeoutMoved
    // writes for no limit, gives position 8.
    TrackBar1->setValue(stored >= 1 && stored <= 7 ? stored : 8);
    // Called by hand because setValue sends no signal when the value stays the same: a stored 1
    // equals the slider's initial position and would leave the label empty.
    TimeoutMoved(TrackBar1->value());
    // TimeoutMoved has just started the delay for a changed limit. No page is loading yet, and
    // LoadNextPage arms the limit itself.
    tmrTimeoutApply.stop();
    if (conn->sets) {
      WithoutScripts = conn->sets->GetBool(TAppSets::kWOSSave);
      ToUTF = conn->sets->GetBool(TAppSets::kUnicode);
    }
    if (cmd_.Mode == TImportMode::smImport) {
      sorvane::mainwindow::TImportOptions options;
      options.UserTitle = Utf8ToWide(cmd_.UserTitle);
      // The import runs inside this function, so events are pumped here; without that a click on
      // Cancel would not be noticed until it had finished.
      options.Cancelled = [this] {
        QApplication::processEvents();
        return CancelProcess;
      };
      const sorvane::mainwindow::TImportOutcome outcome =
          sorvane::mainwindow::ImportFromDisk(cmd_.CmdFilename, queue_, options);
      if (outcome.ClearIurl) cmd_.iurl.clear();
      cmd_.ManyLinks = outcome.ManyLinks;
    } else if (cmd_.Mode == TImportMode::smRefresh) {
      FillRefreshQueue();
    } else {
      FillLoadQueue();
    }
    // Cancel may already have been pressed during an import, so the flag is tested along with the
    // empty queue. Past this point the queue has at least one entry.
    if (QueueSize() == 0 || CancelProcess) {
      done(0);
      return;
    }
    // The hidden browser's requests reach the page cache only once its tab
    // is attached to the session, which happens some time after the window
    // shows: a page loaded before that has no cached copy and would be
    // saved from its document as scripts left it, not as the site sent it.
    if (platform::browser::TBrowserEnvironment* environment =
            platform::browser::TBrowserEnvironment::Current();
        environment && environment->Intercepting() &&
        !environment->WaitForTabs(1, std::chrono::seconds(10)))
      qWarning("zqls: the hidden browser was not attached in time: pages are not cached");
    // Only a load can ask before its first page. A list does so even when it was told to ask
    // afterwards, because a dialog after each page would hold up the run.
    if (cmd_.Mode == TImportMode::smLoad) {
      if (cmd_.ShowDlgBefore || (cmd_.ShowDlgAfter && cmd_.ManyLinks)) {
        // A list asks once, before its first page.
        if (cmd_.ManyLinks) cmd_.ShowDlgAfter = false;
        if (!ShowSaveDialog(false)) {
          done(0);
          return;
        }
      }
      // Cookies are set before the first request leaves. The front entry exists because an empty
      // queue has ended the run above.
      if (!cmd_.ManyLinks) SetCookies(queue_.JobsForLoad().front().URL);
    }
    UpdateCaption();
    LoadNextPage();
  } catch (...) {
    LogException("e081");
    done(0);
  }
}

// Returns the whole list as raw bytes. A file that can't be read gives empty text, which leaves
// the queue empty and lets Start end the run.
std::string TURLSaveForm::TakeListFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // Closed before the deletion below, since some systems refuse to delete an open file.
  file.close();
  // The product's own lists are handed to the loader to use up; a list the
  // user gave is theirs.
  if (!sorvane::mainwindow::IsOwnTemporaryList(path)) {
    LogTextA("batch loader: the list is kept: " + path);
    return text.str();
  }
  // The server is asked first; if it does not delete the file, this process tries. A failure of
  // the second attempt is ignored, because the text has already been read.
  if (!conn->ZQSrv->DeleteFile(Utf8ToWide(path))) {
    std::error_code error;
    std::filesystem::remove(path, error);
  }
  return text.str();
}

void TURLSaveForm::FillLoadQueue() {
  if (!cmd_.ManyLinks) {
    const std::u16string url = sorvane::mainwindow::AddressOfListLine(Utf8ToWide(cmd_.CmdUrl));
    if (!sorvane::mainwindow::IsLoadableUrl(url)) return;
    // A single page gets one root folder record with index 0 and no parent, the index its job
    // names. A CatId of 0 in it makes FolderCat fall back to DefaultSaveCat.
    queue_.AddDiskFolder(u"", -1, CatId);
    queue_.AddLoadJob(url, Utf8ToWide(cmd_.UserTitle), 0, u"");
    return;
  }
  const std::string text = TakeListFile(cmd_.CmdFilename);
  // XBEL is tried first; text it does not accept is read as a plain list of loads.
  if (!sorvane::mainwindow::ReadXBEL(text, queue_))
    sorvane::mainwindow::ParseLoadList(text, queue_);
}

// Queues the address stored with an item for loading again. An item the server does not return, or
// one whose address can't be loaded, is left out without a message.
void TURLSaveForm::AddRefresh(const TItemId& id) {
  const std::unique_ptr<TJSONData> item = conn->ZQSrv->GetItem(id);
  if (!item) return;
  std::u16string url = item->GetWideStr(u"url");
  const std::u16string decoded = UnescapeUrlText(url);
  // The unescaped form is used up to 2048 UTF-16 units; a longer one leaves the address as it was
  // stored.
  if (decoded.size() <= 2048) url = decoded;
  if (sorvane::mainwindow::IsLoadableUrl(url)) JobsForRefresh.push_back({url, id});
}

void TURLSaveForm::FillRefreshQueue() {
  if (!cmd_.ManyLinks) {
    AddRefresh(TItemId{CatId, cmd_.ItemId});
    return;
  }
  std::istringstream lines(TakeListFile(cmd_.CmdFilename));
  // Each line is cut at its first blank and handed on as an edit command with "-" as third
  // argument: "12 345" becomes "12", "345" and "-". Lines without a blank, or that the parser
  // refuses, are skipped.
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const sorvane::mainwindow::TCmdPars pars("",
                                             {line.substr(0, blank), line.substr(blank + 1), "-"});
    if (const auto ids = sorvane::mainwindow::ParseEditCommand(pars))
      AddRefresh({ids->CatId, ids->ItemId});
  }
}

size_t TURLSaveForm::QueueSize() const {
  // An import fills the same queue as a load, so only a refresh counts its own list.
  return cmd_.Mode == TImportMode::smRefresh ? JobsForRefresh.size() : queue_.JobsForLoad().size();
}

// The last used category is taken only if the setting allows it, it still exists and it is none of
// the kinds excluded below. Otherwise the result is kDataCatId, so callers get a category in every
// case.
int32_t TURLSaveForm::DefaultSaveCat() {
  if (!conn->sets || !conn->sets->GetBool(TAppSets::kDefSave)) return kDataCatId;
  const int32_t last = conn->sets->GetInt(TAppSets::kLastSaveCat);
  TCat* cat = cats ? cats->FindCat(last) : nullptr;
  if (!cat || last == 1 || last == 3 || last == kFindCatId) return kDataCatId;
  if (dynamic_cast<TAutoYMCat*>(cat) || dynamic_cast<TAutoDayCat*>(cat)) return kDataCatId;
  return last;
}

// The category of a folder record, made on first use under its parent's.
int32_t TURLSaveForm::FolderCat(int index) {
  auto& folders =
      const_cast<std::vector<sorvane::mainwindow::TLoadQueue::TDiskFolder>&>(queue_.DiskFolders());
  // An index outside the records is no error: the page goes to the default category.
  if (index < 0 || index >= static_cast<int>(folders.size())) return DefaultSaveCat();
  sorvane::mainwindow::TLoadQueue::TDiskFolder& folder = folders[index];
  if (folder.CatId != 0) return folder.CatId;
  if (folder.ParentIndex < 0) return DefaultSaveCat();
  // Recursion climbs to the first ancestor with a category, then creates downwards. For record 2
  // under 1 under 0, the folder of 1 is made before that of 2. Parent links must therefore end at
  // a negative index. The reference to the record stays valid, because nothing on the way adds
  // records.
  const int32_t parent = FolderCat(folder.ParentIndex);
  const std::u16string name = folder.name.empty() ? InterfaceString(iNewFolder) : folder.name;
  const int32_t made = conn->BaseKeeper->GetOrCreateFolder(parent, name);
  // Only a success is remembered. After a failure this page goes to the parent's category, and the
  // next page of the folder tries again.
  if (made > 0) folder.CatId = made;
  return made > 0 ? made : parent;
}

// Takes jobs until one can be loaded, then starts its clock and its load. The counter moves on as
// a job is taken, so during a load iCurURL is the page's number counted from 1 and also identifies
// the page to delayed callbacks.
void TURLSaveForm::LoadNextPage() {
  pbar->setValue(0);
  ieStatusText->setText(IntfText(iDownloadingItem));
  if (CancelProcess) {
    done(0);
    return;
  }
  title_.clear();
  comment_.clear();
  nurl.clear();
  while (nurl.empty() && iCurURL < QueueSize()) {
    if (cmd_.Mode == TImportMode::smRefresh) {
      const TItemRefresh& job = JobsForRefresh[iCurURL++];
      if (GetUrlScheme(job.URL) == u"javascript:") {
        NotStored(job.URL, "a script, not a page: skipped");
        continue;
      }
      // A refresh is addressed by its item, so the category of the page before is cleared.
      CatId = 0;
      ItemId = job.ItemId;
      nurl = job.URL;
      break;
    }
    const sorvane::mainwindow::TLoadQueue::TItemLoad job = queue_.JobsForLoad()[iCurURL++];
    if (GetUrlScheme(job.URL) == u"file:" && MissingLocalFile(job.URL)) {
      NotStored(job.URL, "no such file");
      continue;
    }
    // A script address runs in whatever page is open: there is no page
    // of its own to wait for.
    if (GetUrlScheme(job.URL) == u"javascript:") {
      NotStored(job.URL, "a script, not a page: skipped");
      continue;
    }
    // Folders are made only when one of their pages is about to load, so a folder whose jobs are
    // all skipped is not created here.
    CatId = FolderCat(job.DiskFolderIndex);
    ItemId = {};
    nurl = job.URL;
    title_ = job.Title;
    comment_ = job.Description;
  }
  // All remaining jobs were skipped, so there is no end of a page to wait for.
  if (nurl.empty()) {
    done(0);
    return;
  }
  lblTitleText->setText(lblTitleText->fontMetrics().elidedText(Q(nurl), Qt::ElideRight, 300));
  UpdateCaption();
  // The step and the clock are set before ArmTimeout, which does nothing outside psLoad and
  // measures from TimeFrom.
  ProgressStep = TProgressStep::psLoad;
  btnNext->setEnabled(false);
  tmrNextOn.start();
  TimeFrom.start();
  ArmTimeout();
  tmrElapsed.start();
  ShowElapsed();
  // A page cut short reports its end later: the next page waits for that,
  // so that the end is not taken for its own.
  if (stop_pending_) {
    load_waiting_ = true;
    // If the stopped page never reports its end, the load starts after kStopWait anyway. The page
    // number keeps a timer left over from an earlier page from starting a later one.
    QTimer::singleShot(kStopWait, this, [this, page = iCurURL] {
      if (!load_waiting_ || iCurURL != page) return;
      // Cleared before the load, otherwise the new page's own end would be taken for the missing
      // one.
      stop_pending_ = false;
      StartLoad();
    });
    return;
  }
  StartLoad();
}

void TURLSaveForm::StartLoad() {
  load_waiting_ = false;
  // Pages imported from disk take nothing from the web: from the run's
  // first page on, the protocol layer aborts the requests it does not serve.
  if (!loader_host_set_) {
    loader_host_set_ = true;
    protocol::SetLoaderHost(true, GetUrlScheme(nurl) == u"file:");
  }
  wbmain->Load(QUrl(Q(nurl)));
}

void TURLSaveForm::StopLoad() {
  // Raised before Stop, so that an end reported from within that call is already recognised.
  stop_pending_ = true;
  wbmain->Stop();
}

void TURLSaveForm::PageFinished(bool ok) {
  if (stop_pending_) {
    // The end of the page that was cut short, not of the one loading now.
    stop_pending_ = false;
    // The awaited end has come, so the waiting page can start without using up the rest of
    // kStopWait.
    if (load_waiting_) StartLoad();
    return;
  }
  // An end that arrives while a page waits, or after the page has been dealt with, belongs to
  // nothing that is still open.
  if (load_waiting_ || ProgressStep != TProgressStep::psLoad) return;
  if (CancelProcess) {
    done(0);
    return;
  }
  if (!ok) {
    // A load that failed says why on its own, right after or before this;
    // one that was stopped or replaced is saved as far as it came.
    QTimer::singleShot(0, this, [this, page = iCurURL] {
      // PageFailed may have run in between. It leaves psLoad, or has already moved on to another
      // page that is in psLoad again; the step catches the first case and the page number the
      // second.
      if (ProgressStep == TProgressStep::psLoad && iCurURL == page && !CancelProcess)
        SaveCurrentPage();
    });
    return;
  }
  SaveCurrentPage();
}

void TURLSaveForm::PageFailed(const QString& reason) {
  if (stop_pending_ || load_waiting_ || ProgressStep != TProgressStep::psLoad) return;
  // Leaving psLoad and stopping the timers closes the other ways into SaveCurrentPage, so a failed
  // page is not saved as well.
  ProgressStep = TProgressStep::psSave;
  tmrTimeout.stop();
  tmrNextOn.stop();
  tmrNext.stop();
  btnNext->setEnabled(false);
  NotStored(nurl, "not loaded: " + reason.toStdString());
  NextPage();
}

void TURLSaveForm::NotStored(const std::u16string& url, const std::string& why) {
  // Kept for ReportRun, which lists the pages again when the run is over; the log gets a line
  // right away.
  not_stored_.emplace_back(url, why);
  const std::string line = "not stored " + WideToUtf8(url) + ": " + why;
  LogTextA("batch loader: " + line);
  qWarning("zqls: %s", line.c_str());
}

void TURLSaveForm::ReportRun() const {
  if (not_stored_.empty() && stored_ == 0) return;
  // The total counts pages with an outcome, not the queue: 3 stored and 1 refused give "3 of 4
  // pages stored", even if a cancelled run left more unvisited.
  std::string line = std::to_string(stored_) + " of " +
                     std::to_string(stored_ + not_stored_.size()) + " pages stored";
  if (!not_stored_.empty()) {
    line += "; not stored:";
    for (const auto& [url, why] : not_stored_) line += " " + WideToUtf8(url) + " (" + why + ")";
  }
  LogTextA("batch loader: " + line);
  qWarning("zqls: %s", line.c_str());
}

// Settles the current page, whichever of the browser, the limit or the Next button came first;
// later calls for it find another step and return. Every way through ends in NextPage, so one page
// that can't be saved does not hold up a list.
void TURLSaveForm::SaveCurrentPage() {
  if (ProgressStep != TProgressStep::psLoad) return;
  ProgressStep = TProgressStep::psSave;
  tmrTimeout.stop();
  tmrNextOn.stop();
  tmrNext.stop();
  btnNext->setEnabled(false);
  if (!CancelProcess) {
    ieStatusText->setText(IntfText(iSavingItem));
    pbar->setValue(100);
    Shot();
    try {
      // Must come before the dialog test below: when no export file can be prepared, PrepareExport
      // turns ShowDlgAfter on so that the user is asked.
      if (cmd_.ToDisk && cmd_.Mode == TImportMode::smLoad && !cmd_.ManyLinks && !ExportItem)
        PrepareExport();
      const bool chosen = !cmd_.ShowDlgAfter || ShowSaveDialog(true);
      // The browser's present address is judged, which after a redirect differs from the one
      // requested in nurl.
      const std::u16string address = wbmain->Url().toString().toStdU16String();
      const std::u16string scheme = GetUrlScheme(address);
      const bool savable = address != u"about:blank" && !scheme.empty() && scheme != u"ftp:";
      if (!chosen) NotStored(nurl, "the Save dialog was cancelled");
      if (chosen && !savable) NotStored(nurl, "nothing was loaded");
      if (chosen && savable) {
        capture::TLivePage page(wbmain->tab().Id());
        capture::TVoduvirItem job(conn);
        // A refreshed item keeps its place and passes 0. A new page takes its folder's category,
        // or the default when there is none.
        const int32_t target = ItemId.IsEmpty() ? (CatId != 0 ? CatId : DefaultSaveCat()) : 0;
        const bool dialog = IsSaveDialogWasShowed;
        // The dialog's answers serve one save; the flag is used up here so that they can't reach
        // another page.
        IsSaveDialogWasShowed = false;
        const std::u16string& title = dialog ? dlg_title_ : title_;
        // What the dialog's editor held goes instead of the page.
        if (dialog && !EditedHTML.empty())
          job.SetParameters(capture::stHTML, &page, u"", address, title, ItemId, target,
                            EditedHTML);
        else
          job.SetParameters(capture::stAll, &page, u"", u"", title, ItemId, target, "");
        job.Browser = ie_.get();
        if (ExportItem) {
          job.SaveTarget = capture::svExport;
          job.ExportFname = ExportFname;
          job.AType = static_cast<uint8_t>(atype);
        } else {
          job.IsUserFolder = true;
        }
        if (dialog) {
          job.set_IconMark(IconMark);
          if (IconMark == mkCustom) job.IcoStream = IcoStream;
          job.IsUserItemIcon = true;
          job.set_comment(dlg_comment_);
          job.IsUserComment = true;
        } else if (!comment_.empty()) {
          job.set_comment(comment_);
          job.IsUserComment = true;
        }
        if (!title.empty()) {
          job.set_title(title);
          job.IsUserTitle = true;
        }
        job.WithoutScripts = WithoutScripts;
        job.ToUTF = ToUTF;
        job.iurl = Utf8ToWide(cmd_.iurl);
        // A refresh replaces the stored item: its new version.
        TItem* stored = nullptr;
        // The lookup can fail when the item is not among the loaded categories; the job then still
        // carries its ItemId.
        if (!ItemId.IsEmpty() && cats != nullptr && cats->FindItem(ItemId, stored) && stored)
          job.ReplaceItem(*stored);
        std::string why;
        if (RunSaver(job, why))
          ++stored_;
        else
          NotStored(nurl, CancelProcess ? "cancelled" : why);
      }
    } catch (...) {
      // An exception costs this page only: it is logged and noted, and the run goes on.
      LogException("e082");
      NotStored(nurl, "the save failed");
    }
  }
  NextPage();
}

void TURLSaveForm::NextPage() {
  ProgressStep = TProgressStep::psSaved;
  pbar->setValue(200);
  if (!CancelProcess && iCurURL < QueueSize()) {
    LoadNextPage();
    return;
  }
  // Nothing is left, or the run was cancelled: Switchoffer ends the dialog a second later.
  Switchoffer.start();
}

// Runs the saver, then either exports the result or stores it in the base. On false, why holds the
// reason for the caller to note; on true it is left alone.
bool TURLSaveForm::RunSaver(capture::TVoduvirItem& job, std::string& why) {
  job.conn = conn;
  if (conn->ConnIE != nullptr) job.phwnd = static_cast<uint32_t>(conn->ConnIE->phwnd());
  capture::TSaver saver;
  saver.kolo = &job;
  // The saver works in this thread, so its cancel question is also the moment when clicks and
  // repaints are handled.
  saver.SaveCancelProc = [this] {
    QApplication::processEvents();
    return CancelProcess;
  };
  // Loading filled the bar's first half, saving fills the second.
  saver.BarPosProc = [this](int position) { pbar->setValue(std::clamp(position + 100, 0, 200)); };
  saver.BrowserThumbnailProc = capture::TabThumbnail(job);
  // A failure is said in the run's log and account, never in a message
  // box: a list run goes on unattended with its next page.
  if (!saver.Go()) {
    why = job.StopSave ? "the save was stopped"
                       : "the save failed: " + WideToUtf8(InterfaceString(ierSave));
    return false;
  }
  if (job.SaveTarget == capture::svExport) {
    ExportSaved(job);
    return true;
  }
  // Silent, but never lost without a word: the server must announce it.
  capture::TSaveConfirmation confirmation(*conn, job);
  // The confirmation is created before this call, so an announcement that comes quickly is not
  // missed.
  job.SaveToBase();
  if (confirmation.Confirmed()) return true;
  std::u16string folder;
  // The category's title makes the reason more precise; without a keeper the text is built with an
  // empty title.
  if (conn->BaseKeeper != nullptr) folder = conn->BaseKeeper->GetCatTitle(job.TargetCatId());
  why = "the server did not take it: " + WideToUtf8(capture::NotSavedText(folder));
  return false;
}

void TURLSaveForm::ExportSaved(capture::TVoduvirItem& job) {
  TSrvConn& server = *conn->ZQSrv;
  // Starts the export and returns its task number. A number of 0 or less skips the loop, leaves
  // ended false and so gives the general failure text.
  const int32_t task =
      server.DoExport(etToDisk, true, 0, TItemId(), nullptr, nullptr, &job.ItemData(),
                      job.ExportFname, u"", static_cast<ArchType>(job.AType));
  bool ended = false;
  int32_t res = exrFail;
  while (task > 0) {
    // A local event loop of half a second between two questions keeps the dialog alive, so Cancel
    // can be pressed while the server works.
    QEventLoop wait;
    QTimer::singleShot(500, &wait, &QEventLoop::quit);
    wait.exec();
    bool exported = false;
    int32_t progress = 0;
    std::u16string label;
    if (!server.NextExport(task, CancelProcess, exported, ended, res, progress, label) || ended ||
        CancelProcess)
      break;
  }
  // A user who cancelled needs no message about it.
  if (CancelProcess) return;
  const std::u16string failed = InterfaceString(iexrFail);
  std::u16string text;
  if (!ended)
    text = failed;
  else if (res == exrChmFail)
    text = InterfaceString(iexrChmFail);
  else if (res == exrFail)
    text = job.AType == atHTML ? InterfaceString(iexrHTMLFail) : failed;
  else if (res == exrDisk)
    text = failed + u"\r\n" + InterfaceString(iexrDisk);
  else if (res == exrDiskFull)
    text = failed + u"\r\n" + InterfaceString(iexrDiskFull);
  else if (res != exrOk)
    text = InterfaceString(iexrHTMLPath);
  // No text was chosen, which happens only when the export ended with exrOk.
  if (text.empty()) return;
  LogText(u"batch loader: not exported " + job.ExportFname);
  ShowConnMessage(0, text, 3, 4);
}

// Chooses folder, format and a free file name for a page that goes to disk. Each failure turns
// ShowDlgAfter on and returns with ExportItem unset, so the Save dialog asks instead.
void TURLSaveForm::PrepareExport() {
  TSrvConn& server = *conn->ZQSrv;
  std::u16string dir = conn->sets ? conn->sets->GetStr(TAppSets::kExportDir) : u"";
  std::u16string title = Utf8ToWide(cmd_.UserTitle);
  // The title comes from the command, else from the page, else from the address. Text made only of
  // blanks counts as none.
  if (TrimView(title).empty()) title = wbmain->Title().toStdU16String();
  if (TrimView(title).empty())
    title = capture::GetSaveTitle(capture::stAll, nullptr, nullptr, "", u"", nurl);
  if (dir.empty() || !server.ForceDirectories(dir) || !server.FolderExists(dir)) {
    LogText(u"batch loader: the export folder can't be used: " + dir);
    cmd_.ShowDlgAfter = true;
    return;
  }
  // The names below are appended directly, so the folder must end in a slash.
  if (dir.back() != u'/') dir += u'/';
  // A stored format outside 0 to 5 is brought to the nearer end before the cast; without settings
  // it is 1.
  atype = static_cast<ArchType>(
      std::clamp(conn->sets ? conn->sets->GetInt(TAppSets::kDefExport) : 1, 0, 5));
  const bool html = atype == atHTML;
  const std::optional<std::u16string> name =
      sorvane::mainwindow::CutExportName(dir, MakeValidFileName(TrimView(title)), html);
  // A folder that leaves no room for a name: the user chooses another.
  if (!name) {
    LogText(u"batch loader: no room for a file name in " + dir);
    cmd_.ShowDlgAfter = true;
    return;
  }
  std::u16string file;
  if (html) {
    // For HTML the server returns only a free name, to be completed with folder and extension; for
    // other formats it takes and returns the full path.
    const std::u16string free = server.NotBusyHTMLFName(dir, *name);
    if (!free.empty()) file = dir + free + u".htm";
  } else {
    file = server.NotBusyFName(dir + *name + ArcTypeToExt(atype));
  }
  if (file.empty()) {
    cmd_.ShowDlgAfter = true;
    return;
  }
  ExportFname = file;
  // Set together with the file name, and last: SaveCurrentPage takes ExportItem as a sign that
  // ExportFname can be used.
  ExportItem = true;
}

void TURLSaveForm::SetCookies(const std::u16string& url) {
  if (!conn->sets) return;
  const QString text = Q(conn->sets->GetStr(TAppSets::kCookie));
  if (text.isEmpty()) return;
  // Emptied before use, so the cookies serve this run and are not picked up by the next.
  conn->sets->SetStr(TAppSets::kCookie, u"");
  // They live long enough for this load only.
  const QString expiry = CookieExpiry(QDateTime::currentDateTimeUtc().addSecs(300));
  // Each part becomes a cookie of its own: "a=1; b=2" sets two, with the same expiry five minutes
  // from now. Empty parts, as after a final semicolon, are skipped.
  for (const QString& part : text.split(QLatin1Char(';'))) {
    const QString cookie = part.trimmed();
    if (cookie.isEmpty()) continue;
    if (!platform::browser::SetHostedCookie(
            (cookie + QStringLiteral("; expires=") + expiry).toUtf8(), QUrl(Q(url))))
      LogTextA("batch loader: not a cookie: " + cookie.toStdString());
  }
}

// Fills the Save dialog, runs it and takes over its answers. With after set it describes the
// loaded page, otherwise the first queue entry. False means the user cancelled; where no dialog is
// available the run goes on with its present values.
bool TURLSaveForm::ShowSaveDialog(bool after) {
  const capture::TSaveDialogRunner runner = capture::SaveDialogRunner();
  if (runner == nullptr) return true;
  capture::TSaveDlgData data;
  data.sd = sdLoad;
  data.stype = capture::stAll;
  data.ExtConn = conn;
  data.WithoutScripts = WithoutScripts;
  data.ToUTF = ToUTF;
  // The category of a refreshed item comes first, then the one already chosen for the page, then
  // the default.
  data.CurCatId = !ItemId.IsEmpty() ? ItemId.CatId : CatId != 0 ? CatId : DefaultSaveCat();
  const bool one = !cmd_.ManyLinks;
  data.LoadOne = one;
  data.sdd = cmd_.ToDisk ? capture::sddFile : capture::sddItem;
  const std::u16string user_title = Utf8ToWide(cmd_.UserTitle);
  // Declared outside the branch because data keeps a pointer to it, which must stay valid until
  // the dialog has returned.
  std::optional<capture::TLivePage> page;
  if (after) {
    page.emplace(wbmain->tab().Id());
    const auto* snapshot = page->Snapshot();
    data.page = &*page;
    data.iDoc = snapshot ? snapshot->Top() : nullptr;
    data.title = !title_.empty() ? title_
                 : !user_title.empty()
                     ? user_title
                     : capture::GetSaveTitle(capture::stAll, data.iDoc, nullptr, "", u"", nurl);
    data.comment = comment_;
  } else {
    // Before the run: the first entry's texts, else what the browser side
    // left for this load (used once).
    std::u16string title, comment;
    if (!queue_.JobsForLoad().empty()) {
      title = queue_.JobsForLoad().front().Title;
      comment = queue_.JobsForLoad().front().Description;
    }
    if (title.empty()) title = user_title;
    if (conn->sets) {
      if (title.empty()) title = conn->sets->GetStr(TAppSets::kTitle);
      if (comment.empty()) comment = conn->sets->GetStr(TAppSets::kComment);
      // Removed even if the dialog is cancelled afterwards, so old texts do not turn up at a later
      // load.
      conn->sets->SetStr(TAppSets::kTitle, u"");
      conn->sets->SetStr(TAppSets::kComment, u"");
    }
    data.title = title;
    data.comment = comment;
  }
  if (!runner(data)) return false;
  if (data.CatId != 0) {
    CatId = data.CatId;
    if (conn->sets) conn->sets->SetInt(TAppSets::kLastSaveCat, CatId);
    auto& folders = const_cast<std::vector<sorvane::mainwindow::TLoadQueue::TDiskFolder>&>(
        queue_.DiskFolders());
    // LoadNextPage sets CatId anew from the folder records, so a choice made before the run would
    // be lost if the root record did not carry it as well.
    if (cmd_.Mode != TImportMode::smRefresh && !folders.empty()) folders[0].CatId = CatId;
  }
  WithoutScripts = data.WithoutScripts;
  ToUTF = data.ToUTF;
  // Title, comment, icon and export file belong to one page. A list takes only the category and
  // the two save options from the dialog.
  if (one) {
    dlg_title_ = data.title;
    dlg_comment_ = data.comment;
    cmd_.ToDisk = data.sdd == capture::sddFile;
    IconMark = data.IconMark;
    IcoStream = data.IcoStream;
    atype = data.atype;
    ExportItem = data.ExportItem;
    if (ExportItem) ExportFname = data.ExportFname;
    EditedHTML = capture::SaveFromEditor(data.EditorWas, data.EditorCaptured) ? data.EditedHTML
                                                                              : std::string();
    // Tells SaveCurrentPage to use these answers, also when the dialog came before the page was
    // loaded.
    IsSaveDialogWasShowed = true;
  }
  return true;
}

void TURLSaveForm::UpdateCaption() {
  const bool list = cmd_.ManyLinks && QueueSize() > 1;
  QString caption;
  if (list) {
    const int id = cmd_.Mode == TImportMode::smRefresh  ? 68
                   : cmd_.Mode == TImportMode::smImport ? 181
                                                        : 66;
    caption = IntfText(id);
    // Each call replaces the first "%s" still there, so the order decides: page number first,
    // total second. For page 3 of 12 they become 3 and 12.
    caption.replace(caption.indexOf(QStringLiteral("%s")), 2, QString::number(iCurURL));
    caption.replace(caption.indexOf(QStringLiteral("%s")), 2, QString::number(QueueSize()));
  } else {
    caption = IntfText(cmd_.Mode == TImportMode::smRefresh  ? 69
                       : cmd_.Mode == TImportMode::smImport ? 182
                                                            : 67);
  }
  // The application's name first: the window system shows a title with
  // the application's name after it unless the two are the same.
  QApplication::setApplicationDisplayName(caption);
  setWindowTitle(caption);
}

// Sets the limit for the page now loading, counted from its start and not from this call. It runs
// at the start of a page and three seconds after the slider last moved.
void TURLSaveForm::ArmTimeout() {
  tmrTimeout.stop();
  if (ProgressStep != TProgressStep::psLoad) return;
  const int limit = kLimits[TrackBar1->value() - 1];
  if (limit == 0) return;
  const qint64 left = limit * 1000LL - TimeFrom.elapsed();
  // A limit moved below the time already spent takes effect at once: 15 seconds chosen after 20
  // leaves -5, and the page is saved as it is.
  if (left <= 0) {
    StopLoad();
    SaveCurrentPage();
    return;
  }
  // Rounded up to whole seconds: with a limit of 30 seconds and 12.3 gone, 17700 ms remain and the
  // timer gets 18000.
  tmrTimeout.start(static_cast<int>((left + 999) / 1000 * 1000));
}

void TURLSaveForm::TimeoutMoved(int position) {
  lblTimeoutValue->setText(LimitText(position));
  // Position 8 is stored as 0; Start turns that back into 8.
  if (conn && conn->sets) conn->sets->SetInt(TAppSets::kDownTimeout, position == 8 ? 0 : position);
  // Every move restarts the delay, so positions passed while dragging do not stop the page.
  tmrTimeoutApply.start();
}

void TURLSaveForm::ShowElapsed() {
  qint64 seconds = TimeFrom.isValid() ? TimeFrom.elapsed() / 1000 : 0;
  QString text = IntfText(iElapsedTime);
  // Hours, minutes and seconds: 3725 seconds give 1, 2 and 5. Parts that are 0 are left out, so a
  // page that has just begun shows the label alone.
  const qint64 parts[] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
  const int names[] = {124, 123, 122};
  for (int i = 0; i < 3; ++i)
    if (parts[i] != 0) text += QStringLiteral(" %1 ").arg(parts[i]) + IntfText(names[i]);
  lblElapsed->setText(text);
}

// A picture of the window for whoever asked for one (the tests).
void TURLSaveForm::Shot() {
  SaveWindowShot(*this, QStringLiteral("loader.png"));
}

// Runs one loader command from start to report. False means that the arguments were no loader
// command and no window was made; true says nothing about how many pages were stored.
bool RunURLSaveForm(const sorvane::mainwindow::TCmdPars& pars,
                    const std::function<std::unique_ptr<QObject>(QWidget&)>& driver) {
  std::string line;
  std::vector<std::string> arguments;
  bool control = false;
  for (size_t i = 1; i < pars.Count(); ++i) {
    // This switch is for the driver only and is removed wherever it stands, so the command parser
    // sees the remaining arguments in their order.
    if (pars[i] == "--control") {
      control = true;
      continue;
    }
    line += (arguments.empty() ? "" : " ") + pars[i];
    arguments.push_back(pars[i]);
  }
  LogTextA("batch loader: " + line);
  const auto command =
      sorvane::mainwindow::ParseLoaderCommand(sorvane::mainwindow::TCmdPars(pars[0], arguments));
  if (!command) return false;
  TURLSaveForm form(*command);
  // Created after the form and therefore destroyed before it, so the driver does not outlive the
  // window it was given.
  const std::unique_ptr<QObject> control_driver = control && driver ? driver(form) : nullptr;
  form.exec();
  // Reported after the dialog has ended, when no further page can be added to the account.
  form.ReportRun();
  return true;
}

}  // namespace sorvane::client
