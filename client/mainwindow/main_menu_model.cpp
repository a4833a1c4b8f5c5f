/*
 * Builds the window's menus as a tree of plain entries and then changes that tree in place,
 * finding entries by their control name. MainMenu gives the fixed design, ApplyLanguage puts in
 * translated texts, and the other Apply functions fill sub-menus and set flags. Several of them
 * write the same fields, so order counts: the tree's states go on before ApplyLists, which
 * switches off the menus it leaves empty, and DisableMissing goes last because it only clears
 * flags. BookmarkMenus stands apart and turns a bookmark tree into entries of the same kind.
 */
#include "client/mainwindow/main_menu_model.h"

#include <utility>

#include "client/browser/side_tree.h"
#include "client/core/menu_model.h"
#include "common/interface_language.h"

namespace sorvane::client::mainwindow {
namespace {

using sorvane::mainwindow::BookmarkMenuCaption;

// An id of 0 makes ApplyLanguage pass the entry by. An empty command marks a sub-menu, which is
// how TMainMenus::AddEntry tells a menu from an action.
TMainEntry E(std::string name, std::u16string caption, int32_t id, std::string command,
             int32_t tag = 0) {
  TMainEntry entry;
  entry.name = std::move(name);
  entry.caption = std::move(caption);
  entry.string_id = id;
  entry.command = std::move(command);
  entry.tag = tag;
  return entry;
}

// Like the helpers below, it takes an entry by value and hands it back changed, so that the calls
// can be nested in a menu's list. Each sets a field of its own, so their nesting order does not
// matter.
TMainEntry Sep(TMainEntry entry) {
  entry.separator_before = true;
  return entry;
}

// The command stays empty even when sub is empty too: menus such as submMoveToColl start without
// entries and must still be drawn as menus for ApplyLists to fill later.
TMainEntry Sub(std::string name, std::u16string caption, int32_t id, TMainMenu sub) {
  TMainEntry entry = E(std::move(name), std::move(caption), id, "");
  entry.sub = std::move(sub);
  return entry;
}

// This only makes room for a check; the entry starts unchecked until a later step sets checked.
TMainEntry Check(TMainEntry entry) {
  entry.checkable = true;
  return entry;
}

// The text ends up in a QKeySequence, so it has to be in the form that class parses, such as
// "Ctrl+P".
TMainEntry Keys(TMainEntry entry, std::u16string shortcut) {
  entry.shortcut = std::move(shortcut);
  return entry;
}

// For an entry with a string id this hint lasts only while the language has no text for it:
// ApplyLanguage overwrites hint along with the caption.
TMainEntry Hint(TMainEntry entry, std::u16string hint) {
  entry.hint = std::move(hint);
  return entry;
}

// The entries under submSave and submCollections are only a start. ApplyLists replaces the first
// menu's content whole and keeps just Open and New of the second. The SendTo entries share one
// command and differ by tag, 0 to 3.
TMainEntry FileMenu() {
  return Sub(
      "SubFile", u"&File", 0,
      {Sub("submSave", u"Save P&age", 288,
           {E("miOther2", u"To &Another Folder...", 0, "SaveWithDialog")}),
       E("itemSaveToDisk", u"Save to Disk", 166, "SaveFile"),
       E("itemSaveImages", u"Save Images", 167, "SaveImg"),
       E("itemSaveFlashes", u"Save Flash Files", 168, "SaveFlash"),
       Sep(Hint(E("itemAddCat", u"&New Folder", 290, "side.NewCat"), u"Add New Sorvane Folder")),
       Sep(Sub("submCollections", u"Co&llections", 456,
               {E("itemOpenCollection", u"&Open...", 458, "OpenCollection"),
                E("itemNewCollection", u"&New...", 457, "NewCollection")})),
       Sep(E("itemPrint", u"&Print Page(s)...", 289, "PrintIt")),
       Sep(Sub("submImport", u"&Import", 291,
               {E("itemFromDisk", u"Pages from &disk...", 307, "ImportFromDisk"),
                E("itemPageFromDisk", u"One &page from disk...", 308, "ImportItemFromDisk")})),
       E("itemExport", u"&Export", 292, "ExportIt"),
       Sub("submSendTo", u"Sen&d To", 293,
           {E("itemToMail", u"&Mail Recipient...", 314, "SendTo", 0),
            E("itemToMailAttach", u"M&ail Recipient (As Attachment)...", 315, "SendTo", 1),
            E("itemToMailLink", u"Ma&il Recipient (As Link)...", 316, "SendTo", 2),
            Sep(E("itemToWord", u"Microsoft &Word", 317, "SendTo", 3))}),
       Sep(E("itemCopyURL", u"&Copy URL", 302, "CopyURL")),
       Sep(E("itemProperties", u"P&roperties...", 305, "ShowProperties")),
       Sep(E("itemExit", u"E&xit", 0, "window.Exit"))});
}

// The two collection menus are empty by design and get their entries from ApplyLists.
TMainEntry EditMenu() {
  return Sub("SubEdit", u"&Edit", 0,
             {E("itemAppend", u"Append &Selection", 286, "AppendToItem"),
              E("itemPasteData", u"&Paste...", 287, "PasteFromClipboard"),
              Sep(Hint(E("itemMoveTo", u"M&ove To Folder...", 296, "MoveIt"),
                       u"Move the Selected Item(s) To a Folder")),
              Hint(E("itemCopyTo", u"Co&py To Folder...", 297, "CopyIt"),
                   u"Copy the Selected Item(s) To a Folder"),
              E("itemRename", u"&Rename", 298, "side.Rename"),
              E("itemRemove", u"R&emove", 299, "side.Remove"),
              Hint(E("itemDelete", u"&Delete", 300, "DeleteIt"), u"Delete the Selected Item(s)"),
              Sep(Sub("submMoveToColl", u"Move to Collection", 459, {})),
              Sub("submCopyToColl", u"Copy to Collection", 460, {}),
              Sep(Hint(E("itemFind", u"&Find...", 301, "side.Search"), u"Find Pages")),
              E("itemClearList", u"&Clear Search Results", 304, "side.ClearFinds")});
}

TMainEntry ViewMenu() {
  // Tag 0 opens the list. The loop then makes tags 2 to 19, whose two-digit number is the tag less
  // one: tag 2 reads "Mark 01", tag 11 reads "Mark 10" and tag 19 reads "Mark 18".
  TMainMenu marks{E("itemMark0", u"&Standard", 277, "MarkIt", 0)};
  for (int32_t tag = 2; tag <= 19; ++tag)
    marks.push_back(E("itemMark" + std::to_string(tag),
                      u"Mark " + std::u16string(1, char16_t(u'0' + (tag - 1) / 10)) +
                          std::u16string(1, char16_t(u'0' + (tag - 1) % 10)),
                      0, "MarkIt", tag));
  // Tag 1 is skipped by the loop because it belongs to this entry, which stands last in a group of
  // its own.
  marks.push_back(Sep(E("itemMark1", u"&Custom", 278, "MarkIt", 1)));
  return Sub(
      "SubView", u"&View", 0,
      {Sub("submViewTB", u"&Toolbars", 0,
           {Check(E("itemStandB", u"&Standard Buttons", 0, "window.StandardBar")),
            Check(E("itemInetB", u"&Internal Browser", 0, "window.BrowserBar")),
            Sep(E("itemCust", u"&Customize...", 0, "window.Customize"))}),
       Check(E("itemViewCP", u"&Citation Panel", 269, "window.CitationPanel")),
       Check(E("itemViewSB", u"&Status Bar", 0, "window.StatusBar")),
       Sep(Sub("submMark", u"Page &Icons", 271, std::move(marks))),
       Sub("submSort", u"Sor&t", 273,
           {Check(E("itemNone", u"&None", 279, "SortIt", 1)),
            Check(E("itemName", u"By N&ame", 280, "SortIt", 2)),
            Check(E("itemDate", u"By &Date", 281, "SortIt", 3)),
            Check(E("itemURL", u"By &URL", 282, "SortIt", 4)),
            Sep(Check(E("itemReverse", u"D&escending", 283, "SortIt", 5)))}),
       Sep(Sub("submFolderView", u"&Folder View", 270,
               {Check(E("itemThumbText", u"&Thumbnails and Text", 274, "GalleryTypeChange", 0)),
                Check(E("itemThumb", u"T&humbnails", 275, "GalleryTypeChange", 1)),
                Check(E("itemText", u"Te&xt", 276, "GalleryTypeChange", 2))})),
       Sub("submTreeView", u"&Tree View", 369,
           {Check(E("itemShowTitles", u"Show &Titles", 370, "TreeTitleChange", 0)),
            Check(E("itemShowURLs", u"Show U&RLs", 371, "TreeTitleChange", 1)),
            Sep(Check(E("itemShowDates", u"S&how Dates", 372, "ShowDateChange"))),
            Check(E("itemCloseFolders", u"Close &Unused Folders", 272, "ClsFoldChange"))}),
       Sep(Sub("submJumpTo", u"Go to Q&uick Folders", 373, {})),
       E("itemJump", u"Locate Tar&get", 303, "side.JumpToCurrentItem")});
}

TMainEntry BrowserMenu() {
  // These two carry other commands than the fixed steps below, which keeps them out of the zoom
  // check in ApplyOpenState.
  TMainMenu zoom{E("itemZoomIn", u"Zoom &in", 0, "browser.ZoomIn"),
                 E("itemZoomOut", u"Zoom &out", 0, "browser.ZoomOut")};
  zoom[0].shortcut = u"Ctrl++";
  zoom[1].shortcut = u"Ctrl+-";
  bool first = true;
  // The percentage serves as both the name's ending and the tag. ApplyOpenState compares the tag
  // with the current zoom, so the two have to stay in the same unit.
  for (const auto& [percent, caption] :
       std::vector<std::pair<int, std::u16string>>{{400, u"&400 %"},
                                                   {200, u"&200 %"},
                                                   {150, u"&150 %"},
                                                   {125, u"1&25 %"},
                                                   {100, u"1&00 %"},
                                                   {75, u"&75 %"},
                                                   {50, u"&50 %"}}) {
    TMainEntry entry =
        Check(E("itemZoom" + std::to_string(percent), caption, 0, "browser.Zoom", percent));
    // Only the first step, 400, gets the line that parts the fixed steps from Zoom in and Zoom
    // out.
    entry.separator_before = first;
    if (percent == 100) entry.shortcut = u"Ctrl+0";
    zoom.push_back(std::move(entry));
    first = false;
  }
  // These entries share one command and all have tag 0, so only the name tells the runner which
  // kind of content was chosen.
  TMainMenu display;
  for (const auto& [name, caption] :
       std::vector<std::pair<std::string, std::u16string>>{{"itemBrImages", u"&Images"},
                                                           {"itemBrVideos", u"&Videos"},
                                                           {"itemBrSounds", u"&Sounds"},
                                                           {"itemBrScripts", u"S&cripts"},
                                                           {"itemBrJava", u"&Java Applets"},
                                                           {"itemBrActiveX", u"&ActiveX Controls"}})
    display.push_back(Check(E(name, caption, 0, "browser.Display")));
  TMainEntry back = E("itemBrBack", u"&Back", 0, "browser.Back");
  TMainEntry forward = E("itemBrForward", u"&Forward", 0, "browser.Forward");
  // Both start switched off, and none of the Apply functions here switches them on.
  back.enabled = forward.enabled = false;
  return Sub(
      "SubBrowser", u"&Browser", 0,
      {back, forward,
       Sep(Sub("submBrHomePage", u"&Home Page", 423,
               {Keys(E("itemBrOpenFile", u"&Open File...", 0, "window.OpenFile"), u"Ctrl+O"),
                E("itemWelcomePage", u"&Welcome Page", 0, "browser.Home"),
                Sep(E("itemBrSetAsHP", u"Set as &Home page", 0, "window.SetAsHomePage")),
                Check(E("itemBrRemember", u"&Remember last page", 0, "window.RememberLast"))})),
       E("itemBrStop", u"&Stop", 0, "browser.Stop"),
       Keys(E("itemBrRefresh", u"&Refresh", 0, "browser.Refresh"), u"F5"),
       Sep(E("itemBrPageSetup", u"Page Se&tup...", 0, "browser.PageSetup")),
       Keys(E("itemBrPrint", u"&Print...", 0, "browser.Print"), u"Ctrl+P"),
       E("itemBrPrintPage", u"Print Pre&view...", 0, "browser.PrintPreview"),
       Sep(Keys(E("itemBrFind", u"&Find on this Page...", 0, "browser.Find"), u"Ctrl+F")),
       Sep(E("itemBrProperties", u"Prop&erties...", 0, "browser.Properties")),
       Sep(Sub("submBrDisplay", u"&Display", 0, std::move(display))),
       Sub("submZoom", u"&Zoom", 0, std::move(zoom)),
       Sep(Hint(Keys(Check(E("itemBrMax", u"&Maximize", 0, "window.Maximize")), u"F11"),
                u"Maximize/Restore Internal Browser"))});
}

// itemUpdate and itemUpdateFolder run the same command; ApplyTreeButtons shows exactly one of them
// at a time.
TMainEntry ToolsMenu() {
  return Sub("SubTools", u"Too&ls", 0,
             {Check(E("itemAuto", u"AutoSave &Mode", 262, "AutoSaveChange")),
              Sep(E("itemEditPage", u"Ed&it Page...", 263, "EditItem")),
              E("itemUpdate", u"&Update Page", 264, "UpdateIt"),
              E("itemUpdateFolder", u"&Update Pages In the Folder", 265, "UpdateIt"),
              Sep(E("itemBackup", u"&Backup...", 266, "BackupIt")),
              E("itemRestore", u"&Restore...", 267, "RestoreIt"),
              Sep(E("itemExtract", u"Extract All &Images...", 313, "ExtractIt")),
              Sep(E("itemFav", u"Add to Favorites", 366, "ChangeFav")),
              Sep(E("itemCatThumb", u"Use a&s folder thumbnail", 441, "ChangeCatThumb")),
              Sep(Sub("subScripts", u"Scripts", 342, {})),
              Sep(E("itemOptions", u"&Options...", 268, "ShowOptionsDlg"))});
}

// No state function names an entry of this menu, so they stay enabled unless DisableMissing finds
// their command absent.
TMainEntry HelpMenu() {
  return Sub("SubHelp", u"&Help", 0,
             {Keys(E("itemContents", u"&Contents", 36, "ShowHelp"), u"F1"),
              E("itemCheckUpdate", u"Check for &New Version", 427, "CheckUpdate"),
              Sep(E("itemWebSite", u"&Web Site", 39, "OpenWebSite")),
              E("itemForums", u"&User Forums", 40, "OpenForums"),
              E("itemRequest", u"Re&quest a New Feature", 49, "OpenRequestPage"),
              Sep(E("itemAbout", u"&About Varnholt Sorvane...", 41, "ShowAboutDlg"))});
}

// Searches depth first and looks at an entry before its sub-menu; with a repeated name the first
// one met wins. The result points into the menu's vectors, so it must not be kept across a change
// to them.
const TMainEntry* Find(const TMainMenu& menu, std::string_view name) {
  for (const TMainEntry& entry : menu) {
    if (entry.name == name) return &entry;
    if (const TMainEntry* found = Find(entry.sub, name)) return found;
  }
  return nullptr;
}

void Walk(const TMainMenu& menu, int depth,
          const std::function<void(const TMainEntry&, int)>& visit) {
  for (const TMainEntry& entry : menu) {
    visit(entry, depth);
    Walk(entry.sub, depth + 1, visit);
  }
}

// The entry is visited before its sub-menu is walked, so a visitor that replaces sub has the new
// entries walked. It must not add to or remove from the list the entry itself stands in.
void WalkEdit(TMainMenu& menu, const std::function<void(TMainEntry&)>& visit) {
  for (TMainEntry& entry : menu) {
    visit(entry);
    WalkEdit(entry.sub, visit);
  }
}

// The entries the side tree's commands decide, with their member.
struct TButtonRule {
  // Must match a name given in the menu functions above; a name that is not found is skipped
  // without notice.
  const char* name;
  TButtonEn member;
};
// Holds only entries whose enabled flag follows a single bit. Those that also hide, or that depend
// on several bits, are set one by one in ApplyTreeButtons. One bit may rule several entries, as
// beMove does for itemMoveTo and submMoveToColl.
constexpr TButtonRule kEnabledBy[] = {
    {"itemAddCat", beCat},          {"itemMoveTo", beMove},
    {"submMoveToColl", beMove},     {"itemCopyTo", beCopy},
    {"submCopyToColl", beCopy},     {"itemDelete", beDelete},
    {"itemRename", beRename},       {"itemExport", beExport},
    {"itemCopyURL", beCopyURL},     {"itemJump", beJump},
    {"submMark", beMark},           {"itemClearList", beClearList},
    {"itemBackup", beBackup},       {"itemRestore", beRestore},
    {"submSendTo", beMail},         {"itemFromDisk", beImport},
    {"itemPageFromDisk", beImport}, {"itemAppend", beAppend},
    {"submSort", beSort},           {"itemFav", beFav},
    {"itemPrint", bePrintPage},
};

// The "&" stands before the whole number, so its first digit is the access key: entry 12 begins
// "&12 " and answers to 1. The digits are ASCII, so widening each char keeps its value.
std::u16string Numbered(size_t n, std::u16string_view text) {
  std::u16string caption = u"&";
  for (char c : std::to_string(n)) caption += static_cast<char16_t>(c);
  return caption + u" " + MenuLiteral(text);
}

// A collection's folder as listed: without its trailing separator.
std::u16string ListedFolder(std::u16string_view folder) {
  while (folder.size() > 1 && folder.back() == u'/') folder.remove_suffix(1);
  // The loop stops at one character, so "/home/a/" is listed as "/home/a" while the root "/" keeps
  // its slash.
  return std::u16string(folder);
}

// Only the first "%s" is replaced. MenuLiteral is applied to the inserted text alone, so the "&"
// of the surrounding text still marks the access key.
std::u16string Formatted(int32_t id, std::u16string_view fallback, std::u16string_view inserted) {
  std::u16string text = InterfaceString(id);
  // The entry names its folder even where the language's text has no place
  // for it.
  if (text.find(u"%s") == std::u16string::npos) text = fallback;
  const size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, MenuLiteral(inserted));
  return text;
}

// An empty interface string counts as absent, so an entry does not end up without a caption.
std::u16string Text(int32_t id, std::u16string_view fallback) {
  std::u16string text = InterfaceString(id);
  return text.empty() ? std::u16string(fallback) : text;
}

// Lists the default folder, the recent folders, the quick folders and last the dialog entry, which
// is there even when the lists are empty. The texts are already in the user's language, so the
// entries get string id 0 and a later ApplyLanguage leaves them as they are.
TMainMenu SaveTargets(const TMainLists& lists) {
  TMainMenu sub;
  if (lists.has_base && lists.default_folder.id != 0)
    sub.push_back(E("miCur", Formatted(62, u"To &Folder \"%s\"", lists.default_folder.path), 0,
                    "SaveToCat", lists.default_folder.id));
  size_t n = 0;
  // Recent folders are numbered from 0, since n is raised only after the caption is made. The
  // first one also starts a group.
  for (const TMainFolder& folder : lists.recent) {
    TMainEntry entry = E("", Numbered(n, folder.path), 0, "SaveToCat", folder.id);
    entry.separator_before = n++ == 0;
    sub.push_back(std::move(entry));
  }
  if (!lists.favourites.empty()) {
    TMainMenu quick;
    for (const TMainFolder& folder : lists.favourites)
      quick.push_back(E("", MenuLiteral(folder.path), 0, "SaveToCat", folder.id));
    sub.push_back(Sep(Sub("submSaveFav", Text(368, u"Q&uick Folders"), 0, std::move(quick))));
  }
  TMainEntry other = E("miOther2", Text(63, u"To &Another Folder..."), 0, "SaveWithDialog");
  // The line is drawn only when something stands above it.
  other.separator_before = !sub.empty();
  sub.push_back(std::move(other));
  return sub;
}

// The open base takes number 0 and the check, so the other collections count from 1 whether or not
// a base is open.
void AddCollections(TMainMenu& sub, const TMainLists& lists) {
  if (lists.has_base) {
    TMainEntry own = Check(E("", u"&0 " + MenuLiteral(ListedFolder(lists.base_folder)), 0,
                             "window.CurrentCollection"));
    own.checked = true;
    own.separator_before = true;
    sub.push_back(std::move(own));
  }
  size_t n = 0;
  for (const std::u16string& folder : lists.collections) {
    TMainEntry entry = E("", Numbered(++n, ListedFolder(folder)), 0, "ReOpenCollection");
    // The caption drops trailing slashes; text keeps the folder exactly as it was given, for the
    // command to use.
    entry.text = folder;
    // With a base open, its own entry has already started the group; without one, the first known
    // collection has to.
    entry.separator_before = n == 1 && !lists.has_base;
    sub.push_back(std::move(entry));
  }
}

// Serves moving and copying alike. The two menus differ only in the command their entries carry,
// and the target folder travels in text.
TMainMenu ToCollections(const TMainLists& lists, const char* command) {
  TMainMenu sub;
  size_t n = 0;
  for (const std::u16string& folder : lists.move_targets) {
    TMainEntry entry = E("", Numbered(++n, ListedFolder(folder)), 0, command);
    entry.text = folder;
    sub.push_back(std::move(entry));
  }
  return sub;
}

}  // namespace

