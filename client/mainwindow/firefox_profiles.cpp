/*
 * Turns the text of a profiles.ini into named profile folders, then looks in each folder for three
 * kinds of bookmark file and gathers what it finds into tree groups. ReadFirefoxBookmarks runs the
 * whole chain: it reads the ini, hands the text to ParseFirefoxProfiles, and passes each file
 * present to the HTML or the places reader. No state is kept between calls, and an unreadable ini
 * gives an empty result.
 */
#include "client/mainwindow/firefox_profiles.h"

#include <filesystem>
#include <utility>

#include "client/mainwindow/bookmark_file_readers.h"
#include "client/mainwindow/places_reader.h"
#include "common/string_functions.h"
#include "platform/folders.h"

namespace sorvane::mainwindow {

namespace {

namespace fs = std::filesystem;

std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Only the line is lowered, so key must be given in lower case. The value keeps its own case and
// stays untouched when the key does not match.
bool TakeValue(std::string_view line, std::string_view key, std::string& value) {
  if (line.size() < key.size() || AsciiLower(line.substr(0, key.size())) != key) return false;
  value = std::string(line.substr(key.size()));
  return true;
}

}  // namespace

std::vector<TFirefoxProfile> ParseFirefoxProfiles(std::string_view ini, const std::string& folder) {
  std::vector<TFirefoxProfile> profiles;
  std::string name;
  std::string path;
  bool relative = false;
  size_t start = 0;
  while (start <= ini.size()) {
    size_t end = ini.find('\n', start);
    if (end == std::string_view::npos) end = ini.size();
    std::string_view line = TrimLine(ini.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      name.clear();
      path.clear();
      relative = false;
      continue;
    }
    if (AsciiLower(line) == "isrelative=1") relative = true;
    TakeValue(line, "name=", name);
    TakeValue(line, "path=", path);
    // A profile is complete once both name and path are known, so IsRelative=1 counts when it
    // comes before the later of the two. With folder /f, the lines Name=a, IsRelative=1, Path=p
    // give /f/p.
    if (name.empty() || path.empty()) continue;
    profiles.push_back({name, relative ? folder + "/" + path : path});
    name.clear();
    path.clear();
    relative = false;
  }
  return profiles;
}

std::vector<TBookmarkNode> ReadFirefoxBookmarks(const std::string& folder) {
  struct TGroup {
    const char16_t* caption;
    const char* file;
    bool places;
  };
  static const TGroup kGroups[] = {
      {u"Mozilla FireFox 2 Bookmarks", "bookmarks.html", false},
      {u"Mozilla FireFox 3 Beta Bookmarks", "bookmarks.postplaces.html", false},
      {u"Mozilla FireFox Bookmarks", "places.sqlite", true},
  };
  std::vector<TBookmarkNode> groups;
  std::string ini;
  std::string error;
  if (!ReadBookmarkFile(folder + "/profiles.ini", ini, error)) return groups;
  std::vector<TFirefoxProfile> profiles = ParseFirefoxProfiles(ini, folder);
  for (const TGroup& group : kGroups) {
    TBookmarkNode node = MakeBookmarkFolder(group.caption);
    for (const TFirefoxProfile& profile : profiles) {
      std::string file = profile.Path + "/" + group.file;
      std::error_code ec;
      // The error_code form does not throw, so a profile whose folder is gone is just passed over.
      if (!fs::is_regular_file(file, ec)) continue;
      TBookmarkRead read = group.places ? ReadPlacesDatabase(file) : ReadBookmarkHtml(file);
      read.Root.Kind = TBookmarkKind::Folder;
      read.Root.Caption = AnsiOrUtf8ToStr(profile.Name);
      node.Children.push_back(std::move(read.Root));
    }
    if (!node.Children.empty()) groups.push_back(std::move(node));
  }
  return groups;
}

std::string FirefoxFolder() {
  return platform::HomeFolder() + "/.mozilla/firefox";
}

}  // namespace sorvane::mainwindow
