// A stand-in LibreOffice Writer for the send-to tests: a script "lowriter"
// first on $PATH that records its arguments, a copy of the file it was
// given (its last argument) and the names beside that file, while they are
// there.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/temp_home.h"

namespace sorvane::client::testing {

struct TRecordedDocument {
  bool written = false;
  std::vector<std::string> arguments;
  std::string content;  // the given file's bytes
  std::string beside;   // the names in its folder, one a line
};

class TWordStandIn {
 public:
  // Installs the script into root/bin; its record goes to root/word.
  explicit TWordStandIn(const std::string& root) : bin_(root + "/bin"), record_(root + "/word") {
    mkdir(root.c_str(), 0700);
    mkdir(bin_.c_str(), 0700);
    mkdir(record_.c_str(), 0700);
    const std::string script = bin_ + "/lowriter";
    platform::testing::TempHome::WriteFile(script, R"sh(#!/bin/sh
record="$WORD_RECORD"
last=""
for a in "$@"; do
  printf '%s\0' "$a" >> "$record/args.part"
  last="$a"
done
if [ -f "$last" ]; then
  cp "$last" "$record/document"
  ls "$(dirname "$last")" > "$record/beside"
fi
mv "$record/args.part" "$record/args"
)sh");
    chmod(script.c_str(), 0700);
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", (bin_ + ":" + saved_path_).c_str(), 1);
    setenv("WORD_RECORD", record_.c_str(), 1);
  }
  ~TWordStandIn() {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("WORD_RECORD");
  }
  TWordStandIn(const TWordStandIn&) = delete;
  TWordStandIn& operator=(const TWordStandIn&) = delete;

  // $PATH as it was, without the folders that hold a real word processor:
  // a run that must find none.
  std::string PathWithout() const {
    std::string path;
    for (size_t start = 0; start <= saved_path_.size();) {
      size_t end = saved_path_.find(':', start);
      if (end == std::string::npos) end = saved_path_.size();
      const std::string folder = saved_path_.substr(start, end - start);
      start = end + 1;
      struct stat info;
      if (folder.empty() || stat((folder + "/lowriter").c_str(), &info) == 0 ||
          stat((folder + "/libreoffice").c_str(), &info) == 0)
        continue;
      path += (path.empty() ? "" : ":") + folder;
    }
    return path;
  }

  // Waits up to twenty seconds for the record of one run.
  TRecordedDocument Wait() const {
    TRecordedDocument document;
    const std::string args = record_ + "/args";
    struct stat info;
    for (int i = 0; i < 2000 && stat(args.c_str(), &info) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string text = platform::testing::TempHome::ReadFile(args);
    if (text.empty()) return document;
    document.written = true;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\0', start);
      document.arguments.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    document.content = platform::testing::TempHome::ReadFile(record_ + "/document");
    document.beside = platform::testing::TempHome::ReadFile(record_ + "/beside");
    return document;
  }

 private:
  std::string bin_;
  std::string record_;
  std::string saved_path_;
};

}  // namespace sorvane::client::testing
