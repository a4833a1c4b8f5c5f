// The private DevTools channel against a real Qt WebEngine, offscreen: one
// browser and one channel for every case (the channel relies on engine
// internals, so it is exercised here rather than mocked).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "platform/browser/devtools_channel.h"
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

// What every case shares: the profile, the channel and a tab showing a
// page of the local server.
struct TShared {
  std::unique_ptr<TestHttpServer> server;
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
  QEventLoop loop;
  QString mark;
  shared->tab->runJavaScript("document.body.dataset.mark", [&](const QVariant& value) {
    mark = value.toString();
    loop.quit();
  });
  QTimer::singleShot(5s, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(mark, "set");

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
  const TDevToolsReply reply = shared->channel->Send("Runtime.evaluate", params, 30s);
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
  EXPECT_EQ(getenv("QTWEBENGINE_REMOTE_DEBUGGING"), nullptr);
  const char* flags = getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  EXPECT_TRUE(flags == nullptr || std::string(flags).find("remote-debugging") == std::string::npos);
  const auto sockets = ListeningTcpSockets(getpid(), shared->server->listen_fd());
  EXPECT_TRUE(sockets.empty()) << sockets.front();
}

}  // namespace
}  // namespace sorvane::platform::browser

int main(int argc, char** argv) {
  using namespace sorvane::platform::browser;
  ::testing::InitGoogleTest(&argc, argv);
  sorvane::platform::testing::TempHome home;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  QApplication app(argc, argv);

  TShared state;
  shared = &state;
  state.server = std::make_unique<TestHttpServer>();
  state.server->AddPage("/page.html", std::string("<!doctype html><title>") + kPageTitle +
                                          "</title><body><p>Hello</p></body>");
  state.profile = std::make_unique<QWebEngineProfile>();  // off the record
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
  shared = nullptr;
  return result;
}
