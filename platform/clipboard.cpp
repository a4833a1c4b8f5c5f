/*
 * Gives the process one clipboard over three backends: the Wayland programs, xclip, or plain
 * members of the object. The backend is chosen anew on every call from the environment and the
 * programs found on the path. Desktop access starts a child process and exchanges data with it
 * through pipes; reads first ask for the offered types and then fetch one of them. The mutex
 * guards only the in-process members, so it is not held while a program runs. HTML is stored bare
 * and gets its header with byte offsets when it is read.
 */
#include "platform/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/spawn.h"

extern char** environ;

namespace sorvane::platform {
namespace {

// The longest wait for a clipboard program: an owner that does not answer
// must not hold the caller (the server's task thread) for long.
constexpr auto kProgramTimeout = std::chrono::seconds(3);
// 64 MiB. The size is tested before each append, so the kept output can pass this by less than one
// read buffer.
constexpr size_t kMaxRead = size_t{64} << 20;

// A variable that is set but empty counts as unset.
bool HasEnv(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0';
}

// Resetting to -1 makes a second call harmless, and poll skips negative descriptors, which the
// loop in RunWithPipes relies on once one direction is finished.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Runs the program with input on its standard input and its standard
// output collected (stderr goes to /dev/null). True when it ran and ended
// with status 0 within the time-out; a program that stays is killed.
bool RunWithPipes(const std::string& program, const std::vector<std::string>& arguments,
                  std::string_view input, std::string* output) {
  const std::string path = FindProgramOnPath(program);
  if (path.empty()) return false;
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  // Close-on-exec keeps the child from inheriting our ends. If it held the write end of its own
  // input, it would never see end of file there. The copies made by dup2 below do not carry the
  // flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    CloseFd(in_pipe[0]);
    CloseFd(in_pipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here too: while we held the write end of its output, read could
  // never report end of file.
  CloseFd(in_pipe[0]);
  CloseFd(out_pipe[1]);
  if (spawned != 0) {
    CloseFd(in_pipe[1]);
    CloseFd(out_pipe[0]);
    return false;
  }
  // Neither direction may block, because a program can fill its output pipe before it has read all
  // its input; the loop serves whichever side is ready.
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  // A reader gone early must not kill us: SIGPIPE is held back on this
  // thread for the run and a pending one dropped afterwards.
  sigset_t pipe_set;
  sigset_t old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  const auto deadline = std::chrono::steady_clock::now() + kProgramTimeout;
  size_t written = 0;
  // With nothing to send, closing at once gives the program an immediate end of input.
  if (input.empty()) CloseFd(in_pipe[1]);
  bool timed_out = false;
  while (in_pipe[1] >= 0 || out_pipe[0] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left is rounded down to 0 and counts as timed out.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2] = {{in_pipe[1], POLLOUT, 0}, {out_pipe[0], POLLIN, 0}};
    // An interrupted poll leaves both revents at 0, so the pass does nothing and the loop
    // recomputes the time left.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (in_pipe[1] >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Written in full or reader gone: either way the end is closed, and the close is what tells
      // the program its input is complete.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size()) {
        CloseFd(in_pipe[1]);
      }
    }
    if (out_pipe[0] >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      char buffer[65536];
      const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
      if (n > 0) {
        // Output beyond the limit, or output nobody asked for, is still read and dropped;
        // otherwise the program would block on a full pipe.
        if (output != nullptr && output->size() < kMaxRead) output->append(buffer, n);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        CloseFd(out_pipe[0]);
      }
    }
  }
  CloseFd(in_pipe[1]);
  CloseFd(out_pipe[0]);
  const timespec no_wait = {0, 0};
  // This must come before the old mask is restored, or the pending SIGPIPE would be delivered at
  // that moment.
  while (sigtimedwait(&pipe_set, nullptr, &no_wait) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Compares whole lines, less trailing carriage returns and spaces, so "text/plain;charset=utf-8"
// in the list does not match "text/plain". An empty list matches nothing.
bool ListHasAny(const std::string& list, const std::vector<std::string>& types) {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    for (const std::string& type : types) {
      if (line == type) return true;
    }
    start = end + 1;
  }
  return false;
}

// In order of preference: GetText takes the first of these that is on offer, so the types naming
// UTF-8 come first.
const std::vector<std::string>& TextTypes() {
  static const std::vector<std::string> types = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                 "text/plain", "STRING", "TEXT"};
  return types;
}

