/*
 * Reads and writes the files and settings behind the browser-side scripts, the no-auto-save list
 * and the interface texts, and hands them over as JSON. Script requests start from two
 * comma-separated settings, one with the known ids and one with the enabled ids, and turn each id
 * into a file through a single lookup that prefers the user's folder. Storing the choices writes
 * the same settings and per-script registry values that later listings read. Language texts are
 * built in layers, each later layer replacing rows of the earlier ones. No state is kept here
 * between calls.
 */
#include "server/tasks/scripts_and_icons.h"

#include <algorithm>
#include <map>
#include <utility>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/registry.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "platform/safe_file.h"
#include "server/base/recent_cats.h"

namespace sorvane {

namespace {

// Ends with a backslash because ScriptKey appends the id directly.
constexpr std::u16string_view kScriptsKey = u"Software\\Varnholt\\Sorvane\\Scripts\\";
// The kinds are single bits so that one script can have several; the sum is what the Types value
// and the JSON "type" field carry.
constexpr int32_t kTypePreSave = 1;
constexpr int32_t kTypeLoad = 2;
constexpr int32_t kTypeButton = 4;

// Cuts the path of the English language file just before its last "langs/", so "/p/langs/x" gives
// "/p/". The slash stays, which lets callers append a folder name directly.
std::u16string ProgramFolderOfLanguages() {
  const std::u16string path = LanguageFilePath(u"en");
  const size_t at = path.rfind(u"langs/");
  return at == std::u16string::npos ? std::u16string() : path.substr(0, at);
}

std::u16string Trim(std::u16string_view text) {
  size_t b = 0;
  size_t e = text.size();
  // The range is half open; text made only of blanks moves b up to e and gives an empty string.
  while (b < e && (text[b] == u' ' || text[b] == u'\t' || text[b] == u'\r' || text[b] == u'\n'))
    ++b;
  while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t' || text[e - 1] == u'\r' ||
                   text[e - 1] == u'\n'))
    --e;
  return std::u16string(text.substr(b, e - b));
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  // The <= lets the text after the last line feed become a line too; start then passes the size
  // and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // Text that ends with a line feed yields one empty line too many, so "a\r\nb\r\n" gives "a" and
  // "b". Only one is dropped: blank lines before it stay.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A comma list with duplicates dropped, in first order.
std::vector<std::u16string> CommaList(std::u16string_view text) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u',', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string id = Trim(text.substr(start, end - start));
    // Blank items are skipped and the first of equal ids keeps its place, so "b, a,,b" gives "b"
    // and "a". The comparison is case-sensitive.
    if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    start = end + 1;
  }
  return out;
}

