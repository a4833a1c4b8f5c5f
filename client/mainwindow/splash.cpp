/*
 * Builds the start picture's window, places it and gets it painted while the main window's start
 * holds the thread. The constructor loads the picture and registers a handle for the widget, which
 * the destructor takes back. ShowNow calls show, which leads to showEvent; that collects the
 * rectangles and leaves the choice of place to CentreOnMonitor.
 */
#include "client/mainwindow/splash.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <optional>
#include <vector>

#include "client/dialogs/dlg_form.h"
#include "client/dialogs/dlg_modality.h"
#include "client/dialogs/image_helpers.h"
#include "client/mainwindow/splash_rules.h"
#include "common/system_functions.h"

namespace sorvane::client {
namespace {

using mainwindow::TRect;

TRect RectOf(const QRect& r) {
  return {r.x(), r.y(), r.width(), r.height()};
}

}  // namespace

TdlgSplash::TdlgSplash(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("dlgSplash"));
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  // The picture's size, whatever the picture turns out to be.
  setFixedSize(mainwindow::kSplashWidth, mainwindow::kSplashHeight);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  // Uses the size fixed above, so the order matters.
  Image1->setGeometry(rect());
  const QImage picture = LoadImageUrlToBitmap(
      u"res://" + SystemInfo().ModuleFolder + u"libsorvane.so/GIFS/splash", Qt::white);
  // Without a picture the label stays empty and the black window is shown.
  if (!picture.isNull()) Image1->setPixmap(QPixmap::fromImage(picture));
  // A handle only stands for a window here; no messages are read from it.
  if (endpoint_.Create()) RegisterOwnerWidget(endpoint_.handle(), this);
}

TdlgSplash::~TdlgSplash() {
  // The registration holds a plain pointer to this widget, so it must go before the widget does. A
  // handle of 0 was never registered.
  if (endpoint_.handle() != 0) UnregisterOwnerWidget(endpoint_.handle());
}

void TdlgSplash::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Either may stay unset; CentreOnMonitor then tries the next rectangle.
  std::optional<TRect> parent, application;
  // The owner may be a child widget, so its top-level window is measured.
  if (const QWidget* owner = parentWidget()) parent = RectOf(owner->window()->frameGeometry());
  if (const platform::WindowHandle lent = ApplicationOwnerWindow())
    if (const QWidget* owner = OwnerWidget(lent)) application = RectOf(owner->frameGeometry());
  std::vector<TRect> screens;
  for (const QScreen* screen : QGuiApplication::screens())
    screens.push_back(RectOf(screen->geometry()));
  // With no screen found the window stays where it is.
  if (const auto placed =
          mainwindow::CentreOnMonitor(RectOf(frameGeometry()), parent, application, screens))
    move(placed->x, placed->y);
}

void TdlgSplash::ShowNow() {
  show();
  raise();
  // Paints at once, where update() would wait for the event loop.
  repaint();
  // The owner's start runs on in this thread: the picture reaches the
  // screen now, without handling the user's input or the control's.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::ExcludeSocketNotifiers);
  // When the variable is set, its value is the folder that receives a picture of the window as
  // splash.png.
  if (const QByteArray shots = qgetenv("SORVANE_WINDOW_SHOTS"); !shots.isEmpty())
    grab().save(QString::fromUtf8(shots) + QStringLiteral("/splash.png"));
}

}  // namespace sorvane::client
