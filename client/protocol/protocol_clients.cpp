#include "client/protocol/protocol_clients.h"

#include <algorithm>
#include <cstring>

#include "client/protocol/cache_cleaner.h"
#include "client/protocol/page_cache.h"
#include "client/protocol/pass_through.h"
#include "client/protocol/range_video.h"
#include "common/logger.h"

namespace sorvane::protocol {

namespace {

struct TRegistry {
  std::mutex lock;
  std::vector<TClientPtr> clients;
  int32_t next_cookie = 0;
  int nesting = 0;
  std::unique_ptr<TCleanerTimer> timer;
};

TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;  // outlives every thread
  return *registry;
}

std::atomic<uint32_t> switches{0};
std::atomic<bool> factories{false};
std::atomic<bool> running{false};

void Recompute(const std::vector<TClientPtr>& clients) {
  uint32_t flags = 0;
  bool any_factory = false;
  for (const TClientPtr& client : clients) {
    flags |= client->flags;
    any_factory = any_factory || client->HttpFactory != nullptr || client->HttpSFactory != nullptr;
  }
  switches = flags;
  factories = any_factory;
}

void CloseClient(const TClientPtr& client) {
  client->closed = true;
  client->HttpFactory = nullptr;
  client->HttpSFactory = nullptr;
  if (client->ct) {
    client->ct->Stop();
    // No callback runs once the client is gone (nor after the layer unloads).
    client->ct->Join();
  }
}

}  // namespace

struct TClientThread::TTask {
  enum { ttLog, ttProgress, ttAutoSave } type = ttLog;
  std::string str;
  TProgressTask progress;
  std::u16string url, mime, cachefn;
};

TClientThread::TClientThread(std::weak_ptr<TClientData> client) : client_(std::move(client)) {
  thread_ = std::thread([this] { Run(); });
}

TClientThread::~TClientThread() {
  Stop();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void TClientThread::Queue(std::unique_ptr<TTask> task) {
  std::lock_guard<std::mutex> guard(lock_);
  if (terminated_) return;
  tasks_.push_back(std::move(task));
  event_.notify_one();
}

void TClientThread::ToLog(std::string text) {
  auto task = std::make_unique<TTask>();
  task->str = std::move(text);
  Queue(std::move(task));
}

void TClientThread::ProgressReport(TProgressTask progress) {
  auto task = std::make_unique<TTask>();
  task->type = TTask::ttProgress;
  task->progress = std::move(progress);
  Queue(std::move(task));
}

void TClientThread::AutoSaveItems(std::u16string url, std::u16string mime, std::u16string cachefn) {
  auto task = std::make_unique<TTask>();
  task->type = TTask::ttAutoSave;
  task->url = std::move(url);
  task->mime = std::move(mime);
  task->cachefn = std::move(cachefn);
  Queue(std::move(task));
}

void TClientThread::Stop() {
  std::lock_guard<std::mutex> guard(lock_);
  terminated_ = true;
  client_.reset();
  tasks_.clear();
  event_.notify_all();
  idle_.notify_all();
}

void TClientThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TClientThread::Drain() {
  std::unique_lock<std::mutex> guard(lock_);
  idle_.wait(guard, [this] { return terminated_ || (tasks_.empty() && !busy_); });
}

void TClientThread::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (true) {
    event_.wait(guard, [this] { return terminated_ || !tasks_.empty(); });
    if (terminated_) break;
    std::unique_ptr<TTask> task = std::move(tasks_.front());
    tasks_.pop_front();
    TClientPtr client = client_.lock();
    busy_ = true;
    guard.unlock();
    if (client && !client->closed) {
      try {
        RunTask(*task, client);
      } catch (...) {
        // A client's callback never ends its thread.
      }
    }
    guard.lock();
    busy_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}

void TClientThread::RunTask(const TTask& task, const TClientPtr& client) {
  switch (task.type) {
    case TTask::ttLog:
      if (client->LogProc) client->LogProc(task.str.c_str());
      break;
    case TTask::ttProgress: {
      if (!client->ReportProgress) break;
      const TProgressTask& p = task.progress;
      TQDItemData data{};
      data.Size = sizeof(TQDItemData);
      data.id = p.id;
      data.url = p.url.c_str();
      data.RealURL = p.RealURL.c_str();
      data.mime = p.mime.c_str();
      data.cachefn = p.cachefn.c_str();
      data.Progress = p.Progress;
      data.ProgressMax = p.ProgressMax;
      data.Flags = p.Flags;
      client->ReportProgress(p.status, &data);
      break;
    }
    case TTask::ttAutoSave:
      if (client->ASItemsEx) {
        client->ASItemsEx(task.url.c_str(), task.mime.c_str(), task.cachefn.c_str());
      } else if (client->ASItems) {
        client->ASItems(task.url.c_str(), task.mime.c_str());
      }
      break;
  }
}

uint32_t ClientSwitches() {
  return switches;
}
bool CachingOn() {
  return (switches & QDAPP_FLAG_CACHING) != 0;
}
bool ProgressOn() {
  return (switches & QDAPP_FLAG_PROGRESS) != 0;
}
bool AutoSaveOn() {
  return (switches & QDAPP_FLAG_AUTOSAVE) != 0;
}
bool HasClientFactories() {
  return factories;
}
bool LayerRunning() {
  return running;
}

int32_t RegisterClient(const TClientFuncs& funcs) {
  TRegistry& registry = Registry();
  auto client = std::make_shared<TClientData>();
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    client->cookie = ++registry.next_cookie;
    client->HttpFactory = funcs.Http;
    client->HttpSFactory = funcs.HttpS;
    client->LogProc = funcs.LogProc;
    // An older record stops where its Size says.
    if (funcs.Size >= static_cast<int32_t>(offsetof(TClientFuncs, ASItemsEx) + 1)) {
      client->ASItems = funcs.ASItems;
      client->ASItemsEx = funcs.ASItemsEx;
    } else if (funcs.Size >= static_cast<int32_t>(offsetof(TClientFuncs, ASItems) + 1)) {
      client->ASItems = funcs.ASItems;
    }
    if (funcs.Size > static_cast<int32_t>(offsetof(TClientFuncs, ReportProgress))) {
      client->ReportProgress = funcs.ReportProgress;
    }
    client->flags = funcs.flags;
    client->ct = std::make_shared<TClientThread>(client);
    registry.clients.push_back(client);
    switches |= client->flags;
    Recompute(registry.clients);
  }
  if (funcs.buf != nullptr) {
    // The folder is cut to the buffer the design supplies, with its terminator.
    std::u16string folder = CacheFolders().process;
    size_t count = std::min<size_t>(folder.size(), QDAPP_FOLDER_BUFFER_UNITS - 1);
    std::memcpy(funcs.buf, folder.data(), count * sizeof(char16_t));
    funcs.buf[count] = 0;
  }
  return client->cookie;
}

