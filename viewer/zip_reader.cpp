/*
 * Locates a zip's end record from the back of a file, loads the central directory into a TZipRec
 * and steps through it entry by entry. TMemberList runs that walk to its end and keeps a sorted
 * table from member name to local header offset. ExtractZipEntry takes such an offset, opens the
 * file anew and sends the member's bytes through a TExtraction, which tracks the file position,
 * the running CRC and the output size. Failures come back as kZip codes, which ZipErrorText turns
 * into text.
 */
#include "viewer/zip_reader.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "viewer/viewer_helpers.h"

namespace sorvane::viewer {

namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kInput = 4096;
constexpr size_t kSearchBlock = 4096;
// The end record's fixed part; an archive comment of varying length may follow it, which is why
// the record has to be searched for.
constexpr size_t kEndRecord = 22;

// Held for the whole of ExtractZipEntry, so extractions run one at a time across all threads.
std::mutex extract_lock;

// Zip numbers are little-endian, so the bytes are combined by hand: 34 12 gives 0x1234. The casts
// keep bytes from 0x80 up from being sign-extended.
uint16_t U16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) |
                               (static_cast<unsigned char>(p[1]) << 8));
}

uint32_t U32(const char* p) {
  return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16);
}

// Loops because pread may deliver fewer bytes than asked for. Success means the full count
// arrived; reaching the end of the file first is a failure.
bool ReadAt(int fd, uint64_t pos, char* buf, size_t count) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, buf, count, static_cast<off_t>(pos));
    if (n <= 0) return false;
    buf += n;
    pos += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return true;
}

int64_t FileSize(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// The end record's offset, searched backwards in overlapping blocks.
int64_t FindEndRecord(int fd, int64_t size) {
  int64_t block_start = std::max<int64_t>(0, size - static_cast<int64_t>(kSearchBlock));
  std::string block;
  while (true) {
    const size_t len = static_cast<size_t>(std::min<int64_t>(kSearchBlock, size - block_start));
    block.resize(len);
    if (!ReadAt(fd, static_cast<uint64_t>(block_start), block.data(), len)) return -1;
    // Starts where a whole record still fits, so blocks must overlap by the record's size. In a
    // 10000-byte file they start at 5904, 1830 and 0. Going backwards returns the match nearest
    // the end of the file; with fewer than 22 bytes the loop doesn't run.
    for (int64_t i = static_cast<int64_t>(len) - static_cast<int64_t>(kEndRecord); i >= 0; --i) {
      if (std::memcmp(block.data() + i, "PK\x05\x06", 4) == 0) return block_start + i;
    }
    if (block_start == 0) return -1;
    block_start =
        std::max<int64_t>(0, block_start - static_cast<int64_t>(kSearchBlock - kEndRecord));
  }
}

// Lets a walk release its descriptor and buffer and report its code in one return statement.
int EndWalk(TZipRec& rec, int code) {
  CloseZipDirectory(rec);
  return code;
}

// The CRC of a member written with sizes after its data.
bool ReadDescriptorCrc(int fd, uint64_t pos, uint32_t& crc) {
  char buf[8];
  if (!ReadAt(fd, pos, buf, sizeof buf)) return false;
  // The descriptor's signature is optional: the CRC is at offset 4 when it is present and at 0
  // when it isn't. Eight bytes cover both forms.
  crc = std::memcmp(buf, "PK\x07\x08", 4) == 0 ? U32(buf + 4) : U32(buf);
  return true;
}

struct TExtraction {
  int fd;
  uint64_t pos;           // next compressed byte in the file
  uint64_t consumed = 0;  // compressed bytes handed to the decoder
  uint64_t limit;         // the compressed size (or unlimited)
  uint32_t crc = 0;
  uint64_t written = 0;
  TStringBuilder& out;

  // The next block of input; false on a read error, at the end of the file
  // or when asked for more than the compressed size.
  bool Input(char* buf, size_t want, size_t& got) {
    // An unlimited member may always take the full request. Otherwise the inner min keeps the
    // subtraction from wrapping below zero.
    const uint64_t remaining = limit == UINT64_MAX ? want : limit - std::min(limit, consumed);
    got = static_cast<size_t>(std::min<uint64_t>(want, remaining));
    if (got == 0) return false;
    const ssize_t n = ::pread(fd, buf, got, static_cast<off_t>(pos));
    if (n <= 0) return false;
    // A short read is fine here: the caller gets the real count, and the positions advance by just
    // that much.
    got = static_cast<size_t>(n);
    pos += got;
    consumed += got;
    return true;
  }

  bool Output(const unsigned char* data, size_t count) {
    if (count == 0) return true;
    written += count;
    // Checked before appending, so the output never grows past the limit, whatever size the
    // headers claim.
    if (written > kMaxMemberSize) return false;
    crc = static_cast<uint32_t>(::crc32(crc, data, static_cast<uInt>(count)));
    out.AppendBytes(data, static_cast<long>(count));
    return true;
  }
};

int Stored(TExtraction& x, uint64_t size) {
  if (size > kMaxMemberSize) return kZipBadLocal;
  std::string buf(kWindow, '\0');
  uint64_t left = size;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindow, left));
    if (!ReadAt(x.fd, x.pos, buf.data(), want)) return kZipRead;
    x.pos += want;
    x.consumed += want;
    left -= want;
    if (!x.Output(reinterpret_cast<const unsigned char*>(buf.data()), want)) return kZipBadLocal;
  }
  return kZipOk;
}

