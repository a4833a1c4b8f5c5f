// The walk of a document and its frames: every element in order, the
// style sheets with their imports, then each frame, taking what they
// reference.
#include "client/capture/document_walk.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "client/capture/browser_document.h"
#include "client/capture/page_fixups.h"
#include "client/capture/page_saver.h"
#include "common/base64.h"
#include "common/file_functions.h"
#include "common/guid.h"
#include "common/logger.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {

namespace {

// Inserted local pictures live under one host no site can have.
constexpr std::u16string_view kInsertedImageBase = u"http://inserted-images.qdzq/";
// So do the pictures a page's script drew, kept where scripts are not.
constexpr std::u16string_view kDrawnPictureBase = u"http://drawn-pictures.qdzq/";

// The width and height a PNG's header gives; false for other bytes.
bool PngSize(std::string_view png, uint32_t& width, uint32_t& height) {
  if (png.size() < 24 || png.substr(1, 3) != "PNG" || png.substr(12, 4) != "IHDR") return false;
  const auto big32 = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  width = big32(16);
  height = big32(20);
  return width > 0 && height > 0;
}

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  return text.size() - at >= word.size() && AsciiLower(text.substr(at, word.size())) == word;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t HexValue(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The escape after the backslash at pos, as CSS reads it: up to six hex
// digits and one blank after them give a code point (0, surrogates and
// values past U+10FFFF give U+FFFD); any other character stands for
// itself. pos ends after the escape.
std::string ReadEscape(std::string_view text, size_t& pos) {
  ++pos;
  if (pos >= text.size()) return "\xEF\xBF\xBD";
  if (!IsHex(text[pos])) return std::string(1, text[pos++]);
  uint32_t code = 0;
  for (int digits = 0; digits < 6 && pos < text.size() && IsHex(text[pos]); ++digits, ++pos)
    code = code * 16 + HexValue(text[pos]);
  if (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n'))
    ++pos;
  else if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n')
    pos += 2;
  else if (pos < text.size() && (text[pos] == '\r' || text[pos] == '\f'))
    ++pos;
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  std::u16string unit;
  if (code > 0xFFFF) {
    code -= 0x10000;
    unit += static_cast<char16_t>(0xD800 + (code >> 10));
    unit += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  } else {
    unit += static_cast<char16_t>(code);
  }
  return WideToUtf8(unit);
}

// A value at pos, its escapes decoded: quoted up to its closing quote (an
// escaped quote does not close it; an escaped line break continues it),
// else up to a stop character.
std::string ReadValue(std::string_view text, size_t& pos, std::string_view stops) {
  std::string value;
  if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
    const char quote = text[pos++];
    while (pos < text.size() && text[pos] != quote) {
      if (text[pos] != '\\') {
        value += text[pos++];
      } else if (pos + 1 < text.size() && (text[pos + 1] == '\n' || text[pos + 1] == '\f')) {
        pos += 2;
      } else if (pos + 2 < text.size() && text[pos + 1] == '\r' && text[pos + 2] == '\n') {
        pos += 3;
      } else {
        value += ReadEscape(text, pos);
      }
    }
    if (pos < text.size()) ++pos;
    return value;
  }
  const bool blank_stops = stops.find(' ') != std::string_view::npos;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  while (pos < text.size() && stops.find(text[pos]) == std::string_view::npos &&
         !(blank_stops && IsBlank(text[pos]))) {
    if (text[pos] == '\\')
      value += ReadEscape(text, pos);
    else
      value += text[pos++];
  }
  return std::string(TrimView(value));
}

bool IsCss(const std::u16string& mime, const std::u16string& address) {
  if (AsciiLower(mime).starts_with(u"text/css")) return true;
  const std::u16string name = ExtractUrlFileName(CutUrlQuery(address));
  return AsciiLower(name).ends_with(u".css");
}

std::u16string Absolute(const std::u16string& base, const std::string& link) {
  return Utf8ToWide(AbsoluteUrl(WideToUtf8(base), std::string(TrimView(link))));
}

}  // namespace

std::vector<TCssReference> ScanCss(std::string_view text) {
  std::vector<TCssReference> refs;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t paren = text.find('(', pos);
    size_t import = std::string_view::npos;
    for (size_t at = text.find('@', pos); at != std::string_view::npos && at < paren;
         at = text.find('@', at + 1)) {
      if (StartsWithNoCase(text, at, "@import")) {
        import = at;
        break;
      }
    }
    if (import != std::string_view::npos) {
      pos = import + 7;
      while (pos < text.size() && IsBlank(text[pos])) ++pos;
      std::string value;
      if (StartsWithNoCase(text, pos, "url(")) {
        pos += 4;
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        value = ReadValue(text, pos, ")");
      } else {
        value = ReadValue(text, pos, " ;");
      }
      if (!value.empty()) refs.push_back({value, true});
      continue;
    }
    if (paren == std::string_view::npos) break;
    pos = paren + 1;
    if (paren >= 3 && AsciiLower(text.substr(paren - 3, 3)) == "url") {
      while (pos < text.size() && IsBlank(text[pos])) ++pos;
      std::string value = ReadValue(text, pos, ")");
      refs.push_back({value, false});
      continue;
    }
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (StartsWithNoCase(text, pos, "src=")) {
      pos += 4;
      refs.push_back({ReadValue(text, pos, " ),\t\r\n"), false});
    }
  }
  return refs;
}

