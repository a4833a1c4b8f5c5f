#include "server/base/cats_move_copy_delete.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "platform/file_faults.h"
#include "platform/safe_file.h"
#include "server/base/base_interface.h"
#include "server/base/cat_list.h"
#include "server/base/recent_cats.h"
#include "server/base/show_item.h"

namespace sorvane {

namespace {

std::string OsPath(const std::u16string& folder) {
  std::string path = WideToUtf8(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Moves a category's folder to target (which must not exist). On failure
// the source is as it was: a copy is made before anything is deleted.
bool MoveCatFolder(const std::u16string& source, const std::u16string& target) {
  const std::string from = OsPath(source), to = OsPath(target);
  if (platform::SysRename(from.c_str(), to.c_str()) == 0) {
    // Both folders' entries are on the disk before cats.dat names the new
    // place: else a power cut brings the folder back to where no record
    // points any more.
    const std::string from_parent = std::filesystem::path(from).parent_path().string();
    const std::string to_parent = std::filesystem::path(to).parent_path().string();
    if (platform::FsyncFolder(to_parent) && platform::FsyncFolder(from_parent)) return true;
    if (platform::SysRename(to.c_str(), from.c_str()) != 0) return true;
    platform::FsyncFolder(from_parent);
    platform::FsyncFolder(to_parent);
    return false;
  }
  if (!CopyFolderTree(source, target)) return false;
  // The records now point at the copy; what is left behind only costs space.
  DeleteFolderTree(source);
  return true;
}

// The title trimmed and made unique among parent's children other than cat.
std::u16string TitleAmongSiblings(const TCat& parent, const TCat& cat,
                                  const std::u16string& title) {
  std::u16string name(TrimView(title));
  int32_t id = 0;
  if (!name.empty() && (!parent.HasChildCatWithTitle(name, id) || id == cat.id())) return name;
  return parent.UnusedChildCatTitle(name);
}

// One category to copy: its source and the place in the plan of the
// source's parent (-1 for the top of the copy).
struct TCopyStep {
  TCat* source;
  int parent;
};

// The source's subtree in tree order, taken before anything is created, so
// a copy into the subtree itself does not copy its own copies.
void PlanCopy(TCat& cat, int parent, std::vector<TCopyStep>& plan) {
  plan.push_back({&cat, parent});
  int self = static_cast<int>(plan.size()) - 1;
  for (TCat* child = cat.FirstChildCat(); child; child = child->NextCat()) {
    PlanCopy(*child, self, plan);
  }
}

}  // namespace

// --- Move -----------------------------------------------------------------------------------

int32_t TCatsMCD::MoveCat(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                          const std::u16string& title) {
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return 0;
  // The top categories are fixed; the reserved ones are never written, so
  // nothing may go below them.
  if (CatId <= kLastTopCatId || !IsListedCatId(NewParentId)) return 0;
  TCat* parent = nullptr;
  if (!base.FindCat(NewParentId, parent)) return 0;
  // Below itself the category would be cut off from the tree and lost.
  if (cat->InParents(*parent)) return 0;
  if (cat->CType() == ctAutoDay) {
    int32_t copy = CopyCat(CatId, NewParentId, NewNextId, title, nullptr);
    if (copy == 0) return 0;
    // The day goes only once cats.dat holds its copy: else its pages would
    // be in neither after the next start.
    if (!base.SaveChanges()) {
      DeleteCat(copy);
      return 0;
    }
    DeleteCat(CatId);
    return copy;
  }
  if (cat->ParentCat() == parent) {
    if (cat->NextCatId() == NewNextId) return 0;
    if (NewNextId != CatId) BaseData.cats->ReinsertCatId(*cat, *parent, NewNextId);
    if (title != cat->Title()) cat->SetTitle(TitleAmongSiblings(*parent, *cat, title));
    return CatId;
  }
  return MoveToOtherParent(*cat, *parent, NewNextId, title) ? CatId : 0;
}

bool TCatsMCD::MoveToOtherParent(TCat& cat, TCat& NewParent, int32_t NewNextId,
                                 const std::u16string& title) {
  // The items are read from the old folder before it goes.
  base.LoadCatById(cat.id());
  TCat* OldParent = cat.ParentCat();
  const int32_t OldNextId = cat.NextCatId();
  const std::u16string OldTitle = cat.Title();
  const std::u16string OldFName = cat.FName();
  const std::u16string OldPath = cat.FullName();
  TCatList& cats = *BaseData.cats;
  cats.CutCat(cat);
  cat.SetTitle(NewParent.UnusedChildCatTitle(std::u16string(TrimView(title))));
  cats.InsertCatId(cat, NewParent, NewNextId);
  cat.MakeFname();
  const std::u16string NewPath = cat.FullName();
  bool moved = true;
  if (IsExistingFolder(OldPath)) {
    DeleteFolderTree(NewPath);
    moved = MoveCatFolder(OldPath, NewPath);
  }
  if (!moved) {
    // Records that point at an empty folder would lose the category's pages:
    // everything goes back to where it was.
    RemoveEmptyFolder(NewPath);
    cats.CutCat(cat);
    if (OldParent) cats.InsertCatId(cat, *OldParent, OldNextId);
    cat.SetFName(OldFName);
    cat.SetTitle(OldTitle);
    cats.MarkCatsChanged();
    return false;
  }
  cats.MarkCatsChanged();
  cat.MarkCatAndItemsChanged();
  return true;
}

int32_t TCatsMCD::MoveCatWithSameTitle(int32_t CatId, int32_t NewParentId, int32_t NewNextId) {
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return 0;
  return MoveCat(CatId, NewParentId, NewNextId, cat->MakeTitleForCopy());
}

// --- Copy -----------------------------------------------------------------------------------

int32_t TCatsMCD::CopyCat(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                          const std::u16string& title, TCatIdsList* NewCats) {
  TCat* source = nullptr;
  TCat* parent = nullptr;
  if (!base.FindCat(CatId, source) || !base.FindCat(NewParentId, parent)) return 0;
  if (!IsListedCatId(NewParentId)) return 0;
  std::vector<TCopyStep> plan;
  PlanCopy(*source, -1, plan);
  std::vector<int32_t> copies(plan.size(), 0);
  for (size_t i = 0; i < plan.size(); ++i) {
    const TCopyStep& step = plan[i];
    int32_t target_parent = step.parent < 0 ? NewParentId : copies[step.parent];
    // A sub-category whose parent could not be made is left out with its subtree.
    if (target_parent == 0) continue;
    std::u16string name = step.parent < 0 ? title : step.source->Title();
    int32_t id = 0;
    if (!base.NewNormalCat(target_parent, name, id) || id == 0) {
      if (step.parent < 0) return 0;
      continue;
    }
    TCat* target = nullptr;
    if (!base.FindCat(id, target)) continue;
    if (step.parent < 0) {
      BaseData.cats->ReinsertCatId(*target, *parent, NewNextId);
    } else if (NewCats) {
      NewCats->push_back(id);
    }
    copies[i] = id;
    if (!FillCopy(*step.source, *target)) {
      // A copy that lacks items would be taken for a whole one: none is
      // made, and the request says so.
      DeleteCat(copies[0]);
      return 0;
    }
  }
  return copies[0];
}

bool TCatsMCD::FillCopy(TCat& source, TCat& target) {
  target.SetComment(source.comment());
  target.SetThumbItemId(source.ThumbItemId());
  target.SetIcon(source.Icon());
  base.LoadCatById(source.id());
  base.LoadCatById(target.id());
  std::vector<TItem*> items;
  for (TItem* item = source.FirstChildItem(); item; item = item->NextItem()) {
    items.push_back(item);
  }
  for (TItem* item : items) {
    if (!base.CreateItemFromExisting(*item, target, item->Title())) return false;
  }
  return true;
}

int32_t TCatsMCD::CopyCatWithSameTitle(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                                       TCatIdsList* NewCats) {
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return 0;
  return CopyCat(CatId, NewParentId, NewNextId, cat->MakeTitleForCopy(), NewCats);
}

// --- Delete ---------------------------------------------------------------------------------

void TCatsMCD::DeleteCat(int32_t CatId) {
  if (CatId <= kLastTopCatId) return;
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return;
  const std::u16string folder = cat->FullName();
  // Children first: the list frees one category at a time.
  std::vector<int32_t> ids;
  std::vector<TCat*> walk{cat};
  while (!walk.empty()) {
    TCat* next = walk.back();
    walk.pop_back();
    ids.push_back(next->id());
    for (TCat* child = next->FirstChildCat(); child; child = child->NextCat()) {
      walk.push_back(child);
    }
  }
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    ShowItemsCache().DeleteCatItems(base.BaseId(), *id);
    BaseData.cats->DeleteId(*id);
  }
  BaseData.PendingFolderRemovals.push_back(folder);
  BaseData.cats->MarkCatsChanged();
}

}  // namespace sorvane
