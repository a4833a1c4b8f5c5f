// The citation band (THBand, "Citation Panel"): the object the host makes
// for its bottom dock, and the window in it (TPanelForm) that holds the
// citation panel and is the connection's client for it.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "client/browser/band_object.h"
#include "client/browser/hband_frame.h"
#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "platform/browser/host_registry.h"

namespace sorvane::client {

inline constexpr char kHBandClsid[] = "{55352C35-B654-450F-96E4-7BEA9F41C98F}";

class THBand;

class TPanelForm : public QWidget, public TConnClient {
  Q_OBJECT
 public:
  explicit TPanelForm(QWidget* parent = nullptr);
  ~TPanelForm() override;

  void AfterCreate(const TBrowserRef& ie);
  void SetCurIE(const TBrowserRef& ie);
  THBandFrame& HBand() { return *HBandFrame; }
  bool Hided() const { return fHided; }
  // ShowDW: remembers the user's choice and tells the other windows.
  void SetHided(bool hidden);
  bool IsFocus() const { return HBandFrame->IsFocus(); }
  bool TakeFocus(bool ShiftKey) override;
  // F8 let go in the panel: the side bar is shown and takes the focus.
  void JumpToVBand();
  void StartEditComment();

  // TConnClient.
  void ChangeLang() override;
  void StylesChanged() override { HBandFrame->StylesChanged(); }
  void SetHData(const TCitStyleForEditor* AData, bool IsBase) override {
    HBandFrame->SetData(AData, IsBase);
  }
  const TCitStyleForEditor* GetHData() override { return HBandFrame->GetData(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ViewVBandTick();

  TBrowserRef IE;
  TConn* conn = nullptr;
  THBandFrame* HBandFrame;
  QTimer tmrViewVBand;
};

class THBand : public TBandObject<TPanelForm> {
 public:
  // ShowDW.
  void Show(bool show) override;
  TPanelForm* Form() const { return Band_; }
};

// Makes the band object: handed to the library's start-up, which offers it
// to the host.
void InstallHBandMaker();

}  // namespace sorvane::client
