// Where the other browsers of this system keep their bookmarks, read into
// one tree of groups: Firefox's profiles (~/.mozilla/firefox), the old
// Netscape's bookmark file (~/.netscape/bookmarks.html), Opera's hotlist
// (~/.opera/opera6.adr) and the Internet shortcuts of the favorites
// folders Wine keeps for its users (~/.wine/drive_c/users/*/Favorites).
// Chromium's bookmarks are not among them. A group that read nothing is
// left out; the readers log what they could not read.
#pragma once

#include <string>

#include "client/mainwindow/bookmark_tree.h"

namespace sorvane::mainwindow {

// The tree "Bookmarks" of every source found below home.
TBookmarkNode ReadOtherBrowsersBookmarks(const std::string& home);

}  // namespace sorvane::mainwindow
