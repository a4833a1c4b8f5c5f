/*
 * Prints stored pages one after another from a small dialog. RunPrintForm turns the command line
 * into a command and runs the form; the first show queues Start, which connects to the server,
 * collects the jobs and calls NextJob. From there callbacks drive the run: NextJob loads a page,
 * LoadFinished or a timeout calls Print, a script reshapes the document, WaitForFrames polls it,
 * PrintLaidOut prints, and Printed goes on to NextJob or Finish. The steps share iCurURL, the
 * number of the current job, PrintStarted, which tells whether this page's print has begun, and
 * Cancelled, which breaks the chain.
 */
#include "client/mainwindow/print_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/browser/browser_helper.h"
#include "client/core/conn_impl.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/intf_text.h"
#include "client/mainwindow/load_queue.h"
#include "client/mainwindow/window_shots.h"
#include "client/protocol/client_protocol.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/browser/hosted_browser.h"

namespace sorvane::client {
namespace {

constexpr int32_t kCitHTML = 1;

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// A script string literal in double quotes.
QString Literal(const QString& text) {
  // Quotes and backslashes get a backslash, so a"b becomes "a\"b". Line breaks must be escaped
  // too, since a raw one ends a script string early; U+2028 and U+2029 count as line breaks in
  // older script engines.
  QString out = QStringLiteral("\"");
  for (const QChar ch : text) {
    if (ch == u'"' || ch == u'\\')
      out += u'\\', out += ch;
    else if (ch == u'\n')
      out += QStringLiteral("\\n");
    else if (ch == u'\r')
      out += QStringLiteral("\\r");
    else if (ch == QChar(0x2028) || ch == QChar(0x2029))
      out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QChar(u'0'));
    else
      out += ch;
  }
  return out + u'"';
}

// Each replace takes the first "%s" still left, so the order of the two lines decides which number
// goes where: "%s of %s" with 2 and 5 becomes "2 of 5".
QString FillCaption(QString text, size_t index, size_t count) {
  text.replace(text.indexOf(QStringLiteral("%s")), 2, QString::number(index));
  text.replace(text.indexOf(QStringLiteral("%s")), 2, QString::number(count));
  return text;
}

}  // namespace

