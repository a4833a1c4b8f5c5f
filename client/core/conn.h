// The service classes of one connection: every browser window (tab) owns a
// connection, split into parts; the rest of the library reaches the
// server, the settings, the mirrored base and the other windows of the same
// connection only through these abstract classes. The parts reach each
// other through the connection, copying their neighbours in Init.
// Everything here is free of any toolkit: windows meet it through the
// client seam TConnClient.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/core/menu_model.h"
#include "common/item_id.h"
#include "platform/browser/browser_tab.h"
#include "platform/window_endpoint.h"

namespace sorvane {
class TItemData;
class TJSONData;
}  // namespace sorvane

namespace sorvane::client {

class TSrvConn;
class TSettings;
class TCatList;
class TCat;
class TItem;
class TFind;
class TIconsHolder;
class TCatsHistoryList;
class TFavCats;
class TLastNodeData;
class TCitStyleForEditor;
class TBrowserData;
class TConnClient;

class TConn;
class TConnData;
class TConnIE;
class TConnClients;
class TConnMenu;
class TActions;
class TConnItems;
class TBaseKeeper;
class TCollsWorks;
class TOnServ;
class TConnUtils;
class TSaveFace;
class TCat;
class TItem;
}  // namespace sorvane::client

namespace sorvane::capture {
enum SaveType : uint8_t;
class TTakeURLFile;
}  // namespace sorvane::capture

namespace sorvane::platform::browser {
struct TDocument;
}  // namespace sorvane::platform::browser

namespace sorvane::client {

enum class TClientBaseStatus { cbsNoInit, cbsOk, cbsBusy, cbsNone, cbsError };
enum class TViewMode { vmNormal, vmZQ, vmInTab, vmOriginal };
enum class ViewCatType { vcNew, vcNav };
enum class TClipboardFormat : int32_t { cfText = 0, cfHTML = 1, cfTextOrHTML = 2 };
enum TreeTitles : int32_t { ttTitle = 0, ttURL = 1 };

// The browser of a tab as the library sees it; the host implements it.
class TWebBrowser {
 public:
  virtual ~TWebBrowser() = default;
  // The address of the shown document; empty when none.
  virtual std::u16string DocumentURL() = 0;
  // The top-level window of the tab, 0 when unknown.
  virtual platform::WindowHandle TopWindow() = 0;
  // Shows or hides the bar of that class id; a browser without bars
  // ignores it.
  virtual void ShowBrowserBar(const std::string& clsid, bool show) {
    (void)clsid;
    (void)show;
  }
  // Opens an address in the tab or in a new one.
  virtual void Navigate(std::u16string_view url, int32_t flags, bool InNewTab) {
    (void)url;
    (void)flags;
    (void)InNewTab;
  }
  // The size of the document view; 0 x 0 when unknown.
  virtual void ViewSize(int32_t& width, int32_t& height) { width = height = 0; }
  // The host's tab behind this browser (its events, its back/forward list);
  // null for a browser without one.
  virtual platform::browser::TBrowserTab* Tab() { return nullptr; }
};

// The questions and messages of the connection, answered by the dialogs
// of the host; without a host every question is answered No (or Cancel).
struct TConnDialogs {
  // Returns the pressed button: 1 OK, 2 Cancel, 6 Yes, 7 No. kind: 0
  // warning, 2 information, 3 error; buttons: 4 OK, 3 Yes and No, 12 OK and
  // Cancel. The text is an interface text, where "\n" stands for a line
  // break; inserted are the texts put in for its "%s", shown as written.
  std::function<int(platform::WindowHandle owner, std::u16string_view text,
                    const std::vector<std::u16string>& inserted, int kind, int buttons)>
      MessageDlg;
  // As MessageDlg, with a box that stops the question (ticked: true).
  std::function<int(platform::WindowHandle owner, std::u16string_view text, bool& ticked)> AskDlg;
  // Opens the options dialog of the connection at a page, with the no-base
  // flag, over the connection's browser window.
  std::function<void(TConn& conn, int page, bool NoBase)> OptionsDlg;
};
TConnDialogs& ConnDialogs();
int ShowConnMessage(platform::WindowHandle owner, std::u16string_view text, int kind, int buttons);
int ShowConnMessage(platform::WindowHandle owner, std::u16string_view text,
                    const std::vector<std::u16string>& inserted, int kind, int buttons);
using TBrowserRef = std::shared_ptr<TWebBrowser>;

// One user script of the connection's lists.
struct TScriptData {
  std::u16string id;
  std::u16string ButtonCaption;
  std::string script;
};
using TScriptsList = std::vector<TScriptData>;

// The connection: it owns its parts.
class TConn {
 public:
  virtual ~TConn() = default;
  TConnData* ConnData = nullptr;
  TConnIE* ConnIE = nullptr;
  TConnClients* ConnClients = nullptr;
  TConnMenu* ConnMenu = nullptr;
  TActions* actions = nullptr;
  TConnItems* ConnItems = nullptr;
  TBaseKeeper* BaseKeeper = nullptr;
  TCollsWorks* CollsWorks = nullptr;
  TOnServ* OnServ = nullptr;
  TSrvConn* ZQSrv = nullptr;
  // The same server connection for work that may outlive this connection
  // (a thread of its own): it holds a share only while it uses it, and
  // finds none once the window and its connection are gone.
  std::weak_ptr<TSrvConn> ZQSrvShare;
  TSettings* sets = nullptr;
  TSaveFace* SaveFace = nullptr;
  TConnUtils* ConnUtils = nullptr;
};

// The option cache of the connection.
class TConnData {
 public:
  virtual ~TConnData() = default;
  virtual TIconsHolder* ilIcons() = 0;
  virtual void Init(TConn& conn) = 0;
  virtual void ReadOptions() = 0;
  virtual void ReadScriptsList() = 0;
  virtual void CloneScriptsListBtn() = 0;
  virtual void ChangeAuto() = 0;

