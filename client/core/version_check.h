// The new-version check of the Help menus: the maker's web server is asked
// which build is current (its address is the setting "CheckVersionURL",
// empty by default: then no check can be made), its answer is compared with
// the running library's build, and the outcome is shown through the
// connection's message path. The fetch runs off the window's thread, with a
// time-out and a bound on the answer's size.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/window_endpoint.h"

namespace sorvane::client {

class TConn;

constexpr std::u16string_view kVersionCheckSetting = u"CheckVersionURL";
constexpr std::chrono::milliseconds kVersionCheckTimeout{10000};
constexpr size_t kVersionAnswerLimit = 64 * 1024;

// What the answer said: IsData false when none came.
struct TVersionAnswer {
  bool IsData = false;
  std::u16string NewVersion;
  std::u16string URL;
};

// The digits of a "Build" value: a leading "." removed, cut at the first
// blank; empty when what is left is not a decimal number. Leading zeros
// are dropped, so that the digits compare as numbers of any length.
std::string BuildDigits(std::string_view value);

// The build of a file version text: the part after its last ".".
std::string BuildOfVersion(std::string_view version);

// Whether the answer's build is above the running one (both as digits).
bool IsNewerBuild(std::string_view answer, std::string_view running);

// Reads the answer's "Build", "URL" and "Version" lines; "URL" and
// "Version" only for a newer build. An empty text is no answer.
TVersionAnswer ReadVersionAnswer(std::string_view text, std::string_view running_build);

enum class TVersionOutcome { NoAddress, Failed, Current, Newer };

// What the user is shown: the text, the buttons of ShowConnMessage, and the
// address to open when the answer to a question is Yes.
struct TVersionMessage {
  TVersionOutcome outcome = TVersionOutcome::Failed;
  std::u16string text;
  int kind = 2;     // information
  int buttons = 4;  // OK
  std::u16string open;
};

TVersionMessage NoAddressMessage();
// A newer build is offered only with a version name and an http or https
// address: nothing else goes to the shell.
TVersionMessage DecideVersionMessage(const TVersionAnswer& answer);

// The answer's text from the address (http and https only), or empty.
std::string FetchVersionText(const std::string& address,
                             std::chrono::milliseconds timeout = kVersionCheckTimeout,
                             size_t limit = kVersionAnswerLimit);

// One check: where to ask, the running build, the owner of the messages
// and how to open the download address.
struct TVersionCheckJob {
  std::string address;
  std::string running_build;
  platform::WindowHandle owner = 0;
  std::function<void(const std::u16string& url)> open;
};

// Runs the job: fetches, decides and shows. Returns what was shown.
TVersionMessage RunVersionJob(const TVersionCheckJob& job);

// The entry of the menus' "Check for New Version": without an address the
// user is told at once; otherwise the check runs on a thread of its own
// (returned, for the caller to join or detach) and the download address
// goes to the server's shellexecute, through the connection's server
// connection if that still exists when the user answers.
std::thread RunVersionCheck(TConn& conn);

}  // namespace sorvane::client
