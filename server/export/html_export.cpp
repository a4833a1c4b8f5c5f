/*
 * Writes one item, or a whole category tree, as files on disk through exp.output. For a tree,
 * HTMLCat goes depth first: it fills the lists, writes the gallery page, queues the item pages and
 * then enters the child folders. The state of the walk (HTMLDir, items, NeighbourCache) lives in
 * exp and is reused for each folder, so a folder's page queue must be flushed before the walk
 * moves on. Both entry points turn exceptions into an ExportResult.
 */
#include "server/export/html_export.h"

#include <sys/stat.h>

#include <functional>
#include <vector>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "server/base/cat_list.h"
#include "server/export/gallery_pages.h"
#include "server/export/page_writer.h"

namespace sorvane {

namespace {

bool FolderExists(const std::u16string& path) {
  struct stat info;
  return stat(WideToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::u16string Slashed(std::u16string name) {
  for (char16_t& c : name) {
    if (c == u'\\') c = u'/';
  }
  return name;
}

// A path longer than kMaxFilePath is skipped without an error, so the export goes on with the
// other files.
void WriteHTMLText(TExporter& exp, const std::string& text, const std::u16string& name) {
  const std::u16string path = exp.HTMLDir + Slashed(name);
  if (path.size() > kMaxFilePath) return;
  exp.output.WriteFile(path, text);
}

// A source for which GetFileSizeOf gives a negative size is skipped, so a picture that is not
// there does not end the export.
void CopyIntoHTML(TExporter& exp, const std::u16string& source, const std::u16string& name) {
  const std::u16string path = exp.HTMLDir + Slashed(name);
  if (GetFileSizeOf(source) < 0 || path.size() > kMaxFilePath) return;
  exp.output.CopyFile(source, path);
}

struct THTMLCatWalk {
  TExporter& exp;
  TRewriteThreads& threads;
  // Depth of the current folder below the export's root: 0 for TopCat, 2 for a grandchild.
  int32_t CatDeep = 0;
  bool PathTooLong = false;

  void HTMLCat(TCat& cat) {
    const std::u16string remembered = exp.HTMLDir;
    std::vector<TCat*> children;
    exp.FillCatLists(cat, children);
    exp.FillItemURLs();
    THTMLWorker gallery(exp, *exp.TopCat, children, exp.items, CatDeep, exp.HTMLDir);
    // work sets the ExportURL names that the loop below and the links between pages use, so the
    // gallery has to come before the pages.
    WriteHTMLText(exp, gallery.work(cat), u"index.html");
    exp.NeighbourCache.clear();
    // The pages' links are rewritten on the threads while the pages before
    // them are written; the items stay as they are until the pages are.
    TPageQueue pages(exp, threads);
    for (const auto& entry : exp.items) {
      if (exp.canceled()) {
        pages.Flush();
        return;
      }
      std::unique_ptr<TItemData> data = exp.GetExportItemData(entry->item);
      if (!data || data->content.MainFile.url.empty()) continue;
      std::function<void()> thumbnail;
      if (entry->item->ImgHeight() > 0) {
        // Runs later, when the queue puts the page, and reads exp.HTMLDir at that moment. This is
        // why the queue is flushed before HTMLDir changes; source and name are captured as values.
        thumbnail = [this, source = entry->item->ThumbFullName(),
                     name = entry->ExportURL + u".jpg"] { CopyIntoHTML(exp, source, name); };
      }
      pages.Add(std::move(data), entry->ExportURL, std::move(thumbnail));
    }
    pages.Flush();
    for (TCat* child : children) {
      if (exp.canceled()) return;
      const std::u16string folder = exp.HTMLDir + child->FName() + u"/";
      // A child whose folder path is too long is left out with its subtree, while its siblings are
      // still exported; ExportCatHTML then returns exrHTMLPath.
      if (folder.size() >= kMaxCatFolderPath) {
        PathTooLong = true;
        continue;
      }
      ++CatDeep;
      exp.HTMLDir = folder;
      HTMLCat(*child);
      --CatDeep;
      exp.HTMLDir = remembered;
    }
  }
};

}  // namespace

ExportResult ExportItemHTML(TExporter& exp, TItem* item) {
  try {
    std::unique_ptr<TItemData> data = exp.GetExportItemData(item);
    if (!data || data->content.MainFile.url.empty()) return exrFail;
    // Example: "out/My page.htm" gives HTMLDir "out/", HTMLExt ".htm", name "My page" and the
    // resource folder "out/My page_files/".
    const size_t slash = exp.ExportFName.rfind(u'/');
    exp.HTMLDir =
        slash == std::u16string::npos ? std::u16string() : exp.ExportFName.substr(0, slash + 1);
    const std::u16string file = exp.ExportFName.substr(exp.HTMLDir.size());
    const size_t dot = file.rfind(u'.');
    exp.HTMLExt = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
    std::u16string name = dot == std::u16string::npos ? file : file.substr(0, dot);
    for (char16_t& c : name) {
      if (c == u'\'') c = u'_';
    }
    exp.html_files = exp.HTMLDir + name + u"_files/";
    // An earlier export's resource folder goes, but only for good: it is
    // put back when this export does not finish.
    if (FolderExists(exp.html_files)) exp.output.SetAside(exp.html_files);
    exp.FilesList.emplace(exp.ExportFName, nullptr);
    exp.NeighbourCache.clear();
    WriteItemContent(exp, *data, name, okHTML);
    return exrOk;
  } catch (...) {
    return exp.ResultOfException(std::current_exception());
  }
}

ExportResult ExportCatHTML(TExporter& exp) {
  try {
    exp.HTMLDir = exp.ExportDir;
    // One set of threads serves the whole tree, so they are not started anew for each folder.
    TRewriteThreads threads;
    THTMLCatWalk walk{exp, threads};
    if (exp.TopCat->FirstChildCat()) {
      CopyIntoHTML(exp, exp.ProgramFolder + u"Docs/folder.gif", u"folder.gif");
    }
    CopyIntoHTML(exp, exp.ProgramFolder + u"Docs/zq-logo.gif", u"zq-logo.gif");
    walk.HTMLCat(*exp.TopCat);
    return walk.PathTooLong ? exrHTMLPath : exrOk;
  } catch (...) {
    return exp.ResultOfException(std::current_exception());
  }
}

}  // namespace sorvane
