/*
 * Sends DevTools protocol commands through a pair of hidden web pages and hands back replies and
 * events. SendAsync numbers a command, notes it in pending_ and emits it on the bridge; the script
 * in the front page passes it to DevToolsHost, and answers come back through the bridge to
 * Receive, which matches them by id or passes them on as events. One timer drives both the
 * time-outs and the pings that find out when the channel is ready, so nothing advances unless the
 * event loop runs. Send is SendAsync plus a local loop.
 */
#include "platform/browser/devtools_channel.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <atomic>
#include <map>
#include <stdexcept>
#include <vector>

namespace sorvane::platform::browser {

namespace {

using Clock = std::chrono::steady_clock;

// Only this document gets Qt's DevToolsHost binding.
constexpr char kFrontUrl[] = "devtools://devtools/bundled/inspector.html";
constexpr auto kPingEvery = std::chrono::milliseconds(100);
// Ten times the interval between pings, so about ten unanswered pings can be pending at once while
// the front page is being attached.
constexpr auto kPingDeadline = std::chrono::milliseconds(1000);
// Deadlines are looked at on each tick only, so a time-out is reported up to about 20 ms late, or
// later when the event loop is busy.
constexpr int kTickMs = 20;

// Shared by the whole process: set by the TDevToolsChannel constructor, cleared once its pages are
// gone.
std::atomic<bool> channel_exists{false};

// Runs in the front page's main world before its own scripts. It removes
// every script element the parser inserts, so the DevTools front end never
// runs and never speaks on the connection, and it carries protocol messages
// between DevToolsHost/DevToolsAPI and our bridge object. Messages over
// the embedder's chunk size arrive in pieces: the first names the whole
// size, the later ones "0".
constexpr char kFrontScript[] = R"JS(
(function () {
  'use strict';
  new MutationObserver(function (records) {
    for (var i = 0; i < records.length; i++) {
      var nodes = records[i].addedNodes;
      for (var j = 0; j < nodes.length; j++) {
        var node = nodes[j];
        if (node.nodeName === 'SCRIPT') node.remove();
        else if (node.querySelectorAll)
          node.querySelectorAll('script').forEach(function (s) { s.remove(); });
      }
    }
  }).observe(document, {childList: true, subtree: true});

  var bridge = null;
  var pending = null;
  var pendingSize = 0;
  function deliver(message) {
    if (typeof message !== 'string') message = JSON.stringify(message);
    if (bridge) bridge.receive(message);
  }
  function hook(api) {
    api.dispatchMessage = deliver;
    api.dispatchMessageChunk = function (piece, size) {
      var whole = Number(size) || 0;
      if (whole > 0) { pending = piece; pendingSize = whole; }
      else if (pending !== null) pending += piece;
      else return;
      if (pending.length >= pendingSize) { var done = pending; pending = null; deliver(done); }
    };
    if (!api.embedderMessageAck) api.embedderMessageAck = function () {};
    return api;
  }
  var api = hook(window.DevToolsAPI || {});
  try {
    Object.defineProperty(window, 'DevToolsAPI', {
      configurable: true,
      get: function () { return api; },
      set: function (value) { api = hook(value || {}); }
    });
  } catch (e) {
    window.DevToolsAPI = api;
  }

  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(connect, 10); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.sorvaneDevTools;
      bridge.send.connect(function (message) {
        DevToolsHost.sendMessageToEmbedder(JSON.stringify(
            {id: 0, method: 'dispatchProtocolMessage', params: [message]}));
      });
    });
  }
  connect();
})();
)JS";

// Qt's JavaScript side of the web channel, which defines the QWebChannel class that kFrontScript
// uses. Empty when the resource cannot be opened.
QString WebChannelScript() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// An empty object gives "{}", so a reply without a result and an event without params still carry
// valid JSON text.
std::string Compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

TDevToolsReply Failure(std::string error) {
  TDevToolsReply reply;
  reply.error = std::move(error);
  return reply;
}

}  // namespace

// The object the front page's script talks to over the web channel.
class TDevToolsBridge : public QObject {
  Q_OBJECT

