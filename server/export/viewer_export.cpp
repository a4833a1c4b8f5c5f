/*
 * Copies the viewer program to the target file, appends the exported pages to it as zip members
 * and makes the result executable. ExportItemEXE writes one page at the root, while ExportCatEXE
 * walks the tree through EXECat, EXEPages and WriteItemFiles, collecting the "cats.dat" text on
 * the way and adding it near the end. TExporter carries the state they share: the current item
 * list, the progress count and the cancel flag. Errors are thrown from the helpers and become a
 * result in the two entry points.
 */
#include "server/export/viewer_export.h"

#include <sys/stat.h>

#include <memory>
#include <stdexcept>

#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "server/base/cat_list.h"
#include "server/base/item_archive.h"
#include "server/base/zip_file.h"

namespace sorvane {

namespace {

std::u16string Number(int64_t value) {
  return Utf8ToWide(std::to_string(value));
}

void Line(std::string& text, const char* key, const std::string& value) {
  text += key;
  text += '=';
  text += value;
  text += "\r\n";
}

// Falls back to the English text when the interface language has none.
std::u16string ExportLabel(const std::u16string& title) {
  std::u16string label = InterfaceString(iExportCopying);
  if (label.empty()) label = EnglishString(iExportCopying);
  return label + u" " + title;
}

// The open archive of one export; Close writes the directory, the destructor
// of an unclosed one drops it.
class TViewerArchive {
 public:
  explicit TViewerArchive(TExporter& exp) {
    // Removes an earlier export of that name first, so none of its bytes can remain behind the new
    // archive.
    ForceDeleteFile(exp.WriteFName);
    const std::u16string viewer = exp.ProgramFolder + kViewerProgramName;
    auto stub = TZipFileStream::Open(viewer, TZipFileStream::TOpen::Read);
    if (!stub) throw std::runtime_error("viewer program missing: " + WideToUtf8(viewer));
    // stub is closed when the constructor ends, so the program's bytes have to be copied within
    // this call.
    zip_.OpenForSFXWrite(exp.WriteFName, *stub);
  }

  void Add(std::string_view bytes, const std::u16string& name) { zip_.Add(bytes, name); }

