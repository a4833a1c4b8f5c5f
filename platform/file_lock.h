// Exclusive files: a file "held open without sharing" is a file held with
// flock(LOCK_EX | LOCK_NB). Used for the single-instance lock, the base lock
// and the page-cache locks.
#pragma once

#include <string>

namespace sorvane::platform {

// Holds one exclusive lock file for its lifetime. Not copyable; movable.
// Not for use by several threads at once.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;

  // Creates path when missing (mode 0600) and takes the lock without
  // waiting. True when this object now holds it; false when another open
  // file holds it or the file cannot be opened. Releases a lock held before.
  bool TryLock(const std::string& path);

  // Removes the lock file, then closes it (so that no one is left locking a
  // name that is about to vanish). Does nothing when not locked.
  void Unlock();

  // True while the lock is held.
  bool IsLocked() const { return fd_ >= 0; }

  // The open lock file, for writing a note into it; -1 when not locked.
  int fd() const { return fd_; }

  // The path of the held lock file; empty when not locked.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// "Can it be opened exclusively": true when the file does not exist or
// nobody holds its lock; false when another open file holds it or it cannot
// be opened. Creates nothing and leaves no lock behind.
bool CanOpenExclusively(const std::string& path);

}  // namespace sorvane::platform
