// Reader of a Firefox places database: the bookmarks below the bookmark
// menu folder, opened through SQLite for reading only. A database another
// program holds locked is read from a private copy in the cache folder.
#pragma once

#include <string>

#include "client/mainwindow/bookmark_tree.h"

namespace sorvane::mainwindow {

// The folder read when the database names no menu root (also when it has
// no roots table at all, as today's databases do).
constexpr long long kPlacesMenuFolder = 2;

TBookmarkRead ReadPlacesDatabase(const std::string& path);

}  // namespace sorvane::mainwindow
