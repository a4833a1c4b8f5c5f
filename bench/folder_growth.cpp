// Bookmarks saved one at a time into one category, each save on disk before
// the next (as the server saves them), to show whether a save's cost grows
// with the category: the mean time per save in each tenth of the run, and
// the last tenth against the first (aim: at most 1.2, that is linear time).
//
// folder_growth [bookmarks]   (100000 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"

namespace sorvane {
namespace {

using Clock = std::chrono::steady_clock;

int Run(int bookmarks) {
  platform::testing::TempHome home;
  auto base = std::make_unique<TBase>();
  base->LoadBase(Utf8ToWide(home.root() + "/base/"));
  std::u16string title = u"Marks";
  int32_t catId = 0;
  if (!base->NewNormalCat(2, title, catId)) return 1;
  const int tenth = std::max(1, bookmarks / 10);
  std::vector<double> tenths;
  auto start = Clock::now();
  int failed = 0;
  for (int i = 1; i <= bookmarks; ++i) {
    TItemData mark;
    mark.ItemType = itBookmark;
    mark.MetaData.title = Utf8ToWide("Bookmark " + std::to_string(i));
    mark.MetaData.url = Utf8ToWide("http://example.org/m" + std::to_string(i));
    mark.MetaData.IconMark = mkStandard;
    if (base->SaveBookmark(catId, mark).IsEmpty() || !base->SaveChanges()) ++failed;
    if (i % tenth == 0) {
      const auto now = Clock::now();
      tenths.push_back(std::chrono::duration<double, std::milli>(now - start).count() / tenth);
      start = now;
    }
  }
  std::printf("%d bookmarks saved one at a time; ms per save in each tenth:", bookmarks);
  for (double ms : tenths) std::printf(" %.2f", ms);
  std::printf("\n");
  const double ratio = tenths.empty() ? 0 : tenths.back() / tenths.front();
  std::printf("%-58s %10.2f ms    reference %10.2f ms    x%.2f  aim <= 1.20 %s\n",
              "save per bookmark, last tenth (ref: first tenth)", tenths.back(), tenths.front(),
              ratio, ratio <= 1.2 ? "met" : "MISSED");
  if (failed != 0) std::printf("%d saves failed\n", failed);
  return failed == 0 ? 0 : 2;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  const int bookmarks = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
  return sorvane::Run(bookmarks);
}
