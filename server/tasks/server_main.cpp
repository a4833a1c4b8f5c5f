#include "server/tasks/server_main.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>
#include <utility>

#include "common/app_settings.h"
#include "common/crash_handler.h"
#include "common/file_functions.h"
#include "common/fuzzy_find.h"
#include "common/integrity_level.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/own_server.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "platform/folders.h"
#include "platform/heap_settings.h"
#include "platform/spawn.h"
#include "server/base/base_manager.h"
#include "server/base/recent_cats.h"
#include "server/tasks/cache_cleaner.h"
#include "server/tasks/listeners.h"
#include "server/tasks/long_tasks.h"
#include "server/tasks/routing.h"
#include "server/tasks/show_route.h"
#include "server/tasks/task_thread.h"

#if __has_include("server/tasks/tasks_worker.h")
#include "server/tasks/tasks_worker.h"
#define SORVANE_HAS_TASKS_WORKER 1
#endif

namespace sorvane {

namespace {

sigset_t CloseSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Runs main-thread work; what escapes goes to the application handler.
void RunGuarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    AppOnException(e);
  } catch (...) {
    AppOnException(std::runtime_error("unknown exception"));
  }
}

// "http://127.0.0.1:<port> and <socket>", either part left out when unknown.
std::string ListenPlaces(int port, const std::string& socket) {
  std::string where = port > 0 ? "http://127.0.0.1:" + std::to_string(port) : std::string();
  if (!socket.empty()) where += (where.empty() ? "" : " and ") + socket;
  return where.empty() ? std::string("nothing") : where;
}

std::u16string ServerCaption() {
  return u"Sorvane server " + VersionText();
}

}  // namespace

// --- the lock ---

std::string InstanceLockPath() {
  return OwnServerLockPath();
}

bool TakeInstanceLock(platform::FileLock& lock) {
  const std::u16string folder = GetAppDataFolder() + u"Varnholt/";
  platform::CreateFolderPath(WideToUtf8(folder));
  const std::u16string common = folder + u"Sorvane/CommonAppData/";
  platform::CreateFolderPath(WideToUtf8(common));
  SetCommonDataFolder(common);
  // A lock file left by a crash is taken over; the lock, not the file,
  // tells a running instance.
  const bool held = lock.TryLock(InstanceLockPath());
  // Clients tell their own server from others by the pid noted here.
  if (held && !WriteOwnServerPid(lock.fd())) LogTextA("!!! no pid in the instance lock");
  LogTextA(held ? "Lock = 1" : "Lock = 0");
  return held;
}

std::unique_ptr<TTaskWorker> MakeServerWorker() {
#ifdef SORVANE_HAS_TASKS_WORKER
  return std::make_unique<TTasksWorker>();
#else
  return std::make_unique<TTaskWorker>();
#endif
}

// --- the form ---

TZQSrvForm::TZQSrvForm(TWorkerFactory factory)
    : factory_(std::move(factory)),
      trayBtn_(std::make_unique<TTrayBtn98>(MakeNotifierBalloonSink(),
                                            MakeStatusNotifierArea("zqserv"))) {
  main_thread_ = std::this_thread::get_id();
  trayBtn_->SetEnabled(false);
  trayBtn_->SetCaption(u"None");
  auto hide = [this](TTrayBtn98&) { trayBtnBalloonHide(); };
  trayBtn_->OnBalloonHide = hide;
  trayBtn_->OnBalloonTimeout = hide;
  trayBtn_->OnBalloonUserClick = hide;
}

