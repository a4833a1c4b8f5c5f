/*
 * Asks a web address for the current build, compares it with the running library's and tells the
 * user the result. RunVersionCheck gathers the address, the build and the owner window on the
 * caller's thread, then hands them as a job to RunVersionJob, which fetches the text with curl,
 * reads it, decides on a message and shows it. An empty text stands for failure throughout the
 * chain. Builds stay digit strings from reading to comparison, so their length cannot overflow.
 * The server connection is held only weakly, because the user may answer after it has gone.
 */
#include "client/core/version_check.h"

#include "client/core/conn.h"
#include "client/core/host_info.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "platform/spawn.h"

namespace sorvane::client {
namespace {

// Also removes the "\r" that a CRLF answer leaves after the split at "\n". The result is a view
// into the caller's text and lives no longer than that.
std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The value of "name=" in the answer's lines; empty when missing.
std::string ValueOf(std::string_view text, std::string_view name) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimLine(text.substr(start, end - start));
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos &&
        AsciiLower(std::string(line.substr(0, equals))) == AsciiLower(std::string(name)))
      return std::string(line.substr(equals + 1));
    start = end + 1;
  }
  return {};
}

bool IsWebAddress(std::u16string_view url) {
  const std::string lower = AsciiLower(WideToUtf8(url));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

std::u16string ProductLine() {
  return InterfaceString(iNVRecent) + u" Sorvane Professional Edition.";
}

}  // namespace

// ".1234 beta" becomes "1234 beta", then "1234"; "00237" becomes "237", and "000" keeps one digit,
// "0". Only one leading dot is dropped, so "1.2" still has a dot and gives an empty result.
std::string BuildDigits(std::string_view value) {
  if (!value.empty() && value.front() == '.') value.remove_prefix(1);
  value = value.substr(0, value.find(' '));
  if (value.empty()) return {};
  for (char c : value)
    if (c < '0' || c > '9') return {};
  while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
  return std::string(value);
}

std::string BuildOfVersion(std::string_view version) {
  const size_t dot = version.rfind('.');
  return BuildDigits(dot == std::string_view::npos ? version : version.substr(dot + 1));
}

// Without leading zeros the longer string is the larger number, and strings of equal length order
// like numbers. The length must come first: as plain text "99" would rank above "100".
bool IsNewerBuild(std::string_view answer, std::string_view running) {
  const std::string a = BuildDigits(answer);
  const std::string r = BuildDigits(running);
  // Not a number counts as 0.
  const std::string left = a.empty() ? "0" : a;
  const std::string right = r.empty() ? "0" : r;
  if (left.size() != right.size()) return left.size() > right.size();
  return left > right;
}

// When the build is not newer, the address and name stay empty while IsData is true, which
// DecideVersionMessage reads as Current. A text without a "Build" line counts as build 0 and ends
// the same way.
TVersionAnswer ReadVersionAnswer(std::string_view text, std::string_view running_build) {
  TVersionAnswer answer;
  if (text.empty()) return answer;
  answer.IsData = true;
  if (IsNewerBuild(ValueOf(text, "Build"), running_build)) {
    answer.URL = Utf8ToWide(ValueOf(text, "URL"));
    answer.NewVersion = Utf8ToWide(ValueOf(text, "Version"));
  }
  return answer;
}

TVersionMessage NoAddressMessage() {
  TVersionMessage message;
  message.outcome = TVersionOutcome::NoAddress;
  message.text =
      u"No address is set for the new-version check (the setting \"CheckVersionURL\"): no check "
      u"can be made.";
  return message;
}

TVersionMessage DecideVersionMessage(const TVersionAnswer& answer) {
  TVersionMessage message;
  // Tested first, because an answer that never came also has an empty version name and would
  // otherwise pass for Current.
  if (!answer.IsData) {
    message.outcome = TVersionOutcome::Failed;
    message.text = InterfaceString(iNVNoData);
  } else if (!answer.NewVersion.empty() && IsWebAddress(answer.URL)) {
    message.outcome = TVersionOutcome::Newer;
    message.text = InterfaceString(iNVDetect) + u"\r\n\r\n" + answer.NewVersion + u"\r\n\r\n" +
                   InterfaceString(iNVWantDown);
    message.buttons = 3;
    message.open = answer.URL;
  } else {
    message.outcome = TVersionOutcome::Current;
    message.text = ProductLine();
  }
  return message;
}

std::string FetchVersionText(const std::string& address, std::chrono::milliseconds timeout,
                             size_t limit) {
  if (!IsWebAddress(Utf8ToWide(address))) return {};
  // curl gets whole seconds, at least 1, since it takes 0 as no limit: 200 ms becomes 1 and 1500
  // ms becomes 1. The outer wait is two seconds longer than the time-out, so curl normally ends by
  // itself.
  const std::string seconds = std::to_string(std::max<long long>(1, timeout.count() / 1000));
  std::string text;
  // "-q" first: no curlrc of the user changes the request.
  const bool ok = platform::ReadProgramOutput(
      "curl",
      {"-q", "--silent", "--fail", "--location", "--proto", "=http,https", "--proto-redir",
       "=http,https", "--max-time", seconds, "--max-filesize", std::to_string(limit), "--url",
       address},
      limit, timeout + std::chrono::seconds(2), &text);
  // On failure, whatever part of the text had already arrived is dropped, so a cut-off answer is
  // not compared.
  return ok ? text : std::string();
}

TVersionMessage RunVersionJob(const TVersionCheckJob& job) {
  if (job.address.empty()) {
    const TVersionMessage message = NoAddressMessage();
    ShowConnMessage(job.owner, message.text, message.kind, message.buttons);
    return message;
  }
  const TVersionMessage message =
      DecideVersionMessage(ReadVersionAnswer(FetchVersionText(job.address), job.running_build));
  const int pressed = ShowConnMessage(job.owner, message.text, message.kind, message.buttons);
  // 6 is the Yes of the question. The opener may be unset when there was no live server
  // connection; Yes then does nothing.
  if (message.outcome == TVersionOutcome::Newer && pressed == 6 && job.open) job.open(message.open);
  return message;
}

// conn is read only here, on the caller's thread; the job carries copies, so conn need not outlive
// the call.
std::thread RunVersionCheck(TConn& conn) {
  TVersionCheckJob job;
  job.address = WideToUtf8(
      RegReadStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), kVersionCheckSetting, u""));
  job.running_build =
      BuildOfVersion(WideToUtf8(GetFileVersionText(Utf8ToWide(Host().LibraryPath))));
  job.owner = conn.ConnIE ? conn.ConnIE->phwnd() : 0;
  // The user may answer long after the window (and its connection) closed:
  // the thread holds no share of the server connection until then.
  if (std::weak_ptr<TSrvConn> server = conn.ZQSrvShare; !server.expired())
    job.open = [server](const std::u16string& url) {
      // The lock keeps the connection alive for the length of the call, even if its owner lets go
      // of it meanwhile.
      if (const std::shared_ptr<TSrvConn> live = server.lock())
        live->ShellExecute(u"", url, u"", u"", 5);
      else
        LogTextA("version check: the window closed before the download address was opened");
    };
  if (job.address.empty()) {
    RunVersionJob(job);
    return {};
  }
  // An exception that left the thread's function would end the whole process, so it is caught and
  // logged here.
  return std::thread([job = std::move(job)] {
    try {
      RunVersionJob(job);
    } catch (...) {
      LogTextA("version check: unexpected failure");
    }
  });
}

}  // namespace sorvane::client