  bool FShowDate = false;
  TreeTitles FTreeTitle = ttTitle;
  bool FReShow = false;
  bool FClsFold = false;
  bool FExpandSave = false;
  bool FExpandCM = false;
  bool FExpandSearch = false;
  bool FEnterKey = false;
  int32_t FTHUMBWidth = 0;
  int32_t FTHUMBHeight = 0;
  int32_t FTHUMBShowW = 0;
  int32_t FTHUMBShowH = 0;
  int32_t FThumbHintSize = 0;
  int32_t FTHUMBQuality = 0;
  bool FAutoSaveOn = false;
  TScriptsList FScriptsListSave;
  TScriptsList FScriptsListLoad;
  TScriptsList FScriptsListBtn;
  std::unique_ptr<TScriptsList> FScriptsListBtnClone;
  int32_t RSCatId = 0;
  TItemId RSItemId;
  std::u16string SuspendedURL;
};

// The browser window side.
class TConnIE {
 public:
  virtual ~TConnIE() = default;
  virtual platform::WindowHandle phwnd() = 0;
  virtual void set_phwnd(platform::WindowHandle wnd) = 0;
  virtual void Init() = 0;
  virtual void ChangeActiveTab(TBrowserRef ie) = 0;
  virtual void ClearIE(std::u16string_view surl) = 0;
  virtual void QuitIt() = 0;
  virtual bool GetViewedItem(int32_t& CatId, TItemId& ItemId, bool& aIsCat) = 0;
  virtual void SetNewUrl(std::u16string_view url) = 0;
  // Shows a stored item in the browser: the original record, and the one
  // prepared for display (its source address is served from the latter).
  virtual void ViewItem(const TItemId& ItemId, const TItemData& original, const TItemData& showed,
                        std::u16string_view QdzqUrl, std::u16string_view KeyWords, bool founded,
                        bool SaveDialog) = 0;
  // A copy of the shown item as stored; null when none.
  virtual std::unique_ptr<TItemData> CurItemData() = 0;
  virtual void SetPrintData(std::u16string_view url, std::string data) = 0;
  // The tab's browser data becomes the sink of the tab's events.
  virtual void BHOOn() = 0;
  const TBrowserRef& ie() const { return fie; }

