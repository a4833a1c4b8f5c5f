// Zip archives: the reader and writer of every archive the server makes or
// reads (item archives, backups, viewer archives). Deflate through zlib's
// stream, or through libdeflate for whole pieces in memory; Zip64 for large
// sizes, offsets and entry counts, UTF-8 or CP437 names, and archives appended
// behind a program stub. Its streams, records, compression methods and
// packing are units of their own, which this header brings along.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/base/zip_codecs.h"
#include "server/base/zip_packing.h"
#include "server/base/zip_records.h"
#include "server/base/zip_streams.h"

namespace sorvane {

enum class TZipMode { zmClosed, zmRead, zmReadWrite, zmWrite };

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
