// The designed context menus of the side bar tree's nodes and the Help
// menus, one line an entry, for the tests that read them from the
// menu builders and from zqweb's popups: "|" a separator, "~" greyed, ">" an
// enabled and "<" a disabled sub-menu, "+" an enabled and "-" a disabled
// command, then the caption without its "&".
#pragma once

#include <string>
#include <vector>

namespace sorvane::client::testing {

using TMenuLines = std::vector<std::string>;

enum class TTreeNode { Page, Bookmark, Folder, TopFolder, DayFolder, Root };

// The tree menu of the node. With other collections beside the open base,
// Move to Collection and Copy to Collection list them on a node that can
// move; without, they are disabled.
TMenuLines TreeMenu(TTreeNode node, bool other_collections);

// The Help button's menu in the side bar.
TMenuLines HelpMenu();
// The toolbar Help button's drop-down.
TMenuLines ToolbarHelpMenu();

}  // namespace sorvane::client::testing
