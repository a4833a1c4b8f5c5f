/*
 * Builds the About dialog and runs it modally over the browser window. The constructor lays out
 * fixed-size widgets and wires the buttons but leaves the version labels and both document tabs
 * empty; FormShow fills the version label and picks the tab, and ChangeLang loads the documents
 * once and sets the translated line. The documents come from a folder that can be replaced as long
 * as they have not been loaded. The web and mail buttons go through the connection's server, so
 * without one they do nothing.
 */
#include "client/dialogs/about_dlg.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>

#include "client/core/conn.h"
#include "client/core/help_topics.h"
#include "client/core/host_info.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/image_helpers.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "common/system_functions.h"

namespace sorvane::client {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// Created on first use and returned by reference, so the setter writes to the same string the
// reader sees. Empty means no override.
std::u16string& DocumentsOverride() {
  static std::u16string folder;
  return folder;
}

// A file that cannot be opened gives an empty string, so its tab is blank and no error is shown.
QString ReadDocument(const char16_t* name) {
  QFile file(Q(AboutDocumentsFolder() + name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

std::u16string AboutDocumentsFolder() {
  if (!DocumentsOverride().empty()) return DocumentsOverride();
  return SystemInfo().ModuleFolder + u"Docs/";
}

// File names are appended directly, so a missing final slash is added: "/tmp/docs" becomes
// "/tmp/docs/". An empty folder brings back the default.
void SetAboutDocumentsFolder(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  DocumentsOverride() = std::move(folder);
}

TdlgAbout::TdlgAbout(TConn* conn) : conn_(conn) {
  setObjectName("dlgAbout");
  setWindowTitle("About Varnholt Sorvane");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // The layout is absolute and relies on this size. The tabs start at 72, 8 below the 64-high
  // banner, and end at 298, 10 above the buttons; the tabs and the Help button share the right
  // edge, 8 + 464 = 388 + 84 = 472.
  setFixedSize(480, 346);
  const QImage icon = LibraryPicture(u"ICON", u"sorvane");
  setWindowIcon(QIcon(QPixmap::fromImage(icon)));

  auto* banner = new QLabel(this);
  banner->setObjectName("imgBanner");
  banner->setGeometry(0, 0, 480, 64);
  banner->setScaledContents(true);
  const QImage picture = LoadImageUrlToBitmap(
      u"res://" + SystemInfo().ModuleFolder + u"libsorvane.so/GIFS/banner", Qt::white);
  // Without the picture the banner area simply stays empty.
  if (!picture.isNull()) banner->setPixmap(QPixmap::fromImage(picture));

  pgAbout_ = new QTabWidget(this);
  pgAbout_->setObjectName("pgAbout");
  pgAbout_->setGeometry(8, 72, 464, 226);
  // Made without a parent because addTab below takes ownership, as it does for both text browsers;
  // its labels and buttons go with it.
  auto* general = new QWidget;
  general->setObjectName("tsGeneral");
  auto* imgIcon = new QLabel(general);
  imgIcon->setObjectName("imgIcon");
  imgIcon->setGeometry(16, 16, 32, 32);
  imgIcon->setPixmap(QPixmap::fromImage(icon));
  VerLabel_ = new QLabel(general);
  VerLabel_->setObjectName("VerLabel");
  VerLabel_->setGeometry(64, 16, 380, 20);
  QFont bold = VerLabel_->font();
  bold.setBold(true);
  VerLabel_->setFont(bold);
  VerLabel2_ = new QLabel(general);
  VerLabel2_->setObjectName("VerLabel2");
  VerLabel2_->setGeometry(64, 38, 380, 20);
  auto* lblDescr = new QLabel(
      "Varnholt Sorvane helps you to collect and organize the information you find on the "
      "Internet.",
      general);
  lblDescr->setObjectName("lblDescr");
  lblDescr->setWordWrap(true);
  lblDescr->setGeometry(64, 66, 380, 60);
  lblDescr->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* btnWebSite = new QPushButton("&Web site", general);
  btnWebSite->setObjectName("btnWebSite");
  btnWebSite->setGeometry(64, 136, 110, 28);
  auto* btnEMail = new QPushButton("&E-mail", general);
  btnEMail->setObjectName("btnEMail");
  btnEMail->setGeometry(184, 136, 110, 28);
  pgAbout_->addTab(general, "General");
  reNotes_ = new QTextBrowser;
  reNotes_->setObjectName("reNotes");
  // Clicking a link in the notes must not replace the page or open anything; the license tab is
  // set the same way.
  reNotes_->setOpenLinks(false);
  pgAbout_->addTab(reNotes_, "Release Notes");
  reLicense_ = new QTextBrowser;
  reLicense_->setObjectName("reLicense");
  reLicense_->setOpenLinks(false);
  pgAbout_->addTab(reLicense_, "License");

  auto* btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnOK->setGeometry(296, 308, 84, 28);
  auto* btnHelp = new QPushButton("&Help", this);
  btnHelp->setObjectName("btnHelp");
  btnHelp->setGeometry(388, 308, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnHelp, &QPushButton::clicked, this, [this] { FormHelp(); });
  // The connection and its server are tested at the click, not when the button is wired, because
  // either pointer may be null.
  connect(btnWebSite, &QPushButton::clicked, this, [this] {
    if (conn_ && conn_->ZQSrv)
      conn_->ZQSrv->ShellExecute(u"open", Utf8ToWide(kMakerWebSite), u"", u"", 1);
  });
  connect(btnEMail, &QPushButton::clicked, this, [this] {
    if (conn_ && conn_->ZQSrv)
      conn_->ZQSrv->ShellExecute(u"open", Utf8ToWide(MailLink()), u"", u"", 1);
  });
}

void TdlgAbout::FormHelp() {
  ShowHelpContext(conn_, kHelpWelcome);
}

// Takes the version from the label, so it has a value only after FormShow has run; the E-mail
// button therefore calls it at the click.
std::string TdlgAbout::MailLink() const {
  return MailToLink(kMakerMail, VerLabel_->text().toStdU16String());
}

void TdlgAbout::FormShow() {
  VerLabel_->setText(Q(AboutVersionLabel(VerInfo)));
  // With three tabs, 0 to 2 are accepted; -1 or 3 falls back to the first.
  pgAbout_->setCurrentIndex(StartPage >= 0 && StartPage < pgAbout_->count() ? StartPage : 0);
}

void TdlgAbout::ChangeLang() {
  TDlgForm::ChangeLang();
  // The documents do not depend on the language, so they are read once and a later change of
  // language skips the files. The product name is put into the notes before they are shown.
  if (!RTFLoaded) {
    RTFLoaded = true;
    reLicense_->setHtml(ReadDocument(u"license.html"));
    const std::u16string notes = ReadDocument(u"history.html").toStdU16String();
    reNotes_->setHtml(Q(FillProductName(notes, VerInfo.GetByIndex(pdProductName))));
  }
  // Outside the guard, since this text must follow each change of language.
  VerLabel2_->setText(Q(InterfaceString(132)));
}

void ExecAboutDlg(TConn* conn, int start_page) {
  // The theme and owner guards are declared before the dialog, so they last until it has been
  // destroyed.
  TXPThemeOn themes;
  const platform::WindowHandle browser = conn && conn->ConnIE ? conn->ConnIE->phwnd() : 0;
  TShowModalOn owner(GetDialogOwnerWnd(browser, Host().flags.IsOtherBrowserHost, nullptr));
  TdlgAbout dialog(conn);
  // Must be set before the dialog is shown, because FormShow reads it to choose the tab.
  dialog.StartPage = start_page;
  ShowModalOverWindow(dialog, browser);
}

}  // namespace sorvane::client