// TMainMenus::Sync rebuilds just the menus named here, so one that ApplyLists fills has to be in
// this list for its new entries to be drawn.
const std::vector<std::string>& ListMenuNames() {
  static const std::vector<std::string> names{"submSave",       "submCollections", "submMoveToColl",
                                              "submCopyToColl", "submJumpTo",      "subScripts"};
  return names;
}

void ApplyLists(TMainMenu& menu, const TMainLists& lists) {
  // Only the entries change; whether the menu is enabled stays as ApplyTreeButtons left it.
  if (TMainEntry* save = FindMainEntry(menu, "submSave")) save->sub = SaveTargets(lists);
  if (TMainEntry* colls = FindMainEntry(menu, "submCollections")) {
    // Open and New stay first; the known collections follow.
    TMainMenu fixed;
    // The fixed entries are taken from the present sub-menu and not made anew, which keeps their
    // translated captions. Collections added by an earlier call are dropped, so repeated calls do
    // not pile them up.
    for (TMainEntry& entry : colls->sub)
      if (entry.name == "itemOpenCollection" || entry.name == "itemNewCollection")
        fixed.push_back(std::move(entry));
    colls->sub = std::move(fixed);
    AddCollections(colls->sub, lists);
  }
  // This clears enabled for an empty list but never sets it, so a menu the tree has switched off
  // stays off although it has entries. For submJumpTo and subScripts no function here sets the
  // flag again, so a longer list needs a model whose flags are fresh.
  const auto fill = [&](const char* name, TMainMenu sub) {
    TMainEntry* entry = FindMainEntry(menu, name);
    if (!entry) return;
    entry->sub = std::move(sub);
    if (entry->sub.empty()) entry->enabled = false;
  };
  fill("submMoveToColl", ToCollections(lists, "Move2Base"));
  fill("submCopyToColl", ToCollections(lists, "Copy2Base"));
  TMainMenu quick;
  for (const TMainFolder& folder : lists.favourites)
    quick.push_back(E("", MenuLiteral(folder.path), 0, "JumpToCat", folder.id));
  fill("submJumpTo", std::move(quick));
  TMainMenu scripts;
  // The tag is the script's position in lists.scripts, so the runner has to number the scripts in
  // the same order.
  for (size_t i = 0; i < lists.scripts.size(); ++i)
    scripts.push_back(
        E("", MenuLiteral(lists.scripts[i]), 0, "RunScript", static_cast<int32_t>(i)));
  fill("subScripts", std::move(scripts));
  // Two cases look different to the user: with a script host but no scripts the menu is shown
  // disabled, without a host it is hidden.
  if (TMainEntry* entry = FindMainEntry(menu, "subScripts")) entry->visible = lists.script_host;
}

