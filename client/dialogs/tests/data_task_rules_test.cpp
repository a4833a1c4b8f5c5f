// The data dialogs' decisions without windows: the find dialog's search
// object and Find button, the export's names and targets, the import
// list and the loader's command line, and the move-base checks and the
// words each outcome of a move shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "client/dialogs/export_target.h"
#include "client/dialogs/find_query.h"
#include "client/dialogs/import_list.h"
#include "client/dialogs/move_base_rules.h"
#include "client/dialogs/task_progress.h"
#include "client/tests/support/long_folder.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "platform/spawn.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::client {
namespace {

// Strips line breaks so that the tests can look for a whole run of keys with one find. Blanks
// stay, so a search text such as "catId":12 matches just while stringify puts no space after the
// colon.
std::string Json(const TJSONData& node) {
  std::string text = node.stringify();
  std::erase(text, '\n');
  std::erase(text, '\r');
  return text;
}

// Starts from the default options, where the places other than InHTML are on, so a word alone
// turns the button on. That is why the places have to be switched off by hand further down.
TEST(FindQuery, FindNeedsWordsAndAPlaceOrAMark) {
  TFindOptions o;
  EXPECT_FALSE(FindEnabled(o));
  o.KeyWords = u"tree";
  EXPECT_TRUE(FindEnabled(o));
  // Inside HTML tags alone is no place: it needs the page contents.
  o.InContent = o.InURLs = o.InCaptions = o.InComments = false;
  o.InHTML = true;
  EXPECT_FALSE(FindEnabled(o));
  EXPECT_FALSE(FindHTMLEnabled(o));
  o.KeyWords.clear();
  // No word and no place but InHTML is left at this point, so the mark alone has to carry the
  // button.
  o.OnlyIcon = true;
  EXPECT_TRUE(FindEnabled(o));
}

// Settings that were not chosen must be missing from the object, not written as zero, whereas
// keyWords and the flags are there even when empty or false. The flags are compared as one string,
// so their order counts too.
TEST(FindQuery, TheSearchObjectCarriesOnlyWhatWasChosen) {
  TFindOptions o;
  o.KeyWords = u"red fox";
  const std::string plain = Json(*FindQuery(o));
  EXPECT_NE(plain.find("\"keyWords\":\"red fox\""), std::string::npos) << plain;
  EXPECT_NE(plain.find("\"flags\":{\"allKeys\":false,\"caseSens\":false,\"wholeWords\":false,"
                       "\"inContent\":true,\"inURLs\":true,\"inCaptions\":true,"
                       "\"inComments\":true,\"inHTML\":false}"),
            std::string::npos)
      << plain;
  for (const char* absent : {"catId", "iconMark", "dateFrom", "dateTo"})
    EXPECT_EQ(plain.find(absent), std::string::npos) << absent;
  // A mark with no words, one folder, both dates.
  o.KeyWords.clear();
  o.OnlyIcon = true;
  // Entry 3 is mark 4, the number expected in the object below.
  o.IconMark = MarkOfEntry(3);
  o.CatId = 12;
  o.DateFrom = 45000.0;
  o.DateTo = 45001.5;
  // The dates are looked up by key alone, so the form in which they are written is left open.
  const std::string full = Json(*FindQuery(o));
  for (const char* present :
       {"\"keyWords\":\"\"", "\"iconMark\":4", "\"catId\":12", "\"dateFrom\"", "\"dateTo\""})
    EXPECT_NE(full.find(present), std::string::npos) << present << full;
}

// List entries count from 0 and marks from 1, so entry 30 is mark 31 and mark 19 is entry 18.
// Values just outside the range fall back to the first one: entry 31 gives mark 1 and mark 0 gives
// entry 0.
TEST(FindQuery, MarkEntriesAndScopes) {
  EXPECT_EQ(MarkOfEntry(0), 1);
  EXPECT_EQ(MarkOfEntry(30), 31);
  EXPECT_EQ(MarkOfEntry(31), 1);
  EXPECT_EQ(EntryOfMark(1), 0);
  EXPECT_EQ(EntryOfMark(0), 0);
  EXPECT_EQ(EntryOfMark(19), 18);
  // Without a folder the scope is everything and FromCat stays null, so a caller has to look at
  // FindAll before it uses FromCat.
  const TFindScope none = FindScopeOf(nullptr);
  EXPECT_TRUE(none.FindAll);
  EXPECT_EQ(none.FromCat, nullptr);
}

// These titles have nothing usable in them, so the function must supply a name of its own;
// otherwise the exported file would be called just ".chm".
TEST(ExportTarget, AnEmptyTitleStillGivesAName) {
  for (const char16_t* title : {u"", u"   ", u"#%!"}) {
    const std::u16string name = ExportBaseName(title);
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name + ArcTypeToExt(atCHM), u".chm");
  }
  // The characters "%", "#" and "!" are dropped while the blanks between words stay, and a long
  // title is cut to 160 characters.
  EXPECT_EQ(ExportBaseName(u"50% of #1!"), u"50 of 1");
  EXPECT_EQ(ExportBaseName(std::u16string(300, u'a')).size(), 160u);
}

