#include "server/base/base_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/json_data.h"
#include "common/registry.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/base/icon_marks.h"
#include "server/base/record_stream.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;

std::string Section(int type, const std::vector<std::string>& lines) {
  std::string text = "[Object]\r\nType=" + std::to_string(type) + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string LastSave(TDateTime date) {
  return Section(6, {"Date=" + std::to_string(DateTimeToRecordInt(date))});
}

std::string BaseRecord(int version = 1140) {
  return Section(5, {"id=0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1", "catid=2", "pageid=0",
                     "version=" + std::to_string(version)});
}

std::string CatRecord(int id, int level, const std::string& title = "") {
  return Section(
      0, {"WTitle=" + title, "ThumbPageId=0", "Level=" + std::to_string(level),
          "WFileName=cat" + std::to_string(id), "Date=0", "SortBy=0", "Id=" + std::to_string(id)});
}

std::string BookmarkRecord(int id, const std::string& title) {
  return Section(8, {"WTitle=" + title, "FileName=", "WURL=https://example.org/" + title, "Date=0",
                     "Labl=0", "Id=" + std::to_string(id), "Ico=3", "IH=0", "IW=0"});
}

std::string Stream(const std::string& body) {
  return "Stream 1.2 File\r\n" + body;
}

std::vector<std::unique_ptr<TClass>> ReadRecords(const std::string& text) {
  TBaseStream stream{std::string(text)};
  std::vector<std::unique_ptr<TClass>> records;
  while (!stream.Eof()) {
    if (auto record = stream.LoadClass()) records.push_back(std::move(record));
  }
  return records;
}

// The categories of a cats.dat in file order, as (id, level).
std::vector<std::pair<int, int>> CatsOf(const std::string& text) {
  std::vector<std::pair<int, int>> cats;
  for (const auto& record : ReadRecords(text)) {
    if (auto* cat = dynamic_cast<TCatCont*>(record.get())) cats.emplace_back(cat->id, cat->level);
  }
  return cats;
}

std::vector<std::string> DatFiles(const fs::path& folder, const std::string& stem) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) == 0 && name.size() >= 4 && name.substr(name.size() - 4) == ".dat") {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

class BaseIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.root() + "/base/";
    fs::create_directories(folder_);
  }

  std::unique_ptr<TBase> Open() {
    auto base = std::make_unique<TBase>();
    base->LoadBase(Utf8ToWide(folder_));
    return base;
  }

  void Write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(folder_ + name).parent_path());
    TempHome::WriteFile(folder_ + name, text);
  }
  std::string Read(const std::string& name) { return TempHome::ReadFile(folder_ + name); }
  bool Exists(const std::string& name) { return fs::exists(folder_ + name); }

  static TCat* Cat(TBase& base, int id) {
    TCat* cat = nullptr;
    return base.FindCat(id, cat) ? cat : nullptr;
  }

  TempHome home_;
  std::string folder_;
};

TEST_F(BaseIOTest, AnEmptyFolderBecomesANewBase) {
  auto base = Open();
  EXPECT_TRUE(base->Data().Loaded);
  const std::u16string id = base->BaseId();
  ASSERT_EQ(id.size(), 36u);
  for (char16_t c : id)
    EXPECT_TRUE(c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));

  EXPECT_EQ(DatFiles(folder_, "cats"), std::vector<std::string>{"cats.dat"});
  std::string text = Read("cats.dat");
  ASSERT_EQ(text.rfind("Stream 1.2 File\r\n[Object]\r\nType=6\r\n", 0), 0u);
  auto records = ReadRecords(text);
  ASSERT_GE(records.size(), 2u);
  EXPECT_NE(dynamic_cast<TLastSaveCont*>(records[0].get()), nullptr);
  auto* base_cont = dynamic_cast<TBaseCont*>(records[1].get());
  ASSERT_NE(base_cont, nullptr);
  EXPECT_EQ(base_cont->id, id);
  EXPECT_EQ(base_cont->version, 1140);
  EXPECT_EQ(base_cont->CurCatId, 2);
  // The reserved top categories 4 and 6 to 10 are never written.
  std::vector<std::pair<int, int>> expected = {{1, 0}, {3, 0}, {5, 0}, {2, 0}};
  EXPECT_EQ(CatsOf(text), expected);

  EXPECT_TRUE(fs::is_directory(folder_ + "Data"));
  EXPECT_TRUE(fs::is_directory(folder_ + "Auto"));
  std::string ini = Read("Desktop.ini");
  EXPECT_EQ(ini.rfind("[.ShellClassInfo]\r\nInfoTip=The Varnholt Sorvane Web pages store\r\n"
                      "IconFile=",
                      0),
            0u);
  EXPECT_NE(ini.find("zqserv\r\nIconIndex=0\r\n"), std::string::npos);
}

