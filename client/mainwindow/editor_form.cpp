/*
 * Shows a stored page in a browser widget and makes it editable through design mode. BuildBars
 * creates the entries once, by name, and the menus and both bars share them. The first show queues
 * Start, which finds the server, fetches the item and begins loading; LoadFinished then switches
 * design mode on and sets IsUIOn, which opens the editing commands. From there a timer copies the
 * page's state back into the entries. Saving goes through the connection, and closing first asks
 * the page whether it was changed.
 */
#include "client/mainwindow/editor_form.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <tuple>

#include "client/browser/browser_helper.h"
#include "client/capture/host_progress.h"
#include "client/capture/html_editor.h"
#include "client/core/conn_impl.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/bar_customize_dlg.h"
#include "client/dialogs/message_form.h"
#include "client/dialogs/owner_windows.h"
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

// How long the preview waits for the engine's pages.
constexpr int kPrintWait = 30000;

// Red is in the lowest byte of the colour number: 0xFF8040 gives red 0x40, green 0x80 and blue
// 0xFF.
QPixmap ColorSquare(uint32_t color) {
  QPixmap square(16, 16);
  square.fill(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
  return square;
}

// The inverse of the unpacking in ColorSquare: red 255, green 128 and blue 0 give 0x0080FF.
// Transparency is dropped.
uint32_t FromQColor(const QColor& color) {
  return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
         static_cast<uint32_t>(color.blue()) << 16;
}

// The design layouts of the two bars.
const QStringList& StandardDesign() {
  // Every name here but "|" must have an entry made in BuildBars, since Customize looks each one
  // up with at(), which throws for an unknown name.
  static const QStringList names = {
      "tbSave", "|",      "tbPrint",   "|", "tbCut",       "tbCopy",    "tbPaste",
      "|",      "tbUndo", "tbRedo",    "|", "tbHyperlink", "tbPicture", "tbHLine",
      "tbDate", "tbTime", "tbAddress", "|", "tbFind",      "|",         "tbShowMarks"};
  return names;
}

const QStringList& FormattingDesign() {
  static const QStringList names = {"tbFontName",   "|",           "tbBold",      "tbItalic",
                                    "tbUnderline",  "|",           "tbAlignLeft", "tbCenter",
                                    "tbAlignRight", "tbJustify",   "|",           "tbNumbering",
                                    "tbBullets",    "tbDecIndent", "tbIncIndent", "|",
                                    "tbHighlight",  "tbFontColor", "|",           "tbSuperscript",
                                    "tbSubscript"};
  return names;
}

// Where a picture of the page is chosen: the item's stored pictures, or
// any address typed.
class TPictureDlg : public QDialog {
 public:
  TPictureDlg(const QStringList& pictures, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgPicture"));
    // The menu caption serves as the title, without its access key mark and dots: "&Picture..."
    // would become "Picture".
    setWindowTitle(Q(InterfaceString(iePicture)).remove(u'&').remove(QStringLiteral("...")));
    address_ = new QComboBox(this);
    address_->setObjectName(QStringLiteral("cbPicture"));
    address_->setEditable(true);
    // A typed address stays in the edit field only and is not added to the list of stored
    // pictures.
    address_->setInsertPolicy(QComboBox::NoInsert);
    address_->addItems(pictures);
    address_->setMinimumContentsLength(40);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Picture &address:"), this);
    label->setBuddy(address_);
    column->addWidget(label);
    column->addWidget(address_);
    column->addWidget(box);
    address_->setFocus();
  }
  // Blanks alone come back as an empty address, which InsertPicture treats like a cancelled
  // dialog.
  QString Address() const { return address_->currentText().trimmed(); }

 private:
  QComboBox* address_;
};

}  // namespace

// Builds the whole window but touches neither server nor item: conn is set in Start, so code that
// can run before then has to check it.
TZQEditorDlg::TZQEditorDlg(sorvane::mainwindow::TEditCommand command, QWidget* parent)
    : QDialog(parent),
      TConnClient(TClientKind::Editor),
      cmd_(std::move(command)),
      menu_(new QMenuBar(this)),
      barStandard(new QToolBar(this)),
      barFormatting(new QToolBar(this)),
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
  auto* bars = new QHBoxLayout;
  bars->setSpacing(0);
  bars->addWidget(barStandard);
  bars->addWidget(barFormatting, 1);
  layout->addLayout(bars);
  layout->addWidget(wb, 1);
  layout->addWidget(StatusBar);
  wb->setObjectName(QStringLiteral("wb"));
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  barStandard->setObjectName(QStringLiteral("barStandard"));
  barFormatting->setObjectName(QStringLiteral("barFormatting"));
  // The handler does nothing with the address it is given.
  wb->new_window = [](const QUrl&) {};
  // The editor object sees the browser only as a function that runs a script and passes its result
  // on as text. A command that wants no result may give an empty callback, hence the check. It
  // must exist before BuildBars, which takes a reference to it and asks it for the styles.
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
  // The entries follow the formatting at the selection.
  auto* refresh = new QTimer(this);
  connect(refresh, &QTimer::timeout, this, [this] { RefreshState(); });
  // Twice a second; until the page is editable RefreshState returns at once.
  refresh->start(500);
  resize(800, 600);
  ChangeLang();
}

