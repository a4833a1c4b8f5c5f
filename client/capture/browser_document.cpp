/*
 * Searches a page's tree of documents and frames, starts navigations, and offers bitmap scaling,
 * zlib inflation and the reading of a saved page's origin. Frames are indexes resolved through the
 * page snapshot, and an index may resolve to no document, which the searches tolerate. Nothing is
 * kept between calls; the document searches return pointers to the documents they were given or
 * found through the snapshot.
 */
#include "client/capture/browser_document.h"

#include <zlib.h>

#include <algorithm>

#include "client/core/conn.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {

const TDocument* FindDocWithTextSelection(const TPageSnapshot& page, const TDocument& document) {
  if (document.selection.HasText()) return &document;
  for (int frame : document.frames) {
    const TDocument* child = page.Document(frame);
    // A frame that resolves to its own document is skipped, as it would otherwise recurse without
    // end.
    if (child == nullptr || child == &document) continue;
    if (const TDocument* found = FindDocWithTextSelection(page, *child)) return found;
  }
  return nullptr;
}

const TDocument* GetBrowserSelectedDoc(const TPageSnapshot& page) {
  const TDocument* top = page.Top();
  return top ? FindDocWithTextSelection(page, *top) : nullptr;
}

// Goes down one frame level per turn, converting the point to the child's coordinates. A point at
// (150, 90) over a frame at (100, 50) with a border of 2 becomes (48, 38) in the child.
int DocumentAtPoint(const TPageSnapshot& page, double x, double y) {
  int index = 0;
  for (const TDocument* document = page.Document(0); document != nullptr;) {
    const platform::browser::TElement* hit = nullptr;
    for (const platform::browser::TElement& element : document->elements) {
      const platform::browser::TBox& box = element.rect;
      // The right and bottom edges are outside: a box at left 10 with width 100 holds x = 10 but
      // not x = 110. The loop runs on after a hit, so of overlapping frames the last in element
      // order wins.
      if (element.frame < 0 || x < box.left || y < box.top || x >= box.left + box.width ||
          y >= box.top + box.height)
        continue;
      hit = &element;
    }
    if (hit == nullptr) break;
    // The frame's viewport starts inside the element's border.
    x -= hit->rect.left + hit->client.left;
    y -= hit->rect.top + hit->client.top;
    index = hit->frame;
    // A null document ends the loop, yet the frame's index is still the one returned.
    document = page.Document(index);
  }
  return index;
}

std::u16string GetSelectionText(const TPageSnapshot& page, const TDocument& document) {
  const TDocument* holder = FindDocWithTextSelection(page, document);
  return holder ? Utf8ToWide(holder->selection.text) : std::u16string();
}

std::u16string GetTextBeforeHtml(const TDocument& document) {
  std::u16string text;
  for (const std::string& node : document.before_root) {
    text += Utf8ToWide(node);
    text += u"\r\n";
  }
  return text;
}

std::u16string GetDocumentBaseUrl(const TDocument& document) {
  const auto bases = document.ElementsByTag("BASE");
  // Walked backwards to reach the last BASE first. Its href is returned as written, without being
  // resolved against the document's address.
  for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
    const std::string href = (*it)->Attribute("href");
    if (!href.empty()) return Utf8ToWide(href);
  }
  return ExtractUrlFolder(Utf8ToWide(document.url));
}

bool IsBlockElement(const TElement& element) {
  const std::string display = element.Computed("display");
  return display == "block" || display == "list-item";
}

void BrowserNavigate(client::TWebBrowser* browser, std::u16string_view url, int32_t flags) {
  if (browser == nullptr || url.empty()) return;
  try {
    browser->Navigate(url, flags, false);
  } catch (...) {
    // A navigation that can't start leaves the tab as it was.
  }
}

void NavigateInNewTab(client::TWebBrowser* browser, std::u16string_view url, int32_t flags) {
  if (browser == nullptr || url.empty()) return;
  try {
    browser->Navigate(url, flags | kNavOpenInNewTab, true);
  } catch (...) {
    // The new-tab request threw, so the same address is tried once more as a new window; a second
    // failure is dropped.
    try {
      browser->Navigate(url, flags | kNavOpenInNewWindow, true);
    } catch (...) {
    }
  }
}

void OpenURLInNewWindow(client::TWebBrowser* browser, std::u16string_view url) {
  NavigateInNewTab(browser, url, kNavOpenInNewWindow);
}

