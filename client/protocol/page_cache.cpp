/*
 * Keeps a process's cache on disk: it sets up and removes the folders, turns addresses into entry
 * paths, writes and reads entry files, and looks addresses up. A lookup builds an ordered list of
 * address and store pairs, maps each to a path with GetCacheEntryPath and lets the first entry
 * that opens decide the result. An entry starts with the header that PutHeader writes and
 * ReadCacheData reads in the same order; a payload, file name or redirect target follows.
 * InitAppCacheFolders must run before lookups that name no process folder, since without a folder
 * they find nothing. The folder state and the URL list have separate locks.
 */
#include "client/protocol/page_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/cache_roots.h"
#include "common/date_helpers.h"
#include "common/file_functions.h"
#include "common/mime_types.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/file_lock.h"
#include "platform/folders.h"

namespace sorvane::protocol {

namespace {

// Payloads stored with stXor can be read back only with the mask they were written with, so a new
// value would garble existing entries.
constexpr uint8_t kScrambleMask = 0x5A;

// The lock guards all the other members. Mode 0 in folders means that nothing is set up, which
// both InitAppCacheFolders and DoneAppCacheFolders test first.
struct TFolderState {
  std::mutex lock;
  TCacheFolders folders;
  platform::FileLock own_lock;     // mode 2: Locks/<pid>.lock
  platform::FileLock folder_lock;  // "app.lock" (mode 2) or "app.loc" (mode 1)
};

TFolderState& FolderState() {
  static TFolderState* state = new TFolderState;  // outlives every thread
  return *state;
}

// An empty path becomes "/", so the lookups rule out an empty process folder first; otherwise they
// would search "/Short/" at the file system root.
std::u16string WithSlash(std::u16string_view path) {
  std::u16string out(path);
  if (out.empty() || out.back() != u'/') out += u'/';
  return out;
}

std::string OsPath(std::u16string_view path) {
  return WideToUtf8(path);
}

bool MakePrivateFolders(const std::u16string& folder) {
  if (!ForceFolders(folder)) return false;
  // The mode is set on each call, not just when the folder is new.
  chmod(OsPath(folder).c_str(), 0700);
  return true;
}

int HexValue(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

// Escape sequences decoded (as UTF-8 bytes); a broken one stays as it is.
std::u16string DecodeEscapes(std::u16string_view text) {
  if (text.find(u'%') == std::u16string_view::npos) return std::u16string(text);
  // Bytes are collected first and converted together, because one character may span several
  // escapes: "%C3%A9" is a single letter. Decoding is done once, so "%2541" becomes "%41" and not
  // "A".
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += WideToUtf8(text.substr(i, 1));
    }
  }
  return Utf8ToWide(bytes);
}

void ReplaceAllIn(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::u16string::npos) {
    text.replace(pos, from.size(), to);
    // Skipping past the replacement keeps it from being matched again: "&amp;amp;" becomes "&amp;"
    // and stops there.
    pos += to.size();
  }
}

// The store folders of a process folder.
std::u16string ShortOf(std::u16string_view process) {
  return WithSlash(process) + u"Short/";
}
std::u16string LongOf(std::u16string_view process) {
  return WithSlash(process) + u"Long/";
}

std::u16string OwnProcessFolder(std::u16string_view given) {
  if (!given.empty()) return std::u16string(given);
  return CacheFolders().process;
}

// The steps of lookups A and B: (address, store, post data).
struct TStep {
  std::u16string address;
  std::u16string store;
  std::string post;
};

std::vector<TStep> LookupSteps(std::u16string_view address, std::u16string_view process,
                               std::string_view post, bool long_first) {
  std::u16string s = ShortOf(process), l = LongOf(process);
  std::u16string first = long_first ? l : s, second = long_first ? s : l;
  std::vector<TStep> steps{{std::u16string(address), first, std::string(post)},
                           {std::u16string(address), second, std::string(post)}};
  size_t hash = address.find(u'#');
  if (hash != std::u16string_view::npos) {
    std::u16string cut(address.substr(0, hash));
    steps.push_back({cut, first, std::string(post)});
    steps.push_back({cut, second, std::string(post)});
  }
  if (!post.empty()) {
    steps.push_back({std::u16string(address), s, ""});
    steps.push_back({std::u16string(address), l, ""});
  }
  return steps;
}

