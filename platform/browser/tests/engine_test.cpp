// The engine wrappers against a real Qt WebEngine, offscreen: the private
// DevTools channel (it relies on engine internals, so it is exercised here
// rather than mocked), the own-scheme router and the window. One browser,
// one profile and one channel serve every case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/browser/browser_host_registry.h"
#include "platform/browser/browser_window.h"
#include "platform/browser/devtools_channel.h"
#include "platform/browser/engine_profile.h"
#include "platform/browser/page_snapshots.h"
#include "platform/browser/scheme_router.h"
#include "platform/browser/script_wait.h"
#include "platform/browser/web_view.h"
#include "platform/tests/support/temp_home.h"
#include "support/listening_sockets.h"
#include "support/test_http_server.h"

namespace sorvane::platform::browser {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ListeningTcpSockets;
using testing::TestHttpServer;

constexpr char kPageTitle[] = "Channel test page";

// Answers the own scheme for the tests and records what it was asked.
class TRecordingHandler : public TSchemeHandler {
 public:
  TSchemeReply Handle(const TSchemeRequest& request) override {
    requests.push_back(request);
    TSchemeReply reply;
    if (request.url == "qdzq:page") {
      reply.mime = "text/html";
      reply.body = "<!doctype html><title>Own scheme page</title>";
    } else if (request.url == "qdzq://show/doc/index.html") {
      reply.mime = "text/html";
      reply.body = "<!doctype html><title>Help</title><a href='other.html#part'>on</a>";
    } else if (request.url == "qdzq:with-video") {
      reply.mime = "text/html";
      reply.body = "<!doctype html><title>Video</title><video src='qdzq:media' autoplay muted>";
    } else if (request.url == "qdzq:media") {
      reply.mime = "video/mp4";
      reply.body = std::string(4096, 'v');
    } else if (request.url == "qdzq:moved") {
      reply.redirect = redirect_to;
    } else if (request.url == "qdzq:failing") {
      reply.failed = true;
    } else if (request.url == "qdzq:throwing") {
      throw std::runtime_error("the handler broke");
    }
    return reply;
  }

  std::vector<TSchemeRequest> requests;
  std::string redirect_to;
};

// What every case shares: the profile with the scheme router, the channel
// and a tab showing a page of the local server.
struct TShared {
  std::unique_ptr<TestHttpServer> server;
  std::unique_ptr<TBrowserHostRegistry> registry;
  std::shared_ptr<TRecordingHandler> handler;
  std::unique_ptr<TSchemeRouter> router;
  std::unique_ptr<QWebEngineProfile> profile;
  std::unique_ptr<TDevToolsChannel> channel;
  std::unique_ptr<QWebEnginePage> tab;
  long long ready_ms = -1;
};
TShared* shared = nullptr;

QJsonObject Parse(const std::string& json) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// The value of a Runtime.evaluate reply ("result": {"result": {...}}).
QJsonValue EvaluatedValue(const TDevToolsReply& reply) {
  return Parse(reply.result)["result"].toObject()["value"];
}

bool LoadWithin(QWebEnginePage& page, const QUrl& url, std::chrono::milliseconds wait) {
  QEventLoop loop;
  bool loaded = false;
  const auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) {
    loaded = ok;
    loop.quit();
  });
  QTimer::singleShot(wait, &loop, &QEventLoop::quit);
  page.load(url);
  loop.exec();
  QObject::disconnect(connection);
  return loaded;
}

// Attaches to the tab's target; the session id, empty on failure.
std::string AttachToTab() {
  const TDevToolsReply targets = shared->channel->Send("Target.getTargets", {}, 5s);
  if (!targets.ok) return {};
  const QString url = QString::fromStdString(shared->server->Url("/page.html"));
  for (const QJsonValue target : Parse(targets.result)["targetInfos"].toArray()) {
    const QJsonObject info = target.toObject();
    if (info["type"].toString() != "page" || info["url"].toString() != url) continue;
    const QString params =
        QString(R"({"targetId":"%1","flatten":true})").arg(info["targetId"].toString());
    const TDevToolsReply attached =
        shared->channel->Send("Target.attachToTarget", params.toStdString(), 5s);
    if (!attached.ok) return {};
    return Parse(attached.result)["sessionId"].toString().toStdString();
  }
  return {};
}

