// The request thread of one connection: jobs queued from any thread go to
// the server one at a time, first in, first out, over the transport chosen
// when the thread started. The thread registers the connection with
// "addclient" whenever it (re)connects; a caller of a synchronous job waits
// for its reply.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "client/core/request_names.h"
#include "client/core/request_text.h"
#include "common/json_data.h"
#include "platform/window_endpoint.h"

namespace sorvane::client {

class TServerHandler;

// A queued job.
class TServerTask {
 public:
  enum : uint8_t { kRequest = 0, kStart = 1 };
  TServerTask(uint8_t type, bool is_sync) : TaskType(type), sync(is_sync) {}
  virtual ~TServerTask() = default;
  TServerTask(const TServerTask&) = delete;
  TServerTask& operator=(const TServerTask&) = delete;

  // Releases the waiting caller.
  void EndTask();
  // Waits, without a time-out, until the job has ended.
  void Wait();

  const uint8_t TaskType;
  const bool sync;
  std::string res;  // the reply's "result", "error", "true"/"false", or empty

 private:
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
};

class TRequestTask : public TServerTask {
 public:
  TRequestTask(TRequestId id, std::unique_ptr<TJSONData> params, bool is_sync)
      : TServerTask(kRequest, is_sync), reqId(id), inJsData(std::move(params)) {}
  // A request whose body was written ahead (a save).
  TRequestTask(TRequestId id, std::unique_ptr<TItemRequestText> text, bool is_sync)
      : TServerTask(kRequest, is_sync), reqId(id), inText(std::move(text)) {}
  // Waits, then hands over the result text and the reply's "data".
  void WaitTask(std::string& result, std::unique_ptr<TJSONData>& data);
  // Waits, then hands over the reply's text as it came (keepText).
  void WaitTask(std::string& text);

  const TRequestId reqId;
  std::unique_ptr<TJSONData> inJsData;
  std::unique_ptr<TItemRequestText> inText;
  std::unique_ptr<TJSONData> outJsData;
  // The reply stays text, for a caller that reads it straight into its
  // own records: a large reply is not held as text and tree at once.
  bool keepText = false;
  std::string outText;
};

class TStartTask : public TServerTask {
 public:
  explicit TStartTask(bool is_sync) : TServerTask(kStart, is_sync) {}
  void WaitTask(std::string& result);
};

// The thread. It keeps itself alive while it runs: Stop() lets it end on
// its own after the job in progress.
class TConnector : public std::enable_shared_from_this<TConnector> {
 public:
  // Creates and starts the thread for the window handle (sent as
  // "clientWnd") and returns once it is ready: the transport is chosen,
  // which may start the server. handler: the transport to use instead of
  // the chosen one (tests).
  static std::shared_ptr<TConnector> Start(platform::WindowHandle handle,
                                           TServerHandler* handler = nullptr);
  ~TConnector();
  TConnector(const TConnector&) = delete;
  TConnector& operator=(const TConnector&) = delete;

  // Queues a job; false (the job dropped) while the thread is terminating.
  bool AddTask(std::shared_ptr<TServerTask> task);
  void QueueRequest(TRequestId id, std::unique_ptr<TJSONData> params);
  // The same for a body written ahead; fire-and-forget.
  void QueueItemRequest(TRequestId id, std::unique_ptr<TItemRequestText> text);
  // Queues and waits; when the job could not be queued, the outputs keep
  // what the caller set.
  void QueueRequestAndWait(TRequestId id, std::unique_ptr<TJSONData> params, std::string& result,
                           std::unique_ptr<TJSONData>& data);
  // The same, giving the reply's whole text unread; empty when no reply
  // came or the job could not be queued.
  void QueueRequestForText(TRequestId id, std::unique_ptr<TJSONData> params, std::string& text);
  void QueueStart();
  bool QueueStartAndWait();
  // Marks the thread as terminating; does not wait for it.
  void Stop();
  // Stops the thread and waits (up to the time given) until it has ended:
  // for a caller whose transport goes with it.
  bool StopAndWait(std::chrono::milliseconds wait);
  // Ends every queued job, sends "delclient" and counts as not connected,
  // so that the next job reconnects and registers again.
  void Disconnect();

  std::string ClientId() const;
  bool IsConnected() const;
  // The number of request threads running in the process.
  static int Running();

 private:
  explicit TConnector(platform::WindowHandle handle) : Handle(handle) {}
  void Run();
  void RunTask(TServerTask& task);
  void RunRequest(TRequestTask& task);
  void RunStart(TServerTask& task);
  bool Reconnect();
  void SendAddClient();
  void SendDelClient();
  std::string BuildMessage(TRequestId id, TJSONData& body, bool async);
  // The connection's members ("clientId", "clientWnd") once registered.
  std::unique_ptr<TJSONData> ClientMembers() const;
  void EndAllTasks();

  mutable std::mutex CS;
  std::condition_variable event;
  std::deque<std::shared_ptr<TServerTask>> tasks;
  bool terminating = false;
  bool ended = false;
  std::condition_variable ended_event;
  TServerHandler* ServerHandler = nullptr;
  bool connected = false;
  std::string ClientId_;
  const platform::WindowHandle Handle;
};

}  // namespace sorvane::client
