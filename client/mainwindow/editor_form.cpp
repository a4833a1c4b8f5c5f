#include "client/mainwindow/editor_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/browser/browser_helper.h"
#include "client/capture/html_editor.h"
#include "client/core/conn_impl.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/mainwindow/window_shots.h"
#include "client/protocol/client_protocol.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/browser/hosted_browser.h"

namespace sorvane::client {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

void Say(const QString& text) {
  qInfo("zqed: %s", text.toUtf8().constData());
}

}  // namespace

TZQEditorDlg::TZQEditorDlg(sorvane::mainwindow::TEditCommand command, bool control, QWidget* parent)
    : QDialog(parent),
      TConnClient(TClientKind::Editor),
      cmd_(std::move(command)),
      menu_(new QMenuBar(this)),
      bar_(new QToolBar(this)),
      wb(new platform::browser::THostedBrowser(this)),
      StatusBar(new QStatusBar(this)) {
  setObjectName(QStringLiteral("ZQEditorDlg"));
  // As in the print form, the stored page is served before the live one,
  // also on the reloads the engine makes of it.
  protocol::SetPrintFormCreated();
  setWindowFlags(Qt::Window);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menu_);
  layout->addWidget(bar_);
  layout->addWidget(wb, 1);
  layout->addWidget(StatusBar);
  wb->setObjectName(QStringLiteral("wb"));
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  bar_->setObjectName(QStringLiteral("barStandard"));
  wb->new_window = [](const QUrl&) {};
  EdObj = std::make_unique<capture::THTMLEditor>(
      [this](const std::string& script, std::function<void(const std::string&)> done) {
        wb->RunJavaScript(QString::fromStdString(script), [done](const QVariant& value) {
          if (done) done(value.toString().toStdString());
        });
      },
      nullptr);
  BuildBars();
  connect(wb, &platform::browser::THostedBrowser::loadFinished, this,
          [this](bool) { LoadFinished(); });
  connect(wb, &platform::browser::THostedBrowser::linkHovered, this,
          [this](const QString& link) { StatusBar->showMessage(link); });
  if (control) {
    control_ = std::make_unique<platform::browser::TInputLines>(
        [this](const std::string& line) { RunControl(line); });
  }
  resize(800, 600);
  ChangeLang();
}

TZQEditorDlg::~TZQEditorDlg() {
  try {
    if (conn && conn->ConnClients) conn->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e041");
  }
}

QAction* TZQEditorDlg::Command(QMenu* menu, QToolBar* bar, const QString& text, const char* name,
                               QKeySequence keys, std::function<void()> run) {
  QAction* action = menu->addAction(text, this, [this, run = std::move(run)] {
    if (IsUIOn) run();
  });
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(keys);
  action->setEnabled(false);
  if (bar) bar->addAction(action);
  return action;
}

