/*
 * Deletes old or abandoned cache files and drops old list items, as jobs chosen by the flags of a
 * TDustMan. StartDustMan picks the flags and gives each cleaner a detached thread; the timer calls
 * it again later. A shared counter rises before a thread starts and falls when its work ends,
 * which lets WaitForCleaners wait for threads that cannot be joined. Whole folders are removed by
 * whether a lock file is held, single entries by the time of their last write.
 */
#include "client/protocol/cache_cleaner.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <shared_mutex>
#include <vector>

#include "client/protocol/page_cache.h"
#include "client/protocol/range_video.h"
#include "common/date_helpers.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/string_functions.h"
#include "platform/file_lock.h"

namespace sorvane::protocol {

namespace {

constexpr std::chrono::milliseconds kTimerInterval{1800000};

std::u16string WithSlash(std::u16string_view path) {
  std::u16string out(path);
  if (out.empty() || out.back() != u'/') out += u'/';
  return out;
}

struct TEntry {
  std::u16string name;
  bool folder = false;
  double written = 0;
};

std::vector<TEntry> Entries(const std::u16string& folder) {
  std::vector<TEntry> out;
  TFileIter iter(folder + u"*.*");
  if (!iter.IsValid()) return out;
  do {
    const std::u16string& name = iter.fdata().cFileName;
    if (name == u"." || name == u"..") continue;
    TEntry entry;
    entry.name = name;
    // A link to a folder counts as a file, so the recursive walks do not follow it to another
    // place.
    entry.folder = iter.IsDirectory() && !iter.IsSymLink();
    // 100-ns intervals since 1601 UTC, to a local TDateTime.
    uint64_t ft = iter.fdata().ftLastWriteTime.Value();
    // 11644473600 seconds lie between 1601 and 1970, and 25569 is the TDateTime day of 1970-01-01.
    // Noon UTC on that day, one hour east, gives 25569 + 0.5 + 1/24.
    double unix_seconds = static_cast<double>(ft) / 1e7 - 11644473600.0;
    time_t t = static_cast<time_t>(unix_seconds);
    struct tm local {};
    localtime_r(&t, &local);
    entry.written = unix_seconds / 86400.0 + 25569.0 + local.tm_gmtoff / 86400.0;
    out.push_back(entry);
  } while (iter.FindNextFile());
  return out;
}

void LowerPriority() {
  // On Linux a thread id limits the nice value to this thread. Failure of either call is ignored,
  // as the cleaner can work at normal priority too.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

struct TRunning {
  std::mutex lock;
  std::condition_variable idle;
  int count = 0;
};

TRunning& Running() {
  // Never freed, so that a detached thread still ending during process exit finds the mutex and
  // the counter alive.
  static TRunning* running = new TRunning;
  return *running;
}

void CleanerEnded() {
  std::lock_guard<std::mutex> guard(Running().lock);
  if (--Running().count == 0) Running().idle.notify_all();
}

void RunDetached(TDustMan man) {
  {
    // Counted before the thread exists; otherwise a wait beginning right after the start could see
    // zero while the thread is still coming up.
    std::lock_guard<std::mutex> guard(Running().lock);
    ++Running().count;
  }
  try {
    std::thread([man]() mutable {
      LowerPriority();
      try {
        man.Execute();
      } catch (...) {
        // Every delete is best effort.
      }
      CleanerEnded();
    }).detach();
  } catch (...) {
    CleanerEnded();  // no thread: nothing runs
    throw;
  }
}

bool AnyLockHeld(const std::u16string& folder) {
  // A tree in which no file is found counts as not held, so CleanLockFolders removes a folder
  // whose Locks/ is empty.
  for (const TEntry& entry : Entries(folder)) {
    std::u16string path = folder + entry.name;
    if (entry.folder ? AnyLockHeld(path + u"/") : !platform::CanOpenExclusively(WideToUtf8(path)))
      return true;
  }
  return false;
}

}  // namespace

bool WaitForCleaners(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(Running().lock);
  return Running().idle.wait_for(guard, wait, [] { return Running().count == 0; });
}

int64_t AgeInHours(double reference, double now) {
  double diff = now - reference;
  if (diff < 0) return 0;
  double days = std::floor(diff);
  // The small addend keeps a whole hour from being floored away by binary fractions: 25 hours are
  // 1.041666... days, and the fraction times 24 can come out just under 1. The result is 1 * 24 +
  // 1 = 25.
  int64_t hours = static_cast<int64_t>(std::floor((diff - days) * 24.0 + 1e-9));
  return static_cast<int64_t>(days) * 24 + hours;
}

void WeedFolder(const std::u16string& folder_in, double now) {
  std::u16string folder = WithSlash(folder_in);
  for (const TEntry& entry : Entries(folder)) {
    std::u16string path = folder + entry.name;
    if (entry.folder) {
      WeedFolder(path, now);
    } else if (AgeInHours(entry.written, now) >= kOldAgeHours) {
      // A file held by a live writer is its own; deleting the name is safe
      // for it, and the rename of a new entry takes the place again.
      ForceDeleteFile(path);
    }
  }
  RemoveEmptyFolder(folder);
}

void CleanOwnParent(const std::u16string& parent_in) {
  std::u16string parent = WithSlash(parent_in);
  for (const TEntry& entry : Entries(parent)) {
    if (!entry.folder || entry.name == u"Locks") continue;
    std::u16string folder = parent + entry.name + u"/";
    platform::FileLock lock;
    // A held lock means that the process lives, so its folder is left alone.
    if (!lock.TryLock(WideToUtf8(folder + u"app.lock"))) continue;
    DeleteFolderTree(folder + u"Short/");
    // Long/ goes only when empty: its entries outlast their process until WeedFolder finds them
    // old.
    RemoveEmptyFolder(folder + u"Long/");
    lock.Unlock();
    RemoveEmptyFolder(folder);
  }
  RemoveEmptyFolder(parent);
}

void CleanLockFolders(const std::u16string& root_in) {
  std::u16string root = WithSlash(root_in);
  for (const TEntry& entry : Entries(root)) {
    if (!entry.folder) continue;
    std::u16string folder = root + entry.name + u"/";
    if (!AnyLockHeld(folder + u"Locks/")) DeleteFolderTree(folder);
  }
}

void CleanStaleAppFolders(const std::u16string& root_in) {
  std::u16string root = WithSlash(root_in);
  for (const TEntry& entry : Entries(root)) {
    if (!entry.folder) continue;
    std::u16string folder = root + entry.name + u"/";
    platform::FileLock lock;
    if (lock.TryLock(WideToUtf8(folder + u"app.loc"))) DeleteFolderTree(folder);
  }
}

void WeedURLLists(double now) {
  // One exclusive lock covers the sweep of both lists. erase returns the next item, which is why
  // the loops have no step of their own.
  std::unique_lock<std::shared_mutex> guard(URLListsLock());
  auto& urls = URLList();
  for (auto it = urls.begin(); it != urls.end();) {
    it = AgeInHours(it->second.date, now) >= kOldAgeHours ? urls.erase(it) : std::next(it);
  }
  auto& videos = RangeVideoList();
  for (auto it = videos.begin(); it != videos.end();) {
    it = AgeInHours(it->second.date, now) >= kOldAgeHours ? videos.erase(it) : std::next(it);
  }
}

void TDustMan::Execute() {
  ntime = NowDateTime();
  TCacheFolders folders = CacheFolders();
  if (ClearNewCache) CleanLockFolders(AppCacheRoot(2));
  if (ClearOldCache) CleanStaleAppFolders(AppCacheRoot(1));
  if (ClearOwnCache && folders.mode == 2) CleanOwnParent(folders.parent);
  if (WeedCacheLong) {
    if (folders.mode == 2) {
      // Each process folder has its own Long/ store, and those of ended processes are weeded too.
      // The parent path is used as it stands and must end in a slash.
      for (const TEntry& entry : Entries(folders.parent)) {
        if (entry.folder && entry.name != u"Locks") {
          WeedFolder(folders.parent + entry.name + u"/Long/", NowDateTime());
        }
      }
    } else if (!folders.long_store.empty()) {
      WeedFolder(folders.long_store, ntime);
    }
  }
  if (WeedCacheShort && !folders.short_store.empty()) WeedFolder(folders.short_store, ntime);
  if (ClearUrls) WeedURLLists(ntime);
}

TDustMan DustManJobs(int mode, int kind) {
  // ClearUrls is not set here; StartDustMan gives that job to a second cleaner.
  TDustMan man;
  if (mode == 2) {
    if (kind == 0) {
      man.ClearOldCache = man.ClearNewCache = man.WeedCacheLong = true;
    } else {
      man.ClearNewCache = man.WeedCacheLong = man.WeedCacheShort = man.ClearOwnCache = true;
    }
  } else {
    man.ClearOldCache = true;
    if (kind != 0) man.WeedCacheLong = man.WeedCacheShort = true;
  }
  return man;
}

void StartDustMan(int kind) {
  try {
    RunDetached(DustManJobs(CacheFolders().mode, kind));
    if (kind != 0) {
      TDustMan urls;
      urls.ClearUrls = true;
      RunDetached(urls);
    }
  } catch (...) {
    // A cleaner that cannot start runs at the next tick.
  }
}

TCleanerTimer::TCleanerTimer() : start_(NowDateTime()) {
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> guard(lock_);
    // A false result is a timeout and means a tick; true means that stop_ was set and ends the
    // loop. The mutex is released during Work so that the destructor can set stop_ meanwhile,
    // though its join still waits for Work to return.
    while (!wake_.wait_for(guard, kTimerInterval, [this] { return stop_; })) {
      guard.unlock();
      try {
        Work();
      } catch (...) {
      }
      guard.lock();
    }
  });
}

TCleanerTimer::~TCleanerTimer() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TCleanerTimer::Work() {
  // start_ is never moved forward, so after 25 hours every further tick starts cleaners again.
  if (AgeInHours(start_, NowDateTime()) >= kOldAgeHours) StartDustMan(1);
}

}  // namespace sorvane::protocol
