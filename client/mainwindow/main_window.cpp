/*
 * Runs the main window: a hosted browser with the folder tree, the citation panel, the menus and
 * the tool bars around it, bound to one connection. The constructor only lays out widgets; the
 * connection, the tree and the stored settings come with the first show, and the pane sizes and
 * the first page follow from the event queue. A chosen menu entry goes to RunEntry, which picks a
 * runner by the command's prefix and then has RefreshMenus compute the menu model anew. Code that
 * may run before the first show, or after it failed, has to test conn, side_ and panel_. Closing
 * stores the window's state, and the destructor joins the bookmark thread before it leaves the
 * connection's client list.
 */
#include "client/mainwindow/main_window.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPalette>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "client/browser/browser_helper.h"
#include "client/browser/hband.h"
#include "client/browser/side_form.h"
#include "client/core/base_keeper.h"
#include "client/core/client_model.h"
#include "client/core/conn_impl.h"
#include "client/core/mailer.h"
#include "client/core/menu_model.h"
#include "client/core/server_transport.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/bar_customize_dlg.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/icon_images.h"
#include "client/mainwindow/bookmark_sources.h"
#include "client/mainwindow/bookmark_tree.h"
#include "client/mainwindow/main_menus.h"
#include "client/mainwindow/main_window_rules.h"
#include "client/mainwindow/page_find_dialog.h"
#include "client/mainwindow/splash.h"
#include "client/mainwindow/splash_rules.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "platform/browser/hosted_browser.h"
#include "platform/folders.h"

namespace sorvane::client {
namespace {

using namespace mainwindow;
// The values url1, url2 and so on under this key hold the typed addresses; ReadTypedAddresses and
// WriteTypedAddresses must agree on the key and the numbering.
constexpr std::u16string_view kTypedUrls = u"Software\\Microsoft\\Internet Explorer\\TypedURLs";
// How long the preview waits for the engine to draw the pages.
constexpr std::chrono::seconds kPrintWait{60};
// Where the search box's text goes (its placeholder names the engine).
constexpr char kWebSearch[] = "https://www.google.com/search?q=";
constexpr char kWebSearchName[] = "Google";
// The least the left pane and the citation panel's area are given.
constexpr int kMinPaneWidth = 125;
constexpr int kMinPanelHeight = 87;

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// The areas left free by task bars and docks, in desktop coordinates, so that a stored position is
// judged against room a window can use. A screen to the left of or above the primary one has
// negative coordinates.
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
  // The combo box is the filter's parent, also for the filter put on its line edit, so line_ stays
  // valid as long as the filter exists.
  TAddrLineFilter(QComboBox& line, std::function<void()> go)
      : QObject(&line), line_(line), go_(std::move(go)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Return is the main key and Enter the keypad's. Any other key goes on to the line as typing.
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & Qt::ControlModifier)
      line_.setEditText(Q(CompleteAddress(line_.currentText().toStdU16String())));
    go_();
    // The key ends here. Passed on, it would reach the combo box's own Enter handling, which can
    // report a listed text as activated and start the same navigation a second time.
    return true;
  }

 private:
  QComboBox& line_;
  std::function<void()> go_;
};

// The connection's actions the entries run, and the dialog each one opens
// (its entry stays disabled while that dialog is not there).
struct TConnCommand {
  const char* command;
  TActionKind kind;
  // Null when the action needs no dialog; otherwise HasDialogLauncher must know this name before
  // the entry can run.
  const char* dialog;
};
namespace dn = dialog_names;
// An entry whose command has neither a row here nor one of the prefixes browser., window. or side.
// stays disabled, so a new connection command needs its row. Rows may share a dialog: Move2Base,
// Copy2Base, MoveIt and CopyIt become available together with the one copy and move dialog.
constexpr TConnCommand kConnCommands[] = {
    {"SaveWithDialog", TActionKind::SaveWithDialog, nullptr},
    {"SaveToCat", TActionKind::SaveToCat, nullptr},
    {"ReOpenCollection", TActionKind::ReOpenCollection, nullptr},
    {"Move2Base", TActionKind::Move2Base, dn::kCopyMove},
    {"Copy2Base", TActionKind::Copy2Base, dn::kCopyMove},
    {"JumpToCat", TActionKind::JumpToCat, nullptr},
    {"RunScript", TActionKind::RunScript, nullptr},
    {"SaveFile", TActionKind::SaveFile, nullptr},
    {"SaveImg", TActionKind::SaveImg, nullptr},
    {"SaveFlash", TActionKind::SaveFlash, nullptr},
    {"OpenCollection", TActionKind::OpenCollection, nullptr},
    {"NewCollection", TActionKind::NewCollection, nullptr},
    {"PrintIt", TActionKind::PrintIt, nullptr},
    {"ImportFromDisk", TActionKind::ImportFromDisk, nullptr},
    {"ImportItemFromDisk", TActionKind::ImportItemFromDisk, dn::kImportItem},
    {"ExportIt", TActionKind::ExportIt, dn::kExport},
    {"SendTo", TActionKind::SendTo, nullptr},
    {"CopyURL", TActionKind::CopyURL, nullptr},
    {"ShowProperties", TActionKind::ShowProperties, dn::kItemProp},
    {"AppendToItem", TActionKind::AppendToItem, nullptr},
    {"PasteFromClipboard", TActionKind::PasteFromClipboard, nullptr},
    {"MoveIt", TActionKind::MoveIt, dn::kCopyMove},
    {"CopyIt", TActionKind::CopyIt, dn::kCopyMove},
    {"DeleteIt", TActionKind::DeleteIt, dn::kDelete},
    {"MarkIt", TActionKind::MarkIt, nullptr},
    {"SortIt", TActionKind::SortIt, nullptr},
    {"GalleryTypeChange", TActionKind::GalleryTypeChange, nullptr},
    {"TreeTitleChange", TActionKind::TreeTitleChange, nullptr},
    {"ShowDateChange", TActionKind::ShowDateChange, nullptr},
    {"ClsFoldChange", TActionKind::ClsFoldChange, nullptr},
    {"AutoSaveChange", TActionKind::AutoSaveChange, nullptr},
    {"EditItem", TActionKind::EditItem, nullptr},
    {"UpdateIt", TActionKind::UpdateIt, nullptr},
    {"BackupIt", TActionKind::BackupIt, dn::kBackup},
    {"RestoreIt", TActionKind::RestoreIt, dn::kRestore},
    {"ExtractIt", TActionKind::ExtractIt, dn::kExtract},
    {"ChangeFav", TActionKind::ChangeFav, nullptr},
    {"ChangeCatThumb", TActionKind::ChangeCatThumb, nullptr},
    {"ShowOptionsDlg", TActionKind::ShowOptionsDlg, dn::kOptions},
    {"ShowHelp", TActionKind::ShowHelp, nullptr},
    {"CheckUpdate", TActionKind::CheckUpdate, nullptr},
    {"OpenWebSite", TActionKind::OpenWebSite, nullptr},
    {"OpenForums", TActionKind::OpenForums, nullptr},
    {"OpenRequestPage", TActionKind::OpenRequestPage, nullptr},
    {"ShowAboutDlg", TActionKind::ShowAboutDlg, nullptr},
};

// Compares the whole command text row by row. The pointer leads into the constant table and stays
// valid; null means the command is not one of the connection's.
const TConnCommand* ConnCommandOf(const TMainEntry& entry) {
  for (const TConnCommand& command : kConnCommands)
    if (entry.command == command.command) return &command;
  return nullptr;
}

