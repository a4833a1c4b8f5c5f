/*
 * Turns environment variables, the password database and the running module's location into the
 * paths the programs use. XDG base folders go through XdgFolder, which takes an absolute value or
 * else builds on HomeFolder, so an unknown home travels up as an empty string that callers must
 * test for. RuntimeFolder goes further: it creates its folder and hands it out after
 * EnsurePrivateFolder has accepted it. The module's own path comes from the dynamic linker, with
 * /proc/self/exe as the fallback.
 */
#include "platform/folders.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>
#include <vector>

namespace sorvane::platform {
namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? std::string(value) : std::string();
}

// The root survives: "/a//" becomes "/a", but "//" becomes "/" and not an empty string.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An XDG base folder: the variable when it holds an absolute path (the XDG
// rules say relative ones are to be ignored), else HOME + fallback.
std::string XdgFolder(const char* variable, const char* fallback) {
  std::string value = Env(variable);
  if (!value.empty() && value[0] == '/') return StripTrailingSlashes(value);
  std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/" + fallback;
}

// "/a/b" gives "/a" and "/a" gives "/"; a name without a slash gives an empty string, which ends
// the recursion in CreateFolderPath.
std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs.
std::string DocumentsFromUserDirs(const std::string& home) {
  std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  if (config.empty()) return {};
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string_view key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    // The first line that starts with the key decides: when its value is malformed the result is
    // empty and no later line is tried.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // The size test keeps a lone quote from counting as both ends, where size() - 2 below would
    // wrap around.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    // With home "/home/u", the value "$HOME/Papers" becomes "/home/u/Papers".
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (value.empty() || value[0] != '/') return {};
    return StripTrailingSlashes(value);
  }
  return {};
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return StripTrailingSlashes(home);
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // pw_dir points into buffer, so it is copied into a string before returning. An entry too large
  // for the buffer makes the call fail, and the result is empty.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return StripTrailingSlashes(found->pw_dir);
  return {};
}

std::string RoamingDataFolder() {
  return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::vector<std::string> DataFolders() {
  std::vector<std::string> folders;
  const std::string roaming = RoamingDataFolder();
  if (!roaming.empty()) folders.push_back(roaming);
  std::string dirs = Env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  size_t start = 0;
  // The <= lets a trailing ':' yield one last empty entry, which the test below drops along with
  // relative ones. For "/a:/b" start runs 0, 3, 6 and the loop ends, as the size is 5.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string entry = dirs.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') folders.push_back(StripTrailingSlashes(entry));
    start = end + 1;
  }
  return folders;
}

std::string LocalLowDataFolder() {
  return XdgFolder("XDG_STATE_HOME", ".local/state");
}

std::string CacheFolder() {
  return XdgFolder("XDG_CACHE_HOME", ".cache");
}

std::string RegistryFolder() {
  std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  if (config.empty()) return {};
  return config + "/Varnholt/registry";
}

bool IsPrivateFolder(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a symbolic link to a good folder fails S_ISDIR. The mask
  // 07777 also covers the setuid, setgid and sticky bits: mode 01700 is refused.
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) == 0700;
}

bool EnsurePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    chmod(path.c_str(), 0700);  // the umask may have taken bits away
  } else if (errno != EEXIST) {
    return false;
  }
  // A folder that was already there is judged as it stands, not repaired. A chmod that failed
  // above shows up here too.
  return IsPrivateFolder(path);
}

std::string RuntimeFolder() {
  std::string runtime = Env("XDG_RUNTIME_DIR");
  std::string folder;
  if (!runtime.empty() && runtime[0] == '/') {
    folder = StripTrailingSlashes(runtime) + "/Varnholt";
  } else {
    folder = "/tmp/Varnholt-" + std::to_string(geteuid());
  }
  // Only the last level is created: when XDG_RUNTIME_DIR names a missing folder the result is
  // empty, with no second try under /tmp.
  return EnsurePrivateFolder(folder) ? folder : std::string();
}

std::string DocumentsFolder() {
  std::string direct = Env("XDG_DOCUMENTS_DIR");
  if (!direct.empty() && direct[0] == '/') return StripTrailingSlashes(direct);
  std::string home = HomeFolder();
  if (home.empty()) return {};
  std::string from_file = DocumentsFromUserDirs(home);
  if (!from_file.empty()) return from_file;
  return home + "/Documents";
}

std::string TempFolder() {
  std::string temp = Env("TMPDIR");
  struct stat info;
  if (!temp.empty() && temp[0] == '/' && stat(temp.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return StripTrailingSlashes(temp);
  return "/tmp";
}

int MakeTempFile(const std::string& folder, const std::string& prefix, std::string* path) {
  std::string name =
      (folder.empty() ? TempFolder() : StripTrailingSlashes(folder)) + "/" + prefix + "XXXXXX";
  // mkostemp writes the chosen name over the X's in place, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (path) *path = buffer.data();
  return fd;
}

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string ModulePath() {
  // The link map names a shared library by its path and the main program
  // by an empty name; the kernel knows the main program's path best.
  static const int anchor = 0;
  Dl_info info;
  struct link_map* map = nullptr;
  // The address of anchor lies in whichever module this code was linked into, and that is how the
  // linker finds the right link map.
  if (dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map &&
      map->l_name && map->l_name[0] != '\0') {
    char resolved[PATH_MAX];
    if (realpath(map->l_name, resolved)) return resolved;
    return map->l_name;
  }
  return ExecutablePath();
}

std::string ProgramFolder() {
  return ParentFolder(ModulePath());
}

bool CreateFolderPath(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  std::string parent = ParentFolder(StripTrailingSlashes(path));
  // Parents come first: for "/a/b" with neither present, the inner call makes "/a" and this one
  // then makes "/a/b". The test parent != path stops the recursion at "/".
  if (!parent.empty() && parent != path && !CreateFolderPath(parent, mode)) return false;
  // Another process may create the folder between the stat above and this mkdir, so EEXIST counts
  // as success once stat confirms a folder.
  if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return false;
}

}  // namespace sorvane::platform
