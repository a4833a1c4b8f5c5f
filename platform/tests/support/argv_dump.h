// Runs of the argv_dump helper program: where it is, and what it wrote.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.h"

namespace sorvane::platform::testing {

inline std::string ArgvDumpProgram() {
  return SORVANE_BINARY_DIR "/platform/argv_dump";
}

// A folder that holds the helper under the given names, for $PATH.
inline std::string MakeFakeBin(const std::string& root, const std::vector<std::string>& names) {
  std::string bin = root + "/bin";
  mkdir(bin.c_str(), 0700);
  for (const auto& name : names) symlink(ArgvDumpProgram().c_str(), (bin + "/" + name).c_str());
  return bin;
}

struct ArgvDump {
  bool written = false;
  std::string folder;
  std::vector<std::string> arguments;
};

// Waits up to two seconds for the dump file and reads it.
inline ArgvDump WaitForArgvDump(const std::string& path) {
  ArgvDump dump;
  for (int i = 0; i < 200; ++i) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string text = TempHome::ReadFile(path);
  size_t newline = text.find('\n');
  if (newline == std::string::npos) return dump;
  dump.written = true;
  dump.folder = text.substr(0, newline);
  size_t start = newline + 1;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    dump.arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return dump;
}

}  // namespace sorvane::platform::testing
