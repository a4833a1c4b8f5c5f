// The page cache on disk: where it lives (one folder per process, chosen
// once at start and held by lock files), how the entry file of an address is
// named, the binary entry format, and the lookups that find an entry and read
// it back. Every process that runs the protocol layer keeps its own copy of
// what the browser downloads here; the server's cleaner and the layer's own
// cleaner remove what is left behind.
//
// Entry files are little-endian: 8-bit strings and 16-bit strings carry a u32
// count in front, then the fields mime, real address, post data, data
// status, data size and kind, then a tail that the kind decides.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace sorvane::protocol {

// The kind of an entry: what follows field 6.
enum CacheFileType : uint32_t {
  cfFull = 0,           // the payload itself
  cfFile = 1,           // the path of a data file with the whole payload
  cfRedir = 2,          // the address whose entry holds the data
  cfPart = 3,           // a data area of the full size and a range table
  cfFilePart = 4,       // the path of a part file still being written
  cfRangeFilePart = 5,  // part-file path, download id, full size, bytes written
};

enum SafeDataType : uint32_t {
  stNone = 0,  // payload stored as received
  stXor = 1,   // payload scrambled by ScrambleBuffer
};

// Fields 1-6 of an entry.
struct TCacheData {
  std::string mime;
  std::u16string rurl;
  std::string PostData;
  SafeDataType SafeDataStatus = stNone;
  uint32_t DataSize = 0;
  CacheFileType cf = cfFull;
};

// The largest payload an entry may declare; a larger size read from disk is
// taken as corruption and the entry is dropped.
inline constexpr uint32_t kMaxEntryDataSize = 32u * 1024 * 1024;
// Redirect entries followed in one lookup at most.
inline constexpr int kMaxRedirectDepth = 8;

// --- Folders ------------------------------------------------------------------

// The page cache's base folder and roots (common/cache_roots.h), which the
// server's cleaner walks too.
std::u16string AppCacheBaseFolder();
// The base folder + "Varnholt/qdappcache/" (mode 1) or "Varnholt/AppCache/"
// (mode 2).
std::u16string AppCacheRoot(int mode);

// The process's folders, all with a trailing "/".
struct TCacheFolders {
  int mode = 0;  // 0 before InitAppCacheFolders
  std::u16string root;
  std::u16string parent;  // mode 2: root + parent pid
  std::u16string locks;   // mode 2: parent + "Locks/"
  std::u16string process;
  std::u16string short_store;
  std::u16string long_store;
  std::u16string own_lock;  // mode 2: locks + pid + ".lock"
};

// Chooses the mode (2 when per_process_mode and the parent process is
// known), sets the folders and takes the lock files. Folders are created
// private to the user (0700). Later calls before DoneAppCacheFolders change
// nothing.
void InitAppCacheFolders(bool per_process_mode);
// Releases the lock files and cleans this process's folders.
void DoneAppCacheFolders();
// The folders chosen by InitAppCacheFolders (mode 0 before).
TCacheFolders CacheFolders();

// --- Names ----------------------------------------------------------------------

struct TEntryName {
  std::u16string name;  // empty: the address has no entry
  std::u16string scheme;
  std::u16string folder;  // with a trailing "/"
  std::u16string Path() const { return folder + name; }
};

// The entry of an address in a store folder, with optional post data.
TEntryName GetCacheEntryName(std::u16string_view address, std::u16string_view store,
                             std::string_view post_data);
std::u16string GetCacheEntryPath(std::u16string_view address, std::u16string_view store,
                                 std::string_view post_data);
// The extension (with its dot) of a part file: from the MIME type, the
// browser-cache file name, the address's last segment, else ".dat".
std::u16string PartFileExt(std::u16string_view mime, std::u16string_view cache_file,
                           std::u16string_view address);

// True when path names a place inside the cache's base folder + "Varnholt/"
// (no ".." step, no symbolic link leading out). Paths read from entry files
// are used only when this holds.
bool IsInsideCache(std::u16string_view path);

