/*
 * Works on a parsed document to read its declared character set, drop BASE addresses and read or
 * replace its title, and turns text into entities. The lookups share one range of item indexes,
 * the inside of the HEAD, and step through it with NextTag, which moves the range's start past
 * each hit. Changes are made on the item list itself, so they appear when the document is written
 * out again.
 */
#include "common/html_helpers.h"

#include "common/string_functions.h"
#include "platform/code_pages.h"

namespace sorvane {
namespace {

// Only ASCII letters change; other bytes stay, so text in any single-byte set or UTF-8 keeps its
// length.
std::string LowerBytes(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

// The items between the HEAD start tag and the HEAD closing tag (the whole
// document where they are missing).
struct HeadRange {
  int from;
  int to;
};

// The end index is taken once, so inserting or removing items makes an earlier range stale.
HeadRange HeadOf(const THTMLItems& document) {
  return HeadRange{document.FindTagFrom(document.head), document.FindTagTo(document.headClose)};
}

// The charset one META tag declares; false when it declares none.
bool MetaCharset(const THTMLTagItem& meta, std::string& charset) {
  std::string value;
  // A charset attribute wins over http-equiv. Otherwise "text/html; charset=UTF-8" is lower-cased,
  // and what follows the "=" after "charset" gives "utf-8".
  if (meta.IsAttr("charset", value)) {
    charset = LowerBytes(value);
    return true;
  }
  std::string content;
  if (LowerBytes(meta.attr("http-equiv")) != "content-type" || !meta.IsAttr("content", content))
    return false;
  content = LowerBytes(content);
  size_t at = content.find("charset");
  if (at == std::string::npos) return false;
  size_t equals = content.find('=', at);
  if (equals == std::string::npos) return false;
  charset = std::string(TrimView(std::string_view(content).substr(equals + 1)));
  return true;
}

// One body serves narrow and wide strings: the entities are ASCII and are appended character by
// character, which converts them to the string's own type. Because "&" is kept, entities already
// in the text are not escaped twice.
template <typename String>
String QuoteFor(std::basic_string_view<typename String::value_type> text) {
  String out;
  out.reserve(text.size());
  for (auto ch : text) {
    switch (ch) {
      case '"':
        for (char c : std::string_view("&quot;")) out.push_back(c);
        break;
      case '<':
        for (char c : std::string_view("&lt;")) out.push_back(c);
        break;
      case '>':
        for (char c : std::string_view("&gt;")) out.push_back(c);
        break;
      default:
        out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

std::u16string GetHTMLCharset(const THTMLItems& document) {
  HeadRange range = HeadOf(document);
  THTMLTagItem* meta = nullptr;
  int index = 0;
  while (document.NextTag("META", range.from, range.to, meta, index)) {
    std::string charset;
    if (MetaCharset(*meta, charset)) return platform::AnsiToUtf16(charset);
  }
  return {};
}

std::u16string GetHTMLTextCharset(std::string_view html) {
  auto document = ParseHTML(std::string(html), {}, false);
  return GetHTMLCharset(*document);
}

void RemoveBaseHref(THTMLItems& document) {
  // Walking backwards keeps the indexes still to be visited valid when an item is removed.
  for (int i = document.Count() - 1; i >= 0; --i) {
    auto* tag = dynamic_cast<THTMLTagItem*>(document.GetItem(i));
    TAttribute* href = nullptr;
    if (!tag || tag->name != "BASE" || !tag->IsAttr("href", href)) continue;
    TAttribute* target = nullptr;
    // DeleteAttr removes one attribute per call, so the loop is needed for a tag that repeats
    // href.
    if (tag->IsAttr("target", target)) {
      while (tag->IsAttr("href", href)) tag->DeleteAttr("href");
    } else {
      document.RemoveItem(i);
    }
  }
}

std::string GetHTMLTitle(const THTMLItems& document) {
  HeadRange range = HeadOf(document);
  THTMLTagItem* title = nullptr;
  int index = 0;
  // A TITLE start tag without linked content, such as an empty one, is passed over and the search
  // goes on.
  while (document.NextTag("TITLE", range.from, range.to, title, index))
    if (!title->ClosingTag() && title->content) return title->content->GetText();
  return {};
}

void SetHTMLTitle(THTMLItems& document, std::string_view title) {
  if (document.it() != TItemsType::itHTML) return;
  // This makes document.head non-null, which the insertion of a missing TITLE below relies on.
  document.ForceHead();
  HeadRange range = HeadOf(document);
  THTMLTagItem* start = nullptr;
  THTMLTagItem* close = nullptr;
  THTMLTagItem* tag = nullptr;
  int index = 0;
  while (document.NextTag("TITLE", range.from, range.to, tag, index)) {
    if (!tag->ClosingTag()) {
      start = tag;
      break;
    }
  }
  // The search resumes just after the start tag, so the closing tag counts only if it is the next
  // TITLE tag.
  if (start && document.NextTag("TITLE", range.from, range.to, tag, index) && tag->ClosingTag())
    close = tag;
  if (start && close) {
    int from = document.FindItem(start) + 1;
    // Removal runs from the last item to the first so that the remaining indexes hold; it also
    // clears the links to the removed items.
    for (int i = document.FindItem(close) - 1; i >= from; --i) document.RemoveItem(i);
  }
  if (!start) {
    start = &document.InsertHTMLTagAfter(document.head, false, false);
    start->SetName("TITLE");
  }
  if (!close) {
    close = &document.InsertHTMLTagAfter(start, true, false);
    close->SetName("TITLE");
  }
  start->CloseTag = close;
  // Inserted directly after the start tag, the text lands between the two tags, whether they were
  // found or made here.
  TTextItem& text = document.InsertTextItemAfter(start);
  text.SetItem(std::string(title));
  start->content = &text;
}

std::u16string HTMLQuote(std::u16string_view text) {
  return QuoteFor<std::u16string>(text);
}
std::string HTMLQuote(std::string_view text) {
  return QuoteFor<std::string>(text);
}

// Each input character is looked at once, so the "&" of an entity written here is not escaped
// again; an "&amp;" already in the input does become "&amp;amp;".
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

}  // namespace sorvane
