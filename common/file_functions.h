// File and folder helpers: safe file names from user text, free names with a
// "(n)" counter, companions of saved pages, copying, moving and deleting files
// and folder trees, sizes and free space, version data, temporary files and
// resources. Paths are wide text with "/" as separator; a folder given to a
// helper may or may not end in "/" unless stated. No helper throws: failures
// show in the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_iter.h"

namespace sorvane {

constexpr char16_t kPathDelim = u'/';

// The longest file name MakeValidFileName gives, in UTF-16 units; the name is
// also kept within the 255 bytes a Linux file name may take in UTF-8.
constexpr size_t kMaxFileNameLen = 255;
// The longest full path the unique-name helpers give, in UTF-16 units.
constexpr size_t kMaxUniquePathLen = 258;

// Version data of our own programs, compiled in (they carry no version
// resource). SORVANE_FILE_VERSION may be set by the build.
#ifndef SORVANE_FILE_VERSION
#define SORVANE_FILE_VERSION "1.0.0.1"
#endif
constexpr std::u16string_view kSorvaneFileVersion = u"" SORVANE_FILE_VERSION;
constexpr std::u16string_view kSorvaneFileComments = u"Varnholt Sorvane";

// --- Names -----------------------------------------------------------------

// A name fit for a file: at most 255 characters; control characters and
// * / : < > ? \ | become blanks (or go when next to a blank); double quotes
// become apostrophes; trimmed; "aux", "con", "prn", "com1", "com2" get "_";
// ".", "..", "files.dat" and an empty result become "file".
std::u16string MakeValidFileName(std::u16string_view name);
// Every component between "/" or "\" separators made a valid file name; a
// leading drive "X:" kept. Separators come out as "/".
std::u16string MakeValidPath(std::u16string_view path);
std::u16string DeleteHashAndPercent(std::u16string_view name);
std::u16string DeleteExclamations(std::u16string_view name);
// Trims, then removes a final "(digits)" that does not start the name.
std::u16string DeleteCounterSuffix(std::u16string_view name);

// The first free name base + "(n)" + extension in folder (which must end in
// "/"), keeping the full path within 258 characters; the name only.
std::u16string UniqueFileNameIn(std::u16string_view folder, std::u16string_view name);
// As UniqueFileNameIn for a full path; gives the full path.
std::u16string UniqueFileName(std::u16string_view path);
// A base name such that none of base + ".htm", ".html", "_files" exists in
// folder (which must end in "/"); folder + base stays within 252 characters.
std::u16string UniquePageBaseName(std::u16string_view folder, std::u16string_view base);

// What follows the last "/" (all of path when it has none).
std::u16string FileNameOf(std::u16string_view path);
// Up to and with the last "/"; empty when path has none.
std::u16string FolderOf(std::u16string_view path);
// The path with a "/" at its end; an empty path stays empty, so that a
// missing value never turns into the root folder.
std::u16string WithTrailingSlash(std::u16string_view path);
// The name alone when folder is empty, else folder + "/" (when missing) + name.
std::u16string PathJoin(std::u16string_view folder, std::u16string_view name);
// A typed path cleaned: surrounding quotes trimmed, "\" made "/", blanks
// directly before a "/" removed.
std::u16string NormalizeFolderPath(std::u16string_view path);
// The non-empty components of an absolute path ("/a//b/" gives "a", "b");
// empty for a relative path.
std::vector<std::u16string> SplitPathParts(std::u16string_view path);
// The lower-cased extension (with its dot) of a name or address, cut at the
// first "?" (had_query tells whether there was one).
std::u16string GetUrlFileExt(std::u16string_view name, bool& had_query);
std::u16string GetUrlFileExt(std::u16string_view name);

// --- Existence and attributes ------------------------------------------------

// The attributes of path (symbolic links followed); kInvalidFileAttributes
// when missing.
uint32_t GetFileAttr(std::u16string_view path);
// Only the read-only bit acts: set, the write permissions go; clear, the owner
// may write again. True on success.
bool SetFileAttr(std::u16string_view path, uint32_t attributes);
bool FileOrFolderExists(std::u16string_view path);
bool IsExistingFile(std::u16string_view path);
bool IsExistingFolder(std::u16string_view path);
// Folders the programs make hold the user's own data (a base, logs,
// caches): the owner's only, whatever the umask. A folder made for the user
// to use (an export's, one the user named) passes kUserFolderMode, which
// the umask governs.
constexpr unsigned kPrivateFolderMode = 0700;
constexpr unsigned kUserFolderMode = 0777;
// Creates one folder; true on success.
bool CreateFolderStr(std::u16string_view path, unsigned mode = kPrivateFolderMode);
// Creates the folder and its missing parents; true for an empty path.
bool ForceFolders(std::u16string_view path, unsigned mode = kPrivateFolderMode);
// As ForceFolders: 0 on success, else the errno of the first failed creation.
int ForceFoldersErr(std::u16string_view path, unsigned mode = kPrivateFolderMode);

// --- Files ---------------------------------------------------------------------

// Access, sharing and disposition of CreateFileStr, in the Windows values.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileShareRead = 0x1;
constexpr uint32_t kFileShareWrite = 0x2;
constexpr uint32_t kFileShareDelete = 0x4;
constexpr uint32_t kCreateNew = 1;
constexpr uint32_t kCreateAlways = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kOpenAlways = 4;
constexpr uint32_t kTruncateExisting = 5;

// An open file; closes it on destruction. Movable, not copyable.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : fd_(fd) {}
  ~TFileHandle();
  TFileHandle(TFileHandle&& other) noexcept;
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

// Opens or creates a file. Sharing maps onto flock: a file opened for writing
// without write sharing, or with no sharing at all, takes an exclusive
// non-blocking lock, and the open fails when another holder has it. An
// invalid handle on failure (errno tells why). flags is accepted and unused.
TFileHandle CreateFileStr(std::u16string_view path, uint32_t access, uint32_t share_mode,
                          uint32_t flags, uint32_t disposition);
// The whole file as bytes; empty when it cannot be read.
std::string LoadFileToAnsiStr(std::u16string_view path);
// Writes the bytes as the file's new content (safely: a temporary file
// renamed into place); 0 on success, else an errno value.
int SaveBufToFile(std::u16string_view path, const void* buffer, size_t count);
// The size of a file; -1 when it cannot be opened.
int64_t GetFileSizeOf(std::u16string_view path);
// Deletes a file (a symbolic link itself, never its target); retries once
// with a read-only file made writable. True on success.
bool ForceDeleteFile(std::u16string_view path);
// Copies a regular file (the content of a link's target); when that fails
// while both files exist, deletes the target and copies again, so an
// existing target is replaced even with fail_if_exists set.
bool ForceCopyFile(std::u16string_view source, std::u16string_view target, bool fail_if_exists);
// Renames; when that fails while both exist, deletes the target and renames
// again.
bool ForceMoveFile(std::u16string_view source, std::u16string_view target);
// Moves, else copies and deletes the source.
bool MoveOrCopyFile(std::u16string_view source, std::u16string_view target);
// A file time in local time as a date-time value (days since 1899-12-30).
double FileTimeToLocalDateTime(const TFileTime& time);
// The compiled-in file version of our own programs (zqserv, zqls, zqed, zqie,
// zqchrome, zqview, libsorvane.so, libqdapp64.so); empty for any other file
// or a missing one.
std::u16string GetFileVersionText(std::u16string_view path);
// The compiled-in comments text of our own programs, as above.
std::u16string GetFileComments(std::u16string_view path);
// The temporary folder, with a trailing "/" (created when missing).
std::u16string GetTempFolder();
// A new empty temporary file "zqf..." in the temporary folder; its full path,
// empty on failure.
std::u16string MakeTempFileName();

// A loaded module: nullptr is the running program. Modules stay loaded.
using TModuleHandle = void*;
// The module's full file name; empty on failure.
std::u16string GetModuleFileNameStr(TModuleHandle module);
// Loads a shared library; nullptr on failure.
TModuleHandle LoadLibraryStr(std::u16string_view path);
// A module's resource: path is "/"-separated, its last component the name and
// the one before it the type. Resources are files "res/<type>/<name>" beside
// the module. The bytes, or nothing when there is no such resource.
std::optional<std::string> OpenResourceStream(TModuleHandle module, std::u16string_view path);
// True when mime is exactly "text/xml" and the first 256 bytes of data hold
// "<rss version=", or "<rdf:RDF" with the RSS 1.0 namespace as xmlns.
bool IsRssData(std::string_view data, std::u16string_view mime);

// --- Folders -------------------------------------------------------------------

// Deletes every entry and the folder itself. Symbolic links are removed as
// links: nothing outside the tree is touched. True when the folder is gone.
bool DeleteFolderTree(std::u16string_view folder);
// Removes an empty folder, retrying once with the folder made writable.
bool ForceRemoveDir(std::u16string_view folder);
// True when the folder holds no entry (also when it cannot be listed).
bool IsFolderEmpty(std::u16string_view folder);
// Removes the folder only when it is empty.
bool RemoveEmptyFolder(std::u16string_view folder);
// Copies the tree under source into target (created when missing); symbolic
// links are copied as links. On failure removes only what this call created
// and gives false; what target held before stays.
bool CopyFolderTree(std::u16string_view source, std::u16string_view target);
// Renames the folder, else copies it and deletes the source.
bool MoveFolder(std::u16string_view source, std::u16string_view target);
// Sums the sizes of the folder's files (and its subfolders' when asked), and
// the sizes rounded up to whole clusters.
void GetFolderSize(std::u16string_view folder, int64_t cluster_size, int64_t& bytes,
                   bool include_subfolders, int64_t& bytes_on_disk);
// The length of the longest folder path (with its trailing "/") in the tree,
// the folder itself included; count grows by one for each folder visited.
int32_t LongestPathInTree(std::u16string_view folder, int32_t& count);
// Bytes per block of the path's file system; 1 when it cannot be asked.
int64_t GetClusterSize(std::u16string_view path);
// Bytes available to the user on the path's file system; -1 when the path is
// empty or the file system cannot be asked.
int64_t GetFreeDiskSpace(std::u16string_view path);
// True when the path's file system answers a free-space query.
bool IsDriveReady(std::u16string_view path);

}  // namespace sorvane
