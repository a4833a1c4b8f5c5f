// The processes a test run started, found by the marks every test program
// puts into its environment (children, the servers and browsers they start
// and the engine's helpers inherit them, whatever their parent is by now):
// SORVANE_TEST_RUN names the build folder, SORVANE_TEST_OWNER the test
// program (OwnerMark). A process's own setenv doesn't show in its
// /proc/<pid>/environ, so a test program itself is never found by them. Shared by the program guard
// (default_home.cpp) and the check at the end of a CTest run (helpers/test_run_check.cpp).
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sorvane::platform::testing {

inline constexpr const char* kRunMark = "SORVANE_TEST_RUN";
inline constexpr const char* kOwnerMark = "SORVANE_TEST_OWNER";
// The file in a test program's home that names the build folder.
inline constexpr const char* kBuildNote = ".sorvane-build";
// The process name of a test program's guard.
inline constexpr const char* kGuardName = "sorvane-guard";

// Empty when the process is gone, also when it goes while being read (the
// read then fails, and the stream's buffer throws).
inline std::string ReadProcFile(pid_t pid, const char* name) {
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// A zombie has ended; only its parent's wait is missing.
inline bool IsGone(pid_t pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  const size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() &&
                          (stat[close + 2] == 'Z' || stat[close + 2] == 'X'));
}

// The process's start time in clock ticks since boot (0 when gone): with
// the pid, it names one process for good.
inline unsigned long long StartTime(pid_t pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // state is field 3 of the line; the start time field 22.
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  fields >> ticks;
  return ticks;
}

// The owner mark of a test program: "<pid>.<start time>".
inline std::string OwnerMark(pid_t pid) {
  return std::to_string(pid) + "." + std::to_string(StartTime(pid));
}

// Whether the program an owner mark names still runs.
inline bool OwnerRuns(const std::string& mark) {
  char* end = nullptr;
  const long pid = std::strtol(mark.c_str(), &end, 10);
  return pid > 0 && *end == '.' && !IsGone(static_cast<pid_t>(pid)) &&
         OwnerMark(static_cast<pid_t>(pid)) == mark;
}

// The value of name in the environment the process started with; false when
// it has none (or it can't be read: not ours).
inline bool EnvironmentValue(pid_t pid, std::string_view name, std::string& value) {
  const std::string block = ReadProcFile(pid, "environ");
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\0', at);
    if (end == std::string::npos) end = block.size();
    const std::string_view entry(block.data() + at, end - at);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      value = std::string(entry.substr(name.size() + 1));
      return true;
    }
    at = end + 1;
  }
  return false;
}

// Every running process (zombies left out) whose environment holds
// name=value, but for the pids in skip.
inline std::vector<pid_t> MarkedProcesses(std::string_view name, std::string_view value,
                                          const std::vector<pid_t>& skip = {}) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
    bool skipped = false;
    for (pid_t other : skip) skipped = skipped || other == pid;
    std::string text;
    if (skipped || !EnvironmentValue(static_cast<pid_t>(pid), name, text) || text != value)
      continue;
    if (!IsGone(static_cast<pid_t>(pid))) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

// "pid name: command line" for a report.
inline std::string Describe(pid_t pid) {
  std::string command = ReadProcFile(pid, "cmdline");
  for (char& ch : command)
    if (ch == '\0') ch = ' ';
  std::string name = ReadProcFile(pid, "comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return std::to_string(pid) + " " + name + ": " + command.substr(0, 160);
}

// Ends every process marked name=value (but those in skip): SIGTERM first,
// SIGKILL for what is still there after the wait, and again for what they
// started meanwhile. The descriptions of those that were found.
inline std::vector<std::string> EndMarkedProcesses(std::string_view name, std::string_view value,
                                                   const std::vector<pid_t>& skip,
                                                   std::chrono::milliseconds wait) {
  std::vector<std::string> ended;
  std::vector<pid_t> seen;
  for (int round = 0; round < 5; ++round) {
    const std::vector<pid_t> found = MarkedProcesses(name, value, skip);
    if (found.empty()) break;
    for (pid_t pid : found) {
      bool known = false;
      for (pid_t other : seen) known = known || other == pid;
      if (!known) {
        seen.push_back(pid);
        ended.push_back(Describe(pid));
      }
      kill(pid, known ? SIGKILL : SIGTERM);
    }
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end && !MarkedProcesses(name, value, skip).empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ended;
}

}  // namespace sorvane::platform::testing