// A file name read from an entry is accepted only if it lies inside the cache tree, so a damaged
// entry cannot point a lookup at some other file.
bool ReadFileName(TEntryReader& reader, std::u16string& path) {
  return reader.GetStr16(path) && IsInsideCache(path);
}

TEntryData FindData(std::u16string_view address, std::u16string_view process, std::string_view post,
                    uint32_t limit, bool parts_only, int depth,
                    std::vector<std::u16string>& visited);

// Reads one entry for lookups B and D; true when the search stops here.
bool ReadDataEntry(TEntryReader& reader, const TStep& step, std::u16string_view process,
                   uint32_t limit, bool parts_only, int depth, std::vector<std::u16string>& visited,
                   TEntryData& out) {
  std::optional<TCacheData> data = reader.ReadCacheData();
  if (!data) return true;
  out.mime = data->mime;
  out.rurl = data->rurl;
  out.address = step.address;
  out.cf = data->cf;
  switch (data->cf) {
    case cfFull:
      if (parts_only) return true;
      // The size is reported before the limit is checked, so a caller learns it even when the data
      // is withheld: with a limit of 1000 and an entry of 5000 bytes, size is 5000, size_known is
      // true and found stays 0.
      out.size = data->DataSize;
      out.size_known = true;
      if (data->DataSize > limit) return true;
      if (!reader.GetBytes(out.data, data->DataSize)) {
        out.data.clear();
        return true;
      }
      if (data->SafeDataStatus == stXor) ScrambleBuffer(out.data.data(), out.data.size());
      // found tells where the content is: 1 means in data, 2 means in the file named by out.file.
      out.found = 1;
      return true;
    case cfFile:
    case cfFilePart:
    case cfRangeFilePart:
      // A complete file satisfies both kinds of lookup; the two part kinds count only when parts
      // are asked for.
      if (data->cf != cfFile && !parts_only) return true;
      if (!ReadFileName(reader, out.file)) return true;
      out.size = data->DataSize;
      out.size_known = true;
      out.found = 2;
      return true;
    case cfRedir: {
      std::u16string target;
      if (!reader.GetStr16(target)) return true;
      // An entry that redirects to its own address and post data would lead straight back here.
      if (target == step.address && data->PostData == step.post) return true;
      // A chain of redirects ends at a depth and never visits an entry twice.
      std::u16string key = target + u"\n" + Utf8ToWide(data->PostData);
      for (const std::u16string& seen : visited) {
        if (seen == key) return true;
      }
      if (depth >= kMaxRedirectDepth) return true;
      visited.push_back(key);
      // The whole result is replaced by that of the target, so the mime and rurl of the redirect
      // entry are lost, also when the target is not found. The post data stored in the redirect is
      // used for the target, not that of the request.
      out = FindData(target, process, data->PostData, limit, parts_only, depth + 1, visited);
      return true;
    }
    default:
      return true;
  }
}

TEntryData FindData(std::u16string_view address, std::u16string_view process, std::string_view post,
                    uint32_t limit, bool parts_only, int depth,
                    std::vector<std::u16string>& visited) {
  TEntryData out;
  std::u16string folder = OwnProcessFolder(process);
  if (folder.empty()) return out;
  // Part lookups try the Long store first, the others the Short store.
  for (const TStep& step : LookupSteps(address, folder, post, parts_only)) {
    std::u16string path = GetCacheEntryPath(step.address, step.store, step.post);
    if (path.empty()) continue;
    TEntryReader reader(path);
    if (!reader.IsOpen()) continue;
    ReadDataEntry(reader, step, folder, limit, parts_only, depth, visited, out);
    // The first entry that opens ends the search, even if it is damaged, too large or of the wrong
    // kind; later steps serve only for entries that could not be opened.
    return out;
  }
  return out;
}

}  // namespace

// --- Folders ------------------------------------------------------------------

std::u16string AppCacheBaseFolder() {
  return CacheBaseFolder();
}

std::u16string AppCacheRoot(int mode) {
  return CacheRootFolder(mode == 2 ? crPerProcessCache : crSharedCache);
}

