/*
 * Keeps lists of category ids, held as decimal texts, in step with the categories of a base, and
 * supplies the locale, version and language-file helpers used beside it. The lists look up their
 * entries through a plain pointer to the base, so the base must outlive them. The interface
 * language is settled in LoadLanguage: a stored code is kept while its file exists, otherwise the
 * process locale yields a code that must match one of the files ListLanguageFiles accepts. The
 * outcome is written back to the settings, so later calls start from it.
 */
#include "server/base/recent_cats.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "server/base/base_interface.h"
#include "server/base/cat_list.h"

namespace sorvane {

namespace {

// The whole text as a decimal integer (an optional minus sign, digits only).
bool ParseCatId(std::u16string_view text, int32_t& value) {
  std::string ascii;
  for (char16_t ch : text) {
    // Rejected before the narrowing cast, which would keep only the low byte: U+0131 would turn
    // into 0x31, the digit 1.
    if (ch > 0x7F) return false;
    ascii.push_back(static_cast<char>(ch));
  }
  if (ascii.empty()) return false;
  const char* end = ascii.data() + ascii.size();
  auto [ptr, ec] = std::from_chars(ascii.data(), end, value);
  // from_chars stops at the first character that does not fit, so "12x" reads 12 but leaves ptr
  // short of end and fails. A number too large for int32_t fails through ec.
  return ec == std::errc() && ptr == end;
}

// Case-insensitive order of list lines, as a sorted string list keeps them.
int CompareLines(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = AsciiLower(a[i]), y = AsciiLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part the shorter line goes first. A result of 0 means equal apart from
  // ASCII case, which AddSorted relies on to detect duplicates.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The value of key in section of an INI text (names compared without case,
// value trimmed and unquoted); empty when missing.
std::u16string IniValue(std::u16string_view text, std::u16string_view section,
                        std::u16string_view key) {
  bool in_section = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = TrimView(text.substr(pos, end - pos));
    // Steps over one line-break character. For "\r\n" the remaining "\n" gives an empty line,
    // which is skipped below.
    pos = end + 1;
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      in_section = AsciiLower(TrimView(GetBracketText(line))) == AsciiLower(section);
      continue;
    }
    if (!in_section) continue;
    size_t equal = line.find(u'=');
    if (equal == std::u16string_view::npos) continue;
    if (AsciiLower(TrimView(line.substr(0, equal))) != AsciiLower(key)) continue;
    std::u16string_view value = TrimView(line.substr(equal + 1));
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    // Blanks inside the quotes survive, because trimming happened before.
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
      value = value.substr(1, value.size() - 2);
    }
    // The first match decides, even when its value is empty.
    return std::u16string(value);
  }
  return {};
}

// Adds a line to a sorted list unless an equal one is there.
void AddSorted(std::vector<std::u16string>& list, std::u16string line) {
  // The search needs a list already ordered by CompareLines. It finds the first line not less than
  // the new one, so a single comparison there is enough to spot a duplicate.
  auto at = std::lower_bound(list.begin(), list.end(), line,
                             [](const auto& a, const auto& b) { return CompareLines(a, b) < 0; });
  if (at != list.end() && CompareLines(*at, line) == 0) return;
  list.insert(at, std::move(line));
}

// Locale ids of the locales a user may run under, by "language_TERRITORY";
// a language alone gives its primary locale.
struct TLocaleRow {
  const char* name;
  int32_t lcid;
};
constexpr TLocaleRow kLocales[] = {
    {"ar", 1025},    {"ar_SA", 1025}, {"bg", 1026},    {"ca", 1027},    {"zh_TW", 1028},
    {"cs", 1029},    {"da", 1030},    {"de", 1031},    {"de_DE", 1031}, {"el", 1032},
    {"en", 1033},    {"en_US", 1033}, {"es", 3082},    {"es_ES", 3082}, {"fi", 1035},
    {"fr", 1036},    {"fr_FR", 1036}, {"he", 1037},    {"hu", 1038},    {"is", 1039},
    {"it", 1040},    {"it_IT", 1040}, {"ja", 1041},    {"ko", 1042},    {"nl", 1043},
    {"nb", 1044},    {"no", 1044},    {"pl", 1045},    {"pt_BR", 1046}, {"ro", 1048},
    {"ru", 1049},    {"hr", 1050},    {"sk", 1051},    {"sq", 1052},    {"sv", 1053},
    {"th", 1054},    {"tr", 1055},    {"id", 1057},    {"uk", 1058},    {"be", 1059},
    {"sl", 1060},    {"et", 1061},    {"lv", 1062},    {"lt", 1063},    {"fa", 1065},
    {"vi", 1066},    {"hi", 1081},    {"zh", 2052},    {"zh_CN", 2052}, {"de_CH", 2055},
    {"en_GB", 2057}, {"es_MX", 2058}, {"fr_BE", 2060}, {"it_CH", 2064}, {"nl_BE", 2067},
    {"pt", 2070},    {"pt_PT", 2070}, {"sr", 2074},    {"zh_HK", 3076}, {"de_AT", 3079},
    {"en_AU", 3081}, {"fr_CA", 3084}, {"zh_SG", 4100}, {"en_CA", 4105}, {"fr_CH", 4108},
};

