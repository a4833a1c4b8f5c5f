// The export task run on a real base: MHT, HTML, XML and XBEL outputs,
// selections, one output per item, cancelling and failures that take back
// exactly what the export wrote, and the free-space verdicts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "server/export/chm_file.h"
#include "server/export/mht_writer.h"
#include "server/export/page_writer.h"
#include "support/export_fixture.h"

namespace sorvane {
namespace {

using testing::ExportFixture;
using testing::FilesBelow;
using testing::TestHost;

std::string Read(const std::string& path) {
  return LoadFileToAnsiStr(Utf8ToWide(path));
}

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Resolves a relative link against the folder of the page holding it.
std::string Resolve(const std::string& pageFolder, std::string link) {
  // The fragment names a place inside the page, not a file. A link that is nothing but a fragment
  // thus resolves to the folder itself.
  link = link.substr(0, link.find('#'));
  // The folder must end with a slash, and the path keeps one after each folder step. That is what
  // lets a ".." step find the folder before it.
  std::string path = pageFolder;
  size_t at = 0;
  while (at <= link.size()) {
    size_t next = link.find('/', at);
    if (next == std::string::npos) next = link.size();
    const std::string part = link.substr(at, next - at);
    if (part == "..") {
      // Drops the closing slash, then cuts back to the one before: from /t/out/sub/ the link
      // ../index.html goes to /t/out/ and ends as /t/out/index.html.
      path.pop_back();
      path.resize(path.rfind('/') + 1);
    } else if (!part.empty() && part != ".") {
      // The slash is put back after a folder but not after the last part, so a link to a file ends
      // in the file's name.
      path += part + (next < link.size() ? "/" : "");
    }
    // After the last part this goes one past the length of the link, which ends the loop.
    at = next + 1;
  }
  return path;
}

// Joins the gtest fixture with the prepared base. Its category topId holds two pages, a bookmark
// and the category subId with a third page; the expected names and counts below depend on that
// content.
class ExporterTest : public ::testing::Test, public ExportFixture {};

// The argument is the number of free bytes. None left means a full disk, while little space or a
// negative figure gives the general disk result. With 1 GB free the space can't be the cause, so
// the plain failure remains.
TEST_F(ExporterTest, FreeSpaceVerdicts) {
  EXPECT_EQ(FreeSpaceResult(0), exrDiskFull);
  EXPECT_EQ(FreeSpaceResult(9 * 1024 * 1024), exrDisk);
  EXPECT_EQ(FreeSpaceResult(-1), exrDisk);
  EXPECT_EQ(FreeSpaceResult(1024LL * 1024 * 1024), exrFail);
}

TEST_F(ExporterTest, UnknownItemOrCategoryWritesNothing) {
  const std::string out = Out("out");
  TExportParams item = Params(etItem, atMHT, out, out + "/x.mht");
  item.itemId = TItemId{topId, 999};
  // The parameters are moved into the export, so each run builds its own and the old object must
  // not be used again.
  EXPECT_EQ(Export(std::move(item)), exrFail);
  TExportParams cat = Params(etCat, atHTML, out, "");
  cat.catId = 9999;
  EXPECT_EQ(Export(std::move(cat)), exrFail);
  EXPECT_TRUE(FilesBelow(out).empty());
  // No place, or a relative one, to write to.
  for (const std::string& name : {std::string(), std::string("relative.mht"), out + "/"}) {
    TExportParams p = Params(etItem, atMHT, "", name);
    p.itemId = pageA;
    EXPECT_EQ(Export(std::move(p)), exrFail) << name;
  }
  TExportParams tree = Params(etCat, atHTML, "", "");
  tree.catId = topId;
  EXPECT_EQ(Export(std::move(tree)), exrFail);
  EXPECT_TRUE(FilesBelow(out).empty());
}

TEST_F(ExporterTest, ViewerArchivesWithoutTheViewerAnswerFailureAndWriteNothing) {
  const std::string out = Out("out");
  TExportParams p = Params(etItem, atEXE, out, out + "/x.exe");
  // The same page exports well in the other formats, so the failure here comes from the archive
  // type and not from the item.
  p.itemId = pageA;
  EXPECT_EQ(Export(std::move(p)), exrFail);
  EXPECT_TRUE(FilesBelow(out).empty());
}

TEST_F(ExporterTest, CompiledHelpIsWrittenWholeOrNotAtAll) {
  const std::string out = Out("out");
  TExportParams item = Params(etItem, atCHM, out, out + "/page.chm");
  item.itemId = pageA;
  EXPECT_EQ(Export(std::move(item)), exrOk);
  EXPECT_TRUE(IsReadableChm(out + "/page.chm"));

  // Cancelled at any point, the user's file of that name stays as it was
  // and no temporary file is left.
  ASSERT_TRUE(testing::WriteText(out + "/tree.chm", "the user's own file"));
  // The host starts to answer "cancelled" after this many questions, which spreads the stop from
  // before the first step to well into the work.
  for (int after : {0, 3, 8, 20}) {
    TestHost host;
    host.cancelAfter = after;
    TExportParams p = Params(etCat, atCHM, out, out + "/tree.chm");
    p.catId = topId;
    // A cancel is no error: the result is exrOk, and just the state of the folder tells that
    // nothing was produced.
    EXPECT_EQ(Export(std::move(p), &host), exrOk) << after;
    // page.chm is the result of the first export in this test. Later cancels in the same folder
    // must leave it alone too.
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"page.chm", "tree.chm"})) << after;
    EXPECT_EQ(Read(out + "/tree.chm"), "the user's own file") << after;
  }
  TExportParams whole = Params(etCat, atCHM, out, out + "/tree.chm");
  whole.catId = topId;
  EXPECT_EQ(Export(std::move(whole)), exrOk);
  EXPECT_TRUE(IsReadableChm(out + "/tree.chm"));

  const std::string each = Out("each");
  TExportParams p = Params(etCat, atCHM, each, "");
  p.catId = topId;
  // With one file per item the categories turn into folders. FilesBelow lists a folder with a
  // closing slash, so "Sub topic/" is an entry of its own.
  p.singleFile = false;
  EXPECT_EQ(Export(std::move(p)), exrOk);
  EXPECT_EQ(FilesBelow(each), (std::set<std::string>{"First 'quoted' page.chm", "Second page.chm",
                                                     "Sub topic/", "Sub topic/Third page.chm"}));
}

