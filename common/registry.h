// Thin registry helpers over the registry store: read and write one value by
// root, key path and name, delete values and key trees, list sub-keys, and
// the same on an open key. Readers give their default on any failure, writers
// do nothing when they cannot write, Boolean helpers give false; none throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace sorvane {

// A registry root key (a hive of the store).
using TRegRoot = platform::RegistryHive;
inline constexpr TRegRoot HKEY_CURRENT_USER = platform::RegistryHive::kCurrentUser;
inline constexpr TRegRoot HKEY_LOCAL_MACHINE = platform::RegistryHive::kLocalMachine;
inline constexpr TRegRoot HKEY_CLASSES_ROOT = platform::RegistryHive::kClassesRoot;

// The access an open key was asked for. Reading is always allowed; writing
// through a key opened for reading only does nothing.
enum class TRegAccess : uint8_t { kRead, kWrite, kAllAccess };

// An open key: the root and path it names and the access it was opened with.
// Every access goes to the store at once (no cached values).
struct TRegKey {
  TRegRoot root = HKEY_CURRENT_USER;
  std::u16string path;
  TRegAccess access = TRegAccess::kRead;
  bool open = false;

  bool IsOpen() const { return open; }
  bool CanWrite() const { return open && access != TRegAccess::kRead; }
};

// Text of a REG_SZ value (REG_EXPAND_SZ is not stored here); else the default.
std::u16string RegReadStr(TRegRoot root, std::u16string_view key, std::u16string_view name,
                          std::u16string_view default_value);
// Creates the key when needed and writes a text value.
void RegWriteStr(TRegRoot root, std::u16string_view key, std::u16string_view name,
                 std::u16string_view text);
// A REG_DWORD value as a signed 32-bit integer; else the default.
int32_t RegReadInt(TRegRoot root, std::u16string_view key, std::u16string_view name,
                   int32_t default_value);
void RegWriteInt(TRegRoot root, std::u16string_view key, std::u16string_view name, int32_t value);
// True when the key existed and held the value, now deleted.
bool RegDeleteValueStr(TRegRoot root, std::u16string_view key, std::u16string_view name);
// Deletes a key with all its sub-keys; true when the key is gone (false for
// a key that was missing).
bool RegDeleteKeyTree(TRegRoot root, std::u16string_view key);
// Replaces list with the names of the key's sub-keys (case-insensitive
// order); false, with the list empty, when the key does not exist.
bool RegListSubKeys(TRegRoot root, std::u16string_view key, std::vector<std::u16string>& list);

// Opens the key (creates it and its parents when create is set); true on
// success, with handle naming the key.
bool RegOpenKeyStr(TRegRoot root, std::u16string_view key, bool create, TRegKey& handle,
                   TRegAccess access = TRegAccess::kRead);
void RegCloseKeyHandle(TRegKey& handle);

// The same helpers on an open key.
bool RegHasValue(const TRegKey& handle, std::u16string_view name);
std::u16string RegGetStr(const TRegKey& handle, std::u16string_view name,
                         std::u16string_view default_value);
void RegPutStr(const TRegKey& handle, std::u16string_view name, std::u16string_view text);
int32_t RegGetInt(const TRegKey& handle, std::u16string_view name, int32_t default_value);
void RegPutInt(const TRegKey& handle, std::u16string_view name, int32_t value);

}  // namespace sorvane
