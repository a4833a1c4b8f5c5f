// The MHT exports: one item with its resources, or a category tree with a
// gallery page per category followed by its pages.
#pragma once

#include "server/export/exporter.h"

namespace sorvane {

ExportResult ExportItemMHT(TExporter& exp, TItem* item);
ExportResult ExportCatMHT(TExporter& exp);

}  // namespace sorvane