TZQEditorDlg::~TZQEditorDlg() {
  // An exception must not leave a destructor. The client is taken off the connection's list here
  // because Start put a pointer to this window on it; conn is still null when Start never got that
  // far.
  try {
    if (conn && conn->ConnClients) conn->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e041");
  }
}

// Makes one action and files it under its name, through which menus, bars and state updates find
// it again. starts_enabled has a second meaning: an entry that starts disabled needs the editable
// page, so its handler checks IsUIOn as well. For a checkable entry, run gets the state after the
// click.
QAction* TZQEditorDlg::Entry(const char* name, int string, QKeySequence keys, bool starts_enabled,
                             bool checkable, std::function<void(bool checked)> run) {
  auto* action = new QAction(Q(InterfaceString(string)), this);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(keys);
  action->setCheckable(checkable);
  action->setEnabled(starts_enabled);
  // Keeps the number of the caption's string with the action.
  action->setProperty("string", string);
  const bool pen_button = std::string_view(name) == "tbHighlight";
  connect(action, &QAction::triggered, this,
          [this, starts_enabled, pen_button, run = std::move(run)](bool checked) {
            if (!starts_enabled && !IsUIOn) return;
            // Any other entry ends the highlight pen.
            if (!pen_button) PenOff();
            // Exceptions are stopped here, as they must not pass through Qt's event handling.
            try {
              run(checked);
            } catch (...) {
              LogException("e041");
            }
          });
  entries_[action->objectName()] = action;
  return action;
}

// A name without an entry is left out silently, so the entries have to be made before the menus
// are filled.
void TZQEditorDlg::FillMenu(QMenu& menu, const QStringList& names) {
  for (const QString& name : names) {
    if (name == QLatin1String("|"))
      menu.addSeparator();
    else if (auto at = entries_.find(name); at != entries_.end())
      menu.addAction(at->second);
  }
}

// The name is also the prefix of the entries' names: "pmHighlight" gives "pmHighlightCustom",
// "pmHighlight0" and so on, and "pmHighlightOther". The flag decides whether the menu works on the
// highlight or on the font colour.
QMenu* TZQEditorDlg::ColorMenu(const char* name, bool highlight) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QString::fromLatin1(name));
  QAction* custom = menu->addAction(Q(InterfaceString(iCustom)));
  custom->setObjectName(QString::fromLatin1(name) + QStringLiteral("Custom"));
  // The custom colour is read when the entry is chosen, not now, so it is the one last picked
  // under the "Other" entry.
  connect(custom, &QAction::triggered, this, [this, highlight] {
    ChooseColor(highlight, highlight ? EdObj->CustomHL : EdObj->CustomFC);
  });
  menu->addSeparator();
  const std::vector<capture::TColor>& colors = capture::StandardColors();
  // The captions are consecutive strings from 218 on, so their order must match that of
  // StandardColors: colour 3 takes string 221.
  for (size_t i = 0; i < colors.size(); ++i) {
    QAction* action = menu->addAction(QIcon(ColorSquare(colors[i])),
                                      Q(InterfaceString(218 + static_cast<int>(i))));
    action->setObjectName(QString::fromLatin1(name) + QString::number(i));
    connect(action, &QAction::triggered, this,
            [this, highlight, color = colors[i]] { ChooseColor(highlight, color); });
  }
  menu->addSeparator();
  QAction* other = menu->addAction(Q(InterfaceString(iOther)));
  other->setObjectName(QString::fromLatin1(name) + QStringLiteral("Other"));
  connect(other, &QAction::triggered, this, [this, highlight, custom] {
    // A reference into the editor object, so that the assignment below changes the kept colour
    // itself.
    capture::TColor& kept = highlight ? EdObj->CustomHL : EdObj->CustomFC;
    const QColor chosen =
        QColorDialog::getColor(QColor(kept & 0xFF, (kept >> 8) & 0xFF, (kept >> 16) & 0xFF), this);
    // An invalid colour means the dialog was cancelled; the kept colour and its square stay as
    // they are.
    if (!chosen.isValid()) return;
    kept = FromQColor(chosen);
    custom->setIcon(QIcon(ColorSquare(kept)));
    ChooseColor(highlight, kept);
  });
  custom->setIcon(QIcon(ColorSquare(highlight ? EdObj->CustomHL : EdObj->CustomFC)));
  return menu;
}

void TZQEditorDlg::ChooseColor(bool highlight, uint32_t color) {
  // The colour entries are not created disabled, so this check is what holds them back until the
  // page is editable.
  if (!IsUIOn) return;
  if (highlight) {
    EdObj->CurHL = color;
    // setChecked does not emit triggered, so the entry's own handler does not run and the pen has
    // to be switched on explicitly in the next line.
    entries_.at(QStringLiteral("tbHighlight"))->setChecked(true);
    EdObj->SetHighlightPen(true);
    EdObj->BackColorIt();
  } else {
    // The pen ends first, so that choosing a font colour does not leave highlighting on.
    PenOff();
    EdObj->CurFC = color;
    EdObj->ForeColorIt();
  }
}

