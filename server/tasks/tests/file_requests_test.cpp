// The names the file requests check and propose, the folder pickers' lists
// and tree, and the refusal of names that would leave their folder.
#include "server/tasks/file_requests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/tasks/params.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;

// Gives a test its own temporary home with a "work" folder in it. Paths are held in UTF-16, as the
// tested functions take them, and turned into UTF-8 for mkdir and for readable failure messages.
// `work` ends in a slash, so names are appended to it directly; `root` does not, so they need one.
class FileRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = Utf8ToWide(home.root());
    work = root + u"/work/";
    // A fatal check: without the folder the test body is not run, so no later expectation fails
    // for that reason.
    ASSERT_EQ(mkdir(WideToUtf8(work).c_str(), 0700), 0);
  }
  void Touch(const std::u16string& path) { TempHome::WriteFile(WideToUtf8(path), "x"); }
  // Makes one level only and ignores mkdir's result, so a parent must be made before its child, as
  // alpha is before alpha/inner below.
  void Folder(const std::u16string& path) { mkdir(WideToUtf8(path).c_str(), 0700); }

  TempHome home;
  std::u16string root;
  std::u16string work;
};

TEST_F(FileRequestsTest, CheckExportNameGivesItsDesignedTexts) {
  Touch(work + u"exists.mht");
  Touch(root + u"/afile");  // a file where a folder is wanted
  // Fills up to 260 units whatever the length of the temporary folder's path, then adds ".mht":
  // 264 in total. This needs `work` to be no longer than 260.
  const std::u16string longName = work + std::u16string(260 - work.size(), u'n') + u".mht";
  // `checked` is the name as the call leaves it. With nameChecked false the name may be altered:
  // "a#b%.chm" becomes "ab.chm", and an existing file is reported. With true both pass unchanged.
  // The extension follows arcType: type 0 appends to "page.txt", giving "page.txt.mht", while type
  // 4 turns "page.mht" into "page.xml".
  struct Case {
    std::u16string name;
    int32_t arcType;
    bool nameChecked;
    std::string result;
    std::u16string checked;
  } cases[] = {
      {u"", 0, false, "noFname", u""},
      {u"C:", 0, false, "wrongFname", u"C:"},
      {u"page.mht", 0, false, "wrongFname", u"page.mht"},
      {work, 0, false, "wrongFname", work},
      {u"rel/page.mht", 0, false, "wrongFname", u"rel/page.mht"},
      {work + u"a#b%.chm", 1, false, "ok", work + u"ab.chm"},
      {work + u"a#b%.chm", 1, true, "ok", work + u"a#b%.chm"},
      {work + u"page.txt", 0, false, "ok", work + u"page.txt.mht"},
      {work + u"page.html", 3, false, "ok", work + u"page.html"},
      {work + u"page.mht", 4, false, "ok", work + u"page.xml"},
      {work + u"exists.mht", 0, false, "fileExists", work + u"exists.mht"},
      {work + u"exists.mht", 0, true, "ok", work + u"exists.mht"},
      {longName, 0, true, "longPath", longName},
      {root + u"/afile/sub/x.mht", 0, false, "folderForbidden", root + u"/afile/sub/x.mht"},
  };
  for (const Case& c : cases) {
    // A copy, since CheckExportName rewrites its argument and the failure message needs the name
    // as it was given.
    std::u16string name = c.name;
    EXPECT_EQ(CheckExportName(name, c.arcType, c.nameChecked), c.result) << WideToUtf8(c.name);
    EXPECT_EQ(WideToUtf8(name), WideToUtf8(c.checked));
  }
  // The writability test leaves no file behind.
  EXPECT_FALSE(IsExistingFile(work + u"sortest.txt"));
}

