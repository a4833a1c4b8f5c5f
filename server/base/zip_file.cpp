/*
 * Reads, creates and updates zip archives over a seekable stream, either a caller's or a file the
 * object opens itself. Opening an archive that is to be read loads its central directory into
 * files_ and names_, which run in step, so one index serves both. Reading finds an entry's data
 * through its local header, then inflates and checks it. Adding writes at end_of_data_, where an
 * old directory may lie, so the archive is whole again once Close has written a new one. File
 * archives being written live in a temporary file that replaces the target at Close.
 */
#include "server/base/zip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/code_pages.h"
#include "platform/file_faults.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

namespace sorvane {

namespace fs = std::filesystem;
using namespace zip_internal;

namespace {

// Deflate makes at most about 1032 bytes of one: a bound on what an entry
// may state as its size before its whole buffer is trusted; and entries
// stating more than kMaxWholeInflate go through the stream, so that a false
// size can't make a large buffer before the data shows it.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kMaxWholeInflate = uint64_t{32} << 20;
// --- Times ------------------------------------------------------------------

uint32_t DosDateTime(time_t t) {
  // Packs local time into the two 16-bit DOS halves, date on top. 2024-03-15 13:45:30 gives date
  // (44<<9)|(3<<5)|15 = 22639 and time (13<<11)|(45<<5)|15 = 28079.
  struct tm tm {};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return (1 << 21) | (1 << 16);  // 1980-01-01
  // The year field has 7 bits counted from 1980, so 2107 (207 - 80 = 127) is the last that fits;
  // month and day stay as they were.
  if (tm.tm_year > 207) tm.tm_year = 207;
  uint32_t date =
      static_cast<uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds have 5 bits and are stored halved, so an odd second is lost: 31 comes back as 30.
  uint32_t time = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return (date << 16) | time;
}

// --- Entry names ------------------------------------------------------------

bool AsciiEqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    // Just A to Z are folded; letters outside ASCII must match exactly, so "É" and "é" are
    // different names.
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The parts of an entry name, when it is safe to write below a folder: not
// absolute, no drive, no "." or ".." part, no NUL; "/" and "\" both separate.
// A name that ends in a separator is a folder entry (folder = true).
bool SafeNameParts(std::u16string_view name, std::vector<std::u16string>& parts, bool& folder) {
  parts.clear();
  folder = false;
  if (name.empty()) return false;
  if (name[0] == u'/' || name[0] == u'\\') return false;
  // Refuses a colon as second character whatever stands before it, so "C:x" and "1:x" both fail.
  if (name.size() >= 2 && name[1] == u':') return false;
  std::u16string part;
  for (char16_t c : name) {
    if (c == 0) return false;
    if (c == u'/' || c == u'\\') {
      // Empty parts are dropped, so "a//b" gives the same parts as "a/b".
      if (!part.empty()) parts.push_back(part);
      part.clear();
      continue;
    }
    part.push_back(c);
  }
  // Nothing is left over when the name ended in a separator: "a/b/" gives parts a and b with
  // folder = true, "a/b" gives the same parts with folder = false.
  folder = part.empty();
  if (!part.empty()) parts.push_back(part);
  // Whole parts are compared, so a name such as "..a" or "a..b" passes while "a/../b" doesn't.
  for (const auto& p : parts)
    if (p == u"." || p == u"..") return false;
  return !parts.empty();
}

// True when path lies inside folder (both canonical, compared by component).
bool IsInside(const fs::path& folder, const fs::path& path) {
  // Walks both paths together until folder runs out. By component "/data/ab" is not inside
  // "/data/a", which a plain prefix test would accept; a path equal to the folder counts as
  // inside, as entries without subfolders need.
  auto f = folder.begin(), p = path.begin();
  for (; f != folder.end(); ++f, ++p)
    if (p == path.end() || *f != *p) return false;
  return true;
}

}  // namespace

// --- TZipFile: opening and closing ------------------------------------------------

TZipFile::~TZipFile() {
  // Close also finishes an archive still open for writing, so leaving scope puts it in place. A
  // caller that must know whether saving worked has to call Close itself, since its exception is
  // dropped here.
  try {
    Close();
  } catch (...) {
    // A destructor can't report; the temporary file is already removed.
  }
}

// Acts on the whole program, not on one archive. Replacing stored or deflate also clears the
// registry's flag for the built-in one, which turns off the shortcuts in Read and Add that bypass
// the handlers.
void TZipFile::RegisterCompressionHandler(TZipCompression compression,
                                          TZipStreamConstructor compressor,
                                          TZipStreamConstructor decompressor) {
  TRegistry::Get().Set(static_cast<uint8_t>(compression),
                       {std::move(compressor), std::move(decompressor)});
}

namespace {

// A new empty file beside target, for content that replaces target on success.
std::unique_ptr<TZipFileStream> CreateTempBeside(const std::string& target, std::string& temp) {
  // The temporary file goes into the target's own folder because rename works only within one file
  // system.
  fs::path p(target);
  std::string pattern = (p.parent_path() / ("." + p.filename().string() + ".XXXXXX")).string();
  if (p.parent_path().empty()) pattern = "." + p.filename().string() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkostemp writes the chosen name over the X's, so it needs a writable buffer that ends in NUL.
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  temp.assign(name.data());
  // Keep the replaced file's permission bits; a new file gets 0644 less the umask.
  struct stat st {};
  // mkostemp creates the file for its owner alone (0600), and after the rename that would be the
  // archive's mode; hence the mode is set explicitly.
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The umask can be learned only by setting it, so it is set to 0 and put straight back. A mask
    // of 022 gives 0644, one of 077 gives 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0644 & ~mask;
  }
  (void)::fchmod(fd, mode);
  return std::make_unique<TZipFileStream>(fd);
}

}  // namespace

