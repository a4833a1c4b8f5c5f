// Finding the zip appended to the viewer's own file, walking its central
// directory and extracting one member into memory. Offsets are absolute:
// the exporter counts them from the first byte of the whole file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "viewer/data_builder.h"

namespace sorvane::viewer {

enum : int {
  kZipOk = 0,
  kZipCrc = -1,
  kZipRead = -3,
  kZipBadLocal = -4,
  kZipMethod = -6,
  kZipEncrypted = -7,
  kZipEndTooEarly = -9,
  kZipNoMore = -10,
  kZipNoArchive = -11,
  kZipCannotOpen = -14,
};

// The largest member the viewer inflates into memory; anything larger counts
// as corrupt, so a crafted archive can't exhaust memory.
inline constexpr uint64_t kMaxMemberSize = uint64_t{1} << 30;

// The directory walk's cursor and the current entry's fields.
struct TZipRec {
  std::string dir;  // from the first header to the end record's signature
  size_t pos = 0;
  int fd = -1;
  uint32_t dos_date_time = 0;
  uint64_t size = 0;
  uint64_t compressed_size = 0;
  uint64_t local_offset = 0;
  std::string name;  // "/" turned into "\"
  uint32_t attributes = 0;
  uint16_t method = 0;
};

// The first "PK\3\4" wholly inside [start, start + length) of the file; -1
// when none or the file can't be mapped.
int64_t FindArchiveStart(const std::string& file, int64_t start, int64_t length);
// Where the program image ends: past the last section and header table of an
// ELF file, else the file's length; -1 when the file can't be read.
int64_t ExecutableImageEnd(const std::string& file);

int OpenZipDirectory(const std::string& file, TZipRec& rec);
int NextZipEntry(TZipRec& rec);
void CloseZipDirectory(TZipRec& rec);
int ExtractZipEntry(const std::string& file, TStringBuilder& out, int64_t local_offset);

// True for a member name that stays inside the folder it is read into: not
// rooted, no drive, no "." or ".." part, no control characters ("/" and
// "\" both separate).
bool IsSafeMemberName(std::string_view name);

// The members by name (ignoring ASCII case), with their local header offsets.
class TMemberList {
 public:
  // Lists the archive of file; the result is the walk's last code, and the
  // listing is good only when it is kZipNoMore. Unsafe names are left out.
  int Load(const std::string& file);
  // -1 when there is no such member ("/" and "\" alike).
  int64_t Find(std::string_view name) const;
  size_t size() const { return members_.size(); }
  bool Has(std::string_view name) const { return Find(name) >= 0; }

 private:
  std::vector<std::pair<std::string, int64_t>> members_;
};

// The text of a listing failure, as the viewer shows it.
std::string ZipErrorText(int code);

}  // namespace sorvane::viewer
