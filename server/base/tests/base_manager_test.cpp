/*
 * Runs a base manager, a list of known bases and a set of other open bases against real folders in
 * a temporary home. A test stores a folder in the kbase setting, builds the list, then the other
 * bases on that list, then the manager on both, so later objects take pointers to earlier ones and
 * are destroyed first. DefferedLoading or ChangeBase then opens a base. The outcome is read back
 * from the manager, from the status that GetBaseStatus shares, from the lock file in the folder
 * and from the stored Line values.
 */
#include "server/base/base_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/json_data.h"
#include "common/registry.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "platform/spawn.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"

namespace sorvane {
namespace {

// The tests start it without arguments and compare the result of RunProgram with the bs status
// values.
const char* const kOpenHelper = SORVANE_BINARY_DIR "/server/base/base_open_helper";

std::u16string W(const std::string& text) {
  return Utf8ToWide(text);
}

std::u16string CollectionsKey() {
  return AppSetKeyPath(u"Parameters") + u"\\History\\Collections";
}

// An empty result does not tell a missing value from one stored empty, which is enough for
// checking that a line is gone.
std::u16string Line(int i) {
  return RegReadStr(HKEY_CURRENT_USER, CollectionsKey(), u"Line" + W(std::to_string(i)), u"");
}

// Writes past any TCollectionsList, so a list built earlier has to call ReadList to take the new
// line in.
void SetLine(int i, std::u16string_view value) {
  RegWriteStr(HKEY_CURRENT_USER, CollectionsKey(), u"Line" + W(std::to_string(i)), value);
}

// The "collections" array as (path, baseId) pairs.
std::vector<std::pair<std::u16string, std::u16string>> Listed(const TJSONData& out) {
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  const TJSONData* array = out.GetObject(u"collections");
  // A missing array gives an empty result, so callers assert the size before they index into it.
  if (array == nullptr) return pairs;
  for (int32_t i = 0; i < array->count(); ++i) {
    const TJSONData* item = array->GetObject(i);
    pairs.emplace_back(item->GetWideStr(u"path"), item->GetWideStr(u"baseId"));
  }
  return pairs;
}

class BaseManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Migration already done: the manager waits for the first task.
    std::u16string common = CommonDataFolderPath();
    // The folder has to exist before the file can be written into it. A failed assertion here
    // makes gtest skip the test body.
    ASSERT_TRUE(ForceFolders(common));
    // With this file in place the manager's constructor leaves the status at bsNotStarted until
    // DefferedLoading. OpensAtOnceBeforeMigration deletes the file to reach the other path.
    platform::testing::TempHome::WriteFile(WideToUtf8(common + u"sorvane.dat"), "x");
  }

  // Only composes the path and creates nothing. The slash at the end matches the form that
  // BasePath and the list entries have.
  std::u16string Folder(const std::string& name) { return W(home.root() + "/" + name + "/"); }

  // A new base in the folder; its id.
  static std::u16string MakeBase(const std::u16string& folder) {
    // The base is freed when the function returns, after its id was copied out. That gives up the
    // lock, so the tests can open the same folder again.
    TBase base;
    base.LoadBase(folder);
    return base.BaseId();
  }

  // Looks for the file and does not try the lock. This works as a sign because closing a base also
  // removes the file.
  static bool LockExists(const std::u16string& folder) {
    return IsExistingFile(folder + kBaseLockName);
  }

  // gtest builds a new fixture for each test, so folders, settings and list lines of one test
  // don't reach the next.
  platform::testing::TempHome home;
};

TEST_F(BaseManagerTest, SecondProcessOnTheSameBaseGetsBusy) {
  std::u16string folder = Folder("base");
  SetAppSetStr(TAppSets::kbase, folder);
  TCollectionsList collections;
  TAnotherBases others(&collections);
  TBaseManager manager(nullptr, &collections, &others);
  EXPECT_EQ(manager.status(), bsNotStarted);
  EXPECT_EQ(GetBaseStatus().Status, bsNotStarted);

  manager.DefferedLoading();
  ASSERT_EQ(manager.status(), bsOk);
  EXPECT_EQ(manager.BasePath(), folder);
  EXPECT_EQ(GetBaseStatus().Status, bsOk);
  EXPECT_EQ(GetBaseStatus().BaseId, manager.BaseId());
  EXPECT_TRUE(LockExists(folder));

  // A real second process is needed to show that the lock holds across processes. After CloseBase
  // the same helper gets bsOk and leaves no lock file behind.
  EXPECT_EQ(platform::RunProgram(kOpenHelper, {}), bsBusy);

  manager.CloseBase();
  EXPECT_EQ(manager.status(), bsNone);
  EXPECT_EQ(GetBaseStatus().Status, bsNone);
  EXPECT_TRUE(GetBaseStatus().BaseId.empty());
  EXPECT_FALSE(LockExists(folder));
  EXPECT_EQ(platform::RunProgram(kOpenHelper, {}), bsOk);
  EXPECT_FALSE(LockExists(folder));
}

