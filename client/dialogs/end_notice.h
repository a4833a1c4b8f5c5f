// The word a long task leaves when it ended well (an export, a backup, the
// check of the base): a small window at the foot of the window the task
// ran over. It takes neither the focus nor the mouse and goes by itself,
// so that nothing waits on it; a failure is a warning that waits for OK
// instead (WarnUser).
#pragma once

#include <string>

#include "platform/window_endpoint.h"

class QWidget;

namespace sorvane::client {

// objectName "EndNotice", its text in the label "Message". Replaces the
// notice that shows, if any; written to the log as well. over: the
// window it belongs to (0: the active one).
void ShowEndNotice(const std::u16string& text, platform::WindowHandle over);
// The notice that shows; null when none.
QWidget* ShownEndNotice();

}  // namespace sorvane::client