TEST_F(BaseIOTest, TheNewestCopyIsReadAndOnlyCatsDatStays) {
  Write("cats.dat",
        Stream(LastSave(45000) + BaseRecord() + CatRecord(2, 0) + CatRecord(11, 1, "Old")));
  Write("cats(1).dat",
        Stream(LastSave(45001) + BaseRecord() + CatRecord(2, 0) + CatRecord(12, 1, "New")));
  auto base = Open();
  EXPECT_NE(Cat(*base, 12), nullptr);
  EXPECT_EQ(Cat(*base, 11), nullptr);
  EXPECT_EQ(DatFiles(folder_, "cats"), std::vector<std::string>{"cats.dat"});
  auto cats = CatsOf(Read("cats.dat"));
  EXPECT_NE(std::find(cats.begin(), cats.end(), std::make_pair(12, 1)), cats.end());
}

TEST_F(BaseIOTest, LoadingRepairsIdsTitlesAndPlaces) {
  Write("cats.dat",
        Stream(LastSave(45000) + BaseRecord() + CatRecord(1, 0) + CatRecord(5, 0) +
               CatRecord(50, 1, "UnderFive") + CatRecord(2, 0) + CatRecord(40, 2, "Direct") +
               CatRecord(57, 1, "A") + CatRecord(57, 1, "B") + CatRecord(7, 1, "C") +
               CatRecord(20, 1, "News") + CatRecord(21, 1, "News") + CatRecord(30, 2, "Deep")));
  auto base = Open();
  struct Expected {
    int id;
    const char16_t* title;
    int parent;
  };
  const Expected table[] = {
      {50, u"UnderFive", 2}, {40, u"Direct", 2}, {57, u"A", 2},     {58, u"B", 2},
      {107, u"C", 2},        {20, u"News", 2},   {21, u"News1", 2}, {30, u"Deep", 21},
  };
  for (const Expected& row : table) {
    TCat* cat = Cat(*base, row.id);
    ASSERT_NE(cat, nullptr) << row.id;
    EXPECT_EQ(cat->Title(), row.title) << row.id;
    EXPECT_EQ(cat->ParentCatId(), row.parent) << row.id;
    EXPECT_EQ(cat->CType(), ctNormal) << row.id;
  }
  // The renumbered ids are stored at once.
  auto cats = CatsOf(Read("cats.dat"));
  EXPECT_NE(std::find(cats.begin(), cats.end(), std::make_pair(58, 1)), cats.end());
  EXPECT_NE(std::find(cats.begin(), cats.end(), std::make_pair(107, 1)), cats.end());
}

TEST_F(BaseIOTest, DuplicateAndMissingItemIdsAreRenumbered) {
  Write("cats.dat",
        Stream(LastSave(45000) + BaseRecord() + CatRecord(2, 0) + CatRecord(11, 1, "Items")));
  Write("Data/cat11/pages.dat",
        Stream(LastSave(45000) + CatRecord(11, 0, "Items") + BookmarkRecord(3, "a") +
               BookmarkRecord(3, "b") + BookmarkRecord(0, "c")));
  auto base = Open();
  TCat* cat = Cat(*base, 11);
  ASSERT_NE(cat, nullptr);
  base->LoadCat(*cat);
  std::vector<std::pair<int, std::u16string>> items;
  for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
    items.emplace_back(item->id().id, item->Title());
  }
  std::vector<std::pair<int, std::u16string>> expected = {{3, u"a"}, {4, u"b"}, {5, u"c"}};
  EXPECT_EQ(items, expected);
}

