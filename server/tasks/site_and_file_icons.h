// The pictures the browser-side library cannot make itself: a site's icon
// out of the stored items, and a file type's small icon out of the desktop's
// icon theme (the freedesktop MIME database and icon theme folders).
#pragma once

#include <string>
#include <string_view>

namespace sorvane {

class TBase;

// The icon bytes of a stored item saved from url (the same page first, else
// the first item of the same site, scheme, host and port, whose own icon was
// stored); empty when none holds one.
std::string StoredSiteIcon(TBase& base, std::u16string_view url);

// The MIME type the desktop's MIME database gives a file name or an
// extension (".pdf"); empty when no pattern matches.
std::string MimeTypeOfName(std::u16string_view file_name);

// The theme's small icon of the file's type as icon file bytes holding one
// 16 x 16 image; a type without an icon of its own gets its generic icon,
// an unknown type the theme's generic file icon. Empty when the theme has
// none of them.
std::string FileTypeIcon16(std::u16string_view file_name);

// The same icon drawn over white as a 16 x 16 BMP file (the strip of a
// file's small icons holds this one icon here); empty as above.
std::string FileTypeIconStrip(std::u16string_view file_name);

}  // namespace sorvane
