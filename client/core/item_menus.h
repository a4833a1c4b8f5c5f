// The menus of items, folders and selections of the base, the side bar's
// View, Tools and Help menus, and the sub-menus they share (save,
// collections, sort, icons, gallery, tree view, quick folders, send to,
// import, scripts), built as menu_model data from a plain record of what
// the connection knows at the moment (TMenuFacts). Which entries show,
// their order, captions and enabled states are decided only here.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/core/menu_model.h"

namespace sorvane::client {

// Where a menu opens: the side bar tree (C), a stored page or folder page
// in the browser (H), the side bar's File (F), Edit (E), View, Tools
// buttons, and the side bar's and the toolbar's Help buttons.
enum BuildMenuType : int32_t {
  mtContx = 0,
  mtHTML = 1,
  mtFile = 2,
  mtEdit = 3,
  mtView = 4,
  mtTools = 5,
  mtHelp = 6,
  mtTBHelp = 7
};

// The kinds of folders the menus tell apart.
enum class TFolderKind { Root, Saved, Auto, OtherTop, YearMonth, Day, Normal };

// A folder as a menu lists it.
struct TMenuFolder {
  int32_t id = 0;
  std::u16string path;  // titles below the top folder joined with " > "
  int32_t image = -1;
};

struct TMenuFacts {
  // The tree's selection: exactly one node, several, the side bar shown.
  bool single = false;
  bool multi = false;
  bool side_bar = false;
  // An item: a search result; a page the user saved (not auto-saved); a
  // bookmark (no content); whether it has its own icon; whether it is its
  // folder's thumbnail; the sort of the folder that lists it.
  bool search_result = false;
  bool manual = true;
  bool bookmark = false;
  bool own_icon = false;
  int32_t own_icon_image = -1;
  bool thumb_item = false;
  int32_t item_sort = 0;
  // The browser's document holds a text selection.
  bool browser_selection = false;
  // A folder: its kind, whether it has items, its sort.
  TFolderKind kind = TFolderKind::Normal;
  bool has_items = false;
  int32_t cat_sort = 0;
  // The sort the selection menu shows (the first selected folder's parent,
  // or the folder itself for a top folder).
  int32_t multi_sort = 0;
  // The search results hold items.
  bool finds_have_items = false;
  // The environment.
  bool clip_has_text = false;  // an address or text on the clipboard
  bool paste_worker = false;   // the worker that saves the clipboard is there
  bool main_program = false;
  bool tabs = false;
  bool script_host = false;
  bool word = false;
  bool auto_save = false;
  bool citation_panel = false;
  bool citation_window = false;  // the citation panel can be shown
  int32_t gallery = 0;           // the setting kThumb
  int32_t tree_title = 0;        // 0 titles, 1 addresses
  bool show_date = false;
  bool close_unused = false;
  // The current folder for the quick-folder toggle, and whether it is one.
  bool has_current_folder = false;
  bool current_is_favourite = false;
  std::vector<TMenuFolder> favourites;
  // The base and the other known collections (folders as stored).
  bool has_base = false;
  std::u16string base_folder;
  std::vector<std::u16string> collections;
  // The labels of the 18 icon marks.
  std::vector<std::u16string> icon_labels;
  // The button scripts' captions, in list order.
  std::vector<std::u16string> scripts;
  // The toolbar that asked for its Help menu.
  bool toolbar_labels = false;
  int64_t toolbar_window = 0;
  // The save menu: the default folder (id 0 when missing) and the recent
  // save folders (already filtered: existing, under the saved items, not
  // the default).
  TMenuFolder default_folder;
  std::vector<TMenuFolder> recent;
  // The dialogs whose launchers are there.
  std::set<std::string> dialogs;
};

TMenu BuildItemMenu(const TMenuFacts& facts, BuildMenuType type);
TMenu BuildCatMenu(const TMenuFacts& facts, BuildMenuType type);
TMenu BuildMultiMenu(const TMenuFacts& facts);
TMenu BuildItemViewMenu(const TMenuFacts& facts);
TMenu BuildCatViewMenu(const TMenuFacts& facts);
TMenu BuildItemToolsMenu(const TMenuFacts& facts);
TMenu BuildCatToolsMenu(const TMenuFacts& facts);
TMenu BuildHelpMenu(const TMenuFacts& facts, BuildMenuType type);
// The save menu as a popup (the toolbar's drop-down) or into an entry; an
// empty menu without a base.
TMenu BuildSaveMenu(const TMenuFacts& facts, bool into_entry);
// The scripts list of the toolbar's Scripts button.
TMenu BuildScriptsMenu(const TMenuFacts& facts);

// The collection folders other than the open base, compared without a
// trailing separator and case-insensitively (ascii_only: only ASCII
// letters are folded, as the main window's lists do).
std::vector<std::u16string> OtherCollections(const TMenuFacts& facts, bool ascii_only);
// A folder without its trailing "/".
std::u16string FolderWithoutSeparator(std::u16string_view folder);

}  // namespace sorvane::client
