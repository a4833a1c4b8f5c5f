/*
 * Turns typed calls into JSON requests on one shared connector and the replies back into values.
 * Changes that need no answer go through PostRequest, or PostItemRequest when a whole page is
 * sent; the other calls wait in SendRequest, mostly by way of Ask, which reduces a reply to its
 * data or null. The connector is started by the first call that needs it. mutex_ guards only the
 * connector pointer and the base id, and is not held while a request waits for its reply. GetCats
 * replaces the base id that later requests carry.
 */
#include "client/core/srv_conn.h"

#include "client/core/host_info.h"
#include "client/core/request_text.h"
#include "client/core/request_thread.h"
#include "common/base64.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

using Params = std::unique_ptr<TJSONData>;

Params NewParams() {
  return std::make_unique<TJSONData>();
}

// The member of that name cut out of data; null when data or the member is
// missing.
Params Cut(const Params& data, std::u16string_view name) {
  // The cut member has its own owner, so it outlives data, which is often a temporary of the
  // calling expression. Null passes through, so a failed Ask and a reply without the member look
  // the same to the caller.
  return data ? data->CutObject(name) : nullptr;
}

void AddWide(TJSONData& node, std::u16string_view name, std::u16string_view value) {
  node.AddWideStr(name, value);
}

// Raw bytes need not be valid JSON text, so they travel as Base64.
void AddBytes(TJSONData& node, std::u16string_view name, std::string_view bytes) {
  node.AddStrAsBase64(name, bytes);
}

}  // namespace

// A task the server no longer knows counts as ended, or the caller would go on polling for it:
// ended false with foundTask false gives true.
bool PollEnded(const TJSONData& data) {
  return data.GetBoolean(u"ended") || !data.GetBoolean(u"foundTask");
}

// Nothing is started here; the connector comes with the first call to Connector.
TSrvConn::TSrvConn(platform::WindowHandle handle, std::u16string base_id, TServerHandler* handler)
    : Handle_(handle), handler_(handler), FBaseId(std::move(base_id)) {}

TSrvConn::~TSrvConn() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A transport of the caller's goes with this object: its thread must not
  // use it afterwards (to say goodbye to the server).
  if (SrvConn && handler_ != nullptr)
    SrvConn->StopAndWait(std::chrono::seconds(10));
  else if (SrvConn)
    SrvConn->Stop();
  // This drops only this object's reference. A call that took its own copy from Connector keeps
  // the connector alive until it returns.
  SrvConn.reset();
}

// Returns a copy made under the lock, because GetCats may replace the id from another thread. It
// must not be called with mutex_ held, as the mutex is not recursive.
std::u16string TSrvConn::BaseId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FBaseId;
}

// Asking for the id does not start a connector; without one the answer is empty.
std::string TSrvConn::ClientId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return SrvConn ? SrvConn->ClientId() : std::string();
}

// The test and the start share one lock, so two threads making their first request cannot start
// two connectors. A failed start leaves SrvConn null, and the next call tries again. Callers must
// not hold mutex_.
std::shared_ptr<TConnector> TSrvConn::Connector() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!SrvConn) SrvConn = TConnector::Start(Handle_, handler_);
  return SrvConn;
}

// --- core ------------------------------------------------------------------

void TSrvConn::CloseServ() {
  std::shared_ptr<TConnector> connector;
  {
    // Reads SrvConn directly instead of calling Connector, so that closing does not start a
    // connector just to disconnect it. Disconnect then runs outside the lock, and other threads
    // can still read the base id meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    connector = SrvConn;
  }
  if (connector) connector->Disconnect();
}

void TSrvConn::StartServerAsync() {
  if (auto connector = Connector()) connector->QueueStart();
}

// False stands both for a connector that could not be made and for a start that failed.
bool TSrvConn::StartServerSync() {
  auto connector = Connector();
  return connector && connector->QueueStartAndWait();
}

// Without a connector the request is dropped and the caller is not told. Unlike Prepared, this
// adds the base id whatever the request.
void TSrvConn::PostRequest(TRequestId id, std::unique_ptr<TJSONData> params) {
  auto connector = Connector();
  if (!connector) return;
  // A request with no parameters of its own still needs an object to carry the base id.
  if (!params) params = NewParams();
  AddWide(*params, u"baseId", BaseId());
  if (Host().flags.IsEditorHost) params->AddBoolean(u"fromEditor", true);
  connector->QueueRequest(id, std::move(params));
}

