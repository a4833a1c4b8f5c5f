// The named character references of HTML 4.01 as the system reads them:
// without "euro", with "nbsp", "ensp", "emsp" and "thinsp" as a plain blank,
// and with the older names "brkbar", "die", "hibar" and "Dstrok".
#pragma once

#include <string_view>

namespace sorvane {

// The character of a reference name (without "&" and ";", case-sensitive);
// -1 when the name is unknown.
int HtmlEntityCode(std::string_view name);
int HtmlEntityCode(std::u16string_view name);

}  // namespace sorvane
