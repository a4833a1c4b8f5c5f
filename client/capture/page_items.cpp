/*
 * Collects the pictures, Flash movies and videos of a page snapshot into a list of items, each
 * under its address. A fill opens with StartFill, walks elements and, for whole pages, style
 * sheets, and closes with EndFill; in between, the current document, its base address and its
 * child index are shared members that the handlers read. Every address found goes through AddUrl,
 * which makes it absolute, looks for an existing entry and otherwise asks one shared taker for the
 * data. The taker holds the result of its latest request, so ListTaken has to follow a successful
 * take directly. Outside a fill the list is plain and searched from start to end.
 */
#include "client/capture/page_items.h"

#include <algorithm>

#include "client/capture/browser_document.h"
#include "client/capture/document_walk.h"
#include "client/capture/element_title.h"
#include "client/core/browser_helpers.h"
#include "common/file_functions.h"
#include "common/logger.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {
namespace {

// Kept in lower case because the page's class id is lowered before the comparison.
constexpr std::u16string_view kMediaPlayerClassId = u"clsid:22d6f312-b0f6-11d0-94ab-0080c74c7e95";

std::u16string Wide(const std::string& text) {
  return Utf8ToWide(text);
}

// Addresses compare without regard to case.
bool UrlLess(const std::u16string& a, const std::u16string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char16_t x, char16_t y) { return AsciiLower(x) < AsciiLower(y); });
}
bool SameUrlText(const std::u16string& a, const std::u16string& b) {
  // Equality is derived from the ordering, so both use the same case rule: two addresses are the
  // same when neither sorts before the other.
  return !UrlLess(a, b) && !UrlLess(b, a);
}

bool Hidden(const TElement* element) {
  // A null element counts as visible, so callers can pass a parent that may not exist.
  return element != nullptr && AsciiLower(element->Computed("display")) == "none";
}

}  // namespace

bool TUrlLess::operator()(const std::u16string& a, const std::u16string& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char16_t x, char16_t y) { return AsciiLower(x) < AsciiLower(y); });
}

// The second trim is needed because quotes can enclose spaces: a quoted " My  clip " first
// collapses to single spaces, then loses its quotes and at last its outer spaces, giving My clip.
// Cutting comes before the file name check, so that check sees the final text.
std::u16string CleanVideoTitle(std::u16string_view title) {
  std::u16string text = CollapseSpaces(ControlCharsToSpaces(title));
  text = std::u16string(TrimView(std::u16string_view(text)));
  text = std::u16string(TrimView(std::u16string_view(client::StripQuotes(text))));
  return MakeValidFileName(CutTextAtWord(text, 100));
}

TPageItems::TPageItems(const protocol::TAPPRec& app, TZQItemTaker* item_taker,
                       TLivePageSource* live_page, bool SearchVideoTitle, bool OnlyFlash)
    : app_(app),
      ZQItemTaker(item_taker),
      live_page_(live_page),
      SearchVideoTitle(SearchVideoTitle),
      OnlyFlash(OnlyFlash) {}

// Creates the taker on first use with no page address, for calls made before any fill; a fill that
// finds one already there reuses it.
TTakeURLFile& TPageItems::taker() {
  if (!ftaker) {
    ftaker = std::make_unique<TTakeURLFile>(app_, u"", ZQItemTaker, live_page_);
    ftaker->GetVideoSizes = FGetVideoSizes;
  }
  return *ftaker;
}

void TPageItems::SetGetVideoSizes(TGetVideoSizes measure) {
  FGetVideoSizes = std::move(measure);
  // An existing taker gets the new function too, so it doesn't matter whether this is called
  // before or after the taker is made.
  if (ftaker) ftaker->GetVideoSizes = FGetVideoSizes;
}

