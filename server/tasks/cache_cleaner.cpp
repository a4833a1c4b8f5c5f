#include "server/tasks/cache_cleaner.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/integrity_level.h"
#include "common/logger.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "platform/file_lock.h"
#include "platform/folders.h"

namespace sorvane {

namespace {

// At most one light cleaning in this many milliseconds.
constexpr int64_t kLightCleaningGapMs = 60000;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool DefaultRegistrar(const std::u16string& path) {
  return RegisterBrowserLibrary(path);
}

// The cleaner's state, shared by the starters and the thread.
struct TCleanerState {
  std::mutex lock;
  std::condition_variable idle;
  bool running = false;
  bool started = false;    // a cleaning was started before
  int64_t last_start = 0;  // its start, on the clock below
  std::function<int64_t()> clock = SteadyMs;
  std::function<bool(const std::u16string&)> registrar = DefaultRegistrar;
};

// Never destroyed: a cleaner thread may still run while the process ends.
template <class T>
union TNeverDestroyed {
  TNeverDestroyed() : value() {}
  ~TNeverDestroyed() {}
  T value;
};

TCleanerState& State() {
  static TNeverDestroyed<TCleanerState> state;
  return state.value;
}

std::u16string WithSlash(std::u16string_view path) {
  std::u16string out(path);
  if (out.empty() || out.back() != u'/') out += u'/';
  return out;
}

// The real subfolders of a folder (symbolic links are never followed).
std::vector<std::u16string> SubFolders(const std::u16string& folder) {
  std::vector<std::u16string> names;
  TFileIter iter(folder + u"*.*");
  if (!iter.IsValid()) return names;
  do {
    const std::u16string& name = iter.fdata().cFileName;
    if (name == u"." || name == u"..") continue;
    if (iter.IsDirectory() && !iter.IsSymLink()) names.push_back(name);
  } while (iter.FindNextFile());
  return names;
}

// True when a live process holds any lock file in the folder tree.
bool AnyLockHeld(const std::u16string& folder) {
  TFileIter iter(folder + u"*.*");
  if (!iter.IsValid()) return false;
  do {
    const std::u16string& name = iter.fdata().cFileName;
    if (name == u"." || name == u"..") continue;
    if (iter.IsSymLink()) continue;
    std::u16string path = folder + name;
    if (iter.IsDirectory()) {
      if (AnyLockHeld(path + u"/")) return true;
    } else if (!platform::CanOpenExclusively(WideToUtf8(path))) {
      return true;
    }
  } while (iter.FindNextFile());
  return false;
}

void LowerThreadPriority() {
  // Niceness is per thread on Linux; SCHED_IDLE goes further still.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

void RunCleaner(bool full) {
  LowerThreadPriority();
  try {
    TDustMan(full).Execute();
  } catch (const std::exception& error) {
    LogException(error, "DustMan");
  } catch (...) {
    LogException("DustMan");
  }
  TCleanerState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.running = false;
  state.idle.notify_all();
}

}  // namespace

bool StartDustMan(bool full) {
  LogText(u"DustMan+");
  TCleanerState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.running) return false;
  try {
    int64_t now = state.clock();
    // The whole time since the last start counts, however long ago it was.
    if (!full && state.started && now - state.last_start <= kLightCleaningGapMs) return false;
    LogText(u"DustMan1");
    state.running = true;
    state.started = true;
    state.last_start = now;
    std::thread(RunCleaner, full).detach();
    return true;
  } catch (const std::exception& error) {
    state.running = false;
    LogException(error, "StartDustMan");
  }
  return false;
}

bool WaitForDustMan(std::chrono::milliseconds timeout) {
  TCleanerState& state = State();
  std::unique_lock<std::mutex> guard(state.lock);
  return state.idle.wait_for(guard, timeout, [&state] { return !state.running; });
}

void TDustMan::Execute() {
  if (full) RepairBrowserRegistration();
  CleanPerProcessCaches(CacheRootFolder(crPerProcessCache));
  CleanSharedCaches(CacheRootFolder(crSharedCache));
}

void CleanPerProcessCaches(const std::u16string& root) {
  std::u16string folder_root = WithSlash(root);
  for (const std::u16string& name : SubFolders(folder_root)) {
    std::u16string folder = folder_root + name + u"/";
    // A live process holds lock files in "Locks/"; a folder in use that
    // can't be removed now is tried again at the next run.
    if (!AnyLockHeld(folder + u"Locks/")) DeleteFolderTree(folder);
  }
}

void CleanSharedCaches(const std::u16string& root) {
  std::u16string folder_root = WithSlash(root);
  for (const std::u16string& name : SubFolders(folder_root)) {
    std::u16string folder = folder_root + name + u"/";
    platform::FileLock lock;
    // Held while the folder goes, so that no process takes it up meanwhile.
    if (lock.TryLock(WideToUtf8(folder + u"app.loc"))) DeleteFolderTree(folder);
  }
}

bool IsSideBarRegistered() {
  std::u16string key = std::u16string(u"CLSID\\") + kSideBarClassId;
  TRegKey class_key;
  if (!RegOpenKeyStr(HKEY_CLASSES_ROOT, key, false, class_key)) return false;
  RegCloseKeyHandle(class_key);
  TRegKey server_key;
  if (!RegOpenKeyStr(HKEY_CLASSES_ROOT, key + u"\\InProcServer32", false, server_key)) {
    return false;
  }
  std::u16string library = TrimQuotes(RegGetStr(server_key, u"", u""));
  RegCloseKeyHandle(server_key);
  return !library.empty() && IsExistingFile(library);
}

bool RegisterBrowserLibrary(const std::u16string& path) {
  void* library = dlopen(WideToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  using TRegisterServer = int32_t (*)();
  auto entry = reinterpret_cast<TRegisterServer>(dlsym(library, "DllRegisterServer"));
  if (entry != nullptr) entry();
  dlclose(library);
  return entry != nullptr;
}

void RepairBrowserRegistration() {
  try {
    if (IsSideBarRegistered()) return;
    std::u16string library = WithSlash(Utf8ToWide(platform::ProgramFolder())) + kBrowserLibraryName;
    std::function<bool(const std::u16string&)> registrar;
    {
      TCleanerState& state = State();
      std::lock_guard<std::mutex> guard(state.lock);
      registrar = state.registrar;
    }
    registrar(library);
  } catch (...) {
    // A registration that fails leaves things as they were; nothing to report.
  }
}

void SetDustManClock(std::function<int64_t()> clock) {
  TCleanerState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.clock = clock ? std::move(clock) : std::function<int64_t()>(SteadyMs);
  state.started = false;
  state.last_start = 0;
}

void SetBrowserRegistrar(std::function<bool(const std::u16string& path)> registrar) {
  TCleanerState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.registrar = registrar ? std::move(registrar)
                              : std::function<bool(const std::u16string&)>(DefaultRegistrar);
}

}  // namespace sorvane