void TZipFile::Open(const std::u16string& file_name, TZipMode mode) {
  // Finishes whatever archive was open before, and may throw for it before the new file is
  // touched.
  Close();
  std::string path = PathToUtf8(file_name);
  std::unique_ptr<TZipFileStream> file;
  switch (mode) {
    case TZipMode::zmRead:
      file = TZipFileStream::Open(file_name, TZipFileStream::TOpen::Read);
      if (!file) Raise("Cannot open file \"" + path + "\"");
      break;
    case TZipMode::zmReadWrite: {
      auto original = TZipFileStream::Open(file_name, TZipFileStream::TOpen::Read);
      if (!original) Raise("Cannot open file \"" + path + "\"");
      file = CreateTempBeside(path, temp_path_);
      if (!file) Raise("Cannot create file \"" + path + "\"");
      // Work on a copy, so that the old archive stays whole until Close.
      std::string buf(kBlockSize, '\0');
      size_t n;
      while ((n = original->Read(buf.data(), buf.size())) > 0) {
        if (file->Write(buf.data(), n) != n) {
          // The object still counts as closed here and owns no stream, so Close would not clean
          // up; the copy has to be removed by hand.
          file.reset();
          ::unlink(temp_path_.c_str());
          temp_path_.clear();
          Raise(kErrWrite);
        }
      }
      // The stream overload takes its start of data from the current position, which after copying
      // is the end of the file.
      file->Seek(0);
      break;
    }
    case TZipMode::zmWrite:
      file = CreateTempBeside(path, temp_path_);
      if (!file) Raise("Cannot create file \"" + path + "\"");
      break;
    default:
      Raise(kErrInvalidArgument);
  }
  // Both paths are set together, and only when writing; FinishClose relies on the pair to decide
  // between renaming and removing.
  if (!temp_path_.empty()) target_path_ = path;
  // Must be stored before the call below: that overload closes the current archive unless it is
  // given the owned stream itself.
  owned_stream_ = std::move(file);
  try {
    Open(*owned_stream_, mode);
  } catch (...) {
    FinishClose(false);
    throw;
  }
}

void TZipFile::Open(TZipStream& stream, TZipMode mode) {
  if (&stream != owned_stream_.get()) Close();
  if (mode == TZipMode::zmClosed) Raise(kErrInvalidArgument);
  // The archive begins wherever the stream stands, so a caller may put other data in front of it.
  // Offsets in the headers count from here.
  start_of_data_ = stream.Position();
  // Reading needs at least one byte, while zmReadWrite accepts an empty stream and starts a new
  // archive in it.
  if (mode == TZipMode::zmRead && stream.Size() <= start_of_data_) Raise("Stream read error");
  stream_ = &stream;
  end_of_data_ = start_of_data_;
  offset_shift_ = 0;
  write_failed_ = false;
  files_.clear();
  names_.clear();
  comment_.clear();
  // Assumed until ReadCentralDir meets an entry without the UTF-8 flag.
  utf8_support_ = true;
  if (mode == TZipMode::zmRead || mode == TZipMode::zmReadWrite) {
    try {
      ReadCentralDir();
    } catch (...) {
      stream_ = nullptr;
      files_.clear();
      names_.clear();
      throw;
    }
  }
  // Set last, so that a directory that can't be read leaves the object closed and Close has
  // nothing to write.
  mode_ = mode;
}

void TZipFile::OpenForSFXWrite(const std::u16string& file_name, TZipStream& stub) {
  Open(file_name, TZipMode::zmWrite);
  try {
    // The stub is copied from its first byte, wherever the caller left it.
    SeekOrRaise(stub, 0);
    std::string buf(kBlockSize, '\0');
    size_t n;
    while ((n = stub.Read(buf.data(), buf.size())) > 0) WriteExact(*stream_, {buf.data(), n});
  } catch (...) {
    FinishClose(false);
    throw;
  }
  // Offsets count from the file's first byte, the stub's.
  start_of_data_ = 0;
  // The first entry follows the stub: behind one of 1000 bytes it gets local header offset 1000,
  // as start_of_data_ is 0.
  end_of_data_ = stream_->Position();
}

void TZipFile::Close() {
  // Makes a second Close, or one on an object that was never opened, do nothing.
  if (mode_ == TZipMode::zmClosed && !owned_stream_) return;
  bool writing = mode_ == TZipMode::zmWrite || mode_ == TZipMode::zmReadWrite;
  if (!writing) {
    FinishClose(false);
    return;
  }
  try {
    // After a failed write no directory is written and, for a file, the target keeps its old
    // content.
    if (write_failed_) Raise(kErrWrite);
    WriteCentralDir();
    // The content must be synced before the rename, or a crash could leave the target's name on an
    // incomplete file. A caller's own stream is not synced here.
    if (owned_stream_ && !owned_stream_->Sync()) Raise(kErrWrite);
  } catch (...) {
    FinishClose(false);
    throw;
  }
  FinishClose(true);
}

void TZipFile::FinishClose(bool commit) {
  // Closes the archive without writing a directory; commit decides only what becomes of the
  // temporary file. The stream goes first, so the file is no longer in use when it is renamed or
  // removed.
  owned_stream_.reset();
  stream_ = nullptr;
  files_.clear();
  names_.clear();
  mode_ = TZipMode::zmClosed;
  // The paths move to locals and the members are cleared before the rename can fail, so the object
  // is properly closed even when this throws.
  std::string temp = std::move(temp_path_);
  std::string target = std::move(target_path_);
  temp_path_.clear();
  target_path_.clear();
  // No temporary file exists when reading or when working on a caller's stream.
  if (temp.empty()) return;
  if (!commit) {
    ::unlink(temp.c_str());
    return;
  }
  if (platform::SysRename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    Raise(kErrWrite);
  }
  // Syncing the folder makes the rename itself last through a crash. A bare file name has an empty
  // parent, which stands for the current folder.
  std::string folder = fs::path(target).parent_path().string();
  platform::FsyncFolder(folder.empty() ? "." : folder);
}

// --- Reading the central directory -------------------------------------------------

