// The handles that stand for top windows as the owners of the library's
// dialogs: a window gets one on the first asking, registered as the owner
// widget of that handle, and loses it with the window. Qt-free to include,
// so the core can ask for the window of a host tab.
#pragma once

#include "platform/window_endpoint.h"

class QWidget;

namespace sorvane::platform::browser {
class TBrowserTab;
}

namespace sorvane::client {

// The handle of the widget's top-level window; 0 for none, or when no
// handle can be made.
platform::WindowHandle OwnerHandleOf(QWidget* widget);

// The handle of the top-level window the tab shows in; 0 when the tab is
// in no window.
platform::WindowHandle TabWindowHandle(platform::browser::TBrowserTab& tab);

}  // namespace sorvane::client
