/*
 * Carries out drags in the folder tree, both those begun in the tree and those coming from
 * outside. Tree nodes travel as chunks that hold ids, which decoding looks up again in the base;
 * TDragState then holds them, CheckDropTarget judges the target, and DropFromTree turns the drop
 * position into a copy or move. DropFromOutside handles pictures, addresses and fragments: it
 * either acts at once or fills a TWaitingDrop and names a menu. In that case the caller shows
 * DropMenu and hands the chosen tag, with the same TWaitingDrop, to RunDropChoice.
 */
#include "client/browser/side_drag.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

#include "client/core/client_model.h"
#include "client/core/host_info.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/copy_move_pick.h"
#include "common/file_functions.h"
#include "common/guid.h"
#include "common/html_parser.h"
#include "common/interface_language.h"
#include "common/item_id.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/spawn.h"

namespace sorvane::client {
namespace {

constexpr int32_t kNodeChunk = 1;
constexpr int32_t kUserDataChunk = 4;
// A chunk header is a 4-byte type and a 4-byte payload length. A record is one kind byte and two
// 4-byte ids: 1 + 4 + 4 = 9.
constexpr size_t kHeader = 8;
constexpr size_t kRecord = 9;

// Writes the low byte first whatever the machine's byte order: 9 becomes 09 00 00 00. The unsigned
// copy keeps the shifts well defined for negative values.
void PutInt(std::string& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Reads what PutInt wrote, highest byte first. The caller must have checked that four bytes are
// there.
int32_t GetInt(std::string_view data, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(data[at + i]);
  return static_cast<int32_t>(v);
}

bool IsTop(const TCat* cat) {
  return dynamic_cast<const TTopCat*>(cat) != nullptr;
}

// Automatic pages, automatic date folders and the root and automatic
// folders themselves take nothing.
bool IsChangeable(const TCat* cat, const TItem* item) {
  if (item) return !dynamic_cast<const TAutoPage*>(item);
  if (!cat) return false;
  if (dynamic_cast<const TAutoDayCat*>(cat) || dynamic_cast<const TAutoYMCat*>(cat)) return false;
  return cat->id != kRootCatId && cat->id != kAutoCatId;
}

bool IsFinds(const TCat* cat) {
  return dynamic_cast<const TFind*>(cat) != nullptr;
}

// A search result is only a link; its id and folder are taken from the item it stands for.
TItem* RealOf(TItem* item) {
  if (auto* link = dynamic_cast<TFindItem*>(item)) return link->RealItem;
  return item;
}

// False for a null folder and for AscNone and DescNone, which differ in direction only. The drop
// functions call SaveCatSort just for folders where this holds.
bool SortsByKey(const TCat* cat) {
  return cat && cat->SortBy != AscNone && cat->SortBy != DescNone;
}

}  // namespace

// Each node becomes one outer chunk with one inner chunk: 8 + 8 + 9 = 25 bytes, the outer length
// being 8 + 9 = 17. Item 7 of folder 3 is written as kind 2 with 3 and 7, folder 3 itself as kind
// 1 with 3 and 0.
std::string EncodeTreeDragData(const std::vector<std::pair<TCat*, TItem*>>& nodes) {
  std::string out;
  for (const auto& [cat, item] : nodes) {
    TItem* real = RealOf(item);
    // A drag never carries a top folder, whatever else was selected.
    if (!real && (!cat || IsTop(cat))) continue;
    PutInt(out, kNodeChunk);
    PutInt(out, static_cast<int32_t>(kHeader + kRecord));
    PutInt(out, kUserDataChunk);
    PutInt(out, static_cast<int32_t>(kRecord));
    out.push_back(static_cast<char>(real ? 2 : 1));
    PutInt(out, real ? real->id.CatId : cat->id);
    PutInt(out, real ? real->id.id : 0);
  }
  return out;
}

// Walks the outer chunks and the inner ones within each, checking each length before reading.
// Inner chunks of another type and ids the base does not know are skipped without failing. On
// false the lists may already hold the nodes read before the fault, so callers must go by the
// result.
bool DecodeTreeDragData(std::string_view data, bool with_length, TCatList& cats,
                        std::vector<TCat*>& folders, std::vector<TItem*>& items) {
  folders.clear();
  items.clear();
  if (with_length) {
    if (data.size() < 4) return false;
    const int32_t length = GetInt(data, 0);
    // The announced length never reaches past the data.
    if (length < 0 || static_cast<size_t>(length) > data.size() - 4) return false;
    // Bytes after the announced length are ignored: with a length of 25 and 30 bytes following,
    // the last 5 are cut off.
    data = data.substr(4, static_cast<size_t>(length));
  }
  size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < kHeader) return false;
    const int32_t type = GetInt(data, at);
    const int32_t size = GetInt(data, at + 4);
    at += kHeader;
    // The size is compared with the bytes left, so at never passes the end. The unsigned
    // subtractions rely on that, as they would wrap otherwise.
    if (type != kNodeChunk || size < 0 || static_cast<size_t>(size) > data.size() - at)
      return false;
    const size_t end = at + static_cast<size_t>(size);
    while (at < end) {
      if (end - at < kHeader) return false;
      const int32_t sub = GetInt(data, at);
      const int32_t length = GetInt(data, at + 4);
      at += kHeader;
      if (length < 0 || static_cast<size_t>(length) > end - at) return false;
      if (sub == kUserDataChunk && length >= 1) {
        const auto kind = static_cast<uint8_t>(data[at]);
        const bool whole = static_cast<size_t>(length) >= kRecord;
        // A folder needs only its kind and first id, 1 + 4 = 5 bytes; an item needs the whole
        // record.
        if (kind == 1 && length >= 5) {
          TCat* cat = cats.FindCat(GetInt(data, at + 1));
          if (cat && !IsTop(cat)) folders.push_back(cat);
        } else if (kind == 2 && whole) {
          TItem* item = nullptr;
          if (cats.FindItem(TItemId{GetInt(data, at + 1), GetInt(data, at + 5)}, item) && item)
            items.push_back(item);
        }
      }
      at += static_cast<size_t>(length);
    }
    if (at != end) return false;
  }
  return true;
}