int Deflated(TExtraction& x) {
  // Negative window bits select raw deflate, since zip members carry no zlib header or trailer.
  z_stream z{};
  if (::inflateInit2(&z, -MAX_WBITS) != Z_OK) return kZipBadLocal;
  std::string in(kInput, '\0');
  std::string window(kWindow, '\0');
  int result = kZipOk;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0) {
      size_t got = 0;
      if (!x.Input(in.data(), kInput, got)) {
        result = kZipRead;  // the data ends before the stream does
        break;
      }
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = reinterpret_cast<Bytef*>(window.data());
    z.avail_out = static_cast<uInt>(window.size());
    status = ::inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR means that this call could make no progress; zlib doesn't treat it as fatal, so
    // the loop goes on.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      result = kZipBadLocal;
      break;
    }
    if (!x.Output(reinterpret_cast<const unsigned char*>(window.data()),
                  window.size() - z.avail_out)) {
      result = kZipBadLocal;
      break;
    }
  }
  // What the decoder read ahead is not part of the member's data.
  x.consumed -= z.avail_in;
  // Leaves pos just behind the stream, where ReadDescriptorCrc looks next. With pos at 8192 and
  // 100 bytes unread, it becomes 8092.
  x.pos -= z.avail_in;
  ::inflateEnd(&z);
  return result;
}

}  // namespace

int64_t FindArchiveStart(const std::string& file, int64_t start, int64_t length) {
  TMappedFile map(file);
  if (!map.data() || start < 0 || length <= 0) return -1;
  const int64_t size = static_cast<int64_t>(map.size());
  const int64_t end = std::min(size, start + length);
  for (int64_t i = start; i + 4 <= end; ++i) {
    if (std::memcmp(map.data() + i, "PK\x03\x04", 4) == 0) return i;
  }
  return -1;
}

int64_t ExecutableImageEnd(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int64_t size = FileSize(fd);
  Elf64_Ehdr eh{};
  // Stays the answer for anything but a 64-bit ELF file, including -1 when the size can't be read.
  int64_t end = size;
  if (size >= static_cast<int64_t>(sizeof eh) &&
      ReadAt(fd, 0, reinterpret_cast<char*>(&eh), sizeof eh) &&
      std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64) {
    uint64_t last = eh.e_shoff + uint64_t{eh.e_shnum} * eh.e_shentsize;
    last = std::max<uint64_t>(last, eh.e_phoff + uint64_t{eh.e_phnum} * eh.e_phentsize);
    for (uint16_t i = 0; i < eh.e_shnum && eh.e_shentsize == sizeof(Elf64_Shdr); ++i) {
      Elf64_Shdr sh{};
      if (!ReadAt(fd, eh.e_shoff + uint64_t{i} * sizeof sh, reinterpret_cast<char*>(&sh),
                  sizeof sh)) {
        break;
      }
      // SHT_NOBITS sections such as .bss have a size but take up no bytes in the file, so counting
      // them would push the end too far.
      if (sh.sh_type != SHT_NOBITS) last = std::max<uint64_t>(last, sh.sh_offset + sh.sh_size);
    }
    // Header values may point beyond the file, so the result is capped at its length.
    end = static_cast<int64_t>(std::min<uint64_t>(last, static_cast<uint64_t>(size)));
  }
  ::close(fd);
  return end;
}

