/*
 * Splits and quotes command lines by Windows-style rules, looks programs up on PATH and runs them
 * with posix_spawn, without a shell of its own in between. StartCommandLine shows the full path:
 * the text is split, converted to UTF-8 words and passed through StartProgram to Spawn.
 * StartProgram returns at once and leaves the child to a background thread, while RunProgram
 * blocks for the exit code. ReadProgramOutput sets up its own spawn, because it needs a pipe, a
 * size limit and a deadline. The desktop and mail functions at the end only build argument lists
 * for these launchers.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/code_pages.h"

extern char** environ;

namespace sorvane::platform {
namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// The regular-file test matters because access with X_OK also succeeds for a folder that can be
// searched.
bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// One argument after the program name; *pos ends on the blank after it.
std::u16string ReadArgument(std::u16string_view line, size_t* pos) {
  std::u16string argument;
  bool quoted = false;
  size_t i = *pos;
  while (i < line.size()) {
    char16_t c = line[i];
    if (!quoted && IsBlank(c)) break;
    if (c == u'\\') {
      // Backslashes are special only in front of a quote. Three and a quote give one backslash and
      // a literal quote; two and a quote give one backslash, and the quote then opens or closes
      // quoting. Without a quote behind them, all are kept, so C:\dir needs no doubling.
      size_t count = 0;
      while (i < line.size() && line[i] == u'\\') ++count, ++i;
      if (i < line.size() && line[i] == u'"') {
        argument.append(count / 2, u'\\');
        if (count % 2 == 1) {
          argument += u'"';
          ++i;
        }
        // An even count leaves the quote to the quote rule below.
      } else {
        argument.append(count, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      // A doubled quote inside quotes adds one quote character and also ends the quoted part, so a
      // blank right after it ends the argument.
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        argument += u'"';
        quoted = false;
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    argument += c;
    ++i;
  }
  *pos = i;
  return argument;
}

// Waits for the child in the background, so it leaves no zombie.
void ReapLater(pid_t pid) {
  try {
    // The pid is captured by value, since the detached thread outlives this call.
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread: the child stays a zombie until we end; nothing worse.
  }
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& folder) {
  std::string path = FindProgramOnPath(program);
  if (path.empty()) return -1;
  // The argv entries point into the caller's strings, which stay alive until posix_spawn has
  // returned; the casts only satisfy its char* signature.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The child starts with every signal at its default and none blocked:
  // what we ignore or block (SIGPIPE, say) is ours, not the child's.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Without these flags posix_spawn would ignore the mask and the default set stored above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The folder change happens in the child alone; an empty folder leaves it in ours.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so the result is tested rather than errno.
  int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return arguments;
  // The program name: quotes group, backslashes are plain characters.
  std::u16string program;
  if (line[i] == u'"') {
    // A missing closing quote makes the rest of the line the program name. Text directly behind
    // the closing quote starts the first argument, as no blank is required there.
    size_t end = line.find(u'"', i + 1);
    if (end == std::u16string_view::npos) end = line.size();
    program = line.substr(i + 1, end - i - 1);
    i = end < line.size() ? end + 1 : end;
  } else {
    while (i < line.size() && !IsBlank(line[i])) program += line[i++];
  }
  arguments.push_back(std::move(program));
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    // ReadArgument starts on a non-blank here and so consumes at least one character, which makes
    // the loop end. An argument written as "" is kept as an empty one.
    arguments.push_back(ReadArgument(line, &i));
  }
  return arguments;
}

std::u16string QuoteCommandLineArgument(std::u16string_view argument) {
  // An empty argument must be quoted, or it would vanish between the blanks. Backslashes alone
  // need no quoting, as no quote follows them.
  const bool plain = !argument.empty() && argument.find_first_of(u" \t\"") == argument.npos;
  if (plain) return std::u16string(argument);
  std::u16string quoted = u"\"";
  size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    if (c == u'"') backslashes = backslashes * 2 + 1;
    // Held-back backslashes are written once the next character is known: unchanged before an
    // ordinary one, while one before a quote has become three.
    quoted.append(backslashes, u'\\');
    backslashes = 0;
    quoted += c;
  }
  // Before the closing quote they are doubled as well.
  quoted.append(backslashes * 2, u'\\');
  quoted += u'"';
  return quoted;
}

// Meant for the words after the program name, which SplitCommandLine reads without escapes.
std::u16string JoinCommandLineArguments(const std::vector<std::u16string>& arguments) {
  std::u16string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += u' ';
    line += QuoteCommandLineArgument(argument);
  }
  return line;
}

// A name with a slash is checked as given and not searched for. An unset PATH gets the default
// list, whereas an empty one finds nothing.
std::string FindProgramOnPath(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* variable = getenv("PATH");
  std::string path = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(start, end - start);
    // Advanced before the skip below, so that a skipped entry cannot repeat forever.
    start = end + 1;
    // An empty or relative entry would run whatever lies in the current
    // folder: skipped.
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

// The background thread collects the exit status, so callers must not wait for the returned pid
// themselves.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder) {
  pid_t pid = Spawn(program, arguments, folder);
  if (pid > 0) ReapLater(pid);
  return pid;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder) {
  pid_t pid = Spawn(program, arguments, folder);
  if (pid <= 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal gives -1, like a failed start; real exit codes are 0 to 255, so the
  // two cannot be confused.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True only when the output ended within the limit and the time and the exit code was 0. After a
// failure *output may hold the part read so far.
bool ReadProgramOutput(const std::string& program, const std::vector<std::string>& arguments,
                       size_t limit, std::chrono::milliseconds timeout, std::string* output) {
  output->clear();
  const std::string path = FindProgramOnPath(program);
  int out[2] = {-1, -1};
  if (path.empty() || pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool spawned =
      posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must go, or read would never report the end of the output.
  close(out[1]);
  bool within = spawned;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (within) {
    // Recomputed each round, so output that trickles in cannot extend the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{out[0], POLLIN, 0};
    if (left.count() <= 0 ||
        (poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)) {
      within = false;
      break;
    }
    // Nothing to read after a timeout or an interrupted poll; the next round checks the deadline
    // again.
    if (wait.revents == 0) continue;
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      within = false;
      break;
    }
    // Exactly limit bytes are accepted; a chunk that would pass it is dropped whole.
    if (output->size() + static_cast<size_t>(n) > limit) {
      within = false;
      break;
    }
    output->append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (!spawned) return false;
  // Killed before the wait below, which would otherwise last as long as the child chose to run.
  if (!within) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return within && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t StartCommandLine(std::u16string_view command_line, const std::string& folder) {
  auto words = SplitCommandLine(command_line);
  // A line starting with "" yields an empty program name.
  if (words.empty() || words[0].empty()) return -1;
  std::vector<std::string> arguments;
  for (size_t i = 1; i < words.size(); ++i) arguments.push_back(Utf16ToUtf8(words[i]));
  return StartProgram(Utf16ToUtf8(words[0]), arguments, folder);
}

bool OpenWithDesktop(const std::string& target) {
  // A leading dash would be taken as an option by xdg-open. True means only that xdg-open was
  // started, not that the target opened.
  if (target.empty() || target[0] == '-') return false;
  return StartProgram("xdg-open", {target}) > 0;
}

namespace {

// Each text is an argv entry of its own, so blanks and quotes in it need no escaping. The
// recipient comes last, as the one word without an option, which is why both callers refuse one
// with a leading dash.
std::vector<std::string> MailArguments(const MailDraft& draft) {
  std::vector<std::string> arguments;
  if (!draft.subject.empty()) arguments.insert(arguments.end(), {"--subject", draft.subject});
  if (!draft.body.empty()) arguments.insert(arguments.end(), {"--body", draft.body});
  for (const auto& file : draft.attachments) arguments.insert(arguments.end(), {"--attach", file});
  if (!draft.to.empty()) arguments.push_back(draft.to);
  return arguments;
}

}  // namespace

bool ComposeMail(const MailDraft& draft) {
  if (!draft.to.empty() && draft.to[0] == '-') return false;
  return StartProgram("xdg-email", MailArguments(draft)) > 0;
}

// Blocks until xdg-email ends and gives its exit code, or -1 when it was refused or could not be
// run.
int ComposeMailAndWait(const MailDraft& draft) {
  if (!draft.to.empty() && draft.to[0] == '-') return -1;
  return RunProgram("xdg-email", MailArguments(draft));
}

}  // namespace sorvane::platform
