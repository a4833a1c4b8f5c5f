// The selection and the commands on it (TConnItemsImpl): which folders and
// items a command applies to (the context menu's folder or item first,
// else the side bar's tree), and delete, copy or move within the base,
// update or print through zqls, the sort order of folders, and copy or
// move into another base. The heavy work runs on the server, driven by the
// progress dialogs reached through their launchers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/core/conn.h"

namespace sorvane::client {

class TConnClient;

// The new sort mode of a folder sorted by mode when the folder-sort entry
// of that tag is chosen: tags 1-4 set the key (none, name, date, address)
// in the present direction, 5 flips the direction. A mode or tag out of
// range counts as its nearest valid value.
int32_t NewSortMode(int32_t mode, int32_t tag);

// The parameters of a zqls line, each one argument (quoted by the caller).
std::vector<std::u16string> PrintItemArgs(const TItemId& id);
std::vector<std::u16string> UpdateItemArgs(const TItemId& id, int32_t width, int32_t height);
std::vector<std::u16string> PrintListArgs(std::u16string_view file);
std::vector<std::u16string> UpdateListArgs(std::u16string_view file, int32_t width, int32_t height);

// The selected nodes a multiple delete, copy or move may act on: the top
// folders are never among them.
std::vector<std::pair<TCat*, TItem*>> WithoutTopCats(std::vector<std::pair<TCat*, TItem*>> nodes);

class TConnItemsImpl : public TConnItems {
 public:
  void Init(TConn& c) override { conn = &c; }
  TItem* GetSelectedItem() override;
  TCat* GetSelectedCat() override;
  void GetSelectedCatAndItem(TCat*& cat, TItem*& item) override;
  void GetFocusedCatAndItem(TCat*& cat, TItem*& item) override;
  void GetSelectedItems(int32_t& CatId, TItemId& ItemId, TCatIdsList& CatIds, TItemIdsList& ItemIds,
                        bool& IsSubCats) override;
  void GetSelectedItems(int32_t& CatId, TItemId& ItemId, TCatIdsList& CatIds,
                        TItemIdsList& ItemIds) override;
  void Delete() override;
  void CopyTo(bool IsCopy) override;
  void UpdateOrPrint(bool isprint) override;
  void ChangeSort(int32_t tag) override;
  void CopyMove2Base(std::u16string_view folder, bool IsCopy) override;

 private:
  // The side bar's tree when it is shown in tree mode; null otherwise.
  TConnClient* Tree() const;
  bool HasContext() const;
  platform::WindowHandle Owner() const;
  void AddCat(TCat* cat, TCatIdsList& CatIds, TItemIdsList& ItemIds, bool& IsSubCats) const;
  void SingleDelete();
  void MultipleDelete();
  // True when the server still has the item as the tree shows it; else
  // the folder is read again and the user told.
  bool ItemIsCurrent(TItem* item);
  bool AskDelete(std::u16string_view text, const std::vector<std::u16string>& inserted);
  void StartZqls(const std::vector<std::u16string>& args);
  void WalkForList(TCat* cat, bool SubCats, bool isprint, std::string& lines, bool& https);
  void WriteItemLine(TItem* item, bool isprint, std::string& lines, bool& https);

  TConn* conn = nullptr;
};

}  // namespace sorvane::client
