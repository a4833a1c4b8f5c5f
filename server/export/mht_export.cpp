/*
 * Writes an item or a category tree into one MHT file through the TMHT kept in exp.MHT. MHTCat
 * adds a category's gallery, then the thumbnail and files of each item, then goes into the child
 * categories. The first part added decides the root type of the message, so the gallery or the
 * item's main file must come first. The writer is closed on success and dropped on an exception.
 */
#include "server/export/mht_export.h"

#include <vector>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "server/base/cat_list.h"
#include "server/export/gallery_pages.h"
#include "server/export/mht_writer.h"
#include "server/export/page_writer.h"

namespace sorvane {

namespace {

std::u16string CatPartName(const TCat& cat) {
  return u"http://QDSorvane/" + Utf8ToWide(std::to_string(cat.id())) + u"/";
}

// The recursion fills the lists again in the same exp, so the loop over exp.items must be finished
// before the first child is entered. The children are kept in a local vector for the same reason.
void MHTCat(TExporter& exp, TCat& cat) {
  std::vector<TCat*> children;
  exp.FillCatLists(cat, children);
  exp.FillItemURLs();
  TMHTWorker gallery(exp, *exp.TopCat, children, exp.items);
  exp.MHT->DoStream(gallery.work(cat), CatPartName(cat), u"text/html");
  // Cached links hold the ExportURL names of the previous category's items, so they must not
  // outlive the change of items.
  exp.NeighbourCache.clear();
  for (const auto& entry : exp.items) {
    if (exp.canceled()) return;
    std::unique_ptr<TItemData> data = exp.GetExportItemData(entry->item);
    if (!data || data->content.MainFile.url.empty()) continue;
    if (entry->item->ImgHeight() > 0) {
      const std::u16string thumb = entry->item->ThumbFullName();
      if (GetFileSizeOf(thumb) >= 0) {
        exp.MHT->DoStream(LoadFileToAnsiStr(thumb), u"http://" + entry->item->ThumbFName(),
                          u"image/jpeg");
      }
    }
    WriteItemContent(exp, *data, entry->ExportURL, okMHT);
  }
  for (TCat* child : children) {
    if (exp.canceled()) return;
    MHTCat(exp, *child);
  }
}

void SharedPicture(TExporter& exp, std::u16string_view name) {
  const std::u16string file = exp.ProgramFolder + u"Docs/" + std::u16string(name);
  if (GetFileSizeOf(file) < 0) return;
  exp.MHT->DoStream(LoadFileToAnsiStr(file), u"http://QDSorvane/" + std::u16string(name),
                    u"image/gif");
}

}  // namespace

ExportResult ExportItemMHT(TExporter& exp, TItem* item) {
  try {
    std::unique_ptr<TItemData> data = exp.GetExportItemData(item);
    if (!data) return exrFail;
    const std::u16string address = ExportAddress(data->content.MainFile.url);
    if (address.empty()) return exrFail;
    exp.MHT = std::make_unique<TMHT>(data->MetaData.title, exp.WriteFName);
    // Reserves the page's own address. The null record never counts as equal content, so a
    // resource with the same address gets a numbered name.
    exp.FilesList.emplace(address, nullptr);
    exp.NeighbourCache.clear();
    WriteItemContent(exp, *data, address, okMHT);
    exp.MHT->Close();
    exp.MHT.reset();
    return exrOk;
  } catch (...) {
    exp.MHT.reset();
    return exp.ResultOfException(std::current_exception());
  }
}

ExportResult ExportCatMHT(TExporter& exp) {
  try {
    exp.MHT = std::make_unique<TMHT>(exp.TopCat->PermanentTitle(), exp.WriteFName);
    MHTCat(exp, *exp.TopCat);
    if (!exp.canceled()) {
      if (exp.TopCat->FirstChildCat()) SharedPicture(exp, u"folder.gif");
      SharedPicture(exp, u"zq-logo.gif");
    }
    // A canceled export also ends here with a complete closing delimiter and exrOk; canceled()
    // tells the two cases apart.
    exp.MHT->Close();
    exp.MHT.reset();
    return exrOk;
  } catch (...) {
    exp.MHT.reset();
    return exp.ResultOfException(std::current_exception());
  }
}

}  // namespace sorvane
