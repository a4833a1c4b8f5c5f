// The MIME-type rules of the system: the type of a file from its first
// bytes, the extension for a type, the type for an extension, and fixing a
// file name's extension for its type.
#pragma once

#include <istream>
#include <string>
#include <string_view>

namespace sorvane {

// The type recognised from the first bytes; empty when none matches.
std::u16string MimeFromSignature(std::string_view bytes);
// MimeFromSignature of the first 512 bytes from position 0; empty for
// nullptr or a stream shorter than 10 bytes.
std::u16string MimeFromStream(std::istream* stream);
// ".gif", ".jpg", ... for a type (compared in lower case); empty otherwise.
std::u16string ExtFromMime(std::u16string_view mime);
// The type of ".htm", ".html", ".css", ".js", ".gif", ".jpg" (exact case);
// empty otherwise.
std::u16string MimeFromExt(std::u16string_view ext);
// The name with the extension of the type, where it lacks it.
std::u16string FixExtForMime(std::u16string_view mime, std::u16string_view fileName);

bool IsImageMime(std::u16string_view mime);
bool IsFlashMime(std::u16string_view mime);
bool IsVideoType(std::u16string_view mime);

}  // namespace sorvane