// Asks for a connection with its actions, a row in the table, and a launcher if the row names a
// dialog. CopyURL names none and needs only the first two; ExportIt is refused until its dialog
// has a launcher.
bool ConnCanRun(TConn* conn, const TMainEntry& entry) {
  const TConnCommand* command = ConnCommandOf(entry);
  return conn && conn->actions && command &&
         (!command->dialog || HasDialogLauncher(command->dialog));
}

// What the library opens beside the page (the help): a window of its own,
// used again while it is open, so that the user's page stays.
void OpenBeside(QWidget& owner, const QUrl& url) {
  using platform::browser::THostedBrowser;
  // The object name is what finds the window again, so it must match the name set below. Closing
  // deletes the window together with its browser, after which the next call builds both anew.
  auto* window =
      owner.findChild<QWidget*>(QStringLiteral("HelpWindow"), Qt::FindDirectChildrenOnly);
  THostedBrowser* browser = window ? window->findChild<THostedBrowser*>() : nullptr;
  if (!browser) {
    window = new QWidget(&owner, Qt::Window);
    window->setObjectName(QStringLiteral("HelpWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    browser = new THostedBrowser(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    QObject::connect(browser, &THostedBrowser::titleChanged, window, &QWidget::setWindowTitle);
    // The help's own links to another window stay in it.
    browser->new_window = [browser](const QUrl& target) { browser->Load(target); };
    // The multiplication comes first because 4 / 5 alone is 0 in whole numbers. An owner of 800 by
    // 600 gives a window of 640 by 480.
    window->resize(owner.width() * 4 / 5, owner.height() * 4 / 5);
  }
  browser->Load(url);
  window->show();
  // A reused window may already be shown behind the main one, where show() alone changes nothing
  // the user could see.
  window->raise();
  window->activateWindow();
}

// The entry's enabled state dates from the last RefreshMenus, so ConnCanRun is asked again before
// the actions are touched. The entry's tag and text travel along as the action's argument.
void RunConnAction(TConn* conn, const TMainEntry& entry) {
  if (const TConnCommand* command = ConnCommandOf(entry); command && ConnCanRun(conn, entry))
    conn->actions->Run(command->kind, TActionArg{entry.tag, entry.text});
}

}  // namespace

// Members are made in the order the class declares them, not in the order written here, so
// pnlHBand_ must be declared before btnHBandClose_, which takes it as parent. Nothing in this
// constructor may count on the connection, which FirstShow makes.
TZQUIMain::TZQUIMain(QString start, QWidget* parent)
    : QMainWindow(parent),
      TConnClient(TClientKind::UIMain),
      start_(std::move(start)),
      wbmain(new platform::browser::THostedBrowser(this)),
      split_(new QSplitter(Qt::Horizontal, this)),
      splTB_(new QSplitter(Qt::Vertical, this)),
      pnlHBand_(new QWidget(this)),
      btnHBandClose_(new QToolButton(pnlHBand_)),
      AddrLine(new QComboBox(this)) {
  setObjectName(QStringLiteral("ZQUIMain"));
  setWindowTitle(QStringLiteral("Varnholt Sorvane"));
  // Needs wbmain and AddrLine to exist: the address line goes on a bar, and the refresh that ends
  // BuildBars reads the browser's zoom and history.
  BuildBars();
  split_->setObjectName(QStringLiteral("pnlMain"));
  // The right area: the browser, and below it the citation panel's area
  // with its close button; the panel joins it once the connection exists.
  splTB_->setObjectName(QStringLiteral("splTB"));
  // A handle dragged to the edge stops at the pane's minimum size instead of collapsing it, so
  // whether the panel shows stays with ShowCitationPanel and MaximizeBrowser.
  splTB_->setChildrenCollapsible(false);
  splTB_->addWidget(wbmain);
  pnlHBand_->setObjectName(QStringLiteral("pnlHBand"));
  pnlHBand_->setMinimumHeight(kMinPanelHeight);
  btnHBandClose_->setObjectName(QStringLiteral("btnHBandClose"));
  btnHBandClose_->setText(QStringLiteral("x"));
  btnHBandClose_->setAutoRaise(true);
  btnHBandClose_->setToolTip(tr("Citation Panel"));
  // The second argument stores the choice, so a panel closed with this button is still closed at
  // the next start.
  connect(btnHBandClose_, &QToolButton::clicked, this, [this] { ShowCitationPanel(false, true); });
  auto* hband = new QHBoxLayout(pnlHBand_);
  hband->setContentsMargins(0, 0, 0, 0);
  hband->setSpacing(2);
  hband->addWidget(btnHBandClose_, 0, Qt::AlignTop);
  pnlHBand_->hide();
  splTB_->addWidget(pnlHBand_);
  // A bigger window gives its room to the browser, not to the panel.
  splTB_->setStretchFactor(0, 1);
  splTB_->setStretchFactor(1, 0);
  split_->addWidget(splTB_);
  BuildTitlePanel();
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("pnlClient"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(PanelTitle_);
  column->addWidget(split_, 1);
  setCentralWidget(central);
  // The library asks for its citation band through the browser, as in
  // zqweb: here the band is this window's panel.
  connect(wbmain, &platform::browser::THostedBrowser::barRequested, this,
          [this](const QString& clsid, bool show) {
            if (clsid == QLatin1String(kHBandClsid)) ShowCitationPanel(show, true);
          });
  // Ctrl with the wheel over the page zooms in steps of 5.
  QCoreApplication::instance()->installEventFilter(this);
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  connect(wbmain, &platform::browser::THostedBrowser::titleChanged, this, &TZQUIMain::TitleChanged);
  connect(wbmain, &platform::browser::THostedBrowser::urlChanged, this, [this](const QUrl& url) {
    // An address being typed is not overwritten when the page moves on by itself. GoToAddress
    // gives the focus to the page first, so its own navigation does reach the line.
    if (!AddrLine->hasFocus()) AddrLine->setEditText(url.toDisplayString());
    BeforeNavigate(url);
    UpdateButtons();
  });
  connect(wbmain, &platform::browser::THostedBrowser::loadFinished, this,
          [this](bool) { UpdateButtons(); });
  connect(wbmain, &platform::browser::THostedBrowser::linkHovered, this,
          [this](const QString& link) { statusBar()->showMessage(link); });
  // A page's new window opens where the options say: here, or with the
  // desktop's browser through the server. Without the server, only here.
  wbmain->new_window = [this](const QUrl& url) {
    const int choice = conn && conn->sets ? conn->sets->GetInt(TAppSets::kOpenNewWindow) : 2;
    if (NewWindowGoes(choice) == TNewWindowGoes::kOwnBrowser || !conn || !conn->ZQSrv)
      wbmain->Load(url);
    else
      conn->ZQSrv->ShellExecute(u"open", url.toString(QUrl::FullyEncoded).toStdU16String(), u"",
                                u"", 1);
  };
  wbmain->open_elsewhere = [this](const QUrl& url) { OpenBeside(*this, url); };
  // A stored page is shown under its web address, and web content may not
  // go to the own scheme: a click on its link to another stored page
  // (the link the display preparation wrote) is followed here.
  wbmain->link_clicked = [this](const QUrl& url) {
    // The last test limits this to pages shown under another scheme. The same link clicked on a
    // page already under qdzq is left to the engine, and navigating here too would load it twice.
    if (url.scheme() == QStringLiteral("qdzq") &&
        url.toString().startsWith(QStringLiteral("qdzq://show/page/")) &&
        wbmain->Url().scheme() != QStringLiteral("qdzq"))
      wbmain->tab().Navigate(url.toString(QUrl::FullyEncoded).toStdString(), 0);
  };
  // The size until PlaceFromSettings sets the stored one; it remains when there are no settings.
  resize(800, 600);
}

TZQUIMain::~TZQUIMain() {
  // The thread posts to this object, so it must have ended before the object goes. It is not
  // joinable when StartBookmarker never ran, and destroying a std::thread that still is would end
  // the process.
  if (bookmarker_.joinable()) bookmarker_.join();
  // An exception leaving a destructor ends the process, so a failure to leave the client list is
  // only logged. RemoveClient undoes the AddClient of FirstShow.
  try {
    if (conn && conn->ConnClients) conn->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e070");
  }
}

// The title panel above the panes: the folder chosen in the tree, in white
// on a blue band.
void TZQUIMain::BuildTitlePanel() {
  PanelTitle_ = new QWidget(this);
  PanelTitle_->setObjectName(QStringLiteral("PanelTitle"));
  PanelTitle_->setFixedHeight(39);
  // A plain child widget paints its palette's Window brush only with this on. The gradient runs
  // over the same 39 pixels as the fixed height above; change both together, or the band ends
  // early or is cut off.
  PanelTitle_->setAutoFillBackground(true);
  QLinearGradient gradient(0, 0, 0, 39);
  gradient.setColorAt(0, QColor(0x98, 0xB2, 0xE0));
  gradient.setColorAt(1, QColor(0x3A, 0x5A, 0x9C));
  QPalette title_colours = PanelTitle_->palette();
  title_colours.setBrush(QPalette::Window, QBrush(gradient));
  title_colours.setColor(QPalette::WindowText, Qt::white);
  PanelTitle_->setPalette(title_colours);
  lblCatInfo_ = new QLabel(PanelTitle_);
  lblCatInfo_->setObjectName(QStringLiteral("lblCatInfo"));
  QFont bold = lblCatInfo_->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  lblCatInfo_->setFont(bold);
  // The folder's icon before its path; shown once there is a folder.
  imgCatIco_ = new QLabel(PanelTitle_);
  imgCatIco_->setObjectName(QStringLiteral("imgCatIco"));
  imgCatIco_->setFixedSize(24, 24);
  imgCatIco_->setAlignment(Qt::AlignCenter);
  imgCatIco_->hide();
  auto* title = new QHBoxLayout(PanelTitle_);
  title->setContentsMargins(6, 0, 10, 0);
  title->setSpacing(5);
  title->addWidget(imgCatIco_);
  title->addWidget(lblCatInfo_, 1);
}

void TZQUIMain::BuildBars() {
  // The menus come first because the bars hold the menus' own actions, not copies: a caption, tick
  // or disabled state put on one shows in both places. The names asked for below must be entries
  // of MainMenu(), since the shortcuts are set on the actions without a null test.
  menus_ = new TMainMenus(
      *menuBar(), MainMenu(), [this](const TMainEntry& entry) { RunEntry(entry); },
      [this] { RefreshMenus(); });
  const auto shared = [this](const char* name) { return menus_->Action(name); };

  // The browser's bar: the browser's buttons and the address line.
  barBrowser_ = addToolBar(tr("Internal Browser"));
  barBrowser_->setObjectName(QStringLiteral("barBrowser"));
  barBrowser_->setMovable(false);
  barBrowser_->addAction(shared("itemBrBack"));
  barBrowser_->addAction(shared("itemBrForward"));
  QAction* home = barBrowser_->addAction(tr("Home Page"), this, [this] { HomePage(); });
  home->setObjectName(QStringLiteral("itemBrHomePage"));
  home->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
  // The button drops down the menus' own QMenu, so what is added to that menu later appears under
  // the button as well.
  home->setMenu(menus_->Menu("submBrHomePage"));
  barBrowser_->addAction(shared("itemBrStop"));
  barBrowser_->addAction(shared("itemBrRefresh"));
  shared("itemBrBack")->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Left)});
  shared("itemBrForward")->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Right)});
  shared("itemBrRefresh")
      ->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});

  AddrLine->setObjectName(QStringLiteral("AddrLine"));
  AddrLine->setEditable(true);
  // The list is filled by BeforeNavigate from the addresses the browser reports. With another
  // policy, Enter could add the raw typed text beside them.
  AddrLine->setInsertPolicy(QComboBox::NoInsert);
  AddrLine->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  AddrLine->setMinimumContentsLength(20);
  // Whichever of the two holds the focus takes Enter: the combo box hands
  // its keys to the line edit without the line edit's filters seeing them.
  AddrLine->installEventFilter(new TAddrLineFilter(*AddrLine, [this] { GoToAddress(); }));
  AddrLine->lineEdit()->installEventFilter(
      new TAddrLineFilter(*AddrLine, [this] { GoToAddress(); }));
  // Serves an address picked from the drop-down list; Enter is already taken by the filters above.
  connect(AddrLine, &QComboBox::textActivated, this, [this] { GoToAddress(); });
  barBrowser_->addWidget(AddrLine);
  QAction* go = barBrowser_->addAction(tr("Go"), this, [this] { GoToAddress(); });
  go->setObjectName(QStringLiteral("btnGo"));
  // The web-search box; Enter or its button searches.
  edSearch_ = new TAcEdit(this);
  edSearch_->setObjectName(QStringLiteral("edSearch"));
  edSearch_->setPlaceholderText(QString::fromLatin1(kWebSearchName));
  edSearch_->setFixedWidth(130);
  connect(edSearch_, &QLineEdit::returnPressed, this, [this] { Search(); });
  barBrowser_->addWidget(edSearch_);
  QAction* search = barBrowser_->addAction(tr("Search"), this, [this] { Search(); });
  search->setObjectName(QStringLiteral("btnSearch"));

  // The standard buttons, on a row of their own.
  addToolBarBreak();
  barStandard_ = addToolBar(tr("Standard Buttons"));
  barStandard_->setObjectName(QStringLiteral("barStandard"));
  barStandard_->setMovable(false);
  barStandard_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  PlaceStandardButtons();

  // QKeySequence made from a standard key holds the platform's first binding for it. The direction
  // is copied into each lambda because the loop's variables are gone when the key is pressed.
  for (const auto& [keys, direction] : {std::pair{QKeySequence(QKeySequence::ZoomIn), 1},
                                        {QKeySequence(QKeySequence::ZoomOut), -1}}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this,
            [this, direction = direction] { Zoom(direction); });
  }
  // The tree and the connection are not there yet, so entries that need them start disabled;
  // FirstShow refreshes again once it has made them.
  RefreshMenus();
}

