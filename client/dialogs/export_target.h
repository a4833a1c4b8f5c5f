// The export dialog's decisions, Qt-free: the proposed name, whether the
// location field holds a folder or a file, when OK may be pressed, how a
// name picked in a save dialog is fixed up for its format, and where the
// export goes when OK is pressed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/server_state.h"

namespace sorvane::client {

// The name an export proposes from the title of what it exports: cut to
// 160 characters, without "#", "%" and "!", made a valid file name. An
// empty title still gives a name.
std::u16string ExportBaseName(std::u16string_view title);

// The location field holds a folder (and the name is kept aside) for
// several files, and for a folder exported as HTML pages.
bool ExportFolderMode(bool SingleFile, bool HasTopCat, ArchType AType);

// OK: the cleaned text has a folder part and, for a file, a name; a
// compiled-help name may not hold "#".
bool ExportOkEnabled(std::u16string_view text, bool FolderMode, ArchType AType);

// A name picked in a save dialog, fixed for its format; NameChecked is
// cleared when the name had to change (the overwrite question asked
// about another name).
std::u16string FixPickedExportName(ArchType AType, std::u16string_view name, bool& NameChecked);

// The name part of a file path without its export extension and counter.
std::u16string ExportNameOnly(std::u16string_view path);

// Where OK sends the export (file mode: File set; folder mode: Folder).
struct TExportTarget {
  std::u16string Folder;  // with a trailing "/"
  std::u16string File;    // empty in folder mode
  // The HTML pages of one folder go into a new sub-folder of that name.
  std::u16string SubFolderName;
};
TExportTarget ExportTargetOf(std::u16string_view text, bool FolderMode, bool SingleFile,
                             ArchType AType, std::u16string_view HiddenFName, bool NameChecked);

// The folder an export (or a backup) proposes: the one remembered (or
// the documents folder) when it exists, else the nearest one above it
// that exists, so that the field never starts on a path that fails; "/"
// at worst. exists asks the server, which writes the file. With a
// trailing "/".
std::u16string ExistingExportFolder(std::u16string_view folder,
                                    const std::function<bool(std::u16string_view)>& exists);

// The longest folder an export, extraction or move may go to.
constexpr size_t kMaxTargetFolder = 247;

// The warning an ended export shows; empty for none.
std::u16string ExportResultText(int32_t res, ArchType AType, bool SingleFile,
                                bool IsSomethingExported);
// The warning an ended extraction shows; empty for none.
std::u16string ExtractResultText(int32_t res);

}  // namespace sorvane::client

namespace sorvane::client {

// A language a compiled-help file can be marked with, by its locale id.
struct TChmLanguage {
  int32_t LangId;
  const char* name;
};
// The languages offered, sorted by name.
const std::vector<TChmLanguage>& ChmLanguages();

}  // namespace sorvane::client
