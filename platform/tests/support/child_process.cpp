/*
 * Starts a program with posix_spawn, feeds and drains its standard streams through pipes, and
 * reaps it. Start sets up the descriptors and records the pid, the group and the test's pipe ends;
 * the reads, Write, Signal and the waits then work on that state, where -1 marks a closed
 * descriptor or no child. The pid is cleared once the child's end is taken, but the group is kept
 * so that End can still reach helpers that outlived the first process. RunChild strings these
 * steps together under one deadline.
 */
#include "platform/tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace sorvane::platform::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptor and marks it closed.
void Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The test's environment with the entries set over it (one per name).
std::vector<std::string> Environment(const std::vector<std::string>& set) {
  // With HOME=/a and LANG=C in the test's environment and HOME=/b in set, the loop keeps only
  // LANG=C and the insert adds HOME=/b, so the child never sees two values for HOME.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& own : set)
      replaced = replaced || std::string_view(own).substr(0, own.find('=')) == name;
    if (!replaced) entries.emplace_back(text);
  }
  entries.insert(entries.end(), set.begin(), set.end());
  return entries;
}

// The pointers lead into the strings themselves, so texts must outlive them and stay unchanged
// until the spawn is done. The closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

TChildProcess::~TChildProcess() {
  End();
}

void TChildProcess::End() {
  CloseInput();
  if (pid_ > 0) {
    // The signal goes out before the reaping: until it is waited for, the pid can't pass to
    // another process.
    if (group_ <= 0) kill(pid_, SIGKILL);
    if (group_ > 0) kill(-group_, SIGKILL);
    WaitForEnd();
  } else if (group_ > 0) {
    kill(-group_, SIGKILL);  // helpers of the group that stayed
  }
  group_ = -1;
  Close(output_);
  Close(errors_);
}

