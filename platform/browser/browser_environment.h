// What a process needs before its first browser view: the host registry
// the library's classes go into, the engine profile with the own scheme's
// router and its file guard, the private DevTools channel with the request
// interception (the page cache's session) and the tabs' page snapshots.
// zqweb and sorvane make one at start; a launcher (zqls, zqed) gets one from
// the library when its first window with a browser opens. One per process;
// the internet session and the page access the library looks up come from
// it.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class QWebEngineProfile;
class QWebEnginePage;

namespace sorvane::platform::browser {

class TBrowserHostRegistry;
class TDevToolsChannel;
class TInternetSession;
class TPageAccess;
class TOwnSchemeFileGuard;
class TPageSnapshots;
class TRequestInterception;
class TSchemeRouter;

class TBrowserEnvironment {
 public:
  // Needs the application object. host_name is what host detection reads
  // (the program's lower-case file name); profile_name names the engine
  // profile.
  TBrowserEnvironment(const std::string& host_name, const std::string& profile_name);
  ~TBrowserEnvironment();
  TBrowserEnvironment(const TBrowserEnvironment&) = delete;
  TBrowserEnvironment& operator=(const TBrowserEnvironment&) = delete;

  // The process's environment; null before one is made.
  static TBrowserEnvironment* Current();

  TBrowserHostRegistry& registry() { return *registry_; }
  QWebEngineProfile* profile() { return profile_.get(); }
  // Whether the tabs' requests pass the session (the channel came up).
  bool Intercepting() const { return intercepting_; }
  // The session and the page access the library looks up; null without
  // the channel.
  TInternetSession* Session();
  TPageAccess* PageAccess();
  // Waits until that many tabs' requests pass the session.
  bool WaitForTabs(size_t count, std::chrono::milliseconds wait);

  // A tab id, given once in the process.
  uint64_t NextTabId() { return next_tab_id_++; }
  // The views register their pages, so that the snapshots find them.
  void AddPage(uint64_t tab_id, QWebEnginePage* page);
  void RemovePage(uint64_t tab_id);
  QWebEnginePage* PageOfTab(uint64_t tab_id) const;

  // Ends the scheme requests still running: before the library goes.
  void StopSchemeRequests();

 private:
  std::unique_ptr<TBrowserHostRegistry> registry_;
  std::unique_ptr<TSchemeRouter> router_;
  std::unique_ptr<TOwnSchemeFileGuard> file_guard_;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<TDevToolsChannel> channel_;
  std::unique_ptr<TRequestInterception> session_;
  std::unique_ptr<TPageSnapshots> snapshots_;
  struct TPages;
  std::unique_ptr<TPages> pages_;
  bool intercepting_ = false;
  uint64_t next_tab_id_ = 1;
};

}  // namespace sorvane::platform::browser