// --- Entry files ---------------------------------------------------------------

// The bytes of fields 1-3 (and more with the Put* helpers); written whole.
class TEntryWriter {
 public:
  void PutU32(uint32_t value);
  void PutStr8(std::string_view text);
  void PutStr16(std::u16string_view text);
  void PutBytes(std::string_view bytes);
  void PutHeader(const TCacheData& data);  // fields 1-6
  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Writes the file through a private temporary name in its folder (mkstemp)
// and renames it into place, so that no reader meets half an entry. Creates
// the folder. False when any step fails (nothing is left behind).
bool WriteEntryFile(const std::u16string& path, std::string_view bytes);

// An entry file open for reading, positioned after what was read.
class TEntryReader {
 public:
  explicit TEntryReader(const std::u16string& path);
  ~TEntryReader();
  TEntryReader(const TEntryReader&) = delete;
  TEntryReader& operator=(const TEntryReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool GetU32(uint32_t& value);
  bool GetStr8(std::string& text);
  bool GetStr16(std::u16string& text);
  bool GetBytes(std::string& bytes, uint32_t count);
  // Fields 1-6; none when any is short, or the size is past the cap or the
  // end of the file.
  std::optional<TCacheData> ReadCacheData();
  int64_t Remaining() const;

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// The in-place scramble of stored payloads; applying it twice restores them.
void ScrambleBuffer(void* buffer, size_t length);

// --- Lookups ----------------------------------------------------------------------

// Lookup A: fields only; redirect entries give their target and are not
// followed.
struct TEntryInfo {
  bool found = false;
  std::string mime;
  std::u16string rurl;
  std::u16string address;  // under which it was found, or the redirect's target
  CacheFileType cf = cfFull;
};
TEntryInfo FindCacheEntryInfo(std::u16string_view address, std::u16string_view process_folder,
                              std::string_view post_data);

// Lookup B (and D with long_first): with the payload.
struct TEntryData {
  int found = 0;  // 0 none, 1 payload in data, 2 payload in the file
  std::u16string address;
  std::string mime;
  std::u16string rurl;
  std::string data;
  std::u16string file;
  uint32_t size = 0;
  bool size_known = false;  // an entry with a payload was met
  CacheFileType cf = cfFull;
};
TEntryData FindCacheEntryData(std::u16string_view address, std::u16string_view process_folder,
                              std::string_view post_data, uint32_t size_limit);
// Lookup D: Long/ before Short/, only file kinds (no payload read).
TEntryData FindCachePartData(std::u16string_view address, std::u16string_view process_folder,
                             std::string_view post_data);

// Lookup C: a cfFull payload into the caller's buffer when it fits; size is
// set to the payload size whenever one was found.
bool ReadCacheEntryData(std::u16string_view address, std::string& mime, void* buffer,
                        uint32_t& size);

// The own Long/ store's entry of the address is a cfRangeFilePart entry.
bool IsRangePartEntry(std::u16string_view address);
struct TRangePartEntry {
  bool found = false;
  CacheFileType cf = cfFull;
  std::string mime;
  std::u16string rurl;
  std::u16string target;     // cfRedir
  std::u16string part_file;  // cfRangeFilePart
  uint32_t id = 0;
  uint32_t full_size = 0;
  uint32_t written = 0;
};
TRangePartEntry ReadRangePartEntry(std::u16string_view address);

// --- URL list ---------------------------------------------------------------------

struct TURLDataEx {
  std::u16string URL;  // the real address, empty when equal to the key
  double date = 0;     // TDateTime of the last store
  bool video = false;
};

// The finished addresses and the range-video records share one lock.
std::shared_mutex& URLListsLock();
// Keyed by the requested address, sorted; guard with URLListsLock.
std::map<std::u16string, TURLDataEx>& URLList();
void AddToURLList(std::u16string_view address, std::u16string_view real_address, bool video);

// Now as a TDateTime (days since 1899-12-30, local time).
double NowDateTime();

}  // namespace sorvane::protocol
