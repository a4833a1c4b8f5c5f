/*
 * Lists the entries of one folder whose names fit a Windows mask, on top of readdir and lstat.
 * Constructing a TFileIter opens the folder and already moves to the first match; FindNextFile
 * repeats the same step until the folder runs out and is closed. Each step tests the name first
 * and reads the file status only for a match, then turns it into attributes, times and sizes in
 * Windows form.
 */
#include "common/file_iter.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/code_pages.h"
#include "platform/registry_store.h"

namespace sorvane {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochIn1601 = 11644473600LL;

// One element of a mask in the form the Windows matcher uses: "*" followed by
// "." only stops short of the name's last dot; "?" may match nothing before a
// dot or at the end; a "." before "?", "*" or the end may match the end.
enum class MaskOp : uint8_t { kLiteral, kStar, kDosStar, kDosQm, kDosDot };

struct MaskToken {
  MaskOp op;
  char16_t ch;
};

// The kind of "*" and "." depends on the character after it, so each step looks one ahead. "*.htm"
// becomes kDosStar and four literals, while "x.*" becomes a literal, kDosDot and kStar, which lets
// it match a plain "x".
std::vector<MaskToken> ParseMask(std::u16string_view mask) {
  std::vector<MaskToken> tokens;
  tokens.reserve(mask.size());
  for (size_t i = 0; i < mask.size(); ++i) {
    char16_t c = mask[i];
    bool at_end = i + 1 == mask.size();
    char16_t next = at_end ? u'\0' : mask[i + 1];
    if (c == u'?') {
      tokens.push_back({MaskOp::kDosQm, c});
    } else if (c == u'*') {
      tokens.push_back({next == u'.' ? MaskOp::kDosStar : MaskOp::kStar, c});
    } else if (c == u'.' && (at_end || next == u'?' || next == u'*')) {
      tokens.push_back({MaskOp::kDosDot, c});
    } else {
      tokens.push_back({MaskOp::kLiteral, c});
    }
  }
  return tokens;
}

bool SameLetter(char16_t a, char16_t b) {
  if (a == b) return true;
  return platform::CompareRegistryNames(std::u16string_view(&a, 1), std::u16string_view(&b, 1)) ==
         0;
}

// Adds the states reachable without consuming a character at name[pos].
void AddEmptyMoves(const std::vector<MaskToken>& tokens, std::u16string_view name, size_t pos,
                   std::vector<char>& states) {
  bool at_end = pos == name.size();
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!states[i]) continue;
    switch (tokens[i].op) {
      case MaskOp::kStar:
      case MaskOp::kDosStar:
        states[i + 1] = 1;
        break;
      case MaskOp::kDosQm:
        if (at_end || name[pos] == u'.') states[i + 1] = 1;
        break;
      case MaskOp::kDosDot:
        if (at_end) states[i + 1] = 1;
        break;
      case MaskOp::kLiteral:
        break;
    }
  }
}

}  // namespace

bool MatchesFileMask(std::u16string_view name, std::u16string_view mask) {
  if (mask == u"*" || mask == u"*.*") return true;
  std::vector<MaskToken> tokens = ParseMask(mask);
  size_t last_dot = name.rfind(u'.');
  // A set of positions in the mask, advanced one name character at a time,
  // so that no mask takes more than name length × mask length steps.
  std::vector<char> states(tokens.size() + 1, 0), next(tokens.size() + 1, 0);
  states[0] = 1;
  for (size_t pos = 0;; ++pos) {
    AddEmptyMoves(tokens, name, pos, states);
    if (pos == name.size()) return states[tokens.size()] != 0;
    char16_t c = name[pos];
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (!states[i]) continue;
      const MaskToken& t = tokens[i];
      switch (t.op) {
        case MaskOp::kStar:
          next[i] = 1;
          break;
        case MaskOp::kDosStar:
          // For "*." and "a.txt" the star cannot take the dot at 1; kDosDot takes it, and "t" then
          // finds no token left, so the name fails. "readme" has no dot and passes.
          if (c != u'.' || (last_dot != std::u16string_view::npos && pos < last_dot)) next[i] = 1;
          break;
        case MaskOp::kDosQm:
          if (c != u'.') next[i + 1] = 1;
          break;
        case MaskOp::kDosDot:
          if (c == u'.') next[i + 1] = 1;
          break;
        case MaskOp::kLiteral:
          if (SameLetter(c, t.ch)) next[i + 1] = 1;
          break;
      }
    }
    states.swap(next);
    // An empty set can never fill again, so the rest of the name need not be read.
    for (char s : states) any = any || s;
    if (!any) return false;
  }
}

