/*
 * Drives the main window from lines of text and reports what happens in it. A line goes from
 * TInputLines to Run, and RunCommand uses the table in Handlers to find the function that gets the
 * window and the rest of the line. Handlers look widgets up by object name or by focus at the
 * moment of the command, act on them and answer through Say; no state is kept between commands.
 * Links and ClickLink answer later, from a JavaScript callback. The constructor also connects page
 * loads and the splash window to Say, so such lines can come between a command and its answer.
 */
#include "client/mainwindow/main_control.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTreeView>
#include <QWheelEvent>
#include <cstdlib>
#include <vector>

#include "client/mainwindow/control_input.h"
#include "client/mainwindow/main_menus.h"
#include "client/mainwindow/main_window.h"
#include "client/mainwindow/splash.h"
#include "platform/browser/control_listing.h"
#include "platform/browser/hosted_browser.h"

namespace sorvane::client {
namespace {

void Say(const QString& text) {
  qInfo("sorvane: %s", text.toUtf8().constData());
}

// One line per entry: depth, name, enabled, shown, checked, caption as
// drawn ("&&" is one "&" on screen; the text is said as stored). A
// sub-menu filled on opening is filled first.
void ListMenu(QMenu& menu, int depth) {
  // Emitted by hand because the menu is not opened here, and handlers that fill it wait for this
  // signal.
  emit menu.aboutToShow();
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      Say(QStringLiteral("entry %1 -").arg(depth));
      continue;
    }
    // The caption goes in last: each arg() call works on the result of the one before, so a "%1"
    // inside a caption put in earlier would be taken for a place to fill.
    Say(QStringLiteral("entry %1 %2 enabled=%3 visible=%4 checked=%5 %6")
            .arg(depth)
            .arg(action->objectName().isEmpty() ? QStringLiteral("-") : action->objectName())
            .arg(action->isEnabled() ? 1 : 0)
            .arg(action->isVisible() ? 1 : 0)
            .arg(action->isChecked() ? 1 : 0)
            .arg(action->text()));
    if (QMenu* sub = action->menu()) ListMenu(*sub, depth + 1);
  }
}

// Each command's handler: the window and what followed the command's name.

void State(TZQUIMain& window, const QString&) {
  Say(QStringLiteral("title ") + window.windowTitle());
  Say(QStringLiteral("url ") + window.browser().Url().toString(QUrl::FullyEncoded));
  // The factor is told in percent: 1.25 gives 125.
  Say(QStringLiteral("zoom %1").arg(qRound(window.browser().ZoomFactor() * 100)));
}

void Wheel(TZQUIMain& window, const QString& argument) {
  // Over the middle of the page, where the engine's widget takes it.
  QWidget* target = window.browser().KeyWidget();
  if (!target) target = &window.browser();
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  // The sign gives the direction, and an argument that does not start with "up" turns the wheel
  // down. 120 is Qt's usual angle for one notch.
  const int delta = argument.startsWith(QStringLiteral("up")) ? 120 : -120;
  const Qt::KeyboardModifiers mods =
      argument.endsWith(QStringLiteral("ctrl")) ? Qt::ControlModifier : Qt::NoModifier;
  QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(target, &wheel);
  Say(QStringLiteral("wheel ok"));
}

void Search(TZQUIMain& window, const QString& argument) {
  auto* box = window.findChild<QLineEdit*>(QStringLiteral("edSearch"));
  if (!box) {
    Say(QStringLiteral("search missing"));
    return;
  }
  // Focus comes first, as it would for a user; setText then replaces the old text in one go,
  // without key events.
  box->setFocus();
  box->setText(argument);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &press);
  Say(QStringLiteral("search ok"));
}

// As the user does it: a click into the address line, the address typed
// into what took the focus, then Enter: "address [ctrl |keypad ]<address>".
void Address(TZQUIMain& window, const QString& argument) {
  auto* line = window.findChild<QComboBox*>(QStringLiteral("AddrLine"));
  const bool ctrl = argument.startsWith(QStringLiteral("ctrl "));
  const bool keypad = argument.startsWith(QStringLiteral("keypad "));
  // Cuts off the prefix with its blank, 5 characters for "ctrl " and 7 for "keypad ", so "ctrl
  // example.org" types "example.org".
  const QString address = ctrl ? argument.mid(5) : keypad ? argument.mid(7) : argument;
  if (!line || !line->isVisible()) {
    Say(QStringLiteral("address missing"));
    return;
  }
  ClickAt(*line, line->rect().center());
  // The click may give the focus to a child of the combo box, such as its line edit, so the keys
  // go to what holds the focus now and not to the combo box.
  QWidget* focus = QApplication::focusWidget();
  if (!focus) {
    Say(QStringLiteral("address nofocus"));
    return;
  }
  // Selects the old address so that the first typed character replaces it.
  SendKey(*focus, Qt::Key_A, Qt::ControlModifier);
  for (const QChar c : address) SendKey(*focus, 0, Qt::NoModifier, QString(c));
  if (keypad)
    SendKey(*focus, Qt::Key_Enter, Qt::KeypadModifier);
  else
    SendKey(*focus, Qt::Key_Return, ctrl ? Qt::ControlModifier : Qt::NoModifier);
  Say(QStringLiteral("address ok"));
}

