/*
 * Hands exceptions caught at the event loop's boundary to the crash report question, rethrowing
 * each one to learn its type: a std::exception goes on by pointer, and anything else as null.
 */
#include "client/dialogs/window_exceptions.h"

#include <exception>

#include "client/core/crash_reports.h"
#include "platform/browser/guarded_application.h"

namespace sorvane::client {

namespace {

void OnWindowException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    LibraryAppOnException(&e);
  } catch (...) {
    LibraryAppOnException(nullptr);
  }
}

}  // namespace

void CatchWindowExceptions() {
  platform::browser::SetEventExceptionHandler(&OnWindowException);
}

void StopCatchingWindowExceptions() {
  platform::browser::SetEventExceptionHandler(nullptr);
}

}  // namespace sorvane::client
