// MHT export of a category of 1,000 stored pages of 20 resources each,
// against the floor of reading the same item archives from disk. The base
// is built once in a temporary folder; both runs read it warm.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/export/exporter.h"

namespace sorvane {
namespace {

constexpr int kPages = 1000;
constexpr int kResources = 20;
constexpr size_t kResourceBytes = 4000;

// Does all its work in the constructor: makes the folder, points the environment at it, fills and
// saves the base, then notes where each item's archive lies. The benchmarks only read the base and
// write their output under root.
struct Fixture {
  std::string root;
  std::unique_ptr<TBase> base;
  int32_t catId = 0;
  std::vector<std::u16string> archives;

  Fixture() {
    // mkdtemp writes the made name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/sorvane-bench-XXXXXX";
    root = mkdtemp(pattern);
    // Set before the base is made, so that anything looking up the home or XDG folders from here
    // on lands in the temporary folder. The change holds for the whole process.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    base = std::make_unique<TBase>();
    base->LoadBase(Utf8ToWide(root + "/base/"));
    std::u16string title = u"Bench";
    base->NewNormalCat(2, title, catId);
    std::mt19937 random(7);
    for (int p = 0; p < kPages; ++p) {
      const std::string folder = "http://example.com/p" + std::to_string(p) + "/";
      TItemData data;
      data.ItemType = itPage;
      data.MetaData.title = u"Page " + Utf8ToWide(std::to_string(p));
      data.MetaData.url = Utf8ToWide(folder + "index.html");
      std::string html = "<html><head><title>page</title></head><body>";
      for (int r = 0; r < kResources; ++r) {
        html += "<img src=\"img" + std::to_string(r) + ".png\"><p>text of the page</p>";
        TItemContentFile file;
        file.url = Utf8ToWide(folder + "img" + std::to_string(r) + ".png");
        file.mime = u"image/png";
        // The 8 bytes that open a PNG file; random bytes, which hardly compress, fill the rest up
        // to 4,000.
        file.data = "\x89PNG\r\n\x1a\n";
        while (file.data.size() < kResourceBytes) file.data.push_back(static_cast<char>(random()));
        data.content.files.push_back(std::move(file));
      }
      html += "</body></html>";
      data.content.MainFile.url = data.MetaData.url;
      data.content.MainFile.mime = u"text/html";
      data.content.MainFile.chset = u"utf-8";
      data.content.MainFile.data = html;
      base->SavePage(catId, data);
    }
    base->SaveChanges();
    TCat* cat = nullptr;
    base->FindCat(catId, cat);
    // The category is loaded before its items are walked, here and in BM_GetItemData, which relies
    // on this load.
    base->LoadCat(*cat);
    for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
      archives.push_back(item->ZQAFullName());
    }
  }
  // The base and the exported file both lie under root, so this one call removes them. It runs at
  // program exit, as the fixture is a static.
  ~Fixture() { DeleteFolderTree(Utf8ToWide(root + "/")); }
};

Fixture& Data() {
  // Built by whichever benchmark asks first, before its timed loop, and shared by the rest.
  static Fixture fixture;
  return fixture;
}

// The floor: the bytes of every item archive read from disk.
void BM_ReadItemArchives(benchmark::State& state) {
  Fixture& f = Data();
  int64_t bytes = 0;
  for (auto _ : state) {
    // Reset in each pass, so that after the loop it holds one pass's total, which is then
    // multiplied by the number of passes.
    bytes = 0;
    for (const std::u16string& archive : f.archives) {
      const std::string data = LoadFileToAnsiStr(archive);
      bytes += static_cast<int64_t>(data.size());
      benchmark::DoNotOptimize(data.data());
    }
  }
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
  state.counters["archive_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ReadItemArchives)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same archives read and unpacked through the base, as the export takes
// them.
void BM_GetItemData(benchmark::State& state) {
  Fixture& f = Data();
  TCat* cat = nullptr;
  f.base->FindCat(f.catId, cat);
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
      std::unique_ptr<TItemData> data = f.base->GetItemData(*item);
      for (const TItemContentFile& file : data->content.files) {
        // Only the resources are counted, not the page's HTML. The fixture stored 1,000 x 20 x
        // 4,000 = 80,000,000 bytes of them, so this rate is over unpacked data, while
        // BM_ReadItemArchives counts archive bytes.
        bytes += static_cast<int64_t>(file.data.size());
      }
    }
  }
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GetItemData)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportCategoryMHT(benchmark::State& state) {
  Fixture& f = Data();
  const std::u16string out = Utf8ToWide(f.root + "/out.mht");
  int64_t bytes = 0;
  for (auto _ : state) {
    TExporter exporter(nullptr, f.base.get());
    // Filled anew in each pass, because DoExport is given it by move.
    TExportParams params;
    params.exportType = etCat;
    params.catId = f.catId;
    params.arcType = atMHT;
    params.exportFName = out;
    exporter.DoExport(std::move(params));
    // SkipWithError marks the run as failed but does not leave the function, so the lines after it
    // still run.
    if (exporter.res() != exrOk) state.SkipWithError("export failed");
    bytes = GetFileSizeOf(out);
  }
  // The rate is over the size of the MHT file written, not over the archives read.
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ExportCategoryMHT)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace sorvane