TEST_F(BaseManagerTest, BusyAndMissingStayUntilChangeBase) {
  std::u16string folder = Folder("base");
  SetAppSetStr(TAppSets::kbase, folder);
  ASSERT_TRUE(ForceFolders(folder));
  // A lock taken by hand plays the other server. The folder was made first because the lock file
  // lies in it.
  platform::FileLock other_server;
  ASSERT_TRUE(other_server.TryLock(WideToUtf8(folder + kBaseLockName)));

  TCollectionsList collections;
  TAnotherBases others(&collections);
  TBaseManager manager(nullptr, &collections, &others);
  manager.DefferedLoading();
  EXPECT_EQ(manager.status(), bsBusy);
  EXPECT_EQ(GetBaseStatus().Status, bsBusy);
  // From here on the folder is free, yet the next DefferedLoading keeps bsBusy. It is the
  // ChangeBase below that opens it.
  other_server.Unlock();
  manager.DefferedLoading();  // not retried
  EXPECT_EQ(manager.status(), bsBusy);

  std::u16string dir, id;
  EXPECT_EQ(manager.ChangeBase(folder, dir, id), bsOk);
  // The out parameters name the base that was left. None was open before, so both stay empty.
  EXPECT_TRUE(dir.empty());
  EXPECT_TRUE(id.empty());
  EXPECT_TRUE(manager.IsBase());

  // A folder that cannot be made (below a file) is no base.
  std::u16string file = Folder("file");
  // Without the slash the path names a plain file, and "/sub" below it can't become a folder.
  file.pop_back();
  platform::testing::TempHome::WriteFile(WideToUtf8(file), "x");
  EXPECT_EQ(manager.ChangeBase(file + u"/sub", dir, id), bsNone);
  // The failed change leaves the earlier base open.
  EXPECT_EQ(manager.BasePath(), folder);
}

TEST_F(BaseManagerTest, OpensAtOnceBeforeMigration) {
  ASSERT_TRUE(ForceDeleteFile(CommonDataFolderPath() + u"sorvane.dat"));
  SetAppSetStr(TAppSets::kbase, Folder("base"));
  TCollectionsList collections;
  TAnotherBases others(&collections);
  TBaseManager manager(nullptr, &collections, &others);
  // No DefferedLoading comes before this check: without sorvane.dat the constructor itself opens
  // the base.
  EXPECT_EQ(manager.status(), bsOk);
}

TEST_F(BaseManagerTest, ChangeBase) {
  std::u16string first = Folder("first");
  std::u16string second = Folder("second");
  std::u16string second_id = MakeBase(second);
  SetAppSetStr(TAppSets::kbase, first);
  TCollectionsList collections;
  TAnotherBases others(&collections);
  TBaseManager manager(nullptr, &collections, &others);
  manager.DefferedLoading();
  ASSERT_TRUE(manager.IsBase());
  std::u16string first_id = manager.BaseId();

  // The current folder itself is busy: its lock is ours.
  std::u16string dir, id;
  EXPECT_EQ(manager.ChangeBase(first, dir, id), bsBusy);
  EXPECT_EQ(manager.BaseId(), first_id);
  EXPECT_TRUE(LockExists(first));

  // The second base open as another base is closed first.
  collections.Add(second, second_id);
  // OpenBase finds the folder through the list by its id, so the base had to be added first. An
  // unknown id would give bsNone.
  ASSERT_EQ(others.OpenBase(second_id, u"client"), bsOk);
  ASSERT_EQ(others.list().size(), 1u);
  // The path is passed without its last slash. BasePath and the kbase setting come back with it.
  EXPECT_EQ(manager.ChangeBase(second.substr(0, second.size() - 1), dir, id), bsOk);
  EXPECT_TRUE(others.list().empty());
  EXPECT_EQ(dir, first);
  EXPECT_EQ(id, first_id);
  EXPECT_EQ(manager.BasePath(), second);
  EXPECT_EQ(manager.BaseId(), second_id);
  EXPECT_EQ(GetBaseStatus().BaseId, second_id);
  EXPECT_EQ(GetAppSetStr(TAppSets::kbase), second);
  EXPECT_FALSE(LockExists(first));
  EXPECT_TRUE(LockExists(second));

  // dir and id still hold the base just left, which is how a caller can put it into the list of
  // known bases.
  collections.Add(dir, id);
  ASSERT_EQ(collections.list().size(), 2u);
  // Although first was added last, second comes ahead of it, because it is the open base. Without
  // a manager the last one added comes first, as in KnownBasesRoundTrip.
  EXPECT_EQ(collections.list()[0].path, second);
  EXPECT_EQ(collections.list()[1].path, first);
}

