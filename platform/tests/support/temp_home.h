// A fresh temporary HOME for one test, with every XDG_* folder variable
// pointing into it; removed with its contents afterwards.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace sorvane::platform::testing {

class TempHome {
 public:
  TempHome() {
    std::string pattern = "/tmp/sorvane-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    root_ = mkdtemp(buffer.data()) ? buffer.data() : "";
    Set("HOME", root_);
    Set("XDG_DATA_HOME", root_ + "/data");
    Set("XDG_CONFIG_HOME", root_ + "/config");
    Set("XDG_STATE_HOME", root_ + "/state");
    Set("XDG_CACHE_HOME", root_ + "/cache");
    Set("XDG_RUNTIME_DIR", root_ + "/run");
    mkdir((root_ + "/run").c_str(), 0700);
    unsetenv("XDG_DOCUMENTS_DIR");
  }
  ~TempHome() {
    if (!root_.empty())
      nftw(
          root_.c_str(),
          [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
          FTW_DEPTH | FTW_PHYS);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }

  static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  std::string root_;
};

}  // namespace sorvane::platform::testing
