/*
 * Builds the options dialog and runs it from opening to OK. The constructor makes one sheet per
 * kSheets entry and one page object per sheet. SetExternalData() then fills the TOptionsCommon
 * that the pages share; it has to run before the dialog is shown, because FormShow() makes the
 * pages load. OK saves the pages one after another inside one pause of the settings and closes the
 * dialog, while Cancel calls no page's Save(). The registered launcher turns string arguments into
 * a call of ExecOptionsDlg().
 */
#include "client/dialogs/options_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <string>

#include "client/core/conn.h"
#include "client/core/help_topics.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/message_form.h"
#include "client/dialogs/options_cit_styles.h"
#include "client/dialogs/options_list_pages.h"
#include "client/dialogs/options_rules.h"
#include "client/dialogs/options_settings_pages.h"
#include "common/logger.h"
#include "common/system_functions.h"

namespace sorvane::client {
namespace {

// The sheets in tab order: name, caption and help context.
struct TSheet {
  const char* name;
  const char* caption;
  int32_t help;
};
// A page without a help context of its own (0) has the dialog's.
constexpr TSheet kSheets[] = {{"tsGeneral", "General", kHelpOptGeneral},
                              {"tsCollections", "Collections", 0},
                              {"tbUserInterface", "User Interface", kHelpOptInterface},
                              {"tsSave", "Save", kHelpOptSave},
                              {"tsAutoSave", "AutoSave", kHelpOptAutoSave},
                              {"tbIntegration", "Integration", kHelpOptIntegration},
                              {"tsCHM", "CHM", 0},
                              {"tbSorvaneBrowser", "Sorvane Browser", 0},
                              {"tsThumbnails", "Thumbnails", 0},
                              {"tsFavFolders", "Quick Folders", 0},
                              {"tsScripts", "Plugins", kHelpOptPlugins},
                              {"tbPageIcons", "Page Icons", kHelpOptPageIcons},
                              {"tsCitStyles", "Citation Styles", kHelpOptCitStyles}};

// These values index kSheets and sheets_ alike, so the enum and the table must keep the same
// order: kScripts is 10, and entry 10 is "tsScripts" with the caption "Plugins". A sheet inserted
// in one has to go to the same place in the other, and it shifts the page numbers that callers
// pass as tab.
enum TSheetIndex {
  kGeneral,
  kCollections,
  kUserInterface,
  kSave,
  kAutoSave,
  kIntegration,
  kCHM,
  kSorvaneBrowser,
  kThumbnails,
  kFavFolders,
  kScripts,
  kPageIcons,
  kCitStyles
};

// Sends the collected batch however the pages ended.
class TUnpauseOnExit {
 public:
  // Null settings are allowed; both ends then do nothing.
  explicit TUnpauseOnExit(TSettings* sets) : sets_(sets) {
    if (sets_) sets_->PauseSets();
  }
  ~TUnpauseOnExit() {
    if (sets_) sets_->UnpauseSets();
  }
  // A copy would unpause the same settings a second time.
  TUnpauseOnExit(const TUnpauseOnExit&) = delete;
  TUnpauseOnExit& operator=(const TUnpauseOnExit&) = delete;