// "language_TERRITORY" of the process locale (LC_ALL, LC_MESSAGES, LANG).
std::string LocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string name(value);
    // "de_DE.UTF-8@euro" becomes "de_DE". Cutting before the test below lets "C.UTF-8" count as
    // "C".
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return "en_US";
    return name;
  }
  return "en_US";
}

// Tries the full name first, then the language alone: "de_AT" gives 3079 directly, while "de_LU"
// has no row and falls back to "de", 1031. The comparison is case-sensitive.
int32_t LocaleIdOf(const std::string& name) {
  for (const TLocaleRow& row : kLocales) {
    if (name == row.name) return row.lcid;
  }
  std::string language = name.substr(0, name.find('_'));
  for (const TLocaleRow& row : kLocales) {
    if (language == row.name) return row.lcid;
  }
  return 1033;
}

// The folder of the language files, with a trailing "/".
std::u16string LanguagesFolder() {
  std::u16string path = LanguageFilePath(u"en");
  size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace

// --- THistoryCats -----------------------------------------------------------------

THistoryCats::THistoryCats(int32_t AMaxCount, TBaseInterface& Base)
    : TStringHistoryList(AMaxCount), base(&Base) {}

void THistoryCats::Pack() {
  TCat* saved = nullptr;
  // Without the saved-items category there is nothing to check against, so the entries stay
  // instead of all being dropped.
  if (!base->FindCat(kSavedItemsCatId, saved) || !saved) return;
  std::erase_if(items_, [&](const std::u16string& entry) {
    int32_t id = 0;
    TCat* cat = nullptr;
    if (!ParseCatId(entry, id) || !base->FindCat(id, cat) || !cat) return true;
    return !saved->InParents(*cat);
  });
}

std::unique_ptr<TJSONData> THistoryCats::ToJSON() const {
  auto array = std::make_unique<TJSONData>(jsArray);
  for (const std::u16string& entry : items_) {
    int32_t id = 0;
    if (ParseCatId(entry, id)) array->AddInteger(u"", id);
  }
  return array;
}

void THistoryCats::Update(int32_t NewCatId) {
  // Packing first keeps dead entries from using up places in the limited list. The new id itself
  // is not checked until the next Pack.
  Pack();
  AddItem(IntToStr(NewCatId));
}

void THistoryCats::AppendCatId(int32_t CatId) {
  std::u16string text = IntToStr(CatId);
  // Erasing before appending moves a repeated id to its last place: 3, 5, 3 ends as 5, 3. The
  // maximum is not applied here; the caller has to cut the list.
  std::erase(items_, text);
  items_.push_back(text);
}

// --- TFavCats ---------------------------------------------------------------------

void TFavCats::Update(const TJSONData& jsCats) {
  Clear();
  for (int32_t i = 0; i < jsCats.count(); ++i) {
    JSONDataType type = jsCats.GetType(i);
    // An element that is no number names no category.
    if (type != jsNumber && type != jsString) continue;
    AppendCatId(jsCats.GetInteger(i, 0));
  }
  // Pack must come before the cut, or ids of missing categories could push valid favourites past
  // the maximum.
  Pack();
  DeleteOverhead();
  LastChanged = NowLocal();
}

// --- Helpers ----------------------------------------------------------------------

int32_t DefaultCatId(int32_t CatId) {
  return (CatId == kSorvaneCatId || CatId <= 0) ? kSavedItemsCatId : CatId;
}

bool IsListedCatId(int32_t CatId) {
  if (CatId <= 0) return false;
  return (CatId <= 5 && CatId != 4) || CatId > kLastTopCatId;
}

int32_t UserDefaultLocaleId() {
  return LocaleIdOf(LocaleName());
}

int32_t GetChmLangId() {
  int32_t id = GetAppSetInt(TAppSets::kChmLangId);
  return id != 0 ? id : UserDefaultLocaleId();
}

std::u16string VersionText() {
  std::u16string version = GetFileVersionText(GetModuleFileNameStr(nullptr));
  // Every program of ours carries the compiled-in version, whatever its file is called.
  if (version.empty()) version = std::u16string(kSorvaneFileVersion);
  std::vector<std::u16string> parts;
  size_t pos = 0;
  while (true) {
    size_t dot = version.find(u'.', pos);
    // For the last part dot is npos, and substr limits the oversized length to the rest of the
    // text.
    parts.push_back(version.substr(pos, dot - pos));
    if (dot == std::u16string::npos) break;
    pos = dot + 1;
  }
  if (parts.size() != 4) return version;
  return parts[0] + u"." + parts[1] + u"." + parts[3];
}

std::u16string RemoveAmpersands(std::u16string_view text) {
  std::u16string out;
  for (char16_t ch : text) {
    if (ch != u'&') out.push_back(ch);
  }
  return out;
}

void ListLanguageFiles(const std::u16string& folder, const std::u16string& prefix,
                       std::vector<std::u16string>& list, bool NoAccel) {
  list.clear();
  std::u16string dir = folder;
  if (!dir.empty() && dir.back() != u'/') dir.push_back(u'/');
  // Names in order, so that the accelerators do not depend on the file system.
  std::vector<std::u16string> names;
  TFileIter iter(dir + prefix + u"_*.int");
  for (bool more = iter.IsValid(); more; more = iter.FindNextFile()) {
    if (!iter.IsDirectory()) names.push_back(iter.cFileName());
  }
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return CompareLines(a, b) < 0; });
  std::set<char16_t> taken;
  for (const std::u16string& name : names) {
    std::u16string path = dir + name;
    std::u16string text = DecodeLanguageFile(LoadFileToAnsiStr(path));
    std::u16string language = IniValue(text, u"Intl File 4.0", u"Language");
    if (language.empty() || language == u"&") continue;
    language = RemoveAmpersands(language);
    // A name made only of ampersands, such as "&&", passes the earlier test and is empty by now.
    if (language.empty()) continue;
    // Only the first letter can be an accelerator, and the first file in name order gets it: with
    // "Dansk" read before "Deutsch", the result is "&Dansk" and plain "Deutsch". The "&" takes
    // part in the sorting below, so marked lines come ahead of those starting with a letter.
    if (!NoAccel && taken.insert(AsciiLower(language[0])).second) language = u"&" + language;
    // The path belongs to the compared text, so two files giving the same language name both stay
    // listed.
    AddSorted(list, language + u"=" + path);
  }
  // The fallback line is added without checking that its file exists.
  if (list.empty()) {
    list.push_back(std::u16string(NoAccel ? u"" : u"&") + u"English=" + dir + prefix + u"_en.int");
  }
}

