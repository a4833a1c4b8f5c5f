/*
 * Collects the data of bookmark and extraction jobs. For a bookmark, Go takes the address, META
 * tags, thumbnail and icon in turn and writes them into the job it was given, mostly filling only
 * what is still empty. The list and extraction jobs hold plain pointers to the caller's objects,
 * which must outlive their use. Two free functions turn an address into a title and a fetched
 * resource into a JSON element.
 */
#include "client/capture/bookmark_jobs.h"

#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/protocol/protocol_interface.h"
#include "common/app_settings.h"
#include "common/bitmap.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {

namespace {

constexpr size_t kBookmarkTitleLength = 200;

const std::vector<std::u16string>& OrEmpty(const std::vector<std::u16string>* list) {
  // Static, so that the returned reference stays valid after the call; a local vector would
  // dangle.
  static const std::vector<std::u16string> empty;
  return list ? *list : empty;
}

bool MetaToComment(const client::TConn* conn) {
  // Without a connection or its settings, META descriptions are copied into the comment.
  return conn == nullptr || conn->sets == nullptr || conn->sets->GetBool(TAppSets::kMeta2Comm);
}

}  // namespace

bool TBookmarkSaver::Go() {
  try {
    TItemData& data = kolo.ItemData();
    data.ItemType = itBookmark;
    kolo.PreSave();
    data.MetaData.url = kolo.DocumentURL();
    const TDocument* document = kolo.HTMLDoc();
    if (document != nullptr) TakeMetaTags(*document);
    TakeThumbnail();
    TakeIcon(document);
    // Has to follow TakeIcon, which may have just filled IcoStream. An empty stream gives an empty
    // icon and skips the conversion.
    data.icon = kolo.IcoStream.empty() ? std::string() : IconTo16(kolo.IcoStream);
    return true;
  } catch (const std::exception& e) {
    LogException(e, "bks1");
    return false;
  }
}

void TBookmarkSaver::TakeMetaTags(const TDocument& document) {
  for (const platform::browser::TElement* meta : document.ElementsByTag("META")) {
    // Names are matched in any letter case.
    const std::string name = AsciiLower(meta->Attribute("name"));
    const std::u16string content = Utf8ToWide(meta->Attribute("content"));
    if (name == "description") {
      if (kolo.comment().empty() && !kolo.IsUserComment && !kolo.IsPlgComment &&
          MetaToComment(kolo.conn))
        kolo.set_comment(content);
    } else if (name == "keywords") {
      if (kolo.KeyWords().empty() && !kolo.IsUserKeyWords && !kolo.IsPlgKeyWords)
        kolo.set_KeyWords(content);
    } else if (name == "author") {
      if (kolo.Author().empty()) kolo.set_Author(content);
    } else if (name == "copyright") {
      if (kolo.Copyright().empty()) kolo.set_Copyright(content);
    }
  }
}

void TBookmarkSaver::TakeThumbnail() {
  if (!capture_) return;
  const TThumbnailSize size = ConnThumbnailSize(kolo.conn);
  std::string thumbnail = capture_(size.width, size.height, size.quality);
  // A capture that yields nothing leaves the thumbnail already in the item data.
  if (!thumbnail.empty()) kolo.ItemData().thumbnail = std::move(thumbnail);
}

void TBookmarkSaver::TakeIcon(const TDocument* document) {
  // An icon supplied earlier takes precedence over the page's own.
  if (!kolo.IcoStream.empty() || document == nullptr) return;
  client::TSrvConn* server = kolo.conn ? kolo.conn->ZQSrv : nullptr;
  std::string icon = TakePageIcon(*document, protocol::InProcessAPPRec(), kolo.IE, server);
  if (icon.empty()) return;
  kolo.IcoStream = std::move(icon);
  // The bytes are stored either way; only the mark is held back when the user or a plug-in chose
  // the icon.
  if (!kolo.IsUserItemIcon && !kolo.IsPlgItemIcon) kolo.set_IconMark(mkCustom);
}

void TVoduvirBookmarks::SetParameters(client::TConn* connection, int32_t CatId,
                                      const std::vector<std::u16string>* list) {
  conn = connection;
  set_TargetCatId(CatId);
  // A second copy of the folder, kept apart from the target category so that StartBookmark can
  // restore it for each address.
  list_cat_ = CatId;
  list_ = list;
}

void TVoduvirBookmarks::StartBookmark() {
  FIsUserUpdate = FIsPlgUpdate = false;
  FTargetItemId = TItemId();
  FTargetCatId = list_cat_;
}

const std::vector<std::u16string>& TVoduvirBookmarks::list() const {
  return OrEmpty(list_);
}

void TVoduvirExtract::SetParameters(client::TConn* connection, client::TWebBrowser* ie,
                                    TTakeURLFile* ExtractTaker,
                                    const std::vector<std::u16string>* items,
                                    std::u16string ExtractDir) {
  conn = connection;
  FIE = ie;
  FExtractTaker = ExtractTaker;
  FItems = items;
  FExtractDir = std::move(ExtractDir);
}

const std::vector<std::u16string>& TVoduvirExtract::Items() const {
  return OrEmpty(FItems);
}

const std::u16string& TVoduvirExtract::DocumentURL() {
  // Only a non-empty address is cached. After an exception or an empty answer, the next call asks
  // the browser again.
  if (FDocumentURL.empty() && FIE != nullptr) {
    try {
      FDocumentURL = FIE->DocumentURL();
    } catch (const std::exception& e) {
      LogException(e, "bks2");
    }
  }
  return FDocumentURL;
}

std::u16string BookmarkTitle(std::u16string_view address) {
  std::u16string title(TrimView(UrlWithoutScheme(address)));
  if (!title.empty() && title.back() == u'/') title.pop_back();
  // 197 characters plus three dots make 200. The cut text is trimmed first, so no blank stands
  // before the dots and the result may be shorter. Lengths count UTF-16 units.
  if (title.size() > kBookmarkTitleLength)
    title = std::u16string(TrimView(std::u16string_view(title).substr(0, 197))) + u"...";
  return title;
}

bool AddExtractElement(TJSONData& items, TTakeURLFile& taker, const std::u16string& address) {
  if (!taker.Take(address)) return false;
  const std::string bytes = taker.CopyData(true);
  // Checked before the element is created, so an address without bytes leaves no half-filled
  // object in the array.
  if (bytes.empty()) return false;
  const std::u16string mime = taker.Mime();
  TJSONData* element = items.NewObject(u"");
  const std::u16string& taken_from = taker.OrigURL().empty() ? address : taker.OrigURL();
  // A data: address carries its content within itself, so only the word "data" is written and the
  // bytes aren't sent twice.
  element->AddWideStr(u"url", GetUrlScheme(taken_from) == u"data:" ? u"data" : taken_from);
  element->AddWideStr(u"mime", mime);
  element->AddStrAsBase64(u"data", bytes, mime);
  return true;
}

}  // namespace sorvane::capture
