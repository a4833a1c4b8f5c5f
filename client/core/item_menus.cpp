/*
 * Turns a TMenuFacts record into the entries of one menu: each public builder appends entries in
 * display order and decides from the facts which are left out, disabled, greyed or checked. Small
 * helpers make single entries, wrappers such as Checked and Needs adjust them, and shared
 * functions build the sub-menus that several menus contain. No command runs here: an entry carries
 * an action, plus a number in arg.tag or a folder in arg.text that tells the receiver what to act
 * on. Blocks add their own separators without looking at their neighbours, so separators can
 * follow each other in the result. The functions keep no state between calls, so changed facts
 * need a newly built menu.
 */
#include "client/core/item_menus.h"

#include "client/dialogs/dialog_names.h"
#include "common/interface_language.h"

namespace sorvane::client {

namespace {

using A = TActionKind;
using TEntries = std::vector<TMenuEntry>;
namespace dn = dialog_names;

// The caption is stored exactly as given. Text that comes from data, such as folder paths, icon
// labels and script captions, therefore has to go through MenuLiteral before it gets here.
TMenuEntry Item(const std::u16string& caption, A action, bool enabled, int32_t image = -1,
                std::u16string_view shortcut = {}, int64_t tag = 0) {
  TMenuEntry e;
  e.caption = caption;
  e.action = action;
  e.enabled = enabled;
  e.image = image;
  e.shortcut = shortcut;
  e.arg.tag = tag;
  return e;
}

// The text is looked up while the menu is built, so the entry holds a finished caption and not the
// id.
TMenuEntry Item(int32_t id, A action, bool enabled, int32_t image = -1,
                std::u16string_view shortcut = {}, int64_t tag = 0) {
  return Item(InterfaceText(id), action, enabled, image, shortcut, tag);
}

// Takes and returns the entry by value, as Default and Needs do, so the wrappers can be nested
// around an Item call inside an initializer list.
TMenuEntry Checked(TMenuEntry e, bool checked) {
  e.checked = checked;
  return e;
}

// Does not clear the mark on other entries. The builders keep to one default per menu level by
// applying it once in each list.
TMenuEntry Default(TMenuEntry e) {
  e.isDefault = true;
  return e;
}

// An entry shown but doing nothing.
TMenuEntry Greyed(int32_t id, int32_t image = -1) {
  TMenuEntry e;
  e.caption = InterfaceText(id);
  e.image = image;
  e.enabled = false;
  // Item with enabled set to false leaves this flag alone, so the two kinds of disabled entry stay
  // distinguishable. No action is set here either.
  e.greyed = true;
  return e;
}

TMenuEntry Sep() {
  TMenuEntry e;
  e.caption = u"-";
  e.separator = true;
  return e;
}

// Sets no action and leaves enabled at its default, so a parent entry stays as it is even when its
// sub-menu is empty. A caller that wants it disabled does so afterwards, as AddToolsEnd does.
TMenuEntry Sub(const std::u16string& caption, TEntries sub, int32_t image = -1) {
  TMenuEntry e;
  e.caption = caption;
  e.image = image;
  e.sub = std::move(sub);
  return e;
}

// A command that opens a dialog: disabled while its launcher is missing.
TMenuEntry Needs(TMenuEntry e, const TMenuFacts& facts, const char* dialog) {
  // This can only take the enabled state away: an entry its own rule has disabled stays disabled
  // when the dialog is there. The dialog's name is recorded whenever the launcher is missing,
  // whatever the entry's state was before.
  if (!facts.dialogs.contains(dialog)) {
    e.enabled = false;
    e.missing_dialog = dialog;
  }
  return e;
}

// The "&" goes before the first digit: 3 and "Papers" give "&3 Papers". From 10 on the marked key
// is still the first digit, so 12 shares its key with 1. Only the text passes through MenuLiteral,
// which leaves the "&" added here in effect.
std::u16string Numbered(size_t n, std::u16string_view text) {
  std::u16string caption = u"&";
  for (char c : std::to_string(n)) caption += static_cast<char16_t>(c);
  return caption + u" " + MenuLiteral(text);
}

std::u16string Formatted(int32_t id, std::u16string_view inserted) {
  std::u16string text = InterfaceText(id);
  const size_t at = text.find(u"%s");
  // Replaces the first "%s" only, and a text without one is returned unchanged. The inserted name
  // is not searched again, so a "%s" inside a folder name stays plain text.
  if (at != std::u16string::npos) text.replace(at, 2, MenuLiteral(inserted));
  return text;
}

char16_t FoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// In Latin-1 a capital and its small letter lie 0x20 apart, so 0xC4 becomes 0xE4. 0xD7, the
// multiplication sign, sits among the capitals but has no small form and is passed through.
char16_t FoldFull(char16_t c) {
  // Latin-1 and Latin Extended-A capitals beside ASCII: what the
  // collections' folder names hold in practice.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x100 && c <= 0x17F && c % 2 == 0) return static_cast<char16_t>(c + 1);
  return FoldAscii(c);
}

// "C:/Base/" and "c:/base" are the same folder here. With ascii_only, two names that differ only
// in 0xC4 against 0xE4 are different folders; without it they match.
bool SameFolder(std::u16string_view a, std::u16string_view b, bool ascii_only) {
  const std::u16string x = FolderWithoutSeparator(a), y = FolderWithoutSeparator(b);
  // Folding maps one unit to one unit, so names of different length can't match. The test also
  // keeps y[i] in range in the loop below.
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    const char16_t p = ascii_only ? FoldAscii(x[i]) : FoldFull(x[i]);
    const char16_t q = ascii_only ? FoldAscii(y[i]) : FoldFull(y[i]);
    if (p != q) return false;
  }
  return true;
}

// --- shared sub-menus -----------------------------------------------------------------

TEntries SortSub(int32_t s) {
  // The sort value s packs two things: s modulo 4 selects one of the first four entries, and 4 to
  // 7 also check the fifth. For example, 6 checks the third and the fifth entry. A value outside 0
  // to 7 checks none. The tags 1 to 5 number the entries and are not values of s.
  return {Checked(Item(279, A::SortIt, true, -1, {}, 1), s == 0 || s == 4),
          Checked(Item(280, A::SortIt, true, -1, {}, 2), s == 1 || s == 5),
          Checked(Item(281, A::SortIt, true, -1, {}, 3), s == 2 || s == 6),
          Checked(Item(282, A::SortIt, true, -1, {}, 4), s == 3 || s == 7),
          Sep(),
          Checked(Item(283, A::SortIt, true, -1, {}, 5), s >= 4 && s <= 7)};
}

TEntries IconsSub(const TMenuFacts& f) {
  // Tag 1 belongs to this entry, the 18 marks below take 2 to 19, and tag 0 is kept for the item's
  // own icon at the end.
  TEntries sub{Item(277, A::MarkIt, true, 77, {}, 1)};
  for (int32_t i = 0; i < 18; ++i) {
    // The choice is made for each mark separately, so a short or empty label list is never read
    // past its end. With no labels, i = 17 gives text 237, image 95 and tag 19.
    const std::u16string label = static_cast<size_t>(i) < f.icon_labels.size()
                                     ? MenuLiteral(f.icon_labels[i])
                                     : InterfaceText(220 + i);
    sub.push_back(Item(label, A::MarkIt, true, 78 + i, {}, i + 2));
  }
  sub.push_back(Sep());
  if (f.own_icon) sub.push_back(Item(278, A::MarkIt, true, f.own_icon_image, {}, 0));
  return sub;
}

TEntries Icons2Sub() {
  TEntries sub;
  // Continues the numbering of IconsSub without a gap: i = 18 gives text 238, image 96 and tag 20,
  // and i = 29 gives text 249, image 107 and tag 31. The labels in the facts cover only the first
  // 18 marks and are not used here.
  for (int32_t i = 18; i <= 29; ++i)
    sub.push_back(Item(i + 220, A::MarkIt, true, i + 78, {}, i + 2));
  return sub;
}

TEntries GallerySub(const TMenuFacts& f) {
  TEntries sub;
  // The tag doubles as the gallery setting it stands for, and the captions 274 to 276 follow the
  // same order. A setting outside 0 to 2 leaves all three unchecked.
  for (int32_t tag = 0; tag < 3; ++tag)
    sub.push_back(
        Checked(Item(274 + tag, A::GalleryTypeChange, true, -1, {}, tag), f.gallery == tag));
  return sub;
}

TEntries TreeViewSub(const TMenuFacts& f) {
  // The first two entries are alternatives that show one setting, with the tag as its value. The
  // last two are independent switches, so they carry no value.
  return {Checked(Item(370, A::TreeTitleChange, true, -1, {}, 0), f.tree_title == 0),
          Checked(Item(371, A::TreeTitleChange, true, -1, {}, 1), f.tree_title == 1), Sep(),
          Checked(Item(372, A::ShowDateChange, true), f.show_date),
          Checked(Item(272, A::ClsFoldChange, true), f.close_unused)};
}

TEntries CollectionsSub(const TMenuFacts& f) {
  TEntries sub{Item(458, A::OpenCollection, true), Item(457, A::NewCollection, true)};
  if (f.has_base) {
    sub.push_back(Sep());
    TMenuEntry own;
    own.caption = u"&0 " + MenuLiteral(FolderWithoutSeparator(f.base_folder));
    // The open base is listed under 0 with a check mark but is given no action, since there is
    // nothing to reopen. The other collections count from 1.
    own.checked = true;
    sub.push_back(std::move(own));
  }
  size_t n = 0;
  for (const std::u16string& folder : OtherCollections(f, false)) {
    // Without a base the separator has not been added yet, so it goes in before the first folder
    // only, while n is still 0. With no base and no collections the list ends after the two
    // commands.
    if (n == 0 && !f.has_base) sub.push_back(Sep());
    TMenuEntry e = Item(Numbered(++n, FolderWithoutSeparator(folder)), A::ReOpenCollection, true);
    // The action gets the folder as stored, including a trailing "/"; only the caption is trimmed.
    e.arg.text = folder;
    sub.push_back(std::move(e));
  }
  return sub;
}

// Surrounds the two entries with separators of its own. When enabled is false the sub-menus are
// left unfilled even if other collections exist.
void AddMoveCopyToCollection(TEntries& out, const TMenuFacts& f, bool enabled) {
  out.push_back(Sep());
  // Without another collection there is nowhere to go: the entries show
  // disabled, not as empty sub-menus.
  const std::vector<std::u16string> others = OtherCollections(f, false);
  TMenuEntry move = Item(459, A::None, enabled && !others.empty());
  TMenuEntry copy = Item(460, A::None, enabled && !others.empty());
  if (enabled) {
    size_t n = 0;
    for (const std::u16string& folder : others) {
      ++n;
      TMenuEntry m = Needs(Item(Numbered(n, FolderWithoutSeparator(folder)), A::Move2Base, true), f,
                           dn::kCopyMove);
      m.arg.text = folder;
      // Copied once the folder is set and the dialog check is done, so both entries agree in
      // everything but the action. The copy has to come before m is moved away.
      TMenuEntry c = m;
      c.action = A::Copy2Base;
      move.sub.push_back(std::move(m));
      copy.sub.push_back(std::move(c));
    }
  }
  out.push_back(std::move(move));
  out.push_back(std::move(copy));
  out.push_back(Sep());
}

TEntries ImportSub(const TMenuFacts& f, bool enabled) {
  return {Item(307, A::ImportFromDisk, enabled),
          Needs(Item(308, A::ImportItemFromDisk, enabled), f, dn::kImportItem)};
}

TEntries SendToSub(const TMenuFacts& f, bool bookmark) {
  // The tag identifies the target. For a bookmark only target 2 stays enabled, and target 3 also
  // needs the word fact.
  return {Item(314, A::SendTo, !bookmark, 56, {}, 0), Item(315, A::SendTo, !bookmark, 58, {}, 1),
          Item(316, A::SendTo, true, 57, {}, 2), Sep(),
          Item(317, A::SendTo, !bookmark && f.word, 59, {}, 3)};
}

void AddQuickToggle(TEntries& out, const TMenuFacts& f, bool enabled) {
  if (!f.has_current_folder) return;
  // Both directions use the same action and only the caption differs, so the receiver can't tell
  // from the entry which way to switch.
  out.push_back(Item(f.current_is_favourite ? 367 : 366, A::ChangeFav, enabled));
}

TMenuEntry ThumbEntry(const TMenuFacts& f, bool enabled) {
  // Unlike the quick-folder toggle, the tag gives the direction here: 1 when the item is already
  // the thumbnail, 0 when it is not.
  return f.thumb_item ? Item(442, A::ChangeCatThumb, enabled, -1, {}, 1)
                      : Item(441, A::ChangeCatThumb, enabled, -1, {}, 0);
}

// The quick-folder jump list; a separator when there are no quick folders.
void AddJumpList(TEntries& out, const TMenuFacts& f) {
  // Favourites are ignored while no base is open. Either way the block starts with a separator, so
  // callers need not add one before it.
  if (!f.has_base || f.favourites.empty()) {
    out.push_back(Sep());
    return;
  }
  TEntries sub;
  for (const TMenuFolder& folder : f.favourites)
    sub.push_back(Item(MenuLiteral(folder.path), A::JumpToCat, true, folder.image, {}, folder.id));
  out.push_back(Sep());
  out.push_back(Sub(InterfaceText(imJumpTo), std::move(sub)));
}

void AddFolderBlock(TEntries& out, const std::vector<TMenuFolder>& folders, A action,
                    bool numbered) {
  size_t n = 0;
  for (const TMenuFolder& folder : folders) {
    // n is raised after use, so the first folder is number 0, whereas the collection lists start
    // at 1. The folder id in the tag identifies the target, not this number.
    const std::u16string caption = numbered ? Numbered(n++, folder.path) : MenuLiteral(folder.path);
    out.push_back(Item(caption, action, true, folder.image, {}, folder.id));
  }
}

// Used twice by SaveEntries, for bookmarks and for pages, with the action as the only difference.
// Both separators are added even when there are no recent folders.
void AddRecentAndQuick(TEntries& out, const TMenuFacts& f, A action) {
  out.push_back(Sep());
  AddFolderBlock(out, f.recent, action, true);
  out.push_back(Sep());
  if (!f.favourites.empty()) {
    TEntries quick;
    AddFolderBlock(quick, f.favourites, action, false);
    out.push_back(Sub(InterfaceText(imSaveFav), std::move(quick)));
  }
}

TEntries SaveEntries(const TMenuFacts& f, bool into_entry) {
  TEntries out;
  if (!f.has_base) return out;
  // Id 0 means there is no default folder. The direct entry is then left out of both the bookmark
  // sub-menu and the main list, and saving goes through the recent folders, the quick folders or
  // the dialog.
  const bool has_default = f.default_folder.id != 0;
  TEntries bookmark;
  if (has_default)
    bookmark.push_back(Item(MenuLiteral(f.default_folder.path), A::SaveAsBookmark, true,
                            f.default_folder.image, {}, f.default_folder.id));
  AddRecentAndQuick(bookmark, f, A::SaveAsBookmark);
  out.push_back(Sub(InterfaceText(iToBookmark), std::move(bookmark)));
  out.push_back(Sep());
  if (has_default)
    out.push_back(Default(Item(Formatted(into_entry ? 62 : 48, f.default_folder.path), A::SaveToCat,
                               true, f.default_folder.image, {}, f.default_folder.id)));
  AddRecentAndQuick(out, f, A::SaveToCat);
  // The into_entry switch changes captions only: 63 instead of 34 here, and 62 instead of 48 for
  // the default folder. Actions and tags are the same in both forms.
  out.push_back(Item(into_entry ? 63 : 34, A::SaveWithDialog, true));
  return out;
}

void AddSavePageEntries(TEntries& out, const TMenuFacts& f) {
  // Without a base SaveEntries returns nothing, so this entry is still shown but has an empty
  // sub-menu.
  TMenuEntry save = Sub(InterfaceText(imSave2), SaveEntries(f, true), 0);
  out.push_back(std::move(save));
  out.push_back(Item(166, A::SaveFile, true, 63));
  out.push_back(Item(167, A::SaveImg, true, 62));
  out.push_back(Item(168, A::SaveFlash, true, 64));
}

// --- the item menu's sub-menus ----------------------------------------------------------

// The icons (greyed unless one item is chosen) and the items' sort, then a separator.
void AddIconsAndSort(TEntries& out, const TMenuFacts& f) {
  // One greyed entry takes the place of both icon sub-menus, so the list is one entry shorter when
  // the selection is not a single item.
  if (f.single) {
    out.push_back(Sub(InterfaceText(imMark), IconsSub(f)));
    out.push_back(Sub(InterfaceText(imMark) + u" 2", Icons2Sub()));
  } else {
    out.push_back(Greyed(271));
  }
  out.push_back(Sub(InterfaceText(imSort), SortSub(f.item_sort)));
  out.push_back(Sep());
}

TEntries ItemViewSub(const TMenuFacts& f) {
  TEntries sub;
  AddIconsAndSort(sub, f);
  sub.push_back(Sub(InterfaceText(imTreeView), TreeViewSub(f)));
  return sub;
}

TEntries ItemToolsSub(const TMenuFacts& f, BuildMenuType type) {
  // A menu opened from a page in the browser concerns that page, so it counts as a single choice
  // whatever is selected in the tree.
  const bool hs = type == mtHTML || f.single;
  const bool manual_here = f.manual && !f.search_result;
  // Updating needs a saved page that is not a bookmark; the exception is a multiple selection
  // among search results in the tree, with the side bar shown. A bookmark has no content to
  // extract, but with several nodes selected the entry stays enabled, because the others may have
  // some.
  TEntries sub{Item(263, A::EditItem, !f.bookmark && hs, 44),
               Item(264, A::UpdateIt,
                    (f.manual && !f.bookmark) ||
                        (type == mtContx && f.search_result && f.side_bar && f.multi)),
               Sep(),
               Needs(Item(266, A::BackupIt, true), f, dn::kBackup),
               Needs(Item(267, A::RestoreIt, false), f, dn::kRestore),
               Sep(),
               Needs(Item(313, A::ExtractIt, !f.bookmark || f.multi, 41), f, dn::kExtract),
               Sep()};
  AddQuickToggle(sub, f, manual_here);
  sub.push_back(ThumbEntry(f, !f.search_result));
  return sub;
}

// Decides whether a folder can take new content and sub-folders. The Saved top folder must be the
// only selection, while a Normal folder qualifies in a multiple selection too.
bool SavedSingleOrNormal(const TMenuFacts& f) {
  return (f.kind == TFolderKind::Saved && f.single) || f.kind == TFolderKind::Normal;
}

TEntries CatToolsSub(const TMenuFacts& f, BuildMenuType type) {
  const bool hs = type == mtHTML || f.single;
  const TFolderKind k = f.kind;
  TEntries sub;
  if (k == TFolderKind::Auto || k == TFolderKind::YearMonth || k == TFolderKind::Day) {
    sub.push_back(Checked(Item(262, A::AutoSaveChange, true, 1), f.auto_save));
    sub.push_back(Sep());
  }
  const bool top_listing =
      k == TFolderKind::Saved || k == TFolderKind::Auto || k == TFolderKind::OtherTop;
  // Of the three kinds that allow updating, an empty folder qualifies only through the tree's
  // menu, with the side bar shown and several nodes selected.
  sub.push_back(
      Item(265, A::UpdateIt,
           (k == TFolderKind::OtherTop || k == TFolderKind::Saved || k == TFolderKind::Normal) &&
               (f.has_items || (type == mtContx && f.side_bar && f.multi))));
  sub.push_back(Sep());
  // A top folder can be backed up only as a single choice. Two selected nodes with kind Saved
  // disable the entry in the tree's menu, while the same facts in a page's menu leave it enabled.
  // Root is excluded in both.
  sub.push_back(
      Needs(Item(266, A::BackupIt, k != TFolderKind::Root && !(top_listing && !f.single && !hs)), f,
            dn::kBackup));
  sub.push_back(
      Needs(Item(267, A::RestoreIt, (k == TFolderKind::Saved || k == TFolderKind::Normal) && hs), f,
            dn::kRestore));
  sub.push_back(Sep());
  sub.push_back(Needs(Item(313, A::ExtractIt, true, 41), f, dn::kExtract));
  sub.push_back(Sep());
  AddQuickToggle(sub, f, SavedSingleOrNormal(f));
  return sub;
}

}  // namespace