namespace {

// Used when no stored layout applies, and offered by the customize dialog as the defaults. The "|"
// items stand between groups and name no command. The list is built at the first call and the
// reference stays valid.
const QStringList& StandardButtonsDesign() {
  static const QStringList names = {
      "itemSaveToDisk", "itemSaveImages", "itemSaveFlashes", "itemAddCat", "|",
      "itemMoveTo",     "itemCopyTo",     "itemDelete",      "|",          "itemFind"};
  return names;
}

// The menus' commands a bar may hold: the named entries, not the
// sub-menus nor the lists built on opening.
void CollectCommands(const QMenu& menu, std::vector<TBarButtonChoice>& out) {
  for (QAction* action : menu.actions()) {
    // A layout is stored as names, and PlaceStandardButtons finds actions by name, so an action
    // without one could not be put back on the bar.
    if (action->isSeparator() || action->objectName().isEmpty()) continue;
    if (const QMenu* sub = action->menu()) {
      CollectCommands(*sub, out);
      continue;
    }
    // A command that stands in several menus is offered once, with the caption it has where it is
    // met first.
    if (std::none_of(out.begin(), out.end(),
                     [&](const TBarButtonChoice& b) { return b.name == action->objectName(); }))
      out.push_back({action->objectName(), action->text()});
  }
}

}  // namespace

