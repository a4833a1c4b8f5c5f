#include "platform/browser/remote_control.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/browser/band_bar.h"
#include "platform/browser/browser_window.h"
#include "platform/browser/control_listing.h"
#include "platform/browser/host_library.h"
#include "platform/browser/tab_host.h"
#include "platform/browser/web_view.h"

namespace sorvane::platform::browser {

bool IsPopupCommand(const std::string& command);
void AnswerWhenSettled();
void PopupCommand(TBrowserWindow& window, const std::string& command, const std::string& argument);

TRemoteControl::TRemoteControl(TBrowserWindow& window, THostLibrary* library, QObject* parent)
    : QObject(parent),
      window_(window),
      library_(library),
      input_([this](const std::string& line) { Run(line); }, this) {}

void TRemoteControl::Run(const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string command = line.substr(0, blank);
  const std::string argument = blank == std::string::npos ? "" : line.substr(blank + 1);
  TBrowserView* view = window_.CurrentView();
  if (command == "back" || command == "forward") {
    const bool went = window_.Go(command == "back" ? -1 : 1);
    qInfo("zqweb: %s %s", command.c_str(), went ? "ok" : "refused");
  } else if (command == "load" && view) {
    view->load(QUrl(QString::fromStdString(argument)));
    qInfo("zqweb: load ok");
  } else if (command == "click-link" && view) {
    ClickLink(*view, argument);
  } else if (command == "address") {
    TypeAddress(argument);
  } else if (command == "history" && view) {
    TTravelLogStg& list = view->tab().TravelLog();
    // Oldest first, the current one marked.
    std::vector<TTravelEntry> ordered = list.EnumEntries(kTravelBack);
    std::reverse(ordered.begin(), ordered.end());
    const size_t back = ordered.size();
    for (const TTravelEntry& entry : list.EnumEntries(kTravelCurrent | kTravelForward))
      ordered.push_back(entry);
    for (size_t i = 0; i < ordered.size(); ++i)
      qInfo("zqweb: history %s %s | %s", i == back ? "*" : "-", ordered[i].url.c_str(),
            ordered[i].title.c_str());
    qInfo("zqweb: history end");
  } else if (command == "highlight" && view) {
    view->tab().HighlightWords(TFrameRef{view->tab().Id(), {}}, {{argument, "ffff66"}});
    qInfo("zqweb: highlight ok");
  } else if (command == "title" && view) {
    qInfo("zqweb: title %s", view->title().toUtf8().constData());
  } else if (command == "band") {
    TBandFace* band = window_.bandBar()->band();
    const bool shown = band && window_.bandBar()->isVisible();
    qInfo("zqweb: band %s", shown ? "shown" : "hidden");
    if (shown)
      for (const TBandButton& button : band->PlacedButtons())
        qInfo("zqweb: band button %u %s", button.id,
              QString::fromStdU16String(button.caption).toUtf8().constData());
  } else if (command == "band-click") {
    ClickBand(argument);
  } else if (command == "select" && view) {
    SelectText(*view, argument);
  } else if (command == "where" && view) {
    Locate(*view, argument);
  } else if (command == "images" && view) {
    CountImages(*view);
  } else if (command == "settled") {
    QTimer::singleShot(0, [] { AnswerWhenSettled(); });
  } else if (command == "modal") {
    DescribeModal();
  } else if (command == "modal-press") {
    PressInModal(argument);
  } else if (command == "modal-shot") {
    QWidget* modal = QApplication::activeModalWidget();
    const bool saved = modal && modal->grab().save(QString::fromStdString(argument), "PNG");
    qInfo("zqweb: modal-shot %s", saved ? "ok" : "failed");
  } else if (command == "modal-key") {
    PressKeyInModal(argument);
  } else if (command == "modal-tab") {
    // The page of that caption in the modal window's tabs, as a click on it.
    QWidget* modal = QApplication::activeModalWidget();
    bool chosen = false;
    for (QTabWidget* tabs : modal ? modal->findChildren<QTabWidget*>() : QList<QTabWidget*>())
      for (int i = 0; i < tabs->count() && !chosen; ++i)
        if (QString(tabs->tabText(i)).remove(QLatin1Char('&')).toStdString() == argument) {
          tabs->setCurrentIndex(i);
          chosen = true;
        }
    qInfo("zqweb: modal-tab %s", chosen ? "ok" : "missing");
  } else if (command == "next-form") {
    ArmNextForm(argument);
  } else if (command == "dialog") {
    LaunchDialog(argument);
  } else if (command == "controls") {
    ListControls(argument);
  } else if (command == "context-menu" && view) {
    OpenContextMenu(*view, argument);
  } else if (command == "menu-choose") {
    ChooseMenuEntry(argument);
  } else if (command == "screenshot") {
    const bool saved = window_.grab().save(QString::fromStdString(argument), "PNG");
    qInfo("zqweb: screenshot %s", saved ? "ok" : "failed");
  } else if (command == "viewshot" && view) {
    const bool saved = view->grab().save(QString::fromStdString(argument), "PNG");
    qInfo("zqweb: viewshot %s", saved ? "ok" : "failed");
  } else if (command == "inject" && view) {
    InjectScript(*view, argument);
  } else if (command == "resize") {
    const size_t at = argument.find(' ');
    const int width = std::atoi(argument.substr(0, at).c_str());
    const int height = at == std::string::npos ? 0 : std::atoi(argument.substr(at + 1).c_str());
    if (width > 0 && height > 0) window_.resize(width, height);
    qInfo("zqweb: resize %s", width > 0 && height > 0 ? "ok" : "refused");
  } else if (command == "command-button") {
    PressCommandButton(argument);

  } else if (command == "key" || command == "focus") {
    FocusCommand(command, argument);
  } else if (IsPopupCommand(command)) {
    PopupCommand(window_, command, argument);
  } else if (command.rfind("hband", 0) == 0) {
    HBandCommand(command, argument);
  } else if (command == "modal-set" || command == "modal-script" || command == "modal-tree-click" ||
             command == "modal-list" || command == "modal-menu" || command == "modal-color" ||
             command == "modal-click" || command == "modal-keys" ||
             command == "modal-suggestions") {
    ModalCommand(command, argument);
  } else if (command.rfind("side-bar", 0) == 0 || command == "modal-tree" ||
             command == "modal-type") {
    SideBarCommand(command, argument);
  } else {
    qInfo("zqweb: unknown command %s", command.c_str());
  }
}

// A script of the tests' own, run in the page's world of every frame of
// the loads that follow once its document is parsed ("none" removes it):
// a stored page without its scripts is judged by the same check.
void TRemoteControl::InjectScript(TBrowserView& view, const std::string& path) {
  QWebEngineScriptCollection& scripts = view.page()->scripts();
  for (const QWebEngineScript& old : scripts.find(QStringLiteral("zqweb-injected")))
    scripts.remove(old);
  if (path == "none") {
    qInfo("zqweb: inject none");
    return;
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    qInfo("zqweb: inject failed");
    return;
  }
  QWebEngineScript script;
  script.setName(QStringLiteral("zqweb-injected"));
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentReady);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  scripts.insert(script);
  qInfo("zqweb: inject ok");
}