void TZipFile::ReadCentralDir() {
  TZipStream& s = *stream_;
  uint64_t size = s.Size();
  if (size <= start_of_data_) return;  // an empty archive
  // The end record lies within the last 65,535 bytes plus its own size.
  uint64_t span = std::min<uint64_t>(size - start_of_data_, kMax16 + kEndOfCentralSize);
  uint64_t tail_start = size - span;
  SeekOrRaise(s, tail_start);
  std::string tail = ReadExact(s, static_cast<size_t>(span));
  int64_t found = -1;
  // Searches from the end, so the last fitting record wins. When the tail is shorter than a
  // record, i starts below zero and the search fails at once.
  for (int64_t i = static_cast<int64_t>(tail.size()) - static_cast<int64_t>(kEndOfCentralSize);
       i >= 0; --i) {
    if (LoadU32(tail.data() + i) != kEndOfCentralSig) continue;
    TFieldReader r(std::string_view(tail).substr(static_cast<size_t>(i) + 20, 2));
    uint16_t comment_len = r.U16();
    // A chance match whose comment would run past the tail is passed over. Bytes after the comment
    // are tolerated, so the record needn't end the stream exactly.
    if (static_cast<size_t>(i) + kEndOfCentralSize + comment_len <= tail.size()) {
      found = i;
      break;
    }
  }
  if (found < 0) Raise(kErrRead);
  uint64_t eocd_pos = tail_start + static_cast<uint64_t>(found);
  TFieldReader e(std::string_view(tail).substr(static_cast<size_t>(found)));
  // The signature, both disk numbers and the entry count of this disk are skipped to reach the
  // total count.
  e.U32();
  e.U16();
  e.U16();
  e.U16();
  uint64_t count = e.U16();
  uint64_t cd_size = e.U32();
  uint64_t cd_offset = e.U32();
  uint16_t comment_len = e.U16();
  comment_ = e.Bytes(comment_len);

  // Zip64: the locator right before the end record points at the Zip64 end record.
  uint64_t cd_end = eocd_pos;
  // Without this much room the subtractions below would reach in front of the archive's start.
  if (eocd_pos >= start_of_data_ + kZip64LocatorSize + kZip64EndOfCentralSize) {
    SeekOrRaise(s, eocd_pos - kZip64LocatorSize);
    std::string loc = ReadExact(s, kZip64LocatorSize);
    if (LoadU32(loc.data()) == kZip64LocatorSig) {
      // First looks directly before the locator, without using any stored offset, so the record is
      // found even if the archive was moved behind a stub.
      uint64_t rec_pos = eocd_pos - kZip64LocatorSize - kZip64EndOfCentralSize;
      SeekOrRaise(s, rec_pos);
      std::string rec = ReadExact(s, kZip64EndOfCentralSize);
      if (LoadU32(rec.data()) != kZip64EndOfCentralSig) {
        // Extensible data between record and locator: follow the locator.
        TFieldReader l(loc);
        l.U32();
        l.U32();
        rec_pos = l.U64() + start_of_data_;
        if (!s.Seek(rec_pos)) Raise(kErrRead);
        rec = ReadExact(s, kZip64EndOfCentralSize);
        if (LoadU32(rec.data()) != kZip64EndOfCentralSig) Raise(kErrRead);
      }
      TFieldReader z(rec);
      // Skips the signature, record size, versions, disk numbers and this disk's entry count. The
      // 64-bit count, size and offset then replace those of the short end record, which may be
      // capped.
      z.U32();
      z.U64();
      z.U16();
      z.U16();
      z.U32();
      z.U32();
      z.U64();
      count = z.U64();
      cd_size = z.U64();
      cd_offset = z.U64();
      // The directory now ends at the Zip64 record, not at the end record behind it.
      cd_end = rec_pos;
    }
  }
  // Keeps a directory size that doesn't fit from pushing the computed start in front of the
  // archive.
  if (cd_size > cd_end - start_of_data_) Raise(kErrRead);

  // Where the directory should be, and where it is when the archive was put
  // behind a stub without its offsets being moved.
  uint64_t cd_pos = start_of_data_ + cd_offset;
  uint64_t actual = cd_end - cd_size;
  // Take offset 500 and size 100 with the directory ending at 1600, behind a stub of 1000 bytes:
  // it should start at 500 but lies at 1500. If 500 holds no directory signature, offset_shift_
  // becomes 1000, and ReadLocalHeader adds it to each entry's offset.
  if (cd_pos != actual) {
    bool declared_ok = false;
    if (cd_pos + 4 <= cd_end) {
      SeekOrRaise(s, cd_pos);
      std::string sig = ReadExact(s, 4);
      declared_ok = LoadU32(sig.data()) == kCentralHeaderSig;
    }
    if (!declared_ok) {
      offset_shift_ = static_cast<int64_t>(actual) - static_cast<int64_t>(cd_pos);
      cd_pos = actual;
    }
  }
  if (cd_pos > cd_end) Raise(kErrRead);
  // New entries start where the directory lies and overwrite it; its content is kept in files_
  // until WriteCentralDir writes it again.
  end_of_data_ = cd_pos;
  // Each entry takes at least one fixed header, so a false count is refused before memory is
  // reserved for it: 460 bytes of directory can't hold more than 10 headers of 46 bytes.
  if (count > (cd_end - cd_pos) / kCentralHeaderSize) Raise(kErrRead);

  SeekOrRaise(s, cd_pos);
  std::string dir = ReadExact(s, static_cast<size_t>(cd_end - cd_pos));
  TFieldReader r(dir);
  files_.reserve(static_cast<size_t>(count));
  names_.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    if (r.left() < kCentralHeaderSize) Raise(kErrRead);
    if (r.U32() != kCentralHeaderSig) Raise("Invalid Zip Central Header signature");
    TZipHeader h;
    h.MadeByVersion = r.U16();
    ReadSharedFields(r, h);
    h.FileCommentLength = r.U16();
    h.DiskNumberStart = r.U16();
    h.InternalAttributes = r.U16();
    h.ExternalAttributes = r.U32();
    h.LocalHeaderOffset = r.U32();
    // The variable parts follow the fixed header in this order, with the lengths just read; the
    // check of bad() below covers all these reads together.
    h.FileName = r.Bytes(h.FileNameLength);
    h.ExtraField = r.Bytes(h.ExtraFieldLength);
    h.FileComment = r.Bytes(h.FileCommentLength);
    if (r.bad()) Raise(kErrRead);
    TZipExtraFields extras = TZipExtraFields::FromBytes(h.ExtraField);
    if (const TZipExtraField* z = extras.Find(kZip64ExtraId)) {
      TFieldReader zr(z->Data);
      // The extra field holds only the values whose 32-bit field is full, in this order. If just
      // the offset is kMax32, the first 8 bytes are the offset, so reading the others regardless
      // would shift it.
      if (h.UncompressedSize == kMax32) h.UncompressedSize = zr.U64();
      if (h.CompressedSize == kMax32) h.CompressedSize = zr.U64();
      if (h.LocalHeaderOffset == kMax32) h.LocalHeaderOffset = zr.U64();
      if (zr.bad()) Raise("Invalid Zip ExtraField");
    }
    // One entry without the flag switches the whole archive to CP437 for names added later, so
    // that old and new names don't mix encodings.
    if ((h.Flag & kFlagUtf8) == 0) utf8_support_ = false;
    // The name is decoded before the header is moved away, and both lists grow together to keep
    // their indexes equal.
    names_.push_back(DecodeName(h));
    files_.push_back(std::move(h));
  }
}

