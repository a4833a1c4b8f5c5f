/*
 * Builds a compiled help container in exp.CHM, for one item or for a category tree, and writes it
 * to exp.WriteFName. CreateChm makes the container, fills its header and calls BeginHeaders; the
 * pages and their topics follow; SaveChm then adds the closing system streams and writes the
 * bytes, and CheckChmFile reads the head of the result back. Settings must be in place before
 * BeginHeaders and a topic before its text. The entry points drop exp.CHM on success, cancellation
 * and exceptions alike.
 */
#include "server/export/chm_export.h"

#include <vector>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "server/base/cat_list.h"
#include "server/base/recent_cats.h"
#include "server/export/chm_file.h"
#include "server/export/gallery_pages.h"
#include "server/export/page_writer.h"

namespace sorvane {

namespace {

constexpr char16_t kTitleTail[] = u" - Varnholt Sorvane";

std::u16string Num(int64_t value) {
  return Utf8ToWide(std::to_string(value));
}

// Where a category's own files go: its gallery page and thumbnails.
std::u16string CatFolder(const TCat& cat) {
  return u"QDSorvane/" + Num(cat.id()) + u"/";
}

std::string Internal(const std::u16string& name) {
  return WideToUtf8(name);
}

// Has to run before BeginHeaders, which reads PaneTocTab to decide whether the contents file gets
// a string, and before the first page, since AddStream looks at FTSearch page by page.
void ApplyWindowSettings(TChmHeader& header, TChmFile& chm, bool category) {
  header.SetToolbarCaptions(GetAppSetBool(TAppSets::kChmCaptions));
  header.SetTop(GetAppSetInt(TAppSets::kChmTop));
  header.SetLeft(GetAppSetInt(TAppSets::kChmLeft));
  header.SetWidth(GetAppSetInt(TAppSets::kChmWidth));
  header.SetHeight(GetAppSetInt(TAppSets::kChmHeight));
  header.SetMenu(GetAppSetBool(TAppSets::kChmMenu));
  header.SetToolbar(GetAppSetBool(TAppSets::kChmToolbar));
  header.SetRemember(GetAppSetBool(TAppSets::kChmRemember));
  const bool maximized = GetAppSetBool(TAppSets::kChmMaximized);
  header.SetMaximized(maximized);
  header.SetOnTop(GetAppSetBool(TAppSets::kChmOnTop));
  // A single item has no contents tree, so the pane settings keep their defaults and FTSearch
  // stays off.
  if (!category) {
    header.SetButtons(GetAppSetInt(TAppSets::kChmButtons));
    return;
  }
  header.SetButtons(GetAppSetInt(TAppSets::kChmMultiButtons));
  chm.FTSearch = true;
  header.SetPaneTabPos(ctpTop);
  header.PaneTocTab = GetAppSetBool(TAppSets::kChmContentsTab);
  header.SetPaneSearchTab(GetAppSetBool(TAppSets::kChmIndexTab));
  header.SetPaneFavTab(GetAppSetBool(TAppSets::kChmFavTab));
  header.SetPaneVisible(maximized ? false : GetAppSetBool(TAppSets::kChmPaneVisible));
  header.SetPaneWidth(GetAppSetInt(TAppSets::kChmPaneWidth));
}

// Sets exp.CHM, or leaves it empty when the file cannot be made. A missing
// folder sends the file to the temporary folder first.
void CreateChm(TExporter& exp, bool category, const std::u16string& title,
               const std::u16string& defaultFile) {
  exp.CHM = std::make_unique<TChmFileWithTOC>(WideToUtf8(exp.ExportFName));
  // The second try happens only while RealExportFName is empty. From then on that field keeps the
  // wanted path and ExportFName the temporary one.
  if (exp.CHM->CreateRes() == kStgPathNotFound && exp.RealExportFName.empty()) {
    exp.RealExportFName = exp.ExportFName;
    exp.ExportFName = UniqueFileName(GetTempFolder() + u"zq.chm");
    exp.CHM = std::make_unique<TChmFileWithTOC>(WideToUtf8(exp.ExportFName));
  }
  if (exp.CHM->CreateRes() != 0 || exp.CHM->Header() == nullptr) {
    exp.CHM.reset();
    return;
  }
  try {
    TChmHeader& header = *exp.CHM->Header();
    // The language comes first because it sets the code page that the title is converted to below;
    // a code page of 0 falls back to 1252.
    header.SetLangID(static_cast<uint16_t>(GetChmLangId()));
    header.SetDefaultFile(Internal(defaultFile));
    const int codePage = header.CodePage() == 0 ? 1252 : header.CodePage();
    header.Title = WideToCodePage(title, codePage);
    ApplyWindowSettings(header, *exp.CHM, category);
    exp.CHM->RealFName =
        WideToUtf8(exp.RealExportFName.empty() ? exp.ExportFName : exp.RealExportFName);
    // BeginHeaders turns the title and the default file into string offsets, so a change to either
    // after this call would not reach the window record.
    exp.CHM->BeginHeaders();
    exp.WriteFName = exp.output.TempNameFor(exp.ExportFName);
  } catch (...) {
    // A failure during setup ends like a missing folder: exp.CHM is null and the callers return
    // exrChmFail.
    exp.CHM.reset();
  }
}

// Writes the finished container into the temporary file; the task puts it
// in place.
void SaveChm(TExporter& exp) {
  // EndHeaders must come before Build, as it adds the system streams the container consists of
  // besides its pages.
  exp.CHM->EndHeaders();
  TExportFile file;
  file.Create(exp.WriteFName);
  file.Write(exp.CHM->Build());
  file.Close();
}

// When the head of the written file is not that of a help container, CheckFreeSpace decides which
// result is reported.
ExportResult CheckChmFile(TExporter& exp) {
  return IsReadableChm(WideToUtf8(exp.WriteFName)) ? exrOk : exp.CheckFreeSpace();
}

// A source without a readable size is skipped, so a lost thumbnail or logo does not stop the
// export. A name added twice does, because AddStream throws.
void AddFileIfPresent(TExporter& exp, const std::u16string& source, const std::u16string& name) {
  if (GetFileSizeOf(source) < 0) return;
  exp.CHM->AddStream(Internal(UrlToPath(name)), LoadFileToAnsiStr(source));
}

// Recurses through the tree. BeginFolder comes before the gallery page is added, because the index
// credits text to the newest topic. Subcategories precede the category's own items in the
// contents.
void CHMCat(TExporter& exp, TCat& cat) {
  const std::u16string page = UrlToPath(CatFolder(cat) + u"index.html");
  exp.CHM->BeginFolder(cat.PermanentTitle(), Internal(page));
  std::vector<TCat*> children;
  exp.FillCatLists(cat, children);
  exp.FillItemURLs();
  TCHMWorker gallery(exp, *exp.TopCat, children, exp.items);
  exp.CHM->AddStream(Internal(page), gallery.work(cat), true, "utf-8");
  if (!children.empty()) {
    // The children fill the list themselves; this category's items wait.
    TExportItemList own = std::move(exp.items);
    exp.items = TExportItemList();
    for (TCat* child : children) {
      // Cancelling leaves the loop but not the function, so EndFolder still closes the list that
      // BeginFolder opened.
      if (exp.canceled()) break;
      CHMCat(exp, *child);
    }
    exp.items = std::move(own);
  }
  exp.NeighbourCache.clear();
  for (const auto& entry : exp.items) {
    if (exp.canceled()) break;
    std::unique_ptr<TItemData> data = exp.GetExportItemData(entry->item);
    if (!data || data->content.MainFile.url.empty()) continue;
    if (entry->item->ImgHeight() > 0) {
      AddFileIfPresent(exp, entry->item->ThumbFullName(),
                       CatFolder(cat) + entry->item->ThumbFName());
    }
    // The page's topic is made before its content is written, so text indexed meanwhile counts for
    // this page and not the previous one.
    exp.CHM->AddPage(entry->item->Title(), Internal(entry->ExportURL));
    WriteItemContent(exp, *data, entry->ExportURL, okCHM);
  }
  exp.CHM->EndFolder();
}

// Call it only from a catch block: std::current_exception is null elsewhere.
ExportResult Failed(TExporter& exp) {
  exp.CHM.reset();
  return exp.ResultOfException(std::current_exception());
}

}  // namespace

ExportResult ExportItemCHM(TExporter& exp, TItem* item) {
  try {
    std::unique_ptr<TItemData> data = exp.GetExportItemData(item);
    if (!data || data->content.MainFile.url.empty()) return exrFail;
    const TItemContentFile& main = data->content.MainFile;
    // The one name, without its query and with an extension to suit the type, serves as default
    // file, topic target and stream name; these must agree for the window to open on the item.
    const std::u16string name = FixExtForMime(main.mime, UrlToPath(CutUrlQuery(main.url)));
    CreateChm(exp, false, data->MetaData.title + kTitleTail, name);
    if (!exp.CHM) return exrChmFail;
    exp.FilesList.emplace(name, nullptr);
    exp.CHM->AddTopic(data->MetaData.title, Internal(name));
    exp.NeighbourCache.clear();
    WriteItemContent(exp, *data, name, okCHM);
    if (!exp.canceled()) SaveChm(exp);
    exp.CHM.reset();
    // A cancelled export skips both saving and checking, and reports exrOk.
    return exp.canceled() ? exrOk : CheckChmFile(exp);
  } catch (...) {
    return Failed(exp);
  }
}

ExportResult ExportCatCHM(TExporter& exp) {
  try {
    TCat& top = *exp.TopCat;
    CreateChm(exp, true, top.PermanentTitle() + kTitleTail, CatFolder(top) + u"index.html");
    if (!exp.CHM) return exrChmFail;
    const std::u16string docs = exp.ProgramFolder + u"Docs/";
    if (top.FirstChildCat()) AddFileIfPresent(exp, docs + u"folder.gif", u"QDSorvane/folder.gif");
    AddFileIfPresent(exp, docs + u"zq-logo.gif", u"QDSorvane/zq-logo.gif");
    exp.CHM->BeginTOC();
    CHMCat(exp, top);
    // EndTOC must precede SaveChm: it adds the contents file and its topic, which the topic tables
    // expect after the last page.
    exp.CHM->EndTOC();
    if (!exp.canceled()) SaveChm(exp);
    exp.CHM.reset();
    return exp.canceled() ? exrOk : CheckChmFile(exp);
  } catch (...) {
    return Failed(exp);
  }
}

}  // namespace sorvane