// "settled": answered once the events queued before it have run and the
// GUI thread is back in its own loop, none of its work waiting in a local
// one (a modal form, a menu, a script's answer): what those events started
// on this thread has ended.
void AnswerWhenSettled() {
  if (QThread::currentThread()->loopLevel() > 1) {
    QTimer::singleShot(20, [] { AnswerWhenSettled(); });
    return;
  }
  qInfo("zqweb: settled");
}

namespace {

QString Plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

// The text as a JavaScript string literal.
std::string JsonQuoted(const std::string& text) {
  const QByteArray array =
      QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2).toStdString();
}

}  // namespace

// A left click as the user makes it: the page sees a trusted click.
void TRemoteControl::ClickLink(TBrowserView& view, const std::string& argument) {
  const QString script =
      QStringLiteral(
          "(function(q){var a=/^[0-9]+$/.test(q)?document.links[+q]:document.querySelector(q);"
          "if(!a)return '';a.scrollIntoView();"
          "var r=a.getClientRects()[0]||a.getBoundingClientRect();"
          "return Math.round(r.left+Math.min(r.width/2,8))+' '+Math.round(r.top+r.height/2);})(%1)")
          .arg(QString::fromStdString(JsonQuoted(argument)));
  QPointer<TBrowserView> target_view(&view);
  view.page()->runJavaScript(
      script, QWebEngineScript::ApplicationWorld, [target_view](const QVariant& result) {
        int x = 0, y = 0;
        const QByteArray at = result.toString().toUtf8();
        if (!target_view || std::sscanf(at.constData(), "%d %d", &x, &y) != 2) {
          qInfo("zqweb: click-link refused");
          return;
        }
        QWidget* target =
            target_view->focusProxy() ? target_view->focusProxy() : target_view.data();
        const QPoint point(x, y);
        const QPoint global = target->mapToGlobal(point);
        QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        qInfo("zqweb: click-link ok");
      });
}

// Types the text into the address field and presses Enter there.
void TRemoteControl::TypeAddress(const std::string& text) {
  auto* field = window_.findChild<QLineEdit*>(QStringLiteral("AddressEdit"));
  if (!field) {
    qInfo("zqweb: address refused");
    return;
  }
  field->setFocus();
  field->selectAll();
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromStdString(text));
  QCoreApplication::sendEvent(field, &typed);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(field, &enter);
  qInfo("zqweb: address ok");
}

// A right click as the user makes it, so the engine asks for the menu.
void TRemoteControl::OpenContextMenu(TBrowserView& view, const std::string& argument) {
  int x = 0, y = 0;
  if (std::sscanf(argument.c_str(), "%d %d", &x, &y) != 2) {
    qInfo("zqweb: context-menu refused");
    return;
  }
  auto shown = std::make_shared<QMetaObject::Connection>();
  *shown = connect(&view, &TBrowserView::contextMenuShown, this, [this, shown](QMenu* menu) {
    disconnect(*shown);
    menu_ = menu;
    for (const QAction* action : menu->actions())
      if (!action->isSeparator() && !action->text().isEmpty())
        qInfo("zqweb: menu %s %s", action->isEnabled() ? "enabled" : "disabled",
              Plain(action->text()).toUtf8().constData());
    qInfo("zqweb: menu end");
  });
  QWidget* target = view.focusProxy() ? view.focusProxy() : &view;
  const QPoint at(x, y);
  const QPoint global = target->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
  qInfo("zqweb: context-menu sent");
}

// The click runs once this command has returned, as a menu entry's does:
// the button may show a modal form.
void TRemoteControl::ClickBand(const std::string& argument) {
  TBandFace* band = window_.bandBar()->band();
  qInfo("zqweb: band-click %s", band ? "done" : "refused");
  if (!band) return;
  const auto id = static_cast<uint32_t>(std::stoul("0" + argument));
  QPointer<TBandBar> bar = window_.bandBar();
  QTimer::singleShot(0, this, [bar, id] {
    if (bar && bar->band()) bar->band()->Click(id);
  });
}

// Selects the first occurrence of the text in the page's top document.
void TRemoteControl::SelectText(TBrowserView& view, const std::string& text) {
  const QString script =
      QStringLiteral(
          "(function(t){var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT);"
          "for(var n=w.nextNode();n;n=w.nextNode()){var i=n.data.indexOf(t);if(i<0)continue;"
          "var r=document.createRange();r.setStart(n,i);r.setEnd(n,i+t.length);"
          "var s=window.getSelection();s.removeAllRanges();s.addRange(r);var "
          "b=r.getBoundingClientRect();"
          "return Math.round(b.left+b.width/2)+' '+Math.round(b.top+b.height/2);}"
          "return '';})(%1)")
          .arg(QString::fromStdString(JsonQuoted(text)));
  view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                             [](const QVariant& result) {
                               const QByteArray at = result.toString().toUtf8();
                               qInfo("zqweb: select %s", at.isEmpty() ? "refused" : at.constData());
                             });
}

// The middle of the first element the CSS selector finds, in the view.
void TRemoteControl::Locate(TBrowserView& view, const std::string& selector) {
  const QString script =
      QStringLiteral(
          "(function(q){var e=document.querySelector(q);if(!e)return '';"
          "var b=e.getBoundingClientRect();"
          "return Math.round(b.left+b.width/2)+' '+Math.round(b.top+b.height/2);})(%1)")
          .arg(QString::fromStdString(JsonQuoted(selector)));
  view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                             [](const QVariant& result) {
                               const QByteArray at = result.toString().toUtf8();
                               qInfo("zqweb: where %s", at.isEmpty() ? "none" : at.constData());
                             });
}

