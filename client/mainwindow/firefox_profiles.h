// The bookmarks of every Firefox profile listed in a profiles.ini: bookmark
// HTML files and places databases, grouped by file kind, one entry per
// profile captioned with the profile's name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/mainwindow/bookmark_tree.h"

namespace sorvane::mainwindow {

struct TFirefoxProfile {
  std::string Name;
  // The profile folder, made absolute for relative profiles.
  std::string Path;
};

// The profiles of profiles.ini text; relative paths are taken from folder.
std::vector<TFirefoxProfile> ParseFirefoxProfiles(std::string_view ini, const std::string& folder);

// The groups "Mozilla FireFox 2 Bookmarks" (bookmarks.html), "Mozilla
// FireFox 3 Beta Bookmarks" (bookmarks.postplaces.html) and "Mozilla FireFox
// Bookmarks" (places.sqlite) of the profiles in folder + "/profiles.ini",
// each added once its first profile with that file is found.
std::vector<TBookmarkNode> ReadFirefoxBookmarks(const std::string& folder);

// Firefox's folder on this system: ~/.mozilla/firefox.
std::string FirefoxFolder();

}  // namespace sorvane::mainwindow