void TZQEditorDlg::BuildBars() {
  capture::THTMLEditor& ed = *EdObj;
  QMenu* file = menu_->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("subFile"));
  Command(file, bar_, QStringLiteral("&Save"), "tbSave", QKeySequence::Save, [this] {
    if (!SaveIt()) QMessageBox::warning(this, windowTitle(), Q(InterfaceString(21)));
  });
  file->addSeparator();
  Command(file, nullptr, QStringLiteral("&Print..."), "tbPrint", QKeySequence::Print, [this] {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), this);
    if (dialog.exec() == QDialog::Accepted) wb->Print(printer, nullptr);
  });
  file->addSeparator();
  QAction* exit = file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
  exit->setObjectName(QStringLiteral("tbExit"));
  bar_->addSeparator();

  QMenu* edit = menu_->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("subEdit"));
  Command(edit, bar_, QStringLiteral("&Undo"), "tbUndo", QKeySequence::Undo,
          [&ed] { ed.DoUndo(); });
  Command(edit, bar_, QStringLiteral("&Redo"), "tbRedo", QKeySequence::Redo,
          [&ed] { ed.DoRedo(); });
  edit->addSeparator();
  bar_->addSeparator();
  Command(edit, bar_, QStringLiteral("Cu&t"), "tbCut", QKeySequence::Cut, [&ed] { ed.DoCut(); });
  Command(edit, bar_, QStringLiteral("&Copy"), "tbCopy", QKeySequence::Copy,
          [&ed] { ed.DoCopy(); });
  Command(edit, bar_, QStringLiteral("&Paste"), "tbPaste", QKeySequence::Paste,
          [&ed] { ed.DoPaste(); });
  bar_->addSeparator();

  QMenu* insert = menu_->addMenu(QStringLiteral("&Insert"));
  insert->setObjectName(QStringLiteral("subInsert"));
  Command(insert, bar_, QStringLiteral("&Horizontal Line"), "tbHR", {}, [&ed] { ed.DoInsertHR(); });
  bar_->addSeparator();

  QMenu* format = menu_->addMenu(QStringLiteral("F&ormat"));
  format->setObjectName(QStringLiteral("subFormat"));
  Command(format, bar_, QStringLiteral("&Bold"), "tbBold", QKeySequence::Bold,
          [&ed] { ed.SetBold(true); });
  Command(format, bar_, QStringLiteral("&Italic"), "tbItalic", QKeySequence::Italic,
          [&ed] { ed.SetItalic(true); });
  Command(format, bar_, QStringLiteral("&Underline"), "tbUnderline", QKeySequence::Underline,
          [&ed] { ed.SetUnderline(true); });
  format->addSeparator();
  bar_->addSeparator();
  const std::pair<const char*, capture::THTMLAlignment> aligns[] = {
      {"Align &Left", capture::taLeftJustify},
      {"&Center", capture::taCenter},
      {"Align &Right", capture::taRightJustify},
      {"&Justify", capture::taJustify}};
  int index = 0;
  for (const auto& [text, alignment] : aligns) {
    static const char* const names[] = {"tbLeft", "tbCenter", "tbRight", "tbJustify"};
    Command(format, bar_, QString::fromLatin1(text).remove(u'&').prepend(QString()), names[index++],
            {}, [&ed, alignment = alignment] { ed.SetTextAlignment(alignment); });
  }
  format->addSeparator();
  bar_->addSeparator();
  Command(format, bar_, QStringLiteral("&Numbering"), "tbNumbering", {},
          [&ed] { ed.ToggleNumberedList(); });
  Command(format, bar_, QStringLiteral("B&ullets"), "tbBullets", {},
          [&ed] { ed.ToggleBulletList(); });
  Command(format, bar_, QStringLiteral("&Decrease Indent"), "tbOutdent", {},
          [&ed] { ed.DoDecreaseIndent(); });
  Command(format, bar_, QStringLiteral("I&ncrease Indent"), "tbIndent", {},
          [&ed] { ed.DoIncreaseIndent(); });
  format->addSeparator();
  Command(format, nullptr, QStringLiteral("Su&perscript"), "tbSuper", {},
          [&ed] { ed.DoSuperScript(); });
  Command(format, nullptr, QStringLiteral("Subs&cript"), "tbSub", {}, [&ed] { ed.DoSubScript(); });
  bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void TZQEditorDlg::ChangeLang() {
  setWindowTitle(TruUrl.isEmpty() ? QStringLiteral("Varnholt Sorvane")
                                  : TruUrl + QStringLiteral(" - Varnholt Sorvane"));
}

void TZQEditorDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (WasFormShow) return;
  WasFormShow = true;
  // For the tests: which of the launchers' windows came up.
  NoteWindowShown("ZQEditorDlg");
  QMetaObject::invokeMethod(
      this, [this] { Start(); }, Qt::QueuedConnection);
}

void TZQEditorDlg::Start() {
  try {
    ie_ = BrowserOfTab(wb->tab());
    conn = CheckConn(ie_, 0, 0, Utf8ToWide(cmd_.BaseId));
    if (!conn || !conn->ZQSrv || !conn->ZQSrv->StartServerSync()) {
      if (control_) Say(QStringLiteral("not opened: no server"));
      ShowConnMessage(0, InterfaceString(13), 2, 4);
      done(0);
      return;
    }
    conn->ConnClients->AddClient(this);
    if (conn->sets) {
      TSettings& sets = *conn->sets;
      const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
      const QRect stored(sets.GetInt(TAppSets::kEDWX), sets.GetInt(TAppSets::kEDWY),
                         sets.GetInt(TAppSets::kEDWW), sets.GetInt(TAppSets::kEDWH));
      if (stored.width() > 200 && stored.height() > 150 && screen.contains(stored))
        setGeometry(stored);
      StatusBar->setVisible(sets.GetBool(TAppSets::kEDShowSB));
      bar_->setVisible(sets.GetBool(TAppSets::kEDShowStB));
    }
    const TItemId id{cmd_.CatId, cmd_.ItemId};
    const std::unique_ptr<TItemData> data = conn->ZQSrv->GetItemData(id);
    if (!data || data->ItemType != itPage || data->MetaData.url.empty()) {
      if (control_) Say(QStringLiteral("not opened: no page"));
      ShowConnMessage(0, InterfaceString(data ? 7 : 8), 2, 4);
      done(0);
      return;
    }
    TruUrl = Q(data->MetaData.url);
    ChangeLang();
    // The request of the page's address is answered from the base; the
    // browser data goes there once the blank page is complete.
    conn->ConnIE->ViewItem(id, *data, *data, u"", u"", false, false);
    conn->ConnIE->SetNewUrl(data->MetaData.url);
    wb->Load(QUrl(QStringLiteral("about:blank")));
    if (control_) Say(QStringLiteral("opening ") + TruUrl);
  } catch (...) {
    LogException("e040");
  }
}

