#include "client/mainwindow/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include "client/browser/browser_helper.h"
#include "client/browser/side_form.h"
#include "client/core/base_keeper.h"
#include "client/core/client_model.h"
#include "client/core/conn_impl.h"
#include "client/core/settings.h"
#include "client/mainwindow/main_window_rules.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "platform/browser/hosted_browser.h"

namespace sorvane::client {
namespace {

using namespace mainwindow;
constexpr std::u16string_view kTypedUrls = u"Software\\Microsoft\\Internet Explorer\\TypedURLs";

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

std::vector<TRect> Screens() {
  std::vector<TRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->availableGeometry();
    screens.push_back({r.x(), r.y(), r.width(), r.height()});
  }
  return screens;
}

// The address line: Ctrl+Enter completes the text before it is run.
class TAddrLineFilter : public QObject {
 public:
  TAddrLineFilter(QComboBox& line, std::function<void()> go)
      : QObject(&line), line_(line), go_(std::move(go)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & Qt::ControlModifier)
      line_.setEditText(Q(CompleteAddress(line_.currentText().toStdU16String())));
    go_();
    return true;
  }

 private:
  QComboBox& line_;
  std::function<void()> go_;
};

}  // namespace

TZQUIMain::TZQUIMain(QString start, QWidget* parent)
    : QMainWindow(parent),
      TConnClient(TClientKind::UIMain),
      start_(std::move(start)),
      wbmain(new platform::browser::THostedBrowser(this)),
      split_(new QSplitter(Qt::Horizontal, this)),
      AddrLine(new QComboBox(this)) {
  setObjectName(QStringLiteral("ZQUIMain"));
  setWindowTitle(QStringLiteral("Varnholt Sorvane"));
  BuildBars();
  split_->setObjectName(QStringLiteral("pnlMain"));
  split_->addWidget(wbmain);
  setCentralWidget(split_);
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  connect(wbmain, &platform::browser::THostedBrowser::titleChanged, this, &TZQUIMain::TitleChanged);
  connect(wbmain, &platform::browser::THostedBrowser::urlChanged, this, [this](const QUrl& url) {
    if (!AddrLine->hasFocus()) AddrLine->setEditText(url.toDisplayString());
    BeforeNavigate(url);
    UpdateButtons();
  });
  connect(wbmain, &platform::browser::THostedBrowser::loadFinished, this,
          [this](bool) { UpdateButtons(); });
  connect(wbmain, &platform::browser::THostedBrowser::linkHovered, this,
          [this](const QString& link) { statusBar()->showMessage(link); });
  // A page's new window opens in this window's browser.
  wbmain->new_window = [this](const QUrl& url) { wbmain->Load(url); };
  resize(800, 600);
}

TZQUIMain::~TZQUIMain() {
  try {
    if (conn && conn->ConnClients) conn->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e070");
  }
}

