// Linked into every test program: the whole program runs in a temporary
// HOME with XDG folders of its own and TMPDIR inside it, so that no test
// (nor a log written by code under test, nor the engine) ever touches the
// real user's folders or /tmp. Tests that need a fresh folder of their own
// still make a TempHome on top of this one (inside its TMPDIR).
//
// The program also marks its environment (test_processes.h) and leaves a
// guard behind it: when the program ends, however it ends (passed, failed,
// crashed, or killed by CTest at its time-out), the guard ends every process
// the program started that still runs, the engine's helpers included, and
// removes the program's home.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/tests/support/temp_home.h"
#include "platform/tests/support/test_processes.h"

namespace sorvane::platform::testing {
namespace {

#ifdef SORVANE_BINARY_DIR
constexpr const char* kBuildFolder = SORVANE_BINARY_DIR;
#else
constexpr const char* kBuildFolder = "";
#endif

// The guard: waits until the program's end of the pipe closes (the program
// is gone), then ends what it left and removes its home.
[[noreturn]] void Guard(int program_gone, const std::string& owner, const std::string& root) {
  // A session of its own: a kill of the test's process group spares it.
  setsid();
  prctl(PR_SET_NAME, kGuardName);
  // Children the program forked without a new program hold the pipe too:
  // the program itself is watched as well.
  for (;;) {
    pollfd entry{program_gone, POLLIN, 0};
    const int ready = poll(&entry, 1, 500);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 0 || !OwnerRuns(owner)) break;
  }
  for (const std::string& ended :
       EndMarkedProcesses(kOwnerMark, owner, {}, std::chrono::seconds(3))) {
    std::fprintf(stderr, "test guard: ended %s (the test program left it running)\n",
                 ended.c_str());
  }
  TempHome::RemoveTree(root);
  _exit(0);
}

// Starts the guard as a grandchild, so that the program never has it among
// its own children (a test that waits for any child must not meet it).
void StartGuard(const std::string& owner, const std::string& root) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t first = fork();
  if (first == 0) {
    close(ends[1]);
    if (fork() == 0) Guard(ends[0], owner, root);
    _exit(0);
  }
  close(ends[0]);
  if (first > 0) waitpid(first, nullptr, 0);
  // ends[1] stays open while the program lives; close-on-exec keeps it out
  // of the programs the tests start.
}

class ProgramGuard {
 public:
  explicit ProgramGuard(const TempHome& home) {
    const std::string temp = home.root() + "/tmp";
    mkdir(temp.c_str(), 0700);
    // Which build's run the home belongs to, for the run's last check.
    TempHome::WriteFile(home.root() + "/" + kBuildNote, kBuildFolder);
    TempHome::Set("TMPDIR", temp);
    TempHome::Set(kRunMark, kBuildFolder);
    const std::string owner = OwnerMark(getpid());
    TempHome::Set(kOwnerMark, owner);
    StartGuard(owner, home.root());
  }
};

const TempHome program_home;
const ProgramGuard program_guard(program_home);

}  // namespace
}  // namespace sorvane::platform::testing
