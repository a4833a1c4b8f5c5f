// The directory iterator on which every folder walk is built: readdir over
// one folder, filtered by a Windows file mask ("*.*", "*.htm", "a?c.txt").
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sorvane {

// File attributes in the Windows bit layout, as stored files and peers know
// them. Made from stat: folders 0x10, files 0x20, no write permission for the
// owner 0x01, a name starting with "." 0x02, a symbolic link 0x400.
constexpr uint32_t kFileAttributeReadOnly = 0x01;
constexpr uint32_t kFileAttributeHidden = 0x02;
constexpr uint32_t kFileAttributeSystem = 0x04;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeArchive = 0x20;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kFileAttributeReparsePoint = 0x400;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// A point in time as 100-nanosecond intervals since 1601-01-01 UTC.
struct TFileTime {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;

  uint64_t Value() const { return (uint64_t(dwHighDateTime) << 32) | dwLowDateTime; }
  static TFileTime FromValue(uint64_t value) {
    return {uint32_t(value & 0xFFFFFFFFu), uint32_t(value >> 32)};
  }
  // From seconds and nanoseconds since 1970-01-01 UTC.
  static TFileTime FromUnix(int64_t seconds, int64_t nanoseconds);
};

// One match of a search.
struct TFindData {
  uint32_t dwFileAttributes = 0;
  TFileTime ftCreationTime;  // the last status change: Linux keeps no birth time here
  TFileTime ftLastAccessTime;
  TFileTime ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  uint32_t dwReserved0 = 0;
  uint32_t dwReserved1 = 0;
  std::u16string cFileName;
  std::u16string cAlternateFileName;  // always empty: no short names here
};

// True when name matches the mask by the Windows rules: case-insensitive,
// "*" any run, "?" one character (or none before a "." or at the end), "*.*"
// everything, a final "." names without an extension, "x.*" also "x".
bool MatchesFileMask(std::u16string_view name, std::u16string_view mask);

// Iterates the entries of one folder that match a mask. Entries are taken
// with lstat: a symbolic link is reported as a link (attribute 0x400), never
// as a folder, so that no walk follows a link out of its tree.
class TFileIter {
 public:
  // Starts a search for mask (a folder + "/*.*", or a path with a mask in
  // its last component); the first match, if any, is current. Test IsValid()
  // before the first use.
  explicit TFileIter(std::u16string_view mask);
  virtual ~TFileIter();
  TFileIter(const TFileIter&) = delete;
  TFileIter& operator=(const TFileIter&) = delete;

  // True when the first search found a match (the search handle is valid).
  bool IsValid() const { return valid_; }
  // Moves to the next match; false at the end.
  bool FindNextFile();

  bool IsDirectory() const { return (fdata_.dwFileAttributes & kFileAttributeDirectory) != 0; }
  bool IsHidden() const { return (fdata_.dwFileAttributes & kFileAttributeHidden) != 0; }
  bool IsSymLink() const { return (fdata_.dwFileAttributes & kFileAttributeReparsePoint) != 0; }

  const TFindData& fdata() const { return fdata_; }
  uint32_t dwFileAttributes() const { return fdata_.dwFileAttributes; }
  TFileTime ftCreationTime() const { return fdata_.ftCreationTime; }
  TFileTime ftLastAccessTime() const { return fdata_.ftLastAccessTime; }
  TFileTime ftLastWriteTime() const { return fdata_.ftLastWriteTime; }
  uint32_t nFileSizeHigh() const { return fdata_.nFileSizeHigh; }
  uint32_t nFileSizeLow() const { return fdata_.nFileSizeLow; }
  uint64_t FileSize() const { return (uint64_t(fdata_.nFileSizeHigh) << 32) | fdata_.nFileSizeLow; }
  uint32_t dwReserved0() const { return fdata_.dwReserved0; }
  uint32_t dwReserved1() const { return fdata_.dwReserved1; }
  const std::u16string& cFileName() const { return fdata_.cFileName; }
  const std::u16string& cAlternateFileName() const { return fdata_.cAlternateFileName; }

 private:
  struct DirCloser {
    void operator()(DIR* dir) const;
  };

  bool Advance();

  std::unique_ptr<DIR, DirCloser> dir_;
  std::string folder_;  // UTF-8, with a trailing "/"
  std::u16string mask_;
  TFindData fdata_;
  bool valid_ = false;
};

}  // namespace sorvane
