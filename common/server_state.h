// Small helpers several server parts share (export extensions, RTF text,
// data addresses, sort direction) and the server-wide state the threads
// read: task ids, the published base status, the server window, the common
// data folder and the four registered window messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/system_functions.h"

namespace sorvane {

// Export archive types.
enum ArchType : int32_t {
  atMHT = 0,
  atCHM = 1,
  atEXE = 2,
  atHTML = 3,
  atXML = 4,
  atXBEL = 5,
};

// What an export covers.
enum TExportType : int32_t {
  etItem = 0,
  etCat = 1,
  etList = 2,
  etToDisk = 3,
};

// The outcome of an export or of saving page elements.
enum ExportResult : int32_t {
  exrOk = 0,
  exrChmFail = 1,
  exrHTMLPath = 2,
  exrFail = 3,
  exrDisk = 4,
  exrDiskFull = 5,
};

// Change notification, by number on the wire; the server records them,
// the browser side applies them.
// The kinds of settings change ("changeOpt" of a settings change object).
enum ChangeOptType : int32_t {
  coOpt = 0,
  coMarks = 1,
  coScripts = 3,
  coTreeTitle = 4,
  coEdited = 5,
  coASBL = 6,
  coLang = 7,
  coAutoSave = 8,
  coShowTBLabels = 9,
  coTBChange = 10,
  coCollections = 11,
};

// The kinds of change ("changeType" of a change object).
enum TChangeType : int32_t {
  ctCollection = 0,
  ctSettings = 1,
  ctStyles = 2,
  ctAdded = 3,
  ctDeleted = 4,
  ctChanged = 5,
  ctItemIcon = 6,
  ctCatSort = 7,
  ctCopied = 8,
  ctMoved = 9,
};

// The result of opening a base, published for the show route.
enum TBaseStatus : int32_t {
  bsNotStarted = 0,  // nothing tried yet
  bsOk = 1,          // open
  bsBusy = 2,        // its lock is held by another server (or this one)
  bsNone = 3,        // no base: the folder could not be made, or it was closed
};

// True for the ascending sort types 0 to 3 (AscNone, AscName, AscDate,
// AscURL); false for 4 to 7 and anything else.
bool IsAscSort(int32_t sort_type);

// ".mht", ".chm", ".run" (the viewer program), ".htm", ".xml", ".xbel"; empty
// for other values.
std::u16string ArcTypeToExt(int32_t arch_type);
// Removes a known export extension (any letter case); other names unchanged.
std::u16string CutExportExt(std::u16string_view file_name);
// CutExportExt, then the type's extension (".html" kept for HTML).
std::u16string ChangeExportExt(int32_t arch_type, std::u16string_view file_name);

// 8-bit RTF text: "\'hh" below 256, else "\u<decimal>\'hh" with the first
// byte of the character's ANSI form ("?" when it has none).
std::string WideToRtf(std::u16string_view text);
// Base64 data as a data address; unchanged when it already is one.
std::string ToDataUrl(std::string_view data, std::string_view mime_type);
// The decoded bytes of a "data:" address; any other text unchanged.
std::string DataUrlToBytes(std::string_view text);

// Ids of long and blocking tasks: 1, 2, 3, ... (atomic).
int32_t NewTaskId();

// The current base's status and id, written and read together.
struct TPublishedBase {
  TBaseStatus Status = bsNotStarted;
  std::u16string BaseId;
};
void SetBaseStatus(TBaseStatus status, std::u16string_view base_id);
TPublishedBase GetBaseStatus();

// The window of the server's hidden main form.
void SetServerWnd(TWindowHandle window);
TWindowHandle GetServerWnd();

// "Varnholt/Sorvane/CommonAppData/" under the roaming application data.
std::u16string CommonDataFolderPath();
// The folder the server's start created; empty before that.
void SetCommonDataFolder(std::u16string_view folder);
std::u16string GetCommonDataFolder();

// The four registered window messages; the same numbers in every program.
uint32_t ChangesPendingMessage();
uint32_t ServerClosedMessage();
uint32_t CloseAllMessage();
uint32_t DeferredStartMessage();

}  // namespace sorvane