void TSrvConn::SendRequest(TRequestId id, std::unique_ptr<TJSONData> params, std::string& result,
                           std::unique_ptr<TJSONData>& data) {
  // Cleared before anything can fail: the early return then leaves an empty result, which no
  // caller can mistake for "ok".
  result.clear();
  data.reset();
  auto connector = Connector();
  if (!connector) return;
  connector->QueueRequestAndWait(id, Prepared(id, std::move(params)), result, data);
}

// Reads the base id through BaseId, which locks mutex_, so it must be called without the lock.
std::unique_ptr<TJSONData> TSrvConn::Prepared(TRequestId id,
                                              std::unique_ptr<TJSONData> params) const {
  if (!params) params = NewParams();
  // getcats asks for the server's current base, except in the editor,
  // which stays on the base it was started for.
  if (id != TRequestId::getcats || Host().flags.IsEditorHost) {
    AddWide(*params, u"baseId", BaseId());
  }
  if (Host().flags.IsEditorHost) params->AddBoolean(u"fromEditor", true);
  return params;
}

// Null means failure and nothing else. An "ok" without data becomes an empty object, and callers
// such as StoreSettings, which only test for null, depend on that.
std::unique_ptr<TJSONData> TSrvConn::Ask(TRequestId id, std::unique_ptr<TJSONData> params) {
  std::string result;
  std::unique_ptr<TJSONData> data;
  SendRequest(id, std::move(params), result, data);
  if (result != "ok") return nullptr;
  return data ? std::move(data) : NewParams();
}

// --- categories and the tree ---------------------------------------------------

TCatsReply TSrvConn::GetCats() {
  TCatsReply reply;
  std::unique_ptr<TJSONData> data;
  // Calls SendRequest instead of Ask because the caller gets the result text itself, also when it
  // is not "ok".
  SendRequest(TRequestId::getcats, nullptr, reply.result, data);
  // On this return the stored base id stays as it was. The result may still be "ok" when the reply
  // had no data, so cats has to be tested as well.
  if (reply.result != "ok" || !data) return reply;
  reply.BaseId = data->GetWideStr(u"baseId");
  reply.SaveRoot = data->GetWideStr(u"basePath");
  reply.PluginsPath = data->GetWideStr(u"pluginsAppData");
  reply.cats = data->CutObject(u"cats");
  // Without this member the reply keeps its defaults: a category with id 0. Any type other than
  // "cat" is read as an item.
  if (const TJSONData* last = data->GetObject(u"lastNodeData")) {
    if (last->GetStr(u"type") == "cat") {
      reply.NodeType = TNodeType::ntCat;
      reply.CatId = last->GetInteger(u"catId");
    } else {
      reply.NodeType = TNodeType::ntItem;
      JSONGetItemId(*last, u"itemId", reply.ItemId);
    }
  }
  // Locked only now, because SendRequest takes the same mutex in Connector and would deadlock if
  // it were already held. From here on, requests carry the base the server named.
  std::lock_guard<std::mutex> lock(mutex_);
  FBaseId = reply.BaseId;
  return reply;
}

// Null covers both a failed request and a reply without "items"; a caller that must tell them
// apart needs the whole text from GetItemsText.
std::unique_ptr<TJSONData> TSrvConn::GetItems(int32_t CatId) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  return Cut(Ask(TRequestId::getitems, std::move(params)), u"items");
}

// Sends the same request as GetItems but bypasses Ask, so nothing here checks the result for "ok";
// that is left to whoever reads the text.
std::string TSrvConn::GetItemsText(int32_t CatId) {
  std::string text;
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  if (auto connector = Connector())
    connector->QueueRequestForText(TRequestId::getitems,
                                   Prepared(TRequestId::getitems, std::move(params)), text);
  return text;
}

std::unique_ptr<TJSONData> TSrvConn::GetCat(int32_t CatId) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  return Cut(Ask(TRequestId::getcat, std::move(params)), u"cat");
}

std::unique_ptr<TJSONData> TSrvConn::GetItem(const TItemId& ItemId) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  return Cut(Ask(TRequestId::getitem, std::move(params)), u"item");
}

// CatId is written only on success; on false it keeps the caller's value.
bool TSrvConn::AddCat(int32_t ParCatId, std::u16string_view name, int32_t& CatId) {
  auto params = NewParams();
  params->AddInteger(u"parentId", ParCatId);
  AddWide(*params, u"name", name);
  auto data = Ask(TRequestId::addcat, std::move(params));
  if (!data) return false;
  CatId = data->GetInteger(u"catId");
  return true;
}