TEST_F(BaseManagerTest, KnownBasesRoundTrip) {
  // Folder names here may hold "|": the id is what follows the last one.
  std::u16string odd = Folder("a|b");
  std::u16string plain = Folder("plain");
  std::u16string odd_id = MakeBase(odd);
  std::u16string plain_id = MakeBase(plain);
  {
    // This list ends with the block, so the one built below can take its entries from the stored
    // lines alone.
    TCollectionsList collections;
    collections.Add(plain, u"");  // the id is read from the folder
    collections.Add(odd, odd_id);
  }
  EXPECT_EQ(Line(0), odd + u"|" + odd_id);
  EXPECT_EQ(Line(1), plain + u"|" + plain_id);

  TCollectionsList collections;
  ASSERT_EQ(collections.list().size(), 2u);
  EXPECT_EQ(collections.list()[0].path, odd);
  EXPECT_EQ(collections.list()[0].BaseId, odd_id);
  EXPECT_EQ(collections.BaseId2path(odd_id), odd);
  EXPECT_EQ(collections.BaseId2path(plain_id), plain);
  EXPECT_TRUE(collections.BaseId2path(u"unknown").empty());

  // Adding a folder again moves it to the top, in any letter case.
  std::u16string upper = plain;
  // The path ends in "plain/", six characters, so five are replaced from the sixth last on and the
  // slash stays.
  upper.replace(upper.size() - 6, 5, u"PLAIN");
  collections.Add(upper, u"");
  ASSERT_EQ(collections.list().size(), 2u);
  EXPECT_EQ(collections.list()[0].path, upper);
  // The entry takes the new spelling but keeps its id, although an empty id was passed.
  EXPECT_EQ(collections.list()[0].BaseId, plain_id);

  TJSONData out;
  // GetList leaves out the folder it is given. The comparison ignores letter case, so of the two
  // entries just odd remains.
  collections.GetList(out, plain);  // the same folder in other letters
  auto listed = Listed(out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first, odd);
  EXPECT_EQ(listed[0].second, odd_id);

  // Delete also accepts the path without its last slash.
  collections.Delete(odd.substr(0, odd.size() - 1));
  ASSERT_EQ(collections.list().size(), 1u);
  // A shorter list has to clear the lines it no longer uses, or the next read would bring the old
  // entry back.
  EXPECT_TRUE(Line(1).empty());
}

TEST_F(BaseManagerTest, ReadingRepairsTheList) {
  std::u16string a = Folder("A");
  std::u16string b = Folder("B");
  std::u16string legacy = Folder("L");
  std::u16string a_id = MakeBase(a);
  std::u16string b_id = MakeBase(b);
  std::u16string legacy_id = MakeBase(legacy);
  // A claims B's id; a duplicate folder; a legacy value without an id.
  SetLine(0, a + u"|" + b_id);
  SetLine(1, b + u"|" + b_id);
  SetLine(2, b.substr(0, b.size() - 1) + u"|OTHER");
  SetLine(3, legacy.substr(0, legacy.size() - 1));

  TCollectionsList collections;
  ASSERT_EQ(collections.list().size(), 3u);
  EXPECT_EQ(collections.list()[0].path, a);
  EXPECT_EQ(collections.list()[0].BaseId, a_id);
  EXPECT_EQ(collections.list()[1].path, b);
  EXPECT_EQ(collections.list()[1].BaseId, b_id);
  EXPECT_EQ(collections.list()[2].path, legacy);
  EXPECT_EQ(collections.list()[2].BaseId, legacy_id);
  EXPECT_EQ(Line(0), a + u"|" + a_id);
  EXPECT_EQ(Line(2), legacy + u"|" + legacy_id);
  EXPECT_TRUE(Line(3).empty());

  // A folder that holds no base any more gives way to the one claiming its id.
  SetLine(0, Folder("gone") + u"|" + b_id);
  SetLine(1, b + u"|" + b_id);
  collections.ReadList();
  ASSERT_GE(collections.list().size(), 1u);
  EXPECT_EQ(collections.list()[0].path, b);
}