void TZQUIMain::PlaceStandardButtons() {
  const auto find = [this](const QString& name) -> QAction* {
    // Only the menus' named entries: a name that is none of them is left out.
    QAction* action = menus_->Action(name.toStdString());
    // Refuses an action that opens a sub-menu, in line with CollectCommands, so a stored layout
    // naming one does not bring it onto the bar.
    return action && !action->menu() ? action : nullptr;
  };
  // The stored layout is tried first, and the design's takes over when it is reported as not
  // applied. CustomizeBars calls this again after storing, so the bar is rebuilt from the store
  // and not from the dialog.
  if (!ApplyToolBarLayout(*barStandard_, StoredBarLayout(u"UI", u"Standard"), find))
    ApplyToolBarLayout(*barStandard_, StandardButtonsDesign(), find);
}

void TZQUIMain::CustomizeBars() {
  // The dialog gets names and captions gathered from the menus, the bar as it is now, and the
  // defaults. Cancelling it changes neither the store nor the bar.
  TCustomBar bar;
  bar.caption = barStandard_->windowTitle();
  for (QAction* action : menuBar()->actions())
    if (const QMenu* menu = action->menu()) CollectCommands(*menu, bar.buttons);
  bar.layout = ToolBarLayout(*barStandard_);
  bar.defaults = StandardButtonsDesign();
  TBarCustomizeDlg dialog({bar}, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // One bar was passed in, so the first layout is its own. The two keys must be those
  // PlaceStandardButtons reads.
  StoreBarLayout(u"UI", u"Standard", dialog.Layouts().front());
  PlaceStandardButtons();
}

void TZQUIMain::RefreshMenus() {
  TMainMenu& model = menus_->model();
  // Each refresh starts from a fresh copy of design_, so nothing of the previous one lingers. A
  // handler must therefore change a member, a widget or a setting that is read below; a tick set
  // on the model directly is lost at the next refresh.
  model = design_;
  const bool tree = side_ && side_->BFrame().InTreeMode();
  ApplyTreeButtons(model, tree, buttons_);
  // Applied again on each refresh because the assignment above replaced the whole model. These are
  // the lists read when a menu last opened; the connection is not asked here.
  ApplyLists(model, menus_->lists());
  TMenuOpenState state;
  state.auto_save = AutoSaveOn.load();
  state.is_bookmark = (buttons_ & Bit(beBookmark)) != 0;
  // Rounded, not truncated: a factor of 1.15 times 100 comes out slightly below 115 and would be
  // cut to 114.
  state.zoom = static_cast<int>(std::lround(wbmain->ZoomFactor() * 100));
  state.status_bar = statusBar()->isVisible();
  state.citation_panel = IsHBandVisible();
  state.word_processor = conn && conn->ConnUtils && conn->ConnUtils->IsMSWordInstalled();
  state.no_word_processor = NoWordProcessorText();
  ApplyOpenState(model, state);
  if (TMainEntry* back = FindMainEntry(model, "itemBrBack")) back->enabled = wbmain->CanGo(-1);
  if (TMainEntry* forward = FindMainEntry(model, "itemBrForward"))
    forward->enabled = wbmain->CanGo(1);
  // isHidden tells the bar's own state, whereas isVisible is also false while the window around it
  // is not shown.
  for (const auto& [name, bar] :
       {std::pair{"itemStandB", barStandard_}, std::pair{"itemInetB", barBrowser_}})
    if (TMainEntry* entry = FindMainEntry(model, name)) entry->checked = bar && !bar->isHidden();
  if (TMainEntry* entry = FindMainEntry(model, "itemBrRemember"))
    entry->checked = conn && conn->sets && conn->sets->GetBool(TAppSets::kUIRememberLast);
  if (TMainEntry* entry = FindMainEntry(model, "itemBrMax")) entry->checked = maximized_;
  for (const auto& [name, on] :
       {std::pair{"itemBrImages", pictures_}, std::pair{"itemBrSounds", sounds_},
        std::pair{"itemBrScripts", scripts_}})
    if (TMainEntry* entry = FindMainEntry(model, name)) entry->checked = on;
  // Comes after the steps that set states, so an entry they enabled still ends disabled when
  // CanRun finds no handler for it. Sync then puts the finished model on the actions once.
  DisableMissing(model, [this](const TMainEntry& entry) { return CanRun(entry); });
  menus_->Sync();
}

void TZQUIMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again whenever the window is hidden and shown. The flag is set before
  // FirstShow runs, so an event arriving during it does not start the work twice.
  if (WasFormShow) return;
  WasFormShow = true;
  FirstShow();
}

void TZQUIMain::FirstShow() {
  try {
    // Read from the store itself: the connection is made below.
    if (SplashWanted()) {
      splash_ = std::make_unique<TdlgSplash>(this);
      splash_->ShowNow();
      emit splashShown();
    }
    // ie_ is made first because the connection, the tree and the citation panel are each given it.
    // conn may come back null; the window is then still built, without what depends on it.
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
    // Puts the tree at index 0 and moves the browser's area to index 1, the order the stretch
    // factors below and PlaceSizes count on.
    split_->insertWidget(0, side_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    side_->AfterCreate(ie_);
    menus_->SetListsReader([this] { return ReadMainLists(conn); });
    // The tree reports which of its buttons apply as bits. They are kept in buttons_ because
    // RefreshMenus builds the model anew each time and has to apply them again.
    connect(&side_->BFrame(), &TSideFrame::tvChanged, this, [this](uint32_t buttons) {
      buttons_ = buttons;
      RefreshMenus();
      ShowFolderInfo();
    });
    // A folder renamed in the tree is renamed above the browser too.
    if (QAbstractItemModel* model = side_->BFrame().view()->model())
      connect(model, &QAbstractItemModel::dataChanged, this, [this] { ShowFolderInfo(); });
    BuildCitationPanel();
    // Runs before the first page is loaded, so that page already follows the stored choices for
    // pictures, sounds and scripts.
    ReadDisplay();
    if (conn) {
      // Made only with a connection, since the history works through its server; Search tests
      // HSearchList before adding to it.
      HSearchList = std::make_unique<TStrHistoryList>(hlGoogleSearch, conn->ZQSrv);
      HSearchList->ReadData();
      edSearch_->SetAcHistory(*HSearchList);
    }
    PlaceFromSettings();
    // Also refreshes the menus, now that the tree, the panel and the bars' stored visibility are
    // in place.
    ChangeLang();
    StartBookmarker();
  } catch (...) {
    LogException("e071");
  }
  // Also after a failed start: the window must not stay covered.
  if (splash_) {
    emit splashClosing();
    splash_.reset();
  }
  // The panes' sizes once the window has its own, then the first page.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Sizing needs the window's final dimensions. PlaceFromSettings may have queued a
        // showMaximized before this call was queued, so that one runs first and the panes are
        // measured in the maximized window.
        PlaceSizes();
        FirstPage();
      },
      Qt::QueuedConnection);
}