 protected:
  TBrowserRef fie;
};

// The registry of the connection's windows and the fan-out of its events.
class TConnClients {
 public:
  virtual ~TConnClients() = default;
  virtual void Init(TConn& conn) = 0;
  virtual void AddClient(TConnClient* cl) = 0;
  // Frees the connection when the last client that keeps it alive leaves:
  // the registry (and the connection) may be gone on return.
  virtual void RemoveClient(TConnClient* cl) = 0;
  virtual void GetIERect(int32_t& WWidth, int32_t& WHeight) = 0;
  virtual void AutoSaveChange() = 0;
  virtual void AutoSaveModeOff() = 0;
  virtual void ViewVBand() = 0;
  // The side bar was shown (true) or hidden.
  virtual void ChangeVBandHided(bool aShow) = 0;
  // Shows a hidden side bar, hides a shown one.
  virtual void ChangeVBandVisible() = 0;
  virtual void LocateIt(const TItemId& id) = 0;
  virtual void JumpToCatId(int32_t CatId) = 0;
  virtual bool IsVBand() = 0;
  virtual bool IsHBand() = 0;
  // The citation panel: shows it (made when missing), shows or hides it in
  // the browser, follows its being shown (true) or hidden, whether it is
  // visible, fills it (null empties it unless IsBase) and reads its record
  // (null without a panel).
  virtual void ViewHBand() = 0;
  virtual void ShowHBand(bool show) = 0;
  virtual void ChangeHBandHided(bool aShow) = 0;
  virtual bool IsHBandVisible() = 0;
  // The main window's splash window while it exists, else 0.
  virtual platform::WindowHandle SplashHandle() = 0;
  // The keyboard focus into the side bar's tree when it is shown (the
  // second one shows the side bar first), and into the citation panel
  // (with shiftkey: at its last field).
  virtual void VBandSetFocus() = 0;
  virtual void VBandSetFocus2() = 0;
  virtual void HBTakeFocus(bool shiftkey) = 0;
  // The side bar's window, shown first; null without a side bar.
  virtual TConnClient* ToolVBandWnd() = 0;
  // The stand-alone main window; null when there is none.
  virtual TConnClient* UIMainAsComponent() = 0;
  virtual void SetHData(const TCitStyleForEditor* AData, bool IsBase) = 0;
  virtual const TCitStyleForEditor* GetHData() = 0;
  virtual void ShowCurrentItem(TViewMode vm) = 0;
  virtual void BrowClick(std::u16string_view src) = 0;
  virtual void ShowCat(TCat* cat, ViewCatType nurl, bool InTab) = 0;
  virtual void SetIgnoreEnter() = 0;
  virtual void StartSearch() = 0;
  virtual bool IsDefferedSearch() = 0;
  virtual TConnClient* VBand() = 0;
  virtual bool GetSideBarCurCat(TCat*& cat) = 0;
  virtual void OnChangeLang() = 0;
  virtual void OnChangeAuto() = 0;
  virtual void OnChangeTreeTitle() = 0;
  virtual void OnChangeToolButtons() = 0;
  virtual void OnAddCat(TCat* cat) = 0;
  virtual void OnServDeleteCat(TCat* cat) = 0;
  virtual void OnChangeCatSortBy(TCat* cat) = 0;
  virtual void OnChangeCatTitle(TCat* cat) = 0;
  virtual void OnChangeCatIco(TCat* cat) = 0;
  virtual void OnChangeCatComment(TCat* cat) = 0;
  virtual void OnChangeCatPosition(TCat* cat, TCat* OldParentCat, bool NeedExp) = 0;
  virtual void OnChangeStyles() = 0;
  virtual void OnShowTBLabelsChanged() = 0;
  virtual void OnTBChanged() = 0;
  // One toolbar of the connection opens its customizing (the layout is
  // shared: the others follow through OnTBChanged).
  virtual void OnCustomizeToolbar() = 0;
  virtual void OnChangeMarks() = 0;
  virtual void OnChangeOptions() = 0;
  virtual void OnReReadBaseBefore() = 0;
  virtual void OnReReadBaseAfter() = 0;
  virtual void OnFillCat(TCat* cat) = 0;