// --- Reading entries -------------------------------------------------------------

void TZipFile::RequireOpen() const {
  if (mode_ == TZipMode::zmClosed) Raise("File must be open");
}
void TZipFile::RequireRead() const {
  if (mode_ != TZipMode::zmRead && mode_ != TZipMode::zmReadWrite)
    Raise("File must be open for reading");
}
void TZipFile::RequireWrite() const {
  if (mode_ != TZipMode::zmWrite && mode_ != TZipMode::zmReadWrite)
    Raise("File must be open for writing");
}

int TZipFile::CheckIndex(int index) const {
  // A negative index, such as IndexOf gives for an unknown name, is reported as a missing entry
  // rather than a bad index.
  if (index < 0) Raise(kErrNotFound);
  if (static_cast<size_t>(index) >= files_.size()) Raise("List index out of bounds");
  return index;
}

int TZipFile::IndexOfOrRaise(std::u16string_view name) const {
  int index = IndexOf(name);
  if (index < 0) Raise(kErrNotFound);
  return index;
}

std::u16string TZipFile::DecodeName(const TZipHeader& header) {
  // Each entry's own flag decides here, unlike in EncodeName, which goes by the setting of the
  // whole archive.
  if (header.Flag & kFlagUtf8) return platform::Utf8ToUtf16(header.FileName);
  return platform::Cp437ToUtf16(header.FileName);
}

std::string TZipFile::EncodeName(std::u16string_view name) const {
  return utf8_support_ ? platform::Utf16ToUtf8(name) : platform::Utf16ToCp437(name);
}

int TZipFile::IndexOf(std::u16string_view name) const {
  // With duplicate names the first entry wins; later ones can be reached by index.
  for (size_t i = 0; i < names_.size(); ++i)
    if (AsciiEqualNoCase(names_[i], name)) return static_cast<int>(i);
  return -1;
}

uint64_t TZipFile::ReadLocalHeader(int index, TZipHeader& local) {
  const TZipHeader& central = files_[static_cast<size_t>(index)];
  // Returns where the packed bytes begin and leaves the stream there, which the callers rely on.
  // The shift is signed, so the sum is checked for falling below zero before it is used as a
  // position.
  int64_t pos = static_cast<int64_t>(start_of_data_ + central.LocalHeaderOffset) + offset_shift_;
  if (pos < 0) Raise(kErrRead);
  SeekOrRaise(*stream_, static_cast<uint64_t>(pos));
  std::string fixed = ReadExact(*stream_, kLocalHeaderSize);
  TFieldReader r(fixed);
  if (r.U32() != kLocalHeaderSig) Raise("Invalid Zip Local Header signature");
  local = TZipHeader{};
  ReadSharedFields(r, local);
  // The local name and extra field may differ in length from the central ones, so the start of the
  // data is known only after reading these.
  local.FileName = ReadExact(*stream_, local.FileNameLength);
  local.ExtraField = ReadExact(*stream_, local.ExtraFieldLength);
  local.LocalHeaderOffset = central.LocalHeaderOffset;
  uint64_t data_pos = stream_->Position();
  // The size is compared first so that the subtraction can't wrap. In a stream of 1000 bytes, an
  // entry of 300 packed bytes may start at 700 at the latest.
  if (central.CompressedSize > stream_->Size() ||
      data_pos > stream_->Size() - central.CompressedSize)
    Raise(kErrRead);
  return data_pos;
}

std::unique_ptr<TZipStream> TZipFile::Read(int index, TZipHeader& local_header) {
  RequireRead();
  CheckIndex(index);
  // A copy, because the handler gets it by non-const reference and must not change files_.
  TZipHeader central = files_[static_cast<size_t>(index)];
  THandler handler = HandlerOrRaise(central.CompressionMethod);
  // Must come directly before the decompressor is made, since it leaves the stream at the entry's
  // first packed byte. The result draws on the archive's stream, so it should be read before the
  // archive is closed.
  ReadLocalHeader(index, local_header);
  // The central directory's sizes and CRC are the ones to check against,
  // also for entries whose local header defers them to a data descriptor.
  auto source = handler.decompressor(*stream_, *this, central);
  if (!source) Raise(kErrRead);
  return EntryReader(std::move(source), central.UncompressedSize, central.CRC32);
}

std::unique_ptr<TZipStream> TZipFile::Read(std::u16string_view name, TZipHeader& local_header) {
  RequireRead();
  return Read(IndexOfOrRaise(name), local_header);
}

