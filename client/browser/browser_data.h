// The browser data of one tab: what the tab shows (a web page, a stored
// item served from the base under its source address, or a category
// gallery) and the sink of the tab's events that drives the switch between
// an own-scheme address and the stored page, captures clicks on links
// inside stored pages, rewrites the back/forward list so that back returns
// to the own-scheme address, and keeps the print data handed to the
// protocol. The list of browsers (browser_list.h) makes and keeps them;
// the protocol objects reach them only through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/browser/travel_log.h"
#include "client/core/conn.h"
#include "common/item_id.h"
#include "platform/browser/browser_tab.h"

namespace sorvane {
class TItemData;
}

namespace sorvane::client {

// Shared by the list and all its objects: guards the view state, which the
// protocol objects read on their threads. A thread that holds it may take
// it again (a view change updates the list's flag under it).
using TViewLock = std::recursive_mutex;

// What a category's gallery asks the server for, taken on the tab's thread
// when it goes to the gallery: the host asks for the page on a thread of its
// own, which must not walk the base mirror that the tab's thread changes.
struct TCatGalleryAsk {
  TConn* conn = nullptr;
  std::u16string BaseId;
  int32_t CatId = 0;
  std::u16string KeyWords;
  // The found items in their order; empty for other categories.
  TItemIdsList ItemIds;
};

class TBrowserData {
 public:
  virtual ~TBrowserData() = default;

  TConn* conn = nullptr;
  bool NeedAutoSave = false;
  std::u16string CurURL;
  std::vector<platform::browser::TFrameRef> FramesIE;
  std::vector<std::u16string> FramesURL;
  std::vector<std::u16string> FramesProtocol;
  std::u16string fMainURL;
  std::u16string MainMime;
  std::u16string qdzqurl;
  bool ShowGoOn = false;
  bool bn2 = false;
  bool founded = false;
  std::u16string KeyWords;
  std::u16string fRefreshURL;
  int32_t CatId = 0;
  // Set while the tab goes to (or shows) a gallery of its base's category.
  std::optional<TCatGalleryAsk> GalleryAsk;
  TItemId ItemId;
  std::u16string NewUrl;
  std::u16string protocol, hostname, uriname;
  uint32_t ThreadId = 0;
  std::u16string LastFuzzyFindedUrl;
  int32_t LastFuzzyFindedCount = 0;
  bool SaveDialog = false;

  virtual const TBrowserRef& IE() const = 0;
  virtual bool IsItemData() const = 0;
  virtual bool IsCatData() const = 0;
  virtual void ViewItem(const TItemId& id, const TItemData& original, const TItemData& showed,
                        std::u16string_view QdzqUrl, std::u16string_view KeyWords, bool founded,
                        bool SaveDialog) = 0;
  // A copy of the item as stored; null when no item is shown.
  virtual std::unique_ptr<TItemData> CurItemData() = 0;
  // The shown item's file for an address (no lock of its own: the list
  // calls it under the view lock).
  virtual bool RLGetItemContentFile(const std::u16string& url, std::string& content,
                                    std::u16string& mime) = 0;
  virtual bool RLGetFlashItemContentFile(const std::u16string& url, std::string& content,
                                         std::u16string& mime) = 0;
  virtual void ViewCat(std::u16string_view url) = 0;
  virtual void SetPrintData(std::u16string_view url, std::string data) = 0;
  virtual bool WLGetPrintData(std::u16string_view url, std::string& data) = 0;
  virtual std::u16string RefreshURL() = 0;
  virtual std::u16string MainURL() = 0;
  virtual bool GetViewedItem(int32_t& CatId, TItemId& ItemId, bool& aIsCat) = 0;
  virtual void QuitIt() = 0;
  virtual void ClearIE(std::u16string_view surl) = 0;
  virtual void SetRefresh() = 0;
  virtual void AddFrames(const platform::browser::TFrameRef& frame, std::u16string_view surl) = 0;
  virtual void BHOOn() = 0;
  virtual void AutoSaveIt(std::u16string_view url, bool SavePDF, bool LastChance) = 0;
};

// The search words of KeyWords (blanks separate, double quotes make a
// phrase one word), each with its highlight colour.
std::vector<platform::browser::THighlightWord> HighlightWordsOf(std::u16string_view KeyWords);

class TBrowserDataImpl : public TBrowserData, public platform::browser::TBrowserEvents {
 public:
  TBrowserDataImpl(TBrowserRef ie, TConn* conn, TViewLock& lock,
                   std::function<void()> OnRefreshIsContent);
  ~TBrowserDataImpl() override;
  TBrowserDataImpl(const TBrowserDataImpl&) = delete;
  TBrowserDataImpl& operator=(const TBrowserDataImpl&) = delete;

