// The decisions of the folder dialog: the selection it starts from and the
// status line's text shortened to the line's width.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sorvane::client {

// The selection as stored: an existing folder without a trailing "/" gets one.
std::u16string FolderSelection(std::u16string_view path,
                               const std::function<bool(std::u16string_view)>& is_folder);

// The status text made to fit: a path of an existing folder loses its
// first remaining folders to ".../" (/a/b/c/d: /.../b/c/d, /.../c/d,
// /.../d, then .../d) until it fits; any other text loses characters
// from its end, "..." added. Stops when it fits or nothing is left.
std::u16string FitStatusText(std::u16string_view text, int32_t width,
                             const std::function<int32_t(const std::u16string&)>& measure,
                             const std::function<bool(std::u16string_view)>& is_folder);

}  // namespace sorvane::client
