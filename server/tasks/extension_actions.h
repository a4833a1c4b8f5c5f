// The browser extension's actions (route "doaction"): its registration for
// change notifications, its options and category tree, the check whether a
// page is saved already, the save of a page into the base or to disk, new
// categories and folders, and the file pickers. Runs on the task thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/item_data.h"
#include "server/base/items_new.h"

namespace sorvane {

class TJSONData;
class TTasksWorker;

// One save record of the extension, parsed.
class TSaveFromChrome {
 public:
  TSaveFromChrome();

  // Fills the fields from the action's JSON body.
  void ParseData(const TJSONData& record);

  TSaveAs SaveAs = saSave;
  std::unique_ptr<TItemData> ItemData;
  int32_t CatId = 2;
  std::u16string ExportFName;
  int32_t atype = 0;
};

// The thumbnail of a screenshot: the top square (for a picture taller than
// wide after scaling) or the whole picture scaled to size pixels wide, as a
// JPEG of that quality. Empty when the picture can't be decoded.
std::string ScreenshotThumbnail(std::string_view picture, int32_t size, int32_t quality);

// The "version" text of checkserver: the first, second and fourth numbers
// of a file version "a.b.c.d".
std::u16string ServerVersionText(std::u16string_view fileVersion);

// The bytes of a "data" member: a data address decoded after its ",", any
// other text read as Base64.
std::string DecodeDataMember(std::string_view text);

// Removes "qdzq_id" from the BODY tag and the IFRAME tags inside it; false
// (html untouched) when there is no BODY or nothing to remove.
bool RemoveMarkerAttributes(std::string& html, std::u16string_view baseUrl);

// The actions on the worker's current call.
class TExtensionActions {
 public:
  explicit TExtensionActions(TTasksWorker& worker) : w_(worker) {}

  // Runs the action of that id; false when it is not one of these.
  bool Run(int32_t actId);

  void PreSaveFromChrome();
  void SaveItemFromChrome();
  void GetOptionsForChrome();
  void OpenBaseFromChrome();
  void GetChmLangs();
  void AddChromeClient();
  void DelChromeClient();
  void CheckServer();
  void StartZQBrowser();

 private:
  void SaveToBaseFromExtension(TSaveFromChrome& save);
  void SaveToDiskFromExtension(TSaveFromChrome& save);
  // The current and other known bases, the category tree, "catId" and
  // "baseId" of the open base.
  void WriteOptionBlock(int32_t catId);

  TTasksWorker& w_;
};

}  // namespace sorvane