void TZQEditorDlg::PenOff() {
  // The entry is looked up with care because it may not be made yet.
  QAction* pen = entries_.count(QStringLiteral("tbHighlight"))
                     ? entries_.at(QStringLiteral("tbHighlight"))
                     : nullptr;
  // Either sign is enough to act, the editor's flag or the pressed button. With neither, nothing
  // is sent to the page, which matters as nearly every entry comes through here.
  if (!EdObj->InBackColor && !(pen && pen->isChecked())) return;
  if (pen) pen->setChecked(false);
  EdObj->SetHighlightPen(false);
}

// The order counts: entries first, then the boxes, then the menus that pick entries by name, then
// the check marks, and last PlaceBars, which reads those marks.
void TZQEditorDlg::BuildBars() {
  // Many handlers below keep this reference, so EdObj must not be replaced while the window lives.
  capture::THTMLEditor& ed = *EdObj;
  const auto none = QKeySequence();
  Entry("tbSave", 400, QKeySequence::Save, false, false, [this](bool) { Save(); });
  Entry("tbPrint", 401, QKeySequence::Print, true, false, [this](bool) {
    // Shared, because Print takes the pointer along and may still be using the printer after this
    // handler has returned.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), this);
    if (dialog.exec() == QDialog::Accepted) wb->Print(printer, nullptr);
  });
  Entry("tbPrintPreview", 411, none, true, false, [this](bool) { PreviewPage(); });
  Entry("tbExit", 412, none, true, false, [this](bool) { close(); });
  Entry("tbUndo", 374, QKeySequence::Undo, false, false, [&ed](bool) { ed.DoUndo(); });
  Entry("tbRedo", 375, QKeySequence(Qt::CTRL | Qt::Key_Y), false, false,
        [&ed](bool) { ed.DoRedo(); });
  Entry("tbCut", 376, QKeySequence::Cut, false, false, [&ed](bool) { ed.DoCut(); });
  Entry("tbCopy", 377, QKeySequence::Copy, false, false, [&ed](bool) { ed.DoCopy(); });
  Entry("tbPaste", 378, QKeySequence::Paste, false, false, [&ed](bool) { ed.DoPaste(); });
  Entry("tbFind", 382, QKeySequence::Find, false, false, [this](bool) { FindInPage(); });
  // The three show entries work without a page and act at once. The choice is stored only when
  // there is a connection with settings; otherwise it lasts as long as this window.
  Entry("tbStatusBar", 402, none, true, true, [this](bool on) {
    StatusBar->setVisible(on);
    if (conn && conn->sets) conn->sets->SetBool(TAppSets::kEDShowSB, on);
  });
  Entry("tbStandardButtons", 403, none, true, true, [this](bool on) {
    barStandard->setVisible(on);
    if (conn && conn->sets) conn->sets->SetBool(TAppSets::kEDShowStB, on);
  });
  Entry("tbFormattingButtons", 404, none, true, true, [this](bool on) {
    barFormatting->setVisible(on);
    if (conn && conn->sets) conn->sets->SetBool(TAppSets::kEDShowFrB, on);
  });
  Entry("tbCustomize", 405, none, true, false, [this](bool) { Customize(); });
  Entry("tbShowMarks", 406, none, false, true, [&ed](bool) { ed.DoShowAllTags(); });
  Entry("tbHyperlink", 379, QKeySequence(Qt::CTRL | Qt::Key_K), false, false,
        [this](bool) { InsertLink(); });
  Entry("tbPicture", 380, none, false, false, [this](bool) { InsertPicture(); });
  Entry("tbHLine", 381, none, false, false, [&ed](bool) { ed.DoInsertHR(); });
  Entry("tbDate", 407, none, false, false, [&ed](bool) {
    // The text is escaped because a locale's format may hold characters that mean something in
    // HTML.
    ed.InsertText(QLocale::system()
                      .toString(QDate::currentDate(), QLocale::ShortFormat)
                      .toHtmlEscaped()
                      .toStdString());
  });
  Entry("tbTime", 408, none, false, false, [&ed](bool) {
    ed.InsertText(QLocale::system()
                      .toString(QTime::currentTime(), QLocale::LongFormat)
                      .toHtmlEscaped()
                      .toStdString());
  });
  // TruUrl is still empty here and is read when the entry is chosen. Escaping matters for
  // addresses with "&" in their query.
  Entry("tbAddress", 440, none, false, false,
        [this](bool) { EdObj->InsertText(TruUrl.toHtmlEscaped().toStdString()); });
  Entry("tbBold", 384, QKeySequence::Bold, false, true, [&ed](bool on) { ed.SetBold(on); });
  Entry("tbItalic", 385, QKeySequence::Italic, false, true, [&ed](bool on) { ed.SetItalic(on); });
  Entry("tbUnderline", 386, QKeySequence::Underline, false, true,
        [&ed](bool on) { ed.SetUnderline(on); });
  const std::tuple<const char*, int, QKeySequence, capture::THTMLAlignment> aligns[] = {
      {"tbAlignLeft", 387, QKeySequence(Qt::CTRL | Qt::Key_L), capture::taLeftJustify},
      {"tbCenter", 388, QKeySequence(Qt::CTRL | Qt::Key_E), capture::taCenter},
      {"tbAlignRight", 389, QKeySequence(Qt::CTRL | Qt::Key_R), capture::taRightJustify},
      {"tbJustify", 390, none, capture::taJustify}};
  // The alignment is copied into each handler under its own name, as the array and the loop's
  // bindings are gone when the entry is used.
  for (const auto& [name, string, keys, alignment] : aligns)
    Entry(name, string, keys, false, true,
          [&ed, alignment = alignment](bool) { ed.SetTextAlignment(alignment); });
  Entry("tbNumbering", 391, none, false, true, [&ed](bool) { ed.ToggleNumberedList(); });
  Entry("tbBullets", 392, none, false, true, [&ed](bool) { ed.ToggleBulletList(); });
  Entry("tbDecIndent", 393, none, false, false, [&ed](bool) { ed.DoDecreaseIndent(); });
  Entry("tbIncIndent", 394, none, false, false, [&ed](bool) { ed.DoIncreaseIndent(); });
  Entry("tbSuperscript", 395, none, false, false, [&ed](bool) { ed.DoSuperScript(); });
  Entry("tbSubscript", 396, none, false, false, [&ed](bool) { ed.DoSubScript(); });
  // The pen: on highlights the selection now and each one made with the
  // mouse after it, until a key or another entry ends it.
  QAction* pen = Entry("tbHighlight", 409, none, false, true, [this](bool on) {
    EdObj->SetHighlightPen(on);
    if (on) EdObj->BackColorIt();
  });
  pen->setMenu(ColorMenu("pmHighlight", true));
  QAction* fore = Entry("tbFontColor", 410, none, false, false, [this](bool) {
    PenOff();
    EdObj->ForeColorIt();
  });
  fore->setMenu(ColorMenu("pmFontColor", false));

  // The three lists, on the bar as boxes and in the menu as sub-menus.
  cbFontName = new QFontComboBox(this);
  cbFontName->setObjectName(QStringLiteral("cbFontName"));
  cbFontName->setMaxVisibleItems(12);
  // activated comes only from a choice by the user. RefreshState changes the box too, and with a
  // signal for every change that would format the page again.
  connect(cbFontName, &QComboBox::activated, this, [this] {
    PenOff();
    if (IsUIOn) EdObj->SetFontName(cbFontName->currentText().toStdString());
  });
  // Wraps the box as an action, so that layouts can place it on a bar by name like any button. It
  // is entered by hand as it does not come from Entry, and it stays disabled until LoadFinished.
  auto* font_box = new QWidgetAction(this);
  font_box->setObjectName(QStringLiteral("tbFontName"));
  font_box->setDefaultWidget(cbFontName);
  font_box->setEnabled(false);
  entries_[font_box->objectName()] = font_box;
  cbFontSize = new QComboBox(this);
  cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
  for (int size = 1; size <= 7; ++size) cbFontSize->addItem(QString::number(size));
  cbFontStyle = new QComboBox(this);
  cbFontStyle->setObjectName(QStringLiteral("cbFontStyle"));
  for (const std::string& style : ed.GetStyles())
    cbFontStyle->addItem(QString::fromStdString(style));

  QMenu* file = menu_->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("subFile"));
  FillMenu(*file, {"tbSave", "|", "tbPrint", "tbPrintPreview", "|", "tbExit"});
  QMenu* edit = menu_->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("subEdit"));
  FillMenu(*edit, {"tbUndo", "tbRedo", "|", "tbCut", "tbCopy", "tbPaste", "|", "tbFind"});
  QMenu* view = menu_->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("subView"));
  QMenu* toolbars = view->addMenu(Q(InterfaceString(ieToolbars)));
  toolbars->setObjectName(QStringLiteral("tbToolbars"));
  FillMenu(*toolbars, {"tbStandardButtons", "tbFormattingButtons", "|", "tbCustomize"});
  FillMenu(*view, {"tbStatusBar", "|", "tbShowMarks"});
  QMenu* insert = menu_->addMenu(QStringLiteral("&Insert"));
  insert->setObjectName(QStringLiteral("subInsert"));
  FillMenu(*insert, {"tbHyperlink", "tbPicture", "tbHLine", "tbDate", "tbTime", "tbAddress"});
  QMenu* format = menu_->addMenu(QStringLiteral("F&ormat"));
  format->setObjectName(QStringLiteral("subFormat"));
  FillMenu(
      *format,
      {"tbBold",       "tbItalic",  "tbUnderline", "|",           "tbAlignLeft", "tbCenter",
       "tbAlignRight", "tbJustify", "|",           "tbNumbering", "tbBullets",   "tbDecIndent",
       "tbIncIndent",  "|",         "tbHighlight", "tbFontColor", "|",           "tbSuperscript",
       "tbSubscript",  "|"});
  // Makes a sub-menu that mirrors a box. The lists serve both, so the box stays the one place that
  // holds the choices and the current one.
  const auto list_menu = [this, format](const char* name, int string, QComboBox* box,
                                        std::function<void(const QString&)> set) {
    QMenu* menu = format->addMenu(Q(InterfaceString(string)));
    menu->setObjectName(QString::fromLatin1(name));
    // Disabled until LoadFinished, which finds this action among the window's children and enables
    // it.
    menu->menuAction()->setEnabled(false);
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    // Filled anew at each opening, since the box's rows and current row change with the selection.
    // At most 40 rows are shown: of 200 fonts the menu offers the first 40.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, box, set] {
      menu->clear();
      const int rows = std::min(box->count(), 40);
      for (int row = 0; row < rows; ++row) {
        QAction* choice = menu->addAction(box->itemText(row));
        choice->setCheckable(true);
        choice->setChecked(row == box->currentIndex());
        // The text is copied into the handler, so it does not depend on the box's rows staying in
        // place.
        connect(choice, &QAction::triggered, this, [this, set, text = box->itemText(row)] {
          PenOff();
          if (IsUIOn) set(text);
        });
      }
    });
    return menu;
  };
  list_menu("tbFontStyle", 397, cbFontStyle,
            [this](const QString& text) { EdObj->SetFontStyle(text.toStdString()); });
  list_menu("tbFontName", 398, cbFontName,
            [this](const QString& text) { EdObj->SetFontName(text.toStdString()); });
  list_menu("tbFontSize", 399, cbFontSize,
            [this](const QString& text) { EdObj->SetFontSize(text.toInt()); });
  connect(cbFontSize, &QComboBox::activated, this, [this] {
    PenOff();
    if (IsUIOn) EdObj->SetFontSize(cbFontSize->currentText().toInt());
  });
  connect(cbFontStyle, &QComboBox::activated, this, [this] {
    PenOff();
    if (IsUIOn) EdObj->SetFontStyle(cbFontStyle->currentText().toStdString());
  });
  // The size and style boxes are the menu's; only the font's is on a bar.
  cbFontSize->hide();
  cbFontStyle->hide();

  // Only the marks are set: triggered is not emitted, so nothing is written to the settings. This
  // must come before PlaceBars, which shows each bar as its mark says.
  for (const char* shown : {"tbStatusBar", "tbStandardButtons", "tbFormattingButtons"})
    entries_.at(QString::fromLatin1(shown))->setChecked(true);
  for (QToolBar* bar : {barStandard, barFormatting}) {
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(false);
  }
  PlaceBars();
}

