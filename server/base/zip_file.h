// Zip archives: the reader and writer of every archive the server makes or
// reads (item archives, backups, viewer archives). Deflate through zlib's
// stream, or through libdeflate for whole pieces in memory; Zip64 for large
// sizes, offsets and entry counts, UTF-8 or CP437 names, and archives appended
// behind a program stub.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// Every failure of the zip unit is raised as this error; callers catch it.
class EZipException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TZipMode { zmClosed, zmRead, zmReadWrite, zmWrite };

// The compression method number of an entry (one byte; 0 stored, 8 deflate).
enum class TZipCompression : uint8_t { zcStored = 0, zcDeflate = 8 };

// The name of a compression method, as the "not registered" message shows it.
std::string ZipCompressionName(uint16_t method);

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

// One entry as the central directory describes it.
struct TZipHeader {
  uint16_t MadeByVersion = 0;
  uint16_t RequiredVersion = 0;
  uint16_t Flag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t ModifiedDateTime = 0;  // MS-DOS date (high word) and time (low word)
  uint32_t CRC32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint64_t LocalHeaderOffset = 0;
  std::string FileName;  // encoded bytes (UTF-8 or CP437)
  std::string ExtraField;
  std::string FileComment;

  bool IsZIP64() const {
    return CompressedSize > 0xFFFFFFFFull || UncompressedSize > 0xFFFFFFFFull;
  }
};

// One record of an entry's extra field.
struct TZipExtraField {
  uint16_t HeaderID = 0;
  uint16_t DataSize = 0;
  std::string Data;

  std::string ToBytes() const;
};

// The records that make an entry's extra field.
class TZipExtraFields {
 public:
  // Raises "Invalid Zip ExtraField" on a malformed field.
  static TZipExtraFields FromBytes(std::string_view bytes);
  std::string ToBytes() const;
  // The first record with the id; none when absent.
  const TZipExtraField* Find(uint16_t header_id) const;
  std::vector<TZipExtraField>& items() { return items_; }
  const std::vector<TZipExtraField>& items() const { return items_; }

 private:
  std::vector<TZipExtraField> items_;
};

class TZipFile;

// An entry's data as the archive holds it, made before it is added (on any
// thread): packed by its method, with the size and checksum of the data.
struct TZipPacked {
  TZipCompression compression = TZipCompression::zcDeflate;
  std::string bytes;
  uint32_t crc32 = 0;
  uint64_t size = 0;
};

// Makes the stream that compresses into (or decompresses out of) the archive
// stream for one entry; the caller owns the result.
using TZipStreamConstructor = std::function<std::unique_ptr<TZipStream>(
    TZipStream& archive, TZipFile& zip, TZipHeader& item)>;

// The zip reader and writer.
class TZipFile {
 public:
  // The most one entry may inflate to in memory (Read into bytes); larger
  // entries are refused so a crafted archive can't exhaust memory.
  static constexpr uint64_t kMaxReadSize = uint64_t{1} << 30;

  TZipFile() = default;
  ~TZipFile();
  TZipFile(const TZipFile&) = delete;
  TZipFile& operator=(const TZipFile&) = delete;

  // zmWrite (and zmReadWrite, by file name) work on a temporary file in the
  // same folder that replaces the named file only when Close succeeds.
  void Open(const std::u16string& file_name, TZipMode mode);
  // The stream is not owned; the start of file data is its current position.
  void Open(TZipStream& stream, TZipMode mode);
  // A new archive written behind a copy of the whole stub stream; every offset
  // counts from the file's first byte.
  void OpenForSFXWrite(const std::u16string& file_name, TZipStream& stub);
  // Writes the central directory in the writing modes; always ends closed.
  void Close();

  TZipMode Mode() const { return mode_; }

  // Reading.
  std::string Read(std::u16string_view name);
  std::string Read(int index);
  // A decompressor over the entry's data (checks size and CRC when it ends).
  std::unique_ptr<TZipStream> Read(std::u16string_view name, TZipHeader& local_header);
  std::unique_ptr<TZipStream> Read(int index, TZipHeader& local_header);
  // Entries whose names are absolute, carry a drive, or have "." or ".."
  // parts ("/" and "\" both separate) are refused; so is any target that
  // would lie outside the folder. Files are replaced safely.
  void Extract(std::u16string_view name, const std::u16string& path, bool create_sub_dirs = true);
  void Extract(int index, const std::u16string& path, bool create_sub_dirs = true);
  // Checks every name first, so a refused archive writes nothing.
  void ExtractAll(const std::u16string& path);
  int IndexOf(std::u16string_view name) const;

