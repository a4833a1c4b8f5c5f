// zqserv's life from start to exit: the single-instance lock with the common
// data folder, the hidden main form (a main-thread event loop over the close
// signals, the server's own window endpoint and the work posted to the main
// thread), the order in which the services start and stop, and the hand-off
// of a crash report to zqls.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/tray_icon.h"
#include "platform/file_lock.h"
#include "platform/window_endpoint.h"
#include "server/tasks/task_thread.h"

namespace sorvane {

// The lock file "<roaming data>/Varnholt/sorvane.lock".
std::string InstanceLockPath();
// Creates "Varnholt/" and the common data folder, keeps the folder's path
// process-wide and takes the lock; logs "Lock = 1" or "Lock = 0".
bool TakeInstanceLock(platform::FileLock& lock);

// Makes the worker the task thread runs.
using TWorkerFactory = std::function<std::unique_ptr<TTaskWorker>()>;
// The request worker of the server.
std::unique_ptr<TTaskWorker> MakeServerWorker();

// The hidden main form. Everything but Post, Synchronize and Close runs on
// the thread that calls Run.
class TZQSrvForm {
 public:
  explicit TZQSrvForm(TWorkerFactory factory);
  ~TZQSrvForm();
  TZQSrvForm(const TZQSrvForm&) = delete;
  TZQSrvForm& operator=(const TZQSrvForm&) = delete;

  // Creates the window endpoint and the event sources, keeps the server
  // window, starts the services and writes "ServerHwnd". False when the
  // form could not be made (nothing is started then).
  bool FormCreate();
  // The message loop: until a close signal, CloseAllMessage or Close.
  void Run();
  // Asks the loop to close (any thread).
  void Close();
  // Queues work for the main thread (any thread).
  void Post(std::function<void()> work);
  // Runs work on the main thread and waits for it; runs it at once when
  // called on the main thread. False when the form no longer takes work.
  bool Synchronize(std::function<void()> work);

  void StartAll();
  void StopAll();
  // The closing sequence; a second call does nothing harmful.
  void Closing();

  void ShowBallon(std::u16string_view title, std::u16string_view message, bool err);
  void trayBtnBalloonHide();

  platform::WindowHandle handle() const { return endpoint_.handle(); }
  TTrayBtn98& trayBtn() { return *trayBtn_; }
  bool closed() const { return closed_; }
  // Where the HTTP listener listens (0: nowhere) and the local socket.
  int port() const;
  std::string PipePath() const;

 private:
  void DrainWork();
  void HandleSignal();
  void HandleWindowMessage();

  TWorkerFactory factory_;
  platform::WindowEndpoint endpoint_;
  std::unique_ptr<TTrayBtn98> trayBtn_;
  int signal_fd_ = -1;
  int wake_fd_ = -1;
  std::mutex lock_;  // guards work_ and accepting_
  std::deque<std::function<void()>> work_;
  bool accepting_ = true;
  std::atomic<bool> close_asked_{false};
  bool closed_ = false;
  bool started_ = false;
  std::thread::id main_thread_;
  // The balloon's time-out.
  bool balloon_shown_ = false;
  std::chrono::steady_clock::time_point balloon_until_;
};

// Blocks SIGTERM, SIGINT and SIGHUP for the calling thread and every thread
// it starts afterwards, so that the form's loop reads them.
void BlockCloseSignals();

// The crash-report callback: writes title, CR LF, the log copy's path, CR LF
// and the report into a new temporary file and starts zqls of the program
// folder with "-e" and that path; deletes the file when zqls can't start.
void LaunchCrashReport(std::string_view title, std::string_view report,
                       std::u16string_view logCopy);
// The same with the program named; true when it started.
bool LaunchCrashReportWith(const std::string& program, std::string_view title,
                           std::string_view report, std::u16string_view logCopy);

// The program entry in its order; the process's exit code.
int ServerMain(const TWorkerFactory& factory);

}  // namespace sorvane
