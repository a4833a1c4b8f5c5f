// Self-contained viewer archives: a copy of the viewer program with a zip of
// the exported pages appended, every offset counted from the file's start.
// An item export holds one page's files and its "files.dat"; a category
// export a folder per category ("cat<id>\"), its pages under "page<id>\",
// a "pages.dat" per folder, "cats.dat" at the root and the two pictures.
#pragma once

#include <string>

#include "server/export/exporter.h"

namespace sorvane {

// The viewer program's file name inside the program folder.
inline constexpr char16_t kViewerProgramName[] = u"zqview";

ExportResult ExportItemEXE(TExporter& exp, TItem* item);
ExportResult ExportCatEXE(TExporter& exp);

// The "pages.dat" record of one page, "[Object]" line included.
std::string ViewerPageRecord(const TItem& item, bool withThumb);
// The "cats.dat" record of one category.
std::string ViewerCatRecord(const std::u16string& title, int32_t level, int32_t id);

}  // namespace sorvane
