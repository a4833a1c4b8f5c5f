/*
 * Reads bookmark sources found under one home folder in a fixed order and joins them into a single
 * tree. Sources read as a plain TBookmarkRead pass through AddGroup, which names the group and
 * drops it when empty. The Mozilla suite and Firefox readers hand back finished groups, which are
 * attached as they are.
 */
#include "client/mainwindow/bookmark_sources.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "client/mainwindow/bookmark_file_readers.h"
#include "client/mainwindow/firefox_profiles.h"
#include "client/mainwindow/mozilla_suite_profiles.h"

namespace sorvane::mainwindow {
namespace {

bool IsFile(const std::string& path) {
  // The error_code overload makes a missing or unreadable path answer false instead of throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Only the tree is taken over: the caption and kind set here replace the reader's own, and
// read.Error goes no further.
void AddGroup(TBookmarkNode& root, std::u16string caption, TBookmarkRead read) {
  if (read.Root.Children.empty()) return;
  read.Root.Caption = std::move(caption);
  read.Root.Kind = TBookmarkKind::Folder;
  root.Children.push_back(std::move(read.Root));
}

// Wine's users, each with a favorites folder; sorted for a stable menu.
std::vector<std::string> WineFavorites(const std::string& home) {
  std::vector<std::string> folders;
  std::error_code error;
  const std::filesystem::path users = home + "/.wine/drive_c/users";
  for (std::filesystem::directory_iterator it(users, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path favorites = it->path() / "Favorites";
    // A separate error code, so that a failed look at one user's folder does not end the walk over
    // the others.
    std::error_code is_error;
    if (std::filesystem::is_directory(favorites, is_error)) folders.push_back(favorites.string());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

}  // namespace

TBookmarkNode ReadOtherBrowsersBookmarks(const std::string& home) {
  TBookmarkNode root = MakeBookmarkFolder(u"Bookmarks");
  TBookmarkRead favorites;
  // The favorites of several users are merged into one group, without a level for each user.
  for (const std::string& folder : WineFavorites(home)) {
    TBookmarkRead read = ReadUrlFolder(folder);
    for (TBookmarkNode& child : read.Root.Children)
      favorites.Root.Children.push_back(std::move(child));
  }
  AddGroup(root, u"MS IE Favorites", std::move(favorites));
  const std::string netscape = home + "/.netscape/bookmarks.html";
  if (IsFile(netscape)) AddGroup(root, u"Navigator Bookmarks", ReadBookmarkHtml(netscape));
  TBookmarkNode suite = ReadMozillaSuiteBookmarks(home);
  if (!suite.Children.empty()) root.Children.push_back(std::move(suite));
  for (TBookmarkNode& group : ReadFirefoxBookmarks(home + "/.mozilla/firefox"))
    root.Children.push_back(std::move(group));
  const std::string opera = home + "/.opera/opera6.adr";
  if (IsFile(opera)) AddGroup(root, u"Opera 7 Hotlist", ReadOperaHotlist(opera));
  return root;
}

}  // namespace sorvane::mainwindow
