// The menu service of one connection (TConnMenuImpl): gathers what the
// menus depend on from the connection's parts (TMenuFacts), has the
// builders of item_menus make the menu, and hands it to the window layer's
// presenter, which shows it and reports the chosen entry once the menu has
// closed; the entry's command then runs through the connection's actions.
#pragma once

#include <functional>
#include <memory>

#include "client/core/conn.h"
#include "client/core/item_menus.h"

namespace sorvane::client {

// Shows a menu at a screen point; calls chosen with a copy of the chosen
// entry after the menu has closed (never while it is open); returns how to
// close it early. Installed by the window layer; without one no menu shows.
using TMenuChosen = std::function<void(const TMenuEntry& entry)>;
using TMenuPresenter = std::function<std::function<void()>(const TMenu& menu, int32_t x, int32_t y,
                                                           TMenuChosen chosen)>;
void SetMenuPresenter(TMenuPresenter presenter);
bool HasMenuPresenter();
const TMenuPresenter& MenuPresenter();

class TConnMenuImpl : public TConnMenu {
 public:
  ~TConnMenuImpl() override;
  void set_cmItem(TItem* item) override { FCmItem = item; }
  void set_cmCat(TCat* cat) override { FCmCat = cat; }
  void Init(TConn& conn) override;
  void FreeMenu() override;
  void ClearIEContMenuVars() override { FCmItem = nullptr, FCmCat = nullptr; }
  void ShowContextPopup(int32_t MenuType, int32_t x, int32_t y, bool ToolbarLabels,
                        int64_t ToolbarWindow) override;
  void IEContextPopup(int32_t x, int32_t y, int32_t ct, const TItemId& ItemId,
                      int32_t CatId) override;
  bool ShowSaveMenu(int32_t x, int32_t y) override;
  void ShowScriptsMenu(int32_t x, int32_t y) override;

  // What the menus of this item or folder (either may be null) depend on now.
  TMenuFacts Facts(const TCat* cat, const TItem* item);
  // The menu a tree selection gets: the selection menu for folders and
  // items together, else the menu of the first selected node.
  TMenu TreeMenu();

 private:
  void Show(const TMenu& menu, int32_t x, int32_t y);

  TConn* conn = nullptr;
  std::function<void()> close_;
  // Lets a late report of a chosen entry know the service is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The kind of a folder as the menus tell them apart.
TFolderKind FolderKind(const TCat& cat);
// The sort the selection menu shows for its first selected folder: its
// parent's, but a top folder's own (the root above it is no folder to sort).
int32_t SelectionSortBy(const TCat& cat);

}  // namespace sorvane::client
