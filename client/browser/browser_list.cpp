#include "client/browser/browser_list.h"

#include <algorithm>

#include "client/browser/zq_url.h"
#include "client/capture/resource_taker.h"
#include "client/core/conn_impl.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/protocol/client_protocol.h"
#include "client/protocol/protocol_binding.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/browser/host_registry.h"

namespace sorvane::client {

namespace {

bool EndsWithOwnHost(const std::u16string& host) {
  return host.size() >= 5 && host.compare(host.size() - 5, 5, u".qdzq") == 0;
}

std::u16string Extension(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return AsciiLower(path.substr(dot));
}

// The layer reports a stored PDF on its client thread: the page cache is
// asked there whether it is one, and the save goes to the host's thread.
// Each report owns its copy of the address.
void HandPdfReportsToTheHostThread() {
  protocol::SetPdfReport([](const std::u16string& url) {
    capture::TTakeURLFile taker(protocol::APPRec(), u"");
    if (!taker.TakeCached(url) || !StartsWith(AsciiLower(taker.Mime()), u"application/pdf")) return;
    platform::browser::PostToHostThread([url] {
      try {
        Browsers().AutoSavePDF(url);
      } catch (...) {
        LogException("e218");
      }
    });
  });
}

}  // namespace

TBrowsers::~TBrowsers() {
  // Last first, as they were made.
  while (!browsers.empty()) browsers.pop_back();
}

TBrowserData* TBrowsers::AddBrowser(const TBrowserRef& ie, TConn* conn) {
  if (!ie) return nullptr;
  std::lock_guard<TViewLock> guard(Lock);
  for (const auto& data : browsers) {
    if (data->IE() == ie) {
      data->conn = conn;
      return data.get();
    }
  }
  browsers.push_back(
      std::make_unique<TBrowserDataImpl>(ie, conn, Lock, [this] { UpdateIsContent(); }));
  return browsers.back().get();
}

void TBrowsers::DelBrowser(TBrowserData* browser) {
  std::unique_ptr<TBrowserData> gone;
  {
    std::lock_guard<TViewLock> guard(Lock);
    const auto at = std::find_if(browsers.begin(), browsers.end(),
                                 [&](const auto& data) { return data.get() == browser; });
    if (at != browsers.end()) {
      gone = std::move(*at);
      browsers.erase(at);
    }
    UpdateIsContent();
  }
  // Freed outside the lock: its end unhooks it from the tab.
  gone.reset();
}

void TBrowsers::UpdateIsContent() {
  std::lock_guard<TViewLock> guard(Lock);
  fIsContent = std::any_of(browsers.begin(), browsers.end(),
                           [](const auto& data) { return data->IsItemData(); });
}

TBrowserData* TBrowsers::GetBrowserWithHWND(platform::WindowHandle) {
  // zqweb's tabs have no windows of their own: the calling thread decides.
  std::lock_guard<TViewLock> guard(Lock);
  const uint32_t thread = CurrentThreadId();
  for (const auto& data : browsers)
    if (data->ThreadId == thread) return data.get();
  return nullptr;
}

TBrowserData* TBrowsers::Find(const TWebBrowser* ie) {
  std::lock_guard<TViewLock> guard(Lock);
  for (const auto& data : browsers)
    if (data->IE().get() == ie) return data.get();
  return nullptr;
}

TConn* TBrowsers::ConnOfTab(platform::browser::TabId tab) {
  std::lock_guard<TViewLock> guard(Lock);
  for (const auto& data : browsers) {
    platform::browser::TBrowserTab* host_tab = data->IE() ? data->IE()->Tab() : nullptr;
    if (host_tab && host_tab->Id() == tab) return data->conn;
  }
  return nullptr;
}

std::optional<TCatGalleryAsk> TBrowsers::GalleryAskOf(std::u16string_view BaseId, int32_t CatId) {
  std::lock_guard<TViewLock> guard(Lock);
  const std::u16string base_id = AsciiLower(std::u16string(BaseId));
  for (const auto& data : browsers) {
    const std::optional<TCatGalleryAsk>& ask = data->GalleryAsk;
    if (!ask || !ask->conn || ask->CatId != CatId || !data->IsCatData()) continue;
    if (AsciiLower(ask->BaseId) == base_id) return ask;
  }
  return std::nullopt;
}

size_t TBrowsers::Count() {
  std::lock_guard<TViewLock> guard(Lock);
  return browsers.size();
}

// Which tab a request belongs to. The designed browser told the window of
// the request; zqweb's requests come without one and all its tabs share one
// thread, so with more than one tab only the stored views decide: the one
// whose page (or frame) is the request's referer.
TBrowserData* TBrowsers::FindBrowserFor(const std::u16string& Protocol,
                                        const std::u16string& Referer, size_t IECount,
                                        platform::WindowHandle RealWnd) {
  TBrowserData* best = nullptr;
  bool anySave = false;
  const uint32_t thread = CurrentThreadId();
  const bool by_window = RealWnd != 0;
  for (const auto& data : browsers) {
    TBrowserData* o = data.get();
    if (o->SaveDialog) anySave = true;
    if (IECount != 1 && (!by_window || o->ThreadId != thread)) continue;
    if (!best || (o->SaveDialog && !best->SaveDialog)) best = o;
    if (best->SaveDialog) break;
  }
  if (best || !(RealWnd == 0 || anySave)) return best;
  for (const auto& data : browsers) {
    TBrowserData* o = data.get();
    if (!o->IsItemData()) continue;
    bool candidate = Protocol == o->protocol && SameUrl(o->fMainURL, Referer);
    for (size_t i = 0; !candidate && i < o->FramesURL.size(); ++i)
      candidate = o->FramesProtocol[i] == Protocol && SameUrl(o->FramesURL[i], Referer);
    if (!candidate) continue;
    if (!best || (o->SaveDialog && !best->SaveDialog)) best = o;
    if (best->SaveDialog) break;
  }
  return best;
}

bool TBrowsers::GetItemData(const std::u16string& StartURL, const std::u16string& Protocol,
                            const std::u16string& HostName, const std::u16string& URIName,
                            const std::u16string& Referer, platform::WindowHandle RealWnd,
                            size_t IECount, std::string& content, std::u16string& mime) {
  (void)HostName;
  std::lock_guard<TViewLock> guard(Lock);
  content.clear();
  mime.clear();
  bool handled = false;
  TBrowserData* d = FindBrowserFor(Protocol, Referer, IECount, RealWnd);
  if (d && d->IsItemData()) {
    if (SameUrl(d->fMainURL, StartURL)) {
      const bool serve = protocol::PrintFormCreated() || (d->bn2 && d->fRefreshURL.empty()) ||
                         d->MainMime == u"application/pdf";
      if (serve) {
        if (!Host().flags.IsEditorHost && !EndsWithOwnHost(d->hostname)) {
          d->bn2 = false;
          d->ShowGoOn = true;
        }
        handled = true;
        d->RLGetItemContentFile(StartURL, content, mime);
      } else {
        // A reload of the stored page: an empty page now, the live source
        // address once it has loaded.
        handled = true;
        content = "<HTML></HTML>";
        mime = u"text/html";
        if (d->fRefreshURL.empty()) d->fRefreshURL = StartURL;
      }
    } else {
      handled = true;
      d->RLGetItemContentFile(StartURL, content, mime);
    }
  }
  if (!handled && !d && IECount > 1 && Extension(URIName) == u".swf") {
    for (const auto& data : browsers) {
      if (data->IsItemData() && data->RLGetFlashItemContentFile(StartURL, content, mime)) {
        handled = true;
        break;
      }
    }
  }
  if (d && d->SaveDialog && content.empty()) handled = false;
  return handled;
}

std::string TBrowsers::GetPrintData(const std::u16string& url) {
  std::lock_guard<TViewLock> guard(Lock);
  std::string data;
  for (const auto& browser : browsers)
    if (browser->WLGetPrintData(url, data)) return data;
  return {};
}

void TBrowsers::AutoSavePDF(const std::u16string& url) {
  TConn* first_conn = nullptr;
  {
    std::lock_guard<TViewLock> guard(Lock);
    if (browsers.empty()) return;
    first_conn = browsers.front()->conn;
    if (!first_conn || !first_conn->sets || !first_conn->sets->GetBool(TAppSets::kAutoSave)) return;
    // A tab that goes to the PDF shows it in the engine's viewer and saves
    // it when its document completes, as any page (every tab here runs on
    // the host's one thread, which names none of them).
    for (const auto& data : browsers)
      if (SameUrl(data->CurURL, url)) return;
  }
  // A download, or a PDF inside a page. The save waits for the engine,
  // whose loop runs meanwhile: the list is not held for it.
  if (first_conn->SaveFace) first_conn->SaveFace->AutoSaveItem(nullptr, url, true);
}

TBrowsers& Browsers() {
  // Never freed: protocol threads may still ask while the process ends.
  static TBrowsers* list = new TBrowsers;
  return *list;
}

void InstallContentSources() {
  protocol::TContentSources sources;
  sources.is_content = [] { return Browsers().IsContent(); };
  sources.item_data = [](const protocol::TContentQuery& query) {
    std::optional<protocol::TStoredContent> answer;
    std::string content;
    std::u16string mime;
    TBrowsers& list = Browsers();
    if (list.GetItemData(query.url, query.protocol, query.host, query.path, query.referer, 0,
                         list.Count(), content, mime)) {
      answer = protocol::TStoredContent{WideToUtf8(mime), std::move(content)};
    }
    return answer;
  };
  sources.print_data = [](const std::u16string& url) {
    std::optional<protocol::TStoredContent> answer;
    std::string data = Browsers().GetPrintData(url);
    if (!data.empty()) answer = protocol::TStoredContent{"text/html", std::move(data)};
    return answer;
  };
  protocol::SetContentSources(std::move(sources));
  HandPdfReportsToTheHostThread();
}

}  // namespace sorvane::client
