// Integrity level and browser protected mode (neither exists here: level 0,
// never protected), and the two browser registrations the server keeps up to
// date in the registry: the helper object's key and the context-menu entries.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane {

// Integrity levels: 0 not known, 1 untrusted, 2 low, 3 medium, 4 high, 5 system.
constexpr int32_t kIntegrityUnknown = 0;

// The browser frame library; never present here (nullptr).
void* GetIEFrameModule();
// The security library; never present here (nullptr).
void* GetAdvapiModule();
// False: no browser process runs in protected mode here.
bool IsProtectedModeProcess();
// 0: processes here carry no integrity label.
int32_t GetIntegrityLevel();
// The pipe's low-integrity security descriptor. False: the pipe is guarded by
// its folder's mode and the peer's user id instead.
bool GetLowIntegritySD(void** descriptor);

// The helper object's class id and its key under HKLM.
constexpr char16_t kBHOClassId[] = u"{7C21E49E-D9AF-4FC8-90AF-A965509590F6}";
constexpr char16_t kBHOKeyPath[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\explorer\\Browser Helper Objects\\";
// The browser's context-menu key under HKCU.
constexpr char16_t kMenuExtKeyPath[] = u"Software\\Microsoft\\Internet Explorer\\MenuExt";
// The library whose pages the context-menu entries name.
constexpr char16_t kBrowserLibraryName[] = u"libsorvane.so";

// Creates the helper object's key with "NoExplorer" = 1 when it is missing.
void CheckBHORegistration();
// Deletes this system's context-menu entries (their page is a res://
// address into the library, case aside); entries of others stay.
void RemoveIEMenuExtEntries();
// Replaces this system's context-menu entries by four under the current
// language's names (interface strings 212 to 215).
void RegisterIEMenuExt();

}  // namespace sorvane