void InitAppCacheFolders(bool per_process_mode) {
  TFolderState& state = FolderState();
  std::lock_guard<std::mutex> guard(state.lock);
  // A second call changes nothing, even with another mode, until DoneAppCacheFolders has reset the
  // state.
  if (state.folders.mode != 0) return;
  TCacheFolders& f = state.folders;
  const std::u16string pid = Utf8ToWide(std::to_string(getpid()));
  const pid_t parent = getppid();
  // A parent id of 1 means that the starting process is gone or is the init process, so there is
  // no parent to group by and the shared layout is used.
  if (per_process_mode && parent > 1) {
    f.mode = 2;
    f.root = AppCacheRoot(2);
    // With parent 400 and own id 412 the process folder is 400/412/ under the root and the own
    // lock is 400/Locks/412.lock. In mode 1 the folder is just 412/ under its root.
    f.parent = f.root + Utf8ToWide(std::to_string(parent)) + u"/";
    f.locks = f.parent + u"Locks/";
    f.process = f.parent + pid + u"/";
    f.own_lock = f.locks + pid + u".lock";
    MakePrivateFolders(f.locks);
    // The own lock is tried before the process folder is created, so the folder does not appear
    // before that attempt.
    state.own_lock.TryLock(OsPath(f.own_lock));
    MakePrivateFolders(f.process);
    state.folder_lock.TryLock(OsPath(f.process + u"app.lock"));
  } else {
    f.mode = 1;
    f.root = AppCacheRoot(1);
    f.process = f.root + pid + u"/";
    MakePrivateFolders(f.process);
    state.folder_lock.TryLock(OsPath(f.process + u"app.loc"));
  }
  f.short_store = ShortOf(f.process);
  f.long_store = LongOf(f.process);
  MakePrivateFolders(f.short_store);
  MakePrivateFolders(f.long_store);
}

void DoneAppCacheFolders() {
  TFolderState& state = FolderState();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.folders.mode == 0) return;
  state.folder_lock.Unlock();
  state.own_lock.Unlock();
  // The own folders go now; the cleaners remove what others left.
  DeleteFolderTree(state.folders.process);
  if (state.folders.mode == 2) {
    // The parent folder is shared with other processes of the same parent, so it goes only when
    // empty. Locks/ lies inside it and therefore has to go first.
    RemoveEmptyFolder(state.folders.locks);
    RemoveEmptyFolder(state.folders.parent);
  }
  // This also empties the paths, so later lookups that name no folder return nothing.
  state.folders = TCacheFolders{};
}

TCacheFolders CacheFolders() {
  TFolderState& state = FolderState();
  std::lock_guard<std::mutex> guard(state.lock);
  // The copy lets callers use the paths without holding the lock. The mutex is not recursive, so
  // code that already holds it must read state.folders directly.
  return state.folders;
}

// --- Names ----------------------------------------------------------------------

TEntryName GetCacheEntryName(std::u16string_view address, std::u16string_view store,
                             std::string_view post_data) {
  TEntryName out;
  std::u16string url = DecodeEscapes(AsciiLower(address));
  std::u16string host, path;
  SplitUrl(url, out.scheme, host, path);
  if (out.scheme == u"file:") {
    // For file addresses the first three characters of the host part are dropped; three or fewer
    // leave it empty, and the address gets no name.
    host = host.size() > 3 ? host.substr(3) : u"";
  } else if (host.substr(0, 4) == u"www.") {
    host = host.substr(4);
  }
  // A host of dots only names no place (and would step out of the store).
  if (host.find_first_not_of(u'.') == std::u16string::npos) return out;
  host = MakeValidFileName(host);
  std::u16string dotless;
  for (char16_t ch : host) {
    if (ch != u'.') dotless += ch;
  }
  if (dotless.empty()) return out;
  // The first two characters of the host without its dots form two folder levels, which spreads
  // the hosts out: "example.com" goes to e/x/example.com/. A one-character host gets only one
  // level.
  out.folder = WithSlash(store) + dotless.substr(0, 1) + u"/";
  if (dotless.size() > 1) out.folder += dotless.substr(1, 1) + u"/";
  out.folder += host + u"/";
  if (!path.empty() && path.back() == u'/') path += u"__";
  ReplaceAllIn(path, u"&amp;", u"&");
  ReplaceAllIn(path, u"..", u"__");
  ReplaceAllIn(path, u":", u"_");
  size_t first = path.find_first_not_of(u'\\');
  path = first == std::u16string::npos ? u"" : path.substr(first);
  // Lowered a second time because decoding can bring capitals back, as "%41" becomes "A" after the
  // first pass.
  std::string key = WideToUtf8(AsciiLower(path));
  // Post data is part of the hashed key and keeps its case, so the same address with different
  // post data gets different entries.
  if (!post_data.empty()) key += "\r\n" + std::string(post_data);
  out.name = Utf8ToWide(StrHashText(key));
  return out;
}

