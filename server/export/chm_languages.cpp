/*
 * Supplies the choice of languages for a help export from a fixed table of names and Windows
 * locale ids. GetChmLanguages copies the table, sorts the copy by name and returns it as JSON
 * pairs, so the table itself needs no particular order. DefaultChmLanguage asks for the user's
 * locale and does not consult the table.
 */
#include "server/export/chm_languages.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "server/base/recent_cats.h"

namespace sorvane {
namespace {

// In a Windows locale id the low 10 bits give the language and the bits above them the regional
// variant: 1031 is 0x407 and 2055 is 0x807, both language 7, German.
struct TChmLanguage {
  std::string_view name;
  int32_t lcid;
};

// The locales a compiled help file can be marked with, by their names.
constexpr TChmLanguage kLanguages[] = {
    {"Arabic (Saudi Arabia)", 1025},
    {"Bulgarian (Bulgaria)", 1026},
    {"Catalan (Catalan)", 1027},
    {"Chinese (Taiwan)", 1028},
    {"Czech (Czech Republic)", 1029},
    {"Danish (Denmark)", 1030},
    {"German (Germany)", 1031},
    {"Greek (Greece)", 1032},
    {"English (United States)", 1033},
    {"Spanish (Spain)", 3082},
    {"Finnish (Finland)", 1035},
    {"French (France)", 1036},
    {"Hebrew (Israel)", 1037},
    {"Hungarian (Hungary)", 1038},
    {"Icelandic (Iceland)", 1039},
    {"Italian (Italy)", 1040},
    {"Japanese (Japan)", 1041},
    {"Korean (Korea)", 1042},
    {"Dutch (Netherlands)", 1043},
    {"Norwegian (Norway)", 1044},
    {"Polish (Poland)", 1045},
    {"Portuguese (Brazil)", 1046},
    {"Romanian (Romania)", 1048},
    {"Russian (Russia)", 1049},
    {"Croatian (Croatia)", 1050},
    {"Slovak (Slovakia)", 1051},
    {"Albanian (Albania)", 1052},
    {"Swedish (Sweden)", 1053},
    {"Thai (Thailand)", 1054},
    {"Turkish (Turkey)", 1055},
    {"Indonesian (Indonesia)", 1057},
    {"Ukrainian (Ukraine)", 1058},
    {"Belarusian (Belarus)", 1059},
    {"Slovenian (Slovenia)", 1060},
    {"Estonian (Estonia)", 1061},
    {"Latvian (Latvia)", 1062},
    {"Lithuanian (Lithuania)", 1063},
    {"Persian (Iran)", 1065},
    {"Vietnamese (Vietnam)", 1066},
    {"Hindi (India)", 1081},
    {"Chinese (PRC)", 2052},
    {"German (Switzerland)", 2055},
    {"English (United Kingdom)", 2057},
    {"Spanish (Mexico)", 2058},
    {"French (Belgium)", 2060},
    {"Italian (Switzerland)", 2064},
    {"Dutch (Belgium)", 2067},
    {"Portuguese (Portugal)", 2070},
    {"Serbian (Latin, Serbia)", 2074},
    {"Chinese (Hong Kong S.A.R.)", 3076},
    {"German (Austria)", 3079},
    {"English (Australia)", 3081},
    {"French (Canada)", 3084},
    {"Chinese (Singapore)", 4100},
    {"English (Canada)", 4105},
    {"French (Switzerland)", 4108},
};

// A name that is a prefix of another sorts first. Going through unsigned char puts bytes above 127
// after the ASCII ones, whether or not plain char is signed.
bool LessIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::unique_ptr<TJSONData> GetChmLanguages() {
  std::vector<TChmLanguage> sorted(std::begin(kLanguages), std::end(kLanguages));
  // The order follows the names, not the ids: "German (Austria)", 3079, comes before "German
  // (Germany)", 1031.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return LessIgnoringAsciiCase(a.name, b.name);
  });
  auto list = std::make_unique<TJSONData>(jsArray);
  for (const TChmLanguage& language : sorted) {
    // The list owns the pair, which is only filled here; the name has to go in before the id.
    TJSONData* pair = list->NewArray(u"");
    pair->AddStr(u"", language.name);
    pair->AddInteger(u"", language.lcid);
  }
  return list;
}

int32_t DefaultChmLanguage() {
  // Passed on unchecked, so a caller must cope with an id that matches no entry of the list.
  return UserDefaultLocaleId();
}

}  // namespace sorvane