void TZQUIMain::ShowFolderInfo() {
  TCat* cat = nullptr;
  // Without a current folder the panel keeps what it showed.
  if (!side_ || !side_->BFrame().tree().GetCurCat(cat) || !cat) return;
  lblCatInfo_->setText(Q(cat->FullCategory(u" - ")));
  // Made at the first folder shown while a base is open. Before that, or when the folder's icon
  // gives no picture, the style's folder icon is used.
  if (!cat_icons_ && conn && conn->BaseKeeper && conn->BaseKeeper->HasBase())
    cat_icons_ = std::make_unique<TIconImages>(*conn->BaseKeeper->icons());
  QPixmap picture = cat_icons_ ? cat_icons_->Icon(cat->IcoIndex) : QPixmap();
  const int side = TitleIconSide(cat->IcoIndex);
  if (picture.isNull()) picture = style()->standardIcon(QStyle::SP_DirIcon).pixmap(side, side);
  imgCatIco_->setPixmap(picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  imgCatIco_->show();
}

void TZQUIMain::ReReadBaseBefore() {
  // The pictures were taken from the icons of the base about to be read again; the next
  // ShowFolderInfo makes the cache anew.
  cat_icons_.reset();
}

void TZQUIMain::Search() {
  const QString text = edSearch_->text().trimmed();
  // A blank search goes nowhere and is not added to the history.
  if (text.isEmpty()) return;
  // Its Enter is not also the tree's.
  if (conn && conn->ConnClients) conn->ConnClients->SetIgnoreEnter();
  if (HSearchList) {
    HSearchList->AddItem(text.toStdU16String());
    // The box is given the changed history at once, so the new words are among its suggestions
    // without a restart.
    edSearch_->SetAcHistory(*HSearchList);
  }
  const QUrl url(QString::fromLatin1(kWebSearch) + text);
  wbmain->tab().Navigate(url.toString(QUrl::FullyEncoded).toStdString(), 0);
}

void TZQUIMain::BuildCitationPanel() {
  panel_ = new TPanelForm(pnlHBand_);
  pnlHBand_->layout()->addWidget(panel_);
  panel_->AfterCreate(ie_);
  // Without settings the panel is shown. The second argument is false because this applies the
  // stored choice and must not write it back. panel_ has to be set by now, as ShowCitationPanel
  // does nothing without it.
  ShowCitationPanel(!conn || !conn->sets || conn->sets->GetBool(TAppSets::kUIShowHP), false);
}

platform::WindowHandle TZQUIMain::SplashHandle() {
  return splash_ ? splash_->handle() : 0;
}

platform::WindowHandle TZQUIMain::DialogOwner() const {
  return conn && conn->ConnIE ? conn->ConnIE->phwnd() : 0;
}

bool TZQUIMain::IsHBandVisible() {
  // Asks for the area's own state, so the answer does not depend on whether the whole window is
  // shown at that moment.
  return panel_ && !pnlHBand_->isHidden();
}

void TZQUIMain::ShowCitationPanel(bool show, bool remember) {
  if (!panel_) return;
  pnlHBand_->setVisible(show);
  // The band's own remembered state is zqweb's; this window keeps its own.
  panel_->WillOff = true;
  panel_->SetHided(!show);
  panel_->WillOff = false;
  // Stored only for a choice made by the user or asked for by the library, not when the window
  // applies its own settings.
  if (remember && conn && conn->sets) conn->sets->SetBool(TAppSets::kUIShowHP, show);
  RefreshMenus();
}

// The left pane's width and the citation panel's height as they were left.
void TZQUIMain::PlaceSizes() {
  if (!conn || !conn->sets) return;
  TSettings& sets = *conn->sets;
  // The stored width counts only above the minimum: with 0 stored, the pane gets 125.
  const int pane = std::max(sets.GetInt(TAppSets::kVS), kMinPaneWidth);
  // With a splitter 800 wide, a pane of 125 and a handle of 5, the browser's side gets 670. The
  // lower bound of 1 matters in a very narrow window, because QSplitter hides a widget given the
  // size 0.
  split_->setSizes({pane, std::max(1, split_->width() - pane - split_->handleWidth())});
  // The largest of the stored height, the fixed minimum and what the panel itself needs. A stored
  // 60 with a panel that needs 110 gives 110.
  const int panel = std::max({sets.GetInt(TAppSets::kHS), kMinPanelHeight,
                              panel_ ? panel_->minimumSizeHint().height() : 0});
  splTB_->setSizes({std::max(1, splTB_->height() - panel - splTB_->handleWidth()), panel});
}

void TZQUIMain::StartBookmarker() {
  // Long menu levels go on in a ">>" sub-menu: as many entries as the
  // screen has room for, measured here, on the window's thread.
  int item_height = 0;
  // The last entry of the home page menu serves as the measure for the others. The height stays 0
  // when the menu is missing or empty, and MenuItemsPerColumn is then given that 0.
  if (QMenu* menu = menus_->Menu("submBrHomePage"); menu && !menu->actions().isEmpty())
    item_height = menu->actionGeometry(menu->actions().constLast()).height();
  const QScreen* shown_on = screen() ? screen() : QGuiApplication::primaryScreen();
  const int per_column = sorvane::mainwindow::MenuItemsPerColumn(
      shown_on ? shown_on->availableGeometry().height() : 0, item_height);
  // The thread gets its numbers and the home folder as copies and touches no widget; it uses the
  // window only as the target of the queued call.
  bookmarker_ = std::thread([this, per_column, home = platform::HomeFolder()] {
    // An exception leaving a thread's function ends the process, so both kinds are caught and
    // logged. The window then simply goes without the bookmark menus.
    try {
      // Held by a shared pointer because the thread's function may have returned before the queued
      // call uses the tree.
      auto root = std::make_shared<TBookmarkNode>(sorvane::mainwindow::SplitBookmarkMenus(
          sorvane::mainwindow::ReadOtherBrowsersBookmarks(home), per_column));
      // Handed over on the window's thread; the window joins this thread
      // before it goes, so it is there when this is posted.
      QMetaObject::invokeMethod(
          this, [this, root] { SetBookmarks(*root); }, Qt::QueuedConnection);
    } catch (const std::exception& error) {
      LogException(error, "e073");
    } catch (...) {
      LogException("e073");
    }
  });
}

void TZQUIMain::PlaceFromSettings() {
  if (!conn || !conn->sets) return;
  TSettings& sets = *conn->sets;
  const TRect stored{sets.GetInt(TAppSets::kUIWX), sets.GetInt(TAppSets::kUIWY),
                     sets.GetInt(TAppSets::kUIWW), sets.GetInt(TAppSets::kUIWH)};
  const TRect placed = PlaceWindow(stored, Screens());
  // Set even when the window is then maximized: this is the size it returns to, and the one
  // StoreOnClose reads back as the normal geometry.
  setGeometry(placed.x, placed.y, placed.width, placed.height);
  statusBar()->setVisible(sets.GetBool(TAppSets::kUIShowSB));
  barBrowser_->setVisible(sets.GetBool(TAppSets::kUIShowIB));
  barStandard_->setVisible(sets.GetBool(TAppSets::kUIShowStB));
  // Queued because this runs inside the window's first show event; maximizing waits until that
  // show is done.
  if (sets.GetBool(TAppSets::kUIWM))
    QMetaObject::invokeMethod(
        this, [this] { showMaximized(); }, Qt::QueuedConnection);
}

void TZQUIMain::FirstPage() {
  // Called from the event loop, which exceptions must not pass through, so a page that cannot be
  // opened is logged and the window stays usable.
  try {
    // An address given at the start comes before the remembered place, and the home page is the
    // fallback when OpenLastPlace returns false.
    if (!start_.isEmpty()) {
      SetAddress(start_);
      GoToAddress();
      return;
    }
    if (conn && conn->sets && conn->sets->GetBool(TAppSets::kUIRememberLast) && OpenLastPlace())
      return;
    HomePage();
  } catch (...) {
    LogException("e071");
  }
}

// The last page: an address, or a stored folder or page of the base; false
// when there is none or the base no longer has it.
bool TZQUIMain::OpenLastPlace() {
  // Uses conn and its settings without a test; FirstPage has checked both before it calls this.
  TSettings& sets = *conn->sets;
  // A stored address decides alone, and the folder and page numbers count only when it is empty.
  // StoreOnClose keeps to this by filling one form and clearing the other.
  const std::u16string last = sets.GetStr(TAppSets::kUILastURL);
  if (!last.empty()) {
    SetAddress(Q(last));
    GoToAddress();
    return true;
  }
  const int32_t cat_id = sets.GetInt(TAppSets::kUILastCat);
  TCatList* base = nullptr;
  if (cat_id == 0 || !conn->BaseKeeper || !conn->BaseKeeper->GetBase(base) || !base) return false;
  TCat* cat = base->FindCat(cat_id);
  if (!cat) return false;
  const int32_t page = sets.GetInt(TAppSets::kUILastPage);
  // Page 0 stands for the folder itself, as StoreOnClose writes it when a folder was shown.
  if (page == 0) {
    conn->ConnClients->ShowCat(cat, ViewCatType::vcNav, false);
    return true;
  }
  // The folder is filled before it is searched. A page no longer there is not found, and the false
  // returned sends FirstPage to the home page.
  conn->BaseKeeper->FillCat(cat);
  TItem* item = nullptr;
  if (!cat->FindItem(TItemId::Create(cat_id, page), item) || !item) return false;
  SetAddress(Q(item->ZQURL()));
  GoToAddress();
  return true;
}

void TZQUIMain::HomePage() {
  // The first of three that gives an address is taken: the stored start page, the folder set as
  // home if the base still has it, then about:blank.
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
  // Taking the focus off the line lets the urlChanged handler write the address the browser really
  // went to.
  if (AddrLine->hasFocus()) wbmain->setFocus();
  // fromUserInput completes what was typed, for instance a host name without a scheme. The result
  // is fully encoded before it becomes a plain byte string.
  wbmain->tab().Navigate(QUrl::fromUserInput(text).toString(QUrl::FullyEncoded).toStdString(), 0);
}

void TZQUIMain::BeforeNavigate(const QUrl& url) {
  // Blank and other about pages are not worth offering again and stay out of the list.
  if (url.isEmpty() || url.scheme() == QStringLiteral("about")) return;
  // The list is read from the registry for each navigation instead of being kept here, so
  // additions made elsewhere in the meantime are not overwritten by an old copy.
  std::vector<std::u16string> list = ReadTypedAddresses();
  PushTypedAddress(list, url.toString().toStdU16String());
  WriteTypedAddresses(list);
  // Clearing the combo box also empties its edit line, so the text is saved first and put back at
  // the end. With the signals blocked, listeners do not see these passing changes.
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
    // The default tells a missing value from an empty one: a missing number ends the list, while
    // an empty value is skipped and reading goes on. With url1 filled, url2 empty and url3 filled,
    // the list gets two entries; without a url4 it ends there.
    const std::u16string value = RegReadStr(HKEY_CURRENT_USER, kTypedUrls, name, u"\x01");
    if (value == u"\x01") break;
    if (!value.empty()) list.push_back(value);
  }
  return list;
}