  // Central directory and end record; the result may be run.
  void Close(const std::u16string& path) {
    zip_.Close();
    // path must name the file the constructor opened. A failure is thrown, so a file that may not
    // run is never reported as made.
    if (::chmod(WideToUtf8(path).c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
  }

 private:
  TZipFile zip_;
};

// The item's files (main file last) and its "files.dat" under prefix.
void WriteItemFiles(TViewerArchive& zip, const TItemData& data, const std::u16string& prefix) {
  TItemDataZip files(data);
  // The order matters to readers of the archive: resources, main file, index.
  for (const auto& file : files.content.files) zip.Add(file->data, prefix + file->fname);
  zip.Add(files.content.MainFile.data, prefix + files.content.MainFile.fname);
  const std::string index = files.GenerateFilesDat();
  // Without the index the viewer could not match addresses to members, so the export fails rather
  // than leave such a page.
  if (index.empty()) throw std::runtime_error("files.dat not made");
  zip.Add(index, prefix + u"files.dat");
}

// A missing picture is skipped without an error. The source lies in "Docs/", but the member gets
// the bare name and so lands at the root.
void AddPicture(TViewerArchive& zip, TExporter& exp, const std::u16string& name) {
  const std::u16string path = exp.ProgramFolder + u"Docs/" + name;
  if (GetFileSizeOf(path) < 0) return;
  zip.Add(LoadFileToAnsiStr(path), name);
}

// Returns whether the category gets a "cats.dat" record. That depends on its items without
// bookmarks, not on how many could be read: true can also come with an empty or, after a cancel, a
// short "pages.dat".
bool EXEPages(TExporter& exp, TViewerArchive& zip, TCat& cat, const std::u16string& prefix) {
  exp.FillItems(cat);
  exp.DeleteBookmarksFromItems();
  if (exp.items.empty()) return false;
  // The loop walks its own list of pointers, so it does not rely on exp.items staying unchanged
  // while item data is fetched.
  std::vector<TItem*> plain;
  for (const auto& entry : exp.items) plain.push_back(entry->item);
  std::string pages;
  for (TItem* item : plain) {
    if (exp.canceled()) break;
    exp.SetLabel(ExportLabel(item->Title()));
    std::unique_ptr<TItemData> data = exp.GetExportItemData(item);
    if (data && !data->content.MainFile.url.empty()) {
      const std::u16string page = u"page" + Number(item->id().id);
      pages += ViewerPageRecord(*item, !data->thumbnail.empty());
      // For page 12 in category 7 this gives "cat7\page12.jpg", beside the folder "cat7\page12\".
      // The record's Thumb line must hold the same file name.
      if (!data->thumbnail.empty()) zip.Add(data->thumbnail, prefix + page + u".jpg");
      WriteItemFiles(zip, *data, prefix + page + u"\\");
    }
    // Items without usable data count too, so progress does not stall on them.
    exp.MakedItems += 1;
    exp.UpdateProgress(exp.MakedItems);
  }
  zip.Add(pages, prefix + u"pages.dat");
  return true;
}

// Writes a category before its children, so "cats.dat" lists parents first and level tells the
// depth.
void EXECat(TExporter& exp, TViewerArchive& zip, std::string& cats, TCat& cat, int32_t level,
            const std::u16string& parentPrefix) {
  const std::u16string prefix = parentPrefix + u"cat" + Number(cat.id()) + u"\\";
  // A category without pages gets no record, yet its children are still visited, one level deeper.
  if (EXEPages(exp, zip, cat, prefix)) cats += ViewerCatRecord(cat.Title(), level, cat.id());
  if (exp.canceled()) return;
  std::vector<TCat*> children;
  exp.FillCats(cat, children);
  for (TCat* child : children) {
    if (exp.canceled()) break;
    EXECat(exp, zip, cats, *child, level + 1, prefix);
  }
}

}  // namespace

// Pass withThumb only when the picture is in the archive, since the line names a member.
std::string ViewerPageRecord(const TItem& item, bool withThumb) {
  std::string text = "[Object]\r\n";
  Line(text, "Title", WideToUtf8(item.Title()));
  Line(text, "Id", std::to_string(item.id().id));
  Line(text, "URL", WideToUtf8(item.URL()));
  Line(text, "Date", WideToUtf8(SafeDateTimeToStr(item.Date())));
  Line(text, "ih", std::to_string(item.ImgHeight()));
  Line(text, "iw", std::to_string(item.ImgWidth()));
  if (withThumb) Line(text, "Thumb", "page" + std::to_string(item.id().id) + ".jpg");
  return text;
}

std::string ViewerCatRecord(const std::u16string& title, int32_t level, int32_t id) {
  std::string text = "[Object]\r\n";
  Line(text, "Title", WideToUtf8(title));
  Line(text, "Level", std::to_string(level));
  Line(text, "Id", std::to_string(id));
  return text;
}

ExportResult ExportItemEXE(TExporter& exp, TItem* item) {
  try {
    // Fetched before the archive is opened, so an item without content fails with the target
    // untouched.
    std::unique_ptr<TItemData> data = exp.GetExportItemData(item);
    if (!data || data->content.MainFile.url.empty()) return exrFail;
    exp.SetLabel(ExportLabel(data->MetaData.title));
    TViewerArchive zip(exp);
    WriteItemFiles(zip, *data, u"");
    zip.Close(exp.WriteFName);
    exp.MakedItems += 1;
    exp.UpdateProgress(exp.MakedItems);
    return exrOk;
  } catch (...) {
    return exp.ResultOfException(std::current_exception());
  }
}

ExportResult ExportCatEXE(TExporter& exp) {
  try {
    TViewerArchive zip(exp);
    std::string cats;
    EXECat(exp, zip, cats, *exp.TopCat, 0, u"");
    // After a cancel the archive is still closed and exrOk returned; the caller has to ask
    // canceled() to tell the two apart.
    if (!exp.canceled()) {
      zip.Add(cats, u"cats.dat");
      AddPicture(zip, exp, u"zq-logo.gif");
      // Asks whether there is a subcategory at all, not whether one was exported.
      if (exp.TopCat->FirstChildCat()) AddPicture(zip, exp, u"folder.gif");
    }
    zip.Close(exp.WriteFName);
    return exrOk;
  } catch (...) {
    return exp.ResultOfException(std::current_exception());
  }
}

}  // namespace sorvane
