// The files an export writes: a byte writer that tells a full disk from
// other write failures, and the record of what one export created, so that
// a failed or cancelled export can take back exactly that and nothing of
// the user's.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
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
  // Creates a file that does not exist yet; false when the name is taken.
  bool CreateNew(const std::u16string& path);
  void Write(std::string_view bytes);
  // Flushes to disk and closes; raises when the data did not all reach it.
  void Close();
  // Hands the data to the system and closes, for a caller that syncs the
  // file later; raises when a write failed. The system starts writing the
  // data to disk at once, so that the later sync has less left to wait for.
  void CloseUnsynced();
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
//
// The files of WriteFile wait under their temporary names until Settle:
// their data is synced first, then they take their names, then the names
// are synced. A crash or a failed export therefore never leaves a file
// under its final name that lacks part of its data; what it leaves are
// temporary files, taken back by the next export into that folder.
class TExportOutput {
 public:
  TExportOutput();
  ~TExportOutput();
  TExportOutput(const TExportOutput&) = delete;
  TExportOutput& operator=(const TExportOutput&) = delete;

  // Creates the missing folders of path (which ends in "/"), recording
  // those it made. False when a folder cannot be made.
  bool ForceFolders(const std::u16string& path);
  // Writes the whole file: folders first, then a temporary file beside
  // it, which takes the target's name at Settle. The bytes are written in
  // the background; a failure raises EDiskFull or EExportWrite here or at
  // Settle.
  void WriteFile(const std::u16string& path, std::string_view bytes);
  // Copies a file into the output; false when the source cannot be read.
  bool CopyFile(const std::u16string& source, const std::u16string& target);
  // A new temporary name beside target for a file that a writer fills
  // (and syncs) itself; Place renames it over target afterwards.
  // The first use of a folder also takes back what an export that was
  // killed left there (see TakeBackLeftovers).
  std::u16string TempNameFor(const std::u16string& target);
  // Renames a finished temporary file over target now. False when that
  // fails (the temporary file is then deleted).
  bool Place(const std::u16string& temp, const std::u16string& target);
  // Moves an existing file or folder aside so that the export can write
  // its own in its place.
  void SetAside(const std::u16string& path);
  // True when the export itself placed this file.
  bool Created(const std::u16string& path) const;
  // Puts every file that WriteFile wrote under its name, durably: in the
  // order they were written each is renamed once its data is synced (the
  // syncs run ahead on threads), then their folders are synced. Raises
  // EDiskFull or EExportWrite; then what was not yet renamed stays under
  // its temporary name, for Rollback.
  void Settle();

  // Settles (raising as Settle does), then keeps what the export made.
  void Commit();
  void Rollback();
  bool empty() const {
    return files_.empty() && folders_.empty() && aside_.empty() && waiting_.empty();
  }

 private:
  // Once per folder: temporary files of an export that ended without
  // finishing (by their name of ours and a process that is gone) are
  // removed, and what such an export had moved aside is put back when its
  // name is free. Nothing else in the folder is touched.
  void TakeBackLeftovers(const std::u16string& folder);
  // Remembers a folder whose names are synced at Settle.
  void NoteFolder(const std::u16string& folder);
  // Takes what the background writer wrote into waiting_, and ends its
  // thread when end; raises what failed there.
  void Collect(bool end);
  // Makes the names of the placed waiting files durable.
  void SyncNames();

  struct TAside {
    std::u16string original;
    std::u16string moved;
  };
  struct TWaiting {
    std::u16string temp;
    std::u16string target;
  };
  // Placed files in the order they were placed (Rollback goes backwards),
  // and the same as a set for lookups.
  std::vector<std::u16string> files_;
  std::unordered_set<std::u16string> placed_;
  std::vector<std::u16string> folders_;
  // Folders known to exist: made or found by ForceFolders.
  std::unordered_set<std::u16string> known_;
  // Temporary files that a writer fills itself, not yet placed.
  std::unordered_set<std::u16string> temps_;
  // Files written by WriteFile that wait for Settle.
  std::vector<TWaiting> waiting_;
  std::vector<TAside> aside_;
  std::unordered_set<std::u16string> swept_;
  // The folders of the waiting files and of the folders made.
  std::unordered_set<std::u16string> waitingFolders_;
  // Writes the files of WriteFile on a thread of its own, in their order,
  // while the export prepares the next ones.
  class TBackgroundWriter;
  std::unique_ptr<TBackgroundWriter> writer_;
};

}  // namespace sorvane
