// Items as a client sends them to be saved and reads them back, for the
// tests and benchmarks that drive the real zqserv. Inline only: the benchmarks include it
// without the test support's sources.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::testing {

// One file of an item's content.
inline TItemContentFile ContentFile(const std::string& url, const std::string& mime,
                                    std::string data) {
  TItemContentFile file;
  file.url = Utf8ToWide(url);
  file.mime = Utf8ToWide(mime);
  file.data = std::move(data);
  return file;
}

// A page whose main file is html, stored from url.
inline TItemData PageItem(const std::string& url, std::string html, std::u16string title,
                          const std::string& chset = "utf-8") {
  TItemData item;
  item.ItemType = itPage;
  item.content.MainFile = ContentFile(url, "text/html", std::move(html));
  item.content.MainFile.chset = Utf8ToWide(chset);
  item.MetaData.title = std::move(title);
  item.MetaData.url = Utf8ToWide(url);
  item.MetaData.IconMark = mkStandard;
  return item;
}

inline TItemData BookmarkItem(const std::string& url, std::u16string title) {
  TItemData item;
  item.ItemType = itBookmark;
  item.MetaData.title = std::move(title);
  item.MetaData.url = Utf8ToWide(url);
  item.MetaData.IconMark = mkStandard;
  return item;
}

// A frameset of `frames` stored frames at root ("http://host/folder/");
// each links the page's style sheet (stored), a picture that was not stored
// and one stored under another query.
inline TItemData FramesPage(const std::string& root, int frames, std::u16string title) {
  std::string html = "<html><head><title>Frames</title></head><frameset rows=\"*\">";
  for (int i = 0; i < frames; ++i) html += "<frame src=\"f/" + std::to_string(i) + ".html\">";
  html += "</frameset></html>";
  TItemData item = PageItem(root + "index.html", std::move(html), std::move(title));
  item.content.files.push_back(ContentFile(root + "style.css", "text/css", "p{color:#123}"));
  for (int i = 0; i < 50; ++i) {
    item.content.files.push_back(
        ContentFile(root + "pics/pic.php?id=" + std::to_string(i), "image/gif", "GIF89a"));
  }
  for (int i = 0; i < frames; ++i) {
    const std::string n = std::to_string(i);
    item.content.files.push_back(ContentFile(
        root + "f/" + n + ".html", "text/html",
        "<html><head><link rel=\"stylesheet\" href=\"../style.css\"></head><body><p>frame " + n +
            "</p><img src=\"../pics/missing" + n + ".png\"><img src=\"../pics/pic.php?id=" + n +
            "&amp;s=1\"></body></html>"));
  }
  return item;
}

// The titles of the items in a getitems reply's data, in their order (none
// for null).
inline std::vector<std::u16string> ItemTitlesOf(const TJSONData* data) {
  std::vector<std::u16string> titles;
  const TJSONData* items = data ? data->GetObject(u"items") : nullptr;
  for (int32_t i = 0; items != nullptr && i < items->count(); ++i)
    titles.push_back(items->GetObject(i)->GetWideStr(u"title"));
  return titles;
}

}  // namespace sorvane::testing
