// The popup menus of a connection as plain data: entries with their
// caption, shortcut text, picture, command and the command's argument, and
// their enabled, checked, default and greyed looks. The builders decide
// everything here; a window only draws it (menu_popup) and runs the chosen
// entry's command once its menu has closed. Free of any toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::client {

// The commands of the actions (TActions), one per handler.
enum class TActionKind : int32_t {
  None,
  ShowHelp,
  OpenWebSite,
  OpenForums,
  OpenRequestPage,
  ShowToolbarLabels,
  CustomizeToolbar,
  CheckUpdate,
  RunScript,
  ShowAboutDlg,
  ShowOptionsDlg,
  SaveToCat,
  SaveAsBookmark,
  SaveToCurrentCat,
  SaveBookmarkToCurrentCat,
  AppendToItem,
  PasteFromClipboard,
  SaveWithDialog,
  SaveFile,
  SaveImg,
  SaveFlash,
  ExportIt,
  ExtractIt,
  BackupIt,
  RestoreIt,
  ImportFromDisk,
  ImportItemFromDisk,
  SendTo,
  PrintIt,
  UpdateIt,
  MarkIt,
  EditItem,
  SortIt,
  AddCat,
  DeleteIt,
  MoveIt,
  CopyIt,
  RenameIt,
  RemoveIt,
  CopyURL,
  ShowProperties,
  Search,
  JumpToCurrentItem,
  JumpToCat,
  ClearFinds,
  BrowseCurrent,
  BrowseInTab,
  BrowseOriginal,
  BrowseInBrowser,
  ClsFoldChange,
  ShowDateChange,
  TreeTitleChange,
  ChangeFav,
  ChangeCatThumb,
  AutoSaveChange,
  CitationPanelChange,
  GalleryTypeChange,
  NewCollection,
  OpenCollection,
  ReOpenCollection,
  Move2Base,
  Copy2Base,
};

// What an entry hands its command: a number (a folder id, a mark, a sort
// command, a script's place in the list, a window) and, for the collection
// commands, the collection's folder as it is, never read back from a caption.
struct TActionArg {
  int64_t tag = 0;
  std::u16string text;
  bool operator==(const TActionArg&) const = default;
};

struct TMenuEntry {
  // "&" marks the access key; texts taken from the base (folder titles,
  // collection paths) have their "&" doubled so that they show as written.
  std::u16string caption;
  std::u16string shortcut;  // shown beside the caption ("Ctrl+F", "Del")
  int32_t image = -1;       // in the connection's icon list; -1 none
  TActionKind action = TActionKind::None;
  TActionArg arg;
  bool enabled = true;
  bool checked = false;
  bool isDefault = false;  // drawn bold
  // Shown but doing nothing: drawn greyed. Kept apart from the argument, so
  // a folder whose id happens to be any number keeps its normal look.
  bool greyed = false;
  bool separator = false;
  // The dialog the command opens when that dialog is not there: the entry
  // is disabled for it.
  std::string missing_dialog;
  std::vector<TMenuEntry> sub;
  bool IsSubMenu() const { return !sub.empty(); }
};

class TIconsHolder;

struct TMenu {
  std::vector<TMenuEntry> entries;
  // The pictures the entries' image indexes name (not owned); none: no
  // pictures.
  const TIconsHolder* icons = nullptr;
};

// A text shown as written: "&" doubled.
std::u16string MenuLiteral(std::u16string_view text);
// The caption as a user reads it: access-key marks gone, "&&" one "&".
std::u16string PlainCaption(std::u16string_view caption);
// Leading, trailing and repeated separators go, in every sub-menu too: the
// popup shows only the lines that part groups of entries.
void ReduceSeparators(std::vector<TMenuEntry>& entries);
// The entry of that plain caption at the top level of a list; null when none.
const TMenuEntry* FindEntry(const std::vector<TMenuEntry>& entries, std::u16string_view plain);

}  // namespace sorvane::client