TEST_F(BaseManagerTest, CopiedBaseFolderGetsNewId) {
  std::u16string original = Folder("original");
  std::u16string copy = Folder("copy");
  std::u16string id = MakeBase(original);
  // The copy includes the stored id, so two folders now claim the same one.
  ASSERT_TRUE(CopyFolderTree(original, copy));
  SetAppSetStr(TAppSets::kbase, copy);

  TCollectionsList collections;
  collections.Add(original, id);
  TAnotherBases others(&collections);
  TBaseManager manager(nullptr, &collections, &others);
  manager.DefferedLoading();
  ASSERT_EQ(manager.BaseId(), id);
  // Opening alone left the shared id in place. Add with an empty path brings in no folder but
  // makes the list look at the open base, whose id clashes with the entry for original, so the
  // open base gets the new one.
  collections.Add(u"", u"");
  EXPECT_NE(manager.BaseId(), id);
  EXPECT_EQ(GetBaseStatus().BaseId, manager.BaseId());
  EXPECT_EQ(collections.BaseId2path(id), original);
  EXPECT_EQ(collections.BaseId2path(manager.BaseId()), copy);

  TJSONData out;
  collections.GetCurrentAndList(out);
  EXPECT_EQ(out.GetWideStr(u"openCollection"), copy);
  auto listed = Listed(out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first, original);

  // Taken before CloseBase, since the closed manager has no base to ask.
  std::u16string new_id = manager.BaseId();
  manager.CloseBase();  // the new id is written with the base
  EXPECT_EQ(ReadBaseIdFromFolder(copy), new_id);
}

TEST_F(BaseManagerTest, OtherBasesAndTheIdleClose) {
  std::u16string folder = Folder("other");
  std::u16string id = MakeBase(folder);
  TCollectionsList collections;
  collections.Add(folder, id);
  TDateTime now = NowLocal();
  // The lambda refers to now, so adding to the variable moves the clock that others sees. now is
  // declared first and outlives it.
  TAnotherBases others(&collections, [&now] { return now; });

  EXPECT_EQ(others.OpenBase(u"unknown", u"c1"), bsNone);
  EXPECT_EQ(others.GetBase(u"unknown", u"c1"), nullptr);
  // No base is open yet, so GetBase opens it. The call for c2 below gets the same object and just
  // adds a client.
  TBase* base = others.GetBase(id, u"c1");
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(base->AnotherBase);
  EXPECT_EQ(base->BaseId(), id);
  EXPECT_TRUE(LockExists(folder));
  EXPECT_EQ(others.GetBase(id, u"c2"), base);
  EXPECT_EQ(others.list()[0]->clients.size(), 2u);

  // The same folder cannot be opened a second time, also not by this server.
  TAnotherBases second(&collections);
  EXPECT_EQ(second.OpenBase(id, u"c3"), bsBusy);

  // c2 still uses the base, so it stays open. It closes and gives up the lock when the last client
  // leaves.
  others.CloseBase(id, u"c1");
  ASSERT_EQ(others.list().size(), 1u);
  others.CloseBase(id, u"c2");
  EXPECT_TRUE(others.list().empty());
  EXPECT_FALSE(LockExists(folder));

  // A TDateTime counts days, so a minute is one day divided by 1440.
  const TDateTime minute = 1.0 / (24 * 60);
  ASSERT_EQ(others.OpenBase(id, u"c1"), bsOk);
  now += 9 * minute;
  others.CloseOld();
  EXPECT_EQ(others.list().size(), 1u);
  ASSERT_EQ(others.OpenBase(id, u"c1"), bsOk);  // a use moves the time on
  now += 9 * minute;
  others.CloseOld();
  EXPECT_EQ(others.list().size(), 1u);
  // The last use was at minute 9. The check at minute 18 saw 9 idle minutes and kept the base;
  // now, at minute 20, it is 11, so the limit lies between the two.
  now += 2 * minute;
  others.CloseOld();
  EXPECT_TRUE(others.list().empty());
  EXPECT_FALSE(LockExists(folder));

  ASSERT_EQ(others.OpenBase(id, u"c1"), bsOk);
  // Closes the base even though c1 never left it.
  others.CloseAllBases();
  EXPECT_TRUE(others.list().empty());
}

}  // namespace
}  // namespace sorvane
