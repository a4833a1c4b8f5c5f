/*
 * Builds whole page items in memory, the main file's links matching the URLs of the files stored
 * beside it. Only the pictures draw on the caller's generator, so their bytes depend on its seed
 * and on the order of calls, while the style text follows from its arguments alone.
 */
#include "bench/sample_pages.h"

#include <utility>

#include "common/string_functions.h"

namespace sorvane::bench {

// One draw per byte, keeping its low eight bits; such data hardly compresses, much like a real
// JPEG.
std::string RandomBytes(size_t n, std::mt19937& gen) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Text that compresses as style sheets and scripts do.
std::string StyleText(size_t n, int page, int k) {
  std::string s;
  for (int rule = 0; s.size() < n; ++rule) {
    // The remainder is taken before the addition, so the colour keeps six digits: rule 3 gives
    // 100021.
    s += ".p" + std::to_string(page) + "-r" + std::to_string(k) + "-" + std::to_string(rule) +
         " { margin: " + std::to_string(rule % 17) + "px; color: #" +
         std::to_string(100000 + rule * 7 % 899999) + "; }\n";
  }
  // The last rule may run past n; the cut, possibly inside a rule, makes the size exact.
  s.resize(n);
  return s;
}

// One page: the main file linking its resources, pictures and style sheets
// in turn, about kResourceSize each.
TItemData MakePage(int page, int resources, std::mt19937& gen) {
  TItemData item;
  const std::string root = "http://example.com/site" + std::to_string(page) + "/";
  std::string html = "<html><head><title>Page " + std::to_string(page) + "</title>";
  std::string body = "<body>";
  for (int k = 0; k < resources; ++k) {
    TItemContentFile file;
    // Of six resources, 2 and 5 become style sheets, the others pictures.
    if (k % 3 == 2) {
      file.url = Utf8ToWide(root + "style" + std::to_string(k) + ".css");
      file.mime = u"text/css";
      file.data = StyleText(kResourceSize, page, k);
      html += "<link rel=\"stylesheet\" href=\"style" + std::to_string(k) + ".css\">";
    } else {
      file.url = Utf8ToWide(root + "img" + std::to_string(k) + ".jpg");
      file.mime = u"image/jpeg";
      file.data = RandomBytes(kResourceSize, gen);
      body += "<p>Paragraph " + std::to_string(k) + "</p><img src=\"img" + std::to_string(k) +
              ".jpg\">";
    }
    item.content.files.push_back(std::move(file));
  }
  // Links and pictures were gathered apart so that each lands in its own section.
  html += "</head>" + body + "</body></html>";
  item.content.MainFile.url = Utf8ToWide(root + "index.html");
  item.content.MainFile.mime = u"text/html";
  item.content.MainFile.chset = u"utf-8";
  item.content.MainFile.data = std::move(html);
  item.MetaData.title = Utf8ToWide("Page " + std::to_string(page));
  item.MetaData.url = item.content.MainFile.url;
  item.MetaData.IconMark = mkStandard;
  return item;
}

}  // namespace sorvane::bench
