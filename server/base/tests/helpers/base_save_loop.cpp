// Saves a base again and again until it is killed, for the crash test.
// Usage: base_save_loop <base folder> [append | pages]
// Each round writes its counter into the comment of category 2 (cats.dat)
// and into the titles of its bookmarks (Data/pages.dat), saves, and only
// then writes "<counter>\n" to standard output: a number on the pipe is a
// save that completed.
// With "append" each round adds one bookmark "bookmark <n>" to category 2
// instead (every 16th round also changes the first one's comment, so that
// the file is written whole now and then) and reports n once it is saved.
// With "pages" each round saves a page with its archive instead.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/item_data.h"
#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"

namespace {

constexpr int kBookmarks = 40;

std::u16string Text(const std::string& text) {
  return sorvane::Utf8ToWide(text);
}

bool Report(long number) {
  std::string line = std::to_string(number) + "\n";
  return write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

int AppendLoop(sorvane::TBase& base, sorvane::TCat& data) {
  for (long n = data.items().Count() + 1;; ++n) {
    sorvane::TItem* item = data.items().AddNewBookmark();
    item->SetTitle(Text("bookmark " + std::to_string(n)));
    item->SetURL(Text("https://example.org/" + std::to_string(n)));
    if (n % 16 == 0) data.FirstChildItem()->SetComment(Text("rewritten at " + std::to_string(n)));
    base.SaveChanges();
    if (base.cats().HasCatsChanged() || base.cats().HasItemsChanged()) return 5;
    if (!Report(n)) return 4;
  }
}

// Each round saves a new page "page <n>" with its archive into category 2
// and reports n once it is saved.
int PageLoop(sorvane::TBase& base, sorvane::TCat& data) {
  for (long n = data.items().Count() + 1;; ++n) {
    sorvane::TItemData page;
    page.ItemType = sorvane::itPage;
    page.MetaData.url = Text("https://example.org/page" + std::to_string(n));
    page.MetaData.title = Text("page " + std::to_string(n));
    page.content.MainFile.url = page.MetaData.url;
    page.content.MainFile.mime = u"text/html";
    page.content.MainFile.data = "<p>page " + std::to_string(n) + "</p>";
    if (base.SavePage(sorvane::kSavedItemsCatId, page).IsEmpty()) return 6;
    base.SaveChanges();
    if (base.cats().HasCatsChanged() || base.cats().HasItemsChanged()) return 5;
    if (!Report(n)) return 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  sorvane::TBase base;
  base.LoadBase(Text(argv[1]));
  sorvane::TCat* data = nullptr;
  if (!base.FindCat(sorvane::kSavedItemsCatId, data) || !data) return 3;
  base.LoadCat(*data);
  if (argc > 2 && std::string(argv[2]) == "append") return AppendLoop(base, *data);
  if (argc > 2 && std::string(argv[2]) == "pages") return PageLoop(base, *data);
  long counter = std::strtol(sorvane::WideToUtf8(data->comment()).c_str(), nullptr, 10);
  while (data->items().Count() < kBookmarks) data->items().AddNewBookmark();
  for (;;) {
    ++counter;
    std::string number = std::to_string(counter);
    data->SetComment(Text(number));
    int k = 0;
    for (sorvane::TItem* item = data->FirstChildItem(); item; item = item->NextItem()) {
      item->SetTitle(Text("bookmark " + std::to_string(++k) + " of save " + number));
      item->SetURL(Text("https://example.org/" + std::to_string(k) + "?save=" + number));
    }
    base.SaveChanges();
    // Only a save that went through counts as completed.
    if (base.cats().HasCatsChanged() || base.cats().HasItemsChanged()) return 5;
    if (!Report(counter)) return 4;
  }
}
