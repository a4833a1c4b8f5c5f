// The rules every dialog of the library keeps, free of any window system:
// the process-wide owner of new modal forms that a launcher lends for one
// dialog (TShowModalOn), the owner window a dialog is given, and the
// first-show and deferred-start states of a dialog form.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window_endpoint.h"

namespace sorvane::client {

// The window that owns modal forms created now; 0 when none was lent.
platform::WindowHandle ApplicationOwnerWindow();

// Lends a window as the owner of modal forms for its lifetime and puts back
// what it found. Guards nest: free them in the reverse order.
class TShowModalOn {
 public:
  explicit TShowModalOn(platform::WindowHandle ParentHwnd);
  ~TShowModalOn();
  TShowModalOn(const TShowModalOn&) = delete;
  TShowModalOn& operator=(const TShowModalOn&) = delete;
  platform::WindowHandle AppHandle() const { return AppHandle_; }

 private:
  platform::WindowHandle AppHandle_;
};

// The owner a dialog is lent: in the outside browser the root of the first
// window asked about, for the rest of the process; elsewhere the window.
platform::WindowHandle GetDialogOwnerWnd(
    platform::WindowHandle Wnd, bool other_browser_host,
    const std::function<platform::WindowHandle(platform::WindowHandle)>& root);

// A dialog form's own states: the first show runs once (a form shown
// again after hiding keeps its place and language), and the deferred start
// runs once, when its message comes while it is pending.
class TDlgFormState {
 public:
  // True on the first show only.
  bool OnShow();
  // Marks the start as pending (posted with the first show).
  void StartPosted() { InStart_ = true; }
  // True when the arriving start message should run DeferredStart.
  bool TakeDeferredStart();
  bool WasFormShow() const { return WasFormShow_; }
  bool InStart() const { return InStart_; }

 private:
  bool WasFormShow_ = false;
  bool InStart_ = false;
};

// The re-entry guard of the wheel handler: a wheel forwarded to the
// control under the cursor that comes back to the form is dropped.
class TWheelGuard {
 public:
  // False while a wheel is being forwarded.
  bool Enter();
  void Leave() { in_ = false; }

 private:
  bool in_ = false;
};

}  // namespace sorvane::client
