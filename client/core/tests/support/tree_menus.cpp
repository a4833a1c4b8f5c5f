#include "client/core/tests/support/tree_menus.h"

#include <span>
#include <string_view>

namespace sorvane::client::testing {

namespace {

struct TEntry {
  // One mark per node, in the order of TTreeNode: page, bookmark, folder,
  // top folder, day folder, root. A blank: the node has no such entry; "c":
  // a sub-menu open only when there are other collections.
  std::string_view marks;
  std::string_view caption;  // empty: a separator
};

// clang-format off
constexpr TEntry kTreeMenu[] = {
    //PBFTDR
    {"++++++", "Browse"},
    {"+     ", "Browse online URL"},
    {"++++++", "Browse in New Tab"},
    {"||||||", ""},
    {"++++--", "Save Page"},
    {"++++--", "Save as Bookmark"},
    {"--    ", "Append Selection"},
    {"------", "Paste..."},
    {"||||||", ""},
    {"++++--", "New Folder"},
    {"||||||", ""},
    {"+++++~", "Export"},
    {">>    ", "Send To"},
    {">>>>>>", "View"},
    {">>>>>>", "Tools"},
    {"||||||", ""},
    {"--    ", "Locate Target"},
    {"||||||", ""},
    {"+++-+-", "Move To Folder..."},
    {"+++-+-", "Copy To Folder..."},
    {"+++---", "Rename"},
    {"+++-+-", "Delete"},
    {"||||||", ""},
    {"ccc-c-", "Move to Collection"},
    {"ccc-c-", "Copy to Collection"},
    {"||||||", ""},
    {"++++++", "Find..."},
    {"++    ", "Copy URL"},
    {"||||||", ""},
    {"++++++", "Properties..."},
};

// The Help menus: one mark for the side bar's button, one for the
// toolbar's drop-down.
constexpr TEntry kHelpMenu[] = {
    //ST
    {"++", "Contents"},
    {"++", "Check for New Version"},
    {"||", ""},
    {" +", "Options..."},
    {" |", ""},
    {"++", "Web Site"},
    {"++", "User Forums"},
    {"++", "Request a New Feature"},
    {"||", ""},
    {" >", "Sorvane Bar"},
    {" |", ""},
    {"++", "About Varnholt Sorvane..."},
};
// clang-format on

TMenuLines Lines(std::span<const TEntry> table, size_t column, bool other_collections) {
  TMenuLines lines;
  for (const TEntry& entry : table) {
    char mark = entry.marks[column];
    if (mark == ' ') continue;
    // A menu shows no two separators in a row.
    if (mark == '|') {
      if (!lines.empty() && lines.back() != "|") lines.push_back("|");
      continue;
    }
    if (mark == 'c') mark = other_collections ? '>' : '-';
    lines.push_back(mark + std::string(entry.caption));
  }
  return lines;
}

}  // namespace

TMenuLines TreeMenu(TTreeNode node, bool other_collections) {
  return Lines(kTreeMenu, static_cast<size_t>(node), other_collections);
}

TMenuLines HelpMenu() {
  return Lines(kHelpMenu, 0, false);
}

TMenuLines ToolbarHelpMenu() {
  return Lines(kHelpMenu, 1, false);
}

}  // namespace sorvane::client::testing
