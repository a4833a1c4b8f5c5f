// The library's own pictures, drawn by code (this system has no resource
// section in a library): the interface strip of 72 icons on fuchsia, the
// tree strip of 6 on silver (together the 78 built-in images: folders at
// 72 to 76), the About banner, the main window's splash picture and the
// program's icon.
#pragma once

#include <QImage>
#include <string_view>

namespace sorvane::client {

inline constexpr int kInterfaceStripCount = 72;
inline constexpr int kTreeStripCount = 6;

// Null for a picture the library does not have.
QImage DrawLibraryPicture(std::u16string_view type, std::u16string_view name);

}  // namespace sorvane::client