// What may be dragged differs from what may receive a drop: a TAutoDayCat folder can be dragged,
// though IsChangeable refuses it as a target.
bool CanDragNode(const TCat* cat, const TItem* item) {
  if (item) return true;
  return cat && !IsTop(cat) && !dynamic_cast<const TAutoYMCat*>(cat);
}

// Draged is derived from which lists are filled, so the two agree. It never becomes dtOle here;
// DropFromOutside sets that on a state of its own.
void TDragState::Take(std::vector<TCat*> folders, std::vector<TItem*> items) {
  DragedCats = std::move(folders);
  DragedItems = std::move(items);
  if (!DragedCats.empty() && !DragedItems.empty())
    Draged = DragType::dtMix;
  else if (!DragedCats.empty())
    Draged = DragType::dtCat;
  else if (!DragedItems.empty())
    Draged = DragType::dtItem;
  else
    Draged = DragType::dtNone;
}

TCat* FolderOfNode(const TTreeNode* node) {
  if (!node) return nullptr;
  if (node->item) return node->item->ContainerCat();
  return node->cat;
}

// A drag from outside needs only a changeable target outside the search results. For a mix, the
// rules for items and those for folders both have to hold.
bool CheckDropTarget(const TDragState& drag, const TTreeNode* target) {
  if (!target || !IsChangeable(target->cat, target->item)) return false;
  const TCat* folder = FolderOfNode(target);
  switch (drag.Draged) {
    case DragType::dtNone:
      return false;
    case DragType::dtOle:
      return !IsFinds(folder);
    case DragType::dtItem:
    case DragType::dtCat:
    case DragType::dtMix:
      break;
  }
  if (drag.Draged != DragType::dtCat && target->item) {
    // The target is compared as it stands and as the item behind a search result, so an item is
    // not dropped on its own link either.
    for (const TItem* item : drag.DragedItems)
      if (item == target->item || item == RealOf(target->item)) return false;
  }
  if (drag.Draged != DragType::dtItem) {
    // A folder never goes into itself or below itself, nor among the
    // search results.
    if (!folder || IsFinds(folder)) return false;
    for (const TCat* cat : drag.DragedCats)
      if (cat->InParents(folder)) return false;
  }
  // Items are only linked into the search results, which this tree doesn't
  // rearrange.
  if (drag.Draged == DragType::dtItem && IsFinds(folder)) return false;
  return true;
}

