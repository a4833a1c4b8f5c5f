/*
 * Carries out test commands read from the input lines on the loader's window and on the modal
 * window above it. TInputLines hands each line to Run, which splits it at the first blank into
 * command and argument, looks up the active modal window afresh and answers through Say. Nothing
 * is remembered between commands.
 */
#include "client/mainwindow/loader_control.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

namespace sorvane::client {
namespace {

void Say(const QString& text) {
  qInfo("zqls: %s", text.toUtf8().constData());
}

// Takes out each "&", so the caller writes "Save" for a button stored as "&Save".
QString Plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

}  // namespace

// No QObject parent is set, so the creator owns this object; the form must outlive it because only
// a reference is kept.
TLoaderControl::TLoaderControl(QWidget& form)
    : form_(form), input_([this](const std::string& line) { Run(line); }, this) {}

void TLoaderControl::Run(const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string command = line.substr(0, blank);
  const QString argument =
      blank == std::string::npos ? QString() : QString::fromStdString(line.substr(blank + 1));
  QWidget* modal = QApplication::activeModalWidget();
  // The loader's own window may be modal itself; it does not count as a window over it.
  if (modal == &form_) modal = nullptr;
  if (command == "modal") {
    Say(QStringLiteral("modal ") + (modal ? modal->objectName() + QStringLiteral(" \"") +
                                                modal->windowTitle() + QStringLiteral("\"")
                                          : QStringLiteral("none")));
  } else if (command == "modal-press") {
    QPointer<QAbstractButton> chosen;
    if (modal)
      for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isEnabled() && Plain(button->text()) == argument)
          chosen = button;
    Say(QStringLiteral("modal-press ") + (chosen ? "ok" : "missing"));
    // The click waits until Run has returned: a handler that opens another dialog would otherwise
    // hold up the reading of commands. The QPointer turns null if the button is deleted in the
    // meantime.
    if (chosen)
      QTimer::singleShot(0, this, [chosen] {
        if (chosen) chosen->click();
      });
  } else if (command == "modal-tab") {
    bool found = false;
    // Once found is set, the inner loop no longer starts, so only the first matching tab is shown.
    for (QTabWidget* tabs : modal ? modal->findChildren<QTabWidget*>() : QList<QTabWidget*>())
      for (int i = 0; i < tabs->count() && !found; ++i)
        if (tabs->isTabVisible(i) && Plain(tabs->tabText(i)) == argument) {
          tabs->setCurrentIndex(i);
          found = true;
        }
    Say(QStringLiteral("modal-tab ") + (found ? "ok" : "missing"));
  } else if (command == "modal-shot") {
    // With no format given, Qt picks one from the file name's suffix.
    Say(QStringLiteral("modal-shot ") + (modal && modal->grab().save(argument) ? "ok" : "failed"));
  } else if (command == "shot") {
    Say(QStringLiteral("shot ") + (form_.grab().save(argument) ? "ok" : "failed"));
  } else {
    Say(QStringLiteral("unknown ") + QString::fromStdString(command));
  }
}

}  // namespace sorvane::client