TEST_F(FileRequestsTest, ExportAndBackupProposalsAreFreeNames) {
  // The "(2)" is taken off before a free name is sought, so the proposal is plain "report.xml"
  // while that name is free.
  EXPECT_EQ(WideToUtf8(ExportNameForType(work + u"report(2).mht", 4)),
            WideToUtf8(work + u"report.xml"));
  Touch(work + u"report.xml");
  // Now that report.xml exists, counting starts again at 1; the old "(2)" is neither continued nor
  // kept in front.
  EXPECT_EQ(WideToUtf8(ExportNameForType(work + u"report(2).mht", 4)),
            WideToUtf8(work + u"report(1).xml"));
  EXPECT_EQ(WideToUtf8(ExportNameForType(work + u"a#b.mht", 1)), WideToUtf8(work + u"ab.chm"));
  Touch(work + u"page.htm");
  // Type 3 proposes ".htm", so the file in the way is page.htm; page.mht itself plays no part.
  EXPECT_EQ(WideToUtf8(ExportNameForType(work + u"page.mht", 3)),
            WideToUtf8(work + u"page(1).htm"));
  // Without a folder the export folder setting is used.
  SetAppSetStr(TAppSets::kExportDir, root + u"/exports");
  EXPECT_EQ(WideToUtf8(ExportNameForType(u"x.mht", 0)), WideToUtf8(root + u"/exports/x.mht"));

  SetAppSetStr(TAppSets::kBackupDir, work);
  // The dot in the title becomes an underscore, so ".zqb" is the only extension. A second backup
  // of the same title then gets "(1)", as the last of these names shows.
  EXPECT_EQ(WideToUtf8(NewBackupName(u"notes 1.2")), WideToUtf8(work + u"notes 1_2.zqb"));
  Touch(work + u"notes 1_2.zqb");
  EXPECT_EQ(WideToUtf8(NewBackupName(u"notes 1.2")), WideToUtf8(work + u"notes 1_2(1).zqb"));
  // A title can't put the backup elsewhere.
  EXPECT_EQ(WideToUtf8(FolderOf(NewBackupName(u"../../etc/x"))), WideToUtf8(work));
}

TEST_F(FileRequestsTest, ExtensionNamesComeFromTheTitle) {
  // The folder comes from the current name and the file name from the title, which loses '#', ':'
  // and '%'.
  EXPECT_EQ(WideToUtf8(ExtensionExportName(work + u"old.mht", u"", u"My #page: 100%", true, 0)),
            WideToUtf8(work + u"My page 100.mht"));
  // With no current name the folder is the second argument.
  EXPECT_EQ(WideToUtf8(ExtensionExportName(u"", work, u"Title", true, 3)),
            WideToUtf8(work + u"Title.htm"));
  const std::u16string cut =
      ExtensionExportName(work + u"x", u"", std::u16string(300, u'w'), true, 0);
  // The 300 letters are cut to 160, and the 4 units of ".mht" come on top of that limit.
  EXPECT_EQ(FileNameOf(cut).size(), 160u + 4u);
  // The title can't climb out of the folder.
  EXPECT_EQ(WideToUtf8(FolderOf(ExtensionExportName(work + u"x", u"", u"../../up", true, 0))),
            WideToUtf8(work));
  // With the flag false the title "t" is ignored: the name "a" stays and only the extension
  // changes to that of type 4.
  EXPECT_EQ(WideToUtf8(ExtensionExportName(work + u"a.mht", u"", u"t", false, 4)),
            WideToUtf8(work + u"a.xml"));
}

TEST_F(FileRequestsTest, MakeFolderRefusesNamesThatLeaveTheParent) {
  std::u16string made;
  // Blanks at the ends are trimmed and the one inside is kept; `made` receives the trimmed name.
  EXPECT_TRUE(MakeFolder(work, u"  new one  ", made));
  EXPECT_EQ(WideToUtf8(made), "new one");
  EXPECT_TRUE(IsExistingFolder(work + u"new one"));
  // "deep" does not exist yet, so one call has to create both levels.
  EXPECT_TRUE(MakeFolder(work, u"deep/er", made));
  EXPECT_TRUE(IsExistingFolder(work + u"deep/er"));
  // "a/../../b" starts inside the parent but ends above it: into a, back to work, up to root, then
  // b. The last name is built with an explicit length of 5, as the literal would otherwise end at
  // its embedded null.
  for (const std::u16string& bad :
       {std::u16string(u"../escaped"), std::u16string(u"a/../../b"), std::u16string(u"/tmp/rooted"),
        std::u16string(u""), std::u16string(u"nul\0x", 5)}) {
    // Cleared before each call, so an empty string afterwards shows that a refused name was not
    // written to it.
    made.clear();
    EXPECT_FALSE(MakeFolder(work, bad, made)) << WideToUtf8(bad);
    EXPECT_TRUE(made.empty());
  }
  // Looks on disk where "../escaped" would have landed, since a false result alone does not prove
  // that nothing was created.
  EXPECT_FALSE(IsExistingFolder(root + u"/escaped"));
  // Without a parent the name must be a full path.
  EXPECT_FALSE(MakeFolder(u"", u"relative", made));
  EXPECT_TRUE(MakeFolder(u"", work + u"full", made));
  EXPECT_TRUE(IsExistingFolder(work + u"full"));
}

