// The library's command button: the host shows it on its tool bar (the
// registry keys RegisterSaveButton writes say with what text) and, when it
// is pressed, makes the object, sites it on the current tab and runs it.
// TIEBtn joins the tab's connection while it is sited; TIESaveBtn saves the
// page as the toolbar's Save does. The designed button was also asked for
// its state (always enabled) and its site: the host shows it enabled and
// never asks for the site, so neither has a counterpart here.
#pragma once

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "platform/browser/host_registry.h"

namespace sorvane::client {

class TIEBtn : public platform::browser::THostObject,
               public platform::browser::TCommandFace,
               public TConnClient {
 public:
  explicit TIEBtn(TClientKind kind) : TConnClient(kind) {}
  // Leaves the connection when the host did not unsite it.
  ~TIEBtn() override;
  TIEBtn(const TIEBtn&) = delete;
  TIEBtn& operator=(const TIEBtn&) = delete;

  // With a tab: the tab's connection, found or made once, then Attach.
  // Null: the button leaves the connection.
  void SetSite(platform::browser::TBrowserTab* tab) override;
  platform::browser::TCommandFace* Command() override { return this; }
  void Exec() override;

  TConn* conn = nullptr;

 protected:
  // The connection is known.
  virtual void Attach() = 0;
  // The button was pressed.
  virtual void Execute() = 0;
};

class TIESaveBtn : public TIEBtn {
 public:
  TIESaveBtn() : TIEBtn(TClientKind::IESaveBtn) {}

 protected:
  void Attach() override;
  // The Save command with its defaults: the Save dialog when the settings
  // ask for it, else the default folder and the saved-in notice.
  void Execute() override;
};

// The save button's class id.
inline constexpr char kSaveButtonClsid[] = "{9F218BAD-F3FC-4B84-A965-036A1458B0A6}";

// The registry keys that make the host show the save button: its class
// key and its button key below the host's extensions key. Written anew
// each time; what cannot be written is skipped.
void RegisterSaveButton();

}  // namespace sorvane::client
