// Exceptions that reach the event loop's boundary while the library's
// windows run go to the library's crash report question.
#pragma once

namespace sorvane::client {

// On the running application object (when it guards its events, see
// platform/browser/guarded_application.h); again after a new one is made.
void CatchWindowExceptions();
// Before the library goes: the handler lives in its code.
void StopCatchingWindowExceptions();

}  // namespace sorvane::client
