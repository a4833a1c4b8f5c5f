// Small operations on HTML: the declared character set, removal of BASE
// addresses, reading and writing the title, and quoting text for attributes.
#pragma once

#include <string>
#include <string_view>

#include "common/html_parser.h"

namespace sorvane {

// The character set the HEAD's META tags declare, lower-cased; empty when none.
std::u16string GetHTMLCharset(const THTMLItems& document);
// Parses the bytes (not forced to HTML) and gives GetHTMLCharset of them.
std::u16string GetHTMLTextCharset(std::string_view html);
// Removes BASE addresses: a BASE with a target loses only its href.
void RemoveBaseHref(THTMLItems& document);
// The text of the first TITLE element with content in the HEAD; empty when none.
std::string GetHTMLTitle(const THTMLItems& document);
// Sets the title text, creating HEAD and TITLE when missing.
void SetHTMLTitle(THTMLItems& document, std::string_view title);
// "&", "<", ">" and '"' as entities: text safe in an element and in a
// quoted attribute value.
std::string EscapeHtml(std::string_view text);
// '"' to "&quot;", "<" to "&lt;", ">" to "&gt;"; "&" stays.
std::u16string HTMLQuote(std::u16string_view text);
std::string HTMLQuote(std::string_view text);

}  // namespace sorvane