void TZQUIMain::WriteTypedAddresses(const std::vector<std::u16string>& list) const {
  // list[0] becomes url1, and the numbers run on without a gap, because ReadTypedAddresses stops
  // at the first one missing.
  for (size_t i = 0; i < list.size(); ++i)
    RegWriteStr(HKEY_CURRENT_USER, kTypedUrls, u"url" + IntToStr(static_cast<int64_t>(i + 1)),
                list[i]);
}

void TZQUIMain::TitleChanged(const QString& title) {
  // Kept because ChangeLang has to build the caption again in the new language, and PrintPage uses
  // it as the document's name.
  LastTitle = title;
  setWindowTitle(Q(MainCaption(title.toStdU16String(), InterfaceString(132))));
}

// The engine's range of zoom factors: 25% to 500%.
void TZQUIMain::Zoom(int direction) {
  const int current = static_cast<int>(std::lround(wbmain->ZoomFactor() * 100));
  const int zoom = ClampZoom(KeyZoom(current, direction), 25, 500);
  // At the end of the range the clamped value equals the current one, so a further step up at 500
  // leaves the browser alone.
  if (zoom != current) wbmain->SetZoomFactor(zoom / 100.0);
}

// Works as Zoom does, within the same limits, but takes its steps from WheelZoom.
void TZQUIMain::WheelZoomBy(int direction) {
  const int current = static_cast<int>(std::lround(wbmain->ZoomFactor() * 100));
  const int zoom = ClampZoom(WheelZoom(current, direction), 25, 500);
  if (zoom != current) wbmain->SetZoomFactor(zoom / 100.0);
}