// Every call returns a new tree with the design's default flags, so a caller can start over from
// it and drop the states applied before.
TMainMenu MainMenu() {
  return {FileMenu(), EditMenu(), ViewMenu(), BrowserMenu(), ToolsMenu(), HelpMenu()};
}

// "Sen&d To..." becomes "Send To" and "A && B" becomes "A & B". A single "&" at the very end is
// dropped.
std::u16string HintOf(std::u16string_view caption) {
  std::u16string hint;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      // The extra step skips the second "&", which would otherwise be read as the mark of an
      // access key.
      if (i + 1 < caption.size() && caption[i + 1] == u'&') hint += u'&', ++i;
      continue;
    }
    hint += caption[i];
  }
  // Each pass shortens the text by three characters, so the loop ends; four dots in a row leave
  // one.
  for (size_t at; (at = hint.find(u"...")) != std::u16string::npos;) hint.erase(at, 3);
  return hint;
}

// Has to run before ApplyOpenState, because itemToWord has a string id and its hint about a
// missing word processor would be overwritten here.
void ApplyLanguage(TMainMenu& menu, const std::function<std::u16string(int32_t)>& text) {
  WalkEdit(menu, [&](TMainEntry& entry) {
    if (entry.string_id == 0) return;
    const std::u16string caption = text(entry.string_id);
    // A string the language lacks leaves both the designed caption and the designed hint in place.
    if (caption.empty()) return;
    entry.caption = caption;
    entry.hint = HintOf(caption);
  });
}

