// A stand-in xdg-email for the mail tests: a script on $PATH that waits a
// moment (the mail program takes its time), then records its arguments and
// a copy of every attachment it still finds, and ends with the given exit
// status (3: xdg-email found no mail program).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/temp_home.h"

namespace sorvane::client::testing {

struct TRecordedMail {
  bool written = false;
  std::vector<std::string> arguments;
  std::vector<std::string> attachments;  // the attachments' contents, in order
  std::vector<std::string> missing;      // attachments gone when it looked

  std::string After(const std::string& option) const {
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
      if (arguments[i] == option) return arguments[i + 1];
    return {};
  }
};

class TMailStandIn {
 public:
  // Installs the script into root/bin, first on $PATH; its record goes to
  // root/mail.
  explicit TMailStandIn(const std::string& root, int exit_status = 0) : record_(root + "/mail") {
    const std::string bin = root + "/bin";
    mkdir(root.c_str(), 0700);
    mkdir(bin.c_str(), 0700);
    mkdir(record_.c_str(), 0700);
    const std::string script = bin + "/xdg-email";
    platform::testing::TempHome::WriteFile(script, R"(#!/bin/sh
sleep 1
record="$MAIL_RECORD"
n=0
prev=""
for a in "$@"; do
  printf '%s\0' "$a" >> "$record/args.part"
  if [ "$prev" = "--attach" ]; then
    n=$((n + 1))
    if [ -f "$a" ]; then cp "$a" "$record/attachment.$n"; else printf '%s\n' "$a" >> "$record/missing"; fi
  fi
  prev="$a"
done
printf '%s\0' "" >> "$record/args.part"
mv "$record/args.part" "$record/args"
exit )" + std::to_string(exit_status) + "\n");
    chmod(script.c_str(), 0700);
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", (bin + ":" + saved_path_).c_str(), 1);
    setenv("MAIL_RECORD", record_.c_str(), 1);
  }
  ~TMailStandIn() {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("MAIL_RECORD");
  }

  // Waits up to ten seconds for the record of one mail.
  TRecordedMail Wait() const {
    TRecordedMail mail;
    const std::string args = record_ + "/args";
    struct stat info;
    for (int i = 0; i < 1000 && stat(args.c_str(), &info) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string text = platform::testing::TempHome::ReadFile(args);
    if (text.empty()) return mail;
    mail.written = true;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\0', start);
      mail.arguments.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    mail.arguments.pop_back();  // the closing empty one
    for (int n = 1;; ++n) {
      const std::string copy = record_ + "/attachment." + std::to_string(n);
      if (stat(copy.c_str(), &info) != 0) break;
      mail.attachments.push_back(platform::testing::TempHome::ReadFile(copy));
    }
    const std::string missing = platform::testing::TempHome::ReadFile(record_ + "/missing");
    for (size_t start = 0; start < missing.size();) {
      const size_t end = missing.find('\n', start);
      mail.missing.push_back(missing.substr(start, end - start));
      start = end + 1;
    }
    return mail;
  }

 private:
  std::string record_;
  std::string saved_path_;
};

}  // namespace sorvane::client::testing
