// The commands of one connection's menus and buttons (TActionsImpl): each
// handler takes what its entry carries, frees the popup, and hands the work
// on: to the selection commands (TConnItems), the save front-ends, the
// dialogs (by launcher name), the side bar, the settings or the server. The
// launchers zqls and zqed are started by the server (shellexecute), with
// command lines quoted so that the server's splitting gives back exactly
// the arguments meant here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/core/conn.h"

namespace sorvane::client {

class TSideTree;

// What the window layer offers the commands: a folder picker (false on
// Cancel; start: the folder shown first) and the About box. Without them
// those commands do nothing.
struct TActionWindows {
  std::function<bool(std::u16string_view start, std::u16string& folder)> PickFolder;
  std::function<void(TConn* conn)> About;
};
TActionWindows& ActionWindows();

// The launchers' command lines, as the server gets them.
std::u16string EditItemParameters(const TItemId& ItemId, std::u16string_view BaseId,
                                  uint64_t NotifyWindow);
std::u16string SendToParameters(const TItemId& ItemId, int32_t SendToType);
std::u16string ImportFromDiskParameters(int32_t CatId, std::u16string_view folder);
// Only web addresses go to the system's browser.
bool IsWebAddressToOpen(std::u16string_view url);

class TActionsImpl : public TActions {
 public:
  void Init(TConn& conn) override;
  void Run(TActionKind kind, const TActionArg& arg) override;

  void ShowHelp();
  void OpenWebSite();
  void OpenForums();
  void OpenRequestPage();
  void ShowToolbarLabels();
  void CheckUpdate();
  void RunScript(int64_t index);
  void ShowAboutDlg();
  void ShowOptionsDlg();
  void SaveToCat(int32_t CatId);
  void SaveAsBookmark(int32_t CatId);
  void SaveToCurrentCat();
  void SaveBookmarkToCurrentCat();
  void AppendToItem();
  void PasteFromClipboard();
  void SaveWithDialog();
  void SaveFile();
  void SaveImg();
  void SaveFlash();
  void ExportIt();
  void ExtractIt();
  void BackupIt();
  void RestoreIt();
  void ImportFromDisk();
  void ImportItemFromDisk();
  void SendTo(int32_t SendToType);
  void PrintIt();
  void UpdateIt();
  void MarkIt(int32_t mark);
  void EditItem();
  void SortIt(int32_t command);
  void AddCat();
  void DeleteIt();
  void MoveIt();
  void CopyIt();
  void RenameIt();
  void CopyURL();
  void ShowProperties();
  void Search();
  void JumpToCurrentItem();
  void JumpToCat(int32_t CatId);
  void RemoveIt();
  void ClearFinds();
  void BrowseCurrent();
  void BrowseInTab();
  void BrowseOriginal();
  void BrowseInBrowser();
  void ClsFoldChange();
  void ShowDateChange();
  void TreeTitleChange(int32_t value);
  void ChangeFav();
  void ChangeCatThumb(int32_t remove);
  void AutoSaveChange();
  void CitationPanelChange();
  void GalleryTypeChange(int32_t kind);
  void NewCollection();
  void OpenCollection();
  void ReOpenCollection(const std::u16string& folder);
  void Move2Base(const std::u16string& folder);
  void Copy2Base(const std::u16string& folder);

 private:
  void FreeMenu();
  void Refocus();
  void StartLauncher(const char* program, std::u16string_view parameters);
  void Navigate(std::u16string_view url);
  // The side bar's tree while the side bar is shown; null otherwise.
  TSideTree* ShownSideTree();
  TConn* conn = nullptr;
};

}  // namespace sorvane::client
