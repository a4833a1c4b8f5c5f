// The helper object the host makes for every tab: once it is given its tab
// it finds or makes the tab's connection, registers with it as a client,
// and makes the tab's browser data the sink of the tab's events. Also the
// library's face of a host tab as a browser of the connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
  platform::WindowHandle TopWindow() override;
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

// The helper objects' record of one thread: the tab it was made for, how
// many helper objects are sited on the thread, whether that tab is shown,
// and the thread's top window and its root (0 until one is known).
struct TIEData {
  platform::browser::TabId ie = 0;
  uint32_t tid = 0;
  int32_t count = 0;
  bool visible = true;
  platform::WindowHandle TopHwnd = 0;
  platform::WindowHandle AppHwnd = 0;
};

// The records, one per thread with a sited helper object.
std::vector<TIEData> HelperThreadRecordList();
size_t HelperThreadRecords();
// The tab was shown or hidden: its record follows, and looks for the
// thread's top window again while it has none.
void HelperTabVisible(platform::browser::TBrowserTab& tab, bool visible);

}  // namespace sorvane::client