// The page is kept by pointer and must outlive the fill; EndFill drops the pointer.
void TPageItems::StartFill(const TPageSnapshot& page, int document,
                           const TPageItemsCallbacks& callbacks) {
  callbacks_ = callbacks;
  page_ = &page;
  if (!ftaker) {
    const TDocument* shown = page.Document(document);
    ftaker = std::make_unique<TTakeURLFile>(app_, shown ? Wide(shown->url) : u"", ZQItemTaker,
                                            live_page_);
    ftaker->WorkData = true;
    ftaker->GetVideoSizes = FGetVideoSizes;
  }
  // Sorted while filling, so that each test of an address is a search and
  // each new entry costs no move of the others.
  filling_.clear();
  // Entries from earlier fills move into the sorted store, so a new fill adds to them and finds
  // them as duplicates.
  for (TPageItem& item : Items) filling_.emplace(std::move(item.url), std::move(item.element));
  Items.clear();
  sorted_ = true;
  // Equal bytes are therefore recognised only among the items listed since this fill began.
  CrcList.clear();
  elements.clear();
  read_documents_.clear();
}

void TPageItems::EndFill() {
  // Entries come out in address order, not in the order in which the page showed them.
  for (auto& [url, element] : filling_) Items.push_back({url, std::move(element)});
  filling_.clear();
  elements.clear();
  CrcList.clear();
  read_documents_.clear();
  children_.clear();
  sorted_ = false;
  UnderMouse = false;
  UMele = nullptr;
  page_ = nullptr;
  CuriDoc = nullptr;
}

void TPageItems::FillItems(const TPageSnapshot& page, const TPageItemsCallbacks& callbacks) {
  if (page.Top() == nullptr) return;
  UnderMouse = false;
  StartFill(page, 0, callbacks);
  ReadDocument(0);
  // Documents no frame element of the top one led to.
  for (size_t index = 1; index < page.documents.size(); ++index)
    ReadDocument(static_cast<int>(index));
  EndFill();
}

// Reads one document only: neither its frames nor its style sheets are walked, since a sheet has
// no place under the point.
void TPageItems::FillItemsFromPoint(const TPageSnapshot& page, int document, double x, double y,
                                    const TPageItemsCallbacks& callbacks) {
  const TDocument* shown = page.Document(document);
  if (shown == nullptr) return;
  UnderMouse = true;
  clmp_x = x;
  clmp_y = y;
  StartFill(page, document, callbacks);
  try {
    doc_index_ = document;
    CuriDoc = shown;
    BaseUrl = GetDocumentBaseUrl(*shown);
    IndexChildren();
    WalkChildren(-1);
  } catch (...) {
    // An exception ends the walk but not the fill: EndFill still runs, and what was found so far
    // stays listed.
    LogException("e251");
  }
  EndFill();
}

void TPageItems::FillItemsForElement(const TPageSnapshot& page, int document, int element,
                                     const TPageItemsCallbacks& callbacks) {
  const TDocument* shown = page.Document(document);
  const TElement* start = shown ? shown->Element(element) : nullptr;
  if (start == nullptr) return;
  UnderMouse = false;
  StartFill(page, document, callbacks);
  try {
    doc_index_ = document;
    CuriDoc = shown;
    BaseUrl = GetDocumentBaseUrl(*shown);
    // Has to come before the start element is handled, because an OBJECT looks up its PARAM
    // children in this index.
    IndexChildren();
    elements.insert({document, element});
    if (HandleElement(*start)) WalkChildren(element);
  } catch (...) {
    LogException("e252");
  }
  EndFill();
}

void TPageItems::IndexChildren() {
  children_.clear();
  // Elements with parent -1 are the document's roots, which is where a full walk starts.
  for (const TElement& element : CuriDoc->elements) children_[element.parent].push_back(element.id);
}

void TPageItems::ReadDocument(int index) {
  // The document is marked before it is read, so frames that lead back to it end the recursion
  // here.
  if (!read_documents_.insert(index).second) return;
  const TDocument* document = page_->Document(index);
  if (document == nullptr) return;
  try {
    doc_index_ = index;
    CuriDoc = document;
    BaseUrl = GetDocumentBaseUrl(*document);
    IndexChildren();
    WalkChildren(-1);
    WalkStyleSheets(document->style_sheets, BaseUrl);
  } catch (...) {
    LogException("e250");
  }
  // Frames come last because each nested call replaces the current document, base address and
  // child index. Standing outside the try block, they are read even when this document failed.
  for (int frame : document->frames) ReadDocument(frame);
}

