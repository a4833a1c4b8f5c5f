// The handler of the library's own scheme: "qdzq://show/..." addresses are
// answered from the server's show pages (documents, bookmarks, thumbnails)
// through one GET each, from the connection's category gallery, or with
// one of two explanation pages written here.
#pragma once

#include <string>
#include <string_view>

#include "client/browser/zq_url.h"
#include "platform/browser/host_registry.h"

namespace sorvane::client {

// One GET of query (the address without its scheme, e.g.
// "show/doc/index.html") over the process's transport, with one reconnect:
// the status (503 when the server cannot be reached); the body for 200,
// the "location:" value for 301, nothing for other statuses; the
// "content-type:" value.
int OneTimeRequest(std::string_view query, std::string& content, std::string& mime);

// True once a browser data object of this process saw a navigation event;
// the stored-page problem page words its reasons by it.
bool BrowserEventsSeen();
void SetBrowserEventsSeen();

class TQDZQProtocol : public platform::browser::TSchemeHandler {
 public:
  platform::browser::TSchemeReply Handle(const platform::browser::TSchemeRequest& request) override;
};

// The two explanation pages (UTF-8 HTML).
std::string StoredPageProblemPage();
std::string AppProblemPage();

}  // namespace sorvane::client