void ApplyTreeButtons(TMainMenu& menu, bool in_tree_mode, uint32_t buttons) {
  // Outside tree mode every bit reads as unset, so all entries of kEnabledBy go off whatever
  // buttons holds.
  const auto has = [&](TButtonEn member) { return in_tree_mode && (buttons & Bit(member)) != 0; };
  for (const TButtonRule& rule : kEnabledBy)
    if (TMainEntry* entry = FindMainEntry(menu, rule.name)) entry->enabled = has(rule.member);
  // Writes both flags at once, so a state from an earlier call cannot linger in the flag a case
  // does not care about.
  const auto set = [&](const char* name, bool enabled, bool visible) {
    if (TMainEntry* entry = FindMainEntry(menu, name)) {
      entry->enabled = enabled;
      entry->visible = visible;
    }
  };
  set("itemRemove", true, has(beRemove));
  set("itemProperties", in_tree_mode && !has(beMulti), true);
  set("itemEditPage", has(beItem) && !has(beBookmark), true);
  set("itemCatThumb", true, has(beCatThumb));
  // The save commands and Find need only the tree.
  for (const char* name :
       {"submSave", "itemSaveToDisk", "itemSaveImages", "itemSaveFlashes", "itemFind"})
    set(name, in_tree_mode, true);
  // Three cases decide the update pair. Without the tree, or with beMulti, the page entry is shown
  // disabled. With beItem the page entry is shown, and otherwise the folder entry takes its place;
  // in both, beUpdateItems says whether it can be used.
  if (!in_tree_mode || has(beMulti)) {
    set("itemUpdate", false, true);
    set("itemUpdateFolder", false, false);
  } else if (has(beItem)) {
    set("itemUpdate", has(beUpdateItems), true);
    set("itemUpdateFolder", false, false);
  } else {
    set("itemUpdate", false, false);
    set("itemUpdateFolder", has(beUpdateItems), true);
  }
}

