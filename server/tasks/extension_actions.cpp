/*
 * Answers the requests of a browser extension: the look-up before a save, the save itself, the
 * options and bases to choose from, and clients that come and go. Run maps an action id to a
 * method, which reads w_.InParams and answers through w_.OutParams and w_.ResultStr. A save first
 * goes through TSaveFromChrome, whose ParseData turns the JSON record into cleaned item data and a
 * target; then it is stored in the base or exported to disk. ParseData must run before either,
 * since both use what it filled in.
 */
#include "server/tasks/extension_actions.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/app_settings.h"
#include "common/base64.h"
#include "common/bitmap.h"
#include "common/file_functions.h"
#include "common/html_parser.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/picture_codec.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "platform/code_pages.h"
#include "platform/folders.h"
#include "server/base/base.h"
#include "server/base/base_manager.h"
#include "server/base/notifier.h"
#include "server/base/recent_cats.h"
#include "server/export/chm_languages.h"
#include "server/export/exporter.h"
#include "server/tasks/base_switching.h"
#include "server/tasks/file_requests.h"
#include "server/tasks/params.h"
#include "server/tasks/routing.h"
#include "server/tasks/saving_requests.h"
#include "server/tasks/shell_open.h"
#include "server/tasks/tasks_worker.h"

namespace sorvane {

namespace {

constexpr int64_t kTitleLimit = 200;

// "%XX" escapes decoded; the bytes read as UTF-8 when they are, else as
// 8-bit text.
std::u16string DecodeRecordUrl(std::string_view url) {
  const std::string bytes = UrlDecodeAnsi(url);
  // For example, %C3%A9 is valid UTF-8 and gives é; a lone %E9 is not, and gives the same é
  // through code page 1252.
  if (platform::IsValidUtf8(bytes)) return Utf8ToWide(bytes);
  return CodePageToWide(bytes, 1252);
}

// The order matters: entities are decoded first, so that a line break written as one still becomes
// a space and collapses with its neighbours. The limit then counts the cleaned text, and the trim
// comes last because the cut can leave a space at the end.
std::u16string CleanTitle(std::u16string_view title) {
  std::u16string text = CollapseSpaces(ControlCharsToSpaces(DecodeNumericEntities(title)));
  text = CutTextAtWord(text, kTitleLimit);
  return std::u16string(TrimView(text));
}

// Unlike a title, a comment keeps its line breaks, brought to one form, and isn't cut.
std::u16string CleanComment(std::u16string_view comment) {
  return NormalizeLineBreaks(DeleteControlChars(DecodeNumericEntities(comment)));
}

std::u16string CleanKeywords(std::u16string_view keywords) {
  return CollapseSpaces(ControlCharsToSpaces(DecodeNumericEntities(keywords)));
}

std::u16string CleanPersonText(std::u16string_view text) {
  return LineBreaksToSpaces(DeleteControlChars(DecodeNumericEntities(text)));
}

// Lowered first, so that Text/HTML counts too; application/xhtml+xml does not.
bool IsTextMime(std::u16string_view mime) {
  return StartsWith(AsciiLower(mime), u"text/");
}

void CleanTextFile(TItemContentFile& file) {
  if (IsTextMime(file.mime)) RemoveMarkerAttributes(file.data, file.url);
}

// The file of a save record's entry; false when its data is empty.
bool ReadRecordFile(const TJSONData& entry, TItemContentFile& file) {
  file.data = DecodeDataMember(entry.GetStr(u"data"));
  // Refused before the other members are read, so the caller must drop the file when this is
  // false.
  if (file.data.empty()) return false;
  file.url = DecodeRecordUrl(entry.GetStr(u"url"));
  file.mime = entry.GetWideStr(u"mime");
  file.chset = entry.GetWideStr(u"chset");
  return true;
}

// The word the extension gets for a save to disk. A code without a case of its own, such as 3,
// reads as Fail.
const char* ExportResultText(int32_t result) {
  switch (result) {
    case 0:
      return "ok";
    case 1:
      return "ChmFail";
    case 2:
      return "HTMLPath";
    case 4:
      return "Disk";
    case 5:
      return "DiskFull";
    default:
      return "Fail";
  }
}

}  // namespace

// --- helpers ---

std::string DecodeDataMember(std::string_view text) {
  // On a text shorter than five characters substr just returns what there is, so it falls through
  // to Base64. The prefix is matched in lower case only.
  if (text.substr(0, 5) == "data:") return DataUrlToBytes(text);
  return Base64Decode(text);
}

// Takes qdzq_id off the body tag and off the IFRAME tags inside the body. The html is rewritten
// only when something was removed, so a file without the attribute keeps its exact bytes. False
// also covers a text that gives no document or no body.
bool RemoveMarkerAttributes(std::string& html, std::u16string_view baseUrl) {
  std::unique_ptr<THTMLItems> doc = ParseHTMLW(html, baseUrl, false);
  if (!doc || doc->body == nullptr) return false;
  bool removed = false;
  std::string value;
  if (doc->body->IsAttr("qdzq_id", value)) {
    doc->body->DeleteAttr("qdzq_id");
    removed = true;
  }
  int from = doc->FindItem(doc->body) + 1;
  // A body that is never closed reaches to the end of the document.
  const int to = doc->bodyClose != nullptr ? doc->FindItem(doc->bodyClose) : doc->Count();
  THTMLTagItem* tag = nullptr;
  int index = 0;
  while (doc->NextTag("IFRAME", from, to, tag, index)) {
    if (!tag->ClosingTag() && tag->IsAttr("qdzq_id", value)) {
      tag->DeleteAttr("qdzq_id");
      removed = true;
    }
  }
  if (removed) html = doc->FormatHTML();
  return removed;
}

// The size is the width of the thumbnail, and the height follows the picture's shape: 1200 by 800
// at size 200 gives 200 by 133. The result is empty when size isn't positive or when the picture
// can't be decoded or written as JPEG.
std::string ScreenshotThumbnail(std::string_view picture, int32_t size, int32_t quality) {
  TBitmap bitmap;
  if (size <= 0 || !DecodePictureOnBackground(picture, 0, bitmap)) return {};
  const int64_t width = bitmap.Width();
  const int64_t height = bitmap.Height();
  const int64_t h = static_cast<int64_t>(std::llround(static_cast<double>(height) * size / width));
  TBitmap thumb;
  // An 800 by 1200 picture at size 200 gives h = 300, so its top 800 by 800 is scaled to 200 by
  // 200. The test uses the rounded height: 1000 by 1001 gives 200 and is scaled whole.
  if (h > size) {
    // Taller than wide: the top square.
    TBitmap square(bitmap.Width(), bitmap.Width());
    for (int32_t y = 0; y < square.Height(); ++y) {
      // A pixel takes four bytes. Each row is addressed through Pixel, so nothing is assumed about
      // how the rows follow one another in memory.
      std::copy(bitmap.Pixel(0, y), bitmap.Pixel(0, y) + width * 4, square.Pixel(0, y));
    }
    ResizeBitmap(size, size, square, thumb);
  } else {
    // A very flat picture can round to no height at all: 1000 by 2 at size 200 gives 0.4, so 0,
    // which is raised to one row.
    ResizeBitmap(size, static_cast<int32_t>(std::max<int64_t>(h, 1)), bitmap, thumb);
  }
  std::string jpeg;
  if (!BitmapToJpeg(thumb, quality, jpeg)) return {};
  return jpeg;
}

std::u16string ServerVersionText(std::u16string_view fileVersion) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  // Equality is let through so that a text ending in a dot still yields its empty last part; start
  // passes the size after the last part and ends the loop.
  while (start <= fileVersion.size()) {
    size_t end = fileVersion.find(u'.', start);
    if (end == std::u16string_view::npos) end = fileVersion.size();
    parts.emplace_back(fileVersion.substr(start, end - start));
    start = end + 1;
  }
  while (parts.size() < 4) parts.emplace_back(u"0");
  return parts[0] + u"." + parts[1] + u"." + parts[3];
}

