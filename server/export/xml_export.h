// The XML and XBEL exports: an item list in the program's own XML form
// (root "sorvaneitems") with each item's metadata and citation, or XBEL 1.0
// bookmarks. Both keep bookmarks and write no page content.
#pragma once

#include "server/export/exporter.h"

namespace sorvane {

ExportResult ExportItemXML(TExporter& exp, TItem* item);
ExportResult ExportCatXML(TExporter& exp);
ExportResult ExportItemXBEL(TExporter& exp, TItem* item);
ExportResult ExportCatXBEL(TExporter& exp);

}  // namespace sorvane
