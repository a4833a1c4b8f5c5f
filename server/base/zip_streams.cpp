/*
 * Implements the zip code's streams over a file descriptor and over a memory buffer. Each keeps
 * its own position in pos_, which Seek sets and Read and Write advance by the bytes moved.
 * Failures come back as short counts, false or null instead of exceptions; ReadExact, WriteExact
 * and SeekOrRaise turn them into errors.
 */
#include "server/base/zip_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/code_pages.h"
#include "platform/file_faults.h"
#include "platform/safe_file.h"

namespace sorvane {

// --- TZipFileStream -----------------------------------------------------------

std::unique_ptr<TZipFileStream> TZipFileStream::Open(std::u16string_view path, TOpen how) {
  int flags = O_CLOEXEC;
  switch (how) {
    case TOpen::Read:
      flags |= O_RDONLY;
      break;
    case TOpen::ReadWrite:
      flags |= O_RDWR;
      break;
    case TOpen::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  int fd = platform::SysOpen(platform::Utf16ToUtf8(path).c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  // A directory can be opened for reading, so the open alone doesn't prove that this is a file.
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TZipFileStream>(fd);
}

TZipFileStream::~TZipFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

size_t TZipFileStream::Read(void* buf, size_t count) {
  size_t done = 0;
  while (done < count) {
    // pread takes the offset from pos_ and leaves the descriptor's own offset alone. The loop goes
    // on after partial reads and interrupts, so a short count means end of file or an error.
    ssize_t n =
        ::pread(fd_, static_cast<char*>(buf) + done, count - done, static_cast<off_t>(pos_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  pos_ += done;
  return done;
}

size_t TZipFileStream::Write(const void* buf, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = platform::SysWriteAt(fd_, static_cast<const char*>(buf) + done, count - done,
                                     static_cast<off_t>(pos_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  pos_ += done;
  return done;
}

bool TZipFileStream::Seek(uint64_t pos) {
  // off_t is signed, so a larger position would turn negative. Positions past the end are
  // accepted.
  if (pos > static_cast<uint64_t>(INT64_MAX)) return false;
  pos_ = pos;
  return true;
}

// A failed fstat gives 0, the same as an empty file.
uint64_t TZipFileStream::Size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// The position stays where it was, even if it now lies past the end.
bool TZipFileStream::Truncate(uint64_t size) {
  return platform::SysTruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool TZipFileStream::Sync() {
  return platform::FsyncFile(fd_);
}

// --- TZipMemoryStream ---------------------------------------------------------

size_t TZipMemoryStream::Read(void* buf, size_t count) {
  // Seek and Truncate can leave pos_ past the end, where the subtraction below would wrap.
  if (pos_ >= data_.size()) return 0;
  size_t n = std::min<size_t>(count, data_.size() - static_cast<size_t>(pos_));
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

size_t TZipMemoryStream::Write(const void* buf, size_t count) {
  // Writing 3 bytes at position 6 of a 4-byte buffer grows it to 9, with zeros in the gap. A write
  // inside the buffer overwrites in place and keeps what follows.
  size_t end = static_cast<size_t>(pos_) + count;
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos_, buf, count);
  pos_ = end;
  return count;
}

bool TZipMemoryStream::Seek(uint64_t pos) {
  if (pos > data_.max_size()) return false;
  pos_ = pos;
  return true;
}

bool TZipMemoryStream::Truncate(uint64_t size) {
  data_.resize(static_cast<size_t>(size));
  return true;
}

}  // namespace sorvane
