// The layer's own cleaner of the page cache: removes folders of processes
// that ended, entries at least 25 whole hours old, and old items of the
// in-memory lists. Runs on idle-priority threads: once when the layer starts
// and, through a 30-minute timer, again once 25 hours have passed. The
// server's cleaner walks the same roots by the same lock-file rules.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace sorvane::protocol {

// An age in whole hours of at least this is old.
inline constexpr int kOldAgeHours = 25;

// Whole hours between a reference time and now (both TDateTime, local).
int64_t AgeInHours(double reference, double now);

class TDustMan {
 public:
  void Execute();

  double ntime = 0;
  bool ClearOldCache = false;
  bool ClearNewCache = false;
  bool ClearOwnCache = false;
  bool WeedCacheLong = false;
  bool WeedCacheShort = false;
  bool ClearUrls = false;
};

// The jobs of a cleaner started at layer start (kind 0) or by the timer
// (kind 1) in the process's mode.
TDustMan DustManJobs(int mode, int kind);
// Starts the cleaner(s) of a kind on their own threads.
void StartDustMan(int kind);

// Waits until no cleaner thread runs (the layer's code must outlive them);
// false when one still runs after the wait.
bool WaitForCleaners(std::chrono::milliseconds wait);

// Weeds a folder tree: old files go, then the folder itself when empty.
void WeedFolder(const std::u16string& folder, double now);
// Mode 2: the folders of processes under parent whose "app.lock" nobody
// holds lose their Short/ store, an empty Long/ store and their lock file.
void CleanOwnParent(const std::u16string& parent);
// Removes per-process cache folders whose lock files nobody holds (mode 2
// root) and shared-cache folders whose "app.loc" nobody holds (mode 1 root).
void CleanLockFolders(const std::u16string& root);
void CleanStaleAppFolders(const std::u16string& root);
// Drops list items older than the age rule.
void WeedURLLists(double now);

// The layer's 30-minute timer; its tick starts a cleaner pair once 25 hours
// have passed since the layer started.
class TCleanerTimer {
 public:
  TCleanerTimer();
  ~TCleanerTimer();
  TCleanerTimer(const TCleanerTimer&) = delete;
  TCleanerTimer& operator=(const TCleanerTimer&) = delete;
  void Work();

 private:
  double start_ = 0;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace sorvane::protocol