TEST_F(ExporterTest, ChmNamesThatDifferOnlyInCaseGetTheirOwnNames) {
  const std::string out = Out("out");
  auto data = std::make_unique<TItemData>();
  data->ItemType = itPage;
  data->MetaData.title = u"Cases";
  data->content.MainFile =
      testing::File(u"http://example.com/c/page.html", u"text/html",
                    "<html><body><img src=\"Pic.png\"><img src=\"pic.png\">Lorem</body></html>");
  // The two pictures differ in their last bytes, so the extracted files show which picture got
  // which name, not merely that two files exist.
  data->content.files.push_back(
      testing::File(u"http://example.com/c/Pic.png", u"image/png", "\x89PNG\r\n\x1a\n-upper"));
  data->content.files.push_back(
      testing::File(u"http://example.com/c/pic.png", u"image/png", "\x89PNG\r\n\x1a\n-lower"));
  // No item of the base is involved: the page and its files travel in the parameters.
  TExportParams p = Params(etToDisk, atCHM, "", out + "/disk.chm");
  p.itemData = std::move(data);
  ASSERT_EQ(Export(std::move(p)), exrOk);
  const std::string x = out + "/x";
  // An outside program, which must be on the search path, unpacks the help file. The names are
  // thus checked as another reader of the format sees them.
  ASSERT_EQ(std::system(("extract_chmLib '" + out + "/disk.chm' '" + x + "' > /dev/null").c_str()),
            0);
  EXPECT_EQ(Read(x + "/example.com/c/Pic.png"), "\x89PNG\r\n\x1a\n-upper");
  // Names that differ only in case would meet in the help file, so the first keeps its name and
  // the second gets a number: pic.png becomes pic1.png.
  EXPECT_EQ(Read(x + "/example.com/c/pic1.png"), "\x89PNG\r\n\x1a\n-lower");
  const std::string page = Read(x + "/example.com/c/page.html");
  // Renaming the file is half the work; the page has to point each picture at the name it was
  // given, or both would show the same one.
  EXPECT_NE(page.find("src=\"Pic.png\""), std::string::npos) << page;
  EXPECT_NE(page.find("src=\"pic1.png\""), std::string::npos) << page;
}

// Makes the missing folder once the export has begun, as a user might.
class FolderMakingHost : public TestHost {
 public:
  std::string folder;
  // Mutable because canceled() is const and still has to count.
  mutable int made = 0;
  bool canceled() const override {
    // mkdir returns 0 just when it creates the folder and fails once it exists. The count
    // therefore goes up once however often the export asks, and would stay 0 had the folder been
    // there already.
    made += mkdir(folder.c_str(), 0755) == 0;
    return false;
  }
};

TEST_F(ExporterTest, AChmForAMissingFolderIsWrittenToTheTemporaryFolderAndMovedThere) {
  const std::string out = Out("out");
  const std::string temp = Out("temp");
  const char* old = getenv("TMPDIR");
  // Copied before setenv, which may overwrite the text that getenv points to. Afterwards the
  // pointer serves solely to tell whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", temp.c_str(), 1);
  // A file of another owner in the temporary folder. The export has to pick a name that does not
  // hit it and may not remove it when tidying up.
  ASSERT_TRUE(testing::WriteText(temp + "/zq.chm", "someone else's"));
  FolderMakingHost host;
  host.folder = out + "/later";
  TExportParams p = Params(etItem, atCHM, "", out + "/later/page.chm");
  p.itemId = pageA;
  const ExportResult result = Export(std::move(p), &host);
  // The environment belongs to the whole process, so it is put back before the results are looked
  // at; later tests would otherwise use this temporary folder. A variable that was not set is
  // removed rather than left blank.
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(host.made, 1) << "the folder was missing when the file was created";
  EXPECT_EQ(result, exrOk);
  EXPECT_TRUE(IsReadableChm(out + "/later/page.chm"));
  // The moved file has left nothing behind in the temporary folder, and the other owner's file is
  // the one entry there.
  EXPECT_EQ(FilesBelow(temp), std::set<std::string>{"zq.chm"});
  EXPECT_EQ(Read(temp + "/zq.chm"), "someone else's");
}

TEST_F(ExporterTest, ItemMhtHoldsThePageAndItsResourcesWithLinksToThem) {
  const std::string out = Out("out");
  TExportParams p = Params(etItem, atMHT, out, out + "/page.mht");
  p.itemId = pageA;
  TestHost host;
  EXPECT_EQ(Export(std::move(p), &host), exrOk);
  EXPECT_TRUE(exporter->IsSomethingExported());
  EXPECT_EQ(FilesBelow(out), std::set<std::string>{"page.mht"});
  const std::string mht = Read(out + "/page.mht");
  // Parts are named by the address they were saved from, not by a file name, and links inside the
  // archive are looked up by it. Including the line end in the search stops a longer address from
  // matching.
  EXPECT_NE(mht.find("Content-Location: http://example.com/a/one.html\r\n"), std::string::npos);
  EXPECT_NE(mht.find("Content-Location: http://example.com/a/style.css\r\n"), std::string::npos);
  EXPECT_NE(mht.find("Content-Location: http://example.com/a/pic.jpg\r\n"), std::string::npos);
  // The quotes stay in the subject; they are replaced in names of HTML output files, as the HTML
  // tests show.
  EXPECT_NE(mht.find("Subject: First 'quoted' page\r\n"), std::string::npos);
  EXPECT_EQ(host.progress, 100);
  EXPECT_EQ(host.label, u"Exporting:  First 'quoted' page");
}

