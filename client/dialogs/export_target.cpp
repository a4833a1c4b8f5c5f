/*
 * Turns what the user typed or picked, plus the chosen format, into names, paths and messages,
 * without touching a widget or the disk. ExportOkEnabled and ExportTargetOf trim and normalize the
 * text in the same way, so the path that enables OK is the path later split into folder and name.
 * FixPickedExportName may clear NameChecked, which ExportTargetOf reads to decide whether a name
 * may still be altered. The result-text functions map a task's end code to a warning.
 */
#include "client/dialogs/export_target.h"

#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

// Folds ASCII letters only. The size test comes first because the subtraction is unsigned and
// would wrap when text is shorter than end.
bool EndsWithNoCase(std::u16string_view text, std::u16string_view end) {
  if (text.size() < end.size()) return false;
  return AsciiLower(text.substr(text.size() - end.size())) == AsciiLower(end);
}

}  // namespace

std::u16string ExportBaseName(std::u16string_view title) {
  std::u16string name(title.substr(0, 160));
  name = DeleteExclamations(DeleteHashAndPercent(name));
  // The valid-name rule turns an empty name into "file": a title of blanks
  // or of removed characters alone never leaves a bare extension.
  return MakeValidFileName(name);
}

bool ExportFolderMode(bool SingleFile, bool HasTopCat, ArchType AType) {
  return !SingleFile || (HasTopCat && AType == atHTML);
}

bool ExportOkEnabled(std::u16string_view text, bool FolderMode, ArchType AType) {
  const std::u16string path = NormalizeFolderPath(TrimView(text));
  if (FolderOf(path).empty()) return false;
  if (!FolderMode && FileNameOf(path).empty()) return false;
  // Tests the whole path, so a "#" in a folder above the file keeps OK disabled too.
  if (AType == atCHM && path.find(u'#') != std::u16string::npos) return false;
  return true;
}

std::u16string FixPickedExportName(ArchType AType, std::u16string_view picked, bool& NameChecked) {
  std::u16string name(picked);
  if (AType == atHTML) {
    // Either spelling is kept; a longer or differently ending name gets ".htm" after its first 240
    // characters, 244 at most.
    if ((EndsWithNoCase(name, u".htm") || EndsWithNoCase(name, u".html")) && name.size() <= 240)
      return name;
    NameChecked = false;
    return name.substr(0, 240) + u".htm";
  }
  if (AType == atXBEL && EndsWithNoCase(name, u".xbe")) name += u"l";
  const std::u16string ext = ArcTypeToExt(AType);
  // The extension is appended, not swapped. An over-long name is cut first to make room: with a
  // 4-character extension, 300 characters become 254 + 4 = 258.
  if (!EndsWithNoCase(name, ext) || name.size() > 258) {
    NameChecked = false;
    name = name.substr(0, 258 - ext.size()) + ext;
  }
  return name;
}

std::u16string ExistingExportFolder(std::u16string_view folder,
                                    const std::function<bool(std::u16string_view)>& exists) {
  // Climbs one level per failed lookup: "/a/b/c", "/a/b", "/a", then "/" is returned without
  // asking. Trailing slashes go first, or the first step up would only ask about the same folder
  // again.
  std::u16string at = NormalizeFolderPath(TrimView(folder));
  while (at.size() > 1 && at.back() == u'/') at.pop_back();
  // Only a full path is looked up: a relative one names no folder here.
  while (!at.empty() && at.front() == u'/') {
    if (exists(at)) return WithTrailingSlash(at);
    const size_t slash = at.rfind(u'/');
    if (slash == 0) break;
    at.resize(slash);
  }
  return u"/";
}

std::u16string ExportNameOnly(std::u16string_view path) {
  return DeleteCounterSuffix(CutExportExt(FileNameOf(path)));
}

