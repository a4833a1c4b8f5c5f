// The first and the last test of a CTest run (the fixture "SorvaneTestRun"):
//   test_run_check start <build> [<run temp>]
//       notes what /tmp holds and makes the run's own temporary folder, the
//       TMPDIR every test of the run gets (noting what it holds: another run
//       of the build may share it)
//   test_run_check check <build> [<run temp>]
//       fails when a process the tests started still runs (it is ended
//       then), or when the tests left something in the run's temporary folder
//       or a name of their own (sorvane-*, zq*, Varnholt-*) in /tmp
// Other programs on the machine write into /tmp as they like: what they add
// there is listed, never counted. What the tests left is counted only when
// the whole suite ran: a run of a few tests may overlap another run in the
// same build. SORVANE_TMP_CHECK_IGNORE holds shell patterns of names to
// leave out of the listing.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/test_run_state.h"

namespace {

using namespace sorvane::platform::testing;
using namespace std::chrono_literals;

constexpr const char* kTemp = "/tmp";

std::string StateFile(const std::string& build) {
  return build + "/Testing/tmp-before-tests.txt";
}

std::vector<std::string> ParentCommandLine() {
  const std::string text = ReadProcFile(getppid(), "cmdline");
  std::vector<std::string> arguments;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    arguments.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return arguments;
}

std::string RunTempStateFile(const std::string& build) {
  return build + "/Testing/run-temp-before-tests.txt";
}

void WriteNames(const std::string& file, const std::vector<std::string>& names) {
  std::ofstream out(file, std::ios::trunc);
  for (const std::string& name : names) out << name << '\n';
}

std::vector<std::string> ReadNames(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

int Start(const std::string& build, const std::string& run_temp) {
  if (!run_temp.empty()) {
    // Another run of this build may be using it: nothing in it is removed,
    // what it holds now is noted instead.
    if (mkdir(run_temp.c_str(), 0700) != 0 && errno != EEXIST) {
      std::printf("cannot make the run's temporary folder %s\n", run_temp.c_str());
      return 1;
    }
    WriteNames(RunTempStateFile(build), FolderNames(run_temp));
  }
  std::ofstream out(StateFile(build), std::ios::trunc);
  for (const std::string& name : FolderNames(kTemp)) out << name << '\n';
  return out ? 0 : 1;
}

// The processes the tests left, waited for a while first: the programs'
// guards may still be ending theirs.
bool ProcessesEnded(const std::string& build) {
  for (int i = 0; i < 300 && !BusyGuards(build).empty(); ++i) std::this_thread::sleep_for(100ms);
  std::vector<pid_t> left = LeftProcesses(build);
  for (int i = 0; i < 300 && !left.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    left = LeftProcesses(build);
  }
  if (left.empty()) return true;
  for (pid_t pid : left) std::printf("still running after the tests: %s\n", Describe(pid).c_str());
  // Nothing of the run outlives it.
  std::vector<pid_t> live;
  for (pid_t pid : MarkedProcesses(kRunMark, build))
    if (OwnerStillRuns(pid)) live.push_back(pid);
  EndMarkedProcesses(kRunMark, build, live, 3s);
  return false;
}

// What is still in the run's own temporary folder after a wait (a guard may
// still be removing its program's home).
bool RunTempLeftClean(const std::string& build, const std::string& run_temp, bool counted) {
  if (run_temp.empty()) return true;
  const std::vector<std::string> before = ReadNames(RunTempStateFile(build));
  std::remove(RunTempStateFile(build).c_str());
  std::vector<std::string> left = NewNames(run_temp, before, FolderNames(run_temp), "");
  for (int i = 0; i < 20 && !left.empty(); ++i) {
    std::this_thread::sleep_for(500ms);
    left = NewNames(run_temp, before, FolderNames(run_temp), "");
  }
  if (FolderNames(run_temp).empty()) rmdir(run_temp.c_str());
  if (left.empty()) return true;
  for (const std::string& name : left)
    std::printf("left in the run's temporary folder %s: %s\n", run_temp.c_str(), name.c_str());
  if (!counted) std::printf("(not counted: only some of the tests ran)\n");
  return !counted;
}

bool TempLeftClean(const std::string& build, bool whole) {
  std::ifstream in(StateFile(build));
  if (!in) {
    std::printf("no listing of %s from the start of the run: not compared\n", kTemp);
    return true;
  }
  std::vector<std::string> before;
  for (std::string line; std::getline(in, line);) before.push_back(line);
  const char* ignored = std::getenv("SORVANE_TMP_CHECK_IGNORE");
  const std::string patterns = ignored ? ignored : "";
  std::vector<std::string> ours;
  for (const std::string& name : NewNames(kTemp, before, FolderNames(kTemp), patterns, build)) {
    if (IsTestsOwnName(name)) {
      ours.push_back(name);
    } else {
      std::printf("new in %s since the run started: %s (not a name the tests make: not counted)\n",
                  kTemp, name.c_str());
    }
  }
  // A guard may still be removing its program's home.
  for (int i = 0; i < 20 && !ours.empty(); ++i) {
    std::this_thread::sleep_for(500ms);
    std::vector<std::string> still;
    for (const std::string& name : NewNames(kTemp, before, FolderNames(kTemp), patterns, build))
      if (std::find(ours.begin(), ours.end(), name) != ours.end()) still.push_back(name);
    ours = still;
  }
  if (ours.empty()) return true;
  for (const std::string& name : ours)
    std::printf("new in %s since the run started: %s\n", kTemp, name.c_str());
  if (!whole) std::printf("(not counted: only some of the tests ran)\n");
  return !whole;
}

int Check(const std::string& build, const std::string& run_temp) {
  const bool whole = IsWholeRun(ParentCommandLine());
  const bool processes = ProcessesEnded(build);
  const bool run_temp_clean = RunTempLeftClean(build, run_temp, whole);
  const bool temp = TempLeftClean(build, whole);
  std::remove(StateFile(build).c_str());
  return processes && run_temp_clean && temp ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s start|check <build folder> [<run temporary folder>]\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string run_temp = argc == 4 ? argv[3] : "";
  if (mode == "start") return Start(argv[2], run_temp);
  if (mode == "check") return Check(argv[2], run_temp);
  return 2;
}