// How many of the top document's pictures have loaded, of how many.
void TRemoteControl::CountImages(TBrowserView& view) {
  const QString script = QStringLiteral(
      "(function(){var all=document.images,n=0;for(var i=0;i<all.length;i++)"
      "if(all[i].complete&&all[i].naturalWidth>0)n++;return n+' '+all.length;})()");
  view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                             [](const QVariant& result) {
                               qInfo("zqweb: images %s", result.toString().toUtf8().constData());
                             });
}

// The window that holds the input now: its name, title, text and buttons.
void TRemoteControl::DescribeModal() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) {
    qInfo("zqweb: modal none");
    qInfo("zqweb: modal end");
    return;
  }
  const auto* box = qobject_cast<QMessageBox*>(modal);
  qInfo("zqweb: modal %s \"%s\" %s", modal->objectName().toUtf8().constData(),
        modal->windowTitle().toUtf8().constData(),
        box ? box->text().simplified().toUtf8().constData() : "");
  for (const QAbstractButton* button : modal->findChildren<QAbstractButton*>())
    if (button->isVisible())
      qInfo("zqweb: modal button %s", Plain(button->text()).toUtf8().constData());
  // The window that owns it: its parent's window, else its transient parent.
  const QWindow* owner = modal->windowHandle() ? modal->windowHandle()->transientParent() : nullptr;
  QString owned_by = QStringLiteral("none");
  if (modal->parentWidget()) owned_by = modal->parentWidget()->window()->objectName();
  for (const QWidget* top : QApplication::topLevelWidgets())
    if (owner && top->windowHandle() == owner && !modal->parentWidget())
      owned_by = top->objectName();
  qInfo("zqweb: modal owner %s", owned_by.toUtf8().constData());
  qInfo("zqweb: modal end");
}

// Clicks (or ticks) a button of the modal window by its text, once this
// command has returned.
void TRemoteControl::PressInModal(const std::string& text) {
  QWidget* modal = QApplication::activeModalWidget();
  QAbstractButton* chosen = nullptr;
  if (modal)
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
      if (button->isVisible() && Plain(button->text()).toStdString() == text) chosen = button;
  qInfo("zqweb: modal-press %s", chosen ? "ok" : "missing");
  if (!chosen) return;
  QPointer<QAbstractButton> button = chosen;
  QTimer::singleShot(0, this, [button] {
    if (button) button->click();
  });
}

// Presses a key ("Escape", "Return", "Up", "Down", "Right", "F1") in the modal
// window's focused control, once this command has returned.
void TRemoteControl::PressKeyInModal(const std::string& name) {
  QWidget* modal = QApplication::activeModalWidget();
  const int key = name == "Escape"   ? Qt::Key_Escape
                  : name == "Return" ? Qt::Key_Return
                  : name == "Up"     ? Qt::Key_Up
                  : name == "Down"   ? Qt::Key_Down
                  : name == "Right"  ? Qt::Key_Right
                  : name == "F1"     ? Qt::Key_F1
                                     : 0;
  qInfo("zqweb: modal-key %s", modal && key ? "ok" : "missing");
  if (!modal || !key) return;
  QPointer<QWidget> target = modal->focusWidget() ? modal->focusWidget() : modal;
  QTimer::singleShot(0, this, [target, key] {
    if (!target) return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    if (target) QCoreApplication::sendEvent(target, &release);
  });
}

// "shot <file>": a picture of the next progress form once it shows its
// first progress; "cancel": its Cancel pressed then. A progress form is
// the library's window with the signal "progressed(int)".
void TRemoteControl::ArmNextForm(const std::string& argument) {
  if (argument != "cancel" && argument.rfind("shot ", 0) != 0) {
    qInfo("zqweb: next-form refused");
    return;
  }
  if (next_form_.empty()) qApp->installEventFilter(this);
  next_form_ = argument;
  qInfo("zqweb: next-form armed");
}

bool TRemoteControl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && !next_form_.empty() && !shown_form_) {
    auto* form = qobject_cast<QWidget*>(watched);
    if (form && form->isWindow() && form->metaObject()->indexOfSignal("progressed(int)") >= 0)
      FormShown(*form);
  }
  return QObject::eventFilter(watched, event);
}

void TRemoteControl::FormShown(QWidget& form) {
  qApp->removeEventFilter(this);
  shown_form_ = &form;
  // The form's own handler of its first progress (its "shown" line) was
  // connected before the form showed, so it runs first.
  connect(&form, SIGNAL(progressed(int)), this, SLOT(FormProgressed()));
}

void TRemoteControl::FormProgressed() {
  QPointer<QWidget> form = shown_form_;
  shown_form_ = nullptr;
  const std::string action = std::move(next_form_);
  next_form_.clear();
  if (!form) return;
  disconnect(form, SIGNAL(progressed(int)), this, SLOT(FormProgressed()));
  if (action == "cancel") {
    if (auto* cancel = form->findChild<QPushButton*>("btnCancel")) cancel->click();
    qInfo("zqweb: next-form cancelled");
  } else {
    const bool saved = form->grab().save(QString::fromStdString(action.substr(5)), "PNG");
    qInfo("zqweb: next-form shot %s", saved ? "ok" : "failed");
  }
}

// Opens the library's dialog once this command has returned: the dialog's
// own loop must not run inside the reading of the input.
void TRemoteControl::LaunchDialog(const std::string& argument) {
  const size_t blank = argument.find(' ');
  const std::string name = argument.substr(0, blank);
  std::vector<std::string> args;
  bool valid = !name.empty();
  if (valid && blank != std::string::npos) {
    const QJsonDocument list =
        QJsonDocument::fromJson(QByteArray::fromStdString(argument.substr(blank + 1)));
    valid = list.isArray();
    for (const QJsonValue& value : list.array()) {
      valid = valid && value.isString();
      args.push_back(value.toString().toStdString());
    }
  }
  if (!valid || !library_ || !library_->CanLaunchDialogs()) {
    qInfo("zqweb: dialog %s %s", name.c_str(), valid ? "missing" : "refused");
    return;
  }
  TBrowserView* view = window_.CurrentView();
  const TabId tab = view ? view->tab().Id() : 0;
  qInfo("zqweb: dialog %s opened", name.c_str());
  QTimer::singleShot(0, this, [this, tab, name, args] {
    const int result = library_->LaunchDialog(tab, name, args);
    qInfo("zqweb: dialog %s result %d", name.c_str(), result);
  });
}

// The controls of the open windows, or of the named one.
void TRemoteControl::ListControls(const std::string& name) {
  for (QWidget* window : ListedWindows(QString::fromStdString(name)))
    for (const QString& line : ControlLines(*window)) qInfo("zqweb: %s", line.toUtf8().constData());
  qInfo("zqweb: controls end");
}