// Touches only what can change between two openings. With a zoom of 125 only itemZoom125 is
// checked; with 110 all seven fixed steps are unchecked.
void ApplyOpenState(TMainMenu& menu, const TMenuOpenState& state) {
  if (TMainEntry* entry = FindMainEntry(menu, "itemAuto")) entry->checked = state.auto_save;
  if (TMainEntry* entry = FindMainEntry(menu, "itemViewSB")) entry->checked = state.status_bar;
  if (TMainEntry* entry = FindMainEntry(menu, "itemViewCP")) entry->checked = state.citation_panel;
  // These flags are set whatever the tree's state is; the menu around them, submSendTo, gets its
  // own from ApplyTreeButtons.
  for (const char* name : {"itemToMail", "itemToMailAttach", "itemToMailLink"})
    if (TMainEntry* entry = FindMainEntry(menu, name)) entry->enabled = !state.is_bookmark;
  if (TMainEntry* word = FindMainEntry(menu, "itemToWord")) {
    word->enabled = !state.is_bookmark && state.word_processor;
    // The explanation replaces the usual hint and is not taken back here if a word processor turns
    // up later in the same model.
    if (!state.word_processor) word->hint = state.no_word_processor;
  }
  // Off the fixed steps none of them shows a check.
  if (TMainEntry* zoom = FindMainEntry(menu, "submZoom"))
    for (TMainEntry& entry : zoom->sub)
      if (entry.command == "browser.Zoom") entry.checked = entry.tag == state.zoom;
}

