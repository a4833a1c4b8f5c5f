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
// shows; a window act leaves open is closed after a while, so a failing
// case never hangs the program.
inline void WhenShown(const QString& name, std::function<void(QWidget*)> act) {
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
      QTimer::singleShot(5000, [window] {
        if (window && window->isVisible()) {
          ADD_FAILURE() << "the window stayed open";
          if (auto* dialog = qobject_cast<QDialog*>(window.data())) dialog->done(0);
        }
      });
      return;
    }
    if (started->elapsed() > 10000) {
      ADD_FAILURE() << "no window " << name.toStdString();
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

}  // namespace sorvane::client