  // Set by the stand-alone main window: the size of its browser view.
  std::function<void(int32_t& width, int32_t& height)> WebBrowserWidthHeightQuiry;
};

// The menus of the connection: at most one popup at a time; the folder or
// item it was opened for stays the selection of the commands until the
// next menu or the user's next move in the tree.
class TConnMenu {
 public:
  virtual ~TConnMenu() = default;
  virtual void set_cmItem(TItem* item) = 0;
  virtual void set_cmCat(TCat* cat) = 0;
  virtual void Init(TConn& conn) = 0;
  virtual void FreeMenu() = 0;
  virtual void ClearIEContMenuVars() = 0;
  // The menu of the side bar tree (MenuType 0), of a side bar button (2-5)
  // or of a Help button (6 the side bar's, 7 the toolbar's, which names its
  // labels flag and window), at the screen point.
  virtual void ShowContextPopup(int32_t MenuType, int32_t x, int32_t y, bool ToolbarLabels = false,
                                int64_t ToolbarWindow = 0) = 0;
  // A right click on an own-scheme page: ct 0 a folder page (CatId), else an
  // item (ItemId).
  virtual void IEContextPopup(int32_t x, int32_t y, int32_t ct, const TItemId& ItemId,
                              int32_t CatId) = 0;
  // The save drop-down; false (and the user told) without a base.
  virtual bool ShowSaveMenu(int32_t x, int32_t y) = 0;
  // The button scripts, each running its script.
  virtual void ShowScriptsMenu(int32_t x, int32_t y) = 0;
  TItem* cmItem() const { return FCmItem; }
  TCat* cmCat() const { return FCmCat; }

 protected:
  TItem* FCmItem = nullptr;
  TCat* FCmCat = nullptr;
};

// The commands of the menus and buttons: each takes what its entry or
// button carries; a menu's entry runs once its menu has closed.
class TActions {
 public:
  virtual ~TActions() = default;
  virtual void Init(TConn& conn) = 0;
  virtual void Run(TActionKind kind, const TActionArg& arg) = 0;
};

// The selection and item commands (built with the item operations).
class TConnItems {
 public:
  virtual ~TConnItems() = default;
  virtual void Init(TConn& conn) = 0;
  virtual TItem* GetSelectedItem() = 0;
  virtual TCat* GetSelectedCat() = 0;
  virtual void GetSelectedCatAndItem(TCat*& cat, TItem*& item) = 0;
  virtual void GetFocusedCatAndItem(TCat*& cat, TItem*& item) = 0;
  // The folders and items a command applies to; the lists are the caller's.
  virtual void GetSelectedItems(int32_t& CatId, TItemId& ItemId, TCatIdsList& CatIds,
                                TItemIdsList& ItemIds, bool& IsSubCats) = 0;
  virtual void GetSelectedItems(int32_t& CatId, TItemId& ItemId, TCatIdsList& CatIds,
                                TItemIdsList& ItemIds) = 0;
  virtual void Delete() = 0;
  virtual void CopyTo(bool IsCopy) = 0;
  virtual void UpdateOrPrint(bool isprint) = 0;
  virtual void ChangeSort(int32_t tag) = 0;
  virtual void CopyMove2Base(std::u16string_view folder, bool IsCopy) = 0;
};

// The base state and the mirrored category tree.
class TBaseKeeper {
 public:
  virtual ~TBaseKeeper() = default;
  virtual TFind* finds() = 0;
  virtual TClientBaseStatus BaseState() = 0;
  virtual std::u16string PluginsPath() = 0;
  virtual TIconsHolder* icons() = 0;
  virtual void Init() = 0;
  virtual bool HasBase() = 0;
  virtual bool GetBaseIfHas(TCatList*& base) = 0;
  virtual bool GetBase(TCatList*& base) = 0;
  virtual bool GetOrAskBase(TCatList*& base) = 0;
  virtual std::u16string SaveRoot() = 0;
  virtual void FillCat(TCat* cat) = 0;
  virtual void OnBaseSwitched() = 0;
  virtual void ChangeLang() = 0;
  virtual TCat* AddCat(const TJSONData* jsCatData) = 0;
  virtual std::u16string GetCatTitle(int32_t CatId) = 0;
  virtual int32_t GetOrCreateFolder(int32_t ParentId, std::u16string_view name) = 0;
  virtual TCat* GetCurCat() = 0;
  virtual int32_t GetDefCatId(std::u16string& CatTitle) = 0;
  virtual std::u16string GetSaveHint() = 0;
  virtual bool IsCurCatFav() = 0;
  virtual bool IsItThumbItem() = 0;
  virtual std::string GetCatGallery(int32_t CatId) = 0;

