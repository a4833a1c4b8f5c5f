#include "client/browser/side_bar.h"

#include "client/browser/browser_helper.h"
#include "client/core/library_startup.h"
#include "common/logger.h"

namespace sorvane::client {

TSideBar::~TSideBar() {
  CloseDW();
}

void TSideBar::SetSite(platform::browser::TBrowserTab* tab) {
  try {
    if (!tab) {
      CloseDW();
      IE.reset();
      return;
    }
    IE = BrowserOfTab(*tab);
    if (Band_) Band_->SetCurIE(IE);
  } catch (...) {
    LogException("e110");
  }
}

QWidget* TSideBar::Window() {
  if (Band_ || !IE) return Band_;
  try {
    Band_ = new TSideForm();
    Band_->AfterCreate(IE);
  } catch (...) {
    LogException("e110");
  }
  return Band_;
}

void TSideBar::Show(bool show) {
  if (Band_) Band_->BFrame().tree().SetHided(!show);
}

void TSideBar::CloseDW() {
  // The host's dock may hold the window: it goes, and the dock is left
  // empty.
  delete Band_.data();
  Band_ = nullptr;
}

void InstallSideBarMaker() {
  SetWindowObjectMaker(platform::browser::THostObjectKind::ExplorerBar,
                       [] { return std::make_unique<TSideBar>(); });
}

namespace {
// The library's windows are there whenever this unit is: the explorer bar
// is offered from the start.
const bool side_bar_installed = (InstallSideBarMaker(), true);
}  // namespace

}  // namespace sorvane::client
