// A save is on disk when it returns: the calls that make it so are counted
// here. The test program stands in for the C library's fsync and rename (the
// base's code is linked into it statically), notes each call with the path
// it concerns, and passes it on to the system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"

namespace {

// The calls seen while a save runs; fsync may come from two threads at once.
std::mutex g_lock;
std::vector<std::string>* g_calls = nullptr;

std::string PathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("?");
}

}  // namespace

extern "C" int fsync(int fd) {
  {
    std::lock_guard lock(g_lock);
    if (g_calls != nullptr) g_calls->push_back("fsync " + PathOf(fd));
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
  {
    std::lock_guard lock(g_lock);
    if (g_calls != nullptr) g_calls->push_back(std::string("rename ") + from + " " + to);
  }
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace sorvane {
namespace {

TItemData Page(int n) {
  TItemData page;
  page.ItemType = itPage;
  page.MetaData.url = Utf8ToWide("https://example.org/" + std::to_string(n) + ".html");
  page.MetaData.title = Utf8ToWide("Page " + std::to_string(n));
  page.content.MainFile.url = page.MetaData.url;
  page.content.MainFile.mime = u"text/html";
  page.content.MainFile.data = "<html><body>page " + std::to_string(n) + "</body></html>";
  return page;
}

TItemData Bookmark(int n) {
  TItemData mark;
  mark.ItemType = itBookmark;
  mark.MetaData.url = Utf8ToWide("https://example.org/b" + std::to_string(n));
  mark.MetaData.title = Utf8ToWide("Bookmark " + std::to_string(n));
  return mark;
}

// The calls with the folder of the category written as "<cat>/" and the
// archive's name as "<archive>".
std::vector<std::string> Calls(const std::vector<std::string>& calls, const std::string& folder,
                               const std::string& archive) {
  std::vector<std::string> out;
  for (std::string call : calls) {
    for (size_t at = call.find(folder); at != std::string::npos; at = call.find(folder)) {
      call.replace(at, folder.size(), "<cat>");
    }
    if (!archive.empty()) {
      for (size_t at = call.find(archive); at != std::string::npos; at = call.find(archive)) {
        call.replace(at, archive.size(), "<archive>");
      }
    }
    // A temporary file's random part.
    const size_t temp = call.find("/.pages.dat.");
    if (temp != std::string::npos) call.replace(temp, 18, "/.pages.dat.tmp");
    out.push_back(call);
  }
  return out;
}

TEST(BaseDurabilityTest, EachSaveSyncsWhatItWroteBeforeItReturns) {
  platform::testing::TempHome home;
  TBase base;
  base.LoadBase(Utf8ToWide(home.root() + "/base/"));
  std::u16string title = u"Saves";
  int32_t catId = 0;
  ASSERT_TRUE(base.NewNormalCat(2, title, catId));
  TCat* cat = nullptr;
  ASSERT_TRUE(base.FindCat(catId, cat));
  // The item file exists and ends as an append needs.
  ASSERT_FALSE(base.SaveBookmark(catId, Bookmark(0)).IsEmpty());
  ASSERT_TRUE(base.SaveChanges());
  std::string folder = WideToUtf8(cat->FullName());
  folder.pop_back();

  struct Case {
    const char* what;
    std::function<TItemId()> save;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"a new bookmark: its record appended",
       [&] { return base.SaveBookmark(catId, Bookmark(1)); },
       {"fsync <cat>/pages.dat"}},
      {"a new page: its archive in place (its data and its folder synced at once), then "
       "its record",
       [&] { return base.SavePage(catId, Page(2)); },
       {"fsync <cat>", "fsync <cat>/<archive>", "fsync <cat>/pages.dat"}},
      {"a changed title: the item file written whole",
       [&] {
         cat->FirstChildItem()->SetTitle(u"renamed");
         return cat->FirstChildItem()->id();
       },
       {"fsync <cat>/.pages.dat.tmp", "rename <cat>/.pages.dat.tmp <cat>/pages.dat",
        "fsync <cat>"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    g_calls = &calls;
    const TItemId id = c.save();
    const bool saved = base.SaveChanges();
    g_calls = nullptr;
    ASSERT_FALSE(id.IsEmpty()) << c.what;
    ASSERT_TRUE(saved) << c.what;
    TItem* item = nullptr;
    ASSERT_TRUE(base.FindItem(id, item)) << c.what;
    const std::string archive = WideToUtf8(FileNameOf(item->ZQAFullName()));
    std::vector<std::string> seen = Calls(calls, folder, item->HasContent() ? archive : "");
    // The archive and its folder are synced at once: their order is free.
    if (item->HasContent() && seen.size() >= 2) std::sort(seen.begin(), seen.begin() + 2);
    EXPECT_EQ(seen, c.calls) << c.what;
  }
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// Inode and time of every item file of the base.
std::map<std::string, std::pair<ino_t, int64_t>> ItemFileStamps(const std::string& folder) {
  std::map<std::string, std::pair<ino_t, int64_t>> stamps;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename() != "pages.dat") continue;
    struct stat st {};
    if (stat(entry.path().c_str(), &st) != 0) continue;
    stamps[entry.path().string()] = {
        st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return stamps;
}

// A base of many categories, each written by the base's own saves, opens
// without writing any item file again, also when it counts every category
// anew: the first open and every later one alike.
TEST(BaseDurabilityTest, OpeningABaseWritesNoItemFileThatDidNotChange) {
  constexpr int kCats = 300;
  platform::testing::TempHome home;
  const std::string folder = home.root() + "/base/";
  std::vector<int32_t> ids;
  {
    TBase base;
    base.LoadBase(Utf8ToWide(folder));
    for (int n = 0; n < kCats; ++n) {
      std::u16string title = Utf8ToWide("Cat " + std::to_string(n));
      int32_t id = 0;
      ASSERT_TRUE(base.NewNormalCat(2, title, id));
      ASSERT_FALSE(base.SaveBookmark(id, Bookmark(n)).IsEmpty());
      if (n % 3 == 0) {
        ASSERT_FALSE(base.SavePage(id, Page(n)).IsEmpty());
      }
      ASSERT_TRUE(base.SaveChanges());
      ids.push_back(id);
    }
  }
  // As after a crash before cats.dat took the new items' counts: every item
  // file is newer, so the first open counts each category again.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder + "cats.dat").c_str(), old_times, 0), 0);
  for (const char* which : {"first", "second"}) {
    const auto before = ItemFileStamps(folder);
    ASSERT_GE(before.size(), static_cast<size_t>(kCats)) << which;
    std::vector<std::string> calls;
    g_calls = &calls;
    {
      TBase base;
      base.LoadBase(Utf8ToWide(folder));
      // What the category tree shows, then every category's items, each
      // request followed by its save.
      for (size_t n = 0; n < ids.size(); ++n) {
        TCat* cat = nullptr;
        ASSERT_TRUE(base.FindCat(ids[n], cat));
        EXPECT_EQ(cat->GetItemCount(), n % 3 == 0 ? 2 : 1) << which;
      }
      EXPECT_TRUE(base.SaveChanges());
      for (size_t n = 0; n < ids.size(); ++n) {
        TCat* cat = nullptr;
        ASSERT_TRUE(base.FindCat(ids[n], cat));
        base.LoadCat(*cat);
        EXPECT_EQ(cat->items().Count(), n % 3 == 0 ? 2 : 1) << which;
      }
      EXPECT_TRUE(base.SaveChanges());
    }
    g_calls = nullptr;
    EXPECT_EQ(ItemFileStamps(folder), before) << which << " open";
    int item_calls = 0;
    for (const std::string& call : calls) {
      if (call.find("/Data/") != std::string::npos) ++item_calls;
    }
    EXPECT_EQ(item_calls, 0) << which << " open: " << calls.size() << " calls, e.g. "
                             << (calls.empty() ? "" : calls.back());
  }
}

}  // namespace
}  // namespace sorvane
