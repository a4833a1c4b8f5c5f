/*
 * Checks that new ids have the form of a random GUID and do not repeat between threads or across a
 * fork. Four threads draw ids into separate vectors, which are checked after the join; then a
 * forked child sends one id back through a pipe.
 */
#include "common/guid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/string_functions.h"

namespace sorvane {
namespace {

TEST(Guid, IdsAreVersionFourAndNeverRepeatOverThreadsAndForks) {
  // The fixed "4" is the version digit, and 8, 9, A or B is the variant digit.
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  auto take = [](int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back(WideToUtf8(NewGuidId()));
    return ids;
  };
  // Several blocks' worth on every thread.
  std::vector<std::vector<std::string>> per_thread(4);
  std::vector<std::thread> threads;
  // Each thread fills its own element of a vector that no longer grows, so no lock is needed.
  for (auto& ids : per_thread) threads.emplace_back([&ids, &take] { ids = take(200); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& ids : per_thread)
    for (const std::string& id : ids) {
      EXPECT_TRUE(std::regex_match(id, shape)) << id;
      EXPECT_TRUE(seen.insert(id).second) << id;
    }
  // A child forked in the middle of this thread's block takes other ids than the parent.
  NewGuidId();
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    const std::string id = WideToUtf8(NewGuidId());
    const ssize_t written = write(pipe_ends[1], id.data(), id.size());
    // _exit leaves without running the test program's exit handlers or flushing its buffers a
    // second time.
    _exit(written == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  // With this end open, the read below would wait forever if the child died without writing.
  close(pipe_ends[1]);
  char text[64] = {};
  ASSERT_EQ(read(pipe_ends[0], text, sizeof(text)), 36);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  // This is the parent's first id since the fork, the one a shared block would also have given the
  // child.
  EXPECT_NE(std::string(text), WideToUtf8(NewGuidId()));
  EXPECT_TRUE(seen.insert(text).second) << text;
}

}  // namespace
}  // namespace sorvane
