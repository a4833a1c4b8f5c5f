// Menu captions of bookmark titles and the splitting of long menu levels.
#include "client/mainwindow/bookmark_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "common/string_functions.h"

namespace sorvane::mainwindow {
namespace {

TEST(BookmarkMenuCaption, DoublesAmpersandsAndCutsLongTitlesInTheMiddle) {
  const std::string head(37, 'h');
  const std::string tail(36, 't');
  struct Case {
    std::string title;
    std::string caption;
  } cases[] = {
      {"", ""},
      {"Fish & Chips", "Fish && Chips"},
      {"&&", "&&&&"},
      {std::string(75, 'x'), std::string(75, 'x')},
      {head + "mm" + tail, head + "mm" + tail},
      {head + "mmm" + tail, head + "..." + tail},
      {head + std::string(500, 'm') + tail, head + "..." + tail},
      // The "&" that survives the cut is doubled; the one cut away is gone.
      {"&" + std::string(36, 'h') + std::string(10, '&') + std::string(35, 't') + "&",
       "&&" + std::string(36, 'h') + "..." + std::string(35, 't') + "&&"},
      // Characters, not UTF-16 units: no pair is split.
      {"\xF0\x9F\x93\x9A" + std::string(80, 'a'),
       "\xF0\x9F\x93\x9A" + std::string(36, 'a') + "..." + std::string(36, 'a')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WideToUtf8(BookmarkMenuCaption(Utf8ToWide(c.title))), c.caption) << c.title;
}

// The first caption of each level and the number of entries it holds,
// following the ">>" sub-menus down.
std::string Levels(const TBookmarkNode& node) {
  std::string text;
  const TBookmarkNode* level = &node;
  while (level != nullptr) {
    text += std::to_string(level->Children.size()) + ":" +
            (level->Children.empty() ? "" : WideToUtf8(level->Children.front().Caption)) + " ";
    const TBookmarkNode* next = nullptr;
    if (!level->Children.empty() && level->Children.back().Caption == u">>")
      next = &level->Children.back();
    level = next;
  }
  return text;
}

TEST(SplitBookmarkMenus, LongLevelsContinueInAMoreSubMenu) {
  TBookmarkNode folder = MakeBookmarkFolder(u"Favorites");
  for (int i = 0; i < 100; ++i)
    folder.Children.push_back(MakeBookmark(Utf8ToWide("b" + std::to_string(i)), u"u"));
  TBookmarkNode root;
  root.Children.push_back(folder);
  struct Case {
    int per_column;
    std::string levels;
  } cases[] = {
      {26, "26:b0 26:b25 26:b50 25:b75 "},
      {0, "100:b0 "},
      {101, "100:b0 "},
      {100, "100:b0 1:b99 "},
      {99, "99:b0 2:b98 "},
  };
  for (const Case& c : cases) {
    // The top level holds one folder: nothing to split there.
    TBookmarkNode split = SplitBookmarkMenus(root, c.per_column);
    ASSERT_EQ(split.Children.size(), 1u);
    EXPECT_EQ(Levels(split.Children[0]), c.levels) << c.per_column;
  }
}

TEST(MenuItemsPerColumn, FromScreenAndItemHeights) {
  struct Case {
    int screen;
    int item;
    int per_column;
  } cases[] = {
      {1000, 20, 37}, {1000, 0, 0}, {0, 20, 0}, {-5, 20, 0}, {264, 20, 7}, {263, 20, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MenuItemsPerColumn(c.screen, c.item), c.per_column) << c.screen << " " << c.item;
}

}  // namespace
}  // namespace sorvane::mainwindow
