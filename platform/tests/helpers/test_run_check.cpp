// The first and the last test of a CTest run (the fixture "SorvaneTestRun"):
//   test_run_check start <build>   notes what /tmp holds
//   test_run_check check <build>   fails when a process the tests started
//                                  still runs (it is ended then), or when the
//                                  tests left something new in /tmp
// What /tmp gained is counted only when the whole suite ran: in a run of a
// few tests, other work on the machine may have written there meanwhile,
// and it is only listed. SORVANE_TMP_CHECK_IGNORE holds shell patterns of
// names that other work on a shared machine writes into /tmp.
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

int Start(const std::string& build) {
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

bool TempLeftClean(const std::string& build) {
  std::ifstream in(StateFile(build));
  if (!in) {
    std::printf("no listing of %s from the start of the run: not compared\n", kTemp);
    return true;
  }
  std::vector<std::string> before;
  for (std::string line; std::getline(in, line);) before.push_back(line);
  const char* ignored = std::getenv("SORVANE_TMP_CHECK_IGNORE");
  const std::string patterns = ignored ? ignored : "";
  // What other programs hold only for a while is gone after a wait.
  std::vector<std::string> added = NewNames(kTemp, before, FolderNames(kTemp), patterns, build);
  for (int i = 0; i < 20 && !added.empty(); ++i) {
    std::this_thread::sleep_for(500ms);
    std::vector<std::string> still;
    for (const std::string& name : NewNames(kTemp, before, FolderNames(kTemp), patterns, build))
      if (std::find(added.begin(), added.end(), name) != added.end()) still.push_back(name);
    added = still;
  }
  if (added.empty()) return true;
  const bool counted = IsWholeRun(ParentCommandLine());
  for (const std::string& name : added)
    std::printf("new in %s since the run started: %s\n", kTemp, name.c_str());
  if (!counted) std::printf("(not counted: only some of the tests ran)\n");
  return !counted;
}

int Check(const std::string& build) {
  const bool processes = ProcessesEnded(build);
  const bool temp = TempLeftClean(build);
  std::remove(StateFile(build).c_str());
  return processes && temp ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s start|check <build folder>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "start") return Start(argv[2]);
  if (mode == "check") return Check(argv[2]);
  return 2;
}