// With the first flag off, even MHT goes to a folder. With it on, folder mode needs the second
// flag as well and a format that allows it: HTML does, XML does not.
TEST(ExportTarget, FolderModeAndTheOkButton) {
  EXPECT_TRUE(ExportFolderMode(false, false, atMHT));
  EXPECT_TRUE(ExportFolderMode(true, true, atHTML));
  EXPECT_FALSE(ExportFolderMode(true, false, atHTML));
  EXPECT_FALSE(ExportFolderMode(true, true, atXML));
  // The same text can pass or fail by mode: "/home/me/" is enough in folder mode but lacks a file
  // name otherwise. A "#" is refused for CHM and accepted for MHT, and blanks and quotes around a
  // path do not count against it.
  struct Case {
    const char16_t* text;
    bool folder;
    ArchType type;
    bool ok;
  } cases[] = {
      {u"/home/me/out.mht", false, atMHT, true},
      {u"/home/me/", false, atMHT, false},  // no name
      {u"/home/me/", true, atMHT, true},
      {u"out.mht", false, atMHT, false},  // no folder
      {u"/home/me/a#b.chm", false, atCHM, false},
      {u"/home/me/a#b.mht", false, atMHT, true},
      {u"  \"/home/me/x.xml\" ", false, atXML, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExportOkEnabled(c.text, c.folder, c.type), c.ok) << WideToUtf8(c.text);
}

// A foreign extension is kept and the right one appended, so page.txt becomes page.txt.htm, while
// the cut-off .xbe is completed to .xbel. Case does not matter in the comparison, and .html passes
// for HTML although .htm is the one appended.
TEST(ExportTarget, PickedNamesAreFixedForTheirFormat) {
  struct Case {
    ArchType type;
    const char16_t* picked;
    const char16_t* fixed;
    bool checked;
  } cases[] = {
      {atXBEL, u"marks.xbe", u"marks.xbel", true},   {atXBEL, u"marks.xbel", u"marks.xbel", true},
      {atXBEL, u"marks", u"marks.xbel", false},      {atHTML, u"page.html", u"page.html", true},
      {atHTML, u"page.txt", u"page.txt.htm", false}, {atMHT, u"page.MHT", u"page.MHT", true},
      {atCHM, u"help.mht", u"help.mht.chm", false},
  };
  for (const Case& c : cases) {
    // Set to true before each call, so a false afterwards must come from the function. It is false
    // in the rows where an extension had to be appended, and stays true for the completed .xbe.
    bool checked = true;
    EXPECT_EQ(FixPickedExportName(c.type, c.picked, checked), c.fixed) << WideToUtf8(c.picked);
    EXPECT_EQ(checked, c.checked) << WideToUtf8(c.picked);
  }
}

// In file mode the extension follows the format and not the typed text, so .htm turns into .mht,
// while the counter "(2)" stays part of the name.
TEST(ExportTarget, TargetsOfFileAndFolderMode) {
  TExportTarget file = ExportTargetOf(u"/out/a(2).htm", false, true, atMHT, u"", false);
  EXPECT_EQ(file.Folder, u"/out/");
  EXPECT_EQ(file.File, u"/out/a(2).mht");
  // A compiled-help name loses "#" and "%" unless picked in a save dialog.
  EXPECT_EQ(ExportTargetOf(u"/out/5%.chm", false, true, atCHM, u"", false).File, u"/out/5.chm");
  EXPECT_EQ(ExportTargetOf(u"/out/5%.chm", false, true, atCHM, u"", true).File, u"/out/5%.chm");
  // In folder mode the path gets its closing slash, the title names a subfolder, and File stays
  // empty, which a caller must expect.
  TExportTarget pages = ExportTargetOf(u"/out", true, true, atHTML, u"Reading", false);
  EXPECT_EQ(pages.Folder, u"/out/");
  EXPECT_EQ(pages.SubFolderName, u"Reading");
  EXPECT_TRUE(pages.File.empty());
  // With the third argument off, the title is dropped and no subfolder is named.
  TExportTarget several = ExportTargetOf(u"/out/", true, false, atMHT, u"Reading", false);
  EXPECT_TRUE(several.SubFolderName.empty());
  // Here the counter is cut off together with the folder and the extension, unlike in File above.
  EXPECT_EQ(ExportNameOnly(u"/out/Reading(3).chm"), u"Reading");
}

// The expected texts are built from InterfaceString, so rewording a string does not break the
// test; what it fixes is which lines are chosen and in what order. A plain exrFail takes its line
// by format, and a full disk puts the general failure first and the cause on a second line.
TEST(ExportTarget, ResultTexts) {
  SetLanguage(u"en");
  EXPECT_EQ(ExportResultText(exrOk, atMHT, true, false), u"");
  EXPECT_EQ(ExportResultText(exrFail, atMHT, true, false), InterfaceString(iexrFail));
  EXPECT_EQ(ExportResultText(exrFail, atHTML, true, false), InterfaceString(iexrHTMLFail));
  EXPECT_EQ(ExportResultText(exrChmFail, atCHM, true, false), InterfaceString(iexrChmFail));
  EXPECT_EQ(ExportResultText(exrDiskFull, atXML, true, false),
            InterfaceString(iexrFail) + u"\n" + InterfaceString(iexrDiskFull));
  // The cause leads here and iexrMultiFail follows, the reverse of the full-disk case, where the
  // general line comes first.
  EXPECT_EQ(ExportResultText(exrHTMLPath, atHTML, false, true),
            InterfaceString(iexrHTMLPath) + u"\n" + InterfaceString(iexrMultiFail));
  EXPECT_EQ(ExtractResultText(exrOk), u"");
  EXPECT_EQ(ExtractResultText(exrDisk),
            InterfaceString(iExtractProblem) + u"\n" + InterfaceString(iexrDisk));
}

// The folder an export starts in exists: a remembered folder that went
// (or a documents folder never made) gives the nearest one above it.
TEST(ExportTarget, TheOfferedFolderExists) {
  // The folders are held without a closing slash, so the function has to ask without one and put
  // it back on its answer. "/" is not in the set, yet it is the answer when no folder above
  // exists.
  const std::set<std::u16string> existing = {u"/home/ann", u"/home", u"/mnt/usb/books"};
  const auto exists = [&](std::u16string_view folder) {
    return existing.count(std::u16string(folder)) > 0;
  };
  struct Case {
    const char16_t* remembered;
    const char16_t* offered;
  } cases[] = {
      {u"/home/ann/Documents/", u"/home/ann/"},
      {u"/mnt/usb/books/", u"/mnt/usb/books/"},
      {u"/mnt/usb/books/old/a/", u"/mnt/usb/books/"},
      {u"/media/gone/", u"/"},
      {u"relative/folder/", u"/"},
      {u"", u"/"},
  };
  // For "/mnt/usb/books/old/a/" two levels have to go, first "a" and then "old", before a known
  // folder is reached.
  for (const Case& c : cases)
    EXPECT_EQ(ExistingExportFolder(c.remembered, exists), c.offered) << WideToUtf8(c.remembered);
}

// OK of the backup needs a full path with a file name; when it is off for
// the path typed, the dialog has words for why.
TEST(BackupName, OkNeedsAFullPathAndSaysWhyNot) {
  // Refusing and explaining are separate: an empty or two-character text is refused without words,
  // while "name" already gets a reason. A caller therefore cannot take an empty problem text for
  // approval.
  struct Case {
    const char16_t* typed;
    bool ok;
    bool said;
  } cases[] = {
      {u"", false, false},
      {u"ab", false, false},
      {u"name", false, true},
      {u"backups/Reading.zqb", false, true},
      {u"./Reading.zqb", false, true},
      {u"/tmp/", false, true},
      {u"/tmp/Reading", true, false},
      {u"\"/tmp/Reading.zqb\"", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.typed));
    EXPECT_EQ(BackupNameAcceptable(c.typed), c.ok);
    EXPECT_EQ(!BackupNameProblem(c.typed).empty(), c.said);
  }
}