// Sub-menus have no command and are not asked about. The whole entry is passed, so entries sharing
// a command can be told apart by tag or name. Any function that sets enabled afterwards would undo
// this one.
void DisableMissing(TMainMenu& menu, const std::function<bool(const TMainEntry&)>& available) {
  WalkEdit(menu, [&](TMainEntry& entry) {
    if (!entry.command.empty() && !available(entry)) entry.enabled = false;
  });
}

TMainEntry* FindMainEntry(TMainMenu& menu, std::string_view name) {
  // Casting the const away is sound because the menu came in as non-const; as_const merely lets
  // both overloads share one search.
  return const_cast<TMainEntry*>(Find(std::as_const(menu), name));
}

const TMainEntry* FindMainEntry(const TMainMenu& menu, std::string_view name) {
  return Find(menu, name);
}

void WalkMainMenu(const TMainMenu& menu,
                  const std::function<void(const TMainEntry&, int depth)>& visit) {
  Walk(menu, 0, visit);
}

TMainMenu BookmarkEntries(const TBookmarkNode& folder, bool flatten) {
  const TBookmarkNode* shown = &folder;
  // Only a lone child that is a folder is stepped into; with two children, or a single bookmark,
  // the folder's own children are listed.
  if (flatten && folder.Children.size() == 1 && folder.Children[0].Kind == TBookmarkKind::Folder)
    shown = &folder.Children[0];
  TMainMenu entries;
  bool group = false;
  for (const TBookmarkNode& child : shown->Children) {
    // A separator is only remembered until the next real entry. So A, "-", "-", B gives B a single
    // line above it, and separators at the start or end of a folder leave nothing.
    if (child.Kind == TBookmarkKind::Separator || child.Caption == u"-") {
      group = true;
      continue;
    }
    TMainEntry entry;
    entry.caption = BookmarkMenuCaption(child.Caption);
    // The menu caption may be cut short, so a child without an address shows its full title as the
    // hint.
    entry.hint = child.URL.empty() ? child.Caption : child.URL;
    entry.separator_before = group && !entries.empty();
    group = false;
    if (child.Kind == TBookmarkKind::Folder) {
      // Flattening applies to the top of a browser's tree only; deeper folders with a single
      // sub-folder keep their level.
      entry.sub = BookmarkEntries(child, false);
      // An empty folder stays listed but cannot be chosen, and it has no command to run.
      if (entry.sub.empty()) entry.enabled = false;
    } else {
      entry.command = "window.Bookmark";
      entry.url = child.URL;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

TMainMenu BookmarkMenus(const TBookmarkNode& root) {
  TMainMenu menus;
  for (const TBookmarkNode& top : root.Children) {
    // Bookmarks that lie directly at the root are passed over, as are folders without children.
    if (top.Kind != TBookmarkKind::Folder || top.Children.empty()) continue;
    // The profile-based browsers' trees hang below one profile node.
    const bool flatten = top.Caption.starts_with(u"Mozilla FireFox") ||
                         top.Caption == u"Netscape 6 - 7 Users Bookmarks" ||
                         top.Caption == u"Netscape 8 Bookmarks";
    TMainEntry entry;
    // All of these menus share one name, so a search by name finds just the first;
    // TMainMenus::InsertBookmarks gives the drawn ones numbered object names.
    entry.name = "bookmarks";
    entry.caption = BookmarkMenuCaption(top.Caption);
    entry.sub = BookmarkEntries(top, flatten);
    menus.push_back(std::move(entry));
  }
  if (!menus.empty()) menus.front().separator_before = true;
  return menus;
}

}  // namespace sorvane::client::mainwindow