 public:
  std::function<void(const QString&)> on_message;

 signals:
  // The page's script reaches send and receive by these names, so renaming one means changing
  // kFrontScript too. The directions are those of the program: send goes out to the page, receive
  // comes in from it.
  void send(const QString& message);

 public slots:
  void receive(const QString& message) {
    if (on_message) on_message(message);
  }
};

class TDevToolsChannel::TImpl {
 public:
  explicit TImpl(QWebEngineProfile* profile);
  ~TImpl();

  bool ready() const { return ready_; }
  bool WaitReady(std::chrono::milliseconds deadline);
  void SendAsync(const std::string& method, const std::string& params,
                 std::chrono::milliseconds deadline, TReplyCallback callback,
                 const std::string& session_id, bool ping);
  void OnEvent(TEventCallback callback) { on_event_ = std::move(callback); }

 private:
  // A command waiting for its reply. The deadline is a point in time on the steady clock, not a
  // duration, so changes of the system time do not touch it.
  struct TPending {
    Clock::time_point deadline;
    TReplyCallback callback;
  };

  void Receive(const QString& message);
  void Tick();
  void Ping();
  void Finish(int id, const TDevToolsReply& reply);

  // The pages go first, before the channel and object they were given.
  TDevToolsBridge bridge_;
  QWebChannel web_channel_;
  QWebEnginePage inspected_;
  QWebEnginePage front_;
  QTimer ticker_;
  // Opens the way for pings; ready_ follows when one of them is answered, and is not cleared
  // afterwards.
  bool front_loaded_ = false;
  bool ready_ = false;
  bool closing_ = false;
  // Pings and ordinary commands draw from the same counter, so no two pending entries share an id.
  int next_id_ = 1;
  Clock::time_point next_ping_{};
  std::map<int, TPending> pending_;
  TEventCallback on_event_;
};

// The order matters: web channel, script and loadFinished handler are all in place before the
// front page is loaded, because a script injected at document creation does not reach a document
// that exists already.
TDevToolsChannel::TImpl::TImpl(QWebEngineProfile* profile) : inspected_(profile), front_(profile) {
  bridge_.on_message = [this](const QString& message) { Receive(message); };
  web_channel_.registerObject(QStringLiteral("sorvaneDevTools"), &bridge_);
  front_.setWebChannel(&web_channel_, QWebEngineScript::MainWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("sorvane-devtools-channel"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  // The library comes first in the one source text, so QWebChannel is defined before the front
  // script's connect function can use it.
  script.setSourceCode(WebChannelScript() + QString::fromUtf8(kFrontScript));
  front_.scripts().insert(script);

  // Qt attaches the front page after its document's load event.
  QObject::connect(&front_, &QWebEnginePage::loadFinished, [this](bool ok) {
    // Some other page finishing its load does not count, since the script would find no
    // DevToolsHost there.
    front_loaded_ = ok && front_.url() == QUrl(QString::fromLatin1(kFrontUrl));
    // Makes the first ping due on the next tick.
    if (front_loaded_) next_ping_ = Clock::now();
  });
  QObject::connect(&ticker_, &QTimer::timeout, [this] { Tick(); });
  ticker_.start(kTickMs);

  inspected_.setUrl(QUrl(QStringLiteral("about:blank")));
  inspected_.setDevToolsPage(&front_);
  // Loads the front end only if setDevToolsPage has not already pointed the page at it.
  if (front_.url() != QUrl(QString::fromLatin1(kFrontUrl)))
    front_.load(QUrl(QString::fromLatin1(kFrontUrl)));
}

// Answers every open command with "closed" before the pages go, so that no caller is left without
// a callback.
TDevToolsChannel::TImpl::~TImpl() {
  // Set first: a callback below that sends another command is refused, where it would otherwise
  // add an entry nobody finishes.
  closing_ = true;
  ticker_.stop();
  // The callbacks run over a local map, so that nothing they do can disturb the loop.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, entry] : pending)
    if (entry.callback) entry.callback(Failure("closed"));
  inspected_.setDevToolsPage(nullptr);
}

// Polls ready_ instead of being woken by it. The ticker runs in this same loop, sends the pings
// and so brings about what is waited for. Unless the channel is ready already, even a deadline of
// 0 runs the loop until the first poll, about 20 ms.
bool TDevToolsChannel::TImpl::WaitReady(std::chrono::milliseconds deadline) {
  if (ready_) return true;
  QEventLoop loop;
  QTimer poll;
  const auto end = Clock::now() + deadline;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (ready_ || Clock::now() >= end) loop.quit();
  });
  poll.start(kTickMs);
  loop.exec();
  return ready_;
}