namespace {

struct TDropPlace {
  TCat* cat = nullptr;        // target folder
  TItem* NextItem = nullptr;  // items go before it; null: at the end
};

// Finds the item that the dropped ones precede in stored order, so that they show up above the
// target. A descending folder shows that order reversed: with A, B, C stored and C, B, A shown, a
// drop on B takes C, the node above it, as NextItem. The new item is stored between B and C and
// appears just above B. With no item above, NextItem stays null and the new item, stored last,
// shows first.
TDropPlace PrepareDrop(TTreeNode* target) {
  TDropPlace place;
  if (target->cat) {
    place.cat = target->cat;
    return place;
  }
  place.cat = target->item->ContainerCat();
  if (IsAscendingSort(place.cat->SortBy)) {
    place.NextItem = target->item;
  } else if (TTreeNode* before = target->PrevSibling(); before && before->item) {
    place.NextItem = before->item;
  }
  return place;
}

// True means that an operation was launched; its outcome is not looked at here.
bool DropItems(TConn& conn, const std::vector<TItem*>& dragged, const TDropPlace& place,
               bool copy) {
  if (dragged.empty()) return false;
  const int32_t target = place.cat->id;
  const TItemId next = place.NextItem ? place.NextItem->id : TItemId{};
  if (dragged.size() == 1) {
    TItem* item = RealOf(dragged.front());
    // An item dropped right before itself stays where it is.
    if (item->cat == place.cat && next == item->id) return false;
    // Called before the launch, and only when the item stays within a folder sorted by a key. An
    // item coming from another folder leaves the sorting alone.
    if (item->cat == place.cat && SortsByKey(place.cat)) conn.ZQSrv->SaveCatSort(target);
    // The operation number is even for a copy and odd for a move: 0 and 1 for one item, 2 and 3
    // for one folder, 4 and 5 for lists.
    LaunchCopyMove(conn, nullptr, nullptr, copy ? 0 : 1, u"", item->title, target, 0, next,
                   item->id, item->id.CatId);
    return true;
  }
  TItemIdsList items;
  for (TItem* item : dragged) items.push_back(RealOf(item)->id);
  // A target that is not ascending shows its items back to front. Dragged as C, B, A they are sent
  // as A, B, C, and so appear in the dragged order again.
  if (!IsAscendingSort(place.cat->SortBy)) std::reverse(items.begin(), items.end());
  // The first item stands for the whole list here; the folders of the others are not compared.
  if (RealOf(dragged.front())->cat == place.cat && SortsByKey(place.cat))
    conn.ZQSrv->SaveCatSort(target);
  TCatIdsList none;
  LaunchCopyMove(conn, &none, &items, copy ? 4 : 5, u"", u"", target, 0, next, {}, 0);
  return true;
}

// Folders go into place.cat when dropped on a folder node, or anywhere at an item node; otherwise
// they become siblings of the node. A node without a parent folder can take no siblings, so
// nothing starts.
bool DropCats(TConn& conn, const std::vector<TCat*>& dragged, TTreeNode* node,
              const TDropPlace& place, DropMode mode, bool copy) {
  if (dragged.empty()) return false;
  const bool on = mode == DropMode::dmOnNode || node->item;
  TCat* parent = on ? place.cat : place.cat->ParentCat;
  if (!parent) return false;
  // Asked again, since the receiving folder may now be the parent of the one CheckDropTarget
  // looked at.
  for (const TCat* cat : dragged)
    if (cat->InParents(parent)) return false;
  const bool ascending = IsAscendingSort(parent->SortBy);
  if (dragged.front()->ParentCat == parent && SortsByKey(parent))
    conn.ZQSrv->SaveCatSort(parent->id);
  // Zero names no following folder; it stays so when the drop goes into a folder rather than
  // beside one.
  int32_t next = 0;
  if (!on) {
    // The position on screen is turned into stored order. With 1, 2, 3 stored, a drop above 2 in
    // an ascending parent gives next = 2. A descending parent shows 3, 2, 1, so above 2 means
    // between 2 and 3, and next is the folder after 2. A mode other than dmAbove counts as below.
    const bool before = (mode == DropMode::dmAbove) == ascending;
    next = before ? place.cat->id : place.cat->NextId();
  }
  if (dragged.size() == 1) {
    TCat* cat = dragged.front();
    LaunchCopyMove(conn, nullptr, nullptr, copy ? 2 : 3, u"", cat->title, parent->id, next, {}, {},
                   cat->id);
    return true;
  }
  TCatIdsList cats;
  for (TCat* cat : dragged) cats.push_back(cat->id);
  if (!ascending) std::reverse(cats.begin(), cats.end());
  TItemIdsList none;
  LaunchCopyMove(conn, &cats, &none, copy ? 4 : 5, u"", u"", parent->id, next, {}, {}, 0);
  return true;
}

}  // namespace