std::string TZipFile::Read(int index) {
  RequireRead();
  CheckIndex(index);
  uint64_t size = files_[static_cast<size_t>(index)].UncompressedSize;
  if (size > kMaxReadSize) Raise("Zip file entry is too large to read into memory");
  TZipHeader local;
  const TZipHeader& central = files_[static_cast<size_t>(index)];
  // Most entries are deflated and state a size deflate can reach: inflated
  // whole, in one read, rather than through the stream.
  if (central.CompressionMethod == 8 && TRegistry::Get().OwnDeflate() && size <= kMaxWholeInflate &&
      size / kMaxDeflateRatio <= central.CompressedSize) {
    // The ratio test in numbers: an entry stating 1,032,000 bytes needs 1000 packed ones to come
    // this way. With fewer it goes through the stream below, where the buffer grows only as data
    // arrives.
    const uint64_t packed = central.CompressedSize;
    const uint32_t crc = central.CRC32;
    const uint64_t at = ReadLocalHeader(index, local);
    // An archive in memory is inflated where it lies, without a copy of
    // its packed bytes (ReadLocalHeader has checked that they are there).
    if (auto* memory = dynamic_cast<TZipMemoryStream*>(stream_)) {
      std::string out =
          InflateWhole(std::string_view(memory->data())
                           .substr(static_cast<size_t>(at), static_cast<size_t>(packed)),
                       size, crc);
      // Nothing was read through the stream, so it is moved past the packed bytes, where ReadExact
      // leaves it in the other branch.
      SeekOrRaise(*memory, at + packed);
      return out;
    }
    return InflateWhole(ReadExact(*stream_, static_cast<size_t>(packed)), size, crc);
  }
  auto reader = Read(index, local);
  // Grow with the data rather than trusting the stated size up front.
  std::string out(static_cast<size_t>(std::min<uint64_t>(size, 4096)), '\0');
  size_t total = 0;
  for (;;) {
    if (total == out.size()) {
      // A size of 0 comes here in the first round, so an empty entry is checked for its end too.
      if (out.size() >= size) {
        // Exactly full: the next read must give the end (and checks the CRC).
        char probe;
        if (reader->Read(&probe, 1) != 0) Raise("Zip file entry is larger than its stated size");
        break;
      }
      // Doubles up to the stated size: for 10,000 bytes the buffer is 4096, 8192, then 10,000, and
      // never larger.
      out.resize(static_cast<size_t>(std::min<uint64_t>(size, out.size() * 2)));
    }
    size_t n = reader->Read(out.data() + total, out.size() - total);
    if (n == 0) break;
    total += n;
  }
  out.resize(total);
  return out;
}

std::string TZipFile::Read(std::u16string_view name) {
  RequireRead();
  return Read(IndexOfOrRaise(name));
}

// --- Extracting --------------------------------------------------------------------

void TZipFile::Extract(std::u16string_view name, const std::u16string& path, bool create_sub_dirs) {
  RequireRead();
  Extract(IndexOfOrRaise(name), path, create_sub_dirs);
}

void TZipFile::Extract(int index, const std::u16string& path, bool create_sub_dirs) {
  RequireRead();
  CheckIndex(index);
  std::vector<std::u16string> parts;
  bool folder;
  if (!SafeNameParts(names_[static_cast<size_t>(index)], parts, folder))
    Raise("Unsafe file name in zip file: " +
          platform::Utf16ToUtf8(names_[static_cast<size_t>(index)]));
  if (folder) return;  // a folder entry writes nothing
  // Keeps the last part alone: "a/b/c.txt" is written as "c.txt". SafeNameParts has made sure that
  // there is one.
  if (!create_sub_dirs) parts.erase(parts.begin(), parts.end() - 1);

  std::error_code ec;
  fs::path base(PathToUtf8(path));
  // What is unpacked is the user's data (a restored base): private folders.
  platform::CreateFolderPath(base.string(), 0700);
  // canonical needs an existing path, so the folder is created first.
  fs::path root = fs::canonical(base, ec);
  if (ec) Raise("Cannot create folder \"" + base.string() + "\"");
  fs::path parent = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) parent /= platform::Utf16ToUtf8(parts[i]);
  platform::CreateFolderPath(parent.string(), 0700);
  // A folder on the way may be a link that leads elsewhere: resolve and check.
  fs::path real_parent = fs::canonical(parent, ec);
  if (ec || !IsInside(root, real_parent))
    Raise("Unsafe file name in zip file: " +
          platform::Utf16ToUtf8(names_[static_cast<size_t>(index)]));
  // Built from the resolved parent, so the path that was checked is the one written to.
  ExtractTo(index, (real_parent / platform::Utf16ToUtf8(parts.back())).string());
}

void TZipFile::ExtractTo(int index, const std::string& target) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a link to a folder isn't taken for a folder here.
  if (fs::is_directory(fs::symlink_status(target, ec)))
    Raise("Cannot create file \"" + target + "\"");
  TZipHeader local;
  auto reader = Read(index, local);
  std::string error;
  bool ok = platform::SaveFileSafely(target, [&](int fd) {
    // A zip error, such as a wrong CRC at the end of the data, becomes a false result, so that
    // SaveFileSafely returns normally; the message is kept and raised below. An empty message
    // means that the file itself could not be saved.
    try {
      std::string buf(kBlockSize, '\0');
      size_t n;
      while ((n = reader->Read(buf.data(), buf.size())) > 0) {
        if (!platform::WriteAll(fd, std::string_view(buf.data(), n))) {
          error = kErrWrite;
          return false;
        }
      }
      return true;
    } catch (const EZipException& e) {
      error = e.what();
      return false;
    }
  });
  if (!ok) Raise(error.empty() ? "Cannot create file \"" + target + "\"" : error);
}

