// Find over saved pages against ripgrep over the same texts as plain files.
// Saves the pages into a fresh base, writes their HTML out as files, then
// times the find task walking the whole base for a word in the content and
// `rg -l -i` for the same word over the files, best of three each, and the
// stages of the find (reading the archives, making text of the pages) to
// show where its time goes. Both must name exactly the pages that hold it.
//
// find_vs_rg [pages] [kilobytes per page]   (10000 pages of 20 KB by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/figure_rows.h"
#include "common/html_parser.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/tasks/find_task.h"
#include "server/tasks/params.h"

namespace sorvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kWord[] = "zephyrine";
constexpr int kPagesPerCat = 100;
constexpr int kRuns = 3;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double CpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename Work>
double BestOf(Work&& work) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, Millis(Clock::now() - start));
  }
  return best;
}

// A page of about size bytes of words; every hundredth holds the word.
std::string PageHtml(std::mt19937& gen, size_t size, bool withWord) {
  static const std::vector<std::string> vocabulary = [] {
    std::vector<std::string> words;
    std::mt19937 g(42);
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      const int len = 3 + static_cast<int>(g() % 8);
      for (int j = 0; j < len; ++j) w += static_cast<char>('a' + g() % 26);
      words.push_back(w);
    }
    return words;
  }();
  std::string html = "<html><head><title>Page</title></head><body>\n<p>";
  const size_t wordAt = withWord ? gen() % size : std::string::npos;
  while (html.size() < size) {
    html += vocabulary[gen() % vocabulary.size()];
    if (html.size() >= wordAt && wordAt != std::string::npos) {
      html += std::string(" ") + kWord;
      // Once only.
      const_cast<size_t&>(wordAt) = std::string::npos;
    }
    html += (gen() % 12 == 0) ? ".</p>\n<p>" : " ";
  }
  return html + "</p></body></html>\n";
}

