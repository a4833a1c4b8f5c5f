/*
 * Collects bookmarks from two sources into one tree. The registry is scanned as raw bytes for
 * absolute paths, while profiles.ini goes through the Firefox parser; both append to one profile
 * list, registry first. That order matters, because the list is then normalised and a folder met
 * twice keeps only its first caption. A source that cannot be read is logged and the other still
 * counts.
 */
#include "client/mainwindow/mozilla_suite_profiles.h"

#include <filesystem>
#include <set>
#include <utility>

#include "client/mainwindow/bookmark_file_readers.h"
#include "client/mainwindow/firefox_profiles.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::mainwindow {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxProfilePath = 4096;

bool PathByte(unsigned char byte) {
  return byte >= 0x20 && byte != 0x7F;
}

bool AcceptablePath(std::string_view path) {
  if (path.size() < 2 || path.size() > kMaxProfilePath) return false;
  for (unsigned char byte : path)
    if (!PathByte(byte)) return false;
  // Whole path parts are compared, so a folder named "a..b" passes while "/a/../b" is refused.
  for (const fs::path& part : fs::path(std::string(path)))
    if (part == "..") return false;
  return true;
}

struct TProfile {
  std::u16string Caption;
  std::string Folder;
};

}  // namespace

std::vector<std::string> RegistryProfileFolders(std::string_view bytes) {
  std::vector<std::string> folders;
  for (size_t at = bytes.find('/'); at != std::string_view::npos; at = bytes.find('/', at + 1)) {
    // A slash after a text byte lies inside some longer text, so "x/y" yields no path "/y". Bytes
    // from 0x80 up count as text too, which keeps UTF-8 names whole.
    if (at > 0 && PathByte(static_cast<unsigned char>(bytes[at - 1]))) continue;
    size_t end = bytes.find('\0', at);
    // With no NUL after this slash there is none after a later one either.
    if (end == std::string_view::npos) break;
    std::string_view path = bytes.substr(at, end - at);
    if (AcceptablePath(path)) folders.emplace_back(path);
    // Going on from the NUL skips the inner slashes, also those of a path just refused.
    at = end;
  }
  return folders;
}

std::u16string RegistryProfileCaption(const std::string& folder) {
  fs::path path = fs::path(folder).lexically_normal();
  // "/a/b/" normalises with an empty last part; its parent path "/a/b" is the folder itself.
  if (!path.has_filename()) path = path.parent_path();
  std::string name = path.parent_path().filename().string();
  std::string caption;
  bool upper = true;
  for (char ch : name) {
    if (ch == '_') {
      caption += ' ';
      upper = true;
      continue;
    }
    caption += upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    upper = false;
  }
  return AnsiOrUtf8ToStr(caption);
}

TBookmarkNode ReadMozillaSuiteBookmarks(const std::string& home) {
  const std::string mozilla = home + "/.mozilla";
  std::vector<TProfile> profiles;
  std::string bytes;
  std::string error;
  std::error_code ec;
  if (fs::exists(mozilla + "/appreg", ec)) {
    if (ReadBookmarkFile(mozilla + "/appreg", bytes, error)) {
      // Braced values are evaluated left to right, so the caption is made before the move empties
      // folder.
      for (std::string& folder : RegistryProfileFolders(bytes))
        profiles.push_back({RegistryProfileCaption(folder), std::move(folder)});
    } else {
      LogTextA("Bookmarks: " + error);
    }
  }
  const std::string seamonkey = mozilla + "/seamonkey";
  if (fs::exists(seamonkey + "/profiles.ini", ec)) {
    if (ReadBookmarkFile(seamonkey + "/profiles.ini", bytes, error)) {
      for (TFirefoxProfile& profile : ParseFirefoxProfiles(bytes, seamonkey))
        profiles.push_back({AnsiOrUtf8ToStr(profile.Name), std::move(profile.Path)});
    } else {
      LogTextA("Bookmarks: " + error);
    }
  }
  TBookmarkNode group = MakeBookmarkFolder(u"Netscape 6 - 7 Users Bookmarks");
  std::set<std::string> seen;
  for (const TProfile& profile : profiles) {
    fs::path normal = fs::path(profile.Folder).lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    const std::string folder = normal.string();
    if (!seen.insert(folder).second) continue;
    const std::string file = folder + "/bookmarks.html";
    if (!fs::is_regular_file(file, ec)) continue;
    TBookmarkRead read = ReadBookmarkHtml(file);
    read.Root.Kind = TBookmarkKind::Folder;
    read.Root.Caption = profile.Caption;
    group.Children.push_back(std::move(read.Root));
  }
  return group;
}

}  // namespace sorvane::mainwindow
