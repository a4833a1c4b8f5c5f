/*
 * Wraps POSIX file calls and converts, searches and replaces text for the viewer. Failures come
 * back as an empty string, false, -1 or an errno value, so callers have to test the result. The
 * temporary file calls build on each other: TempFile needs the folder from TempFolder, which first
 * has CreateFolders make the parent. The text functions keep no state and work on UTF-16 units,
 * not on whole characters.
 */
#include "viewer/viewer_helpers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>

namespace sorvane::viewer {

std::string ProgramFile() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string root = base && *base ? base : "/tmp";
  // A folder of our own: nothing shared with other users' viewers.
  const std::string folder = root + "/zqview-" + std::to_string(::getuid());
  CreateFolders(root);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return root;
  struct stat info;
  // lstat looks at the name itself, so a symbolic link fails the folder test, as does a folder
  // owned by another user. The empty result makes TempFile fail too.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return {};
  }
  ::chmod(folder.c_str(), 0700);
  return folder;
}

std::string TempFile() {
  const std::string folder = TempFolder();
  if (folder.empty()) return {};
  std::string name = folder + "/zqfXXXXXX";
  // mkstemp creates the file and replaces the six X in place, so name must be writable and holds
  // the real name afterwards.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

bool DeleteFileForced(const std::string& name) {
  if (::unlink(name.c_str()) == 0) return true;
  ::chmod(name.c_str(), 0600);
  return ::unlink(name.c_str()) == 0;
}

int WriteFileBytes(const std::string& name, const void* bytes, size_t count) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  const char* at = static_cast<const char*>(bytes);
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. A result of
  // 0 becomes EIO; otherwise the loop might not end. A failure midway leaves a partly written
  // file.
  while (count > 0) {
    const ssize_t n = ::write(fd, at, count);
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return error;
    }
    at += n;
    count -= static_cast<size_t>(n);
  }
  // close can still report a delayed write error.
  return ::close(fd) == 0 ? 0 : errno;
}

bool DirectoryExists(const std::string& name) {
  struct stat info;
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Works upwards until a folder exists, then creates downwards: with only "/a" present, "/a/b/c"
// makes "/a/b" first and then "/a/b/c".
bool CreateFolders(const std::string& name) {
  std::string path = name;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/" || DirectoryExists(path)) return true;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !CreateFolders(path.substr(0, slash))) {
    return false;
  }
  // The second test covers a folder that another process created in the meantime.
  return ::mkdir(path.c_str(), 0755) == 0 || DirectoryExists(path);
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = static_cast<char16_t>(std::towupper(c));
  return out;
}

std::u16string LowerCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = static_cast<char16_t>(std::towlower(c));
  return out;
}

int FindText(std::u16string_view pattern, std::u16string_view text, int from) {
  if (pattern.empty() || from < 1) return -1;
  // Turns the 1-based start into an index and back: "b" in "abcb" from 3 searches from index 2,
  // finds index 3 and returns 4. A start past the end finds nothing.
  const size_t at = text.find(pattern, static_cast<size_t>(from - 1));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at) + 1;
}

std::u16string ReplaceText(std::u16string_view text, std::u16string_view old_text,
                           std::u16string_view new_text, int flags) {
  if (text.empty()) return {};
  if (old_text.empty()) return std::u16string(text);
  const bool fold = (flags & kIgnoreCase) != 0;
  // Case folding maps unit for unit, so a position in hay is also valid in text, and the parts
  // kept from text retain their case.
  const std::u16string hay = fold ? LowerCase(text) : std::u16string(text);
  const std::u16string needle = fold ? LowerCase(old_text) : std::u16string(old_text);
  std::u16string out;
  size_t at = 0;
  while (true) {
    const size_t found = hay.find(needle, at);
    if (found == std::u16string::npos) break;
    out.append(text.substr(at, found - at));
    out.append(new_text);
    // Goes on behind the match, so inserted text is not searched again: replacing every "aa" in
    // "aaa" with "b" gives "ba".
    at = found + needle.size();
    if ((flags & kReplaceAll) == 0) break;
  }
  out.append(text.substr(at));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Stays U+FFFD for a stray byte or a sequence cut off by the end of the text; then only one
    // byte is skipped.
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < text.size()) {
      cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < text.size()) {
      cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
           (text[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // A pair of units for code points above 0xFFFF: 0x1F600 leaves 0xF600, which gives 0xD83D
      // and 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Joins a surrogate pair and steps over its second unit: 0xD83D and 0xDE00 give 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

TMappedFile::TMappedFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  // mmap refuses a length of zero, so an empty file stays at null and size 0, just like one that
  // cannot be opened. The mapping outlives the descriptor, which can be closed right away.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    void* view = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (view != MAP_FAILED) {
      data_ = static_cast<const unsigned char*>(view);
      size_ = static_cast<size_t>(info.st_size);
    }
  }
  ::close(fd);
}

TMappedFile::~TMappedFile() {
  if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace sorvane::viewer