// Ends any earlier walk in rec first, so a record can be reused. On kZipOk the first entry is
// already loaded and must be used before NextZipEntry overwrites it.
int OpenZipDirectory(const std::string& file, TZipRec& rec) {
  CloseZipDirectory(rec);
  rec.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (rec.fd < 0) return kZipNoArchive;
  const int64_t size = FileSize(rec.fd);
  if (size <= 0) return EndWalk(rec, kZipNoArchive);
  const int64_t end = FindEndRecord(rec.fd, size);
  if (end < 0) return EndWalk(rec, kZipNoArchive);
  // A central header alone takes 46 bytes, so no entry could fit before this point. An empty
  // archive, with its end record at 0, ends here too.
  if (end < 46) return EndWalk(rec, kZipEndTooEarly);
  char record[kEndRecord];
  if (!ReadAt(rec.fd, static_cast<uint64_t>(end), record, sizeof record)) {
    return EndWalk(rec, kZipNoArchive);
  }
  const uint64_t dir_start = U32(record + 16);
  // A directory said to start behind its own end record is damage, not a
  // size to allocate.
  if (dir_start > static_cast<uint64_t>(end)) return EndWalk(rec, kZipNoArchive);
  // The 4 extra bytes take in the end record's signature, by which NextZipEntry knows the
  // directory is over. With the end at 1000 and the start at 800, 204 bytes are read.
  rec.dir.resize(static_cast<size_t>(end) + 4 - dir_start);
  if (!ReadAt(rec.fd, dir_start, rec.dir.data(), rec.dir.size())) {
    return EndWalk(rec, kZipNoArchive);
  }
  rec.pos = 0;
  return NextZipEntry(rec);
}

int NextZipEntry(TZipRec& rec) {
  if (rec.fd < 0) return kZipNoMore;
  const size_t left = rec.dir.size() - std::min(rec.pos, rec.dir.size());
  const char* p = rec.dir.data() + rec.pos;
  if (left < 4 || std::memcmp(p, "PK\x05\x06", 4) == 0) return EndWalk(rec, kZipNoMore);
  if (left < 46 || std::memcmp(p, "PK\x01\x02", 4) != 0) return EndWalk(rec, kZipNoMore);
  const size_t name_len = U16(p + 28);
  // Name, extra field and comment follow the 46 fixed bytes. A 9-letter name without the others
  // makes 55, the step to the next header.
  const size_t total = 46 + name_len + U16(p + 30) + U16(p + 32);
  if (total > left) return EndWalk(rec, kZipNoMore);
  // The upper byte of "version made by" names the host system. Attributes are kept just for 0, the
  // MS-DOS form, as other systems give the field another meaning.
  rec.attributes = static_cast<unsigned char>(p[5]) == 0 ? U32(p + 38) : 0;
  rec.method = U16(p + 10);
  rec.dos_date_time = U32(p + 12);
  rec.compressed_size = U32(p + 20);
  rec.size = U32(p + 24);
  rec.local_offset = U32(p + 42);
  rec.name.assign(p + 46, name_len);
  std::replace(rec.name.begin(), rec.name.end(), '/', '\\');
  rec.pos += total;
  return kZipOk;
}

// May be called repeatedly: fd becomes -1, so a second call closes nothing and NextZipEntry
// answers kZipNoMore.
void CloseZipDirectory(TZipRec& rec) {
  rec.dir.clear();
  rec.dir.shrink_to_fit();
  rec.pos = 0;
  if (rec.fd >= 0) ::close(rec.fd);
  rec.fd = -1;
}