// Checks the target itself, so callers need not have done so. A mix becomes two separate
// operations, folders first, and the result is true if either started.
bool DropFromTree(TConn& conn, const TDragState& drag, TTreeNode* target, DropMode mode,
                  bool copy) {
  if (!target || !CheckDropTarget(drag, target)) return false;
  const TDropPlace place = PrepareDrop(target);
  if (!place.cat) return false;
  bool started = false;
  if (drag.Draged == DragType::dtCat || drag.Draged == DragType::dtMix)
    started = DropCats(conn, drag.DragedCats, target, place, mode, copy);
  // DropItems stands to the left of || so that it runs even when the folders have already started.
  if (drag.Draged == DragType::dtItem || drag.Draged == DragType::dtMix)
    started = DropItems(conn, drag.DragedItems, place, copy) || started;
  return started;
}

// Folder 12 and a rectangle of 1024 by 768 give -d, 12, the address, 1024, 768, 1. The arguments
// stay separate strings; StartZqls joins them into a command line.
std::vector<std::u16string> LoadDroppedArgs(int32_t CatId, std::u16string_view url, int32_t width,
                                            int32_t height) {
  return {u"-d",
          Utf8ToWide(std::to_string(CatId)),
          std::u16string(url),
          Utf8ToWide(std::to_string(width)),
          Utf8ToWide(std::to_string(height)),
          u"1"};
}

namespace {

// The value of the fragment's "SourceURL:" header, matched without regard
// to case.
std::u16string SourceUrlOf(std::string_view html) {
  // Only the first 4096 bytes are searched. Lowering ASCII letters moves nothing, so a position in
  // the copy also holds in html; the 10 added below is the length of "sourceurl:".
  const std::string lower = AsciiLower(html.substr(0, std::min<size_t>(html.size(), 4096)));
  const size_t at = lower.find("sourceurl:");
  if (at == std::string::npos) return {};
  size_t end = html.find_first_of("\r\n", at);
  if (end == std::string::npos) end = html.size();
  return Utf8ToWide(TrimQuotes(std::string(html.substr(at + 10, end - at - 10))));
}

std::u16string Canonical(std::u16string url) {
  CanonicalizeUrl(url, kCanonBrowserMode);
  return url;
}

}  // namespace

namespace {

// The attribute of a scanned tag by its name, matched without regard to case.
std::string AttributeOf(const std::vector<std::string>& names,
                        const std::vector<std::string>& values, std::string_view name) {
  // The caller passes name in lower case, as only the scanned names are lowered. The first match
  // wins, and a missing attribute looks the same as an empty one.
  for (size_t k = 0; k < names.size(); ++k)
    if (AsciiLower(names[k]) == name) return values[k];
  return {};
}

}  // namespace

// Both results stay empty when there is no tag or it cannot be parsed. The title comes from alt,
// then from the title attribute, then from the file name in the address.
void DroppedPictureOf(const std::string& html, std::u16string& src, std::u16string& title) {
  src.clear();
  title.clear();
  // The picture's own tag; the fragment may wrap it in more markup.
  const std::string lower = AsciiLower(html);
  size_t at = lower.find("<img");
  if (at == std::string::npos) at = html.find('<');
  if (at == std::string::npos) return;
  std::string name;
  std::vector<std::string> names, values;
  int64_t end = 0;
  if (ParseTagAttributes(std::string_view(html).substr(at), name, names, end, values) != 0) return;
  std::string alt = AttributeOf(names, values, "alt");
  if (alt.empty()) alt = AttributeOf(names, values, "title");
  title = Utf8ToWide(alt);
  std::string address = AttributeOf(names, values, "src");
  // A relative address (no scheme, so no host of its own) is the page's.
  const std::string source = WideToUtf8(SourceUrlOf(html));
  if (!address.empty() && GetUrlScheme(address).empty() && !source.empty())
    address = AbsoluteUrl(source, address);
  src = Utf8ToWide(address);
  if (title.empty()) {
    title = ExtractUrlFileName(src);
    // Cut at the first dot, not the last: photo.large.jpg gives photo. A name without a dot stays
    // whole.
    title = title.substr(0, title.find(u'.'));
  }
}

