// The profiles of the Mozilla suite and of Netscape 6 and 7, whose Linux
// builds keep them below ~/.mozilla: the profile folders the suite's
// registry ~/.mozilla/appreg names, and those of SeaMonkey's
// ~/.mozilla/seamonkey/profiles.ini. Their bookmarks are the
// "bookmarks.html" of each profile folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/mainwindow/bookmark_tree.h"

namespace sorvane::mainwindow {

// The absolute folder paths the registry's bytes hold: each begins at a
// "/" that starts the file or follows a byte no path text holds, and runs
// up to a NUL byte; paths with ".." or control characters are not taken.
std::vector<std::string> RegistryProfileFolders(std::string_view bytes);

// A registry profile's caption: its folder's parent's name with the first
// letter upper-cased and each "_" a blank before an upper-cased letter
// ("/home/u/.mozilla/my_work/x1.slt" gives "My Work").
std::u16string RegistryProfileCaption(const std::string& folder);

// The group "Netscape 6 - 7 Users Bookmarks" with one entry per profile
// below home that has a bookmark file (each folder once, the registry's
// first); no children when there is none.
TBookmarkNode ReadMozillaSuiteBookmarks(const std::string& home);

}  // namespace sorvane::mainwindow