int32_t UnregisterClient(int32_t cookie) {
  if (!running) return 0;
  TRegistry& registry = Registry();
  TClientPtr gone;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = std::find_if(registry.clients.begin(), registry.clients.end(),
                           [cookie](const TClientPtr& c) { return c->cookie == cookie; });
    if (it != registry.clients.end()) {
      gone = *it;
      registry.clients.erase(it);
    }
    Recompute(registry.clients);
  }
  if (gone) CloseClient(gone);
  return 0;
}

TClientSnapshot ClientSnapshot() {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.clients;
}

void LogToAllClients(const std::string& text) {
  for (const TClientPtr& client : ClientSnapshot()) {
    if (!client->closed && client->LogProc && client->ct) client->ct->ToLog(text);
  }
}

void StartLayer(bool per_process_mode) {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (registry.nesting++ > 0) return;
  try {
    running = true;
    switches = 0;
    factories = false;
    RegisterNamespaceHandlers();
    InitAppCacheFolders(per_process_mode);
    StartDustMan(0);
    registry.timer = std::make_unique<TCleanerTimer>();
  } catch (...) {
    LogException("StartLayer");
  }
}

void StopLayer() {
  TRegistry& registry = Registry();
  std::vector<TClientPtr> clients;
  std::unique_ptr<TCleanerTimer> timer;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.nesting == 0 || --registry.nesting > 0) return;
    timer = std::move(registry.timer);
    clients.swap(registry.clients);
    switches = 0;
    factories = false;
  }
  timer.reset();
  WaitForCleaners(std::chrono::seconds(5));
  DoneAppCacheFolders();
  UnregisterNamespaceHandlers();
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) CloseClient(*it);
  {
    std::unique_lock<std::shared_mutex> lists(URLListsLock());
    URLList().clear();
    RangeVideoList().clear();
  }
  running = false;
}

}  // namespace sorvane::protocol