// Each bar as its stored layout says; one that names no entry of the
// editor is taken for damaged and the design layout is used.
void TZQEditorDlg::PlaceBars() {
  // Gives null for a name without an entry, which is how a stored layout with unknown names is
  // recognised.
  const auto find = [this](const QString& name) -> QAction* {
    const auto at = entries_.find(name);
    return at == entries_.end() ? nullptr : at->second;
  };
  const std::pair<QToolBar*, std::pair<const char16_t*, const QStringList*>> bars[] = {
      {barStandard, {u"Standard", &StandardDesign()}},
      {barFormatting, {u"Formatting", &FormattingDesign()}}};
  for (const auto& [bar, stored] : bars)
    if (!ApplyToolBarLayout(*bar, StoredBarLayout(u"ED", stored.first), find))
      ApplyToolBarLayout(*bar, *stored.second, find);
  // A bar emptied on the way may have hidden itself: the View entries say.
  barStandard->setVisible(entries_.at(QStringLiteral("tbStandardButtons"))->isChecked());
  barFormatting->setVisible(entries_.at(QStringLiteral("tbFormattingButtons"))->isChecked());
}

void TZQEditorDlg::Customize() {
  std::vector<TCustomBar> bars;
  // The order is relied on below: layout 0 of the dialog belongs to the standard bar and layout 1
  // to the formatting bar.
  const std::pair<QToolBar*, const QStringList*> both[] = {{barStandard, &StandardDesign()},
                                                           {barFormatting, &FormattingDesign()}};
  for (const auto& [bar, design] : both) {
    TCustomBar custom;
    custom.caption = Q(InterfaceString(bar == barStandard ? 403 : 404)).remove(u'&');
    for (const QString& name : *design)
      if (name != QLatin1String("|")) {
        const QAction* action = entries_.at(name);
        // The font box's action was given no text, so its caption comes from the string table.
        custom.buttons.push_back({name, name == QLatin1String("tbFontName")
                                            ? Q(InterfaceString(ieFontName))
                                            : action->text()});
      }
    // Any entry may go on either bar but those that change the bars.
    for (const auto& [name, action] : entries_)
      if (!design->contains(name) && name != QLatin1String("tbCustomize") &&
          name != QLatin1String("tbStatusBar") && name != QLatin1String("tbStandardButtons") &&
          name != QLatin1String("tbFormattingButtons"))
        custom.buttons.push_back({name, action->text()});
    custom.layout = ToolBarLayout(*bar);
    custom.defaults = *design;
    bars.push_back(std::move(custom));
  }
  TBarCustomizeDlg dialog(std::move(bars), this);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::vector<QStringList> layouts = dialog.Layouts();
  // Both layouts are stored first because PlaceBars reads them from the store again.
  StoreBarLayout(u"ED", u"Standard", layouts[0]);
  StoreBarLayout(u"ED", u"Formatting", layouts[1]);
  PlaceBars();
}

