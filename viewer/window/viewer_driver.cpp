/*
 * Carries out text commands from standard input on a running TViewerWindow and answers them
 * through qInfo. A socket notifier wakes OnInput from the event loop, pending_ gathers the bytes
 * until a line is whole, and Run picks the branch by the line's first word. The commands run as
 * slots of that loop, so they call the window and its widgets directly. count and click finish in
 * a callback from the page's script, so their answers may come after those of later commands.
 */
#include "viewer/window/viewer_driver.h"

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

#include "viewer/window/viewer_window.h"

namespace sorvane::viewer {

namespace {

// Run compares the argument with these words exactly, case included: "Back" matches, "back" does
// not. They repeat the hints of the window's tool bar, so a new button needs an entry here and a
// case in Press.
constexpr std::pair<const char*, TButton> kHints[] = {
    {"Back", TButton::Back},       {"Forward", TButton::Forward}, {"Previous", TButton::Previous},
    {"Next", TButton::Next},       {"Up", TButton::Up},           {"Stop", TButton::Stop},
    {"Refresh", TButton::Refresh}, {"Home", TButton::Home},       {"Print", TButton::Print},
};

// Calls the window's method instead of triggering the tool bar action, so a disabled button does
// not stop the command. Previous, Next and Up check for themselves whether there is anywhere to
// go.
void Press(TViewerWindow& window, TButton button) {
  switch (button) {
    case TButton::Back:
      return window.Back();
    case TButton::Forward:
      return window.Forward();
    case TButton::Previous:
      return window.Previous();
    case TButton::Next:
      return window.Next();
    case TButton::Up:
      return window.Up();
    case TButton::Stop:
      return window.Stop();
    case TButton::Refresh:
      return window.Refresh();
    case TButton::Home:
      return window.Home();
    case TButton::Print:
      // Its dialog runs a loop of its own: the command is answered first.
      // (the window is the timer's receiver: a window gone by then cancels it).
      QTimer::singleShot(0, &window, &TViewerWindow::Print);
      return;
  }
}

}  // namespace

// The window becomes the QObject parent, so it deletes the driver, and window_ needs no owner of
// its own.
TViewerDriver::TViewerDriver(TViewerWindow& window) : QObject(&window), window_(window) {
  input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
  connect(input_.get(), &QSocketNotifier::activated, this, &TViewerDriver::OnInput);
}

void TViewerDriver::OnInput() {
  char buffer[4096];
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
  // Zero is the end of the input, below zero a failed read. An input at its end stays readable, so
  // the notifier would fire again and again if left enabled. An unfinished line in pending_ is not
  // run.
  if (got <= 0) {
    input_->setEnabled(false);  // the test went away
    return;
  }
  pending_.append(buffer, static_cast<size_t>(got));
  size_t end;
  // One read may bring several lines or part of one. With "sta" and then "te\nclo", the second
  // call runs "state" and keeps "clo" for the next read.
  while ((end = pending_.find('\n')) != std::string::npos) {
    const std::string line = pending_.substr(0, end);
    // The line leaves pending_ before it runs, so a command that lets the event loop in, and with
    // it OnInput, does not meet the same line twice.
    pending_.erase(0, end + 1);
    Run(line);
  }
}

void TViewerDriver::Run(const std::string& line) {
  // Only the first space separates: "shot /tmp/a b.png" gives "shot" and "/tmp/a b.png". Without a
  // space substr(0, npos) takes the whole line and the argument is empty.
  const size_t space = line.find(' ');
  const std::string command = line.substr(0, space);
  const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
  if (command == "state") {
    auto on = [&](TButton b) { return window_.ButtonEnabled(b) ? "1" : "0"; };
    auto shown = [&](TButton b) { return window_.ButtonVisible(b) ? "1" : "0"; };
    const QRect g = window_.geometry();
    // The three digits of shown= stand for Previous, Next and Up, in that order. modal=1 can be
    // seen while a dialog is open because the dialog's own loop still serves the notifier. The
    // toUtf8 temporaries live until the call ends, which keeps their pointers valid.
    qInfo(
        "zqview: state back=%s forward=%s previous=%s next=%s up=%s shown=%s%s%s zoom=%d "
        "geometry=%d,%d,%d,%d modal=%d info=%s title=%s",
        on(TButton::Back), on(TButton::Forward), on(TButton::Previous), on(TButton::Next),
        on(TButton::Up), shown(TButton::Previous), shown(TButton::Next), shown(TButton::Up),
        window_.zoom(), g.x(), g.y(), g.width(), g.height(),
        QApplication::activeModalWidget() != nullptr ? 1 : 0, window_.info().toUtf8().constData(),
        window_.windowTitle().toUtf8().constData());
  } else if (command == "button") {
    for (const auto& [hint, button] : kHints)
      if (argument == hint) Press(window_, button);
    qInfo("zqview: pressed %s", argument.c_str());
  } else if (command == "key") {
    // The window's event filter takes plus and minus from the keypad alone, so those two carry the
    // keypad modifier; ctrl+0 goes without it.
    const bool keypad = argument != "ctrl+0";
    const int key = argument == "ctrl+0"     ? Qt::Key_0
                    : argument == "ctrl+kp+" ? Qt::Key_Plus
                                             : Qt::Key_Minus;
    QKeyEvent release(QEvent::KeyRelease, key,
                      Qt::ControlModifier | (keypad ? Qt::KeypadModifier : Qt::NoModifier));
    // Sent to the widget the event filter compares with, or the filter would pass it by. sendEvent
    // returns after delivery, so the zoom reported next is already the new one.
    QApplication::sendEvent(window_.KeyTarget(), &release);
    qInfo("zqview: key %s zoom=%d", argument.c_str(), window_.zoom());
  } else if (command == "go") {
    window_.view()->setUrl(QUrl(QString::fromStdString(argument)));
    // Tells that the navigation was requested, not that the page has loaded.
    qInfo("zqview: going to %s", argument.c_str());
  } else if (command == "shot") {
    const bool saved = window_.grab().save(QString::fromStdString(argument), "PNG");
    qInfo("zqview: shot %s %s", saved ? "saved" : "failed", argument.c_str());
  } else if (command == "viewshot") {
    const bool saved = window_.view()->Grab().save(QString::fromStdString(argument), "PNG");
    qInfo("zqview: viewshot %s %s", saved ? "saved" : "failed", argument.c_str());
  } else if (command == "count") {
    QString selector = QString::fromStdString(argument);
    // The selector goes into a single-quoted script string. Backslashes are doubled first; the
    // other way round, the backslash put before a quote would be doubled too and the quote would
    // end the string. a[title='x'] becomes a[title=\'x\'].
    selector.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("'"), QLatin1String("\\'"));
    const QString script = QStringLiteral("document.querySelectorAll('%1').length").arg(selector);
    // The argument is captured by value, since the callback may run after Run has returned.
    window_.view()->runJavaScript(script, [argument](const QVariant& value) {
      qInfo("zqview: count %s = %d", argument.c_str(), value.toInt());
    });
  } else if (command == "click") {
    // A left click at the middle of the first element the selector finds,
    // as the mouse gives it: the pointer moves there first, so that the
    // page sees it over the element.
    QString selector = QString::fromStdString(argument);
    selector.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("'"), QLatin1String("\\'"));
    const QString script = QStringLiteral(
                               "(function() { const e = document.querySelector('%1');"
                               " if (!e) return [];"
                               " const r = e.getBoundingClientRect();"
                               " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                               .arg(selector);
    window_.view()->runJavaScript(script, [this, argument](const QVariant& value) {
      const QVariantList at = value.toList();
      // The script returns an empty list when nothing matches, and two numbers otherwise: left 10
      // and width 30 give x = 25.
      if (at.size() != 2) {
        qInfo("zqview: clicked %s: not found", argument.c_str());
        return;
      }
      const QPoint point(at[0].toInt(), at[1].toInt());
      QWidget* target = window_.view()->KeyWidget();
      const QPointF global = target->mapToGlobal(QPointF(point));
      QMouseEvent move(QEvent::MouseMove, QPointF(point), global, Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(target, &move);
      // The wait returns to the event loop, so the page can handle the move before the press. The
      // driver is the timer's context: if it is deleted meanwhile, the click is dropped.
      QTimer::singleShot(500, this, [this, argument, point] {
        // Asked for again, as the view's widget may have changed during the wait.
        QWidget* widget = window_.view()->KeyWidget();
        const QPointF where(point);
        const QPointF screen = widget->mapToGlobal(where);
        QMouseEvent press(QEvent::MouseButtonPress, where, screen, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        // The last button argument is the state after the event: left is held after the press,
        // nothing after the release.
        QMouseEvent release(QEvent::MouseButtonRelease, where, screen, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        qInfo("zqview: clicked %s at %d,%d", argument.c_str(), point.x(), point.y());
      });
    });
  } else if (command == "close") {
    // Answered first, because closing may end the program.
    qInfo("zqview: closing");
    window_.close();
  } else {
    // An empty line ends here too.
    qInfo("zqview: unknown command %s", line.c_str());
  }
}

}  // namespace sorvane::viewer
