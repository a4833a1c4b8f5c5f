/*
 * Pauses the web requests of browser tabs over the DevTools protocol, so that a registered handler
 * can answer them itself or receive a copy of their responses. Target events lead to Attach, and
 * each new session goes through EnableSession, which sends it the pause patterns. Paused requests
 * come back through OnEvent to OnPaused, which splits them into a request stage (Serve) and a
 * response stage (Download). In both stages a paused request has to be continued, failed or
 * fulfilled, or the page keeps waiting for it. Replies arrive asynchronously, so their callbacks
 * check alive_ before they touch the object.
 */
#include "platform/browser/request_interception.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "platform/browser/devtools_channel.h"

namespace sorvane::platform::browser {

namespace {

using namespace std::chrono_literals;

// A body that is never answered (a cancelled media range) must not hold
// its sink for ever.
constexpr auto kBodyDeadline = 30s;
constexpr auto kCommandDeadline = 10s;

// Text that is not a JSON object gives an empty object, so lookups in it yield empty strings, zero
// or false instead of failing.
QJsonObject Parse(const std::string& json) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

std::string Json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The comparison is case-sensitive and looks at the start only: "data:" and "blob:" addresses give
// false, and OnPaused lets them pass without asking the handler.
bool IsWebUrl(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 have where char is signed.
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// Builds the handler's view of a request from the parameters of a paused event, at either stage.
// The protocol sends the fragment apart from the address, so it is joined on again, and the
// headers become "Name: value" lines ending in CRLF. The resource type stands beside the "request"
// object, not inside it.
TInterceptedRequest RequestOf(const QJsonObject& params) {
  const QJsonObject request = params["request"].toObject();
  TInterceptedRequest out;
  out.url = request["url"].toString().toStdString();
  const QString fragment = request["urlFragment"].toString();
  if (!fragment.isEmpty()) out.url += fragment.toStdString();
  out.method = request["method"].toString().toStdString();
  const QJsonObject headers = request["headers"].toObject();
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    out.headers += it.key().toStdString() + ": " + it.value().toString().toStdString() + "\r\n";
  }
  out.body = request["postData"].toString().toStdString();
  out.resource_type = params["resourceType"].toString().toStdString();
  return out;
}

// The MIME type as the cache keeps it: without parameters, except the
// boundary of a multipart body.
std::string MimeOf(const std::string& content_type) {
  if (Lower(content_type).rfind("multipart/", 0) == 0) return content_type;
  // "text/html; charset=utf-8" becomes "text/html". Without a semicolon find gives npos and substr
  // keeps the whole text.
  std::string mime = content_type.substr(0, content_type.find(';'));
  while (!mime.empty() && mime.back() == ' ') mime.pop_back();
  return mime;
}

}  // namespace

TRequestInterception::TRequestInterception(TDevToolsChannel& channel)
    : channel_(channel), alive_(std::make_shared<bool>(true)) {}

TRequestInterception::~TRequestInterception() {
  // Expires the weak pointers held by replies still under way, so that they return before using
  // this object. The event callback captures this directly and is therefore taken off the channel
  // as well.
  alive_.reset();
  channel_.OnEvent(nullptr);
}

// Replaces an earlier handler. The patterns depend on whether there is a handler and whether it
// serves, so all known sessions are sent new ones.
void TRequestInterception::RegisterNameSpace(std::shared_ptr<TNamespaceHandler> handler) {
  handler_ = std::move(handler);
  UpdatePatterns();
}

void TRequestInterception::UnregisterNameSpace(const std::shared_ptr<TNamespaceHandler>& handler) {
  // A handler that has been replaced meanwhile must not remove its successor.
  if (handler_ != handler) return;
  std::set<std::shared_ptr<TResponseSink>> pending;
  // The set is emptied before the sinks are aborted, so a call back into this object from Abort
  // finds nothing pending. Body replies that come later find their weak pointer expired and do
  // nothing.
  pending.swap(pending_);
  for (const auto& sink : pending) sink->Abort();
  pending.clear();
  handler_.reset();
  UpdatePatterns();
}

bool TRequestInterception::Serving() const {
  return handler_ && handler_->ServesRequests();
}

void TRequestInterception::Start() {
  // Set before discovery is switched on, because the tabs that already exist are reported as
  // events too and would otherwise be missed.
  channel_.OnEvent([this](const TDevToolsEvent& event) { OnEvent(event); });
  std::weak_ptr<bool> alive = alive_;
  channel_.SendAsync("Target.setDiscoverTargets", R"({"discover":true})", kCommandDeadline,
                     [](const TDevToolsReply&) {});
}

// Runs short local event loops until enough tabs have accepted their patterns, or the time is up.
// Replies and other events are handled meanwhile, so callers must expect state to change during
// the call. A count of 0 returns true at once.
bool TRequestInterception::WaitForTabs(size_t count, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (page_sessions_.size() < count && std::chrono::steady_clock::now() < end) {
    QEventLoop loop;
    QTimer::singleShot(10ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return page_sessions_.size() >= count;
}

void TRequestInterception::UpdatePatterns() {
  // EnableSession inserts the session again during this loop. It is already in the set, so nothing
  // is added.
  for (const std::string& session : sessions_) EnableSession(session);
}

bool TRequestInterception::Idle() const {
  // Idle means that no pattern command awaits its reply and no sink awaits its body.
  return unanswered_patterns_ == 0 && pending_.empty();
}

bool TRequestInterception::WaitIdle(std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!Idle() && std::chrono::steady_clock::now() < end) {
    QEventLoop loop;
    QTimer::singleShot(1ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return Idle();
}

void TRequestInterception::OnEvent(const TDevToolsEvent& event) {
  if (event.method == "Fetch.requestPaused") {
    OnPaused(event.session_id, event.params);
  } else if (event.method == "Target.targetCreated") {
    const QJsonObject info = Parse(event.params)["targetInfo"].toObject();
    const std::string url = info["url"].toString().toStdString();
    // The channel's own inspected page is attached already: it is no tab.
    if (info["type"].toString() == "page" && url.rfind("devtools:", 0) != 0 &&
        !info["attached"].toBool()) {
      Attach(info["targetId"].toString().toStdString());
    }
  } else if (event.method == "Target.attachedToTarget" && !event.session_id.empty()) {
    // A frame or worker below an attached tab (auto-attach).
    const QJsonObject params = Parse(event.params);
    // Such a session gets the patterns but is not counted as a tab by WaitForTabs.
    EnableSession(params["sessionId"].toString().toStdString());
  } else if (event.method == "Target.detachedFromTarget") {
    const std::string session = Parse(event.params)["sessionId"].toString().toStdString();
    sessions_.erase(session);
    page_sessions_.erase(session);
  }
}

void TRequestInterception::Attach(const std::string& target_id) {
  // A target can be announced more than once; only the first announcement attaches. A failed
  // attach takes the id out again, so a later event can retry.
  if (!attached_targets_.insert(target_id).second) return;
  QJsonObject params{{"targetId", QString::fromStdString(target_id)}, {"flatten", true}};
  std::weak_ptr<bool> alive = alive_;
  channel_.SendAsync("Target.attachToTarget", Json(params), kCommandDeadline,
                     [this, alive, target_id](const TDevToolsReply& reply) {
                       if (alive.expired()) return;
                       if (!reply.ok) {
                         attached_targets_.erase(target_id);
                         return;
                       }
                       const std::string session =
                           Parse(reply.result)["sessionId"].toString().toStdString();
                       EnableSession(session, true);
                     });
}

void TRequestInterception::EnableSession(const std::string& session_id, bool page) {
  if (session_id.empty()) return;
  sessions_.insert(session_id);
  QJsonArray patterns;
  // The response stage is wanted whenever there is a handler, the request stage only if it also
  // serves answers. The full list is sent each time, not a change to the previous one.
  if (handler_) patterns.append(QJsonObject{{"urlPattern", "*"}, {"requestStage", "Response"}});
  if (Serving()) patterns.append(QJsonObject{{"urlPattern", "*"}, {"requestStage", "Request"}});
  auto ignore = [](const TDevToolsReply&) {};
  std::weak_ptr<bool> alive = alive_;
  // Counted up before sending and down in the reply, whether it succeeded or not, so that Idle
  // covers the time in between.
  ++unanswered_patterns_;
  auto answered = [this, alive, session_id, page](const TDevToolsReply& reply) {
    if (alive.expired()) return;
    --unanswered_patterns_;
    // A tab counts only once its pattern command has succeeded, so WaitForTabs does not report it
    // too early.
    if (reply.ok && page) page_sessions_.insert(session_id);
  };
  // Without a handler there is nothing to pause for.
  if (patterns.isEmpty())
    channel_.SendAsync("Fetch.disable", {}, kCommandDeadline, answered, session_id);
  else
    channel_.SendAsync("Fetch.enable", Json(QJsonObject{{"patterns", patterns}}), kCommandDeadline,
                       answered, session_id);
  // Sent on each session, so that frames and workers nested below it are reported in turn. They
  // start without waiting for a debugger.
  channel_.SendAsync("Target.setAutoAttach",
                     R"({"autoAttach":true,"waitForDebuggerOnStart":false,"flatten":true})",
                     kCommandDeadline, ignore, session_id);
}

void TRequestInterception::Continue(const std::string& session_id, const std::string& request_id) {
  QJsonObject params{{"requestId", QString::fromStdString(request_id)}};
  channel_.SendAsync(
      "Fetch.continueRequest", Json(params), kCommandDeadline, [](const TDevToolsReply&) {},
      session_id);
}

void TRequestInterception::OnPaused(const std::string& session_id, const std::string& json) {
  const QJsonObject params = Parse(json);
  const std::string request_id = params["requestId"].toString().toStdString();
  // Both stages arrive as the same event. Only the response stage carries a status code or an
  // error reason.
  const bool response =
      params.contains("responseStatusCode") || params.contains("responseErrorReason");
  const TInterceptedRequest request = RequestOf(params);
  if (!handler_ || !IsWebUrl(request.url)) {
    Continue(session_id, request_id);
    return;
  }
  if (!response) {
    OnRequestStage(session_id, request_id, request);
    return;
  }
  OnResponseStage(session_id, json);
}

void TRequestInterception::OnRequestStage(const std::string& session_id,
                                          const std::string& request_id,
                                          const TInterceptedRequest& request) {
  std::optional<TServedResponse> answer;
  try {
    answer = handler_->Serve(request);
  } catch (...) {
    // A handler that throws counts as one without an answer: the request goes on to the network
    // instead of staying paused.
    answer.reset();
  }
  if (!answer) {
    Continue(session_id, request_id);
    return;
  }
  auto ignore = [](const TDevToolsReply&) {};
  if (answer->abort) {
    QJsonObject params{{"requestId", QString::fromStdString(request_id)},
                       {"errorReason", "Aborted"}};
    channel_.SendAsync("Fetch.failRequest", Json(params), kCommandDeadline, ignore, session_id);
    return;
  }
  QJsonArray headers;
  headers.append(
      QJsonObject{{"name", "Content-Type"}, {"value", QString::fromStdString(answer->mime)}});
  // The protocol takes the body as base64, so binary content survives the JSON.
  QJsonObject params{
      {"requestId", QString::fromStdString(request_id)},
      {"responseCode", answer->status},
      {"responseHeaders", headers},
      {"body", QString::fromLatin1(QByteArray::fromStdString(answer->body).toBase64())}};
  channel_.SendAsync("Fetch.fulfillRequest", Json(params), kCommandDeadline, ignore, session_id);
}

void TRequestInterception::OnResponseStage(const std::string& session_id, const std::string& json) {
  const QJsonObject params = Parse(json);
  const std::string request_id = params["requestId"].toString().toStdString();
  // The hops of one redirect chain: a navigation names its network
  // request; a page's resources come without that name, and their hops
  // share the interception's job ("interception-job-2.0", then "...-2.1").
  std::string network_id = params["networkId"].toString().toStdString();
  // "interception-job-2.1" gives "job:interception-job-2", the same key for each hop. The prefix
  // keeps these keys apart from real network ids.
  if (network_id.empty() && request_id.find('.') != std::string::npos)
    network_id = "job:" + request_id.substr(0, request_id.rfind('.'));
  TInterceptedRequest request = RequestOf(params);
  // Kept before request may be replaced by the chain's first hop: the handler gets both the
  // request as first made and the address that finally answered.
  const std::string real_url = request.url;
  if (params.contains("responseErrorReason")) {
    // The chain ends with the error, so its first request is forgotten. Continuing passes the
    // error on to the page.
    redirects_.erase(network_id);
    Continue(session_id, request_id);
    return;
  }
  const int status = params["responseStatusCode"].toInt();
  std::string headers;
  std::string content_type;
  bool redirect = false;
  for (const QJsonValue value : params["responseHeaders"].toArray()) {
    const QJsonObject header = value.toObject();
    const std::string name = header["name"].toString().toStdString();
    const std::string lower = Lower(name);
    const std::string text = header["value"].toString().toStdString();
    // A Location header counts only with a 3xx status; a 201 that carries one is an ordinary
    // response.
    if (lower == "location" && status >= 300 && status < 400) redirect = true;
    if (lower == "content-type") content_type = text;
    // The body arrives decoded: the wire's encoding and length go.
    if (lower == "content-encoding" || lower == "content-length") continue;
    headers += name + ": " + text + "\r\n";
  }
  auto first = redirects_.find(network_id);
  // For A to B to C, hop B finds A stored and stores A again, so at C the handler is called with
  // A's request and C's address. Requests without a key are never stored and stand for themselves.
  if (first != redirects_.end() && !network_id.empty()) request = first->second;
  if (redirect) {
    if (!network_id.empty()) redirects_[network_id] = request;
    Continue(session_id, request_id);
    return;
  }
  // The chain is complete. Request is a copy, so it outlives the entry.
  if (first != redirects_.end()) redirects_.erase(first);
  std::unique_ptr<TResponseSink> sink;
  try {
    sink = handler_->Download(request, real_url);
  } catch (...) {
    sink.reset();
  }
  if (!sink) {
    Continue(session_id, request_id);
    return;
  }
  std::shared_ptr<TResponseSink> shared_sink(std::move(sink));
  // From here pending_ owns the sink and the reply holds only a weak pointer, which lets
  // UnregisterNameSpace drop it while the body is on its way.
  pending_.insert(shared_sink);
  std::weak_ptr<TResponseSink> weak_sink = shared_sink;
  std::weak_ptr<bool> alive = alive_;
  QJsonObject body_params{{"requestId", QString::fromStdString(request_id)}};
  channel_.SendAsync(
      "Fetch.getResponseBody", Json(body_params), kBodyDeadline,
      [this, alive, weak_sink, status, headers, content_type](const TDevToolsReply& reply) {
        if (alive.expired()) return;
        std::shared_ptr<TResponseSink> shared_sink = weak_sink.lock();
        if (!shared_sink) return;
        // Taken out before the sink is called, so a sink that throws cannot keep Idle false. The
        // local pointer keeps it alive until the callback ends.
        pending_.erase(shared_sink);
        try {
          if (!reply.ok) {
            ++failures_;
            shared_sink->Abort();
            return;
          }
          const QJsonObject result = Parse(reply.result);
          const QByteArray raw = result["body"].toString().toUtf8();
          const QByteArray body =
              result["base64Encoded"].toBool() ? QByteArray::fromBase64(raw) : raw;
          // The sink gets a fixed order: headers, MIME type, progress, data, end. The body comes
          // in one piece, so progress is reported once, as complete. The length added here is that
          // of the decoded bytes, replacing the one dropped above.
          shared_sink->Headers(status,
                               headers + "Content-Length: " + std::to_string(body.size()) + "\r\n");
          shared_sink->Mime(MimeOf(content_type));
          shared_sink->Progress(static_cast<uint64_t>(body.size()),
                                static_cast<uint64_t>(body.size()));
          shared_sink->Data(std::string_view(body.constData(), static_cast<size_t>(body.size())));
          shared_sink->End();
          // Reached only if no sink call threw; a response whose sink threw is counted neither
          // here nor in failures_.
          ++responses_;
        } catch (...) {
          // A failing sink loses its own response only.
        }
      },
      session_id);
  // Right behind the body request: the page waits no longer than it must.
  Continue(session_id, request_id);
}

}  // namespace sorvane::platform::browser
