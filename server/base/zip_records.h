// The records of the zip format: an entry's header and extra field, the
// errors of the zip code, and the fields, signatures and limits that its
// reader, writer and compression methods share.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/base/zip_streams.h"

namespace sorvane {

// Every failure of the zip unit is raised as this error; callers catch it.
class EZipException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The compression method number of an entry (one byte; 0 stored, 8 deflate).
enum class TZipCompression : uint8_t { zcStored = 0, zcDeflate = 8 };

// The name of a compression method, as the "not registered" message shows it.
std::string ZipCompressionName(uint16_t method);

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

// What the zip code's units share, not for its callers.
namespace zip_internal {

inline constexpr uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr uint32_t kEndOfCentralSig = 0x06054b50;
inline constexpr uint32_t kZip64EndOfCentralSig = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr uint16_t kZip64ExtraId = 1;
inline constexpr uint16_t kFlagUtf8 = 1 << 11;
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndOfCentralSize = 22;
inline constexpr size_t kZip64EndOfCentralSize = 56;
inline constexpr size_t kZip64LocatorSize = 20;
inline constexpr uint32_t kMax32 = 0xFFFFFFFF;
inline constexpr uint16_t kMax16 = 0xFFFF;
inline constexpr size_t kBlockSize = 64 * 1024;
inline constexpr char kErrRead[] = "Error reading zip file";
inline constexpr char kErrWrite[] = "Error writing zip file";
inline constexpr char kErrNotFound[] = "The specified file was not found";
inline constexpr char kErrInvalidArgument[] = "Invalid argument";

[[noreturn]] void Raise(const std::string& message);

// --- Little-endian fields ---------------------------------------------------

inline void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
inline void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v & 0xFFFFFFFF));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// Reads fields out of a byte block; a read past the end sets bad().
class TFieldReader {
 public:
  explicit TFieldReader(std::string_view data) : data_(data) {}
  uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
  uint64_t U64() { return Take(8); }
  std::string Bytes(size_t n) {
    if (n > data_.size() - pos_) {
      bad_ = true;
      pos_ = data_.size();
      return {};
    }
    std::string s(data_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  bool bad() const { return bad_; }
  size_t pos() const { return pos_; }
  size_t left() const { return data_.size() - pos_; }

 private:
  uint64_t Take(size_t n) {
    if (n > data_.size() - pos_) {
      bad_ = true;
      pos_ = data_.size();
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
    pos_ += n;
    return v;
  }
  std::string_view data_;
  size_t pos_ = 0;
  bool bad_ = false;
};

// The fields the local and the central header share, from the version
// needed to extract up to the extra field's length.
void ReadSharedFields(TFieldReader& r, TZipHeader& h);
uint32_t LoadU32(const char* p);

// --- Stream helpers ---------------------------------------------------------

void SeekOrRaise(TZipStream& s, uint64_t pos, const char* message = kErrRead);
std::string ReadExact(TZipStream& s, size_t n);
void WriteExact(TZipStream& s, std::string_view data);
std::string PathToUtf8(const std::u16string& path);

}  // namespace zip_internal

}  // namespace sorvane
