// What the launchers' windows leave for the tests: when SORVANE_WINDOW_SHOTS
// names a folder, the windows that came up are noted in its shown.txt and
// pictures of them saved there; without it nothing is written.
#pragma once

#include <QString>

class QWidget;

namespace sorvane::client {

// Appends the window's name to shown.txt.
void NoteWindowShown(const char* name);
// Saves a picture of the window under the file name.
void SaveWindowShot(QWidget& window, const QString& file_name);

}  // namespace sorvane::client