std::u16string PickDefaultLanguage(const std::u16string& folder) {
  int32_t lcid = UserDefaultLocaleId();
  std::u16string code;
  // These two ids use the file code "cn" instead of the locale's "zh". Since LocaleIdOf falls back
  // to the language, "zh" with an unlisted territory also gets 2052 and ends here, while "zh_TW"
  // (1028) keeps "zh".
  if (lcid == 2052 || lcid == 4100) {
    code = u"cn";
  } else {
    std::string name = LocaleName();
    code = Utf8ToWide(name.substr(0, name.find('_')));
  }
  code = AsciiLower(TrimView(code));
  if (code.empty()) return u"en";
  std::vector<std::u16string> list;
  ListLanguageFiles(folder, u"zq", list, true);
  for (const std::u16string& line : list) {
    // NoAccel was passed as true, so the lines are plain "name=path"; the path starts after the
    // first "=".
    std::u16string path = line.substr(line.find(u'=') + 1);
    std::u16string file = path.substr(path.find_last_of(u'/') + 1);
    if (AsciiLower(LangFromFileName(file)) == code) return code;
  }
  return u"en";
}

std::u16string LoadLanguage() {
  std::u16string code = GetAppSetStr(TAppSets::kCurLang);
  // The setting may hold a language file name instead of a code; it is reduced to the code and
  // stored that way before the file check.
  if (code.size() >= 2 && code.compare(0, 2, u"zq") == 0) {
    code = LangFromFileName(code);
    SetAppSetStr(TAppSets::kCurLang, code);
  }
  if (!code.empty()) {
    // An invalid code gives no path: it never becomes part of a file name.
    std::u16string path = LanguageFilePath(code);
    if (!path.empty() && IsExistingFile(path)) return code;
  }
  // Reached when the setting is empty or its file is missing; the stored choice is then
  // overwritten with the default.
  code = PickDefaultLanguage(LanguagesFolder());
  SetAppSetStr(TAppSets::kCurLang, code);
  return code;
}

bool ProgIdRegistered(std::u16string_view ProgId) {
  (void)ProgId;
  return false;
}

}  // namespace sorvane
