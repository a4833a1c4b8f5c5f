/*
 * Offers file and folder work on UTF-16 paths over Linux calls: the public functions convert a
 * path to UTF-8 with ToOs, and the helpers ending in Os work on those bytes. Names are made to fit
 * two limits at once, a length in UTF-16 units and 255 UTF-8 bytes. File copies and saves go
 * through platform::SaveFileSafely, tree deletion works relative to open folders, and tree copying
 * logs what it creates so that a failure can be undone. Failure is told by the return value;
 * folder creation, CreateFileStr and SaveBufToFile also rely on errno, so the order of calls
 * around it matters.
 */
#include "common/file_functions.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>

#include "common/string_functions.h"
#include "platform/code_pages.h"
#include "platform/file_faults.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

namespace sorvane {

namespace {

// Linux takes at most this many bytes for one name of a folder entry.
constexpr size_t kMaxNameBytes = 255;

std::string ToOs(std::u16string_view path) {
  return platform::Utf16ToUtf8(path);
}
std::u16string FromOs(std::string_view path) {
  return platform::Utf8ToUtf16(path);
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

// The first n units of text, one less when that would split a surrogate pair.
std::u16string_view CutUnits(std::u16string_view text, size_t n) {
  if (text.size() <= n) return text;
  // With one letter followed by an emoji (three units) and n = 2, the cut would fall inside the
  // pair, so only the letter is kept. The result is a view and lives no longer than text.
  if (n > 0 && IsHighSurrogate(text[n - 1])) --n;
  return text.substr(0, n);
}

size_t Utf8Size(std::u16string_view text) {
  return platform::Utf16ToUtf8(text).size();
}

// Shortens base until base + suffix takes at most kMaxNameBytes in UTF-8.
std::u16string FitNameBytes(std::u16string base, std::u16string_view suffix) {
  size_t suffix_bytes = Utf8Size(suffix);
  // Drops one character a round, a surrogate pair as a whole, so the loop ends at the latest with
  // an empty base. A base of 200 Cyrillic letters (400 bytes) with the suffix ".htm" is cut to 125
  // letters: 250 + 4 bytes fit, 252 + 4 do not.
  while (!base.empty() && Utf8Size(base) + suffix_bytes > kMaxNameBytes) {
    base = std::u16string(CutUnits(base, base.size() - 1));
  }
  return base;
}

char16_t LowerChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  // Covers Latin-1 capitals but not the multiplication sign 0xD7 that lies among them, and the
  // basic Cyrillic capitals. The Cyrillic capitals from 0x400 to 0x40F have their small letters 80
  // places on, not 32.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// The last character always stays, so the root folder does not turn into an empty path.
std::u16string StripTrailingDelims(std::u16string_view path) {
  while (path.size() > 1 && path.back() == kPathDelim) path.remove_suffix(1);
  return std::u16string(path);
}

std::string StripTrailingDelims(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Looks at a link itself, not at what it points to.
bool LstatOs(const std::string& path, struct stat& st) {
  return lstat(path.c_str(), &st) == 0;
}

// True for a link whose target is gone, unlike FileOrFolderExists. Any lstat failure counts as not
// existing.
bool ExistsOs(const std::string& path) {
  struct stat st {};
  return LstatOs(path, st);
}

// Follows links, so a link to a folder counts as a folder.
bool IsFolderOs(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes a descriptor when it goes out of scope.
struct FdGuard {
  // The guard owns the descriptor. A copy of the guard would close it a second time, so keep one
  // for each descriptor.
  int fd;
  ~FdGuard() {
    if (fd >= 0) close(fd);
  }
};

// Calls visit with the name of each entry of the open folder dir but "."
// and "..", until a visit returns false; closes dir. False when dir is null
// or a visit stopped the listing.
bool ForEachEntry(DIR* dir, const std::function<bool(std::string_view name)>& visit) {
  if (!dir) return false;
  // Closes the folder on the early return too.
  std::unique_ptr<DIR, int (*)(DIR*)> dir_guard(dir, closedir);
  while (dirent* entry = readdir(dir)) {
    // The name points into an entry that the next readdir may overwrite, so a visit that keeps it
    // must copy it.
    std::string_view name = entry->d_name;
    if (name != "." && name != ".." && !visit(name)) return false;
  }
  return true;
}

bool ForEachEntry(const std::string& folder,
                  const std::function<bool(std::string_view name)>& visit) {
  return ForEachEntry(opendir(folder.c_str()), visit);
}

// Copies a regular file's bytes into a new file that replaces target whole,
// keeping the source's permission bits and modification time.
bool CopyFileOs(const std::string& source, const std::string& target) {
  // O_NONBLOCK keeps the open from waiting on a named pipe. The type is then checked on the open
  // descriptor, so it is the type of the very file that is read.
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  FdGuard guard{in};
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct stat tst {};
  // Comparing device and inode also finds the same file under another name, such as a hard link or
  // a symbolic link.
  if (stat(target.c_str(), &tst) == 0 && tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) {
    return false;  // the same file: replacing it would empty it
  }
  // Captures the open source and its status, and is handed to SaveFileSafely to fill the new file.
  // Returning false reports a failed copy.
  auto write = [&](int out) {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      if (!platform::WriteAll(out, std::string_view(buffer, size_t(n)))) return false;
    }
    if (fchmod(out, st.st_mode & 07777) != 0) return false;
    // Set after the last write, because writing would change the modification time again. A
    // failure here does not fail the copy.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    return true;
  };
  return platform::SaveFileSafely(target, write, st.st_mode & 07777);
}

// Deletes everything inside the open folder dir_fd, never following a link:
// links are removed as links, and every sub-folder is opened with
// O_NOFOLLOW relative to its parent, so nothing outside the tree is reached
// even when entries change while we work. True when all went.
bool DeleteFolderContents(int dir_fd) {
  // closedir closes the descriptor it was given, while dir_fd is still needed below, so the
  // listing gets a duplicate.
  int list_fd = dup(dir_fd);
  if (list_fd < 0) return false;
  DIR* dir = fdopendir(list_fd);
  if (!dir) {
    close(list_fd);
    return false;
  }
  // The names are collected first, so that no entry is removed while readdir is still walking the
  // folder. It also closes the listing before going down, leaving one open descriptor for each
  // level.
  std::vector<std::string> names;
  ForEachEntry(dir, [&](std::string_view name) {
    names.emplace_back(name);
    return true;
  });
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st {};
    // An entry that can't be looked at is passed over without failing; if it is still there,
    // removing the parent folder will fail.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      if (unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    int sub = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      // Replaced by a link or a file since we looked: remove the name only.
      if ((errno == ELOOP || errno == ENOTDIR) && unlinkat(dir_fd, name.c_str(), 0) == 0) continue;
      // A folder we may not list: make it ours to empty, as read-only
      // folders are retried with their attributes cleared.
      if (errno == EACCES && fchmodat(dir_fd, name.c_str(), st.st_mode | S_IRWXU, 0) == 0) {
        sub = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (sub < 0) {
        ok = false;
        continue;
      }
    }
    FdGuard sub_guard{sub};
    // Entries can be removed only from a folder its owner may write to.
    if ((st.st_mode & S_IWUSR) == 0) fchmod(sub, st.st_mode | S_IRWXU);
    if (!DeleteFolderContents(sub)) ok = false;
    // The folder is removed by name from its parent after its content. One that has already
    // vanished counts as removed.
    if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  }
  return ok;
}

// What one CopyFolderTree call created, so that a failure removes exactly
// that and nothing that was there before.
struct CopyLog {
  std::vector<std::string> created;  // in creation order; folders before their content
};

bool MakeLinkReplacing(const std::string& link_text, const std::string& target) {
  // A short temporary name in the same folder, so that a target name near
  // the 255-byte limit still fits, then one rename over the target.
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = folder + ".zqlnk" + std::to_string(getpid()) + "_" + std::to_string(attempt);
    // symlink never replaces an existing name, hence the temporary one. Only a temporary name that
    // is taken leads to another try; any other error ends the attempt.
    if (symlink(link_text.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The rename swaps the link in at one stroke. When it fails the temporary link is removed, so
    // none is left behind.
    if (platform::SysRename(temp.c_str(), target.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
  }
  return false;
}

bool CopyTreeOs(const std::string& source, const std::string& target, CopyLog& log) {
  // target must exist already. An existing sub-folder is merged into, and the first failure stops
  // the whole walk, leaving it to the caller to undo what log holds.
  return ForEachEntry(source, [&](std::string_view name) {
    std::string from = source + "/" + std::string(name);
    std::string to = target + "/" + std::string(name);
    struct stat st {};
    if (!LstatOs(from, st)) return false;
    struct stat tst {};
    // Taken before anything is created, as only entries that were not there may go into log. An
    // existing file that was replaced is not logged, so an undo neither removes it nor brings back
    // its old content.
    bool existed = LstatOs(to, tst);
    if (S_ISDIR(st.st_mode)) {
      if (existed && !S_ISDIR(tst.st_mode)) return false;
      if (!existed) {
        // The owner's bits are added so that the content can be written even when the source
        // folder is read-only.
        if (mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return false;
        // Logged before its content is copied, so that a failure further down still removes this
        // folder.
        log.created.push_back(to);
      }
      if (!CopyTreeOs(from, to, log)) return false;
    } else if (S_ISLNK(st.st_mode)) {
      if (existed && S_ISDIR(tst.st_mode)) return false;
      // Some file systems report size 0 for a link, so 4096 is used then. The extra byte shows
      // truncation: a readlink that fills the whole buffer may have cut the text, and the copy
      // fails.
      std::string link_text(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
      ssize_t n = readlink(from.c_str(), link_text.data(), link_text.size());
      if (n < 0 || size_t(n) >= link_text.size()) return false;
      link_text.resize(size_t(n));
      if (!MakeLinkReplacing(link_text, to)) return false;
      if (!existed) log.created.push_back(to);
    } else if (S_ISREG(st.st_mode)) {
      if (existed && S_ISDIR(tst.st_mode)) return false;
      if (!CopyFileOs(from, to)) return false;
      if (!existed) log.created.push_back(to);
    }
    // Sockets, pipes and devices are not copied: they hold no data of ours.
    return true;
  });
}

void UndoCopy(const CopyLog& log) {
  // Goes backwards, so that content is removed before the folder that holds it.
  for (auto it = log.created.rbegin(); it != log.created.rend(); ++it) {
    struct stat st {};
    if (!LstatOs(*it, st)) continue;
    if (S_ISDIR(st.st_mode)) {
      DeleteFolderTree(FromOs(*it));
    } else {
      unlink(it->c_str());
    }
  }
}

// The highest folder of path's chain that does not exist yet; empty when
// path exists already.
std::string FirstMissingFolder(std::string path) {
  path = StripTrailingDelims(path);
  std::string missing;
  // For "/a/b/c" where only "/a" exists, missing is first "/a/b/c", then "/a/b", and the walk
  // stops at "/a". Deleting the returned "/a/b" thus removes all that creating the path would add.
  while (!path.empty() && !ExistsOs(path)) {
    missing = path;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    path.resize(slash);
  }
  return missing;
}

void WalkFolderSize(const std::string& folder, int64_t cluster, bool recurse, int64_t& bytes,
                    int64_t& on_disk) {
  ForEachEntry(folder, [&](std::string_view name) {
    std::string path = folder + "/" + std::string(name);
    struct stat st {};
    // Links are not followed, so their targets are not counted and a link to a parent folder
    // cannot make the walk endless.
    if (!LstatOs(path, st)) return true;
    if (S_ISDIR(st.st_mode)) {
      if (recurse) WalkFolderSize(path, cluster, recurse, bytes, on_disk);
    } else if (S_ISREG(st.st_mode)) {
      int64_t size = st.st_size;
      bytes += size;
      // Rounds up to whole clusters: 5000 bytes with 4096-byte clusters give 9095 / 4096 = 2
      // clusters, 8192 bytes. cluster must be above 0, which GetFolderSize sees to.
      on_disk += (size + cluster - 1) / cluster * cluster;
    }
    return true;
  });
}

int32_t LongestPathOs(const std::string& folder, int32_t& count) {
  // Adds to the caller's count, the folder itself included, and is never reset here. Lengths are
  // in UTF-16 units, not in the bytes of the path.
  ++count;
  int32_t longest = int32_t(FromOs(folder).size()) + 1;  // with its trailing "/"
  ForEachEntry(folder, [&](std::string_view name) {
    std::string path = folder + "/" + std::string(name);
    struct stat st {};
    if (LstatOs(path, st) && S_ISDIR(st.st_mode)) {
      longest = std::max(longest, LongestPathOs(path, count));
    }
    return true;
  });
  return longest;
}

// The nearest existing folder of path's chain, for asking its file system.
std::string ExistingAncestor(std::string path) {
  path = StripTrailingDelims(path);
  while (!path.empty() && !ExistsOs(path)) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // Keeps the "/" when the root is reached. A relative path with no separator left is asked
    // about in the current folder, ".".
    path.resize(slash == 0 ? 1 : slash);
  }
  return path;
}

bool StatFs(std::u16string_view path, struct statvfs& fs) {
  if (path.empty()) return false;
  // The path need not exist yet: the nearest existing folder above it tells which file system it
  // would land on.
  std::string existing = ExistingAncestor(ToOs(path));
  return !existing.empty() && statvfs(existing.c_str(), &fs) == 0;
}

bool IsOwnProgramName(std::u16string_view name) {
  static constexpr std::u16string_view kNames[] = {u"zqserv",        u"zqls",         u"zqed",
                                                   u"zqie",          u"zqchrome",     u"zqview",
                                                   u"libsorvane.so", u"libqdapp64.so"};
  for (std::u16string_view own : kNames) {
    if (name == own) return true;
  }
  return false;
}

}  // namespace

// --- Names -----------------------------------------------------------------

std::u16string MakeValidFileName(std::u16string_view name) {
  // Cut before cleaning, so that the neighbours examined below are those of the shortened name.
  if (name.size() > kMaxFileNameLen) name = CutUnits(name, kMaxFileNameLen);
  static constexpr std::u16string_view kBad = u"*/:<>?\\|";
  std::u16string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c < 32 || kBad.find(c) != std::u16string_view::npos) {
      // The bad character becomes a blank unless the name has one beside it: "a:b" and "a: b" both
      // give "a b". The neighbours are read from the input, so two bad characters in a row give
      // two blanks.
      bool blank_before = i > 0 && name[i - 1] == u' ';
      bool blank_after = i + 1 < name.size() && name[i + 1] == u' ';
      if (!blank_before && !blank_after) out.push_back(u' ');
    } else if (c == u'"') {
      out.push_back(u'\'');
    } else {
      out.push_back(c);
    }
  }
  std::u16string result(TrimView(out));
  // A Linux name takes at most 255 bytes: longer UTF-8 forms are cut further.
  if (Utf8Size(result) > kMaxNameBytes)
    result = std::u16string(TrimView(FitNameBytes(result, u"")));
  // Only these lower-case spellings as a whole name are changed; "con.txt" passes. With the next
  // branch, the result is never empty and never a name that means the folder itself or its parent.
  if (result == u"aux" || result == u"con" || result == u"prn" || result == u"com1" ||
      result == u"com2") {
    result += u"_";
  } else if (result.empty() || result == u"." || result == u".." || result == u"files.dat") {
    result = u"file";
  }
  return result;
}

std::u16string MakeValidPath(std::u16string_view path) {
  std::u16string out;
  // A drive prefix such as "C:" is set aside, because MakeValidFileName would turn its colon into
  // a blank.
  if (path.size() >= 2 && path[1] == u':') {
    out.append(path.substr(0, 2));
    path.remove_prefix(2);
  }
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != u'/' && path[i] != u'\\') continue;
    // Empty parts are skipped, since MakeValidFileName would name them "file", but each separator
    // is kept. A ".." part becomes "file", so the result does not climb.
    if (i > start) out += MakeValidFileName(path.substr(start, i - start));
    if (i < path.size()) out.push_back(kPathDelim);
    start = i + 1;
  }
  return out;
}

std::u16string DeleteHashAndPercent(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name) {
    if (c != u'#' && c != u'%') out.push_back(c);
  }
  return out;
}

std::u16string DeleteExclamations(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name) {
    if (c != u'!') out.push_back(c);
  }
  return out;
}

