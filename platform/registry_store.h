// The registry store: the Windows registry as one text file per hive
// ("HKCU.reg", "HKLM.reg", "HKCR.reg") in the registry folder, shared safely
// by several processes. Key paths use "\" between key names (a leading or
// trailing "\" is ignored); key and value names compare without letter case
// and keep the case they were created with; the empty value name is the
// key's default value. Every call reads the hive file anew (no cache), and
// every write is a read-modify-write under an flock on "<hive>.reg.lock"
// that replaces the hive safely, so concurrent writers never lose each
// other's values (the last write of one value wins). Safe to call from any
// thread. No call throws.
//
// File form, in the manner of Wine's registry files:
//   [Software\\Varnholt\\Sorvane\\Parameters]
//   "ServerPort"=dword:0000135f
//   "Name"="text with \"quotes\", \\ and \n"
//   "Blob"=hex:01,02,ff
//   @="the default value"
// Text escapes: \\ \" \n \r \t, \xHH for other control characters and
// \uHHHH for an unpaired surrogate, so that every 16-bit text round-trips.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform {

enum class RegistryHive { kCurrentUser, kLocalMachine, kClassesRoot };

enum class RegistryValueType { kString, kDword, kBinary };

// One stored value; only the member of its type is meaningful.
struct RegistryValue {
  RegistryValueType type = RegistryValueType::kString;
  std::u16string text;  // kString
  uint32_t dword = 0;   // kDword
  std::string binary;   // kBinary: raw bytes
};

struct RegistryNamedValue {
  std::u16string name;
  RegistryValue value;
};

// One value of a batch of writes: its key, name and value.
struct RegistryWrite {
  std::u16string key;
  std::u16string name;
  RegistryValue value;
};

class RegistryStore {
 public:
  // A store over RegistryFolder(), resolved anew on every call.
  RegistryStore() = default;
  // A store over the given folder (tests).
  explicit RegistryStore(std::string folder) : folder_(std::move(folder)) {}

  // The process-wide store over RegistryFolder().
  static RegistryStore& Default();

  // The hive's file name: "HKCU.reg", "HKLM.reg" or "HKCR.reg".
  static const char* HiveFileName(RegistryHive hive);

  // True when the key exists (the hive root always exists).
  bool KeyExists(RegistryHive hive, std::u16string_view key) const;

  // Creates the key and its missing parents. True when it exists afterwards.
  bool CreateKey(RegistryHive hive, std::u16string_view key);

  // True when the key has a value of that name, of any type.
  bool HasValue(RegistryHive hive, std::u16string_view key, std::u16string_view name) const;

  // Reads a value of any type into *value. False when missing.
  bool ReadValue(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                 RegistryValue* value) const;

  // Typed reads: false (and the output untouched) when the value is
  // missing or of another type.
  bool ReadString(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                  std::u16string* text) const;
  bool ReadDword(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                 uint32_t* value) const;
  bool ReadBinary(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                  std::string* bytes) const;

  // Writes a value, creating the key and its parents. An existing value of
  // another case keeps its name's case. True when the hive was saved.
  bool WriteValue(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                  const RegistryValue& value);
  bool WriteString(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                   std::u16string_view text);
  bool WriteDword(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                  uint32_t value);
  bool WriteBinary(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                   std::string_view bytes);

  // Writes every value of the batch (in order; keys are created) in one
  // save of the hive: all of them are stored, or none when the hive could
  // not be saved (false then). An empty batch writes nothing and is true.
  bool WriteValues(RegistryHive hive, const std::vector<RegistryWrite>& writes);

  // Deletes one value. True when it existed and the hive was saved.
  bool DeleteValue(RegistryHive hive, std::u16string_view key, std::u16string_view name);

  // Deletes a key with all its sub-keys and values. True when the key
  // existed and the hive was saved. The hive root cannot be deleted.
  bool DeleteKey(RegistryHive hive, std::u16string_view key);

  // The names of the key's direct sub-keys, in case-insensitive order.
  // False (and *names empty) when the key does not exist.
  bool ListSubKeys(RegistryHive hive, std::u16string_view key,
                   std::vector<std::u16string>* names) const;

  // The key's values, in case-insensitive order of their names. False (and
  // *values empty) when the key does not exist.
  bool ListValues(RegistryHive hive, std::u16string_view key,
                  std::vector<RegistryNamedValue>* values) const;

  // The folder this store works in (resolved now for the default store).
  std::string Folder() const;

 private:
  std::string folder_;
};

// Case-insensitive comparison of registry names (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters fold; everything else compares by
// code unit). Negative, zero or positive.
int CompareRegistryNames(std::u16string_view a, std::u16string_view b);

}  // namespace sorvane::platform