// Waits for the reply because renamed comes from it. False can also mean that the request failed.
// Missing category data is sent as an empty object.
void TSrvConn::ChangeCat(int32_t CatId, std::unique_ptr<TJSONData> jsCatData, bool& renamed) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  params->AddObject(u"cat", jsCatData ? std::move(jsCatData) : NewParams());
  auto data = Ask(TRequestId::changecat, std::move(params));
  renamed = data && data->GetBoolean(u"renamed");
}

// The same parameters as ChangeCat without the wait, so the caller does not learn whether the
// category was renamed.
void TSrvConn::ChangeCatAsync(int32_t CatId, std::unique_ptr<TJSONData> jsCatData) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  params->AddObject(u"cat", jsCatData ? std::move(jsCatData) : NewParams());
  PostRequest(TRequestId::changecat, std::move(params));
}

// Only the category's id is sent, neither a mode nor an order.
void TSrvConn::SaveCatSort(int32_t CatId) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  PostRequest(TRequestId::savecatsort, std::move(params));
}

std::string TSrvConn::GetCatThumbnail(int32_t CatId) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  auto data = Ask(TRequestId::getcatthumbnail, std::move(params));
  return data ? data->GetStrFromBase64(u"data") : std::string();
}

// Here "data" is returned as the text it is, while GetCatThumbnail decodes the member of the same
// name from Base64.
std::string TSrvConn::GetCatGallery(int32_t CatId, std::u16string_view KeyWords,
                                    const TItemIdsList& ItemIds) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  AddWide(*params, u"keyWords", KeyWords);
  params->AddArray(u"itemIds", ItemIds.ToJSON());
  auto data = Ask(TRequestId::getcatgallery, std::move(params));
  return data ? data->GetStr(u"data") : std::string();
}

// Waits although the reply is dropped: by the return the server has answered or the request has
// failed, and the caller cannot tell which.
void TSrvConn::CopyCat(int32_t CatId, int32_t NewParentId, std::u16string_view title,
                       int32_t NextId) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  params->AddInteger(u"newParentId", NewParentId);
  params->AddInteger(u"nextCatId", NextId);
  AddWide(*params, u"title", title);
  Ask(TRequestId::copycat, std::move(params));
}

// Takes the same parameters as CopyCat and waits in the same way; only the request id differs.
void TSrvConn::MoveCat(int32_t CatId, int32_t NewParentId, std::u16string_view title,
                       int32_t NextId) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  params->AddInteger(u"newParentId", NewParentId);
  params->AddInteger(u"nextCatId", NextId);
  AddWide(*params, u"title", title);
  Ask(TRequestId::movecat, std::move(params));
}

// Works as CopyCat does for categories, but the item and its next neighbour are named by item ids,
// the target by a category id.
void TSrvConn::CopyItem(const TItemId& ItemId, int32_t NewCatId, std::u16string_view title,
                        const TItemId& NextId) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  params->AddInteger(u"newCatId", NewCatId);
  JSONAddItemId(*params, u"nextItemId", NextId);
  AddWide(*params, u"title", title);
  Ask(TRequestId::copyitem, std::move(params));
}

void TSrvConn::MoveItem(const TItemId& ItemId, int32_t NewCatId, std::u16string_view title,
                        const TItemId& NextId) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  params->AddInteger(u"newCatId", NewCatId);
  JSONAddItemId(*params, u"nextItemId", NextId);
  AddWide(*params, u"title", title);
  Ask(TRequestId::moveitem, std::move(params));
}

void TSrvConn::SaveCurrentCatItemIds(TNodeType NodeType, int32_t CatId, const TItemId& ItemId) {
  auto params = NewParams();
  // The type decides which id follows: 0 goes with "catId", 1 with "itemId". The other argument is
  // ignored.
  params->AddInteger(u"type", NodeType == TNodeType::ntCat ? 0 : 1);
  if (NodeType == TNodeType::ntItem) {
    JSONAddItemId(*params, u"itemId", ItemId);
  } else {
    params->AddInteger(u"catId", CatId);
  }
  PostRequest(TRequestId::savecurrentcatitemids, std::move(params));
}

std::unique_ptr<TJSONData> TSrvConn::GetFavCats() {
  return Cut(Ask(TRequestId::getfavcats, nullptr), u"cats");
}

void TSrvConn::SaveFavCats(std::unique_ptr<TJSONData> cats) {
  auto params = NewParams();
  // A missing list goes out as an empty array, not an empty object, so the member keeps its type.
  params->AddArray(u"cats", cats ? std::move(cats) : std::make_unique<TJSONData>(jsArray));
  PostRequest(TRequestId::savefavcats, std::move(params));
}