TEST(DevToolsChannel, BecomesReadyAndEvaluatesScript) {
  ASSERT_TRUE(shared->channel->ready()) << "not ready after the start-up wait";
  std::cout << "[ channel ready after " << shared->ready_ms << " ms ]\n";

  const TDevToolsReply reply =
      shared->channel->Send("Runtime.evaluate", R"({"expression":"6 * 7"})", 5s);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(EvaluatedValue(reply).toInt(), 42);
}

TEST(DevToolsChannel, ReachesATabThroughTarget) {
  const std::string session = AttachToTab();
  ASSERT_FALSE(session.empty());

  const TDevToolsReply title = shared->channel->Send(
      "Runtime.evaluate", R"({"expression":"document.title","returnByValue":true})", 5s, session);
  ASSERT_TRUE(title.ok) << title.error;
  EXPECT_EQ(EvaluatedValue(title).toString(), kPageTitle);

  // A write through the channel is seen by the page itself.
  ASSERT_TRUE(shared->channel
                  ->Send("Runtime.evaluate",
                         R"({"expression":"document.body.dataset.mark = 'set'"})", 5s, session)
                  .ok);
  const auto mark = RunScriptAndWait(*shared->tab, QStringLiteral("document.body.dataset.mark"),
                                     QWebEngineScript::MainWorld, 5s);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->toString(), "set");

  EXPECT_TRUE(
      shared->channel->Send("Target.detachFromTarget", R"({"sessionId":")" + session + R"("})", 5s)
          .ok);
}

TEST(DevToolsChannel, DeliversEvents) {
  std::vector<TDevToolsEvent> events;
  shared->channel->OnEvent([&](const TDevToolsEvent& event) { events.push_back(event); });
  ASSERT_TRUE(shared->channel->Send("Target.setDiscoverTargets", R"({"discover":true})", 5s).ok);

  const QString url = QString::fromStdString(shared->server->Url("/page.html"));
  const auto seen = [&] {
    for (const TDevToolsEvent& event : events)
      if (event.method == "Target.targetCreated" &&
          Parse(event.params)["targetInfo"].toObject()["url"].toString() == url)
        return true;
    return false;
  };
  const auto end = Clock::now() + 5s;
  while (!seen() && Clock::now() < end) {
    QEventLoop loop;
    QTimer::singleShot(20ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_TRUE(seen()) << events.size() << " events, none for the tab";

  shared->channel->Send("Target.setDiscoverTargets", R"({"discover":false})", 5s);
  shared->channel->OnEvent(nullptr);
}

TEST(DevToolsChannel, FailsClearly) {
  struct Case {
    const char* method;
    const char* params;
    std::chrono::milliseconds deadline;
    const char* error;  // empty: any error text
  };
  const Case cases[] = {
      {"Nothing.there", "", 5s, ""},
      {"Runtime.evaluate", "not json", 5s, "params are no JSON object"},
      // A promise that never settles is never answered.
      {"Runtime.evaluate", R"js({"expression":"new Promise(() => {})","awaitPromise":true})js",
       300ms, "time-out"},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    const TDevToolsReply reply = shared->channel->Send(c.method, c.params, c.deadline);
    EXPECT_FALSE(reply.ok) << c.method;
    EXPECT_FALSE(reply.error.empty()) << c.method;
    if (*c.error) {
      EXPECT_EQ(reply.error, c.error) << c.method;
    }
    EXPECT_LT(Clock::now() - start, c.deadline + 1s) << c.method;
  }
  // The channel still answers afterwards.
  EXPECT_TRUE(shared->channel->Send("Runtime.evaluate", R"({"expression":"1"})", 5s).ok);
}

TEST(DevToolsChannel, CarriesMessagesOverTheChunkSize) {
  // Replies over 32 MB reach the front page in pieces.
  constexpr int kLength = 33 * 1024 * 1024;
  const std::string params = R"({"expression":"'x'.repeat()" + std::to_string(kLength) +
                             R"() + 'end'","returnByValue":true})";
  // Moving 33 MB through the front page takes a while on a busy machine;
  // the case is about the pieces arriving whole, not about speed.
  const TDevToolsReply reply = shared->channel->Send("Runtime.evaluate", params, 120s);
  ASSERT_TRUE(reply.ok) << reply.error;
  const QString value = EvaluatedValue(reply).toString();
  EXPECT_EQ(value.size(), kLength + 3);
  EXPECT_TRUE(value.endsWith("xend"));
}

