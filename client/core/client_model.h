// The connection's mirror of the open base: the tree of categories and, for
// each category whose items were asked for, its items. Built from the
// server's category and item JSON and changed only on the server's word
// (a change notification or a successful request of this connection).
// Lookups go by id in sorted maps; the display order is kept in the
// neighbour links, so moving a node costs no re-sorting.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_helpers.h"
#include "common/item_id.h"
#include "common/json_data.h"

namespace sorvane::client {

class TSrvConn;
class TCat;
class TCatList;

// Fixed top categories.
constexpr int32_t kRootCatId = 1;
constexpr int32_t kDataCatId = 2;
constexpr int32_t kAutoCatId = 3;
constexpr int32_t kFindCatId = 5;

enum SortType : int32_t {
  AscNone = 0,
  AscName = 1,
  AscDate = 2,
  AscURL = 3,
  DescNone = 4,
  DescName = 5,
  DescDate = 6,
  DescURL = 7,
};
enum TCatType : int32_t { ctTopCat = 0, ctNormal = 1, ctAutoYM = 2, ctAutoDay = 3 };
enum TItemType : int32_t { itPage = 0, itBookmark = 1 };
enum class CatFilled { cfPart, cfFill };

// The icons that the trees and menus of a base draw, by index: the built-in
// strips (the interface strip, then the tree strip: 78 images), the first
// and the second mark set (PNG strips of 16 x 16 icons from the server's
// "getmarkicons"), then the site and item icons added while the base is
// open, in the order of first use; the same bytes give the same index.
// Pictures are drawn by the windows (client/dialogs/icon_images); here an
// index stands for its place in those strips or for its bytes.
class TIconsHolder {
 public:
  explicit TIconsHolder(TSrvConn* ZQSrv) : ZQSrv_(ZQSrv) {}

  static constexpr int32_t kBuiltInCount = 78;
  static constexpr int32_t kMarkCount = 18;

  // Fetches the marks and their labels from the server (the fixed part).
  void LoadSorvaneIcons();
  // The same after a change of the marks; the added icons follow the new
  // fixed part in their order (same indexes while its length stays).
  void ReloadIcons();
  // The index of the icon; empty or unreadable bytes give the default.
  int32_t Add(const std::string& icon, int32_t def);
  // Forgets the marks, labels and added icons.
  void DeleteAllIcons();

  // The label of mark ind (0 to 17): the user's, else strings 70 to 87.
  std::u16string GetLabel(int32_t ind) const;
  // The user's labels that are not empty, "mark1" to "mark18".
  std::unique_ptr<TJSONData> GetLabels() const;

  const std::string& MarksSet1Def() const { return FMarksSet1Def; }
  const std::string& MarksSet1() const { return FMarksSet1; }
  const std::string& MarksSet2() const { return FMarksSet2; }
  // Icons in a mark strip: its PNG width over 16.
  static int32_t StripIconCount(const std::string& png);
  int32_t MarksSet1Start() const { return kBuiltInCount; }
  int32_t MarksSet2Start() const { return kBuiltInCount + StripIconCount(FMarksSet1); }
  int32_t FixedCount() const { return MarksSet2Start() + StripIconCount(FMarksSet2); }
  int32_t count() const { return FixedCount() + static_cast<int32_t>(added_.size()); }
  // The bytes behind an index given by Add; empty for any other index.
  std::string IconBytes(int32_t index) const;
  // Counts the changes of the fixed part, for the windows' image lists.
  uint64_t generation() const { return generation_; }

 private:
  TSrvConn* ZQSrv_;
  std::string FMarksSet1Def, FMarksSet1, FMarksSet2;
  std::unique_ptr<TJSONData> labels_ = std::make_unique<TJSONData>();
  std::vector<std::string> added_;
  std::map<std::string, int32_t> LoadedIcons;
  uint64_t generation_ = 0;
};

// An item as the server describes it (getitems, getitem): what the mirror
// keeps of it.
struct TItemFields {
  TItemId id;
  std::u16string title;
  TDateTime date = 0;
  std::u16string URL;
  int32_t ImgHeight = 0;
  int32_t ImgWidth = 0;
  int32_t IconMark = 0;
  std::string icon;  // the icon's bytes
  int32_t ItemType = itPage;

  // The members of an item's JSON: "itemId", "title", "date", "url",
  // "imgH", "imgW", "iconMark", "icon", "itemType".
  static TItemFields FromJSON(const TJSONData& jsData);
};

// One item of a category.
class TItem {
 public:
  TItem(TCat* cat, TCat* pcat, const TItemId& id);
  virtual ~TItem() = default;
  TItem(const TItem&) = delete;
  TItem& operator=(const TItem&) = delete;