void TZQEditorDlg::LoadFinished() {
  if (control_) Say(QStringLiteral("loaded ") + wb->Url().toString());
  if (IsUIOn || TruUrl.isEmpty() || wb->Url() == QUrl(QStringLiteral("about:blank"))) return;
  wb->RunJavaScript(QString::fromStdString(capture::THTMLEditor::DesignModeScript()),
                    [this](const QVariant&) {
                      IsUIOn = true;
                      for (QAction* action : findChildren<QAction*>()) action->setEnabled(true);
                      StatusBar->showMessage(TruUrl);
                      if (control_) Say(QStringLiteral("editable ") + wb->Url().toString());
                      emit editable();
                    });
}

bool TZQEditorDlg::SaveIt() {
  try {
    if (!conn || !conn->SaveFace) return false;
    return conn->SaveFace->SaveEdit(nullptr, TItemId{cmd_.CatId, cmd_.ItemId});
  } catch (...) {
    LogException("e042");
    return false;
  }
}

void TZQEditorDlg::StoreGeometry() {
  if (!conn || !conn->sets || isMaximized()) return;
  TSettings& sets = *conn->sets;
  sets.SetInt(TAppSets::kEDWX, x());
  sets.SetInt(TAppSets::kEDWY, y());
  sets.SetInt(TAppSets::kEDWW, width());
  sets.SetInt(TAppSets::kEDWH, height());
}

void TZQEditorDlg::closeEvent(QCloseEvent* event) {
  StoreGeometry();
  QDialog::closeEvent(event);
}

void TZQEditorDlg::RunControl(const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string command = line.substr(0, blank);
  const QString argument =
      QString::fromStdString(blank == std::string::npos ? "" : line.substr(blank + 1));
  if (command == "state") {
    Say(QStringLiteral("title ") + windowTitle());
    Say(QStringLiteral("url ") + wb->Url().toString());
    Say(QStringLiteral("editable %1").arg(IsUIOn ? 1 : 0));
    wb->RunJavaScript(QStringLiteral("document.designMode"), [](const QVariant& value) {
      Say(QStringLiteral("design mode ") + value.toString());
    });
  } else if (command == "select-all") {
    wb->RunJavaScript(QStringLiteral("document.execCommand('selectAll', false, null); 1"),
                      [](const QVariant&) { Say(QStringLiteral("select-all ok")); });
  } else if (command == "bold" || command == "italic" || command == "underline") {
    if (command == "bold") EdObj->SetBold(true);
    if (command == "italic") EdObj->SetItalic(true);
    if (command == "underline") EdObj->SetUnderline(true);
    wb->RunJavaScript(QStringLiteral("1"), [command](const QVariant&) {
      Say(QString::fromStdString(command) + QStringLiteral(" ok"));
    });
  } else if (command == "save") {
    Say(QStringLiteral("saved %1").arg(SaveIt() ? 1 : 0));
  } else if (command == "shot") {
    grab().save(argument);
    Say(QStringLiteral("shot ") + argument);
  } else if (command == "close") {
    Say(QStringLiteral("close ok"));
    done(0);
  } else {
    Say(QStringLiteral("unknown ") + QString::fromStdString(command));
  }
}

bool RunEditorForm(const sorvane::mainwindow::TCmdPars& pars) {
  std::vector<std::string> arguments;
  bool control = false;
  for (size_t i = 1; i < pars.Count(); ++i) {
    if (pars[i] == "--control")
      control = true;
    else
      arguments.push_back(pars[i]);
  }
  const auto command =
      sorvane::mainwindow::ParseEditCommand(mainwindow::TCmdPars(pars[0], arguments));
  if (!command) return false;
  SetProcessBaseId(Utf8ToWide(command->BaseId));
  TZQEditorDlg form(*command, control);
  form.exec();
  return true;
}

}  // namespace sorvane::client
