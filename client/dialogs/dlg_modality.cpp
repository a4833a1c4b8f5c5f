/*
 * Holds the one owner handle that nested guards swap and put back, and the flags that gate a
 * form's first show, its deferred start and a re-entered wheel.
 */
#include "client/dialogs/dlg_modality.h"

#include <atomic>

namespace sorvane::client {
namespace {

// Written by the guards on the window thread; read from wherever a form is made.
std::atomic<platform::WindowHandle> application_owner{0};

}  // namespace

platform::WindowHandle ApplicationOwnerWindow() {
  return application_owner.load();
}

TShowModalOn::TShowModalOn(platform::WindowHandle ParentHwnd)
    : AppHandle_(application_owner.exchange(ParentHwnd)) {}

TShowModalOn::~TShowModalOn() {
  application_owner.store(AppHandle_);
}

platform::WindowHandle GetDialogOwnerWnd(
    platform::WindowHandle Wnd, bool other_browser_host,
    const std::function<platform::WindowHandle(platform::WindowHandle)>& root) {
  if (!other_browser_host) return Wnd;
  // Set by the first call that gets here, so later calls ignore their own Wnd and root; with an
  // empty root it is Wnd itself.
  static const platform::WindowHandle cached = root ? root(Wnd) : Wnd;
  return cached;
}

bool TDlgFormState::OnShow() {
  if (WasFormShow_) return false;
  WasFormShow_ = true;
  return true;
}

bool TDlgFormState::TakeDeferredStart() {
  if (!InStart_) return false;
  InStart_ = false;
  return true;
}

bool TWheelGuard::Enter() {
  if (in_) return false;
  in_ = true;
  return true;
}

}  // namespace sorvane::client