TZQPrintForm::TZQPrintForm(sorvane::mainwindow::TPrintCommand command, QWidget* parent)
    : QDialog(parent),
      TConnClient(TClientKind::PrinterForm),
      cmd_(std::move(command)),
      wbmain(new platform::browser::THostedBrowser(this)),
      lblTitleText(new QLabel(this)),
      btnCancel(new QPushButton(this)),
      pbar(new QProgressBar(this)),
      ieStatusText(new QLabel(this)) {
  setObjectName(QStringLiteral("ZQPrintForm"));
  // The pages this process shows come from the base first.
  protocol::SetPrintFormCreated();
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(385, 93);
  lblTitleText->setObjectName(QStringLiteral("lblTitleText"));
  lblTitleText->setGeometry(8, 8, 289, 36);
  lblTitleText->setWordWrap(true);
  lblTitleText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblTitleText->setTextFormat(Qt::PlainText);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(304, 8, 75, 25);
  btnCancel->setAutoDefault(false);
  pbar->setObjectName(QStringLiteral("pbar"));
  pbar->setGeometry(8, 53, 371, 16);
  pbar->setTextVisible(false);
  ieStatusText->setObjectName(QStringLiteral("ieStatusText"));
  ieStatusText->setGeometry(8, 72, 371, 18);
  ieStatusText->setTextFormat(Qt::PlainText);
  // Pages are laid out at 1024 x 768 outside the visible client area.
  wbmain->setObjectName(QStringLiteral("wbmain"));
  // The top edge at 250 lies below the form's fixed height of 93, so the browser has its full
  // layout size without being seen.
  wbmain->setGeometry(24, 250, 1024, 768);
  // Requests for a new window are dropped: a page being printed must not open others.
  wbmain->new_window = [](const QUrl&) {};
  tmrSwitchoffer.setSingleShot(true);
  tmrSwitchoffer.setInterval(1000);
  // The limit for loading one page, 30 seconds. When it runs out the load is stopped and whatever
  // has arrived is printed, so one slow page can't hold up the run.
  tmrStartPrint.setSingleShot(true);
  tmrStartPrint.setInterval(30000);
  connect(&tmrSwitchoffer, &QTimer::timeout, this, [this] { done(0); });
  connect(&tmrStartPrint, &QTimer::timeout, this, [this] {
    wbmain->Stop();
    if (!PrintStarted) Print();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // The success flag is ignored: a page whose load reports failure is still printed.
  connect(wbmain, &platform::browser::THostedBrowser::loadFinished, this,
          [this](bool) { LoadFinished(); });
  connect(wbmain, &platform::browser::THostedBrowser::linkHovered, ieStatusText, &QLabel::setText);
  ChangeLang();
}

TZQPrintForm::~TZQPrintForm() {
  // conn is null when the form goes before Start has set it. The client list holds a plain pointer
  // to this form, so it has to be taken out here, and an exception must not leave a destructor, as
  // that would end the process.
  try {
    if (conn && conn->ConnClients) conn->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e051");
  }
}

void TZQPrintForm::ChangeLang() {
  btnCancel->setText(QStringLiteral("Cancel"));
}

void TZQPrintForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can get several show events, for instance after being minimized; the run must start
  // once.
  if (WasFormShow) return;
  WasFormShow = true;
  // For the tests: which of the launchers' windows came up.
  NoteWindowShown("ZQPrintForm");
  // Queued so that Start runs from the event loop of exec() and not inside the show itself: a
  // done(0) in Start then has a running loop to end.
  QMetaObject::invokeMethod(
      this, [this] { Start(); }, Qt::QueuedConnection);
}

// Saves the window position, then lets QDialog call reject(). As reject() here leaves the window
// visible, the close is ignored for the moment and the form goes when tmrSwitchoffer fires.
void TZQPrintForm::closeEvent(QCloseEvent* event) {
  if (conn && conn->sets) {
    conn->sets->SetInt(TAppSets::kPRWX, x());
    conn->sets->SetInt(TAppSets::kPRWY, y());
  }
  QDialog::closeEvent(event);
}

// Reached from the Cancel button, the Escape key and the window's close button. It doesn't end the
// dialog itself: it sets Cancelled, which pending callbacks test, stops the load and leaves
// done(0) to the timer one second later.
void TZQPrintForm::reject() {
  Cancelled = true;
  btnCancel->setEnabled(false);
  wbmain->Stop();
  tmrSwitchoffer.start();
}

void TZQPrintForm::Start() {
  try {
    ie_ = BrowserOfTab(wbmain->tab());
    conn = CheckConn(ie_, 0, 0);
    // Without a connection or a running server there is nothing to read pages from; the user gets
    // a message and the form closes. AddClient comes after this test because it needs conn.
    if (!conn || !conn->ZQSrv || !conn->ZQSrv->StartServerSync()) {
      ShowConnMessage(0, InterfaceString(ierZQServ), 2, 4);
      done(0);
      return;
    }
    conn->ConnClients->AddClient(this);
    CollectJobs();
    if (JobsList.empty()) {
      done(0);
      return;
    }
    pbar->setMaximum(static_cast<int>(JobsList.size()));
    NextJob();
  } catch (...) {
    LogException("e052");
    done(0);
  }
}

// Fills JobsList. A single item that isn't in the base gives no job, so Start closes the form at
// once. Lines of a list are kept even when their item isn't found; NextJob skips them later, and
// they still count in the progress bar's maximum.
void TZQPrintForm::CollectJobs() {
  const auto title = [this](const TItemId& id, std::u16string& text) {
    const std::unique_ptr<TJSONData> item = conn->ZQSrv->GetItem(id);
    if (item) text = item->GetWideStr(u"title");
    return item != nullptr;
  };
  if (!cmd_.ManyLinks) {
    TItemInfo job{{cmd_.CatId, cmd_.ItemId}, {}};
    if (title(job.ItemId, job.title)) JobsList.push_back(job);
    return;
  }
  std::ifstream file(cmd_.FileName, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // Closed before the removal below, since Windows refuses to delete a file that is open.
  file.close();
  // Only a list the product wrote for this run is used up; the user's stays.
  if (!sorvane::mainwindow::IsOwnTemporaryList(cmd_.FileName)) {
    LogTextA("print list kept: " + cmd_.FileName);
  } else if (!conn->ZQSrv->DeleteFile(Utf8ToWide(cmd_.FileName))) {
    // The local removal is the second try, after the server's. The error code form doesn't throw,
    // so a list that can't be deleted doesn't stop the print.
    std::error_code error;
    std::filesystem::remove(cmd_.FileName, error);
  }
  for (const sorvane::mainwindow::TPrintJob& line :
       sorvane::mainwindow::ParsePrintList(text.str())) {
    TItemInfo job{{static_cast<int32_t>(line.FolderId), static_cast<int32_t>(line.ItemId)}, {}};
    title(job.ItemId, job.title);
    JobsList.push_back(job);
  }
}

// Moves to the next job that can be printed and starts its load, or finishes the run when none is
// left. Entries without data, of another type than a page or without an address are passed over.
void TZQPrintForm::NextJob() {
  ieStatusText->setText(IntfText(iDownloadingItem));
  if (Cancelled) return;
  bool found = false;
  while (!found && iCurURL < JobsList.size()) {
    const TItemInfo& job = JobsList[iCurURL];
    // Set before the increment, so the bar shows the jobs already behind; afterwards iCurURL is
    // the current job's number counted from 1. With three jobs of which the first is no page, the
    // second is loaded with the bar at 1 and iCurURL at 2, and the caption reads 2 of 3.
    pbar->setValue(static_cast<int>(iCurURL));
    ++iCurURL;
    ItemId = job.ItemId;
    const std::unique_ptr<TItemData> data = conn->ZQSrv->GetItemData(ItemId);
    if (!data || data->ItemType != itPage || data->MetaData.url.empty()) continue;
    TruUrl = Q(data->MetaData.url);
    lblTitleText->setText(Q(job.title));
    conn->ConnIE->ViewItem(ItemId, *data, *data, u"", u"", false, false);
    found = true;
  }
  if (!found) {
    Finish();
    return;
  }
  const QString caption = cmd_.ManyLinks
                              ? FillCaption(IntfText(iPrinterS), iCurURL, JobsList.size())
                              : IntfText(iPrinter);
  setWindowTitle(caption);
  QApplication::setApplicationDisplayName(caption);
  // The browser data goes to the stored page once the blank one is
  // complete, and serves it from the base.
  Printing = true;
  // Cleared for each page, or LoadFinished and the timeout would take the page as printed already.
  PrintStarted = false;
  conn->ConnIE->SetNewUrl(TruUrl.toStdU16String());
  tmrStartPrint.start();
  wbmain->Load(QUrl(QStringLiteral("about:blank")));
}

// The blank page's own completion is passed over, as the stored page is still to come.
// PrintStarted turns away a second completion of the same page, and one that comes after the
// timeout has started the print.
void TZQPrintForm::LoadFinished() {
  if (Cancelled) return;
  if (wbmain->Url() == QUrl(QStringLiteral("about:blank"))) return;
  if (Printing && !PrintStarted) Print();
}

// Builds one script from several parts that talk through document.QDZQprint. The address and the
// date are put in by a single two-argument arg(): with chained calls, a "%20" in the address would
// be taken for the place "%2".
QString TZQPrintForm::CitationScript() {
  const int32_t where = conn->sets ? conn->sets->GetInt(TAppSets::kAddCI) : 0;
  QString script = QStringLiteral(
      "document.QDZQprint = new Object(); document.QDZQprint.wait = true;"
      "document.body && document.body.setAttribute('qdzqprint', 'wait');");
  script +=
      QStringLiteral("document.QDZQprint.addcit = %1;").arg(where == 1 || where == 2 ? where : 0);
  // The engine draws no header or footer of its own: the document gets
  // them as the print template made them, on every page, the header the
  // title without the stored copy's "zq: ", the footer the address and the
  // date. Fixed boxes repeat on each page; the table's repeated head and
  // foot keep the content clear of them. A frameset stays as it is.
  script += QStringLiteral("document.QDZQprint.url = %1; document.QDZQprint.date = %2;")
                .arg(Literal(TruUrl),
                     Literal(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat)));
  // pending is set to 0 before the early return, so a frameset isn't waited for. The load
  // listeners must be attached before the content moves into the table, and each fires once, so a
  // later load can't push the count below zero. The 2.4em spacer rows reserve the room the fixed
  // boxes cover. Header and footer texts go in through textContent, so markup in a title stays
  // plain text.
  script += QStringLiteral(
      "(function(){var body=document.body;var print=document.QDZQprint;print.pending=0;"
      "if(!body||body.tagName==='FRAMESET')return;"
      "var css=document.createElement('style');css.id='qdzqprintstyle';"
      "css.textContent='#qdzqheader,#qdzqfooter{display:none}"
      "@media print{#qdzqheader,#qdzqfooter{display:flex;justify-content:space-between;"
      "position:fixed;left:0;right:0;margin:0;padding:1px 0;font:9pt tahoma,arial,sans-serif;"
      "color:black;background:white;white-space:nowrap;overflow:hidden;z-index:2147483647}"
      "#qdzqheader{top:0;border-bottom:1px solid black}"
      "#qdzqfooter{bottom:0;border-top:1px solid black}"
      "#qdzqheader span,#qdzqfooter span{overflow:hidden;text-overflow:ellipsis}"
      ".qdzqspace{height:2.4em}}';"
      "(document.head||document.documentElement).appendChild(css);"
      "var table=document.createElement('table');table.id='qdzqpages';"
      "table.style.cssText='width:100%;border-collapse:collapse;border:0;margin:0;padding:0';"
      "table.innerHTML='<thead><tr><td style=padding:0><div class=qdzqspace></div></td></tr>"
      "</thead><tfoot><tr><td style=padding:0><div class=qdzqspace></div></td></tr></tfoot>"
      "<tbody><tr><td id=qdzqcontent style=padding:0></td></tr></tbody>';"
      "var cell=table.querySelector('#qdzqcontent');"
      // A frame moved into the table loads anew: the print waits for it.
      "body.querySelectorAll('iframe,frame,object,embed').forEach(function(frame){"
      "if(frame.tagName==='IFRAME'||frame.tagName==='FRAME'){++print.pending;"
      "frame.addEventListener('load',function(){--print.pending;},{once:true});}});"
      "while(body.firstChild)cell.appendChild(body.firstChild);body.appendChild(table);"
      "var line=function(id,texts){var box=document.createElement('div');box.id=id;"
      "texts.forEach(function(text){var part=document.createElement('span');"
      "part.textContent=text;box.appendChild(part);});body.appendChild(box);};"
      "line('qdzqheader',[(document.title||'').replace(/^zq: /,'')]);"
      "line('qdzqfooter',[print.url,print.date]);})();");
  // Only 1 (first page) and 2 (after the content) ask for a citation; with another value the
  // script ends here and GenCit isn't called.
  if (where != 1 && where != 2) return script;
  const int32_t style = conn->sets ? conn->sets->GetInt(TAppSets::kCit) : 1;
  // For category 3, item 42 and style 1 the request is {"itemId":[3,42],"citStyle":1}.
  const std::string citation =
      conn->ZQSrv->GenCit(kCitHTML, ParseJSON("{\"itemId\":[" + std::to_string(ItemId.CatId) + "," +
                                              std::to_string(ItemId.id) +
                                              "],\"citStyle\":" + std::to_string(style) + "}"));
  const QString wrapped =
      QStringLiteral(
          "<table width='100%' cellpadding=3 cellspacing=2 border=0><tr><td bgcolor='White'>"
          "<center><font size='-1' face='tahoma, arial' color='Black'>") +
      QString::fromUtf8(citation) + QStringLiteral("</font></center></td></tr></table>");
  // The citation heads the first page, under its header, or follows the
  // content on the last one, as the print template placed it.
  script += QStringLiteral("document.QDZQprint.cod = %1;").arg(Literal(wrapped));
  // The citation goes into the table cell made above, so it keeps clear of header and footer. A
  // frameset has no such cell, hence the fallback to the body or the root element.
  script += QStringLiteral(
                "(function(){var box=document.createElement('div');"
                "box.id='qdzqcitation';box.innerHTML=document.QDZQprint.cod;"
                "var body=document.getElementById('qdzqcontent')||document.body||"
                "document.documentElement;"
                "if(%1===1){body.insertBefore(box,body.firstChild);}"
                "else{box.style.breakInside='avoid';body.appendChild(box);}})();")
                .arg(where);
  return script;
}

// Relies on iCurURL having been advanced by NextJob. With the setting out.pdf, the first job
// prints to out.pdf and the third to out-3.pdf. A setting that doesn't end in .pdf, or names an
// existing folder, is taken as a folder, created when needed, where item 42 of category 3 becomes
// 3-42.pdf.
QString TZQPrintForm::PdfTarget() const {
  const QString setting =
      conn && conn->sets ? Q(conn->sets->GetStr(TAppSets::kPRToFile)) : QString();
  if (setting.isEmpty()) return {};
  if (setting.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) &&
      !QFileInfo(setting).isDir()) {
    if (JobsList.size() <= 1 || iCurURL <= 1) return setting;
    // Each later page of a run gets a file of its own beside the first.
    QString base = setting;
    base.chop(4);
    return base + QStringLiteral("-%1.pdf").arg(iCurURL);
  }
  QDir().mkpath(setting);
  return QDir(setting).filePath(QStringLiteral("%1-%2.pdf").arg(ItemId.CatId).arg(ItemId.id));
}