// Depth first, in document order; an element's children are walked when
// its handler says so.
void TPageItems::WalkChildren(int parent) {
  std::vector<int> stack;
  const auto push_children = [&](int id) {
    const auto found = children_.find(id);
    if (found == children_.end()) return;
    // Children are pushed in reverse so that the first is popped first: for children 4 and 7,
    // element 4 and all below it are handled before 7.
    stack.insert(stack.end(), found->second.rbegin(), found->second.rend());
  };
  push_children(parent);
  while (!stack.empty()) {
    const int id = stack.back();
    stack.pop_back();
    const TElement* element = CuriDoc->Element(id);
    if (element == nullptr || !elements.insert({doc_index_, id}).second) continue;
    if (HandleElement(*element)) push_children(id);
  }
}

bool TPageItems::HandleElement(const TElement& element) {
  if (UnderMouse) {
    // Lets UnderPoint test the element whose addresses are being added; the flag makes it measure
    // once per element, however many addresses that has.
    UMele = &element;
    UMeleChecked = false;
  }
  bool descend = true;
  if (!OnlyFlash) BackgroundImages(element);
  const std::string& tag = element.tag;
  const auto plain = [&](const std::string& address) {
    if (!address.empty()) AddUrl({Wide(address), BaseUrl, false, nullptr, u""});
  };
  if (tag == "CANVAS") {
    const std::u16string picture = CanvasPicture(element);
    if (!picture.empty()) AddUrl({picture, BaseUrl, false, nullptr, u""});
  } else if (tag == "EMBED") {
    const std::string src = element.Attribute("src");
    std::u16string param;
    // The flashvars attribute counts only when the address carries no query of its own.
    if (src.find('?') == std::string::npos) param = Wide(element.Attribute("flashvars"));
    if (!src.empty()) AddUrl({Wide(src), BaseUrl, false, &element, param});
  } else if (tag == "IMG" && !OnlyFlash) {
    plain(element.current_src.empty() ? element.Attribute("src") : element.current_src);
  } else if (tag == "IMAGEDATA" && !OnlyFlash) {
    plain(element.Attribute("src"));
  } else if (tag == "INPUT" && !OnlyFlash) {
    if (AsciiLower(element.Attribute("type")) == "image") plain(element.Attribute("src"));
  } else if (tag == "OBJECT") {
    std::u16string movie, param;
    bool video = false;
    if (ObjectMovie(element, movie, param, video)) {
      AddUrl({movie, BaseUrl, video, &element, param});
      // Its children aren't walked, so an EMBED nested for the same movie isn't listed a second
      // time.
      descend = false;
    }
  } else if (tag == "VIDEO") {
    const std::string src =
        element.current_src.empty() ? element.Attribute("src") : element.current_src;
    if (!src.empty()) AddUrl({Wide(src), BaseUrl, true, &element, u""});
  }
  if (UnderMouse) UMele = nullptr;
  return descend;
}

void TPageItems::BackgroundImages(const TElement& element) {
  // The same picture may turn up in several of these places; AddUrl finds the entry already listed
  // and adds nothing.
  CssScan(element.style, BaseUrl);
  const std::string background = element.Attribute("background");
  if (!background.empty()) AddUrl({Wide(background), BaseUrl, false, nullptr, u""});
  const std::string image = element.Computed("background-image");
  if (!image.empty() && image != "none") CssScan(image, BaseUrl);
  const std::string filter = element.Computed("filter");
  if (!filter.empty() && filter != "none") CssScan(filter, BaseUrl);
}

