// The request thread over a transport that stays in the process.
#include "client/core/request_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/fake_server.h"

namespace sorvane::client {
namespace {

using testing::Reply;
using testing::TFakeServer;

// The parsed params are handed over as a unique_ptr, so every queued job owns its own tree.
std::unique_ptr<TJSONData> Params(const std::string& json) {
  return ParseJSON(json);
}

TEST(RequestThread, RegistersFirstAndCarriesClientIdAndWindow) {
  TFakeServer server;
  {
    auto connector = TConnector::Start(0x1234ABCD, &server);
    ASSERT_TRUE(connector);
    std::string result;
    std::unique_ptr<TJSONData> data;
    connector->QueueRequestAndWait(TRequestId::getlangs, Params("{\"x\":1}"), result, data);
    EXPECT_EQ(result, "ok");
    EXPECT_EQ(server.Names(), (std::vector<std::string>{"addclient", "getlangs"}));
    auto addclient = server.LastBody("addclient");
    // 0x1234ABCD is 305441741 in decimal, the number that the getlangs body below shows.
    EXPECT_EQ(addclient->GetNumber(u"clientWnd"), 0x1234ABCD);
    // The first registration has no id to send yet, because the id comes with its reply.
    EXPECT_FALSE(addclient->IsName(u"clientId"));
    auto body = server.LastBody("getlangs");
    // The request's own keys come first.
    EXPECT_EQ(body->stringify(),
              "{\"x\":1,\r\n\"clientId\":\"CLIENT-1\",\r\n\"clientWnd\":305441741}");
    EXPECT_EQ(connector->ClientId(), "CLIENT-1");
    connector->Stop();
  }
  // delclient is sent by the request thread on its way out, so the list of names is final only
  // after that thread has ended.
  testing::WaitForRequestThreads();
  // The thread leaves with delclient once it stops.
  EXPECT_EQ(server.Names().back(), "async:delclient");
  EXPECT_EQ(server.LastBody("delclient")->GetStr(u"clientId"), "CLIENT-1");
}

TEST(RequestThread, LostAddClientReplyRegistersAgain) {
  TFakeServer server;
  // The ids are handed out in order: the first addclient gets none, the second gets CLIENT-2.
  server.client_ids = {"", "CLIENT-2"};
  server.SetAnswer([](const testing::TSeenMessage& seen) {
    // A request without an id is refused, which is how the lost registration becomes visible to
    // the caller.
    return Reply(seen.body->IsName(u"clientId") ? "ok" : "forbidden");
  });
  auto connector = TConnector::Start(7, &server);
  std::string result;
  std::unique_ptr<TJSONData> data;
  // The first registration's reply is lost: this request goes without an
  // id and is refused...
  connector->QueueRequestAndWait(TRequestId::getlangs, nullptr, result, data);
  EXPECT_EQ(result, "forbidden");
  EXPECT_FALSE(connector->IsConnected());
  // ...but the connection is not stuck: the next one registers again.
  connector->QueueRequestAndWait(TRequestId::getlangs, nullptr, result, data);
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(connector->ClientId(), "CLIENT-2");
  EXPECT_EQ(server.Names(),
            (std::vector<std::string>{"addclient", "getlangs", "addclient", "getlangs"}));
  connector->Stop();
}

TEST(RequestThread, AKeptIdIsRegisteredAgainAfterDisconnect) {
  TFakeServer server;
  auto connector = TConnector::Start(7, &server);
  std::string result;
  std::unique_ptr<TJSONData> data;
  connector->QueueRequestAndWait(TRequestId::getlangs, nullptr, result, data);
  connector->Disconnect();
  EXPECT_FALSE(connector->IsConnected());
  connector->QueueRequestAndWait(TRequestId::getlangs, nullptr, result, data);
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(server.Names(), (std::vector<std::string>{"addclient", "getlangs", "async:delclient",
                                                      "addclient", "getlangs"}));
  // LastBody gives the second addclient, which offers the id from before the disconnect. The very
  // first one carries no clientId at all.
  EXPECT_EQ(server.LastBody("addclient")->GetStr(u"clientId"), "CLIENT-1");
  connector->Stop();
}

TEST(RequestThread, EmptyOrMissingReplyIsAnError) {
  TFakeServer server;
  server.SetAnswer([](const testing::TSeenMessage&) { return std::string(); });
  auto connector = TConnector::Start(7, &server);
  // The starting value shows that the call itself writes "error" and does not merely leave the
  // string alone.
  std::string result = "unchanged";
  std::unique_ptr<TJSONData> data;
  connector->QueueRequestAndWait(TRequestId::getlangs, nullptr, result, data);
  EXPECT_EQ(result, "error");
  EXPECT_FALSE(data);
  connector->Stop();
}

TEST(RequestThread, JobsOfManyThreadsGoOneAtATimeInQueueOrder) {
  TFakeServer server;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  server.SetAnswer([&](const testing::TSeenMessage& seen) {
    // A second message answered at the same time would raise the counter to 2. The short sleep
    // widens the window in which such an overlap would be caught.
    if (++inside > 1) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --inside;
    return Reply("ok", "{\"echo\":" + std::to_string(seen.body->GetInteger(u"n")) + "}");
  });
  auto connector = TConnector::Start(7, &server);
  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each thread has its own hundred and i stays below 15, so no two callers share a number:
        // thread 2, round 3 sends 203. An echo of another number is another caller's reply.
        const int n = t * 100 + i;
        // A fire-and-forget job first, then one that waits: the server must
        // see them in that order.
        connector->QueueRequest(TRequestId::setsettings,
                                Params("{\"n\":" + std::to_string(n) + "}"));
        std::string result;
        std::unique_ptr<TJSONData> data;
        connector->QueueRequestAndWait(TRequestId::getsettings,
                                       Params("{\"n\":" + std::to_string(n) + "}"), result, data);
        // Worker threads only count mismatches, and the main thread checks the sum after joining
        // them. The null test must come before data is read.
        if (result != "ok" || !data || data->GetInteger(u"echo") != n) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0) << "a caller got another caller's reply";
  EXPECT_FALSE(overlapped);
  const auto names = server.Names();
  // One addclient and two requests for each round make 1 + 2 * 4 * 15 = 121 messages, so none is
  // lost or sent twice.
  ASSERT_EQ(names.size(), 1u + 2u * kThreads * kEach);
  connector->Stop();
}

TEST(RequestThread, AsyncThenSyncArriveInThatOrder) {
  TFakeServer server;
  auto connector = TConnector::Start(7, &server);
  connector->QueueRequest(TRequestId::savepage, nullptr);
  connector->QueueRequest(TRequestId::changecat, nullptr);
  std::string result;
  std::unique_ptr<TJSONData> data;
  connector->QueueRequestAndWait(TRequestId::getcat, nullptr, result, data);
  // The last call returns only when its own reply is there, so the two jobs queued before it have
  // been recorded and no sleep is needed.
  EXPECT_EQ(server.Names(),
            (std::vector<std::string>{"addclient", "async:savepage", "async:changecat", "getcat"}));
  connector->Stop();
}

TEST(RequestThread, StopReleasesQueuedCallersUnsent) {
  TFakeServer server;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> blocking{true};
  server.SetAnswer([&](const testing::TSeenMessage&) {
    // exchange hands out true once, so just the first answered message waits at the gate and later
    // ones pass.
    if (blocking.exchange(false)) opened.wait();
    return Reply("ok");
  });
  auto connector = TConnector::Start(7, &server);
  std::thread first([&] {
    std::string result;
    std::unique_ptr<TJSONData> data;
    connector->QueueRequestAndWait(TRequestId::getcats, nullptr, result, data);
  });
  ASSERT_TRUE(server.WaitForCount(1));  // addclient; getcats now blocks
  // The count is reached with addclient already, so this pause lets the thread go on into getcats
  // and block there.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<std::future<std::string>> waiting;
  for (int i = 0; i < 3; ++i) {
    // std::launch::async gives each caller a running thread. A deferred call would start only at
    // get(), after Stop, and would not be queued in time.
    waiting.push_back(std::async(std::launch::async, [&] {
      std::string result = "unchanged";
      std::unique_ptr<TJSONData> data;
      connector->QueueRequestAndWait(TRequestId::getitems, nullptr, result, data);
      return result;
    }));
  }
  // All three callers need time to queue. One that came after Stop would keep "unchanged" and fail
  // the check for an empty result.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Stop comes before the gate opens, or the thread could go on to send getitems. It must also
  // return while the thread is still blocked, or the gate would not be reached.
  connector->Stop();
  gate.set_value();
  for (auto& result : waiting) EXPECT_EQ(result.get(), "");
  first.join();
  testing::WaitForRequestThreads();
  for (const std::string& name : server.Names()) EXPECT_NE(name, "getitems");
  // A job queued after Stop is refused at once.
  std::string result = "unchanged";
  std::unique_ptr<TJSONData> data;
  connector->QueueRequestAndWait(TRequestId::getitems, nullptr, result, data);
  // A refused job leaves the result untouched, while a job that was already queued when Stop came
  // gets an empty one.
  EXPECT_EQ(result, "unchanged");
}

TEST(RequestThread, StartJobReportsTheServer) {
  TFakeServer server;
  auto connector = TConnector::Start(7, &server);
  EXPECT_TRUE(connector->QueueStartAndWait());
  connector->Stop();
}

}  // namespace
}  // namespace sorvane::client
