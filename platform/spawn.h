// Starting programs: posix_spawn with an argument vector, never through a
// shell. A command line given as one text is split by the Windows rules.
// Children that nobody waits for are reaped by a background thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform {

// Splits a command line by the rules of CommandLineToArgvW: the first
// argument (the program) ends at the next blank unless it starts with a
// quote, then at the next quote, and takes no backslash rules; in the
// others, 2n backslashes and a quote give n backslashes and toggle quoting,
// 2n+1 backslashes and a quote give n backslashes and a literal quote,
// backslashes before anything else stay as they are, and a doubled quote
// inside quotes gives a literal quote and ends the quoting. Blanks are
// spaces and tabs; leading blanks are skipped. An empty text gives no
// arguments.
std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line);

// The exact inverse of SplitCommandLine for the arguments after the
// program: one argument quoted so that splitting gives it back unchanged
// (quotes, backslashes, blanks, a leading "-" and the empty text included).
std::u16string QuoteCommandLineArgument(std::u16string_view argument);
// The arguments quoted and joined by blanks: the parameters of a command
// line whose program goes separately.
std::u16string JoinCommandLineArguments(const std::vector<std::u16string>& arguments);

// The full path of a program found on $PATH (a name with "/" is checked as
// it is); empty when there is no such executable file.
std::string FindProgramOnPath(const std::string& name);

// Starts program (searched on $PATH when it has no "/") with the arguments
// (argv[1] onwards) in the given working folder (empty: ours). The child
// gets our environment. Returns the child's pid, reaped in the background;
// -1 when it could not be started.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder = {});

// Starts program as above and waits for it. Returns its exit status
// (0-255); -1 when it could not be started or ended by a signal.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder = {});

// Runs program as RunProgram does and reads what it writes to its output
// (its input and error output are /dev/null). The child is killed once it
// wrote more than limit bytes or ran longer than timeout. True when it
// ended with status 0 within both; *output holds what it wrote.
bool ReadProgramOutput(const std::string& program, const std::vector<std::string>& arguments,
                       size_t limit, std::chrono::milliseconds timeout, std::string* output);

// Splits command_line with SplitCommandLine and starts its first argument
// with the rest. Returns the pid, -1 on failure (also for an empty line).
pid_t StartCommandLine(std::u16string_view command_line, const std::string& folder = {});

// "Open": hands a document, folder or address to xdg-open. True when
// xdg-open started. A target that starts with "-" is refused (it would be
// read as an option).
bool OpenWithDesktop(const std::string& target);

// A mail for the desktop's mail program.
struct MailDraft {
  std::string to;  // address(es); may be empty
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;  // file paths
};

// Hands the draft to xdg-email. True when xdg-email started. An address
// that starts with "-" is refused (it would be read as an option).
bool ComposeMail(const MailDraft& draft);
// xdg-email's answer when it found no mail program.
constexpr int kNoMailProgram = 3;
// As ComposeMail, and waits until xdg-email has handed the draft on: its
// exit status (0 handed on, kNoMailProgram), -1 when it could not be
// started or the address is refused.
int ComposeMailAndWait(const MailDraft& draft);

}  // namespace sorvane::platform