TEST_F(BaseIOTest, MigrationMovesLegacyFilesOnlyOnce) {
  const std::string common = WideToUtf8(CommonDataFolderPath());
  Write("AppData/asblack.txt", "example.org\r\n");
  { auto base = Open(); }
  EXPECT_FALSE(Exists("AppData/asblack.txt"));
  EXPECT_EQ(TempHome::ReadFile(common + "/asblack.txt"), "example.org\r\n");
  EXPECT_TRUE(fs::exists(common + "/sorvane.dat"));

  // With the marker present a base keeps its legacy file.
  Write("AppData/asblack.txt", "example.net\r\n");
  { auto base = Open(); }
  EXPECT_EQ(Read("AppData/asblack.txt"), "example.net\r\n");
  EXPECT_EQ(TempHome::ReadFile(common + "/asblack.txt"), "example.org\r\n");
}

// A cats.dat whose reading stopped early must survive the open: it is not
// rewritten, and a copy is kept under a name no save deletes.
TEST_F(BaseIOTest, ACatsFileReadInPartIsKeptAside) {
  std::vector<std::string> filler(300, "Filler=1");
  filler.push_back("Id=12");
  const std::string long_section = Section(0, filler);
  const std::string good =
      LastSave(45000) + BaseRecord() + CatRecord(2, 0) + CatRecord(11, 1, "First");
  const std::string lost = CatRecord(13, 1, "Lost");
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a section of 300 lines", Stream(good + long_section + lost)},
      {"a file cut off in a line", Stream(good + lost).substr(0, Stream(good + lost).size() - 5)},
      // The reader reads through it: the lost record's lines join the one
      // before, whose keys come first.
      {"garbage over a record's head", Stream(good +
                                              std::string("\x9a\x01#g\xff"
                                                          "arbage",
                                                          12) +
                                              lost.substr(8))},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    Write("cats.dat", test.text);
    auto base = Open();
    EXPECT_NE(Cat(*base, 11), nullptr);
    EXPECT_EQ(Read("cats.dat"), test.text);
    EXPECT_EQ(Read("cats.dat.partial"), test.text);

    // The base goes on working; the kept copy stays.
    Cat(*base, 2)->SetComment(u"changed");
    base->SaveChanges();
    EXPECT_NE(Read("cats.dat"), test.text);
    EXPECT_EQ(Read("cats.dat.partial"), test.text);
  }
}

TEST_F(BaseIOTest, AFailedItemSaveStaysMarkedAndIsRetried) {
  fs::path b_folder;
  {
    auto base = Open();
    TCat* data = Cat(*base, 2);
    TCat* a = base->cats().NewNormal(data);
    TCat* b = base->cats().NewNormal(data);
    a->MakeFname();
    b->MakeFname();
    a->items().AddNewBookmark()->SetTitle(u"one");
    b->items().AddNewBookmark()->SetTitle(u"one");
    base->SaveChanges();
    b_folder = fs::path(WideToUtf8(b->FullName())).parent_path();
    ASSERT_TRUE(fs::exists(b_folder / "pages.dat"));

    a->FirstChildItem()->SetTitle(u"two");
    b->FirstChildItem()->SetTitle(u"two");
    // A file where the folder should be: every write into it fails.
    fs::rename(b_folder, b_folder.string() + ".away");
    TempHome::WriteFile(b_folder.string(), "in the way");

    base->BaseToLowMode();
    EXPECT_FALSE(a->Filled);  // saved, so dropped from memory
    EXPECT_FALSE(a->HasChanges());
    ASSERT_TRUE(b->Filled);  // not saved, so kept
    EXPECT_TRUE(b->HasChanges());
    EXPECT_TRUE(base->cats().HasItemsChanged());
    EXPECT_EQ(b->FirstChildItem()->Title(), u"two");

    base->SaveChanges();  // still failing: still marked
    EXPECT_TRUE(b->HasChanges());
    EXPECT_TRUE(base->cats().HasItemsChanged());

    fs::remove(b_folder);
    fs::rename(b_folder.string() + ".away", b_folder);
    b->FirstChildItem()->SetTitle(u"three");
    // Closing tries once more.
  }
  auto base = Open();
  TCat* b = nullptr;
  for (TCat* cat = Cat(*base, 2)->FirstChildCat(); cat; cat = cat->NextCat()) b = cat;
  ASSERT_NE(b, nullptr);
  base->LoadCat(*b);
  ASSERT_NE(b->FirstChildItem(), nullptr);
  EXPECT_EQ(b->FirstChildItem()->Title(), u"three");
  EXPECT_EQ(DatFiles(b_folder, "pages"), std::vector<std::string>{"pages.dat"});
}