void TPageItems::CssScan(const std::string& text, const std::u16string& base, bool skip_imports) {
  if (text.empty()) return;
  for (const TCssReference& reference : ScanCss(text)) {
    // Imported sheets are walked as sheets, not listed.
    if (reference.import && skip_imports) continue;
    const std::string value(TrimView(reference.value));
    // A reference such as url(#blur) points to an element in the page, not to a file.
    if (value.empty() || value[0] == '#') continue;
    AddUrl({Wide(value), base, false, nullptr, u""});
  }
}

void TPageItems::WalkStyleSheets(const std::vector<platform::browser::TStyleSheet>& sheets,
                                 const std::u16string& base) {
  for (const platform::browser::TStyleSheet& sheet : sheets) {
    std::u16string sheet_base = base;
    std::string text;
    if (sheet.href.empty()) {
      text = sheet.CssText();
    } else {
      std::u16string address = Wide(sheet.href);
      if (GetUrlScheme(address).empty()) address = CombineUrl(base, address);
      // Addresses inside a linked sheet are relative to the sheet: img/a.png in css/main.css means
      // css/img/a.png. Inline sheets keep the base they were given.
      sheet_base = ExtractUrlFolder(address);
      TTakeURLFile& take = taker();
      // The text held by the taker is preferred; the snapshot's own text serves when the address
      // can't be taken.
      text = take.Take(address) ? take.CopyData(true) : sheet.CssText();
    }
    CssScan(text, sheet_base);
    if (text.find("@import") != std::string::npos) WalkStyleSheets(sheet.imports, sheet_base);
  }
}

bool TPageItems::ObjectMovie(const TElement& object, std::u16string& movie, std::u16string& param,
                             bool& video) const {
  const auto children = children_.find(object.id);
  if (children != children_.end()) {
    bool have_param = false;
    for (int id : children->second) {
      const TElement* child = CuriDoc->Element(id);
      if (child == nullptr || child->tag != "PARAM") continue;
      const std::string name = AsciiLower(child->Attribute("name"));
      if (movie.empty() && (name == "movie" || name == "src"))
        movie = Wide(child->Attribute("value"));
      if (!have_param && name == "flashvars") {
        param = Wide(child->Attribute("value"));
        have_param = true;
      }
    }
  }
  // Variables without a movie belong to nothing, so they don't carry over to the search below.
  if (movie.empty()) param.clear();
  if (!movie.empty()) return true;
  // The object's own tags in order: the first OBJECT naming a class, then
  // what follows it.
  const int last = object.id + static_cast<int>(CuriDoc->DescendantCount(object.id));
  int with_class = -1;
  for (int id = object.id; id <= last && with_class < 0; ++id) {
    const TElement* element = CuriDoc->Element(id);
    if (element != nullptr && element->tag == "OBJECT" && element->HasAttribute("classid"))
      with_class = id;
  }
  if (with_class < 0) return false;
  const bool player =
      AsciiLower(Wide(CuriDoc->Element(with_class)->Attribute("classid"))) == kMediaPlayerClassId;
  std::u16string embed_src;
  // A PARAM with an empty value doesn't end the search. An EMBED address is only remembered, so a
  // movie PARAM found after it still wins.
  for (int id = with_class + 1; id <= last && movie.empty(); ++id) {
    const TElement* element = CuriDoc->Element(id);
    if (element == nullptr) continue;
    const std::string name = AsciiLower(element->Attribute("name"));
    if (element->tag == "PARAM" && name == (player ? "filename" : "movie")) {
      movie = Wide(element->Attribute("value"));
    } else if (!player && element->tag == "EMBED" && embed_src.empty() &&
               element->HasAttribute("src")) {
      embed_src = Wide(element->Attribute("src"));
    }
  }
  if (movie.empty()) movie = embed_src;
  video = player && !movie.empty();
  return !movie.empty();
}

std::u16string TPageItems::CanvasPicture(const TElement& canvas) const {
  // The display value isn't inherited, so a canvas inside a hidden parent doesn't show it itself;
  // the parent is asked as well.
  if (Hidden(&canvas) || Hidden(CuriDoc->Element(canvas.parent))) return {};
  // The snapshot holds the canvas as a PNG data address; a canvas another
  // origin drew on gives none, and its pixels can't be read either.
  return Wide(canvas.canvas_data);
}