  virtual TCat* ContainerCat() const { return cat; }
  virtual void SetContainerCat(TCat*) {}
  virtual std::u16string ZQURL() const = 0;
  virtual bool HasContent() const = 0;

  // {"itemId", "title", "date", "url", "imgH", "imgW", "iconMark", "nextId",
  // "prevId"}.
  std::unique_ptr<TJSONData> ToJSON() const;
  // The URL (ttURL) or the title, cut at 140 characters, with the date.
  std::u16string NodeTitle(int32_t tttype, bool ShowDate) const;

  TItemId id;
  std::u16string title;
  std::u16string URL;
  TDateTime date = 0;
  int32_t ImgHeight = 0;
  int32_t ImgWidth = 0;
  int32_t IconMark = 0;
  TCat* cat = nullptr;
  void* node = nullptr;
  TItem* NextItem = nullptr;
  TItem* PrevItem = nullptr;
  int32_t IcoIndex = 0;
  int32_t ImageIndex = 0;
  int32_t SelectedIndex = 0;

 protected:
  std::u16string ShowUrl(std::u16string_view kind, int32_t container) const;
};

class TPage : public TItem {
 public:
  using TItem::TItem;
  std::u16string ZQURL() const override { return ShowUrl(u"page", 0); }
  bool HasContent() const override { return true; }
};

// A page in a day category of the auto-saved tree.
class TAutoPage : public TPage {
 public:
  using TPage::TPage;
};

class TBookmark : public TItem {
 public:
  using TItem::TItem;
  std::u16string ZQURL() const override { return ShowUrl(u"bookmark", 0); }
  bool HasContent() const override { return false; }
};

// A search result: a link to an item of another category.
class TFindItem : public TItem {
 public:
  TFindItem(TCat* container, TItem* real);
  TCat* ContainerCat() const override { return FContainerCat; }
  void SetContainerCat(TCat* c) override { FContainerCat = c; }
  std::u16string ZQURL() const override;
  bool HasContent() const override { return RealItem->HasContent(); }

  TCat* FContainerCat;
  TItem* RealItem;
};

// The items of one category: sorted by id for lookup, displayed in the
// chain of the category.
class TItemList {
 public:
  explicit TItemList(TCat* c) : cat(c) {}
  ~TItemList();
  TItemList(const TItemList&) = delete;
  TItemList& operator=(const TItemList&) = delete;

  TItem* Add(const TJSONData& jsData);
  TItem* Add(TItemFields&& fields);
  // A search-results link to a real item.
  TItem* AddLink(TItem* item);
  void DeleteById(const TItemId& ItemId);
  void CutItem(TItem* item);
  void InsertItem(TItem* NextItem, TItem* item);
  void ReInsertItem(TItem* item, const TItemId& NextId, const TItemId& PrevId);
  TItem* Find(const TItemId& ItemId) const;
  int32_t count() const { return static_cast<int32_t>(items_.size()); }
  void Clear();
  const std::map<TItemId, std::unique_ptr<TItem>>& ById() const { return items_; }

  TCat* const cat;

 private:
  TItem* Enter(std::unique_ptr<TItem> item);
  std::map<TItemId, std::unique_ptr<TItem>> items_;
};

class TCat {
 public:
  TCat(TCatList* list, TCat* parent, int32_t id);
  virtual ~TCat();
  TCat(const TCat&) = delete;
  TCat& operator=(const TCat&) = delete;

  virtual std::u16string BuildNewTitle() const { return title; }

