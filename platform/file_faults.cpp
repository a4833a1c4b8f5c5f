/*
 * Wraps the system calls that change files, so that a plan can count them, make one fail, or
 * imitate a power cut. Without an active plan each wrapper goes straight to the system call; with
 * one, the call runs under the plan's mutex, is numbered if its path falls under the plan's
 * folder, and may be refused. For a cut, the plan records file contents and name changes before
 * they are durable, and fsync marks them durable. The cut then puts files back to their last
 * synced contents and undoes the names still unsynced.
 */
#include "platform/file_faults.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvane::platform {
namespace {

// Identifies a file by device and inode, so it is recognised under any name and after a rename.
// The ordering serves the map of tracked files, the equality the folder checks in Fsync.
struct TFileKey {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const TFileKey& other) const {
    return dev != other.dev ? dev < other.dev : ino < other.ino;
  }
  bool operator==(const TFileKey& other) const = default;
};

std::optional<TFileKey> KeyOfFd(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return TFileKey{st.st_dev, st.st_ino};
}

std::optional<TFileKey> KeyOfPath(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileKey{st.st_dev, st.st_ino};
}

// Gives "/a" for "/a/b", "/" for "/a" and "." for a bare name, so the result can always be passed
// to stat.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string PathOfFd(int fd) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink does not end the text with a null, so the length it returns is used. A failure gives
  // an empty path, which Counts accepts only when the plan has no folder.
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Joins the text only; dots and symbolic links are not resolved, so Counts compares the path as
// the caller wrote it.
std::string AbsolutePath(const char* path) {
  if (path[0] == '/') return path;
  char buffer[4096];
  if (!getcwd(buffer, sizeof buffer)) return path;
  return std::string(buffer) + "/" + path;
}