void TZipFile::ExtractAll(const std::u16string& path) {
  RequireRead();
  std::vector<std::u16string> parts;
  bool folder;
  // All names are checked before the first file is written, so one bad name stops everything. An
  // entry that fails later leaves those before it on disk.
  for (const auto& name : names_)
    if (!SafeNameParts(name, parts, folder))
      Raise("Unsafe file name in zip file: " + platform::Utf16ToUtf8(name));
  for (size_t i = 0; i < files_.size(); ++i) Extract(static_cast<int>(i), path, true);
}

// --- Information ---------------------------------------------------------------------

int TZipFile::FileCount() const {
  RequireOpen();
  return static_cast<int>(files_.size());
}

std::vector<std::u16string> TZipFile::FileNames() const {
  RequireOpen();
  return names_;
}

std::u16string TZipFile::FileName(int index) const {
  RequireOpen();
  return names_[static_cast<size_t>(CheckIndex(index))];
}

TZipHeader TZipFile::FileInfo(int index) const {
  RequireOpen();
  return files_[static_cast<size_t>(CheckIndex(index))];
}

std::vector<TZipHeader> TZipFile::FileInfos() const {
  RequireOpen();
  return files_;
}

std::string TZipFile::Comment() const {
  RequireOpen();
  return comment_;
}

void TZipFile::SetComment(std::string_view comment) {
  RequireOpen();
  // The end record has 16 bits for the length, so anything beyond 65,535 bytes is cut. In an
  // archive opened for reading the change lasts only until Close.
  comment_ = std::string(comment.substr(0, kMax16));
}

std::string TZipFile::FileComment(int index) const {
  RequireOpen();
  return files_[static_cast<size_t>(CheckIndex(index))].FileComment;
}

void TZipFile::SetFileComment(int index, std::string_view comment) {
  RequireOpen();
  TZipHeader& h = files_[static_cast<size_t>(CheckIndex(index))];
  h.FileComment = std::string(comment.substr(0, kMax16));
  // Kept in step with the text, which was cut to fit 16 bits.
  h.FileCommentLength = static_cast<uint16_t>(h.FileComment.size());
}

void TZipFile::SetUTF8Support(bool on) {
  RequireWrite();
  // Names are encoded and flagged as entries are added, so the choice has to come before the first
  // one.
  if (!files_.empty()) Raise("Zip file must be empty");
  utf8_support_ = on;
}

// --- Writing ---------------------------------------------------------------------------

void TZipFile::Add(const std::u16string& file_name, std::u16string_view archive_name,
                   TZipCompression compression) {
  RequireWrite();
  auto file = TZipFileStream::Open(file_name, TZipFileStream::TOpen::Read);
  if (!file) Raise("Cannot open file \"" + PathToUtf8(file_name) + "\"");
  struct stat st {};
  // Asks the open file rather than its path, so the time belongs to the file being read; if that
  // fails, the current time is used.
  time_t mtime = fstat(file->fd(), &st) == 0 ? st.st_mtime : time(nullptr);
  std::u16string name(archive_name);
  if (name.empty()) {
    // Without a given name the last part of the path is used: "/tmp/a.txt" becomes "a.txt". A
    // given name is taken as it is.
    size_t slash = file_name.find_last_of(u"/\\");
    name = slash == std::u16string::npos ? file_name : file_name.substr(slash + 1);
  }
  AddEntry(*file, name, compression, DosDateTime(mtime));
}

void TZipFile::Add(std::string_view data, std::u16string_view archive_name,
                   TZipCompression compression) {
  RequireWrite();
  // Packing whole bypasses the registered streams, so it is allowed only while the method is still
  // the built-in one.
  if (CanPack(data.size()) && TRegistry::Get().Own(compression)) {
    AddPacked(Pack(data, compression), archive_name);
    return;
  }
  TZipMemoryStream source{std::string(data)};
  AddEntry(source, archive_name, compression, DosDateTime(time(nullptr)));
}

bool TZipFile::CanPack(uint64_t size) {
  return ZipCanPack(size);
}

TZipPacked TZipFile::Pack(std::string_view data, TZipCompression compression) {
  // Needs no open archive: pieces can be packed beforehand and their results handed to AddPacked.
  return ZipPack(data, compression);
}

std::vector<TZipPacked> TZipFile::PackAll(const std::vector<std::string_view>& pieces,
                                          TZipCompression compression) {
  return ZipPackAll(pieces, compression);
}

void TZipFile::Add(TZipStream& data, std::u16string_view archive_name,
                   TZipCompression compression) {
  RequireWrite();
  // The entry runs from the stream's current position to its end; what was read before is left
  // out.
  AddEntry(data, archive_name, compression, DosDateTime(time(nullptr)));
}

namespace {

// The Zip64 extra field around its packed sizes and offset.
std::string Zip64ExtraBytes(std::string data) {
  TZipExtraField f;
  f.HeaderID = kZip64ExtraId;
  f.Data = std::move(data);
  return f.ToBytes();
}

std::string LocalHeaderBytes(const TZipHeader& h, bool zip64) {
  std::string out;
  // The length depends only on the name and zip64, not on the sizes, so AddEntry can write the
  // header again over the first one with the same flag.
  Put32(out, kLocalHeaderSig);
  Put16(out, h.RequiredVersion);
  Put16(out, h.Flag);
  Put16(out, h.CompressionMethod);
  // The low half is the time and the high half the date, as DosDateTime packs them.
  Put16(out, static_cast<uint16_t>(h.ModifiedDateTime & 0xFFFF));
  Put16(out, static_cast<uint16_t>(h.ModifiedDateTime >> 16));
  Put32(out, h.CRC32);
  Put32(out, zip64 ? kMax32 : static_cast<uint32_t>(h.CompressedSize));
  Put32(out, zip64 ? kMax32 : static_cast<uint32_t>(h.UncompressedSize));
  Put16(out, h.FileNameLength);
  std::string extra;
  if (zip64) {
    std::string sizes;
    // A local Zip64 field carries both sizes, uncompressed first, even if one would fit in 32
    // bits; the central directory lists only those that don't.
    Put64(sizes, h.UncompressedSize);
    Put64(sizes, h.CompressedSize);
    extra = Zip64ExtraBytes(std::move(sizes));
  }
  Put16(out, static_cast<uint16_t>(extra.size()));
  out += h.FileName;
  out += extra;
  return out;
}

}  // namespace