// Output is appended while decoding and the CRC is compared last, so after a failure out may
// already hold part of the member.
int ExtractZipEntry(const std::string& file, TStringBuilder& out, int64_t local_offset) {
  std::lock_guard<std::mutex> hold(extract_lock);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kZipCannotOpen;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Also catches the -1 that TMemberList::Find gives for a missing name, and a failed FileSize.
  if (local_offset < 0 || local_offset >= FileSize(fd)) return kZipRead;
  char h[30];
  if (!ReadAt(fd, static_cast<uint64_t>(local_offset), h, sizeof h) ||
      std::memcmp(h, "PK\x03\x04", 4) != 0) {
    return kZipBadLocal;
  }
  const uint16_t flags = U16(h + 6);
  const uint16_t method = U16(h + 8);
  const bool described = (flags & 8) != 0;
  uint32_t expected = U32(h + 14);
  // With flag bit 3 the sizes come after the data, so input is left unlimited and the deflate
  // stream marks its own end.
  const uint64_t csize = described ? UINT64_MAX : U32(h + 18);
  // Uses the local header's own name and extra lengths, which can differ from the directory's.
  // Offset 1000 with a 9-byte name and no extra field gives 1039.
  const uint64_t data = static_cast<uint64_t>(local_offset) + 30 + U16(h + 26) + U16(h + 28);
  // Only stored and deflated members are written by the exporter; the
  // older methods are not decoded.
  if (method != 0 && method != 8) return kZipMethod;
  if (flags & 1) return kZipEncrypted;
  TExtraction x{fd, data, 0, csize, 0, 0, out};
  int result;
  if (method == 0) {
    if (described) return kZipBadLocal;  // a stored member needs its size up front
    result = Stored(x, U32(h + 22));
  } else {
    result = Deflated(x);
  }
  if (result != kZipOk) return result;
  if (described && !ReadDescriptorCrc(fd, x.pos, expected)) return kZipRead;
  return x.crc == expected ? kZipOk : kZipCrc;
}

bool IsSafeMemberName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t at = 0;
  while (at <= name.size()) {
    size_t next = name.find_first_of("/\\", at);
    if (next == std::string_view::npos) next = name.size();
    const std::string_view part = name.substr(at, next - at);
    // Compares whole parts, so "a/../b" is refused while "a..b" passes.
    if (part == "." || part == "..") return false;
    at = next + 1;
  }
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

namespace {

char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Sorting and searching must share this order, or the binary search misses entries. "A/b" and
// "a\B" compare equal, and a name that is a prefix of another comes first.
int CompareNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = a[i] == '/' ? '\\' : Fold(a[i]);
    const char y = b[i] == '/' ? '\\' : Fold(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

int TMemberList::Load(const std::string& file) {
  members_.clear();
  TZipRec rec;
  int code = OpenZipDirectory(file, rec);
  while (code == kZipOk) {
    if (IsSafeMemberName(rec.name)) {
      members_.emplace_back(rec.name, static_cast<int64_t>(rec.local_offset));
    }
    code = NextZipEntry(rec);
  }
  CloseZipDirectory(rec);
  // Being stable, the sort keeps names that compare equal in directory order, so Find returns the
  // one listed first.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const auto& a, const auto& b) { return CompareNames(a.first, b.first) < 0; });
  return code;
}

int64_t TMemberList::Find(std::string_view name) const {
  auto it = std::lower_bound(
      members_.begin(), members_.end(), name,
      [](const auto& entry, std::string_view key) { return CompareNames(entry.first, key) < 0; });
  // lower_bound gives the first name not less than the key, which may be a different one, hence
  // the second comparison.
  if (it == members_.end() || CompareNames(it->first, name) != 0) return -1;
  return it->second;
}

std::string ZipErrorText(int code) {
  switch (code) {
    case kZipCrc:
      return "File damaged: a member's checksum differs";
    case kZipRead:
      return "File damaged: the archive ends too early";
    case kZipBadLocal:
      return "File damaged: corrupt member data";
    case kZipMethod:
      return "File damaged: unsupported compression method";
    case kZipEncrypted:
      return "File damaged: encrypted member";
    case kZipCannotOpen:
      return "The archive cannot be opened";
    // kZipNoArchive and kZipEndTooEarly get this general text.
    default:
      return "File damaged";
  }
}

}  // namespace sorvane::viewer
