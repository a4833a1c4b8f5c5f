/*
 * Works out what a save is about, meaning its document, address, default title and page icon, and
 * hands the finished item to the server connection. A parameter setter comes first, then PreSave,
 * then SaveToBase or SaveToBaseAppendData. HTMLDoc and DocumentURL look once and keep the answer,
 * even an empty one, so the tab, frame and image address must be in place before either is called.
 * title() builds on both and stores its result in the item data, which is what the server calls
 * send.
 */
#include "client/capture/item_to_save.h"

#include "client/capture/browser_document.h"
#include "client/capture/resource_taker.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/srv_conn.h"
#include "common/bitmap.h"
#include "common/html_parser.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {

namespace {

constexpr std::u16string_view kStoredTitlePrefix = u"zq: ";

// Takes off one leading prefix, matched exactly: "zq: News" becomes "News", while "ZQ: News" stays
// as it is.
std::u16string WithoutStoredPrefix(std::u16string title) {
  if (title.starts_with(kStoredTitlePrefix)) title.erase(0, kStoredTitlePrefix.size());
  return title;
}

// The text of the first TITLE inside HEAD that isn't empty.
std::u16string HtmlTitle(std::string_view html) {
  std::unique_ptr<THTMLItems> items = ParseHTMLW(std::string(html), u"", true);
  int from = 0, index = 0;
  THTMLTagItem* head = nullptr;
  if (!items->NextTag("HEAD", from, items->Count(), head, index)) return {};
  const int head_end = items->FindTagTo(head->CloseTag);
  int at = items->FindTagFrom(head);
  THTMLTagItem* title = nullptr;
  while (items->NextTag("TITLE", at, head_end, title, index)) {
    std::string text;
    const int end = title->CloseTag ? items->FindTagTo(title->CloseTag) : at;
    for (int i = items->FindTagFrom(title); i < end; ++i)
      if (THTMLItem* item = items->GetItem(i)) text += item->GetText();
    // The prefix goes before the test for blanks, so a TITLE holding just "zq: " counts as empty
    // and isn't returned.
    std::u16string found = WithoutStoredPrefix(Utf8ToWide(text));
    if (!TrimView(found).empty()) return found;
  }
  return {};
}

// Trimmed, cut before its first line break, trimmed again.
std::u16string OneLine(std::u16string_view text) {
  // The first trim drops leading line breaks, which would otherwise make the first line empty:
  // "\r\n Big news \nmore" gives "Big news".
  std::u16string_view line = TrimView(text);
  line = line.substr(0, line.find_first_of(u"\r\n"));
  return std::u16string(TrimView(line));
}

std::u16string NameFromAddress(std::u16string_view address) {
  std::u16string name = ExtractUrlFileName(address);
  // Cut at the first dot, not the last: "photo.min.jpg" gives "photo". A file name that is empty
  // or starts with a dot leaves nothing, and the whole address is used instead.
  name = name.substr(0, name.find(u'.'));
  if (name.empty()) name = std::u16string(address);
  return name.empty() ? u"page" : name;
}

}  // namespace

// An exception on the way, for example while the HTML is parsed, ends in "page", so a title that
// can't be worked out doesn't stop the save.
std::u16string GetSaveTitle(SaveType kind, const TDocument* document,
                            const TDocument* selection_document, std::string_view html,
                            std::u16string_view given, std::u16string_view address) {
  try {
    std::u16string title(given);
    const bool page_kind = kind == stAll || kind == stSel || kind == stFrame || kind == stBookmark;
    if (title.empty() && document != nullptr) {
      if (page_kind) {
        if (selection_document != nullptr) title = Utf8ToWide(selection_document->selection.text);
        // A selection of blanks alone counts as no selection.
        if (TrimView(title).empty()) title = WithoutStoredPrefix(Utf8ToWide(document->title));
      } else if (kind == stHTML) {
        title = HtmlTitle(html);
      }
    }
    if (TrimView(title).empty()) {
      // Selections and HTML text are not named after the address, even when there is one.
      if (kind == stSel || kind == stHTML) return u"page";
      if (kind == stAll || kind == stFrame || kind == stBookmark) {
        title = document ? NameFromAddress(Utf8ToWide(document->url)) : u"";
        // NameFromAddress never returns an empty name, so this is reached only without a document;
        // the address parameter isn't consulted for these kinds.
        if (title.empty()) return u"page";
      } else {
        title = NameFromAddress(address);
      }
    }
    return OneLine(title);
  } catch (...) {
    return u"page";
  }
}