 private:
  TSettings* sets_;
};

}  // namespace

TOptionsDlg::TOptionsDlg() {
  setObjectName("OptionsDlg");
  setWindowTitle("Varnholt Sorvane Options");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  resize(680, 560);
  OptionsCommon = std::make_unique<TOptionsCommon>(this);

  auto* column = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setUsesScrollButtons(true);
  column->addWidget(PageControl1, 1);
  for (const TSheet& sheet : kSheets) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(sheet.name));
    PageControl1->addTab(page, QString::fromLatin1(sheet.caption));
    sheets_.push_back(page);
  }

  auto* buttons = new QHBoxLayout;
  cbWriteLog = new QCheckBox("Write log file", this);
  cbWriteLog->setObjectName("cbWriteLog");
  cbWriteLog->hide();
  btnShowLog = AddButton(this, "btnShowLog", "Show Log");
  btnShowLog->hide();
  btnOk = AddButton(this, "btnOk", "OK");
  btnOk->setDefault(true);
  btnCancel = AddButton(this, "btnCancel", "Cancel");
  btnHelp = AddButton(this, "btnHelp", "&Help");
  buttons->addWidget(cbWriteLog);
  buttons->addWidget(btnShowLog);
  buttons->addStretch(1);
  for (QPushButton* button : {btnOk, btnCancel, btnHelp}) {
    button->setMinimumWidth(84);
    buttons->addWidget(button);
  }
  column->addLayout(buttons);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnShowLog, &QPushButton::clicked, this, [this] { btnShowLogClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { FormHelp(); });

  // The page objects in their creation order (the browser page last).
  auto add = [this](std::unique_ptr<TOptionsTab> page) {
    // These members are set only after the page's constructor has run, so a page can use
    // OptionsCommon and form from AfterCreate() on, but not while it builds its controls.
    page->OptionsCommon = OptionsCommon.get();
    page->form = this;
    page->AfterCreate();
    TabWorkers_.push_back(std::move(page));
  };
  add(std::make_unique<TOptionsGeneral>(sheets_[kGeneral]));
  add(std::make_unique<TOptionsCollections>(sheets_[kCollections]));
  add(std::make_unique<TOptionsUserInterface>(sheets_[kUserInterface]));
  add(std::make_unique<TOptionsSave>(sheets_[kSave]));
  add(std::make_unique<TOptionsAutoSave>(sheets_[kAutoSave]));
  add(std::make_unique<TOptionsIntegration>(sheets_[kIntegration]));
  add(std::make_unique<TOptionsCHM>(sheets_[kCHM]));
  add(std::make_unique<TOptionsThumbnails>(sheets_[kThumbnails]));
  add(std::make_unique<TOptionsFavFolders>(sheets_[kFavFolders]));
  add(std::make_unique<TOptionsScripts>(sheets_[kScripts]));
  add(std::make_unique<TOptionsPageIcons>(sheets_[kPageIcons]));
  add(NewOptionsCitStyles(sheets_[kCitStyles]));
  add(std::make_unique<TOptionsSorvaneBrowser>(sheets_[kSorvaneBrowser]));
}

TOptionsDlg::~TOptionsDlg() {
  // The pages go before the controls they hold.
  TabWorkers_.clear();
}

void TOptionsDlg::SetExternalData(TConn* conn, int tab, bool NoBase) {
  TOptionsCommon& common = *OptionsCommon;
  common.conn = conn;
  common.ZQSrv = conn ? conn->ZQSrv : nullptr;
  common.sets = conn ? conn->sets : nullptr;
  common.tab = tab;
  common.NoBase = NoBase;
  // GetBase() fills cats. The chain stops at the first failing test, so with NoBase the base
  // keeper is not asked at all. IsBase and cats are kept in agreement: without a base cats is
  // null, whatever GetBase() may have put there.
  common.cats = nullptr;
  common.IsBase = !NoBase && conn && conn->BaseKeeper && conn->BaseKeeper->GetBase(common.cats);
  if (!common.IsBase) common.cats = nullptr;
}

void TOptionsDlg::FormShow() {
  // Each page gets BeforeShow() before its state is tested and its data loaded. Show() can itself
  // disable the page, as the citation styles page does without a base; btnOkClick() then passes
  // over it.
  for (const auto& page : TabWorkers_) {
    page->BeforeShow();
    if (!page->Disabled()) page->Show();
  }
  // Ctrl held while the dialog opens offers the log.
  if (QApplication::queryKeyboardModifiers() & Qt::ControlModifier) {
    TSettings* sets = OptionsCommon->sets;
    cbWriteLog->setChecked(sets && sets->GetBool(TAppSets::kLogOn));
    cbWriteLog->setVisible(true);
    btnShowLog->setVisible(true);
  }
  // tab counts the sheets as built, not the tabs still present, so it is resolved through sheets_
  // and not used as a tab index. indexOf() gives -1 for a sheet that is no longer in the tab
  // widget. In that case, and for a number out of range such as -1 or 13, the first tab opens.
  const int tab = OptionsCommon->tab;
  if (tab >= 0 && tab < static_cast<int>(sheets_.size()) &&
      PageControl1->indexOf(sheets_[tab]) >= 0)
    PageControl1->setCurrentWidget(sheets_[tab]);
  else
    PageControl1->setCurrentIndex(0);
}

