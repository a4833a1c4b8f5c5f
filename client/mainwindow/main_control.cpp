#include "client/mainwindow/main_control.h"

#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>
#include <cstdlib>

#include "client/mainwindow/main_window.h"
#include "platform/browser/control_listing.h"
#include "platform/browser/hosted_browser.h"

namespace sorvane::client {
namespace {

void Say(const QString& text) {
  qInfo("sorvane: %s", text.toUtf8().constData());
}

}  // namespace

TMainControl::TMainControl(TZQUIMain& window)
    : QObject(&window), window_(window), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &TMainControl::ReadInput);
  connect(&window.browser(), &platform::browser::THostedBrowser::loadFinished, this, [this] {
    Say(QStringLiteral("loaded ") + window_.browser().Url().toString(QUrl::FullyEncoded));
  });
}

void TMainControl::ReadInput() {
  char chunk[4096];
  const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
  if (got <= 0) {
    notifier_.setEnabled(false);
    return;
  }
  buffer_.append(chunk, static_cast<size_t>(got));
  for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
    const std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    Run(line);
  }
}

void TMainControl::Run(const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string command = line.substr(0, blank);
  const QString argument =
      QString::fromStdString(blank == std::string::npos ? "" : line.substr(blank + 1));
  auto* tree = window_.findChild<QTreeView*>(QStringLiteral("tvCats"));
  if (command == "state") {
    Say(QStringLiteral("title ") + window_.windowTitle());
    Say(QStringLiteral("url ") + window_.browser().Url().toString(QUrl::FullyEncoded));
  } else if (command == "address") {
    auto* line_edit = window_.findChild<QComboBox*>(QStringLiteral("AddrLine"))->lineEdit();
    const bool ctrl = argument.startsWith(QStringLiteral("ctrl "));
    line_edit->setFocus();
    line_edit->setText(ctrl ? argument.mid(5) : argument);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, ctrl ? Qt::ControlModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(line_edit, &press);
    Say(QStringLiteral("address ok"));
  } else if (command == "back" || command == "forward") {
    const bool went = window_.browser().Go(command == "back" ? -1 : 1);
    Say(QString::fromStdString(command) + (went ? " ok" : " refused"));
  } else if (command == "tree") {
    if (tree && tree->isVisible())
      for (const QString& row : platform::browser::TreeRowLines(*tree)) Say(row);
    else
      Say(QStringLiteral("tree none"));
    Say(QStringLiteral("tree end"));
  } else if (command == "tree-click" || command == "tree-expand") {
    const QStringList words = argument.split(' ');
    const QModelIndex at =
        tree ? platform::browser::TreeRowAt(*tree, words.value(0).toInt()) : QModelIndex();
    if (!at.isValid()) {
      Say(QString::fromStdString(command) + " missing");
      return;
    }
    if (command == "tree-expand")
      tree->setExpanded(at, !tree->isExpanded(at));
    else
      platform::browser::ClickTreeRow(*tree, at, words.value(1) == QStringLiteral("double"));
    Say(QString::fromStdString(command) + " ok");
  } else if (command == "controls") {
    for (QWidget* window : platform::browser::ListedWindows(argument))
      for (const QString& listed : platform::browser::ControlLines(*window)) Say(listed);
    Say(QStringLiteral("controls end"));
  } else if (command == "shot") {
    const bool saved = window_.grab().save(argument, "PNG");
    Say(QStringLiteral("shot ") + (saved ? "ok" : "failed"));
  } else if (command == "close") {
    Say(QStringLiteral("close ok"));
    window_.close();
  } else {
    Say(QStringLiteral("unknown ") + QString::fromStdString(command));
  }
}

}  // namespace sorvane::client
