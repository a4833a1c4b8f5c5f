// Viewer archives: the viewer program's exact bytes followed by a zip whose
// offsets count from the file's start, with the designed member names and
// record files; executable; nothing left behind when the viewer is missing or
// the export is cancelled.
#include "server/export/viewer_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/tests/support/child_process.h"
#include "server/base/zip_file.h"
#include "support/export_fixture.h"
#include "viewer/viewer_archive.h"

namespace sorvane {
namespace {

using testing::ExportFixture;
using testing::FilesBelow;
using testing::TestHost;

// Error output is joined to the normal output, so a warning from the command can be found in the
// returned text. A run status of -1 leaves *status as the caller set it.
std::string Shell(const std::string& command, int* status = nullptr) {
  platform::testing::TChildRun run = platform::testing::RunChild(
      {.argv = {"/bin/sh", "-c", command}, .errors = platform::testing::TChildStream::Output});
  if (status && run.status != -1) *status = run.status;
  return std::move(run.output);
}

std::string Read(const std::string& path) {
  return LoadFileToAnsiStr(Utf8ToWide(path));
}

// Sets up a program folder of its own with a stub viewer and two pictures, so the exports run
// against known bytes instead of a built viewer. The base and its pages come from ExportFixture.
class ViewerExportTest : public ::testing::Test, public ExportFixture {
 protected:
  ViewerExportTest() {
    // The closing slash is needed: the exporter appends the viewer's name and "Docs/" straight to
    // this string.
    program = Out("program") + "/";
    mkdir((program + "Docs").c_str(), 0755);
    // A stub with a "PK" inside, as a real program may have.
    stub = std::string(
               "\x7f"
               "ELF viewer stub PK\x03\x04 not an entry\n") +
           std::string(5000, 'v');
    // The literal above is split after \x7f because E is a hex digit and would be read as part of
    // the escape. The 5000 filler bytes put the zip far from the file's start, so offsets counted
    // from the wrong place cannot pass by chance.
    testing::WriteText(program + "zqview", stub);
    testing::WriteText(program + "Docs/zq-logo.gif", "GIF89a-logo");
    testing::WriteText(program + "Docs/folder.gif", "GIF89a-folder");
  }

  // A new TExporter replaces the one of an earlier call, so a test can export twice. ProgramFolder
  // has to be set before DoExport, which does the whole export before it returns.
  ExportResult ExportEXE(TExportParams params, TestHost* host = nullptr) {
    exporter = std::make_unique<TExporter>(host, &tb.base());
    exporter->ProgramFolder = Utf8ToWide(program);
    exporter->DoExport(std::move(params));
    return exporter->res();
  }

  // The member names as unzip lists them, in directory order; unzip must
  // see no bytes out of place.
  std::vector<std::string> Listing(const std::string& file) {
    // Starts at -1 so that a shell that did not run fails the check below.
    int status = -1;
    const std::string out = Shell("unzip -Z1 '" + file + "'", &status);
    EXPECT_EQ(status, 0) << out;
    // unzip prints this warning when the offsets do not count from the file's start; Shell catches
    // it because it joins the error output.
    EXPECT_EQ(out.find("extra bytes"), std::string::npos) << out;
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    // The listing reads just the directory; -t also unpacks the members and checks their
    // checksums.
    const std::string test = Shell("unzip -tq '" + file + "'", &status);
    EXPECT_EQ(status, 0) << test;
    return names;
  }

  // Reads with the server's own TZipFile, opened on the whole file with the stub still in front.
  static std::string Member(const std::string& file, const std::u16string& name) {
    TZipFile zip;
    zip.Open(Utf8ToWide(file), TZipMode::zmRead);
    return zip.Read(name);
  }

  std::string Id(int32_t id) { return std::to_string(id); }

