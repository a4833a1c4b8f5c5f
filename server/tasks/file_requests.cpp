/*
 * Answers requests about files and folders: checks, copies, reads and writes, names for exports
 * and backups, the trees and lists of the folder pickers, and the clipboard. The handlers take
 * their arguments from in_ and put the answer into out_, or a status word into result_. Where a
 * handler checks a path first, a refused one yields false, a failure code, "error" or an empty
 * answer, and the disk is left alone. The naming and listing work sits in free functions that know
 * nothing of the request, so a request and an extension action can share them.
 */
#include "server/tasks/file_requests.h"

#include <algorithm>
#include <utility>

#include "common/app_settings.h"
#include "common/base64.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "platform/clipboard.h"
#include "server/tasks/params.h"
#include "server/tasks/saving_requests.h"
#include "server/tasks/shell_open.h"

namespace sorvane {

namespace {

// Both limits count UTF-16 units, not bytes on disk.
constexpr size_t kLongPathLimit = 248;
constexpr size_t kTitleNameLimit = 160;

bool HasNul(std::u16string_view text) {
  // A wide string may hold a NUL, but a system call stops at it and would then work on a shorter
  // path than the one that was checked.
  return text.find(u'\0') != std::u16string_view::npos;
}

// The case-insensitive order of the folder pickers.
bool NameLess(const std::u16string& a, const std::u16string& b) {
  const std::u16string la = AsciiLower(a);
  const std::u16string lb = AsciiLower(b);
  // Names that differ just in case fall back to the exact comparison, so "Docs" comes before
  // "docs" whatever order the disk gives. Equal names thus end up side by side, which FileEntries
  // needs to drop duplicates.
  return la != lb ? la < lb : a < b;
}

std::u16string Trimmed(std::u16string_view text) {
  return std::u16string(TrimView(text));
}

std::u16string CutTo(std::u16string_view text, size_t n) {
  return std::u16string(text.substr(0, std::min(text.size(), n)));
}

struct TEntryName {
  std::u16string name;
  bool hasSubfolder = false;
};

bool HasVisibleSubfolder(std::u16string_view folder) {
  TFileIter iter(WithTrailingSlash(folder) + u"*.*");
  if (!iter.IsValid()) return false;
  do {
    const std::u16string& name = iter.cFileName();
    if (name == u"." || name == u"..") continue;
    // One visible subfolder is enough, so the scan stops at the first.
    if (iter.IsDirectory() && !iter.IsHidden()) return true;
  } while (iter.FindNextFile());
  return false;
}

// The visible entries of folder matching mask: folders or files.
void ListEntries(std::u16string_view folder, std::u16string_view mask, bool folders,
                 std::vector<std::u16string>& names) {
  const std::u16string dir = WithTrailingSlash(folder);
  TFileIter iter(dir + std::u16string(mask));
  if (!iter.IsValid()) return;
  // The iterator already stands on the first match once it is valid, so the body must run before
  // FindNextFile or that entry would be lost.
  do {
    const std::u16string& name = iter.cFileName();
    if (name == u"." || name == u".." || iter.IsHidden()) continue;
    if (folders) {
      if (iter.IsDirectory()) names.push_back(name);
    } else if (!iter.IsDirectory()) {
      // A link counts as a file only when it leads to one.
      if (!iter.IsSymLink() || IsExistingFile(dir + name)) names.push_back(name);
    }
  } while (iter.FindNextFile());
}

std::unique_ptr<TJSONData> FolderEntry(std::u16string_view folder, const std::u16string& name) {
  auto entry = std::make_unique<TJSONData>();
  entry->AddBoolean(u"isFolder", true);
  entry->AddWideStr(u"title", name);
  entry->AddWideStr(u"key", name);
  // This looks one level down, so listing a folder also opens each of its visible subfolders. A
  // folder without visible subfolders gets neither flag.
  if (HasVisibleSubfolder(WithTrailingSlash(folder) + name)) {
    entry->AddBoolean(u"isChild", true);
    entry->AddBoolean(u"isLazy", true);
  }
  return entry;
}

std::vector<std::u16string> SortedFolders(std::u16string_view folder) {
  std::vector<std::u16string> names;
  ListEntries(folder, u"*.*", true, names);
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

// One level of the picker's tree: the subfolders of folder; the one named
// like parts[level] is opened one level deeper.
std::unique_ptr<TJSONData> TreeLevel(const std::u16string& folder,
                                     std::vector<std::u16string>& parts, size_t level) {
  auto list = std::make_unique<TJSONData>(jsArray);
  const std::vector<std::u16string> names = SortedFolders(folder);
  bool matched = false;
  for (const std::u16string& name : names) {
    auto entry = FolderEntry(folder, name);
    if (!matched && level < parts.size()) {
      const bool exact = name == parts[level];
      // A match that ignores case counts just when no folder has the exact name. With "Docs" and
      // "docs" both present and "docs" wanted, the loop passes "Docs" by and opens "docs".
      const bool caseless = !exact && AsciiLower(name) == AsciiLower(parts[level]) &&
                            std::find(names.begin(), names.end(), parts[level]) == names.end();
      if (exact || caseless) {
        matched = true;
        // The spelling on disk replaces the requested one, because FileRoots builds the returned
        // path from parts.
        parts[level] = name;
        if (level + 1 < parts.size()) {
          entry->AddArray(u"children", TreeLevel(folder + name + u"/", parts, level + 1));
        }
      }
    }
    list->AddObject(u"", std::move(entry));
  }
  // The wanted folder isn't among the visible ones here, so the rest of the path is dropped:
  // {"home", "x", "y"} without an "x" in "home" becomes {"home"}, and the picker stops at the
  // deepest folder found.
  if (!matched && level < parts.size()) parts.resize(level);
  return list;
}

std::u16string FreeNameFor(std::u16string folder, std::u16string name, int32_t arcType) {
  const std::u16string ext = ArcTypeToExt(arcType);
  if (arcType == atHTML) {
    if (folder.size() + name.size() + 18 > kMaxUniquePathLen) {
      // A name that is too long is shortened to bring folder and name to at most 240 units: a
      // folder of 100 leaves 140 for the name. A folder of 240 or more leaves an empty name, and
      // the test keeps the subtraction from wrapping around.
      name = CutTo(name, folder.size() < 240 ? 240 - folder.size() : 0);
    }
    // For a page the base name is made unique first and the extension added afterwards; the other
    // types are made unique as a complete file name.
    return folder + UniquePageBaseName(folder, name) + u".htm";
  }
  if (folder.size() + name.size() + 6 > kMaxUniquePathLen) {
    name = CutTo(name, folder.size() < 252 ? 252 - folder.size() : 0);
  }
  return UniqueFileName(folder + name + ext);
}

std::vector<std::u16string> MasksOfExts(std::u16string_view exts) {
  std::vector<std::u16string> masks;
  size_t start = 0;
  // For ".htm; .png;" the pieces are ".htm", ".png" and an empty one after the last ";", which is
  // skipped, giving "*.htm" and "*.png". The dot must come with the extension, as none is added.
  // The last piece sets start past the end, which stops the loop.
  while (start <= exts.size()) {
    size_t end = exts.find(u';', start);
    if (end == std::u16string_view::npos) end = exts.size();
    const std::u16string_view part = TrimView(exts.substr(start, end - start));
    if (!part.empty()) masks.push_back(u"*" + std::u16string(part));
    start = end + 1;
  }
  return masks;
}

std::vector<std::u16string> MasksOfType(int32_t arcType) {
  if (arcType == atHTML) return {u"*.htm", u"*.html"};
  return {u"*" + ArcTypeToExt(arcType)};
}

}  // namespace

// --- Name checks ---

bool IsUsableFullPath(std::u16string_view path) {
  // A path without the leading delimiter would be resolved against the process's working folder,
  // so it is refused.
  return !path.empty() && path.front() == kPathDelim && !HasNul(path);
}

bool IsPlainName(std::u16string_view name) {
  // The name must be a single path component, as callers join it to a folder.
  return !name.empty() && name != u"." && name != u".." &&
         name.find(kPathDelim) == std::u16string_view::npos && !HasNul(name);
}

bool IsContainedRelativePath(std::u16string_view path) {
  if (path.empty() || path.front() == kPathDelim || HasNul(path)) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(kPathDelim, start);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view part = path.substr(start, end - start);
    // Whole segments are compared, so "a/../b" and "a/.." are refused while "a..b/c" passes.
    if (part == u"." || part == u"..") return false;
    start = end + 1;
  }
  return true;
}

// --- Names for exports and backups ---

bool FolderWritable(std::u16string_view folder) {
  if (folder.empty() || HasNul(folder)) return false;
  // Export and backup folders are the user's: the umask governs them.
  if (!ForceFolders(folder, kUserFolderMode)) return false;
  // Writability is proved by really writing a small file, since permission bits don't show a
  // read-only mount or a full disk. The free name keeps the probe from replacing a user's file. A
  // folder created for the check stays, even when the answer is false.
  const std::u16string probe = UniqueFileName(WithTrailingSlash(folder) + u"sortest.txt");
  const std::string text = "Sorvane folder test\r\n";
  const bool written = SaveBufToFile(probe, text.data(), text.size()) == 0;
  // Done after a failed write too, as that may leave a partial probe behind.
  ForceDeleteFile(probe);
  return written;
}

bool MakeFolder(std::u16string_view parent, std::u16string_view name, std::u16string& made) {
  const std::u16string trimmed = Trimmed(name);
  std::u16string target;
  // Without a parent the name itself must be a full path. With one it must be relative and free of
  // "." and ".." segments, so "a/b" may create two levels but can't climb out of parent.
  if (parent.empty()) {
    if (!IsUsableFullPath(trimmed)) return false;
    target = trimmed;
  } else {
    if (HasNul(parent) || !IsContainedRelativePath(trimmed)) {
      LogText(u"MakeFolder refused the name " + trimmed);
      return false;
    }
    target = WithTrailingSlash(parent) + trimmed;
  }
  if (!ForceFolders(target, kUserFolderMode) || !IsExistingFolder(target)) return false;
  // The caller gets the trimmed name as it was asked for, not the full path; made stays untouched
  // on failure.
  made = trimmed;
  return true;
}

// The order of the tests decides which code the caller sees. name is changed on the way and keeps
// its new form even when the answer is a failure.
std::string CheckExportName(std::u16string& name, int32_t arcType, bool nameChecked) {
  if (name.empty()) return "noFname";
  if (name.size() <= 2 || FolderOf(name).empty() || FileNameOf(name).empty() ||
      !IsUsableFullPath(name)) {
    return "wrongFname";
  }
  if (!nameChecked && arcType == atCHM) {
    name = FolderOf(name) + DeleteHashAndPercent(FileNameOf(name));
  }
  // The extension must be final before the next two tests, since existence and length are judged
  // on the name that will be written. A path of 247 units passes, one of 248 is "longPath".
  name = ChangeExportExt(arcType, name);
  if (!nameChecked && FileOrFolderExists(name)) return "fileExists";
  if (name.size() >= kLongPathLimit) return "longPath";
  // Tested last because it creates the folder: a name refused for another reason leaves nothing on
  // disk.
  if (!FolderWritable(FolderOf(name))) return "folderForbidden";
  return "ok";
}

std::u16string ExtensionExportName(std::u16string_view fileName, std::u16string_view origDir,
                                   std::u16string_view title, bool nameOrig, int32_t arcType) {
  // Without nameOrig the given name is kept and just its extension follows the type; no free name
  // is looked for, so the result may exist already.
  if (!nameOrig) return ChangeExportExt(arcType, fileName);
  std::u16string folder = FolderOf(fileName);
  if (folder.empty()) folder = WithTrailingSlash(origDir);
  // Cleaned first and cut afterwards, so the 160 units are counted on the text that is used.
  // FreeNameFor may shorten it further in a deep folder.
  const std::u16string name =
      CutTo(DeleteHashAndPercent(MakeValidFileName(title)), kTitleNameLimit);
  return FreeNameFor(folder, name, arcType);
}

std::u16string ExportNameForType(std::u16string_view fileName, int32_t arcType) {
  std::u16string folder = FolderOf(fileName);
  if (folder.empty()) folder = WithTrailingSlash(GetAppSetStr(TAppSets::kExportDir));
  // The old extension and counter go before a free name is sought; otherwise repeated changes of
  // the type would pile one counter on another.
  std::u16string name = DeleteCounterSuffix(CutExportExt(FileNameOf(fileName)));
  // With no name left the folder alone is returned, and no file name is made up.
  if (name.empty()) return folder;
  if (arcType == atCHM) name = DeleteHashAndPercent(name);
  return FreeNameFor(folder, name, arcType);
}

std::u16string NewBackupName(std::u16string_view title) {
  const std::u16string folder = WithTrailingSlash(GetAppSetStr(TAppSets::kBackupDir));
  // Dots in the title become "_", so "v1.2" gives "v1_2.zqb" and the only dot left in the file
  // name is the extension's.
  const std::u16string name = ReplaceAll(MakeValidFileName(title), u".", u"_");
  return UniqueFileName(folder + name + u".zqb");
}

// --- Folder pickers ---

std::unique_ptr<TJSONData> FolderEntries(std::u16string_view folder) {
  auto list = std::make_unique<TJSONData>(jsArray);
  for (const std::u16string& name : SortedFolders(folder)) {
    list->AddObject(u"", FolderEntry(folder, name));
  }
  return list;
}

std::unique_ptr<TJSONData> FileEntries(std::u16string_view folder,
                                       const std::vector<std::u16string>& masks) {
  std::vector<std::u16string> names;
  // Each mask is a separate pass, so a file matching two masks is collected twice. The sort must
  // come before std::unique, which removes just neighbours. With no masks the result is an empty
  // list and the disk isn't read.
  for (const std::u16string& mask : masks) ListEntries(folder, mask, false, names);
  std::sort(names.begin(), names.end(), NameLess);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  auto list = std::make_unique<TJSONData>(jsArray);
  for (const std::u16string& name : names) {
    auto entry = std::make_unique<TJSONData>();
    entry->AddWideStr(u"title", name);
    entry->AddWideStr(u"key", name);
    list->AddObject(u"", std::move(entry));
  }
  return list;
}

std::unique_ptr<TJSONData> FileRoots(std::u16string_view fileName, std::u16string& path,
                                     std::u16string& name) {
  name = FileNameOf(fileName);
  // One root here: "/", whose components follow it.
  std::vector<std::u16string> parts;
  const std::u16string folder = FolderOf(fileName);
  // An empty or relative folder leaves parts empty: the root is then returned closed and path is
  // "/".
  if (IsUsableFullPath(folder)) parts = SplitPathParts(folder);
  auto rootEntry = std::make_unique<TJSONData>();
  rootEntry->AddBoolean(u"isFolder", true);
  rootEntry->AddWideStr(u"title", u"/");
  rootEntry->AddWideStr(u"key", u"/");
  rootEntry->AddBoolean(u"isChild", true);
  rootEntry->AddBoolean(u"isLazy", true);
  // This must run before path is built, because TreeLevel corrects the spelling in parts and cuts
  // off what it didn't find.
  if (!parts.empty()) rootEntry->AddArray(u"children", TreeLevel(u"/", parts, 0));
  auto roots = std::make_unique<TJSONData>(jsArray);
  roots->AddObject(u"", std::move(rootEntry));
  path = u"/";
  // The first part follows the "/" directly and later ones bring their own: {"home", "docs"} grows
  // to "/home" and then "/home/docs", without a trailing slash.
  for (size_t i = 0; i < parts.size(); ++i) path += (i ? u"/" : u"") + parts[i];
  return roots;
}

// --- Requests ---

void TFileRequests::CheckFolderWriteble() {
  // The check makes the folder: only a full path, never one under the
  // server's own working folder.
  const std::u16string folder = in_.folder();
  out_.SetBooleanResult(IsUsableFullPath(folder) && FolderWritable(folder));
}

void TFileRequests::ForceDirectories() {
  const std::u16string folder = in_.folder();
  out_.SetBooleanResult(IsUsableFullPath(folder) && ForceFolders(folder, kUserFolderMode));
}

void TFileRequests::CopyFile() {
  const std::u16string source = in_.FileSource();
  const std::u16string target = in_.FileTarget();
  // Both paths are checked before the copy starts, so a bad target can't leave it half done.
  out_.SetBooleanResult(IsUsableFullPath(source) && IsUsableFullPath(target) &&
                        ForceCopyFile(source, target, in_.FailIfExists()));
}

void TFileRequests::MoveOrCopy() {
  const std::u16string source = in_.FileSource();
  const std::u16string target = in_.FileTarget();
  out_.SetBooleanResult(IsUsableFullPath(source) && IsUsableFullPath(target) &&
                        MoveOrCopyFile(source, target));
}

void TFileRequests::DeleteFile() {
  const std::u16string name = in_.FileName();
  out_.SetBooleanResult(IsUsableFullPath(name) && ForceDeleteFile(name));
}

void TFileRequests::WriteDataFile() {
  const std::u16string name = in_.FileName();
  // "data" is Base64, bare or as a data address.
  const std::string raw = in_.GetStr(u"data");
  const std::string data = raw.compare(0, 5, "data:") == 0 ? in_.Base64Data() : Base64Decode(raw);
  // Empty data counts as a failure, so this request can't create an empty file or empty an
  // existing one.
  if (name.empty() || data.empty() || !IsUsableFullPath(name)) {
    out_.SetIntegerResult(kWriteFail);
    return;
  }
  out_.SetIntegerResult(WriteStreamToFile(name, data));
}

void TFileRequests::ReadDataFile() {
  const std::u16string name = in_.FileName();
  if (!IsUsableFullPath(name)) return;
  const std::string data = LoadFileToAnsiStr(name);
  // A refused path, an empty file and one that yields no bytes look the same to the caller: the
  // answer carries no data.
  if (!data.empty()) out_.SetBase64Data(data);
}

void TFileRequests::CheckFileExists() {
  const std::u16string name = in_.FileName();
  out_.SetBooleanResult(IsUsableFullPath(name) && FileOrFolderExists(name));
}

void TFileRequests::CheckFolderExists() {
  const std::u16string name = in_.FileName();
  out_.SetBooleanResult(IsUsableFullPath(name) && IsExistingFolder(name));
}

void TFileRequests::GetNotBusyFName() {
  const std::u16string name = in_.FileName();
  if (!IsUsableFullPath(name)) {
    result_ = "error";
    return;
  }
  out_.SetFileName(UniqueFileName(name));
}

void TFileRequests::GetNotBusyHTMLFName() {
  const std::u16string folder = in_.path();
  const std::u16string name = in_.FileName();
  // The name must be a single component here, because it is looked up inside the given folder.
  if (!IsUsableFullPath(folder) || !IsPlainName(name)) {
    LogText(u"notbusyhtmlfname refused " + folder + u" " + name);
    result_ = "error";
    return;
  }
  out_.SetFileName(UniquePageBaseName(folder, name));
}

void TFileRequests::GetFileRoots() {
  std::u16string path;
  std::u16string name;
  // FileRoots fills path and name, so it must come before the two setters below.
  out_.SetRoots(FileRoots(in_.FileName(), path, name));
  out_.SetPath(path);
  out_.SetFileName(name);
}

void TFileRequests::GetFolders() {
  const std::u16string folder = in_.FileName();
  if (!IsUsableFullPath(folder)) {
    // A refused folder still gets an array, so the caller can read the answer the same way.
    out_.SetFiles(std::make_unique<TJSONData>(jsArray));
    return;
  }
  out_.SetFiles(FolderEntries(folder));
}

void TFileRequests::GetFiles() {
  const std::u16string folder = in_.FileName();
  const std::u16string exts = in_.FileExts();
  std::vector<std::u16string> masks =
      exts.empty() ? std::vector<std::u16string>{u"*.*"} : MasksOfExts(exts);
  // Clearing the masks makes FileEntries return an empty array without opening the folder.
  if (!IsUsableFullPath(folder)) masks.clear();
  out_.SetFiles(FileEntries(folder, masks));
}

void TFileRequests::CreateFolder() {
  std::u16string made;
  if (!MakeFolder(in_.path(), in_.GetWideStr(u"fileName"), made)) {
    result_ = "error";
    return;
  }
  out_.SetFileName(made);
}

void TFileRequests::NewBackupFname() {
  out_.SetFileName(NewBackupName(in_.title()));
}

void TFileRequests::ChangeExportFname() {
  out_.SetFileName(ExportNameForType(in_.FileName(), in_.ArcType()));
}

void TFileRequests::ShowExplorerRoot() {
  // The check is made on the normalized path, since that is the one opened below.
  const std::u16string folder = NormalizeFolderPath(in_.folder());
  if (!IsUsableFullPath(folder)) {
    LogText(u"showexplorerroot refused " + folder);
    return;
  }
  ShowInFileManager(folder);
}

void TFileRequests::ShellExecute() {
  // A program that was refused or could not start is a failure, not "ok".
  if (!ShellExecuteSafely(in_.ShellOperation(), in_.GetWideStr(u"fileName"), in_.ShellParameters(),
                          in_.folder())) {
    result_ = "error";
  }
}

void TFileRequests::ToClipboard() {
  const std::u16string text = in_.text();
  // Empty text leaves the clipboard as it was instead of clearing it.
  if (!text.empty()) platform::Clipboard::Default().SetText(WideToUtf8(text));
}

void TFileRequests::FromClipboard() {
  std::string text;
  platform::Clipboard& clipboard = platform::Clipboard::Default();
  switch (in_.ClipboardFormat()) {
    case cfText:
      text = clipboard.GetText();
      break;
    case cfHTML:
      text = clipboard.GetHtmlFormat();
      break;
    // An unhandled format is answered with empty text, not an error, just like a clipboard that
    // holds nothing suitable.
    default:
      break;
  }
  out_.SetText(Utf8ToWide(text));
}

void TFileRequests::IsClipboardFormat() {
  platform::Clipboard& clipboard = platform::Clipboard::Default();
  bool present = false;
  switch (in_.GetInteger(u"format", -1)) {
    case cfText:
      present = clipboard.HasText();
      break;
    case cfHTML:
      present = clipboard.HasHtml();
      break;
    case cfTextOrHTML:
      // Either form satisfies this format. FromClipboard has no case for it and returns empty
      // text, so a caller must then ask for one of the two.
      present = clipboard.HasText() || clipboard.HasHtml();
      break;
    default:
      break;
  }
  out_.SetBooleanResult(present);
}

// --- Actions ---

void TFileRequests::CheckExportFname() {
  std::u16string name = in_.FileName();
  result_ = CheckExportName(name, in_.ArcType(), in_.NameChecked());
  // Taken from name after the check, so the caller receives the adjusted name, with its folder,
  // along with any failure code.
  out_.SetFileName(name);
  out_.SetPath(FolderOf(name));
}

void TFileRequests::IsFileExists() {
  const std::u16string name = in_.FileName();
  result_ = IsUsableFullPath(name) && FileOrFolderExists(name) ? "exist" : "ok";
}

void TFileRequests::SaverAddonChangeExportFname() {
  out_.SetFileName(ExtensionExportName(in_.FileName(), NormalizeFolderPath(in_.OrigDir()),
                                       in_.title(), in_.NameOrig(), in_.ArcType()));
}

void TFileRequests::CreateFolderForChrome() {
  std::u16string made;
  if (!MakeFolder(WithTrailingSlash(in_.FileName()), in_.title(), made)) {
    result_ = "error";
    return;
  }
  out_.SetFileName(made);
}

void TFileRequests::GetFoldersForChrome() {
  // The answer itself becomes the array, not an object with a list inside. This happens before the
  // path check, so a refused folder is answered with an empty array.
  out_.ChangeType(jsArray);
  const std::u16string folder = in_.FileName();
  if (!IsUsableFullPath(folder)) return;
  std::unique_ptr<TJSONData> list = FolderEntries(folder);
  for (int32_t i = 0; i < list->count(); ++i) out_.AddObject(u"", list->CutObject(i));
}

void TFileRequests::GetFilesForChrome() {
  out_.ChangeType(jsArray);
  const std::u16string folder = in_.FileName();
  if (!IsUsableFullPath(folder)) return;
  // The masks come from the export type, not from a list of extensions as in GetFiles; for pages
  // both "*.htm" and "*.html" are searched.
  std::unique_ptr<TJSONData> list = FileEntries(folder, MasksOfType(in_.ArcType()));
  for (int32_t i = 0; i < list->count(); ++i) out_.AddObject(u"", list->CutObject(i));
}

}  // namespace sorvane
