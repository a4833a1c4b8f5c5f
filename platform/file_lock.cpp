#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sorvane::platform {
namespace {

int LockFd(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

// True when fd is still the file that path names. A holder removes the
// file before closing it, so a lock taken on an already removed file means
// nothing: the caller must open the name again.
bool IsSameFile(int fd, const std::string& path) {
  struct stat by_fd, by_name;
  return fstat(fd, &by_fd) == 0 && stat(path.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

}  // namespace

FileLock::~FileLock() {
  Unlock();
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
  other.path_.clear();
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.path_.clear();
  }
  return *this;
}

bool FileLock::TryLock(const std::string& path) {
  Unlock();
  if (path.empty()) return false;
  // A few rounds: each lost race with a holder that removed the file
  // just now sends us back to open the new file.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (LockFd(fd) != 0) {
      close(fd);
      return false;
    }
    if (IsSameFile(fd, path)) {
      fd_ = fd;
      path_ = path;
      return true;
    }
    close(fd);
  }
  return false;
}

void FileLock::Unlock() {
  if (fd_ < 0) return;
  // Removed while still locked: anyone who opens the name later gets a new
  // file, and anyone who opened the old one sees IsSameFile fail.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  path_.clear();
}

bool CanOpenExclusively(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  bool free = LockFd(fd) == 0;
  // Closing the descriptor drops the probe's lock.
  close(fd);
  return free;
}

}  // namespace sorvane::platform