// Gives a title only if the trimmed fragment is a single img tag with a non-empty alt or title.
// DropFromOutside takes an empty result as "not a lone picture" and goes on to look for links.
std::u16string LoneImageTitle(std::string_view fragment) {
  const size_t from = fragment.find_first_not_of(" \t\r\n");
  const size_t last = fragment.find_last_not_of(" \t\r\n");
  if (from == std::string_view::npos) return {};
  const std::string_view tag = fragment.substr(from, last - from + 1);
  std::string name;
  std::vector<std::string> names, values;
  int64_t end = 0;
  // The scan has to stop just past the tag: for 20 characters, end must be 21. Any other value
  // means that the fragment is more than this one tag.
  if (ParseTagAttributes(tag, name, names, end, values) != 0 || AsciiLower(name) != "img" ||
      end != static_cast<int64_t>(tag.size()) + 1)
    return {};
  std::string alt = AttributeOf(names, values, "alt");
  if (alt.empty()) alt = AttributeOf(names, values, "title");
  return Utf8ToWide(alt);
}

// Relative addresses are resolved against base and made canonical before the duplicate check, so
// two spellings of one address count once. A fragment that cannot be parsed gives an empty list.
std::vector<std::u16string> DroppedLinks(const std::string& fragment, std::u16string_view base) {
  std::vector<std::u16string> links;
  const std::string from = WideToUtf8(base);
  std::unique_ptr<THTMLItems> document = ParseHTML(fragment, from, true);
  if (!document) return links;
  document->WalkOverLinks(
      [&](THTMLItems&, std::string_view, TLinkType type, std::string& value) {
        if (type != TLinkType::ltOuter) return;
        // Line breaks and tabs inside an attribute are no part of an
        // address (and would start a line of their own in the loader's list).
        std::string bare;
        for (char c : value)
          if (c != '\r' && c != '\n' && c != '\t') bare.push_back(c);
        // An address beginning with # only points within its own page, so there is nothing to
        // load.
        if (bare.empty() || bare.front() == '#') return;
        std::u16string link = Canonical(Utf8ToWide(AbsoluteUrl(from, bare)));
        if (link.empty() || std::find(links.begin(), links.end(), link) != links.end()) return;
        links.push_back(std::move(link));
      },
      true, false, false);
  return links;
}

// Here the list file takes the place of both folder and address, since each of its lines names its
// folder.
std::vector<std::u16string> LoadLinksArgs(std::u16string_view list, int32_t width, int32_t height) {
  return {u"-dm", std::u16string(list), IntToStr(width), IntToStr(height), u"1"};
}