bool TPageItems::UnderPoint() {
  if (!UnderMouse) return true;
  if (UMele == nullptr) return false;
  if (!UMeleChecked) {
    const TElement* measured = UMele;
    // An OBJECT may take up no space while the EMBED inside it is what shows, so the first EMBED
    // child is measured in its place.
    if (measured->offset.width == 0 ||
        (measured->offset.height == 0 && measured->tag == "OBJECT")) {
      const auto children = children_.find(measured->id);
      if (children != children_.end())
        for (int id : children->second) {
          const TElement* child = CuriDoc->Element(id);
          if (child != nullptr && child->tag == "EMBED") {
            measured = child;
            break;
          }
        }
    }
    int32_t left = 0, top = 0;
    TMultiOffsets(*CuriDoc).GetDocumentOffsets(*measured, left, top);
    // The left and top edges belong to the element, the right and bottom ones don't: with left 10
    // and width 20, x from 10 up to but not including 30 is inside.
    UMeleIs = clmp_x >= left && clmp_y >= top && clmp_x < left + measured->offset.width &&
              clmp_y < top + measured->offset.height;
    UMeleChecked = true;
  }
  return UMeleIs;
}

std::u16string TPageItems::ElementTitle(const TElement& element) const {
  int32_t left = 0, top = 0;
  GetClientOffset(element, left, top);
  return FindElementTitle(*CuriDoc, element, left, top);
}

void TPageItems::AddUrl(const TAddress& address) {
  // Tested before anything is fetched, so elements away from the point cost no data request.
  if (!UnderPoint()) return;
  std::u16string url = address.url;
  const bool absolute = !GetUrlScheme(url).empty();
  if (!absolute) url = CombineUrl(address.base, url);
  // A video link is first offered to the callback, unless it is already listed; an element
  // returned here ends the work, with no data taken.
  if (address.video_link && callbacks_.VideoURL2ImgObj && !Find(url, u"", false)) {
    if (std::shared_ptr<TImgObj> element = callbacks_.VideoURL2ImgObj(url)) {
      if (address.element != nullptr) element->VideoTitle = ElementTitle(*address.element);
      Insert(url, std::move(element));
      return;
    }
  }
  TTakeURLFile& take = taker();
  const bool embedded = address.element != nullptr;
  std::shared_ptr<TImgObj> main = Find(url, address.param, false);
  // Incomplete data is accepted only for embedded elements; a plain picture has to be complete.
  if (!main && (take.Take(url) || (embedded && take.TakePartial(url))))
    main = ListTaken(take.OrigURL(), address.param, embedded, absolute);
  if (embedded) ListVideo(address, url, main);
}

// What an embedded element plays: a video the page cache is still loading,
// one a known site's player names, or the element itself.
void TPageItems::ListVideo(const TAddress& address, const std::u16string& url,
                           const std::shared_ptr<TImgObj>& main) {
  std::u16string title = SearchVideoTitle ? ElementTitle(*address.element) : u"";
  std::shared_ptr<TItemInfoEx> info;
  if (callbacks_.AddUncompletedVideo) {
    std::u16string video_title;
    info = callbacks_.AddUncompletedVideo(url, address.param, video_title);
    if (!video_title.empty()) title = CleanVideoTitle(video_title);
  }
  TTakeURLFile& take = taker();
  // Reads the title when it is called, so a better title found just before is the one used. The
  // test against main keeps an item from becoming its own parent.
  const auto adopt = [&](const std::shared_ptr<TImgObj>& video) {
    if (!video) return;
    if (main && video != main) video->SetParent(main);
    video->VideoTitle = title;
  };
  if (!info) {
    if (take.TakeVideo(url, address.param)) {
      if (!take.VideoTitle().empty()) title = CleanVideoTitle(take.VideoTitle());
      adopt(ListTaken(take.OrigURL(), address.param, true, true));
    }
  } else if (info->Full() && take.Take(info->Url())) {
    std::shared_ptr<TImgObj> video = ListTaken(take.OrigURL(), address.param, true, true);
    adopt(video);
    if (video) video->SetIi(info);
  } else if (!Find(info->Url(), address.param, false)) {
    std::shared_ptr<TImgObj> wrapper = TImgObj::VideoWrapper(main, info);
    wrapper->VideoTitle = title;
    Insert(info->Url(), std::move(wrapper));
  }
  // A title the main item already has is kept.
  if (main && main->VideoTitle.empty()) main->VideoTitle = title;
}

