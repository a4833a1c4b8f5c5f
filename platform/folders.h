// The one folder resolver: every folder the programs use comes from here, and
// nothing else reads the environment for folders. Paths are UTF-8, absolute,
// with "/" separators and without a trailing "/". The environment is read on
// every call (tests move HOME and XDG_* around), so nothing is cached.
#pragma once

#include <string>
#include <vector>

namespace sorvane::platform {

// $HOME, else the home folder of the password database; empty when neither.
std::string HomeFolder();

// Roaming application data: $XDG_DATA_HOME, else ~/.local/share.
std::string RoamingDataFolder();

// Local application data of low integrity (logs): $XDG_STATE_HOME, else
// ~/.local/state.
std::string LocalLowDataFolder();

// The shared data folders in the order they are searched: the roaming data
// folder, then each absolute entry of $XDG_DATA_DIRS (else /usr/local/share
// and /usr/share). The desktop's MIME database and icon themes live below them.
std::vector<std::string> DataFolders();

// The page cache's default parent: $XDG_CACHE_HOME, else ~/.cache.
std::string CacheFolder();

// The folder of the registry hives: $XDG_CONFIG_HOME (else ~/.config) +
// "/Varnholt/registry". Not created here; the registry store creates it.
std::string RegistryFolder();

// The private folder of pipes and window endpoints: $XDG_RUNTIME_DIR +
// "/Varnholt", else "/tmp/Varnholt-<uid>". Created with mode 0700 when
// missing. Empty when the folder is not a real folder (a symbolic link is
// refused), is not owned by us or has any mode other than 0700: another user
// could then read or plant our sockets.
std::string RuntimeFolder();

// True when path is a folder (not a symbolic link) owned by the calling user
// with permission bits exactly 0700.
bool IsPrivateFolder(const std::string& path);

// Creates path (one level) with mode 0700 when missing, then checks it with
// IsPrivateFolder. True when the folder is fit for private files.
bool EnsurePrivateFolder(const std::string& path);

// My Documents: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
std::string DocumentsFolder();

// $TMPDIR when it names an existing folder, else "/tmp".
std::string TempFolder();

// Creates a new empty file "<folder>/<prefix>XXXXXX" with mkstemp (mode
// 0600, close-on-exec) and stores its path in *path. Returns the open file
// descriptor, which the caller closes; -1 on failure. An empty folder means
// TempFolder().
int MakeTempFile(const std::string& folder, const std::string& prefix, std::string* path);

// Full path of the running executable (/proc/self/exe); empty on failure.
std::string ExecutablePath();

// Full path of the module that holds this code: the shared library when
// the code runs inside one (dladdr), else the executable.
std::string ModulePath();

// The program folder: the folder of ModulePath(). It holds the binaries and
// the "langs", "Docs" and "html" folders laid out beside them.
std::string ProgramFolder();

// Creates path and its missing parents with the given mode. True when the
// folder exists afterwards.
bool CreateFolderPath(const std::string& path, unsigned mode = 0700);

}  // namespace sorvane::platform