// Reads by explicit offset, so the descriptor's own position does not move. An interrupted read is
// repeated; another error ends the content at what was read.
std::string ReadWhole(int fd) {
  std::string content;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return content;
    content.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// Writes from offset 0 and does not shorten the file, so callers hand it an empty one.
void WriteWhole(int fd, std::string_view data) {
  for (off_t at = 0; !data.empty();) {
    const ssize_t n = pwrite(fd, data.data(), data.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
}

// A file written since the plan started: an descriptor of its own that
// reaches it whatever happens to its names, and its content at its last
// fsync (or when the plan first saw it written, which a finished earlier
// run left durable).
struct TTrackedFile {
  int fd = -1;
  std::string synced;
  timespec synced_time{};  // its modification time then, which a cut brings back too
};

timespec ModifiedTime(int fd) {
  struct stat st;
  // When the time cannot be read, UTIME_OMIT stands in for it; futimens then leaves the file's
  // time as it is.
  return fstat(fd, &st) == 0 ? st.st_mtim : timespec{0, UTIME_OMIT};
}

void SetModifiedTime(int fd, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  futimens(fd, times);
}

// A name the plan saw made: a created file (from empty) or a rename, with
// the file the rename replaced. Durable once both folders were fsynced.
struct TNameChange {
  std::string from;  // empty for a created file or folder
  std::string to;
  bool folder = false;  // a created folder: undone with what is in it
  TFileKey from_folder, to_folder;
  // Both must be true before the change is dropped as durable. A creation has no old name to lose,
  // so it starts with from_synced set.
  bool from_synced = false, to_synced = false;
  bool replaced = false;
  std::string replaced_content;
  mode_t replaced_mode = 0600;
  timespec replaced_time{0, UTIME_OMIT};
};

class TPlanState {
 public:
  explicit TPlanState(const TFaultPlan& plan) : plan_(plan) {
    // Counts expects a slash right after the prefix, so "/tmp/x//" is cut to "/tmp/x"; a lone "/"
    // is kept.
    while (!plan_.under.empty() && plan_.under.size() > 1 && plan_.under.back() == '/') {
      plan_.under.pop_back();
    }
  }
  // Plans that were started are held by Plans() and not destroyed, so this runs for one whose log
  // could not be opened.
  ~TPlanState() {
    for (auto& [key, file] : files_) close(file.fd);
    if (log_ >= 0) close(log_);
  }
  bool OpenLog() {
    if (plan_.log.empty()) return true;
    log_ = open(plan_.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return log_ >= 0;
  }
  int64_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

  // Takes the mutex, so the cut falls between two calls and not inside one. It does nothing for
  // other kinds of plan or after a first cut.
  void CutNow() {
    std::lock_guard lock(mutex_);
    if (plan_.kind == TFaultPlan::TKind::kCut && !cut_) CutAndStop(count_);
  }

  int Open(const char* path, int flags, unsigned mode) {
    const bool changes = (flags & (O_CREAT | O_TRUNC)) != 0;
    std::unique_lock lock(mutex_);
    const std::string full = AbsolutePath(path);
    // Opens that neither create nor truncate are not counted and still work after a cut, so the
    // program can read what the cut left.
    if (!changes || !Counts(full)) return open(path, flags, mode);
    if (!Step("open", full)) return -1;
    // Must be looked up before the real open, after which a new file could not be told from an old
    // one.
    const std::optional<TFileKey> old = KeyOfPath(full);
    if (old && (flags & O_TRUNC)) {
      // The old content is what a cut brings back.
      const int old_fd = open(path, O_RDONLY | O_CLOEXEC);
      if (old_fd >= 0) {
        Track(old_fd);
        close(old_fd);
      }
    }
    const int fd = open(path, flags, mode);
    if (fd >= 0 && !old) Created(fd, full);
    return fd;
  }

  int MakeTemp(char* pattern) {
    std::unique_lock lock(mutex_);
    const std::string full = AbsolutePath(pattern);
    if (!Counts(full)) return mkostemp(pattern, O_CLOEXEC);
    if (!Step("create", full)) return -1;
    const int fd = mkostemp(pattern, O_CLOEXEC);
    // The path is built again because mkostemp has written the real name into the pattern; the log
    // line above still shows the pattern.
    if (fd >= 0) Created(fd, AbsolutePath(pattern));
    return fd;
  }

  ssize_t Write(int fd, const void* data, size_t size, const off_t* at) {
    std::unique_lock lock(mutex_);
    const std::string path = PathOfFd(fd);
    if (Counts(path)) {
      if (!Step("write", path)) return -1;
      // Must come before the write, while the file still holds its durable content.
      Track(fd);
    }
    return at ? pwrite(fd, data, size, *at) : write(fd, data, size);
  }

  int Truncate(int fd, off_t size) {
    std::unique_lock lock(mutex_);
    const std::string path = PathOfFd(fd);
    if (Counts(path)) {
      if (!Step("truncate", path)) return -1;
      Track(fd);
    }
    return ftruncate(fd, size);
  }

  int Fsync(int fd) {
    std::unique_lock lock(mutex_);
    const std::string path = PathOfFd(fd);
    if (!Counts(path)) return fsync(fd);
    if (!Step("fsync", path)) return -1;
    // The real fsync goes first: if it fails, nothing is marked durable.
    const int result = fsync(fd);
    if (result != 0) return result;
    struct stat st;
    if (fstat(fd, &st) != 0) return result;
    const TFileKey key{st.st_dev, st.st_ino};
    if (S_ISDIR(st.st_mode)) {
      // Syncing a folder makes the names in it durable. A rename within one folder gets both marks
      // from one fsync; a rename across folders needs an fsync of each.
      for (TNameChange& change : names_) {
        if (change.from_folder == key) change.from_synced = true;
        if (change.to_folder == key) change.to_synced = true;
      }
      std::erase_if(names_, [](const TNameChange& c) { return c.from_synced && c.to_synced; });
    } else if (auto it = files_.find(key); it != files_.end()) {
      // Reads through the plan's own descriptor, since the caller's may be write-only.
      it->second.synced = ReadWhole(it->second.fd);
      it->second.synced_time = ModifiedTime(it->second.fd);
    }
    return result;
  }

  int MakeFolder(const char* path, unsigned mode) {
    std::unique_lock lock(mutex_);
    const std::string full = AbsolutePath(path);
    if (!Counts(full)) return mkdir(path, mode);
    if (!Step("mkdir", full)) return -1;
    const int result = mkdir(path, mode);
    if (result == 0 && plan_.kind == TFaultPlan::TKind::kCut) {
      if (const auto folder = KeyOfPath(FolderOf(full))) {
        TNameChange change;
        change.to = full;
        change.folder = true;
        change.from_folder = change.to_folder = *folder;
        change.from_synced = true;
        names_.push_back(std::move(change));
      }
    }
    return result;
  }

  int Rename(const char* from, const char* to) {
    std::unique_lock lock(mutex_);
    const std::string full_from = AbsolutePath(from), full_to = AbsolutePath(to);
    if (!Counts(full_from) && !Counts(full_to)) return rename(from, to);
    if (!Step("rename", full_to)) return -1;
    TNameChange change;
    change.from = full_from;
    change.to = full_to;
    const auto from_folder = KeyOfPath(FolderOf(full_from));
    const auto to_folder = KeyOfPath(FolderOf(full_to));
    struct stat old;
    // The replaced file has to be captured before the rename, which takes its name away. A tracked
    // file gives its last synced content, not its current one; an untracked one has not been seen
    // to change, so its content is read from disk.
    if (stat(to, &old) == 0 && S_ISREG(old.st_mode)) {
      change.replaced = true;
      change.replaced_mode = old.st_mode & 07777;
      change.replaced_time = old.st_mtim;
      auto it = files_.find(TFileKey{old.st_dev, old.st_ino});
      if (it != files_.end()) {
        change.replaced_content = it->second.synced;
        change.replaced_time = it->second.synced_time;
      } else if (const int fd = open(to, O_RDONLY | O_CLOEXEC); fd >= 0) {
        change.replaced_content = ReadWhole(fd);
        close(fd);
      }
    }
    const int result = rename(from, to);
    if (result == 0 && from_folder && to_folder) {
      change.from_folder = *from_folder;
      change.to_folder = *to_folder;
      names_.push_back(std::move(change));
    }
    return result;
  }

 private:
  bool Counts(const std::string& path) const {
    if (plan_.under.empty()) return true;
    if (path.size() < plan_.under.size() || path.compare(0, plan_.under.size(), plan_.under) != 0) {
      return false;
    }
    // The character after the prefix must be a slash: with "/tmp/x", "/tmp/x/a" counts and
    // "/tmp/xy" does not. The root already ends in its slash and needs its own test.
    return path.size() == plan_.under.size() || path[plan_.under.size()] == '/' ||
           plan_.under == "/";
  }

  void Log(const std::string& line) {
    if (log_ < 0) return;
    const std::string text = line + "\n";
    // The result is ignored so that a log that cannot be written does not change the outcome of
    // the call being counted.
    [[maybe_unused]] const ssize_t n = write(log_, text.data(), text.size());
  }

  // Counts one call; false (errno set) when it must fail.
  bool Step(const char* call, const std::string& path) {
    if (cut_) {
      errno = EIO;
      return false;
    }
    // Numbers start at 1, so a plan with at set to 0 counts without acting. A failing plan refuses
    // only the call with that number; later ones go through. The caller must hold the mutex, which
    // keeps numbers and calls in the same order.
    const int64_t number = ++count_;
    Log(std::to_string(number) + " " + call + " " + path);
    if (number != plan_.at) return true;
    if (plan_.kind == TFaultPlan::TKind::kFail) {
      errno = EIO;
      return false;
    }
    if (plan_.kind == TFaultPlan::TKind::kCut) {
      CutAndStop(number);
      // Set after the cut, whose own system calls may overwrite errno.
      errno = EIO;
      return false;
    }
    return true;
  }

  void CutAndStop(int64_t number) {
    Cut();
    Log("cut " + std::to_string(number));
    // _exit skips destructors and stdio flushing, as a power loss would. Otherwise the process
    // lives on and each later counted call fails with EIO.
    if (plan_.exit_at_cut) _exit(kCutExitStatus);
    cut_ = true;
  }

  // Remembers a file's durable content before its first change.
  void Track(int fd) {
    if (plan_.kind != TFaultPlan::TKind::kCut) return;
    const std::optional<TFileKey> key = KeyOfFd(fd);
    // Only the first change is recorded: a later call would take unsynced content for durable. The
    // descriptor kept open also holds the inode, so its number cannot pass to another file while
    // it is a key.
    if (!key || files_.count(*key)) return;
    // A descriptor of its own that can read and write, whatever fd allows.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const int own = open(link.c_str(), O_RDWR | O_CLOEXEC);
    if (own < 0) return;
    files_[*key] = TTrackedFile{own, ReadWhole(own), ModifiedTime(own)};
  }

  void Created(int fd, const std::string& path) {
    if (plan_.kind != TFaultPlan::TKind::kCut) return;
    // The file is still empty here, so a cut before its first fsync leaves it empty even if its
    // name was synced.
    Track(fd);
    const auto folder = KeyOfPath(FolderOf(path));
    if (!folder) return;
    TNameChange change;
    change.to = path;
    change.from_folder = change.to_folder = *folder;
    change.from_synced = true;  // no name left anywhere else
    names_.push_back(std::move(change));
  }

  // What the disk holds after the power went: contents as last fsynced,
  // then unsynced names undone from the newest.
  void Cut() {
    // Contents go back through the kept descriptors, which works whatever the files are now
    // called. The time is set last because truncating and writing change it.
    for (auto& [key, file] : files_) {
      if (ftruncate(file.fd, 0) == 0) WriteWhole(file.fd, file.synced);
      SetModifiedTime(file.fd, file.synced_time);
    }
    // Newest first, because a later change may build on an earlier one. If a.tmp was created and
    // renamed to a with nothing synced, a is first renamed back to a.tmp, and then a.tmp is
    // removed.
    for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
      if (it->from.empty()) {
        if (it->folder) {
          std::error_code error;
          std::filesystem::remove_all(it->to, error);
        } else {
          unlink(it->to.c_str());
        }
        continue;
      }
      if (rename(it->to.c_str(), it->from.c_str()) != 0 || !it->replaced) continue;
      // The rename back has just freed this name, so O_EXCL guards against writing into another
      // file. The mode is set by fchmod, which the umask does not affect.
      const int fd = open(it->to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      WriteWhole(fd, it->replaced_content);
      fchmod(fd, it->replaced_mode);
      SetModifiedTime(fd, it->replaced_time);
      close(fd);
    }
    names_.clear();
  }

  std::mutex mutex_;
  TFaultPlan plan_;
  int log_ = -1;
  int64_t count_ = 0;
  bool cut_ = false;
  std::map<TFileKey, TTrackedFile> files_;
  std::vector<TNameChange> names_;
};

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// finished plan behind it.
std::atomic<TPlanState*> active_plan{nullptr};
// Plans stay alive until the program ends: a call that loaded the pointer
// may still be inside the one a newer plan replaced.
std::mutex plans_mutex;
std::vector<std::unique_ptr<TPlanState>>& Plans() {
  // Allocated and not freed, so that threads still running during exit do not meet a destroyed
  // list.
  static auto* plans = new std::vector<std::unique_ptr<TPlanState>>();
  return *plans;
}

TPlanState* Active() {
  return active_plan.load(std::memory_order_acquire);
}

}  // namespace

// Loads the pointer once and uses that copy, so a plan stopped meanwhile still completes this
// call. The other wrappers do the same.
int SysOpen(const char* path, int flags, unsigned mode) {
  if (TPlanState* plan = Active()) [[unlikely]]
    return plan->Open(path, flags, mode);
  return open(path, flags, mode);
}

int SysMakeTemp(char* pattern) {
  if (TPlanState* plan = Active()) [[unlikely]]
    return plan->MakeTemp(pattern);
  return mkostemp(pattern, O_CLOEXEC);
}

ssize_t SysWrite(int fd, const void* data, size_t size) {
  if (TPlanState* plan = Active()) [[unlikely]]
    return plan->Write(fd, data, size, nullptr);
  return write(fd, data, size);
}

ssize_t SysWriteAt(int fd, const void* data, size_t size, off_t at) {
  if (TPlanState* plan = Active()) [[unlikely]]
    return plan->Write(fd, data, size, &at);
  return pwrite(fd, data, size, at);
}

int SysTruncate(int fd, off_t size) {
  if (TPlanState* plan = Active()) [[unlikely]]
    return plan->Truncate(fd, size);
  return ftruncate(fd, size);
}

int SysFsync(int fd) {
  if (TPlanState* plan = Active()) [[unlikely]]
    return plan->Fsync(fd);
  return fsync(fd);
}

int SysRename(const char* from, const char* to) {
  if (TPlanState* plan = Active()) [[unlikely]]
    return plan->Rename(from, to);
  return rename(from, to);
}

int SysMakeFolder(const char* path, unsigned mode) {
  if (TPlanState* plan = Active()) [[unlikely]]
    return plan->MakeFolder(path, mode);
  return mkdir(path, mode);
}

bool StartFaultPlan(const TFaultPlan& plan) {
  auto state = std::make_unique<TPlanState>(plan);
  // The log is opened before the plan is published, so on failure the plan that was active stays
  // active.
  if (!state->OpenLog()) return false;
  std::lock_guard lock(plans_mutex);
  active_plan.store(state.get(), std::memory_order_release);
  Plans().push_back(std::move(state));
  return true;
}

// Only hides the plan; calls already inside it finish under it. FaultPlanCount gives 0 from here
// on, so the count has to be read first.
void StopFaultPlan() {
  active_plan.store(nullptr, std::memory_order_release);
}

int64_t FaultPlanCount() {
  TPlanState* plan = Active();
  return plan ? plan->count() : 0;
}

void CutPowerNow() {
  if (TPlanState* plan = Active()) plan->CutNow();
}

void StartFaultPlanFromEnvironment() {
  const char* value = getenv("SORVANE_FILE_FAULTS");
  if (!value || !*value) return;
  const std::string text = value;
  const size_t first = text.find(':');
  // Only the first two colons split the text, so the folder may contain more. For example,
  // "cut:12:/tmp/x" cuts at the twelfth counted call under /tmp/x.
  const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return;
  const std::string kind = text.substr(0, first);
  TFaultPlan plan;
  if (kind == "count") {
    plan.kind = TFaultPlan::TKind::kCount;
  } else if (kind == "fail") {
    plan.kind = TFaultPlan::TKind::kFail;
  } else if (kind == "cut") {
    plan.kind = TFaultPlan::TKind::kCut;
  } else {
    return;
  }
  // Text that is not a number gives 0, which no call's number equals.
  plan.at = std::strtoll(text.substr(first + 1, second - first - 1).c_str(), nullptr, 10);
  plan.under = text.substr(second + 1);
  const char* log = getenv("SORVANE_FILE_FAULTS_LOG");
  if (log) plan.log = log;
  plan.exit_at_cut = true;
  StartFaultPlan(plan);
}

}  // namespace sorvane::platform