std::u16string DeleteCounterSuffix(std::u16string_view name) {
  std::u16string_view text = TrimView(name);
  if (text.empty() || text.back() != u')') return std::u16string(text);
  // pos stops at the first digit of the counter: "page(12)" becomes "page", and "page()" does too.
  // Requiring pos of 2 or more leaves at least one character before the bracket, so "(3)" stays as
  // it is.
  size_t pos = text.size() - 1;
  while (pos > 0 && text[pos - 1] >= u'0' && text[pos - 1] <= u'9') --pos;
  if (pos >= 2 && text[pos - 1] == u'(') return std::u16string(text.substr(0, pos - 1));
  return std::u16string(text);
}

namespace {

// The free name base + "(n)" + ext in folder under the path limit; the
// name only. exists tells whether a candidate name is taken.
template <typename Exists>
std::u16string FindFreeName(std::u16string_view folder, std::u16string base,
                            std::u16string_view ext, size_t limit, Exists exists) {
  // Sizes are unsigned, so each subtraction from limit is guarded by a comparison, and the base
  // shrinks to nothing when folder and extension alone fill the limit.
  size_t room = folder.size() + ext.size();
  if (room + base.size() > limit)
    base = std::u16string(CutUnits(base, limit > room ? limit - room : 0));
  base = FitNameBytes(base, ext);
  std::u16string name = base + std::u16string(ext);
  // Nothing is created here: the name was free when exists was asked.
  for (int64_t n = 1; exists(name); ++n) {
    std::u16string counter = u"(" + IntToStr(n) + u")";
    size_t fixed = folder.size() + counter.size() + ext.size();
    // The counter grows at 10, 100 and so on, so the room is worked out every round. With a limit
    // of 20, a folder of 10 and ".txt", "abcdef" fits exactly, but with "(1)" only 3 units are
    // left, giving "abc(1).txt".
    if (fixed + base.size() > limit) {
      base = std::u16string(CutUnits(base, limit > fixed ? limit - fixed : 0));
    }
    base = FitNameBytes(base, counter + std::u16string(ext));
    name = base + counter + std::u16string(ext);
  }
  return name;
}

}  // namespace