namespace {

// The result of the launch is not looked at, so callers report success once zqls has been asked
// for.
void StartZqls(TConn& conn, const std::vector<std::u16string>& args) {
  conn.ZQSrv->ShellExecute(u"open", Utf8ToWide(Host().LibraryFolder + "zqls"),
                           platform::JoinCommandLineArguments(args), u"", 1);
}

bool SaveDroppedAsNew(TConn& conn, TWaitingDrop& waiting) {
  if (waiting.IsFile)
    return conn.SaveFace &&
           conn.SaveFace->SaveImg2(waiting.CatId, waiting.src, waiting.title, waiting.file);
  // The data is moved out, even if saving then fails: a second choice on the same drop finds it
  // empty and returns false.
  const std::string data = std::exchange(waiting.data, {});
  if (data.empty() || !conn.SaveFace) return false;
  return conn.SaveFace->SaveHTML(waiting.CatId, waiting.src, waiting.title, data);
}

// Needs an item with content to append to. DropMenu and the Alt branches of DropFromOutside test
// the same flag before offering or taking this way.
bool AppendDropped(TConn& conn, TWaitingDrop& waiting) {
  if (waiting.IsFile)
    return conn.SaveFace && waiting.HasContent &&
           conn.SaveFace->AppendFile(waiting.ItemId, waiting.src, waiting.title, waiting.file);
  const std::string data = std::exchange(waiting.data, {});
  if (data.empty() || !conn.SaveFace || !waiting.HasContent) return false;
  return conn.SaveFace->AppendHTML(waiting.ItemId, waiting.src, waiting.title, data);
}

// The links go to the batch loader in a list of "<folder> <address>" lines.
bool SaveDroppedLinks(TConn& conn, TWaitingDrop& waiting) {
  const std::vector<std::u16string> links = std::exchange(waiting.links, {});
  if (links.empty()) return false;
  const std::u16string list = MakeTempFileName();
  if (list.empty()) return false;
  {
    std::ofstream out(WideToUtf8(list), std::ios::binary | std::ios::trunc);
    // For folder 12 each line starts with "12 ". The links hold no line breaks, as DroppedLinks
    // removed them, so one line stays one address.
    for (const std::u16string& link : links)
      out << waiting.CatId << ' ' << WideToUtf8(link) << "\r\n";
    out.close();
    // Closing flushes the buffer, so a write that fails late, as on a full disk, shows only now.
    // zqls is not started with a partial list.
    if (!out) {
      ForceDeleteFile(list);
      return false;
    }
  }
  int32_t width = 0, height = 0;
  conn.ConnClients->GetIERect(width, height);
  // On success the list file is left on disk, as zqls gets only its path.
  StartZqls(conn, LoadLinksArgs(list, width, height));
  return true;
}

}  // namespace

// The kind is the MenuKind set by DropFromOutside: 1 for a picture file on an item, 2 for a
// fragment on an item, 3 for a fragment with links on a folder. Each entry carries its choice in
// arg.tag for RunDropChoice.
TMenu DropMenu(int32_t kind, const TWaitingDrop& waiting) {
  TMenu menu;
  auto entry = [](int32_t text, std::u16string_view hint, int64_t choice) {
    TMenuEntry e;
    e.caption = InterfaceString(text);
    e.shortcut = hint;
    e.arg.tag = choice;
    return e;
  };
  menu.entries.push_back(entry(323, u"<Ctrl>", kDropSaveAsNew));
  if (waiting.HasContent && (kind == 1 || kind == 2))
    menu.entries.push_back(entry(324, u"<Alt>", kDropAppend));
  if (kind == 2 || kind == 3) {
    TMenuEntry links = entry(325, u"", kDropSaveLinks);
    // Kind 3 is set only when links were found, so the greyed entry can appear for kind 2 alone.
    if (waiting.links.empty() && kind != 3) {
      // Shown, so that the user learns the selection holds no link.
      links.enabled = false;
      links.greyed = true;
      links.arg.tag = 0;
    }
    menu.entries.push_back(links);
  }
  TMenuEntry line;
  line.caption = u"-";
  line.separator = true;
  menu.entries.push_back(line);
  menu.entries.push_back(entry(320, u"", 0));
  return menu;
}

// Expects the TWaitingDrop that DropFromOutside filled for this drop, since the choice itself
// carries neither folder nor data.
bool RunDropChoice(TConn& conn, int64_t choice, TWaitingDrop& waiting) {
  switch (choice) {
    case kDropSaveAsNew:
      return SaveDroppedAsNew(conn, waiting);
    case kDropAppend:
      return AppendDropped(conn, waiting);
    case kDropSaveLinks:
      return SaveDroppedLinks(conn, waiting);
    default:
      return false;
  }
}