void TOptionsDlg::ChangeLang() {
  TDlgForm::ChangeLang();
  for (const auto& page : TabWorkers_) page->ChangeLang();
}

void TOptionsDlg::btnOkClick() {
  std::vector<options_rules::TPageSave> saves;
  for (const auto& page : TabWorkers_) {
    if (page->Disabled()) continue;
    // The lambdas hold plain pointers; TabWorkers_ goes on owning the pages, and saves does not
    // outlive this function.
    TOptionsTab* one = page.get();
    saves.push_back({one->Caption().toStdU16String(), [one] { one->Save(); }});
  }
  // Declared outside the block because it is read after it. The block ends the pause before the
  // message box below, so the collected settings do not wait for the user to close it.
  std::vector<std::u16string> failed;
  {
    // Every page saves, also after one failed; the batch goes in any case.
    TUnpauseOnExit batch(OptionsCommon->sets);
    failed = options_rules::SaveEveryPage(saves);
    // The log switch is written only if FormShow() made the box visible; otherwise the stored
    // value is left alone.
    if (cbWriteLog->isVisible() && OptionsCommon->sets) {
      OptionsCommon->sets->SetBool(TAppSets::kLogOn, cbWriteLog->isChecked());
      if (cbWriteLog->isChecked()) StartLog();
    }
  }
  if (!failed.empty()) {
    ShowMessageDlgDefault(TMessageText(options_rules::SaveFailureText(failed)),
                          TMsgDlgType::mtWarning, MsgButtons({mbOK}), 0, 0, 0);
  }
  accept();
}

void TOptionsDlg::FormHelp() {
  int32_t context = kHelpWelcome;
  const int page = PageControl1 ? PageControl1->currentIndex() : -1;
  if (page >= 0 && page < static_cast<int>(std::size(kSheets)) && kSheets[page].help != 0)
    context = kSheets[page].help;
  ShowHelpContext(OptionsCommon ? OptionsCommon->conn : nullptr, context);
}

void TOptionsDlg::btnShowLogClick() {
  if (OptionsCommon->ZQSrv) OptionsCommon->ZQSrv->ShowExplorerRoot(u"logs/");
}

int ExecOptionsDlg(TConn* conn, int tab, bool NoBase) {
  if (!conn) return 0;
  // themes and owner are made before the dialog and so are destroyed after it; they cover its
  // whole life.
  TXPThemeOn themes;
  const platform::WindowHandle browser = conn->ConnIE ? conn->ConnIE->phwnd() : 0;
  TShowModalOn owner(GetDialogOwnerWnd(browser, Host().flags.IsOtherBrowserHost, nullptr));
  TOptionsDlg dialog;
  dialog.SetExternalData(conn, tab, NoBase);
  return ShowModalOverWindow(dialog, browser) == QDialog::Accepted ? 1 : 0;
}

void RegisterOptionsDlgLaunchers() {
  RegisterDialogLauncher(dialog_names::kOptions,
                         [](TConn* conn, const std::vector<std::string>& args) {
                           int tab = 0;
                           try {
                             // stoi() throws on text that does not start with a number or is too
                             // large for an int; such an argument opens the first page instead of
                             // failing the launch.
                             if (!args.empty()) tab = std::stoi(args[0]);
                           } catch (...) {
                             tab = 0;
                           }
                           const bool noBase = args.size() > 1 && args[1] == "1";
                           return ExecOptionsDlg(conn, tab, noBase);
                         });
  ConnDialogs().OptionsDlg = [](TConn& conn, int page, bool NoBase) {
    // The counterpart of the parsing above: page 12 without a base goes out as "12" and "1" and
    // comes back as tab 12 and noBase true.
    LaunchDialog(dialog_names::kOptions, &conn, {std::to_string(page), NoBase ? "1" : "0"});
  };
}

}  // namespace sorvane::client
