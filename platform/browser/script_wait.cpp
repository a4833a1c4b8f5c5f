/*
 * Turns the engine's asynchronous script call into one that returns the value, by way of a record
 * that the caller and the callback both own.
 */
#include "platform/browser/script_wait.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QWebEnginePage>
#include <memory>

namespace sorvane::platform::browser {

std::optional<QVariant> RunScriptAndWait(QWebEnginePage& page, const QString& script, quint32 world,
                                         std::chrono::milliseconds deadline) {
  struct TWait {
    std::optional<QVariant> value;
    bool abandoned = false;
    QEventLoop* loop = nullptr;
  };
  const auto wait = std::make_shared<TWait>();
  page.runJavaScript(script, world, [wait](const QVariant& value) {
    if (wait->abandoned) return;
    wait->value = value;
    if (wait->loop) wait->loop->quit();
  });
  // An answer that came inside runJavaScript found no loop to quit, so waiting now would last
  // until the deadline.
  if (!wait->value) {
    QEventLoop loop;
    wait->loop = &loop;
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    loop.exec();
    wait->loop = nullptr;
  }
  wait->abandoned = true;
  return std::move(wait->value);
}

}  // namespace sorvane::platform::browser
