/*
 * Answers the integrity and protected-mode questions with fixed values, and keeps two kinds of
 * registry entries: one machine-wide helper-object key and a set of per-user context-menu entries.
 * RegisterIEMenuExt first runs RemoveIEMenuExtEntries, which recognises entries by their page
 * address and not by their name, so entries written under another language's names are replaced
 * too.
 */
#include "common/integrity_level.h"

#include <algorithm>
#include <vector>

#include "common/interface_language.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "platform/registry_store.h"

namespace sorvane {

namespace {

using platform::RegistryHive;
using platform::RegistryStore;

// One context-menu entry: its interface string, page and contexts mask.
struct TMenuExtEntry {
  int32_t StringId;
  const char16_t* Page;
  uint32_t Contexts;
};

constexpr TMenuExtEntry kMenuExtEntries[] = {
    {iCMSaveItem, u"/savepage.htm", 243},
    {iCMSaveImage, u"/saveimg.htm", 2},
    {iCMSaveSel, u"/savesel.htm", 16},
    {iCMSaveFrame, u"/saveframe.htm", 243},
};

// An entry of this system: its page address names our library.
bool IsOurMenuEntry(std::u16string_view address) {
  std::u16string lower = AsciiLower(address);
  return lower.rfind(u"res://", 0) == 0 &&
         lower.find(AsciiLower(kBrowserLibraryName)) != std::u16string::npos;
}

}  // namespace

void* GetIEFrameModule() {
  return nullptr;
}

void* GetAdvapiModule() {
  return nullptr;
}

bool IsProtectedModeProcess() {
  return false;
}

int32_t GetIntegrityLevel() {
  return kIntegrityUnknown;
}

bool GetLowIntegritySD(void** descriptor) {
  if (descriptor != nullptr) *descriptor = nullptr;
  return false;
}

// A key that already exists is left untouched, whatever values it holds; the value is written just
// after this call has created the key.
void CheckBHORegistration() {
  RegistryStore& store = RegistryStore::Default();
  std::u16string key = std::u16string(kBHOKeyPath) + kBHOClassId;
  if (store.KeyExists(RegistryHive::kLocalMachine, key)) return;
  if (!store.CreateKey(RegistryHive::kLocalMachine, key)) return;
  store.WriteDword(RegistryHive::kLocalMachine, key, u"NoExplorer", 1);
}

void RemoveIEMenuExtEntries() {
  RegistryStore& store = RegistryStore::Default();
  std::u16string root(kMenuExtKeyPath);
  std::vector<std::u16string> names;
  // The names are collected before the loop, so deleting keys does not disturb the listing.
  if (!store.ListSubKeys(RegistryHive::kCurrentUser, root, &names)) return;
  for (const std::u16string& name : names) {
    std::u16string key = root + u"\\" + name;
    std::u16string address;
    if (store.ReadString(RegistryHive::kCurrentUser, key, u"", &address) &&
        IsOurMenuEntry(address)) {
      store.DeleteKey(RegistryHive::kCurrentUser, key);
    }
  }
}

void RegisterIEMenuExt() {
  RegistryStore& store = RegistryStore::Default();
  std::u16string root(kMenuExtKeyPath);
  RemoveIEMenuExtEntries();
  std::u16string library = u"res://" + SystemInfo().ModuleFolder + kBrowserLibraryName;
  for (const TMenuExtEntry& entry : kMenuExtEntries) {
    std::u16string name = InterfaceString(entry.StringId);
    // An empty translation would give the root key with a trailing backslash, so the built-in
    // English text steps in.
    if (name.empty()) name = EnglishString(entry.StringId);
    // A name with "\" would make a key path of several keys.
    if (name.find(u'\\') != std::u16string::npos) continue;
    std::u16string key = root + u"\\" + name;
    if (!store.CreateKey(RegistryHive::kCurrentUser, key)) continue;
    store.WriteString(RegistryHive::kCurrentUser, key, u"", library + entry.Page);
    store.WriteDword(RegistryHive::kCurrentUser, key, u"contexts", entry.Contexts);
  }
}

}  // namespace sorvane