bool TZQUIMain::eventFilter(QObject* watched, QEvent* event) {
  // F8 let go anywhere in the window takes the focus to the tree; in the
  // tree itself F8 is the tree's own key.
  if (event->type() == QEvent::KeyRelease && watched->isWidgetType() && side_) {
    // This filter sits on the application and sees the events of its other windows too, so each
    // branch tests the event's type and the receiver before it casts or acts. What it does not
    // take goes to the base class.
    const auto* key = static_cast<QKeyEvent*>(event);
    QWidget* tree = side_->BFrame().view();
    // A key held down can send repeated releases, which are passed over. The test of the window
    // leaves F8 in dialogs and in the help window alone.
    if (key->key() == Qt::Key_F8 && !key->isAutoRepeat() &&
        static_cast<QWidget*>(watched)->window() == this && !tree->hasFocus()) {
      side_->BFrame().FocusTree();
      return true;
    }
  }
  if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y();
    // A purely horizontal turn has a delta of 0 and is passed on. The wheel event goes to a widget
    // inside the hosted browser, hence the question whether wbmain is its ancestor.
    if ((wheel->modifiers() & Qt::ControlModifier) && delta != 0 &&
        wbmain->isAncestorOf(static_cast<QWidget*>(watched))) {
      // One step for each event, whatever its size: deltas of 120 and 240 both zoom once.
      // Returning true keeps the page from scrolling on the same turn.
      WheelZoomBy(delta > 0 ? 1 : -1);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TZQUIMain::UpdateButtons() {
  if (menus_) RefreshMenus();
}

void TZQUIMain::ChangeLang() {
  // The captions go into design_, not into the menus' model, which the refresh on the next line
  // overwrites with a copy of the design. The window's caption holds an interface text too, so it
  // is built again last.
  ApplyLanguage(design_, [](int32_t id) { return InterfaceString(id); });
  RefreshMenus();
  TitleChanged(LastTitle);
}

void TZQUIMain::ChangeAuto() {
  RefreshMenus();
}

void TZQUIMain::SetBookmarks(const TBookmarkNode& root) {
  menus_->InsertBookmarks(BookmarkMenus(root));
}

// The handlers there are; entries of the others stay disabled.
bool TZQUIMain::CanRun(const TMainEntry& entry) const {
  const std::string_view command = entry.command;
  // One command serves several entries told apart by their names; the three listed are those
  // ToggleDisplay knows, and the others stay disabled.
  if (command == "browser.Display")
    return entry.name == "itemBrImages" || entry.name == "itemBrSounds" ||
           entry.name == "itemBrScripts";
  // A new browser command must be added both here and in RunBrowserEntry. Handled only there, its
  // entry would stay disabled.
  if (command.starts_with("browser."))
    return command == "browser.Back" || command == "browser.Forward" || command == "browser.Stop" ||
           command == "browser.Refresh" || command == "browser.Home" ||
           command == "browser.ZoomIn" || command == "browser.ZoomOut" ||
           command == "browser.Zoom" || command == "browser.PageSetup" ||
           command == "browser.Print" || command == "browser.PrintPreview" ||
           command == "browser.Find";
  // Only the citation panel's entry depends on something that may be absent. The other window
  // commands count as handled, so each one in the design needs its branch in RunWindowEntry.
  if (command.starts_with("window.")) return command != "window.CitationPanel" || panel_;
  // RunSideEntry uses side_ without testing it and relies on these entries being disabled while
  // there is no tree.
  if (command.starts_with("side."))
    return side_ && (command == "side.NewCat" || command == "side.Rename" ||
                     command == "side.Search" || command == "side.ClearFinds" ||
                     command == "side.Remove" || command == "side.JumpToCurrentItem");
  return ConnCanRun(conn, entry);
}

void TZQUIMain::RunEntry(const TMainEntry& entry) {
  // The runners are called from a menu's or button's signal, and an exception must not travel
  // through Qt's event loop.
  try {
    const std::string_view command = entry.command;
    if (command.starts_with("browser."))
      RunBrowserEntry(entry);
    else if (command.starts_with("window."))
      RunWindowEntry(entry);
    else if (command.starts_with("side."))
      RunSideEntry(entry);
    else
      RunConnEntry(entry);
  } catch (...) {
    LogException("e072");
  }
  // Also done after a failure, since the handler may have changed part of the state before it
  // threw.
  RefreshMenus();
}

void TZQUIMain::RunBrowserEntry(const TMainEntry& entry) {
  const std::string& command = entry.command;
  if (command == "browser.Back") wbmain->Go(-1);
  if (command == "browser.Forward") wbmain->Go(1);
  if (command == "browser.Stop") wbmain->Stop();
  if (command == "browser.Refresh") wbmain->Reload();
  if (command == "browser.Home") HomePage();
  if (command == "browser.ZoomIn") Zoom(1);
  if (command == "browser.ZoomOut") Zoom(-1);
  // The tag holds the percentage: 150 becomes a factor of 1.5. Dividing by 100.0 and not by 100
  // keeps the fraction.
  if (command == "browser.Zoom") wbmain->SetZoomFactor(entry.tag / 100.0);
  if (command == "browser.Display") ToggleDisplay(entry.name);
  if (command == "browser.Find") ShowFind();
  if (command == "browser.Print") PrintPage();
  if (command == "browser.PrintPreview") PreviewPage();
  if (command == "browser.PageSetup") {
    // The printer is made at first use and then kept, so the layout chosen here also holds for
    // printing and the preview.
    if (!printer_) printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QPageSetupDialog dialog(printer_.get(), this);
    dialog.exec();
  }
}

void TZQUIMain::PrintPage() {
  if (!printer_) printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dialog(printer_.get(), this);
  dialog.setObjectName(QStringLiteral("dlgPrint"));
  if (dialog.exec() != QDialog::Accepted) return;
  printer_->setDocName(LastTitle);
  // Captures nothing, because the engine may report the end of the printing after PrintPage has
  // returned.
  const auto printed = [](bool ok) {
    if (!ok) LogTextA("main window: the page did not print");
  };
  // The file printer gets the engine's own PDF in the chosen layout: its
  // text stays text, where a printer is given the pages as pictures.
  if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty())
    wbmain->PrintToPdf(printer_->outputFileName(), printer_->pageLayout(), printer_->pageRanges(),
                       printed);
  else
    wbmain->Print(printer_, printed);
}

void TZQUIMain::PreviewPage() {
  if (!printer_) printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
  QPrintPreviewDialog dialog(printer_.get(), this);
  dialog.setObjectName(QStringLiteral("dlgPrintPreview"));
  // The preview draws as it asks: the engine's pages are waited for here.
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
    // The engine may answer after the wait gave up (it never answers a
    // print asked while another runs): the answer holds the loop weakly.
    auto wait = std::make_shared<QEventLoop>();
    // Records the answer beside the loop, because quit() on a loop not yet running has no effect:
    // an answer given before exec() would otherwise cost the full wait. It is shared since a late
    // answer may still write to it after this handler has ended.
    auto done = std::make_shared<bool>(false);
    // The preview's printer is the dialog's, not ours to keep.
    wbmain->Print(std::shared_ptr<QPrinter>(std::shared_ptr<QPrinter>(), printer),
                  [loop = std::weak_ptr<QEventLoop>(wait), done](bool) {
                    *done = true;
                    if (auto running = loop.lock()) running->quit();
                  });
    if (*done) return;
    // The loop is the timer's context object, so when the loop is destroyed after an early answer,
    // the pending timeout goes with it.
    QTimer::singleShot(kPrintWait, wait.get(), &QEventLoop::quit);
    wait->exec();
    // Still false here means that something other than the answer, such as the timeout, ended the
    // loop.
    if (!*done) LogTextA("main window: the engine drew no pages for the preview");
  });
  dialog.exec();
}

void TZQUIMain::ShowFind() {
  // A second request while the dialog is open does nothing.
  if (find_ && find_->isVisible()) return;
  if (!find_) find_ = new TPageFindDialog(*wbmain, this);
  find_->show();
  find_->raise();
  find_->activateWindow();
}

void TZQUIMain::ReadDisplay() {
  if (conn && conn->sets) {
    pictures_ = conn->sets->GetBool(TAppSets::kAImages);
    sounds_ = conn->sets->GetBool(TAppSets::kASounds);
    scripts_ = conn->sets->GetBool(TAppSets::kAScripts);
  }
  // The order is pictures, scripts, sounds, unlike the order of the lines above. All three are
  // bool, so the compiler would not notice two of them swapped. Without settings the members'
  // present values are passed.
  wbmain->SetDisplay(pictures_, scripts_, sounds_);
}

void TZQUIMain::ToggleDisplay(const std::string& name) {
  bool* on = name == "itemBrImages"    ? &pictures_
             : name == "itemBrSounds"  ? &sounds_
             : name == "itemBrScripts" ? &scripts_
                                       : nullptr;
  // A name that is none of the three changes nothing. The choice of the settings key below relies
  // on this: what is neither pictures nor sounds must be scripts.
  if (!on) return;
  *on = !*on;
  wbmain->SetDisplay(pictures_, scripts_, sounds_);
  if (conn && conn->sets)
    conn->sets->SetBool(name == "itemBrImages"   ? TAppSets::kAImages
                        : name == "itemBrSounds" ? TAppSets::kASounds
                                                 : TAppSets::kAScripts,
                        *on);
  // Pictures turned on show at once: the page is loaded again.
  if (on == &pictures_ && pictures_) wbmain->Reload();
}