// Chooses an entry of the open menu by its text (without the access-key
// mark). It runs once this command has returned: an entry may show a
// modal form, whose loop must not run inside the reading of the input.
void TRemoteControl::ChooseMenuEntry(const std::string& text) {
  QAction* chosen = nullptr;
  if (menu_)
    for (QAction* action : menu_->actions())
      if (Plain(action->text()).toStdString() == text) chosen = action;
  if (!chosen || !chosen->isEnabled()) {
    qInfo("zqweb: menu-choose %s", chosen ? "disabled" : "missing");
    return;
  }
  qInfo("zqweb: menu-choose ok");
  QPointer<QAction> action = chosen;
  menu_->hide();
  QTimer::singleShot(0, this, [action, menu = menu_] {
    if (action) action->trigger();
    if (menu) menu->close();
  });
}

// --- the command buttons ------------------------------------------------------------------

// The press runs once this command has returned, as a click's would: the
// button may show modal forms.
void TRemoteControl::PressCommandButton(const std::string& argument) {
  const std::vector<QAction*>& buttons = window_.commandButtons();
  const bool number = !argument.empty() && argument.size() < 10 &&
                      argument.find_first_not_of("0123456789") == std::string::npos;
  const size_t at = number ? std::stoul(argument) : buttons.size();
  if (at >= buttons.size()) {
    qInfo("zqweb: command-button missing");
    return;
  }
  qInfo("zqweb: command-button pressed %s", buttons[at]->iconText().toUtf8().constData());
  QPointer<QAction> action = buttons[at];
  QTimer::singleShot(0, this, [action] {
    if (action) action->trigger();
  });
}

}  // namespace sorvane::platform::browser

namespace sorvane::platform::browser {

namespace {

// The visible rows of a tree view, depth first, as a user reads them.
void ListRows(const char* what, const QTreeView* tree) {
  if (!tree) {
    qInfo("zqweb: %s none", what);
  } else {
    for (const QString& line : TreeRowLines(*tree)) qInfo("zqweb: %s", line.toUtf8().constData());
  }
  qInfo("zqweb: %s end", what);
}

int KeyCode(const std::string& name) {
  static const std::pair<const char*, int> keys[] = {
      {"F2", Qt::Key_F2},        {"F5", Qt::Key_F5},         {"Delete", Qt::Key_Delete},
      {"Enter", Qt::Key_Return}, {"Escape", Qt::Key_Escape}, {"Up", Qt::Key_Up},
      {"Down", Qt::Key_Down},    {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right}};
  for (const auto& [text, code] : keys)
    if (name == text) return code;
  return 0;
}

// What a side-bar command works on: the dock, the bar shown in it and the
// bar's tree (each null when missing), and the control that answers.
struct TSideBar {
  TBrowserWindow& window;
  QObject& control;
  QDockWidget* dock;
  QWidget* bar;
  QTreeView* tree;
  bool shown;
  const std::string& command;
  const std::string& argument;