TEST_F(FileRequestsTest, NameChecks) {
  EXPECT_TRUE(IsPlainName(u"page"));
  for (std::u16string bad : {u"", u".", u"..", u"a/b", u"/x"}) EXPECT_FALSE(IsPlainName(bad));
  // The length 3 keeps the null and the "b" after it in the string.
  EXPECT_FALSE(IsPlainName(std::u16string(u"a\0b", 3)));
  EXPECT_TRUE(IsUsableFullPath(u"/a/b"));
  EXPECT_FALSE(IsUsableFullPath(u"a/b"));
  EXPECT_FALSE(IsUsableFullPath(std::u16string(u"/a\0/b", 5)));
}

TEST_F(FileRequestsTest, PickerListsAndTree) {
  // Beta is made before alpha and starts with a capital, so neither creation order nor plain code
  // unit order would give the expected list, alpha first.
  Folder(work + u"Beta");
  Folder(work + u"alpha");
  Folder(work + u"alpha/inner");
  Folder(work + u".hidden");
  Touch(work + u"b.mht");
  Touch(work + u"A.htm");
  Touch(work + u"c.html");
  Touch(work + u".secret.mht");

  auto folders = FolderEntries(work);
  // Neither .hidden nor the files in the folder are counted.
  ASSERT_EQ(folders->count(), 2);
  EXPECT_EQ(folders->GetObject(0)->GetStr(u"title"), "alpha");
  EXPECT_TRUE(folders->GetObject(0)->GetBoolean(u"isLazy"));
  EXPECT_TRUE(folders->GetObject(0)->GetBoolean(u"isChild"));
  EXPECT_EQ(folders->GetObject(1)->GetStr(u"key"), "Beta");
  // alpha holds a subfolder and has isChild; for Beta, which holds none, the name is absent
  // altogether rather than false.
  EXPECT_FALSE(folders->GetObject(1)->IsName(u"isChild"));

  auto html = FileEntries(work, {u"*.htm", u"*.html"});
  ASSERT_EQ(html->count(), 2);
  EXPECT_EQ(html->GetObject(0)->GetStr(u"title"), "A.htm");
  EXPECT_EQ(html->GetObject(1)->GetStr(u"title"), "c.html");
  // b.mht joins the two above, while .secret.mht stays out although the pattern fits it.
  EXPECT_EQ(FileEntries(work, {u"*.*"})->count(), 3);

  std::u16string path;
  std::u16string name;
  auto roots = FileRoots(work + u"ALPHA/file.mht", path, name);
  EXPECT_EQ(WideToUtf8(name), "file.mht");
  // Found on disk with its own spelling.
  EXPECT_EQ(WideToUtf8(path), WideToUtf8(work + u"alpha"));
  ASSERT_EQ(roots->count(), 1);
  // `level` and the pointers below point into the tree held by `roots`, which must outlive the
  // walk.
  TJSONData* level = roots->GetObject(0);
  EXPECT_EQ(level->GetStr(u"key"), "/");
  // Walk down the opened entries to alpha.
  for (const std::u16string& part : SplitPathParts(work + u"alpha")) {
    TJSONData* children = level->GetObject(u"children");
    ASSERT_NE(children, nullptr) << WideToUtf8(part);
    TJSONData* next = nullptr;
    for (int32_t i = 0; i < children->count(); ++i) {
      if (children->GetObject(i)->GetWideStr(u"key") == part) next = children->GetObject(i);
    }
    // Must be fatal: `level` takes this pointer and the next round dereferences it.
    ASSERT_NE(next, nullptr) << WideToUtf8(part);
    level = next;
  }
  // The opened path stops at alpha itself: its subfolder "inner" is not filled in.
  EXPECT_EQ(level->GetObject(u"children"), nullptr);

  // A component that is not on disk ends the path there.
  FileRoots(work + u"missing/deeper/f.mht", path, name);
  // The path comes back without a closing slash, so one is added to compare it with `work`.
  EXPECT_EQ(WideToUtf8(path) + "/", WideToUtf8(work));
}

}  // namespace
}  // namespace sorvane