std::u16string GetMetaDescription(const TDocument& document) {
  for (const TElement* meta : document.ElementsByTag("META")) {
    // The first match decides, even when its content is empty. Case doesn't matter, so
    // "Description" matches too.
    if (AsciiLower(meta->Attribute("name")) != "description") continue;
    return NormalizeLineBreaks(DeleteControlChars(Utf8ToWide(meta->Attribute("content"))));
  }
  return {};
}

bool IsLoadableIcon(std::string_view bytes) {
  try {
    // An exception from the decoder means the same as an empty result: these bytes are no usable
    // icon.
    return !IconTo16(bytes).empty();
  } catch (...) {
    return false;
  }
}

std::string TakePageIcon(const TDocument& document, const protocol::TAPPRec& app,
                         TLivePageSource* live, client::TSrvConn* server) {
  const std::u16string base = GetDocumentBaseUrl(document);
  std::vector<std::u16string> candidates;
  std::u16string scheme, host, path, port;
  SplitUrlEx(base, scheme, host, path, port);
  // The site's own origin: a site on another port keeps its port.
  if (!port.empty()) host += u":" + port;
  // A base address without a scheme or a host gives no site-wide candidate; the page's own link
  // can still give one.
  if (!GetUrlScheme(base).empty() && !host.empty())
    candidates.push_back(AsciiLower(GetUrlScheme(base)) + u"//" + host + u"/favicon.ico");
  for (const TElement* link : document.ElementsByTag("LINK")) {
    if (AsciiLower(link->Attribute("rel")) != "shortcut icon") continue;
    const std::string href = link->Attribute("href");
    if (!href.empty()) candidates.push_back(CombineUrl(base, Utf8ToWide(href)));
    // Only the first "shortcut icon" link counts, even when its href is empty.
    break;
  }
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    TTakeURLFile taker(app, Utf8ToWide(document.url), nullptr, live);
    std::string bytes;
    // The server is asked only when the taker can't get the candidate. Bytes that were taken but
    // don't load as an icon lead straight to the next candidate.
    if (taker.TakeIcon(*it)) {
      bytes = taker.CopyData(true);
    } else if (server != nullptr) {
      bytes = server->GetSiteIcon(*it);
    }
    if (IsLoadableIcon(bytes)) return bytes;
  }
  return {};
}

TVoduvirItem::TVoduvirItem(client::TConn* conn) : TVoduvirSave(conn) {
  SaveTarget = svData;
  set_IconMark(mkStandard);
}

void TVoduvirItem::SetParameters(SaveType kind, TLivePage* page, std::u16string file_name,
                                 std::u16string img_src, std::u16string_view given_title,
                                 const TItemId& target_item, int32_t target_cat, std::string html,
                                 const TDocument* document) {
  stype = kind;
  IE = page;
  // A document given here counts as already found, so HTMLDoc returns it without looking at the
  // tab. Only the pointer is kept, so the document must outlive its use by this item.
  if (document != nullptr) {
    FHTMLDoc = document;
    doc_found_ = true;
  }
  data = std::move(html);
  if (target_item.IsEmpty()) {
    set_TargetCatId(target_cat);
  } else {
    set_TargetItemId(target_item);
  }
  if (!given_title.empty()) set_title(given_title);
  ImgSrc = std::move(img_src);
  FileName = std::move(file_name);
}

void TVoduvirItem::SetPluginSavingParameters(client::TConn* connection, TLivePage* page) {
  conn = connection;
  IE = page;
  stype = stAll;
  // Handed on to the server by SavePage and RefreshPage in SaveToBase.
  PluginStartedSaving = true;
}

void TVoduvirItem::SetAutoSavingParameters(client::TConn* connection, TLivePage* page) {
  conn = connection;
  IE = page;
  stype = stAll;
  SaveTarget = svAutoData;
}

