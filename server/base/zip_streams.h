// The byte streams of the zip code: the archive itself, a source to add or
// an entry being read, as a file or as bytes in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sorvane {

// A random-access byte stream: the archive itself, a source to add, or an
// entry being read. Reads and writes give the count done; errors are short
// counts (the zip code turns them into EZipException).
class TZipStream {
 public:
  virtual ~TZipStream() = default;
  virtual size_t Read(void* buf, size_t count) = 0;
  virtual size_t Write(const void* buf, size_t count) = 0;
  virtual bool Seek(uint64_t pos) = 0;
  virtual uint64_t Position() const = 0;
  virtual uint64_t Size() const = 0;
  // Cuts the stream at size; false when the stream can't.
  virtual bool Truncate(uint64_t /*size*/) { return false; }
  // Ends what a compressor holds back (call once, after the last write).
  virtual bool Flush() { return true; }
};

// A file as a TZipStream (POSIX descriptor, closed by the destructor).
class TZipFileStream : public TZipStream {
 public:
  enum class TOpen { Read, ReadWrite, Create };
  // Empty pointer when the file does not open. Create makes a new file or
  // empties an existing one (mode 0644 before the umask).
  static std::unique_ptr<TZipFileStream> Open(std::u16string_view path, TOpen how);
  // Takes over an open descriptor.
  explicit TZipFileStream(int fd) : fd_(fd) {}
  ~TZipFileStream() override;
  TZipFileStream(const TZipFileStream&) = delete;
  TZipFileStream& operator=(const TZipFileStream&) = delete;

  size_t Read(void* buf, size_t count) override;
  size_t Write(const void* buf, size_t count) override;
  bool Seek(uint64_t pos) override;
  uint64_t Position() const override { return pos_; }
  uint64_t Size() const override;
  bool Truncate(uint64_t size) override;
  bool Sync();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  uint64_t pos_ = 0;
};

// Bytes in memory as a TZipStream; writing grows the buffer.
class TZipMemoryStream : public TZipStream {
 public:
  TZipMemoryStream() = default;
  explicit TZipMemoryStream(std::string data) : data_(std::move(data)) {}
  size_t Read(void* buf, size_t count) override;
  size_t Write(const void* buf, size_t count) override;
  bool Seek(uint64_t pos) override;
  uint64_t Position() const override { return pos_; }
  uint64_t Size() const override { return data_.size(); }
  bool Truncate(uint64_t size) override;
  const std::string& data() const { return data_; }
  std::string& data() { return data_; }

 private:
  std::string data_;
  uint64_t pos_ = 0;
};

}  // namespace sorvane
