/*
 * Value and key helpers go straight to the default registry store, and the handle versions test
 * the handle before passing its root and path on. A handle is plain data: opening fills its
 * fields, closing resets them, and no store resource is tied to it. Failures come back as defaults
 * or false results.
 */
#include "common/registry.h"

namespace sorvane {

namespace {

platform::RegistryStore& Store() {
  return platform::RegistryStore::Default();
}

}  // namespace

std::u16string RegReadStr(TRegRoot root, std::u16string_view key, std::u16string_view name,
                          std::u16string_view default_value) {
  std::u16string text;
  if (Store().ReadString(root, key, name, &text)) return text;
  return std::u16string(default_value);
}

void RegWriteStr(TRegRoot root, std::u16string_view key, std::u16string_view name,
                 std::u16string_view text) {
  Store().WriteString(root, key, name, text);
}

int32_t RegReadInt(TRegRoot root, std::u16string_view key, std::u16string_view name,
                   int32_t default_value) {
  uint32_t value = 0;
  // The store holds unsigned 32-bit values. The casts here and in RegWriteInt keep the bits, so -1
  // is written as 0xFFFFFFFF and read back as -1.
  if (Store().ReadDword(root, key, name, &value)) return static_cast<int32_t>(value);
  return default_value;
}

void RegWriteInt(TRegRoot root, std::u16string_view key, std::u16string_view name, int32_t value) {
  Store().WriteDword(root, key, name, static_cast<uint32_t>(value));
}

bool RegDeleteValueStr(TRegRoot root, std::u16string_view key, std::u16string_view name) {
  return Store().DeleteValue(root, key, name);
}

bool RegDeleteKeyTree(TRegRoot root, std::u16string_view key) {
  return Store().DeleteKey(root, key);
}

bool RegListSubKeys(TRegRoot root, std::u16string_view key, std::vector<std::u16string>& list) {
  list.clear();
  if (Store().ListSubKeys(root, key, &list)) return true;
  // Cleared again so that names added before a failure cannot reach the caller.
  list.clear();
  return false;
}

bool RegOpenKeyStr(TRegRoot root, std::u16string_view key, bool create, TRegKey& handle,
                   TRegAccess access) {
  // Reset first, so a failed open leaves a closed handle and not the key it named before.
  handle = TRegKey();
  bool exists = create ? Store().CreateKey(root, key) : Store().KeyExists(root, key);
  if (!exists) return false;
  handle.root = root;
  handle.path = std::u16string(key);
  handle.access = access;
  handle.open = true;
  return true;
}

void RegCloseKeyHandle(TRegKey& handle) {
  handle = TRegKey();
}

bool RegHasValue(const TRegKey& handle, std::u16string_view name) {
  // The open test comes first because a closed handle still carries a default root and an empty
  // path, which would otherwise be looked up.
  return handle.IsOpen() && Store().HasValue(handle.root, handle.path, name);
}

std::u16string RegGetStr(const TRegKey& handle, std::u16string_view name,
                         std::u16string_view default_value) {
  if (!handle.IsOpen()) return std::u16string(default_value);
  return RegReadStr(handle.root, handle.path, name, default_value);
}

void RegPutStr(const TRegKey& handle, std::u16string_view name, std::u16string_view text) {
  if (handle.CanWrite()) RegWriteStr(handle.root, handle.path, name, text);
}

int32_t RegGetInt(const TRegKey& handle, std::u16string_view name, int32_t default_value) {
  if (!handle.IsOpen()) return default_value;
  return RegReadInt(handle.root, handle.path, name, default_value);
}

void RegPutInt(const TRegKey& handle, std::u16string_view name, int32_t value) {
  if (handle.CanWrite()) RegWriteInt(handle.root, handle.path, name, value);
}

}  // namespace sorvane
