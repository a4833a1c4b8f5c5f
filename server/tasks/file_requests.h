// The file, folder, shell and clipboard requests, and the file actions of
// the browser extension: the server does these for clients that may not
// touch the user's files, start programs or use the clipboard themselves.
// None of them needs the base; all run on the task thread.
//
// Names a client sends are checked before use: a name meant to stay inside
// a folder may not climb out of it ("..", "/"), no path may hold a NUL (it
// would cut the name at the system boundary), and full paths must be rooted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class TInParams;
class TOutParams;
class TJSONData;

// --- Name checks -------------------------------------------------------------

// A rooted path without NUL.
bool IsUsableFullPath(std::u16string_view path);
// One name for inside a folder: not empty, no "/", no NUL, not "." or "..".
bool IsPlainName(std::u16string_view name);
// A relative path of plain names ("a/b/c"): none of them "." or "..", no NUL,
// not rooted.
bool IsContainedRelativePath(std::u16string_view path);

// --- Names for exports and backups ---------------------------------------------

// Creates the folder (with its parents), writes and deletes a test file in
// it; true when the write succeeded. False for an empty name.
bool FolderWritable(std::u16string_view folder);

// Creates parent + the trimmed name with its missing parents (the name alone,
// which must then be a full path, when parent is empty). True with made = the
// trimmed name; false for a name that would leave the parent, or a failure.
bool MakeFolder(std::u16string_view parent, std::u16string_view name, std::u16string& made);

// The check of an export file name: "ok", "noFname", "wrongFname",
// "fileExists", "longPath" or "folderForbidden". name becomes the checked
// name (extension of the type, CHM without "#" and "%").
std::string CheckExportName(std::u16string& name, int32_t arcType, bool nameChecked);

// The extension's proposal of an export file name from a page title.
std::u16string ExtensionExportName(std::u16string_view fileName, std::u16string_view origDir,
                                   std::u16string_view title, bool nameOrig, int32_t arcType);

// The free name of fileName for another export type, in its folder or the
// export folder setting.
std::u16string ExportNameForType(std::u16string_view fileName, int32_t arcType);

// The free backup file name for a title in the backup folder setting.
std::u16string NewBackupName(std::u16string_view title);

// --- Folder pickers --------------------------------------------------------------

// Folder entries of the folder's subfolders, sorted.
std::unique_ptr<TJSONData> FolderEntries(std::u16string_view folder);
// File entries of the folder's files matching any of the masks, one sorted list.
std::unique_ptr<TJSONData> FileEntries(std::u16string_view folder,
                                       const std::vector<std::u16string>& masks);
// The picker's tree for a file name: the roots opened down to its folder.
// path becomes that folder as found on disk, name the file name part.
std::unique_ptr<TJSONData> FileRoots(std::u16string_view fileName, std::u16string& path,
                                     std::u16string& name);

// --- The requests -------------------------------------------------------------------

// One request's or action's parameters, results and result text.
class TFileRequests {
 public:
  TFileRequests(TInParams& InParams, TOutParams& OutParams, std::string& ResultStr)
      : in_(InParams), out_(OutParams), result_(ResultStr) {}

  // Requests.
  void CheckFolderWriteble();
  void ForceDirectories();
  void CopyFile();
  void MoveOrCopy();
  void DeleteFile();
  void WriteDataFile();
  void ReadDataFile();
  void CheckFileExists();
  void CheckFolderExists();
  void GetNotBusyFName();
  void GetNotBusyHTMLFName();
  void GetFileRoots();
  void GetFolders();
  void GetFiles();
  void CreateFolder();
  void NewBackupFname();
  void ChangeExportFname();
  void ShowExplorerRoot();
  void ShellExecute();
  void ToClipboard();
  void FromClipboard();
  void IsClipboardFormat();

  // Actions of the browser extension.
  void CheckExportFname();
  void IsFileExists();
  void SaverAddonChangeExportFname();
  void CreateFolderForChrome();
  void GetFoldersForChrome();
  void GetFilesForChrome();

 private:
  TInParams& in_;
  TOutParams& out_;
  std::string& result_;
};

}  // namespace sorvane
