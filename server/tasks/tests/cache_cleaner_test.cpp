/*
 * Runs the cache cleaner against a temporary home and checks what it deletes, when it agrees to
 * start and when it repairs the browser registration. The fixture replaces two things the cleaner
 * depends on: its clock, which becomes a number the tests move by hand, and its registrar, which
 * becomes a recorder of library paths. Some tests call the cleaning and repair steps directly, and
 * others start the background cleaner with StartDustMan and must wait for it with WaitForDustMan
 * before they look at the results.
 */
#include "server/tasks/cache_cleaner.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_functions.h"
#include "common/integrity_level.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempHome;

// The fake clock counts milliseconds, so a minute is 60000.
constexpr int64_t kMinute = 60000;
constexpr int64_t kDay = 24 * 60 * kMinute;

const std::u16string kClassKey = std::u16string(u"CLSID\\") + kSideBarClassId;

std::u16string W(const std::string& text) {
  return Utf8ToWide(text);
}

// A file with some bytes, its folders made first.
void MakeFile(const std::u16string& path) {
  // Keeps the slash: "/a/b.bin" makes "/a/". A path with no slash gives npos + 1, which is 0, so
  // the folder part is empty.
  ForceFolders(path.substr(0, path.rfind(u'/') + 1));
  TempHome::WriteFile(WideToUtf8(path), "data");
}

class CacheCleanerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDustManClock([this] { return now.load(); });
    // The cleaner calls this on its own thread, so the list is guarded by the lock.
    SetBrowserRegistrar([this](const std::u16string& path) {
      std::lock_guard<std::mutex> guard(lock);
      registered.push_back(path);
      return true;
    });
  }
  void TearDown() override {
    // Both hooks capture the fixture, so a cleaner still running must end before they are reset
    // and the members go away. A test may therefore end right after StartDustMan.
    EXPECT_TRUE(WaitForDustMan(10s));
    SetDustManClock({});
    SetBrowserRegistrar({});
  }

  std::vector<std::u16string> Registered() {
    std::lock_guard<std::mutex> guard(lock);
    return registered;
  }

  // Marks the side bar as registered with a library file that exists.
  void RegisterSideBar() {
    std::u16string library = W(home.root()) + u"/lib/libsorvane.so";
    MakeFile(library);
    // Blanks and quotes surround the path on purpose: the check has to strip both before it looks
    // for the file.
    RegWriteStr(HKEY_CLASSES_ROOT, kClassKey + u"\\InProcServer32", u"", u" \"" + library + u"\" ");
  }

  TempHome home;
  std::atomic<int64_t> now{5 * kDay};
  std::mutex lock;
  std::vector<std::u16string> registered;
};

TEST_F(CacheCleanerTest, CacheRoots) {
  std::u16string cache = W(platform::CacheFolder()) + u"/";
  EXPECT_EQ(CacheBaseFolder(), cache);
  EXPECT_EQ(CacheRootFolder(crSharedCache), cache + u"Varnholt/qdappcache/");
  EXPECT_EQ(CacheRootFolder(crPerProcessCache), cache + u"Varnholt/AppCache/");
  // The override is given without a closing slash, and the root must still come out well joined.
  RegWriteStr(HKEY_CURRENT_USER, u"SOFTWARE\\Varnholt\\qdapp", u"TempDir", u"/srv/cache");
  EXPECT_EQ(CacheRootFolder(crSharedCache), u"/srv/cache/Varnholt/qdappcache/");
}

TEST_F(CacheCleanerTest, PerProcessCacheOfALiveProcessStays) {
  std::u16string root = CacheRootFolder(crPerProcessCache);
  // Two locks, of which only the second is held below: one held lock has to keep the whole folder,
  // the free 1.lock included.
  MakeFile(root + u"live/Locks/1.lock");
  MakeFile(root + u"live/Locks/2.lock");
  MakeFile(root + u"live/page.bin");
  MakeFile(root + u"dead/Locks/1.lock");
  MakeFile(root + u"dead/Locks/sub/2.lock");
  MakeFile(root + u"dead/page.bin");
  // A folder without any Locks folder counts as dead and goes too.
  MakeFile(root + u"nolocks/page.bin");
  // A link out of the root is never followed.
  std::u16string outside = W(home.root()) + u"/outside/";
  MakeFile(outside + u"Locks/keep.lock");
  ASSERT_EQ(symlink(WideToUtf8(outside).c_str(), WideToUtf8(root + u"link").c_str()), 0);

  platform::FileLock held;
  ASSERT_TRUE(held.TryLock(WideToUtf8(root + u"live/Locks/2.lock")));
  CleanPerProcessCaches(root);

  EXPECT_TRUE(IsExistingFile(root + u"live/Locks/1.lock"));
  EXPECT_TRUE(IsExistingFile(root + u"live/page.bin"));
  EXPECT_FALSE(FileOrFolderExists(root + u"dead"));
  EXPECT_FALSE(FileOrFolderExists(root + u"nolocks"));
  EXPECT_TRUE(IsExistingFile(outside + u"Locks/keep.lock"));

  // Nothing but the lock changes between the two passes, so it alone decided that the folder
  // stayed.
  held.Unlock();
  CleanPerProcessCaches(root);
  EXPECT_FALSE(FileOrFolderExists(root + u"live"));
}

