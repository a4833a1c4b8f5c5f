// Bookmarks saved one at a time, each on disk before the next (as the server
// saves them), into categories of 0, 1,000, 10,000, 50,000 and 100,000
// items, to show whether a save's cost grows with its category. The
// categories take turns in rounds, in an order that moves on each round, so
// that a busy moment of the machine or the disk falls on all of them alike;
// each one's min, median and max, and its median against the empty one's
// (aim: at most 1.2, a save's cost independent of its category's size).
//
// folder_growth [rounds]   (100 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/figure_rows.h"
#include "bench/filled_category.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"

namespace sorvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSizes[] = {0, 1000, 10000, 50000, 100000};
constexpr size_t kCats = std::size(kSizes);

bool SaveOne(TBase& base, int32_t catId, int n) {
  TItemData mark;
  mark.ItemType = itBookmark;
  mark.MetaData.title = Utf8ToWide("Saved mark " + std::to_string(n));
  mark.MetaData.url = Utf8ToWide("http://example.org/m" + std::to_string(n));
  mark.MetaData.IconMark = mkStandard;
  return !base.SaveBookmark(catId, mark).IsEmpty() && base.SaveChanges();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

int Run(int rounds) {
  platform::testing::TempHome home;
  const std::string folder = home.root() + "/base/";
  std::vector<int32_t> cats;
  int failed = 0;
  {
    // Each category saved into once, so that its item file exists.
    TBase base;
    base.LoadBase(Utf8ToWide(folder));
    for (int size : kSizes) {
      std::u16string title = Utf8ToWide("Marks " + std::to_string(size));
      int32_t catId = 0;
      if (!base.NewNormalCat(2, title, catId) || !SaveOne(base, catId, 0)) {
        std::fprintf(stderr, "the category of %d items was not made\n", size);
        return 1;
      }
      cats.push_back(catId);
    }
  }
  for (size_t c = 0; c < kCats; ++c) {
    if (!bench::FillCategoryFile(folder, cats[c], kSizes[c])) {
      std::fprintf(stderr, "the item file of the category of %d items was not written\n",
                   kSizes[c]);
      return 1;
    }
  }
  TBase base;
  base.LoadBase(Utf8ToWide(folder));
  // Each category's first save reads it: not measured.
  for (int32_t catId : cats) failed += SaveOne(base, catId, 0) ? 0 : 1;
  std::vector<std::vector<double>> times(kCats);
  for (int round = 0; round < rounds; ++round) {
    for (size_t turn = 0; turn < kCats; ++turn) {
      const size_t c = (turn + static_cast<size_t>(round)) % kCats;
      const auto start = Clock::now();
      failed += SaveOne(base, cats[c], round + 1) ? 0 : 1;
      times[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::printf("%d rounds of one synced bookmark save into each category\n", rounds);
  std::printf("%10s %10s %10s %10s\n", "items", "min ms", "median ms", "max ms");
  for (size_t c = 0; c < kCats; ++c) {
    std::printf("%10d %10.2f %10.2f %10.2f\n", kSizes[c], Percentile(times[c], 0),
                Percentile(times[c], 0.5), Percentile(times[c], 1));
  }
  const double empty = Percentile(times[0], 0.5);
  for (size_t c = 1; c < kCats; ++c) {
    bench::PrintRow(
        "bookmark save p50 into " + std::to_string(kSizes[c]) + " items (ref: empty category)",
        Percentile(times[c], 0.5), empty, "ms", 1.2);
  }
  if (failed != 0) std::printf("%d saves failed\n", failed);
  return failed == 0 ? 0 : 2;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  return sorvane::Run(rounds);
}
