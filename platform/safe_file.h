// Safe saving: a file that replaces an older one is never left half-written.
// A crash or a full disk leaves either the old or the whole new content.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sorvane::platform {

// What the programs write is the user's own data (the base, logs, caches):
// a new file is readable by its owner only, whatever the umask, unless the
// caller asks for more (a document written for the user, an export).
constexpr unsigned kPrivateFileMode = 0600;

// Writes data as the new content of path: into a temporary file in the same
// folder, fsynced, renamed over path, then the folder fsynced. An existing
// file keeps its permission bits; a new one gets mode exactly. True on
// success; on failure the temporary file is removed and path holds its old
// content (or the new one when only the last step, the folder's fsync,
// failed: in place but not known to survive a power cut).
bool SaveFileSafely(const std::string& path, std::string_view data,
                    unsigned mode = kPrivateFileMode);

// As above for content written in pieces: write receives the open file
// descriptor of the temporary file and returns false to abandon the save.
bool SaveFileSafely(const std::string& path, const std::function<bool(int fd)>& write,
                    unsigned mode = kPrivateFileMode);

// Creates path as a new file with what write puts into it, on disk with its
// name when it returns (the file and its folder fsynced). For a name that
// nothing refers to yet, so no temporary file and rename are needed; an
// existing path is left alone and gives false. A failed write removes the
// file again. The new file gets mode less the umask. True on success.
bool CreateFileDurably(const std::string& path, const std::function<bool(int fd)>& write,
                       unsigned mode = kPrivateFileMode);

// Appends data to the existing file at path, on disk when it returns (one
// fsync: the file's name and folder entry stay as they were). Only when the
// file is expected_size bytes long now; otherwise nothing is written. A write
// that fails is cut off again, so that the file keeps its old content. True on
// success.
bool AppendFileDurably(const std::string& path, int64_t expected_size, std::string_view data);

// Writes all of data to fd, retrying short writes and EINTR. True on success.
bool WriteAll(int fd, std::string_view data);

// Flushes the file's data and size to the disk (fdatasync is not enough for
// a file whose size changed on every file system, so this is fsync).
bool FsyncFile(int fd);

// Flushes a folder's entries, so that a created, renamed or removed name
// survives a power cut. True on success.
bool FsyncFolder(const std::string& folder);

}  // namespace sorvane::platform