// The sides are compared by cross-multiplying in 64 bits, since a product such as 60000 * 40000
// exceeds int32_t. For 300x100 into 100x100 the width decides, and the height is (100 * 100 + 150)
// / 300 = 33, where adding half the divisor rounds to nearest.
TBitmap ScaleBitmapToFit(const TBitmap& bitmap, int32_t max_width, int32_t max_height, bool force) {
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  if (bitmap.Empty() || max_width <= 0 || max_height <= 0) return bitmap;
  if (!force && width <= max_width && height <= max_height) return bitmap;
  int32_t new_width, new_height;
  // Whichever side overflows the box more decides the scale.
  if (static_cast<int64_t>(width) * max_height >= static_cast<int64_t>(height) * max_width) {
    new_width = max_width;
    new_height =
        static_cast<int32_t>((static_cast<int64_t>(height) * max_width + width / 2) / width);
  } else {
    new_height = max_height;
    new_width =
        static_cast<int32_t>((static_cast<int64_t>(width) * max_height + height / 2) / height);
  }
  // A very flat or narrow picture can round to 0: 5000x10 into 100x100 gives a height of 3500 /
  // 5000 = 0, raised to 1 here.
  new_width = std::max(new_width, 1);
  new_height = std::max(new_height, 1);
  if (new_width == width && new_height == height) return bitmap;
  TBitmap scaled;
  ResizeBitmap(new_width, new_height, bitmap, scaled);
  return scaled;
}

bool InflateBuffer(std::string_view input, std::string& output, size_t estimate, size_t limit) {
  output.clear();
  // 300 input bytes give a step of 512. The minimum of 256 keeps the step above zero for empty
  // input, so the buffer can still grow.
  const size_t step = std::max<size_t>((input.size() + 255) / 256 * 256, 256);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT32_MAX));
  output.resize(std::min(estimate != 0 ? estimate : step, limit));
  size_t produced = 0;
  int result = Z_OK;
  while (true) {
    if (produced == output.size()) {
      if (output.size() >= limit) {
        result = Z_MEM_ERROR;  // more would come than may be kept
        break;
      }
      output.resize(std::min(output.size() + step, limit));
    }
    // Set again on each turn, because resize may have moved the buffer.
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
    stream.avail_out = static_cast<uInt>(output.size() - produced);
    result = inflate(&stream, Z_NO_FLUSH);
    produced = output.size() - stream.avail_out;
    if (result == Z_STREAM_END) break;
    // Stopped for want of input: what came out is kept.
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    if (result != Z_OK && result != Z_BUF_ERROR) break;
    // Spare output room with no input left means inflate has nothing more to give. With a full
    // buffer it may still hold pending output, so the loop goes round again.
    if (stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  inflateEnd(&stream);
  // Z_OK and Z_BUF_ERROR count as success, so input that stops early still yields the bytes
  // decoded up to there.
  const bool ok = result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR;
  if (!ok) {
    output.clear();
    return false;
  }
  output.resize(produced);
  return true;
}

std::u16string SavedFromUrl(std::string_view bytes) {
  constexpr std::string_view kMarker = "saved from url=(";
  const size_t marker = bytes.find(kMarker);
  if (marker == std::string_view::npos) return {};
  // A marker after the root tag is ordinary page text and doesn't count. Only the part before the
  // marker is lower-cased, and only for this search.
  const size_t html = AsciiLower(bytes.substr(0, marker)).find("<html");
  if (html != std::string::npos) return {};
  // "(nnnn)" then the address, up to the line end and " -->".
  const size_t start = marker + kMarker.size() + 5;
  // The count is assumed to be four characters wide: with the marker at 10, its 16 characters and
  // 5 more give start 31, so ")" must be at 30. The length check comes first to keep that index
  // within the text.
  if (start > bytes.size() || bytes[start - 1] != ')') return {};
  std::string_view rest = bytes.substr(start);
  rest = rest.substr(0, rest.find_first_of("\r\n"));
  rest = rest.substr(0, rest.find(" -->"));
  const std::u16string address = Utf8ToWide(rest);
  const std::u16string scheme = AsciiLower(GetUrlScheme(address));
  if (scheme != u"http:" && scheme != u"https:") return {};
  return address;
}

}  // namespace sorvane::capture