void TZQUIMain::BuildBars() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->setObjectName(QStringLiteral("subFile"));
  QAction* exit = file->addAction(tr("E&xit"), this, &QWidget::close);
  exit->setObjectName(QStringLiteral("itemExit"));

  QToolBar* bar = addToolBar(tr("Browser"));
  bar->setObjectName(QStringLiteral("barBrowser"));
  bar->setMovable(false);
  itemBrBack = bar->addAction(tr("Back"), this, [this] { wbmain->Go(-1); });
  itemBrForward = bar->addAction(tr("Forward"), this, [this] { wbmain->Go(1); });
  itemBrRefresh = bar->addAction(tr("Refresh"), this, [this] { wbmain->Reload(); });
  itemBrStop = bar->addAction(tr("Stop"), this, [this] { wbmain->Stop(); });
  itemBrHomePage = bar->addAction(tr("Home"), this, [this] { HomePage(); });
  itemBrBack->setObjectName(QStringLiteral("itemBrBack"));
  itemBrForward->setObjectName(QStringLiteral("itemBrForward"));
  itemBrRefresh->setObjectName(QStringLiteral("itemBrRefresh"));
  itemBrStop->setObjectName(QStringLiteral("itemBrStop"));
  itemBrHomePage->setObjectName(QStringLiteral("itemBrHomePage"));
  itemBrBack->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  itemBrForward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
  itemBrHomePage->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
  itemBrRefresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));

  AddrLine->setObjectName(QStringLiteral("AddrLine"));
  AddrLine->setEditable(true);
  AddrLine->setInsertPolicy(QComboBox::NoInsert);
  AddrLine->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  AddrLine->setMinimumContentsLength(30);
  AddrLine->lineEdit()->installEventFilter(
      new TAddrLineFilter(*AddrLine, [this] { GoToAddress(); }));
  connect(AddrLine, &QComboBox::textActivated, this, [this] { GoToAddress(); });
  bar->addWidget(AddrLine);
  QAction* go = bar->addAction(tr("Go"), this, [this] { GoToAddress(); });
  go->setObjectName(QStringLiteral("btnGo"));

  for (const auto& [keys, direction] : {std::pair{QKeySequence(QKeySequence::ZoomIn), 1},
                                        {QKeySequence(QKeySequence::ZoomOut), -1}}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this,
            [this, direction = direction] { Zoom(direction); });
  }
  UpdateButtons();
}

void TZQUIMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (WasFormShow) return;
  WasFormShow = true;
  FirstShow();
}

void TZQUIMain::FirstShow() {
  try {
    ie_ = BrowserOfTab(wbmain->tab());
    conn = CheckConn(ie_, 0, 0);
    if (conn) {
      conn->ConnClients->AddClient(this);
      conn->ConnClients->WebBrowserWidthHeightQuiry = [this](int32_t& width, int32_t& height) {
        width = wbmain->width();
        height = wbmain->height();
      };
    }
    // The tree of the base, the side bar's own, in the left pane.
    side_ = new TSideForm(split_);
    side_->setObjectName(QStringLiteral("pnlVBand"));
    split_->insertWidget(0, side_);
    split_->setStretchFactor(1, 1);
    side_->AfterCreate(ie_);
    PlaceFromSettings();
    ChangeLang();
  } catch (...) {
    LogException("e071");
  }
  // The first page once the window is up.
  QMetaObject::invokeMethod(
      this, [this] { FirstPage(); }, Qt::QueuedConnection);
}

void TZQUIMain::PlaceFromSettings() {
  if (!conn || !conn->sets) return;
  TSettings& sets = *conn->sets;
  const TRect stored{sets.GetInt(TAppSets::kUIWX), sets.GetInt(TAppSets::kUIWY),
                     sets.GetInt(TAppSets::kUIWW), sets.GetInt(TAppSets::kUIWH)};
  const TRect placed = PlaceWindow(stored, Screens());
  setGeometry(placed.x, placed.y, placed.width, placed.height);
  if (sets.GetBool(TAppSets::kUIWM))
    QMetaObject::invokeMethod(
        this, [this] { showMaximized(); }, Qt::QueuedConnection);
}

void TZQUIMain::FirstPage() {
  try {
    if (!start_.isEmpty()) {
      SetAddress(start_);
      GoToAddress();
      return;
    }
    if (conn && conn->sets && conn->sets->GetBool(TAppSets::kUIRememberLast)) {
      const std::u16string last = conn->sets->GetStr(TAppSets::kUILastURL);
      if (!last.empty()) {
        SetAddress(Q(last));
        GoToAddress();
        return;
      }
    }
    HomePage();
  } catch (...) {
    LogException("e071");
  }
}

void TZQUIMain::HomePage() {
  std::u16string address = conn && conn->sets ? conn->sets->GetStr(TAppSets::kStartPage) : u"";
  if (address.empty() && conn && conn->sets && conn->BaseKeeper) {
    const int32_t home = conn->sets->GetInt(TAppSets::kUIHomeCat);
    TCatList* base = nullptr;
    if (home != 0 && conn->BaseKeeper->GetBase(base) && base)
      if (TCat* cat = base->FindCat(home)) address = cat->ZQURL();
  }
  if (address.empty()) address = u"about:blank";
  SetAddress(Q(address));
  GoToAddress();
}