TEST_F(ExporterTest, CancelledOrFailedSingleFilesLeaveTheUsersFileAsItWas) {
  const std::string out = Out("out");
  ASSERT_TRUE(testing::WriteText(out + "/page.mht", "the user's own file"));
  TestHost host;
  // The stop comes after one question, with the target name already taken by the user's file. What
  // is written up to then may not touch it.
  host.cancelAfter = 1;
  TExportParams p = Params(etItem, atMHT, out, out + "/page.mht");
  p.itemId = pageA;
  EXPECT_EQ(Export(std::move(p), &host), exrOk);
  EXPECT_EQ(FilesBelow(out), std::set<std::string>{"page.mht"});
  EXPECT_EQ(Read(out + "/page.mht"), "the user's own file");

  // A folder that does not exist: the write fails, nothing is left.
  TExportParams missing = Params(etItem, atMHT, "", out + "/no/such/page.mht");
  missing.itemId = pageA;
  const ExportResult failed = Export(std::move(missing));
  // Either result is accepted, because FreeSpaceResult chooses between them by the free space it
  // is given.
  EXPECT_TRUE(failed == exrFail || failed == exrDisk) << failed;
  EXPECT_EQ(FilesBelow(out), std::set<std::string>{"page.mht"});
}

TEST_F(ExporterTest, CategoryMhtWritesGalleriesThenPagesDepthFirst) {
  const std::string out = Out("out");
  TExportParams p = Params(etCat, atMHT, out, out + "/tree.mht");
  p.catId = topId;
  EXPECT_EQ(Export(std::move(p)), exrOk);
  const std::string mht = Read(out + "/tree.mht");
  std::vector<std::string> locations;
  size_t at = 0;
  while ((at = mht.find("Content-Location: ", at)) != std::string::npos) {
    // Skips "Content-Location: ", which is 18 characters long, so that the address starts right
    // here. It also moves the next search past this match.
    at += 18;
    locations.push_back(mht.substr(at, mht.find("\r\n", at) - at));
  }
  const std::string top = std::to_string(topId), sub = std::to_string(subId);
  // Stops the test here if parts are missing, since the checks below reach for the first, the last
  // and the last but one.
  ASSERT_GE(locations.size(), 6u);
  EXPECT_EQ(locations.front(), "http://QDSorvane/" + top + "/");
  EXPECT_NE(mht.find("type=\"text/html\""), std::string::npos);
  auto index = [&](const std::string& loc) {
    // An address that is absent gives the size of the list, one past the last index. The check for
    // the bookmark at the end relies on this.
    return std::find(locations.begin(), locations.end(), loc) - locations.begin();
  };
  // The order runs from the top gallery to its pages, then to the gallery of the subcategory and
  // its page. A parent's pages are therefore finished before a child category starts.
  EXPECT_LT(index("http://example.com/a/one.html"), index("http://QDSorvane/" + sub + "/"));
  EXPECT_LT(index("http://QDSorvane/" + sub + "/"), index("http://example.com/b/three.html"));
  // The pictures used by the galleries close the archive, after the last page.
  EXPECT_EQ(locations[locations.size() - 2], "http://QDSorvane/folder.gif");
  EXPECT_EQ(locations.back(), "http://QDSorvane/zq-logo.gif");
  // The bookmark is no part; the two pictures of the same name but other
  // bytes are both kept.
  EXPECT_EQ(index("http://example.com/mark"), static_cast<long>(locations.size()));
}

TEST_F(ExporterTest, HtmlItemExportUsesTheWrittenNameAndCancelTakesBackOnlyThat) {
  const std::string out = Out("out");
  ASSERT_TRUE(Exists(out));
  // A resource folder of an earlier export, and a file of the user's.
  mkdir((out + "/My _page__files").c_str(), 0755);
  ASSERT_TRUE(testing::WriteText(out + "/My _page__files/old.css", "old"));
  ASSERT_TRUE(testing::WriteText(out + "/keep.txt", "mine"));
  // Taken after the user's files are in place, so the comparison covers the old resource folder
  // and its content as well.
  const auto before = FilesBelow(out);

  TestHost host;
  host.cancelAfter = 3;
  // Quotes turn into underscores in the written name: My 'page'.htm becomes My _page_.htm. Its
  // resource folder adds _files to the base name, which gives My _page__files with two
  // underscores. The folder made above has exactly that name, so the export collides with it.
  TExportParams p = Params(etItem, atHTML, out, out + "/My 'page'.htm");
  p.itemId = pageA;
  EXPECT_EQ(Export(std::move(p), &host), exrOk);
  // The old resource folder has to be back with its file, though a finished export replaces it, as
  // the second run shows.
  EXPECT_EQ(FilesBelow(out), before);
  EXPECT_EQ(Read(out + "/My _page__files/old.css"), "old");

  TExportParams again = Params(etItem, atHTML, out, out + "/My 'page'.htm");
  again.itemId = pageA;
  EXPECT_EQ(Export(std::move(again)), exrOk);
  const auto after = FilesBelow(out);
  EXPECT_TRUE(after.count("My _page_.htm"));
  EXPECT_TRUE(after.count("My _page__files/pic.jpg"));
  EXPECT_TRUE(after.count("My _page__files/style.css"));
  // A finished export replaces the whole resource folder instead of adding to it; otherwise files
  // of earlier exports would pile up beside the new ones.
  EXPECT_FALSE(after.count("My _page__files/old.css")) << "the old resource folder stayed";
  EXPECT_TRUE(after.count("keep.txt"));
  const std::string page = Read(out + "/My _page_.htm");
  EXPECT_NE(page.find("src=\"My _page__files/pic.jpg\""), std::string::npos) << page;
  EXPECT_NE(page.find("<title>First</title>"), std::string::npos) << page;
  // Position 0 means that nothing, not even a blank, stands before the document type.
  EXPECT_EQ(page.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">"), 0u);
  EXPECT_NE(page.find("window.onerror = CatchJavaScriptErrors;"), std::string::npos);
  // The style sheet lies in the same folder as the picture, so its link carries no folder name,
  // unlike the link in the page.
  EXPECT_NE(Read(out + "/My _page__files/style.css").find("url(pic.jpg)"), std::string::npos);
}

