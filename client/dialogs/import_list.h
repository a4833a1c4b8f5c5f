// The import-item dialog's decisions: the picker's filter, the list file
// the loader reads, and the loader's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane::client {

// From the HTML, image and all-files filter strings: the first string up
// to and with its first "|" (all of it without one), the page patterns,
// then the other two.
std::u16string ImportFilter(std::u16string_view html, std::u16string_view images,
                            std::u16string_view all);

// Writes every path as UTF-8 ended by CR LF into a new temporary "zqf"
// file; its path, or empty when the file could not be made or written
// (then no file is left behind).
std::u16string WriteImportList(const std::vector<std::u16string>& paths);

// The loader's parameters: the folder and the list to import, in a window
// of the loader's default size.
std::u16string ImportLoaderParams(int32_t CatId, std::u16string_view ListPath);

}  // namespace sorvane::client
