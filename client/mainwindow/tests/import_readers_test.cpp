// The import readers on small fixtures: an XBEL file, a ScrapBook
// collection, and folder trees of saved pages made in a temporary HOME.
#include "client/mainwindow/import_readers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::mainwindow {
namespace {

using platform::testing::TempHome;

// SORVANE_SOURCE_DIR has to be defined by the build. The slash at the end lets the tests append a
// fixture's name directly.
const std::string kData = std::string(SORVANE_SOURCE_DIR) + "/client/mainwindow/tests/data/";

// Read in binary, so that 8-bit text and line ends arrive unchanged. A file that cannot be opened
// gives an empty string, which ReadXBEL refuses, so a missing fixture fails its test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// a reader looks for it. Folders are not created here: MakeFolders has to run first.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// mkdir makes one level at a time and its result is not looked at, so a parent must stand before
// its children in the list, as "sub" does before "sub/c_files".
void MakeFolders(const std::string& root, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) mkdir((root + "/" + folder).c_str(), 0700);
}

// "<folder path>: <title> <- <address after the root prefix>" per job,
// the folder path made of the records' names from the root down.
std::vector<std::string> Jobs(const TLoadQueue& queue, const std::string& prefix = "") {
  std::vector<std::string> lines;
  for (const auto& job : queue.JobsForLoad()) {
    std::string path;
    // Climbs from the job's folder through ParentIndex until it turns negative, putting each name
    // in front. Records without a name are skipped: a job in an untitled folder below "Reading"
    // prints as "Reading: ", so a test that cares about such a folder has to look at DiskFolders
    // itself.
    for (int i = job.DiskFolderIndex; i >= 0; i = queue.DiskFolders()[i].ParentIndex) {
      std::string name = WideToUtf8(queue.DiskFolders()[i].name);
      if (!name.empty()) path = path.empty() ? name : name + "/" + path;
    }
    std::string url = WideToUtf8(job.URL);
    // The prefix is dropped only where the address begins with it. An address elsewhere is printed
    // whole, so a page taken from the wrong place shows up in the comparison.
    if (!prefix.empty() && url.rfind(prefix, 0) == 0) url = url.substr(prefix.size());
    std::string line = path + ": " + WideToUtf8(job.Title) + " <- " + url;
    if (!job.Description.empty()) line += " (" + WideToUtf8(job.Description) + ")";
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> FolderNamesInUse(const TLoadQueue& queue) {
  std::vector<std::string> names;
  // The flags run parallel to DiskFolders(), so one index serves both. The root record has no name
  // and shows up as "".
  std::vector<bool> used = queue.FoldersInUse();
  for (size_t i = 0; i < used.size(); ++i)
    if (used[i]) names.push_back(WideToUtf8(queue.DiskFolders()[i].name));
  return names;
}

TEST(XbelTest, TreeOfFoldersAndBookmarks) {
  // The number given to the queue is the category id that its root record, DiskFolders()[0],
  // carries.
  TLoadQueue queue(4);
  ASSERT_TRUE(ReadXBEL(ReadFile(kData + "bookmarks.xbel"), queue));
  EXPECT_EQ(Jobs(queue), (std::vector<std::string>{
                             ": Top <- http://top.example/",
                             "Reading: Caf\xC3\xA9 & more <- https://read.example/a (a note)",
                             // A folder without a title is still a folder.
                             "Reading:  <- http://untitled.example/",
                         }));
  // Three records: the unnamed root, "Reading" and the untitled folder. The printed jobs cannot
  // show the last one, so its empty name, its parent 1 and the job pointing at it are checked
  // directly.
  ASSERT_EQ(queue.DiskFolders().size(), 3u);
  EXPECT_EQ(queue.DiskFolders()[0].CatId, 4);
  EXPECT_EQ(queue.DiskFolders()[2].name, u"");
  EXPECT_EQ(queue.DiskFolders()[2].ParentIndex, 1);
  EXPECT_EQ(queue.JobsForLoad()[2].DiskFolderIndex, 2);
}

TEST(XbelTest, OtherTextsAreNotXbel) {
  std::string deep = "<xbel>";
  for (int i = 0; i < 100000; ++i) deep += "<folder>";
  for (int i = 0; i < 100000; ++i) deep += "</folder>";
  deep += "</xbel>";  // well-formed, but deeper than any walk goes
  for (const std::string& text :
       {std::string("http://a.example/\r\n5 http://b.example/\r\n"), std::string("<xbel><folder>"),
        std::string("<?xml version=\"1.0\"?><opml><body/></opml>"), std::string(), deep}) {
    // A fresh queue for each text, since a refused text must add nothing, not even a root folder
    // that would be left behind for the next import.
    TLoadQueue queue;
    // The message is cut to 40 characters because the deep text is about 1.7 MB long.
    EXPECT_FALSE(ReadXBEL(text, queue)) << text.substr(0, 40);
    EXPECT_TRUE(queue.DiskFolders().empty()) << text.substr(0, 40);
    EXPECT_TRUE(queue.JobsForLoad().empty()) << text.substr(0, 40);
  }
}

// Files written in an 8-bit code page: declared, or (not UTF-8) undeclared.
TEST(XbelTest, EightBitTexts) {
  // The byte 0x80 tells the code pages apart: it is the euro sign in windows-1252 and the control
  // character U+0080 in ISO-8859-1, while 0xE9 is the same letter in both. Followed by a space,
  // 0xE9 is not valid UTF-8.
  const std::string body =
      "<xbel><bookmark href=\"http://a.example/\"><title>Caf\xE9 \x80</title></bookmark></xbel>";
  for (const std::string& text : {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + body,
                                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, body}) {
    TLoadQueue queue;
    ASSERT_TRUE(ReadXBEL(text, queue)) << text;
    ASSERT_EQ(queue.JobsForLoad().size(), 1u);
    // False for the undeclared text too, which is therefore expected to be read as windows-1252.
    const bool latin1 = text.find("ISO-8859-1") != std::string::npos;
    EXPECT_EQ(queue.JobsForLoad()[0].Title, latin1 ? u"Caf\u00E9 \u0080" : u"Caf\u00E9 \u20AC")
        << text;
  }
}

TEST(XbelTest, ExternalEntitiesAreNeverRead) {
  TempHome home;
  WriteFile(home.root() + "/secret.txt", "SECRET");
  // Two entities side by side: s points to the file outside, inner is defined in the document
  // itself. The brackets mark the place where the file's text would appear.
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE xbel [\n<!ENTITY s SYSTEM \"file://" + home.root() +
      "/secret.txt\">\n<!ENTITY inner \"in\">\n]>\n" +
      "<xbel><bookmark href=\"http://a.example/\"><title>[&s;]&inner;</title>" +
      "</bookmark></xbel>";
  TLoadQueue queue;
  ASSERT_TRUE(ReadXBEL(text, queue));
  ASSERT_EQ(queue.JobsForLoad().size(), 1u);
  // The external entity leaves nothing between the brackets while the internal one is still
  // expanded to "in", and the bookmark as a whole is kept.
  EXPECT_EQ(queue.JobsForLoad()[0].Title, u"[]in");
}

TEST(ScrapBookTest, CollectionWithNestedFolders) {
  TLoadQueue queue;
  TImportOutcome outcome = ImportFromDisk(kData + "scrapbook", queue, {});
  const std::string prefix = "file://" + kData + "scrapbook/data/";
  // The note, the separator, the folder without a sequence, the unknown
  // resource and the item whose folder is missing add nothing; the page's
  // own "folder" names are used only when the item folder is imported alone.
  EXPECT_EQ(Jobs(queue, prefix),
            (std::vector<std::string>{
                "scrapbook: Root page \xC3\xA9 <- 20200101000001/index.html (from the index)",
                "scrapbook/R\xC3\xA9sum\xC3\xA9s: Inner page <- 20200101000002/index.html",
            }));
  EXPECT_TRUE(outcome.ManyLinks);
  // LoadMode stays false for pages that are already on disk; the table in ImportFromDiskTest has
  // the https address that sets it.
  EXPECT_FALSE(outcome.LoadMode);
}

TEST(ScrapBookTest, SingleItemFolderMakesItsFolders) {
  TLoadQueue queue;
  // The path names one item inside the collection, so the folders come from the item's own data as
  // "Old/Place", without the collection's name above them.
  ImportFromDisk(kData + "scrapbook/data/20200101000001", queue, {});
  EXPECT_EQ(Jobs(queue, "file://" + kData + "scrapbook/data/"),
            (std::vector<std::string>{
                "Old/Place: Root page \xC3\xA9 <- 20200101000001/index.html (from the index)"}));
}

// Ids of the collection name folders under "data/" only: an id that climbs
// out or names a deeper path is refused before it becomes a path.
TEST(ScrapBookTest, IdsThatLeaveTheDataFolderAreRefused) {
  TempHome home;
  const std::string root = home.root();
  MakeFolders(root, {"outside", "col", "col/data", "col/data/ok", "col/data/ok/in"});
  // All the places an id could lead to get a page and an index.dat, so an id wrongly followed
  // would produce a job. The title is the item's own path and tells in the output which folder was
  // read.
  for (const std::string item : {"outside", "col/data/ok", "col/data/ok/in"}) {
    WriteFile(root + "/" + item + "/index.dat", "id\tx\ntitle\t" + item + "\n");
    WriteFile(root + "/" + item + "/index.html", "<p>page</p>");
  }
  std::string rdf =
      "<RDF:RDF xmlns:NS1=\"n\" xmlns:RDF=\"r\"><RDF:Seq RDF:about=\"urn:scrapbook:root\">";
  // Seen from col/data, "../../outside" leads to an existing folder and "ok/in" to a nested one,
  // so it is the form of the id that gets them refused, not a missing target. Of the six, "ok"
  // alone is usable; it becomes resource u4.
  const std::vector<std::string> ids = {"../../outside", "..", "ok/in", "ok\\in", "ok", "."};
  for (size_t i = 0; i < ids.size(); ++i)
    rdf += "<RDF:li RDF:resource=\"u" + std::to_string(i) + "\"/>";
  // A folder whose sequence holds itself is walked once.
  rdf += "<RDF:li RDF:resource=\"loop\"/></RDF:Seq>";
  // The loop holds itself and u4. Without a guard against folders already entered, the walk would
  // not end.
  rdf +=
      "<RDF:Seq RDF:about=\"loop\"><RDF:li RDF:resource=\"loop\"/>"
      "<RDF:li RDF:resource=\"u4\"/></RDF:Seq>";
  rdf += "<RDF:Description RDF:about=\"loop\" NS1:id=\"l\" NS1:type=\"folder\" NS1:title=\"L\"/>";
  for (size_t i = 0; i < ids.size(); ++i)
    rdf += "<RDF:Description RDF:about=\"u" + std::to_string(i) + "\" NS1:id=\"" + ids[i] +
           "\" NS1:type=\"\" NS1:title=\"t\"/>";
  rdf += "</RDF:RDF>";
  WriteFile(root + "/col/scrapbook.rdf", rdf);

  TLoadQueue queue;
  ASSERT_TRUE(ReadScrapBookRDF(root + "/col", -1, queue));
  // "ok" is expected twice because two sequences list it, the root's and the loop's. Its title
  // comes from index.dat and not from the "t" in the RDF description.
  EXPECT_EQ(Jobs(queue, "file://" + root + "/col/data/"),
            (std::vector<std::string>{"col: col/data/ok <- ok/index.html",
                                      "col/L: col/data/ok <- ok/index.html"}));
  // The check is strict about dots: "..x" is refused although it is not the parent folder, and so
  // is "a/../b".
  for (const char* id : {"", ".", "..", "a/../b", "..x", "a/b", "a\\b"})
    EXPECT_FALSE(IsSafeScrapBookId(id)) << id;
  EXPECT_TRUE(IsSafeScrapBookId("20200101000001"));
}

TEST(ScrapBookTest, BrokenCollectionIsAPlainFolder) {
  TempHome home;
  const std::string root = home.root() + "/col";
  MakeFolders(home.root(), {"col"});
  // The XML breaks off inside a tag, so the index cannot be read. The import then falls back to
  // walking the folder and finds page.html, which has no title; the RDF file itself is not taken
  // for a page.
  WriteFile(root + "/scrapbook.rdf", "<RDF:RDF><RDF:Seq");
  WriteFile(root + "/page.html", "<p>x</p>");
  TLoadQueue queue;
  ImportFromDisk(root, queue, {});
  EXPECT_EQ(Jobs(queue, "file://" + root + "/"), (std::vector<std::string>{"col:  <- page.html"}));
}

TEST(FolderImportTest, FoldersOnlyWherePagesAreAndNoResourceFolders) {
  TempHome home;
  const std::string root = home.root() + "/pages";
  MakeFolders(home.root(), {"pages"});
  // Resource folders are recognised in both spellings, "_files" and ".files", and in any case:
  // a_FILES belongs to a.html and b.files to b.HTM. "empty" and "empty/deeper" have no pages at
  // all.
  MakeFolders(root, {"a_FILES", "b.files", "empty", "empty/deeper", "sub", "sub/c_files", "Zeta",
                     "My Notes"});
  for (const char* file :
       {"a.html", "b.HTM", "notes.txt", "a_FILES/inner.html", "b.files/inner.htm", "sub/c.mht",
        "sub/c_files/x.html", "Zeta/d.html", "My Notes/e#1.html"})
    WriteFile(root + "/" + file, "<p>page</p>");
  // A link back up is not followed.
  ASSERT_EQ(symlink(root.c_str(), (root + "/sub/up").c_str()), 0);

  TLoadQueue queue(9);
  TImportOptions options;
  options.UserTitle = u"ignored for folders";
  TImportOutcome outcome = ImportFromDisk(root, queue, options);
  // A folder's own pages come before its subfolders, and the subfolders are sorted without regard
  // to case; by byte value Zeta would come before sub. The addresses are percent-encoded, as the
  // "#" of e#1.html would otherwise start a fragment.
  EXPECT_EQ(Jobs(queue, "file://" + root + "/"), (std::vector<std::string>{
                                                     "pages:  <- a.html",
                                                     "pages:  <- b.HTM",
                                                     "pages/My Notes:  <- My%20Notes/e%231.html",
                                                     "pages/sub:  <- sub/c.mht",
                                                     "pages/Zeta:  <- Zeta/d.html",
                                                 }));
  // The empty folders are not in use, so they do not appear here.
  EXPECT_EQ(FolderNamesInUse(queue),
            (std::vector<std::string>{"", "pages", "My Notes", "sub", "Zeta"}));
  EXPECT_EQ(queue.DiskFolders()[0].CatId, 9);
  EXPECT_TRUE(outcome.ManyLinks);
  EXPECT_TRUE(outcome.ClearIurl);
}

TEST(FolderImportTest, CancelStopsTheWalk) {
  TempHome home;
  const std::string root = home.root() + "/pages";
  MakeFolders(home.root(), {"pages"});
  MakeFolders(root, {"one", "two"});
  for (const std::string file : {"one/a.html", "two/b.html"}) WriteFile(root + "/" + file, "x");
  int asked = 0;
  TImportOptions options;
  // Answers false three times and true from the fourth call on. That number fits how often the
  // walk asks: a change that makes it ask more or less often moves the stopping point and can
  // break this test without breaking cancelling.
  options.Cancelled = [&asked] { return ++asked > 3; };
  TLoadQueue queue;
  ImportFromDisk(root, queue, options);
  // Jobs queued before the cancel stay in the queue; the folder "two" is not reached.
  EXPECT_EQ(Jobs(queue, "file://" + root + "/"),
            (std::vector<std::string>{"pages/one:  <- one/a.html"}));
}

TEST(ImportFromDiskTest, FilesAddressesAndTheDialog) {
  TempHome home;
  const std::string file = home.root() + "/one page.html";
  WriteFile(file, "<p>x</p>");
  struct Case {
    std::string path;
    // Whether the save dialog is asked before the import; dialog_ok is the answer it gives. With
    // before set and the answer false, the same file that gives a job in the first case gives
    // none.
    bool before;
    bool dialog_ok;
    std::vector<std::string> jobs;
    // Set for the https address, which has to be fetched, and not for the file on disk. The ftp
    // and mailto addresses and the missing file give no job and leave it false.
    bool load_mode;
  } cases[] = {
      {file, false, true, {": Mine <- file://" + home.root() + "/one%20page.html"}, false},
      {file, true, false, {}, false},  // the dialog before was cancelled
      {"https://a.example/x", false, true, {": Mine <- https://a.example/x"}, true},
      {"ftp://a.example/x", false, true, {}, false},
      {"mailto:a@b.example", false, true, {}, false},
      {home.root() + "/missing.html", false, true, {}, false},
  };
  for (const Case& c : cases) {
    TImportOptions options;
    options.UserTitle = u"Mine";
    options.ShowDlgBefore = c.before;
    // Capturing c by reference is fine because the options do not outlive this pass of the loop.
    options.ShowSaveDialog = [&c] { return c.dialog_ok; };
    TLoadQueue queue;
    TImportOutcome outcome = ImportFromDisk(c.path, queue, options);
    // UserTitle becomes the title of a single page or address, here "Mine", whereas an import of a
    // whole folder ignores it.
    EXPECT_EQ(Jobs(queue), c.jobs) << c.path;
    EXPECT_EQ(outcome.LoadMode, c.load_mode) << c.path;
    EXPECT_FALSE(outcome.ManyLinks) << c.path;
  }
}

}  // namespace
}  // namespace sorvane::mainwindow