// --- TSaveFromChrome ---

TSaveFromChrome::TSaveFromChrome() : ItemData(std::make_unique<TItemData>()) {
  // Holds until ParseData gets an icon it can convert.
  ItemData->MetaData.IconMark = mkStandard;
}

// Without data in the main file, the metadata and the further files are skipped, while the target,
// the screenshot and the icon are still read.
void TSaveFromChrome::ParseData(const TJSONData& record) {
  const std::string saveAs = record.GetStr(u"saveAs");
  // Any word other than replace and todisk means a plain save.
  SaveAs = saveAs == "replace" ? saReplace : saveAs == "todisk" ? saToDisk : saSave;
  TItemContent& content = ItemData->content;
  const TJSONData* main = record.GetObject(u"main");
  bool hasMain = false;
  if (main != nullptr) {
    hasMain = ReadRecordFile(*main, content.MainFile);
    if (hasMain) {
      TItemMetaData& meta = ItemData->MetaData;
      meta.url = content.MainFile.url;
      meta.title = CleanTitle(main->GetWideStr(u"title"));
      meta.comment = CleanComment(main->GetWideStr(u"comment"));
      meta.KeyWords = CleanKeywords(main->GetWideStr(u"keywords"));
      ItemData->citation.Author = CleanPersonText(main->GetWideStr(u"author"));
      ItemData->citation.Copyright = CleanPersonText(main->GetWideStr(u"copyright"));
    }
    if (SaveAs == saToDisk) {
      ExportFName = NormalizeFolderPath(main->GetWideStr(u"fileName"));
      atype = main->GetInteger(u"arcType", 0);
      const int32_t lang = main->GetInteger(u"chmLangID", 0);
      // The language is not among the parameters SaveToDiskFromExtension passes on; it is kept as
      // an application setting, written only when it changes.
      if (lang != GetChmLangId()) SetAppSetInt(TAppSets::kChmLangId, lang);
    } else {
      // A record that names no category asks for 2, the one top category that keeps items.
      CatId = DefaultCatId(main->GetInteger(u"catId", 2));
    }
  }
  if (hasMain) {
    if (const TJSONData* files = record.GetObject(u"files"); files != nullptr) {
      for (int32_t i = 0; i < files->count(); ++i) {
        const TJSONData* entry = files->GetObject(i);
        TItemContentFile file;
        // An entry that is no object or has no data is left out, and the rest are still taken.
        if (entry != nullptr && ReadRecordFile(*entry, file))
          content.files.push_back(std::move(file));
      }
    }
  }
  for (TItemContentFile& file : content.files) CleanTextFile(file);
  if (hasMain) CleanTextFile(content.MainFile);
  if (const std::string shot = DecodeDataMember(record.GetStr(u"screenShot")); !shot.empty()) {
    ItemData->thumbnail = ScreenshotThumbnail(shot, GetAppSetInt(TAppSets::kThumbSize),
                                              GetAppSetInt(TAppSets::kThumbQuality));
  }
  if (const std::string ico = DecodeDataMember(record.GetStr(u"favIco")); !ico.empty()) {
    std::string icon = IconTo16(ico);
    // Icon and mark change together, so an icon that can't be converted leaves the item at
    // mkStandard.
    if (!icon.empty()) {
      ItemData->icon = std::move(icon);
      ItemData->MetaData.IconMark = mkCustom;
    }
  }
}

