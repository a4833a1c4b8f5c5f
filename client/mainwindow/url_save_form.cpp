#include "client/mainwindow/url_save_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/browser/browser_helper.h"
#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/capture/save_front_ends.h"
#include "client/core/client_model.h"
#include "client/core/conn_impl.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/mainwindow/import_readers.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/browser/hosted_browser.h"

namespace sorvane::client {
namespace {

using sorvane::mainwindow::TImportMode;

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

QString S(int32_t id) {
  return Q(InterfaceString(id));
}

// Slider positions 1 to 8: the limit in seconds (0 for none).
constexpr int kLimits[] = {15, 30, 60, 120, 300, 600, 1800, 0};

QString LimitText(int position) {
  switch (position) {
    case 1:
      return QStringLiteral("15 ") + S(122);
    case 2:
      return QStringLiteral("30 ") + S(122);
    case 3:
      return QStringLiteral("1 ") + S(123);
    case 4:
      return QStringLiteral("2 ") + S(123);
    case 5:
      return QStringLiteral("5 ") + S(123);
    case 6:
      return QStringLiteral("10 ") + S(123);
    case 7:
      return QStringLiteral("30 ") + S(123);
    default:
      return S(125);
  }
}

// A "file:" address whose file or folder does not exist is not loaded.
bool MissingLocalFile(const std::u16string& url) {
  const std::string path = sorvane::mainwindow::FileUrlToLocalPath(url);
  if (path.empty()) return GetUrlScheme(url) == u"file:";
  std::error_code error;
  return !std::filesystem::exists(path, error);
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
  wbmain->new_window = [](const QUrl&) {};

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
  connect(&tmrNextOn, &QTimer::timeout, this, [this] { btnNext->setEnabled(true); });
  connect(&tmrNext, &QTimer::timeout, this, [this] { SaveCurrentPage(); });
  connect(&tmrTimeout, &QTimer::timeout, this, [this] {
    wbmain->Stop();
    SaveCurrentPage();
  });
  connect(&tmrTimeoutApply, &QTimer::timeout, this, [this] { ArmTimeout(); });
  connect(&tmrElapsed, &QTimer::timeout, this, [this] { ShowElapsed(); });
  connect(&Switchoffer, &QTimer::timeout, this, [this] {
    ProgressStep = TProgressStep::psSaved;
    done(0);
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(btnNext, &QPushButton::clicked, this, [this] {
    if (ProgressStep != TProgressStep::psLoad) return;
    btnNext->setEnabled(false);
    wbmain->Stop();
    tmrNext.start();
  });
  connect(TrackBar1, &QSlider::valueChanged, this,
          [this](int position) { TimeoutMoved(position); });
  connect(wbmain, &platform::browser::THostedBrowser::loadFinished, this,
          [this](bool) { PageFinished(); });
  connect(wbmain, &platform::browser::THostedBrowser::titleChanged, this,
          [this](const QString& text) {
            if (ProgressStep == TProgressStep::psLoad && !text.isEmpty())
              lblTitleText->setText(text);
          });
  connect(wbmain, &platform::browser::THostedBrowser::linkHovered, ieStatusText, &QLabel::setText);
  ChangeLang();
  setFixedSize(sizeHint().expandedTo(QSize(395, 115)));
}

TURLSaveForm::~TURLSaveForm() {
  try {
    if (conn && conn->ConnClients) conn->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e080");
  }
}

void TURLSaveForm::ChangeLang() {
  lblTimeout->setText(QStringLiteral("Timeout:"));
  btnCancel->setText(QStringLiteral("Cancel"));
  btnNext->setText(QStringLiteral("&Next"));
  lblElapsed->setText(S(126));
  UpdateCaption();
}

void TURLSaveForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (WasFormShow) return;
  WasFormShow = true;
  QMetaObject::invokeMethod(
      this, [this] { Start(); }, Qt::QueuedConnection);
}

void TURLSaveForm::closeEvent(QCloseEvent* event) {
  if (conn && conn->sets) {
    conn->sets->SetInt(TAppSets::kUSWX, x());
    conn->sets->SetInt(TAppSets::kUSWY, y());
  }
  if (ProgressStep == TProgressStep::psLoad || ProgressStep == TProgressStep::psSave) {
    Cancel();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TURLSaveForm::reject() {
  Cancel();
}

void TURLSaveForm::Cancel() {
  CancelProcess = true;
  btnCancel->setEnabled(false);
  if (ProgressStep == TProgressStep::psLoad) {
    wbmain->Stop();
    Switchoffer.start();
  } else if (ProgressStep == TProgressStep::psSave) {
    Switchoffer.start();
  } else {
    done(0);
  }
}

void TURLSaveForm::Start() {
  try {
    ie_ = BrowserOfTab(wbmain->tab());
    conn = CheckConn(ie_, 0, 0);
    if (!conn || !conn->ZQSrv || !conn->ZQSrv->StartServerSync()) {
      ShowConnMessage(0, InterfaceString(13), 2, 4);
      done(0);
      return;
    }
    conn->ConnClients->AddClient(this);
    if (!conn->BaseKeeper->GetOrAskBase(cats) || !cats) {
      done(0);
      return;
    }
    const int stored = conn->sets ? conn->sets->GetInt(TAppSets::kDownTimeout) : 0;
    TrackBar1->setValue(stored >= 1 && stored <= 7 ? stored : 8);
    TimeoutMoved(TrackBar1->value());
    tmrTimeoutApply.stop();
    if (cmd_.Mode == TImportMode::smImport) {
      sorvane::mainwindow::TImportOptions options;
      options.UserTitle = Utf8ToWide(cmd_.UserTitle);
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
    if (QueueSize() == 0 || CancelProcess) {
      done(0);
      return;
    }
    UpdateCaption();
    LoadNextPage();
  } catch (...) {
    LogException("e081");
    done(0);
  }
}

std::string TURLSaveForm::TakeListFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  file.close();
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
    queue_.AddDiskFolder(u"", -1, CatId);
    queue_.AddLoadJob(url, Utf8ToWide(cmd_.UserTitle), 0, u"");
    return;
  }
  const std::string text = TakeListFile(cmd_.CmdFilename);
  if (!sorvane::mainwindow::ReadXBEL(text, queue_))
    sorvane::mainwindow::ParseLoadList(text, queue_);
}

void TURLSaveForm::AddRefresh(const TItemId& id) {
  const std::unique_ptr<TJSONData> item = conn->ZQSrv->GetItem(id);
  if (!item) return;
  std::u16string url = item->GetWideStr(u"url");
  const std::u16string decoded = UnescapeUrlText(url);
  if (decoded.size() <= 2048) url = decoded;
  if (sorvane::mainwindow::IsLoadableUrl(url)) JobsForRefresh.push_back({url, id});
}

void TURLSaveForm::FillRefreshQueue() {
  if (!cmd_.ManyLinks) {
    AddRefresh(TItemId{CatId, cmd_.ItemId});
    return;
  }
  std::istringstream lines(TakeListFile(cmd_.CmdFilename));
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
  return cmd_.Mode == TImportMode::smRefresh ? JobsForRefresh.size() : queue_.JobsForLoad().size();
}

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
  if (index < 0 || index >= static_cast<int>(folders.size())) return DefaultSaveCat();
  sorvane::mainwindow::TLoadQueue::TDiskFolder& folder = folders[index];
  if (folder.CatId != 0) return folder.CatId;
  if (folder.ParentIndex < 0) return DefaultSaveCat();
  const int32_t parent = FolderCat(folder.ParentIndex);
  const std::u16string name = folder.name.empty() ? InterfaceString(157) : folder.name;
  const int32_t made = conn->BaseKeeper->GetOrCreateFolder(parent, name);
  if (made > 0) folder.CatId = made;
  return made > 0 ? made : parent;
}

void TURLSaveForm::LoadNextPage() {
  pbar->setValue(0);
  ieStatusText->setText(S(117));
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
      CatId = 0;
      ItemId = job.ItemId;
      nurl = job.URL;
      break;
    }
    const sorvane::mainwindow::TLoadQueue::TItemLoad job = queue_.JobsForLoad()[iCurURL++];
    if (GetUrlScheme(job.URL) == u"file:" && MissingLocalFile(job.URL)) continue;
    CatId = FolderCat(job.DiskFolderIndex);
    ItemId = {};
    nurl = job.URL;
    title_ = job.Title;
    comment_ = job.Description;
  }
  if (nurl.empty()) {
    done(0);
    return;
  }
  lblTitleText->setText(lblTitleText->fontMetrics().elidedText(Q(nurl), Qt::ElideRight, 300));
  UpdateCaption();
  ProgressStep = TProgressStep::psLoad;
  btnNext->setEnabled(false);
  tmrNextOn.start();
  TimeFrom.start();
  ArmTimeout();
  tmrElapsed.start();
  ShowElapsed();
  wbmain->Load(QUrl(Q(nurl)));
}

void TURLSaveForm::PageFinished() {
  if (ProgressStep != TProgressStep::psLoad) return;
  if (CancelProcess) {
    done(0);
    return;
  }
  SaveCurrentPage();
}

void TURLSaveForm::SaveCurrentPage() {
  if (ProgressStep != TProgressStep::psLoad) return;
  ProgressStep = TProgressStep::psSave;
  tmrTimeout.stop();
  tmrNextOn.stop();
  tmrNext.stop();
  btnNext->setEnabled(false);
  if (!CancelProcess) {
    ieStatusText->setText(S(118));
    pbar->setValue(100);
    Shot();
    try {
      const std::u16string address = wbmain->Url().toString().toStdU16String();
      const std::u16string scheme = GetUrlScheme(address);
      if (address != u"about:blank" && !scheme.empty() && scheme != u"ftp:") {
        capture::TLivePage page(wbmain->tab().Id());
        capture::TVoduvirItem job(conn);
        const int32_t target = ItemId.IsEmpty() ? (CatId != 0 ? CatId : DefaultSaveCat()) : 0;
        job.SetParameters(capture::stAll, &page, u"", u"", title_, ItemId, target, "");
        job.Browser = ie_.get();
        job.IsUserFolder = true;
        if (!title_.empty()) job.IsUserTitle = true;
        if (!title_.empty()) job.set_title(title_);
        if (!comment_.empty()) {
          job.set_comment(comment_);
          job.IsUserComment = true;
        }
        job.iurl = Utf8ToWide(cmd_.iurl);
        if (!capture::RunSilentSave(*conn, job) && !CancelProcess && !job.StopSave)
          LogTextA("batch loader: not saved " + WideToUtf8(address));
      }
    } catch (...) {
      LogException("e082");
    }
  }
  ProgressStep = TProgressStep::psSaved;
  pbar->setValue(200);
  if (!CancelProcess && iCurURL < QueueSize()) {
    LoadNextPage();
    return;
  }
  Switchoffer.start();
}

void TURLSaveForm::UpdateCaption() {
  const bool list = cmd_.ManyLinks && QueueSize() > 1;
  QString caption;
  if (list) {
    const int id = cmd_.Mode == TImportMode::smRefresh  ? 68
                   : cmd_.Mode == TImportMode::smImport ? 181
                                                        : 66;
    caption = S(id);
    caption.replace(caption.indexOf(QStringLiteral("%s")), 2, QString::number(iCurURL));
    caption.replace(caption.indexOf(QStringLiteral("%s")), 2, QString::number(QueueSize()));
  } else {
    caption = S(cmd_.Mode == TImportMode::smRefresh  ? 69
                : cmd_.Mode == TImportMode::smImport ? 182
                                                     : 67);
  }
  setWindowTitle(caption);
  QApplication::setApplicationDisplayName(caption);
}

void TURLSaveForm::ArmTimeout() {
  tmrTimeout.stop();
  if (ProgressStep != TProgressStep::psLoad) return;
  const int limit = kLimits[TrackBar1->value() - 1];
  if (limit == 0) return;
  const qint64 left = limit * 1000LL - TimeFrom.elapsed();
  if (left <= 0) {
    wbmain->Stop();
    SaveCurrentPage();
    return;
  }
  tmrTimeout.start(static_cast<int>((left + 999) / 1000 * 1000));
}

void TURLSaveForm::TimeoutMoved(int position) {
  lblTimeoutValue->setText(LimitText(position));
  if (conn && conn->sets) conn->sets->SetInt(TAppSets::kDownTimeout, position == 8 ? 0 : position);
  tmrTimeoutApply.start();
}

void TURLSaveForm::ShowElapsed() {
  qint64 seconds = TimeFrom.isValid() ? TimeFrom.elapsed() / 1000 : 0;
  QString text = S(126);
  const qint64 parts[] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
  const int names[] = {124, 123, 122};
  for (int i = 0; i < 3; ++i)
    if (parts[i] != 0) text += QStringLiteral(" %1 ").arg(parts[i]) + S(names[i]);
  lblElapsed->setText(text);
}

// A picture of the window for whoever asked for one (the tests).
void TURLSaveForm::Shot() {
  const QByteArray folder = qgetenv("SORVANE_WINDOW_SHOTS");
  if (folder.isEmpty()) return;
  grab().save(QString::fromUtf8(folder) + QStringLiteral("/loader.png"));
}

bool RunURLSaveForm(const sorvane::mainwindow::TCmdPars& pars) {
  std::string line;
  for (size_t i = 1; i < pars.Count(); ++i) line += (i > 1 ? " " : "") + pars[i];
  LogTextA("batch loader: " + line);
  const auto command = sorvane::mainwindow::ParseLoaderCommand(pars);
  if (!command) return false;
  TURLSaveForm form(*command);
  form.exec();
  return true;
}

}  // namespace sorvane::client