void TZQEditorDlg::PreviewPage() {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  QPrintPreviewDialog dialog(printer.get(), this);
  dialog.setObjectName(QStringLiteral("dlgPrintPreview"));
  // The preview draws as it asks: the engine's pages are waited for here.
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
    // The engine may answer after the wait gave up: the answer holds the
    // loop weakly.
    auto wait = std::make_shared<QEventLoop>();
    // Shared with the callback, which may come after this handler has returned.
    auto done = std::make_shared<bool>(false);
    // An aliasing pointer without ownership: the printer belongs to the preview dialog, and Print
    // must not delete it.
    wb->Print(std::shared_ptr<QPrinter>(std::shared_ptr<QPrinter>(), target),
              [loop = std::weak_ptr<QEventLoop>(wait), done](bool) {
                *done = true;
                if (auto running = loop.lock()) running->quit();
              });
    // When the answer came during the call, the loop was not running yet and the quit was lost.
    // Entering it now would wait out the full time.
    if (*done) return;
    // The loop is the timer's context object, so the timer falls away together with it.
    QTimer::singleShot(kPrintWait, wait.get(), &QEventLoop::quit);
    wait->exec();
    if (!*done) LogTextA("editor: the engine drew no pages for the preview");
  });
  // Reported before exec, which returns only when the preview is closed.
  emit reported(QStringLiteral("preview open"));
  dialog.exec();
}

