// The options file of a script: "options.xml" in the script's folder, an
// "options" element whose "option", "list" and "ordlist" children carry a
// "name" attribute and a data type of the datatypes namespace.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "client/mainwindow/script_options.h"

namespace sorvane::client::scripts {

// A missing or broken file gives empty options.
std::unique_ptr<TSCOptions> ReadOptionsFile(const std::filesystem::path& file);
// The file's text: the declaration, the root element with the namespace,
// the options in list order, indented by line breaks and tabs.
std::string OptionsFileText(const TSCOptions& options);
// Makes the folder and writes the file; clears the changed mark. False
// when it could not be written.
bool WriteOptionsFile(const std::filesystem::path& file, TSCOptions& options);

// The typed value's text in the file, and back; Empty when the text does
// not read as the type.
std::string OptValueText(const TOptValue& value);
TOptValue OptValueFromText(TOptType type, const std::string& text);

}  // namespace sorvane::client::scripts