void TVoduvirItem::PreSave() {
  HTMLDoc();
  title();
}

void TVoduvirItem::SetTargetFolderFromPlugin(const client::TCat& cat) {
  if (SaveTarget != svData && SaveTarget != svAutoData) return;
  if (IsUserFolder || FIsUserUpdate) return;
  set_TargetCatId(cat.id);
  // SaveToBase tests the update flags before the category, so a flag left set would still refresh
  // the old target item.
  FIsPlgUpdate = false;
  SaveTarget = dynamic_cast<const client::TAutoDayCat*>(&cat) ? svAutoData : svData;
}

void TVoduvirItem::SaveToBase() {
  client::TSrvConn* server = conn ? conn->ZQSrv : nullptr;
  if (server == nullptr) return;
  // An update wins over the automatic target: with both set, the existing item is refreshed and
  // CurCRC isn't sent.
  if (FIsUserUpdate || FIsPlgUpdate) {
    server->RefreshPage(FTargetItemId, *FItemData, PluginStartedSaving);
  } else if (SaveTarget == svAutoData) {
    server->SaveAutoPage(*FItemData, Utf8ToWide(TrimView(CurCRC)));
  } else {
    server->SavePage(FTargetCatId, *FItemData, PluginStartedSaving);
  }
}

void TVoduvirItem::SaveToBaseAppendData() {
  client::TSrvConn* server = conn ? conn->ZQSrv : nullptr;
  if (server == nullptr) return;
  if (stype == stEdit) {
    server->SaveEdit(FTargetItemId, *FItemData);
  } else {
    server->SaveAppend(FTargetItemId, *FItemData);
  }
}

const TPageSnapshot* TVoduvirItem::Snapshot() {
  return IE ? IE->Snapshot() : nullptr;
}

const TDocument* TVoduvirItem::ShownDocument() {
  const TPageSnapshot* snapshot = Snapshot();
  if (snapshot == nullptr) return nullptr;
  return IEFrame >= 0 ? snapshot->Document(IEFrame) : snapshot->Top();
}

const TDocument* TVoduvirItem::HTMLDoc() {
  if (!doc_found_) {
    // Set before the lookup, so a null answer is kept as well. A document found here lies in the
    // page's snapshot and is valid only until the page's next Refresh.
    doc_found_ = true;
    const TDocument* shown = ShownDocument();
    // The engine shows a PDF in a document of its own viewer: no page.
    FHTMLDoc = shown && shown->content_type != "application/pdf" ? shown : nullptr;
  }
  return FHTMLDoc;
}

const std::u16string& TVoduvirItem::DocumentURL() {
  if (url_found_) return FDocumentURL;
  url_found_ = true;
  if (!ImgSrc.empty()) {
    FDocumentURL = ImgSrc;
  } else if (const TDocument* document = HTMLDoc()) {
    FDocumentURL = Utf8ToWide(document->url);
  } else if (const TDocument* shown = ShownDocument();
             shown && shown->content_type == "application/pdf") {
    FDocumentURL = Utf8ToWide(shown->url);
    // Asking for the address can change the item: a shown PDF turns the save into a PDF save with
    // ImgSrc as its source. A new note keeps its kind.
    if (SaveTarget != svNewNote) stype = stPDF;
    ImgSrc = FDocumentURL;
  } else if (Browser != nullptr) {
    FDocumentURL = Browser->DocumentURL();
  }
  return FDocumentURL;
}

std::u16string TVoduvirItem::title() {
  if (FItemData->MetaData.title.empty()) {
    const TDocument* document = HTMLDoc();
    const TPageSnapshot* snapshot = Snapshot();
    const TDocument* selection = nullptr;
    // An automatic save ignores the selection and takes its title from the document.
    if (SaveTarget != svAutoData && snapshot != nullptr && document != nullptr)
      selection = FindDocWithTextSelection(*snapshot, *document);
    set_title(GetSaveTitle(stype, document, selection, data, u"", DocumentURL()));
  }
  return FItemData->MetaData.title;
}

}  // namespace sorvane::capture
