// Waits, inside a test's modal run, for a window to show and acts on it.
// Header-only: the window tests of several folders use it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace sorvane::client {

// Calls act with the first visible top-level window of that name once it
// shows (within find_ms); a window act leaves open for more than keep_ms
// is closed, so a failing case never hangs the program.
inline void WhenShown(const QString& name, std::function<void(QWidget*)> act, int keep_ms = 5000,
                      int find_ms = 10000) {
  auto* timer = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [=] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->objectName() != name) continue;
      timer->stop();
      timer->deleteLater();
      QPointer<QWidget> window = w;
      act(w);
      QTimer::singleShot(keep_ms, [window, name] {
        if (window && window->isVisible()) {
          ADD_FAILURE() << "the window stayed open: " << name.toStdString();
          if (auto* dialog = qobject_cast<QDialog*>(window.data())) dialog->done(0);
        }
      });
      return;
    }
    if (started->elapsed() > find_ms) {
      ADD_FAILURE() << "no window " << name.toStdString();
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

}  // namespace sorvane::client