std::vector<TSrcsetCandidate> ParseSrcset(std::string_view srcset) {
  std::vector<TSrcsetCandidate> candidates;
  size_t pos = 0;
  while (pos < srcset.size()) {
    while (pos < srcset.size() && (IsBlank(srcset[pos]) || srcset[pos] == ',')) ++pos;
    if (pos >= srcset.size()) break;
    TSrcsetCandidate candidate;
    const size_t start = pos;
    while (pos < srcset.size() && !IsBlank(srcset[pos])) ++pos;
    candidate.url = std::string(srcset.substr(start, pos - start));
    bool ended = false;
    while (!candidate.url.empty() && candidate.url.back() == ',') {
      candidate.url.pop_back();
      ended = true;
    }
    if (!ended) {
      // The descriptors run to the next comma outside parentheses.
      const size_t from = pos;
      int depth = 0;
      while (pos < srcset.size() && (srcset[pos] != ',' || depth > 0)) {
        if (srcset[pos] == '(') ++depth;
        if (srcset[pos] == ')' && depth > 0) --depth;
        ++pos;
      }
      candidate.descriptor = std::string(TrimView(srcset.substr(from, pos - from)));
    }
    if (!candidate.url.empty()) candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::string JoinSrcset(const std::vector<TSrcsetCandidate>& candidates) {
  std::string srcset;
  for (const TSrcsetCandidate& candidate : candidates) {
    if (!srcset.empty()) srcset += ", ";
    srcset += candidate.url;
    if (!candidate.descriptor.empty()) srcset += " " + candidate.descriptor;
  }
  return srcset;
}

std::u16string InsertedImageUrl(const std::string& src) {
  return std::u16string(kInsertedImageBase) + Utf8ToWide(StrHashText(src)) + u"/" +
         ExtractUrlFileName(Utf8ToWide(src));
}

std::string InlineFrameSource(std::string_view html) {
  // The HTML becomes a script string in single quotes: backslashes,
  // quotes and line breaks are escaped so that the string ends where it
  // should; then the attribute's own specials are written as references.
  std::string script;
  script.reserve(html.size() + 16);
  for (const char c : html) {
    switch (c) {
      case '\\':
        script += "\\\\";
        break;
      case '\'':
        script += "\\'";
        break;
      case '\n':
        script += "\\n";
        break;
      case '\r':
        script += "\\r";
        break;
      case '&':
        script += "&amp;";
        break;
      case '"':
        script += "&quot;";
        break;
      default:
        script += c;
    }
  }
  // Closed after writing: a frame document left open never ends loading,
  // and neither does the page around it.
  return "javascript:void(document.write('" + script + "'),document.close())";
}

std::string TSaver::SaveDocument(int index, int from, int to, const std::u16string& store_url,
                                 int depth, bool html_only) {
  std::string html;
  Progress(from);
  try {
    const TDocument* doc = snapshot_ ? snapshot_->Document(index) : nullptr;
    // A document is walked once per save, so frames can't lead in a circle.
    if (doc && !Cancelled() && walked_docs_.insert(index).second &&
        !AsciiLower(doc->url).starts_with("ftp:")) {
      TDocWalk walk;
      walk.index = index;
      walk.doc = doc;
      walk.depth = depth;
      walk.url = Utf8ToWide(doc->url);
      walk.store_url = store_url.empty() ? walk.url : store_url;
      walk.base = CombineUrl(walk.url, GetDocumentBaseUrl(*doc));
      if (walk.base.empty()) walk.base = GetDocumentBaseUrl(*doc);
      try {
        if (!doc->elements.empty()) {
          size_t frames = 0;
          for (const TElement& element : doc->elements)
            if (element.tag == "FRAME" || element.tag == "IFRAME") ++frames;
          const double share = static_cast<double>(to - from) / static_cast<double>(frames + 1);
          if (depth == 0 && kolo->stype != stEdit) {
            std::u16string scheme, host, path, port;
            SplitUrlEx(walk.url, scheme, host, path, port);
            const std::u16string own_scheme = GetUrlScheme(walk.url);
            if (!own_scheme.empty() && !host.empty())
              IcoNames.push_back(own_scheme + u"//" + host + (port.empty() ? u"" : u":" + port) +
                                 u"/favicon.ico");
          }
          WalkElements(walk, from, share);
          WalkStyleSheets(walk, doc->style_sheets, walk.base);
          if (depth == 0 && !Cancelled() && kolo->stype != stEdit) TakeFavIcon();
          Progress(from + static_cast<int>(std::lround(share)));
          WalkFrames(walk, from, share);
          if (!html_only && kolo->stype != stEdit) TakeLoaded(walk);
          // The text stored is the document's with its drawn pictures in place.
          std::optional<TDocument> drawn;
          if (!walk.drawn.empty()) {
            drawn = *doc;
            drawn->html = PutDrawnPictures(walk);
            walk.doc = &*drawn;
          }
          if (html_only) {
            if (GetDOMHTML(walk) || GetPersistedHTML(walk)) {
              RemoveScripts(*walk.parsed);
              html = walk.parsed->FormatHTML();
            }
          } else {
            StoreDocument(walk);
          }
        }
      } catch (const std::exception& error) {
        LogException(error, "e171.2");
      }
    }
  } catch (const std::exception& error) {
    LogException(error, "e171");
  }
  Progress(to);
  return html;
}

void TSaver::WalkElements(TDocWalk& walk, int from, double share) {
  const auto& elements = walk.doc->elements;
  const size_t count = elements.size();
  for (size_t i = 0; i < count; ++i) {
    if (Cancelled()) return;
    const double step =
        count > 1 ? share * static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
    Progress(from + static_cast<int>(std::lround(step)));
    try {
      WalkElement(walk, elements[i], i);
    } catch (const std::exception& error) {
      LogException(error, "e171.0 " + elements[i].tag + " " + std::to_string(i));
      return;
    }
  }
}

void TSaver::WalkElement(TDocWalk& walk, const TElement& element, size_t index) {
  (void)index;
  // A frame inside a shadow root stands in no frame list of the page's
  // text: it is left alone.
  if (element.shadow && (element.tag == "FRAME" || element.tag == "IFRAME")) return;
  if (!element.style.empty()) WalkCSS(element.style, walk.base, false);
  const std::string background = element.Attribute("background");
  if (!background.empty())
    TakeResource(Absolute(walk.base, background), false, {}, false, false, {});
  const std::string& tag = element.tag;
  const bool top = walk.depth == 0;
  const auto take = [&](const std::string& link) {
    if (!link.empty()) TakeResource(Absolute(walk.base, link), false, {}, false, false, {});
  };
  if (tag == "BASE") {
    const std::string href = element.Attribute("href");
    if (!href.empty()) walk.base = Absolute(walk.url, href);
  } else if (tag == "BODY") {
    if (top && walk.doc->DescendantCount(element.id) == 1) {
      const TElement* only = walk.doc->Element(element.id + 1);
      if (only && only->parent == element.id && only->tag == "IMG") NeedImg2Thumb = true;
    }
  } else if (tag == "EMBED") {
    const std::string src = element.Attribute("src");
    const std::u16string address = Absolute(walk.base, src);
    if (AsciiLower(ExtractUrlFileName(CutUrlQuery(address))).ends_with(u".pdf")) IsPDF = true;
    std::u16string vars;
    if (src.find('?') == std::string::npos) vars = Utf8ToWide(element.Attribute("flashvars"));
    if (!src.empty()) TakeResource(address, false, {}, false, true, vars);
  } else if (tag == "FRAME" || tag == "IFRAME") {
    walk.frame_srcs.push_back(element.Attribute("src"));
  } else if (tag == "CANVAS") {
    if (WithoutScripts) KeepDrawnPicture(walk, element);
  } else if (tag == "IMG") {
    const std::string src = element.Attribute("src");
    if (WithoutScripts && AsciiLower(std::string(TrimView(src))).starts_with("blob:")) {
      // A picture a script made lives as long as its page; without the
      // script the stored page keeps the picture as it was drawn.
      KeepDrawnPicture(walk, element);
    } else if (AsciiLower(std::string(TrimView(src))).starts_with("file:")) {
      TakeInsertedImage(walk, src);
    } else {
      take(src);
    }
    // The picture a srcset or PICTURE chose, and every other candidate:
    // the stored page shown at another width or pixel ratio asks for them.
    if (!element.current_src.empty() && !AsciiLower(element.current_src).starts_with("file:"))
      take(element.current_src);
    TakeSrcset(walk, element.Attribute("srcset"));
  } else if (tag == "INPUT") {
    if (AsciiLower(element.Attribute("type")) == "image") take(element.Attribute("src"));
  } else if (tag == "LINK") {
    const std::string rel = AsciiLower(std::string(TrimView(element.Attribute("rel"))));
    if (top && kolo->stype != stEdit && kolo->IcoStream.empty() &&
        (rel == "shortcut icon" || rel == "icon")) {
      const std::string href = element.Attribute("href");
      if (!href.empty()) IcoNames.push_back(Absolute(walk.base, href));
    }
  } else if (tag == "META") {
    const std::string name = AsciiLower(element.Attribute("name"));
    const std::u16string content = Utf8ToWide(element.Attribute("content"));
    if (kolo->stype != stEdit && top) {
      if (name == "description") {
        if (kolo->comment().empty() && !kolo->IsUserComment && !kolo->IsPlgComment && Meta2Comm)
          kolo->set_comment(content);
      } else if (name == "keywords") {
        if (kolo->KeyWords().empty() && !kolo->IsUserKeyWords && !kolo->IsPlgKeyWords)
          kolo->set_KeyWords(content);
      } else if (name == "author") {
        if (kolo->Author().empty()) kolo->set_Author(content);
      } else if (name == "copyright") {
        if (kolo->Copyright().empty()) kolo->set_Copyright(content);
      }
    }
    if (AsciiLower(element.Attribute("http-equiv")) == "refresh") walk.refresh = true;
  } else if (tag == "IMAGE" || tag == "USE" || tag == "FEIMAGE") {
    // SVG references: a picture, or a sprite's symbol (its file without
    // the fragment).
    std::string href = element.Attribute("href");
    if (href.empty()) href = element.Attribute("xlink:href");
    const std::string trimmed(TrimView(href));
    if (!trimmed.empty() && trimmed[0] != '#') take(trimmed.substr(0, trimmed.find('#')));
  } else if (tag == "OBJECT") {
    WalkObject(walk, element);
  } else if (tag == "SCRIPT") {
    take(element.Attribute("src"));
  } else if (tag == "STYLE") {
    CaptureStyle(walk, element);
  } else if (tag == "VIDEO" || tag == "AUDIO" || tag == "SOURCE" || tag == "TRACK") {
    // Media the page plays: what a stored page needs to play them offline.
    take(element.Attribute("src"));
    take(element.Attribute("poster"));
    if (!element.current_src.empty()) take(element.current_src);
    // A PICTURE's sources.
    if (tag == "SOURCE") TakeSrcset(walk, element.Attribute("srcset"));
  }
}

void TSaver::KeepDrawnPicture(TDocWalk& walk, const TElement& element) {
  constexpr std::string_view kPng = "data:image/png;base64,";
  if (!element.canvas_data.starts_with(kPng)) return;
  std::string bytes = Base64Decode(std::string_view(element.canvas_data).substr(kPng.size()));
  uint32_t width = 0, height = 0;
  if (!PngSize(bytes, width, height)) return;
  const std::u16string address =
      std::u16string(kDrawnPictureBase) + Utf8ToWide(StrHashText(bytes)) + u"/drawn.png";
  const std::u16string stored = AddResourceFile(address, u"image/png", std::move(bytes));
  if (!stored.empty()) walk.drawn[element.id] = {stored, width, height};
}

std::string TSaver::PutDrawnPictures(const TDocWalk& walk) const {
  const TDocument& doc = *walk.doc;
  auto items = ParseHTMLW(doc.html, walk.base, false);
  // The text's CANVAS tags stand for the snapshot's canvases in order, as
  // long as there are as many of each.
  std::vector<int> canvases;
  std::map<std::string, int> pictures;  // a blob: address to its IMG
  for (const TElement& element : doc.elements) {
    if (element.tag == "CANVAS") canvases.push_back(element.id);
    if (element.tag == "IMG" && walk.drawn.count(element.id))
      pictures.emplace(element.Attribute("src"), element.id);
  }
  std::vector<THTMLTagItem*> canvas_tags;
  int from = 0, at = 0;
  THTMLTagItem* tag = nullptr;
  while (items->NextTag(from, items->Count(), tag, at)) {
    if (tag->ClosingTag()) continue;
    if (tag->name == "CANVAS") canvas_tags.push_back(tag);
    if (tag->name != "IMG") continue;
    const auto picture = pictures.find(tag->attr("src"));
    if (picture != pictures.end())
      tag->AddAttribute("src", WideToUtf8(walk.drawn.at(picture->second).address));
  }
  if (canvas_tags.size() == canvases.size()) {
    for (size_t i = 0; i < canvases.size(); ++i) {
      const auto found = walk.drawn.find(canvases[i]);
      if (found == walk.drawn.end()) continue;
      THTMLTagItem* canvas = canvas_tags[i];
      // The picture in the canvas's place, with its attributes: styles
      // size it as they sized the canvas, and its own size is the canvas's.
      canvas->SetName("img");
      canvas->AddAttribute("src", WideToUtf8(found->second.address));
      std::string given;
      if (!canvas->IsAttr("width", given))
        canvas->AddAttribute("width", std::to_string(found->second.width));
      if (!canvas->IsAttr("height", given))
        canvas->AddAttribute("height", std::to_string(found->second.height));
      // What the canvas held is shown only where canvases aren't: it goes,
      // with the end tag.
      const int start = items->FindItem(canvas) + 1;
      int end = start;
      bool nested = false;  // another canvas inside keeps it all, in the order counted
      for (; end < items->Count(); ++end) {
        const auto* inside = dynamic_cast<const THTMLTagItem*>(items->GetItem(end));
        if (inside && inside->name == "CANVAS" && !inside->ClosingTag()) nested = true;
        if (inside && inside->ClosingTag() && inside->name == "CANVAS") break;
      }
      if (end < items->Count() && !nested)
        for (int k = end; k >= start; --k) items->RemoveItem(k);
    }
  }
  return items->FormatHTML();
}

void TSaver::WalkObject(TDocWalk& walk, const TElement& element) {
  std::string source, vars;
  for (const TElement& child : walk.doc->elements) {
    if (child.parent != element.id || child.tag != "PARAM") continue;
    const std::string name = AsciiLower(child.Attribute("name"));
    if (source.empty() && (name == "movie" || name == "src")) source = child.Attribute("value");
    if (name == "flashvars") vars = child.Attribute("value");
  }
  if (!source.empty()) {
    TakeResource(Absolute(walk.base, source), false, {}, false, true, Utf8ToWide(vars));
    return;
  }
  const std::string inner(TrimView(element.inner_html));
  const size_t at = inner.find("SRC=");
  if (at != std::string::npos && at + 4 < inner.size()) {
    const char delimiter = inner[at + 4];
    const size_t end = inner.find(delimiter, at + 5);
    if (end != std::string::npos) {
      TakeResource(Absolute(walk.base, inner.substr(at + 5, end - at - 5)), false, {}, false, true,
                   {});
      return;
    }
  }
  const std::string type = AsciiLower(std::string(TrimView(element.Attribute("type"))));
  const std::string data = element.Attribute("data");
  if (data.empty()) return;
  if (type == "text/html") {
    TakeResource(Absolute(walk.base, data), false, {}, true, false, {});
  } else if (type.empty() || type.starts_with("image/")) {
    // A picture or an SVG drawing the object shows.
    TakeResource(Absolute(walk.base, data), false, {}, false, false, {});
  }
}

void TSaver::TakeSrcset(TDocWalk& walk, const std::string& srcset) {
  for (const TSrcsetCandidate& candidate : ParseSrcset(srcset)) {
    if (AsciiLower(candidate.url).starts_with("file:")) continue;
    TakeResource(Absolute(walk.base, candidate.url), false, {}, false, false, {});
  }
}

void TSaver::TakeLoaded(TDocWalk& walk) {
  for (const std::string& address : walk.doc->loaded) {
    if (Cancelled()) return;
    const std::u16string url = Utf8ToWide(address);
    const std::u16string scheme = GetUrlScheme(url);
    if (scheme != u"http:" && scheme != u"https:") continue;
    // A document of the page is stored as one, never as a resource.
    const auto is_document = [&](const TDocument& doc) { return doc.url == address; };
    if (url == MayBeMainUrl ||
        std::any_of(snapshot_->documents.begin(), snapshot_->documents.end(), is_document))
      continue;
    TakeResource(url, false, {}, false, false, {});
  }
}

void TSaver::CaptureStyle(TDocWalk& walk, const TElement& element) {
  std::string mark;
  if (TrimView(element.inner_html).empty()) {
    for (const auto& sheet : walk.doc->style_sheets) {
      if (sheet.owner != element.id || !sheet.href.empty()) continue;
      const std::string text(TrimView(sheet.CssText()));
      if (text.empty()) break;
      mark = WideToUtf8(NewGuidId());
      styles_[mark] = text;
      if (kolo->IE)
        platform::browser::Write(
            *kolo->IE, *walk.doc,
            platform::browser::writes::SetAttribute(*walk.doc, element.id, "qdsorvane", mark));
      break;
    }
  }
  walk.style_marks.push_back(mark);
}

void TSaver::WalkStyleSheets(TDocWalk& walk,
                             const std::vector<platform::browser::TStyleSheet>& sheets,
                             const std::u16string& base) {
  for (const auto& sheet : sheets) {
    if (Cancelled()) return;
    if (sheet.href.empty()) {
      const std::string text = sheet.CssText();
      if (!text.empty()) WalkCSS(text, base, false);
      WalkStyleSheets(walk, sheet.imports, base);
      continue;
    }
    std::u16string address = Absolute(base, sheet.href);
    CanonicalizeUrl(address, kCanonDecode | kCanonNoEncode);
    const std::u16string folder = ExtractUrlFolder(address);
    // The site's file as it came is stored; the engine's text of the sheet
    // (its rules written anew) only when the file can't be had.
    bool is_new = false;
    std::u16string stored;
    std::u16string sheet_folder = folder;
    if (TakeResource(address, false, u"text/css", false, false, {}, &is_new, &stored)) {
      // A sheet the site moved (a redirect) read its links from where it
      // was served: so does the walk, and so does its stored copy, which
      // is kept under the address the page asks for.
      const std::u16string served = taker_->RedirURL();
      if (!served.empty() && ExtractUrlFolder(served) != folder) {
        sheet_folder = ExtractUrlFolder(served);
        if (is_new) RebaseStoredSheet(stored, served);
      }
      if (is_new) {
        const std::string taken = last_taken_;
        WalkCSS(taken, sheet_folder, false);
      }
    } else if (const std::string text = sheet.readable ? sheet.CssText() : std::string();
               !text.empty() && !HasFile(address)) {
      AddResourceFile(address, u"text/css", text);
      WalkCSS(text, folder, false);
    }
    WalkStyleSheets(walk, sheet.imports, sheet_folder);
  }
}

void TSaver::RebaseStoredSheet(const std::u16string& stored, const std::u16string& served) {
  for (TItemContentFile& file : item_->content.files) {
    if (file.url != stored) continue;
    auto items = ParseHTMLW(file.data, served, false);
    const std::string base = items->BaseUrl();
    items->WalkOverLinks(
        [&](THTMLItems&, std::string_view, TLinkType, std::string& url) {
          const std::string link(TrimView(url));
          if (link.empty() || link[0] == '#') return;
          const std::string absolute = AbsoluteUrl(base, link);
          if (!absolute.empty()) url = absolute;
        },
        false, true, true);
    file.data = items->FormatHTML();
    return;
  }
}

void TSaver::WalkCSS(const std::string& text, const std::u16string& base, bool follow_imports) {
  for (const TCssReference& ref : ScanCss(text)) {
    if (Cancelled()) return;
    if (!ref.import) {
      TakeUrlReference(ref.value, base);
      continue;
    }
    if (!follow_imports || ref.value.empty()) continue;
    const std::u16string address = Absolute(base, ref.value);
    bool is_new = false;
    std::u16string stored;
    const bool taken =
        TakeResource(address, false, u"text/css", false, false, {}, &is_new, &stored);
    if (taken && is_new && IsCss(taker_->Mime(), address)) {
      const std::string imported = last_taken_;
      WalkCSS(imported, ExtractUrlFolder(address), true);
    }
  }
}

void TSaver::TakeUrlReference(const std::string& value, const std::u16string& base) {
  const std::string trimmed(TrimView(value));
  if (trimmed.empty() || trimmed[0] == '#') return;
  const std::u16string address = Absolute(base, trimmed);
  if (TakeResource(address, false, {}, false, false, {})) return;
  std::u16string cut = address;
  CanonicalizeUrl(cut, kCanonDecode);
  cut = CutUrlQuery(cut);
  if (!cut.empty() && cut.back() == u'@') cut.pop_back();
  if (cut != address) TakeResource(cut, false, {}, false, false, {});
}

void TSaver::TakeInsertedImage(TDocWalk& walk, const std::string& src) {
  // A web page must not pull the user's own files into what is saved: a
  // local picture is read only for a local page or while the user edits.
  if (!NotHttp && kolo->stype != stEdit) return;
  const std::u16string address = InsertedImageUrl(src);
  walk.ins_old.push_back(UnescapeUrlText(Utf8ToWide(src)));
  walk.ins_new.push_back(address);
  std::string bytes = LoadFileToAnsiStr(FileUrlToPath(Utf8ToWide(src)));
  if (bytes.empty()) return;
  std::istringstream stream(bytes);
  const std::u16string mime = MimeFromStream(&stream);
  AddResourceFile(address, mime, std::move(bytes));
}

void TSaver::WalkFrames(TDocWalk& walk, int from, double share) {
  if (Cancelled()) return;
  try {
    size_t i = 0;
    for (const TElement& element : walk.doc->elements) {
      if (element.tag != "FRAME" && element.tag != "IFRAME") continue;
      const size_t n = i++;
      if (walk.frame_srcs.size() <= n) walk.frame_srcs.resize(n + 1);
      const TDocument* frame = snapshot_->Document(element.frame);
      if (frame == nullptr) continue;
      const int start = from + static_cast<int>(std::lround(static_cast<double>(n + 1) * share));
      const int end = from + static_cast<int>(std::lround(static_cast<double>(n + 2) * share));
      std::string& src = walk.frame_srcs[n];
      if (src.compare(0, kDocumentWriteFrame.size(), kDocumentWriteFrame) == 0) {
        const std::string html = SaveDocument(element.frame, start, end, {}, walk.depth + 1, true);
        if (!html.empty()) {
          src = InlineFrameSource(html);
          walk.frames_changed = true;
        }
        continue;
      }
      std::string name = src;
      if (name.empty() || name == "about:blank") name = frame->url;
      if (name.empty() || name == "about:blank") name = WideToUtf8(NewGuidId());
      std::u16string address = Absolute(walk.base, name);
      const bool is_stored_frame =
          std::find(FrameDocs.begin(), FrameDocs.end(), address) != FrameDocs.end();
      // A frame showing its own parent, or a page stored already, gets a name
      // of its own instead of overwriting it.
      if (AsciiLower(address) == AsciiLower(walk.url) || is_stored_frame) {
        name = WideToUtf8(NewGuidId());
        address = Absolute(walk.base, name);
      }
      if (name != src) {
        src = WideToUtf8(address);
        walk.frames_changed = true;
      }
      SaveDocument(element.frame, start, end, address, walk.depth + 1, false);
    }
  } catch (const std::exception& error) {
    LogException(error, "e171.1");
  }
}

}  // namespace sorvane::capture
