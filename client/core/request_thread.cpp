/*
 * Carries client requests to the server from a detached thread. Callers wrap a request in a shared
 * job and queue it under CS; Run takes jobs from the front, runs them with CS released and then
 * ends them, which wakes a waiting caller. RunRequest adds the connection's client id to the body
 * and, when the transport cannot connect, reconnects once and sends again. CS guards the queue,
 * the client id and the state flags. It is not recursive, so a method that locks it, such as
 * ClientId, must not be called with it held.
 */
#include "client/core/request_thread.h"

#include <atomic>
#include <future>
#include <thread>

#include "client/core/server_transport.h"
#include "common/logger.h"

namespace sorvane::client {

namespace {

std::atomic<int> running_threads{0};

}  // namespace

// --- jobs ------------------------------------------------------------------

void TServerTask::EndTask() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  ended_cv_.notify_all();
}

void TServerTask::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The flag stays set once the job has ended, so a caller that arrives late returns at once, and
  // a spurious wake-up goes back to waiting.
  ended_cv_.wait(lock, [this] { return ended_; });
}

void TRequestTask::WaitTask(std::string& result, std::unique_ptr<TJSONData>& data) {
  Wait();
  result = res;
  // Moved out, not copied: a second call would find no data.
  data = std::move(outJsData);
}

void TRequestTask::WaitTask(std::string& text) {
  Wait();
  text = std::move(outText);
}

void TStartTask::WaitTask(std::string& result) {
  Wait();
  result = res;
}

// --- the thread ----------------------------------------------------------------

std::shared_ptr<TConnector> TConnector::Start(platform::WindowHandle handle,
                                              TServerHandler* handler) {
  std::shared_ptr<TConnector> self(new TConnector(handle));
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  // Counted before the thread exists; a failed creation takes it back below, otherwise the thread
  // does so when Run returns.
  ++running_threads;
  try {
    // The copy of self keeps the connector alive after the creator drops its pointer. ready is
    // captured by reference, which works only because the creator blocks on started until the
    // handler is set.
    std::thread([self, handler, &ready] {
      try {
        self->ServerHandler = handler != nullptr ? handler : &GetServerHandler();
      } catch (...) {
        LogException("e200");
        self->ServerHandler = &PipeHandler();
      }
      ready.set_value();
      // From here on the creator's promise is gone: touch only self.
      self->Run();
      --running_threads;
    }).detach();
  } catch (...) {
    --running_threads;
    LogException("e201");
    return nullptr;
  }
  started.wait();
  return self;
}

TConnector::~TConnector() = default;

int TConnector::Running() {
  return running_threads;
}

bool TConnector::AddTask(std::shared_ptr<TServerTask> task) {
  std::lock_guard<std::mutex> lock(CS);
  // Checked under the lock that guards the queue, so an accepted job is either run or ended by
  // EndAllTasks. A refused job is never ended, so the callers below wait only when this returned
  // true.
  if (terminating) return false;
  tasks.push_back(std::move(task));
  event.notify_one();
  return true;
}

void TConnector::QueueRequest(TRequestId id, std::unique_ptr<TJSONData> params) {
  AddTask(std::make_shared<TRequestTask>(id, std::move(params), false));
}

void TConnector::QueueItemRequest(TRequestId id, std::unique_ptr<TItemRequestText> text) {
  AddTask(std::make_shared<TRequestTask>(id, std::move(text), false));
}

void TConnector::QueueRequestAndWait(TRequestId id, std::unique_ptr<TJSONData> params,
                                     std::string& result, std::unique_ptr<TJSONData>& data) {
  auto task = std::make_shared<TRequestTask>(id, std::move(params), true);
  if (AddTask(task)) task->WaitTask(result, data);
}

void TConnector::QueueRequestForText(TRequestId id, std::unique_ptr<TJSONData> params,
                                     std::string& text) {
  text.clear();
  auto task = std::make_shared<TRequestTask>(id, std::move(params), true);
  // Set before queuing: the thread may take the job as soon as AddTask releases the lock.
  task->keepText = true;
  if (AddTask(task)) task->WaitTask(text);
}

