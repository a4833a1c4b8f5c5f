// The settings table: one row per persistent option (value name, registry
// root, defaults, bounds, kind), the typed getters and setters over it, and
// the table of history lists kept under the same key. Programs meet on root
// and value name, so the rows must not change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

// The kind of a setting's value.
enum class TAppType : uint8_t { atNone = 0, atInt = 1, atString = 2, atBool = 3 };

// One row of the settings table.
struct TAppSet {
  std::u16string_view name;    // registry value name
  std::u16string_view root;    // subkey under the product key, also the JSON group
  std::u16string_view DefStr;  // default of a text setting
  int32_t DefInt;              // default of an integer or switch setting
  bool IsBounds;               // whether LowBound and HighBound apply
  int32_t LowBound;
  int32_t HighBound;
  TAppType AppType;
};

// The settings, in table order; kLast only counts the rows.
enum class TAppSets : int32_t {
  kCurLang,
  kTBLabels,
  kAutoSave,
  kASAlert,
  kSaveAlert,
  kDelConfirm,
  kSelConfirm,
  kAImages,
  kAVideous,
  kASounds,
  kAScripts,
  kAJava,
  kAActiveX,
  kUIWX,
  kUIWY,
  kUIWW,
  kUIWH,
  kUIWM,
  kEDWX,
  kEDWY,
  kEDWW,
  kEDWH,
  kEDWM,
  kUSWX,
  kUSWY,
  kPRWX,
  kPRWY,
  kVS,
  kHS,
  kUIShowSB,
  kUIShowStB,
  kUIShowIB,
  kUIShowHP,
  kEDShowSB,
  kEDShowStB,
  kEDShowFrB,
  kExtractDir,
  kExportDir,
  kBackupDir,
  kFindAll,
  kFindCase,
  kFindWhole,
  kFindContents,
  kFindHTML,
  kFindURLs,
  kFindCaptions,
  kFindComments,
  kFindIcon,
  kFindMarks,
  kFindAllFolds,
  kFindCatId,
  kFirstRun,
  kFirstRun2,
  kFirstRun3,
  kShowRuAnn,
  kShowIEBand,
  kLogOn,
  kCrashLevel,
  kCrashZQServ,
  kSortSearch,
  kIELastCat,
  kIELastItem,
  kWasHBand,
  kVer,
  kbase,
  kCit,
  kThumb,
  kSplash,
  kOpenNewWindow,
  kBrowseClick,
  kDefSave,
  kExpSave,
  kExpCM,
  kExpSearch,
  kEnterKey,
  kMark1,
  kMark18,
  kMarksImage,
  kMarksMask,
  kAddCI,
  kDownTimeout,
  kHideHint,
  kShowSaveDlg,
  kTBDialog2,
  kChmLangId,
  kWOSSites,
  kWOSSave,
  kDefExport,
  kExportAsSingle,
  kASMode,
  kPartSave,
  kImportDir,
  kThumbSize,
  kThumbShow,
  kThumbHintSize,
  kThumbQuality,
  kScripts,
  kScriptFiles,
  kIEToolbar,
  kIEToolbar2,
  kTitle,
  kComment,
  kCookie,
  kPageBreak,
  kTreeTitle,
  kShowDate,
  kClsFold,
  kCustomHL,
  kCustomFC,
  kCurHL,
  kCurFC,
  kLastSaveCat,
  kUnicode,
  kDelSel,
  kMeta2Comm,
  kFltApplyTo,
  kFltByUrl,
  kFltUrl,
  kFltBySizes,
  kFltWidthType,
  kFltWidth,
  kFltHeightType,
  kFltHeight,
  kFltUndef,
  kFavCats,
  kSDEH,
  kSDDH,
  kSDW,
  kSDM,
  kSDES,
  kCopyMoveWW,
  kCopyMoveWH,
  kReSaveDlg,
  kStartPage,
  kUIHomeCat,
  kUIHomePage,
  kUIRememberLast,
  kUILastCat,
  kUILastPage,
  kUILastURL,
  kCMKeep,
  kServerHwnd,
  kServerPort,
  kChmButtons,
  kChmMultiButtons,
  kChmCaptions,
  kChmTop,
  kChmLeft,
  kChmWidth,
  kChmHeight,
  kChmMenu,
  kChmToolbar,
  kChmRemember,
  kChmMaximized,
  kChmOnTop,
  kChmContentsTab,
  kChmIndexTab,
  kChmFavTab,
  kChmPaneVisible,
  kChmPaneWidth,
  kjsPagesToolbar,
  kjsSearchToolbar,
  kLoadJsZQMode,
  // Where the print form writes its pages as PDF instead of printing: a
  // ".pdf" file, or a folder that takes one file per page; empty prints.
  kPRToFile,
  kLast,
};

constexpr size_t kAppSetCount = static_cast<size_t>(TAppSets::kLast);

// The default of "WOSSites": hosts of map and web-mail sites.
inline constexpr std::u16string_view kWOSSitesDefault =
    u"maps.google.com,www.openstreetmap.org,mail.google.com";

// The table itself, one row per TAppSets value.
extern const std::array<TAppSet, kAppSetCount> AppSetTable;

// The row of a setting (the kLast row for a value out of range: an empty name).
const TAppSet& AppSetRow(TAppSets setting);

// The product key, under HKEY_CURRENT_USER.
inline constexpr std::u16string_view kProductKey = u"Software\\Varnholt\\Sorvane\\";

// "Software\Varnholt\Sorvane\" + root, without a final "\".
std::u16string AppSetKeyPath(std::u16string_view root);

std::u16string GetAppSetStr(TAppSets setting);
void SetAppSetStr(TAppSets setting, std::u16string_view value);
// The stored integer, or DefInt when missing, of another type or, for a row
// with bounds, outside them (the stored value stays as it is).
int32_t GetAppSetInt(TAppSets setting);
// Writes the value as it is; bounds apply only on reading.
void SetAppSetInt(TAppSets setting, int32_t value);
bool GetAppSetBool(TAppSets setting);
void SetAppSetBool(TAppSets setting, bool value);
// True when the value existed and was deleted.
bool DeleteAppSet(TAppSets setting);

// One row of the history-list table.
struct THistoryListData {
  std::u16string_view name;  // the list's subkey under "Parameters\History\"
  int32_t max = 0;           // the most entries kept
  bool IsPath = false;       // entries are folder paths
};

constexpr int32_t kHistoryListCount = 11;
extern const std::array<THistoryListData, kHistoryListCount> HistoryListTable;

// A copy of a history list's row; an empty row (no name, max 0) for an id
// outside 0..10.
THistoryListData GetHistoryListData(int32_t id);

}  // namespace sorvane
