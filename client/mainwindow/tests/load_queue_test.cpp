// The batch loader's queue without a window: folder records, the "-dm"
// list file, the "-pm" list file, the "-i" path and the export name cut.
#include "client/mainwindow/load_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/file_functions.h"
#include "common/string_functions.h"

namespace sorvane::mainwindow {
namespace {

std::string Utf8(std::u16string_view text) {
  return WideToUtf8(text);
}

TEST(LoadQueueTest, FolderRecordsAndFeedAddresses) {
  TLoadQueue queue(7);
  // A named first folder without a category gets an unnamed root above it.
  EXPECT_EQ(queue.AddDiskFolder(u"  Trip ", -1, 0), 1);
  EXPECT_EQ(queue.AddDiskFolder(u"Later", 1, 0), 2);
  ASSERT_EQ(queue.DiskFolders().size(), 3u);
  EXPECT_EQ(queue.DiskFolders()[0].CatId, 7);
  EXPECT_EQ(queue.DiskFolders()[1].name, u"Trip");
  EXPECT_EQ(queue.DiskFolders()[1].ParentIndex, 0);
  EXPECT_EQ(queue.DiskFolders()[1].CatId, 0);
  EXPECT_EQ(queue.DiskFolders()[2].ParentIndex, 1);

  queue.AddLoadJob(u"feed:http://a.example/rss", u"", 0, u"");
  queue.AddLoadJob(u"feed:plain", u"", 0, u"");
  EXPECT_EQ(queue.JobsForLoad()[0].URL, u"http://a.example/rss");
  EXPECT_EQ(queue.JobsForLoad()[1].URL, u"feed:plain");
}

struct ListJob {
  std::string url;
  std::string title;
  int cat;  // the category of the job's folder record
};
struct ListCase {
  const char* name;
  std::string text;
  std::vector<ListJob> jobs;
};

class LoadListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(LoadListTest, JobsOfTheList) {
  const ListCase& c = GetParam();
  TLoadQueue queue(3);
  ParseLoadList(c.text, queue);
  std::vector<ListJob> got;
  for (const auto& job : queue.JobsForLoad())
    got.push_back({Utf8(job.URL), Utf8(job.Title), queue.DiskFolders()[job.DiskFolderIndex].CatId});
  ASSERT_EQ(got.size(), c.jobs.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].url, c.jobs[i].url) << i;
    EXPECT_EQ(got[i].title, c.jobs[i].title) << i;
    EXPECT_EQ(got[i].cat, c.jobs[i].cat) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LoadListTest,
    ::testing::Values(
        ListCase{"Empty", "", {}},
        ListCase{"CategoryTitleAndFtp",
                 "5 http://a.example/x\r\nTitle= Caf\xC3\xA9 \r\n\r\nftp://b.example/f\r\n"
                 "3 https://c.example/\r\nhttp://d.example/\r\n",
                 {{"http://a.example/x", "Caf\xC3\xA9", 5},
                  {"https://c.example/", "", 3},
                  {"http://d.example/", "", 3}}},
        // A chosen file is a path: it is loaded as the file it names.
        ListCase{"PlainPathsAreFiles",
                 "/home/u/My Pages/a#1.html\nTitle=A\n5 /srv/b.htm",
                 {{"file:///home/u/My%20Pages/a%231.html", "A", 3}, {"file:///srv/b.htm", "", 5}}},
        ListCase{"NoSchemeIsSkipped",
                 "relative/page.html\nTitle=x\nmailto:a@b.example\n",
                 {{"mailto:a@b.example", "", 3}}},
        ListCase{
            "TitleLineAtTheEnd", "http://a.example/\rTitle=t", {{"http://a.example/", "t", 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrintCase {
  const char* name;
  std::string text;
  std::vector<std::pair<int64_t, int64_t>> jobs;
};

class PrintListTest : public ::testing::TestWithParam<PrintCase> {};

// Every text ends: lines without a blank or a line break are passed over.
TEST_P(PrintListTest, JobsOfTheList) {
  const PrintCase& c = GetParam();
  std::vector<std::pair<int64_t, int64_t>> got;
  for (const TPrintJob& job : ParsePrintList(c.text)) got.emplace_back(job.FolderId, job.ItemId);
  EXPECT_EQ(got, c.jobs);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PrintListTest,
    ::testing::Values(PrintCase{"Written", "4 10\r\n5 11\r\n", {{4, 10}, {5, 11}}},
                      PrintCase{"LastLineWithoutBreak", "4 10\r\n5 11", {{4, 10}, {5, 11}}},
                      PrintCase{"LineWithoutBlank", "garbage\r\n6 12\r\n", {{6, 12}}},
                      PrintCase{"OnlyAWord", "12", {}}, PrintCase{"LineBreaksOnly", "\r\n\n\r", {}},
                      PrintCase{"FolderNotANumber", "x 13\nmissing\n7 y\n", {{2, 13}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportPathTest, FileAddressesKeepTheirRoot) {
  EXPECT_EQ(ImportPathArgument(u"file:///x"), "/x");
  EXPECT_EQ(ImportPathArgument(u"file:///home/u/My%20Pages/"), "/home/u/My Pages/");
  EXPECT_EQ(ImportPathArgument(u"file://localhost/srv/a.html"), "/srv/a.html");
  EXPECT_EQ(ImportPathArgument(u"FILE:/srv/a.html"), "/srv/a.html");
  EXPECT_EQ(ImportPathArgument(u"/plain/path"), "/plain/path");
  EXPECT_EQ(ImportPathArgument(u"http://a.example/"), "http://a.example/");
  // Another machine's file, or one whose name would be cut by a NUL, names nothing here.
  EXPECT_EQ(ImportPathArgument(u"file://other/srv/a.html"), "");
  EXPECT_EQ(ImportPathArgument(u"file:///etc/passwd%00.html"), "");
  // A path round-trips through its address.
  const std::string odd = "/t/a b%c#d?e\xC3\xA9.html";
  EXPECT_EQ(FileUrlToLocalPath(PathToFileUrl(odd)), odd);
}

TEST(ExportNameTest, CutsToTheRoomLeftByTheFolder) {
  const std::u16string name(300, u'n');
  struct Case {
    size_t folder;
    bool html;
    std::optional<size_t> length;
  } cases[] = {
      {10, true, 64},     // HTML names are cut to 64
      {190, true, 50},    // then to 240 less the folder
      {239, true, 1},     //
      {240, true, {}},    // no room at all: no name
      {400, true, {}},    // a folder longer than the limit
      {10, false, 242},   // 252 less the folder
      {251, false, 1},    //
      {252, false, {}},   //
      {1000, false, {}},  //
  };
  for (const Case& c : cases) {
    auto cut = CutExportName(std::u16string(c.folder, u'f'), name, c.html);
    ASSERT_EQ(cut.has_value(), c.length.has_value()) << c.folder << " " << c.html;
    if (cut) {
      EXPECT_EQ(cut->size(), *c.length) << c.folder << " " << c.html;
    }
  }
  // Short names that fit stay whole.
  EXPECT_EQ(CutExportName(u"/home/u/", u"Page", false), u"Page");
  EXPECT_EQ(CutExportName(u"/home/u/", u"", false), std::nullopt);
}

// Only a list the product wrote for the loader is the loader's to delete.
TEST(LoadQueueTest, OnlyTheProductsOwnTemporaryListIsItsOwn) {
  namespace fs = std::filesystem;
  const std::string own = WideToUtf8(MakeTempFileName());
  ASSERT_FALSE(own.empty());
  const std::string temp = fs::path(own).parent_path().string();
  const std::string name = fs::path(own).filename().string();
  const std::string elsewhere = temp + "/elsewhere";
  fs::create_directories(elsewhere);
  auto write = [](const std::string& path) {
    std::ofstream(path) << "http://example.com/\n";
    return path;
  };
  fs::create_symlink(own, temp + "/zqfLINKED");
  struct Case {
    std::string path;
    bool own;
  } cases[] = {
      {own, true},
      {temp + "/" + name + "/", false},
      {write(elsewhere + "/" + name), false},  // the name, not the folder
      {write(temp + "/list.txt"), false},
      {write(temp + "/zqf12345"), false},   // one character short
      {write(temp + "/zqf123-56"), false},  // not what mkstemp writes
      {temp + "/zqfABCDEF", false},         // missing
      {temp + "/zqfLINKED", false},         // a link is never ours to delete
  };
  for (const Case& c : cases) EXPECT_EQ(IsOwnTemporaryList(c.path), c.own) << c.path;
  std::error_code error;
  for (const Case& c : cases) fs::remove(c.path, error);
  fs::remove_all(elsewhere, error);
}

}  // namespace
}  // namespace sorvane::mainwindow
