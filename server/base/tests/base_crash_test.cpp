// Kills a process that saves a base in a loop at random moments and checks
// that every reopen finds the last completed save or the one in progress,
// never an older one and never a mix of the two.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"

namespace sorvane {
namespace {

constexpr int kKills = 220;
constexpr int kBookmarks = 40;
const char* const kHelper = SORVANE_BINARY_DIR "/server/base/base_save_loop";

using platform::testing::TChildProcess;

// Starts the saver (in mode), its output on a pipe.
bool StartSaver(TChildProcess& saver, const std::string& folder, const char* mode = nullptr) {
  std::vector<std::string> argv{kHelper, folder};
  if (mode != nullptr) argv.emplace_back(mode);
  return saver.Start({.argv = std::move(argv), .output = platform::testing::TChildStream::Pipe});
}

// Reads everything the ended child wrote; the last whole line is the last
// save that completed (-1 when none).
long LastReported(TChildProcess& saver) {
  std::string text, errors;
  saver.ReadUntilClosed(text, errors, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  size_t end = text.rfind('\n');
  if (end == std::string::npos) return -1;
  size_t start = text.rfind('\n', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return std::strtol(text.substr(start, end - start).c_str(), nullptr, 10);
}

// Waits until the child has completed at least one save, so that kills land
// inside the save loop rather than in the start-up.
bool WaitForFirstSave(TChildProcess& saver, std::string& seen) {
  while (seen.find('\n') == std::string::npos)
    if (!saver.ReadOutput(seen, std::chrono::seconds(5))) return false;
  return true;
}

long LastNumber(const std::string& text, long fallback) {
  size_t end = text.rfind('\n');
  if (end == std::string::npos) return fallback;
  size_t start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return std::strtol(text.substr(start, end - start).c_str(), nullptr, 10);
}

// Starts the saver (in mode) and kills it delay after its first save;
// reported is then the last save it reported complete, fallback when it
// reported none.
void KillSaverMidway(const std::string& folder, const char* mode, std::chrono::microseconds delay,
                     long fallback, int round, long& reported) {
  TChildProcess saver;
  ASSERT_TRUE(StartSaver(saver, folder, mode));
  std::string seen;
  ASSERT_TRUE(WaitForFirstSave(saver, seen)) << "round " << round;
  std::this_thread::sleep_for(delay);
  saver.Signal(SIGKILL);
  const int status = saver.WaitForEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself in round " << round;
  reported = LastReported(saver);
  if (reported < 0) reported = LastNumber(seen, fallback);
}

// Opens the base as the server does and reads which save it holds: the
// comment of category 2 (cats.dat) and its bookmarks (pages.dat), which must
// all come from one save.
long ReopenAndReadSave(const std::u16string& folder, long& pages_save) {
  TBase base;
  base.LoadBase(folder);
  TCat* data = nullptr;
  if (!base.FindCat(kSavedItemsCatId, data) || !data) return -2;
  long cats_save = std::strtol(WideToUtf8(data->comment()).c_str(), nullptr, 10);
  base.LoadCat(*data);
  pages_save = -1;
  int count = 0;
  for (TItem* item = data->FirstChildItem(); item; item = item->NextItem()) {
    ++count;
    std::string title = WideToUtf8(item->Title());
    std::string expected_start = "bookmark " + std::to_string(count) + " of save ";
    if (title.rfind(expected_start, 0) != 0) return -3;
    long save = std::strtol(title.substr(expected_start.size()).c_str(), nullptr, 10);
    if (pages_save == -1) pages_save = save;
    if (save != pages_save) return -4;  // a mix of two saves in one file
  }
  if (count != kBookmarks) return -5;
  return cats_save;
}

// A folder in memory when the system has one: a kill tests the order of
// writes, renames and deletes, and a disk's fsync would only make it slow.
std::string MakeBaseParent(const std::string& fallback) {
  std::string pattern = "/dev/shm/sorvane-crash-XXXXXX";
  if (access("/dev/shm", W_OK) == 0 && mkdtemp(pattern.data())) return pattern;
  return fallback;
}

TEST(BaseCrashTest, KilledSavesAlwaysLeaveTheLastCompletedSave) {
  platform::testing::TempHome home;
  const std::string parent = MakeBaseParent(home.root());
  const std::string folder = parent + "/base/";
  const std::u16string wide_folder = Utf8ToWide(folder);
  std::mt19937 random(20240101);
  std::uniform_int_distribution<int> delay_us(0, 8000);

  long baseline = 0;  // the save the folder held at the last reopen
  long highest = 0;
  int mid_save_kills = 0;  // kills that left a numbered copy behind
  for (int round = 0; round < kKills; ++round) {
    long reported = 0;
    ASSERT_NO_FATAL_FAILURE(KillSaverMidway(
        folder, nullptr, std::chrono::microseconds(delay_us(random)), baseline, round, reported));

    if (IsExistingFile(wide_folder + u"cats(1).dat") ||
        IsExistingFile(wide_folder + u"Data/pages(1).dat")) {
      ++mid_save_kills;
    }
    long pages_save = 0;
    long found = ReopenAndReadSave(wide_folder, pages_save);
    ASSERT_GE(found, reported) << "round " << round << ": a completed save was lost";
    ASSERT_LE(found, reported + 1) << "round " << round;
    ASSERT_GE(pages_save, reported) << "round " << round << ": completed items were lost";
    ASSERT_LE(pages_save, reported + 1) << "round " << round;
    ASSERT_GT(found, baseline) << "round " << round;
    baseline = found;
    highest = std::max(highest, found);
  }
  // At rest after the last reopen, one copy of each file.
  EXPECT_TRUE(IsExistingFile(wide_folder + u"cats.dat"));
  EXPECT_FALSE(IsExistingFile(wide_folder + u"cats(1).dat"));
  EXPECT_FALSE(IsExistingFile(wide_folder + u"Data/pages(1).dat"));
  EXPECT_GE(highest, kKills);
  RecordProperty("mid_save_kills", mid_save_kills);
  if (parent != home.root()) DeleteFolderTree(Utf8ToWide(parent));
}

// The bookmarks of category 2 after a reopen: how many there are, and how
// many of them are not exactly "bookmark <n>" at position n with its address
// (a record cut off or mixed up).
int ReopenAndCountBookmarks(const std::u16string& folder, int& corrupted) {
  TBase base;
  base.LoadBase(folder);
  TCat* data = nullptr;
  if (!base.FindCat(kSavedItemsCatId, data) || !data) return -1;
  base.LoadCat(*data);
  int count = 0;
  corrupted = 0;
  for (TItem* item = data->FirstChildItem(); item; item = item->NextItem()) {
    const std::string n = std::to_string(++count);
    const std::string comment = WideToUtf8(item->Comment());
    if (WideToUtf8(item->Title()) != "bookmark " + n ||
        WideToUtf8(item->URL()) != "https://example.org/" + n ||
        (!comment.empty() && comment.rfind("rewritten at ", 0) != 0)) {
      ++corrupted;
    }
  }
  return count;
}

// New bookmarks are appended to the item file one at a time (and now and
// then the file is written whole): a kill at any moment loses no bookmark
// whose save completed and leaves none cut off or mixed up.
TEST(BaseCrashTest, KilledAppendsLoseNoSavedItemAndLeaveNoCutRecord) {
  platform::testing::TempHome home;
  const std::string parent = MakeBaseParent(home.root());
  const std::string folder = parent + "/base/";
  const std::u16string wide_folder = Utf8ToWide(folder);
  std::mt19937 random(20240102);
  std::uniform_int_distribution<int> delay_us(0, 3000);

  int lost = 0;
  int corrupted = 0;
  int in_progress = 0;  // kills after which the save in progress was found
  int baseline = 0;
  for (int round = 0; round < kKills / 2; ++round) {
    long reported = 0;
    ASSERT_NO_FATAL_FAILURE(KillSaverMidway(
        folder, "append", std::chrono::microseconds(delay_us(random)), baseline, round, reported));

    int bad = 0;
    const int found = ReopenAndCountBookmarks(wide_folder, bad);
    corrupted += bad;
    if (found < reported) lost += static_cast<int>(reported - found);
    if (found == reported + 1) ++in_progress;
    ASSERT_LE(found, reported + 1) << "round " << round;
    baseline = found;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(corrupted, 0);
  EXPECT_GT(baseline, kKills / 2);
  RecordProperty("lost", lost);
  RecordProperty("corrupted", corrupted);
  RecordProperty("in_progress", in_progress);
  std::printf("%d kills: %d bookmarks, %d lost, %d corrupted, %d found in progress\n", kKills / 2,
              baseline, lost, corrupted, in_progress);
  if (parent != home.root()) DeleteFolderTree(Utf8ToWide(parent));
}

// New pages, each with its archive: a kill at any moment loses no page whose
// save completed, and leaves no archive of a save that did not: after the
// reopen every archive in the folder belongs to a page, so that no check
// can ever turn one into a page that was never saved.
TEST(BaseCrashTest, KilledPageSavesLoseNoSavedPageAndLeaveNoUnsavedArchive) {
  constexpr int kPageKills = 50;
  platform::testing::TempHome home;
  const std::string parent = MakeBaseParent(home.root());
  const std::string folder = parent + "/base/";
  const std::u16string wide_folder = Utf8ToWide(folder);
  std::mt19937 random(20240103);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int in_progress = 0;
  for (int round = 0; round < kPageKills; ++round) {
    long reported = 0;
    ASSERT_NO_FATAL_FAILURE(KillSaverMidway(
        folder, "pages", std::chrono::microseconds(delay_us(random)), 0, round, reported));

    TBase base;
    base.LoadBase(wide_folder);
    TCat* data = nullptr;
    ASSERT_TRUE(base.FindCat(kSavedItemsCatId, data) && data);
    base.LoadCat(*data);
    std::set<std::string> archives;
    long count = 0;
    for (TItem* item = data->FirstChildItem(); item; item = item->NextItem()) {
      ++count;
      EXPECT_EQ(WideToUtf8(item->Title()), "page " + std::to_string(count)) << "round " << round;
      EXPECT_TRUE(IsExistingFile(item->ZQAFullName())) << "round " << round << ": page " << count;
      archives.insert(WideToUtf8(FileNameOf(item->ZQAFullName())));
    }
    ASSERT_GE(count, reported) << "round " << round << ": a saved page was lost";
    ASSERT_LE(count, reported + 1) << "round " << round;
    if (count == reported + 1) ++in_progress;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "Data")) {
      const std::string name = entry.path().filename().string();
      if (name == "pages.dat") continue;
      EXPECT_EQ(archives.count(name), 1u) << "round " << round << ": " << name << " is left";
    }
  }
  RecordProperty("in_progress", in_progress);
  if (parent != home.root()) DeleteFolderTree(Utf8ToWide(parent));
}

}  // namespace
}  // namespace sorvane
