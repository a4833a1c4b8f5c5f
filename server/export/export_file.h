// The files an export writes: a byte writer that tells a full disk from
// other write failures, and the record of what one export created, so that
// a failed or cancelled export can take back exactly that and nothing of
// the user's.
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// A write failed because the file system is full.
class EDiskFull : public std::runtime_error {
 public:
  EDiskFull() : std::runtime_error("disk full") {}
};

// A write failed for another reason.
class EExportWrite : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output file written from the start. Raises EDiskFull or EExportWrite.
class TExportFile {
 public:
  TExportFile() = default;
  ~TExportFile();
  TExportFile(const TExportFile&) = delete;
  TExportFile& operator=(const TExportFile&) = delete;

  // Creates (or truncates) the file.
  void Create(const std::u16string& path);
  void Write(std::string_view bytes);
  // Flushes to disk and closes; raises when the data did not all reach it.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  void Flush();
  [[noreturn]] void Fail(int error);

  int fd_ = -1;
  std::string buffer_;
};

// What one export put on disk. Files are written under a temporary name
// and renamed into place; a file or folder of the user that would be
// replaced is first moved aside. Rollback removes what the export made and
// puts back what it moved aside; Commit drops what was moved aside.
class TExportOutput {
 public:
  TExportOutput() = default;
  ~TExportOutput();
  TExportOutput(const TExportOutput&) = delete;
  TExportOutput& operator=(const TExportOutput&) = delete;

  // Creates the missing folders of path (which ends in "/"), recording
  // those it made. False when a folder cannot be made.
  bool ForceFolders(const std::u16string& path);
  // Writes the whole file: folders first, then a temporary file beside
  // it, renamed over the target. Raises EDiskFull or EExportWrite.
  void WriteFile(const std::u16string& path, std::string_view bytes);
  // Copies a file into the output; false when the source cannot be read.
  bool CopyFile(const std::u16string& source, const std::u16string& target);
  // A new temporary name beside target for a file that a writer fills
  // itself; Place renames it over target afterwards.
  // The first use of a folder also takes back what an export that was
  // killed left there (see TakeBackLeftovers).
  std::u16string TempNameFor(const std::u16string& target);
  // Renames a finished temporary file over target. False when that fails
  // (the temporary file is then deleted).
  bool Place(const std::u16string& temp, const std::u16string& target);
  // Moves an existing file or folder aside so that the export can write
  // its own in its place.
  void SetAside(const std::u16string& path);
  // True when the export itself wrote this file.
  bool Created(const std::u16string& path) const;

  void Commit();
  void Rollback();
  bool empty() const { return files_.empty() && folders_.empty() && aside_.empty(); }

 private:
  // Once per folder: temporary files of an export that ended without
  // finishing (by their name of ours and a process that is gone) are
  // removed, and what such an export had moved aside is put back when its
  // name is free. Nothing else in the folder is touched.
  void TakeBackLeftovers(const std::u16string& folder);

  struct TAside {
    std::u16string original;
    std::u16string moved;
  };
  std::vector<std::u16string> files_;
  std::vector<std::u16string> folders_;
  std::vector<std::u16string> temps_;
  std::vector<TAside> aside_;
  std::set<std::u16string> swept_;
};

}  // namespace sorvane
