// The HTML export of a category tree of stored pages against `cp -r` of the
// files it wrote: saves the pages into a fresh base (ten categories of a
// tenth each, a page of about 8 KB with a style sheet and a picture), then,
// in two rounds taking turns, exports the tree into a new folder and copies
// the last export's folder with cp -r. The copy must be the export byte for
// byte (diff -r) and the export must hold a file for every page.
//
// export_vs_cp [pages] [keep]   (10000 pages by default; keep: a folder
// that gets a copy of the last export, for comparing builds' outputs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/figure_rows.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"
#include "server/export/exporter.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kCats = 10;
constexpr int kRounds = 2;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

TItemData Page(int n, std::mt19937& gen) {
  const std::string folder = "http://example.com/site" + std::to_string(n) + "/";
  TItemData data;
  data.ItemType = itPage;
  data.MetaData.title = Utf8ToWide("Page " + std::to_string(n));
  data.MetaData.url = Utf8ToWide(folder + "index.html");
  std::string html =
      "<html><head><title>Page " + std::to_string(n) +
      "</title><link rel=stylesheet href=\"style.css\"></head><body><img src=\"pic.jpg\">";
  while (html.size() < 4000) html += "<p>Paragraph " + std::to_string(html.size()) + " of text</p>";
  html += "</body></html>";
  data.content.MainFile.url = data.MetaData.url;
  data.content.MainFile.mime = u"text/html";
  data.content.MainFile.chset = u"utf-8";
  data.content.MainFile.data = html;
  TItemContentFile style;
  style.url = Utf8ToWide(folder + "style.css");
  style.mime = u"text/css";
  style.data = ".p" + std::to_string(n) + " { color: red; }\n" + std::string(1000, ' ');
  TItemContentFile picture;
  picture.url = Utf8ToWide(folder + "pic.jpg");
  picture.mime = u"image/jpeg";
  picture.data.assign("\xff\xd8\xff\xe0", 4);
  while (picture.data.size() < 3000) picture.data.push_back(static_cast<char>(gen()));
  data.content.files.push_back(std::move(style));
  data.content.files.push_back(std::move(picture));
  return data;
}

size_t CountFiles(const std::string& folder, const std::string& extension) {
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) ++count;
  }
  return count;
}

int Run(int pages, const std::string& keep) {
  platform::testing::TempHome home;
  TBase base;
  base.LoadBase(Utf8ToWide(home.root() + "/base/"));
  std::u16string title = u"Export";
  int32_t topId = 0;
  if (!base.NewNormalCat(2, title, topId)) return 1;
  std::mt19937 gen(7);
  const auto saveStart = Clock::now();
  int32_t catId = 0;
  for (int n = 0; n < pages; ++n) {
    if (n % std::max(1, pages / kCats) == 0) {
      std::u16string name = Utf8ToWide("Part " + std::to_string(n));
      if (!base.NewNormalCat(topId, name, catId)) return 1;
    }
    if (base.SavePage(catId, Page(n, gen)).IsEmpty()) {
      std::fprintf(stderr, "page %d was not saved\n", n);
      return 1;
    }
    if (n % 500 == 499 && !base.SaveChanges()) return 1;
  }
  if (!base.SaveChanges()) return 1;
  base.BaseToLowMode();
  std::printf("saved %d pages in %d categories in %.0f ms\n", pages, kCats,
              Millis(Clock::now() - saveStart));

  std::vector<double> exports, copies;
  std::string last;
  int wrong = 0;
  const auto exportOnce = [&](int round) {
    last = home.root() + "/export" + std::to_string(round);
    fs::create_directories(last);
    const auto start = Clock::now();
    TExporter exporter(nullptr, &base);
    exporter.ProgramFolder = Utf8ToWide(std::string(SORVANE_SOURCE_DIR) + "/");
    TExportParams params;
    params.exportType = etCat;
    params.catId = topId;
    params.arcType = atHTML;
    params.exportDir = Utf8ToWide(last);
    exporter.DoExport(std::move(params));
    exports.push_back(Millis(Clock::now() - start));
    return exporter.res() == exrOk;
  };
  const auto copyOnce = [&](int round) {
    const std::string copy = home.root() + "/copy" + std::to_string(round);
    const auto start = Clock::now();
    const bool copied = std::system(("cp -r '" + last + "' '" + copy + "'").c_str()) == 0;
    copies.push_back(Millis(Clock::now() - start));
    return copied &&
           std::system(("diff -r -q '" + last + "' '" + copy + "' >/dev/null").c_str()) == 0;
  };
  for (int round = 0; round < kRounds; ++round) {
    // The export comes first in the first round: cp needs its folder.
    bool exported = true;
    bool copied = true;
    if (round % 2 == 0) {
      exported = exportOnce(round);
      copied = copyOnce(round);
    } else {
      copied = copyOnce(round);
      exported = exportOnce(round);
    }
    if (!exported) {
      std::fprintf(stderr, "the export failed\n");
      return 2;
    }
    if (!copied) {
      std::fprintf(stderr, "cp -r did not copy the export whole\n");
      ++wrong;
    }
  }
  const size_t files = CountFiles(last, ".html") + CountFiles(last, ".htm");
  std::printf("the export wrote %zu page files (%zu categories' galleries among them)\n", files,
              static_cast<size_t>(kCats + 1));
  if (files < static_cast<size_t>(pages)) {
    std::fprintf(stderr, "the export holds fewer page files than the %d pages\n", pages);
    return 2;
  }
  if (!keep.empty() && std::system(("cp -r '" + last + "' '" + keep + "'").c_str()) != 0) {
    std::fprintf(stderr, "the export was not copied to %s\n", keep.c_str());
    ++wrong;
  }
  bench::PrintRow("HTML export of " + std::to_string(pages) + " pages (ref: cp -r of its files)",
                  *std::min_element(exports.begin(), exports.end()),
                  *std::min_element(copies.begin(), copies.end()), "ms", 3.0);
  return wrong == 0 ? 0 : 2;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  return sorvane::Run(pages, argc > 2 ? argv[2] : "");
}