// Several trailing separators all go, so "a//" becomes "a". The size test keeps a lone "/" whole
// and stops an empty name before back() is called on it.
std::u16string FolderWithoutSeparator(std::u16string_view folder) {
  // Only the separator goes: a backslash ending a name is part of it here.
  while (folder.size() > 1 && folder.back() == u'/') folder.remove_suffix(1);
  return std::u16string(folder);
}

// Without an open base the whole list is returned. Order, duplicates and the stored spelling are
// kept, because the results are passed on as action arguments.
std::vector<std::u16string> OtherCollections(const TMenuFacts& facts, bool ascii_only) {
  std::vector<std::u16string> out;
  for (const std::u16string& folder : facts.collections)
    if (!facts.has_base || !SameFolder(folder, facts.base_folder, ascii_only))
      out.push_back(folder);
  return out;
}

// One function serves four places, and each block names the places it belongs to by the letters
// below. The View, Tools and Help types match none of the blocks and would get a lone separator;
// they have builders of their own.
TMenu BuildItemMenu(const TMenuFacts& f, BuildMenuType type) {
  TEntries m;
  const bool C = type == mtContx, H = type == mtHTML, F = type == mtFile, E = type == mtEdit;
  const bool hs = H || f.single;
  // A search result is shown outside its folder, so the commands that act on the current folder
  // are not offered on it even when the page was saved by the user.
  const bool manual_here = f.manual && !f.search_result;
  if (C || H) {
    m.push_back(Default(Item(284, A::BrowseCurrent, hs, 43, u"Enter")));
    if (!f.bookmark) m.push_back(Item(439, A::BrowseOriginal, hs, -1, u"Ctrl+Enter"));
    if (f.main_program) m.push_back(Item(475, A::BrowseInBrowser, hs));
    if (f.tabs) m.push_back(Item(344, A::BrowseInTab, hs));
    m.push_back(Sep());
  }
  if (C) {
    m.push_back(Item(285, A::SaveToCurrentCat, manual_here));
    m.push_back(Item(480, A::SaveBookmarkToCurrentCat, manual_here));
  }
  if (C || E)
    m.push_back(
        Item(286, A::AppendToItem, f.manual && !f.bookmark && f.single && f.browser_selection));
  // Pasting needs the worker, text on the clipboard and a page the user saved. A search result is
  // accepted only when it is the single selection, so two selected results disable the entry.
  if (C || H || E)
    m.push_back(
        Item(287, A::PasteFromClipboard,
             f.paste_worker && f.manual && (!f.search_result || f.single) && f.clip_has_text, 26,
             u"Ctrl+V"));
  if (F) AddSavePageEntries(m, f);
  m.push_back(Sep());
  if (C || F) {
    m.push_back(Item(290, A::AddCat, manual_here, 3));
    m.push_back(Sep());
  }
  if (F) {
    m.push_back(Sub(InterfaceText(imCollections), CollectionsSub(f)));
    m.push_back(Sep());
    m.push_back(Item(289, A::PrintIt, !f.bookmark, 55));
    m.push_back(Sep());
    m.push_back(Sub(InterfaceText(imImport), ImportSub(f, manual_here)));
  }
  if (C || H || F) {
    m.push_back(Needs(Item(292, A::ExportIt, true, 37), f, dn::kExport));
    // Sending works on one item, so a multiple selection gets a greyed entry instead of a
    // sub-menu.
    m.push_back(hs ? Sub(InterfaceText(imSendTo), SendToSub(f, f.bookmark), 47) : Greyed(293, 47));
  }
  if (C || H) {
    m.push_back(Sub(InterfaceText(imView), ItemViewSub(f)));
    m.push_back(Sub(InterfaceText(imTools), ItemToolsSub(f, type)));
    AddJumpList(m, f);
    m.push_back(Item(303, A::JumpToCurrentItem, f.search_result && hs));
  }
  if (C || H || E) {
    m.push_back(Sep());
    m.push_back(Needs(Item(296, A::MoveIt, true, 4, u"F6"), f, dn::kCopyMove));
    m.push_back(Needs(Item(297, A::CopyIt, true, 5, u"F5"), f, dn::kCopyMove));
    // Tests f.single and not hs: in a page's menu hs is true, but renaming stays disabled there.
    m.push_back(Item(298, A::RenameIt, (C || E) && f.single, -1, u"F2"));
    if (f.search_result) m.push_back(Item(299, A::RemoveIt, true));
    m.push_back(Needs(Item(300, A::DeleteIt, true, 6, u"Del"), f, dn::kDelete));
    AddMoveCopyToCollection(m, f, true);
    m.push_back(Sep());
    m.push_back(Needs(Item(301, A::Search, true, 2, u"Ctrl+F"), f, dn::kFind));
  }
  if (C || H || F) m.push_back(Item(302, A::CopyURL, hs, 25, u"Ctrl+C"));
  if (E) m.push_back(Item(304, A::ClearFinds, f.finds_have_items));
  if (C || H || F) {
    m.push_back(Sep());
    m.push_back(Needs(Item(305, A::ShowProperties, hs, 23), f, dn::kItemProp));
  }
  return TMenu{std::move(m)};
}