void TZQPrintForm::Print() {
  // Set first, so that of the completed load and the timeout only one prints the page.
  PrintStarted = true;
  tmrStartPrint.stop();
  ieStatusText->setText(IntfText(iPrintingItem));
  // A picture of the window for whoever asked for one (the tests).
  SaveWindowShot(*this, QStringLiteral("print.png"));
  QString script;
  try {
    script = CitationScript();
  } catch (...) {
    LogException("e050");
    // A page whose script can't be built counts as not printed, and the run goes on with the next
    // one.
    Printed(false);
    return;
  }
  // The script's result isn't used; the callback is there for the order, so that pending is read
  // only after the layout has been changed.
  wbmain->RunJavaScript(script, [this](const QVariant&) { WaitForFrames(0); });
}

void TZQPrintForm::WaitForFrames(int round) {
  // Frames the layout moved load again; a frame that never ends is not
  // waited for past ten seconds.
  constexpr int kRounds = 50;
  wbmain->RunJavaScript(QStringLiteral("document.QDZQprint ? document.QDZQprint.pending : 0"),
                        [this, round](const QVariant& pending) {
                          if (Cancelled) return;
                          // Round 0 asks at once, then up to 50 pauses of 200 ms follow, which
                          // makes the ten seconds. After that the page prints with frames still
                          // pending. Giving the timer this form as its context drops the call if
                          // the form is gone.
                          if (pending.toInt() > 0 && round < kRounds) {
                            QTimer::singleShot(200, this,
                                               [this, round] { WaitForFrames(round + 1); });
                            return;
                          }
                          PrintLaidOut();
                        });
}

