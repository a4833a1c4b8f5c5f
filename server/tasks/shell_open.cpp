/*
 * Turns a client's request to start or open something into a plan and carries that plan out.
 * DecideShellRequest sorts the request by a fixed order of tests and looks at the file system, but
 * starts nothing; ShellExecuteSafely hands the plan to the platform calls and logs a refusal. The
 * order counts: addresses are recognised before paths, and programs of the program folder before
 * other files, because the later tests refuse executables. ShowInFileManager is a separate path
 * with its own fallback and does not go through the decision. Nothing is kept between calls.
 */
#include "server/tasks/shell_open.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/folders.h"
#include "platform/spawn.h"

namespace sorvane {

namespace {

// A NUL would end the string at the C calls, so the path checked could differ from the text that
// was asked for.
bool HasNul(std::u16string_view text) {
  return text.find(u'\0') != std::u16string_view::npos;
}

// Returns an empty string when the path does not exist or can't be resolved; callers must treat
// that as a failure, not as a folder.
std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

bool IsWebAddress(std::u16string_view name) {
  const std::u16string lower = AsciiLower(name.substr(0, 8));
  return StartsWith(lower, u"http://") || StartsWith(lower, u"https://") ||
         StartsWith(lower, u"ftp://");
}

bool IsMailAddress(std::u16string_view name) {
  return AsciiLower(name.substr(0, 7)) == u"mailto:";
}

// Files the opener could run as programs: executables and desktop entries.
bool CouldRunAsProgram(const std::string& path, const struct stat& info) {
  // One execute bit for owner, group or others is enough, whether or not this process itself could
  // run the file.
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && AsciiLower(std::string_view(path).substr(dot)) == ".desktop";
}

// The plan stays at its default, kRefuse, so only the reason has to be filled in.
TShellDecision Refused(std::string reason) {
  TShellDecision decision;
  decision.reason = std::move(reason);
  return decision;
}

// A program of ours: a name alone, or a path whose folder is the program
// folder (compared after links and ".." are resolved).
bool ProgramOfOurFolder(const std::string& file, const std::string& programFolder,
                        std::string& program) {
  // Both sides of the later comparison are resolved, so a program folder reached through a link
  // still matches.
  const std::string ours = RealPath(programFolder);
  if (ours.empty()) return false;
  std::string candidate;
  if (file.find('/') == std::string::npos) {
    if (file.empty() || file == "." || file == "..") return false;
    candidate = ours + "/" + file;
  } else {
    // Only the folder part is resolved and compared. With the program folder "/opt/app",
    // "/opt/app/bin/../tool" gives the folder "/opt/app/bin/..", which resolves to "/opt/app", and
    // the candidate becomes "/opt/app/tool".
    const size_t slash = file.rfind('/');
    const std::string name = file.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    // For "/tool" the text before the slash is empty, so the root is named explicitly.
    const std::string folder = RealPath(slash == 0 ? "/" : file.substr(0, slash));
    if (folder != ours) return false;
    candidate = ours + "/" + name;
  }
  struct stat info;
  if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      access(candidate.c_str(), X_OK) != 0) {
    return false;
  }
  program = candidate;
  return true;
}

}  // namespace

std::vector<std::u16string> SplitParameters(std::u16string_view parameters) {
  // The first argument of a command line follows other rules: put a
  // stand-in program before the parameters and drop it again.
  std::vector<std::u16string> parts =
      platform::SplitCommandLine(u"x " + std::u16string(parameters));
  if (!parts.empty()) parts.erase(parts.begin());
  return parts;
}

