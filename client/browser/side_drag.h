// Drag and drop in the side bar's tree, free of any window: the node
// records the tree writes into its drag data and reads back (bounded by
// the data's own size), which nodes may be dragged and where they may be
// dropped, and what a drop starts: the copy or move of the dragged items
// and folders, or for what comes from outside (an address, a selection of
// a page, a picture) its save, or the drop menu that asks how.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/conn.h"
#include "client/core/menu_model.h"
#include "client/dialogs/node_tree.h"

namespace sorvane::client {

class TCatList;

// The private MIME type of the tree's nodes.
inline constexpr char kTreeDataMime[] = "application/x-sorvane-tree-data";

enum class DragType { dtNone, dtItem, dtCat, dtMix, dtOle };
enum class DropMode { dmNowhere, dmAbove, dmOnNode, dmBelow };

// The node records of the folders and items, each a node chunk (type 1)
// holding one user-data sub-chunk (type 4): kind (1 folder, 2 item),
// folder id, item id, little-endian. Top folders are never written.
std::string EncodeTreeDragData(const std::vector<std::pair<TCat*, TItem*>>& nodes);

// The folders and items of tree data found in cats; false when the data is
// not readable (a wrong chunk type, a size beyond the data, a node whose
// parts don't end with it). with_length: the stream starts with its own
// 4-byte length, as from global memory; it is bounded by the data too.
bool DecodeTreeDragData(std::string_view data, bool with_length, TCatList& cats,
                        std::vector<TCat*>& folders, std::vector<TItem*>& items);

// May a drag start from that folder or item.
bool CanDragNode(const TCat* cat, const TItem* item);

// What is being dragged.
struct TDragState {
  DragType Draged = DragType::dtNone;
  std::vector<TCat*> DragedCats;
  std::vector<TItem*> DragedItems;
  void Clear() {
    Draged = DragType::dtNone;
    DragedCats.clear();
    DragedItems.clear();
  }
  // From the folders and items read.
  void Take(std::vector<TCat*> folders, std::vector<TItem*> items);
};

// The folder a node stands for (an item's container).
TCat* FolderOfNode(const TTreeNode* node);

// Whether the drag may be dropped on that node.
bool CheckDropTarget(const TDragState& drag, const TTreeNode* target);

// Carries out a drop of tree nodes: the copy/move dialog (through its
// launcher) with the place the drop asks for; savecatsort first when the
// drop reorders a sorted folder. False when nothing was started.
bool DropFromTree(TConn& conn, const TDragState& drag, TTreeNode* target, DropMode mode, bool copy);

// What came from outside.
struct TOutsideDrop {
  std::u16string url;     // an address (text/uri-list)
  std::u16string file;    // the first local file of the address list, a path
  bool WithText = false;  // text came with the address
  std::string html;       // an HTML fragment (text/html)
  std::string text;       // plain text
};

// A selection or a picture file dropped from outside while the drop menu
// asks what to do with it; overwritten by the next drop.
struct TWaitingDrop {
  bool IsFile = false;                // a picture file (else a selection)
  std::u16string file;                // the picture file's path
  int32_t CatId = 0;                  // the target folder (an item's container)
  TItemId ItemId;                     // the target item; none for a folder
  bool HasContent = false;            // the target item has content to append to
  std::u16string src, title;          // the selection's page and title
  std::string data;                   // the fragment
  std::vector<std::u16string> links;  // its links, absolute, each once
};

// What a drop from outside needs next: nothing (done or refused), or the
// drop menu of that kind (1 a picture file on an item, 2 a selection on an
// item, 3 one with links on a folder).
struct TOutsideOutcome {
  bool done = false;
  int32_t MenuKind = 0;
};

// Takes what came from outside into the target node's folder: the page on
// screen when its address was dropped, another address or a lone file
// through the batch loader; a picture file that came with its HTML tag, or
// a selection without links, on a folder, or with Ctrl held, as a new item,
// with Alt held on an item with content appended to it, else remembered in
// waiting for the drop menu.
TOutsideOutcome DropFromOutside(TConn& conn, const TOutsideDrop& drop, TTreeNode* target, bool ctrl,
                                bool alt, TWaitingDrop& waiting);

// The address and title of a picture file from the HTML tag that came with
// it: alt, else title, else the address's file name up to its first ".";
// an address without a host is resolved against the fragment's SourceURL.
void DroppedPictureOf(const std::string& html, std::u16string& src, std::u16string& title);

// The alt (else title) of a fragment that is one IMG tag; empty otherwise.
std::u16string LoneImageTitle(std::string_view fragment);

// The absolute addresses of the fragment's links, resolved against base,
// in their order, each once.
std::vector<std::u16string> DroppedLinks(const std::string& fragment, std::u16string_view base);

// The drop menu's commands, each entry's argument.
enum TDropChoice : int64_t { kDropSaveAsNew = 1, kDropAppend = 2, kDropSaveLinks = 3 };

// The drop menu of that kind over what waits.
TMenu DropMenu(int32_t kind, const TWaitingDrop& waiting);

// Carries out the drop menu's choice on what waits (the fragment and links
// are used up). False when nothing was started.
bool RunDropChoice(TConn& conn, int64_t choice, TWaitingDrop& waiting);

// The zqls parameters of a list of links to load, each one argument.
std::vector<std::u16string> LoadLinksArgs(std::u16string_view list, int32_t width, int32_t height);

// The zqls parameters of a dropped address, each one argument.
std::vector<std::u16string> LoadDroppedArgs(int32_t CatId, std::u16string_view url, int32_t width,
                                            int32_t height);

}  // namespace sorvane::client