void TDevToolsChannel::TImpl::SendAsync(const std::string& method, const std::string& params,
                                        std::chrono::milliseconds deadline, TReplyCallback callback,
                                        const std::string& session_id, bool ping) {
  // A zero timer puts the failure off to a later turn of the event loop, which keeps the promise
  // that the callback is not called from inside SendAsync. It holds a copy of the callback and no
  // pointer to this object, so it can still run after the channel is gone.
  auto fail_later = [callback](std::string error) {
    QTimer::singleShot(0, [callback, error] {
      if (callback) callback(Failure(error));
    });
  };
  if (closing_) return fail_later("closed");
  // Pings must pass here, since an answered ping is what makes the channel ready.
  if (!ready_ && !ping) return fail_later("not ready");

  QJsonObject message;
  const int id = next_id_++;
  message[QStringLiteral("id")] = id;
  message[QStringLiteral("method")] = QString::fromStdString(method);
  if (!params.empty()) {
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromStdString(params));
    // Text that does not parse fails here, and so does valid JSON of another kind such as [1];
    // "{}" is sent. The id is already taken, which leaves just a gap in the numbering.
    if (!parsed.isObject()) return fail_later("params are no JSON object");
    message[QStringLiteral("params")] = parsed.object();
  }
  if (!session_id.empty())
    message[QStringLiteral("sessionId")] = QString::fromStdString(session_id);

  // Entered before the message goes out, so that its answer finds the entry. The deadline counts
  // from here.
  pending_[id] = TPending{Clock::now() + deadline, std::move(callback)};
  emit bridge_.send(QString::fromStdString(Compact(message)));
}

// A message with an id answers a command, one with a method alone is an event, and anything else
// is dropped.
void TDevToolsChannel::TImpl::Receive(const QString& message) {
  const QJsonDocument parsed = QJsonDocument::fromJson(message.toUtf8());
  if (!parsed.isObject()) return;
  const QJsonObject object = parsed.object();
  if (object.contains(QStringLiteral("id"))) {
    const int id = object.value(QStringLiteral("id")).toInt();
    TDevToolsReply reply;
    if (object.contains(QStringLiteral("error"))) {
      const QJsonObject error = object.value(QStringLiteral("error")).toObject();
      reply.error = error.value(QStringLiteral("message")).toString().toStdString();
      // Keeps error from being empty on a failure, so that a caller always has something to show.
      if (reply.error.empty()) reply.error = "error";
    } else {
      reply.ok = true;
      reply.result = Compact(object.value(QStringLiteral("result")).toObject());
    }
    Finish(id, reply);
    return;
  }
  if (!on_event_ || !object.contains(QStringLiteral("method"))) return;
  TDevToolsEvent event;
  event.method = object.value(QStringLiteral("method")).toString().toStdString();
  event.params = Compact(object.value(QStringLiteral("params")).toObject());
  event.session_id = object.value(QStringLiteral("sessionId")).toString().toStdString();
  on_event_(event);
}

// Replies and time-outs both end here, and whichever comes first takes the entry away; the later
// one finds nothing, so a callback runs once.
void TDevToolsChannel::TImpl::Finish(int id, const TDevToolsReply& reply) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;  // timed out already
  TReplyCallback callback = std::move(found->second.callback);
  // Erased before the call, because the callback may send commands or wait in a loop of its own
  // and so change the map.
  pending_.erase(found);
  if (callback) callback(reply);
}