// Pads with zeros to ten digits, so 105 becomes 0000000105.
std::string Digits10(size_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%010zu", value);
  return buffer;
}

// Adding to i instead of subtracting the sizes avoids unsigned wrap-around when what is longer
// than text; the result is then npos.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from = 0) {
  for (size_t i = from; i + what.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < what.size() && std::tolower(static_cast<unsigned char>(text[i + k])) ==
                                  std::tolower(static_cast<unsigned char>(what[k]))) {
      ++k;
    }
    if (k == what.size()) return i;
  }
  return std::string_view::npos;
}

// The desktop clipboard's list of offered types; empty when none.
std::string DesktopTypes(Clipboard::Backend backend) {
  std::string list;
  if (backend == Clipboard::Backend::kWayland) {
    RunWithPipes("wl-paste", {"--list-types"}, {}, &list);
  } else {
    RunWithPipes("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"}, {}, &list);
  }
  return list;
}

std::string DesktopRead(Clipboard::Backend backend, const std::string& type) {
  std::string data;
  bool ok = false;
  if (backend == Clipboard::Backend::kWayland) {
    ok = RunWithPipes("wl-paste", {"--no-newline", "--type", type}, {}, &data);
  } else {
    ok = RunWithPipes("xclip", {"-selection", "clipboard", "-o", "-t", type}, {}, &data);
  }
  // Partial output of a program that failed or timed out is discarded, so callers see either a
  // complete run's data or an empty string.
  return ok ? data : std::string();
}

// The outcome is not reported, so SetText and SetHtml return the same way whether or not the
// program succeeded.
void DesktopWrite(Clipboard::Backend backend, const std::string& type, std::string_view data) {
  if (backend == Clipboard::Backend::kWayland) {
    RunWithPipes("wl-copy", {"--type", type}, data, nullptr);
  } else {
    RunWithPipes("xclip", {"-selection", "clipboard", "-i", "-t", type}, data, nullptr);
  }
}

}  // namespace

Clipboard& Clipboard::Default() {
  static Clipboard clipboard;
  return clipboard;
}

Clipboard::Backend Clipboard::CurrentBackend() {
  // Wayland is tried first, so it wins where both displays are set. Both of its programs are
  // needed, since one writes and the other reads; with only one present the choice falls through
  // to X11 or the in-process store.
  if (HasEnv("WAYLAND_DISPLAY") && !FindProgramOnPath("wl-copy").empty() &&
      !FindProgramOnPath("wl-paste").empty()) {
    return Backend::kWayland;
  }
  if (HasEnv("DISPLAY") && !FindProgramOnPath("xclip").empty()) return Backend::kX11;
  return Backend::kInProcess;
}