TEST_F(ExporterTest, HtmlCategoryTreeOpensOffline) {
  const std::string out = Out("out");
  ASSERT_TRUE(testing::WriteText(out + "/keep.txt", "mine"));
  TExportParams p = Params(etCat, atHTML, out, "");
  p.catId = topId;
  EXPECT_EQ(Export(std::move(p)), exrOk);
  const auto files = FilesBelow(out);
  TCat* sub = tb.Cat(subId);
  // The folder is named by the category's FName(), not by its title, so the expected paths ask the
  // category for it.
  const std::string subFolder = WideToUtf8(sub->FName()) + "/";
  EXPECT_TRUE(files.count("index.html"));
  EXPECT_TRUE(files.count("zq-logo.gif"));
  EXPECT_TRUE(files.count("folder.gif"));
  EXPECT_TRUE(files.count(subFolder + "index.html"));
  EXPECT_TRUE(files.count("First _quoted_ page.htm"));
  EXPECT_TRUE(files.count("First _quoted_ page.jpg"));
  EXPECT_TRUE(files.count("Second page.htm"));
  EXPECT_TRUE(files.count(subFolder + "Third page.htm"));
  EXPECT_TRUE(files.count("keep.txt"));
  // Every relative link of every written page reaches a written file.
  int checked = 0;
  for (const std::string& file : files) {
    if (file.size() < 4 ||
        (file.substr(file.size() - 4) != ".htm" && file.substr(file.size() - 5) != ".html")) {
      continue;
    }
    // For a file at the top rfind finds no slash, and adding 1 to npos wraps to 0. The part is
    // then blank and the folder is the output folder itself, still with the closing slash that
    // Resolve needs.
    const std::string folder = out + "/" + file.substr(0, file.rfind('/') + 1);
    for (const std::string& link : testing::Links(Read(out + "/" + file))) {
      if (link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0) continue;
      // Links with this prefix are of no use to a browser outside the program, so none may be left
      // in the written pages.
      EXPECT_EQ(link.find("qdzq:"), std::string::npos);
      if (link.empty()) continue;
      EXPECT_TRUE(Exists(Resolve(folder, link))) << file << " -> " << link;
      ++checked;
    }
  }
  // Without a lower bound the loop would also pass if no links were found at all.
  EXPECT_GT(checked, 10);
  // The pages of one category link each other; other links stay absolute.
  const std::string first = Read(out + "/First _quoted_ page.htm");
  EXPECT_NE(first.find("href=\"Second page.htm\""), std::string::npos) << first;
  EXPECT_NE(first.find("href=\"http://elsewhere.org/\""), std::string::npos);
  const std::string subIndex = Read(out + "/" + subFolder + "index.html");
  // The subcategory lies one folder deeper, so both its link up and its logo need one step back.
  // The logo is stored once, at the top.
  EXPECT_NE(subIndex.find("href=\"../index.html\""), std::string::npos) << subIndex;
  EXPECT_NE(subIndex.find("SRC=\"../zq-logo.gif\""), std::string::npos);
}

TEST_F(ExporterTest, GalleryLinksAPageThatIsNoHtmlByItsOwnExtension) {
  std::u16string title = u"Pictures";
  int32_t pictures = 0;
  // The id of the new category comes back through the last argument and is needed for both saving
  // and exporting.
  tb->NewNormalCat(2, title, pictures);
  TItemData image;
  image.ItemType = itPage;
  image.MetaData.url = u"http://example.com/photo.png";
  image.MetaData.title = u"A photo";
  image.content.MainFile =
      testing::File(u"http://example.com/photo.png", u"image/png", "\x89PNG\r\n\x1a\nbytes");
  tb->SavePage(pictures, image);
  const std::string out = Out("pictures");
  TExportParams p = Params(etCat, atHTML, out, "");
  p.catId = pictures;
  EXPECT_EQ(Export(std::move(p)), exrOk);
  // The name comes from the title and the ending from the picture, so neither photo.png nor "A
  // photo.htm" is right. The gallery must link that very name.
  EXPECT_TRUE(FilesBelow(out).count("A photo.png"));
  EXPECT_NE(Read(out + "/index.html").find("href=\"A photo.png\""), std::string::npos);
}