TExportTarget ExportTargetOf(std::u16string_view text, bool FolderMode, bool SingleFile,
                             ArchType AType, std::u16string_view HiddenFName, bool NameChecked) {
  const std::u16string path = NormalizeFolderPath(TrimView(text));
  TExportTarget target;
  if (FolderMode) {
    target.Folder = WithTrailingSlash(path);
    if (SingleFile) {
      std::u16string name(HiddenFName);
      // Keeps 18 characters free below the sub-folder name. With a folder of 100 and a name of 160
      // the sum is 278, so the name is cut to 140; a folder of 240 or more leaves no name, and
      // "file" is used.
      if (name.size() + target.Folder.size() + 18 > 258)
        name = name.substr(0, target.Folder.size() < 240 ? 240 - target.Folder.size() : 0);
      target.SubFolderName = name.empty() ? u"file" : name;
    }
    return target;
  }
  target.Folder = WithTrailingSlash(FolderOf(path));
  std::u16string name = ChangeExportExt(AType, FileNameOf(path));
  // A checked name stays as it is, since the user's answer about overwriting was for that name.
  if (AType == atCHM && !NameChecked) name = DeleteHashAndPercent(name);
  target.File = PathJoin(target.Folder, name);
  return target;
}

std::u16string ExportResultText(int32_t res, ArchType AType, bool SingleFile,
                                bool IsSomethingExported) {
  if (res == exrOk) return u"";
  const std::u16string fail = InterfaceString(AType == atHTML ? 195 : 194);
  std::u16string text;
  switch (res) {
    case exrChmFail:
      text = InterfaceString(iexrChmFail);
      break;
    case exrFail:
      text = fail;
      break;
    case exrDisk:
      text = fail + u"\n" + InterfaceString(iexrDisk);
      break;
    case exrDiskFull:
      text = fail + u"\n" + InterfaceString(iexrDiskFull);
      break;
    default:
      text = InterfaceString(iexrHTMLPath);
  }
  // Added only to a failed multi-file export, as exrOk has already returned.
  if (IsSomethingExported && !SingleFile) text += u"\n" + InterfaceString(iexrMultiFail);
  return text;
}

std::u16string ExtractResultText(int32_t res) {
  switch (res) {
    case exrOk:
      return u"";
    case exrFail:
      return InterfaceString(iExtractProblem);
    case exrDisk:
      return InterfaceString(iExtractProblem) + u"\n" + InterfaceString(iexrDisk);
    // Every code not listed above ends up here, not just a full disk.
    default:
      return InterfaceString(iExtractProblem) + u"\n" + InterfaceString(iexrDiskFull);
  }
}

}  // namespace sorvane::client

namespace sorvane::client {

const std::vector<TChmLanguage>& ChmLanguages() {
  // Built once, on the first call, and the returned reference stays valid afterwards. Nothing
  // sorts the list, so a new language must be inserted at its place by name.
  static const std::vector<TChmLanguage> languages = [] {
    std::vector<TChmLanguage> list{
        {1025, "Arabic"},
        {2052, "Chinese (Simplified)"},
        {1028, "Chinese (Traditional)"},
        {1029, "Czech"},
        {1030, "Danish"},
        {1043, "Dutch"},
        {2057, "English (United Kingdom)"},
        {1033, "English (United States)"},
        {1035, "Finnish"},
        {1036, "French"},
        {1031, "German"},
        {1032, "Greek"},
        {1037, "Hebrew"},
        {1038, "Hungarian"},
        {1040, "Italian"},
        {1041, "Japanese"},
        {1042, "Korean"},
        {1044, "Norwegian"},
        {1045, "Polish"},
        {1046, "Portuguese (Brazil)"},
        {2070, "Portuguese (Portugal)"},
        {1048, "Romanian"},
        {1049, "Russian"},
        {3082, "Spanish"},
        {1053, "Swedish"},
        {1054, "Thai"},
        {1055, "Turkish"},
        {1058, "Ukrainian"},
    };
    return list;
  }();
  return languages;
}

}  // namespace sorvane::client
