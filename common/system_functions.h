// What the running module and its host process are, the process-wide
// multi-read lock with the current language and help file it guards, shell
// start of documents and programs, and the window helpers (no-ops here:
// the programs show no windows of their own).
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace sorvane {

// A window is a 32-bit id (see docs/linux-platform.md); 0 is none.
using TWindowHandle = uint32_t;
// A monitor of the screen; 0 is none.
using TMonitorHandle = uintptr_t;

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

// Windows versions by their stored numbers; on this system always wvUnknown
// (a system newer than any of the list).
enum TWindowsVersion : int32_t {
  wvUnknown = 0,
  wvWin95 = 1,
  wvWin95OSR2 = 2,
  wvWin98 = 3,
  wvWin98SE = 4,
  wvWinME = 5,
  wvWinNT31 = 6,
  wvWinNT35 = 7,
  wvWinNT351 = 8,
  wvWinNT4 = 9,
  wvWin2000 = 10,
  wvWinXP = 11,
  wvWin2003 = 12,
  wvWinXP64 = 13,
  wvWin2003R2 = 14,
  wvWinVista = 15,
  wvWinServer2008 = 16,
};

enum TWindowsProductType : int32_t {
  ptUnknown = 0,
  ptNTWorkstation = 1,
  ptNTServer = 2,
  ptNTAdvancedServer = 3,
  ptNTHomeEdition = 4,
  ptNTProfessional = 5,
  ptNTDatacenterServer = 6,
  ptNTEnterprise = 7,
  ptNTWebEdition = 8,
};

// Process-wide values, filled once by the first call of SystemInfo() and
// read-only afterwards. Folders end in "/".
struct TSystemInfo {
  std::u16string ModulePath;    // the program, or the library holding this code
  std::u16string ModuleName;    // its file name, lower case
  std::u16string ModuleFolder;  // the program folder of langs/, Docs/, html/
  std::u16string Banner;        // "Varnholt Sorvane: " + the file version
  std::u16string HostName;      // file name of the process's program, lower case
  std::u16string HostPath;
  std::u16string HostVersion;
  std::u16string SystemDescription;  // "System : ..." from uname
  bool IsLibrary = false;
  bool IsNT = true;
  bool IEHost = false;
  bool IEAbove7 = false;
  TWindowsVersion WindowsVersion = wvUnknown;
  uint32_t KernelVersion = 0;
};

// The values above; the first call fills them (later calls do nothing more).
const TSystemInfo& SystemInfo();

// The process-wide multi-read lock: guards the interface-string table while a
// language loads, the help-file path, the current language, the list of
// compiled-help languages, the published base status and base id, and the
// browser side's auto-save black list.
std::shared_mutex& GlobalMultiReadLock();

// Re-reads the version values (is NT, kernel version, Windows version).
void InitSystemInfo();
TWindowsVersion GetWindowsVersion();
std::u16string GetWindowsVersionName(TWindowsVersion version);
TWindowsProductType GetWindowsProductType();
std::u16string GetWindowsProductTypeName(TWindowsProductType type);

// Stand-in for the native system information: processor count and page size.
struct TNativeSystemInfo {
  uint32_t NumberOfProcessors = 0;
  uint32_t PageSize = 0;
};
// True when the native values were read (always here).
bool GetNativeSystemInfoSafe(TNativeSystemInfo& info);

// The 52-byte fixed version record of a file's version resource. Files here
// carry no version resource: always false.
struct TFixedFileInfo {
  uint32_t Signature = 0;
  uint32_t StrucVersion = 0;
  uint32_t FileVersionMS = 0;
  uint32_t FileVersionLS = 0;
  uint32_t ProductVersionMS = 0;
  uint32_t ProductVersionLS = 0;
  uint32_t FileFlagsMask = 0;
  uint32_t FileFlags = 0;
  uint32_t FileOS = 0;
  uint32_t FileType = 0;
  uint32_t FileSubtype = 0;
  uint32_t FileDateMS = 0;
  uint32_t FileDateLS = 0;
};
bool GetFixedFileInfo(std::u16string_view path, TFixedFileInfo& info);

// True: this system counts as newer than Windows 6.0 wherever that matters
// (interface fonts, folders).
bool IsVistaOrLater();

// Banner, blank, module name; inside a library also " loaded 0x<address> in
// <host> <host version>".
std::u16string GetModuleBanner();

// True when the host name is one of the browser's programs.
bool DetectIEHost(std::u16string_view host_name);

// Current interface language code and help file, under the multi-read lock.
std::u16string GetCurrentLanguage();
void SetCurrentLanguage(std::u16string_view code);
std::u16string GetHelpFilePath();
void SetHelpFilePath(std::u16string_view path);

// The visible window of the calling thread; 0 (the programs show none).
TWindowHandle GetThreadMainWindow();

// From pos (0-based) skips what is not an ASCII letter or digit and returns
// the run of letters and digits that follows; pos moves past it. Empty when
// none is left.
std::u16string NextAlnumWord(std::u16string_view text, size_t& pos);

// Show commands of ShellExec (accepted, not used: no windows here).
constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;

// Opens a document, folder or address (verb "open" or empty) with xdg-open,
// mail ("mailto:" addresses) with xdg-email, or starts a program with the
// parameters split by the Windows command-line rules; never through a shell.
// Returns a result code above 32 on success, as the shell call does: 2 file
// not found, 31 no program for the document, 8 when the start failed.
int32_t ShellExec(TWindowHandle window, std::u16string_view verb, std::u16string_view file,
                  std::u16string_view parameters, std::u16string_view folder, int32_t show_command);

// Special folders by their CSIDL number, with a trailing "/"; empty when the
// folder is not known here.
constexpr int32_t CSIDL_PERSONAL = 0x0005;
constexpr int32_t CSIDL_APPDATA = 0x001A;
constexpr int32_t CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int32_t CSIDL_COMMON_APPDATA = 0x0023;
std::u16string GetSpecialFolder(int32_t csidl, TWindowHandle window = 0);
// Roaming application data, with a trailing "/".
std::u16string GetAppDataFolder();
// Local application data of low integrity (logs, page cache), trailing "/".
std::u16string GetLocalAppDataLowFolder();

// Window and monitor helpers: the programs own no screen windows, so these
// do nothing and find nothing.
void ActivateWindow(TWindowHandle window, bool restore);
TWindowHandle GetTopParentWindow(TWindowHandle window);
TMonitorHandle GetMonitorOfWindow(TWindowHandle window);
TMonitorHandle GetMonitorOfRect(const TRect& rect);
// Leaves the bounds as they are when no monitor is known.
void CenterFormOnMonitor(TRect& form_bounds);

}  // namespace sorvane
