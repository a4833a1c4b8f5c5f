/*
 * Gathers facts about the process into one record, keeps the language code and help-file path
 * behind a shared lock, and starts programs or hands documents, addresses and mail to the desktop.
 * SystemInfo() builds the record on first use through BuildSystemInfo; IsVistaOrLater and
 * GetModuleBanner then read from it. ShellExec sorts its target by form, in a fixed order of
 * tests, and turns each outcome into a numeric code. Text is UTF-16 towards callers and becomes
 * UTF-8 for the platform layer and system calls. Version, window and monitor queries give fixed
 * answers.
 */
#include "common/system_functions.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"
#include "platform/folders.h"
#include "platform/spawn.h"

namespace sorvane {

namespace {

std::u16string ToWide(const std::string& utf8) {
  return platform::Utf8ToUtf16(utf8);
}
std::string ToUtf8(std::u16string_view text) {
  return platform::Utf16ToUtf8(text);
}

std::u16string WithSlash(const std::string& folder) {
  return WithTrailingSlash(ToWide(folder));
}

bool IsAsciiAlnum(char16_t ch) {
  return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
}

// The leading number of a version text such as "6.1.0-18-amd64"; 0 when none.
int LeadingNumber(const std::string& text, size_t& pos) {
  // Once value reaches 100000000, further digits are stepped over but not added, so a long run
  // cannot overflow: the largest result is 99999999 * 10 + 9 = 999999999. pos still ends behind
  // the whole run.
  int value = 0;
  bool any = false;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (value < 100000000) value = value * 10 + (text[pos] - '0');
    any = true;
    ++pos;
  }
  return any ? value : 0;
}

// "System : %s %s, Version: %d.%d.%d, "%s"" filled from uname: system name,
// machine, the release's three numbers and the kernel's build text.
std::u16string DescribeSystem() {
  struct utsname names {};
  if (uname(&names) != 0) return u"System : , Version: 0.0.0, \"\"";
  std::string release = names.release;
  size_t pos = 0;
  int numbers[3] = {0, 0, 0};
  // "6.1.0-18-amd64" gives 6, 1 and 0, then stops at the "-". "6.8-rc1" stops after 8 and keeps
  // the preset 0 as its third number.
  for (int i = 0; i < 3; ++i) {
    numbers[i] = LeadingNumber(release, pos);
    if (pos < release.size() && release[pos] == '.')
      ++pos;
    else
      break;
  }
  // Three numbers of at most nine digits, two dots and the terminator need 30 bytes.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d.%d.%d", numbers[0], numbers[1], numbers[2]);
  std::string line = std::string("System : ") + names.sysname + " " + names.machine +
                     ", Version: " + buffer + ", \"" + names.version + "\"";
  return ToWide(line);
}

// Runs inside the initialisation of the static in SystemInfo(), so nothing called from here may
// call SystemInfo(), IsVistaOrLater() or GetModuleBanner(): re-entering that initialisation is
// undefined. The paths are set first because the names and version texts are derived from them.
TSystemInfo BuildSystemInfo() {
  TSystemInfo info;
  info.IsNT = true;
  info.KernelVersion = 0;
  info.WindowsVersion = GetWindowsVersion();
  info.HostPath = ToWide(platform::ExecutablePath());
  info.HostName = AsciiLower(FileNameOf(info.HostPath));
  info.HostVersion = GetFileVersionText(info.HostPath);
  info.ModulePath = ToWide(platform::ModulePath());
  info.ModuleName = AsciiLower(FileNameOf(info.ModulePath));
  info.ModuleFolder = WithSlash(platform::ProgramFolder());
  info.Banner = u"Varnholt Sorvane: " + GetFileVersionText(info.ModulePath);
  info.SystemDescription = DescribeSystem();
  // An empty module path counts as the program itself, not as a library.
  info.IsLibrary = !info.ModulePath.empty() && info.ModulePath != info.HostPath;
  info.IEHost = DetectIEHost(info.HostName);
  if (info.IEHost) {
    size_t pos = 0;
    // Only the first word of the version counts: "11.0" gives 11 and sets the flag, "7.0" gives 7
    // and does not. A word with a letter in it counts as 0, and the cap on value keeps long digit
    // runs from overflowing.
    std::u16string major = NextAlnumWord(info.HostVersion, pos);
    int value = 0;
    for (char16_t ch : major) {
      if (ch < u'0' || ch > u'9') {
        value = 0;
        break;
      }
      if (value < 100000) value = value * 10 + (ch - u'0');
    }
    info.IEAbove7 = value > 7;
  }
  return info;
}

// The current language and help file, guarded by the multi-read lock.
struct TLanguageState {
  std::u16string Language;
  std::u16string HelpFile;
};

// Takes no lock itself. The caller must hold GlobalMultiReadLock(), shared for reading and
// exclusive for writing, for as long as it uses the reference.
TLanguageState& LanguageState() {
  static TLanguageState state;
  return state;
}

}  // namespace