std::u16string GetCacheEntryPath(std::u16string_view address, std::u16string_view store,
                                 std::string_view post_data) {
  TEntryName name = GetCacheEntryName(address, store, post_data);
  return name.name.empty() ? u"" : name.Path();
}

std::u16string PartFileExt(std::u16string_view mime, std::u16string_view cache_file,
                           std::u16string_view address) {
  // The extension is taken from the first source that has one: the mime type, the cache file's
  // name, the file name in the address, and at last ".dat".
  std::u16string ext = ExtFromMime(mime);
  auto ext_of = [](std::u16string_view name) -> std::u16string {
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 >= name.size()) return u"";
    std::u16string e(name.substr(dot));
    // Only plain extensions: nothing that could step into another folder.
    for (char16_t ch : e.substr(1)) {
      if (!((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9')))
        return u"";
    }
    // The limit of eight includes the dot, so at most seven letters or digits are accepted.
    return e.size() <= 8 ? e : u"";
  };
  if (ext.empty()) ext = ext_of(FileNameOf(cache_file));
  if (ext.empty()) ext = ext_of(ExtractUrlFileName(address));
  if (ext.empty()) ext = u".dat";
  return ext;
}

bool IsInsideCache(std::u16string_view path) {
  std::u16string base = AppCacheBaseFolder() + u"Varnholt/";
  // The path must be longer than the base, so the base folder itself does not count as inside.
  if (path.size() <= base.size() || path.substr(0, base.size()) != base) return false;
  std::u16string rest(path.substr(base.size()));
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(u'/', start);
    std::u16string_view part = std::u16string_view(rest).substr(
        start, end == std::u16string::npos ? std::u16string::npos : end - start);
    // The prefix test compares text only, and a ".." part could still climb out of the base after
    // passing it.
    if (part == u".." || part == u".") return false;
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  // A link inside the tree must not lead out of it.
  char resolved_base[PATH_MAX];
  char resolved_path[PATH_MAX];
  if (realpath(OsPath(base).c_str(), resolved_base) == nullptr) return false;
  if (realpath(OsPath(path).c_str(), resolved_path) == nullptr) return true;  // not there yet
  // The added slash stops a sibling folder whose name merely begins like the base from matching.
  std::string b = std::string(resolved_base) + "/";
  return std::string(resolved_path).compare(0, b.size(), b) == 0;
}

// --- Entry files ---------------------------------------------------------------

void TEntryWriter::PutU32(uint32_t value) {
  // Lowest byte first, whatever the machine's own order: 300 is stored as 2C 01 00 00. GetU32
  // relies on this order.
  for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void TEntryWriter::PutStr8(std::string_view text) {
  PutU32(static_cast<uint32_t>(text.size()));
  bytes_ += text;
}

void TEntryWriter::PutStr16(std::u16string_view text) {
  // The count is in 16-bit units, not bytes, so "ab" has count 2 and takes four bytes after it.
  PutU32(static_cast<uint32_t>(text.size()));
  for (char16_t ch : text) {
    bytes_ += static_cast<char>(ch & 0xFF);
    bytes_ += static_cast<char>(ch >> 8);
  }
}

void TEntryWriter::PutBytes(std::string_view bytes) {
  bytes_ += bytes;
}

// The order of fields is the file format and must match ReadCacheData. Whatever belongs to the
// entry kind is written after this header.
void TEntryWriter::PutHeader(const TCacheData& data) {
  PutStr8(data.mime);
  PutStr16(data.rurl);
  PutStr8(data.PostData);
  PutU32(data.SafeDataStatus);
  PutU32(data.DataSize);
  PutU32(data.cf);
}

bool WriteEntryFile(const std::u16string& path, std::string_view bytes) {
  size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return false;
  std::u16string folder = path.substr(0, slash + 1);
  if (!MakePrivateFolders(folder)) return false;
  // The temporary file lies in the target folder because rename replaces a file in one step only
  // within a file system. A reader therefore sees the old entry or the new one, never a
  // half-written one.
  std::string temp = OsPath(folder) + ".entry-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), OsPath(path).c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

TEntryReader::TEntryReader(const std::u16string& path) {
  // O_NOFOLLOW makes the open fail if the entry itself is a symbolic link.
  fd_ = open(OsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) return;
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd_);
    fd_ = -1;
    return;
  }
  size_ = info.st_size;
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TEntryReader::~TEntryReader() {
  if (fd_ >= 0) close(fd_);
}

int64_t TEntryReader::Remaining() const {
  return size_ - pos_;
}

bool TEntryReader::GetBytes(std::string& bytes, uint32_t count) {
  // Checked before the resize, so a damaged count cannot ask for more memory than the file has
  // bytes left.
  if (fd_ < 0 || count > Remaining()) return false;
  bytes.resize(count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd_, bytes.data() + done, count - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // The position moves only after a complete read. After a failure partway it no longer matches
  // the descriptor, so the reader should not be used further.
  pos_ += count;
  return true;
}

bool TEntryReader::GetU32(uint32_t& value) {
  std::string bytes;
  if (!GetBytes(bytes, 4)) return false;
  value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return true;
}

bool TEntryReader::GetStr8(std::string& text) {
  uint32_t count = 0;
  return GetU32(count) && GetBytes(text, count);
}

bool TEntryReader::GetStr16(std::u16string& text) {
  uint32_t count = 0;
  std::string bytes;
  // The count is compared with half the remaining bytes before it is doubled: 0x80000001 times two
  // wraps to 2 in 32 bits, and in a small file the loop below would then run far past the two
  // bytes read.
  if (!GetU32(count) || count > Remaining() / 2 || !GetBytes(bytes, count * 2)) return false;
  text.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                    (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return true;
}

std::optional<TCacheData> TEntryReader::ReadCacheData() {
  TCacheData data;
  uint32_t status = 0, cf = 0;
  if (!GetStr8(data.mime) || !GetStr16(data.rurl) || !GetStr8(data.PostData) || !GetU32(status) ||
      !GetU32(data.DataSize) || !GetU32(cf)) {
    return std::nullopt;
  }
  // The ranges are tested before the casts, so the switch and comparisons on these enums never
  // meet values beyond the last known one.
  if (status > stXor || cf > cfRangeFilePart) return std::nullopt;
  data.SafeDataStatus = static_cast<SafeDataType>(status);
  data.cf = static_cast<CacheFileType>(cf);
  // A payload kept in the entry must be there whole and within the cap.
  if ((data.cf == cfFull || data.cf == cfPart) &&
      (data.DataSize > kMaxEntryDataSize || data.DataSize > Remaining())) {
    return std::nullopt;
  }
  return data;
}

// XOR undoes itself, so the same call scrambles and restores. Single bytes are handled up to an
// 8-byte boundary, then whole words, then the rest: 20 bytes starting 5 past a boundary go as 3
// bytes, two words and 1 byte.
void ScrambleBuffer(void* buffer, size_t length) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t i = 0;
  while (i < length && reinterpret_cast<uintptr_t>(bytes + i) % sizeof(uint64_t) != 0) {
    bytes[i++] ^= kScrambleMask;
  }
  // The multiplication repeats the mask in all eight bytes, so the word loop gives the same result
  // as the byte loops on any byte order.
  constexpr uint64_t kWordMask = 0x0101010101010101ull * kScrambleMask;
  for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    word ^= kWordMask;
    std::memcpy(bytes + i, &word, sizeof word);
  }
  for (; i < length; ++i) bytes[i] ^= kScrambleMask;
}

// --- Lookups ----------------------------------------------------------------------

TEntryInfo FindCacheEntryInfo(std::u16string_view address, std::u16string_view process_folder,
                              std::string_view post_data) {
  TEntryInfo out;
  std::u16string folder = OwnProcessFolder(process_folder);
  if (folder.empty()) return out;
  for (const TStep& step : LookupSteps(address, folder, post_data, false)) {
    std::u16string path = GetCacheEntryPath(step.address, step.store, step.post);
    if (path.empty()) continue;
    TEntryReader reader(path);
    if (!reader.IsOpen()) continue;
    std::optional<TCacheData> data = reader.ReadCacheData();
    if (!data) return out;
    out.address = step.address;
    if (data->cf == cfRedir) {
      std::u16string target;
      if (!reader.GetStr16(target)) return out;
      // Only one redirect step is reported and the target is not opened: address becomes the
      // target, rurl the address asked for, while mime and cf are those of the redirect entry.
      out.address = target;
      out.rurl = std::u16string(address);
    } else {
      out.rurl = data->rurl;
    }
    out.found = true;
    out.mime = data->mime;
    out.cf = data->cf;
    return out;
  }
  return out;
}

TEntryData FindCacheEntryData(std::u16string_view address, std::u16string_view process_folder,
                              std::string_view post_data, uint32_t size_limit) {
  std::vector<std::u16string> visited;
  // The visited list lives for one lookup and is shared by all its redirect steps.
  return FindData(address, process_folder, post_data, size_limit, false, 0, visited);
}

TEntryData FindCachePartData(std::u16string_view address, std::u16string_view process_folder,
                             std::string_view post_data) {
  std::vector<std::u16string> visited;
  // The limit of 0 has no effect, because a part lookup leaves whole entries before the limit is
  // tested.
  return FindData(address, process_folder, post_data, 0, true, 0, visited);
}

// Here size is both input and output: it holds the room in buffer and receives the size of the
// data. A call with a null buffer returns false but sets size, say to 5000; a second call with
// 5000 bytes of room copies the data. If no usable entry is found, size stays unchanged. Redirects
// are not followed.
bool ReadCacheEntryData(std::u16string_view address, std::string& mime, void* buffer,
                        uint32_t& size) {
  std::u16string folder = CacheFolders().process;
  if (folder.empty()) return false;
  std::vector<TStep> steps = LookupSteps(address, folder, "", false);
  for (const TStep& step : steps) {
    std::u16string path = GetCacheEntryPath(step.address, step.store, "");
    if (path.empty()) continue;
    TEntryReader reader(path);
    if (!reader.IsOpen()) continue;
    std::optional<TCacheData> data = reader.ReadCacheData();
    if (!data || data->cf != cfFull || data->DataSize == 0) return false;
    uint32_t room = size;
    size = data->DataSize;
    if (room < data->DataSize || buffer == nullptr) return false;
    std::string bytes;
    if (!reader.GetBytes(bytes, data->DataSize)) return false;
    if (data->SafeDataStatus == stXor) ScrambleBuffer(bytes.data(), bytes.size());
    std::memcpy(buffer, bytes.data(), bytes.size());
    mime = data->mime;
    return true;
  }
  return false;
}

// Looks in the Long store only, under the exact address, without cutting at "#". A redirect is not
// followed; its target is returned for the caller to look up.
TRangePartEntry ReadRangePartEntry(std::u16string_view address) {
  TRangePartEntry out;
  std::u16string store = CacheFolders().long_store;
  if (store.empty()) return out;
  std::u16string path = GetCacheEntryPath(address, store, "");
  if (path.empty()) return out;
  TEntryReader reader(path);
  // A reader that failed to open needs no test of its own, since its first read fails and no data
  // comes back.
  std::optional<TCacheData> data = reader.ReadCacheData();
  if (!data) return out;
  out.cf = data->cf;
  out.mime = data->mime;
  out.rurl = data->rurl;
  if (data->cf == cfRedir) {
    if (!reader.GetStr16(out.target)) return out;
  } else if (data->cf == cfRangeFilePart) {
    if (!ReadFileName(reader, out.part_file) || !reader.GetU32(out.id) ||
        !reader.GetU32(out.full_size) || !reader.GetU32(out.written)) {
      return out;
    }
  }
  // Set last, so when found is false the other fields may be partly filled and must not be relied
  // on.
  out.found = true;
  return out;
}

bool IsRangePartEntry(std::u16string_view address) {
  TRangePartEntry entry = ReadRangePartEntry(address);
  // An address whose entry redirects to a range part entry gives false.
  return entry.found && entry.cf == cfRangeFilePart;
}

// --- URL list ---------------------------------------------------------------------

std::shared_mutex& URLListsLock() {
  static std::shared_mutex* lock = new std::shared_mutex;
  return *lock;
}

std::map<std::u16string, TURLDataEx>& URLList() {
  static auto* list = new std::map<std::u16string, TURLDataEx>;
  return *list;
}

void AddToURLList(std::u16string_view address, std::u16string_view real_address, bool video) {
  try {
    std::unique_lock<std::shared_mutex> guard(URLListsLock());
    TURLDataEx data;
    // URL is set only when the real address differs, so an unset one stands for the key itself.
    if (real_address != address) data.URL = std::u16string(real_address);
    data.date = NowDateTime();
    data.video = video;
    // Adding an address again replaces its record, with the new date and video flag.
    URLList()[std::u16string(address)] = data;
  } catch (...) {
    // The list is a convenience; a failed insert loses one address only.
  }
}

double NowDateTime() {
  return NowLocal();
}

}  // namespace sorvane::protocol