  // Ends with a slash.
  std::string program;
  // The bytes an exported archive must begin with.
  std::string stub;
};

TEST_F(ViewerExportTest, ItemArchiveIsTheViewerFollowedByThePagesFilesAndIndex) {
  const std::string out = Out("out");
  const std::string file = out + "/page.exe";
  TExportParams p = Params(etItem, atEXE, out, file);
  p.itemId = pageA;
  TestHost host;
  ASSERT_EQ(ExportEXE(std::move(p), &host), exrOk);
  EXPECT_EQ(FilesBelow(out), std::set<std::string>{"page.exe"});
  EXPECT_EQ(host.progress, 100);
  const std::string bytes = Read(file);
  // substr throws when its start lies past the end, so a file that is too short has to stop the
  // test here.
  ASSERT_GT(bytes.size(), stub.size());
  EXPECT_EQ(bytes.substr(0, stub.size()), stub);
  // The signature of a zip's first local header must follow the stub with no gap.
  EXPECT_EQ(bytes.substr(stub.size(), 4), std::string("PK\x03\x04"));
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask keeps the execute bits of owner, group and others; mode 0755 sets the three of them.
  EXPECT_EQ(info.st_mode & 0111, 0111u);

  const std::vector<std::string> names = Listing(file);
  // Two resources, the main file, then the index.
  ASSERT_EQ(names.size(), 4u);
  // WriteItemFiles adds the resources, then the main file, then the index, so with four members
  // the main file is names[2].
  EXPECT_EQ(names.back(), "files.dat");
  const std::string index = Member(file, u"files.dat");
  EXPECT_NE(index.find("WURL=http://example.com/a/one.html\r\n"), std::string::npos) << index;
  // The index has to name the main file exactly as the zip does, or the viewer could not find it.
  EXPECT_NE(index.find("FName=" + names[2] + "\r\n"), std::string::npos) << index;
  EXPECT_NE(Member(file, Utf8ToWide(names[2])).find("zq: First"), std::string::npos);
}

TEST_F(ViewerExportTest, CategoryArchiveHasAFolderPerCategoryAndTheRecordFiles) {
  const std::string out = Out("out");
  const std::string file = out + "/tree.exe";
  TExportParams p = Params(etCat, atEXE, out, file);
  p.catId = topId;
  TestHost host;
  // Progress ends at 75 because pages A, B and C are counted against a total of four: 3 * 100 / 4.
  ASSERT_EQ(ExportEXE(std::move(p), &host), exrOk);
  // The bookmark counts among the items but is not exported.
  EXPECT_EQ(host.progress, 75);
  EXPECT_EQ(Read(file).substr(0, stub.size()), stub);
  const std::vector<std::string> names = Listing(file);
  // Member names use backslashes between folders, on this platform too.
  const std::string top = "cat" + Id(topId) + "\\";
  const std::string sub = top + "cat" + Id(subId) + "\\";
  // A set hides duplicates, so the total below is taken from the vector: 12 files in page folders,
  // 3 thumbnails, 2 "pages.dat" and 3 members at the root make 20.
  const std::set<std::string> set(names.begin(), names.end());
  for (const std::string& name :
       {top + "pages.dat", top + "page" + Id(pageA.id) + ".jpg",
        top + "page" + Id(pageA.id) + "\\files.dat", top + "page" + Id(pageB.id) + "\\files.dat",
        sub + "pages.dat", sub + "page" + Id(pageC.id) + "\\files.dat", std::string("cats.dat"),
        std::string("zq-logo.gif"), std::string("folder.gif")}) {
    EXPECT_TRUE(set.count(name)) << name;
  }
  // Each page folder: two resources, the main file, files.dat; no bookmark.
  EXPECT_EQ(names.size(), 3u * 4 + 3 + 2 + 3);
  // The parent's record comes first, with level 0, and the subcategory follows with level 1.
  EXPECT_EQ(Member(file, u"cats.dat"),
            ViewerCatRecord(u"Research", 0, topId) + ViewerCatRecord(u"Sub topic", 1, subId));
  const std::string pages = Member(file, Utf8ToWide(top + "pages.dat"));
  // Stops at "Date=" so that the test does not depend on when the page was saved or how dates are
  // formatted.
  const std::string first = "[Object]\r\nTitle=First 'quoted' page\r\nId=" + Id(pageA.id) +
                            "\r\nURL=http://example.com/a/one.html\r\nDate=";
  // Position 0 means that page A's record opens the file with nothing before it.
  EXPECT_EQ(pages.find(first), 0u) << pages;
  // The thumbnail's name is relative to the category's folder, so it carries no "cat" prefix.
  EXPECT_NE(pages.find("\r\nThumb=page" + Id(pageA.id) + ".jpg\r\n"), std::string::npos);
  EXPECT_EQ(pages.find("A bookmark"), std::string::npos);
  EXPECT_EQ(Member(file, u"zq-logo.gif"), "GIF89a-logo");
}

TEST_F(ViewerExportTest, TheViewerReadsBackTheTreeThePagesAndTheirFiles) {
  const std::string out = Out("out");
  const std::string file = out + "/tree.exe";
  TExportParams p = Params(etCat, atEXE, out, file);
  p.catId = topId;
  ASSERT_EQ(ExportEXE(std::move(p)), exrOk);
  viewer::TViewerArchive archive;
  // Open reports success as kZipNoMore, while reading a member reports kZipOk.
  ASSERT_EQ(archive.Open(file), viewer::kZipNoMore);
  EXPECT_FALSE(archive.item_archive());
  viewer::TCatC* top = archive.cats().start();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->id, topId);
  EXPECT_EQ(top->title, u"Research");
  ASSERT_NE(top->first_child, nullptr);
  EXPECT_EQ(top->first_child->id, subId);
  // The pages are read per category, so this call has to come before top->pages is looked at.
  archive.LoadPages(*top);
  ASSERT_EQ(top->pages.size(), 2u);  // the bookmark is not exported
  const viewer::TPageC* first = top->FindPage(pageA.id);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->url, u"http://example.com/a/one.html");
  int code = 0;
  // thumb holds a bare file name; the category's folder must be put in front to get the member's
  // name.
  EXPECT_FALSE(archive.Member(viewer::CatFolder(*top) + first->thumb, code).empty());
  viewer::TViewTable table;
  ASSERT_TRUE(archive.ShowPage(*first, table));
  EXPECT_EQ(table.main_url, "http://example.com/a/one.html");
  EXPECT_EQ(table.base_folder, "http://example.com/a/");
  EXPECT_NE(archive.Member(table.main_member, code).find("zq: First"), std::string::npos);
  // The main file is not among the entries; it is reached through main_member, so two resources
  // give two entries.
  ASSERT_EQ(table.entries.size(), 2u);
  std::set<std::string> resources;
  for (const auto& entry : table.entries) {
    resources.insert(entry.address);
    EXPECT_FALSE(archive.Member(entry.member, code).empty()) << entry.member;
    EXPECT_EQ(code, viewer::kZipOk);
  }
  EXPECT_EQ(resources, (std::set<std::string>{"example.com/a/style.css", "example.com/a/pic.jpg"}));