bool Contains(const std::vector<std::u16string>& list, std::u16string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Accepts only names that stay inside the folder they are appended to. The backslash is refused as
// well because the id also becomes the last part of a registry key, where it would start a subkey.
bool IsPlainFileName(std::u16string_view id) {
  if (id.empty() || id == u"." || id == u"..") return false;
  for (char16_t c : id) {
    if (c == u'/' || c == u'\\' || c == 0) return false;
  }
  return true;
}

// The folders scripts are read from, the user's first.
std::vector<std::u16string> ScriptFolders() {
  std::vector<std::u16string> folders;
  if (std::u16string user = UserScriptsFolder(); !user.empty()) folders.push_back(std::move(user));
  folders.push_back(ScriptsFolder());
  return folders;
}

// The file of a script id; empty when there is none.
std::u16string ScriptPath(std::u16string_view id) {
  if (!IsPlainFileName(id)) return {};
  // The first hit wins, so a user's script hides the program's script of the same name.
  for (const std::u16string& folder : ScriptFolders())
    if (const std::u16string path = folder + std::u16string(id); IsExistingFile(path)) return path;
  return {};
}

// A missing script and an empty one both come back as an empty string, and the callers skip both.
std::string ReadScript(std::u16string_view id) {
  const std::u16string path = ScriptPath(id);
  return path.empty() ? std::string() : LoadFileToAnsiStr(path);
}

std::u16string ScriptKey(std::u16string_view id) {
  return std::u16string(kScriptsKey) + std::u16string(id);
}

// Adds the options-page entry of one script when its header declares kinds.
void DescribeScript(TJSONData& array, const std::u16string& id,
                    const std::vector<std::u16string>& enabled) {
  const std::string bytes = ReadScript(id);
  if (bytes.empty()) return;
  const std::vector<std::u16string> lines = SplitLines(Utf8ToWide(bytes));
  // The marker must stand in the first line; a file without it is left out of the options page.
  if (lines.empty() || lines[0].find(u"QDZQPlugin") == std::u16string::npos) return;
  std::u16string typeText, name, author, button;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::u16string line = Trim(lines[i]);
    // The header ends at the first line that is not a // comment, a blank line included, so
    // declarations further down are not seen.
    if (line.rfind(u"//", 0) != 0) break;
    line = Trim(std::u16string_view(line).substr(2));
    const size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    // The key is not trimmed after the split: "// Type=Load" matches, while "// Type =Load" gives
    // "Type " and does not. When a key is repeated, the last value counts.
    const std::u16string key = line.substr(0, eq);
    const std::u16string value = line.substr(eq + 1);
    if (key == u"Type") typeText = value;
    if (key == u"Name") name = value;
    if (key == u"Author") author = value;
    if (key == u"Button") button = value;
  }
  int32_t kinds = 0;
  // Kinds are found as case-sensitive substrings, so their order and separators don't matter:
  // "PreSave,Button" gives 1 | 4 = 5.
  if (typeText.find(u"PreSave") != std::u16string::npos) kinds |= kTypePreSave;
  if (typeText.find(u"Load") != std::u16string::npos) kinds |= kTypeLoad;
  if (typeText.find(u"Button") != std::u16string::npos) kinds |= kTypeButton;
  if (kinds == 0) return;
  TJSONData* entry = array.NewObject(u"");
  entry->AddWideStr(u"id", id);
  entry->AddBoolean(u"checked", Contains(enabled, id));
  entry->AddInteger(u"type", kinds);
  entry->AddWideStr(u"name", name);
  entry->AddWideStr(u"author", author);
  if (kinds & kTypeButton) entry->AddWideStr(u"buttonCaption", button);
}

std::u16string JoinComma(const std::vector<std::u16string>& ids) {
  std::u16string out;
  for (const std::u16string& id : ids) {
    if (!out.empty()) out += u',';
    out += id;
  }
  return out;
}

using TSections = std::map<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>>;

void PutText(TSections& sections, const std::u16string& section, const std::u16string& key,
             const std::u16string& text) {
  auto& rows = sections[section];
  for (auto& row : rows) {
    if (row.first == key) {
      // Replacing in place keeps the row's position, so a later layer changes the text but not the
      // order.
      row.second = text;
      return;
    }
  }
  rows.emplace_back(key, text);
}

// Lays one language file over the sections; a missing file changes nothing.
void LayLanguageFile(TSections& sections, const std::u16string& path) {
  if (path.empty() || !IsExistingFile(path)) return;
  const std::u16string text = DecodeLanguageFile(LoadFileToAnsiStr(path));
  std::u16string section;
  // Lines before the first section header are ignored.
  bool skip = true;
  for (const std::u16string& raw : SplitLines(text)) {
    const std::u16string line = Trim(raw);
    if (line.rfind(u"[", 0) == 0) {
      section = GetBracketText(line);
      skip = section.rfind(u"Intl File", 0) == 0;
      continue;
    }
    if (skip || section.empty()) continue;
    const size_t eq = line.find(u'=');
    if (eq == std::u16string::npos || eq == 0) continue;
    const std::u16string key = line.substr(0, eq);
    const std::u16string value = line.substr(eq + 1);
    if (section != u"Strings") {
      PutText(sections, section, key, value);
      continue;
    }
    // At most three digits keeps the number below 1000, so the sum below can't overflow. An empty
    // key can't get here, since a line starting with "=" was dropped above.
    if (key.size() > 3 ||
        !std::all_of(key.begin(), key.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
      continue;
    }
    int32_t n = 0;
    for (char16_t c : key) n = n * 10 + (c - u'0');
    // Keeps the number within the range that WriteLangStrings walks. A key of "042" becomes 0, 4,
    // then 42.
    if (n > iBookmarkHint) continue;
    const std::u16string_view name = InterfaceStringName(n);
    // Stored under the name, not the number, so that it replaces the built-in English row of the
    // same string.
    if (!name.empty()) PutText(sections, u"Strings", std::u16string(name), value);
  }
}

}  // namespace

