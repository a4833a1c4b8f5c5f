// A base with a small category tree of stored pages and bookmarks, and the
// export run on it directly with a host that can cancel after a number of
// checks.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "server/base/cat_list.h"
#include "server/base/tests/support/temp_base.h"
#include "server/export/exporter.h"

namespace sorvane::testing {

// Gives export tests a filled base, a way to run the exporter on it and helpers to read the
// result. ExportFixture stores its categories and pages while it is constructed and keeps their
// ids for the tests. A test then makes a folder with Out, fills in Params and passes them to
// Export, with a TestHost if it needs progress or cancelling. FilesBelow and Links turn the output
// into plain sets and lists to compare.
class TestHost : public TExportHost {
 public:
  // Cancelled once canceled() has been asked this many times (-1: never).
  int cancelAfter = -1;
  // Changed by the const canceled(), hence mutable. It counts only while cancelAfter is 0 or more.
  mutable int asked = 0;
  int32_t progress = 0;
  std::u16string label;

  // With cancelAfter at 2 the first two checks answer false, the third and later ones true. With 0
  // the first check already cancels.
  bool canceled() const override { return cancelAfter >= 0 && asked++ >= cancelAfter; }
  void SetProgress(int32_t value) override { progress = value; }
  void SetLabel(const std::u16string& text) override { label = text; }
};

inline TItemContentFile File(const std::u16string& url, const std::u16string& mime,
                             std::string data) {
  TItemContentFile file;
  file.url = url;
  file.mime = mime;
  file.data = std::move(data);
  return file;
}

// Every file below folder, as paths relative to it.
inline void ListFiles(const std::string& folder, const std::string& prefix,
                      std::set<std::string>& out) {
  DIR* dir = opendir(folder.c_str());
  // A folder that can't be opened adds nothing, so it looks the same as an empty one.
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Following these two entries would make the recursion endless.
    if (name == "." || name == "..") continue;
    struct stat info;
    const std::string path = folder + "/" + name;
    // lstat doesn't follow links, so a link to a folder is listed by name and not entered.
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // Folders are entries of their own, marked by a final slash, and count in the size of the
      // set.
      out.insert(prefix + name + "/");
      ListFiles(path, prefix + name + "/", out);
    } else {
      out.insert(prefix + name);
    }
  }
  closedir(dir);
}

inline std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> out;
  ListFiles(folder, "", out);
  return out;
}

inline bool WriteText(const std::string& path, const std::string& text) {
  return SaveBufToFile(Utf8ToWide(path), text.data(), text.size()) == 0 ||
         GetFileSizeOf(Utf8ToWide(path)) == static_cast<int64_t>(text.size());
}

class ExportFixture {
 public:
  ExportFixture() {
    std::u16string title = u"Research";
    tb->NewNormalCat(2, title, topId);
    std::u16string sub = u"Sub topic";
    // Needs topId, which the call before has just filled in.
    tb->NewNormalCat(topId, sub, subId);
    // Links to a page that is stored too, to its own resources and to a site outside the base, so
    // that one page covers these kinds of address.
    pageA = tb->SavePage(topId, Page(u"http://example.com/a/one.html", u"First 'quoted' page",
                                     "<html><head><title>zq: First</title>"
                                     "<link rel=stylesheet href=\"style.css\"></head><body>"
                                     "<img src=\"pic.jpg\"><a href=\"two.html\">two</a>"
                                     "<a href=\"http://elsewhere.org/\">out</a></body></html>"));
    pageB = tb->SavePage(topId, Page(u"http://example.com/a/two.html", u"Second page",
                                     "<html><body><a href=\"one.html\">back</a>"
                                     "<img src=\"pic.jpg\"></body></html>"));
    bookmark = tb->SaveBookmark(topId, BookmarkData(u"http://example.com/mark", u"A bookmark"));
    pageC = tb->SavePage(subId, Page(u"http://example.com/b/three.html", u"Third page",
                                     "<p>three <img src=\"pic.jpg\"></p>"));
    tb->SaveChanges();
  }

  TItemData Page(const std::u16string& url, const std::u16string& title, const std::string& html) {
    TItemData data = PageData(url, title, html);
    data.content.files.push_back(File(ExtractUrlFolderOf(url) + u"style.css", u"text/css",
                                      "body { background: url(pic.jpg); }"));
    // The title makes the picture's bytes differ by page. The first two pages therefore have the
    // same picture address with different data.
    data.content.files.push_back(File(ExtractUrlFolderOf(url) + u"pic.jpg", u"image/jpeg",
                                      TinyJpeg() + "-" + WideToUtf8(title)));
    return data;
  }

  static std::u16string ExtractUrlFolderOf(const std::u16string& url) {
    return url.substr(0, url.rfind(u'/') + 1);
  }

  // A folder of the temporary home for the output.
  std::string Out(const std::string& name) {
    const std::string path = tb.home().root() + "/" + name;
    // The result is ignored, so a second call with the same name returns the existing folder with
    // its files.
    mkdir(path.c_str(), 0755);
    return path;
  }

  // Runs an export to completion.
  ExportResult Export(TExportParams params, TestHost* host = nullptr, TExporter** seen = nullptr) {
    // Replaces the exporter of an earlier call, so a pointer received through seen is valid only
    // until the next Export.
    exporter = std::make_unique<TExporter>(host, &tb.base());
    exporter->ProgramFolder = Utf8ToWide(std::string(SORVANE_SOURCE_DIR) + "/");
    // A constant time keeps the output independent of the clock. It has to be set before DoExport
    // runs.
    exporter->ExportTime = fixedTime;
    exporter->DoExport(std::move(params));
    if (seen) *seen = exporter.get();
    return exporter->res();
  }

  static TExportParams Params(int32_t type, int32_t arc, const std::string& dir,
                              const std::string& fname) {
    TExportParams p;
    p.exportType = type;
    p.arcType = arc;
    p.exportDir = Utf8ToWide(dir);
    p.exportFName = Utf8ToWide(fname);
    return p;
  }

  TempBase tb;
  // Holds a pointer to the base in tb. Being declared after tb, it is destroyed first.
  std::unique_ptr<TExporter> exporter;
  TDateTime fixedTime = 45000.5;
  int32_t topId = 0;
  int32_t subId = 0;
  TItemId pageA, pageB, pageC, bookmark;
};

// The links (href and src) of an HTML text.
inline std::vector<std::string> Links(const std::string& html) {
  std::vector<std::string> links;
  // Finds values in double quotes only. The group leaves out the quotes, and an empty value still
  // counts as a link.
  static const std::regex re("(?:href|src|SRC)=\"([^\"]*)\"", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator();
       ++it) {
    links.push_back((*it)[1].str());
  }
  return links;
}

}  // namespace sorvane::testing
