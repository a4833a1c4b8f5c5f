// The fix-ups the page saver applies to a parsed page before it is stored:
// scripts out, the charset declared, automatic refreshes out, XHTML's
// self-closed DIVs closed, misspelled closing tags repaired. Each changes
// only items of the document; the caller writes it out with FormatHTML.
#pragma once

#include <string>
#include <string_view>

#include "common/html_parser.h"

namespace sorvane::capture {

// Every SCRIPT element goes with its content and closing tag (a stray
// closing SCRIPT tag too), then the BODY tag's event attributes.
void RemoveScripts(THTMLItems& document);
// Deletes the BODY tag's attributes whose names begin with "on".
void RemoveScriptsFromBodyTag(THTMLItems& document);
// Parses the bytes, removes the scripts and writes them out again.
std::string RemoveScriptsFromHTML(std::string html);

// Declares the charset in HEAD: the first META with a "charset" attribute, else
// the first content-type META naming a charset, else a new META after HEAD.
void SetHTMLCharset(THTMLItems& document, std::string_view charset);
// Removes every META whose http-equiv is "refresh".
void RemoveMetaRefresh(THTMLItems& document);
// A self-closed DIV after BODY gets a closing tag of its own.
void CloseEmptyDivs(THTMLItems& document);
// Closing tags that match no open tag take the name of the open tag they most
// resemble, when more than half of it matches.
void RepairClosingTags(THTMLItems& document);

// Page bytes in the named charset as UTF-8. False when the charset is unknown.
bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8);
// Text in the named charset. False when the charset is unknown or can't hold
// every character of the text.
bool UnicodeToCharset(std::string_view charset, std::u16string_view text, std::string& bytes);

}  // namespace sorvane::capture