  int FileCount() const;
  std::vector<std::u16string> FileNames() const;
  std::u16string FileName(int index) const;
  TZipHeader FileInfo(int index) const;
  std::vector<TZipHeader> FileInfos() const;
  std::string Comment() const;
  void SetComment(std::string_view comment);
  std::string FileComment(int index) const;
  void SetFileComment(int index, std::string_view comment);

  // Writing. A file is added under its name without folder unless a name is given.
  void Add(const std::u16string& file_name, std::u16string_view archive_name = {},
           TZipCompression compression = TZipCompression::zcDeflate);
  void Add(std::string_view data, std::u16string_view archive_name,
           TZipCompression compression = TZipCompression::zcDeflate);
  // From the stream's current position to its end.
  void Add(TZipStream& data, std::u16string_view archive_name,
           TZipCompression compression = TZipCompression::zcDeflate);
  // An entry packed beforehand, written in one piece.
  void AddPacked(const TZipPacked& packed, std::u16string_view archive_name);

  // Packs data for AddPacked (raw deflate at the default level, or stored).
  // Raises for a method whose handler was replaced, and for data too large
  // for an entry without Zip64 (add such data through Add).
  static TZipPacked Pack(std::string_view data,
                         TZipCompression compression = TZipCompression::zcDeflate);
  // Packs every piece, on a few cores when they are large enough to gain by
  // it; the results in the same order. Raises as Pack does.
  static std::vector<TZipPacked> PackAll(const std::vector<std::string_view>& pieces,
                                         TZipCompression compression = TZipCompression::zcDeflate);
  // Whether Pack takes data of this size.
  static bool CanPack(uint64_t size);

  bool UTF8Support() const { return utf8_support_; }
  void SetUTF8Support(bool on);

  static void RegisterCompressionHandler(TZipCompression compression,
                                         TZipStreamConstructor compressor,
                                         TZipStreamConstructor decompressor);
  // True when the file opens and an end of central directory record is found.
  static bool IsValid(const std::u16string& file_name);
  static void ExtractZipFile(const std::u16string& zip_file_name, const std::u16string& path);
  // Every file below the folder, named by its path relative to it ("/" between parts).
  static void ZipDirectoryContents(const std::u16string& zip_file_name, const std::u16string& path,
                                   TZipCompression compression = TZipCompression::zcDeflate);

  // The decoded name of an entry (its own flag bit 11 picks UTF-8 or CP437).
  static std::u16string DecodeName(const TZipHeader& header);

 private:
  void RequireOpen() const;
  void RequireRead() const;
  void RequireWrite() const;
  void ReadCentralDir();
  int CheckIndex(int index) const;
  int IndexOfOrRaise(std::u16string_view name) const;
  uint64_t ReadLocalHeader(int index, TZipHeader& local);
  void AddEntry(TZipStream& data, std::u16string_view archive_name, TZipCompression compression,
                uint32_t dos_time);
  void WriteCentralDir();
  void ExtractTo(int index, const std::string& target);
  std::string EncodeName(std::u16string_view name) const;
  void FinishClose(bool commit);

  TZipMode mode_ = TZipMode::zmClosed;
  TZipStream* stream_ = nullptr;
  std::unique_ptr<TZipFileStream> owned_stream_;
  // Set when the archive is written to a temporary file that replaces target_path_.
  std::string temp_path_;
  std::string target_path_;
  bool write_failed_ = false;
  uint64_t start_of_data_ = 0;
  uint64_t end_of_data_ = 0;
  // Added to every local header offset read (an archive that was appended to a
  // stub without its offsets being moved).
  int64_t offset_shift_ = 0;
  std::vector<TZipHeader> files_;
  std::vector<std::u16string> names_;  // decoded, beside files_
  std::string comment_;
  bool utf8_support_ = true;
};

}  // namespace sorvane
