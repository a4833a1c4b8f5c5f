// The bookmarks of other browsers as one tree of folders, bookmarks and
// separators, as the bookmark readers build it and a menu shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::mainwindow {

enum class TBookmarkKind { Folder, Bookmark, Separator };

struct TBookmarkNode {
  TBookmarkKind Kind = TBookmarkKind::Folder;
  // The title as the source gives it (references decoded), "-" for a separator.
  std::u16string Caption;
  // A bookmark's address; empty for folders and separators.
  std::u16string URL;
  std::vector<TBookmarkNode> Children;
};

// What one reader gives: the tree built (whatever was read before a fault)
// and, after a fault, what went wrong (also written to the log).
struct TBookmarkRead {
  TBookmarkNode Root;
  std::string Error;
};

// Limits for files from outside: bigger files, deeper nesting, longer texts
// and more entries are not read further.
constexpr size_t kMaxBookmarkFileSize = 64 * 1024 * 1024;
constexpr size_t kMaxBookmarkDepth = 64;
constexpr size_t kMaxBookmarkEntries = 100000;
constexpr size_t kMaxBookmarkTextLength = 4096;

TBookmarkNode MakeBookmarkFolder(std::u16string caption);
TBookmarkNode MakeBookmark(std::u16string caption, std::u16string url);
TBookmarkNode MakeBookmarkSeparator();

// Number of folders, bookmarks and separators below the node.
size_t CountBookmarkNodes(const TBookmarkNode& node);

// A title as a menu entry shows it: "&" doubled so that it stays visible,
// and a title longer than 75 characters cut to its first 37 characters,
// "..." and its last 36.
std::u16string BookmarkMenuCaption(std::u16string_view title);

// Splits long menu levels: with items_per_column positive, the entry that
// would be number items_per_column of a level becomes the first entry of a
// sub-menu ">>" that takes the rest of that level (split again in turn).
TBookmarkNode SplitBookmarkMenus(const TBookmarkNode& node, int items_per_column);

// Items per menu column for a screen's client height and a menu item's
// height: height / (item height * 1.2) - 4; 0 (no splitting) when either
// height is not positive or fewer than 7 items fit.
int MenuItemsPerColumn(int screen_height, int item_height);

}  // namespace sorvane::mainwindow