bool TChildProcess::Start(const TChildStart& start) {
  End();
  if (start.argv.empty()) return false;
  int log = -1;
  if (start.output == TChildStream::Log || start.errors == TChildStream::Log) {
    // Opened in the test, so a relative log path counts from the test's folder, not from the
    // child's.
    log = open(start.log.c_str(),
               O_WRONLY | O_CREAT | O_CLOEXEC | (start.append_to_log ? O_APPEND : O_TRUNC), 0600);
    if (log < 0) return false;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Pipes are made only for streams that ask for one; the other pairs stay at -1, which Close
  // passes over. Close-on-exec keeps the test's ends out of the child, and dup2 gives it copies
  // without that flag.
  const bool piped = (start.input != TChildStream::Pipe || pipe2(in, O_CLOEXEC) == 0) &&
                     (start.output != TChildStream::Pipe || pipe2(out, O_CLOEXEC) == 0) &&
                     (start.errors != TChildStream::Pipe || pipe2(err, O_CLOEXEC) == 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (start.input == TChildStream::Pipe) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (start.input == TChildStream::Null || start.input == TChildStream::Log)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const struct {
    TChildStream how;
    int pipe_end;
    int fd;
  } outputs[] = {{start.output, out[1], STDOUT_FILENO}, {start.errors, err[1], STDERR_FILENO}};
  for (const auto& stream : outputs) {
    if (stream.how == TChildStream::Pipe)
      posix_spawn_file_actions_adddup2(&actions, stream.pipe_end, stream.fd);
    if (stream.how == TChildStream::Log) posix_spawn_file_actions_adddup2(&actions, log, stream.fd);
    if (stream.how == TChildStream::Null)
      posix_spawn_file_actions_addopen(&actions, stream.fd, "/dev/null", O_WRONLY, 0);
    // The output's action comes first: the errors follow wherever it went.
    if (stream.how == TChildStream::Output && stream.fd == STDERR_FILENO)
      posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  if (!start.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (start.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is why group_ can be set to
    // pid below.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<std::string> arguments = start.argv;
  std::vector<std::string> environment = Environment(start.env);
  const std::vector<char*> argv = Pointers(arguments);
  const std::vector<char*> envp = Pointers(environment);
  pid_t pid = -1;
  // When a pipe could not be made the spawn is skipped, and the cleanup below serves both
  // outcomes.
  const bool started =
      piped && posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);

  // The child's ends are the child's only.
  Close(in[0]);
  // While the test held a write end itself, reading the output would never come to its end.
  Close(out[1]);
  Close(err[1]);
  Close(log);
  if (!started) {
    Close(in[1]);
    Close(out[0]);
    Close(err[0]);
    return false;
  }
  pid_ = pid;
  group_ = start.own_group ? pid : -1;
  input_ = in[1];
  output_ = out[0];
  errors_ = err[0];
  return true;
}

bool TChildProcess::Write(std::string_view bytes) {
  if (input_ < 0) return false;
  // A child that is gone makes a write fail, not end the test.
  signal(SIGPIPE, SIG_IGN);
  // A pipe may take only part of the bytes; the rest goes round again.
  while (!bytes.empty()) {
    const ssize_t n = write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void TChildProcess::CloseInput() {
  Close(input_);
}

bool TChildProcess::ReadPipe(int& fd, std::string& text, std::chrono::milliseconds wait) {
  if (fd < 0) return false;
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return false;
  // A read of 0 bytes means that every write end is closed. Closing fd here sets the caller's
  // member to -1, so later calls return false at once.
  if (n <= 0) {
    Close(fd);
    return false;
  }
  text.append(buffer, static_cast<size_t>(n));
  return true;
}

bool TChildProcess::ReadUntilClosed(std::string& output, std::string& errors,
                                    Clock::time_point deadline) {
  // A stream that isn't piped has -1 here, which poll ignores and open_count leaves out; with
  // neither piped the result is true at once. Both pipes are polled together, since a child
  // blocked on a full error pipe would never finish its output.
  pollfd entries[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
  std::string* texts[2] = {&output, &errors};
  int open_count = (output_ >= 0) + (errors_ >= 0);
  while (open_count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // A time-out or an interrupted poll goes back to the deadline check, which alone gives up.
    if (poll(entries, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data is seen as a read of 0.
      if (entries[i].fd < 0 || entries[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(entries[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        entries[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

bool TChildProcess::Signal(int signal) {
  // A negative pid makes kill address the whole group, even after its first process was reaped.
  if (group_ > 0) return kill(-group_, signal) == 0;
  return pid_ > 0 && kill(pid_, signal) == 0;
}

std::optional<int> TChildProcess::Wait(std::chrono::milliseconds wait) {
  if (pid_ <= 0) return std::nullopt;
  const auto end = Clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return status;
    }
    if (done < 0 && errno != EINTR) {
      // Not a child of ours (any more): nothing to wait for.
      pid_ = -1;
      return -1;
    }
    // Checked after waitpid, so a wait of zero still looks once.
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int TChildProcess::WaitForEnd() {
  if (pid_ <= 0) return -1;
  int status = -1;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

int TChildProcess::ExitCode(int status) {
  // An exit with code 3 gives the wait status 768 on Linux, and 3 comes out; a child killed by
  // SIGKILL gives -1.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TChildRun RunChild(TChildStart start, std::chrono::milliseconds wait) {
  TChildRun run;
  if (start.output == TChildStream::Inherit) start.output = TChildStream::Pipe;
  TChildProcess child;
  if (!child.Start(start)) return run;
  const Clock::time_point deadline = Clock::now() + wait;
  std::optional<int> status;
  // Reading and waiting share the deadline: of five minutes, four spent reading leave one for the
  // end. A child may close its streams and run on, so the wait is still needed.
  if (child.ReadUntilClosed(run.output, run.errors, deadline))
    status = child.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - Clock::now(), Clock::duration::zero())));
  // Reached when the streams stayed open or the child ran past the deadline; what was read until
  // then stays in run.
  if (!status) {
    child.Signal(SIGKILL);
    status = child.WaitForEnd();
  }
  run.status = *status;
  return run;
}

}  // namespace sorvane::platform::testing