TEST_F(ExporterTest, CancelledOrFailedHtmlCategoryExportLeavesTheFolderAsItWas) {
  // Each stop uses a folder of its own, so leftovers of one round cannot hide or cause a failure
  // in the next.
  for (int cancelAfter : {0, 2, 5, 9}) {
    const std::string out = Out("out" + std::to_string(cancelAfter));
    ASSERT_TRUE(testing::WriteText(out + "/keep.txt", "mine"));
    // The export writes an index.html too. The user's file of that name must therefore survive
    // with its content, which a comparison of names alone would not show.
    ASSERT_TRUE(testing::WriteText(out + "/index.html", "the user's index"));
    const auto before = FilesBelow(out);
    TestHost host;
    host.cancelAfter = cancelAfter;
    TExportParams p = Params(etCat, atHTML, out, "");
    p.catId = topId;
    EXPECT_EQ(Export(std::move(p), &host), exrOk);
    EXPECT_EQ(FilesBelow(out), before) << cancelAfter;
    EXPECT_EQ(Read(out + "/index.html"), "the user's index");
  }
  // A failure half-way (a file in the place of a category folder).
  const std::string out = Out("blocked");
  // A plain file takes the name the subcategory's folder needs, so the folder can't be made. The
  // failure comes after the export has begun, and what was written before it has to be taken back.
  const std::string subFolder = WideToUtf8(tb.Cat(subId)->FName());
  ASSERT_TRUE(testing::WriteText(out + "/" + subFolder, "a file, not a folder"));
  const auto before = FilesBelow(out);
  TExportParams p = Params(etCat, atHTML, out, "");
  p.catId = topId;
  // Which failure is reported is left open; what counts is that it is not taken for success.
  EXPECT_NE(Export(std::move(p)), exrOk);
  EXPECT_EQ(FilesBelow(out), before);
}

// An export process that ends half-way (killed, or the machine going down)
// leaves no file under its final name: a reader must never take a partly
// written page for a complete one. The next export into the folder takes
// the ended export's temporary files back.
TEST_F(ExporterTest, AnExportEndedHalfWayLeavesNoFinalNamesAndTheNextTakesItsFilesBack) {
  // Ends the process once files of the export are on disk (they are
  // written in the background): at most a few seconds after its turn.
  struct TEndingHost : TestHost {
    std::string folder;
    bool canceled() const override {
      // Lets the first questions pass, so the export gets to different stages before it ends.
      if (asked++ < cancelAfter) return false;
      // 500 waits of 10 ms are five seconds at most. Ending at once could come before the
      // background writing has put anything on disk.
      for (int wait = 0; wait < 500; ++wait) {
        for (const std::string& name : FilesBelow(folder)) {
          // _exit runs no destructors and no exit handlers, so the export gets no chance to tidy
          // up, just as if it had been killed.
          if (name.find(".zqtmp") != std::string::npos) _exit(0);
        }
        usleep(10000);
      }
      // Each way out has its own code: 0 for ended with temporary files on disk, 2 for none seen
      // in time, and 1, further down, for an export that finished.
      _exit(2);
    }
  };
  const std::string fresh = Out("fresh");
  TExportParams whole = Params(etCat, atHTML, fresh, "");
  whole.catId = topId;
  // An undisturbed run supplies the list of names and the index that the repeated exports are
  // compared with.
  ASSERT_EQ(Export(std::move(whole)), exrOk);
  std::set<std::string> complete = FilesBelow(fresh);
  // The reference folder has no such file, but the folders below do, and the export must leave it
  // there.
  complete.insert("keep.txt");

  for (int endAfter : {1, 3, 6}) {
    const std::string out = Out("ended" + std::to_string(endAfter));
    ASSERT_TRUE(testing::WriteText(out + "/keep.txt", "mine"));
    // The child gets a copy of the process and the open base, and can end half-way without taking
    // the test run with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // From here the child must leave through _exit. Returning would let it carry on with the
      // remaining tests as a second test run.
      TEndingHost host;
      host.cancelAfter = endAfter;
      host.folder = out;
      TExportParams p = Params(etCat, atHTML, out, "");
      p.catId = topId;
      Export(std::move(p), &host);
      _exit(1);  // the export was to end before it finished
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Any other code, or a signal, means the export did not stop where it should, and the checks
    // below would prove nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << endAfter;
    bool leftTemporary = false;
    for (const std::string& name : FilesBelow(out)) {
      // Folders may stay under their final names, since an unfinished folder can't be mistaken for
      // a finished page. Files must still carry the temporary mark.
      if (name == "keep.txt" || name.back() == '/') continue;
      EXPECT_NE(name.find(".zqtmp"), std::string::npos) << endAfter << ": " << name;
      leftTemporary = true;
    }
    EXPECT_TRUE(leftTemporary) << endAfter << ": the export ended before it wrote anything";

    TExportParams again = Params(etCat, atHTML, out, "");
    again.catId = topId;
    EXPECT_EQ(Export(std::move(again)), exrOk);
    // Equal sets mean two things: nothing is missing from the new export, and no temporary file of
    // the ended one is left.
    EXPECT_EQ(FilesBelow(out), complete) << endAfter;
    EXPECT_EQ(Read(out + "/index.html"), Read(fresh + "/index.html"));
    EXPECT_EQ(Read(out + "/keep.txt"), "mine");
  }
}