// Follows the order of BuildItemMenu, so the two menus look alike. Some commands that make no
// sense for a folder stay in place disabled, such as 286 in the Edit menu, while 439 and 475 are
// left out.
TMenu BuildCatMenu(const TMenuFacts& f, BuildMenuType type) {
  TEntries m;
  const bool C = type == mtContx, H = type == mtHTML, F = type == mtFile, E = type == mtEdit;
  const bool hs = H || f.single;
  const TFolderKind k = f.kind;
  const bool sn = SavedSingleOrNormal(f);
  // Only these two kinds can be moved or copied, within the base or to another collection.
  // Deleting also accepts YearMonth, so for such a folder F5 and F6 are off while Del is on.
  const bool day_or_normal = k == TFolderKind::Day || k == TFolderKind::Normal;
  if (C || H) {
    m.push_back(Default(Item(284, A::BrowseCurrent, hs, 43, u"Enter")));
    if (f.tabs) m.push_back(Item(344, A::BrowseInTab, hs));
    m.push_back(Sep());
  }
  if (C) {
    m.push_back(Item(285, A::SaveToCurrentCat, sn));
    m.push_back(Item(480, A::SaveBookmarkToCurrentCat, sn));
  }
  if (E) m.push_back(Item(286, A::AppendToItem, false));
  if (C || H || E)
    m.push_back(
        Item(287, A::PasteFromClipboard, f.paste_worker && sn && f.clip_has_text, 26, u"Ctrl+V"));
  if (F) AddSavePageEntries(m, f);
  m.push_back(Sep());
  if (C || F) {
    m.push_back(Item(290, A::AddCat, sn, 3));
    m.push_back(Sep());
  }
  if (F) {
    m.push_back(Sub(InterfaceText(imCollections), CollectionsSub(f)));
    m.push_back(Sep());
    m.push_back(Item(289, A::PrintIt,
                     (k == TFolderKind::OtherTop || k == TFolderKind::Saved ||
                      k == TFolderKind::Normal || k == TFolderKind::Day) &&
                         f.has_items,
                     55));
    m.push_back(Sep());
    m.push_back(
        Sub(InterfaceText(imImport),
            ImportSub(f, (k == TFolderKind::Saved || k == TFolderKind::Normal) && f.single)));
  }
  if (C || H || F) {
    const bool top_listing =
        k == TFolderKind::Saved || k == TFolderKind::Auto || k == TFolderKind::OtherTop;
    // The same limit as for the backup in CatToolsSub: several selected nodes with a top folder's
    // kind can't be exported from the tree or the File button, but a page's menu concerns one
    // folder and is exempt.
    if (k == TFolderKind::Root || (top_listing && !f.single && !H))
      m.push_back(Greyed(292, 37));
    else
      m.push_back(Needs(Item(292, A::ExportIt, true, 37), f, dn::kExport));
  }
  if (F) m.push_back(Greyed(293, 47));
  if (C || H) {
    TEntries view;
    // Root, Auto and YearMonth folders offer no choice of sort and get the greyed entry.
    // BuildCatViewMenu repeats this list of kinds, so the two have to change together.
    if (k == TFolderKind::OtherTop || k == TFolderKind::Saved || k == TFolderKind::Day ||
        k == TFolderKind::Normal)
      view.push_back(Sub(InterfaceText(imSort), SortSub(f.cat_sort)));
    else
      view.push_back(Greyed(273));
    view.push_back(Sep());
    view.push_back(Sub(InterfaceText(imTreeView), TreeViewSub(f)));
    m.push_back(Sub(InterfaceText(imView), std::move(view)));
    m.push_back(Sub(InterfaceText(imTools), CatToolsSub(f, type)));
    AddJumpList(m, f);
  }
  m.push_back(Sep());
  if (C || H || E) {
    m.push_back(Needs(Item(296, A::MoveIt, day_or_normal, 4, u"F6"), f, dn::kCopyMove));
    m.push_back(Needs(Item(297, A::CopyIt, day_or_normal, 5, u"F5"), f, dn::kCopyMove));
    m.push_back(
        Item(298, A::RenameIt, (C || E) && k == TFolderKind::Normal && f.single, -1, u"F2"));
    m.push_back(
        Needs(Item(300, A::DeleteIt, k == TFolderKind::YearMonth || day_or_normal, 6, u"Del"), f,
              dn::kDelete));
    AddMoveCopyToCollection(m, f, day_or_normal);
    m.push_back(Sep());
    m.push_back(Needs(Item(301, A::Search, true, 2, u"Ctrl+F"), f, dn::kFind));
  }
  if (F) m.push_back(Item(302, A::CopyURL, false, 25, u"Ctrl+C"));
  // In the tree the command appears on the OtherTop kind only, while the Edit button offers it for
  // any folder. It is enabled only while the search results hold items.
  if ((C && k == TFolderKind::OtherTop) || E)
    m.push_back(Item(304, A::ClearFinds, f.finds_have_items));
  if (C || H || F) {
    m.push_back(Sep());
    m.push_back(Needs(Item(305, A::ShowProperties, hs, 23), f, dn::kCatProp));
  }
  return TMenu{std::move(m)};
}