std::u16string ScriptsFolder() {
  return ProgramFolderOfLanguages() + u"Plugins/";
}

std::u16string UserScriptsFolder() {
  const std::u16string common = GetCommonDataFolder();
  if (common.empty()) return {};
  return common + (common.back() == u'/' ? u"" : u"/") + u"Plugins/";
}

bool IsValidScriptId(std::u16string_view id) {
  return !ScriptPath(id).empty();
}

std::unique_ptr<TJSONData> EnabledScripts() {
  auto array = std::make_unique<TJSONData>(jsArray);
  for (const std::u16string& id : CommaList(GetAppSetStr(TAppSets::kScripts))) {
    const std::string code = ReadScript(id);
    // An enabled id whose file has since gone is passed over; the setting itself is left as it is.
    if (code.empty()) continue;
    TRegKey key;
    if (!RegOpenKeyStr(HKEY_CURRENT_USER, ScriptKey(id), false, key)) continue;
    const int32_t types = RegGetInt(key, u"Types", 0);
    std::u16string caption;
    if (types & kTypeButton) caption = RegGetStr(key, u"BtnData", u"");
    // Closed before the checks below, so that no skipped script leaves its key open.
    RegCloseKeyHandle(key);
    // A button script needs a caption: with types 5 and no caption the whole entry is left out,
    // its pre-save part too.
    if ((types & kTypeButton) && caption.empty()) continue;
    if (types == 0) continue;
    TJSONData* entry = array->NewObject(u"");
    entry->AddWideStr(u"id", id);
    entry->AddInteger(u"type", types);
    if (types & kTypeButton) entry->AddWideStr(u"buttonCaption", caption);
    entry->AddStr(u"script", code);
  }
  return array;
}

