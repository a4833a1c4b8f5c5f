#include "client/browser/side_bar.h"

#include "client/core/library_startup.h"

namespace sorvane::client {

void TSideBar::Show(bool show) {
  if (Band_) Band_->BFrame().tree().SetHided(!show);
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
