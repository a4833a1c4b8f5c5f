/*
 * Works out which program the library is running in and keeps the answer in one process-wide
 * record. InitProcessIdentity fills in the paths, names, version and system texts; Host and
 * MutableHost return the same object, read-only and writable. The two flag functions work from
 * their arguments alone and leave the record untouched, so storing their results is up to the
 * caller. No lock guards the record, so it should be filled before other threads read it.
 */
#include "client/core/host_info.h"

#include <fstream>
#include <iterator>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "platform/folders.h"

namespace sorvane::client {

namespace {

THostInfo& State() {
  // Built on first use, so it is ready even for constructors of static objects that run while the
  // library loads.
  static THostInfo info;
  return info;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Argument 0 of the process, from /proc/self/cmdline.
std::string ArgumentZero() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Arguments are separated by zero bytes, so the first piece is argument 0. An unreadable file
  // gives an empty string.
  return all.substr(0, all.find('\0'));
}

}  // namespace

const THostInfo& Host() {
  return State();
}

THostInfo& MutableHost() {
  return State();
}

// The comparison is exact and expects a lower-case name without a folder, the form FindHostProgram
// produces. At most one host flag is set beside IsKnownHost.
THostFlags DetectHostFlags(std::string_view exe_name) {
  THostFlags flags;
  if (exe_name == "zqweb") {
    flags.IsIEHost = true;
  } else if (exe_name == "sorvane") {
    flags.IsMainProgramHost = true;
  } else if (exe_name == "zqed") {
    flags.IsEditorHost = true;
  } else if (exe_name == "zqls") {
    flags.IsLoaderHost = true;
  } else if (exe_name == "ybrowser") {
    flags.IsOtherBrowserHost = true;
  }
  // zqserv is compared too in the design, to no effect: it stays unknown.
  flags.IsKnownHost = flags.IsIEHost || flags.IsMainProgramHost || flags.IsEditorHost ||
                      flags.IsLoaderHost || flags.IsOtherBrowserHost;
  return flags;
}

void IEVersionFlags(std::u16string_view version, bool& ie7_or_later, bool& ie9_or_later) {
  ie7_or_later = false;
  ie9_or_later = false;
  // A text under three characters, or one not starting with a digit, leaves both flags false.
  // "8.0" sets only the first flag, "9.0" both.
  if (version.size() < 3 || version[0] < u'0' || version[0] > u'9') return;
  const int major = version[0] - u'0';
  ie7_or_later = major >= 7;
  ie9_or_later = major >= 9;
}

void FindHostProgram(std::string& path, std::string& name) {
  path = platform::ExecutablePath();
  name = AsciiLower(BaseName(path));
  const std::string argument = ArgumentZero();
  if (argument.empty()) return;
  const std::string argument_name = AsciiLower(BaseName(argument));
  // Argument 0 takes over only when its base name differs, ignoring ASCII case. An executable
  // /opt/run started as /opt/zqed is thus known as zqed; with equal names the executable's own
  // path stays, since argument 0 may be relative.
  if (argument_name != name) {
    path = argument;
    name = argument_name;
  }
}

void InitProcessIdentity() {
  THostInfo& info = State();
  // Has to come first, because the version below is read from the path found here.
  FindHostProgram(info.HostExePath, info.HostExeName);
  info.HostExeVersion = GetFileVersionText(Utf8ToWide(info.HostExePath));
  info.LibraryPath = platform::ModulePath();
  info.LibraryName = AsciiLower(BaseName(info.LibraryPath));
  const std::string folder = platform::ProgramFolder();
  // The closing slash lets callers append a program name directly. An unknown folder stays empty,
  // as a lone slash would point at the root.
  info.LibraryFolder = folder.empty() ? std::string() : folder + "/";
  const TSystemInfo& system = SystemInfo();
  info.ProductTitle = system.Banner;
  info.SystemLine = system.SystemDescription;
  info.LoadedAsLibrary = info.LibraryPath != platform::ExecutablePath();
}

}  // namespace sorvane::client