// Shared by "back" and "forward": step is -1 or 1, and "refused" is said when the browser's Go
// returns false.
void Go(TZQUIMain& window, int step, const QString& command) {
  Say(command + (window.browser().Go(step) ? " ok" : " refused"));
}

QTreeView* FindTree(TZQUIMain& window) {
  return window.findChild<QTreeView*>(QStringLiteral("tvCats"));
}

void TreeRows(TZQUIMain& window, const QString&) {
  if (QTreeView* tree = FindTree(window); tree && tree->isVisible())
    for (const QString& row : platform::browser::TreeRowLines(*tree)) Say(row);
  else
    Say(QStringLiteral("tree none"));
  // Said with or without a tree, so a reader can wait for this line in either case.
  Say(QStringLiteral("tree end"));
}

// "<row> [double]": the row of the tree, or an answer that it is missing.
QModelIndex TreeRow(QTreeView* tree, const QString& argument, const QString& command) {
  const QModelIndex at =
      tree ? platform::browser::TreeRowAt(*tree, argument.section(' ', 0, 0).toInt())
           : QModelIndex();
  // The answer for a missing row is given here, so callers just return on an invalid index. A
  // valid index also means that the tree was found, which lets them use the pointer without a test
  // of their own.
  if (!at.isValid()) Say(command + " missing");
  return at;
}

void TreeClick(TZQUIMain& window, const QString& argument) {
  QTreeView* tree = FindTree(window);
  const QModelIndex at = TreeRow(tree, argument, QStringLiteral("tree-click"));
  if (!at.isValid()) return;
  platform::browser::ClickTreeRow(*tree, at,
                                  argument.section(' ', 1, 1) == QStringLiteral("double"));
  Say(QStringLiteral("tree-click ok"));
}

void TreeExpand(TZQUIMain& window, const QString& argument) {
  QTreeView* tree = FindTree(window);
  const QModelIndex at = TreeRow(tree, argument, QStringLiteral("tree-expand"));
  if (!at.isValid()) return;
  // Toggles: an expanded row is collapsed and a collapsed one expanded.
  tree->setExpanded(at, !tree->isExpanded(at));
  Say(QStringLiteral("tree-expand ok"));
}

void Click(TZQUIMain& window, const QString& argument) {
  auto* button = window.findChild<QAbstractButton*>(argument);
  // Tested first because click() does nothing on a disabled button, and the answer would still be
  // "ok". A hidden button would even be clicked, which no user could do.
  if (!button || !button->isVisible() || !button->isEnabled()) {
    Say(QStringLiteral("click refused"));
    return;
  }
  // Runs the button's handlers before it returns; if one of them opens a dialog with exec(),
  // "click ok" comes only after that dialog has closed.
  button->click();
  Say(QStringLiteral("click ok"));
}

void ClickControl(TZQUIMain& window, const QString& argument) {
  // Unlike Click, this takes any kind of control and sends it mouse events instead of calling
  // click(), so the control's own mouse handling runs too.
  QWidget* control = ControlOnTop(argument, window);
  if (!control) {
    Say(QStringLiteral("click-control refused"));
    return;
  }
  ClickAt(*control, control->rect().center());
  Say(QStringLiteral("click-control ok"));
}

void Controls(TZQUIMain&, const QString& argument) {
  // An argument narrows the windows through ListedWindows; the closing line comes even when none
  // is listed.
  for (QWidget* window : platform::browser::ListedWindows(argument))
    for (const QString& listed : platform::browser::ControlLines(*window)) Say(listed);
  Say(QStringLiteral("controls end"));
}

void Focus(TZQUIMain&, const QString&) {
  QWidget* focus = QApplication::focusWidget();
  QString names;
  // Walks from the focused widget out to its window. A widget without a name leaves an empty place
  // between slashes, as in "edSearch//form", but adds nothing while no name has been found yet.
  for (const QWidget* widget = focus; widget; widget = widget->parentWidget())
    names += (names.isEmpty() ? "" : "/") + widget->objectName();
  Say(QStringLiteral("focus ") + (focus ? names : QStringLiteral("none")));
}