void TZipFile::AddEntry(TZipStream& data, std::u16string_view archive_name,
                        TZipCompression compression, uint32_t dos_time) {
  uint16_t method = static_cast<uint16_t>(compression);
  // Raised before anything is written, so an unknown method or too long a name doesn't spoil the
  // archive.
  THandler handler = HandlerOrRaise(method);
  TZipHeader h;
  h.FileName = EncodeName(archive_name);
  if (h.FileName.size() > kMax16) Raise("Zip file entry name is too long");
  h.FileNameLength = static_cast<uint16_t>(h.FileName.size());
  uint64_t source_size = data.Size() > data.Position() ? data.Size() - data.Position() : 0;
  // Decide on Zip64 before writing: the local header can't grow afterwards.
  bool zip64 = source_size >= kMax32 ||
               compressBound(static_cast<uLong>(std::min<uint64_t>(source_size, kMax32))) >= kMax32;
  // The bound matters just below 4 GiB: 4,294,000,000 bytes fit in 32 bits, but deflate may add
  // over a million, which passes 4,294,967,295. Such an entry gets the Zip64 field even if it then
  // packs small.
  h.MadeByVersion = 20;
  h.RequiredVersion = zip64 ? 45 : 20;
  h.Flag = utf8_support_ ? kFlagUtf8 : 0;
  h.CompressionMethod = method;
  h.ModifiedDateTime = dos_time;
  h.UncompressedSize = source_size;
  h.LocalHeaderOffset = end_of_data_ - start_of_data_;

  try {
    SeekOrRaise(*stream_, end_of_data_, kErrWrite);
    // A first version that holds the place: the CRC and packed size aren't known until the data
    // has gone through.
    WriteExact(*stream_, LocalHeaderBytes(h, zip64));
    uint64_t data_start = stream_->Position();
    auto compressor = handler.compressor(*stream_, *this, h);
    if (!compressor) Raise(kErrWrite);
    std::string buf(kBlockSize, '\0');
    uLong crc = crc32_z(0, nullptr, 0);
    uint64_t total = 0;
    size_t n;
    while ((n = data.Read(buf.data(), buf.size())) > 0) {
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buf.data()), n);
      total += n;
      if (compressor->Write(buf.data(), n) != n) Raise(kErrWrite);
    }
    // The compressor may still hold output, so it is flushed and destroyed before the stream's
    // position is taken as the end of the entry.
    if (!compressor->Flush()) Raise(kErrWrite);
    compressor.reset();
    end_of_data_ = stream_->Position();
    h.CRC32 = static_cast<uint32_t>(crc);
    // What was really read counts, not the size estimated at the start.
    h.UncompressedSize = total;
    h.CompressedSize = end_of_data_ - data_start;
    // A source that gave more than it stated may need Zip64 after all, but the header left no room
    // for the field, so the entry is refused.
    if (h.IsZIP64() && !zip64) Raise(kErrWrite);
    SeekOrRaise(*stream_, start_of_data_ + h.LocalHeaderOffset, kErrWrite);
    WriteExact(*stream_, LocalHeaderBytes(h, zip64));
    SeekOrRaise(*stream_, end_of_data_, kErrWrite);
  } catch (...) {
    // What was written past the last whole entry is cut off at Close; a
    // failed write makes Close refuse to put the archive in place.
    write_failed_ = true;
    throw;
  }
  // Listed only once the entry is complete, so WriteCentralDir never names a half-written one.
  names_.emplace_back(archive_name);
  files_.push_back(std::move(h));
}

void TZipFile::AddPacked(const TZipPacked& packed, std::u16string_view archive_name) {
  RequireWrite();
  const uint16_t method = static_cast<uint16_t>(packed.compression);
  // Called for its exception alone: a method without a handler could not be read back through this
  // class.
  HandlerOrRaise(method);
  TZipHeader h;
  h.FileName = EncodeName(archive_name);
  if (h.FileName.size() > kMax16) Raise("Zip file entry name is too long");
  h.FileNameLength = static_cast<uint16_t>(h.FileName.size());
  h.CompressionMethod = method;
  h.CRC32 = packed.crc32;
  h.CompressedSize = packed.bytes.size();
  h.UncompressedSize = packed.size;
  // The sizes are known, so the local header is written once, final.
  const bool zip64 = h.IsZIP64();
  h.MadeByVersion = 20;
  h.RequiredVersion = zip64 ? 45 : 20;
  h.Flag = utf8_support_ ? kFlagUtf8 : 0;
  h.ModifiedDateTime = DosDateTime(time(nullptr));
  h.LocalHeaderOffset = end_of_data_ - start_of_data_;
  try {
    SeekOrRaise(*stream_, end_of_data_, kErrWrite);
    WriteExact(*stream_, LocalHeaderBytes(h, zip64));
    WriteExact(*stream_, packed.bytes);
    // Moves on only after header and data are both written, so a failed entry doesn't count as
    // part of the data.
    end_of_data_ = stream_->Position();
  } catch (...) {
    write_failed_ = true;
    throw;
  }
  names_.emplace_back(archive_name);
  files_.push_back(std::move(h));
}