  QModelIndex RowAt(const std::string& text) const {
    return tree ? TreeRowAt(*tree, std::atoi(text.c_str())) : QModelIndex();
  }
};

using TSideBarHandler = void (*)(const TSideBar& side);

void SideBarRows(const TSideBar& side) {
  qInfo("zqweb: side-bar %s", side.shown ? "shown" : "hidden");
  auto* label = side.bar ? side.bar->findChild<QLabel*>(QStringLiteral("lblBaseProblem")) : nullptr;
  if (side.shown && label && label->isVisible()) {
    qInfo("zqweb: problem %s", label->text().simplified().toUtf8().constData());
    qInfo("zqweb: side-bar end");
  } else {
    ListRows("side-bar", side.shown ? side.tree : nullptr);
  }
}

void SideBarToggle(const TSideBar& side) {
  QAction* action = side.window.sideBarAction();
  if (action) action->trigger();
  qInfo("zqweb: side-bar-toggle %s", action ? "ok" : "missing");
}

// "side-bar-click <row> [double|ctrl|shift]" and "side-bar-expand <row>".
void SideBarClick(const TSideBar& side) {
  const size_t blank = side.argument.find(' ');
  const QModelIndex at = side.RowAt(side.argument.substr(0, blank));
  const std::string extra = blank == std::string::npos ? "" : side.argument.substr(blank + 1);
  const bool twice = extra == "double";
  const Qt::KeyboardModifiers click_mods = extra == "ctrl"    ? Qt::ControlModifier
                                           : extra == "shift" ? Qt::ShiftModifier
                                                              : Qt::NoModifier;
  if (!at.isValid()) {
    qInfo("zqweb: %s missing", side.command.c_str());
    return;
  }
  if (side.command == "side-bar-expand") {
    side.tree->setExpanded(at, !side.tree->isExpanded(at));
  } else {
    ClickTreeRow(*side.tree, at, twice, click_mods);
  }
  qInfo("zqweb: %s ok", side.command.c_str());
}

void SideBarKey(const TSideBar& side) {
  const std::string& argument = side.argument;
  const size_t blank = argument.find(' ');
  const int key = KeyCode(argument.substr(0, blank));
  Qt::KeyboardModifiers mods;
  if (argument.find(" ctrl") != std::string::npos) mods |= Qt::ControlModifier;
  if (argument.find(" alt") != std::string::npos) mods |= Qt::AltModifier;
  if (!side.tree || key == 0) {
    qInfo("zqweb: side-bar-key missing");
    return;
  }
  side.tree->setFocus();
  // "later": the key goes once this answer is out, for a key that opens
  // a modal window.
  QPointer<QTreeView> target = side.tree;
  auto press_key = [target, key, mods] {
    if (!target) return;
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  };
  if (argument.find(" later") != std::string::npos)
    QTimer::singleShot(0, &side.control, press_key);
  else
    press_key();
  qInfo("zqweb: side-bar-key ok");
}

// What "side-bar-drop <to> <mime> <data>" carries: "<mime>,<mime>" gives
// the first the data's first word, the second the rest (a file's address
// with the HTML that came with it).
std::unique_ptr<QMimeData> DroppedData(const std::vector<std::string>& words,
                                       const std::string& argument) {
  if (words.size() < 3) return nullptr;
  auto mime = std::make_unique<QMimeData>();
  std::string data = argument.substr(words[0].size() + words[1].size() + 2);
  std::string type = words[1];
  if (const size_t comma = type.find(','); comma != std::string::npos) {
    const size_t blank = data.find(' ');
    mime->setData(QString::fromStdString(type.substr(0, comma)),
                  QByteArray::fromStdString(data.substr(0, blank)));
    data = blank == std::string::npos ? "" : data.substr(blank + 1);
    type = type.substr(comma + 1);
  }
  mime->setData(QString::fromStdString(type), QByteArray::fromStdString(data));
  return mime;
}

// side-bar-drag <to> [ctrl] [above|below]: the selected rows dragged
// onto a row; side-bar-drop <to> <mime> <data>: data from outside.
void SideBarDrop(const TSideBar& side) {
  const std::string& argument = side.argument;
  std::vector<std::string> words;
  for (size_t at = 0; at <= argument.size();) {
    const size_t end = argument.find(' ', at);
    words.push_back(argument.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const QModelIndex at = words.empty() ? QModelIndex() : side.RowAt(words[0]);
  if (!at.isValid()) {
    qInfo("zqweb: %s missing", side.command.c_str());
    return;
  }
  QTreeView& tree = *side.tree;
  std::unique_ptr<QMimeData> mime;
  Qt::KeyboardModifiers mods;
  QPoint point = tree.visualRect(at).center();
  if (side.command == "side-bar-drag") {
    mime.reset(tree.model()->mimeData(tree.selectionModel()->selectedIndexes()));
    for (size_t i = 1; i < words.size(); ++i) {
      if (words[i] == "ctrl") mods |= Qt::ControlModifier;
      if (words[i] == "above") point.setY(tree.visualRect(at).top() + 1);
      if (words[i] == "below") point.setY(tree.visualRect(at).bottom() - 1);
    }
  } else {
    mime = DroppedData(words, argument);
  }
  if (!mime) {
    qInfo("zqweb: %s empty", side.command.c_str());
    return;
  }
  QWidget* port = tree.viewport();
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(point, actions, mime.get(), Qt::LeftButton, mods);
  QApplication::sendEvent(port, &enter);
  QDragMoveEvent move(point, actions, mime.get(), Qt::LeftButton, mods);
  QApplication::sendEvent(port, &move);
  const bool accepted = enter.isAccepted() && move.isAccepted();
  if (accepted) {
    QDropEvent drop(QPointF(point), actions, mime.get(), Qt::LeftButton, mods);
    QApplication::sendEvent(port, &drop);
  } else {
    QDragLeaveEvent leave;
    QApplication::sendEvent(port, &leave);
  }
  qInfo("zqweb: %s %s", side.command.c_str(), accepted ? "ok" : "refused");
}

void SideBarType(const TSideBar& side) {
  QLineEdit* edit = side.tree ? side.tree->findChild<QLineEdit*>() : nullptr;
  if (!edit || !edit->isVisible()) {
    qInfo("zqweb: side-bar-type missing");
    return;
  }
  // Answered first: ending the edit may show a modal message.
  QPointer<QLineEdit> target = edit;
  const QString text = QString::fromStdString(side.argument);
  QTimer::singleShot(0, &side.control, [target, text] {
    if (!target) return;
    target->setText(text);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
  });
  qInfo("zqweb: side-bar-type ok");
}

void SideBarAction(const TSideBar& side) {
  QAction* action =
      side.bar ? side.bar->findChild<QAction*>(QString::fromStdString(side.argument)) : nullptr;
  const bool enabled = action && action->isEnabled();
  qInfo("zqweb: side-bar-action %s", !action ? "missing" : enabled ? "ok" : "disabled");
  if (enabled) {
    QPointer<QAction> run = action;
    QTimer::singleShot(0, &side.control, [run] {
      if (run) run->trigger();
    });
  }
}

void SideBarProblemClick(const TSideBar& side) {
  auto* label = side.bar ? side.bar->findChild<QLabel*>(QStringLiteral("lblBaseProblem")) : nullptr;
  if (label) {
    const QPointF middle(label->width() / 2.0, label->height() / 2.0);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, label->mapToGlobal(middle),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &release);
  }
  qInfo("zqweb: side-bar-problem-click %s", label ? "ok" : "missing");
}

void SideBarWidth(const TSideBar& side) {
  side.window.resizeDocks({side.dock}, {std::atoi(side.argument.c_str())}, Qt::Horizontal);
  qInfo("zqweb: side-bar-width %d", side.dock->width());
}

void SideBarShot(const TSideBar& side) {
  const bool saved = side.dock->grab().save(QString::fromStdString(side.argument), "PNG");
  qInfo("zqweb: side-bar-shot %s", saved ? "ok" : "failed");
}

void ModalTree(const TSideBar&) {
  QWidget* modal = QApplication::activeModalWidget();
  ListRows("modal-tree", modal ? modal->findChild<QTreeView*>() : nullptr);
}

void ModalType(const TSideBar& side) {
  QWidget* modal = QApplication::activeModalWidget();
  QLineEdit* edit = modal ? modal->findChild<QLineEdit*>() : nullptr;
  if (edit) edit->setText(QString::fromStdString(side.argument));
  qInfo("zqweb: modal-type %s", edit ? "ok" : "missing");
}

struct TSideBarEntry {
  TSideBarHandler run;
  // Whether the command needs the dock (without one it is unknown).
  bool needs_dock = false;
};

const std::unordered_map<std::string_view, TSideBarEntry>& SideBarHandlers() {
  static const std::unordered_map<std::string_view, TSideBarEntry> handlers{
      {"side-bar", {SideBarRows}},
      {"side-bar-toggle", {SideBarToggle}},
      {"side-bar-click", {SideBarClick}},
      {"side-bar-expand", {SideBarClick}},
      {"side-bar-key", {SideBarKey}},
      {"side-bar-drag", {SideBarDrop}},
      {"side-bar-drop", {SideBarDrop}},
      {"side-bar-type", {SideBarType}},
      {"side-bar-action", {SideBarAction}},
      {"side-bar-problem-click", {SideBarProblemClick}},
      {"side-bar-width", {SideBarWidth, true}},
      {"side-bar-shot", {SideBarShot, true}},
      {"modal-tree", {ModalTree}},
      {"modal-type", {ModalType}},
  };
  return handlers;
}

}  // namespace

// The side bar in the left dock, driven as a user would:
//   side-bar                  shown or hidden, then its rows (depth, kind,
//                             title, count, selected, expanded) or its
//                             problem text
//   side-bar-toggle           the View menu's Side Bar entry
//   side-bar-click <row> [double]   clicks a row's title
//   side-bar-expand <row>     the row's expand button
//   side-bar-click <row> ctrl|shift adds to the selection
//   side-bar-key <key> [ctrl] [alt] [later] a key pressed and released in
//                             the tree (later: after this answer)
//   side-bar-drag <row> [ctrl] [above|below] the selected rows dropped on
//                             a row (ok or refused)
//   side-bar-drop <row> <mime> <data> data from outside dropped on a row;
//                             <mime>,<mime> splits the data at its first blank
//   side-bar-type <text>      types into the open title editor and ends it
//                             with Enter
//   side-bar-action <name>    one of the bar's commands by its name
//   side-bar-problem-click    clicks the problem text
//   side-bar-width <pixels>   makes the dock that wide
//   side-bar-shot <file>      a picture of the dock
//   modal-tree                the rows of the modal window's tree
//   modal-type <text>         the text of the modal window's edit field
void TRemoteControl::SideBarCommand(const std::string& command, const std::string& argument) {
  QDockWidget* dock = window_.sideDock();
  const auto handler = SideBarHandlers().find(command);
  if (handler == SideBarHandlers().end() || (handler->second.needs_dock && !dock)) {
    qInfo("zqweb: unknown command %s", command.c_str());
    return;
  }
  auto* stack = dock ? qobject_cast<QStackedWidget*>(dock->widget()) : nullptr;
  QWidget* bar = stack ? stack->currentWidget() : nullptr;
  QTreeView* tree = bar ? bar->findChild<QTreeView*>(QStringLiteral("tvCats")) : nullptr;
  const bool shown = dock && !dock->isHidden() && bar;
  handler->second.run({window_, *this, dock, bar, tree, shown, command, argument});
}

// The horizontal band in the bottom dock, driven as a user would:
//   hband                     shown or hidden
//   hband-toggle              the View menu's entry of the band
//   hband-controls            the band's visible controls, as "controls"
//                             lists a window's
//   hband-tab <n>             clicks the n-th tab (from 0) of its tab bar
//   hband-type <name> <text>  types the text over the whole content of the
//                             named edit field, which keeps the focus
//   hband-shot <file>         a picture of the dock
void TRemoteControl::HBandCommand(const std::string& command, const std::string& argument) {
  QDockWidget* dock = window_.bandDock();
  auto* stack = dock ? qobject_cast<QStackedWidget*>(dock->widget()) : nullptr;
  QWidget* band = stack ? stack->currentWidget() : nullptr;
  const bool shown = dock && !dock->isHidden() && band;
  if (command == "hband") {
    qInfo("zqweb: hband %s", shown ? "shown" : "hidden");
  } else if (command == "hband-toggle") {
    QAction* action = window_.findChild<QAction*>(QStringLiteral("BandAction"));
    if (action) action->trigger();
    qInfo("zqweb: hband-toggle %s", action ? "ok" : "missing");
  } else if (command == "hband-controls") {
    if (shown)
      for (const QString& line : ControlLines(*band)) qInfo("zqweb: %s", line.toUtf8().constData());
    qInfo("zqweb: hband-controls end");
  } else if (command == "hband-tab") {
    auto* tabs = shown ? band->findChild<QTabBar*>() : nullptr;
    const int index = std::atoi(argument.c_str());
    const bool ok = tabs && tabs->isEnabled() && index >= 0 && index < tabs->count();
    if (ok) tabs->setCurrentIndex(index);
    qInfo("zqweb: hband-tab %s", ok ? "ok" : "refused");
  } else if (command == "hband-type") {
    const size_t blank = argument.find(' ');
    const QString name = QString::fromStdString(argument.substr(0, blank));
    const QString text =
        QString::fromStdString(blank == std::string::npos ? "" : argument.substr(blank + 1));
    auto* edit = shown ? band->findChild<QLineEdit*>(name) : nullptr;
    if (!edit || !edit->isVisible() || !edit->isEnabled()) {
      qInfo("zqweb: hband-type missing");
      return;
    }
    edit->setFocus();
    edit->selectAll();
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &typed);
    qInfo("zqweb: hband-type ok");
  } else if (command == "hband-shot" && dock) {
    const bool saved = dock->grab().save(QString::fromStdString(argument), "PNG");
    qInfo("zqweb: hband-shot %s", saved ? "ok" : "failed");
  } else {
    qInfo("zqweb: unknown command %s", command.c_str());
  }
}

}  // namespace sorvane::platform::browser