void TZQEditorDlg::InsertPicture() {
  TPictureDlg dialog(Pictures, this);
  if (dialog.exec() != QDialog::Accepted || dialog.Address().isEmpty()) return;
  EdObj->DoInsertImage(dialog.Address().toStdString());
}

void TZQEditorDlg::InsertLink() {
  bool ok = false;
  const QString address = QInputDialog::getText(
      this, Q(InterfaceString(ieHyperlink)).remove(u'&').remove(QStringLiteral("...")),
      tr("Link &address:"), QLineEdit::Normal, QStringLiteral("http://"), &ok);
  // A cancelled dialog and an address of blanks only insert nothing.
  if (ok && !address.trimmed().isEmpty()) EdObj->DoHyperLink(address.trimmed().toStdString());
}

void TZQEditorDlg::FindInPage() {
  bool ok = false;
  const QString text = QInputDialog::getText(
      this, Q(InterfaceString(ieFind)).remove(u'&').remove(QStringLiteral("...")),
      tr("Find &what:"), QLineEdit::Normal, {}, &ok);
  // The text is not trimmed, so blanks at its ends are part of the search.
  if (ok && !text.isEmpty()) EdObj->DoFind(text.toStdString());
}

void TZQEditorDlg::Save() {
  // The number of warnings before and after the save is compared: if it rose from 2 to 3, the user
  // has already been told and a second message would only repeat it.
  const int told = capture::WorkWarningsShown();
  if (SaveIt()) return;
  // The save's own form may have said why it failed already.
  if (capture::WorkWarningsShown() != told) return;
  ShowMessageDlgDefault(TMessageText(InterfaceString(ierSaveEdit)), TMsgDlgType::mtWarning,
                        MsgButtons({mbOK}), 0, 0, OwnerHandleOf(this));
}

// The page answers asynchronously, so the entries are set in the callback. Setting a check mark
// does not emit triggered, so showing a format never applies it.
void TZQEditorDlg::RefreshState() {
  if (!IsUIOn || !isVisible()) return;
  EdObj->QueryState([this](const capture::TEditorState& state) {
    try {
      const auto set = [this](const char* name, bool checked) {
        entries_.at(QString::fromLatin1(name))->setChecked(checked);
      };
      set("tbBold", state.Bold);
      set("tbItalic", state.Italic);
      set("tbUnderline", state.Underline);
      set("tbNumbering", state.NumberedList);
      set("tbBullets", state.BulletList);
      set("tbAlignLeft", state.TextAlignment == capture::taLeftJustify);
      set("tbCenter", state.TextAlignment == capture::taCenter);
      set("tbAlignRight", state.TextAlignment == capture::taRightJustify);
      set("tbJustify", state.TextAlignment == capture::taJustify);
      set("tbHighlight", state.HighlightPen);
      // The page can end the pen by itself, so the flag that PenOff looks at is brought in line
      // with it.
      EdObj->InBackColor = state.HighlightPen;
      entries_.at(QStringLiteral("tbUndo"))->setEnabled(state.CanUndo);
      entries_.at(QStringLiteral("tbRedo"))->setEnabled(state.CanRedo);
      entries_.at(QStringLiteral("tbCut"))->setEnabled(state.CanCut);
      entries_.at(QStringLiteral("tbCopy"))->setEnabled(state.CanCopy);
      entries_.at(QStringLiteral("tbPaste"))->setEnabled(state.CanPaste);
      // An open font list is left alone, so that the choice does not jump while the user is
      // picking.
      if (!state.FontName.empty() && !cbFontName->view()->isVisible())
        cbFontName->setCurrentText(QString::fromStdString(state.FontName));
      if (state.FontSize > 0) {
        const QString size = QString::number(state.FontSize);
        // The box starts with 1 to 7. setCurrentText on a box that cannot be edited selects only
        // existing rows, so another size is added first.
        if (cbFontSize->findText(size) < 0) cbFontSize->addItem(size);
        cbFontSize->setCurrentText(size);
      }
      const int style = cbFontStyle->findText(QString::fromStdString(state.FontStyle));
      // A style the box does not know leaves the last one standing.
      if (style >= 0) cbFontStyle->setCurrentIndex(style);
    } catch (...) {
      LogException("e041");
    }
  });
}

