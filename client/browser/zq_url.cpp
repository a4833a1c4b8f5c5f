/*
 * Parses the library's own addresses by taking path segments off the front of one shared string.
 * ParseZQURL lower-cases the address, checks the prefix and lets the first segment choose the
 * parser for the remainder. The parsers store each value as they read it and set the type last, so
 * a malformed address keeps mtNone beside the parts already read.
 */
#include "client/browser/zq_url.h"

#include "common/string_functions.h"

namespace sorvane::client {

namespace {

constexpr std::u16string_view kShowPrefix = u"qdzq://show/";

// Takes the text up to the next "/" (all of it when there is none) off rest.
std::u16string NextSegment(std::u16string& rest) {
  const size_t slash = rest.find(u'/');
  // A find result of npos makes substr take everything. "abc" and "abc/" both give "abc" with an
  // empty rest, so one trailing slash makes no difference.
  std::u16string segment = rest.substr(0, slash);
  rest = slash == std::u16string::npos ? std::u16string() : rest.substr(slash + 1);
  return segment;
}

// A non-empty run of decimal digits that fits an int32_t.
bool IsNumber(std::u16string_view text, int32_t& value) {
  // Ten digits are enough for INT32_MAX and can't overflow the 64-bit sum. "2147483647" passes,
  // while "2147483648" is refused by the later range check; value is written only on success.
  if (text.empty() || text.size() > 10) return false;
  int64_t result = 0;
  for (char16_t ch : text) {
    if (ch < u'0' || ch > u'9') return false;
    result = result * 10 + (ch - u'0');
  }
  if (result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

bool IsIndex(std::u16string_view rest) {
  return rest.empty() || rest == u"index.html";
}

void ParseCat(std::u16string& rest, TZQURLParams& params) {
  params.BaseId = NextSegment(rest);
  int32_t cat = 0;
  if (!IsNumber(NextSegment(rest), cat)) return;
  params.CatId = cat;
  if (IsIndex(rest)) params.mtype = TQDZQType::mtCat;
}

void ParseItem(std::u16string_view kind, std::u16string& rest, TZQURLParams& params) {
  params.BaseId = NextSegment(rest);
  std::u16string segment = NextSegment(rest);
  if (segment == u"container") {
    int32_t container = 0;
    if (IsNumber(NextSegment(rest), container)) {
      params.ContainerCatId = container;
      segment = NextSegment(rest);
    } else {
      // An empty segment fails the number check below, so a bad container number ends the parse.
      segment.clear();
    }
  }
  int32_t cat = 0;
  if (!IsNumber(segment, cat)) return;
  params.CatId = cat;
  int32_t id = 0;
  if (!IsNumber(NextSegment(rest), id)) return;
  // For "b1/container/5/7/12" the container is 5, the category 7 and the item is made from 7 and
  // 12.
  params.ItemId = TItemId::Create(cat, id);
  if (rest == u"thumbnail.jpg") {
    params.mtype = TQDZQType::mtThumbnail;
  } else if (IsIndex(rest)) {
    // "itemthumbnail" ends up as mtBookmark here unless the path ended in thumbnail.jpg.
    params.mtype = kind == u"page" ? TQDZQType::mtPage : TQDZQType::mtBookmark;
  }
}

}  // namespace

TZQURLParams ParseZQURL(std::u16string_view url) {
  TZQURLParams params;
  // Only the fragment is cut; a query stays, so "index.html?x" is not taken for an index page.
  const std::u16string lower = AsciiLower(url.substr(0, url.find(u'#')));
  if (lower.compare(0, kShowPrefix.size(), kShowPrefix) != 0) return params;
  std::u16string rest = lower.substr(kShowPrefix.size());
  if (rest.empty()) return params;
  if (rest == u"appproblem.html") {
    params.mtype = TQDZQType::mtAPPProblem;
    return params;
  }
  const std::u16string kind = NextSegment(rest);
  if (kind == u"cat") {
    ParseCat(rest, params);
  } else if (kind == u"page" || kind == u"bookmark" || kind == u"itemthumbnail") {
    ParseItem(kind, rest, params);
  } else if (kind == u"doc") {
    params.param = rest;
    params.mtype = TQDZQType::mtZQ;
  }
  return params;
}

}  // namespace sorvane::client
