// The export's save dialog on the local disk: Qt's own file dialog (not
// the desktop's, so that it looks the same everywhere and tests can drive
// it), named so that a test finds it. Folders and files to open are
// picked through BrowseFolder and SelectFile (disk_pickers), which show
// the server's pickers where the local disk can't be seen.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace sorvane::client {

// A file to save: the name picked, or empty. filter: "Text (*.x)|*.x".
std::u16string PickSaveFile(QWidget* parent, std::u16string_view title, std::u16string_view filter,
                            std::u16string_view DefaultSuffix, std::u16string_view folder,
                            std::u16string_view name);
// "Name|patterns|Name|patterns" as Qt's filters ("Name (patterns)").
std::vector<std::u16string> QtFilters(std::u16string_view filter);

}  // namespace sorvane::client