TFileTime TFileTime::FromUnix(int64_t seconds, int64_t nanoseconds) {
  // The remainder below 100 ns is dropped: 1 s and 250 ns give 116444736010000002. A moment before
  // 1601 would be negative and becomes 0.
  int64_t ticks = (seconds + kUnixEpochIn1601) * 10000000LL + nanoseconds / 100;
  return FromValue(ticks < 0 ? 0 : uint64_t(ticks));
}

void TFileIter::DirCloser::operator()(DIR* dir) const {
  if (dir) closedir(dir);
}

TFileIter::TFileIter(std::u16string_view mask) {
  size_t slash = mask.rfind(u'/');
  std::u16string_view folder = slash == std::u16string_view::npos ? u"" : mask.substr(0, slash + 1);
  mask_ = std::u16string(slash == std::u16string_view::npos ? mask : mask.substr(slash + 1));
  if (mask_.empty()) return;
  folder_ = platform::Utf16ToUtf8(folder);
  dir_.reset(opendir(folder_.empty() ? "." : folder_.c_str()));
  if (!dir_) return;
  valid_ = Advance();
  if (!valid_) dir_.reset();
}

TFileIter::~TFileIter() = default;

bool TFileIter::FindNextFile() {
  if (!dir_) return false;
  if (Advance()) return true;
  // With the handle gone, further calls return false without reading. fdata_ still holds the last
  // match and IsValid() stays true.
  dir_.reset();
  return false;
}

bool TFileIter::Advance() {
  while (dirent* entry = readdir(dir_.get())) {
    std::u16string name = platform::Utf8ToUtf16(entry->d_name);
    if (!MatchesFileMask(name, mask_)) continue;
    struct stat st {};
    // The path takes the entry's original bytes, so lstat does not depend on the conversion to
    // UTF-16.
    std::string path = folder_ + entry->d_name;
    if (lstat(path.c_str(), &st) != 0) continue;  // gone since readdir
    TFindData data;
    if (S_ISLNK(st.st_mode)) {
      data.dwFileAttributes = kFileAttributeReparsePoint;
    } else if (S_ISDIR(st.st_mode)) {
      data.dwFileAttributes = kFileAttributeDirectory;
    } else {
      data.dwFileAttributes = kFileAttributeArchive;
    }
    if ((st.st_mode & S_IWUSR) == 0 && !S_ISLNK(st.st_mode)) {
      data.dwFileAttributes |= kFileAttributeReadOnly;
    }
    if (name.size() > 0 && name[0] == u'.' && name != u"." && name != u"..") {
      data.dwFileAttributes |= kFileAttributeHidden;
    }
    data.ftCreationTime = TFileTime::FromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    data.ftLastAccessTime = TFileTime::FromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data.ftLastWriteTime = TFileTime::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    // 5 GiB is 0x140000000, stored as high 1 and low 0x40000000.
    data.nFileSizeHigh = uint32_t(size >> 32);
    data.nFileSizeLow = uint32_t(size & 0xFFFFFFFFu);
    data.cFileName = std::move(name);
    fdata_ = std::move(data);
    return true;
  }
  return false;
}

}  // namespace sorvane