// --- actions ---

bool TExtensionActions::Run(int32_t actId) {
  using TAction = void (TExtensionActions::*)();
  static const std::pair<std::string_view, TAction> kActions[] = {
      {"presave", &TExtensionActions::PreSaveFromChrome},
      {"save", &TExtensionActions::SaveItemFromChrome},
      {"getoptions", &TExtensionActions::GetOptionsForChrome},
      {"openbase", &TExtensionActions::OpenBaseFromChrome},
      {"getchmlangs", &TExtensionActions::GetChmLangs},
      {"addclient", &TExtensionActions::AddChromeClient},
      {"delclient", &TExtensionActions::DelChromeClient},
      {"checkserver", &TExtensionActions::CheckServer},
      {"startzqbrowser", &TExtensionActions::StartZQBrowser},
  };
  // Three groups are tried in turn: the methods here, the file requests, and newcat. An id that
  // fits none of them makes Run return false with nothing done.
  for (const auto& [name, method] : kActions) {
    if (FindActionId(name) == actId) {
      (this->*method)();
      return true;
    }
  }
  using TFileAction = void (TFileRequests::*)();
  static const std::pair<std::string_view, TFileAction> kFileActions[] = {
      {"checkfname", &TFileRequests::CheckExportFname},
      {"fileexists", &TFileRequests::IsFileExists},
      {"changeexportfname", &TFileRequests::SaverAddonChangeExportFname},
      {"createfolder", &TFileRequests::CreateFolderForChrome},
      {"getfileroots", &TFileRequests::GetFileRoots},
      {"getfolders", &TFileRequests::GetFoldersForChrome},
      {"getfiles", &TFileRequests::GetFilesForChrome},
  };
  for (const auto& [name, method] : kFileActions) {
    if (FindActionId(name) == actId) {
      // Made for this one call, on the worker's own parameters and result, so the file request
      // answers just as the methods here do.
      TFileRequests files(*w_.InParams, *w_.OutParams, w_.ResultStr);
      (files.*method)();
      return true;
    }
  }
  if (FindActionId("newcat") == actId) {
    w_.AddCat();
    return true;
  }
  return false;
}

