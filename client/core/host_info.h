// The library's process-wide start-up state: who the host program is, where
// the library lives, and which features the host gets. Written once while
// the library loads, read everywhere afterwards without locking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::client {

// The host flags, decided from the host program's name.
struct THostFlags {
  bool IsIEHost = false;            // zqweb, the host browser
  bool IsMainProgramHost = false;   // sorvane, the stand-alone main window
  bool IsLoaderHost = false;        // zqls
  bool IsEditorHost = false;        // zqed
  bool IsOtherBrowserHost = false;  // ybrowser
  bool IsKnownHost = false;         // any of the five
};

struct THostInfo {
  std::string HostExeName;  // lower-case file name of the host program
  std::string HostExePath;  // its full path
  std::u16string HostExeVersion;
  std::string LibraryPath;      // full path of this library
  std::string LibraryName;      // its lower-case file name
  std::string LibraryFolder;    // its folder, with a trailing "/"
  std::u16string ProductTitle;  // "Varnholt Sorvane: " + the library's version
  std::u16string SystemLine;
  bool LoadedAsLibrary = false;
  THostFlags flags;
  bool IsIE7OrLater = false;
  bool IsIE9OrLater = false;
  bool IsAppContainer = false;
  bool HasScriptControl = false;
  // The registered window messages.
  uint32_t ChangesPendingMessage = 0;
  uint32_t ServerClosedMessage = 0;
  uint32_t CloseAllMessage = 0;
  uint32_t DeferredStartMessage = 0;
};

// The state of this process (empty before the library's start-up ran).
const THostInfo& Host();
THostInfo& MutableHost();

// Compares the (lower-case) name with the host programs, first match wins:
// "zqweb", "sorvane", "zqed", "zqls", "ybrowser". zqserv gets nothing.
THostFlags DetectHostFlags(std::string_view exe_name);

// The two browser-version switches from the text of the "Version" value:
// its first character as a number when the text has at least 3 characters.
void IEVersionFlags(std::u16string_view version, bool& ie7_or_later, bool& ie9_or_later);

// The host program's path and lower-case name: the running executable,
// unless argument 0 names another file (then argument 0 gives both).
void FindHostProgram(std::string& path, std::string& name);

// Fills the process identity (step one of the start-up): host program,
// library path, product title, system line.
void InitProcessIdentity();

}  // namespace sorvane::client