// For a selection of several nodes. The facts are not tested for that, so the caller has to choose
// this builder. Commands that need one target, such as browsing, renaming and properties, are
// fixed as disabled and keep their usual places.
TMenu BuildMultiMenu(const TMenuFacts& f) {
  TEntries m{Default(Item(284, A::BrowseCurrent, false, 43, u"Enter")),
             Item(439, A::BrowseOriginal, false, -1, u"Ctrl+Enter")};
  if (f.main_program) m.push_back(Item(475, A::BrowseInBrowser, false));
  if (f.tabs) m.push_back(Item(344, A::BrowseInTab, false));
  m.push_back(Sep());
  m.push_back(Item(285, A::SaveToCurrentCat, true));
  m.push_back(Item(480, A::SaveBookmarkToCurrentCat, true));
  m.push_back(Item(287, A::PasteFromClipboard, f.paste_worker && f.clip_has_text, 26, u"Ctrl+V"));
  m.push_back(Sep());
  m.push_back(Item(290, A::AddCat, true, 3));
  m.push_back(Sep());
  m.push_back(Needs(Item(292, A::ExportIt, true, 37), f, dn::kExport));
  m.push_back(Sub(InterfaceText(imView), {Sub(InterfaceText(imSort), SortSub(f.multi_sort)), Sep(),
                                          Sub(InterfaceText(imTreeView), TreeViewSub(f))}));
  TEntries tools{Item(264, A::UpdateIt, true),
                 Sep(),
                 Needs(Item(266, A::BackupIt, true), f, dn::kBackup),
                 Needs(Item(267, A::RestoreIt, false), f, dn::kRestore),
                 Sep(),
                 Needs(Item(313, A::ExtractIt, true, 41), f, dn::kExtract),
                 Sep()};
  AddQuickToggle(tools, f, true);
  m.push_back(Sub(InterfaceText(imTools), std::move(tools)));
  AddJumpList(m, f);
  m.push_back(Sep());
  m.push_back(Needs(Item(296, A::MoveIt, true, 4, u"F6"), f, dn::kCopyMove));
  m.push_back(Needs(Item(297, A::CopyIt, true, 5, u"F5"), f, dn::kCopyMove));
  m.push_back(Item(298, A::RenameIt, false, -1, u"F2"));
  m.push_back(Needs(Item(300, A::DeleteIt, true, 6, u"Del"), f, dn::kDelete));
  AddMoveCopyToCollection(m, f, true);
  m.push_back(Sep());
  m.push_back(Needs(Item(301, A::Search, true, 2, u"Ctrl+F"), f, dn::kFind));
  m.push_back(Sep());
  m.push_back(Item(305, A::ShowProperties, false, 23));
  return TMenu{std::move(m)};
}