// More pages than are rewritten at a time: each page is written whole
// under its own name, its resources beside it and its links to them and
// to its neighbours rewritten, the progress counting every page.
TEST_F(ExporterTest, HtmlCategoryOfManyPagesWritesEachPageWithItsOwnFiles) {
  std::u16string title = u"Many";
  int32_t many = 0;
  ASSERT_TRUE(tb->NewNormalCat(2, title, many));
  constexpr int kPages = 60;
  const auto address = [](int n) { return "http://example.com/m/p" + std::to_string(n) + ".html"; };
  // Each page links to the next and the last one back to the first: for page 59, (59 + 1) % 60 is
  // 0. Links forward and back to pages handled at another time are thus both covered.
  for (int n = 0; n < kPages; ++n) {
    const std::string html = "<html><body><a href=\"p" + std::to_string((n + 1) % kPages) +
                             ".html\">next</a><img src=\"pic.jpg\"><p>page " + std::to_string(n) +
                             "</p></body></html>";
    TItemData data = testing::PageData(Utf8ToWide(address(n)),
                                       Utf8ToWide("Page " + std::to_string(n)), html, false);
    // The picture has the same address in each page but ends in the page's number. If pages
    // rewritten side by side mixed up their files, the bytes would tell.
    data.content.files.push_back(testing::File(u"http://example.com/m/pic.jpg", u"image/jpeg",
                                               testing::TinyJpeg() + std::to_string(n)));
    tb->SavePage(many, data);
  }
  tb->SaveChanges();
  // A folder of its own, so the final count can be exact: 60 pages, 60 resource folders and 60
  // pictures, plus two files of the gallery, make 182.
  const std::string out = Out("many");
  TExportParams p = Params(etCat, atHTML, out, "");
  p.catId = many;
  TestHost host;
  ASSERT_EQ(Export(std::move(p), &host), exrOk);
  // Pages are worked on side by side, yet the count has to arrive at exactly 100.
  EXPECT_EQ(host.progress, 100);
  for (int n = 0; n < kPages; ++n) {
    const std::string name = "Page " + std::to_string(n);
    const std::string page = Read(out + "/" + name + ".htm");
    EXPECT_NE(page.find("<p>page " + std::to_string(n) + "</p>"), std::string::npos) << name;
    // The link follows the neighbour's title, not its address: p1.html is written as "Page 1.htm".
    EXPECT_NE(page.find("href=\"Page " + std::to_string((n + 1) % kPages) + ".htm\""),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("src=\"" + name + "_files/pic.jpg\""), std::string::npos) << page;
    EXPECT_EQ(Read(out + "/" + name + "_files/pic.jpg"), testing::TinyJpeg() + std::to_string(n));
  }
  // Nothing but the pages, their folders and the gallery's files.
  EXPECT_EQ(FilesBelow(out).size(), static_cast<size_t>(3 * kPages + 2));
}

TEST_F(ExporterTest, TooLongCategoryFolderIsSkippedWithThePathResult) {
  // Each step below adds a slash and ten letters, 11 characters, until the path has at least 228.
  // The top folder can still be written, while the names below the subcategory would be too long.
  std::string deep = Out("d");
  while (deep.size() < 228) deep += "/" + std::string(10, 'd');
  mkdir(deep.c_str(), 0755);
  // mkdir -p also makes the folders in between, which a single mkdir can't do.
  ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
  TExportParams p = Params(etCat, atHTML, deep, "");
  p.catId = topId;
  // The result reports the skipped category but does not undo the rest: the gallery at the top
  // stays written.
  EXPECT_EQ(Export(std::move(p)), exrHTMLPath);
  const auto files = FilesBelow(deep);
  EXPECT_TRUE(files.count("index.html"));
  EXPECT_FALSE(files.count(WideToUtf8(tb.Cat(subId)->FName()) + "/"));
}

TEST_F(ExporterTest, ListExportWithoutItemsWritesOnlyTheSelectedCategories) {
  const std::string out = Out("out");
  TExportParams p = Params(etList, atXBEL, out, out + "/sel.xbel");
  p.catId = topId;
  // Only the subcategory is chosen and no items are named, so its own page is exported, while the
  // pages and the bookmark of the parent stay out.
  p.catIds = {subId};
  EXPECT_EQ(Export(std::move(p)), exrOk);
  const std::string xbel = Read(out + "/sel.xbel");
  EXPECT_NE(xbel.find("Third page"), std::string::npos);
  EXPECT_EQ(xbel.find("First"), std::string::npos);
  EXPECT_EQ(xbel.find("A bookmark"), std::string::npos);
}

TEST_F(ExporterTest, OneOutputPerItem) {
  const std::string out = Out("each");
  TExportParams p = Params(etCat, atMHT, out, "");
  p.catId = topId;
  p.singleFile = false;
  EXPECT_EQ(Export(std::move(p)), exrOk);
  EXPECT_TRUE(exporter->IsSomethingExported());
  const auto files = FilesBelow(out);
  EXPECT_TRUE(files.count("First 'quoted' page.mht"));
  EXPECT_TRUE(files.count("Second page.mht"));
  EXPECT_TRUE(files.count("Sub topic/Third page.mht"));
  // Three archives and the folder "Sub topic/" make four entries; the bookmark gets no file.
  EXPECT_EQ(files.size(), 4u);

  // Cancelled at the first check of the subcategory's items: the files
  // already written stay, the empty folder made for it goes.
  const std::string stopped = Out("stopped");
  TestHost host;
  // The number depends on how often the export asks before it reaches the subcategory. A question
  // added or removed in the export moves the stop, and this value must follow.
  host.cancelAfter = 14;
  TExportParams r = Params(etCat, atMHT, stopped, "");
  r.catId = topId;
  r.singleFile = false;
  Export(std::move(r), &host);
  EXPECT_TRUE(FilesBelow(stopped).count("Second page.mht"));
  // Folders end with a slash in this list. The one folder this export could make is that of the
  // subcategory, and it was stopped before a file went into it.
  for (const std::string& f : FilesBelow(stopped)) {
    EXPECT_NE(f.back(), '/') << "an empty folder stayed: " << f;
  }

  // A category of bookmarks only has nothing to write.
  std::u16string title = u"Marks";
  int32_t marks = 0;
  tb->NewNormalCat(2, title, marks);
  tb->SaveBookmark(marks, testing::BookmarkData(u"http://example.com/z", u"Z"));
  const std::string none = Out("none");
  TExportParams q = Params(etCat, atMHT, none, "");
  q.catId = marks;
  q.singleFile = false;
  // Finding nothing to write counts as a failure here, unlike a cancel, which answers exrOk.
  EXPECT_EQ(Export(std::move(q)), exrFail);
  // This was true after the first run of this test, so the answer speaks for the latest export and
  // not for the exporter's whole life.
  EXPECT_FALSE(exporter->IsSomethingExported());
  EXPECT_TRUE(FilesBelow(none).empty());
}