std::unique_ptr<TJSONData> AllScripts() {
  auto array = std::make_unique<TJSONData>(jsArray);
  const std::vector<std::u16string> enabled = CommaList(GetAppSetStr(TAppSets::kScripts));
  const std::vector<std::u16string> known = CommaList(GetAppSetStr(TAppSets::kScriptFiles));
  // Known scripts come first, in their stored order; files not yet known follow, sorted by name.
  for (const std::u16string& id : known) DescribeScript(*array, id, enabled);
  std::vector<std::u16string> files;
  for (const std::u16string& folder : ScriptFolders()) {
    TFileIter iter(folder + u"*");
    for (bool more = iter.IsValid(); more; more = iter.FindNextFile()) {
      const std::u16string name = iter.cFileName();
      if (iter.IsDirectory() || name == u"." || name == u"..") continue;
      // A name present in both folders is listed once, and DescribeScript then reads the user's
      // file.
      if (!Contains(known, name) && !Contains(files, name)) files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  for (const std::u16string& id : files) DescribeScript(*array, id, enabled);
  return array;
}

bool StoreScripts(const TJSONData& scripts, bool& changed) {
  changed = false;
  std::vector<std::u16string> all;
  std::vector<std::u16string> enabled;
  // Everything goes in one write: the choices are stored whole or not at all.
  std::vector<platform::RegistryWrite> writes;
  auto add = [&](std::u16string key, std::u16string name, platform::RegistryValue value) {
    writes.push_back({std::move(key), std::move(name), std::move(value)});
  };
  for (int32_t i = 0; i < scripts.count(); ++i) {
    const TJSONData* entry = scripts.GetObject(i);
    if (entry == nullptr) continue;
    const std::u16string id = entry->GetWideStr(u"id");
    // Ids become file names and registry keys: only scripts that exist.
    if (!IsValidScriptId(id) || Contains(all, id)) continue;
    // Unchecked scripts are remembered here as well, so their place in the list survives. Nothing
    // is written under their own keys, so earlier values stay.
    all.push_back(id);
    if (!entry->GetBoolean(u"checked")) continue;
    enabled.push_back(id);
    const int32_t type = entry->GetInteger(u"type");
    platform::RegistryValue types;
    types.type = platform::RegistryValueType::kDword;
    types.dword = static_cast<uint32_t>(type);
    add(ScriptKey(id), u"Types", types);
    if (type & kTypeButton) {
      const std::u16string caption = entry->GetWideStr(u"buttonCaption");
      // An empty caption is not written, so a BtnData value stored before remains.
      if (!caption.empty()) {
        platform::RegistryValue text;
        text.text = caption;
        add(ScriptKey(id), u"BtnData", text);
      }
    }
  }
  const std::u16string allText = JoinComma(all);
  const std::u16string enabledText = JoinComma(enabled);
  // Queues a setting only when its text differs from the stored one, and tells whether it did.
  // Order counts: "a,b" against "b,a" is a change.
  const auto setting = [&](TAppSets which, const std::u16string& value) {
    if (value == GetAppSetStr(which)) return false;
    const TAppSet& row = AppSetRow(which);
    platform::RegistryValue text;
    text.text = value;
    add(AppSetKeyPath(row.root), std::u16string(row.name), text);
    return true;
  };
  setting(TAppSets::kScriptFiles, allText);
  const bool enabledChanged = setting(TAppSets::kScripts, enabledText);
  if (!platform::RegistryStore::Default().WriteValues(HKEY_CURRENT_USER, writes)) return false;
  // Set only after the write succeeded, so a failed store reports no change.
  changed = enabledChanged;
  return true;
}

std::vector<std::u16string> ReadASBlackList() {
  const std::string bytes = LoadFileToAnsiStr(GetCommonDataFolder() + u"asblack.txt");
  if (bytes.empty()) return {};
  // SplitLines takes off the CR LF that WriteASBlackList puts after each mask.
  return SplitLines(Utf8ToWide(bytes));
}

bool WriteASBlackList(const std::vector<std::u16string>& masks) {
  std::string text;
  for (const std::u16string& mask : masks) {
    text += WideToUtf8(mask);
    text += "\r\n";
  }
  const std::u16string folder = GetCommonDataFolder();
  ForceFolders(folder);
  return platform::SaveFileSafely(WideToUtf8(folder + u"asblack.txt"), text);
}

void WriteLangStrings(TJSONData& out) {
  TSections sections;
  // The first layer is the built-in English text, so each named string has a value even without
  // language files.
  for (int32_t id = 0; id <= iBookmarkHint; ++id) {
    const std::u16string_view name = InterfaceStringName(id);
    if (!name.empty()) PutText(sections, u"Strings", std::u16string(name), EnglishString(id));
  }
  const std::u16string language = LoadLanguage();
  // The English file fills what the chosen language lacks. For English itself the next call lays
  // the same file, so it is skipped here.
  if (language != u"en") LayLanguageFile(sections, LanguageFilePath(u"en"));
  LayLanguageFile(sections, LanguageFilePath(language));
  auto langs = std::make_unique<TJSONData>();
  for (const auto& [section, rows] : sections) {
    TJSONData* node = langs->NewObject(section);
    for (const auto& [key, text] : rows) node->AddWideStr(key, RemoveAmpersands(text));
  }
  out.AddObject(u"langs", std::move(langs));
  out.AddWideStr(u"language", language);
}

void WriteLanguagesList(TJSONData& out) {
  std::vector<std::u16string> list;
  ListLanguageFiles(ProgramFolderOfLanguages() + u"langs/", u"zq", list, true);
  auto array = std::make_unique<TJSONData>(jsArray);
  for (const std::u16string& line : list) {
    const size_t eq = line.find(u'=');
    // Each line is a name, "=" and a path. Without "=" the search gives npos, and npos + 1 wraps
    // to 0, so the whole line serves as both; the slash search below relies on the same wrap.
    const std::u16string path = line.substr(eq + 1);
    const std::u16string file = path.substr(path.find_last_of(u'/') + 1);
    TJSONData* entry = array->NewObject(u"");
    entry->AddWideStr(u"name", line.substr(0, eq));
    entry->AddWideStr(u"lang", AsciiLower(LangFromFileName(file)));
  }
  out.AddArray(u"languages", std::move(array));
}

}  // namespace sorvane