// The check's end says each kind of repair with its count, one or many,
// the files it moved aside, and whether the user stopped it.
TEST(CheckDone, SaysWhatWasRepaired) {
  // The counts mix one and many, so both noun forms are tried. A kind whose count is zero is left
  // out, and the rest are joined by semicolons.
  TCheckOutcome several;
  several.dropped = 2;
  several.adopted = 1;
  several.folders = 3;
  TCheckOutcome filled;
  filled.filled = 1;
  filled.SetAside = {u"/b/Set aside/x.zqa", u"/b/Set aside/y.zqa"};
  // Stopping changes the opening and, when nothing was done, the second sentence too. Repairs made
  // before the stop are still listed, and files moved aside follow on a line each.
  struct Case {
    TCheckOutcome outcome;
    bool stopped;
    std::u16string text;
  } cases[] = {
      {{}, false, u"The check of the base is done. Nothing needed repair."},
      {{}, true, u"The check of the base was stopped. Nothing was repaired."},
      {several, false,
       u"The check of the base is done. 2 pages whose archive was gone were dropped; 1 archive "
       u"without a record became a page; 3 unknown folders became folders of the base."},
      {filled, true,
       u"The check of the base was stopped. 1 page got its missing title or address back. These "
       u"files could not be read and were moved aside:\n/b/Set aside/x.zqa\n/b/Set aside/y.zqa"},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckDoneText(c.outcome, c.stopped), c.text);
}

