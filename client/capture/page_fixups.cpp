/*
 * Edits a parsed page in place, as a flat list of items in which an element is an opening tag with
 * pointers to its content and closing tag. The passes walk that list by index, so each one that
 * removes or inserts items keeps its index in step with the shift. The META and BODY passes rely
 * on the document's own head and body pointers, and the charset pass first makes sure that there
 * is a head. Two small functions at the end convert between charsets with UTF-16 in the middle.
 */
#include "client/capture/page_fixups.h"

#include <algorithm>
#include <vector>

#include "common/string_functions.h"
#include "platform/code_pages.h"

namespace sorvane::capture {
namespace {

THTMLTagItem* TagAt(const THTMLItems& document, int index) {
  return dynamic_cast<THTMLTagItem*>(document.GetItem(index));
}

// Looks the item up again by pointer on each call, because indexes shift after every removal. A
// null or already unlisted item is ignored.
void RemoveIfPresent(THTMLItems& document, const THTMLItem* item) {
  if (!item) return;
  const int index = document.FindItem(item);
  if (index >= 0) document.RemoveItem(index);
}

std::string Lower(std::string_view text) {
  return AsciiLower(text);
}

// Share of positions, from the first, at which both names agree, over the
// longer length.
double NameSimilarity(std::string_view a, std::string_view b) {
  // Letters are compared place by place, so one inserted letter spoils all that follow. TABEL
  // against TABLE agrees at 3 of 5 places, giving 0.6; DVI against DIV agrees at 1 of 3.
  const size_t longer = std::max(a.size(), b.size());
  if (longer == 0) return 0;
  const size_t shorter = std::min(a.size(), b.size());
  size_t same = 0;
  for (size_t i = 0; i < shorter; ++i) {
    if (a[i] == b[i]) ++same;
  }
  return static_cast<double>(same) / static_cast<double>(longer);
}

// The META tags of HEAD, in order.
std::vector<THTMLTagItem*> HeadMetas(const THTMLItems& document) {
  std::vector<THTMLTagItem*> metas;
  int from = document.FindTagFrom(document.head);
  // Without a closing HEAD tag the search runs to the end of the document, so METAs further down
  // count too.
  const int to = document.headClose ? document.FindTagTo(document.headClose) : document.Count();
  THTMLTagItem* tag = nullptr;
  int index = 0;
  while (document.NextTag("META", from, to, tag, index)) {
    if (!tag->ClosingTag()) metas.push_back(tag);
  }
  return metas;
}

}  // namespace

void RemoveScripts(THTMLItems& document) {
  for (int i = 0; i < document.Count();) {
    THTMLTagItem* tag = TagAt(document, i);
    if (!tag || tag->name != "SCRIPT") {
      ++i;
      continue;
    }
    // Both pointers are read before anything is removed, since the tag that holds them goes as
    // well. The index then stays put, because the next item has moved into its place.
    THTMLItem* content = tag->ClosingTag() ? nullptr : tag->content;
    THTMLItem* close = tag->ClosingTag() ? nullptr : tag->CloseTag;
    RemoveIfPresent(document, close);
    RemoveIfPresent(document, content);
    RemoveIfPresent(document, tag);
  }
  RemoveScriptsFromBodyTag(document);
}

void RemoveScriptsFromBodyTag(THTMLItems& document) {
  THTMLTagItem* body = document.body;
  if (!body) return;
  auto& attrs = body->Attrs;
  const auto handler = [](const auto& attribute) {
    return attribute->name.size() >= 2 && attribute->name.compare(0, 2, "on") == 0;
  };
  if (std::none_of(attrs.begin(), attrs.end(), handler)) return;
  attrs.erase(std::remove_if(attrs.begin(), attrs.end(), handler), attrs.end());
  body->MarkChanged();
}

std::string RemoveScriptsFromHTML(std::string html) {
  // What reaches here is known to be HTML, fragments included.
  auto document = ParseHTML(std::move(html), "", true);
  RemoveScripts(*document);
  return document->FormatHTML();
}

void SetHTMLCharset(THTMLItems& document, std::string_view charset) {
  // Must come first: both the META search and the insertion below start from the head tag.
  document.ForceHead();
  const std::string content = "text/html; charset=" + std::string(charset);
  const auto metas = HeadMetas(document);
  for (THTMLTagItem* meta : metas) {
    std::string ignored;
    if (meta->IsAttr("charset", ignored)) {
      meta->AddAttribute("charset", charset);
      return;
    }
  }
  for (THTMLTagItem* meta : metas) {
    if (Lower(meta->attr("http-equiv")) == "content-type" &&
        Lower(meta->attr("content")).find("charset") != std::string::npos) {
      meta->AddAttribute("content", content);
      return;
    }
  }
  THTMLTagItem& meta = document.InsertHTMLTagAfter(document.head, false, false);
  meta.SetName("meta");
  meta.AddAttribute("http-equiv", "content-type");
  meta.AddAttribute("content", content);
}

void RemoveMetaRefresh(THTMLItems& document) {
  for (int i = 0; i < document.Count();) {
    THTMLTagItem* tag = TagAt(document, i);
    if (tag && tag->name == "META" && !tag->ClosingTag() &&
        Lower(tag->attr("http-equiv")) == "refresh") {
      // The closing tag goes first; as it stands after the META, index i still names the META
      // itself.
      RemoveIfPresent(document, tag->CloseTag);
      document.RemoveItem(i);
      continue;
    }
    ++i;
  }
}

void CloseEmptyDivs(THTMLItems& document) {
  if (!document.body) return;
  for (int i = document.FindTagFrom(document.body); i < document.Count(); ++i) {
    THTMLTagItem* tag = TagAt(document, i);
    if (!tag || tag->name != "DIV" || tag->ClosingTag() || !tag->SlashEnded()) continue;
    // HTML parsers ignore the slash on a DIV and would nest the rest of the page inside it. So
    // <div/> becomes <div></div>, with the new tag linked as its closing tag.
    tag->SetSlashEnded(false);
    THTMLTagItem& close = document.InsertHTMLTagAfter(tag, true, false);
    close.SetName(std::string(tag->TagName->GetItem()));
    tag->CloseTag = &close;
    ++i;  // past the new closing tag
  }
}

void RepairClosingTags(THTMLItems& document) {
  // The tags still open at this point, innermost last. Tags that never get closed, such as BR,
  // stay here until a closing tag around them is matched.
  std::vector<THTMLTagItem*> open;
  for (int i = 0; i < document.Count(); ++i) {
    THTMLTagItem* tag = TagAt(document, i);
    if (!tag || tag->SlashEnded()) continue;
    if (!tag->ClosingTag()) {
      open.push_back(tag);
      continue;
    }
    // The nearest open tag of exactly that name, else the one most like it.
    auto match = std::find_if(open.rbegin(), open.rend(),
                              [&](const THTMLTagItem* entry) { return entry->name == tag->name; });
    if (match == open.rend()) {
      double best = -1;
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const double score = NameSimilarity((*it)->name, tag->name);
        if (score > best) {
          best = score;
          match = it;
        }
      }
      // Exactly half isn't enough: SPN against SPAN scores 2 of 4 and is left alone, and the open
      // tags stay as they were. On equal scores the innermost tag wins.
      if (match == open.rend() || best <= 0.5) continue;
      tag->SetName(std::string((*match)->TagName->GetItem()));
    }
    open.erase(std::next(match).base(), open.end());
  }
}

bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8) {
  std::u16string text;
  // On failure utf8 keeps its earlier value.
  if (!platform::CharsetToUtf16(charset, bytes, text)) return false;
  utf8 = platform::Utf16ToUtf8(text);
  return true;
}

bool UnicodeToCharset(std::string_view charset, std::u16string_view text, std::string& bytes) {
  return platform::Utf16ToCharset(charset, text, bytes);
}

}  // namespace sorvane::capture