TMenu BuildItemViewMenu(const TMenuFacts& f) {
  // The check mark and the enabled state come from separate facts, so the entry can show as
  // checked while it can't be used.
  TEntries m{Checked(Item(269, A::CitationPanelChange, f.citation_window, 46), f.citation_panel),
             Sep()};
  AddIconsAndSort(m, f);
  m.push_back(Sub(InterfaceText(imFolderView), GallerySub(f)));
  m.push_back(Sub(InterfaceText(imTreeView), TreeViewSub(f)));
  AddJumpList(m, f);
  m.push_back(Item(303, A::JumpToCurrentItem, f.search_result && f.single));
  return TMenu{std::move(m)};
}

TMenu BuildCatViewMenu(const TMenuFacts& f) {
  const TFolderKind k = f.kind;
  // The greyed 271 stands where the item's icons would be, which keeps the order the same as in
  // BuildItemViewMenu when no single item is chosen.
  TEntries m{Checked(Item(269, A::CitationPanelChange, f.citation_window, 46), f.citation_panel),
             Sep(), Greyed(271)};
  if (k == TFolderKind::Saved || k == TFolderKind::OtherTop || k == TFolderKind::Day ||
      k == TFolderKind::Normal)
    m.push_back(Sub(InterfaceText(imSort), SortSub(f.cat_sort)));
  else
    m.push_back(Greyed(273));
  m.push_back(Sep());
  m.push_back(Sub(InterfaceText(imFolderView), GallerySub(f)));
  m.push_back(Sub(InterfaceText(imTreeView), TreeViewSub(f)));
  AddJumpList(m, f);
  m.push_back(Item(303, A::JumpToCurrentItem, false));
  return TMenu{std::move(m)};
}

