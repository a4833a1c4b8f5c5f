// The main window's menus as plain data: every entry with its control name,
// caption (from the numbered interface strings where it has one), hint,
// shortcut, the command it runs and its enabled, shown and checked states.
// The states follow the side tree's commands for its focused node and the
// tree mode; the window only draws the entries and runs the chosen one.
// The bookmark sub-menus of other browsers are made here too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/mainwindow/bookmark_tree.h"

namespace sorvane::client::mainwindow {

using sorvane::mainwindow::TBookmarkKind;
using sorvane::mainwindow::TBookmarkNode;

struct TMainEntry {
  std::string name;        // the control name, "itemSaveToDisk"
  std::u16string caption;  // "&" marks the access key
  int32_t string_id = 0;   // the interface string put in its place; 0 none
  std::u16string hint;
  std::u16string shortcut;  // "F5", "Ctrl+P"
  // What it runs: an action of the connection ("SaveFile"), the side
  // tree's ("side.NewCat"), the browser's ("browser.Stop") or the window's
  // ("window.Exit"); empty for a sub-menu.
  std::string command;
  int32_t tag = 0;
  bool separator_before = false;
  bool enabled = true;
  bool visible = true;
  bool checkable = false;
  bool checked = false;
  std::u16string url;   // a bookmark's address
  std::u16string text;  // a collection's folder, as stored
  std::vector<TMainEntry> sub;
  bool operator==(const TMainEntry&) const = default;
};

using TMainMenu = std::vector<TMainEntry>;

// The six menus of the menu bar as designed: File, Edit, View, Browser,
// Tools, Help.
TMainMenu MainMenu();

// Captions from the interface strings; every caption so set sets the hint
// to the same text without "&" and "...".
void ApplyLanguage(TMainMenu& menu, const std::function<std::u16string(int32_t)>& text);

// A caption as a hint: "&" gone ("&&" stays one "&"), "..." gone.
std::u16string HintOf(std::u16string_view caption);

// The states for the side tree's commands (the bits of TButtonEn) while
// the tree is shown (in_tree_mode), or the states outside tree mode.
void ApplyTreeButtons(TMainMenu& menu, bool in_tree_mode, uint32_t buttons);

// The states known only when a menu opens: the auto-save mode, a
// bookmark selected (mail entries), the zoom checks, the status bar.
struct TMenuOpenState {
  bool auto_save = false;
  bool is_bookmark = false;
  int zoom = 100;
  bool status_bar = true;
  bool citation_panel = true;
  // A word processor for "Send To" > "Microsoft Word"; without one the
  // entry is off and its hint says why.
  bool word_processor = false;
  std::u16string no_word_processor;
};
void ApplyOpenState(TMainMenu& menu, const TMenuOpenState& state);

// What the menus built on opening list, as the connection knows it then.
struct TMainFolder {
  int32_t id = 0;
  std::u16string path;  // titles below the top folder joined with " > "
  bool operator==(const TMainFolder&) const = default;
};
struct TMainLists {
  bool has_base = false;
  // The default save folder (id 0: none) by its title, the recent save
  // folders and the quick folders.
  TMainFolder default_folder;
  std::vector<TMainFolder> recent;
  std::vector<TMainFolder> favourites;
  // The open base's folder, and the other known collections: for the
  // Collections menu, and for moving and copying (compared otherwise).
  std::u16string base_folder;
  std::vector<std::u16string> collections;
  std::vector<std::u16string> move_targets;
  // The button scripts' captions; script_host: scripts can run at all.
  bool script_host = false;
  std::vector<std::u16string> scripts;
  bool operator==(const TMainLists&) const = default;
};

// The menus built on opening (Save Page, Collections, Move and Copy to
// Collection, Go to Quick Folders, Scripts) filled from the lists. A list
// with nothing to offer leaves its menu disabled, not empty; the states
// the tree gave stay where the list has entries.
void ApplyLists(TMainMenu& menu, const TMainLists& lists);
// The names of those menus.
const std::vector<std::string>& ListMenuNames();

// Entries whose command is not there (no handler, no dialog) are disabled
// for good: available(command) says whether it is.
void DisableMissing(TMainMenu& menu, const std::function<bool(const TMainEntry&)>& available);

// The entry of that name at any depth; null when none.
TMainEntry* FindMainEntry(TMainMenu& menu, std::string_view name);
const TMainEntry* FindMainEntry(const TMainMenu& menu, std::string_view name);

// Every entry, depth first, with its depth (0: a menu of the bar).
void WalkMainMenu(const TMainMenu& menu,
                  const std::function<void(const TMainEntry&, int depth)>& visit);

// The entries of a bookmark folder's sub-menu: a folder with exactly one
// child that is itself a folder and that starts a browser's tree
// (flatten) lists that child's children instead; a "-" child is not
// listed and makes the next entry start a group; captions show "&" as
// written and long titles are cut (BookmarkMenuCaption). Bookmarks run
// "window.Bookmark" with their address.
TMainMenu BookmarkEntries(const TBookmarkNode& folder, bool flatten);

// The home page menu's bookmark part: one sub-menu for every top-level
// folder of the delivered tree that has children, the first one starting
// a group.
TMainMenu BookmarkMenus(const TBookmarkNode& root);

}  // namespace sorvane::client::mainwindow