void Clipboard::SetText(std::string_view text) {
  const Backend backend = CurrentBackend();
  if (backend != Backend::kInProcess) {
    DesktopWrite(backend, backend == Backend::kWayland ? "text/plain;charset=utf-8" : "UTF8_STRING",
                 text);
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  text_ = text;
  has_text_ = true;
  // Old HTML must go, or a reader would get it beside text it does not belong to.
  html_.clear();
  has_html_ = false;
}

void Clipboard::SetHtml(std::string_view html, std::string_view text) {
  const Backend backend = CurrentBackend();
  if (backend != Backend::kInProcess) {
    // One owner offers one type through these programs: HTML wins.
    DesktopWrite(backend, "text/html", html);
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  html_ = html;
  has_html_ = true;
  text_ = text;
  // Empty text counts as none here, whereas SetText with an empty string still makes HasText true.
  has_text_ = !text.empty();
}

std::string Clipboard::GetText() {
  const Backend backend = CurrentBackend();
  if (backend != Backend::kInProcess) {
    const std::string types = DesktopTypes(backend);
    for (const std::string& type : TextTypes()) {
      // Only the first match is read; if that read fails, the result is empty and no further type
      // is tried.
      if (ListHasAny(types, {type})) return DesktopRead(backend, type);
    }
    return {};
  }
  std::lock_guard<std::mutex> guard(lock_);
  return has_text_ ? text_ : std::string();
}

std::string Clipboard::GetHtmlFormat() {
  const Backend backend = CurrentBackend();
  if (backend != Backend::kInProcess) {
    if (!ListHasAny(DesktopTypes(backend), {"text/html"})) return {};
    const std::string html = DesktopRead(backend, "text/html");
    return html.empty() ? std::string() : MakeHtmlFormat(html);
  }
  std::lock_guard<std::mutex> guard(lock_);
  return has_html_ ? MakeHtmlFormat(html_) : std::string();
}

bool Clipboard::HasText() {
  const Backend backend = CurrentBackend();
  if (backend != Backend::kInProcess) return ListHasAny(DesktopTypes(backend), TextTypes());
  std::lock_guard<std::mutex> guard(lock_);
  return has_text_;
}

bool Clipboard::HasHtml() {
  const Backend backend = CurrentBackend();
  if (backend != Backend::kInProcess) return ListHasAny(DesktopTypes(backend), {"text/html"});
  std::lock_guard<std::mutex> guard(lock_);
  return has_html_;
}

std::string MakeHtmlFormat(std::string_view html) {
  static constexpr std::string_view kStartMark = "<!--StartFragment-->";
  static constexpr std::string_view kEndMark = "<!--EndFragment-->";
  std::string page;
  size_t fragment_start = 0;
  size_t fragment_end = 0;
  const size_t body = FindNoCase(html, "<body");
  const size_t body_open = body == std::string_view::npos ? body : html.find('>', body);
  const size_t body_close = FindNoCase(html, "</body");
  // A page with a body keeps its own markup, and the fragment is what lies between the tags: for
  // "<body>hi</body>" it runs from 6 to 8. Without a usable pair of tags, the input is wrapped in
  // a small page with fragment marks.
  if (body_open != std::string_view::npos && body_close != std::string_view::npos &&
      body_close > body_open) {
    page = html;
    fragment_start = body_open + 1;
    fragment_end = body_close;
  } else {
    page = "<html><body>\r\n";
    page += kStartMark;
    fragment_start = page.size();
    page += html;
    fragment_end = page.size();
    page += kEndMark;
    page += "\r\n</body></html>";
  }
  // The header's length does not depend on the numbers: ten digits each.
  const std::string sample = "Version:0.9\r\nStartHTML:" + Digits10(0) +
                             "\r\nEndHTML:" + Digits10(0) + "\r\nStartFragment:" + Digits10(0) +
                             "\r\nEndFragment:" + Digits10(0) + "\r\n";
  // This comes to 105 bytes. For "<b>x</b>" the wrapped page has 76 bytes with the fragment at 34
  // to 42, so the header says StartHTML 105, EndHTML 181, StartFragment 139 and EndFragment 147,
  // all counted from the start of the result.
  const size_t head = sample.size();
  std::string result = "Version:0.9\r\nStartHTML:" + Digits10(head) +
                       "\r\nEndHTML:" + Digits10(head + page.size()) +
                       "\r\nStartFragment:" + Digits10(head + fragment_start) +
                       "\r\nEndFragment:" + Digits10(head + fragment_end) + "\r\n";
  result += page;
  return result;
}

}  // namespace sorvane::platform
