#include "server/export/export_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/file_functions.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane {

namespace {

constexpr size_t kBufferSize = 1 << 16;

// At most this many threads sync an export's files and folders, each
// thread at least kPathsPerThread of them.
constexpr size_t kSyncThreads = 16;
constexpr size_t kPathsPerThread = 64;

std::string Native(const std::u16string& path) {
  return WideToUtf8(path);
}

bool Exists(const std::u16string& path) {
  struct stat info;
  return lstat(Native(path).c_str(), &info) == 0;
}

bool IsFolder(const std::u16string& path) {
  struct stat info;
  return stat(Native(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::u16string ParentFolder(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string WithoutSlash(std::u16string path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// A name of ours beside path ("<path>.<tag><pid>-<n>~"), not yet checked.
std::u16string NameBeside(const std::u16string& path, std::u16string_view tag) {
  static std::atomic<uint32_t> counter{0};
  return WithoutSlash(path) + u"." + std::u16string(tag) + Utf8ToWide(std::to_string(getpid())) +
         u"-" + Utf8ToWide(std::to_string(++counter)) + u"~";
}

// A name beside path that nothing uses yet.
std::u16string FreeNameBeside(const std::u16string& path, std::u16string_view tag) {
  for (;;) {
    std::u16string name = NameBeside(path, tag);
    if (!Exists(name)) return name;
  }
}

// True when name is one that FreeNameBeside gives with that tag
// ("<original>.<tag><pid>-<n>~"); then pid and original are set.
bool IsOwnName(std::u16string_view name, std::u16string_view tag, pid_t& pid,
               std::u16string& original) {
  if (name.size() < 2 || name.back() != u'~') return false;
  const std::u16string marker = u"." + std::u16string(tag);
  const size_t at = name.rfind(marker);
  if (at == std::u16string_view::npos || at == 0) return false;
  const std::u16string_view numbers =
      name.substr(at + marker.size(), name.size() - 1 - at - marker.size());
  const size_t dash = numbers.find(u'-');
  if (dash == std::u16string_view::npos || !AllDigits(numbers.substr(0, dash)) ||
      !AllDigits(numbers.substr(dash + 1)) || dash > 9) {
    return false;
  }
  pid = static_cast<pid_t>(std::stol(WideToUtf8(std::u16string(numbers.substr(0, dash)))));
  original = std::u16string(name.substr(0, at));
  return pid > 0;
}

// Whether the process that made a name may still be writing it. A pid that
// was taken again by another process counts as running: what it made stays.
bool MayBeRunning(pid_t pid) {
  return pid == getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

// The names of a folder's entries, without "." and "..".
std::vector<std::u16string> FolderEntries(const std::u16string& folder) {
  std::vector<std::u16string> names;
  DIR* dir = ::opendir(Native(folder.empty() ? u"./" : folder).c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(Utf8ToWide(name));
  }
  ::closedir(dir);
  return names;
}

// Syncs files or folders by their names, on threads of its own as well:
// a sync mostly waits for the disk, which takes many at once. They are
// taken roughly in their order, and each can be used once it is synced.
// Only syncing the files and folders themselves leaves other programs'
// unwritten data on the same disk out of the export's wait.
class TPathSyncs {
 public:
  TPathSyncs(std::vector<std::string> paths, int flags)
      : paths_(std::move(paths)),
        flags_(flags),
        states_(std::make_unique<std::atomic<int>[]>(paths_.size())) {
    for (size_t i = 0; i < paths_.size(); ++i) states_[i].store(kPending);
    const size_t wanted = std::min(kSyncThreads, paths_.size() / kPathsPerThread);
    try {
      while (threads_.size() < wanted) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer threads do the same; without any, Wait syncs.
    }
  }
  ~TPathSyncs() {
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
  }
  TPathSyncs(const TPathSyncs&) = delete;
  TPathSyncs& operator=(const TPathSyncs&) = delete;

  // Waits until path i is synced; the errno of its failure or of any
  // other seen so far, else 0.
  int Wait(size_t i) {
    for (;;) {
      const int state = states_[i].load();
      if (state != kPending) return state != 0 ? state : failure_.load();
      if (const int failure = failure_.load()) return failure;
      // Without threads the caller syncs; a thread finishes what it took.
      if (threads_.empty()) {
        Sync(next_++);
      } else {
        states_[i].wait(kPending);
      }
    }
  }
  // The errno of the first failure, else 0.
  int WaitAll() {
    for (size_t i = 0; i < paths_.size(); ++i) {
      if (const int error = Wait(i)) return error;
    }
    return 0;
  }

 private:
  static constexpr int kPending = -1;

  // Goes on after a failure: Wait may be waiting for any of them.
  void Work() {
    while (!stop_.load()) {
      const size_t next = next_++;
      if (next >= paths_.size()) return;
      Sync(next);
    }
  }

  void Sync(size_t i) {
    int error = 0;
    const int fd = ::open(paths_[i].c_str(), flags_ | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
    } else {
      if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
      ::close(fd);
    }
    if (error != 0) {
      int none = 0;
      failure_.compare_exchange_strong(none, error);
    }
    states_[i].store(error);
    states_[i].notify_all();
  }

  std::vector<std::string> paths_;
  int flags_;
  std::unique_ptr<std::atomic<int>[]> states_;  // kPending, 0 or an errno
  std::atomic<size_t> next_{0};
  std::atomic<int> failure_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

[[noreturn]] void FailSync(int error) {
  if (error == ENOSPC || error == EDQUOT) throw EDiskFull();
  throw EExportWrite(std::string("cannot sync the export: ") + std::strerror(error));
}

}  // namespace

// --- TExportFile ---

TExportFile::~TExportFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TExportFile::Create(const std::u16string& path) {
  fd_ = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) Fail(errno);
  buffer_.clear();
  buffer_.reserve(kBufferSize);
}

bool TExportFile::CreateNew(const std::u16string& path) {
  fd_ = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    if (errno == EEXIST) return false;
    Fail(errno);
  }
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  return true;
}

void TExportFile::Write(std::string_view bytes) {
  if (fd_ < 0) throw EExportWrite("file not open");
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  if (bytes.size() >= kBufferSize) {
    buffer_.assign(bytes);
    Flush();
    return;
  }
  buffer_.append(bytes);
}

void TExportFile::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) Fail(ENOSPC);
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

void TExportFile::Close() {
  if (fd_ < 0) return;
  Flush();
  if (::fsync(fd_) != 0 && errno != EINVAL) Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
}

void TExportFile::CloseUnsynced() {
  if (fd_ < 0) return;
  Flush();
  // Only a start: the data is durable at the caller's sync, which also
  // reports what fails on the way to the disk. A file system that cannot
  // start it is left to that sync.
  if (::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != EINVAL &&
      errno != ESPIPE && errno != ENOSYS) {
    Fail(errno);
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
}

void TExportFile::Fail(int error) {
  if (error == ENOSPC || error == EDQUOT) throw EDiskFull();
  throw EExportWrite(std::strerror(error));
}

// --- TExportOutput::TBackgroundWriter ---

// The files are made and filled by one thread in the order they came, so
// the waiting list keeps the order of WriteFile. At most kQueued bytes wait
// for it: the export does not run ahead of the disk by more.
class TExportOutput::TBackgroundWriter {
 public:
  TBackgroundWriter() : thread_([this] { Run(); }) {}
  ~TBackgroundWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
    for (const TWaiting& waiting : written_) ForceDeleteFile(waiting.temp);
  }
  TBackgroundWriter(const TBackgroundWriter&) = delete;
  TBackgroundWriter& operator=(const TBackgroundWriter&) = delete;

  // False when an earlier file failed: the caller collects the failure.
  bool Add(std::u16string target, std::string bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queued_ < kQueued || error_; });
    if (error_) return false;
    queued_ += bytes.size();
    queue_.push_back({std::move(target), std::move(bytes)});
    changed_.notify_all();
    return true;
  }

  // Waits until every file given is written; hands over those written (in
  // order) and the first failure, after which nothing more was written.
  std::exception_ptr Collect(std::vector<TWaiting>& into) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
    for (TWaiting& waiting : written_) into.push_back(std::move(waiting));
    written_.clear();
    return std::exchange(error_, nullptr);
  }

 private:
  static constexpr size_t kQueued = 32 << 20;

  struct TJob {
    std::u16string target;
    std::string bytes;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      TJob job = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      std::exception_ptr error;
      std::u16string temp;
      try {
        temp = Write(job.target, job.bytes);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      busy_ = false;
      queued_ -= job.bytes.size();
      if (error) {
        // What follows a failed file is not written: the export ends.
        error_ = error;
        for (const TJob& dropped : queue_) queued_ -= dropped.bytes.size();
        queue_.clear();
      } else {
        written_.push_back({std::move(temp), std::move(job.target)});
      }
      changed_.notify_all();
    }
  }

  // The temporary file beside target, whole, or nothing.
  static std::u16string Write(const std::u16string& target, std::string_view bytes) {
    std::u16string temp;
    TExportFile file;
    do {
      temp = NameBeside(target, u"zqtmp");
    } while (!file.CreateNew(temp));
    try {
      file.Write(bytes);
      file.CloseUnsynced();
    } catch (...) {
      ForceDeleteFile(temp);
      throw;
    }
    return temp;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TJob> queue_;
  size_t queued_ = 0;
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::vector<TWaiting> written_;
  std::thread thread_;
};

// --- TExportOutput ---

TExportOutput::TExportOutput() = default;

TExportOutput::~TExportOutput() {
  // The writer goes first: it deletes what it wrote and nobody collected.
  writer_.reset();
  for (const std::u16string& temp : temps_) ForceDeleteFile(temp);
  for (const TWaiting& waiting : waiting_) ForceDeleteFile(waiting.temp);
}

void TExportOutput::Collect(bool end) {
  if (!writer_) return;
  std::exception_ptr error = writer_->Collect(waiting_);
  // The thread lives while the export writes, not as long as the output.
  if (end) writer_.reset();
  if (error) std::rethrow_exception(error);
}

bool TExportOutput::ForceFolders(const std::u16string& path) {
  if (known_.count(path)) return true;
  std::vector<std::u16string> missing;
  std::u16string folder = WithoutSlash(path);
  while (!folder.empty() && folder != u"/" && !IsFolder(folder)) {
    if (Exists(folder)) return false;
    missing.push_back(folder);
    const size_t slash = folder.rfind(u'/');
    if (slash == std::u16string::npos || slash == 0) break;
    folder.resize(slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(Native(*it).c_str(), 0755) != 0 && errno != EEXIST) {
      if (errno == ENOSPC || errno == EDQUOT) throw EDiskFull();
      return false;
    }
    folders_.push_back(*it + u"/");
    // Nothing of an earlier export can be in a folder made just now.
    swept_.insert(folders_.back());
    // Its name is synced with the files' names.
    NoteFolder(ParentFolder(*it));
  }
  known_.insert(path);
  return true;
}

void TExportOutput::WriteFile(const std::u16string& path, std::string_view bytes) {
  const std::u16string folder = ParentFolder(path);
  if (!ForceFolders(folder)) throw EExportWrite("cannot create folder");
  NoteFolder(folder);
  TakeBackLeftovers(folder);
  if (!writer_) writer_ = std::make_unique<TBackgroundWriter>();
  // A file that failed ends the export at the next file.
  if (!writer_->Add(path, std::string(bytes))) Collect(false);
}

bool TExportOutput::CopyFile(const std::u16string& source, const std::u16string& target) {
  const std::string bytes = LoadFileToAnsiStr(source);
  if (bytes.empty() && GetFileSizeOf(source) != 0) return false;
  if (GetFileSizeOf(source) < 0) return false;
  WriteFile(target, bytes);
  return true;
}

void TExportOutput::TakeBackLeftovers(const std::u16string& folder) {
  if (!swept_.insert(folder).second) return;
  const uid_t me = ::geteuid();
  for (const std::u16string& name : FolderEntries(folder)) {
    pid_t pid = 0;
    std::u16string original;
    struct stat info;
    if (IsOwnName(name, u"zqtmp", pid, original)) {
      // Only a plain file of ours whose export is gone: a temporary file
      // that a killed export never renamed into place.
      if (MayBeRunning(pid) || ::lstat(Native(folder + name).c_str(), &info) != 0 ||
          !S_ISREG(info.st_mode) || info.st_uid != me) {
        continue;
      }
      LogText(u"Removing the temporary file of an ended export: " + folder + name);
      ForceDeleteFile(folder + name);
    } else if (IsOwnName(name, u"zqold", pid, original)) {
      // A file that a killed export had moved aside goes back under its name
      // when nothing took that name since; otherwise it is kept as it is.
      if (MayBeRunning(pid) || ::lstat(Native(folder + name).c_str(), &info) != 0 ||
          info.st_uid != me) {
        continue;
      }
      if (!Exists(folder + original) &&
          ::rename(Native(folder + name).c_str(), Native(folder + original).c_str()) == 0) {
        LogText(u"Put back what an ended export had moved aside: " + folder + original);
      } else {
        LogText(u"Kept what an ended export had moved aside: " + folder + name);
      }
    }
  }
}

std::u16string TExportOutput::TempNameFor(const std::u16string& target) {
  TakeBackLeftovers(ParentFolder(WithoutSlash(target)));
  const std::u16string temp = FreeNameBeside(target, u"zqtmp");
  temps_.insert(temp);
  return temp;
}

bool TExportOutput::Place(const std::u16string& temp, const std::u16string& target) {
  temps_.erase(temp);
  const std::string from = Native(temp);
  const std::string to = Native(target);
  // A free name is taken as it is; a taken one only once what holds it is
  // known to be ours or was moved aside.
  int placed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (placed != 0 && (errno == EEXIST || errno == EINVAL || errno == ENOSYS)) {
    if (Exists(target) && !Created(target)) SetAside(target);
    placed = ::rename(from.c_str(), to.c_str());
  }
  if (placed != 0) {
    ForceDeleteFile(temp);
    return false;
  }
  if (placed_.insert(target).second) files_.push_back(target);
  return true;
}

void TExportOutput::SetAside(const std::u16string& path) {
  // Nothing is still being written into what moves.
  Collect(false);
  const std::u16string plain = WithoutSlash(path);
  if (!Exists(plain)) return;
  TakeBackLeftovers(ParentFolder(plain));
  const std::u16string moved = FreeNameBeside(plain, u"zqold");
  if (::rename(Native(plain).c_str(), Native(moved).c_str()) != 0) {
    throw EExportWrite("cannot move an old file aside");
  }
  aside_.push_back({plain, moved});
  known_.erase(plain + u"/");
}

bool TExportOutput::Created(const std::u16string& path) const {
  return placed_.count(path) != 0;
}

void TExportOutput::NoteFolder(const std::u16string& folder) {
  waitingFolders_.insert(folder);
}

void TExportOutput::SyncNames() {
  std::vector<std::string> folders;
  folders.reserve(waitingFolders_.size());
  for (const std::u16string& folder : waitingFolders_)
    folders.push_back(Native(folder.empty() ? u"./" : folder));
  TPathSyncs syncs(std::move(folders), O_RDONLY | O_DIRECTORY);
  if (const int error = syncs.WaitAll()) FailSync(error);
}

void TExportOutput::Settle() {
  Collect(true);
  if (waiting_.empty()) return;
  std::vector<std::string> temps;
  temps.reserve(waiting_.size());
  for (const TWaiting& waiting : waiting_) temps.push_back(Native(waiting.temp));
  // Each file takes its name once its data is synced, while the next are.
  TPathSyncs syncs(std::move(temps), O_RDONLY);
  size_t done = 0;
  try {
    for (; done < waiting_.size(); ++done) {
      if (const int error = syncs.Wait(done)) FailSync(error);
      const TWaiting& waiting = waiting_[done];
      if (!Place(waiting.temp, waiting.target)) {
        ++done;  // Place deleted the temporary file
        throw EExportWrite("cannot rename");
      }
    }
  } catch (...) {
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<ptrdiff_t>(done));
    throw;
  }
  waiting_.clear();
  SyncNames();
  waitingFolders_.clear();
}

void TExportOutput::Commit() {
  Settle();
  for (const TAside& aside : aside_) {
    if (IsFolder(aside.moved)) {
      DeleteFolderTree(aside.moved + u"/");
    } else {
      ForceDeleteFile(aside.moved);
    }
  }
  aside_.clear();
  files_.clear();
  placed_.clear();
  folders_.clear();
}

void TExportOutput::Rollback() {
  try {
    Collect(true);
  } catch (...) {
    // What failed is what is being taken back.
  }
  for (const std::u16string& temp : temps_) ForceDeleteFile(temp);
  temps_.clear();
  for (const TWaiting& waiting : waiting_) ForceDeleteFile(waiting.temp);
  waiting_.clear();
  waitingFolders_.clear();
  known_.clear();
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) ForceDeleteFile(*it);
  files_.clear();
  placed_.clear();
  // Folders go deepest first, and only when nothing of anyone else is in them.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveEmptyFolder(*it);
  folders_.clear();
  for (auto it = aside_.rbegin(); it != aside_.rend(); ++it) {
    ::rename(Native(it->moved).c_str(), Native(it->original).c_str());
  }
  aside_.clear();
}

}  // namespace sorvane
