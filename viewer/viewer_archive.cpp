/*
 * Loads a zip's member list, works out from the data files in it which kind of archive it is, and
 * unpacks single members on request. Open must come first, since it stores the file name and the
 * list in which later calls look up offsets. LoadPages and ShowPage build a member name from a
 * folder and pass the text on to the category list or the table.
 */
#include "viewer/viewer_archive.h"

#include <mutex>

namespace sorvane::viewer {

int TViewerArchive::Open(const std::string& file) {
  file_ = file;
  const int listed = members_.Load(file);
  // For a listing, kZipNoMore means success; for an extraction it is kZipOk.
  if (listed != kZipNoMore) return listed;
  int code = kZipOk;
  if (members_.Has("cats.dat")) {
    const std::string cats = Member("cats.dat", code);
    if (code != kZipOk) return code;
    cats_.LoadCategories(cats);
    item_archive_ = false;
  } else if (members_.Has("files.dat")) {
    cats_.MakeItemArchive();
    item_archive_ = true;
  } else {
    return kZipNoArchive;
  }
  return cats_.start() ? kZipNoMore : kZipNoArchive;
}

std::string TViewerArchive::Member(const std::string& name, int& code) const {
  const int64_t offset = members_.Find(name);
  if (offset < 0) {
    code = kZipBadLocal;
    return {};
  }
  TStringBuilder out;
  code = ExtractZipEntry(file_, out, offset);
  return code == kZipOk ? out.GetText() : std::string();
}

void TViewerArchive::LoadPages(TCatC& cat) const {
  if (cat.pages_loaded) return;
  int code = kZipOk;
  const std::string name = CatFolder(cat) + "pages.dat";
  const std::string text = members_.Has(name) ? Member(name, code) : std::string();
  TCatListC::LoadPages(cat, code == kZipOk ? text : std::string());
}

bool TViewerArchive::ShowPage(const TPageC& page, TViewTable& table) const {
  int code = kZipOk;
  const std::string folder = PageFolder(page);
  const std::string files = Member(folder + "files.dat", code);
  if (code != kZipOk || files.empty()) return false;
  // Locked only after unpacking, so readers of the table wait just for the switch.
  std::unique_lock<std::shared_mutex> hold(table.lock);
  table.LoadPageFiles(page, files, folder);
  table.archive_shown = true;
  table.page_shown = true;
  table.cat_shown = false;
  return true;
}

}  // namespace sorvane::viewer
