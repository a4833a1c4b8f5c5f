// The explorer-bar object (TSideBar) the host makes for its left dock: it
// makes the side bar window the first time the host asks for its window,
// tells the tree when the dock is shown or hidden, and frees the window
// when it is closed or loses its tab.
#pragma once

#include <QPointer>
#include <memory>

#include "client/browser/band_object.h"
#include "client/browser/side_form.h"
#include "client/core/conn.h"
#include "platform/browser/host_registry.h"

namespace sorvane::client {

inline constexpr char kSideBarClsid[] = "{29E7C39D-9B0E-484A-9759-9577589C0AF5}";

class TSideBar : public TBandObject<TSideForm> {
 public:
  // ShowDW.
  void Show(bool show) override;
  TSideForm* Form() const { return Band_; }
};

// Makes the explorer-bar object: handed to the library's start-up, which
// offers it to the host.
void InstallSideBarMaker();

}  // namespace sorvane::client