// The first string's own pattern gives way to the longer list of page patterns, and the three
// filters are joined with "|", so each description must stay paired with its pattern.
TEST(ImportList, FilterAndLoaderLine) {
  EXPECT_EQ(ImportFilter(u"HTML Files|*.htm", u"Images|*.png", u"All|*.*"),
            u"HTML Files|*.htm;*.html;*.mht;*.?html|Images|*.png|All|*.*");
  // A localized first string without "|" keeps all of its text.
  EXPECT_EQ(ImportFilter(u"Seiten", u"I|*.png", u"A|*.*"),
            u"Seiten*.htm;*.html;*.mht;*.?html|I|*.png|A|*.*");
  // The path holds a space and quotes to try the quoting: split again, it has to come back as one
  // argument with its quotes intact. The "zqls " in front takes the program's place, since the
  // parameters come without it.
  const std::u16string line = ImportLoaderParams(7, u"/tmp/my list \"1\"");
  EXPECT_EQ(platform::SplitCommandLine(u"zqls " + line),
            (std::vector<std::u16string>{u"zqls", u"-dm", u"7", u"/tmp/my list \"1\"", u"1024",
                                         u"768", u"1"}));
}

// The list is written below TMPDIR, so the test points that variable first to a folder of its own
// and then to one where no file can be made, and puts the former value back at the end.
TEST(ImportList, TheListHasOneLineEachAndNoneWhenUnwritable) {
  platform::testing::TempHome home;
  const std::string temp = home.root() + "/tmp";
  mkdir(temp.c_str(), 0700);
  const char* old = getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned; after this, old just
  // tells whether the variable was set.
  const std::string keep = old ? old : "";
  setenv("TMPDIR", temp.c_str(), 1);
  const std::u16string list = WriteImportList({u"/a/one.htm", u"/b/tw\u00f6.png", u"/c/3.mht"});
  ASSERT_FALSE(list.empty());
  std::ifstream in(WideToUtf8(list), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Paths are written as UTF-8, so the "ö" is the two bytes C3 B6, and the last line ends in CR LF
  // like the others.
  EXPECT_EQ(text.str(), "/a/one.htm\r\n/b/tw\xc3\xb6.png\r\n/c/3.mht\r\n");
  // A folder the list cannot be made in: no list.
  const std::string deep = testing::MakeFolderTooDeepForFiles(temp);
  // The folder itself must exist, or the empty result could come from a missing folder instead of
  // a file that cannot be created.
  ASSERT_TRUE(std::filesystem::is_directory(deep));
  setenv("TMPDIR", deep.c_str(), 1);
  EXPECT_TRUE(WriteImportList({u"/a/one.htm"}).empty());
  if (old)
    setenv("TMPDIR", keep.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// The base itself passes even without its closing slash, and so does its parent; a folder inside
// the base does not, nor does a path that starts with a blank. With an empty base there is nothing
// to lie below.
TEST(MoveBaseRules, FoldersBelowTheBaseCannotBeConfirmed) {
  const std::u16string base = u"/home/me/sorvane/";
  EXPECT_TRUE(MoveBasePathPossible(u"/home/me/sorvane", base));
  EXPECT_TRUE(MoveBasePathPossible(u"/home/me/other/", base));
  EXPECT_TRUE(MoveBasePathPossible(u"/home/me/", base));
  EXPECT_FALSE(MoveBasePathPossible(u"/home/me/sorvane/inner", base));
  EXPECT_FALSE(MoveBasePathPossible(u" /a", base));
  EXPECT_TRUE(MoveBasePathPossible(u"/home/x", u""));
}

// The last folder name is compared without regard to case and a match keeps its spelling, so
// SorVane gets no second folder inside it. The answer ends in a slash either way.
TEST(MoveBaseRules, APickedFolderGetsASorvaneFolderUnlessItIsOne) {
  EXPECT_EQ(ProposeBaseFolder(u"/home/me/Docs"), u"/home/me/Docs/sorvane/");
  EXPECT_EQ(ProposeBaseFolder(u"/home/me/SorVane/"), u"/home/me/SorVane/");
}

TEST(MoveBaseRules, EveryFailedOutcomeSaysSomething) {
  SetLanguage(u"en");
  EXPECT_TRUE(MoveBaseResultText(mbrOk).empty());
  // Holds the texts met so far, so two codes that share one wording fail the test.
  std::vector<std::u16string> seen;
  for (int32_t res : {mbrFolder, mbrMove, mbrPath, mbrSize, mbrBusy, mbrNone, mbrExists}) {
    const std::u16string text = MoveBaseResultText(res);
    EXPECT_FALSE(text.empty()) << res;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << res;
    seen.push_back(text);
  }
  // A code outside the known ones still gets words, those of the general failure.
  EXPECT_EQ(MoveBaseResultText(-1), InterfaceString(ierMoveBase2));
  // A folder that holds the base, or lies in it, is no path too long.
  EXPECT_EQ(MoveBaseResultText(mbrPath, u"/home/me", u"/home/me/sorvane/"),
            InterfaceString(ierMoveBase2));
  EXPECT_EQ(MoveBaseResultText(mbrPath, u"/home/me/sorvane/in/", u"/home/me/sorvane/"),
            InterfaceString(ierMoveBase2));
  // mbrPath is read as a length problem here because neither path holds the other; the function
  // needs both paths to tell the cases apart.
  EXPECT_EQ(MoveBaseResultText(mbrPath, u"/elsewhere/", u"/home/me/sorvane/"),
            InterfaceString(ierLongPath));
}

}  // namespace
}  // namespace sorvane::client