void TDevToolsChannel::TImpl::Tick() {
  const auto now = Clock::now();
  // Ids are collected first, since Finish erases from the map and would spoil the iteration. If a
  // callback lets another expired command finish meanwhile, Finish passes over its id.
  std::vector<int> expired;
  for (const auto& [id, entry] : pending_)
    if (entry.deadline <= now) expired.push_back(id);
  for (const int id : expired) Finish(id, Failure("time-out"));
  if (front_loaded_ && !ready_ && now >= next_ping_) Ping();
}

// Commands sent before Qt attached the front page are dropped, so readiness
// is the first answered ping.
void TDevToolsChannel::TImpl::Ping() {
  // Moved on before sending, so a ping that is lost is followed by another after 100 ms without
  // waiting for its time-out.
  next_ping_ = Clock::now() + kPingEvery;
  SendAsync(
      "Runtime.evaluate", R"({"expression":"1"})", kPingDeadline,
      [this](const TDevToolsReply& reply) {
        // A failed ping changes nothing; the ticks go on pinging until one succeeds.
        if (reply.ok) ready_ = true;
      },
      {}, true);
}

TDevToolsChannel::TDevToolsChannel(QWebEngineProfile* profile) {
  // Tests and claims the flag in one step. When the throw follows, the destructor does not run, so
  // the flag of the existing channel stays set.
  if (channel_exists.exchange(true))
    throw std::logic_error("a DevTools channel exists in this process already");
  try {
    impl_ = std::make_unique<TImpl>(profile);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the claim has to be given back here,
    // or no later channel could start.
    channel_exists = false;
    throw;
  }
}

TDevToolsChannel::~TDevToolsChannel() {
  // Done by hand because members are destroyed after this body: the flag may fall only when the
  // pages are gone.
  impl_.reset();
  channel_exists = false;
}

bool TDevToolsChannel::ready() const {
  return impl_->ready();
}

bool TDevToolsChannel::WaitReady(std::chrono::milliseconds deadline) {
  return impl_->WaitReady(deadline);
}

void TDevToolsChannel::SendAsync(const std::string& method, const std::string& params,
                                 std::chrono::milliseconds deadline, TReplyCallback callback,
                                 const std::string& session_id) {
  impl_->SendAsync(method, params, deadline, std::move(callback), session_id, false);
}

// While this waits, the loop delivers all other events too, so callbacks, timers and input
// handlers can run before it returns, and callers must expect their state to have changed.
// Immediate failures such as "not ready" also arrive through the loop.
TDevToolsReply TDevToolsChannel::Send(const std::string& method, const std::string& params,
                                      std::chrono::milliseconds deadline,
                                      const std::string& session_id) {
  // The local loop can end before the reply (the program is told to stop:
  // every event loop ends). The reply then comes after this frame is gone,
  // so it writes into state it shares with the wait, never into the frame,
  // and a reply to a wait that ended is dropped.
  struct TWait {
    TDevToolsReply reply;
    bool done = false;
    bool abandoned = false;
    // Points to a local of Send and is set only while that loop runs.
    QEventLoop* loop = nullptr;
  };
  const auto wait = std::make_shared<TWait>();
  impl_->SendAsync(
      method, params, deadline,
      [wait](const TDevToolsReply& reply) {
        if (wait->abandoned) return;
        wait->reply = reply;
        wait->done = true;
        if (wait->loop) wait->loop->quit();
      },
      session_id, false);
  // With the reply already in, nothing would be left to quit the loop, so it is entered only while
  // the reply is missing.
  if (!wait->done) {
    QEventLoop loop;
    wait->loop = &loop;
    loop.exec();
    wait->loop = nullptr;
  }
  if (!wait->done) {
    // Tells the callback, which may still sit in pending_ with its share of this state, to ignore
    // what arrives.
    wait->abandoned = true;
    return Failure("stopped");
  }
  return wait->reply;
}

void TDevToolsChannel::OnEvent(TEventCallback callback) {
  impl_->OnEvent(std::move(callback));
}

}  // namespace sorvane::platform::browser

#include "devtools_channel.moc"
