/*
 * Keeps registry keys and values in one text file per hive. Reads parse the whole file into a
 * Hive, so nothing is cached and changes by other programs are seen on the next call. Changes go
 * through Modify, which locks, loads, edits and saves the hive in that order; readers take no
 * lock. Names are matched by their folded form, while the spelling first stored is kept. Escape
 * and Unescape, and FormatHive and ParseHive, are pairs: a change to one side of the text form
 * needs the same change on the other.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "platform/code_pages.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

namespace sorvane::platform {
namespace {

// ---- letter case ----

char16_t FoldChar(char16_t c) {
  // Folding goes towards upper case and maps one UTF-16 unit to one unit, so a text keeps its
  // length. In ASCII, a to z lie 0x20 above A to Z.
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // 0xF7 is the division sign and has no upper case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  // Letter pairs here start on an even number, so clearing the lowest bit gives the capital: 0x101
  // becomes 0x100.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return static_cast<char16_t>(c & ~1u);
  // Letter pairs here start on an odd number: 0x13A becomes 0x139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
    return (c & 1u) ? c : static_cast<char16_t>(c - 1);
  // The final sigma folds to the same capital as 0x3C3. It has to be handled before the range
  // below, which would turn it into 0x3A2.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3C9) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  // These capitals lie 0x50 lower: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

std::u16string Fold(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) c = FoldChar(c);
  return folded;
}

// ---- the hive in memory ----

struct Key {
  // The last entry is the key's own name; the root has no entries.
  std::vector<std::u16string> names;       // each level's name, as created
  std::vector<RegistryNamedValue> values;  // in case-insensitive order
};

using KeyPath = std::vector<std::u16string>;  // folded names, root = {}

// A path sorts directly before the paths that extend it, so a key and its whole subtree lie next
// to each other. DeleteKey and ListSubKeys rely on that.
struct Hive {
  std::map<KeyPath, Key> keys;  // parents sort before their sub-keys
};

// Empty parts are dropped, so leading, trailing and doubled backslashes make no difference, and an
// empty text names the root.
std::vector<std::u16string> SplitKey(std::u16string_view key) {
  std::vector<std::u16string> names;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find(u'\\', start);
    if (end == std::u16string_view::npos) end = key.size();
    if (end > start) names.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

KeyPath FoldPath(const std::vector<std::u16string>& names) {
  KeyPath path;
  path.reserve(names.size());
  for (const auto& name : names) path.push_back(Fold(name));
  return path;
}

// The key, with its missing parents created.
Key& CreateKeyIn(Hive& hive, const std::vector<std::u16string>& names) {
  KeyPath path;
  // Pointers to elements of a std::map stay valid when others are inserted, so key can still be
  // read after the next try_emplace.
  Key* key = &hive.keys[path];
  for (size_t i = 0; i < names.size(); ++i) {
    path.push_back(Fold(names[i]));
    auto [it, created] = hive.keys.try_emplace(path);
    if (created) {
      // A new key takes over its parent's stored spelling: creating software\New below an existing
      // Software gives Software\New.
      it->second.names = key->names;
      it->second.names.push_back(names[i]);
    }
    key = &it->second;
  }
  return *key;
}

const Key* FindKey(const Hive& hive, std::u16string_view key) {
  auto path = FoldPath(SplitKey(key));
  auto it = hive.keys.find(path);
  if (it != hive.keys.end()) return &it->second;
  // The root counts as present even when the hive file does not exist and the map is empty.
  static const Key root;
  return path.empty() ? &root : nullptr;
}

std::vector<RegistryNamedValue>::iterator LowerBound(std::vector<RegistryNamedValue>& values,
                                                     std::u16string_view name) {
  // Needs the values to be sorted by CompareRegistryNames. SetValue keeps them so by inserting at
  // the position found here.
  return std::lower_bound(values.begin(), values.end(), name,
                          [](const RegistryNamedValue& entry, std::u16string_view wanted) {
                            return CompareRegistryNames(entry.name, wanted) < 0;
                          });
}

const RegistryNamedValue* FindValue(const Key& key, std::u16string_view name) {
  // The cast lets LowerBound serve readers and writers; nothing is changed through it. The result
  // points into key and is good until its values change.
  auto& values = const_cast<std::vector<RegistryNamedValue>&>(key.values);
  auto it = LowerBound(values, name);
  if (it != values.end() && CompareRegistryNames(it->name, name) == 0) return &*it;
  return nullptr;
}

void SetValue(Key& key, std::u16string_view name, const RegistryValue& value) {
  auto it = LowerBound(key.values, name);
  if (it != key.values.end() && CompareRegistryNames(it->name, name) == 0) {
    it->value = value;  // the stored name keeps its case
    return;
  }
  key.values.insert(it, RegistryNamedValue{std::u16string(name), value});
}

// ---- the text form ----

const char kHexDigits[] = "0123456789abcdef";

// The highest digit comes first, padded with zeros: 10 with 8 digits gives 0000000a.
void AppendHex(std::string& out, unsigned value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 15];
}

// Text as it appears between quotes (or brackets, for a key path).
std::string Escape(std::u16string_view text, bool in_key) {
  // Line breaks have to be escaped because ParseHive works line by line, and quotes and closing
  // brackets because they end a text. The separators of a key path are escaped like other
  // backslashes, so the key A\B is written as [A\\B].
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out += Utf16ToUtf8(text.substr(i, 2));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += "\\u";
      AppendHex(out, c, 4);
    } else if (c == u'\\') {
      out += "\\\\";
    } else if (c == u'"') {
      out += "\\\"";
    } else if (in_key && (c == u'[' || c == u']')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == u'\n') {
      out += "\\n";
    } else if (c == u'\r') {
      out += "\\r";
    } else if (c == u'\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      AppendHex(out, c, 2);
    } else {
      out += Utf16ToUtf8(text.substr(i, 1));
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadHex(std::string_view text, size_t pos, size_t digits, unsigned* value) {
  if (pos + digits > text.size()) return false;
  unsigned result = 0;
  for (size_t i = 0; i < digits; ++i) {
    int digit = HexValue(text[pos + i]);
    if (digit < 0) return false;
    result = result * 16 + static_cast<unsigned>(digit);
  }
  *value = result;
  return true;
}

// Reads an escaped text from line[*pos] up to the closing character (which
// is consumed). False on a malformed text.
bool Unescape(std::string_view line, size_t* pos, char closing, std::u16string* text) {
  std::string run;
  auto flush = [&] {
    *text += Utf8ToUtf16(run);
    run.clear();
  };
  size_t i = *pos;
  while (i < line.size()) {
    char c = line[i];
    // An escaped closing character does not end the text, because the backslash branch below
    // consumes both characters.
    if (c == closing) {
      flush();
      *pos = i + 1;
      return true;
    }
    if (c != '\\') {
      run += c;
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) return false;
    char next = line[i + 1];
    unsigned code = 0;
    switch (next) {
      case 'n':
        run += '\n';
        i += 2;
        break;
      case 'r':
        run += '\r';
        i += 2;
        break;
      case 't':
        run += '\t';
        i += 2;
        break;
      case 'x':
        if (!ReadHex(line, i + 2, 2, &code)) return false;
        flush();
        *text += static_cast<char16_t>(code);
        i += 4;
        break;
      case 'u':
        if (!ReadHex(line, i + 2, 4, &code)) return false;
        flush();
        *text += static_cast<char16_t>(code);
        i += 6;
        break;
      default:
        run += next;  // \\ \" \[ \] and anything else: the character itself
        i += 2;
    }
  }
  // The line ended without the closing character. pos is unchanged, but text may already hold a
  // part.
  return false;
}

bool ParseData(std::string_view data, RegistryValue* value) {
  if (!data.empty() && data[0] == '"') {
    size_t pos = 1;
    value->type = RegistryValueType::kString;
    value->text.clear();
    return Unescape(data, &pos, '"', &value->text) && pos == data.size();
  }
  if (data.substr(0, 6) == "dword:") {
    std::string_view digits = data.substr(6);
    unsigned number = 0;
    // At most eight digits, so the number fits 32 bits: dword:1f is 31.
    if (digits.empty() || digits.size() > 8 || !ReadHex(digits, 0, digits.size(), &number))
      return false;
    value->type = RegistryValueType::kDword;
    value->dword = number;
    return true;
  }
  if (data.substr(0, 4) == "hex:") {
    value->type = RegistryValueType::kBinary;
    value->binary.clear();
    std::string_view bytes = data.substr(4);
    size_t i = 0;
    while (i < bytes.size()) {
      // Separators between bytes are optional, so 0a,ff and 0aff give the same two bytes. hex:
      // alone is an empty binary value.
      if (bytes[i] == ',' || bytes[i] == ' ') {
        ++i;
        continue;
      }
      unsigned byte = 0;
      if (!ReadHex(bytes, i, 2, &byte)) return false;
      value->binary += static_cast<char>(byte);
      i += 2;
    }
    return true;
  }
  return false;
}

// A line that is not understood is skipped; the rest of the hive stays.
void ParseHive(std::string_view text, Hive* hive) {
  // The root exists from the start and takes values that come before the first key line.
  Key* current = &hive->keys[KeyPath{}];
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comment lines are not kept in the Hive, so the next save drops them.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t pos = 1;
      std::u16string path;
      // A key line that comes twice continues the same key, and a repeated value name overwrites
      // the earlier value.
      if (Unescape(line, &pos, ']', &path)) current = &CreateKeyIn(*hive, SplitKey(path));
      continue;
    }
    std::u16string name;
    size_t pos = 0;
    // @ stands for the value with the empty name.
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      pos = 1;
      if (!Unescape(line, &pos, '"', &name)) continue;
    } else {
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') continue;
    RegistryValue value;
    if (ParseData(line.substr(pos + 1), &value)) SetValue(*current, name, value);
  }
}

std::string FormatHive(const Hive& hive) {
  std::string out =
      "; Registry hive. Programs rewrite this file whole; edit it only while none runs.\n";
  for (const auto& [path, key] : hive.keys) {
    // ParseHive creates the root anyway, so it is left out unless it has values; its line is then
    // []. Other keys are written even without values, or they would be gone after a reload.
    if (path.empty() && key.values.empty()) continue;
    std::u16string joined;
    for (size_t i = 0; i < key.names.size(); ++i) {
      if (i) joined += u'\\';
      joined += key.names[i];
    }
    out += "\n[" + Escape(joined, true) + "]\n";
    for (const auto& entry : key.values) {
      out += entry.name.empty() ? "@" : "\"" + Escape(entry.name, false) + "\"";
      out += '=';
      const RegistryValue& value = entry.value;
      switch (value.type) {
        case RegistryValueType::kString:
          out += "\"" + Escape(value.text, false) + "\"";
          break;
        case RegistryValueType::kDword:
          out += "dword:";
          AppendHex(out, value.dword, 8);
          break;
        case RegistryValueType::kBinary:
          out += "hex:";
          for (size_t i = 0; i < value.binary.size(); ++i) {
            if (i) out += ',';
            AppendHex(out, static_cast<unsigned char>(value.binary[i]), 2);
          }
          break;
      }
      out += '\n';
    }
  }
  return out;
}

// ---- the files ----

// Reads the whole file. A missing file is an empty hive; any other failure
// is false, so that a writer never replaces a hive it could not read.
bool LoadHive(const std::string& path, Hive* hive) {
  hive->keys.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string text;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  // Text from a failed read is not parsed, so half a file cannot pass for the whole hive.
  if (ok) ParseHive(text, hive);
  return ok;
}

// Holds the writers' lock of one hive for the life of the object.
class HiveLock {
 public:
  explicit HiveLock(const std::string& path) {
    // flock waits until the current holder is done. Each object opens the file itself, so two
    // threads of one process exclude each other as well. A failure shows in held().
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

int CompareRegistryNames(std::u16string_view a, std::u16string_view b) {
  // Gives the order that comparing the results of Fold would give, without building strings. A
  // name comes before a longer one that starts with it.
  size_t count = std::min(a.size(), b.size());
  for (size_t i = 0; i < count; ++i) {
    char16_t x = FoldChar(a[i]), y = FoldChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

RegistryStore& RegistryStore::Default() {
  static RegistryStore store;
  return store;
}

const char* RegistryStore::HiveFileName(RegistryHive hive) {
  switch (hive) {
    case RegistryHive::kCurrentUser:
      return "HKCU.reg";
    case RegistryHive::kLocalMachine:
      return "HKLM.reg";
    case RegistryHive::kClassesRoot:
      return "HKCR.reg";
  }
  return "HKCU.reg";
}

std::string RegistryStore::Folder() const {
  return folder_.empty() ? RegistryFolder() : folder_;
}

namespace {

bool Load(const RegistryStore& store, RegistryHive hive, Hive* loaded) {
  // Having no folder is a failure, while a hive file that does not exist loads as an empty hive.
  std::string folder = store.Folder();
  if (folder.empty()) return false;
  return LoadHive(folder + "/" + RegistryStore::HiveFileName(hive), loaded);
}

// Read-modify-write of one hive under its lock. change returns false to
// leave the hive as it is (and the call then gives false).
bool Modify(const RegistryStore& store, RegistryHive hive,
            const std::function<bool(Hive&)>& change) {
  std::string folder = store.Folder();
  if (folder.empty() || !CreateFolderPath(folder, 0700)) return false;
  std::string path = folder + "/" + RegistryStore::HiveFileName(hive);
  // The lock is taken before loading; otherwise a write by another program between load and save
  // would be lost. change must not modify the same hive through the store, as that call would wait
  // for the lock held here. The lock is on a file of its own beside the hive, and that file stays
  // behind.
  HiveLock lock(path + ".lock");
  if (!lock.held()) return false;
  Hive loaded;
  if (!LoadHive(path, &loaded) || !change(loaded)) return false;
  return SaveFileSafely(path, FormatHive(loaded), 0600);
}

}  // namespace

bool RegistryStore::KeyExists(RegistryHive hive, std::u16string_view key) const {
  Hive loaded;
  return Load(*this, hive, &loaded) && FindKey(loaded, key) != nullptr;
}

bool RegistryStore::CreateKey(RegistryHive hive, std::u16string_view key) {
  auto names = SplitKey(key);
  return Modify(*this, hive,
                [&](Hive& loaded) {
                  // Modify then gives false, and the KeyExists call below tells a key that was
                  // already there, which counts as success, from a real failure.
                  if (loaded.keys.count(FoldPath(names))) return false;  // nothing to save
                  CreateKeyIn(loaded, names);
                  return true;
                }) ||
         KeyExists(hive, key);
}

bool RegistryStore::HasValue(RegistryHive hive, std::u16string_view key,
                             std::u16string_view name) const {
  RegistryValue value;
  return ReadValue(hive, key, name, &value);
}

bool RegistryStore::ReadValue(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                              RegistryValue* value) const {
  Hive loaded;
  if (!Load(*this, hive, &loaded)) return false;
  const Key* found = FindKey(loaded, key);
  const RegistryNamedValue* entry = found ? FindValue(*found, name) : nullptr;
  if (!entry) return false;
  // value may be null to ask for existence alone. When the entry is not found, it is left
  // untouched.
  if (value) *value = entry->value;
  return true;
}

bool RegistryStore::ReadString(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                               std::u16string* text) const {
  RegistryValue value;
  // A value of another type is treated like a missing one; nothing is converted. ReadDword and
  // ReadBinary work the same way.
  if (!ReadValue(hive, key, name, &value) || value.type != RegistryValueType::kString) return false;
  if (text) *text = std::move(value.text);
  return true;
}

bool RegistryStore::ReadDword(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                              uint32_t* number) const {
  RegistryValue value;
  if (!ReadValue(hive, key, name, &value) || value.type != RegistryValueType::kDword) return false;
  if (number) *number = value.dword;
  return true;
}

bool RegistryStore::ReadBinary(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                               std::string* bytes) const {
  RegistryValue value;
  if (!ReadValue(hive, key, name, &value) || value.type != RegistryValueType::kBinary) return false;
  if (bytes) *bytes = std::move(value.binary);
  return true;
}

bool RegistryStore::WriteValue(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                               const RegistryValue& value) {
  auto names = SplitKey(key);
  return Modify(*this, hive, [&](Hive& loaded) {
    // Creates the key and its missing parents on the way. The file is saved even when the value is
    // the same as before.
    SetValue(CreateKeyIn(loaded, names), name, value);
    return true;
  });
}

bool RegistryStore::WriteValues(RegistryHive hive, const std::vector<RegistryWrite>& writes) {
  // With nothing to write, the lock and the file are not touched.
  if (writes.empty()) return true;
  return Modify(*this, hive, [&](Hive& loaded) {
    for (const RegistryWrite& write : writes) {
      // The writes are applied in order within one load and one save, so a later write to the same
      // name wins and other writers cannot get in between.
      SetValue(CreateKeyIn(loaded, SplitKey(write.key)), write.name, write.value);
    }
    return true;
  });
}

bool RegistryStore::WriteString(RegistryHive hive, std::u16string_view key,
                                std::u16string_view name, std::u16string_view text) {
  RegistryValue value;
  value.type = RegistryValueType::kString;
  value.text = text;
  return WriteValue(hive, key, name, value);
}

bool RegistryStore::WriteDword(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                               uint32_t number) {
  RegistryValue value;
  value.type = RegistryValueType::kDword;
  value.dword = number;
  return WriteValue(hive, key, name, value);
}

bool RegistryStore::WriteBinary(RegistryHive hive, std::u16string_view key,
                                std::u16string_view name, std::string_view bytes) {
  RegistryValue value;
  value.type = RegistryValueType::kBinary;
  value.binary = bytes;
  return WriteValue(hive, key, name, value);
}

bool RegistryStore::DeleteValue(RegistryHive hive, std::u16string_view key,
                                std::u16string_view name) {
  auto path = FoldPath(SplitKey(key));
  return Modify(*this, hive, [&](Hive& loaded) {
    auto it = loaded.keys.find(path);
    // False skips the save, so deleting what is not there reports failure and leaves the file
    // alone.
    if (it == loaded.keys.end()) return false;
    auto& values = it->second.values;
    auto entry = LowerBound(values, name);
    if (entry == values.end() || CompareRegistryNames(entry->name, name) != 0) return false;
    // The key stays, even when this was its last value.
    values.erase(entry);
    return true;
  });
}

bool RegistryStore::DeleteKey(RegistryHive hive, std::u16string_view key) {
  auto path = FoldPath(SplitKey(key));
  if (path.empty()) return false;
  return Modify(*this, hive, [&](Hive& loaded) {
    auto first = loaded.keys.find(path);
    if (first == loaded.keys.end()) return false;
    auto last = first;
    // The size is checked first so that std::equal does not read past the end of a shorter path.
    // For {A} the range covers {A}, {A, B} and {A, B, C} but stops at {AB}, as whole names are
    // compared.
    while (last != loaded.keys.end() && last->first.size() >= path.size() &&
           std::equal(path.begin(), path.end(), last->first.begin()))
      ++last;
    loaded.keys.erase(first, last);
    return true;
  });
}

bool RegistryStore::ListSubKeys(RegistryHive hive, std::u16string_view key,
                                std::vector<std::u16string>* names) const {
  // Cleared first, so that a failed call leaves an empty list.
  names->clear();
  Hive loaded;
  if (!Load(*this, hive, &loaded)) return false;
  auto path = FoldPath(SplitKey(key));
  auto it = loaded.keys.find(path);
  // The map may lack the root when there is no hive file; listing it then succeeds with no names.
  if (it == loaded.keys.end() && !path.empty()) return false;
  // The map sorts by folded names, so direct sub-keys come in order.
  for (it = loaded.keys.upper_bound(path); it != loaded.keys.end(); ++it) {
    const KeyPath& sub = it->first;
    // The first path outside the subtree ends the listing. Deeper levels are passed over: for {A},
    // {A, B} is listed and {A, B, C} is not.
    if (sub.size() <= path.size() || !std::equal(path.begin(), path.end(), sub.begin())) break;
    if (sub.size() == path.size() + 1) names->push_back(it->second.names.back());
  }
  return true;
}

bool RegistryStore::ListValues(RegistryHive hive, std::u16string_view key,
                               std::vector<RegistryNamedValue>* values) const {
  values->clear();
  Hive loaded;
  if (!Load(*this, hive, &loaded)) return false;
  // The copy made below keeps the key's order, so the values come sorted by folded name.
  const Key* found = FindKey(loaded, key);
  if (!found) return false;
  *values = found->values;
  return true;
}

}  // namespace sorvane::platform
