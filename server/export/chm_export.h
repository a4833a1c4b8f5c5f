// The compiled help exports: one item as a single topic, or a category tree
// with a table of contents that follows it, each category shown by its
// gallery page followed by its pages, and a full-text search index.
#pragma once

#include "server/export/exporter.h"

namespace sorvane {

ExportResult ExportItemCHM(TExporter& exp, TItem* item);
ExportResult ExportCatCHM(TExporter& exp);

}  // namespace sorvane