// The first case that fits wins: a picture file with its HTML, then an address, then HTML or plain
// text. The outcome either has done set by the action or names a MenuKind; a refused drop leaves
// it as constructed. The address case does not touch waiting.
TOutsideOutcome DropFromOutside(TConn& conn, const TOutsideDrop& drop, TTreeNode* target, bool ctrl,
                                bool alt, TWaitingDrop& waiting) {
  TOutsideOutcome outcome;
  TDragState outside;
  outside.Draged = DragType::dtOle;
  if (!target || !CheckDropTarget(outside, target)) return outcome;
  TCat* folder = FolderOfNode(target);
  if (!folder) return outcome;
  // A file that came with its HTML tag is a picture from a page; a lone
  // file goes by its address, as any address does.
  if (!drop.file.empty() && !drop.html.empty()) {
    if (!conn.SaveFace) return outcome;
    waiting = TWaitingDrop{};
    waiting.IsFile = true;
    waiting.file = drop.file;
    waiting.CatId = folder->id;
    DroppedPictureOf(drop.html, waiting.src, waiting.title);
    if (waiting.src.empty()) waiting.src = drop.url;
    if (target->item) {
      waiting.ItemId = target->item->id;
      waiting.HasContent = target->item->HasContent();
    }
    // A folder has nothing to append to, so the picture is saved without asking. On an item Ctrl
    // alone saves as new and Alt alone appends; both keys, neither, or Alt on an item without
    // content lead to the menu.
    if (!target->item || (ctrl && !alt)) {
      outcome.done = SaveDroppedAsNew(conn, waiting);
      return outcome;
    }
    if (alt && !ctrl && waiting.HasContent) {
      outcome.done = AppendDropped(conn, waiting);
      return outcome;
    }
    outcome.MenuKind = 1;
    return outcome;
  }
  if (!drop.url.empty()) {
    if (drop.url.rfind(u"ftp:", 0) == 0) return outcome;
    const std::u16string url = Canonical(drop.url);
    // If the dropped address is the page now shown, that page is saved through SaveItem instead of
    // starting zqls. Both addresses are made canonical first, so spelling does not matter; without
    // a browser shown is empty and the address is loaded.
    const std::u16string shown =
        conn.ConnIE && conn.ConnIE->ie() ? Canonical(conn.ConnIE->ie()->DocumentURL()) : u"";
    if (!shown.empty() && shown == url) {
      outcome.done = conn.SaveFace && conn.SaveFace->SaveItem(folder->id);
      return outcome;
    }
    int32_t width = 0, height = 0;
    conn.ConnClients->GetIERect(width, height);
    StartZqls(conn, LoadDroppedArgs(folder->id, url, width, height));
    outcome.done = true;
    return outcome;
  }
  std::string fragment = !drop.html.empty() ? drop.html : drop.text;
  if (fragment.empty() || !conn.SaveFace) return outcome;
  // Read before the next step cuts away everything up to the first '<', which includes the header
  // lines. Text without any '<' stays whole.
  std::u16string source = SourceUrlOf(fragment);
  if (const size_t lt = fragment.find('<'); lt != std::string::npos) fragment.erase(0, lt);
  // The links are those of the page the selection came from.
  std::u16string base = source;
  // From here base and source differ: base may fall back to the page now shown, to resolve
  // relative links, but source does not, so a note is not stored under that page's address.
  if (base.empty() && conn.ConnIE && conn.ConnIE->ie()) base = conn.ConnIE->ie()->DocumentURL();
  // Text, and HTML that names no page it came from: a note's address of
  // its own, as a paste gives it (the server stores no page without one).
  if (source.empty()) source = u"http://" + NewGuidId() + u".note.qdzq/";
  waiting = TWaitingDrop{};
  waiting.CatId = folder->id;
  waiting.src = source;
  waiting.data = fragment;
  waiting.title = LoneImageTitle(fragment);
  if (target->item) {
    waiting.ItemId = target->item->id;
    waiting.HasContent = target->item->HasContent();
  }
  // A lone picture is no list of links.
  if (waiting.title.empty()) waiting.links = DroppedLinks(fragment, base);
  // Without links a folder leaves only one thing to do, so the fragment is saved at once whichever
  // keys are held.
  if (!target->item && waiting.links.empty()) {
    outcome.done = SaveDroppedAsNew(conn, waiting);
    return outcome;
  }
  if (ctrl && !alt) {
    outcome.done = SaveDroppedAsNew(conn, waiting);
    return outcome;
  }
  if (alt && !ctrl && waiting.HasContent) {
    outcome.done = AppendDropped(conn, waiting);
    return outcome;
  }
  // Reached when the keys settled nothing. Alt on an item without content also ends here, and its
  // menu then lacks the append entry.
  outcome.MenuKind = target->item ? 2 : 3;
  return outcome;
}

}  // namespace sorvane::client