  // An item archive: its page is category 1, page 1, its files at the root.
  TExportParams item = Params(etItem, atEXE, out, out + "/page.exe");
  item.itemId = pageC;
  ASSERT_EQ(ExportEXE(std::move(item)), exrOk);
  viewer::TViewerArchive single;
  ASSERT_EQ(single.Open(out + "/page.exe"), viewer::kZipNoMore);
  EXPECT_TRUE(single.item_archive());
  ASSERT_NE(single.cats().start(), nullptr);
  const viewer::TPageC& only = *single.cats().start()->first_page;
  EXPECT_EQ(viewer::PageAddress(only), "qdzq://1.1/");
  // The same table is filled a second time; the address checked next shows that the first
  // archive's page is gone from it.
  ASSERT_TRUE(single.ShowPage(only, table));
  EXPECT_EQ(table.main_url, "http://example.com/b/three.html");
}

TEST_F(ViewerExportTest, TopWithoutOwnPagesGetsNoRecordButItsSubcategoryDoes) {
  // Filled in by NewNormalCat, whose last argument returns the new category's id.
  int32_t emptyTop = 0, deep = 0;
  std::u16string title = u"Empty top";
  tb->NewNormalCat(2, title, emptyTop);
  std::u16string sub = u"Deep";
  tb->NewNormalCat(emptyTop, sub, deep);
  const TItemId page =
      tb->SavePage(deep, Page(u"http://example.com/d/p.html", u"Deep page", "<p>deep</p>"));
  tb->SaveChanges();
  const std::string out = Out("out");
  const std::string file = out + "/deep.exe";
  TExportParams p = Params(etCat, atEXE, out, file);
  p.catId = emptyTop;
  ASSERT_EQ(ExportEXE(std::move(p)), exrOk);
  // The level is the depth in the exported tree, not the nesting of the records, so it stays 1
  // although no level 0 record precedes it.
  EXPECT_EQ(Member(file, u"cats.dat"), ViewerCatRecord(u"Deep", 1, deep));
  const std::string folder = "cat" + Id(emptyTop) + "\\cat" + Id(deep) + "\\";
  const std::vector<std::string> names = Listing(file);
  const std::set<std::string> set(names.begin(), names.end());
  EXPECT_TRUE(set.count(folder + "pages.dat"));
  EXPECT_TRUE(set.count(folder + "page" + Id(page.id) + "\\files.dat"));
  // EXEPages returns before it adds "pages.dat" when a category has no pages.
  EXPECT_FALSE(set.count("cat" + Id(emptyTop) + "\\pages.dat"));
}

TEST_F(ViewerExportTest, MissingViewerOrCancelLeavesNothing) {
  const std::string out = Out("out");
  ASSERT_EQ(::unlink((program + "zqview").c_str()), 0);
  TExportParams p = Params(etItem, atEXE, out, out + "/page.exe");
  p.itemId = pageA;
  const ExportResult missing = ExportEXE(std::move(p));
  // Either code will do: the thrown error is turned into a result by ResultOfException, and the
  // test asks just for a failure.
  EXPECT_TRUE(missing == exrFail || missing == exrDisk) << missing;
  EXPECT_TRUE(FilesBelow(out).empty());

  // Puts the viewer back, so that the cancel is the one reason left for an empty folder.
  testing::WriteText(program + "zqview", stub);
  TestHost host;
  host.cancelAfter = 2;
  TExportParams c = Params(etCat, atEXE, out, out + "/tree.exe");
  c.catId = topId;
  // A cancel is no error and gives exrOk, so the empty folder is what shows that the archive was
  // dropped.
  EXPECT_EQ(ExportEXE(std::move(c), &host), exrOk);
  EXPECT_TRUE(FilesBelow(out).empty());
}

}  // namespace
}  // namespace sorvane
