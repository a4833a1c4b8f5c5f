/*
 * Writes received responses into the page cache, either as one entry file or as a data file with a
 * small entry that points to it. SaveToCache is the central choice: part and range files are
 * finished, answers to partial requests are merged into a stored PDF, and the rest becomes an
 * entry with or without its body. A part file is begun by StartPartFile or ResumePartFile, grown
 * by AppendPartFile and closed by FinishPartFile, with its handle, names and length kept in
 * TPrtData between the calls. Redirect entries lead from a resource's other addresses to the main
 * one.
 */
#include "client/protocol/cache_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "client/protocol/page_cache.h"
#include "client/protocol/request_state.h"
#include "common/file_functions.h"
#include "common/string_functions.h"

namespace sorvane::protocol {

namespace {

std::string OsPath(std::u16string_view path) {
  return WideToUtf8(path);
}

bool Contains(std::u16string_view text, std::u16string_view what) {
  return AsciiLower(text).find(AsciiLower(what)) != std::u16string::npos;
}

std::string AnsiMime(std::u16string_view mime) {
  return WideToCodePage(mime, 1252);
}

bool FileExists(const std::u16string& path) {
  return !path.empty() && IsExistingFile(path);
}

bool WriteAll(int fd, const char* data, size_t size) {
  // write may take fewer bytes than asked, so the rest is offered again. After a failure the bytes
  // already written stay in the file.
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool PWriteAll(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, offset);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

bool PReadAll(int fd, char* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, data, size, offset);
    // Reaching the end of the file early counts as a failure, so a true result means that the
    // whole buffer was filled.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

void PutU32(std::string& out, uint32_t value) {
  // The lowest byte comes first on any machine: 256 is stored as 00 01 00 00. GetU32 reads the
  // same order back.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string UpperAscii(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// The path without the extension of its last component.
std::u16string RemoveFileExtOf(const std::u16string& path) {
  // A dot before the last slash belongs to a folder: "/a.b/c" is returned whole, while
  // "/a.b/c.mp4" loses ".mp4". ResumePartFile uses this to get from a data file to its entry.
  size_t dot = path.rfind(u'.');
  size_t slash = path.rfind(u'/');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

uint32_t GetU32(const char* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(p[i]);
  return value;
}

void WriteRedirectEntry(const std::u16string& path, const std::u16string& main_path,
                        const std::string& mime, const std::string& post, SafeDataType status,
                        const std::u16string& target) {
  // An alias with the same path as the main entry would overwrite it with a redirect to itself.
  if (path.empty() || path == main_path) return;
  TEntryWriter w;
  TCacheData data;
  data.mime = mime;
  data.PostData = post;
  data.SafeDataStatus = status;
  data.DataSize = 0;
  data.cf = cfRedir;
  w.PutHeader(data);
  w.PutStr16(target);
  WriteEntryFile(path, w.bytes());
}

// Parses decimal digits from pos; false when there are none.
bool ParseDigits(std::u16string_view text, size_t& pos, uint64_t& value) {
  size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
    value = value * 10 + (text[pos] - u'0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the number is.
    // 4294967295 is the largest number accepted; on success pos stands on the first character
    // after the digits.
    if (value > 0xFFFFFFFFull) return false;
    ++pos;
  }
  return pos > start;
}

// One received range written into the data area and merged, when sound.
void PutRange(int fd, off_t area, uint32_t size, TRangeTable& table, const TPrtData& pd,
              uint64_t start, uint64_t end, std::string_view bytes) {
  // The range must lie inside the data area and match the byte count: 0-99 needs exactly 100
  // bytes. start > end is tested first because the unsigned subtraction would wrap.
  if (start > end || end >= size || bytes.size() != end - start + 1) return;
  std::string copy(bytes);
  // Scrambled in a copy, so the caller's buffer keeps the plain bytes.
  if (pd.SafeDataStatus == stXor) ScrambleBuffer(copy.data(), copy.size());
  // The table learns of the range only after the bytes are written; a failed write must not mark
  // them as present.
  if (!PWriteAll(fd, copy.data(), copy.size(), area + static_cast<off_t>(start))) return;
  table.Merge(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
}

void MultipartRanges(int fd, off_t area, uint32_t size, TRangeTable& table, const TPrtData& pd,
                     const std::string& mime) {
  // The caller has checked that "boundary=" is there; 9 is its length.
  size_t at = mime.find("boundary=");
  std::string boundary = "--" + mime.substr(at + 9);
  const std::string& body = pd.RDataBuf;
  size_t pos = body.find(boundary);
  while (pos != std::string::npos) {
    size_t line = body.find('\n', pos);
    bool found = false;
    uint64_t start = 0, end = 0;
    // line is the line feed before the header being read. The closing boundary has no range header
    // after it, so the search finds nothing there and the function returns.
    while (line != std::string::npos) {
      size_t next = body.find('\n', line + 1);
      std::string text =
          body.substr(line + 1, next == std::string::npos ? std::string::npos : next - line - 1);
      if (text == "\r" || text.empty()) break;  // headers ended without a range
      if (text.size() >= 20 && UpperAscii(text.substr(0, 20)) == "CONTENT-RANGE: BYTES") {
        std::u16string rest = Utf8ToWide(text.substr(20));
        // From " 0-99/200" start becomes 0, the dash is skipped and end becomes 99. The total is
        // not read.
        size_t p = rest.find_first_of(u"0123456789");
        if (p != std::u16string::npos && ParseDigits(rest, p, start) && p < rest.size()) {
          ++p;
          found = ParseDigits(rest, p, end);
        }
        line = next;
        break;
      }
      line = next;
    }
    if (!found || line == std::string::npos) return;
    // The data begins after the line feed that ends the header block.
    size_t data = body.find("\n\r\n", line);
    // The blank line that comes first ends the headers: three characters are skipped with CR LF
    // line ends, two with bare line feeds.
    size_t blank = body.find("\n\n", line);
    size_t begin;
    if (data != std::string::npos && (blank == std::string::npos || data < blank))
      begin = data + 3;
    else if (blank != std::string::npos)
      begin = blank + 2;
    else
      return;
    // A part with fewer bytes than its range names ends the work; ranges merged before it stay.
    if (start > end || end - start + 1 > body.size() - begin) return;
    size_t length = static_cast<size_t>(end - start + 1);
    PutRange(fd, area, size, table, pd, start, end, std::string_view(body).substr(begin, length));
    // The search goes on behind the data, so bytes in it that happen to look like the boundary are
    // not taken for one.
    pos = body.find(boundary, begin + length);
  }
}

}  // namespace

// --- Range table -------------------------------------------------------------------

void TRangeTable::Merge(uint32_t first, uint32_t last) {
  // cells holds pairs of first and last offsets, both inclusive, in rising order and with at least
  // one missing byte between pairs. Merging 100-199 into {0, 99, 200, 299} touches the first pair,
  // raises its end to 199, then swallows the second pair and leaves {0, 299}.
  if (first > last) return;
  auto extend = [this](size_t i, uint32_t to) {
    // Raises the end of pair i and takes in each following pair that overlaps or directly follows
    // it. The sum is made in 64 bits because adding 1 to the largest 32-bit offset would wrap to
    // 0.
    cells[i + 1] = to;
    while (i + 2 < cells.size() && static_cast<uint64_t>(cells[i + 2]) <= uint64_t(to) + 1) {
      cells[i + 1] = std::max(cells[i + 1], cells[i + 3]);
      cells.erase(cells.begin() + static_cast<long>(i) + 2,
                  cells.begin() + static_cast<long>(i) + 4);
    }
  };
  for (size_t i = 0; i + 1 < cells.size(); i += 2) {
    uint32_t start = cells[i], end = cells[i + 1];
    if (first < start) {
      // With a gap before this pair the range becomes a pair of its own; otherwise the two join,
      // and the end moves only if the new range reaches further.
      if (uint64_t(last) + 1 < start) {
        cells.insert(cells.begin() + static_cast<long>(i), {first, last});
      } else {
        cells[i] = first;
        if (end < last) extend(i, last);
      }
      break;
    }
    if (first <= end) {
      if (end < last) extend(i, last);
      break;  // inside: nothing changes
    }
    if (uint64_t(end) + 1 == first) {
      extend(i, last);
      break;
    }
    if (i + 2 >= cells.size()) {
      cells.push_back(first);
      cells.push_back(last);
      break;
    }
  }
  // The loop does not run for an empty table, so its first pair is set here. capacity counts
  // cells, not pairs: 256 cells hold 128 ranges.
  if (cells.empty()) cells = {first, last};
  while (cells.size() > capacity) capacity *= 2;
}

bool TRangeTable::IsValid(uint32_t size) const {
  if (capacity < 256 || capacity > kMaxRangeCells || cells.size() % 2 != 0 ||
      cells.size() > capacity) {
    return false;
  }
  for (size_t i = 0; i + 1 < cells.size(); i += 2) {
    if (cells[i] > cells[i + 1] || cells[i + 1] >= size) return false;
    // Touching pairs are refused along with overlapping ones, since Merge would have joined them:
    // {0, 99, 100, 199} fails, {0, 99, 101, 199} passes.
    if (i >= 2 && uint64_t(cells[i - 1]) + 1 >= cells[i]) return false;
  }
  return true;
}

// --- Entries -------------------------------------------------------------------------

std::u16string CacheStoreFolder(const TPrtData& pd) {
  TCacheFolders f = CacheFolders();
  return (pd.IsVideo() || pd.ItIsRedirectOnly) ? f.long_store : f.short_store;
}

void WriteAliasEntries(TPrtData& pd, const std::u16string& main_path, const std::u16string& store,
                       const std::string& mime) {
  const std::string& post = pd.FPostData;
  if (pd.RealURL != pd.fStartURL && !pd.RealURL.empty()) {
    WriteRedirectEntry(GetCacheEntryPath(pd.RealURL, store, post), main_path, mime, post,
                       pd.SafeDataStatus, pd.fStartURL);
  }
  if (!post.empty()) {
    std::u16string plain = GetCacheEntryPath(pd.fStartURL, store, "");
    // An entry already stored for the address without post data is kept; the redirect only fills
    // an empty place.
    if (!FileExists(plain)) {
      WriteRedirectEntry(plain, main_path, mime, post, pd.SafeDataStatus, pd.fStartURL);
    }
  }
}

namespace {

// The main entry; payload null for a header-only entry.
void WriteCacheEntry(TPrtData& pd, const TEntryName& name, const std::string* payload, bool pdf,
                     bool complete) {
  const std::u16string path = name.Path();
  const std::u16string store = CacheStoreFolder(pd);
  const std::string mime = AnsiMime(pd.MimeType());
  // A header-only entry does not replace an existing one, which may hold the body. Without a MIME
  // type, or for a "file:" address, no main entry is written at all.
  if (mime.empty() || name.scheme == u"file:" || (payload == nullptr && FileExists(path))) {
    if (pd.RealURL != pd.fStartURL && !FileExists(path)) WriteAliasEntries(pd, path, store, mime);
    return;
  }
  TEntryWriter w;
  w.PutStr8(mime);
  w.PutStr16(pd.RealURL != pd.fStartURL ? pd.RealURL : u"");
  w.PutStr8(pd.FPostData);
  if (payload != nullptr) {
    const uint32_t length = static_cast<uint32_t>(payload->size());
    // A PDF is partial only when some but not all of it arrived; the
    // announced size counts only then (it may be 0 or wrong).
    const bool partial = pdf && !complete && length > 0 && pd.DFileSize > length &&
                         pd.DFileSize <= kMaxEntryDataSize;
    w.PutU32(pd.SafeDataStatus);
    w.PutU32(partial ? pd.DFileSize : length);
    w.PutU32(partial ? cfPart : cfFull);
    // Only the payload is scrambled, in place after the header, so that the header can be read
    // without unscrambling.
    size_t at = w.bytes().size();
    w.PutBytes(*payload);
    if (pd.SafeDataStatus == stXor) ScrambleBuffer(w.bytes().data() + at, length);
    // With 300 of 1000 bytes, 700 zeros fill the data area to its final size. Then come the
    // table's capacity of 256, its 2 used cells, the cells 0 and 299, and 254 empty cells that
    // bring it to full capacity.
    if (partial) {
      w.PutBytes(std::string(pd.DFileSize - length, '\0'));
      w.PutU32(256);
      w.PutU32(2);
      w.PutU32(0);
      w.PutU32(length - 1);
      w.PutBytes(std::string(254 * 4, '\0'));
    }
  }
  if (WriteEntryFile(path, w.bytes())) WriteAliasEntries(pd, path, store, mime);
}

// A response to a Range request that holds the whole resource, stored as
// any other: the server ignored the range (200), or its one range runs from
// the first byte to the last of the total and all of it came. The engine's
// media player asks for every file with "Range: bytes=0-".
bool IsWholeRangeAnswer(const TPrtData& pd) {
  if (pd.HttpStatus == 200) return true;
  if (pd.HttpStatus != 206) return false;
  const std::u16string range = AsciiLower(TrimView(pd.ResponseContentRange));
  if (!range.starts_with(u"bytes ")) return false;
  size_t p = 6;
  uint64_t first = 0, last = 0, total = 0;
  if (!ParseDigits(range, p, first) || p >= range.size() || range[p++] != u'-' ||
      !ParseDigits(range, p, last) || p >= range.size() || range[p++] != u'/' ||
      !ParseDigits(range, p, total) || p != range.size())
    return false;
  return first == 0 && last + 1 == total && pd.RDataLen() == total;
}

}  // namespace

bool UpdateRangeTable(TPrtData& pd, const std::u16string& path) {
  // The entry is changed in place, so it must exist already. O_NOFOLLOW makes the open fail when
  // the path itself is a symbolic link.
  int fd = open(OsPath(path).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool complete = false;
  TEntryReader reader(path);
  std::optional<TCacheData> data = reader.ReadCacheData();
  if (data && data->mime == "application/pdf" && data->cf == cfPart) {
    // Adds up the header: three length-prefixed texts, the second with two bytes per character,
    // and three 4-byte numbers. With the 15 characters of the PDF type and the other texts empty,
    // the data begins at 4 + 15 + 4 + 4 + 12 = 39.
    const off_t area = static_cast<off_t>(4 + data->mime.size() + 4 + data->rurl.size() * 2 + 4 +
                                          data->PostData.size() + 12);
    const off_t table_at = area + data->DataSize;
    char head[8];
    TRangeTable table;
    struct stat info {};
    bool sound = fstat(fd, &info) == 0 && PReadAll(fd, head, 8, table_at);
    if (sound) {
      table.capacity = GetU32(head);
      uint32_t used = GetU32(head + 4);
      // The counts come from the file, so they are checked against the limits and the file's size
      // before memory is taken for the cells.
      sound = table.capacity >= 256 && table.capacity <= kMaxRangeCells && used <= table.capacity &&
              used % 2 == 0 && info.st_size >= table_at + 8 + off_t(table.capacity) * 4;
      if (sound) {
        std::string cells(used * 4, '\0');
        sound = PReadAll(fd, cells.data(), cells.size(), table_at + 8);
        for (uint32_t i = 0; sound && i < used; ++i) table.cells.push_back(GetU32(&cells[i * 4]));
        sound = sound && table.IsValid(data->DataSize);
      }
    }
    if (sound) {
      std::string mime = WideToUtf8(pd.MimeType());
      if (mime.find("boundary=") == std::string::npos) {
        // A single range is taken from the request headers: "bytes=100-199" stores the buffer at
        // 100. An open range such as "bytes=500-" has no digits after the dash and merges nothing.
        size_t at = AsciiLower(pd.wsAdditionalHeaders).find(u"bytes=");
        uint64_t start = 0, end = 0;
        size_t p = at == std::u16string::npos ? 0 : at + 6;
        if (at != std::u16string::npos && ParseDigits(pd.wsAdditionalHeaders, p, start) &&
            p < pd.wsAdditionalHeaders.size()) {
          ++p;
          if (ParseDigits(pd.wsAdditionalHeaders, p, end)) {
            PutRange(fd, area, data->DataSize, table, pd, start, end, pd.RDataBuf);
          }
        }
      } else {
        MultipartRanges(fd, area, data->DataSize, table, pd, mime);
      }
      std::string out;
      PutU32(out, table.capacity);
      PutU32(out, static_cast<uint32_t>(table.cells.size()));
      for (uint32_t cell : table.cells) PutU32(out, cell);
      // The unused cells are written as zeros, because a later call demands a file long enough for
      // the full capacity.
      out.resize(8 + table.capacity * 4, '\0');
      PWriteAll(fd, out.data(), out.size(), table_at);
      if (table.cells.size() == 2 && table.cells[0] == 0 &&
          uint64_t(table.cells[1]) + 1 == data->DataSize) {
        std::string kind;
        PutU32(kind, cfFull);
        // The kind is the last number before the data area. It changes before the table is cut
        // off, so the file never holds an entry marked partial whose table is gone.
        complete = PWriteAll(fd, kind.data(), 4, area - 4);
        // The whole payload is there: the table after it goes.
        if (complete && ftruncate(fd, table_at) != 0) complete = false;
      }
    }
  }
  close(fd);
  return complete;
}

bool SaveToCache(TPrtData& pd) {
  // Once a part file is open, earlier bytes are already on disk and the buffer holds only the
  // rest, so this test must come before those that judge the buffer as a whole body.
  if (pd.IsPart) return FinishPartFile(pd);
  if (pd.IsRangeFile()) {
    if (!pd.HasBuffer()) return false;
    WritePart(pd);
    return FinishPartFile(pd);
  }
  TEntryName name = GetCacheEntryName(pd.fStartURL, CacheStoreFolder(pd), pd.FPostData);
  if (name.name.empty()) return false;
  const std::u16string mime = pd.MimeType();
  if (Contains(mime, u"multipart/byteranges") ||
      (Contains(pd.wsAdditionalHeaders, u"Range:") && !IsWholeRangeAnswer(pd))) {
    return UpdateRangeTable(pd, name.Path());
  }
  if (mime == u"application/pdf") {
    // An interrupted PDF is still stored, as a partial entry when the sizes allow it, but the
    // result is false.
    bool complete = pd.WasNullRead && !pd.fWasAbort;
    WriteCacheEntry(pd, name, &pd.RDataBuf, true, complete);
    return complete;
  }
  // The tests below can only take the body away. The entry then still records the type and the
  // addresses, unless one exists already.
  bool payload = true;
  if (pd.fWasAbort && pd.AbortReason != kResultAbort) payload = false;
  // A site's error page (a 404 for a missing font) is not the resource:
  // kept without its body, so that nothing takes it for the file.
  if (pd.HttpStatus >= 400) payload = false;
  // Fewer bytes than announced means a cut-off body, which is kept only for a video that has no
  // entry yet. An announced size of 0 says nothing.
  if (pd.DFileSize > 0 && pd.DFileSize > pd.RDataLen() &&
      !(mime.substr(0, 6) == u"video/" && !FileExists(name.Path()))) {
    payload = false;
  }
  if (!pd.WasNullRead && !pd.FullCacheFN.empty() &&
      GetFileSizeOf(pd.FullCacheFN) > static_cast<int64_t>(pd.RDataLen())) {
    payload = false;
  }
  WriteCacheEntry(pd, name, payload ? &pd.RDataBuf : nullptr, false, false);
  return true;
}

// --- Part files ------------------------------------------------------------------------

bool WritePart(TPrtData& pd) {
  // Creation is tried once; after a failed start no handle is open and AppendPartFile returns
  // false.
  if (!pd.PartTried) StartPartFile(pd);
  return AppendPartFile(pd);
}

bool StartPartFile(TPrtData& pd) {
  pd.PartTried = true;
  pd.PartFileLength = 0;
  TEntryName name = GetCacheEntryName(pd.fStartURL, CacheStoreFolder(pd), pd.FPostData);
  if (name.name.empty()) return false;
  pd.PartMetadataFN = name.Path();
  pd.PartFileName = pd.PartMetadataFN + PartFileExt(pd.MimeType(), pd.CacheFileName, pd.fStartURL);
  if (!ForceFolders(name.folder)) return false;
  int fd = open(OsPath(pd.PartFileName).c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  TCacheData data;
  data.mime = AnsiMime(pd.MimeType());
  if (pd.RealURL != pd.fStartURL) data.rurl = pd.RealURL;
  data.PostData = pd.FPostData;
  // The data file takes the bytes as they arrive, without scrambling, and the entry has to say so.
  data.SafeDataStatus = stNone;
  data.cf = pd.IsRangeFile() ? cfRangeFilePart : cfFilePart;
  TEntryWriter w;
  w.PutHeader(data);
  w.PutStr16(pd.PartFileName);
  // Entry and data file exist as a pair: when the entry cannot be written, the new data file is
  // removed. The handle and IsPart are set only when both are there.
  if (!WriteEntryFile(pd.PartMetadataFN, w.bytes())) {
    close(fd);
    unlink(OsPath(pd.PartFileName).c_str());
    return false;
  }
  pd.PartFileHandle = fd;
  pd.IsPart = true;
  return true;
}

bool AppendPartFile(TPrtData& pd) {
  if (pd.PartFileHandle < 0) return false;
  if (pd.RDataBuf.empty()) return true;
  pd.PartFileLength += static_cast<uint32_t>(pd.RDataBuf.size());
  if (WriteAll(pd.PartFileHandle, pd.RDataBuf.data(), pd.RDataBuf.size())) {
    // Emptied after each write, so the buffer holds only bytes not yet on disk and none is
    // appended twice.
    pd.RDataBuf.clear();
    return true;
  }
  DropPartFile(pd);
  return false;
}

bool FinishPartFile(TPrtData& pd) {
  AppendPartFile(pd);
  // A range file shorter than its announced size is reported as unfinished, though its part is
  // kept.
  bool result = !(pd.IsRangeFile() && pd.PartFileLength < pd.DFileSize);
  if (pd.PartFileHandle >= 0) {
    WriteAliasEntries(pd, pd.PartMetadataFN, CacheStoreFolder(pd), AnsiMime(pd.MimeType()));
    RewritePartEntry(pd);
    // Tested again because RewritePartEntry may have dropped the part and closed the handle
    // itself.
    if (pd.PartFileHandle >= 0) {
      close(pd.PartFileHandle);
      pd.PartFileHandle = -1;
    }
  }
  return result;
}

bool RewritePartEntry(TPrtData& pd) {
  TEntryReader reader(pd.PartMetadataFN);
  std::optional<TCacheData> data = reader.ReadCacheData();
  // Without a readable entry nothing leads to the data file, so that goes too.
  if (!data) {
    DropPartFile(pd);
    return false;
  }
  data->DataSize = pd.PartFileLength;
  TEntryWriter w;
  // A range file with 300 of 1000 bytes stays marked as a part and records the item's id, 1000 and
  // 300. In the other cases the entry becomes cfFile and ends with the data file's name.
  if (pd.IsRangeFile() && pd.PartFileLength < pd.DFileSize) {
    data->cf = cfRangeFilePart;
    w.PutHeader(*data);
    w.PutStr16(pd.PartFileName);
    w.PutU32(static_cast<uint32_t>(pd.ItemData.id));
    w.PutU32(pd.DFileSize);
    w.PutU32(pd.PartFileLength);
  } else {
    data->cf = cfFile;
    w.PutHeader(*data);
    w.PutStr16(pd.PartFileName);
  }
  return WriteEntryFile(pd.PartMetadataFN, w.bytes());
}

bool ResumePartFile(TPrtData& pd, uint32_t offset, std::u16string_view address,
                    const std::u16string& part_file) {
  (void)address;
  pd.PartTried = true;
  pd.PartFileLength = offset;
  // The file is about to be truncated, so a path outside the cache is refused before anything is
  // opened.
  if (!IsInsideCache(part_file)) return false;
  pd.PartFileName = part_file;
  pd.PartMetadataFN = RemoveFileExtOf(part_file);
  if (!FileExists(pd.PartMetadataFN)) return false;
  int fd = open(OsPath(part_file).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // The entry would point to a data file that cannot be opened, so it is removed.
    unlink(OsPath(pd.PartMetadataFN).c_str());
    return false;
  }
  // What lay past the resume point is dropped: the part continues there.
  if (ftruncate(fd, offset) != 0 || lseek(fd, offset, SEEK_SET) != off_t(offset)) {
    close(fd);
    return false;
  }
  pd.PartFileHandle = fd;
  pd.IsPart = true;
  return true;
}

void DropPartFile(TPrtData& pd) {
  if (!pd.PartMetadataFN.empty()) unlink(OsPath(pd.PartMetadataFN).c_str());
  // The data file is deleted only while its handle is open; after FinishPartFile a call removes
  // just the entry. IsPart stays set, so a later SaveToCache still goes to FinishPartFile, which
  // finds no handle and writes nothing.
  if (pd.PartFileHandle >= 0) {
    close(pd.PartFileHandle);
    pd.PartFileHandle = -1;
    unlink(OsPath(pd.PartFileName).c_str());
  }
}

}  // namespace sorvane::protocol