void TZQEditorDlg::ChangeLang() {
  setWindowTitle(TruUrl.isEmpty() ? QStringLiteral("Varnholt Sorvane")
                                  : TruUrl + QStringLiteral(" - Varnholt Sorvane"));
}

void TZQEditorDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can be shown more than once, for example after being minimised, but the item is
  // opened only the first time.
  if (WasFormShow) return;
  WasFormShow = true;
  // For the tests: which of the launchers' windows came up.
  NoteWindowShown("ZQEditorDlg");
  // Queued, so that Start runs from the event loop of exec. There done(0) can end the dialog, and
  // the window is already shown while the server is being started.
  QMetaObject::invokeMethod(
      this, [this] { Start(); }, Qt::QueuedConnection);
}

// Each of the two refusals reports, shows a message and ends the dialog. An exception is only
// logged, and the window then stays open without becoming editable.
void TZQEditorDlg::Start() {
  try {
    ie_ = BrowserOfTab(wb->tab());
    conn = CheckConn(ie_, 0, 0, Utf8ToWide(cmd_.BaseId));
    // Tested from left to right, so that the server is started only when a connection and its
    // server object exist.
    if (!conn || !conn->ZQSrv || !conn->ZQSrv->StartServerSync()) {
      emit reported(QStringLiteral("not opened: no server"));
      ShowConnMessage(0, InterfaceString(ierZQServ), 2, 4);
      done(0);
      return;
    }
    // From here on the connection knows this window; the destructor takes it off the list.
    conn->ConnClients->AddClient(this);
    if (conn->sets) {
      TSettings& sets = *conn->sets;
      const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
      const QRect stored(sets.GetInt(TAppSets::kEDWX), sets.GetInt(TAppSets::kEDWY),
                         sets.GetInt(TAppSets::kEDWW), sets.GetInt(TAppSets::kEDWH));
      // The stored place counts only if it is larger than 200 by 150 and lies wholly on the
      // primary screen. On a screen 1920 wide, a window at 1500 with width 800 would reach 2300,
      // so the default size stays.
      if (stored.width() > 200 && stored.height() > 150 && screen.contains(stored))
        setGeometry(stored);
      const std::tuple<QWidget*, TAppSets, const char*> shown[] = {
          {StatusBar, TAppSets::kEDShowSB, "tbStatusBar"},
          {barStandard, TAppSets::kEDShowStB, "tbStandardButtons"},
          {barFormatting, TAppSets::kEDShowFrB, "tbFormattingButtons"}};
      for (const auto& [widget, key, entry] : shown) {
        widget->setVisible(sets.GetBool(key));
        entries_.at(QString::fromLatin1(entry))->setChecked(sets.GetBool(key));
      }
      // Queued after the geometry is set, so that the stored place remains the one to return to
      // from the maximised state.
      if (sets.GetBool(TAppSets::kEDWM))
        QMetaObject::invokeMethod(this, &QWidget::showMaximized, Qt::QueuedConnection);
    }
    const TItemId id{cmd_.CatId, cmd_.ItemId};
    const std::unique_ptr<TItemData> data = conn->ZQSrv->GetItemData(id);
    // Only a page with an address can be edited. The message differs between an item that was not
    // delivered and one of the wrong kind.
    if (!data || data->ItemType != itPage || data->MetaData.url.empty()) {
      emit reported(QStringLiteral("not opened: no page"));
      ShowConnMessage(0, InterfaceString(data ? 7 : 8), 2, 4);
      done(0);
      return;
    }
    TruUrl = Q(data->MetaData.url);
    Pictures.clear();
    // Collected for the picture dialog: files of the item with an image type and an address.
    for (const TItemContentFile& file : data->content.files)
      if (file.mime.starts_with(u"image/") && !file.url.empty()) Pictures << Q(file.url);
    ChangeLang();
    // The request of the page's address is answered from the base; the
    // browser data goes there once the blank page is complete.
    conn->ConnIE->ViewItem(id, *data, *data, u"", u"", false, false);
    // The address is handed over before the blank page is loaded, as that page's completion is
    // what sends the browser on to it.
    conn->ConnIE->SetNewUrl(data->MetaData.url);
    wb->Load(QUrl(QStringLiteral("about:blank")));
    emit reported(QStringLiteral("opening ") + TruUrl);
  } catch (...) {
    LogException("e040");
  }
}