void TZipFile::WriteCentralDir() {
  TZipStream& s = *stream_;
  SeekOrRaise(s, end_of_data_, kErrWrite);
  uint64_t cd_offset = end_of_data_ - start_of_data_;
  uint64_t cd_size = 0;
  bool any_zip64 = false;
  std::string buf;
  for (const TZipHeader& h : files_) {
    std::string z;
    // Holds just the values that don't fit, in the order in which ReadCentralDir takes them;
    // below, min() writes the same ones as kMax32 to point readers here.
    if (h.UncompressedSize >= kMax32) Put64(z, h.UncompressedSize);
    if (h.CompressedSize >= kMax32) Put64(z, h.CompressedSize);
    if (h.LocalHeaderOffset >= kMax32) Put64(z, h.LocalHeaderOffset);
    std::string extra;
    if (!z.empty()) {
      any_zip64 = true;
      extra = Zip64ExtraBytes(z);
    }
    Put32(buf, kCentralHeaderSig);
    Put16(buf, h.MadeByVersion);
    Put16(buf, z.empty() ? h.RequiredVersion : std::max<uint16_t>(h.RequiredVersion, 45));
    Put16(buf, h.Flag);
    Put16(buf, h.CompressionMethod);
    Put16(buf, static_cast<uint16_t>(h.ModifiedDateTime & 0xFFFF));
    Put16(buf, static_cast<uint16_t>(h.ModifiedDateTime >> 16));
    Put32(buf, h.CRC32);
    Put32(buf, static_cast<uint32_t>(std::min<uint64_t>(h.CompressedSize, kMax32)));
    Put32(buf, static_cast<uint32_t>(std::min<uint64_t>(h.UncompressedSize, kMax32)));
    Put16(buf, static_cast<uint16_t>(h.FileName.size()));
    Put16(buf, static_cast<uint16_t>(extra.size()));
    Put16(buf, static_cast<uint16_t>(h.FileComment.size()));
    Put16(buf, 0);
    Put16(buf, h.InternalAttributes);
    Put32(buf, h.ExternalAttributes);
    Put32(buf, static_cast<uint32_t>(std::min<uint64_t>(h.LocalHeaderOffset, kMax32)));
    buf += h.FileName;
    buf += extra;
    buf += h.FileComment;
    // Written out in portions, so that the directory of a large archive doesn't pile up in memory;
    // cd_size adds up what has gone.
    if (buf.size() >= kBlockSize * 16) {
      WriteExact(s, buf);
      cd_size += buf.size();
      buf.clear();
    }
  }
  WriteExact(s, buf);
  cd_size += buf.size();
  buf.clear();

  uint64_t count = files_.size();
  // Zip64 end records also carry entry counts that 16 bits can't hold.
  bool zip64 = any_zip64 || count >= kMax16 || cd_offset >= kMax32 || cd_size >= kMax32 ||
               cd_offset + cd_size >= kMax32;
  if (zip64) {
    // The Zip64 record follows the directory directly, and its offset counts from the archive's
    // start like the others.
    uint64_t record_offset = cd_offset + cd_size;
    Put32(buf, kZip64EndOfCentralSig);
    // The record's size without its signature and this field: 56 - 12 = 44.
    Put64(buf, 44);
    Put16(buf, 20);
    Put16(buf, 45);
    Put32(buf, 0);
    Put32(buf, 0);
    Put64(buf, count);
    Put64(buf, count);
    Put64(buf, cd_size);
    Put64(buf, cd_offset);
    Put32(buf, kZip64LocatorSig);
    Put32(buf, 0);
    Put64(buf, record_offset);
    Put32(buf, 1);
  }
  // A full field, 65,535, tells readers to take the count from the Zip64 record, which is why
  // exactly 65,535 entries also need one.
  uint16_t count16 = static_cast<uint16_t>(std::min<uint64_t>(count, kMax16));
  Put32(buf, kEndOfCentralSig);
  Put16(buf, 0);
  Put16(buf, 0);
  Put16(buf, count16);
  Put16(buf, count16);
  Put32(buf, static_cast<uint32_t>(std::min<uint64_t>(cd_size, kMax32)));
  // Filled whenever Zip64 records are written, even if the offset would fit, so that readers turn
  // to them.
  Put32(buf, zip64 ? kMax32 : static_cast<uint32_t>(cd_offset));
  Put16(buf, static_cast<uint16_t>(comment_.size()));
  buf += comment_;
  WriteExact(s, buf);
  // Cut off whatever followed (an older, longer directory or a failed entry).
  uint64_t end = s.Position();
  if (end < s.Size() && !s.Truncate(end)) Raise(kErrWrite);
}

// --- Class operations ---------------------------------------------------------------

bool TZipFile::IsValid(const std::u16string& file_name) {
  // Only the directory is read, so damaged entry data goes unnoticed. Exceptions other than
  // EZipException pass through to the caller.
  try {
    TZipFile zip;
    zip.Open(file_name, TZipMode::zmRead);
    return true;
  } catch (const EZipException&) {
    return false;
  }
}

void TZipFile::ExtractZipFile(const std::u16string& zip_file_name, const std::u16string& path) {
  TZipFile zip;
  zip.Open(zip_file_name, TZipMode::zmRead);
  zip.ExtractAll(path);
  zip.Close();
}

void TZipFile::ZipDirectoryContents(const std::u16string& zip_file_name, const std::u16string& path,
                                    TZipCompression compression) {
  fs::path root(PathToUtf8(path));
  // The list is complete before the archive is opened, so its temporary file can't be among the
  // files even when it is created in the same folder.
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // is_regular_file follows links, so links are excluded separately. Only files are listed,
    // which means that empty folders leave no trace in the archive.
    if (it->is_regular_file(ec) && !it->is_symlink(ec))
      files.push_back(fs::relative(it->path(), root, ec).generic_string());
  }
  // An error also ends the loop above; raising here keeps a partly read folder from becoming an
  // archive.
  if (ec) Raise("Cannot read folder \"" + root.string() + "\"");
  // The order in which a folder is listed isn't fixed; sorting gives the same entry order for the
  // same files.
  std::sort(files.begin(), files.end());
  TZipFile zip;
  zip.Open(zip_file_name, TZipMode::zmWrite);
  for (const auto& rel : files)
    zip.Add(platform::Utf8ToUtf16((root / rel).string()), platform::Utf8ToUtf16(rel), compression);
  zip.Close();
}

}  // namespace sorvane
