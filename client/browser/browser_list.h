// The process's list of browser data objects, one per tab: made for the
// connections' browser parts, found again by browser, window or thread,
// and asked by the protocol objects (on their own threads) whether an
// address belongs to a stored item some tab shows, for the print data of
// an address, and where a downloaded PDF is to be auto-saved.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/browser/browser_data.h"

namespace sorvane::client {

class TBrowsers {
 public:
  TBrowsers() = default;
  ~TBrowsers();
  TBrowsers(const TBrowsers&) = delete;
  TBrowsers& operator=(const TBrowsers&) = delete;

  // The object of the browser, made when it has none.
  TBrowserData* AddBrowser(const TBrowserRef& ie, TConn* conn);
  // Removes the object from the list and frees it.
  void DelBrowser(TBrowserData* browser);
  bool IsContent() const { return fIsContent; }
  void UpdateIsContent();
  // The object shown in the window, else the first of the calling thread.
  TBrowserData* GetBrowserWithHWND(platform::WindowHandle wnd);
  // The object of a browser; null when it has none.
  TBrowserData* Find(const TWebBrowser* ie);
  // The connection of the object of the host's tab; null when it has none.
  TConn* ConnOfTab(platform::browser::TabId tab);
  // A copy of what a tab that shows (or goes to) the gallery of the
  // category of that base took for it; none when no tab does.
  std::optional<TCatGalleryAsk> GalleryAskOf(std::u16string_view BaseId, int32_t CatId);
  size_t Count();

  // Stored content for an address (see the source for the rules).
  bool GetItemData(const std::u16string& StartURL, const std::u16string& Protocol,
                   const std::u16string& HostName, const std::u16string& URIName,
                   const std::u16string& Referer, platform::WindowHandle RealWnd, size_t IECount,
                   std::string& content, std::u16string& mime);
  // The print data prepared for the address, once; empty when none.
  std::string GetPrintData(const std::u16string& url);
  void AutoSavePDF(const std::u16string& url);

 private:
  TBrowserData* FindBrowserFor(const std::u16string& Protocol, const std::u16string& Referer,
                               size_t IECount, platform::WindowHandle RealWnd);

  TViewLock Lock;
  std::vector<std::unique_ptr<TBrowserData>> browsers;
  std::atomic<bool> fIsContent{false};
};

// The process's list, made on first use.
TBrowsers& Browsers();
// Makes the list the page cache's source of stored content and print data.
void InstallContentSources();

}  // namespace sorvane::client
