/*
 * Checks the main menu as plain data, with no window behind it. Most tests build a fresh menu with
 * MainMenu(), run one or more functions that change it in place (tree buttons, open page state,
 * language, lists, missing commands) and then look entries up by name. When several functions run
 * on one menu, the later ones work on the state the earlier ones left, and the tests call the tree
 * buttons first. The bookmark menus are built separately, from a bookmark tree, and are compared
 * by their captions.
 */
#include "client/mainwindow/main_menu_model.h"

#include <gtest/gtest.h>

#include <set>

#include "client/browser/side_tree.h"

namespace sorvane::client::mainwindow {
namespace {

using sorvane::mainwindow::MakeBookmark;
using sorvane::mainwindow::MakeBookmarkFolder;
using sorvane::mainwindow::MakeBookmarkSeparator;

// Folds the members into one mask, the form in which ApplyTreeButtons takes them. The bits are
// joined with OR, so order and repeats make no difference.
uint32_t Bits(std::initializer_list<TButtonEn> members) {
  uint32_t bits = 0;
  for (TButtonEn member : members) bits |= Bit(member);
  return bits;
}

// What the side tree allows for a user folder with pages and for one
// stored page, as it reports them.
const uint32_t kFolder =
    Bits({beCat, beMove, beCopy, beDelete, beExport, beClsFolds, beBackup, beSort, bePaste,
          beImport, beFav, beUpdateItems, bePrintPage, beRename, beRestore});
// Compared with kFolder, a page adds beItem, beCopyURL, beMark, beMail, beCatThumb and beAppend,
// and lacks beClsFolds and beRestore. The differences between the folder and page columns of the
// table below come from these bits.
const uint32_t kPage = Bits({beCat, beMove, beCopy, beDelete, beExport, beBackup, beSort, bePaste,
                             beImport, beFav, beRename, beCopyURL, beMark, beMail, beItem,
                             beCatThumb, beUpdateItems, beAppend, bePrintPage});

// The two flags are independent, and the rows below give enabled first: {true, false} is an entry
// that is hidden but not disabled, as itemCatThumb is for a folder.
struct TState {
  bool enabled, visible;
};

// Each row gives one entry's expected state in four situations, and each element of columns sets
// up one situation and picks the matching field from the row. A new entry needs one row; a new
// situation needs a field in the rows and an element in columns.
TEST(MainMenuModel, StatesForNothingAFolderAndAPage) {
  const struct {
    const char* name;
    TState outside, nothing, folder, page;
  } cases[] = {
      {"itemSaveToDisk", {false, true}, {true, true}, {true, true}, {true, true}},
      {"submSave", {false, true}, {true, true}, {true, true}, {true, true}},
      {"itemFind", {false, true}, {true, true}, {true, true}, {true, true}},
      {"itemAddCat", {false, true}, {false, true}, {true, true}, {true, true}},
      {"itemPrint", {false, true}, {false, true}, {true, true}, {true, true}},
      {"itemFromDisk", {false, true}, {false, true}, {true, true}, {true, true}},
      {"itemExport", {false, true}, {false, true}, {true, true}, {true, true}},
      {"submSendTo", {false, true}, {false, true}, {false, true}, {true, true}},
      {"itemCopyURL", {false, true}, {false, true}, {false, true}, {true, true}},
      {"itemProperties", {false, true}, {true, true}, {true, true}, {true, true}},
      {"itemAppend", {false, true}, {false, true}, {false, true}, {true, true}},
      {"itemMoveTo", {false, true}, {false, true}, {true, true}, {true, true}},
      {"submCopyToColl", {false, true}, {false, true}, {true, true}, {true, true}},
      {"itemRename", {false, true}, {false, true}, {true, true}, {true, true}},
      {"itemRemove", {true, false}, {true, false}, {true, false}, {true, false}},
      {"itemDelete", {false, true}, {false, true}, {true, true}, {true, true}},
      {"itemClearList", {false, true}, {false, true}, {false, true}, {false, true}},
      {"submMark", {false, true}, {false, true}, {false, true}, {true, true}},
      {"submSort", {false, true}, {false, true}, {true, true}, {true, true}},
      {"itemJump", {false, true}, {false, true}, {false, true}, {false, true}},
      {"itemEditPage", {false, true}, {false, true}, {false, true}, {true, true}},
      {"itemUpdate", {false, true}, {false, false}, {false, false}, {true, true}},
      {"itemUpdateFolder", {false, false}, {false, true}, {true, true}, {false, false}},
      {"itemBackup", {false, true}, {false, true}, {true, true}, {true, true}},
      {"itemRestore", {false, true}, {false, true}, {true, true}, {false, true}},
      {"itemFav", {false, true}, {false, true}, {true, true}, {true, true}},
      {"itemCatThumb", {true, false}, {true, false}, {true, false}, {true, true}},
      {"itemOptions", {true, true}, {true, true}, {true, true}, {true, true}},
      {"itemBrStop", {true, true}, {true, true}, {true, true}, {true, true}},
  };
  const struct {
    bool tree;
    uint32_t buttons;
    // The row type has no name, so the parameter is spelled through decltype. The lambdas capture
    // nothing, which is what lets them convert to this plain function pointer.
    TState (*pick)(const decltype(cases[0])&);
  } columns[] = {
      {false, kPage, [](const auto& c) { return c.outside; }},
      {true, 0, [](const auto& c) { return c.nothing; }},
      {true, kFolder, [](const auto& c) { return c.folder; }},
      {true, kPage, [](const auto& c) { return c.page; }},
  };
  for (const auto& column : columns) {
    // A new menu for each column keeps the states set for one situation from showing up in the
    // next.
    TMainMenu menu = MainMenu();
    // The first column passes kPage with tree false: the bits that enable itemDelete in the last
    // column must leave it disabled here.
    ApplyTreeButtons(menu, column.tree, column.buttons);
    for (const auto& c : cases) {
      const TMainEntry* entry = FindMainEntry(menu, c.name);
      // An assertion rather than an expectation, because the entry is dereferenced just below and
      // a misspelt name would give a null pointer.
      ASSERT_NE(entry, nullptr) << c.name;
      const TState want = column.pick(c);
      EXPECT_EQ(entry->enabled, want.enabled) << c.name << " buttons " << column.buttons;
      EXPECT_EQ(entry->visible, want.visible) << c.name << " buttons " << column.buttons;
    }
  }
}

TEST(MainMenuModel, ManyItemsAndBookmarks) {
  TMainMenu menu = MainMenu();
  // beMulti takes away what beItem alone would allow: properties and page editing go off. The
  // update entry for pages stays in view but disabled, and the folder one is hidden, so the pair
  // still shows a single entry.
  ApplyTreeButtons(menu, true, Bits({beItem, beMulti, beUpdateItems, beBookmark}));
  EXPECT_FALSE(FindMainEntry(menu, "itemProperties")->enabled);
  EXPECT_FALSE(FindMainEntry(menu, "itemEditPage")->enabled);
  EXPECT_TRUE(FindMainEntry(menu, "itemUpdate")->visible);
  EXPECT_FALSE(FindMainEntry(menu, "itemUpdate")->enabled);
  EXPECT_FALSE(FindMainEntry(menu, "itemUpdateFolder")->visible);

  // Applied on top of the tree buttons above, to the same menu. The word processor is present
  // here, so its absence cannot be the reason for itemToWord being off.
  ApplyOpenState(menu, {.is_bookmark = true, .word_processor = true});
  EXPECT_FALSE(FindMainEntry(menu, "itemToMail")->enabled);
  EXPECT_FALSE(FindMainEntry(menu, "itemToMailLink")->enabled);
  // A bookmark has no page to open in the word processor.
  EXPECT_FALSE(FindMainEntry(menu, "itemToWord")->enabled);
}

// "Microsoft Word" sends a page to the word processor: off without one,
// and then its hint (status and tool tip) says why.
TEST(MainMenuModel, TheWordEntryNeedsAWordProcessorAndSaysWhy) {
  // Any text will do, as long as the design's own hint differs from it; the test compares the
  // entry's hint with it to see whether the reason was put there.
  const std::u16string why = u"no word processor";
  struct Case {
    bool bookmark;
    bool word;
    bool enabled;
    bool says_why;
  } cases[] = {
      {false, true, true, false},
      {false, false, false, true},
      {true, false, false, true},
  };
  // The last case has both obstacles, a bookmark and no word processor, and the missing word
  // processor is still the one explained in the hint.
  for (const Case& c : cases) {
    TMainMenu menu = MainMenu();
    ApplyOpenState(menu,
                   {.is_bookmark = c.bookmark, .word_processor = c.word, .no_word_processor = why});
    const TMainEntry* entry = FindMainEntry(menu, "itemToWord");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->enabled, c.enabled) << c.bookmark << c.word;
    // Where says_why is false this asks just that the hint is not the reason; the wording of the
    // ordinary hint is not checked here.
    EXPECT_EQ(entry->hint == why, c.says_why) << c.bookmark << c.word;
  }
}

TEST(MainMenuModel, ZoomChecksOnlyOnTheFixedSteps) {
  // 110 lies between the steps, so an empty name stands for no check mark at all; the nearest step
  // must not be marked instead.
  for (const auto& [zoom, checked] : std::vector<std::pair<int, std::string>>{
           {100, "itemZoom100"}, {75, "itemZoom75"}, {110, ""}, {400, "itemZoom400"}}) {
    TMainMenu menu = MainMenu();
    ApplyOpenState(menu, {.zoom = zoom});
    // Gathering the names of all checked entries makes the test fail on a second check mark as
    // well as on a missing one.
    std::set<std::string> down;
    for (const TMainEntry& entry : FindMainEntry(menu, "submZoom")->sub)
      if (entry.checked) down.insert(entry.name);
    EXPECT_EQ(down, checked.empty() ? std::set<std::string>{} : std::set<std::string>{checked})
        << zoom;
  }
}

TEST(MainMenuModel, CaptionsAndHintsFromTheStrings) {
  TMainMenu menu = MainMenu();
  // Stands in for the string table: four ids have a text and the rest give an empty one, which
  // means there is no string and the design's text is kept.
  ApplyLanguage(menu, [](int32_t id) -> std::u16string {
    if (id == 166) return u"Save Page to File";
    if (id == 298) return u"Rena&me";
    if (id == 289) return u"&Print Page(s)...";
    if (id == 293) return u"Send &To";
    return u"";
  });
  // The hint is the caption without its accelerator mark and closing dots, so "&Print Page(s)..."
  // gives "Print Page(s)". The itemExit row shows that a design hint may be empty and then stays
  // so.
  const struct {
    const char* name;
    std::u16string_view caption, hint;
  } cases[] = {
      {"itemSaveToDisk", u"Save Page to File", u"Save Page to File"},
      {"itemRename", u"Rena&me", u"Rename"},
      {"itemPrint", u"&Print Page(s)...", u"Print Page(s)"},
      {"submSendTo", u"Send &To", u"Send To"},
      // Without a string the design's caption and hint stay.
      {"itemAddCat", u"&New Folder", u"Add New Sorvane Folder"},
      {"itemExit", u"E&xit", u""},
  };
  for (const auto& c : cases) {
    const TMainEntry* entry = FindMainEntry(menu, c.name);
    EXPECT_EQ(entry->caption, c.caption) << c.name;
    EXPECT_EQ(entry->hint, c.hint) << c.name;
  }
  // A doubled ampersand is a literal one and shrinks to a single "&", while the closing dots are
  // cut.
  EXPECT_EQ(HintOf(u"Tom && Jerry..."), u"Tom & Jerry");
}

TEST(MainMenuModel, EveryCommandedEntryHasANameAndMenusTheirOrder) {
  const TMainMenu menu = MainMenu();
  std::vector<std::string> tops;
  for (const TMainEntry& entry : menu) tops.push_back(entry.name);
  EXPECT_EQ(tops, (std::vector<std::string>{"SubFile", "SubEdit", "SubView", "SubBrowser",
                                            "SubTools", "SubHelp"}));
  std::set<std::string> names;
  // Lookup goes by name, so an empty or repeated name would make an entry unreachable or
  // ambiguous. The insert into the set reports a repeat through its second value.
  WalkMainMenu(menu, [&](const TMainEntry& entry, int) {
    EXPECT_FALSE(entry.name.empty());
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    // An entry either runs a command or opens a sub-menu; having both is an error.
    EXPECT_FALSE(!entry.command.empty() && !entry.sub.empty()) << entry.name;
  });
  // These two hold for the menu as built, before any state is applied to it.
  EXPECT_EQ(FindMainEntry(menu, "itemBrBack")->enabled, false);
  EXPECT_EQ(FindMainEntry(menu, "submMark")->sub.size(), 20u);
}

TEST(MainMenuModel, MissingCommandsAreDisabled) {
  TMainMenu menu = MainMenu();
  // The predicate answers whether a command exists. Refusing "BackupIt" alone must switch off
  // itemBackup and leave its neighbour itemRestore as it was.
  DisableMissing(menu, [](const TMainEntry& entry) { return entry.command != "BackupIt"; });
  EXPECT_FALSE(FindMainEntry(menu, "itemBackup")->enabled);
  EXPECT_TRUE(FindMainEntry(menu, "itemRestore")->enabled);
}

// Writes a leading "|" for an entry that has a separator above it, so one comparison covers order,
// captions and separators.
std::vector<std::u16string> Captions(const TMainMenu& entries) {
  std::vector<std::u16string> captions;
  for (const TMainEntry& entry : entries)
    captions.push_back((entry.separator_before ? u"|" : u"") + entry.caption);
  return captions;
}

TEST(MainMenuModel, BookmarkMenusCutFlattenAndShowAmpersands) {
  const std::u16string long_title(40, u'a');
  // The title is 40 + 8 + 40 = 88 characters long, enough to be shortened, and its differing ends
  // show which part was removed.
  const std::u16string title = long_title + u"-middle-" + std::u16string(40, u'z');
  // The tree is built from the inside out: a folder gets its children before it is pushed into its
  // parent.
  auto profile = MakeBookmarkFolder(u"default");
  profile.Children.push_back(MakeBookmark(u"Tom & Jerry", u"http://e.org/tj"));
  profile.Children.push_back(MakeBookmarkSeparator());
  auto folder = MakeBookmarkFolder(title);
  folder.Children.push_back(MakeBookmark(u"inner", u"http://e.org/in"));
  profile.Children.push_back(folder);
  auto firefox = MakeBookmarkFolder(u"Mozilla FireFox Bookmarks");
  firefox.Children.push_back(profile);
  auto opera = MakeBookmarkFolder(u"Opera 7 Hotlist");
  opera.Children.push_back(MakeBookmark(u"only", u"http://e.org/o"));
  auto root = MakeBookmarkFolder(u"Bookmarks");
  root.Children.push_back(firefox);
  root.Children.push_back(MakeBookmarkFolder(u"Empty"));
  root.Children.push_back(opera);

  const TMainMenu menus = BookmarkMenus(root);
  // The folder "Empty" stood between the two browsers and gets no menu. The first menu carries a
  // separator above it.
  EXPECT_EQ(Captions(menus),
            (std::vector<std::u16string>{u"|Mozilla FireFox Bookmarks", u"Opera 7 Hotlist"}));
  // The one profile's tree is listed in its place.
  const std::u16string cut = std::u16string(37, u'a') + u"..." + std::u16string(36, u'z');
  // The bookmark separator is no entry of its own; it becomes the mark on the entry after it. The
  // long title keeps its first 37 and last 36 characters around three dots, 76 in all.
  EXPECT_EQ(Captions(menus[0].sub), (std::vector<std::u16string>{u"Tom && Jerry", u"|" + cut}));
  EXPECT_EQ(menus[0].sub[0].command, "window.Bookmark");
  EXPECT_EQ(menus[0].sub[0].url, u"http://e.org/tj");
  EXPECT_EQ(Captions(menus[0].sub[1].sub), (std::vector<std::u16string>{u"inner"}));
  EXPECT_EQ(Captions(menus[1].sub), (std::vector<std::u16string>{u"only"}));
  // Other browsers' one folder is not flattened.
  auto hotlist = MakeBookmarkFolder(u"Opera 6 Hotlist");
  // The same shape as the Firefox tree, one folder as the only child, but here the folder stays as
  // a level of its own.
  hotlist.Children.push_back(folder);
  auto other = MakeBookmarkFolder(u"Bookmarks");
  other.Children.push_back(hotlist);
  EXPECT_EQ(Captions(BookmarkMenus(other)[0].sub), (std::vector<std::u16string>{cut}));
  EXPECT_TRUE(BookmarkMenus(MakeBookmarkFolder(u"Bookmarks")).empty());
}

}  // namespace
// The menus built on opening list what the base holds; a list with
// nothing in it leaves its menu disabled, not an empty sub-menu.
TEST(MainMenuModel, TheListsOfTheMenusBuiltOnOpening) {
  const auto captions = [](const TMainEntry& menu) {
    std::vector<std::u16string> out;
    for (const TMainEntry& entry : menu.sub) out.push_back(entry.caption);
    return out;
  };
  TMainLists lists;
  lists.has_base = true;
  lists.default_folder = {2, u"Saved Items"};
  lists.recent = {{12, u"Tom & Jerry"}, {14, u"Reading > Deep"}};
  lists.favourites = {{12, u"Tom & Jerry"}};
  lists.base_folder = u"/home/u/Base/";
  lists.collections = {u"/home/u/Other/"};
  lists.move_targets = {u"/home/u/Other/"};
  lists.script_host = true;
  lists.scripts = {u"Count & say"};
  TMainMenu menu = MainMenu();
  ApplyTreeButtons(menu, true, kPage);
  // Runs after the tree buttons, as it can switch off entries which they have enabled.
  ApplyLists(menu, lists);
  const TMainEntry& save = *FindMainEntry(menu, "submSave");
  // One default folder, two recent ones, the favourites sub-menu and the closing miOther2 make
  // five.
  ASSERT_EQ(save.sub.size(), 5u);
  EXPECT_EQ(save.sub[0].command, "SaveToCat");
  EXPECT_EQ(save.sub[0].tag, 2);
  EXPECT_NE(save.sub[0].caption.find(u"Saved Items"), std::u16string::npos);
  // The numbering starts at 0 with the first recent folder, not with the default one. The "&"
  // before the digit makes it the accelerator, so the ampersand in the name is doubled to be
  // shown.
  EXPECT_EQ(save.sub[1].caption, u"&0 Tom && Jerry");
  EXPECT_EQ(save.sub[2].caption, u"&1 Reading > Deep");
  EXPECT_EQ(save.sub[2].tag, 14);
  EXPECT_EQ(save.sub[3].name, "submSaveFav");
  ASSERT_EQ(save.sub[3].sub.size(), 1u);
  EXPECT_EQ(save.sub[3].sub[0].tag, 12);
  EXPECT_EQ(save.sub[4].name, "miOther2");
  // The open base takes number 0 and the other collections follow. Captions drop the closing
  // slash, while the text handed to the command, checked below, keeps it.
  EXPECT_EQ(captions(*FindMainEntry(menu, "submCollections")),
            (std::vector<std::u16string>{u"&Open...", u"&New...", u"&0 /home/u/Base",
                                         u"&1 /home/u/Other"}));
  const TMainEntry& reopen = FindMainEntry(menu, "submCollections")->sub[3];
  EXPECT_EQ(reopen.command, "ReOpenCollection");
  EXPECT_EQ(reopen.text, u"/home/u/Other/");
  for (const auto& [name, command] :
       {std::pair{"submMoveToColl", "Move2Base"}, std::pair{"submCopyToColl", "Copy2Base"}}) {
    const TMainEntry& to = *FindMainEntry(menu, name);
    EXPECT_TRUE(to.enabled) << name;
    ASSERT_EQ(to.sub.size(), 1u) << name;
    EXPECT_EQ(to.sub[0].command, command);
    EXPECT_EQ(to.sub[0].text, u"/home/u/Other/");
  }
  // A single entry with tag 12 matches the favourites, which hold one folder, and not the recent
  // list, which holds two.
  const TMainEntry& jump = *FindMainEntry(menu, "submJumpTo");
  ASSERT_EQ(jump.sub.size(), 1u);
  EXPECT_EQ(jump.sub[0].command, "JumpToCat");
  EXPECT_EQ(jump.sub[0].tag, 12);
  const TMainEntry& scripts = *FindMainEntry(menu, "subScripts");
  EXPECT_TRUE(scripts.visible);
  ASSERT_EQ(scripts.sub.size(), 1u);
  EXPECT_EQ(scripts.sub[0].caption, u"Count && say");
  EXPECT_EQ(scripts.sub[0].command, "RunScript");

  // Nothing to list: no empty sub-menus, and no Scripts without a host.
  TMainMenu bare = MainMenu();
  ApplyTreeButtons(bare, true, kPage);
  TMainLists none;
  // A base is open, so what is switched off below is due to the empty lists and not to a missing
  // base. The page buttons alone would leave submCopyToColl enabled.
  none.has_base = true;
  ApplyLists(bare, none);
  for (const char* name : {"submMoveToColl", "submCopyToColl", "submJumpTo", "subScripts"})
    EXPECT_FALSE(FindMainEntry(bare, name)->enabled) << name;
  EXPECT_FALSE(FindMainEntry(bare, "subScripts")->visible);
  // With no folders given, submSave still holds one entry, and so it stays usable.
  EXPECT_EQ(FindMainEntry(bare, "submSave")->sub.size(), 1u);
  EXPECT_TRUE(FindMainEntry(bare, "submSave")->enabled);
}

}  // namespace sorvane::client::mainwindow