void TExtensionActions::PreSaveFromChrome() {
  const std::u16string url = w_.InParams->url();
  if (url.empty()) {
    w_.ResultStr = "error";
    return;
  }
  // With the setting off, no base, or nothing found by PreSave, ResultStr stays as it was;
  // isUrlInFolder is set only together with the details of the page found.
  if (!GetAppSetBool(TAppSets::kReSaveDlg) || w_.base == nullptr) return;
  std::u16string folder;
  std::u16string title;
  std::u16string foundUrl;
  TDateTime date = 0;
  std::string thumb;
  if (!w_.base->PreSave(w_.InParams->CatId(), url, folder, title, foundUrl, date, thumb)) return;
  w_.OutParams->SetFolder(folder);
  w_.OutParams->SetTitle(title);
  w_.OutParams->SetUrl(foundUrl);
  w_.OutParams->SetDate(date);
  w_.OutParams->SetThumb(thumb);
  w_.ResultStr = "isUrlInFolder";
}

void TExtensionActions::SaveItemFromChrome() {
  // Set first, so that a return before anything is stored leaves the error in place.
  w_.ResultStr = "error";
  TSaveFromChrome save;
  save.ParseData(*w_.InParams);
  // Comes before CheckBase because a save to disk needs no open base.
  if (save.SaveAs == saToDisk) {
    SaveToDiskFromExtension(save);
    return;
  }
  if (!w_.CheckBase()) return;
  SaveToBaseFromExtension(save);
}

void TExtensionActions::SaveToBaseFromExtension(TSaveFromChrome& save) {
  TBase* base = w_.base != nullptr ? w_.base : w_.CurrentBase();
  if (base == nullptr) return;
  TSaveAs kind = save.SaveAs;
  TItemId replaced;
  if (!base->StartSaveOrReplace(save.CatId, *save.ItemData, kind, replaced)) return;
  TItemId id;
  // The choice follows kind as it stands after StartSaveOrReplace, not save.SaveAs, and replaced
  // is used only for a replace.
  if (kind == saReplace) {
    id = DoRefreshOrSaveItem(*base, *w_.Notifier(), replaced, save.ItemData.get(), true, u"", true);
  } else {
    id = DoSavePage(*base, *w_.Notifier(), save.CatId, save.ItemData.get(), u"", true);
  }
  // A save that stored nothing is not reported as done.
  if (id.IsEmpty()) {
    LogText(u"extension save: the base stored nothing for " + save.ItemData->MetaData.url);
    return;
  }
  // The category is taken from the stored item's id, not from the request.
  base->SaveLastNodeIds(ntItem, id.CatId, id);
  w_.ResultStr = "ok";
}

void TExtensionActions::SaveToDiskFromExtension(TSaveFromChrome& save) {
  TExportParams params;
  params.exportType = etToDisk;
  // The item data changes owner here, so save.ItemData is null from now on. The file name is
  // copied instead, because the log line below still needs it.
  params.itemData = std::move(save.ItemData);
  params.exportFName = save.ExportFName;
  params.arcType = save.atype;
  // Runs at once, with no task frame to poll it and no base.
  TExporter exporter(nullptr, nullptr);
  exporter.DoExport(std::move(params));
  if (exporter.res() != exrOk) {
    LogText(u"extension save to disk of " + save.ExportFName + u" failed: " +
            Utf8ToWide(ExportResultText(exporter.res())));
  }
  w_.ResultStr = ExportResultText(exporter.res());
}

