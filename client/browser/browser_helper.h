// The helper object the host makes for every tab: once it is given its tab
// it finds or makes the tab's connection, registers with it as a client,
// and makes the tab's browser data the sink of the tab's events. Also the
// library's face of a host tab as a browser of the connection.
#pragma once

#include <memory>
#include <string>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "platform/browser/host_registry.h"

namespace sorvane::client {

// The class id of the toolbar band (the first-run action opens it).
inline constexpr char kToolbarBandClsid[] = "{A1B953D1-D396-46C6-9FB4-F38B3E706078}";

// A host tab as the connection's browser.
class TTabBrowser : public TWebBrowser {
 public:
  explicit TTabBrowser(platform::browser::TBrowserTab& tab) : tab_(tab) {}
  std::u16string DocumentURL() override;
  platform::WindowHandle TopWindow() override { return 0; }
  void ShowBrowserBar(const std::string& clsid, bool show) override;
  void Navigate(std::u16string_view url, int32_t flags, bool InNewTab) override;
  void ViewSize(int32_t& width, int32_t& height) override { tab_.ViewSize(width, height); }
  platform::browser::TBrowserTab* Tab() override { return &tab_; }

 private:
  platform::browser::TBrowserTab& tab_;
};

// The one browser of a tab, shared by every object of that tab (the
// connection is found again by it).
TBrowserRef BrowserOfTab(platform::browser::TBrowserTab& tab);

class TIEBrowHelp : public platform::browser::THostObject, public TConnClient {
 public:
  TIEBrowHelp() : TConnClient(TClientKind::IEBrowHelp) {}
  ~TIEBrowHelp() override;
  void SetSite(platform::browser::TBrowserTab* tab) override;
  TConn* conn() const { return conn_; }

 private:
  void Leave();
  void FirstRunActions();

  TConn* conn_ = nullptr;
  TBrowserRef browser_;
};

// The helper objects' records per thread: how many are sited on each.
size_t HelperThreadRecords();

}  // namespace sorvane::client