  TCatsHistoryList* CatsHistory() const { return FCatsHistory.get(); }
  TFavCats* Favs() const { return FFavs.get(); }
  TLastNodeData* LastNodeData() const { return FLastNodeData.get(); }

 protected:
  std::unique_ptr<TCatsHistoryList> FCatsHistory;
  std::unique_ptr<TFavCats> FFavs;
  std::unique_ptr<TLastNodeData> FLastNodeData;
};

// The known bases.
class TCollsWorks {
 public:
  virtual ~TCollsWorks() = default;
  virtual void Init(TConn& conn) = 0;
  virtual void ReadData() = 0;
  virtual std::u16string PathToBaseId(std::u16string_view path) = 0;
  virtual bool OpenBase(std::u16string_view folder, platform::WindowHandle wnd) = 0;
  virtual bool NewBase(std::u16string_view folder, platform::WindowHandle wnd) = 0;
  const std::vector<std::u16string>& paths() const { return FPaths; }
  const std::vector<std::u16string>& BaseIds() const { return FBaseIds; }

 protected:
  std::vector<std::u16string> FPaths;
  std::vector<std::u16string> FBaseIds;
};

// The server's notifications.
class TOnServ {
 public:
  // Sees every change object fetched, before it is applied: how a save
  // learns what the server really stored.
  using TChangeWatch = std::function<void(const TJSONData& change)>;

  virtual ~TOnServ() = default;
  virtual void Init(TConn& conn) = 0;
  virtual void ProcessChanges() = 0;
  virtual void ServChangeItem(const TItemId& ItemId) = 0;
  platform::WindowHandle Handle() const { return FHandle; }

  // The id to remove it with.
  int AddWatch(TChangeWatch watch) {
    watches_.emplace_back(++last_watch_, std::move(watch));
    return last_watch_;
  }
  void RemoveWatch(int id) {
    std::erase_if(watches_, [id](const auto& watch) { return watch.first == id; });
  }

 protected:
  void NotifyWatches(const TJSONData& change) {
    for (const auto& watch : std::vector(watches_)) watch.second(change);
  }

  platform::WindowHandle FHandle = 0;