TZQSrvForm::~TZQSrvForm() {
  Closing();
  if (signal_fd_ >= 0) close(signal_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool TZQSrvForm::FormCreate() {
  const sigset_t signals = CloseSignals();
  signal_fd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (signal_fd_ < 0 || wake_fd_ < 0 || !endpoint_.Create()) {
    LogTextA("FormCreate: no window");
    return false;
  }
  RunGuarded([] { CheckBHORegistration(); });
  const TIconHandle icon = MainIconHandle();
  trayBtn_->SetIconHandle(icon);
  trayBtn_->SetSelectedHandle(icon);
  trayBtn_->SetPressedHandle(icon);
  trayBtn_->SetCaption(ServerCaption());
  // The menu says that the server runs and closes it.
  trayBtn_->SetPopupMenu(
      {{ServerCaption(), false, nullptr}, {u"&Close", true, [this] { Close(); }}});
  SetServerWnd(endpoint_.handle());
  StartAll();
  SetAppSetInt(TAppSets::kServerHwnd, static_cast<int32_t>(endpoint_.handle()));
  // The icon shows that the server runs, and closes it from its menu.
  trayBtn_->SetEnabled(true);
  return true;
}

void TZQSrvForm::StartAll() {
  LogTextA("StartAll");
  started_ = true;
  SetShowBallonHandler([this](std::u16string_view title, std::u16string_view message, bool err) {
    const std::u16string t(title), m(message);
    Synchronize([this, t, m, err] { ShowBallon(t, m, err); });
  });
  StartTasksServer(factory_ ? factory_() : MakeServerWorker());
  SetShowRoute(ShowRoute);
  if (StartWebServer()) {
    // Show addresses carry the port actually bound.
    SetShowPort(WebServerPort());
  } else {
    LogTextA("no free port: the server runs without TCP");
  }
  if (!StartPipeServer()) LogTextA("no local socket");
}

void TZQSrvForm::StopAll() {
  LogTextA("StopAll");
  StopPipeServer();
  StopWebServer();
  StopTasksServer();
  SetShowBallonHandler(nullptr);
}

void TZQSrvForm::Closing() {
  if (closed_) return;
  closed_ = true;
  if (!started_) return;
  // Nobody runs the blocking tasks once the task thread is gone.
  BlockingTasks().StopTasks(std::chrono::milliseconds(200), [] {
    auto server = TasksServer();
    return server && !server->IsStopped();
  });
  RunInternalTask(iiZQClosing);
  StopAll();
}

void TZQSrvForm::Run() {
  while (!close_asked_) {
    pollfd fds[4] = {{signal_fd_, POLLIN, 0},
                     {endpoint_.fd(), POLLIN, 0},
                     {wake_fd_, POLLIN, 0},
                     {trayBtn_->AreaFd(), trayBtn_->AreaEvents(), 0}};
    int timeout = trayBtn_->AreaTimeout();
    if (balloon_shown_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          balloon_until_ - std::chrono::steady_clock::now());
      const int balloon = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      timeout = timeout < 0 ? balloon : std::min(timeout, balloon);
    }
    const int ready = poll(fds, 4, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (balloon_shown_ && std::chrono::steady_clock::now() >= balloon_until_) {
      balloon_shown_ = false;
      trayBtn_->HandleTrayMessage(kTrayBalloonTimeout);
    }
    // The area's connection also has work of its own when nothing arrived.
    RunGuarded([this] { trayBtn_->ProcessArea(); });
    if (fds[0].revents & POLLIN) HandleSignal();
    if (fds[1].revents & POLLIN) HandleWindowMessage();
    if (fds[2].revents & POLLIN) {
      uint64_t count = 0;
      if (read(wake_fd_, &count, sizeof(count)) < 0) {
        // Nothing to read: another wake-up took it.
      }
      DrainWork();
    }
  }
  // Connection threads waiting for the main thread must not hold up the
  // stop of the listeners.
  {
    std::lock_guard<std::mutex> guard(lock_);
    accepting_ = false;
  }
  DrainWork();
  Closing();
}

void TZQSrvForm::Close() {
  close_asked_ = true;
  const uint64_t one = 1;
  if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof(one)) < 0) {
    // The counter is full: the loop wakes anyway.
  }
}

void TZQSrvForm::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!accepting_) return;
    work_.push_back(std::move(work));
  }
  const uint64_t one = 1;
  if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof(one)) < 0) {
    // The counter is full: the loop wakes anyway.
  }
}

bool TZQSrvForm::Synchronize(std::function<void()> work) {
  if (std::this_thread::get_id() == main_thread_) {
    RunGuarded(work);
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!accepting_) return false;
    work_.push_back([work = std::move(work), done] {
      RunGuarded(work);
      done->set_value();
    });
  }
  const uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof(one)) < 0) {
    // The counter is full: the loop wakes anyway.
  }
  try {
    finished.get();
  } catch (const std::future_error&) {
    return false;
  }
  return true;
}