std::u16string UniqueFileNameIn(std::u16string_view folder, std::u16string_view name) {
  // For a name that starts with its only dot the base is empty and the counter goes in front of
  // the dot.
  size_t dot = name.rfind(u'.');
  std::u16string base(dot == std::u16string_view::npos ? name : name.substr(0, dot));
  std::u16string ext(dot == std::u16string_view::npos ? u"" : name.substr(dot));
  // An extension too long for the limit is cut to 4 units, dot included; otherwise cutting the
  // base could never make the name fit. folder must end with a separator, as the candidate is
  // appended to it directly.
  if (folder.size() + ext.size() > kMaxUniquePathLen) ext = std::u16string(CutUnits(ext, 4));
  std::u16string folder_text(folder);
  return FindFreeName(folder, base, ext, kMaxUniquePathLen, [&](const std::u16string& candidate) {
    return ExistsOs(ToOs(folder_text + candidate));
  });
}

std::u16string UniqueFileName(std::u16string_view path) {
  std::u16string folder = FolderOf(path);
  return folder + UniqueFileNameIn(folder, FileNameOf(path));
}

std::u16string UniquePageBaseName(std::u16string_view folder, std::u16string_view base) {
  static constexpr std::u16string_view kCompanions[] = {u".htm", u".html", u"_files"};
  // The length of "_files", the longest of the three companions.
  constexpr size_t kLongestCompanion = 6;
  std::u16string folder_text(folder);
  // The companions' room is kept free of the name's 255 bytes through the
  // placeholder extension; the candidate itself is the bare base.
  std::u16string placeholder(kLongestCompanion, u'x');
  std::u16string name = FindFreeName(
      folder, std::u16string(base), placeholder, kMaxUniquePathLen,
      [&](const std::u16string& candidate) {
        // The counter sits before the placeholder, so the stem includes it: "page(1)xxxxxx" gives
        // "page(1)". A base is taken as soon as one of the companions exists.
        std::u16string stem = candidate.substr(0, candidate.size() - kLongestCompanion);
        for (std::u16string_view companion : kCompanions) {
          if (ExistsOs(ToOs(folder_text + stem + std::u16string(companion)))) return true;
        }
        return false;
      });
  return name.substr(0, name.size() - kLongestCompanion);
}