// The list of bases is written before the test for an open one, so the extension can offer a
// choice even when none is open.
void TExtensionActions::WriteOptionBlock(int32_t catId) {
  w_.Collections()->GetCurrentAndList(*w_.OutParams);
  TBase* base = w_.CurrentBase();
  if (base == nullptr) return;
  w_.OutParams->SetCats(base->GetCatsForChromeAddon());
  w_.OutParams->SetCatId(base->GetDefCatId(catId));
  w_.OutParams->SetBaseId(base->BaseId());
}

void TExtensionActions::GetOptionsForChrome() {
  w_.OutParams->SetWithoutScripts(GetAppSetBool(TAppSets::kWOSSave));
  w_.OutParams->SetMetaDataAsCommentary(GetAppSetBool(TAppSets::kMeta2Comm));
  w_.OutParams->SetPersonalFolder(GetSpecialFolder(CSIDL_PERSONAL));
  // With no base the answer still carries the settings and the list; the result tells a base
  // manager that is busy from one with nothing open.
  if (w_.CurrentBase() == nullptr) {
    w_.Collections()->GetCurrentAndList(*w_.OutParams);
    w_.ResultStr = w_.BaseManager()->status() == bsBusy ? "busyBase" : "noneBase";
    return;
  }
  const std::u16string baseId = w_.InParams->BaseId();
  // A category id means something only in its own base. If the extension names another base than
  // the current one, its category is dropped for 0; naming no base counts as the current one.
  const bool current = baseId.empty() || baseId == w_.CurrentBaseId();
  WriteOptionBlock(current ? w_.InParams->CatId() : 0);
}

void TExtensionActions::OpenBaseFromChrome() {
  const std::u16string path = w_.InParams->path();
  TBase* base = w_.CurrentBase();
  // A base already open in that folder is not opened again; only its options are sent.
  if (base == nullptr || !SameFolder(path, w_.BaseManager()->BasePath())) {
    TBaseSwitcher switcher{*w_.BaseManager(), *w_.Collections(), *w_.AnotherBases(),
                           *w_.Notifier()};
    // An empty path never reaches the switcher and ends as noneBase.
    const int32_t res = path.empty() ? mbrNone : switcher.SwitchToBaseFolder(path);
    if (res == mbrBusy) {
      w_.ResultStr = "busyBase";
      return;
    }
    if (res != mbrOk) {
      w_.ResultStr = "noneBase";
      return;
    }
  }
  // After a switch the pointer taken above may be out of date; WriteOptionBlock asks for the
  // current base itself.
  WriteOptionBlock(0);
}

void TExtensionActions::GetChmLangs() {
  w_.OutParams->SetLangStrings(GetChmLanguages());
  w_.OutParams->SetDefaultLang(DefaultChmLanguage());
}

void TExtensionActions::AddChromeClient() {
  const platform::WindowHandle wnd = w_.InParams->ClientWnd();
  // Clients are known by their window, so a request without one registers nothing; DelChromeClient
  // finds them by the same handle.
  if (wnd != 0) w_.Notifier()->NewClient(wnd, false, w_.InParams->ClientId());
}

void TExtensionActions::DelChromeClient() {
  const platform::WindowHandle wnd = w_.InParams->ClientWnd();
  if (wnd != 0) w_.Notifier()->RemoveClientByWnd(wnd);
}

void TExtensionActions::CheckServer() {
  w_.OutParams->SetVersion(ServerVersionText(kSorvaneFileVersion));
  w_.OutParams->SetIsZQBrowser(true);
}

void TExtensionActions::StartZQBrowser() {
  const std::u16string program = Utf8ToWide(platform::ProgramFolder()) + u"/sorvane";
  // Only asks for the start; the answer doesn't tell whether the program came up.
  ShellExecuteSafely(u"open", program, u"", u"");
}

}  // namespace sorvane
