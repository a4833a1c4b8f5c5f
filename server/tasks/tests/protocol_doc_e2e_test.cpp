// The curl session of docs/protocol.md, run as written against the real
// zqserv in a new base: every step prints what the page says it prints.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/support/child_process.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"

namespace sorvane {
namespace {

constexpr char kExpectation[] = "# \xE2\x86\x92 ";  // "# → "
constexpr char kMarker[] = "@@ step done @@";

// The commands of the session, with a marker printed after each step, and
// what each step is to print.
struct TSession {
  std::string script;
  std::vector<std::string> expected;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first "sh" block after the heading "## A session with curl". A run of
// expectation lines ends a step; the lines of the run are its lines of output.
TSession SessionOf(const std::string& page) {
  TSession session;
  const size_t heading = page.find("\n## A session with curl\n");
  if (heading == std::string::npos) return session;
  const size_t open = page.find("\n```sh\n", heading);
  if (open == std::string::npos) return session;
  const size_t begin = open + std::strlen("\n```sh\n");
  const size_t end = page.find("\n```\n", begin);
  if (end == std::string::npos) return session;
  std::istringstream lines(page.substr(begin, end - begin));
  std::string line;
  bool inExpectation = false;
  while (std::getline(lines, line)) {
    if (line.rfind(kExpectation, 0) != 0) {
      session.script += line + "\n";
      inExpectation = false;
      continue;
    }
    const std::string text = line.substr(std::strlen(kExpectation));
    if (inExpectation) {
      session.expected.back() += "\n" + text;
    } else {
      session.script += std::string("printf '\\n%s\\n' '") + kMarker + "'\n";
      session.expected.push_back(text);
    }
    inExpectation = true;
  }
  return session;
}

// Whether text is what the page says, where "..." stands for any text.
bool Matches(const std::string& text, const std::string& expected) {
  std::string pattern;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, 3, "...") == 0) {
      pattern += "[\\s\\S]*";
      i += 2;
      continue;
    }
    if (std::strchr("\\^$.|?*+()[]{}", expected[i]) != nullptr) pattern += '\\';
    pattern += expected[i];
  }
  return std::regex_match(text, std::regex(pattern));
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \r\n\t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \r\n\t") - first + 1);
}

// Runs the script with bash in folder; what it printed (errors included)
// goes to output. The exit status.
int RunBash(const std::string& script, const std::string& folder, std::string& output) {
  const std::string file = folder + "/session.sh";
  std::ofstream(file) << script;
  platform::testing::TChildRun run =
      platform::testing::RunChild({.argv = {"/bin/bash", "session.sh"},
                                   .folder = folder,
                                   .errors = platform::testing::TChildStream::Output,
                                   .own_group = true},
                                  std::chrono::seconds(120));
  output.append(run.output);
  return run.status;
}

std::vector<std::string> Split(const std::string& text, const std::string& marker) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + marker.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

TEST(ProtocolDoc, TheCurlSessionGivesWhatThePageSays) {
  const TSession session = SessionOf(ReadText(SORVANE_SOURCE_DIR "/docs/protocol.md"));
  // The steps of the page: a category, a save, the listing, the files, the
  // refused save, a find, a backup with its restore, the refused backup, an
  // export and the end.
  ASSERT_GE(session.expected.size(), 10u) << session.script;

  platform::testing::TempHome home;
  testing::ServerProcess server;
  ASSERT_TRUE(server.Start()) << "zqserv did not come up";
  std::string output;
  const int status = RunBash(session.script, home.root(), output);
  EXPECT_EQ(status, 0) << output;

  const std::vector<std::string> printed = Split(output, kMarker);
  ASSERT_EQ(printed.size(), session.expected.size() + 1) << output;
  for (size_t i = 0; i < session.expected.size(); ++i) {
    EXPECT_TRUE(Matches(Trimmed(printed[i]), session.expected[i]))
        << "step " << i + 1 << " printed\n"
        << Trimmed(printed[i]) << "\nthe page says\n"
        << session.expected[i];
  }
  EXPECT_EQ(Trimmed(printed.back()), "") << "after the last step";
}

}  // namespace
}  // namespace sorvane