const TSystemInfo& SystemInfo() {
  // Initialisation of a local static is thread-safe: threads arriving during the first call wait
  // for it, and later reads need no lock because the record is const.
  static const TSystemInfo info = BuildSystemInfo();
  return info;
}

// A shared_mutex is not recursive, so a thread that already holds it must not call the language or
// help-file functions below, which lock it again.
std::shared_mutex& GlobalMultiReadLock() {
  static std::shared_mutex lock;
  return lock;
}

void InitSystemInfo() {
  // The values are fixed for this system: NT-like, no 9x kernel, a version
  // newer than any Windows version of the list.
}

TWindowsVersion GetWindowsVersion() {
  return wvUnknown;
}

std::u16string GetWindowsVersionName(TWindowsVersion version) {
  switch (version) {
    case wvWin95:
      return u"Windows 95";
    case wvWin95OSR2:
      return u"Windows 95 OSR2";
    case wvWin98:
      return u"Windows 98";
    case wvWin98SE:
      return u"Windows 98 SE";
    case wvWinME:
      return u"Windows ME";
    case wvWinNT31:
      return u"Windows NT 3.1";
    case wvWinNT35:
      return u"Windows NT 3.5";
    case wvWinNT351:
      return u"Windows NT 3.51";
    case wvWinNT4:
      return u"Windows NT 4.0";
    case wvWin2000:
      return u"Windows 2000";
    case wvWinXP:
      return u"Windows XP";
    case wvWin2003:
      return u"Windows Server 2003";
    case wvWinXP64:
      return u"Windows XP x64";
    case wvWin2003R2:
      return u"Windows Server 2003 \"R2\"";
    case wvWinVista:
      return u"Windows Vista";
    case wvWinServer2008:
      return u"Windows Server 2008";
    // wvUnknown ends here, so the version that GetWindowsVersion() reports has an empty name.
    default:
      return {};
  }
}

TWindowsProductType GetWindowsProductType() {
  return ptUnknown;
}

std::u16string GetWindowsProductTypeName(TWindowsProductType type) {
  switch (type) {
    case ptNTWorkstation:
      return u"Workstation";
    case ptNTServer:
      return u"Server";
    case ptNTAdvancedServer:
      return u"Advanced Server";
    case ptNTHomeEdition:
      return u"Home Edition";
    case ptNTProfessional:
      return u"Professional";
    case ptNTDatacenterServer:
      return u"Datacenter Server";
    case ptNTEnterprise:
      return u"Enterprise";
    case ptNTWebEdition:
      return u"Web Edition";
    default:
      return {};
  }
}

bool GetNativeSystemInfoSafe(TNativeSystemInfo& info) {
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  long page = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure; the fallbacks keep both fields above zero, so callers can divide
  // by them.
  info.NumberOfProcessors = processors > 0 ? static_cast<uint32_t>(processors) : 1;
  info.PageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
  return true;
}

bool GetFixedFileInfo(std::u16string_view /*path*/, TFixedFileInfo& info) {
  info = TFixedFileInfo{};
  return false;
}

bool IsVistaOrLater() {
  // Tests IsNT and not the version number, because wvUnknown is 0 and would compare as older than
  // wvWinVista.
  return SystemInfo().IsNT;
}

std::u16string GetModuleBanner() {
  const TSystemInfo& info = SystemInfo();
  std::u16string banner = info.Banner + u" " + info.ModuleName;
  if (info.IsLibrary) {
    char address[16];
    // The load address of the module is the address of code inside it.
    auto base = reinterpret_cast<uintptr_t>(&SystemInfo);
    // Only the low 32 bits are printed: 0x7F12345678AB appears as 345678AB.
    std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(base & 0xFFFFFFFFu));
    banner += u" loaded 0x" + ToWide(address) + u" in " + info.HostName + u" " + info.HostVersion;
  }
  return banner;
}

bool DetectIEHost(std::u16string_view host_name) {
  // The whole name is compared, so a path in front of it prevents a match; case does not matter.
  std::u16string name = AsciiLower(host_name);
  return name == u"iexplore.exe" || name == u"explorer.exe";
}

std::u16string GetCurrentLanguage() {
  std::shared_lock lock(GlobalMultiReadLock());
  // The returned copy is made before the lock is released, so a later SetCurrentLanguage cannot
  // change the caller's text.
  return LanguageState().Language;
}

void SetCurrentLanguage(std::u16string_view code) {
  std::unique_lock lock(GlobalMultiReadLock());
  LanguageState().Language = std::u16string(code);
}

std::u16string GetHelpFilePath() {
  std::shared_lock lock(GlobalMultiReadLock());
  return LanguageState().HelpFile;
}

void SetHelpFilePath(std::u16string_view path) {
  std::unique_lock lock(GlobalMultiReadLock());
  LanguageState().HelpFile = std::u16string(path);
}

TWindowHandle GetThreadMainWindow() {
  return 0;
}