void TZQPrintForm::PrintLaidOut() {
  const auto printed = [this](bool ok) { Printed(ok); };
  const QString file = PdfTarget();
  if (!file.isEmpty()) {
    // The print template's margins: three quarters of an inch.
    wbmain->PrintToPdf(file,
                       QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(0.75, 0.75, 0.75, 0.75), QPageLayout::Inch),
                       {}, printed);
    return;
  }
  // One printer object serves the whole run, so the choices made in the dialog for the first page
  // hold for the later ones.
  if (!printer_) printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
  if (FirstItem) {
    FirstItem = false;
    QPrintDialog dialog(printer_.get(), this);
    dialog.setObjectName(QStringLiteral("dlgPrint"));
    if (dialog.exec() != QDialog::Accepted) {
      // Turning down the dialog ends the whole run, not just this page. No load is under way, so
      // the form closes without the delay of reject().
      Cancelled = true;
      done(0);
      return;
    }
  }
  printer_->setDocName(QStringLiteral("Printing from Varnholt Sorvane"));
  // The file printer gets the engine's own PDF in the chosen layout: its
  // text stays text, where a printer is given the pages as pictures.
  if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty())
    wbmain->PrintToPdf(printer_->outputFileName(), printer_->pageLayout(), printer_->pageRanges(),
                       printed);
  else
    wbmain->Print(printer_, printed);
}

// Runs after each print, good or failed; a failure is logged and doesn't stop a list. The
// attribute changes from the 'wait' set by the script to 'done'. After a cancel no further page is
// begun, as closing is already under way.
void TZQPrintForm::Printed(bool ok) {
  if (!ok) LogTextA("print form: the page did not print");
  wbmain->RunJavaScript(QStringLiteral("document.body && document.body.setAttribute('qdzqprint', "
                                       "'done');"),
                        nullptr);
  if (Cancelled) return;
  if (!cmd_.ManyLinks) {
    Finish();
    return;
  }
  NextJob();
}

void TZQPrintForm::Finish() {
  pbar->setValue(pbar->maximum());
  done(0);
}

// Blocks until the dialog ends. True means the command line asked for a print, not that something
// was printed: the result of exec() isn't looked at.
bool RunPrintForm(const sorvane::mainwindow::TCmdPars& pars) {
  const auto command = sorvane::mainwindow::ParsePrintCommand(pars);
  if (!command) return false;
  TZQPrintForm form(*command);
  form.exec();
  return true;
}

}  // namespace sorvane::client