void TZQEditorDlg::LoadFinished() {
  emit reported(QStringLiteral("loaded ") + wb->Url().toString());
  // The blank page is only a stop on the way. Once IsUIOn is set, later loads are reported but do
  // not start editing again.
  if (IsUIOn || TruUrl.isEmpty() || wb->Url() == QUrl(QStringLiteral("about:blank"))) return;
  wb->RunJavaScript(QString::fromStdString(capture::THTMLEditor::DesignModeScript()),
                    [this](const QVariant&) {
                      // Set in the callback, so that commands open only after the design mode
                      // script has run.
                      IsUIOn = true;
                      // This reaches the sub-menus and the font box too. Undo, cut and the like
                      // get their real state at the next RefreshState.
                      for (QAction* action : findChildren<QAction*>()) action->setEnabled(true);
                      // Loading is no change of the page.
                      EdObj->DirtyOff();
                      StatusBar->showMessage(TruUrl);
                      emit reported(QStringLiteral("editable ") + wb->Url().toString());
                      emit editable();
                    });
}

bool TZQEditorDlg::SaveIt() {
  try {
    if (!conn || !conn->SaveFace) return false;
    // A refused save returns before the flag is cleared, so the page still counts as changed.
    if (!conn->SaveFace->SaveEdit(nullptr, TItemId{cmd_.CatId, cmd_.ItemId})) return false;
    // What is stored is no change any more.
    EdObj->DirtyOff();
    return true;
  } catch (...) {
    LogException("e042");
    return false;
  }
}

void TZQEditorDlg::StoreGeometry() {
  if (!conn || !conn->sets) return;
  TSettings& sets = *conn->sets;
  // Only the flag is stored for a maximised window, which leaves the earlier normal place and size
  // in the settings for later.
  if (isMaximized()) {
    sets.SetBool(TAppSets::kEDWM, true);
    return;
  }
  sets.SetInt(TAppSets::kEDWX, x());
  sets.SetInt(TAppSets::kEDWY, y());
  sets.SetInt(TAppSets::kEDWW, width());
  sets.SetInt(TAppSets::kEDWH, height());
  sets.SetBool(TAppSets::kEDWM, isMaximized());
}

// Escape ends a QDialog through reject, which would hide it directly. Going through close leads to
// closeEvent and its question.
void TZQEditorDlg::reject() {
  close();
}

// An edited page is saved or dropped as the user says before the window
// goes; the page's own flag tells whether it was changed.
void TZQEditorDlg::closeEvent(QCloseEvent* event) {
  // The event is refused in every case, because the page answers later than this method returns.
  // The window is really ended by QDialog::done in end.
  event->ignore();
  // A second close while the page is being asked does nothing, so there is one question at a time.
  if (Asking) return;
  const auto end = [this] {
    StoreGeometry();
    QDialog::done(0);
  };
  // Before the page is editable there is nothing to save, so the window goes without asking.
  if (CloseAsked || !IsUIOn) {
    end();
    return;
  }
  Asking = true;
  // The window may be gone by the time the page answers, or after the message box has run its own
  // event loop, so the pointer is tested at both places.
  QPointer<TZQEditorDlg> self(this);
  wb->RunJavaScript(
      QStringLiteral("window.__sorvaneDirty===true"), [self, end](const QVariant& dirty) {
        if (!self) return;
        self->Asking = false;
        self->CloseAsked = true;
        // Only a flag that is exactly true counts. A page that never set it gives false and closes
        // without a question.
        if (dirty.toBool()) {
          const int answer =
              ShowMessageDlgDefault(TMessageText(InterfaceString(iSaveAsk)), TMsgDlgType::mtWarning,
                                    MsgButtons({mbYes, mbNo, mbCancel}), 0, 0, OwnerHandleOf(self));
          if (!self) return;
          if (answer == mrYes) {
            self->Save();
          } else if (answer != mrNo) {
            // Cancel takes the mark back, so that the next close asks again.
            self->CloseAsked = false;
            return;
          }
        }
        end();
      });
}

// Returns false without showing a window when the arguments make no edit command, and otherwise
// true after the window is closed. The driver switch may stand anywhere among the arguments and is
// taken out before the rest is parsed.
bool RunEditorForm(const sorvane::mainwindow::TCmdPars& pars,
                   const std::function<std::unique_ptr<QObject>(TZQEditorDlg&)>& driver) {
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
  // Set before the form exists; its Start looks the connection up with the same id.
  SetProcessBaseId(Utf8ToWide(command->BaseId));
  TZQEditorDlg form(*command);
  // Declared after the form and so destroyed before it, which the driver needs because it works on
  // the form it was given.
  const std::unique_ptr<QObject> control_driver = control && driver ? driver(form) : nullptr;
  form.exec();
  return true;
}

}  // namespace sorvane::client
