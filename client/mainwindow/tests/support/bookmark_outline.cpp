/*
 * Turns a bookmark tree into text by depth-first recursion: Outline describes a node's children in
 * order and leaves out the caption of the node it was given.
 */
#include "support/bookmark_outline.h"

#include "common/string_functions.h"

namespace sorvane::mainwindow {

std::string Outline(const TBookmarkNode& node) {
  std::string text;
  for (const TBookmarkNode& child : node.Children) {
    if (!text.empty()) text += ",";
    switch (child.Kind) {
      case TBookmarkKind::Folder:
        // A folder without children gives "name[]".
        text += WideToUtf8(child.Caption) + "[" + Outline(child) + "]";
        break;
      case TBookmarkKind::Bookmark:
        text += WideToUtf8(child.Caption) + "=" + WideToUtf8(child.URL);
        break;
      case TBookmarkKind::Separator:
        text += "-";
        break;
    }
  }
  return text;
}

}  // namespace sorvane::mainwindow