void TZQSrvForm::DrainWork() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (work_.empty()) return;
      work = std::move(work_.front());
      work_.pop_front();
    }
    RunGuarded(work);
  }
}

void TZQSrvForm::HandleSignal() {
  signalfd_siginfo info{};
  while (read(signal_fd_, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
    // SIGHUP stands for the end of the session, SIGTERM and SIGINT for a
    // close: all of them close the server.
    LogTextA(std::string("signal ") + std::to_string(info.ssi_signo));
    close_asked_ = true;
  }
}

void TZQSrvForm::HandleWindowMessage() {
  platform::WindowMessage message;
  while (endpoint_.Receive(&message, 0)) {
    if (message.message == CloseAllMessage()) close_asked_ = true;
  }
}

void TZQSrvForm::ShowBallon(std::u16string_view title, std::u16string_view message, bool err) {
  trayBtn_->SetEnabled(true);
  trayBtn_->ShowBalloonHint(title, message, err ? bitWarning : bitInfo, 3);
  balloon_shown_ = true;
  balloon_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
}

// The icon stays: it shows that the server runs.
void TZQSrvForm::trayBtnBalloonHide() {
  trayBtn_->HideBalloonHint();
}

int TZQSrvForm::port() const {
  return WebServerPort();
}

std::string TZQSrvForm::PipePath() const {
  return PipeSocketPath();
}

// --- start and crash report ---

void BlockCloseSignals() {
  // A disposition of "ignore" inherited from the parent would drop them.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
  const sigset_t signals = CloseSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool LaunchCrashReportWith(const std::string& program, std::string_view title,
                           std::string_view report, std::u16string_view logCopy) {
  const std::u16string path = MakeTempFileName();
  if (path.empty()) return false;
  const std::string file = WideToUtf8(path);
  const int fd = open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    ForceDeleteFile(path);
    return false;
  }
  std::string text(title);
  text += "\r\n" + WideToUtf8(logCopy) + "\r\n";
  text += report;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
  if (platform::StartProgram(program, {"-e", file}) < 0) {
    ForceDeleteFile(path);
    return false;
  }
  return true;
}

void LaunchCrashReport(std::string_view title, std::string_view report,
                       std::u16string_view logCopy) {
  LaunchCrashReportWith(platform::ProgramFolder() + "/zqls", title, report, logCopy);
}

int ServerMain(const TWorkerFactory& factory) {
  // Before any thread exists, so that every thread leaves them to the form.
  BlockCloseSignals();
  platform::KeepFreedMemory();
  LogTextA("zqserver - start");
  platform::FileLock lock;
  if (!TakeInstanceLock(lock)) {
    // Whoever started this one learns where to reach the one that runs.
    const int port = GetAppSetInt(TAppSets::kServerPort);
    std::fprintf(stderr, "zqserv: another zqserv is running, listening on %s\n",
                 ListenPlaces(port, PipeSocketPath()).c_str());
    LogTextA("zqserver - finish");
    return 1;
  }
  if (GetAppSetBool(TAppSets::kLogOn)) StartLog();
  StartDustMan(true);
  RunGuarded([] { SetLanguage(LoadLanguage()); });
  // The server shows no window: the desktop asks the crash question, also
  // for a fatal signal, whose handler starts the mailer itself.
  SetCrashQuestion(AskDesktopQuestion);
  SetFatalSignalMailer(platform::ProgramFolder() + "/zqls");
  if (CrashHandlerWanted()) InstallCrashHandler();
  SetReportCallback(LaunchCrashReport);
  {
    TZQSrvForm form(factory);
    if (form.FormCreate()) {
      // Always, also into a pipe or a log file: scripts and service managers
      // read where the server listens from it.
      std::printf("zqserv: listening on %s, base %s\n",
                  ListenPlaces(form.port(), form.PipePath()).c_str(),
                  WideToUtf8(TBaseManager::GetBaseFolder()).c_str());
      std::fflush(stdout);
      form.Run();
    }
  }
  WaitForDustMan(std::chrono::seconds(5));
  lock.Unlock();
  LogTextA("zqserver - finish");
  return 0;
}

}  // namespace sorvane