namespace {

void AddToolsEnd(TEntries& m, const TMenuFacts& f) {
  if (f.script_host) {
    m.push_back(Sep());
    // Takes its entries from the builder behind the toolbar's Scripts button, so both lists have
    // the same captions and tags. Without a script host the entry is left out altogether, while an
    // empty list still shows it.
    TMenuEntry plugins = Sub(InterfaceText(imScripts), BuildScriptsMenu(f).entries, 69);
    // A Plugins entry with no script to run shows, greyed.
    if (plugins.sub.empty()) plugins.enabled = false;
    m.push_back(std::move(plugins));
  }
  m.push_back(Sep());
  m.push_back(Needs(Item(268, A::ShowOptionsDlg, true, 52), f, dn::kOptions));
}

}  // namespace

// The side bar's counterpart of ItemToolsSub, with the automatic saving switch in front and
// plugins and options at the end. The conditions for update, extract, quick folder and thumbnail
// are written out again without the menu type, so a change to one function usually has to be made
// in the other.
TMenu BuildItemToolsMenu(const TMenuFacts& f) {
  TEntries m{Checked(Item(262, A::AutoSaveChange, true, 1), f.auto_save),
             Sep(),
             Item(263, A::EditItem, f.single && !f.bookmark, 44),
             Item(264, A::UpdateIt,
                  (f.manual && !f.bookmark) || (f.search_result && f.side_bar && f.multi)),
             Sep(),
             Needs(Item(266, A::BackupIt, true), f, dn::kBackup),
             Needs(Item(267, A::RestoreIt, false), f, dn::kRestore),
             Sep(),
             Needs(Item(313, A::ExtractIt, !f.bookmark || f.multi, 41), f, dn::kExtract),
             Sep()};
  AddQuickToggle(m, f, f.manual && !f.search_result);
  m.push_back(Sep());
  m.push_back(ThumbEntry(f, !f.search_result));
  AddToolsEnd(m, f);
  return TMenu{std::move(m)};
}

