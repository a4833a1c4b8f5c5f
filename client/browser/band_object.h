// What the host's band objects share (TBandObject): the window is made the
// first time the host asks for it, follows the tab's browser, and is freed
// when it is closed or loses its tab. Form is the band's window.
#pragma once

#include <QPointer>

#include "client/browser/browser_helper.h"
#include "client/core/conn.h"
#include "common/logger.h"
#include "platform/browser/host_registry.h"

namespace sorvane::client {

template <class Form>
class TBandObject : public platform::browser::THostObject {
 public:
  ~TBandObject() override { CloseDW(); }

  void SetSite(platform::browser::TBrowserTab* tab) override {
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

  // GetWindow: made once.
  QWidget* Window() override {
    if (Band_ || !IE) return Band_;
    try {
      Band_ = new Form();
      Band_->AfterCreate(IE);
    } catch (...) {
      LogException("e110");
    }
    return Band_;
  }

  // CloseDW. The host's dock may hold the window: it goes, and the dock is
  // left empty.
  void CloseDW() {
    delete Band_.data();
    Band_ = nullptr;
  }

 protected:
  TBrowserRef IE;
  QPointer<Form> Band_;
};

}  // namespace sorvane::client