 private:
  std::vector<std::pair<int, TChangeWatch>> watches_;
  int last_watch_ = 0;
};

// Clipboard and environment questions.
class TConnUtils {
 public:
  virtual ~TConnUtils() = default;
  virtual void Init(TConn& conn) = 0;
  virtual bool IsMSWordInstalled() = 0;
  virtual void ServerNotWork() = 0;
  virtual std::u16string GetClipAsText() = 0;
  virtual std::string GetClipAsHTML() = 0;
  virtual bool IsURLInClip() = 0;
  virtual bool IsTextInClip() = 0;
  virtual bool IsClipboardFormat(TClipboardFormat format) = 0;
  virtual bool IsSaveWithoutScripts(std::u16string_view url) = 0;
  virtual void GoScript(const TScriptData& ScriptData) = 0;
};

// What the Save entries of a window ask for: the Save command, with the
// Save dialog always, a save asked from outside the window (the context
// menu), the page to a file, the page's images or its media to a folder.
enum SaveDlgType : uint8_t { sdDefSave, sdOther, sdExt, sdFile, sdImg, sdRich, sdLoad };

// The save front-ends: every save started inside the library enters
// through one of these; each builds its job and runs it (with the
// progress form, after the Save dialog, or silently). The connection's
// browser is the page saved unless a frame of it is named (frame: an
// index of the tab's page snapshot, -1 for none). Without the savers
// (a core built alone) nothing is saved.
class TSaveFace {
 public:
  virtual ~TSaveFace() = default;
  virtual bool SaveItem(int32_t CatId) { return Unbuilt(CatId); }
  virtual bool SaveSel(int32_t CatId) { return Unbuilt(CatId); }
  virtual bool SaveHTML(int32_t CatId, std::u16string_view url, std::u16string_view title,
                        const std::string& data) {
    return Unbuilt(CatId, url, title, data);
  }
  virtual bool SavePageFromClipboard(int32_t CatId, std::u16string_view url,
                                     std::u16string_view title, const std::string& data) {
    return Unbuilt(CatId, url, title, data);
  }
  virtual bool SaveImg2(int32_t CatId, std::u16string_view url, std::u16string_view title,
                        std::u16string_view FileName) {
    return Unbuilt(CatId, url, title, FileName);
  }
  virtual bool AppendSel(const TItemId& ItemId) { return Unbuilt(ItemId); }
  virtual bool AppendFile(const TItemId& ItemId, std::u16string_view url, std::u16string_view title,
                          std::u16string_view FileName) {
    return Unbuilt(ItemId, url, title, FileName);
  }
  virtual bool AppendHTML(const TItemId& ItemId, std::u16string_view url, std::u16string_view title,
                          const std::string& data) {
    return Unbuilt(ItemId, url, title, data);
  }
  // The edited document (of the connection's page) becomes the item's content.
  virtual bool SaveEdit(const platform::browser::TDocument* iDoc, const TItemId& ItemId) {
    return Unbuilt(iDoc, ItemId);
  }
  // The page or its selection, after the selection question.
  virtual void SaveToCat(int32_t CatId) { Unbuilt(CatId); }
  virtual bool SaveBookmark(int32_t CatId) { return Unbuilt(CatId); }
  virtual void SaveBookmarks(int32_t CatId, const std::vector<std::u16string>& list) {
    Unbuilt(CatId, list);
  }
  // The page taken for the Save dialog's preview: ItemData gets a copy of
  // what was taken; nothing goes to the server.
  virtual bool SaveForSaveDlg(const TBrowserRef& IE, int IEFrame, capture::SaveType stype,
                              std::u16string_view ImgSrc, platform::WindowHandle ParHwnd,
                              bool WithoutScripts, bool ToUTF,
                              std::unique_ptr<TItemData>& ItemData) {
    return Unbuilt(IE, IEFrame, stype, ImgSrc, ParHwnd, WithoutScripts, ToUTF, ItemData);
  }
  // Page elements (by address) written into a folder on disk; taker: the
  // caller's, or null.
  virtual void ExtractItems(const std::vector<std::u16string>& items, std::u16string_view dir,
                            platform::WindowHandle wnd, capture::TTakeURLFile* ExtractTaker) {
    Unbuilt(items, dir, wnd, ExtractTaker);
  }
  virtual void SaveWithDialog() {}
  virtual void SaveFromExt(int32_t CatId, int IEPage, capture::SaveType stype,
                           std::u16string_view ImgSrc, std::u16string_view title) {
    Unbuilt(CatId, IEPage, stype, ImgSrc, title);
  }
  virtual void SaveAs(SaveDlgType sd, bool NeedXPThemes) { Unbuilt(sd, NeedXPThemes); }
  // Saves the page the browser shows (or the PDF at url) automatically;
  // true when it was saved or was no candidate.
  virtual bool AutoSaveItem(const TBrowserRef& ie, std::u16string_view url, bool SavePDF) {
    return Unbuilt(ie, url, SavePDF);
  }
  // A save started by a user script, into cat (the default folder when null).
  virtual void SaveFromPlugin(const TCat* cat) { Unbuilt(cat); }
  virtual void ReplacePageFromPlugin(const TItem& item) { Unbuilt(item); }

 private:
  template <typename... TArgs>
  static bool Unbuilt(const TArgs&...) {
    return false;
  }
};

}  // namespace sorvane::client
