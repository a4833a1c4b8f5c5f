// The library's list of browsers: the state of each tab's browser that the
// browser integration and the protocol handlers read, and the connection
// it belongs to. Process-wide and locked; a tab's entry lives from the
// first time its connection registers the browser until the connection
// lets it go.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "client/core/conn.h"

namespace sorvane::client {

class TBrowserData {
 public:
  explicit TBrowserData(TBrowserRef ie) : IE(std::move(ie)) {}
  const TBrowserRef IE;
  TConn* conn = nullptr;
  uint32_t ThreadId = 0;
  int32_t CatId = 0;
  TItemId ItemId;
  bool IsItemData = false;
  bool IsCatData = false;
  std::u16string CurURL;

  void SetNewUrl(std::u16string_view url);
  std::u16string NewUrl() const;

 private:
  mutable std::mutex lock_;
  std::u16string NewUrl_;
};

// Registers the browser for the connection: its entry, created on first
// use (the connection is set anew each time).
std::shared_ptr<TBrowserData> RegisterBrowser(const TBrowserRef& ie, TConn* conn);
// Removes the entry of the browser when it belongs to the connection.
void UnregisterBrowser(const TBrowserRef& ie, const TConn* conn);
// The entry of a browser; null when it has none.
std::shared_ptr<TBrowserData> FindBrowser(const TWebBrowser* ie);
int BrowserCount();

}  // namespace sorvane::client
