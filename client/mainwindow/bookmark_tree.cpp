/*
 * Builds the nodes of the bookmark tree and shapes a finished tree for a menu. The caption and
 * column functions work on copies or plain numbers, so the tree passed in stays as it was read.
 */
#include "client/mainwindow/bookmark_tree.h"

#include <utility>

namespace sorvane::mainwindow {

namespace {

constexpr size_t kMenuCaptionMax = 75;
constexpr size_t kMenuCaptionHead = 37;
constexpr size_t kMenuCaptionTail = 36;

bool IsHighSurrogate(char16_t ch) {
  return ch >= 0xD800 && ch <= 0xDBFF;
}
bool IsLowSurrogate(char16_t ch) {
  return ch >= 0xDC00 && ch <= 0xDFFF;
}

// Cuts by characters, not UTF-16 units, so that no surrogate pair is split.
std::vector<std::u16string_view> SplitCharacters(std::u16string_view text) {
  std::vector<std::u16string_view> chars;
  for (size_t i = 0; i < text.size();) {
    size_t n =
        (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ? 2 : 1;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

// A title of 75 characters stays whole. One of 100 keeps characters 0 to 36 and 64 to 99, so 27
// are replaced by the dots and 76 are left.
std::u16string CutMiddle(std::u16string_view title) {
  std::vector<std::u16string_view> chars = SplitCharacters(title);
  if (chars.size() <= kMenuCaptionMax) return std::u16string(title);
  std::u16string cut;
  for (size_t i = 0; i < kMenuCaptionHead; ++i) cut += chars[i];
  cut += u"...";
  for (size_t i = chars.size() - kMenuCaptionTail; i < chars.size(); ++i) cut += chars[i];
  return cut;
}

}  // namespace

TBookmarkNode MakeBookmarkFolder(std::u16string caption) {
  TBookmarkNode node;
  node.Kind = TBookmarkKind::Folder;
  node.Caption = std::move(caption);
  return node;
}

TBookmarkNode MakeBookmark(std::u16string caption, std::u16string url) {
  TBookmarkNode node;
  node.Kind = TBookmarkKind::Bookmark;
  node.Caption = std::move(caption);
  node.URL = std::move(url);
  return node;
}

TBookmarkNode MakeBookmarkSeparator() {
  TBookmarkNode node;
  node.Kind = TBookmarkKind::Separator;
  node.Caption.assign(1, u'-');
  return node;
}

// The node itself is not counted: a folder with two bookmarks and a sub-folder holding one gives
// 4.
size_t CountBookmarkNodes(const TBookmarkNode& node) {
  size_t count = 0;
  for (const TBookmarkNode& child : node.Children) count += 1 + CountBookmarkNodes(child);
  return count;
}

std::u16string BookmarkMenuCaption(std::u16string_view title) {
  // The cut comes before the doubling, so that the added signs do not count towards the length and
  // no pair is torn apart.
  std::u16string cut = CutMiddle(title);
  std::u16string caption;
  for (char16_t ch : cut) {
    caption += ch;
    if (ch == u'&') caption += u'&';
  }
  return caption;
}

TBookmarkNode SplitBookmarkMenus(const TBookmarkNode& node, int items_per_column) {
  TBookmarkNode split = node;
  split.Children.clear();
  std::vector<TBookmarkNode> children;
  for (const TBookmarkNode& child : node.Children)
    children.push_back(SplitBookmarkMenus(child, items_per_column));
  // This also guards the modulo below, as a value of 1 would make keep zero.
  if (items_per_column <= 1) {
    split.Children = std::move(children);
    return split;
  }
  // Each level keeps items_per_column - 1 entries and then ">>".
  const size_t keep = static_cast<size_t>(items_per_column) - 1;
  // With items_per_column 5 and ten children, the top level gets children 0 to 3 and ">>", that
  // one 4 to 7 and another ">>", and the last one 8 and 9. The pointer into Children stays valid
  // because a level gets no more entries once its ">>" is added.
  TBookmarkNode* level = &split;
  for (size_t i = 0; i < children.size(); ++i) {
    if (i > 0 && i % keep == 0) {
      level->Children.push_back(MakeBookmarkFolder(u">>"));
      level = &level->Children.back();
    }
    level->Children.push_back(std::move(children[i]));
  }
  return split;
}

int MenuItemsPerColumn(int screen_height, int item_height) {
  if (screen_height <= 0 || item_height <= 0) return 0;
  // A height of 1080 with items of 20 gives 1080 / 24 - 4 = 41. A height of 240 gives 6, which is
  // below 7 and so turns splitting off.
  int per_column = screen_height / (item_height * 120 / 100) - 4;
  return per_column < 7 ? 0 : per_column;
}

}  // namespace sorvane::mainwindow