TShellDecision DecideShellRequest(std::u16string_view operation, std::u16string_view fileName,
                                  std::u16string_view parameters, std::u16string_view folder,
                                  const std::string& programFolder) {
  const std::u16string verb = AsciiLower(TrimView(operation));
  // An empty verb counts as a plain open; "open" and "explore" lead to the same decision, as the
  // verb is not looked at again.
  if (!verb.empty() && verb != u"open" && verb != u"explore") {
    return Refused("the verb " + WideToUtf8(verb) + " is not offered");
  }
  const std::u16string file(TrimView(fileName));
  if (file.empty()) return Refused("no file name");
  if (HasNul(file) || HasNul(parameters) || HasNul(folder)) return Refused("a NUL in the request");
  // A leading "-" could be read as an option by the program that receives the name.
  if (file.front() == u'-') return Refused("a name that starts with \"-\"");
  TShellDecision decision;
  if (IsWebAddress(file)) {
    decision.plan = TShellPlan::kOpenDocument;
    decision.target = WideToUtf8(file);
    return decision;
  }
  if (IsMailAddress(file)) {
    decision.plan = TShellPlan::kComposeMail;
    decision.target = WideToUtf8(file);
    return decision;
  }
  const std::string path = WideToUtf8(file);
  std::string program;
  // Must come before the tests below: a full path to one of our own programs would otherwise be
  // refused as an executable.
  if (ProgramOfOurFolder(path, programFolder, program)) {
    decision.plan = TShellPlan::kStartProgram;
    decision.target = program;
    for (const std::u16string& part : SplitParameters(parameters)) {
      decision.arguments.push_back(WideToUtf8(part));
    }
    const std::string work = WideToUtf8(folder);
    struct stat info;
    // A working folder that is missing or not a directory is dropped without refusing the request;
    // the program then gets the default folder.
    if (!work.empty() && stat(work.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      decision.folder = work;
    }
    return decision;
  }
  if (path.front() != '/') return Refused("not a program of the program folder, nor a full path");
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return Refused("no such file or folder");
  // Limited to regular files because directories normally carry execute bits too and would be
  // refused here.
  if (S_ISREG(info.st_mode) && CouldRunAsProgram(path, info)) {
    return Refused("a program outside the program folder");
  }
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return Refused("not a file or folder");
  decision.plan = TShellPlan::kOpenDocument;
  decision.target = path;
  return decision;
}

bool ShellExecuteSafely(std::u16string_view operation, std::u16string_view fileName,
                        std::u16string_view parameters, std::u16string_view folder) {
  const TShellDecision decision =
      DecideShellRequest(operation, fileName, parameters, folder, platform::ProgramFolder());
  switch (decision.plan) {
    case TShellPlan::kStartProgram:
      LogTextA("shellexecute starts " + decision.target);
      // Only a result above zero counts as started.
      return platform::StartProgram(decision.target, decision.arguments, decision.folder) > 0;
    case TShellPlan::kOpenDocument:
      LogTextA("shellexecute opens " + decision.target);
      return platform::OpenWithDesktop(decision.target);
    case TShellPlan::kComposeMail: {
      platform::MailDraft draft;
      draft.to = decision.target;
      return platform::ComposeMail(draft);
    }
    case TShellPlan::kRefuse:
      break;
  }
  LogText(u"shellexecute refused " + std::u16string(fileName) + u": " +
          Utf8ToWide(decision.reason));
  return false;
}

std::string FileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

void ShowInFileManager(std::u16string_view path) {
  const std::string target = WideToUtf8(path);
  struct stat info;
  if (stat(target.c_str(), &info) != 0) {
    LogTextA("showexplorerroot: no such file or folder " + target);
    return;
  }
  const bool isFile = !S_ISDIR(info.st_mode);
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  // The D-Bus way needs both a session bus address and dbus-send; without either, the folder is
  // opened directly below.
  if (bus != nullptr && *bus != '\0' && !platform::FindProgramOnPath("dbus-send").empty()) {
    const std::string method = isFile ? "org.freedesktop.FileManager1.ShowItems"
                                      : "org.freedesktop.FileManager1.ShowFolders";
    // Waiting for the reply, for at most 3000 ms, lets the exit status show whether a file manager
    // answered; any status but 0 falls through to the opener.
    const int status =
        platform::RunProgram("dbus-send", {"--session", "--print-reply", "--reply-timeout=3000",
                                           "--dest=org.freedesktop.FileManager1",
                                           "--type=method_call", "/org/freedesktop/FileManager1",
                                           method, "array:string:" + FileUri(target), "string:"});
    if (status == 0) return;
  }
  std::string folder = target;
  if (isFile) {
    const size_t slash = folder.rfind('/');
    // The opener gets the containing folder, so the file itself is not opened; for "/x" the cut
    // would leave nothing, hence the "/".
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  if (!platform::OpenWithDesktop(folder)) LogTextA("showexplorerroot: xdg-open failed");
}

}  // namespace sorvane
