// Where the other browsers of this system keep their bookmarks, read into
// one tree of groups: the Internet shortcuts of the favorites folders Wine
// keeps for its users (~/.wine/drive_c/users/*/Favorites), the old
// Netscape's bookmark file (~/.netscape/bookmarks.html), the profiles of
// the Mozilla suite and Netscape 6-7 (~/.mozilla/appreg,
// ~/.mozilla/seamonkey), Firefox's profiles (~/.mozilla/firefox) and the
// hotlist of Opera 7 to 9 (~/.opera/opera6.adr). Chromium's bookmarks are
// not among them. A group that read nothing is left out; the readers log
// what they could not read.
#pragma once

#include <string>

#include "client/mainwindow/bookmark_tree.h"

namespace sorvane::mainwindow {

// The tree "Bookmarks" of every source found below home.
TBookmarkNode ReadOtherBrowsersBookmarks(const std::string& home);

}  // namespace sorvane::mainwindow