std::unique_ptr<TJSONData> TSrvConn::GetCatsHistory() {
  return Cut(Ask(TRequestId::getcatshistory, nullptr), u"historyList");
}

// --- items ---------------------------------------------------------------------

bool TSrvConn::IsItem(const TItemId& ItemId) {
  // A false answer does not prove that the item is absent, since a request that failed gives false
  // too.
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  auto data = Ask(TRequestId::isitem, std::move(params));
  return data && data->GetBoolean(u"result");
}

std::unique_ptr<TItemData> TSrvConn::GetItemData(const TItemId& ItemId) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  auto data = Ask(TRequestId::getitemdata, std::move(params));
  // GetObject only lends a pointer into data, unlike CutObject, which hands over ownership. The
  // record must therefore be read before data goes at the end of the method.
  const TJSONData* record = data ? data->GetObject(u"itemData") : nullptr;
  return record ? TItemData::Create(record) : nullptr;
}

std::unique_ptr<TItemContent> TSrvConn::GetItemContent(const TItemId& ItemId) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  auto data = Ask(TRequestId::getitemcontent, std::move(params));
  const TJSONData* record = data ? data->GetObject(u"itemContent") : nullptr;
  return record ? TItemContent::Create(record) : nullptr;
}

std::string TSrvConn::GetItemThumbnail(const TItemId& ItemId) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  auto data = Ask(TRequestId::getitemthumbnail, std::move(params));
  if (!data) return {};
  // The server sends the picture as plain Base64, which GetStrFromBase64
  // would hand back undecoded; a "data:" address is read as well.
  const std::string text = data->GetStr(u"data");
  // Text such as "data:image/png;base64,..." takes the first way, bare Base64 the second.
  return text.starts_with("data:") ? data->GetStrFromBase64(u"data") : Base64Decode(text);
}

bool TSrvConn::GetItemMetaData(const TItemId& ItemId, std::unique_ptr<TItemMetaData>& MetaData,
                               std::unique_ptr<TItemCitation>& citation) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  auto data = Ask(TRequestId::getitemmetadata, std::move(params));
  // On failure both outputs keep what the caller had in them.
  if (!data) return false;
  MetaData = TItemMetaData::Create(data->GetObject(u"metaData"));
  citation = TItemCitation::Create(data->GetObject(u"citationData"));
  return true;
}

// The metadata and the citation travel in one request, so a caller changing one must pass the
// current state of the other as well.
void TSrvConn::ChangeItemMetaData(const TItemId& ItemId, const TItemMetaData& MetaData,
                                  const TItemCitation& citation) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  params->AddObject(u"metaData", MetaData.ToJSON());
  params->AddObject(u"citationData", citation.ToJSON());
  PostRequest(TRequestId::changeitemmetadata, std::move(params));
}

void TSrvConn::ChangeItem(const TItemId& ItemId, std::unique_ptr<TJSONData> jsItemData) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  params->AddObject(u"item", jsItemData ? std::move(jsItemData) : NewParams());
  PostRequest(TRequestId::changeitem, std::move(params));
}

// The icon is sent as the text given, without the Base64 step of AddBytes, so the caller must pass
// it already in the form the server is to receive.
void TSrvConn::ChangeItemIcon(const TItemId& ItemId, std::string_view data) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  params->AddStr(u"icon", data);
  PostRequest(TRequestId::changeitemicon, std::move(params));
}

// --- saving ----------------------------------------------------------------------

void TSrvConn::PostItemRequest(TRequestId id, const TJSONData& before, const TItemData& ItemData,
                               std::unique_ptr<TJSONData> after) {
  auto connector = Connector();
  if (!connector) return;
  if (!after) after = NewParams();
  // The members PostRequest adds, in its order.
  AddWide(*after, u"baseId", BaseId());
  if (Host().flags.IsEditorHost) after->AddBoolean(u"fromEditor", true);
  // The request text is built from three parts in a fixed order: before, the item, after. The base
  // id was added to after and so follows the item.
  connector->QueueItemRequest(id, std::make_unique<TItemRequestText>(before, ItemData, *after));
}

// The members go out as catId, itemData, fromPlugin, baseId, with fromEditor behind them in the
// editor.
void TSrvConn::SavePage(int32_t CatId, const TItemData& ItemData, bool FromPlugin) {
  TJSONData before;
  before.AddInteger(u"catId", CatId);
  auto after = NewParams();
  after->AddBoolean(u"fromPlugin", FromPlugin);
  PostItemRequest(TRequestId::savepage, before, ItemData, std::move(after));
}