// --- the library's popup menus ----------------------------------------------------------

namespace sorvane::platform::browser {

namespace {

// A caption as a user reads it: access-key marks gone, "&&" one "&".
QString PopupPlain(const QString& caption) {
  QString out;
  for (int i = 0; i < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&'))
      out += caption[i];
    else if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&'))
      out += caption[++i];
  }
  return out;
}

QMenu* OpenPopup() {
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The top-level menu of the open popups (the active one may be a sub-menu).
QMenu* TopPopup() {
  QMenu* menu = OpenPopup();
  while (menu && qobject_cast<QMenu*>(menu->parentWidget()))
    menu = qobject_cast<QMenu*>(menu->parentWidget());
  return menu;
}

void ListPopup(const QMenu& menu, int depth) {
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      qInfo("zqweb: popup %d -", depth);
      continue;
    }
    QString marks;
    if (action->isChecked()) marks += QStringLiteral(" checked");
    if (action->property("menuGreyed").toBool()) marks += QStringLiteral(" greyed");
    if (menu.defaultAction() == action) marks += QStringLiteral(" default");
    const QString missing = action->property("missingDialog").toString();
    if (!missing.isEmpty()) marks += QStringLiteral(" needs ") + missing;
    if (action->menu()) marks += QStringLiteral(" sub");
    // Text after a tab is shown in the shortcut column ("<Ctrl>").
    const QString hint = action->text().section(QLatin1Char('\t'), 1);
    if (!hint.isEmpty()) marks += QStringLiteral(" hint ") + hint;
    qInfo("zqweb: popup %d %s %s\t%s", depth, action->isEnabled() ? "enabled" : "disabled",
          PopupPlain(action->text().section(QLatin1Char('\t'), 0, 0)).toUtf8().constData(),
          marks.toUtf8().constData());
    if (action->menu()) ListPopup(*action->menu(), depth + 1);
  }
}

// The action at a path of captions parted by "|".
QAction* PopupAction(QMenu* menu, const QString& path) {
  const QStringList parts = path.split(QLatin1Char('|'));
  QAction* found = nullptr;
  for (const QString& part : parts) {
    if (!menu) return nullptr;
    found = nullptr;
    for (QAction* action : menu->actions())
      if (!action->isSeparator() &&
          PopupPlain(action->text().section(QLatin1Char('\t'), 0, 0)) == part)
        found = action;
    if (!found) return nullptr;
    menu = found->menu();
  }
  return found;
}

}  // namespace

