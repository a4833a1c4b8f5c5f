// A bookmark tree as one line of text, so a test compares a whole tree at
// once: folders as "name[...]", bookmarks as "title=url", separators as
// "-", siblings joined by ",".
#pragma once

#include <string>

#include "client/mainwindow/bookmark_tree.h"

namespace sorvane::mainwindow {

std::string Outline(const TBookmarkNode& node);

}  // namespace sorvane::mainwindow
