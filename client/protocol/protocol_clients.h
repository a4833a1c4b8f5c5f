// The clients of the protocol layer: code in the process that wants the page
// cache's folder, hears about downloads (log lines, progress, auto-save
// candidates) and may take requests over with its own protocol objects.
// Each client gets its callbacks on a thread of its own, in the order they
// were sent. Also the layer's start and stop in the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/protocol/qdappint.h"

namespace sorvane::protocol {

class TClientThread;

// One registered client.
struct TClientData {
  std::atomic<bool> closed{false};
  int32_t cookie = 0;
  TQDAPPFactory* HttpFactory = nullptr;
  TQDAPPFactory* HttpSFactory = nullptr;
  TOnLog LogProc = nullptr;
  TASItems ASItems = nullptr;
  TASItemsEx ASItemsEx = nullptr;
  TReportProgress ReportProgress = nullptr;
  uint32_t flags = 0;
  std::shared_ptr<TClientThread> ct;
};
using TClientPtr = std::shared_ptr<TClientData>;
using TClientSnapshot = std::vector<TClientPtr>;

// A progress report as queued: owns its texts.
struct TProgressTask {
  int32_t status = 0;
  int32_t id = 0;
  std::u16string url, RealURL, mime, cachefn;
  uint32_t Progress = 0, ProgressMax = 0, Flags = 0;
};

// The thread through which one client receives its callbacks.
class TClientThread {
 public:
  explicit TClientThread(std::weak_ptr<TClientData> client);
  ~TClientThread();
  void ToLog(std::string text);
  void ProgressReport(TProgressTask task);
  void AutoSaveItems(std::u16string url, std::u16string mime, std::u16string cachefn);
  // Forgets the client and ends the thread; queued tasks are dropped.
  void Stop();
  // Waits for the thread's end (after Stop); not from the thread itself.
  void Join();
  // Waits until the queue is empty (tests).
  void Drain();

 private:
  struct TTask;
  void Run();
  void Queue(std::unique_ptr<TTask> task);
  void RunTask(const TTask& task, const TClientPtr& client);

  std::mutex lock_;
  std::condition_variable event_;
  std::condition_variable idle_;
  std::deque<std::unique_ptr<TTask>> tasks_;
  std::weak_ptr<TClientData> client_;
  bool terminated_ = false;
  bool busy_ = false;
  std::thread thread_;
};

// The switches: the OR of the registered clients' flags.
uint32_t ClientSwitches();
bool CachingOn();
bool ProgressOn();
bool AutoSaveOn();
// Some client gave protocol factories.
bool HasClientFactories();
bool LayerRunning();

// The registry (the library interface's ClientOnEx, ClientOn, ClientOff).
int32_t RegisterClient(const TClientFuncs& funcs);
int32_t UnregisterClient(int32_t cookie);
// The registered clients, each kept alive while the snapshot lives.
TClientSnapshot ClientSnapshot();
// A log line to every client that logs (exception lines).
void LogToAllClients(const std::string& text);

// The layer in this process: folders, lists, cleaner and timer. Nested
// starts count; the last stop ends it.
void StartLayer(bool per_process_mode);
void StopLayer();

}  // namespace sorvane::protocol