void TZQUIMain::RunWindowEntry(const TMainEntry& entry) {
  const std::string& command = entry.command;
  if (command == "window.Exit") close();
  if (command == "window.StatusBar") {
    statusBar()->setVisible(!statusBar()->isVisible());
    if (conn && conn->sets) conn->sets->SetBool(TAppSets::kUIShowSB, statusBar()->isVisible());
  }
  if (command == "window.StandardBar") ToggleBar(barStandard_, TAppSets::kUIShowStB);
  if (command == "window.BrowserBar") ToggleBar(barBrowser_, TAppSets::kUIShowIB);
  if (command == "window.Customize") CustomizeBars();
  if (command == "window.Maximize") MaximizeBrowser(!maximized_);
  if (command == "window.CitationPanel") ShowCitationPanel(!IsHBandVisible(), true);
  // Only turns the setting round; StoreOnClose reads it to decide whether to record the place, and
  // FirstPage whether to open it.
  if (command == "window.RememberLast" && conn && conn->sets)
    conn->sets->SetBool(TAppSets::kUIRememberLast, !conn->sets->GetBool(TAppSets::kUIRememberLast));
  // HomePage takes this address before the home folder, so setting it overrides a folder chosen
  // there earlier.
  if (command == "window.SetAsHomePage" && conn && conn->sets)
    conn->sets->SetStr(TAppSets::kStartPage,
                       wbmain->Url().toString(QUrl::FullyEncoded).toStdU16String());
  if (command == "window.OpenFile") {
    // The same picker as every other file choice: a click on Open past the
    // name's suggestions opens, and an app container gets the server's.
    std::u16string file;
    if (SelectFile(this, 0, conn, nullptr, file, false,
                   u"HTML Files|*.htm;*.html;*.phtml;*.shtml|All Files|*", u"")) {
      // The path is turned into a file address first, so GoToAddress gets a complete one and does
      // not have to guess what a bare path means.
      SetAddress(QUrl::fromLocalFile(QString::fromStdU16String(file)).toString());
      GoToAddress();
    }
  }
  if (command == "window.Bookmark" && !entry.url.empty()) {
    SetAddress(Q(entry.url));
    GoToAddress();
  }
}

void TZQUIMain::ToggleBar(QToolBar* bar, TAppSets key) {
  if (!bar) return;
  // A hidden bar is shown and a shown one hidden. The state stored on the next line is read after
  // the change, and the entry's tick follows from the refresh at the end of RunEntry.
  bar->setVisible(bar->isHidden());
  if (conn && conn->sets) conn->sets->SetBool(key, !bar->isHidden());
}

// The browser alone in the window: the menu bar, the standard buttons, the
// title panel, the tree and the citation panel go; the browser's own bar
// stays.
void TZQUIMain::MaximizeBrowser(bool on) {
  // Without this, a second call with true would record the parts already hidden as not visible,
  // and leaving the mode would not bring them back.
  if (on == maximized_) return;
  maximized_ = on;
  if (on) {
    side_was_visible_ = side_ && !side_->isHidden();
    panel_was_visible_ = !pnlHBand_->isHidden();
    // Kept on the bar itself, while the tree's and the panel's states are in members. A part the
    // user had already hidden before stays hidden when the mode ends.
    barStandard_->setProperty("wasVisible", !barStandard_->isHidden());
    barStandard_->hide();
    menuBar()->hide();
    PanelTitle_->hide();
    if (side_) side_->hide();
    pnlHBand_->hide();
  } else {
    menuBar()->show();
    if (barStandard_->property("wasVisible").toBool()) barStandard_->show();
    PanelTitle_->show();
    if (side_ && side_was_visible_) side_->show();
    if (panel_ && panel_was_visible_) pnlHBand_->show();
  }
}

void TZQUIMain::RunSideEntry(const TMainEntry& entry) {
  TSideTree& tree = side_->BFrame().tree();
  if (entry.command == "side.NewCat") tree.NewCatClick();
  if (entry.command == "side.Rename") tree.RenameClick();
  if (entry.command == "side.Search") tree.SearchClick();
  if (entry.command == "side.ClearFinds") tree.ClearFindsClick();
  if (entry.command == "side.Remove") tree.RemoveClick();
  // The search result's item chosen in its own folder.
  if (entry.command == "side.JumpToCurrentItem" && conn && conn->actions)
    conn->actions->Run(TActionKind::JumpToCurrentItem, {});
}

void TZQUIMain::RunConnEntry(const TMainEntry& entry) {
  RunConnAction(conn, entry);
}

void TZQUIMain::StoreOnClose() {
  if (!conn || !conn->sets) return;
  // Brings the hidden parts back first, so that the widths and heights stored below are those of
  // the full layout.
  MaximizeBrowser(false);
  TSettings& sets = *conn->sets;
  // For a maximized window the normal geometry is the size it returns to; the present geometry
  // stands in when there is no valid one. kUIWM records the maximized state separately.
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  // Holds the writes back until UnpauseSetsAndWait lets them go together at the end.
  sets.PauseSets();
  sets.SetInt(TAppSets::kUIWX, normal.x());
  sets.SetInt(TAppSets::kUIWY, normal.y());
  sets.SetInt(TAppSets::kUIWW, normal.width());
  sets.SetInt(TAppSets::kUIWH, normal.height());
  sets.SetBool(TAppSets::kUIWM, isMaximized());
  // The left pane's width as it shows (the tree frame is narrower).
  if (side_ && !side_->isHidden()) sets.SetInt(TAppSets::kVS, side_->width());
  // A hidden panel stores nothing, so the height it had when last seen is kept; the tree's width
  // above is treated the same way.
  if (IsHBandVisible()) sets.SetInt(TAppSets::kHS, pnlHBand_->height());
  if (sets.GetBool(TAppSets::kUIRememberLast)) {
    // A stored folder or page shown is remembered as that, else the address.
    int32_t cat = 0;
    TItemId item;
    bool is_cat = false;
    // Folder 12 on show is stored as folder 12 with page 0, and page 7 in it as folder 12 with
    // page 7, both with an empty address. When no stored folder is on show, the address line's
    // text is stored and both numbers are set to 0.
    if (conn->ConnIE && conn->ConnIE->GetViewedItem(cat, item, is_cat) && cat != 0) {
      sets.SetStr(TAppSets::kUILastURL, u"");
      sets.SetInt(TAppSets::kUILastCat, cat);
      sets.SetInt(TAppSets::kUILastPage, is_cat ? 0 : item.id);
    } else {
      sets.SetStr(TAppSets::kUILastURL, AddrLine->currentText().toStdU16String());
      sets.SetInt(TAppSets::kUILastCat, 0);
      sets.SetInt(TAppSets::kUILastPage, 0);
    }
  }
  // The process ends soon after the window closed: the state goes before.
  if (!sets.UnpauseSetsAndWait()) LogTextA("the window state was not stored on close");
}

void TZQUIMain::closeEvent(QCloseEvent* event) {
  // The process ends with this window: a closing window starts no server.
  ForbidServerStart();
  // A state that cannot be stored must not keep the window open: the failure is logged, and the
  // base handler and the closed signal still follow.
  try {
    StoreOnClose();
  } catch (...) {
    LogException("e070");
  }
  QMainWindow::closeEvent(event);
  emit closed();
}

}  // namespace sorvane::client