TMenu BuildCatToolsMenu(const TMenuFacts& f) {
  const TFolderKind k = f.kind;
  // Used for the backup rule below: a top folder needs to be the single selection, other kinds
  // except Root do not. Here Auto with two nodes selected is disabled, while Day with two is
  // enabled.
  const bool top_listing =
      k == TFolderKind::Saved || k == TFolderKind::Auto || k == TFolderKind::OtherTop;
  TEntries m{
      Checked(Item(262, A::AutoSaveChange, true, 1), f.auto_save),
      Sep(),
      Item(263, A::EditItem, false, 44),
      Item(265, A::UpdateIt,
           (k == TFolderKind::OtherTop || k == TFolderKind::Saved || k == TFolderKind::Normal) &&
               (f.has_items || (f.side_bar && f.multi))),
      Sep(),
      Needs(Item(266, A::BackupIt, k != TFolderKind::Root && (f.single || !top_listing)), f,
            dn::kBackup),
      Needs(Item(267, A::RestoreIt,
                 (k == TFolderKind::Saved || k == TFolderKind::Normal) && f.single),
            f, dn::kRestore),
      Sep(),
      Needs(Item(313, A::ExtractIt, true, 41), f, dn::kExtract),
      Sep()};
  AddQuickToggle(m, f, SavedSingleOrNormal(f));
  AddToolsEnd(m, f);
  return TMenu{std::move(m)};
}

