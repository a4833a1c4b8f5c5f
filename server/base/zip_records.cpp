/*
 * Holds the shared groundwork for reading and writing zip records. Header bytes go through a
 * TFieldReader into a TZipHeader, and an extra field is split into records that can be searched
 * and joined again. The stream helpers turn a failed seek or a short transfer into an
 * EZipException, so their callers need no checks of their own.
 */
#include "server/base/zip_records.h"

#include "platform/code_pages.h"

namespace sorvane {

namespace zip_internal {

void Raise(const std::string& message) {
  throw EZipException(message);
}

// The fields the local and the central header share, from the version
// needed to extract up to the extra field's length.
void ReadSharedFields(TFieldReader& r, TZipHeader& h) {
  h.RequiredVersion = r.U16();
  h.Flag = r.U16();
  h.CompressionMethod = r.U16();
  // Both halves are widened to 32 bits before the shift: date 0x5821 and time 0x6000 give
  // 0x58216000.
  uint32_t time = r.U16();
  uint32_t date = r.U16();
  h.ModifiedDateTime = (date << 16) | time;
  h.CRC32 = r.U32();
  // Zip64 entries hold 0xFFFFFFFF here and the real size in the extra field; the raw value is kept
  // as read. A block that ends early gives zeros and sets r.bad(), which the caller has to check.
  h.CompressedSize = r.U32();
  h.UncompressedSize = r.U32();
  h.FileNameLength = r.U16();
  h.ExtraFieldLength = r.U16();
}

// Four bytes must be readable at p, as no length is passed to check against.
uint32_t LoadU32(const char* p) {
  TFieldReader r(std::string_view(p, 4));
  return r.U32();
}

// --- Stream helpers ---------------------------------------------------------

void SeekOrRaise(TZipStream& s, uint64_t pos, const char* message) {
  if (!s.Seek(pos)) Raise(message);
}
std::string ReadExact(TZipStream& s, size_t n) {
  std::string buf(n, '\0');
  if (n > 0 && s.Read(buf.data(), n) != n) Raise(kErrRead);
  return buf;
}
void WriteExact(TZipStream& s, std::string_view data) {
  if (!data.empty() && s.Write(data.data(), data.size()) != data.size()) Raise(kErrWrite);
}

std::string PathToUtf8(const std::u16string& path) {
  return platform::Utf16ToUtf8(path);
}

}  // namespace zip_internal

using namespace zip_internal;

std::string ZipCompressionName(uint16_t method) {
  switch (method) {
    case 0:
      return "Stored";
    case 1:
      return "Shrunk";
    case 2:
      return "Reduced1";
    case 3:
      return "Reduced2";
    case 4:
      return "Reduced3";
    case 5:
      return "Reduced4";
    case 6:
      return "Imploded";
    case 7:
      return "Tokenized";
    case 8:
      return "Deflated";
    case 9:
      return "Deflated64";
    case 10:
      return "Imploded(TERSE)";
    case 12:
      return "BZIP2";
    case 14:
      return "LZMA";
    case 18:
      return "TERSE";
    case 19:
      return "LZ77";
    case 97:
      return "WavPack";
    case 98:
      return "PPMd version I, Rev 1";
    default:
      return "Unknown";
  }
}

// --- Extra fields ---------------------------------------------------------------

std::string TZipExtraField::ToBytes() const {
  std::string out;
  Put16(out, HeaderID);
  // The length is taken from Data, so DataSize need not be updated after Data changes.
  Put16(out, static_cast<uint16_t>(Data.size()));
  out += Data;
  return out;
}

// Bytes 01 00 02 00 AA BB give one record with id 1 and two data bytes. Empty input gives no
// records, while one to three leftover bytes raise.
TZipExtraFields TZipExtraFields::FromBytes(std::string_view bytes) {
  TZipExtraFields fields;
  TFieldReader r(bytes);
  while (r.left() > 0) {
    if (r.left() < 4) Raise("Invalid Zip ExtraField");
    TZipExtraField f;
    f.HeaderID = r.U16();
    f.DataSize = r.U16();
    if (f.DataSize > r.left()) Raise("Invalid Zip ExtraField");
    f.Data = r.Bytes(f.DataSize);
    fields.items_.push_back(std::move(f));
  }
  return fields;
}

std::string TZipExtraFields::ToBytes() const {
  std::string out;
  for (const auto& f : items_) out += f.ToBytes();
  return out;
}

// The pointer refers into items_, so adding or removing records can invalidate it.
const TZipExtraField* TZipExtraFields::Find(uint16_t header_id) const {
  for (const auto& f : items_)
    if (f.HeaderID == header_id) return &f;
  return nullptr;
}

}  // namespace sorvane