// On "7.0.1" from pos 0 the first call returns "7" and leaves pos at 1, the next returns "0" and
// leaves it at 3. pos must not exceed text.size(), since substr throws beyond that.
std::u16string NextAlnumWord(std::u16string_view text, size_t& pos) {
  while (pos < text.size() && !IsAsciiAlnum(text[pos])) ++pos;
  size_t start = pos;
  while (pos < text.size() && IsAsciiAlnum(text[pos])) ++pos;
  return std::u16string(text.substr(start, pos - start));
}

namespace {

constexpr int32_t kShellOk = 42;
constexpr int32_t kShellFileNotFound = 2;
constexpr int32_t kShellOutOfResources = 8;
constexpr int32_t kShellNoAssociation = 31;

// Only text is lower-cased, so prefix must be passed in lower case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

bool IsAddress(std::u16string_view file) {
  size_t colon = file.find(u':');
  // At least two characters must precede the colon, so a drive such as "C:" is not taken for a
  // scheme.
  if (colon == std::u16string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t ch = file[i];
    if (!IsAsciiAlnum(ch) && ch != u'+' && ch != u'-' && ch != u'.') return false;
  }
  return true;
}

int32_t StartExecutable(const std::string& program, std::u16string_view parameters,
                        std::u16string_view folder) {
  std::vector<std::string> arguments;
  if (!parameters.empty()) {
    // The parameters are a command line without its program: split them
    // behind a placeholder so that the first one takes the argument rules.
    std::vector<std::u16string> parts =
        platform::SplitCommandLine(u"x " + std::u16string(parameters));
    // Starts at 1 to drop the placeholder: the parameters -a "b c" become the two arguments -a and
    // b c.
    for (size_t i = 1; i < parts.size(); ++i) arguments.push_back(ToUtf8(parts[i]));
  }
  pid_t child = platform::StartProgram(program, arguments, ToUtf8(folder));
  return child > 0 ? kShellOk : kShellOutOfResources;
}

}  // namespace

int32_t ShellExec(TWindowHandle /*window*/, std::u16string_view verb, std::u16string_view file,
                  std::u16string_view parameters, std::u16string_view folder,
                  int32_t /*show_command*/) {
  if (file.empty()) return kShellFileNotFound;
  std::u16string action = AsciiLower(verb);
  if (!action.empty() && action != u"open" && action != u"explore") return kShellNoAssociation;
  // Must come before IsAddress, which also accepts "mailto:" and would send the mail to
  // OpenWithDesktop.
  if (StartsWithNoCase(file, u"mailto:")) {
    // xdg-email takes the mailto: address as it is.
    platform::MailDraft draft;
    draft.to = ToUtf8(file);
    return platform::ComposeMail(draft) ? kShellOk : kShellNoAssociation;
  }
  if (IsAddress(file)) {
    return platform::OpenWithDesktop(ToUtf8(file)) ? kShellOk : kShellNoAssociation;
  }
  std::string path = ToUtf8(file);
  // A name without a slash is looked up as a program only; a document in the current folder has to
  // be passed as "./notes.txt".
  if (path.find('/') == std::string::npos) {
    std::string found = platform::FindProgramOnPath(path);
    if (found.empty()) return kShellFileNotFound;
    return StartExecutable(found, parameters, folder);
  }
  if (access(path.c_str(), F_OK) != 0) return kShellFileNotFound;
  // Folders normally carry the execute bit as search permission, so without the folder test they
  // would be started as programs. Parameters and folder are used only when a program is started.
  if (!IsExistingFolder(file) && access(path.c_str(), X_OK) == 0) {
    return StartExecutable(path, parameters, folder);
  }
  return platform::OpenWithDesktop(path) ? kShellOk : kShellNoAssociation;
}

std::u16string GetSpecialFolder(int32_t csidl, TWindowHandle /*window*/) {
  switch (csidl) {
    case CSIDL_PERSONAL:
      return WithSlash(platform::DocumentsFolder());
    case CSIDL_APPDATA:
      return GetAppDataFolder();
    case CSIDL_LOCAL_APPDATA:
      return GetLocalAppDataLowFolder();
    // Shared data has no folder of its own here: this id gives the same path as CSIDL_APPDATA.
    case CSIDL_COMMON_APPDATA:
      return GetAppDataFolder();
    default:
      return {};
  }
}

std::u16string GetAppDataFolder() {
  return WithSlash(platform::RoamingDataFolder());
}

std::u16string GetLocalAppDataLowFolder() {
  return WithSlash(platform::LocalLowDataFolder());
}

void ActivateWindow(TWindowHandle /*window*/, bool /*restore*/) {}

// Each window counts as its own top parent, and 0 stays 0.
TWindowHandle GetTopParentWindow(TWindowHandle window) {
  return window;
}

TMonitorHandle GetMonitorOfWindow(TWindowHandle /*window*/) {
  return 0;
}

TMonitorHandle GetMonitorOfRect(const TRect& /*rect*/) {
  return 0;
}

void CenterFormOnMonitor(TRect& /*form_bounds*/) {}

}  // namespace sorvane