  const TBrowserRef& IE() const override { return fIE; }
  bool IsItemData() const override { return fIsItemData; }
  bool IsCatData() const override { return fIsCatData; }
  void ViewItem(const TItemId& id, const TItemData& original, const TItemData& showed,
                std::u16string_view QdzqUrl, std::u16string_view KeyWords, bool founded,
                bool SaveDialog) override;
  std::unique_ptr<TItemData> CurItemData() override;
  bool RLGetItemContentFile(const std::u16string& url, std::string& content,
                            std::u16string& mime) override;
  bool RLGetFlashItemContentFile(const std::u16string& url, std::string& content,
                                 std::u16string& mime) override;
  void ViewCat(std::u16string_view url) override;
  void SetPrintData(std::u16string_view url, std::string data) override;
  bool WLGetPrintData(std::u16string_view url, std::string& data) override;
  std::u16string RefreshURL() override;
  std::u16string MainURL() override;
  bool GetViewedItem(int32_t& CatId, TItemId& ItemId, bool& aIsCat) override;
  void QuitIt() override;
  void ClearIE(std::u16string_view surl) override;
  void SetRefresh() override;
  void AddFrames(const platform::browser::TFrameRef& frame, std::u16string_view surl) override;
  void BHOOn() override;
  void AutoSaveIt(std::u16string_view url, bool SavePDF, bool LastChance) override;

  // The tab's events.
  void BeforeNavigate(const platform::browser::TFrameRef& frame, const std::string& url) override;
  void NavigateComplete(const platform::browser::TFrameRef& frame, const std::string& url) override;
  void DocumentComplete(const platform::browser::TFrameRef& frame, const std::string& url) override;
  void DownloadComplete() override;
  void CommandStateChange(int32_t command, bool enabled) override;
  void TitleChange(const std::string& title) override;
  void WindowStateChanged(uint32_t flags, uint32_t valid) override;
  void Quit() override;

  // The address of the last link clicked inside a stored page.
  const std::u16string& asrc() const { return asrc_; }
  bool visible() const { return visible_; }

 private:
  platform::browser::TBrowserTab* Tab() const;
  bool IsTop(const platform::browser::TFrameRef& frame) const { return frame.IsTop(); }
  void ResetView();
  void Refreshed();
  void Unhook();
  bool ProtocolSelfCheck();
  void HookUnload();
  // The user's load scripts for a loaded document.
  void RunTheLoadScripts(const platform::browser::TFrameRef& frame);
  void HookClicks(const platform::browser::TFrameRef& frame);
  void OnUnload();
  void DoBeforeNavigate(const platform::browser::TFrameRef& frame, const std::string& url);
  void DoDocumentComplete(const platform::browser::TFrameRef& frame, const std::string& url);
  void DoDownloadComplete();
  void DoCommandStateChange();
  bool FuzzyAccepted(const std::u16string& found);

  TViewLock& Lock;
  std::function<void()> OnRefreshIsContent;
  TBrowserRef fIE;
  bool fIsItemData = false;
  bool fIsCatData = false;
  bool InTryToAutoSave = false;
  // A page that completed while the save before it still ran.
  struct TPendingAutoSave {
    std::u16string url;
    bool SavePDF = false;
  };
  std::optional<TPendingAutoSave> PendingAutoSave;
  bool AutoSaved = false;
  bool WasFree = false;
  bool visible_ = true;
  bool advised_ = false;
  std::u16string PrUrl;
  std::string PrData;
  // The navigation whose document is awaited (auto-save); empty tab 0 when
  // none.
  std::optional<platform::browser::TFrameRef> LastBN2Disp;
  std::unique_ptr<TIETravelLog> TravelLog;
  bool IsTravelLog = false;
  bool IsTLEntry = false;
  uint64_t TLEntry = 0;
  std::u16string TLEntryURL;
  std::u16string ZQUrl;
  bool NeedTLEntry = false;
  std::u16string asrc_;
  bool ViewedSaved = false;
  bool NeedImagesOff = false;
  bool RefreshCat = false;
  std::unique_ptr<TItemData> OriginalItemData;
  std::unique_ptr<TItemData> ShowedItemData;
};

}  // namespace sorvane::client
