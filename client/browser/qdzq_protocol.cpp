#include "client/browser/qdzq_protocol.h"

#include <atomic>
#include <exception>
#include <optional>

#include "client/browser/browser_list.h"
#include "client/core/base_keeper.h"
#include "client/core/conn_impl.h"
#include "client/core/host_info.h"
#include "client/core/server_transport.h"
#include "client/core/srv_conn.h"
#include "client/protocol/protocol_binding.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/net_helpers.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::client {

namespace {

using platform::browser::TSchemeReply;

constexpr char kHtmlMime[] = "text/html; charset=UTF-8";

std::atomic<bool> browser_events_seen{false};

std::string Str(int32_t id) {
  return WideToUtf8(InterfaceString(id));
}

std::string PageHead() {
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=utf-8\"></head><body><font face=\"Arial\">";
}

std::string PageEnd() {
  return "</font></body></html>";
}

// The server's list of the other browser extensions; empty when it does
// not answer.
std::string BhoList() {
  std::string content, mime;
  return OneTimeRequest("show/bholist", content, mime) == 200 ? content : std::string();
}

std::string FolderErrorPage() {
  return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
         "<title>Varnholt Sorvane - folder error</title></head><body>"
         "<h3 align=\"center\">Error. The required folder is missing.</h3></body></html>";
}

TSchemeReply Html(std::string body) {
  TSchemeReply reply;
  reply.mime = kHtmlMime;
  reply.body = std::move(body);
  return reply;
}

TSchemeReply Failed() {
  TSchemeReply reply;
  reply.failed = true;
  return reply;
}

// A server answer as the engine takes it. An empty page is no page, and a
// status other than 200, 301 and 404 (the server away, a server error)
// must still end the request: it fails.
TSchemeReply FromServer(int status, std::string content, std::string mime) {
  TSchemeReply reply;
  if (status == 200) {
    if (content.empty()) return Failed();
    reply.mime = std::move(mime);
    reply.body = std::move(content);
  } else if (status == 301) {
    if (content.empty()) return Failed();
    reply.redirect = std::move(content);
  } else if (status != 404) {
    return Failed();
  }
  return reply;
}

TSchemeReply ServerPage(const std::string& url) {
  std::string content, mime;
  const int status = OneTimeRequest(WideToUtf8(UrlWithoutScheme(Utf8ToWide(url))), content, mime);
  return FromServer(status, std::move(content), std::move(mime));
}

// The gallery of the tab that goes to it, else of the calling thread's
// browser: the host asks on a thread of its own, and only a tab's
// connection knows its search results and their words. The tab took what
// the request needs when it went there, so that this thread asks only the
// server and never walks the base mirror the tab's thread changes. Without
// a connection (no tab has one yet) the server's own gallery page of the
// address. An address of another base is not found.
TSchemeReply CatGallery(const std::string& url, const TZQURLParams& params) {
  std::string gallery;
  if (std::optional<TCatGalleryAsk> ask = Browsers().GalleryAskOf(params.BaseId, params.CatId)) {
    try {
      gallery = ask->conn->ZQSrv->GetCatGallery(ask->CatId, ask->KeyWords, ask->ItemIds);
    } catch (const std::exception& error) {
      LogTextA(std::string("qdzq gallery failed: ") + error.what());
    }
    return Html(gallery.empty() ? FolderErrorPage() : std::move(gallery));
  }
  // The calling thread's own connection: its base is safe to read here.
  TConn* conn = CheckConn(nullptr, 0, CurrentThreadId());
  if (conn == nullptr || conn->BaseKeeper == nullptr) return ServerPage(url);
  try {
    // A tab may ask for a gallery before anything read the base: read it
    // (without asking the user), or every folder would look missing.
    TCatList* base = nullptr;
    conn->BaseKeeper->GetBase(base);
    // The category ids of another base name other folders: its address is
    // not one of this base.
    if (base != nullptr && base->IsBase && AsciiLower(base->BaseId) != AsciiLower(params.BaseId))
      return {};
    gallery = conn->BaseKeeper->GetCatGallery(params.CatId);
  } catch (const std::exception& error) {
    LogTextA(std::string("qdzq gallery failed: ") + error.what());
  }
  return Html(gallery.empty() ? FolderErrorPage() : std::move(gallery));
}

}  // namespace

int OneTimeRequest(std::string_view query, std::string& content, std::string& mime) {
  content.clear();
  mime.clear();
  TServerHandler& handler = GetServerHandler();
  const std::string message = "GET /" + std::string(query) + " HTTP/1.1\r\nAccept: */*\r\n\r\n";
  std::string headers, body;
  if (!handler.ConnectServer() || !handler.SendAndRecvData(message, headers, body)) {
    if (!handler.ReConnectServer() || !handler.SendAndRecvData(message, headers, body)) return 503;
  }
  // "HTTP/1.1 200 OK": the text between the first and the second blank.
  const size_t first = headers.find(' ');
  const size_t second = first == std::string::npos ? first : headers.find(' ', first + 1);
  int status = 404;
  if (first != std::string::npos) {
    const std::string code = headers.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (!code.empty() && code.size() <= 3 &&
        code.find_first_not_of("0123456789") == std::string::npos)
      status = std::stoi(code);
  }
  mime = GetHeaderValue(headers, "content-type:");
  if (status == 200) content = std::move(body);
  if (status == 301) content = GetHeaderValue(headers, "location:");
  return status;
}

bool BrowserEventsSeen() {
  return browser_events_seen.load();
}

void SetBrowserEventsSeen() {
  browser_events_seen.store(true);
}

std::string StoredPageProblemPage() {
  std::string page = PageHead() + "<p>" + Str(iBHOProblem0) + "</p>";
  if (BrowserEventsSeen()) {
    page += "<p>" + Str(iBHOProblem2) + "</p>";
  } else {
    page += "<p>" + Str(iBHOProblem1) + "</p><p>" + Str(iBHOProblem3) + "</p><p>" +
            Str(iBHOProblem4) + "</p>";
  }
  const std::string list = BhoList();
  if (!list.empty()) page += "<p>BHO List:<br>" + list + "</p><p>" + Str(iBHOProblemS) + "</p>";
  return page + PageEnd();
}

std::string AppProblemPage() {
  std::string page = PageHead();
  if (protocol::APPFromLibrary()) {
    page += "<p><b>" + Str(iBHOProblem5) + "</b></p>" + BhoList();
    if (!Host().flags.IsMainProgramHost) page += "<p><b>" + Str(iBHOProblem10) + "</b></p>";
  } else {
    page += "<p><b>" + Str(iBHOProblem11) + "</b></p>";
  }
  return page + PageEnd();
}

TSchemeReply TQDZQProtocol::Handle(const platform::browser::TSchemeRequest& request) {
  const TZQURLParams params = ParseZQURL(Utf8ToWide(request.url));
  switch (params.mtype) {
    case TQDZQType::mtZQ:
    case TQDZQType::mtBookmark:
    case TQDZQType::mtThumbnail:
      return ServerPage(request.url);
    case TQDZQType::mtCat:
      return CatGallery(request.url, params);
    case TQDZQType::mtPage:
      // The browser data object turns stored-page addresses into their
      // source addresses; reaching here means that did not happen.
      return Html(StoredPageProblemPage());
    case TQDZQType::mtAPPProblem:
      return Html(AppProblemPage());
    case TQDZQType::mtNone:
      break;
  }
  return {};
}

}  // namespace sorvane::client
