// What the check at the end of a CTest run decides (helpers/test_run_check.cpp):
// which processes the tests left, what they left in /tmp, and whether the
// whole suite ran (only then is every new entry of /tmp the tests' own).
#pragma once

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/support/test_processes.h"

namespace sorvane::platform::testing {

// True when the CTest command line runs every test: no option that picks,
// leaves out or repeats tests, or leaves out fixtures.
inline bool IsWholeRun(const std::vector<std::string>& arguments) {
  static const char* const kLong[] = {"--tests-regex",
                                      "--exclude-regex",
                                      "--label-regex",
                                      "--label-exclude",
                                      "--tests-information",
                                      "--rerun-failed",
                                      "--tests-from-file",
                                      "--exclude-from-file",
                                      "--fixture-exclude-any",
                                      "--fixture-exclude-setup",
                                      "--fixture-exclude-cleanup",
                                      "--repeat-until-fail",
                                      "--union"};
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' &&
        std::string_view("RELIU").find(argument[1]) != std::string_view::npos) {
      return false;
    }
    if (argument == "-FA" || argument == "-FS" || argument == "-FC") return false;
    for (const char* option : kLong) {
      const std::string_view name(option);
      if (argument == name || (argument.starts_with(name) && argument[name.size()] == '=')) {
        return false;
      }
    }
  }
  return true;
}

// The names in a folder (dot files too), sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The names of now that were not in before, are owned by us, are no test
// program's home of another build (its note names the build), and match no
// pattern of ignored (blank-separated shell patterns).
inline std::vector<std::string> NewNames(const std::string& folder,
                                         const std::vector<std::string>& before,
                                         const std::vector<std::string>& now,
                                         const std::string& ignored,
                                         const std::string& build = {}) {
  std::vector<std::string> patterns;
  std::istringstream words(ignored);
  for (std::string word; words >> word;) patterns.push_back(word);
  const std::set<std::string> old(before.begin(), before.end());
  std::vector<std::string> added;
  for (const std::string& name : now) {
    if (old.contains(name)) continue;
    struct stat info {};
    if (lstat((folder + "/" + name).c_str(), &info) != 0 || info.st_uid != geteuid()) continue;
    std::ifstream note(folder + "/" + name + "/" + kBuildNote);
    std::string noted;
    if (!build.empty() && note && std::getline(note, noted) && noted != build) continue;
    bool skip = false;
    for (const std::string& pattern : patterns)
      skip = skip || fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
    if (!skip) added.push_back(name);
  }
  return added;
}

// Names the tests and the programs under test make in a temporary folder
// (test homes, the programs' own folders): only these count when they are
// left in the shared /tmp.
inline bool IsTestsOwnName(const std::string& name) {
  for (const char* pattern : {"sorvane-*", "zq*", "Varnholt-*"})
    if (fnmatch(pattern, name.c_str(), FNM_PERIOD) == 0) return true;
  return false;
}

// A marked process whose test program still runs belongs to a test that is
// not over yet (another CTest run in the same build).
inline bool OwnerStillRuns(pid_t pid) {
  std::string owner;
  return EnvironmentValue(pid, kOwnerMark, owner) && OwnerRuns(owner);
}

// The guards (default_home.cpp) of this build's test programs that are
// still ending what their program left: forked from the program, they carry
// its command line, which starts with the build folder when CTest ran it.
inline std::vector<pid_t> BusyGuards(const std::string& build) {
  std::vector<pid_t> guards;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return guards;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (ReadProcFile(static_cast<pid_t>(pid), "comm") != std::string(kGuardName) + "\n") continue;
    if (ReadProcFile(static_cast<pid_t>(pid), "cmdline").starts_with(build + "/") &&
        !IsGone(static_cast<pid_t>(pid)))
      guards.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return guards;
}

// The processes of the run marked with the build folder that no running
// test program owns.
inline std::vector<pid_t> LeftProcesses(const std::string& build) {
  std::vector<pid_t> left;
  for (pid_t pid : MarkedProcesses(kRunMark, build))
    if (!OwnerStillRuns(pid)) left.push_back(pid);
  return left;
}

}  // namespace sorvane::platform::testing
