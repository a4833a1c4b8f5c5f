// The batch loader's queue and the decisions around it that need no window:
// folder records and load jobs, which addresses can be loaded, the address
// list files of "-dm" and "-pm", the import path of "-i", and the cut of an
// export file name to the room its folder leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::mainwindow {

class TLoadQueue {
 public:
  // A folder record: its category, 0 while it is still to be created (or,
  // for the root, the default save category), and its parent's index (-1
  // for the root).
  struct TDiskFolder {
    std::u16string name;
    int CatId = 0;
    int ParentIndex = -1;
  };
  struct TItemLoad {
    std::u16string URL;
    std::u16string Title;
    std::u16string Description;
    int DiskFolderIndex = 0;
  };

  explicit TLoadQueue(int cat_id = 0) : cat_id_(cat_id) {}

  // Adds a folder record and returns its index. The first record takes
  // cat_id, or the command's category for 0; a named first folder without
  // a category gets an unnamed root record above it.
  int AddDiskFolder(std::u16string_view name, int parent_index, int cat_id);
  // A leading "feed:" in front of a real scheme is dropped.
  void AddLoadJob(std::u16string_view url, std::u16string_view title, int folder_index,
                  std::u16string_view description);

  // Per folder record: a job sits in it or below it, so that taking the
  // jobs makes its category. Records left false never become categories.
  std::vector<bool> FoldersInUse() const;

  const std::vector<TDiskFolder>& DiskFolders() const { return folders_; }
  const std::vector<TItemLoad>& JobsForLoad() const { return jobs_; }
  int CatId() const { return cat_id_; }

 private:
  int cat_id_;
  std::vector<TDiskFolder> folders_;
  std::vector<TItemLoad> jobs_;
};

// "file://" and the path, percent-encoded where an address needs it.
std::u16string PathToFileUrl(std::string_view path);
// The local path of a "file:" address ("file:///x", "file://localhost/x",
// "file:/x" all give "/x"), escapes decoded; empty for other addresses or
// another host.
std::string FileUrlToLocalPath(std::u16string_view url);
// A plain absolute path becomes a "file:" address; others stay as they are.
std::u16string AddressOfListLine(std::u16string_view line);
// The address has a scheme that is not "ftp:".
bool IsLoadableUrl(std::u16string_view url);

// Whether path is a list the product wrote itself for the loader: a file of
// ours (not a link) made by the temporary-file maker ("zqf" and six
// characters) right in the temporary folder. Only such a list is the
// loader's to delete.
bool IsOwnTemporaryList(const std::string& path);

// Reads the text of a "-dm" list file (not an XBEL document) into the
// queue: "[<category> ]<address>" lines, each optionally followed by a
// "Title=<title>" line.
void ParseLoadList(std::string_view text, TLoadQueue& queue);

// One line of a "-pm" list file: folder id and item id.
struct TPrintJob {
  int64_t FolderId = 2;
  int64_t ItemId = 0;
};
// "<folder> <item>" lines, ended by CR LF, LF or the end of the text; a
// folder id that is not a number stands for 2, a line whose item id is not
// a number is skipped.
std::vector<TPrintJob> ParsePrintList(std::string_view text);

// The path of "-i": a "file:" address names the local file it addresses.
std::string ImportPathArgument(std::u16string_view arg);

// The export file name cut to what the folder leaves of the path limit:
// HTML exports at most 64 characters and 240 less the folder's length when
// folder, name and 18 pass 258; other types 252 less the folder's length
// when folder, name and 6 pass 258. Empty when the folder leaves no room.
std::optional<std::u16string> CutExportName(std::u16string_view folder, std::u16string_view name,
                                            bool html);

}  // namespace sorvane::mainwindow
