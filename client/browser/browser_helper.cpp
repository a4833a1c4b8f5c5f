#include "client/browser/browser_helper.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "client/core/conn_impl.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

struct TTabBrowsers {
  std::mutex lock;
  std::map<platform::browser::TabId, std::weak_ptr<TWebBrowser>> tabs;
};

TTabBrowsers& TabBrowsers() {
  static TTabBrowsers* browsers = new TTabBrowsers;
  return *browsers;
}

// How many helper objects are sited on each thread.
struct TThreadRecords {
  std::mutex lock;
  std::map<uint32_t, size_t> count;
};

TThreadRecords& ThreadRecords() {
  static TThreadRecords* records = new TThreadRecords;
  return *records;
}

void RegisterThreadRecord() {
  std::lock_guard<std::mutex> guard(ThreadRecords().lock);
  ++ThreadRecords().count[CurrentThreadId()];
}

void ReleaseThreadRecord() {
  std::lock_guard<std::mutex> guard(ThreadRecords().lock);
  auto& count = ThreadRecords().count;
  const auto at = count.find(CurrentThreadId());
  if (at != count.end() && --at->second == 0) count.erase(at);
}

std::string Hex8(const void* pointer) {
  char text[24];
  std::snprintf(text, sizeof text, "%08lX",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

}  // namespace

std::u16string TTabBrowser::DocumentURL() {
  return Utf8ToWide(tab_.LocationURL());
}

void TTabBrowser::ShowBrowserBar(const std::string& clsid, bool show) {
  tab_.ShowBrowserBar(clsid, show);
}

void TTabBrowser::Navigate(std::u16string_view url, int32_t flags, bool) {
  if (!url.empty()) tab_.Navigate(WideToUtf8(url), flags);
}

TBrowserRef BrowserOfTab(platform::browser::TBrowserTab& tab) {
  TTabBrowsers& browsers = TabBrowsers();
  std::lock_guard<std::mutex> guard(browsers.lock);
  std::weak_ptr<TWebBrowser>& slot = browsers.tabs[tab.Id()];
  TBrowserRef browser = slot.lock();
  if (browser && browser->Tab() == &tab) return browser;
  browser = std::make_shared<TTabBrowser>(tab);
  slot = browser;
  // Forget the tabs whose objects are all gone.
  for (auto it = browsers.tabs.begin(); it != browsers.tabs.end();)
    it = it->second.expired() ? browsers.tabs.erase(it) : std::next(it);
  return browser;
}

TIEBrowHelp::~TIEBrowHelp() {
  try {
    Leave();
  } catch (...) {
    LogException("e190");
  }
}

void TIEBrowHelp::SetSite(platform::browser::TBrowserTab* tab) {
  try {
    LogTextA("BHO.SetSite - " + Hex8(tab));
    if (tab == nullptr || !Host().flags.IsKnownHost) {
      Leave();
      return;
    }
    browser_ = BrowserOfTab(*tab);
    LogTextA("BHO.IE - " + Hex8(browser_.get()));
    if (conn_) {
      conn_->ConnIE->ChangeActiveTab(browser_);
      conn_->ConnIE->BHOOn();
      return;
    }
    conn_ = CheckConn(browser_, 0, 0);
    if (!conn_) return;
    conn_->ConnClients->AddClient(this);
    conn_->ConnIE->BHOOn();
    RegisterThreadRecord();
    if (Host().flags.IsIEHost) FirstRunActions();
  } catch (...) {
    LogException("e190");
  }
}

void TIEBrowHelp::Leave() {
  if (!conn_) return;
  TConn* conn = conn_;
  conn_ = nullptr;
  ReleaseThreadRecord();
  // The connection may go with its last client.
  conn->ConnClients->RemoveClient(this);
  browser_.reset();
}

void TIEBrowHelp::FirstRunActions() {
  TSettings* sets = conn_->sets;
  if (!sets) return;
  if (sets->GetBool(TAppSets::kShowIEBand)) {
    sets->SetBool(TAppSets::kShowIEBand, false);
    conn_->ConnClients->ViewVBand();
  } else if (sets->GetBool(TAppSets::kFirstRun)) {
    conn_->ConnClients->ViewVBand();
  }
  if (sets->GetBool(TAppSets::kFirstRun2) && browser_)
    browser_->ShowBrowserBar(kToolbarBandClsid, true);
}

size_t HelperThreadRecords() {
  std::lock_guard<std::mutex> guard(ThreadRecords().lock);
  return ThreadRecords().count.size();
}

}  // namespace sorvane::client