TEST_F(ExporterTest, SaveToDiskWritesTheSentItemData) {
  const std::string out = Out("disk");
  TExportParams p = Params(etToDisk, atMHT, "", out + "/sent.mht");
  // The parameters own the item data, and moving them into the export hands it over; the caller
  // keeps no pointer to it.
  p.itemData = std::make_unique<TItemData>(
      testing::PageData(u"http://example.org/sent.html", u"Sent", "<p>sent</p>", false));
  EXPECT_EQ(Export(std::move(p)), exrOk);
  EXPECT_NE(Read(out + "/sent.mht").find("Content-Location: http://example.org/sent.html"),
            std::string::npos);
}

// The XML and XBEL documents, pinned by golden files.
class GoldenTest : public ExporterTest {
 protected:
  // Fixes whatever could differ between machines or runs, above all the time zone and the dates,
  // since the documents are compared byte for byte.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // Makes the C library read the changed TZ at once.
    tzset();
    for (int32_t id : {topId, subId}) {
      TCat* cat = tb.Cat(id);
      cat->SetDate(45000.25);
      tb->LoadCat(*cat);
      int n = 0;
      for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
        // Each item gets a date 0.125 after the one before, 45001, 45001.125 and so on, so
        // mixed-up items would show in the golden files.
        item->SetDate(45001 + n++ * 0.125);
      }
    }
    TItem* a = tb.Item(pageA);
    // Contains the characters XML has to escape, so the golden files pin how they are written.
    a->SetComment(u"A comment with <marks> & \"quotes\"");
    a->SetKeyWords(u"alpha beta");
    // A citation with an online title type and a blank posting date.
    TItem* b = tb.Item(pageB);
    // The present metadata is read and handed back unchanged, because the setter takes it together
    // with the citation, and the citation alone is to change.
    std::unique_ptr<TItemMetaData> meta = tb->GetItemMetaData(*b);
    TItemCitation cit;
    cit.Author = u"Ann Author";
    cit.TitleType = cstOnline;
    cit.NameOfTheForum = u"Forum & Co";
    cit.Custom3 = u"third";
    tb->SetItemMetaData(*b, *meta, cit);
  }

  void ExpectGolden(const std::string& written, const std::string& name) {
    const std::string path =
        std::string(SORVANE_SOURCE_DIR) + "/server/export/tests/golden/" + name;
    // With this variable set the output becomes the new golden file before it is compared, so the
    // check passes by itself. Such a run proves nothing; the changed files have to be read before
    // they are kept.
    if (getenv("SORVANE_WRITE_GOLDEN")) testing::WriteText(path, written);
    EXPECT_EQ(written, Read(path)) << name;
  }
};

TEST_F(GoldenTest, XmlAndXbelExports) {
  const std::string out = Out("xml");
  struct Case {
    int32_t type;
    int32_t arc;
    std::string golden;
  };
  // The golden name also serves as the name of the output, so the four results lie side by side in
  // one folder.
  for (const Case& c : {Case{etCat, atXML, "category.xml"}, Case{etItem, atXML, "item.xml"},
                        Case{etCat, atXBEL, "category.xbel"}, Case{etItem, atXBEL, "item.xbel"}}) {
    const std::string file = out + "/" + c.golden;
    TExportParams p = Params(c.type, c.arc, out, file);
    // Both ids are set in each case, and the type decides which one counts: etCat takes the
    // category, etItem the page.
    p.catId = topId;
    p.itemId = pageA;
    EXPECT_EQ(Export(std::move(p)), exrOk) << c.golden;
    ExpectGolden(Read(file), c.golden);
  }
}