int Run(int pages, size_t pageSize) {
  platform::testing::TempHome home;
  const std::u16string folder = Utf8ToWide(home.root() + "/base/");
  const std::string texts = home.root() + "/texts/";
  std::system(("mkdir -p '" + texts + "'").c_str());
  auto base = std::make_unique<TBase>();
  base->LoadBase(folder);

  std::mt19937 gen(7);
  // The pages that hold the word, by number: what find and rg must both name.
  std::set<int> expected;
  int32_t catId = 0;
  const auto saveStart = Clock::now();
  for (int i = 0; i < pages; ++i) {
    if (i % kPagesPerCat == 0) {
      std::u16string title = u"Cat " + IntToStr(i / kPagesPerCat);
      base->NewNormalCat(2, title, catId);
    }
    const bool withWord = i % 100 == 37;
    if (withWord) expected.insert(i);
    TItemData data;
    data.ItemType = itPage;
    data.MetaData.url = u"http://example.com/" + IntToStr(i) + u".html";
    data.MetaData.title = u"Page " + IntToStr(i);
    data.content.MainFile.url = data.MetaData.url;
    data.content.MainFile.mime = u"text/html";
    data.content.MainFile.chset = u"utf-8";
    data.content.MainFile.data = PageHtml(gen, pageSize, withWord);
    std::ofstream(texts + std::to_string(i) + ".html") << data.content.MainFile.data;
    base->SavePage(catId, data);
    if (i % 500 == 499) base->SaveChanges();
  }
  base->SaveChanges();
  base->BaseToLowMode();
  std::printf("saved %d pages of %zu KB in %.0f ms (%d hold the word)\n", pages, pageSize / 1024,
              Millis(Clock::now() - saveStart), static_cast<int>(expected.size()));

  const std::string params = std::string("{\"catId\": 0, \"keyWords\": \"") + kWord +
                             "\", \"flags\": {\"inContent\": true}}";
  int found = 0;
  TItemIdsList foundIds;
  // The CPU time of all its threads too: on a busy machine the wall time
  // says more about the other processes than about find.
  const double cpuStart = CpuMillis();
  const double findMs = BestOf([&] {
    TInParams in(params);
    TFindTask task(base.get(), in, u"bench");
    while (task.status == tsWork) task.step();
    found = task.founded;
    foundIds = task.FoundedIds;
  });
  // The pages find named, by the number in their address.
  std::set<int> findPages;
  for (const TItemId& id : foundIds) {
    TItem* item = nullptr;
    if (!base->FindItem(id, item) || item == nullptr) continue;
    const std::string url = WideToUtf8(item->URL());
    const size_t slash = url.rfind('/');
    findPages.insert(std::atoi(url.c_str() + (slash == std::string::npos ? 0 : slash + 1)));
  }
  const double findCpuMs = (CpuMillis() - cpuStart) / kRuns;

  // The stages: reading every page's content out of its archive, then also
  // making text of it.
  std::vector<TItemId> ids;
  for (TCat* cat = nullptr; base->FindCat(2, cat) && cat != nullptr;) {
    for (TCat* child = cat->FirstChildCat(); child != nullptr; child = child->NextCat()) {
      base->LoadCat(*child);
      for (TItem* item = child->FirstChildItem(); item != nullptr; item = item->NextItem())
        ids.push_back(item->id());
    }
    break;
  }
  size_t bytes = 0;
  const double readMs = BestOf([&] {
    bytes = 0;
    for (const TItemId& id : ids) {
      std::unique_ptr<TItemContent> content;
      if (base->GetItemContent(id, content) && content) bytes += content->MainFile.data.size();
    }
  });
  const double textMs = BestOf([&] {
    for (const TItemId& id : ids) {
      std::unique_ptr<TItemContent> content;
      if (!base->GetItemContent(id, content) || !content) continue;
      Utf8ToWide(HTMLToText(content->MainFile.data));
    }
  });

  std::string rgOut;
  auto rg = [&](const std::string& options) {
    return BestOf([&] {
      rgOut.clear();
      FILE* pipe =
          popen(("rg -l -i " + options + std::string(kWord) + " '" + texts + "'").c_str(), "r");
      if (pipe == nullptr) return;
      char buffer[4096];
      size_t n = 0;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) rgOut.append(buffer, n);
      pclose(pipe);
    });
  };
  // rg on all cores is the reference; on one thread too, for comparison.
  const double rgOneMs = rg("-j1 ");
  const double rgMs = rg("");
  const auto rgFound = std::count(rgOut.begin(), rgOut.end(), '\n');
  // The files rg named, by the number in their name.
  std::set<int> rgPages;
  for (size_t from = 0; from < rgOut.size();) {
    size_t end = rgOut.find('\n', from);
    if (end == std::string::npos) end = rgOut.size();
    const size_t slash = rgOut.rfind('/', end);
    const size_t name = slash == std::string::npos || slash < from ? from : slash + 1;
    rgPages.insert(std::atoi(rgOut.c_str() + name));
    from = end + 1;
  }

  std::printf("find: %.0f ms, %d found (CPU of its threads %.0f ms a run)\n", findMs, found,
              findCpuMs);
  std::printf("rg:   %.0f ms, %ld found (one thread: %.0f ms)\n", rgMs, static_cast<long>(rgFound),
              rgOneMs);
  bench::PrintFigure("find over " + std::to_string(pages) + " pages (ref: rg on one thread)",
                     findMs, rgOneMs, "ms");
  bench::PrintRow("find over " + std::to_string(pages) + " pages (ref: rg, all cores)", findMs,
                  rgMs, "ms", 3.0);
  std::printf(
      "stages: reading %zu MB of content from the archives %.0f ms; with text made of "
      "the pages %.0f ms\n",
      bytes >> 20, readMs, textMs);
  if (found != static_cast<int>(expected.size()) || findPages != expected ||
      rgFound != static_cast<long>(expected.size()) || rgPages != expected) {
    std::printf("MISMATCH: expected %zu pages; find named %zu, rg %zu (or others)\n",
                expected.size(), findPages.size(), rgPages.size());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 10000;
  const size_t kb = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 20;
  return sorvane::Run(pages, kb * 1024);
}