  bool FindItem(const TItemId& ItemId, TItem*& item);
  void Clear();
  bool InParents(const TCat* other) const;
  bool IsChildren() const;
  std::u16string FullCategory(std::u16string_view delim) const;
  std::u16string FullCategoryWithoutTopCat(std::u16string_view delim) const;
  std::u16string FullTitle() const;
  std::u16string StaticText() const;
  TCat* GetLastChildCat() const;
  int32_t ParentId() const { return ParentCat ? ParentCat->id : 0; }
  int32_t FirstChildId() const { return FirstChildCat ? FirstChildCat->id : 0; }
  int32_t NextId() const { return NextCat ? NextCat->id : 0; }
  int32_t PrevId() const { return PrevCat ? PrevCat->id : 0; }
  TItemId FirstChildItemId() const { return FirstChildItem ? FirstChildItem->id : TItemId{}; }
  TItemId LastChildItemId() const { return LastChildItem ? LastChildItem->id : TItemId{}; }
  TCat* CreateFolder(std::u16string_view name, bool ForceCreate);
  TCat* ForceFolder(std::u16string_view titles);
  TItem* FindItemWithURL(std::u16string_view url);
  TItem* FindPageWithURL(std::u16string_view url);
  // The item the fuzzy address finder takes the address to mean (the
  // page variant looks at items with content only); null when none.
  TItem* FuzzyFindItemWithURL(std::u16string_view url);
  TItem* FuzzyFindPageWithURL(std::u16string_view url);
  std::u16string PermanentTitle() const;
  void SetIcon(const std::string& icon);
  const std::string& icon() const { return FIcon; }
  int32_t RealCatSelectedIndex() const;
  std::u16string BaseId() const;
  std::u16string ZQURL() const;
  TItemList& items() { return *FItems; }
  const TItemList& items() const { return *FItems; }

  int32_t id;
  std::u16string title;
  std::u16string comment;
  TDateTime date = 0;
  int32_t SortBy = AscNone;
  int32_t CountItems = 0;
  TItemId ThumbItemId;
  TCatList* CatList;
  void* node = nullptr;
  TCat* ParentCat = nullptr;
  TCat* NextCat = nullptr;
  TCat* PrevCat = nullptr;
  TCat* FirstChildCat = nullptr;
  TItem* FirstChildItem = nullptr;
  TItem* LastChildItem = nullptr;
  CatFilled Filled = CatFilled::cfPart;
  int32_t IcoIndex = 0;

 protected:
  std::string FIcon;
  std::unique_ptr<TItemList> FItems;
  TItem* FindWithURL(std::u16string_view url, bool OnlyPages);
  TItem* FuzzyFindWithURL(std::u16string_view url, bool OnlyPages);
};

class TTopCat : public TCat {
 public:
  using TCat::TCat;
};

// The search results (category 5).
class TFind : public TCat {
 public:
  using TCat::TCat;
  // The found items in their order, as a gallery of the results names them.
  TItemIdsList ItemIds() const;
  std::u16string KeyWords;
};

class TAutoYMCat : public TCat {
 public:
  using TCat::TCat;
  int32_t Month() const;
};

class TAutoDayCat : public TCat {
 public:
  using TCat::TCat;
  std::u16string BuildNewTitle() const override;
};

// All categories of the base.
class TCatList {
 public:
  using TFillCat = std::function<void(TCat*)>;
  using TGetOrCreateFolder = std::function<int32_t(int32_t ParentId, std::u16string_view name)>;

  TCatList(TSrvConn* ZQSrv, TFillCat FillCat, TGetOrCreateFolder GetOrCreateFolder);
  ~TCatList();
  TCatList(const TCatList&) = delete;
  TCatList& operator=(const TCatList&) = delete;

  void Clear();
  void Fill(const TJSONData& jsData);
  TCat* Add(const TJSONData& jsData);
  TCat* AddCatIfNotExist(const TJSONData& jsData, bool& isNew);
  bool FindCat(int32_t CatId, TCat*& cat) const;
  TCat* FindCat(int32_t CatId) const;
  bool FindItem(const TItemId& ItemId, TItem*& item);
  void CutCat(TCat* cat);
  void InsertCat(TCat* NextCat, TCat* ParentCat, TCat* cat);
  void ReInsertCat(TCat* cat, TCat* ParentCat, int32_t NextId, int32_t PrevId);
  void DeleteById(int32_t CatId);
  bool IsInChilds(int32_t ParentId, std::u16string_view name, int32_t& id) const;
  int32_t count() const { return static_cast<int32_t>(cats_.size()); }
  const std::map<int32_t, std::unique_ptr<TCat>>& ById() const { return cats_; }
  TIconsHolder& icons() { return *icons_; }

  TFillCat FFillCat;
  TGetOrCreateFolder FGetOrCreateFolder;
  TCat* SorvaneCat = nullptr;
  TCat* DataCat = nullptr;
  TCat* AutoCat = nullptr;
  bool IsBase = false;
  std::u16string BaseId;
  std::u16string SaveRoot;
  TCat* FirstChild = nullptr;

 private:
  friend class TCat;
  // Appends cat as the last child of parent (top level for null).
  void AppendChild(TCat* parent, TCat* cat);
  void Remove(TCat* cat);
  std::unique_ptr<TIconsHolder> icons_;
  std::map<int32_t, std::unique_ptr<TCat>> cats_;
};

}  // namespace sorvane::client