TEST(DevToolsChannel, IsTheOnlyOneInTheProcess) {
  QWebEngineProfile other;
  EXPECT_THROW(TDevToolsChannel second(&other), std::logic_error);
}

TEST(DevToolsChannel, ListensOnNoSocket) {
  // No variable of the engine's remote-access family is set.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    EXPECT_NE(std::string(*entry).rfind("QTWEBENGINE_REMOTE", 0), 0u) << *entry;
  }
  const char* flags = getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  EXPECT_TRUE(flags == nullptr || std::string(flags).find("remote-debugging") == std::string::npos);
  const auto sockets = ListeningTcpSockets(getpid(), shared->server->listen_fd());
  EXPECT_TRUE(sockets.empty()) << sockets.front();
}

// Runs the event loop until done() or the wait ends; done()'s last answer.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds wait) {
  const auto end = Clock::now() + wait;
  while (!done() && Clock::now() < end) {
    QEventLoop loop;
    QTimer::singleShot(20ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

QString TitleOf(QWebEnginePage& page) {
  return RunScriptAndWait(page, QStringLiteral("document.title"), QWebEngineScript::MainWorld, 5s)
      .value_or(QVariant())
      .toString();
}

TEST(SchemeRouter, AnswersEachKindOfReply) {
  shared->handler->redirect_to = shared->server->Url("/after-redirect.html");
  struct Case {
    const char* url;
    bool loads;
    const char* title;  // when it loads
  };
  const Case cases[] = {
      {"qdzq:page", true, "Own scheme page"},
      {"qdzq:moved", true, "After the redirect"},
      {"qdzq:unknown", false, ""},   // not found
      {"qdzq:failing", false, ""},   // the handler says it failed
      {"qdzq:throwing", false, ""},  // the handler threw
  };
  QWebEnginePage page(shared->profile.get());
  for (const Case& c : cases) {
    shared->handler->requests.clear();
    EXPECT_EQ(LoadWithin(page, QUrl(c.url), 15s), c.loads) << c.url;
    ASSERT_FALSE(shared->handler->requests.empty()) << c.url;
    EXPECT_EQ(shared->handler->requests.front().url, c.url);
    EXPECT_EQ(shared->handler->requests.front().method, "GET");
    if (c.loads) {
      EXPECT_EQ(TitleOf(page), c.title) << c.url;
    }
  }
  EXPECT_TRUE(shared->server->WaitForRequest("/after-redirect.html", 1s));
}

TEST(SchemeRouter, ResolvesRelativeLinksOfItsPages) {
  QWebEnginePage page(shared->profile.get());
  ASSERT_TRUE(LoadWithin(page, QUrl("qdzq://show/doc/index.html"), 15s));
  const auto href = RunScriptAndWait(page, QStringLiteral("document.links[0].href"),
                                     QWebEngineScript::MainWorld, 5s);
  ASSERT_TRUE(href);
  EXPECT_EQ(href->toString(), "qdzq://show/doc/other.html#part");
}

TEST(SchemeRouter, PassesTheRangeOfMediaRequests) {
  QWebEnginePage page(shared->profile.get());
  shared->handler->requests.clear();
  ASSERT_TRUE(LoadWithin(page, QUrl("qdzq:with-video"), 15s));
  const auto media = [&]() -> const TSchemeRequest* {
    for (const TSchemeRequest& request : shared->handler->requests)
      if (request.url == "qdzq:media") return &request;
    return nullptr;
  };
  ASSERT_TRUE(WaitUntil([&] { return media() != nullptr; }, 10s));
  EXPECT_EQ(media()->range.rfind("bytes=", 0), 0u) << media()->range;
}

TEST(BrowserWindow, NavigatesInTabsWithInspectElementOff) {
  TBrowserWindow window(shared->profile.get());
  window.show();
  const QUrl first(QString::fromStdString(shared->server->Url("/page.html")));
  TBrowserView* view = window.AddTab(first);
  ASSERT_TRUE(WaitUntil([&] { return view->url() == first && !view->title().isEmpty(); }, 15s));
  EXPECT_FALSE(view->pageAction(QWebEnginePage::InspectElement)->isEnabled());
  EXPECT_FALSE(view->pageAction(QWebEnginePage::InspectElement)->isVisible());

  // The address field loads what is typed into the current tab.
  auto* address = window.findChild<QLineEdit*>("AddressEdit");
  ASSERT_NE(address, nullptr);
  address->setText("qdzq:page");
  emit address->returnPressed();
  ASSERT_TRUE(WaitUntil([&] { return view->title() == "Own scheme page"; }, 15s));
  EXPECT_TRUE(view->history()->canGoBack());
  view->back();
  ASSERT_TRUE(WaitUntil([&] { return view->url() == first; }, 15s));
  EXPECT_EQ(address->text(), first.toString());

  // A page that opens a window gets a new tab (of its own site: the own
  // scheme is out of a web page's reach).
  view->page()->runJavaScript("window.open('" + first.toString() + "')");
  ASSERT_TRUE(WaitUntil([&] { return window.TabCount() == 2; }, 15s));
  EXPECT_EQ(window.CurrentView(), window.View(1));
  EXPECT_FALSE(window.View(1)->pageAction(QWebEnginePage::InspectElement)->isEnabled());
}

// Late answers: the tab's page blocks its main thread past the caller's
// deadline, so the answer comes after the caller returned. It must go to
// state the wait still owns, never to the caller's returned frame (the
// address sanitizer's build reports such a write), and it is dropped.

// Blocks the tab's main thread for that long, from now on.
void BlockTab(std::chrono::milliseconds how_long) {
  shared->tab->runJavaScript(
      QStringLiteral("{const end = Date.now() + %1; while (Date.now() < end) {}}")
          .arg(how_long.count()));
}

// Runs the events until the tab's main thread answers again (and with it
// every answer queued before).
bool WaitForTab() {
  const std::optional<QVariant> value =
      RunScriptAndWait(*shared->tab, QStringLiteral("'back'"), QWebEngineScript::MainWorld, 20s);
  return value && value->toString() == "back";
}

TEST(LateAnswers, AScriptAnsweredAfterItsDeadlineIsDropped) {
  BlockTab(2500ms);
  auto start = Clock::now();
  EXPECT_FALSE(RunScriptAndWait(*shared->tab, QStringLiteral("1"),
                                QWebEngineScript::ApplicationWorld, 300ms));
  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_TRUE(WaitForTab());

  // The snapshot's first read is such a script (the document's mark).
  TPageSnapshots snapshots(*shared->channel, [](TabId) { return shared->tab.get(); });
  snapshots.SetDeadlines(300ms, 300ms);
  BlockTab(2500ms);
  start = Clock::now();
  std::string error;
  EXPECT_FALSE(snapshots.Snapshot(1, &error));
  EXPECT_EQ(error, "the tab's document did not answer");
  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_TRUE(WaitForTab());
  // Once the page answers in time, the same snapshots read it.
  snapshots.SetDeadlines(10s, 30s);
  error.clear();
  const auto snapshot = snapshots.Snapshot(1, &error);
  ASSERT_TRUE(snapshot) << error;
  EXPECT_NE(snapshot->find(kPageTitle), std::string::npos);
}

TEST(LateAnswers, ADevToolsCommandAnsweredAfterItsDeadlineIsDropped) {
  const std::string session = AttachToTab();
  ASSERT_FALSE(session.empty());
  BlockTab(2500ms);
  const auto start = Clock::now();
  const TDevToolsReply late = shared->channel->Send(
      "Runtime.evaluate", R"({"expression":"'late'","returnByValue":true})", 300ms, session);
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.error, "time-out");
  EXPECT_LT(Clock::now() - start, 2s);
  // The next command gets its own answer, not the late one.
  const TDevToolsReply next = shared->channel->Send(
      "Runtime.evaluate", R"({"expression":"'next'","returnByValue":true})", 20s, session);
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(EvaluatedValue(next).toString(), "next");
  shared->channel->Send("Target.detachFromTarget", R"({"sessionId":")" + session + R"("})", 5s);
}

// A view that goes while a script is pending: the engine answers it as
// the page is destroyed, when the window that asked is half gone already
// (its own members destroyed before its child views). The answer is
// dropped.
TEST(LateAnswers, AScriptPendingWhenItsViewGoesIsDropped) {
  TEngineProfile profile;
  auto view = std::make_unique<TWebView>(profile, nullptr);
  QEventLoop loaded;
  QObject::connect(view.get(), &TWebView::loadFinished, &loaded, &QEventLoop::quit);
  QTimer::singleShot(15s, &loaded, &QEventLoop::quit);
  view->setHtml(QStringLiteral("<title>View</title><p>going"), QUrl("http://127.0.0.1/"));
  loaded.exec();
  view->runJavaScript(
      QStringLiteral("{const end = Date.now() + 1500; while (Date.now() < end) {}}"), {});
  auto answered = std::make_shared<bool>(false);
  view->runJavaScript(QStringLiteral("1"), [answered](const QVariant&) { *answered = true; });
  view.reset();
  EXPECT_FALSE(*answered);
}

// A stop (QCoreApplication::exit, as SIGTERM gives) ends every event loop,
// also a wait's, long before its deadline. It runs last: afterwards no
// event loop of this process runs again.
TEST(LateAnswers, ZWaitsEndedByAStopDropTheirLateAnswers) {
  const std::string session = AttachToTab();
  ASSERT_FALSE(session.empty());
  BlockTab(2500ms);
  QTimer::singleShot(200ms, [] { QCoreApplication::exit(0); });
  const auto start = Clock::now();
  const TDevToolsReply stopped = shared->channel->Send(
      "Runtime.evaluate", R"({"expression":"'stopped'","returnByValue":true})", 20s, session);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.error, "stopped");
  EXPECT_FALSE(
      RunScriptAndWait(*shared->tab, QStringLiteral("2"), QWebEngineScript::ApplicationWorld, 20s));
  EXPECT_LT(Clock::now() - start, 2s);
  // The late answers arrive while the events run, before these.
  auto script_back = std::make_shared<bool>(false);
  shared->tab->runJavaScript(QStringLiteral("3"), QWebEngineScript::ApplicationWorld,
                             [script_back](const QVariant&) { *script_back = true; });
  auto command_back = std::make_shared<bool>(false);
  shared->channel->SendAsync(
      "Runtime.evaluate", R"({"expression":"4"})", 20s,
      [command_back](const TDevToolsReply&) { *command_back = true; }, session);
  const auto end = Clock::now() + 20s;
  while (!(*script_back && *command_back) && Clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(*script_back);
  EXPECT_TRUE(*command_back);
}

}  // namespace
}  // namespace sorvane::platform::browser