void Key(TZQUIMain&, const QString& argument) {
  // Where the user's key goes: the focused control, which hands on what
  // it does not take; the release goes where the focus is then.
  const QString name = argument.section(' ', 0, 0);
  // A name outside this list gives 0, which is answered as "key missing" below.
  const int key = name == QStringLiteral("Tab")  ? Qt::Key_Tab
                  : name == QStringLiteral("F8") ? Qt::Key_F8
                  : name == QStringLiteral("F1") ? Qt::Key_F1
                                                 : 0;
  QWidget* focus = QApplication::focusWidget();
  if (!focus || key == 0) {
    Say(QStringLiteral("key missing"));
    return;
  }
  const Qt::KeyboardModifiers mods =
      argument.contains(QStringLiteral(" shift")) ? Qt::ShiftModifier : Qt::NoModifier;
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QCoreApplication::sendEvent(focus, &press);
  // Asked for again because the press may have moved the focus, as Tab does, or removed the widget
  // that had it.
  if (QWidget* now = QApplication::focusWidget()) {
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QCoreApplication::sendEvent(now, &release);
  }
  Say(QStringLiteral("key ok"));
}

void Type(TZQUIMain&, const QString& argument) {
  // Keys typed into the focused control, then Enter: "type <text>".
  QWidget* focus = QApplication::focusWidget();
  if (!focus) {
    Say(QStringLiteral("type nofocus"));
    return;
  }
  // Adds to what the control holds: nothing is selected or cleared here first, unlike in Address.
  TypeInto(*focus, argument);
  SendKey(*focus, Qt::Key_Return);
  Say(QStringLiteral("type ok"));
}

void Links(TZQUIMain& window, const QString&) {
  // The shown page's links: "link <address> <text>" each, then "links end".
  window.browser().RunJavaScript(
      QStringLiteral("Array.from(document.links).map(a => a.href + ' ' + a.textContent.trim())"),
      [](const QVariant& links) {
        // Runs when the page's result arrives, after this handler has returned. The end line must
        // be said here too, or it would come before the links.
        for (const QVariant& link : links.toList()) Say(QStringLiteral("link ") + link.toString());
        Say(QStringLiteral("links end"));
      });
}

// Works in two steps: a script scrolls the link into view and returns a point on it as "x y", or
// an empty string without a match; the callback then sends mouse events to the browser's widget
// there. The script takes the first of the link's rectangles, since the box around a link broken
// over two lines can have its middle beside the text. The argument is written as a one-element
// JSON array whose brackets are cut off, which leaves a quoted and escaped string literal:
// ["a\"b"] becomes "a\"b".
void ClickLink(TZQUIMain& window, const QString& argument) {
  // A left click as the user makes it on the page's first link of that
  // text: the page sees a trusted click.
  const QString script =
      QStringLiteral(
          "(function(t){for (const a of document.links) if (a.textContent.trim()==t){"
          "a.scrollIntoView();var r=a.getClientRects()[0]||a.getBoundingClientRect();"
          "return Math.round(r.left+Math.min(r.width/2,8))+' '+Math.round(r.top+r.height/2);}"
          "return '';})(%1)")
          .arg(QString::fromUtf8(QJsonDocument(QJsonArray{argument}).toJson(QJsonDocument::Compact))
                   .mid(1)
                   .chopped(1));
  // The result may arrive after the window is gone; the QPointer is null then and the answer is
  // "missing".
  QPointer<TZQUIMain> shown(&window);
  window.browser().RunJavaScript(script, [shown](const QVariant& at) {
    const QStringList xy = at.toString().split(' ');
    if (!shown || xy.size() != 2) {
      Say(QStringLiteral("click-link missing"));
      return;
    }
    QWidget* target = shown->browser().KeyWidget();
    const double zoom = shown->browser().ZoomFactor();
    // The page measures in its own pixels, the widget in zoomed ones: at a zoom of 1.5, x 40 in
    // the page is x 60 in the widget.
    const QPoint point(qRound(xy[0].toInt() * zoom), qRound(xy[1].toInt() * zoom));
    const QPoint global = target->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    // For a release, the button let go is named as the cause, while the set of buttons still held
    // is empty.
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    Say(QStringLiteral("click-link ok"));
  });
}