// Nothing precedes the item here: no category is named, and the only extra member is the "crcs"
// text.
void TSrvConn::SaveAutoPage(const TItemData& ItemData, std::u16string_view CRCs) {
  auto after = NewParams();
  AddWide(*after, u"crcs", CRCs);
  PostItemRequest(TRequestId::saveautopage, TJSONData(), ItemData, std::move(after));
}

// The null for after is allowed: PostItemRequest makes the object it needs for the base id.
void TSrvConn::SaveAppend(const TItemId& ItemId, const TItemData& ItemData) {
  TJSONData before;
  JSONAddItemId(before, u"itemId", ItemId);
  PostItemRequest(TRequestId::saveappend, before, ItemData, nullptr);
}

void TSrvConn::SaveEdit(const TItemId& ItemId, const TItemData& ItemData) {
  TJSONData before;
  JSONAddItemId(before, u"itemId", ItemId);
  PostItemRequest(TRequestId::saveedit, before, ItemData, nullptr);
}

// As SavePage, but led by the id of an existing item instead of a category.
void TSrvConn::RefreshPage(const TItemId& ItemId, const TItemData& ItemData, bool FromPlugin) {
  TJSONData before;
  JSONAddItemId(before, u"itemId", ItemId);
  auto after = NewParams();
  after->AddBoolean(u"fromPlugin", FromPlugin);
  PostItemRequest(TRequestId::refreshpage, before, ItemData, std::move(after));
}

// The item is turned into a JSON tree and sent by PostRequest, not written as text by
// PostItemRequest. The members and their order are the same as for SavePage.
void TSrvConn::SaveBookmark(int32_t CatId, const TItemData& ItemData, bool FromPlugin) {
  auto params = NewParams();
  params->AddInteger(u"catId", CatId);
  params->AddObject(u"itemData", ItemData.ToJSON());
  params->AddBoolean(u"fromPlugin", FromPlugin);
  PostRequest(TRequestId::savebookmark, std::move(params));
}

void TSrvConn::RefreshBookmark(const TItemId& ItemId, const TItemData& ItemData, bool FromPlugin) {
  auto params = NewParams();
  JSONAddItemId(*params, u"itemId", ItemId);
  params->AddObject(u"itemData", ItemData.ToJSON());
  params->AddBoolean(u"fromPlugin", FromPlugin);
  PostRequest(TRequestId::refreshbookmark, std::move(params));
}

// Waits, since the new id comes in the reply; 0 stands for failure and must not be used as a
// created category.
int32_t TSrvConn::CreateCurrentAutoCat() {
  auto data = Ask(TRequestId::createcurrentautocat, nullptr);
  return data ? data->GetInteger(u"catId") : 0;
}

std::string TSrvConn::GenCit(int32_t ctype, std::unique_ptr<TJSONData> jsData) {
  auto params = NewParams();
  params->AddInteger(u"ctype", ctype);
  params->AddObject(u"data", jsData ? std::move(jsData) : NewParams());
  auto data = Ask(TRequestId::gencit, std::move(params));
  return data ? data->GetStr(u"cit") : std::string();
}

// --- settings, lists and notifications -------------------------------------------

std::unique_ptr<TJSONData> TSrvConn::GetSettings() {
  // The reply's whole data is the settings object, so nothing is cut out. An empty object means
  // the server sent none, null that the request failed.
  return Ask(TRequestId::getsettings, nullptr);
}

void TSrvConn::SetSettings(std::unique_ptr<TJSONData> settings) {
  auto params = NewParams();
  params->AddObject(u"settings", settings ? std::move(settings) : NewParams());
  PostRequest(TRequestId::setsettings, std::move(params));
}

// Sends what SetSettings sends, but through Ask, so true means that the server answered "ok".
bool TSrvConn::StoreSettings(std::unique_ptr<TJSONData> settings) {
  auto params = NewParams();
  params->AddObject(u"settings", settings ? std::move(settings) : NewParams());
  return Ask(TRequestId::setsettings, std::move(params)) != nullptr;
}