// In the address sanitizer's build a frame lives on past its return while
// it is checked, so a late answer written into it is reported. The engine
// leaves memory to the process's end (no leak report), and its own code,
// built without the sanitizer, frees some objects with another type's size.
extern "C" const char* __asan_default_options() {
  return "detect_stack_use_after_return=1:detect_leaks=0:new_delete_type_mismatch=0";
}

int main(int argc, char** argv) {
  using namespace sorvane::platform::browser;
  ::testing::InitGoogleTest(&argc, argv);
  sorvane::platform::testing::TempHome home;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  DeclareOwnScheme();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  TShared state;
  shared = &state;
  state.server = std::make_unique<TestHttpServer>();
  state.server->AddPage("/page.html", std::string("<!doctype html><title>") + kPageTitle +
                                          "</title><body><p>Hello</p></body>");
  state.server->AddPage("/after-redirect.html", "<!doctype html><title>After the redirect</title>");
  state.registry =
      std::make_unique<TBrowserHostRegistry>("engine_test", std::set<std::string>{kOwnScheme});
  state.handler = std::make_shared<TRecordingHandler>();
  state.registry->RegisterSchemeHandler(kOwnScheme, state.handler);
  state.router = std::make_unique<TSchemeRouter>(*state.registry);
  state.profile = std::make_unique<QWebEngineProfile>();  // off the record
  state.profile->installUrlSchemeHandler(kOwnScheme, state.router.get());
  const auto start = Clock::now();
  state.channel = std::make_unique<TDevToolsChannel>(state.profile.get());
  if (state.channel->WaitReady(30s))
    state.ready_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  state.tab = std::make_unique<QWebEnginePage>(state.profile.get());
  if (!LoadWithin(*state.tab, QUrl(QString::fromStdString(state.server->Url("/page.html"))), 30s))
    std::cerr << "the test page did not load\n";

  const int result = RUN_ALL_TESTS();
  state.tab.reset();
  state.channel.reset();
  state.profile.reset();
  state.router.reset();
  shared = nullptr;
  return result;
}
