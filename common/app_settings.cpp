/*
 * Keeps the program's options in the registry under HKEY_CURRENT_USER, with a constant table that
 * says where an option lives and what it is when nothing usable is stored. A caller passes a
 * TAppSets value, which is checked and then used directly as an index into the table; the row
 * found gives the subkey, the value name and the default for the registry call. Nothing is cached
 * here, so a getter goes back to the registry on every call and sees what another program has
 * written meanwhile. Values out of range are absorbed quietly: reads give an empty or zero result,
 * writes do nothing. The history-list table has a similar lookup by plain number, but its rows are
 * only handed out, not read from or written to the registry here.
 */
#include "common/app_settings.h"

#include "common/registry.h"

namespace sorvane {

// The position of a row is its identity: row n belongs to the TAppSets value n, and nothing
// compares the names at run time. A row inserted, removed or moved here needs the same change in
// the enum, or every later setting reads and writes its neighbour's value. Too many rows fail to
// compile, but too few do not: the array's tail is then filled with empty rows. A value name may
// repeat under different roots, as "WX" does under UI, ED, US and PR, so only root and name
// together point to one value. With IsBounds false the two zeros after it mean nothing; a bounded
// row needs its DefInt inside the bounds, since that is what an outlying value is replaced with.
const std::array<TAppSet, kAppSetCount> AppSetTable = {{
    {u"CurrentLanguage", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"TBLabels", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"AutoSave", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"ASAlert", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"TBSaveAlert", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"DelConfirm", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"SelConfirm", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"AImages", u"UI", u"", 1, false, 0, 0, TAppType::atBool},
    {u"AVideous", u"UI", u"", 0, false, 0, 0, TAppType::atBool},
    {u"ASounds", u"UI", u"", 0, false, 0, 0, TAppType::atBool},
    {u"AScripts", u"UI", u"", 1, false, 0, 0, TAppType::atBool},
    {u"AJava", u"UI", u"", 1, false, 0, 0, TAppType::atBool},
    {u"AActiveX", u"UI", u"", 1, false, 0, 0, TAppType::atBool},
    {u"WX", u"UI", u"", 0, false, 0, 0, TAppType::atInt},
    {u"WY", u"UI", u"", 0, false, 0, 0, TAppType::atInt},
    {u"WW", u"UI", u"", 800, false, 0, 0, TAppType::atInt},
    {u"WH", u"UI", u"", 600, false, 0, 0, TAppType::atInt},
    {u"WM", u"UI", u"", 1, false, 0, 0, TAppType::atBool},
    {u"WX", u"ED", u"", 0, false, 0, 0, TAppType::atInt},
    {u"WY", u"ED", u"", 0, false, 0, 0, TAppType::atInt},
    {u"WW", u"ED", u"", 800, false, 0, 0, TAppType::atInt},
    {u"WH", u"ED", u"", 600, false, 0, 0, TAppType::atInt},
    {u"WM", u"ED", u"", 1, false, 0, 0, TAppType::atBool},
    {u"WX", u"US", u"", -1, false, 0, 0, TAppType::atInt},
    {u"WY", u"US", u"", -1, false, 0, 0, TAppType::atInt},
    {u"WX", u"PR", u"", -1, false, 0, 0, TAppType::atInt},
    {u"WY", u"PR", u"", -1, false, 0, 0, TAppType::atInt},
    {u"VS", u"UI", u"", 250, false, 0, 0, TAppType::atInt},
    {u"HS", u"UI", u"", 87, false, 0, 0, TAppType::atInt},
    {u"ShowSB", u"UI", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ShowStB", u"UI", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ShowIB", u"UI", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ShowHP", u"UI", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ShowSB", u"ED", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ShowStB", u"ED", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ShowFrB", u"ED", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ExtractDir", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"MHTDir", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"BackupDir", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"FindAll", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"FindCase", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"FindWhole", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"FindContents", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"FindHTML", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"FindURLs", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"FindCaptions", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"FindComments", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"FindIcon", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"FindMarks", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"FindAllFolds", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"FindCatId", u"Parameters", u"", 2, false, 0, 0, TAppType::atInt},
    {u"FirstRun", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"FirstRun2", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"FirstRun3", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"ShowRuAnn", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ShowIEBand", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"LogOn", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"CrashLevel", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"CrashZQServ", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"SortSearch", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"IELastCat", u"Parameters", u"", 2, false, 0, 0, TAppType::atInt},
    {u"IELastPage", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"WasHBand", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"ver", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"base", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"Cit", u"Parameters", u"", 1, false, 0, 0, TAppType::atInt},
    {u"Thumb", u"Parameters", u"", 0, true, 0, 2, TAppType::atInt},
    {u"Splash Window", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"OpenNewWindow", u"Parameters", u"", 0, true, 0, 2, TAppType::atInt},
    {u"BrowseClick", u"Parameters", u"", 1, true, 0, 1, TAppType::atInt},
    {u"DefSave", u"Parameters", u"", 1, true, 0, 1, TAppType::atInt},
    {u"ExpSave", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ExpCM", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ExpSearch", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"EnterKey", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"MarkCap1", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"MarkCap18", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"MarksI", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"kMarksM", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"AddCI", u"Parameters", u"", 0, true, 0, 2, TAppType::atInt},
    {u"DownTimeout", u"Parameters", u"", 0, true, 0, 7, TAppType::atInt},
    {u"HideHint", u"Parameters", u"", 15, false, 0, 0, TAppType::atInt},
    {u"ShowSaveDlg", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"TBDialog2", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ChmLangId", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"WOSSites", u"Parameters", kWOSSitesDefault, 0, false, 0, 0, TAppType::atString},
    {u"WOSSave", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"DefExport", u"Parameters", u"", 1, true, 0, 5, TAppType::atInt},
    {u"ExportAsSingle", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ASMode", u"Parameters", u"", 0, true, 0, 2, TAppType::atInt},
    {u"PartSave", u"Parameters", u"", 1, true, 0, 1, TAppType::atInt},
    {u"ImportDir", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"ThumbSize", u"Parameters", u"", 150, true, 1, 2147483647, TAppType::atInt},
    {u"ThumbShow", u"Parameters", u"", 150, true, 1, 2147483647, TAppType::atInt},
    {u"ThumbHintSize", u"Parameters", u"", 0, true, 0, 2147483647, TAppType::atInt},
    {u"ThumbQuality", u"Parameters", u"", 85, true, 1, 100, TAppType::atInt},
    {u"Scripts", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"ScriptFiles", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"IEToolbar", u"Parameters", u"", 0, false, 0, 0, TAppType::atNone},
    {u"IEToolbar2", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"Title", u"US", u"", 0, false, 0, 0, TAppType::atString},
    {u"Comment", u"US", u"", 0, false, 0, 0, TAppType::atString},
    {u"Cookie", u"US", u"", 0, false, 0, 0, TAppType::atString},
    {u"PageBreak", u"Parameters", u"<hr>", 0, false, 0, 0, TAppType::atString},
    {u"TreeTitle", u"Parameters", u"", 0, true, 0, 1, TAppType::atInt},
    {u"ShowDate", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ClsFold", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"CustomHL", u"ED", u"", 16777215, false, 0, 0, TAppType::atInt},
    {u"CustomFC", u"ED", u"", 0, false, 0, 0, TAppType::atInt},
    {u"CurHL", u"ED", u"", 16777215, false, 0, 0, TAppType::atInt},
    {u"CurFC", u"ED", u"", 0, false, 0, 0, TAppType::atInt},
    {u"LastSaveCat", u"Parameters", u"", 2, false, 0, 0, TAppType::atInt},
    {u"Unicode", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"DelSel", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"Meta2Comm", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"FltApplyTo", u"Parameters", u"", 0, true, 0, 3, TAppType::atInt},
    {u"FltByUrl", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"FltUrl", u"Parameters", u"*", 0, false, 0, 0, TAppType::atString},
    {u"FltBySizes", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"FltWidthType", u"Parameters", u"", 0, true, 0, 3, TAppType::atInt},
    {u"FltWidth", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"FltHeightType", u"Parameters", u"", 0, true, 0, 3, TAppType::atInt},
    {u"FltHeight", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"FltUndef", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"FavCats", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"SDEH", u"Parameters", u"", 131, false, 0, 0, TAppType::atInt},
    {u"SDDH", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"SDW", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"SDM", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"SDES", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"CopyMoveWW", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"CopyMoveWH", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"ReSaveDlg", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"Start Page", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"UIHomeCat", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"UIHomePage", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"UIRememberLast", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"UILastCat", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"UILastPage", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"UILastURL", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"CMKeep", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ServerHwnd", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"ServerPort", u"Parameters", u"", 4951, false, 0, 0, TAppType::atInt},
    {u"ChmButtons", u"Parameters", u"", 1060956, false, 0, 0, TAppType::atInt},
    {u"ChmMultiButtons", u"Parameters", u"", 1063006, false, 0, 0, TAppType::atInt},
    {u"ChmCaptions", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ChmTop", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"ChmLeft", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"ChmWidth", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"ChmHeight", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"ChmMenu", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ChmToolbar", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ChmRemember", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ChmMaximized", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"ChmOnTop", u"Parameters", u"", 0, false, 0, 0, TAppType::atBool},
    {u"ChmContentsTab", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ChmIndexTab", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ChmFavTab", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ChmPaneVisible", u"Parameters", u"", 1, false, 0, 0, TAppType::atBool},
    {u"ChmPaneWidth", u"Parameters", u"", 0, false, 0, 0, TAppType::atInt},
    {u"pagesToolbar", u"jsZQ", u"", 0, false, 0, 0, TAppType::atString},
    {u"searchToolbar", u"jsZQ", u"", 0, false, 0, 0, TAppType::atString},
    {u"loadJsZQMode", u"Parameters", u"", 0, false, 0, 0, TAppType::atString},
    {u"ToFile", u"PR", u"", 0, false, 0, 0, TAppType::atString},
}};

// The index is the list id that GetHistoryListData takes, so "Backuper.Path" is 0 and "GSearch" is
// 10. The order therefore has to stay, and a new list goes at the end together with a higher
// kHistoryListCount.
const std::array<THistoryListData, kHistoryListCount> HistoryListTable = {{
    {u"Backuper.Path", 16, true},
    {u"ExtractImages.Path", 16, true},
    {u"URLs", 64, false},
    {u"Search", 64, false},
    {u"Base.Path", 16, true},
    {u"Delims", 16, false},
    {u"PageTitle", 64, false},
    {u"Export.Path", 16, true},
    {u"Save", 10, false},
    {u"Collections", 50, false},
    {u"GSearch", 64, false},
}};

namespace {

// Guards every use of a setting as an index. A TAppSets can hold any int32_t through a cast, so
// both ends are tested.
bool IsValid(TAppSets setting) {
  auto index = static_cast<int32_t>(setting);
  // kLast has the same number as kAppSetCount, so it is refused too: the highest value accepted is
  // kLast - 1, which is kPRToFile.
  return index >= 0 && index < static_cast<int32_t>(kAppSetCount);
}

// The accessors build their key through this one step, so reads, writes and deletes of a setting
// meet at the same place.
std::u16string KeyOf(const TAppSet& row) {
  return AppSetKeyPath(row.root);
}

}  // namespace

// Returns a reference that stays good for the whole run, as both the table and the fallback row
// have static storage. Callers that must tell a real row from the fallback can look for an empty
// name.
const TAppSet& AppSetRow(TAppSets setting) {
  // Its type is atNone and its root is empty, so a key path built from it would be the product key
  // itself. That is why the accessors test IsValid as well and do not rely on this row to stop a
  // read or a write.
  static const TAppSet kNoRow = {u"", u"", u"", 0, false, 0, 0, TAppType::atNone};
  return IsValid(setting) ? AppSetTable[static_cast<size_t>(setting)] : kNoRow;
}

// Joins by plain appending, because kProductKey already ends in a backslash. Root "UI" gives the
// product key followed by "UI", while an empty root gives the product key with its final backslash
// dropped.
std::u16string AppSetKeyPath(std::u16string_view root) {
  std::u16string path(kProductKey);
  path.append(root);
  // Takes off one backslash at most, so a root ending in two would keep one. The test for an empty
  // path comes first because back() on an empty string is undefined.
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  return path;
}

// Does not look at AppType: called for an integer row it passes on that row's DefStr, which is
// empty. Rows with a text default of their own, such as kPageBreak with "<hr>", hand it to the
// read as the fallback.
std::u16string GetAppSetStr(TAppSets setting) {
  const TAppSet& row = AppSetRow(setting);
  // For a bad setting the row is the fallback one, and going on would read an empty name directly
  // under the product key.
  if (!IsValid(setting)) return {};
  return RegReadStr(HKEY_CURRENT_USER, KeyOf(row), row.name, row.DefStr);
}

// Stores an empty text as a value like any other. To get back to the row's default, use
// DeleteAppSet instead.
void SetAppSetStr(TAppSets setting, std::u16string_view value) {
  if (!IsValid(setting)) return;
  const TAppSet& row = AppSetRow(setting);
  RegWriteStr(HKEY_CURRENT_USER, KeyOf(row), row.name, value);
}

// Returns 0 for a setting out of range, which a caller cannot tell from a stored 0.
int32_t GetAppSetInt(TAppSets setting) {
  if (!IsValid(setting)) return 0;
  const TAppSet& row = AppSetRow(setting);
  int32_t value = RegReadInt(HKEY_CURRENT_USER, KeyOf(row), row.name, row.DefInt);
  // Both bounds are themselves allowed, and an outlying value gives the default, not the nearest
  // bound. For kThumbQuality (1 to 100, default 85) a stored 100 is returned as it is, while 0 or
  // 101 reads as 85.
  if (row.IsBounds && (value < row.LowBound || value > row.HighBound)) return row.DefInt;
  return value;
}

// A value outside the row's bounds is stored all the same, so it does not come back: after writing
// 9 to kThumb (0 to 2, default 0), GetAppSetInt returns 0.
void SetAppSetInt(TAppSets setting, int32_t value) {
  if (!IsValid(setting)) return;
  const TAppSet& row = AppSetRow(setting);
  RegWriteInt(HKEY_CURRENT_USER, KeyOf(row), row.name, value);
}

// Switches are stored as integers, so this shares the integer read and its default: kDelConfirm is
// true until something else is stored. Any number but 0 counts as true, and a setting out of range
// is false.
bool GetAppSetBool(TAppSets setting) {
  return GetAppSetInt(setting) != 0;
}

// Writes exactly 1 or 0 through SetAppSetInt, which also drops a setting out of range.
void SetAppSetBool(TAppSets setting, bool value) {
  SetAppSetInt(setting, value ? 1 : 0);
}

// Removes only the value and leaves its key in place. Afterwards GetAppSetInt finds nothing stored
// and falls back to the row's DefInt. False also stands for a setting out of range.
bool DeleteAppSet(TAppSets setting) {
  if (!IsValid(setting)) return false;
  const TAppSet& row = AppSetRow(setting);
  return RegDeleteValueStr(HKEY_CURRENT_USER, KeyOf(row), row.name);
}

// Takes a plain number instead of an enum, so the range test here is what keeps the array access
// inside the table. The row is returned by value, but its name still points at the literal in the
// table, which lasts for the whole run.
THistoryListData GetHistoryListData(int32_t id) {
  // The empty row has max 0 and an empty name, so callers can test the name before they build a
  // subkey from it.
  if (id < 0 || id >= kHistoryListCount) return THistoryListData();
  return HistoryListTable[static_cast<size_t>(id)];
}

}  // namespace sorvane
