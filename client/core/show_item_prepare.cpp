#include "client/core/show_item_prepare.h"

#include "client/core/client_model.h"
#include "common/html_parser.h"
#include "common/item_id.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::client {
namespace {

bool IsText(const TItemContentFile& file) {
  return file.mime.starts_with(u"text/");
}

bool HasScheme(std::u16string_view url) {
  const size_t colon = url.find(u':');
  if (colon == std::u16string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char16_t c = url[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter && !(i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')))
      return false;
  }
  return true;
}

// The elements whose href a click follows to another page. The other
// hrefs (SVG's use, image, gradients and patterns) name what the page
// draws, mostly parts of itself: pointed at a show address they draw
// nothing.
bool IsHyperlink(std::string_view tag) {
  return tag == "A" || tag == "AREA";
}

// What the document's relative links resolve against, as the engine
// resolves them: the first BASE element's href, itself relative to the
// file's address, else the file's address.
std::u16string DocumentBase(const THTMLItems& document, const std::u16string& file_url) {
  int from = 0, index = 0;
  THTMLTagItem* tag = nullptr;
  while (document.NextTag("BASE", from, document.Count(), tag, index)) {
    TAttribute* href = nullptr;
    if (tag->ClosingTag() || !tag->IsAttr("href", href)) continue;
    const std::u16string value = Utf8ToWide(TrimView(href->GetValue()));
    const std::u16string base = HasScheme(value) ? value : CombineUrl(file_url, value);
    return base.empty() ? file_url : base;
  }
  return file_url;
}

}  // namespace

std::unique_ptr<TItemData> TShowItemPrepare::prepare(const TItemData& data, TCatList& folders,
                                                     int32_t CatId) {
  std::unique_ptr<TItemData> copy = data.clone();
  TCat* found = folders.FindCat(CatId);
  if (!found) return copy;
  cats = &folders;
  cat = found;
  for (TItemContentFile& file : copy->content.files)
    if (IsText(file)) PrepareFile(file);
  if (IsText(copy->content.MainFile)) PrepareFile(copy->content.MainFile);
  return copy;
}

void TShowItemPrepare::PrepareFile(TItemContentFile& file) {
  std::unique_ptr<THTMLItems> document = ParseHTML(file.data, WideToUtf8(file.url), false);
  if (!document) return;
  const std::u16string base = DocumentBase(*document, file.url);
  bool changed = false;
  document->WalkOverLinks(
      [&](THTMLItems&, std::string_view tag, TLinkType lt, std::string& value) {
        // Only hyperlinks to pages stored beside this one change: the page
        // is shown under its own address, where the rest resolves as it did.
        if (lt != TLinkType::ltOuter || !IsHyperlink(tag)) return;
        const std::u16string text = Utf8ToWide(value);
        const size_t hash = text.find(u'#');
        // A jump inside the page (its fragment alone, or its own address
        // with one) scrolls it, as it did on the web.
        if (hash == 0) return;
        const std::u16string fragment = hash == std::u16string::npos ? u"" : text.substr(hash);
        const std::u16string link = text.substr(0, hash);
        const std::u16string absolute = HasScheme(link) ? link : CombineUrl(base, link);
        if (absolute.empty()) return;
        if (!fragment.empty() && SameUrl(absolute, file.url)) return;
        const std::u16string sought = FixUrlAmpersands(absolute);
        TItem* page = cat->FindPageWithURL(sought);
        if (!page) page = cat->FuzzyFindPageWithURL(sought);
        if (!page) return;
        value = WideToUtf8(PageShowUrl(cat->BaseId(), page->id) + fragment);
        changed = true;
      },
      true, false, false);
  if (changed) file.data = document->FormatHTML();
}

std::unique_ptr<TItemData> PrepareShowItem(const TItemData& data, TCatList& folders,
                                           int32_t CatId) {
  return TShowItemPrepare().prepare(data, folders, CatId);
}

}  // namespace sorvane::client