TMarkIcons TSrvConn::GetMarkIcons() {
  TMarkIcons marks;
  auto data = Ask(TRequestId::getmarkicons, nullptr);
  // After a failure the sets are empty and jsLabels is null.
  if (!data) return marks;
  marks.MarksSet1Def = data->GetStrFromBase64(u"marksSet1Def");
  marks.MarksSet1 = data->GetStrFromBase64(u"marksSet1");
  marks.MarksSet2 = data->GetStrFromBase64(u"marksSet2");
  marks.jsLabels = data->CutObject(u"labels");
  return marks;
}

void TSrvConn::SetMarkIcons(bool DeleteCustomSet1, std::string_view MarksSet1,
                            std::unique_ptr<TJSONData> jsLabels) {
  auto params = NewParams();
  params->AddBoolean(u"deleteCustomSet1", DeleteCustomSet1);
  // An empty set is left out, not sent as an empty member, so this call cannot replace a set with
  // an empty one. Labels that are null are left out likewise, where other setters send an empty
  // list.
  if (!MarksSet1.empty()) AddBytes(*params, u"marksSet1", MarksSet1);
  if (jsLabels) params->AddArray(u"labels", std::move(jsLabels));
  PostRequest(TRequestId::setmarkicons, std::move(params));
}

std::unique_ptr<TJSONData> TSrvConn::GetHistoryList(int32_t HistoryId) {
  auto params = NewParams();
  params->AddInteger(u"historyListId", HistoryId);
  return Cut(Ask(TRequestId::gethistorylist, std::move(params)), u"historyList");
}

// Waits, unlike the plain setters, because the reply carries a history list for the caller. Null
// means failure or a reply without the list.
std::unique_ptr<TJSONData> TSrvConn::AddToHistoryList(int32_t HistoryId,
                                                      std::u16string_view NewItem) {
  auto params = NewParams();
  params->AddInteger(u"historyListId", HistoryId);
  AddWide(*params, u"newItem", NewItem);
  return Cut(Ask(TRequestId::addtohistorylist, std::move(params)), u"historyList");
}

std::unique_ptr<TJSONData> TSrvConn::GetCitStyleNames() {
  return Cut(Ask(TRequestId::getcitstylenames, nullptr), u"styles");
}

// Returns the whole data, whereas GetCitStyleNames cuts out its "styles" member.
std::unique_ptr<TJSONData> TSrvConn::GetCitStyles() {
  return Ask(TRequestId::getcitstyles, nullptr);
}

void TSrvConn::ChangeCitStyles(std::unique_ptr<TJSONData> styles) {
  auto params = NewParams();
  params->AddObject(u"styles", styles ? std::move(styles) : NewParams());
  PostRequest(TRequestId::changecitstyles, std::move(params));
}

std::unique_ptr<TJSONData> TSrvConn::GetASBlackList() {
  return Cut(Ask(TRequestId::getasblacklist, nullptr), u"blackListAS");
}

void TSrvConn::SetASBlackList(std::unique_ptr<TJSONData> list) {
  auto params = NewParams();
  // Null is sent as an empty array, so passing no list sends a list without entries.
  params->AddArray(u"blackListAS", list ? std::move(list) : std::make_unique<TJSONData>(jsArray));
  PostRequest(TRequestId::setasblacklist, std::move(params));
}

std::unique_ptr<TJSONData> TSrvConn::GetIEScripts() {
  return Cut(Ask(TRequestId::getiescripts, nullptr), u"ieScripts");
}

// The reply uses the same member name as that of GetIEScripts; only the request id tells the two
// apart.
std::unique_ptr<TJSONData> TSrvConn::GetAllIEScripts() {
  return Cut(Ask(TRequestId::getalliescripts, nullptr), u"ieScripts");
}

// Posted without waiting, so a GetAllIEScripts call is the way to see what the server holds
// afterwards.
void TSrvConn::SetAllIEScripts(std::unique_ptr<TJSONData> list) {
  auto params = NewParams();
  params->AddArray(u"ieScripts", list ? std::move(list) : std::make_unique<TJSONData>(jsArray));
  PostRequest(TRequestId::setalliescripts, std::move(params));
}

std::unique_ptr<TJSONData> TSrvConn::GetCollections() {
  return Cut(Ask(TRequestId::getcollections, nullptr), u"collections");
}

std::unique_ptr<TJSONData> TSrvConn::GetLanguages() {
  return Cut(Ask(TRequestId::getlanguages, nullptr), u"languages");
}

// Null can mean a failed request as well as a reply without "changes", so it does not prove that
// nothing changed.
std::unique_ptr<TJSONData> TSrvConn::GetChanges() {
  return Cut(Ask(TRequestId::getchanges, nullptr), u"changes");
}

}  // namespace sorvane::client
