// Folder and file pickers of the local disk for the data dialogs: Qt's own
// file dialog (not the desktop's, so that it looks the same everywhere and
// tests can drive it), each named so that a test finds it.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace sorvane::client {

// The folder picked (with a trailing "/"), or empty for Cancel. The
// start folder is not created: the nearest folder that exists is shown.
std::u16string PickLocalFolder(QWidget* parent, std::u16string_view title,
                               std::u16string_view start);
// A file to save: the name picked, or empty. filter: "Text (*.x)|*.x".
std::u16string PickSaveFile(QWidget* parent, std::u16string_view title, std::u16string_view filter,
                            std::u16string_view DefaultSuffix, std::u16string_view folder,
                            std::u16string_view name);
// Files to open (several allowed): the names picked, in the picker's order.
std::vector<std::u16string> PickOpenFiles(QWidget* parent, std::u16string_view title,
                                          std::u16string_view filter, std::u16string_view folder);

// "Name|patterns|Name|patterns" as Qt's filters ("Name (patterns)").
std::vector<std::u16string> QtFilters(std::u16string_view filter);

}  // namespace sorvane::client