std::u16string FileNameOf(std::u16string_view path) {
  size_t slash = path.rfind(kPathDelim);
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Keeps the trailing separator, so that FolderOf and FileNameOf put together give the path again,
// and UniqueFileNameIn can use the result as its folder.
std::u16string FolderOf(std::u16string_view path) {
  size_t slash = path.rfind(kPathDelim);
  return slash == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(path.substr(0, slash + 1));
}

std::u16string WithTrailingSlash(std::u16string_view path) {
  std::u16string out(path);
  // An empty path stays empty; adding the separator would make it the root.
  if (!out.empty() && out.back() != kPathDelim) out += kPathDelim;
  return out;
}

std::u16string PathJoin(std::u16string_view folder, std::u16string_view name) {
  if (folder.empty()) return std::u16string(name);
  std::u16string out(folder);
  if (out.back() != kPathDelim) out.push_back(kPathDelim);
  out.append(name);
  return out;
}

std::u16string NormalizeFolderPath(std::u16string_view path) {
  std::u16string trimmed = TrimQuotes(path);
  std::u16string out;
  out.reserve(trimmed.size());
  for (char16_t c : trimmed) {
    if (c == u'\\') c = kPathDelim;
    // Blanks at the end of a folder name are dropped when its separator arrives: "docs \x" becomes
    // "docs/x". Blanks inside a name stay.
    if (c == kPathDelim) {
      while (!out.empty() && out.back() == u' ') out.pop_back();
    }
    out.push_back(c);
  }
  return out;
}

std::vector<std::u16string> SplitPathParts(std::u16string_view path) {
  std::vector<std::u16string> parts;
  // Only absolute paths are split; a relative one gives no parts. Repeated and trailing separators
  // add no empty parts.
  if (path.empty() || path[0] != kPathDelim) return parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != kPathDelim) continue;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

std::u16string GetUrlFileExt(std::u16string_view name, bool& had_query) {
  // The query is cut off before the search for the dot, so "pic.JPG?v=1.2" gives ".jpg" and not
  // ".2".
  size_t query = name.find(u'?');
  had_query = query != std::u16string_view::npos;
  if (had_query) name = name.substr(0, query);
  size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  std::u16string_view ext = name.substr(dot);
  // Either character after the last dot means that the dot belongs to an earlier part of the text,
  // not to a file's extension.
  if (ext.find_first_of(u"\\:") != std::u16string_view::npos) return {};
  std::u16string out;
  for (char16_t c : ext) out.push_back(LowerChar(c));
  return out;
}

std::u16string GetUrlFileExt(std::u16string_view name) {
  bool had_query = false;
  return GetUrlFileExt(name, had_query);
}

// --- Existence and attributes ------------------------------------------------

uint32_t GetFileAttr(std::u16string_view path) {
  if (path.empty()) return kInvalidFileAttributes;
  std::string os = ToOs(path);
  struct stat st {};
  // Follows links, so a link without its target has no attributes.
  if (stat(os.c_str(), &st) != 0) return kInvalidFileAttributes;
  uint32_t attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeArchive;
  // Read-only goes by the owner's write bit alone, whoever runs the program.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kFileAttributeReadOnly;
  // The stripped path must outlive the view of its last part.
  const std::u16string stripped = StripTrailingDelims(path);
  std::u16string name = FileNameOf(stripped);
  if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..") {
    attributes |= kFileAttributeHidden;
  }
  struct stat lst {};
  // A second look without following links, since stat above described the target. A link to a
  // folder therefore carries both the folder and the link attribute.
  if (lstat(os.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
    attributes |= kFileAttributeReparsePoint;
  return attributes;
}

bool SetFileAttr(std::u16string_view path, uint32_t attributes) {
  std::string os = ToOs(path);
  struct stat st {};
  if (path.empty() || stat(os.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // The read-only bit is the only attribute that has an effect. Setting it takes write permission
  // from everyone, clearing it gives it back to the owner alone: 0664 becomes 0444 and then 0644.
  if (attributes & kFileAttributeReadOnly) {
    mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    mode |= S_IWUSR;
  }
  return chmod(os.c_str(), mode) == 0;
}

bool FileOrFolderExists(std::u16string_view path) {
  return GetFileAttr(path) != kInvalidFileAttributes;
}

bool IsExistingFile(std::u16string_view path) {
  uint32_t attributes = GetFileAttr(path);
  // Anything that exists and is no folder counts as a file, devices and pipes included.
  return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory) == 0;
}

bool IsExistingFolder(std::u16string_view path) {
  return !path.empty() && IsFolderOs(ToOs(path));
}

namespace {

// mkdir with mode; a private folder gets exactly its mode, as a umask that
// takes the owner's bits away would leave a folder we cannot use. The new
// entry is synced: a file made in the folder and synced is lost with the
// folder when a power cut takes the folder's name back.
bool MakeFolderOs(const std::string& os, unsigned mode) {
  if (platform::SysMakeFolder(os.c_str(), mode) != 0) return false;
  if (mode == kPrivateFolderMode) chmod(os.c_str(), mode);
  const size_t slash = os.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : os.substr(0, slash));
  // On a failed sync the new folder stays although the result is false. errno must be set on
  // failure, as ForceFoldersErr returns it.
  if (!platform::FsyncFolder(parent)) {
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace

bool CreateFolderStr(std::u16string_view path, unsigned mode) {
  return !path.empty() && MakeFolderOs(ToOs(path), mode);
}

int ForceFoldersErr(std::u16string_view path, unsigned mode) {
  if (path.empty()) return 0;
  std::string os = StripTrailingDelims(ToOs(path));
  if (IsFolderOs(os)) return 0;
  size_t slash = os.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // Parents are made first, from the top down, and the first error ends the chain. Folders made
    // before it are left in place; CopyFolderTree removes them itself.
    int err = ForceFoldersErr(FromOs(os.substr(0, slash)), mode);
    if (err != 0) return err;
  }
  if (MakeFolderOs(os, mode)) return 0;
  // Saved at once, because the check on the next line can change errno. A folder that someone else
  // made in the meantime counts as success, but a file of that name gives EEXIST.
  int err = errno;
  return err == EEXIST && IsFolderOs(os) ? 0 : err;
}

bool ForceFolders(std::u16string_view path, unsigned mode) {
  return ForceFoldersErr(path, mode) == 0;
}

// --- Files ---------------------------------------------------------------------

TFileHandle::~TFileHandle() {
  Close();
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept : fd_(other.fd_) {
  // The source gives up the descriptor, otherwise both destructors would close it.
  other.fd_ = -1;
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  // Without this test a self-assignment would close the file it is about to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TFileHandle::Close() {
  if (fd_ >= 0) close(fd_);
  // Makes a second Close harmless, and so the destructor after an explicit one. Closing the same
  // number twice could hit a file opened since.
  fd_ = -1;
}

TFileHandle CreateFileStr(std::u16string_view path, uint32_t access, uint32_t share_mode,
                          uint32_t /*flags*/, uint32_t disposition) {
  bool reads = (access & kGenericRead) != 0;
  bool writes = (access & kGenericWrite) != 0;
  int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    case kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
    case kOpenAlways:
      // O_TRUNC is left out on purpose: the file is emptied only once the lock below is held.
      flags |= O_CREAT;
      break;
    case kOpenExisting:
    case kTruncateExisting:
      break;
    default:
      errno = EINVAL;
      return TFileHandle();
  }
  if (path.empty()) {
    errno = ENOENT;
    return TFileHandle();
  }
  TFileHandle file(open(ToOs(path).c_str(), flags, 0666));
  if (!file.IsValid()) return file;
  // Sharing: others may not write while we hold the file without write
  // sharing; readers without write sharing keep writers out.
  int lock = 0;
  // No sharing at all, or writing without write sharing, takes an exclusive lock; reading without
  // write sharing takes a shared one, so such readers can coexist. With write sharing no lock is
  // taken. flock is advisory: only programs that use it notice.
  if (share_mode == 0 || (writes && (share_mode & kFileShareWrite) == 0)) {
    lock = LOCK_EX;
  } else if ((share_mode & kFileShareWrite) == 0) {
    lock = LOCK_SH;
  }
  // LOCK_NB makes a held file fail at once instead of waiting.
  if (lock != 0 && flock(file.fd(), lock | LOCK_NB) != 0) {
    // Saved before Close, which may change errno. A file held by another is reported as EBUSY,
    // with an invalid handle.
    int err = errno;
    file.Close();
    errno = err == EWOULDBLOCK ? EBUSY : err;
    return file;
  }
  // Truncated only now, so that a file held by another is never emptied.
  if ((disposition == kCreateAlways || disposition == kTruncateExisting) && writes &&
      ftruncate(file.fd(), 0) != 0) {
    file.Close();
  }
  return file;
}

std::string LoadFileToAnsiStr(std::u16string_view path) {
  if (path.empty()) return {};
  // O_NONBLOCK keeps a named pipe from blocking the open; the type check below then turns it away.
  int fd = open(ToOs(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  FdGuard guard{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string data;
  // The size is only a hint. The loop reads to the real end, as the file may grow or shrink
  // meanwhile.
  data.reserve(size_t(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // What was read so far is dropped, so a caller never gets a partial file. An empty result can
    // mean failure or an empty file.
    if (n < 0) return {};
    if (n == 0) break;
    data.append(buffer, size_t(n));
  }
  return data;
}

int SaveBufToFile(std::u16string_view path, const void* buffer, size_t count) {
  if (path.empty()) return ENOENT;
  // Cleared so that an older error is not returned as the cause; when the save sets none, EIO is
  // given.
  errno = 0;
  // A null buffer counts as no data whatever count says, and an empty file is saved.
  std::string_view data(static_cast<const char*>(buffer), buffer ? count : 0);
  if (platform::SaveFileSafely(ToOs(path), data)) return 0;
  return errno != 0 ? errno : EIO;
}

int64_t GetFileSizeOf(std::u16string_view path) {
  if (path.empty()) return -1;
  // Opening the file means that read permission is needed even to learn its size.
  int fd = open(ToOs(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  FdGuard guard{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

bool ForceDeleteFile(std::u16string_view path) {
  if (path.empty()) return false;
  std::string os = ToOs(path);
  struct stat st {};
  if (!LstatOs(os, st) || S_ISDIR(st.st_mode)) return false;
  if (unlink(os.c_str()) == 0) return true;
  // Links are left out because SetFileAttr follows them and would change the target's permissions.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    SetFileAttr(path, kFileAttributeNormal);
    return unlink(os.c_str()) == 0;
  }
  return false;
}

// The third parameter is not read: an existing target is replaced either way.
bool ForceCopyFile(std::u16string_view source, std::u16string_view target,
                   bool /*fail_if_exists*/) {
  // The copy replaces an existing target whole in one rename, which is what
  // the retry after deleting the target gave, without a moment of no file.
  if (source.empty() || target.empty()) return false;
  return CopyFileOs(ToOs(source), ToOs(target));
}

bool ForceMoveFile(std::u16string_view source, std::u16string_view target) {
  if (source.empty() || target.empty()) return false;
  std::string from = ToOs(source), to = ToOs(target);
  if (platform::SysRename(from.c_str(), to.c_str()) == 0) return true;
  // Tried only when both are there and the target is no folder, as the target is deleted to make
  // way for a second rename.
  if (ExistsOs(from) && ExistsOs(to) && !IsFolderOs(to) && ForceDeleteFile(target)) {
    return platform::SysRename(from.c_str(), to.c_str()) == 0;
  }
  return false;
}

bool MoveOrCopyFile(std::u16string_view source, std::u16string_view target) {
  if (source.empty() || !ExistsOs(ToOs(source))) return false;
  if (ForceMoveFile(source, target)) return true;
  // When the rename failed because the source has meanwhile gone, the move counts as done if the
  // target is there.
  bool source_there = ExistsOs(ToOs(source));
  if (!source_there) return ExistsOs(ToOs(target));
  // A rename cannot cross file systems, so the bytes are copied. The source is deleted only after
  // a complete copy; if that deletion fails, both files stay and the result is false.
  return ForceCopyFile(source, target, false) && ForceDeleteFile(source);
}

double FileTimeToLocalDateTime(const TFileTime& time) {
  int64_t ticks = int64_t(time.Value());
  // The value counts 100-nanosecond ticks from 1601, and 11644473600 is the number of seconds from
  // there to 1970. In a UTC zone, 116444736000000000 ticks give 0 seconds and the result 25569.0,
  // which is 1970-01-01.
  time_t seconds = time_t(ticks / 10000000LL - 11644473600LL);
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return 0;
  double local_seconds =
      double(seconds) + double(local.tm_gmtoff) + double(ticks % 10000000LL) / 1e7;
  return local_seconds / 86400.0 + 25569.0;
}

std::u16string GetFileVersionText(std::u16string_view path) {
  // Nothing is read from the file: its name must be one of the program's own, in exactly this
  // case, and it must exist. Others give an empty text.
  if (!IsOwnProgramName(FileNameOf(path)) || !IsExistingFile(path)) return {};
  return std::u16string(kSorvaneFileVersion);
}

std::u16string GetFileComments(std::u16string_view path) {
  if (!IsOwnProgramName(FileNameOf(path)) || !IsExistingFile(path)) return {};
  return std::u16string(kSorvaneFileComments);
}

std::u16string GetTempFolder() {
  std::string folder = platform::TempFolder();
  platform::CreateFolderPath(folder, 0700);
  std::u16string out = FromOs(folder);
  // Ends with a separator, so that a name can be appended to it directly.
  if (out.empty() || out.back() != kPathDelim) out.push_back(kPathDelim);
  return out;
}

std::u16string MakeTempFileName() {
  std::string path;
  int fd = platform::MakeTempFile(ToOs(GetTempFolder()), "zqf", &path);
  if (fd < 0) return {};
  // Only the path is wanted, so the descriptor is closed at once.
  close(fd);
  return FromOs(path);
}

std::u16string GetModuleFileNameStr(TModuleHandle module) {
  if (module != nullptr) {
    link_map* map = nullptr;
    // The main program's entry has an empty name in the link map, so it falls through to the
    // executable's path, as a null module does.
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0]) {
      return FromOs(map->l_name);
    }
  }
  return FromOs(platform::ExecutablePath());
}

TModuleHandle LoadLibraryStr(std::u16string_view path) {
  if (path.empty()) return nullptr;
  // RTLD_NOW resolves all functions at load time, so a missing one fails here with null rather
  // than at its first call.
  return dlopen(ToOs(path).c_str(), RTLD_NOW);
}

std::optional<std::string> OpenResourceStream(TModuleHandle module, std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != u'/') continue;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
    start = i + 1;
  }
  // Only the last two parts count: "/x/html/a.js" reads "res/html/a.js" beside the module. No
  // value means no such resource, while an empty string can be an empty file.
  if (parts.size() < 2) return std::nullopt;
  // Each part passes MakeValidFileName, so the name cannot leave the folder.
  std::u16string file = std::u16string(FolderOf(GetModuleFileNameStr(module))) + u"res/" +
                        MakeValidFileName(parts[parts.size() - 2]) + u"/" +
                        MakeValidFileName(parts.back());
  if (!IsExistingFile(file)) return std::nullopt;
  return LoadFileToAnsiStr(file);
}

bool IsRssData(std::string_view data, std::u16string_view mime) {
  if (mime != u"text/xml" || data.empty()) return false;
  // Only the first 256 bytes are searched, so the root element must start early. An RDF document
  // counts only when the RSS 1.0 namespace lies within them too, as RDF serves other uses.
  std::string_view head = data.substr(0, 256);
  if (head.find("<rss version=") != std::string_view::npos) return true;
  if (head.find("<rdf:RDF") == std::string_view::npos) return false;
  return head.find("xmlns=\"http://purl.org/rss/1.0/\"") != std::string_view::npos ||
         head.find("xmlns='http://purl.org/rss/1.0/'") != std::string_view::npos;
}

// --- Folders -------------------------------------------------------------------

bool DeleteFolderTree(std::u16string_view folder) {
  if (folder.empty()) return false;
  // The trailing slash must go before lstat: with it the system would follow a link to a folder,
  // and the content of its target would be deleted.
  std::string os = StripTrailingDelims(ToOs(folder));
  struct stat st {};
  // A folder that is not there counts as deleted.
  if (!LstatOs(os, st)) return true;
  // The folder itself may be a link: then only the link goes.
  if (!S_ISDIR(st.st_mode)) return unlink(os.c_str()) == 0;
  // O_NOFOLLOW makes the open fail if the folder has been replaced by a link since the look above.
  int fd = open(os.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && chmod(os.c_str(), st.st_mode | S_IRWXU) == 0) {
    fd = open(os.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd >= 0) {
    FdGuard guard{fd};
    if ((st.st_mode & S_IWUSR) == 0) fchmod(fd, st.st_mode | S_IRWXU);
    DeleteFolderContents(fd);
  }
  if (ExistsOs(os)) ForceRemoveDir(FromOs(os));
  // Success is judged by whether the folder is gone, not by the result of the single steps.
  return !ExistsOs(os);
}

bool ForceRemoveDir(std::u16string_view folder) {
  if (folder.empty()) return false;
  std::string os = StripTrailingDelims(ToOs(folder));
  // rmdir refuses a folder that still has entries, so this function cannot lose content.
  if (rmdir(os.c_str()) == 0) return true;
  struct stat st {};
  if (LstatOs(os, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    chmod(os.c_str(), st.st_mode | S_IWUSR);
    return rmdir(os.c_str()) == 0;
  }
  return false;
}

bool IsFolderEmpty(std::u16string_view folder) {
  bool empty = true;  // also for a folder that can't be listed
  ForEachEntry(ToOs(folder), [&](std::string_view) {
    empty = false;
    return false;  // one entry is enough
  });
  return empty;
}

bool RemoveEmptyFolder(std::u16string_view folder) {
  // IsFolderEmpty is also true for a folder that can't be listed, but rmdir still refuses it if it
  // holds anything.
  if (!IsFolderEmpty(folder)) return false;
  if (ForceRemoveDir(folder)) return true;
  SetFileAttr(folder, kFileAttributeNormal);
  return ForceRemoveDir(folder);
}

bool CopyFolderTree(std::u16string_view source, std::u16string_view target) {
  if (source.empty() || target.empty()) return false;
  std::string from = StripTrailingDelims(ToOs(source));
  std::string to = StripTrailingDelims(ToOs(target));
  if (!IsFolderOs(from)) return false;
  // Must be found before ForceFolders, after which nothing in the chain is missing. It is used to
  // take back even a partly made chain.
  std::string created_root = FirstMissingFolder(to);
  if (!ForceFolders(target)) {
    if (!created_root.empty()) DeleteFolderTree(FromOs(created_root));
    return false;
  }
  // A target inside the source would copy itself without end.
  std::unique_ptr<char, void (*)(void*)> real_from(realpath(from.c_str(), nullptr), free);
  // realpath works only on existing paths, so this check has to come after the target was made. It
  // resolves links, so a target that leads into the source through a link is found as well.
  std::unique_ptr<char, void (*)(void*)> real_to(realpath(to.c_str(), nullptr), free);
  bool ok = real_from && real_to;
  if (ok) {
    std::string a = real_from.get(), b = real_to.get();
    // The added slash keeps "/ab" from passing as a folder inside "/a".
    if (b == a || b.compare(0, a.size() + 1, a + "/") == 0) ok = false;
  }
  CopyLog log;
  if (ok) ok = CopyTreeOs(from, to, log);
  if (ok) return true;
  // When the target's chain is new, everything in it came from this call and goes as a whole. A
  // target that existed before loses only what log lists.
  if (!created_root.empty()) {
    DeleteFolderTree(FromOs(created_root));
  } else {
    UndoCopy(log);
  }
  return false;
}

bool MoveFolder(std::u16string_view source, std::u16string_view target) {
  if (source.empty() || target.empty() || !ExistsOs(ToOs(source))) return false;
  std::string from = StripTrailingDelims(ToOs(source));
  std::string to = StripTrailingDelims(ToOs(target));
  if (platform::SysRename(from.c_str(), to.c_str()) == 0) return true;
  // The rename reported an error, yet the source is gone and the target is there: the move is
  // taken as done.
  if (ExistsOs(to) && !ExistsOs(from)) return true;
  // Copying serves a move to another file system. The source is deleted only after the whole tree
  // was copied.
  return CopyFolderTree(source, target) && DeleteFolderTree(source);
}

void GetFolderSize(std::u16string_view folder, int64_t cluster_size, int64_t& bytes,
                   bool include_subfolders, int64_t& bytes_on_disk) {
  bytes = 0;
  bytes_on_disk = 0;
  // Guards the division in WalkFolderSize. With 1 nothing is rounded, and the size on disk equals
  // the plain size.
  if (cluster_size <= 0) cluster_size = 1;
  WalkFolderSize(StripTrailingDelims(ToOs(folder)), cluster_size, include_subfolders, bytes,
                 bytes_on_disk);
}

int32_t LongestPathInTree(std::u16string_view folder, int32_t& count) {
  std::u16string path = StripTrailingDelims(folder);
  return LongestPathOs(ToOs(path), count);
}

int64_t GetClusterSize(std::u16string_view path) {
  struct statvfs fs {};
  // 1 stands for an unknown size, which GetFolderSize can use without rounding.
  if (!StatFs(path, fs)) return 1;
  // The block counts of statvfs are given in units of f_frsize; f_bsize serves where that is 0.
  int64_t size = fs.f_frsize ? int64_t(fs.f_frsize) : int64_t(fs.f_bsize);
  return size > 0 ? size : 1;
}

int64_t GetFreeDiskSpace(std::u16string_view path) {
  struct statvfs fs {};
  if (!StatFs(path, fs)) return -1;
  int64_t unit = fs.f_frsize ? int64_t(fs.f_frsize) : int64_t(fs.f_bsize);
  // f_bavail counts the blocks open to ordinary users, without those reserved for root.
  return int64_t(fs.f_bavail) * unit;
}

bool IsDriveReady(std::u16string_view path) {
  struct statvfs fs {};
  // True as soon as the file system of the nearest existing folder answers; the path itself may be
  // missing.
  return StatFs(path, fs);
}

}  // namespace sorvane
