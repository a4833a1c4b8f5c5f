/*
 * Fills and sends the item data of a save. Texts pass through the setters, which clean them;
 * choosing an item to replace raises an update flag and loads that item's stored fields through
 * FillFromItem. SaveBookmarkToBase then reads the flags to decide between refreshing the old item
 * and adding a new one, so the choice has to come before the send.
 */
#include "client/capture/save_request.h"

#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/srv_conn.h"
#include "common/string_functions.h"

namespace sorvane::capture {

namespace {

constexpr int64_t kTitleLength = 200;

client::TSrvConn* ServerOf(client::TConn* conn) {
  return conn ? conn->ZQSrv : nullptr;
}

}  // namespace

TVoduvirSave::TVoduvirSave(client::TConn* conn) : TVoduvir(conn), FItemData(TItemData::Create()) {}

std::u16string TVoduvirSave::title() {
  return FItemData->MetaData.title;
}

// Decoding comes first because a reference can hide a control character: "a&#10;&#10;b" becomes
// two line feeds, then two blanks, then "a b". Trimming comes last, as the cut may leave a blank
// at the end.
void TVoduvirSave::set_title(std::u16string_view value) {
  std::u16string text = CollapseSpaces(ControlCharsToSpaces(DecodeNumericEntities(value)));
  FItemData->MetaData.title = std::u16string(TrimView(CutTextAtWord(text, kTitleLength)));
}

void TVoduvirSave::set_comment(std::u16string_view value) {
  FItemData->MetaData.comment =
      NormalizeLineBreaks(DeleteControlChars(DecodeNumericEntities(value)));
}

void TVoduvirSave::set_KeyWords(std::u16string_view value) {
  FItemData->MetaData.KeyWords = CollapseSpaces(ControlCharsToSpaces(DecodeNumericEntities(value)));
}

void TVoduvirSave::set_Author(std::u16string_view value) {
  FItemData->citation.Author = LineBreaksToSpaces(DeleteControlChars(DecodeNumericEntities(value)));
}

void TVoduvirSave::set_Copyright(std::u16string_view value) {
  FItemData->citation.Copyright =
      LineBreaksToSpaces(DeleteControlChars(DecodeNumericEntities(value)));
}

void TVoduvirSave::set_TargetItemId(const TItemId& id) {
  FTargetItemId = id;
  FTargetCatId = id.CatId;
}

void TVoduvirSave::ReplaceItem(const client::TItem& item) {
  FIsUserUpdate = true;
  FillFromItem(item);
}

void TVoduvirSave::ReplaceItemFromPlugin(const client::TItem& item) {
  FIsPlgUpdate = true;
  FillFromItem(item);
}

// Title and icon come from the client's item and are set even without a server. The rest needs
// both metadata and citation; if either is missing, none of it is copied.
void TVoduvirSave::FillFromItem(const client::TItem& item) {
  set_TargetItemId(item.id);
  if (!IsUserTitle) set_title(item.title);
  if (!IsUserItemIcon) set_IconMark(static_cast<TIconMark>(item.IconMark));
  client::TSrvConn* server = ServerOf(conn);
  if (server == nullptr) return;
  std::unique_ptr<TItemMetaData> meta;
  std::unique_ptr<TItemCitation> citation;
  if (!server->GetItemMetaData(FTargetItemId, meta, citation) || !meta || !citation) return;
  // Citation, address and date have no user flag to protect them, so the stored values replace
  // what the job held.
  FItemData->citation.assign(*citation);
  FItemData->MetaData.url = meta->url;
  FItemData->MetaData.date = meta->date;
  if (!IsUserComment) set_comment(meta->comment);
  if (!IsUserKeyWords) set_KeyWords(meta->KeyWords);
}

// Without a server it returns silently. A refresh is addressed by item id, a new bookmark by
// category.
void TVoduvirSave::SaveBookmarkToBase() {
  client::TSrvConn* server = ServerOf(conn);
  if (server == nullptr) return;
  if (FIsUserUpdate || FIsPlgUpdate) {
    server->RefreshBookmark(FTargetItemId, *FItemData, PluginStartedSaving);
  } else {
    server->SaveBookmark(FTargetCatId, *FItemData, PluginStartedSaving);
  }
}

}  // namespace sorvane::capture
