/*
 * Ties browser tabs to the client's connection and keeps one counted record for each thread that
 * has connected helpers. SetSite gets the tab's shared browser object, finds the connection, joins
 * it as a client, starts the tab's events and registers the thread; Leave undoes the joining and
 * the registration. The tab map and the thread records are shared by the whole process, each
 * behind its own lock.
 */
#include "client/browser/browser_helper.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "client/core/browser_helpers.h"
#include "client/core/conn_impl.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/dialogs/owner_windows.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/system_functions.h"

namespace sorvane::client {

namespace {

struct TTabBrowsers {
  std::mutex lock;
  // Weak pointers, so the map does not keep a browser object alive after its last user lets go.
  std::map<platform::browser::TabId, std::weak_ptr<TWebBrowser>> tabs;
};

TTabBrowsers& TabBrowsers() {
  // Allocated once and not deleted, so it can still be used while other static objects are being
  // destroyed at process exit. ThreadRecords does the same.
  static TTabBrowsers* browsers = new TTabBrowsers;
  return *browsers;
}

// The per-thread records, read by many and written by one at a time.
struct TThreadRecords {
  std::shared_mutex lock;
  std::vector<TIEData> records;
};

TThreadRecords& ThreadRecords() {
  static TThreadRecords* records = new TThreadRecords;
  return *records;
}

// The thread's top window: the window that shows the tab's document,
// raised to its topmost window of the process. It owns the thread's
// dialogs when the thread has no main window yet.
void FindTopWindow(TIEData& record, TWebBrowser& browser) {
  const platform::WindowHandle shown = browser.TopWindow();
  // TopHwnd stays 0 in this case, and a later RegisterThreadRecord or HelperTabVisible tries
  // again.
  if (shown == 0) return;
  record.TopHwnd = GetTopParentWindow(shown);
  SetThreadMainWindow(record.TopHwnd);
  record.AppHwnd = GetTopParentWindow(record.TopHwnd);
}

void RegisterThreadRecord(TWebBrowser& browser) {
  std::unique_lock guard(ThreadRecords().lock);
  auto& records = ThreadRecords().records;
  const uint32_t tid = CurrentThreadId();
  auto at = std::find_if(records.begin(), records.end(),
                         [tid](const TIEData& record) { return record.tid == tid; });
  // The first helper on a thread creates the record and gives it its tab's id; later ones only
  // raise count. With two helpers count is 2, and the record goes when the second release brings
  // it to 0.
  if (at == records.end()) {
    TIEData record;
    record.ie = browser.Tab() ? browser.Tab()->Id() : 0;
    record.tid = tid;
    at = records.insert(records.end(), record);
  }
  if (at->TopHwnd == 0) FindTopWindow(*at, browser);
  ++at->count;
}

void ReleaseThreadRecord() {
  std::unique_lock guard(ThreadRecords().lock);
  auto& records = ThreadRecords().records;
  // The record is found by the calling thread, so the release has to run on the thread that
  // registered.
  const uint32_t tid = CurrentThreadId();
  const auto at = std::find_if(records.begin(), records.end(),
                               [tid](const TIEData& record) { return record.tid == tid; });
  if (at != records.end() && --at->count <= 0) records.erase(at);
}

std::string Hex8(const void* pointer) {
  char text[24];
  std::snprintf(text, sizeof text, "%08lX",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

}  // namespace

platform::WindowHandle TTabBrowser::TopWindow() {
  return TabWindowHandle(tab_);
}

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
  // The id alone is not enough: the object kept under it may belong to another tab object, and
  // then a new one is made.
  if (browser && browser->Tab() == &tab) return browser;
  browser = std::make_shared<TTabBrowser>(tab);
  // Filled before the sweep below, which would otherwise erase this slot as expired. The local
  // browser keeps the new object alive meanwhile.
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
    // Already a client: only the active tab changes. Adding the client or the thread record again
    // would upset the count that Leave lowers once.
    if (conn_) {
      conn_->ConnIE->ChangeActiveTab(browser_);
      conn_->ConnIE->BHOOn();
      return;
    }
    conn_ = CheckConn(browser_, 0, 0);
    if (!conn_) return;
    conn_->ConnClients->AddClient(this);
    conn_->ConnIE->BHOOn();
    RegisterThreadRecord(*browser_);
    if (Host().flags.IsIEHost) FirstRunActions();
  } catch (...) {
    LogException("e190");
  }
}

void TIEBrowHelp::Leave() {
  if (!conn_) return;
  TConn* conn = conn_;
  // Cleared first, so a second Leave, such as the destructor's after SetSite with null, returns at
  // once.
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
    // Switched off before the band is shown, so the request works once. The kFirstRun settings are
    // only read here.
    sets->SetBool(TAppSets::kShowIEBand, false);
    conn_->ConnClients->ViewVBand();
  } else if (sets->GetBool(TAppSets::kFirstRun)) {
    conn_->ConnClients->ViewVBand();
  }
  if (sets->GetBool(TAppSets::kFirstRun2) && browser_)
    browser_->ShowBrowserBar(kToolbarBandClsid, true);
}

std::vector<TIEData> HelperThreadRecordList() {
  std::shared_lock guard(ThreadRecords().lock);
  // Returns a copy, so the caller can walk it without holding the lock.
  return ThreadRecords().records;
}

size_t HelperThreadRecords() {
  std::shared_lock guard(ThreadRecords().lock);
  return ThreadRecords().records.size();
}

void HelperTabVisible(platform::browser::TBrowserTab& tab, bool visible) {
  std::unique_lock guard(ThreadRecords().lock);
  for (TIEData& record : ThreadRecords().records) {
    if (record.ie != tab.Id() || record.tid != CurrentThreadId()) continue;
    record.visible = visible;
    // The window may not have existed when the thread registered, so it is looked up again here.
    if (record.TopHwnd == 0) {
      TTabBrowser browser(tab);
      FindTopWindow(record, browser);
    }
  }
}

}  // namespace sorvane::client
