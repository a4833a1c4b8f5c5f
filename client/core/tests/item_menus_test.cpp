// The menus of items, folders and selections as their builders make them:
// entries, order, enabled and greyed states, arguments, captions of texts
// from the base, and the launchers' command lines. No server, no window.
#include "client/core/item_menus.h"

#include <gtest/gtest.h>

#include "client/core/actions.h"
#include "client/core/client_model.h"
#include "client/core/conn_menu.h"
#include "client/core/tests/support/tree_menus.h"
#include "client/dialogs/dialog_names.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/spawn.h"

namespace sorvane::client {
namespace {

namespace dn = dialog_names;

// One line per top-level entry: "|" a separator, "~" greyed, ">" an enabled
// and "<" a disabled sub-menu, "+" an enabled and "-" a disabled command.
std::vector<std::string> Lines(TMenu menu) {
  ReduceSeparators(menu.entries);
  std::vector<std::string> lines;
  for (const TMenuEntry& e : menu.entries) {
    if (e.separator) {
      lines.push_back("|");
      continue;
    }
    const char mark = e.greyed        ? '~'
                      : e.IsSubMenu() ? (e.enabled ? '>' : '<')
                                      : (e.enabled ? '+' : '-');
    lines.push_back(mark + WideToUtf8(PlainCaption(e.caption)));
  }
  return lines;
}

const TMenuEntry& SubOf(const TMenu& menu, std::u16string_view caption) {
  const TMenuEntry* entry = FindEntry(menu.entries, caption);
  EXPECT_TRUE(entry) << WideToUtf8(caption);
  static const TMenuEntry none;
  return entry ? *entry : none;
}

// The side bar's tree in zqweb: one node selected, every dialog there.
TMenuFacts TreeFacts() {
  SetLanguage(u"en");
  TMenuFacts f;
  f.single = true;
  f.side_bar = true;
  f.tabs = true;
  f.has_base = true;
  f.base_folder = u"/home/u/Base/";
  f.has_current_folder = true;
  for (const char* name :
       {dn::kOptions, dn::kDelete, dn::kCopyMove, dn::kRestore, dn::kImportItem, dn::kBackup,
        dn::kExport, dn::kExtract, dn::kItemProp, dn::kCatProp, dn::kFind})
    f.dialogs.insert(name);
  return f;
}

using TLines = std::vector<std::string>;

TEST(ItemMenus, TheTreeMenusOfEachKindOfNode) {
  struct TCase {
    const char* name;
    TMenuFacts facts;
    bool folder;
    testing::TTreeNode node;
  };
  TMenuFacts page = TreeFacts();
  TMenuFacts bookmark = TreeFacts();
  bookmark.bookmark = true;
  auto folder = [](TFolderKind kind) {
    TMenuFacts f = TreeFacts();
    f.kind = kind;
    f.has_items = true;
    return f;
  };
  using testing::TTreeNode;
  const TCase cases[] = {
      {"page", page, false, TTreeNode::Page},
      {"bookmark", bookmark, false, TTreeNode::Bookmark},
      {"folder", folder(TFolderKind::Normal), true, TTreeNode::Folder},
      {"top folder", folder(TFolderKind::Saved), true, TTreeNode::TopFolder},
      {"day folder", folder(TFolderKind::Day), true, TTreeNode::DayFolder},
      {"root", folder(TFolderKind::Root), true, TTreeNode::Root},
  };
  for (const TCase& c : cases) {
    const TMenu menu = c.folder ? BuildCatMenu(c.facts, mtContx) : BuildItemMenu(c.facts, mtContx);
    // The facts name no other collection.
    EXPECT_EQ(Lines(menu), testing::TreeMenu(c.node, false)) << c.name;
  }
}

TEST(ItemMenus, SubMenusFollowTheNode) {
  // A bookmark mails only its link; it has nothing to edit or extract.
  TMenuFacts bookmark = TreeFacts();
  bookmark.bookmark = true;
  const TMenu menu = BuildItemMenu(bookmark, mtContx);
  EXPECT_EQ(Lines(TMenu{SubOf(menu, u"Send To").sub}),
            (TLines{"-Mail Recipient...", "-Mail Recipient (As Attachment)...",
                    "+Mail Recipient (As Link)...", "|", "-Microsoft Word"}));
  const TLines tools = Lines(TMenu{SubOf(menu, u"Tools").sub});
  EXPECT_EQ(tools[0], "-Edit Page...");
  EXPECT_EQ(tools[1], "-Update Page");
  EXPECT_EQ(tools[3], "+Backup...");
  EXPECT_EQ(tools[4], "-Restore...");
  EXPECT_EQ(tools[6], "-Extract All Images...");

  // The root's Tools: nothing to back up; a year-month folder switches
  // auto-saving and deletes, but neither moves nor renames.
  TMenuFacts root = TreeFacts();
  root.kind = TFolderKind::Root;
  EXPECT_EQ(Lines(TMenu{SubOf(BuildCatMenu(root, mtContx), u"Tools").sub})[2], "-Backup...");
  TMenuFacts month = TreeFacts();
  month.kind = TFolderKind::YearMonth;
  const TMenu months = BuildCatMenu(month, mtContx);
  EXPECT_EQ(Lines(TMenu{SubOf(months, u"Tools").sub})[0], "+AutoSave Mode");
  EXPECT_TRUE(FindEntry(months.entries, u"Delete")->enabled);
  EXPECT_FALSE(FindEntry(months.entries, u"Move To Folder...")->enabled);
  EXPECT_FALSE(FindEntry(months.entries, u"Rename")->enabled);

  // A search result can be taken out of the results and located; another
  // item has no Remove.
  TMenuFacts found = TreeFacts();
  found.search_result = true;
  EXPECT_TRUE(FindEntry(BuildItemMenu(found, mtContx).entries, u"Remove"));
  EXPECT_TRUE(FindEntry(BuildItemMenu(found, mtContx).entries, u"Locate Target")->enabled);
  EXPECT_FALSE(FindEntry(BuildItemMenu(TreeFacts(), mtContx).entries, u"Remove"));
}

TEST(ItemMenus, SelectionMenuAndItsSort) {
  TMenuFacts mixed = TreeFacts();
  mixed.single = false;
  mixed.multi = true;
  mixed.multi_sort = 5;  // descending by name
  const TMenu menu = BuildMultiMenu(mixed);
  EXPECT_FALSE(FindEntry(menu.entries, u"Browse")->enabled);
  EXPECT_FALSE(FindEntry(menu.entries, u"Properties...")->enabled);
  EXPECT_FALSE(FindEntry(menu.entries, u"Rename")->enabled);
  EXPECT_TRUE(FindEntry(menu.entries, u"Delete")->enabled);
  const TMenuEntry& sort = *FindEntry(SubOf(menu, u"View").sub, u"Folder Sort");
  ASSERT_EQ(sort.sub.size(), 6u);
  EXPECT_TRUE(sort.sub[1].checked) << "by name";
  EXPECT_TRUE(sort.sub[5].checked) << "descending";
  EXPECT_EQ(sort.sub[1].arg.tag, 2);
  EXPECT_EQ(sort.sub[1].action, TActionKind::SortIt);

  // The first selected folder's parent gives the sort; a top folder, whose
  // parent is no folder to sort, gives its own.
  TCatList list(nullptr, nullptr, nullptr);
  list.Fill(
      *ParseJSON(R"([{"catId":1,"parentId":0,"title":"Root","cType":0,"sortBy":0,"children":[)"
                 R"({"catId":2,"parentId":1,"title":"Saved","cType":0,"sortBy":6,"children":[)"
                 R"({"catId":10,"parentId":2,"title":"A","cType":1,"sortBy":1}]}]}])"));
  ASSERT_TRUE(list.FindCat(2) && list.FindCat(10));
  list.FindCat(1)->SortBy = 0;
  list.FindCat(2)->SortBy = 6;
  list.FindCat(10)->SortBy = 1;
  EXPECT_EQ(FolderKind(*list.FindCat(2)), TFolderKind::Saved);
  EXPECT_EQ(FolderKind(*list.FindCat(10)), TFolderKind::Normal);
  EXPECT_EQ(SelectionSortBy(*list.FindCat(10)), 6);
  EXPECT_EQ(SelectionSortBy(*list.FindCat(2)), 6);
}

TEST(ItemMenus, GreyedLookIsNotTheArgument) {
  // A quick folder whose id is the number the old menus used as their
  // greyed mark keeps its normal look and its id.
  TMenuFacts f = TreeFacts();
  f.favourites = {{888, u"R&D > 888", 76}, {7, u"Seven", 76}};
  const TMenu menu = BuildItemMenu(f, mtContx);
  const TMenuEntry& jump = SubOf(menu, u"Go to Quick Folders");
  ASSERT_EQ(jump.sub.size(), 2u);
  EXPECT_EQ(jump.sub[0].arg.tag, 888);
  EXPECT_FALSE(jump.sub[0].greyed);
  EXPECT_TRUE(jump.sub[0].enabled);
  EXPECT_EQ(jump.sub[0].caption, u"R&&D > 888");
  EXPECT_EQ(PlainCaption(jump.sub[0].caption), u"R&D > 888");
  // A greyed entry carries no argument.
  TMenuFacts two = TreeFacts();
  two.single = false;
  const TMenuEntry* send = FindEntry(BuildItemMenu(two, mtContx).entries, u"Send To");
  ASSERT_TRUE(send);
  EXPECT_TRUE(send->greyed);
  EXPECT_EQ(send->arg, TActionArg{});
}

TEST(ItemMenus, TextsFromTheBaseShowAsWritten) {
  TMenuFacts f = TreeFacts();
  f.base_folder = u"/home/u/Base/";
  f.collections = {u"/home/u/BASE/", u"/home/u/A&B Notes/", u"/home/u/C"};
  f.default_folder = {2, u"Fish & Chips", 72};
  f.recent = {{12, u"Tom & Jerry > x", 76}};
  // The collections list: the open base first, then the others numbered
  // from 1, each carrying its folder as it is stored.
  TMenuFacts file = f;
  const TMenu menu = BuildItemMenu(file, mtFile);
  const TMenuEntry& colls = SubOf(menu, u"Collections");
  std::vector<std::u16string> captions;
  for (const TMenuEntry& e : colls.sub) captions.push_back(e.caption);
  EXPECT_EQ(captions,
            (std::vector<std::u16string>{u"&Open...", u"&New...", u"-", u"&0 /home/u/Base",
                                         u"&1 /home/u/A&&B Notes", u"&2 /home/u/C"}));
  EXPECT_EQ(colls.sub[4].arg.text, u"/home/u/A&B Notes/");
  EXPECT_EQ(colls.sub[4].action, TActionKind::ReOpenCollection);
  EXPECT_EQ(colls.sub[3].action, TActionKind::None);
  EXPECT_TRUE(colls.sub[3].checked);
  // Moving to another base carries the folder too.
  const TMenu tree = BuildItemMenu(f, mtContx);
  const TMenuEntry& move = SubOf(tree, u"Move to Collection");
  ASSERT_EQ(move.sub.size(), 2u);
  EXPECT_TRUE(move.enabled);
  EXPECT_EQ(move.sub[0].arg.text, u"/home/u/A&B Notes/");
  EXPECT_EQ(move.sub[0].action, TActionKind::Move2Base);
  // The save menu: the default folder's title and the recent paths.
  const TMenu save = BuildSaveMenu(f, false);
  ASSERT_GE(save.entries.size(), 4u);
  EXPECT_TRUE(save.entries[2].isDefault);
  EXPECT_EQ(save.entries[2].arg.tag, 2);
  EXPECT_EQ(save.entries[4].caption, u"&0 Tom && Jerry > x");
  EXPECT_EQ(save.entries[4].arg.tag, 12);
  EXPECT_TRUE(BuildSaveMenu(TMenuFacts{}, false).entries.empty()) << "no base, no menu";
  // A differently cased folder is the same collection; so is a "Ä" for
  // "ä" except in the main window's ASCII-only lists.
  TMenuFacts umlaut = f;
  umlaut.base_folder = u"/home/\u00e4";
  umlaut.collections = {u"/home/\u00c4/"};
  EXPECT_TRUE(OtherCollections(umlaut, false).empty());
  EXPECT_EQ(OtherCollections(umlaut, true).size(), 1u);
}

TEST(ItemMenus, MissingDialogsDisableTheirEntries) {
  TMenuFacts f = TreeFacts();
  f.dialogs.clear();
  const TMenu menu = BuildItemMenu(f, mtContx);
  for (const char16_t* caption : {u"Export", u"Delete", u"Properties...", u"Find..."}) {
    const TMenuEntry* e = FindEntry(menu.entries, caption);
    ASSERT_TRUE(e) << WideToUtf8(caption);
    EXPECT_FALSE(e->enabled) << WideToUtf8(caption);
    EXPECT_FALSE(e->missing_dialog.empty());
  }
  EXPECT_TRUE(FindEntry(menu.entries, u"Browse")->enabled);
}

TEST(ItemMenus, HelpAndToolsMenus) {
  TMenuFacts f = TreeFacts();
  EXPECT_EQ(Lines(BuildHelpMenu(f, mtHelp)), testing::HelpMenu());
  f.toolbar_labels = true;
  const TMenu tb = BuildHelpMenu(f, mtTBHelp);
  EXPECT_EQ(Lines(tb), testing::ToolbarHelpMenu());
  EXPECT_TRUE(SubOf(tb, u"Sorvane Bar").sub[0].checked);
  // Plugins only with the script host, listing the button scripts.
  EXPECT_FALSE(FindEntry(BuildCatToolsMenu(f).entries, u"Plugins"));
  f.script_host = true;
  f.scripts = {u"Tidy & Save", u"Count"};
  const TMenu tools = BuildCatToolsMenu(f);
  const TMenuEntry& plugins = SubOf(tools, u"Plugins");
  ASSERT_EQ(plugins.sub.size(), 2u);
  EXPECT_EQ(plugins.sub[0].caption, u"Tidy && Save");
  EXPECT_EQ(plugins.sub[1].arg.tag, 1);
  EXPECT_EQ(plugins.sub[1].action, TActionKind::RunScript);
}

TEST(ItemMenus, LauncherCommandLinesSplitBackIntoTheirArguments) {
  const std::u16string edit = EditItemParameters({12, 34}, u"b1", 77);
  EXPECT_EQ(edit, u"12 34 b1 77");
  const std::u16string folder = u"/home/u/a \"b\\";
  const std::u16string import = ImportFromDiskParameters(2, folder);
  EXPECT_EQ(platform::SplitCommandLine(u"zqls " + import),
            (std::vector<std::u16string>{u"zqls", u"-i", u"2", folder, u"1024", u"768", u"1"}));
  EXPECT_EQ(SendToParameters({3, 4}, 3), u"-m 3 4 3");
  // Only web pages go to the system's browser.
  EXPECT_TRUE(IsWebAddressToOpen(u"https://example.org/"));
  EXPECT_TRUE(IsWebAddressToOpen(u"HTTP://example.org/"));
  for (const char16_t* url : {u"file:///etc/passwd", u"/usr/bin/xterm", u"javascript:alert(1)",
                              u"ftp://example.org/", u"mailto:a@b.c", u""})
    EXPECT_FALSE(IsWebAddressToOpen(url)) << WideToUtf8(url);
}

}  // namespace
}  // namespace sorvane::client