// The menus the library shows (the side bar's tree and buttons, the
// toolbar's drop-downs), driven as a user would:
//   popup                     the open menu's entries, sub-menus indented
//                             (depth, enabled or disabled, caption, marks)
//   popup-close               closes the open menu
//   popup-shot <file>         a picture of the open menu
//   popup-open <path>         opens a sub-menu ("View|Folder Sort")
//   popup-pick <path>         chooses an entry: the menu closes, then the
//                             entry runs
//   side-bar-menu <row>       right-clicks a row of the side bar's tree
//   side-bar-button <name>    clicks a button of the side bar ("tbFile")
//   band-dropdown <id>        the drop-down arrow of a band button
bool IsPopupCommand(const std::string& command) {
  return command.rfind("popup", 0) == 0 || command == "side-bar-menu" ||
         command == "side-bar-button" || command == "band-dropdown";
}

void PopupCommand(TBrowserWindow& window, const std::string& command, const std::string& argument) {
  const QString text = QString::fromStdString(argument);
  if (command == "popup") {
    QMenu* menu = TopPopup();
    qInfo("zqweb: popup %s", menu ? "open" : "none");
    if (menu) ListPopup(*menu, 0);
    qInfo("zqweb: popup end");
  } else if (command == "popup-close") {
    QMenu* menu = TopPopup();
    if (menu) menu->close();
    qInfo("zqweb: popup-close %s", menu ? "ok" : "none");
  } else if (command == "popup-shot") {
    QMenu* menu = OpenPopup();
    const bool saved = menu && menu->grab().save(text, "PNG");
    qInfo("zqweb: popup-shot %s", saved ? "ok" : "failed");
  } else if (command == "popup-open") {
    QAction* action = PopupAction(TopPopup(), text);
    QMenu* sub = action ? action->menu() : nullptr;
    if (sub && action->isEnabled()) {
      QMenu* owner = qobject_cast<QMenu*>(sub->parentWidget());
      if (owner) owner->setActiveAction(action);
      sub->popup(owner ? owner->mapToGlobal(owner->actionGeometry(action).topRight()) : QPoint());
    }
    qInfo("zqweb: popup-open %s", sub ? "ok" : "missing");
  } else if (command == "popup-pick") {
    QPointer<QMenu> top = TopPopup();
    QPointer<QAction> action = PopupAction(top, text);
    if (!action || action->menu() || !action->isEnabled()) {
      qInfo("zqweb: popup-pick %s", action ? "disabled" : "missing");
      return;
    }
    qInfo("zqweb: popup-pick ok");
    // As a click does: the menu closes, then the entry triggers.
    QTimer::singleShot(0, [top, action] {
      if (top) top->close();
      if (action) action->trigger();
    });
  } else if (command == "band-dropdown") {
    QPointer<TBandBar> bar = window.bandBar();
    const bool there = bar && bar->band();
    qInfo("zqweb: band-dropdown %s", there ? "done" : "refused");
    const auto id = static_cast<uint32_t>(std::strtoul(argument.c_str(), nullptr, 10));
    if (there)
      QTimer::singleShot(0, [bar, id] {
        if (bar && bar->band()) {
          const QPoint below = bar->mapToGlobal(bar->rect().bottomLeft());
          bar->band()->DropDown(id, below.x(), below.y());
        }
      });
  } else if (command == "side-bar-menu" || command == "side-bar-button") {
    QDockWidget* dock = window.sideDock();
    auto* stack = dock ? qobject_cast<QStackedWidget*>(dock->widget()) : nullptr;
    QWidget* bar = stack ? stack->currentWidget() : nullptr;
    if (command == "side-bar-button") {
      auto* button = bar ? bar->findChild<QAbstractButton*>(text) : nullptr;
      const bool enabled = button && button->isEnabled();
      qInfo("zqweb: side-bar-button %s", !button ? "missing" : enabled ? "ok" : "disabled");
      QPointer<QAbstractButton> press = button;
      if (enabled)
        QTimer::singleShot(0, [press] {
          if (press) press->click();
        });
      return;
    }
    QTreeView* tree = bar ? bar->findChild<QTreeView*>(QStringLiteral("tvCats")) : nullptr;
    QModelIndex at;
    if (tree && tree->model()) {
      int n = std::atoi(argument.c_str());
      for (at = tree->model()->index(0, 0); at.isValid() && n > 0; --n) at = tree->indexBelow(at);
    }
    if (!at.isValid()) {
      qInfo("zqweb: side-bar-menu missing");
      return;
    }
    tree->scrollTo(at);
    const QPoint point = tree->visualRect(at).center();
    QWidget* port = tree->viewport();
    const QPointF local(point), global(port->mapToGlobal(point));
    // The right button selects the row, as it does for a user.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(port, &press);
    QApplication::sendEvent(port, &release);
    qInfo("zqweb: side-bar-menu ok");
    QPointer<QTreeView> target = tree;
    QTimer::singleShot(0, [target, point] {
      if (target) emit target->customContextMenuRequested(point);
    });
  }
}