// The HTML export of a category whose pages use what the markup allows,
// pinned byte for byte by a golden file of the whole tree (pictures by
// size and checksum).
TEST_F(GoldenTest, HtmlCategoryExportTree) {
  std::u16string title = u"Markup";
  int32_t markup = 0;
  ASSERT_TRUE(tb->NewNormalCat(2, title, markup));
  std::u16string subTitle = u"Inner";
  int32_t inner = 0;
  // Created inside the first category, so the tree has a second level with links up and down.
  ASSERT_TRUE(tb->NewNormalCat(markup, subTitle, inner));
  const std::string rich =
      "\xEF\xBB\xBF \r\n<!DOCTYPE html>\r\n<HTML lang=en>\n<head>\n"
      "  <title>zq: Rich &amp; odd</title>\n  <BASE HREF='http://example.com/r/base/'>\n"
      "  <LINK REL=stylesheet HREF=\"../Style.CSS\" />\n"
      "  <style type=text/css>\n  body { background: url( 'bg.png' ) }\n"
      "  @import url(more.css);\n  @import \"more.css\";\n  <!-- p { x: url(bg.png) } -->\n"
      "  </style>\n  <script>if (a < b && c > d) { s = \"</p>\"; } <!-- </script> --></SCRIPT>\n"
      "</head>\r\n<body class=\"main\"  onload='go()'>\n<!-- a comment <a href=x> -->\n"
      "<p>One<br/>two <a href = 'two.html#x' >link</a><img src=bg.png alt=\"pic\" /></p>\r\n"
      "   <a href=\"http://elsewhere.org/q?a=1&amp;b=2\">out</a>\n"
      "<![CDATA[ raw <b> ]]>\n<p <b>broken</b>\n\n   <input disabled value=>\n"
      "<a =x>stray</a> <a b==c>twice</a> <img src=\"BG.PNG\"> <img src='missing.gif'>\n"
      "<object><param name=\" Movie \" value=\"m.swf\"></object>\n"
      "<div style=\"background:url(&quot;bg.png&quot;)\">x</div> a < b <! x\n"
      "<iframe src=\"frame.html\"></iframe><a href=\"javascript:go()\">js</a>"
      "<a href='mailto:a@b.c'>mail</a><img src=\"data:image/gif;base64,R0lG\">\n"
      "<IMG SRC=\"bg.png\" TITLE='say \"hi\"'>\n</body></html>\n<p>after";
  // The BASE in the markup moves the starting point of relative links: bg.png means /r/base/bg.png
  // and not /r/bg.png. ../Style.CSS leads to /r/Style.CSS, which differs from the stored style.css
  // in case. missing.gif has no stored file at all.
  TItemData richPage = testing::PageData(u"http://example.com/r/rich.html", u"Rich", rich, false);
  // Links in a style sheet start from the sheet's own address, so its bg.png means /r/bg.png,
  // while the stored picture is in /r/base/. The same holds for more.css, and x.png is stored
  // nowhere.
  richPage.content.files.push_back(testing::File(
      u"http://example.com/r/style.css", u"text/css",
      "@import url(\"more.css\");\nbody { background: url(bg.png) }\n.a { b: url( x.png ) }\n"));
  richPage.content.files.push_back(testing::File(u"http://example.com/r/base/more.css", u"text/css",
                                                 "p { background: url('bg.png') }"));
  richPage.content.files.push_back(
      testing::File(u"http://example.com/r/base/bg.png", u"image/png", "\x89PNG\r\n\x1a\nbg"));
  richPage.content.files.push_back(
      testing::File(u"http://example.com/r/base/m.swf", u"application/x-shockwave-flash", "FWS"));
  // A page inside a page, with a link back up to the one that holds it and a picture both of them
  // use.
  richPage.content.files.push_back(
      testing::File(u"http://example.com/r/base/frame.html", u"text/html",
                    "<html><head><title>zq: Frame</title></head><body>"
                    "<a href=\"../rich.html\">up</a><img src=bg.png></body></html>"));
  // A stored file without a single byte, which no markup here refers to.
  richPage.content.files.push_back(
      testing::File(u"http://example.com/r/base/empty.gif", u"image/gif", ""));
  tb->SavePage(markup, richPage);
  // A fragment with no html, head or body and an unclosed paragraph. It links to pages before and
  // after it in the category.
  tb->SavePage(markup, testing::PageData(u"http://example.com/r/two.html", u"Two",
                                         "<p>A fragment\r\n  <a href=\"rich.html\">rich</a>"
                                         "<a href=\"three.html\">three</a>",
                                         false));
  tb->SavePage(markup, testing::PageData(u"http://example.com/r/three.html", u"Three",
                                         "<html><body>body { color: red }<a href=two.html>"
                                         "</a></body></html>",
                                         false));
  TItemData plain =
      testing::PageData(u"http://example.com/r/notes.txt", u"Notes", "<b>not html</b>", false);
  // The content looks like markup but the type says plain text. The golden file shows which of the
  // two decides.
  plain.content.MainFile.mime = u"text/plain";
  tb->SavePage(markup, plain);
  TItemData feed = testing::PageData(u"http://example.com/r/feed.xml", u"Feed",
                                     "<rss version=\"2.0\"><a href=\"two.html\"></a></rss>", false);
  // Holds a link to a page of the same category, so the golden file shows what happens to links in
  // XML.
  feed.content.MainFile.mime = u"text/xml";
  tb->SavePage(markup, feed);
  std::string many = "<html><head><title>Many</title></head><body>";
  for (int n = 0; n < 40; ++n) many += "<p class=p" + std::to_string(n) + ">Paragraph</p>\n";
  many += "</body></html>";
  tb->SavePage(inner, testing::PageData(u"http://example.com/i/many.html", u"Many", many, false));
  tb->SaveChanges();
  // SetUp dated just the fixture's own categories. These are new and would carry the time of the
  // run into the golden file without this.
  for (int32_t id : {markup, inner}) {
    TCat* cat = tb.Cat(id);
    cat->SetDate(45000.25);
    tb->LoadCat(*cat);
    int n = 0;
    for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
      item->SetDate(45001 + n++ * 0.125);
    }
  }
  const std::string out = Out("tree");
  TExportParams p = Params(etCat, atHTML, out, "");
  p.catId = markup;
  ASSERT_EQ(Export(std::move(p)), exrOk);
  std::string tree;
  // FilesBelow gives a sorted set, so the files come in the same order on each run. Folders are
  // left out, but show in the paths of their files.
  for (const std::string& name : FilesBelow(out)) {
    if (name.back() == '/') continue;
    const std::string bytes = Read(out + "/" + name);
    const std::string ext = name.substr(name.rfind('.') + 1);
    tree += "== " + name + "\n";
    if (ext == "htm" || ext == "html" || ext == "css" || ext == "txt" || ext == "xml") {
      tree += bytes + "\n";
    } else {
      // Pictures and other binary files go in as size and checksum, which keeps the golden file
      // readable as text and still reveals a changed byte.
      tree += std::to_string(bytes.size()) + " bytes, checksum " +
              std::to_string(DataChecksum(bytes)) + "\n";
    }
  }
  ExpectGolden(tree, "html_tree.txt");
}

}  // namespace
}  // namespace sorvane