// Reads type, checksum, size and bytes from the taker's latest result. Returns null for types that
// aren't listed; with OnlyFlash set, that includes pictures but not videos.
std::shared_ptr<TImgObj> TPageItems::ListTaken(const std::u16string& url,
                                               const std::u16string& param, bool with_param,
                                               bool absolute) {
  TTakeURLFile& take = taker();
  const std::u16string mime = take.Mime();
  ContType kind = ctNoDefined;
  if (IsFlashMime(mime)) {
    kind = ctFlash;
  } else if (IsVideoType(mime)) {
    kind = ctVideo;
  } else if (IsImageMime(mime) && !OnlyFlash) {
    kind = ctImage;
  } else {
    return nullptr;
  }
  if (std::shared_ptr<TImgObj> listed = Find(url, param, false)) return listed;
  const std::pair<uint32_t, int64_t> key{take.CheckSum(), take.Size()};
  // Items with parameters are skipped because the same player with other parameters plays
  // something else, and partial data can't prove that two files are equal.
  if (!with_param && !take.IsPartial()) {
    // The same picture under another address: equal bytes, not only an
    // equal checksum and size.
    const auto found = CrcList.find(key);
    if (found != CrcList.end())
      for (const TPicture& picture : found->second)
        if (picture.bytes == take.Data()) return picture.element;
  }
  std::shared_ptr<TImgObj> element = take.CreateImgObj(kind, with_param ? param : u"");
  // Only an address that was relative in the page records the base it was resolved against.
  if (!absolute) element->BaseUrl = BaseUrl;
  Insert(url, element);
  if (!take.IsPartial()) CrcList[key].push_back({take.Data(), element});
  return element;
}

// With any set the parameters are ignored; otherwise one address can have several entries that
// differ by them.
std::shared_ptr<TImgObj> TPageItems::Find(const std::u16string& url, const std::u16string& param,
                                          bool any) const {
  const auto matches = [&](const std::shared_ptr<TImgObj>& element) {
    return any || element->SwfParam == param;
  };
  if (sorted_) {
    const auto [first, last] = filling_.equal_range(url);
    for (auto at = first; at != last; ++at)
      if (matches(at->second)) return at->second;
    return nullptr;
  }
  for (const TPageItem& item : Items)
    if (SameUrlText(item.url, url) && matches(item.element)) return item.element;
  return nullptr;
}

void TPageItems::Insert(const std::u16string& url, std::shared_ptr<TImgObj> element) {
  if (!sorted_) {
    Items.push_back({url, std::move(element)});
    return;
  }
  // Before the entries of the same address, as a sorted list that accepts
  // duplicates inserts.
  filling_.emplace_hint(filling_.lower_bound(url), url, std::move(element));
}

bool TPageItems::IsItem(const std::u16string& url, const std::u16string& param, bool any) const {
  return Find(url, param, any) != nullptr;
}

// Adds one address without a page walk. The address must already be absolute, as no base is
// applied to it. It does nothing when the entry exists or no data can be taken.
void TPageItems::SaveURLLight(const std::u16string& url, const std::u16string& param) {
  if (Find(url, param, false)) return;
  TTakeURLFile& take = taker();
  if (take.Take(url) || take.TakePartial(url)) ListTaken(take.OrigURL(), param, true, true);
}

}  // namespace sorvane::capture
