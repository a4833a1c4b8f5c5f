// The About box: the version from the build, the release notes and the
// licence (documents in the program folder's "Docs/"), the maker's web
// site and a mail link, both opened by the server.
#pragma once

#include <string>

#include "client/dialogs/dlg_form.h"
#include "client/dialogs/version_info.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace sorvane::client {

class TConn;

class TdlgAbout : public TDlgForm {
  Q_OBJECT
 public:
  explicit TdlgAbout(TConn* conn);
  void ChangeLang() override;

  // The mail link the E-mail button sends.
  std::string MailLink() const;
  // The page shown first (0 "General", 1 "Release Notes", 2 "License").
  int StartPage = 0;

 protected:
  void FormShow() override;
  void FormHelp() override;

 private:
  TConn* conn_;
  TVersionInfoResource VerInfo;
  bool RTFLoaded = false;
  QLabel* VerLabel_;
  QLabel* VerLabel2_;
  QTabWidget* pgAbout_;
  QTextBrowser* reNotes_;
  QTextBrowser* reLicense_;
};

// Shows the About box over the connection's browser window.
void ExecAboutDlg(TConn* conn, int start_page = 0);
// The folder of the licence and release notes (the program folder's
// "Docs/"); tests point it elsewhere.
std::u16string AboutDocumentsFolder();
void SetAboutDocumentsFolder(std::u16string folder);

}  // namespace sorvane::client
