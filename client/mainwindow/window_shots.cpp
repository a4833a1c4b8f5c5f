/*
 * Both functions read the environment variable on each call and write nothing when it is unset or
 * empty. The folder must already exist, since neither function creates it.
 */
#include "client/mainwindow/window_shots.h"

#include <QByteArray>
#include <QPixmap>
#include <QWidget>
#include <fstream>

namespace sorvane::client {

void NoteWindowShown(const char* name) {
  if (const QByteArray shots = qgetenv("SORVANE_WINDOW_SHOTS"); !shots.isEmpty())
    std::ofstream(shots.toStdString() + "/shown.txt", std::ios::app) << name << '\n';
}

void SaveWindowShot(QWidget& window, const QString& file_name) {
  if (const QByteArray shots = qgetenv("SORVANE_WINDOW_SHOTS"); !shots.isEmpty())
    window.grab().save(QString::fromUtf8(shots) + u'/' + file_name);
}

}  // namespace sorvane::client