// The controls of the modal window, by their objectName, as a user sets
// them (the change runs once this command has returned, as it may open a
// window of its own):
//   modal-set <name> <value>  an edit field's text (as typed), a combo
//                             box's entry, a spin box's number, a tab
//                             widget's page, or a check or radio button
//                             ("1" checked, "0" not)
//   modal-list <name>         the rows of the named list, in order: "item",
//                             "1" ticked or "0", the text (its lines
//                             joined by " | ")
//   modal-menu <text>         opens the menu of the tool button of that
//                             text, as its arrow does (then "popup...")
//   modal-color <#rrggbb>     the colour a modal colour dialog shows
//   modal-script <script>     runs in the modal window's web view; its
//                             value is printed
//   modal-tree-click <row>    clicks a row of the modal window's tree
//   modal-click <name>        a left click in the middle of the named
//                             control, delivered as the window system
//                             would: to an open drop-down first
//   modal-keys <text>         types the text, key by key, where the keys
//                             go: the open drop-down, else the focused
//                             control
//   modal-suggestions         the rows of the open suggestion drop-down
//                             ("suggestion <text>"), then "end", or "none"
void TRemoteControl::ModalCommand(const std::string& command, const std::string& argument) {
  QWidget* modal = QApplication::activeModalWidget();
  if (command == "modal-click") {
    QPointer<QWidget> control =
        modal ? modal->findChild<QWidget*>(QString::fromStdString(argument)) : nullptr;
    qInfo("zqweb: modal-click %s", control && control->isVisible() ? "ok" : "missing");
    if (!control || !control->isVisible()) return;
    QTimer::singleShot(0, this, [control] {
      if (!control) return;
      const QPoint local = control->rect().center();
      const QPoint global = control->mapToGlobal(local);
      for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // A popup holds the mouse while it is open, as on a desktop.
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* target = popup ? popup : control.data();
        if (!target) return;
        // A press the window system delivers focuses what takes focus by
        // clicking; a sent one does not by itself.
        if (!popup && type == QEvent::MouseButtonPress && (target->focusPolicy() & Qt::ClickFocus))
          target->setFocus(Qt::MouseFocusReason);
        QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
      }
    });
    return;
  }
  if (command == "modal-keys") {
    const QString text = QString::fromStdString(argument);
    for (const QChar ch : text) {
      QWidget* popup = QApplication::activePopupWidget();
      QWidget* target = popup ? (popup->focusWidget() ? popup->focusWidget() : popup)
                              : QApplication::focusWidget();
      if (!target) break;
      const int key = ch.isLetter() ? ch.toUpper().unicode() : ch.unicode();
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(target, &release);
    }
    qInfo("zqweb: modal-keys %s", QApplication::focusWidget() ? "ok" : "missing");
    return;
  }
  if (command == "modal-suggestions") {
    auto* popup = qobject_cast<QAbstractItemView*>(QApplication::activePopupWidget());
    for (int row = 0; popup && popup->model() && row < popup->model()->rowCount(); ++row)
      qInfo("zqweb: suggestion %s",
            popup->model()->index(row, 0).data().toString().toUtf8().constData());
    qInfo("zqweb: modal-suggestions %s", popup ? "end" : "none");
    return;
  }
  if (command == "modal-script") {
    auto* view = modal ? modal->findChild<TWebView*>() : nullptr;
    if (!view) {
      qInfo("zqweb: modal-script missing");
      return;
    }
    view->runJavaScript(QString::fromStdString(argument), [](const QVariant& value) {
      qInfo("zqweb: modal-script %s", value.toString().toUtf8().constData());
    });
    return;
  }
  if (command == "modal-menu") {
    QToolButton* chosen = nullptr;
    for (QToolButton* button : modal ? modal->findChildren<QToolButton*>() : QList<QToolButton*>())
      if (button->isVisible() && Plain(button->text()).toStdString() == argument &&
          (button->menu() || (button->defaultAction() && button->defaultAction()->menu())))
        chosen = button;
    qInfo("zqweb: modal-menu %s", chosen ? "ok" : "missing");
    QPointer<QToolButton> button = chosen;
    if (chosen)
      QTimer::singleShot(0, this, [button] {
        if (button) button->showMenu();
      });
    return;
  }
  if (command == "modal-color") {
    auto* dialog = qobject_cast<QColorDialog*>(modal);
    if (dialog) dialog->setCurrentColor(QColor(QString::fromStdString(argument)));
    qInfo("zqweb: modal-color %s", dialog ? "ok" : "missing");
    return;
  }
  if (command == "modal-list") {
    auto* list = modal ? modal->findChild<QListWidget*>(QString::fromStdString(argument)) : nullptr;
    for (int row = 0; list && row < list->count(); ++row) {
      const QListWidgetItem* item = list->item(row);
      qInfo("zqweb: item %d\t%s", item->checkState() == Qt::Checked ? 1 : 0,
            item->text().replace(QLatin1Char('\n'), QStringLiteral(" | ")).toUtf8().constData());
    }
    qInfo("zqweb: modal-list %s", list ? "end" : "missing");
    return;
  }
  if (command == "modal-tree-click") {
    auto* tree = modal ? modal->findChild<QTreeView*>() : nullptr;
    const QModelIndex row = tree ? TreeRowAt(*tree, std::atoi(argument.c_str())) : QModelIndex();
    if (!row.isValid()) {
      qInfo("zqweb: modal-tree-click missing");
      return;
    }
    ClickTreeRow(*tree, row, false);
    qInfo("zqweb: modal-tree-click ok");
    return;
  }
  const size_t blank = argument.find(' ');
  const QString name = QString::fromStdString(argument.substr(0, blank));
  const QString value =
      QString::fromStdString(blank == std::string::npos ? "" : argument.substr(blank + 1));
  QPointer<QWidget> control = modal ? modal->findChild<QWidget*>(name) : nullptr;
  if (!control) {
    qInfo("zqweb: modal-set missing");
    return;
  }
  qInfo("zqweb: modal-set ok");
  QTimer::singleShot(0, this, [control, value] {
    if (!control) return;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setText(value);
      emit edit->textEdited(value);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
      text->setPlainText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      combo->setCurrentIndex(value.toInt());
      emit combo->activated(value.toInt());
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
      spin->setValue(value.toInt());
    } else if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
      tabs->setCurrentIndex(value.toInt());
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      if (button->isChecked() != (value == "1")) button->click();
    }
  });
}

// The key goes where the user's would: to the focused control, which
// hands on what it does not take.
void TRemoteControl::FocusCommand(const std::string& command, const std::string& argument) {
  QWidget* focus = QApplication::focusWidget();
  if (command == "focus") {
    QString names;
    for (const QWidget* widget = focus; widget; widget = widget->parentWidget())
      names += (names.isEmpty() ? "" : "/") + widget->objectName();
    qInfo("zqweb: focus %s", focus ? names.toUtf8().constData() : "none");
    return;
  }
  const size_t blank = argument.find(' ');
  const std::string name = argument.substr(0, blank);
  const int key = name == "Tab" ? Qt::Key_Tab : name == "F8" ? Qt::Key_F8 : 0;
  if (!focus || key == 0) {
    qInfo("zqweb: key missing");
    return;
  }
  const Qt::KeyboardModifiers mods =
      argument.find(" shift") != std::string::npos ? Qt::ShiftModifier : Qt::NoModifier;
  QPointer<QWidget> target = focus;
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(target, &press);
  // The press may have moved the focus: the release goes where it is now.
  QWidget* now = QApplication::focusWidget() ? QApplication::focusWidget() : target.data();
  if (now) {
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(now, &release);
  }
  qInfo("zqweb: key ok");
}

}  // namespace sorvane::platform::browser