TEST_F(BaseIOTest, ATitleWithLineBreaksStaysOneRecord) {
  {
    auto base = Open();
    base->LoadCat(*Cat(*base, 2));
    TItem* item = Cat(*base, 2)->items().AddNewBookmark();
    item->SetTitle(u"first\r\nWURL=https://evil.example/\r\n[Object]\r\nType=8");
    item->SetURL(u"https://example.org/");
  }
  auto base = Open();
  TCat* data = Cat(*base, 2);
  base->LoadCat(*data);
  ASSERT_EQ(data->items().Count(), 1);
  EXPECT_EQ(data->FirstChildItem()->URL(), u"https://example.org/");
}

// The "PC" of category id in a cats.dat; -2 when it has no such record.
int StoredCount(const std::string& text, int id) {
  for (const auto& record : ReadRecords(text)) {
    auto* cat = dynamic_cast<TCatCont*>(record.get());
    if (cat != nullptr && cat->id == id) return cat->ItemCount;
  }
  return -2;
}

// The records after the first one (the last-save record with its date).
std::string WithoutLastSave(const std::string& text) {
  const size_t second = text.find("[Object]", text.find("[Object]") + 1);
  return second == std::string::npos ? std::string() : text.substr(second);
}

// Items that did not change are written from the text they last got; what
// changed is written anew. The file must be the one a fresh base writes.
TEST_F(BaseIOTest, ASaveRewritesOnlyChangedItemsAndTheFileStaysTheSame) {
  Write("Data/pages.dat", Stream(LastSave(45000) + CatRecord(2, 0) + BookmarkRecord(1, "one") +
                                 BookmarkRecord(2, "two") + BookmarkRecord(3, "three")));
  {
    auto base = Open();
    TCat* data = Cat(*base, 2);
    base->LoadCat(*data);
    data->FirstChildItem()->NextItem()->SetTitle(u"zwei &#233;t&#233;");
    ASSERT_TRUE(base->SaveChanges());
    data->FirstChildItem()->SetComment(u"first\nline");
    TItem* added = data->items().AddNewBookmark();
    added->SetTitle(u"four");
    added->CheckIco();
    ASSERT_TRUE(base->SaveChanges());
  }
  const std::string written = Read("Data/pages.dat");
  auto base = Open();
  TCat* data = Cat(*base, 2);
  base->LoadCat(*data);
  std::vector<std::u16string> titles;
  TItemIdsList ids;
  for (TItem* item = data->FirstChildItem(); item; item = item->NextItem()) {
    titles.push_back(item->Title());
    ids.push_back(item->id());
  }
  EXPECT_EQ(titles,
            (std::vector<std::u16string>{u"one", u"zwei \u00e9t\u00e9", u"three", u"four"}));
  EXPECT_EQ(data->FirstChildItem()->Comment(), u"first\nline");
  // Written fresh by a base that serialises every item, and closed by a
  // last-save record of its own.
  const size_t closing = written.rfind("[Object]");
  EXPECT_EQ(written.substr(closing, 16), "[Object]\r\nType=6");
  EXPECT_EQ(WithoutLastSave(written.substr(0, closing)),
            WithoutLastSave(base->GetItemsDat(2, ids)));
}

