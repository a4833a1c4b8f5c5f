// Reader of a Firefox places database, opened through SQLite for reading
// only: its roots "Bookmarks Menu", "Bookmarks Toolbar" and "Other
// Bookmarks" (the menu, toolbar and unfiled roots), each a folder of the
// read tree when it holds anything. A database another program holds
// locked is read from a private copy in the cache folder.
#pragma once

#include <string>

#include "client/mainwindow/bookmark_tree.h"

namespace sorvane::mainwindow {

// The menu root's folder when the database names none.
constexpr long long kPlacesMenuFolder = 2;

TBookmarkRead ReadPlacesDatabase(const std::string& path);

}  // namespace sorvane::mainwindow
