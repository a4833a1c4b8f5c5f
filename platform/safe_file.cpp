#include "platform/safe_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_faults.h"

namespace sorvane::platform {
namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One folder sync handed to the folder syncer, living on the stack of the
// thread that waits for it.
struct TFolderSync {
  std::string folder;
  bool done = false;
  bool ok = false;
};

// A thread that syncs folders while the caller syncs a file in them, made at
// its first use and kept: a thread made for every save costs more than a
// folder sync when the machine is busy.
class TFolderSyncer {
 public:
  static TFolderSyncer& Get() {
    static TFolderSyncer syncer;
    return syncer;
  }
  ~TFolderSyncer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // False when the syncer can't take it (a child made by fork has no thread);
  // the caller syncs the folder itself then.
  bool Start(TFolderSync& sync) {
    if (getpid() != owner_) return false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&sync);
    }
    wake_.notify_one();
    return true;
  }
  bool Wait(TFolderSync& sync) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return sync.done; });
    return sync.ok;
  }

 private:
  TFolderSyncer() : owner_(getpid()), thread_([this] { Loop(); }) {}
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      TFolderSync* sync = queue_.front();
      queue_.pop_front();
      lock.unlock();
      const bool ok = FsyncFolder(sync->folder);
      lock.lock();
      sync->ok = ok;
      sync->done = true;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<TFolderSync*> queue_;
  bool stop_ = false;
  const pid_t owner_;
  std::thread thread_;
};

}  // namespace

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = SysWrite(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool FsyncFile(int fd) {
  while (SysFsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool FsyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = FsyncFile(fd);
  close(fd);
  return ok;
}

bool SaveFileSafely(const std::string& path, const std::function<bool(int fd)>& write,
                    unsigned mode) {
  if (path.empty() || path.back() == '/') return false;
  const std::string folder = FolderOf(path);
  // The temporary file lives in the target's folder: rename is atomic only
  // within one file system, and a name in another folder could be on
  // another one.
  // The name is shortened so that "." + name + ".XXXXXX" stays within the
  // 255-byte limit of a file name (cut at a UTF-8 character start).
  std::string name = NameOf(path);
  constexpr size_t kMaxStem = 255 - 8;
  if (name.size() > kMaxStem) {
    size_t cut = kMaxStem;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  std::string temp = folder + "/." + name + ".XXXXXX";
  std::vector<char> buffer(temp.begin(), temp.end());
  buffer.push_back('\0');
  int fd = SysMakeTemp(buffer.data());
  if (fd < 0) return false;
  temp = buffer.data();

  // An existing file keeps its permissions; mkstemp makes 0600.
  struct stat old_info;
  mode_t wanted = stat(path.c_str(), &old_info) == 0 ? (old_info.st_mode & 07777) : mode;
  bool ok = fchmod(fd, wanted) == 0 && write(fd);
  // The data must be on the disk before the name points at it; otherwise a
  // crash after the rename can leave the new name on an empty file.
  ok = ok && FsyncFile(fd);
  ok = (close(fd) == 0) && ok;
  // rename replaces the old file in one step: a reader sees the old or the
  // new content, never a mixture.
  if (!ok || SysRename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself is an entry of the folder; until the folder is
  // synced a power cut may bring the old name (or none) back.
  return FsyncFolder(folder);
}

bool CreateFileDurably(const std::string& path, const std::function<bool(int fd)>& write,
                       unsigned mode) {
  int fd = SysOpen(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd);
  if (ok) {
    // The data and the new name (an entry of the folder) go to the disk at
    // once: both must be there before the call returns, in either order, as
    // nothing names the file before that.
    TFolderSync folder{FolderOf(path)};
    TFolderSyncer& syncer = TFolderSyncer::Get();
    const bool started = syncer.Start(folder);
    ok = FsyncFile(fd);
    const bool folder_ok = started ? syncer.Wait(folder) : FsyncFolder(folder.folder);
    ok = ok && folder_ok;
  }
  ok = (close(fd) == 0) && ok;
  if (!ok) unlink(path.c_str());
  return ok;
}

bool AppendFileDurably(const std::string& path, int64_t expected_size, std::string_view data) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == expected_size;
  if (ok) {
    ok = WriteAll(fd, data) && FsyncFile(fd);
    // A short write (a full disk) would leave a cut-off record behind.
    if (!ok && SysTruncate(fd, static_cast<off_t>(expected_size)) == 0) FsyncFile(fd);
  }
  ok = (close(fd) == 0) && ok;
  return ok;
}

bool SaveFileSafely(const std::string& path, std::string_view data, unsigned mode) {
  return SaveFileSafely(
      path, [data](int fd) { return WriteAll(fd, data); }, mode);
}

}  // namespace sorvane::platform