void Menu(TZQUIMain& window, const QString& argument) {
  // The menu of that name, or every menu of the bar.
  if (argument.isEmpty()) {
    // The bar's menus are told at depth 0 and their entries from depth 1, the same depth at which
    // a menu asked for by name starts.
    for (QAction* top : window.menuBar()->actions())
      if (QMenu* menu = top->menu()) {
        Say(QStringLiteral("entry 0 %1 enabled=%2 visible=1 checked=0 %3")
                .arg(menu->objectName())
                .arg(top->isEnabled() ? 1 : 0)
                .arg(top->text()));
        ListMenu(*menu, 1);
      }
  } else if (QMenu* menu = window.findChild<QMenu*>(argument)) {
    ListMenu(*menu, 1);
  }
  // An unknown name gives this line alone.
  Say(QStringLiteral("menu end"));
}

void Choose(TZQUIMain& window, const QString& argument) {
  // An entry chosen as a click on it would: only when shown and enabled.
  window.RefreshMenus();
  QAction* action = window.menus().Action(argument.toStdString());
  if (!action) {
    // The second form, "<menu>/<caption>", is tried only when no action has the name. The caption
    // must equal the stored text, with its "&"; value() gives an empty string for a part left out.
    const QStringList path = argument.split('/');
    if (QMenu* menu = window.findChild<QMenu*>(path.value(0)))
      for (QAction* entry : menu->actions())
        if (entry->text() == path.value(1)) action = entry;
  }
  if (!action || !action->isEnabled() || !action->isVisible()) {
    Say(QStringLiteral("choose refused"));
    return;
  }
  // Said before trigger(), which may open a modal dialog and not return until it is closed; the
  // next commands are often meant for that dialog.
  Say(QStringLiteral("choose ok"));
  action->trigger();
}

void Pick(TZQUIMain& window, const QString& argument) {
  // An entry picked as the user does: "pick <menu>|<entry>|...".
  const TMenuWalk walk = WalkMenuPath(*window.menuBar(), argument.split('|'));
  switch (walk.end) {
    case TMenuWalk::TEnd::kReached:
      // Answered before the Enter for the same reason as in Choose: the entry may open a dialog
      // that holds this call.
      Say(QStringLiteral("pick ok"));
      // The walk stops on the last entry without choosing it; this key does that.
      SendKey(*walk.menu, Qt::Key_Return);
      return;
    case TMenuWalk::TEnd::kEntryRefused:
      Say(QStringLiteral("pick refused %1 %2").arg(walk.entry, walk.why));
      return;
    case TMenuWalk::TEnd::kUnreached:
      Say(QStringLiteral("pick unreached"));
      return;
    case TMenuWalk::TEnd::kRefused:
      Say(QStringLiteral("pick refused"));
      return;
  }
}

// Takes the entry's action name only, not the "<menu>/<caption>" form of Choose. A disabled or
// hidden entry is answered too, since nothing is run.
void Tip(TZQUIMain& window, const QString& argument) {
  window.RefreshMenus();
  const QAction* action = window.menus().Action(argument.toStdString());
  Say(QStringLiteral("tip ") + (action ? action->statusTip() : QStringLiteral("missing")));
}

void MenuShot(TZQUIMain& window, const QString& argument) {
  // A menu open on screen, as a picture: "menu-shot <menu> <file>".
  const QStringList words = argument.split(' ');
  QMenu* menu = window.findChild<QMenu*>(words.value(0));
  if (!menu) {
    Say(QStringLiteral("menu-shot missing"));
    return;
  }
  window.RefreshMenus();
  // popup() returns at once, where exec() would wait for the user. The events are then processed
  // so that the opened menu is up to date when it is grabbed.
  menu->popup(window.mapToGlobal(QPoint(20, 20)));
  QCoreApplication::processEvents();
  const bool saved = menu->grab().save(words.value(1), "PNG");
  menu->hide();
  Say(QStringLiteral("menu-shot ") + (saved ? "ok" : "failed"));
}

void Shot(TZQUIMain& window, const QString& argument) {
  // The whole argument is the file name, blanks included, and the picture is a PNG whatever its
  // suffix.
  const bool saved = window.grab().save(argument, "PNG");
  Say(QStringLiteral("shot ") + (saved ? "ok" : "failed"));
}

void Close(TZQUIMain& window, const QString& argument) {
  if (argument.isEmpty()) {
    // Told once the window has stored its state on closing: the process
    // may be ended right after.
    window.close();
    Say(QStringLiteral("close ok"));
    return;
  }
  // Another window of ours closed as its close box does: "close <name>".
  const std::vector<QWidget*> windows = platform::browser::ListedWindows(argument);
  // A name that leads to the main window is answered as missing: it is closed only by "close"
  // without a name.
  if (windows.empty() || windows.front() == &window) {
    Say(QStringLiteral("close missing"));
    return;
  }
  windows.front()->close();
  Say(QStringLiteral("close ok"));
}