int LastSaveRecords(const std::string& text) {
  int count = 0;
  for (size_t at = text.find("[Object]\r\nType=6\r\n"); at != std::string::npos;
       at = text.find("[Object]\r\nType=6\r\n", at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> Titles(const TCat& cat) {
  std::vector<std::string> titles;
  for (TItem* item = cat.FirstChildItem(); item; item = item->NextItem()) {
    titles.push_back(WideToUtf8(item->Title()));
  }
  return titles;
}

TItem* AddBookmark(TCat& cat, const std::string& title) {
  TItem* item = cat.items().AddNewBookmark();
  item->SetTitle(Utf8ToWide(title));
  item->SetURL(Utf8ToWide("https://example.org/" + title));
  // As a save does: checked once, so that a later load finds nothing to change.
  item->CheckIco();
  return item;
}

// Every line of a record stream as its writer writes it: the header, a
// section line followed by its type, or a key and its value; CR LF after each.
bool WellFormed(const std::string& text) {
  size_t pos = 0;
  bool type_next = false;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(pos, end - pos);
    if (type_next && line.rfind("Type=", 0) != 0) return false;
    type_next = line == "[Object]";
    const bool header = pos == 0 && line == "Stream 1.2 File";
    if (!header && !type_next && line.find('=') == std::string::npos) return false;
    pos = end + 2;
  }
  return !type_next;
}

// A new item is appended to the item file after the records already there,
// even after a reopen; a file without a closing record (an older writer's) is
// written whole first; any other change writes the file whole again.
TEST_F(BaseIOTest, NewItemsAreAppendedAndOtherChangesWriteTheFileWhole) {
  std::string file;
  {
    auto base = Open();
    TCat* mine = base->cats().NewNormal(Cat(*base, 2));
    mine->MakeFname();
    mine->SetTitle(u"Mine");
    ASSERT_TRUE(base->SaveChanges());
    file = WideToUtf8(mine->FullName()) + "pages.dat";
  }
  const int32_t mine_id = 11;
  TempHome::WriteFile(
      file, Stream(LastSave(45000) + CatRecord(mine_id, 0, "Mine") + BookmarkRecord(1, "one")));
  std::string before;
  auto saved = [&](bool appended) {
    const std::string now = TempHome::ReadFile(file);
    const bool grew = now.size() > before.size() && now.compare(0, before.size(), before) == 0;
    before = now;
    return appended ? grew && LastSaveRecords(now) > 2 : !grew && LastSaveRecords(now) == 2;
  };
  // The category as the next open finds it, and the file as it is then.
  auto open = [&](std::unique_ptr<TBase>& base) {
    base = Open();
    TCat* cat = Cat(*base, mine_id);
    if (cat != nullptr) base->LoadCat(*cat);
    before = TempHome::ReadFile(file);
    return cat;
  };
  {
    const std::string older = TempHome::ReadFile(file);
    std::unique_ptr<TBase> base;
    TCat* mine = open(base);
    ASSERT_NE(mine, nullptr);
    AddBookmark(*mine, "two");
    ASSERT_TRUE(base->SaveChanges());
    before = TempHome::ReadFile(file);
    EXPECT_NE(before.compare(0, older.size(), older), 0) << "an older file is written whole";
    EXPECT_TRUE(WellFormed(before));
    AddBookmark(*mine, "three");
    ASSERT_TRUE(base->SaveChanges());
    EXPECT_TRUE(saved(true));
    AddBookmark(*mine, "four");
    AddBookmark(*mine, "five");
    ASSERT_TRUE(base->SaveChanges());
    EXPECT_TRUE(saved(true)) << "two new items in one append";
  }
  {
    std::unique_ptr<TBase> base;
    TCat* mine = open(base);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(Titles(*mine), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    AddBookmark(*mine, "six");
    ASSERT_TRUE(base->SaveChanges());
    EXPECT_TRUE(saved(true)) << "appended after a reopen";
  }

  // Each change but a new item writes the file whole.
  struct Change {
    const char* what;
    std::function<void(TCat&)> apply;
    std::vector<std::string> titles;
  };
  const std::vector<Change> changes = {
      {"a stored item's field",
       [](TCat& c) { c.FirstChildItem()->SetTitle(u"uno"); },
       {"uno", "two", "three", "four", "five", "six"}},
      {"a new item, then a stored one's field",
       [](TCat& c) {
         AddBookmark(c, "seven");
         c.FirstChildItem()->NextItem()->SetTitle(u"dos");
       },
       {"uno", "dos", "three", "four", "five", "six", "seven"}},
      {"a deleted item",
       [](TCat& c) { c.items().DeleteId(c.LastChildItem()->id()); },
       {"uno", "dos", "three", "four", "five", "six"}},
      {"a new item moved to the front",
       [](TCat& c) { c.items().ReinsertItemId(*AddBookmark(c, "zero"), c.FirstChildItem()->id()); },
       {"zero", "uno", "dos", "three", "four", "five", "six"}},
      {"the category's own record",
       [](TCat& c) {
         c.SetComment(u"notes");
         AddBookmark(c, "eight");
       },
       {"zero", "uno", "dos", "three", "four", "five", "six", "eight"}},
  };
  for (const Change& change : changes) {
    {
      std::unique_ptr<TBase> base;
      TCat* mine = open(base);
      ASSERT_NE(mine, nullptr);
      change.apply(*mine);
      ASSERT_TRUE(base->SaveChanges()) << change.what;
      EXPECT_TRUE(saved(false)) << change.what;
      AddBookmark(*mine, "extra");
      ASSERT_TRUE(base->SaveChanges()) << change.what;
      EXPECT_TRUE(saved(true)) << change.what << ": the next new item is appended again";
      mine->items().DeleteId(mine->LastChildItem()->id());
      ASSERT_TRUE(base->SaveChanges()) << change.what;
      EXPECT_TRUE(saved(false)) << change.what;
    }
    std::unique_ptr<TBase> base;
    TCat* mine = open(base);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(Titles(*mine), change.titles) << change.what;
  }
  EXPECT_EQ(DatFiles(fs::path(file).parent_path(), "pages"), std::vector<std::string>{"pages.dat"});
}

// An append that a crash cut off anywhere leaves the items before it whole,
// and the next save writes the file whole without the cut-off bytes.
// Bytes no save wrote over a record of an item file: the file is not taken
// as whole. A copy goes aside, every readable record is loaded, and no
// archive goes, whether or not a record names it.
TEST_F(BaseIOTest, GarbageOverAnItemRecordKeepsACopyAsideAndEveryReadableRecord) {
  Write("cats.dat",
        Stream(LastSave(45000) + BaseRecord() + CatRecord(2, 0) + CatRecord(11, 1, "Eleven")));
  const std::string second = BookmarkRecord(2, "two");
  const std::string text =
      Stream(LastSave(45000) + CatRecord(11, 0, "Eleven") + BookmarkRecord(1, "one") +
             std::string("\x9a\x01#g\xff"
                         "arbage",
                         12) +
             second.substr(8) + BookmarkRecord(3, "three") + LastSave(45000));
  Write("Data/cat11/pages.dat", text);
  const std::string unlisted = "Data/cat11/0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1.zqa";
  Write(unlisted, "an archive");
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "first open" : "second open");
    auto base = Open();
    TCat* cat = Cat(*base, 11);
    ASSERT_NE(cat, nullptr);
    base->LoadCat(*cat);
    EXPECT_EQ(Titles(*cat), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(Read("Data/cat11/pages.dat.partial"), text);
    // One copy is enough however often the file is read.
    EXPECT_FALSE(Exists("Data/cat11/pages.dat(1).partial"));
    EXPECT_TRUE(Exists(unlisted));
  }
}

TEST_F(BaseIOTest, ACutOffAppendIsDroppedAndTheNextSaveWritesTheFileWhole) {
  std::string closed;
  std::string appended;
  {
    auto base = Open();
    TCat* data = Cat(*base, 2);
    base->LoadCat(*data);
    AddBookmark(*data, "one");
    AddBookmark(*data, "two");
    ASSERT_TRUE(base->SaveChanges());
    closed = Read("Data/pages.dat");
    AddBookmark(*data, "three");
    ASSERT_TRUE(base->SaveChanges());
    appended = Read("Data/pages.dat");
  }
  ASSERT_EQ(appended.compare(0, closed.size(), closed), 0);
  const std::string chunk = appended.substr(closed.size());
  const size_t closing = chunk.rfind("[Object]");
  struct Cut {
    const char* where;
    size_t length;
  };
  const std::vector<Cut> cuts = {
      {"one byte in", 1},
      {"after the section line", chunk.find("Type=")},
      {"after the type", chunk.find("WTitle=")},
      {"after the title, at a line end", chunk.find("FileName=")},
      {"inside the address", chunk.find("WURL=") + 12},
      {"before the closing record", closing},
      {"inside the closing record", closing + 14},
      {"before its last byte", chunk.size() - 1},
  };
  for (const Cut& cut : cuts) {
    ASSERT_LT(cut.length, chunk.size()) << cut.where;
    Write("Data/pages.dat", closed + chunk.substr(0, cut.length));
    {
      auto base = Open();
      TCat* data = Cat(*base, 2);
      base->LoadCat(*data);
      EXPECT_EQ(Titles(*data), (std::vector<std::string>{"one", "two"})) << cut.where;
      AddBookmark(*data, "four");
      ASSERT_TRUE(base->SaveChanges()) << cut.where;
    }
    // No byte of the cut-off record is left: every line is a whole one.
    const std::string rewritten = Read("Data/pages.dat");
    EXPECT_EQ(rewritten.find("three"), std::string::npos) << cut.where;
    EXPECT_TRUE(WellFormed(rewritten)) << cut.where << "\n" << rewritten;
    auto base = Open();
    TCat* data = Cat(*base, 2);
    base->LoadCat(*data);
    EXPECT_EQ(Titles(*data), (std::vector<std::string>{"one", "two", "four"})) << cut.where;
    // Nothing was read in part, so nothing was kept aside.
    EXPECT_EQ(DatFiles(folder_ + "Data", "pages"), std::vector<std::string>{"pages.dat"});
    for (const auto& entry : fs::directory_iterator(folder_ + "Data")) {
      EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << cut.where;
    }
  }
  // The whole append reads as three items.
  Write("Data/pages.dat", appended);
  auto base = Open();
  TCat* data = Cat(*base, 2);
  base->LoadCat(*data);
  EXPECT_EQ(Titles(*data), (std::vector<std::string>{"one", "two", "three"}));
}

// A new item changes only the count of its category's record: cats.dat
// takes it with its next write (here on closing), and an open after a crash
// before that write counts the category again.
TEST_F(BaseIOTest, AnItemCountWaitsForTheNextCatsWriteAndACrashIsCountedAgain) {
  {
    auto base = Open();
    base->LoadCat(*Cat(*base, 2));
    Cat(*base, 2)->items().AddNewBookmark()->SetTitle(u"one");
    Cat(*base, 2)->items().AddNewBookmark()->SetTitle(u"two");
  }
  {
    auto base = Open();
    EXPECT_FALSE(Cat(*base, 2)->Filled);
    EXPECT_EQ(Cat(*base, 2)->GetItemCount(), 2);
  }
  const pid_t child = fork();
  if (child == 0) {
    // Saves a third item, then ends as a killed server would: no close.
    auto base = Open();
    base->LoadCat(*Cat(*base, 2));
    Cat(*base, 2)->items().AddNewBookmark()->SetTitle(u"three");
    const bool saved = base->SaveChanges();
    _exit(saved ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's open wrote cats.dat with two items; its save left it so.
  EXPECT_EQ(StoredCount(Read("cats.dat"), 2), 2);
  {
    auto base = Open();
    EXPECT_EQ(Cat(*base, 2)->GetItemCount(), 3);
  }
  // The open wrote the count: the next one takes it without reading items.
  auto base = Open();
  EXPECT_FALSE(Cat(*base, 2)->Filled);
  EXPECT_EQ(Cat(*base, 2)->GetItemCount(), 3);
}

TEST_F(BaseIOTest, AnOldBaseTakesItsStateFromTheSettings) {
  const std::u16string key = AppSetKeyPath(u"Parameters");
  SetAppSetStr(TAppSets::kFavCats, u"11");
  SetAppSetInt(TAppSets::kIELastCat, 11);
  SetAppSetInt(TAppSets::kIELastItem, 0);
  RegWriteStr(HKEY_CURRENT_USER, key, u"MarkCap3", u"Important");
  // No base id, and a version from before the labels moved into the base.
  Write("cats.dat", Stream(LastSave(45000) + Section(5, {"version=1100"}) + CatRecord(2, 0) +
                           CatRecord(11, 1, "Eleven")));
  auto base = Open();
  EXPECT_EQ(base->BaseId().size(), 36u);
  auto favourites = base->GetFavCats();
  ASSERT_EQ(favourites->count(), 1);
  EXPECT_EQ(favourites->GetInteger(0), 11);
  TNodeType type = ntItem;
  int32_t cat_id = 0;
  TItemId item_id;
  base->GetLastNodeIds(type, cat_id, item_id);
  EXPECT_EQ(type, ntCat);
  EXPECT_EQ(cat_id, 11);
  EXPECT_EQ(base->Data().IconMarks->labels().GetWideStr(u"mark3"), u"Important");
  EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, key, u"MarkCap3", u"gone"), u"gone");
  EXPECT_TRUE(Exists("AppData/marks.dat"));
  // The new id is stored at once.
  auto records = ReadRecords(Read("cats.dat"));
  ASSERT_GE(records.size(), 2u);
  auto* base_cont = dynamic_cast<TBaseCont*>(records[1].get());
  ASSERT_NE(base_cont, nullptr);
  EXPECT_EQ(base_cont->id, base->BaseId());
  EXPECT_EQ(base_cont->FavCats, u"11");
}

void SetModified(const std::string& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST_F(BaseIOTest, EqualDatesAreDecidedTheSameWayEveryTime) {
  const std::string complete =
      Stream(LastSave(45000) + BaseRecord() + CatRecord(2, 0) + CatRecord(11, 1, "Whole"));
  const std::string cut = complete.substr(0, complete.size() - 3);
  const std::u16string folder = Utf8ToWide(folder_);

  // A complete file beats a cut-off one of the same date, whatever its name
  // or time.
  Write("cats.dat", complete);
  Write("cats(1).dat", cut);
  SetModified(folder_ + "cats.dat", 1000);
  SetModified(folder_ + "cats(1).dat", 2000);
  EXPECT_EQ(FindNewestDatFile(folder, u"cats*.dat"), folder + u"cats.dat");

  // Both complete and written in the same instant: the higher copy number
  // is the later write.
  Write("cats(1).dat", complete);
  Write("cats(2).dat", complete);
  for (const char* name : {"cats.dat", "cats(1).dat", "cats(2).dat"}) {
    SetModified(folder_ + name, 1000);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(FindNewestDatFile(folder, u"cats*.dat"), folder + u"cats(2).dat");
  }

  // Empty files and files without a date lose to any dated one.
  fs::remove(folder_ + "cats(1).dat");
  fs::remove(folder_ + "cats(2).dat");
  Write("cats(1).dat", "");
  Write("cats(2).dat", Stream(BaseRecord() + CatRecord(2, 0)));
  EXPECT_EQ(FindNewestDatFile(folder, u"cats*.dat"), folder + u"cats.dat");
  fs::remove(folder_ + "cats.dat");
  EXPECT_EQ(FindNewestDatFile(folder, u"cats*.dat"), folder + u"cats(2).dat");
}

TEST_F(BaseIOTest, SafeSaveLeavesOneCopyWithTheNewContent) {
  const std::u16string folder = Utf8ToWide(folder_);
  Write("marks.dat", Stream(LastSave(45000)));
  Write("marks(1).dat", Stream(LastSave(45001)));
  ASSERT_TRUE(SaveDatFileSafely(folder, u"marks", LastSave(45002)));
  EXPECT_EQ(DatFiles(folder_, "marks"), std::vector<std::string>{"marks.dat"});
  EXPECT_EQ(Read("marks.dat"), Stream(LastSave(45002)));
  // No temporary file is left beside it.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_NE(entry.path().filename().string().front(), '.');
  }
}

TEST(BaseFileNames, GuidsAndExtensions) {
  std::u16string a = NewGuidId();
  std::u16string b = NewGuidId();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  for (size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[dash], u'-');
  EXPECT_EQ(NewArchiveName().substr(36), u".zqa");
  EXPECT_EQ(ChangeExtToJpg(u"x.zqa"), u"x.jpg");
  EXPECT_EQ(ChangeExtToIco(u"x.zqa"), u"x.ico");
  EXPECT_EQ(ChangeExtToJpg(u""), u"");
}

}  // namespace
}  // namespace sorvane
