// The parts of the page saver's storage that need no saver: the charset
// of a page's raw bytes, the checksum of automatic saves, and numbered
// file names. The storage itself (TSaver::StoreDocument, the main and
// resource files, renaming and link rewriting) is in saved_documents.cpp.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::capture {

// The charset of raw page bytes: a UTF-8 or UTF-16 byte-order mark (the
// bytes become UTF-8), else the charset the engine decoded them with
// (trimmed, lower case), else the META's; UTF-16 and UTF-32 bytes become
// UTF-8; with to_utf the bytes become UTF-8 when they convert.
std::u16string DetectCharset(std::string& bytes, std::string_view doc_charset, bool to_utf);

// A document's text (UTF-8 characters, as the engine gives them) in the
// document's own charset when that holds every character and is not
// UTF-16 or UTF-32, else UTF-8 (also with to_utf); the charset the text is
// then in.
std::u16string EncodeDocumentText(std::string& text, std::string_view doc_charset, bool to_utf);

// The TITLE bytes of a stored top document: "zq: " (unless the title
// begins with it) and the title in the charset ("" for the ANSI code
// page); a character the charset lacks becomes a character reference, so
// that none is lost.
std::string StoredTitle(std::u16string_view title, std::u16string_view charset);

// The checksum of a document's plain text: 8 upper-case hex digits.
std::string PageChecksum(std::string_view text);

// The name with n put before its extension (the last "." before the first
// "=", "?" or "@"), or in front of the whole name without one.
std::u16string NumberedName(const std::u16string& name, int n);

}  // namespace sorvane::capture