void TConnector::QueueStart() {
  AddTask(std::make_shared<TStartTask>(false));
}

bool TConnector::QueueStartAndWait() {
  auto task = std::make_shared<TStartTask>(true);
  if (!AddTask(task)) return false;
  std::string result;
  task->WaitTask(result);
  // A job ended unrun has an empty result and so counts as false here.
  return result == "true";
}

void TConnector::Stop() {
  std::lock_guard<std::mutex> lock(CS);
  terminating = true;
  event.notify_all();
}

bool TConnector::StopAndWait(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(CS);
  terminating = true;
  event.notify_all();
  // False means the time ran out: the job in progress is not interrupted, and the thread may still
  // be using its transport.
  return ended_event.wait_for(lock, wait, [this] { return ended; });
}

void TConnector::Disconnect() {
  std::lock_guard<std::mutex> lock(CS);
  EndAllTasks();
  SendDelClient();
}

std::string TConnector::ClientId() const {
  std::lock_guard<std::mutex> lock(CS);
  return ClientId_;
}

bool TConnector::IsConnected() const {
  std::lock_guard<std::mutex> lock(CS);
  return connected;
}

void TConnector::Run() {
  for (;;) {
    std::shared_ptr<TServerTask> task;
    {
      std::unique_lock<std::mutex> lock(CS);
      event.wait(lock, [this] { return terminating || !tasks.empty(); });
      // Tested before the queue is used, so jobs still queued at a stop are not run but ended
      // below.
      if (terminating) break;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    try {
      RunTask(*task);
    } catch (...) {
      // A waiting caller is released all the same, below.
      LogException("e202");
    }
    task->EndTask();
  }
  // ended is set after the goodbye has been sent, because a caller of StopAndWait may take the
  // transport away once it sees the flag.
  std::lock_guard<std::mutex> lock(CS);
  EndAllTasks();
  SendDelClient();
  ended = true;
  ended_event.notify_all();
}

void TConnector::RunTask(TServerTask& task) {
  if (task.TaskType == TServerTask::kStart) {
    RunStart(task);
  } else {
    RunRequest(static_cast<TRequestTask&>(task));
  }
}

void TConnector::RunStart(TServerTask& task) {
  const bool ready = (IsConnected() || Reconnect()) && ServerHandler->CheckServer();
  // Up to two reconnects: if the first one or the check after it fails, one more decides the
  // result. A connected client whose check succeeds gets "true" without any.
  task.res = ready || Reconnect() ? "true" : "false";
}

void TConnector::RunRequest(TRequestTask& task) {
  if (!IsConnected()) Reconnect();
  if (task.inText) {
    // Sent from the text as it was written; closed again after a
    // reconnect, which may have given the client id.
    const std::string name(RequestName(task.reqId));
    LogTextA("sendRequestAsync " + name);
    TItemRequestText& text = *task.inText;
    // SendData reports false only when no connection could be opened, so nothing has gone out yet
    // and the second send cannot deliver the save twice.
    if (!ServerHandler->SendData(text.Message(task.reqId, true, ClientMembers().get()))) {
      Reconnect();
      ServerHandler->SendData(text.Message(task.reqId, true, ClientMembers().get()));
    }
    // Gives the buffer back before the job ends, so the next save can use it.
    task.inText.reset();
    return;
  }
  std::unique_ptr<TJSONData> body = std::move(task.inJsData);
  if (!body) body = std::make_unique<TJSONData>();
  const std::string name(RequestName(task.reqId));
  if (!task.sync) {
    LogTextA("sendRequestAsync " + name);
    if (!ServerHandler->SendData(BuildMessage(task.reqId, *body, true))) {
      // Built again: the reconnect may have given the client id.
      Reconnect();
      ServerHandler->SendData(BuildMessage(task.reqId, *body, true));
    }
    return;
  }
  LogTextA("sendRequest+ " + name);
  std::string headers;
  std::string content;
  if (!ServerHandler->SendAndRecvData(BuildMessage(task.reqId, *body, false), headers, content)) {
    Reconnect();
    ServerHandler->SendAndRecvData(BuildMessage(task.reqId, *body, false), headers, content);
  }
  // A reply that broke off also ends here: SendAndRecvData still returns true but leaves content
  // empty, so a request that may have reached the server is not repeated.
  if (content.empty()) {
    task.res = "error";
  } else if (task.keepText) {
    task.outText = std::move(content);
  } else {
    std::unique_ptr<TJSONData> reply = ParseJSON(content);
    task.res = reply->GetStr(u"result");
    task.outJsData = reply->CutObject(u"data");
  }
  LogTextA("sendRequest- " + name);
}

bool TConnector::Reconnect() {
  {
    // Held just for the flag: SendAddClient below locks CS again through ClientId.
    std::lock_guard<std::mutex> lock(CS);
    connected = false;
  }
  if (!ServerHandler->ReConnectServer()) return false;
  SendAddClient();
  // Without a client id every request would be refused: registering counts
  // only once the server gave one, so a lost reply is tried again.
  std::lock_guard<std::mutex> lock(CS);
  connected = !ClientId_.empty();
  return connected;
}

void TConnector::SendAddClient() {
  TJSONData body;
  const std::string held = ClientId();
  body.AddNum(u"clientWnd", static_cast<double>(Handle));
  if (!held.empty()) body.AddStr(u"clientId", held);
  LogTextA("sendRequest+ addclient");
  std::string headers;
  std::string content;
  ServerHandler->SendAndRecvData(BuildMessage(TRequestId::addclient, body, false), headers,
                                 content);
  // An id held from before is sent along and kept whatever the reply says; only a first
  // registration reads one from it.
  if (held.empty() && !content.empty()) {
    std::unique_ptr<TJSONData> reply = ParseJSON(content);
    const TJSONData* data = reply->GetObject(u"data");
    if (reply->GetStr(u"result") == "ok" && data != nullptr) {
      std::lock_guard<std::mutex> lock(CS);
      ClientId_ = data->GetStr(u"clientId");
    }
  }
  LogTextA("sendRequest- addclient");
}

// Called with CS held.
void TConnector::SendDelClient() {
  if (ServerHandler != nullptr && !ClientId_.empty()) {
    // Put together by hand because BuildMessage calls ClientId, which would lock CS a second time
    // and deadlock.
    TJSONData body;
    body.AddStr(u"clientId", ClientId_);
    const std::string text = body.stringify();
    std::string message;
    AppendRequestHead(message, TRequestId::delclient, true, text.size());
    message += text;
    LogTextA("sendRequestAsync delclient");
    ServerHandler->SendData(message);
  }
  connected = false;
}

std::unique_ptr<TJSONData> TConnector::ClientMembers() const {
  // Before registration this is an empty object, not null.
  auto members = std::make_unique<TJSONData>();
  const std::string held = ClientId();
  if (!held.empty()) {
    members->AddStr(u"clientId", held);
    members->AddNum(u"clientWnd", static_cast<double>(Handle));
  }
  return members;
}

std::string TConnector::BuildMessage(TRequestId id, TJSONData& body, bool async) {
  const std::string held = ClientId();
  if (!held.empty()) {
    body.AddStr(u"clientId", held);
    body.AddNum(u"clientWnd", static_cast<double>(Handle));
  }
  const std::string text = body.stringify();
  std::string message;
  // Leaves room for the head so that one allocation normally suffices: a body of 1000 bytes
  // reserves 1160.
  message.reserve(text.size() + 160);
  AppendRequestHead(message, id, async, text.size());
  message += text;
  return message;
}

// Called with CS held: the jobs from the end of the queue to its front;
// waiting callers get an empty result, fire-and-forget jobs go unsent.
void TConnector::EndAllTasks() {
  while (!tasks.empty()) {
    std::shared_ptr<TServerTask> task = std::move(tasks.back());
    tasks.pop_back();
    task->res.clear();
    // Takes the job's own mutex while CS is held. Nothing here locks them in the opposite order,
    // and Wait must go on being called without CS.
    task->EndTask();
  }
}

}  // namespace sorvane::client
