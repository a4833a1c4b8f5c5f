// A program a test starts as its child: its arguments, the variables it
// gets beside the test's environment, its working folder, where its
// standard streams go, and a wait for its end with a deadline. One still
// running when the object goes is killed (its process group too, when it
// has one of its own) and reaped, so no test leaves it behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform::testing {

// Where a standard stream of the child goes.
enum class TChildStream {
  Inherit,  // the test's own
  Pipe,     // a pipe: the test writes the input, reads the output it captured
  Log,      // the start's log file (output only)
  Null,     // /dev/null
  Output,   // errors only: where the output goes, as a shell's 2>&1
};

struct TChildStart {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // "NAME=value" entries set for the child over the test's environment.
  std::vector<std::string> env;
  std::string folder;  // its working folder; empty: the test's
  TChildStream input = TChildStream::Inherit;
  TChildStream output = TChildStream::Inherit;
  TChildStream errors = TChildStream::Inherit;
  std::string log;             // for TChildStream::Log
  bool append_to_log = false;  // else the log starts empty
  // A process group of its own, which Signal and the destructor reach as a
  // whole (a browser's helpers stay in it when the first process ends).
  bool own_group = false;
};

class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts the program (ending one this object still holds first); false
  // when it could not be started.
  bool Start(const TChildStart& start);

  // The pid while it has not been waited for; -1 before the start and once
  // its end was taken.
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Writes all the bytes to its input pipe; false when they can't be (no
  // pipe, closed, the child gone).
  bool Write(std::string_view bytes);
  // Closes its input pipe: the child reads the end of its input.
  void CloseInput();

  // Reads what came on its captured output (or errors) within the wait and
  // appends it to the text; false when nothing came within the wait or the
  // pipe is closed at the child's end (it is closed here then too).
  bool ReadOutput(std::string& text, std::chrono::milliseconds wait) {
    return ReadPipe(output_, text, wait);
  }
  bool ReadErrors(std::string& text, std::chrono::milliseconds wait) {
    return ReadPipe(errors_, text, wait);
  }
  // Whether its captured output may bring more: the pipe is there and was
  // not found closed.
  bool output_open() const { return output_ >= 0; }
  // Reads both captured pipes until the child closed them, into the texts;
  // false when the deadline came first.
  bool ReadUntilClosed(std::string& output, std::string& errors,
                       std::chrono::steady_clock::time_point deadline);

  // Sends the signal (to its group when it has its own); false when there
  // is nobody to send it to.
  bool Signal(int signal);
  // Waits for its end within the wait (none: only looks): the wait status
  // once it ended, nothing while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds wait);
  // Waits for its end however long it takes; the wait status (-1 when
  // there is no child).
  int WaitForEnd();

  // The exit status a wait status tells; -1 for an end by a signal.
  static int ExitCode(int status);

 private:
  static bool ReadPipe(int& fd, std::string& text, std::chrono::milliseconds wait);
  // Kills what still runs and reaps it; closes the pipes.
  void End();

  pid_t pid_ = -1;
  pid_t group_ = -1;  // its own process group; -1 when it has none
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
};

// What a program run to its end left: its wait status (-1 when it could
// not be started) and what came on its captured streams.
struct TChildRun {
  int status = -1;
  std::string output;
  std::string errors;
};

// Runs the program to its end: its output is captured unless the start
// sends it elsewhere, and one still running after the wait is killed.
TChildRun RunChild(TChildStart start, std::chrono::milliseconds wait = std::chrono::minutes(5));

}  // namespace sorvane::platform::testing
