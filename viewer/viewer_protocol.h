// The viewer's request handlers: while archive content is shown, every
// http, https and "qdzq:" request of the view is answered from the archive
// member the view table assigns to its address, and nothing of the archive
// ever reaches the network. Qt-free: the browser layer calls them through
// its internet session and scheme router interfaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/engine_profile.h"
#include "platform/browser/host_registry.h"
#include "platform/browser/internet_session.h"
#include "viewer/archive_data.h"
#include "viewer/viewer_archive.h"

namespace sorvane::viewer {

// The type told by a member's first bytes; empty when they tell none.
std::string SniffMime(std::string_view bytes);

// Whether a request (without scheme) is the shown document itself: equal
// ignoring case, the root with a fragment, the root without its final "/",
// or the root followed by "index.htm" or "index.html".
bool SameAsRoot(std::string_view request, std::string_view root);

// The address (without scheme) in addresses that best matches target when
// none equals it; -1 when none does.
int MatchStoredAddress(std::string_view target, const std::vector<std::string>& addresses);

// relative resolved against base (an absolute address), dot segments removed.
std::string CombineUrl(std::string_view base, std::string_view relative);

// What the archive answers for one request.
struct TArchiveAnswer {
  bool found = false;  // false: the request gets no bytes
  std::string mime;
  std::string body;
  std::string member;  // for the request log
};

// The request handling over one archive and its view table.
class TArchiveServer {
 public:
  TArchiveServer(const TViewerArchive& archive, TViewTable& table)
      : archive_(archive), table_(table) {}

  // An http or https request; nullopt while nothing of the archive is
  // shown (the network answers). An unknown address gets one zero byte.
  std::optional<TArchiveAnswer> AnswerWeb(std::string_view url);
  // A "qdzq:" request; found is false when the archive has nothing for it.
  TArchiveAnswer AnswerOwn(std::string_view url);

 private:
  // The member of an address: exact, then fuzzy under the repeat rule;
  // -1 when none. The caller holds the table's read lock.
  int FindEntry(const std::string& address);
  TArchiveAnswer Root();
  TArchiveAnswer Extract(const std::string& member, const std::string& mime) const;

  const TViewerArchive& archive_;
  TViewTable& table_;
};

// Logs one answered request when set (the viewer's request log).
using TRequestLog = void (*)(const char* scheme, const std::string& url,
                             const TArchiveAnswer& answer);

// The http and https handler registered with the internet session. It
// pauses every request, so that none leaves before it is looked at.
class TWebProtocol : public platform::browser::TNamespaceHandler {
 public:
  explicit TWebProtocol(TArchiveServer& server, TRequestLog log = nullptr)
      : server_(server), log_(log) {}
  bool ServesRequests() override { return true; }
  std::optional<platform::browser::TServedResponse> Serve(
      const platform::browser::TInterceptedRequest& request) override;
  std::unique_ptr<platform::browser::TResponseSink> Download(
      const platform::browser::TInterceptedRequest&, const std::string&) override {
    return nullptr;
  }

 private:
  TArchiveServer& server_;
  TRequestLog log_;
};

// The handler of the viewer's own scheme.
class TQDZQProtocol : public platform::browser::TSchemeHandler {
 public:
  explicit TQDZQProtocol(TArchiveServer& server, TRequestLog log = nullptr)
      : server_(server), log_(log) {}
  platform::browser::TSchemeReply Handle(const platform::browser::TSchemeRequest& request) override;

 private:
  TArchiveServer& server_;
  TRequestLog log_;
};

// The archive's pages get their resources from the archive and nothing
// else. Whether the view's request is refused: a file always; while the
// archive is shown a WebSocket and every scheme but the own one, data:,
// blob: and (answered from the archive through the request interception,
// else refused too) http and https; after leaving the archive, what a page
// of the own scheme still asks for, but the top-level navigation the view
// let go.
bool RefusedByViewer(const platform::browser::TRequestFacts& request, bool archive_shown,
                     bool intercepting);

// Whether a top-level navigation may go on: to the viewer's own addresses
// always; elsewhere, while the archive is shown, only when the user asked
// for it (the viewer's own navigations and history, a click on a link).
bool AcceptedByViewer(std::string_view scheme, platform::browser::TNavigationOrigin origin,
                      bool archive_shown);

}  // namespace sorvane::viewer