TEST_F(CacheCleanerTest, SharedCacheOfALiveProcessStays) {
  std::u16string root = CacheRootFolder(crSharedCache);
  // Here the lock file is app.loc in the cache folder itself, and a folder that lacks it is
  // removed like a dead one.
  MakeFile(root + u"live/app.loc");
  MakeFile(root + u"live/entry.bin");
  MakeFile(root + u"dead/app.loc");
  MakeFile(root + u"dead/entry.bin");
  MakeFile(root + u"never/entry.bin");

  platform::FileLock held;
  ASSERT_TRUE(held.TryLock(WideToUtf8(root + u"live/app.loc")));
  CleanSharedCaches(root);

  EXPECT_TRUE(IsExistingFile(root + u"live/entry.bin"));
  EXPECT_TRUE(held.IsLocked());
  EXPECT_FALSE(FileOrFolderExists(root + u"dead"));
  EXPECT_FALSE(FileOrFolderExists(root + u"never"));
}

TEST_F(CacheCleanerTest, LightCleaningAtMostOnceAMinute) {
  // The full cleaning sets the time the light ones count from. Waiting for its end means the
  // refusals below come from the clock and not from a running cleaner.
  ASSERT_TRUE(StartDustMan(true));
  ASSERT_TRUE(WaitForDustMan(10s));
  EXPECT_FALSE(StartDustMan(false));
  now += kMinute;
  EXPECT_FALSE(StartDustMan(false));
  // The gap must be more than a minute: 60000 ms is refused above, 60001 ms is accepted.
  now += 1;
  ASSERT_TRUE(StartDustMan(false));
  ASSERT_TRUE(WaitForDustMan(10s));

  // Whole days count: a day and ten seconds later is more than a minute.
  now += kDay + 10000;
  // The gap is 86410000 ms. With the whole day dropped it would be 10000 ms, less than a minute,
  // and the start would be refused.
  EXPECT_TRUE(StartDustMan(false));
  ASSERT_TRUE(WaitForDustMan(10s));
  // A full cleaning does not wait for the minute.
  EXPECT_TRUE(StartDustMan(true));
}

TEST_F(CacheCleanerTest, OneCleanerAtATimeAtIdlePriority) {
  std::mutex gate_lock;
  std::condition_variable gate;
  bool open = false;
  std::atomic<int> policy{-1};
  // Holds the cleaner inside its repair step until the gate opens. The scheduling policy is read
  // here because this code runs on the cleaner's thread.
  SetBrowserRegistrar([&](const std::u16string&) {
    sched_param param{};
    int current = -1;
    pthread_getschedparam(pthread_self(), &current, &param);
    policy = current;
    std::unique_lock<std::mutex> guard(gate_lock);
    gate.wait(guard, [&] { return open; });
    return true;
  });
  std::u16string dead = CacheRootFolder(crPerProcessCache) + u"dead/";
  MakeFile(dead + u"Locks/1.lock");

  ASSERT_TRUE(StartDustMan(true));
  // A day later the minute limit no longer applies, so only the running cleaner can cause the
  // refusals.
  now += kDay;
  EXPECT_FALSE(StartDustMan(false));  // the start-up cleaning still runs
  EXPECT_FALSE(StartDustMan(true));
  EXPECT_FALSE(WaitForDustMan(1ms));
  {
    std::lock_guard<std::mutex> guard(gate_lock);
    open = true;
  }
  gate.notify_all();
  ASSERT_TRUE(WaitForDustMan(10s));
  EXPECT_EQ(policy.load(), SCHED_IDLE);
  EXPECT_FALSE(FileOrFolderExists(dead));
}

TEST_F(CacheCleanerTest, RegistrationRepair) {
  std::u16string expected = W(platform::ProgramFolder()) + u"/" + kBrowserLibraryName;
  // No class key at all.
  EXPECT_FALSE(IsSideBarRegistered());
  // The repair runs on the calling thread, so the recorded path can be read without a wait.
  RepairBrowserRegistration();
  ASSERT_EQ(Registered().size(), 1u);
  EXPECT_EQ(Registered()[0], expected);

  // The class without its server key, then a server key naming a lost file.
  TRegKey key;
  // Creates the class key alone, without its InProcServer32 key.
  ASSERT_TRUE(RegOpenKeyStr(HKEY_CLASSES_ROOT, kClassKey, true, key, TRegAccess::kAllAccess));
  RegCloseKeyHandle(key);
  EXPECT_FALSE(IsSideBarRegistered());
  RegWriteStr(HKEY_CLASSES_ROOT, kClassKey + u"\\InProcServer32", u"", u"/no/such/libsorvane.so");
  EXPECT_FALSE(IsSideBarRegistered());
  RepairBrowserRegistration();
  EXPECT_EQ(Registered().size(), 2u);

  // A registration naming a file that exists (quoted, with blanks) stands.
  RegisterSideBar();
  EXPECT_TRUE(IsSideBarRegistered());
  RepairBrowserRegistration();
  EXPECT_EQ(Registered().size(), 2u);

  // Only the full cleaning repairs.
  RegDeleteKeyTree(HKEY_CLASSES_ROOT, kClassKey);
  // With the class key gone a repair is due: the light cleaning leaves the count at 2, the full
  // one raises it to 3.
  ASSERT_TRUE(StartDustMan(false));
  ASSERT_TRUE(WaitForDustMan(10s));
  EXPECT_EQ(Registered().size(), 2u);
  ASSERT_TRUE(StartDustMan(true));
  ASSERT_TRUE(WaitForDustMan(10s));
  EXPECT_EQ(Registered().size(), 3u);
}

TEST_F(CacheCleanerTest, RegisteringAMissingLibraryFails) {
  EXPECT_FALSE(RegisterBrowserLibrary(W(home.root()) + u"/libsorvane.so"));
}

}  // namespace
}  // namespace sorvane