void TZQUIMain::SetAddress(const QString& text) {
  AddrLine->setEditText(text);
}

void TZQUIMain::GoToAddress() {
  const QString text = AddrLine->currentText().trimmed();
  if (text.isEmpty()) return;
  if (AddrLine->hasFocus()) wbmain->setFocus();
  wbmain->tab().Navigate(QUrl::fromUserInput(text).toString(QUrl::FullyEncoded).toStdString(), 0);
}

void TZQUIMain::BeforeNavigate(const QUrl& url) {
  if (url.isEmpty() || url.scheme() == QStringLiteral("about")) return;
  std::vector<std::u16string> list = ReadTypedAddresses();
  PushTypedAddress(list, url.toString().toStdU16String());
  WriteTypedAddresses(list);
  AddrLine->blockSignals(true);
  const QString text = AddrLine->currentText();
  AddrLine->clear();
  for (const auto& entry : list) AddrLine->addItem(Q(entry));
  AddrLine->setEditText(text);
  AddrLine->blockSignals(false);
}

std::vector<std::u16string> TZQUIMain::ReadTypedAddresses() const {
  std::vector<std::u16string> list;
  for (int i = 1;; ++i) {
    const std::u16string name = u"url" + IntToStr(i);
    const std::u16string value = RegReadStr(HKEY_CURRENT_USER, kTypedUrls, name, u"\x01");
    if (value == u"\x01") break;
    if (!value.empty()) list.push_back(value);
  }
  return list;
}

void TZQUIMain::WriteTypedAddresses(const std::vector<std::u16string>& list) const {
  for (size_t i = 0; i < list.size(); ++i)
    RegWriteStr(HKEY_CURRENT_USER, kTypedUrls, u"url" + IntToStr(static_cast<int64_t>(i + 1)),
                list[i]);
}

void TZQUIMain::TitleChanged(const QString& title) {
  LastTitle = title;
  setWindowTitle(Q(MainCaption(title.toStdU16String(), InterfaceString(132))));
}

void TZQUIMain::Zoom(int direction) {
  const int current = static_cast<int>(wbmain->ZoomFactor() * 100 + 0.5);
  // The engine's range of zoom factors: 25% to 500%.
  const int zoom = ClampZoom(KeyZoom(current, direction), 25, 500);
  if (zoom != current) wbmain->SetZoomFactor(zoom / 100.0);
}

void TZQUIMain::UpdateButtons() {
  itemBrBack->setEnabled(wbmain->CanGo(-1));
  itemBrForward->setEnabled(wbmain->CanGo(1));
}

void TZQUIMain::ChangeLang() {
  TitleChanged(LastTitle);
}

void TZQUIMain::StoreOnClose() {
  if (!conn || !conn->sets) return;
  TSettings& sets = *conn->sets;
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  sets.PauseSets();
  sets.SetInt(TAppSets::kUIWX, normal.x());
  sets.SetInt(TAppSets::kUIWY, normal.y());
  sets.SetInt(TAppSets::kUIWW, normal.width());
  sets.SetInt(TAppSets::kUIWH, normal.height());
  sets.SetBool(TAppSets::kUIWM, isMaximized());
  if (sets.GetBool(TAppSets::kUIRememberLast)) {
    sets.SetStr(TAppSets::kUILastURL, AddrLine->currentText().toStdU16String());
    sets.SetInt(TAppSets::kUILastCat, 0);
    sets.SetInt(TAppSets::kUILastPage, 0);
  }
  sets.UnpauseSets();
}

void TZQUIMain::closeEvent(QCloseEvent* event) {
  try {
    StoreOnClose();
  } catch (...) {
    LogException("e070");
  }
  QMainWindow::closeEvent(event);
  emit closed();
}

}  // namespace sorvane::client
