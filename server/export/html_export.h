// The HTML exports: one page file with its resource folder, or a folder
// tree with a gallery page "index.html" per category, its pages beside it
// and the two shared pictures at the root. Bookmarks are not exported.
#pragma once

#include "server/export/exporter.h"

namespace sorvane {

ExportResult ExportItemHTML(TExporter& exp, TItem* item);
ExportResult ExportCatHTML(TExporter& exp);

}  // namespace sorvane