TMenu BuildHelpMenu(const TMenuFacts& f, BuildMenuType type) {
  // Any type other than mtTBHelp gets the short form. The toolbar's form adds the options and a
  // sub-menu for the toolbar itself, whose customize entry carries the asking toolbar's window in
  // its tag.
  const bool tb = type == mtTBHelp;
  TEntries m{Item(36, A::ShowHelp, true, 27, u"F1"), Item(427, A::CheckUpdate, true)};
  if (tb) {
    m.push_back(Sep());
    m.push_back(Needs(Item(268, A::ShowOptionsDlg, true, 52), f, dn::kOptions));
  }
  m.push_back(Sep());
  m.push_back(Item(39, A::OpenWebSite, true, 42));
  m.push_back(Item(40, A::OpenForums, true, 42));
  m.push_back(Item(49, A::OpenRequestPage, true, 42));
  if (tb) {
    m.push_back(Sep());
    m.push_back(Sub(InterfaceText(iZQBar),
                    {Checked(Item(32, A::ShowToolbarLabels, true), f.toolbar_labels),
                     Item(33, A::CustomizeToolbar, true, -1, {}, f.toolbar_window)}));
  }
  m.push_back(Sep());
  m.push_back(Item(41, A::ShowAboutDlg, true));
  return TMenu{std::move(m)};
}

TMenu BuildSaveMenu(const TMenuFacts& facts, bool into_entry) {
  return TMenu{SaveEntries(facts, into_entry)};
}

TMenu BuildScriptsMenu(const TMenuFacts& facts) {
  TEntries m;
  // The tag is the script's position in facts.scripts, not a lasting id, so it is valid only as
  // long as the list keeps its order.
  for (size_t i = 0; i < facts.scripts.size(); ++i)
    m.push_back(
        Item(MenuLiteral(facts.scripts[i]), A::RunScript, true, -1, {}, static_cast<int64_t>(i)));
  return TMenu{std::move(m)};
}

}  // namespace sorvane::client
