// A fresh temporary HOME for one test, with every XDG_* folder variable
// pointing into it and no session bus; removed with its contents
// afterwards, and the variables set back to what they were. It is made in
// $TMPDIR, which every test program points into its own temporary home
// (default_home.cpp).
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
    for (const char* name : kNames) {
      const char* value = getenv(name);
      saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
    }
    std::string pattern = Base() + "/sorvane-test-XXXXXX";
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
    // No session bus of the user's: a program under test shows nothing on
    // the user's desktop (a test that wants a bus starts its own).
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ~TempHome() {
    // A forked child that exits leaves the folder to its parent.
    if (getpid() != owner_) return;
    for (const Saved& old : saved_) {
      if (old.set) {
        setenv(old.name, old.value.c_str(), 1);
      } else {
        unsetenv(old.name);
      }
    }
    RemoveTree(root_);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }

  static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  // $TMPDIR when it names a folder, else /tmp.
  static std::string Base() {
    const char* folder = getenv("TMPDIR");
    struct stat info {};
    if (folder != nullptr && folder[0] == '/' && stat(folder, &info) == 0 && S_ISDIR(info.st_mode))
      return folder;
    return "/tmp";
  }

  // Removes a folder with everything in it.
  static void RemoveTree(const std::string& root) {
    if (root.empty()) return;
    nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  static constexpr const char* kNames[] = {
      "HOME",           "XDG_DATA_HOME",   "XDG_CONFIG_HOME",   "XDG_STATE_HOME",
      "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR", "DBUS_SESSION_BUS_ADDRESS"};
  std::vector<Saved> saved_;
  pid_t owner_ = getpid();
  std::string root_;
};

}  // namespace sorvane::platform::testing
