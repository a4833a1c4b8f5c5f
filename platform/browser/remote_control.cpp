#include "platform/browser/remote_control.h"

#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/browser/band_bar.h"
#include "platform/browser/browser_window.h"
#include "platform/browser/tab_host.h"

namespace sorvane::platform::browser {

TRemoteControl::TRemoteControl(TBrowserWindow& window, QObject* parent)
    : QObject(parent), window_(window), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &TRemoteControl::ReadInput);
}

void TRemoteControl::ReadInput() {
  char chunk[4096];
  const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
  if (got <= 0) {
    notifier_.setEnabled(false);
    return;
  }
  buffer_.append(chunk, static_cast<size_t>(got));
  size_t end;
  while ((end = buffer_.find('\n')) != std::string::npos) {
    const std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    Run(line);
  }
}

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
    // In the tab's own world, so the page's scripts see a plain click.
    const QString script = QStringLiteral(
                               "(function(){var a=document.links[%1];if(a){a.click();return "
                               "true;}return false;})()")
                               .arg(QString::fromStdString(argument).toInt());
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                [](const QVariant& result) {
                                  qInfo("zqweb: click-link %s", result.toBool() ? "ok" : "refused");
                                });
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
    TBandFace* band = window_.bandBar()->band();
    if (band) band->Click(static_cast<uint32_t>(std::stoul("0" + argument)));
    qInfo("zqweb: band-click %s", band ? "done" : "refused");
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
  } else {
    qInfo("zqweb: unknown command %s", command.c_str());
  }
}

namespace {

QString Plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

}  // namespace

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

}  // namespace sorvane::platform::browser
