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

// "&amp;" written for "&" in the part after the first "=", "?" or "@".
std::u16string LookupForm(std::u16string_view url) {
  const size_t from = url.find_first_of(u"=?@");
  if (from == std::u16string_view::npos) return std::u16string(url);
  std::u16string form(url.substr(0, from));
  for (size_t at = from; at < url.size();) {
    if (url.substr(at, 5) == u"&amp;") {
      form += u'&';
      at += 5;
    } else {
      form += url[at++];
    }
  }
  return form;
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
  bool changed = false;
  document->WalkOverLinks(
      [&](THTMLItems&, std::string_view, TLinkType lt, std::string& value) {
        const std::u16string text = Utf8ToWide(value);
        const std::u16string absolute = HasScheme(text) ? text : CombineUrl(file.url, text);
        std::u16string result = absolute;
        if (lt == TLinkType::ltOuter) {
          const std::u16string sought = LookupForm(absolute);
          TItem* page = cat->FindPageWithURL(sought);
          if (!page) page = cat->FuzzyFindPageWithURL(sought);
          if (page) result = PageShowUrl(cat->BaseId(), page->id);
        }
        std::string written = WideToUtf8(result);
        if (written != value) {
          value = std::move(written);
          changed = true;
        }
      },
      true, true, true);
  if (changed) file.data = document->FormatHTML();
}

std::unique_ptr<TItemData> PrepareShowItem(const TItemData& data, TCatList& folders,
                                           int32_t CatId) {
  return TShowItemPrepare().prepare(data, folders, CatId);
}

}  // namespace sorvane::client
