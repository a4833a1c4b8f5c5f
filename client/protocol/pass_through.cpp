#include "client/protocol/pass_through.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "client/protocol/protocol_clients.h"
#include "client/protocol/protocol_interface.h"
#include "client/protocol/qdapp_object.h"
#include "client/protocol/request_state.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::protocol {

namespace {

using platform::browser::TInterceptedRequest;
using platform::browser::TInternetSession;
using platform::browser::TResponseSink;
using platform::browser::TServedResponse;

std::atomic<int32_t> request_counter{0};

using TSessionGetter = TInternetSession* (*)();

struct TRegistration {
  std::mutex lock;
  TInternetSession* session = nullptr;
  TSessionGetter getter = nullptr;  // asked again before the session is used at the end
  std::shared_ptr<TProtocolHandler> handler;
};

TRegistration& Registration() {
  static TRegistration* registration = new TRegistration;
  return *registration;
}

std::string LogId(int32_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(id & 0xFFFF));
  return text;
}

// The handler's exception line goes to every client that logs.
void LogFailure(int32_t id, const char* code, const char* what) {
  LogToAllClients(" !!!! " + LogId(id) + code + " " + std::string(what).substr(0, 2048));
}

std::string SelfCheck(const std::u16string& url) {
  std::shared_ptr<TProtocolHandler> handler = RegisteredHandler();
  if (!handler) return {};
  TInterceptedRequest request;
  request.url = WideToUtf8(url);
  request.method = "GET";
  std::optional<TServedResponse> answer = handler->Serve(request);
  return answer && !answer->abort ? answer->body : std::string();
}

// The caching state of one response, fed as the browser hands it over.
class TDownloadSink : public TResponseSink {
 public:
  TDownloadSink(const TInterceptedRequest& request, const std::string& real_url)
      : pd_(NextRequestId()) {
    const std::u16string url = Utf8ToWide(request.url);
    pd_.Start(url, Utf8ToWide(request.headers), request.method, request.body);
    pd_.Report("s inet=" + request.url + "  referer=" + WideToUtf8(pd_.referer));
    if (!real_url.empty() && real_url != request.url) {
      pd_.ReportProgress(bsRedirecting, Utf8ToWide(real_url));
    }
    pd_.StartCaching();
    bool webm = pd_.IsItWebmPart();
    if (!IsItRVPart(pd_) && !webm) pd_.StartReports();
  }
  ~TDownloadSink() override {
    if (!pd_.terminated) Terminate();
  }
  void Headers(int status, const std::string& headers) override {
    pd_.ResponseHeaders(status, Utf8ToWide(headers));
    if (status == 206) pd_.ReportProgress(bsAcceptRanges, u"");
  }
  void Mime(const std::string& mime) override {
    pd_.ReportProgress(bsMimeTypeAvailable, Utf8ToWide(mime));
  }
  void Progress(uint64_t done, uint64_t total) override {
    pd_.ReportData(static_cast<uint32_t>(done), static_cast<uint32_t>(total));
  }
  void Data(std::string_view bytes) override { pd_.SaveData(bytes.data(), bytes.size()); }
  void End() override {
    pd_.WasNullRead = true;
    pd_.ReportResult(kResultOk, u"");
    Terminate();
  }
  void Abort() override {
    pd_.Report("a: 80004004");
    pd_.Abort(kResultAbort);
    Terminate();
  }

 private:
  void Terminate() {
    try {
      pd_.Report("Terminate");
      if (pd_.AddToURLs && !pd_.ItIsRedirectOnly) {
        AddToURLList(pd_.fStartURL, pd_.RealURL, pd_.IsVideo());
      }
      pd_.SaveAll();
    } catch (const std::exception& error) {
      LogFailure(pd_.id, " m16", error.what());
      pd_.terminated = true;
    }
  }

  TPrtData pd_;
};

}  // namespace

int32_t NextRequestId() {
  return ++request_counter;
}

bool TProtocolHandler::ServesRequests() {
  return HasClientFactories();
}

std::optional<TServedResponse> TProtocolHandler::Serve(const TInterceptedRequest& request) {
  const std::u16string url = Utf8ToWide(request.url);
  if (url == kSelfCheckUrl) {
    TServedResponse answer;
    answer.mime = "text/html; charset=UTF-8";
    answer.body = kSelfCheckAnswer;
    return answer;
  }
  if (!HasClientFactories()) return std::nullopt;
  const bool https = AsciiLower(url.substr(0, 6)) == u"https:";
  TQDAPPRequest start{url, Utf8ToWide(request.headers), request.method, request.body};
  for (const TClientPtr& client : ClientSnapshot()) {
    TQDAPPFactory* factory = https ? client->HttpSFactory : client->HttpFactory;
    if (client->closed || factory == nullptr) continue;
    try {
      std::unique_ptr<IQDAPP> object = factory->CreateInstance();
      if (!object) continue;
      uint32_t flags = 0;
      object->Start(start, flags);
      if (flags & kServedHere) {
        TQDAPPAnswer answer;
        TServedResponse served;
        if (!object->Read(answer)) {
          served.abort = true;
        } else {
          served.mime = answer.mime;
          served.body = std::move(answer.body);
        }
        return served;
      }
      if (flags & kAbortRequest) {
        TServedResponse aborted;
        aborted.abort = true;
        return aborted;
      }
    } catch (const std::exception& error) {
      LogFailure(0, " m14", error.what());
    }
  }
  return std::nullopt;
}

std::unique_ptr<TResponseSink> TProtocolHandler::Download(const TInterceptedRequest& request,
                                                          const std::string& real_url) {
  try {
    return std::make_unique<TDownloadSink>(request, real_url);
  } catch (const std::exception& error) {
    LogFailure(0, " m10", error.what());
    return nullptr;
  }
}

void RegisterNamespaceHandlersWith(TInternetSession* session) {
  if (session == nullptr) return;
  TRegistration& r = Registration();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.handler) return;
  r.session = session;
  r.handler = std::make_shared<TProtocolHandler>();
  session->RegisterNameSpace(r.handler);
  SetSelfCheckOpener(SelfCheck);
}

void RegisterNamespaceHandlers() {
  auto getter = reinterpret_cast<TSessionGetter>(
      dlsym(RTLD_DEFAULT, platform::browser::kInternetSessionSymbol));
  if (getter == nullptr) return;
  RegisterNamespaceHandlersWith(getter());
  std::lock_guard<std::mutex> guard(Registration().lock);
  if (Registration().handler) Registration().getter = getter;
}

void UnregisterNamespaceHandlers() {
  TRegistration& r = Registration();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.handler) return;
  SetSelfCheckOpener(nullptr);
  // The program may have ended its session already (the library unloads
  // at exit): only a session that is still there is told.
  TInternetSession* current = r.getter != nullptr ? r.getter() : r.session;
  if (current != nullptr && current == r.session) current->UnregisterNameSpace(r.handler);
  r.getter = nullptr;
  r.handler.reset();
  r.session = nullptr;
}

std::shared_ptr<TProtocolHandler> RegisteredHandler() {
  TRegistration& r = Registration();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.handler;
}

}  // namespace sorvane::protocol