// Built at the first call and kept from then on. A new command needs a handler with the signature
// of the others and an entry here; "back" and "forward" use small lambdas to give Go its step and
// its name for the answer.
const TCommandTable<TZQUIMain>& Handlers() {
  static const TCommandTable<TZQUIMain> handlers{
      {"state", State},
      {"wheel", Wheel},
      {"search", Search},
      {"address", Address},
      {"back", [](TZQUIMain& window, const QString&) { Go(window, -1, QStringLiteral("back")); }},
      {"forward",
       [](TZQUIMain& window, const QString&) { Go(window, 1, QStringLiteral("forward")); }},
      {"tree", TreeRows},
      {"tree-click", TreeClick},
      {"tree-expand", TreeExpand},
      {"click", Click},
      {"click-control", ClickControl},
      {"controls", Controls},
      {"focus", Focus},
      {"key", Key},
      {"type", Type},
      {"links", Links},
      {"click-link", ClickLink},
      {"menu", Menu},
      {"choose", Choose},
      {"pick", Pick},
      {"tip", Tip},
      {"menu-shot", MenuShot},
      {"shot", Shot},
      {"close", Close},
  };
  return handlers;
}

}  // namespace

// Being a child of the window, it is deleted by Qt along with it. window_ is set up before input_,
// whose callback uses it through Run.
TMainControl::TMainControl(TZQUIMain& window)
    : QObject(&window),
      window_(window),
      input_([this](const std::string& line) { Run(line); }, this) {
  connect(&window.browser(), &platform::browser::THostedBrowser::loadFinished, this, [this] {
    Say(QStringLiteral("loaded ") + window_.browser().Url().toString(QUrl::FullyEncoded));
  });
  connect(&window, &TZQUIMain::splashShown, this, [this] {
    const TdlgSplash* splash = window_.splash();
    if (!splash) return;
    const QRect at = splash->frameGeometry();
    // A splash without a screen is told with an empty rectangle, so the line keeps its form.
    const QRect screen = splash->screen() ? splash->screen()->geometry() : QRect();
    const auto* picture = splash->findChild<QLabel*>(QStringLiteral("Image1"));
    const QPixmap pixmap = picture ? picture->pixmap() : QPixmap();
    const Qt::WindowFlags flags = splash->windowFlags();
    // Qt reads up to two digits after "%", so %10 to %12 are places of their own and not %1 with a
    // digit after it. "black" needs autoFillBackground as well as the colour, as the palette's
    // window colour is not painted by itself. "picture" gives the pixmap's size only when the
    // label covers the splash exactly, otherwise "none".
    Say(QStringLiteral("splash shown %1,%2 %3x%4 screen %5,%6 %7x%8 frameless=%9 top=%10 "
                       "black=%11 picture=%12")
            .arg(at.x())
            .arg(at.y())
            .arg(at.width())
            .arg(at.height())
            .arg(screen.x())
            .arg(screen.y())
            .arg(screen.width())
            .arg(screen.height())
            .arg(flags.testFlag(Qt::FramelessWindowHint) ? 1 : 0)
            .arg(flags.testFlag(Qt::WindowStaysOnTopHint) ? 1 : 0)
            .arg(splash->autoFillBackground() &&
                         splash->palette().color(QPalette::Window) == QColor(Qt::black)
                     ? 1
                     : 0)
            .arg(pixmap.isNull() || !picture || picture->geometry() != splash->rect()
                     ? QStringLiteral("none")
                     : QStringLiteral("%1x%2").arg(pixmap.width()).arg(pixmap.height())));
  });
  connect(&window, &TZQUIMain::splashClosing, this, [this] {
    const TdlgSplash* splash = window_.splash();
    // The handle must not be 0, or a splash without one would count as the owner when
    // DialogOwner() is 0 too.
    const bool owner = splash && splash->handle() != 0 && window_.DialogOwner() == splash->handle();
    Say(QStringLiteral("splash closing owner=%1").arg(owner ? 1 : 0));
  });
}

void TMainControl::Run(const std::string& line) {
  // RunCommand returning false means that the command was not found; only the line's first word is
  // then repeated in the answer.
  if (!RunCommand(Handlers(), window_, line))
    Say(QStringLiteral("unknown ") + QString::fromStdString(line.substr(0, line.find(' '))));
}

}  // namespace sorvane::client
