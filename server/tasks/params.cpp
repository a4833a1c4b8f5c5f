/*
 * Gives names and types to the members of the JSON exchanged with clients. TInParams parses a
 * request body and takes over its members; its getters read them on each call, some with a
 * default, a range check or a path rule. TOutParams collects the members of a reply under the
 * names clients expect. A large items list can bypass the tree: it is kept as finished text and
 * either joined in by DataText or handed over by TakeItemsText. The two action classes add the
 * other spellings used by action requests.
 */
#include "server/tasks/params.h"

#include <cmath>
#include <utility>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/string_functions.h"
#include "server/base/cats_change.h"
#include "server/base/items_change.h"

namespace sorvane {

namespace {

// Takes over the value. SetCat and SetItem do not come here, because they leave a missing object
// out.
void SetObjectOrEmpty(TJSONData& node, std::u16string_view name, std::unique_ptr<TJSONData> value) {
  // A null child is written as {} by the writer.
  node.AddObject(name, std::move(value));
}

}  // namespace

// Category ids up to 1, among them the 0 of a missing member and negative numbers, become 2; 3
// stays 3.
int32_t ParentIdRule(int32_t id) {
  return id <= 1 ? 2 : id;
}

// ---- TInParams ----------------------------------------------------------

TInParams::TInParams() = default;

// Takes on the type of the parsed root before its members, so a body that is an array can be read
// by index. It relies on ParseJSON giving back a node for every body.
TInParams::TInParams(std::string_view body) {
  std::unique_ptr<TJSONData> parsed = ParseJSON(body);
  ChangeType(parsed->DataType());
  TakeMembers(*parsed);
}

TInParams::~TInParams() = default;

std::u16string TInParams::ClientId() const {
  return GetWideStr(u"clientId");
}

// Checks the range before each cast, because converting a double that does not fit the integer
// type is undefined. 65538.4 gives 65538, while 4294967296 and a value that is not finite give 0.
platform::WindowHandle TInParams::ClientWnd() const {
  const double value = GetNumber(u"clientWnd", 0);
  if (!std::isfinite(value)) return 0;
  const double rounded = std::nearbyint(value);
  if (rounded >= 0 && rounded <= 4294967295.0) return static_cast<platform::WindowHandle>(rounded);
  // A handle sent as a signed 32-bit number.
  if (rounded < 0 && rounded >= -2147483648.0) {
    // The step through int32_t keeps this defined for an unsigned handle type, to which a negative
    // double must not be converted directly.
    return static_cast<platform::WindowHandle>(static_cast<int32_t>(rounded));
  }
  return 0;
}

// Read with GetWideStrI, not with the GetWideStr of the other texts. TActionInParams::BaseId comes
// here as well, so both kinds of request follow one rule.
std::u16string TInParams::BaseId() const {
  return GetWideStrI(u"baseId");
}

std::u16string TInParams::AnotherBaseId() const {
  return GetWideStr(u"anotherBaseId");
}

// A missing member reads as 0 and is not passed through ParentIdRule, so the caller has to deal
// with 0 itself.
int32_t TInParams::CatId() const {
  return GetInteger(u"catId", 0);
}

TItemId TInParams::ItemId() const {
  return GetItemId(u"itemId");
}

int32_t TInParams::TaskId() const {
  return GetInteger(u"taskId", 0);
}

bool TInParams::Cancel() const {
  return GetBoolean(u"cancel");
}

bool TInParams::MoveOn() const {
  return GetBoolean(u"moveOn");
}

// CitData reads the same member "data" as an object; the kind of request decides which of the two
// applies.
std::string TInParams::Base64Data() const {
  return GetStrFromBase64(u"data");
}

// A missing member and an empty list both give an empty result.
TItemIdsList TInParams::ItemIds() const {
  TItemIdsList list;
  if (const TJSONData* node = GetObject(u"itemIds")) list.FromJSON(*node);
  return list;
}

TCatIdsList TInParams::CatIds() const {
  TCatIdsList list;
  if (const TJSONData* node = GetObject(u"catIds")) list.FromJSON(*node);
  return list;
}

TCatIdsList TInParams::CatIdsWithoutTops() const {
  TCatIdsList list = CatIds();
  // The filter draws the line between ids 10 and 11. It works on the list built by CatIds, so the
  // request itself keeps its ids.
  list.DeleteWithFilter([](int32_t id) { return id > 10; });
  return list;
}

// The id as it was sent, 0 when missing, for a caller that must tell this from a real parent;
// ParentId turns both 0 and 1 into 2.
int32_t TInParams::RawParentId() const {
  return GetInteger(u"parentId", 0);
}

int32_t TInParams::ParentId() const {
  return ParentIdRule(RawParentId());
}

int32_t TInParams::RawNewParentId() const {
  return GetInteger(u"newParentId", 0);
}

// As with ParentId, a request without "newParentId" ends up with 2. RawNewParentId still shows
// that nothing was sent.
int32_t TInParams::NewParentId() const {
  return ParentIdRule(RawNewParentId());
}

int32_t TInParams::RawNewCatId() const {
  return GetInteger(u"newCatId", 0);
}

// Follows the parent rule too: a sent 1 gives 2, a sent 15 stays 15.
int32_t TInParams::NewCatId() const {
  return ParentIdRule(RawNewCatId());
}

// Kept free of ParentIdRule, so 0 reaches the caller as "no next category given" and is not turned
// into 2.
int32_t TInParams::NextCatId() const {
  return GetInteger(u"nextCatId", 0);
}

TItemId TInParams::NextItemId() const {
  return GetItemId(u"nextItemId");
}

// Goes through NormalizeFolderPath, whereas FileSource and FileTarget hand on the text as it was
// sent.
std::u16string TInParams::FileName() const {
  return NormalizeFolderPath(GetWideStr(u"fileName"));
}

std::u16string TInParams::FileSource() const {
  return GetWideStr(u"source");
}

std::u16string TInParams::FileTarget() const {
  return GetWideStr(u"target");
}

bool TInParams::FailIfExists() const {
  return GetBoolean(u"failIfExists");
}

// Ends with a slash so that a file name can be appended directly; folder() gives no such promise.
std::u16string TInParams::path() const {
  return WithTrailingSlash(GetWideStr(u"path"));
}

std::u16string TInParams::folder() const {
  return GetWideStr(u"folder");
}

// Returned as sent. TOutParams::SetPersonalFolder writes the same member name, but adds a closing
// slash.
std::u16string TInParams::OrigDir() const {
  return GetWideStr(u"origDir");
}

bool TInParams::NameOrig() const {
  return GetBoolean(u"nameOrig");
}

std::u16string TInParams::FileExts() const {
  return GetWideStr(u"fileExts");
}

std::u16string TInParams::ShellOperation() const {
  return GetWideStr(u"operation");
}

std::u16string TInParams::ShellParameters() const {
  return GetWideStr(u"parameters");
}

int32_t TInParams::ShowCmd() const {
  return GetInteger(u"showCmd", 0);
}

bool TInParams::ExtractImages() const {
  return GetBoolean(u"extractImages");
}

bool TInParams::ExtractFlashes() const {
  return GetBoolean(u"extractFlashes");
}

bool TInParams::ExtractVideos() const {
  return GetBoolean(u"extractVideos");
}

bool TInParams::ExtractSubFolders() const {
  return GetBoolean(u"extractSubFolders");
}

bool TInParams::WithSubCats() const {
  return GetBoolean(u"withSubCats");
}

TDateTime TInParams::since() const {
  return GetDate(u"since");
}

std::u16string TInParams::name() const {
  return GetWideStr(u"name");
}

std::u16string TInParams::title() const {
  return GetWideStr(u"title");
}

std::u16string TInParams::url() const {
  return GetWideStr(u"url");
}

std::u16string TInParams::message() const {
  return GetWideStr(u"message");
}

// The member is called "err" in the request, so a client that sends "error" is not heard here.
bool TInParams::error() const {
  return GetBoolean(u"err");
}

bool TInParams::DeleteFromDisk() const {
  return GetBoolean(u"deleteFromDisk");
}

int32_t TInParams::ArcType() const {
  return GetInteger(u"arcType", 0);
}

bool TInParams::NameChecked() const {
  return GetBoolean(u"nameChecked");
}

// Entries that are not strings are skipped and the order is kept: ["a", 5, "b"] gives "a" and "b".
// Positions in the result may therefore differ from those in the request.
std::vector<std::u16string> TInParams::BlackListAS() const {
  std::vector<std::u16string> list;
  const TJSONData* node = GetObject(u"blackListAS");
  if (node == nullptr) return list;
  for (int32_t i = 0; i < node->count(); ++i) {
    if (node->GetType(i) == jsString) list.push_back(node->GetWideStr(i));
  }
  return list;
}

// Points into the tree of this object: the caller must not delete it or use it after the
// parameters are gone, and gets null when the member is missing. The same holds for styles,
// settings, cats, items, CitData and MarksLabels.
TJSONData* TInParams::IEScripts() const {
  return GetObject(u"ieScripts");
}

TJSONData* TInParams::styles() const {
  return GetObject(u"styles");
}

TJSONData* TInParams::settings() const {
  return GetObject(u"settings");
}

TJSONData* TInParams::cats() const {
  return GetObject(u"cats");
}

std::u16string TInParams::KeyWords() const {
  return GetWideStr(u"keyWords");
}

// Without "flags" the defaults of TSearchFlags stand. Once the object is there all eight are
// overwritten, so a flag left out of it takes the default of GetBoolean instead.
TSearchFlags TInParams::SearchFlags() const {
  TSearchFlags flags;
  const TJSONData* node = GetObject(u"flags");
  if (node == nullptr) return flags;
  flags.AllKeys = node->GetBoolean(u"allKeys");
  flags.CaseSens = node->GetBoolean(u"caseSens");
  flags.WholeWords = node->GetBoolean(u"wholeWords");
  flags.InContent = node->GetBoolean(u"inContent");
  flags.InURLs = node->GetBoolean(u"inURLs");
  flags.InCaptions = node->GetBoolean(u"inCaptions");
  flags.InComments = node->GetBoolean(u"inComments");
  flags.InHTML = node->GetBoolean(u"inHTML");
  return flags;
}

// The range test relies on mkCustom being the lowest and mkDecember the highest mark; a new mark
// outside them would be read as mkStandard.
TIconMark TInParams::IconMark() const {
  const int32_t value = GetInteger(u"iconMark", mkStandard);
  if (value < mkCustom || value > mkDecember) return mkStandard;
  return static_cast<TIconMark>(value);
}

TDateTime TInParams::DateFrom() const {
  return GetDate(u"dateFrom");
}

// Tells a date that was sent from a missing one, which the value of DateFrom alone need not show.
bool TInParams::IsDateFrom() const {
  return IsName(u"dateFrom");
}

TDateTime TInParams::DateTo() const {
  return GetDate(u"dateTo");
}

bool TInParams::IsDateTo() const {
  return IsName(u"dateTo");
}

std::string TInParams::icon() const {
  return GetStr(u"icon");
}

int32_t TInParams::HistoryListId() const {
  return GetInteger(u"historyListId", 0);
}

std::u16string TInParams::NewItem() const {
  return GetWideStr(u"newItem");
}

std::u16string TInParams::text() const {
  return GetWideStr(u"text");
}

// Checked before the cast, so that no number outside the enumeration reaches a switch over the
// formats; the fallback is plain text.
TClipboardFormat TInParams::ClipboardFormat() const {
  const int32_t value = GetInteger(u"format", 0);
  if (value < cfText || value > cfTextOrHTML) return cfText;
  return static_cast<TClipboardFormat>(value);
}

bool TInParams::FromPlugin() const {
  return GetBoolean(u"fromPlugin");
}

int32_t TInParams::IconIndex() const {
  return GetInteger(u"iconIndex", 0);
}

// Every number other than ntItem counts as a category, so unknown types need no handling by the
// caller.
TNodeType TInParams::ItemType() const {
  return GetInteger(u"type", 0) == ntItem ? ntItem : ntCat;
}

// Builds a new object that the caller owns; null means the request had no such member. MetaData
// and CitationData work the same way.
std::unique_ptr<TItemData> TInParams::ItemData() const {
  const TJSONData* node = GetObject(u"itemData");
  if (node == nullptr) return nullptr;
  return TItemData::Create(node);
}

std::unique_ptr<TItemMetaData> TInParams::MetaData() const {
  const TJSONData* node = GetObject(u"metaData");
  if (node == nullptr) return nullptr;
  return TItemMetaData::Create(node);
}

std::unique_ptr<TItemCitation> TInParams::CitationData() const {
  const TJSONData* node = GetObject(u"citationData");
  if (node == nullptr) return nullptr;
  return TItemCitation::Create(node);
}

// Without "item" it returns false and leaves data as it was. Otherwise all four fields are
// overwritten, with no sign of which ones the client really sent.
bool TInParams::GetChangeItemData(TChangeItemRecord& data) const {
  const TJSONData* item = GetObject(u"item");
  if (item == nullptr) return false;
  data.Title = item->GetWideStr(u"title");
  data.Date = item->GetDate(u"date");
  data.URL = item->GetWideStr(u"url");
  const int32_t mark = item->GetInteger(u"iconMark", mkCustom);
  // An unknown or missing mark becomes mkCustom here, not the mkStandard that IconMark falls back
  // to.
  data.IconMark = mark >= mkCustom && mark <= mkDecember ? static_cast<TIconMark>(mark) : mkCustom;
  return true;
}

// Each Is field records whether its member was sent, so a change can leave the other properties of
// the category alone. Without "cat" it returns false and data stays untouched.
bool TInParams::ChangeCatData(TChangeCatRecord& data) const {
  const TJSONData* cat = GetObject(u"cat");
  if (cat == nullptr) return false;
  // The id comes from the request itself, not from the "cat" object inside it.
  data.CatId = CatId();
  const int32_t sort_by = cat->GetInteger(u"sortBy", AscNone);
  // A sort order the system does not know is not applied.
  data.IsSortBy = cat->IsName(u"sortBy") && sort_by >= AscNone && sort_by <= DescURL;
  // A number above DescURL leaves IsSortBy false and SortBy at AscNone, so the cast sees only
  // known values.
  data.SortBy = data.IsSortBy ? static_cast<SortType>(sort_by) : AscNone;
  data.IsTitle = cat->IsName(u"title");
  // Only the end is trimmed. A title made of blanks still counts as sent, because IsTitle looks at
  // the presence of the member.
  data.Title = TrimRightBlanks(cat->GetWideStr(u"title"));
  data.IsIcon = cat->IsName(u"icon");
  data.icon = cat->GetStr(u"icon");
  data.IsComment = cat->IsName(u"comment");
  data.comment = cat->GetWideStr(u"comment");
  data.IsThumbItemId = cat->IsName(u"thumbItemId");
  JSONGetItemId(*cat, u"thumbItemId", data.ThumbItemId);
  return true;
}

std::u16string TInParams::ExportDir() const {
  return GetWideStr(u"exportDir");
}

std::u16string TInParams::ExportFName() const {
  return GetWideStr(u"exportFName");
}

int32_t TInParams::ExportType() const {
  return GetInteger(u"exportType", 0);
}

bool TInParams::SingleFile() const {
  return GetBoolean(u"singleFile");
}

TJSONData* TInParams::items() const {
  return GetObject(u"items");
}

std::string TInParams::crcs() const {
  return GetStr(u"crcs");
}

TJSONData* TInParams::CitData() const {
  return GetObject(u"data");
}

int32_t TInParams::CitType() const {
  return GetInteger(u"ctype", 0);
}

// Decodes the picture set from base64; TOutParams::SetMarksSet1 sends it back under the same
// member name.
std::string TInParams::MarksSet1() const {
  return GetStrFromBase64(u"marksSet1");
}

bool TInParams::DeleteCustomSet1() const {
  return GetBoolean(u"deleteCustomSet1");
}

TJSONData* TInParams::MarksLabels() const {
  return GetObject(u"labels");
}

// The shared way to read an id by member name, used by ItemId and NextItemId. The id starts
// default constructed and is filled in by JSONGetItemId.
TItemId TInParams::GetItemId(std::u16string_view name) const {
  TItemId id;
  JSONGetItemId(*this, name, id);
  return id;
}

// Reads by position, for requests whose root is an array.
TItemId TInParams::GetItemId(int32_t index) const {
  TItemId id;
  JSONGetItemIdAt(*this, index, id);
  return id;
}

void TInParams::AddItemId(std::u16string_view name, const TItemId& item_id) {
  JSONAddItemId(*this, name, item_id);
}

// ---- TActionInParams ----------------------------------------------------

std::u16string TActionInParams::BaseId() const {
  return TInParams::BaseId();
}

// The presence of "catId" decides, not its value: with "catId" 0 and "catid" 7 the result is 0.
// The lower case spelling is used only when the first is absent.
int32_t TActionInParams::CatId() const {
  if (IsName(u"catId")) return GetInteger(u"catId", 0);
  return GetInteger(u"catid", 0);
}

// Falls back to "pcatid" by the same rule of presence, and to 0 when neither was sent.
int32_t TActionInParams::RawParentId() const {
  if (IsName(u"parentId")) return GetInteger(u"parentId", 0);
  return GetInteger(u"pcatid", 0);
}

// ---- TOutParams ---------------------------------------------------------

TOutParams::TOutParams() = default;
TOutParams::~TOutParams() = default;

// Writes the member "data", as SetStringData does without encoding, so a reply should use only one
// of the two.
void TOutParams::SetBase64Data(std::string_view bytes) {
  AddStr(u"data", Base64Encode(bytes));
}

void TOutParams::SetStringData(std::string_view bytes) {
  AddStr(u"data", bytes);
}

// The integer, text and boolean results share the name "result"; the client must know from its
// request which type to expect.
void TOutParams::SetIntegerResult(int32_t value) {
  AddInteger(u"result", value);
}

void TOutParams::SetStringResult(std::u16string_view value) {
  AddWideStr(u"result", value);
}

void TOutParams::SetBooleanResult(bool value) {
  AddBoolean(u"result", value);
}

void TOutParams::SetClientId(std::u16string_view value) {
  AddWideStr(u"clientId", value);
}

void TOutParams::SetCatId(int32_t value) {
  AddInteger(u"catId", value);
}

void TOutParams::SetBaseId(std::u16string_view value) {
  AddWideStr(u"baseId", value);
}

void TOutParams::SetBasePath(std::u16string_view value) {
  AddWideStr(u"basePath", value);
}

void TOutParams::SetTaskId(int32_t value) {
  AddInteger(u"taskId", value);
}

void TOutParams::SetFileName(std::u16string_view value) {
  AddWideStr(u"fileName", value);
}

void TOutParams::SetPath(std::u16string_view value) {
  AddWideStr(u"path", value);
}

void TOutParams::SetRoots(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"roots", std::move(value));
}

void TOutParams::SetFiles(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"files", std::move(value));
}

void TOutParams::SetFoundTask(bool value) {
  AddBoolean(u"foundTask", value);
}

void TOutParams::SetEnded(bool value) {
  AddBoolean(u"ended", value);
}

void TOutParams::SetProgress(int32_t value) {
  AddInteger(u"progress", value);
}

void TOutParams::SetCurLabel(std::u16string_view value) {
  AddWideStr(u"label", value);
}

// Sent as text because JavaScript holds numbers as doubles, which are exact only up to 2 to the
// power of 53; 9007199254740993 would arrive changed. SetSizeOnDisk does the same.
void TOutParams::SetSize(int64_t value) {
  AddStr(u"size", std::to_string(value));
}

void TOutParams::SetSizeOnDisk(int64_t value) {
  AddStr(u"sizeOnDisk", std::to_string(value));
}

void TOutParams::SetItemsCount(int32_t value) {
  AddInteger(u"itemsCount", value);
}

void TOutParams::SetModified(bool value) {
  AddBoolean(u"modified", value);
}

void TOutParams::SetLastModified(TDateTime value) {
  AddDate(u"lastModified", value);
}

void TOutParams::SetAskForSize(bool value) {
  AddBoolean(u"askForSize", value);
}

void TOutParams::SetLastChanged(TDateTime value) {
  AddDate(u"lastChanged", value);
}

void TOutParams::SetFound(int32_t value) {
  AddInteger(u"found", value);
}

void TOutParams::SetFolder(std::u16string_view value) {
  AddWideStr(u"folder", value);
}

void TOutParams::SetTitle(std::u16string_view value) {
  AddWideStr(u"title", value);
}

void TOutParams::SetUrl(std::u16string_view value) {
  AddWideStr(u"url", value);
}

void TOutParams::SetDate(TDateTime value) {
  AddDate(u"date", value);
}

// The bytes go in without base64, unlike the mark pictures below, so the caller must pass
// something that is already fit for a JSON string.
void TOutParams::SetThumb(std::string_view bytes) {
  AddStr(u"thumb", bytes);
}

void TOutParams::SetName(std::u16string_view value) {
  AddWideStr(u"name", value);
}

void TOutParams::SetItemIds(const TItemIdsList& value) {
  AddArray(u"itemIds", value.ToJSON());
}

void TOutParams::SetBlackListAS(const std::vector<std::u16string>& value) {
  auto array = std::make_unique<TJSONData>(jsArray);
  // Array elements have no name, hence the empty one. The order is kept, and
  // TInParams::BlackListAS reads the same form back.
  for (const std::u16string& line : value) array->AddWideStr(u"", line);
  AddArray(u"blackListAS", std::move(array));
}

void TOutParams::SetOpenCollection(std::u16string_view value) {
  AddWideStr(u"openCollection", value);
}

// SetCollectionsDate writes a date under this same name, so one reply can carry only the list or
// the date.
void TOutParams::SetCollections(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"collections", std::move(value));
}

void TOutParams::SetStyles(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"styles", std::move(value));
}

void TOutParams::SetStylesDefaults(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"stylesDefaults", std::move(value));
}

void TOutParams::SetIEScripts(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"ieScripts", std::move(value));
}

void TOutParams::SetHistoryList(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"historyList", std::move(value));
}

void TOutParams::SetItemsDatas(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"itemsDatas", std::move(value));
}

void TOutParams::SetItemsFiles(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"itemsFiles", std::move(value));
}

// Stores a tree made from the value, so the caller keeps its own object; SetItemData, SetMetaData
// and SetCitationData work likewise.
void TOutParams::SetItemContent(const TItemContent& value) {
  AddObject(u"itemContent", value.ToJSON());
}

void TOutParams::SetItemData(const TItemData& value) {
  AddObject(u"itemData", value.ToJSON());
}

void TOutParams::SetVersion(std::u16string_view value) {
  AddWideStr(u"version", value);
}

void TOutParams::SetIsZQBrowser(bool value) {
  AddBoolean(u"isZQBrowser", value);
}

// The short names "wosSave" here and "meta2Comm" below are what the client reads, so they must not
// be changed to match the methods.
void TOutParams::SetWithoutScripts(bool value) {
  AddBoolean(u"wosSave", value);
}

void TOutParams::SetMetaDataAsCommentary(bool value) {
  AddBoolean(u"meta2Comm", value);
}

void TOutParams::SetPersonalFolder(std::u16string_view value) {
  AddWideStr(u"origDir", WithTrailingSlash(value));
}

void TOutParams::SetCats(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"cats", std::move(value));
}

// Puts the items into the tree. It must not be combined with SetItemsText, since DataText would
// then write "items" twice.
void TOutParams::SetItems(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"items", std::move(value));
}

// Keeps the finished text beside the tree, so stringify alone does not show it; DataText has to be
// used for the whole reply. A second call replaces the first text.
void TOutParams::SetItemsText(TReplyText text) {
  itemsText_ = std::move(text);
  hasItemsText_ = true;
}

// Opens the finished object again by dropping its last brace, adds the items text as one more
// member and closes it. With no other member the comma is left out, so the text [] gives
// {"items":[]}. The items text is copied and stays available.
std::string TOutParams::DataText() const {
  std::string text = stringify();
  if (!hasItemsText_) return text;
  text.pop_back();
  if (count() > 0) text += ",\r\n";
  text += "\"items\":";
  text += itemsText_.view();
  text += '}';
  return text;
}

// Moves the text out together with the room in front of it, so the envelope and the head can be
// put there without copying. The flag is cleared first, so a later DataText leaves the items out.
TReplyText TOutParams::TakeItemsText() {
  hasItemsText_ = false;
  return std::move(itemsText_);
}

// Null leaves the member out altogether, where SetObjectOrEmpty would write {}; a client can thus
// tell that there is no category. SetItem does the same.
void TOutParams::SetCat(std::unique_ptr<TJSONData> value) {
  if (value) AddObject(u"cat", std::move(value));
}

void TOutParams::SetItem(std::unique_ptr<TJSONData> value) {
  if (value) AddObject(u"item", std::move(value));
}

void TOutParams::SetLangStrings(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"langs", std::move(value));
}

void TOutParams::SetLanguage(std::u16string_view value) {
  AddWideStr(u"language", value);
}

void TOutParams::SetLanguagesList(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"languages", std::move(value));
}

void TOutParams::SetDefaultLang(int32_t value) {
  AddInteger(u"defId", value);
}

void TOutParams::SetPluginsAppData(std::u16string_view value) {
  AddWideStr(u"pluginsAppData", value);
}

void TOutParams::SetSettingsDate(TDateTime value) {
  AddDate(u"settings", value);
}

// Named like the list of SetCollections but holding only a date; "settings" above and "favCats"
// below follow the same pattern.
void TOutParams::SetCollectionsDate(TDateTime value) {
  AddDate(u"collections", value);
}

void TOutParams::SetFavoritesDate(TDateTime value) {
  AddDate(u"favCats", value);
}

// Has its own name beside "baseId", so one reply can name both bases.
void TOutParams::SetServerBaseId(std::u16string_view value) {
  AddWideStr(u"serverBaseId", value);
}

void TOutParams::SetServerBasePath(std::u16string_view value) {
  AddWideStr(u"serverBasePath", value);
}

// Only the id that fits the type is written and the other argument is ignored. The type goes out
// as a word, while TInParams::ItemType expects a number.
void TOutParams::SetLastNode(TNodeType node_type, int32_t cat_id, const TItemId& item_id) {
  auto node = std::make_unique<TJSONData>(jsObject);
  if (node_type == ntItem) {
    node->AddStr(u"type", "item");
    JSONAddItemId(*node, u"itemId", item_id);
  } else {
    node->AddStr(u"type", "cat");
    node->AddInteger(u"catId", cat_id);
  }
  AddObject(u"lastNodeData", std::move(node));
}

void TOutParams::SetText(std::u16string_view value) {
  AddWideStr(u"text", value);
}

// Kept apart from "result", so a reply can hold both values.
void TOutParams::SetExportResult(int32_t value) {
  AddInteger(u"exportResult", value);
}

void TOutParams::SetExported(int32_t value) {
  AddInteger(u"exported", value);
}

void TOutParams::SetIsSomethingExported(bool value) {
  AddBoolean(u"isSomethingExported", value);
}

void TOutParams::SetCatsCount(int32_t value) {
  AddInteger(u"catsCount", value);
}

void TOutParams::SetChanges(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"changes", std::move(value));
}

void TOutParams::SetCitation(std::u16string_view value) {
  AddWideStr(u"cit", value);
}

void TOutParams::SetMetaData(const TItemMetaData& value) {
  AddObject(u"metaData", value.ToJSON());
}

void TOutParams::SetCitationData(const TItemCitation& value) {
  AddObject(u"citationData", value.ToJSON());
}

// The type is fixed to image/png for all three mark pictures, so the caller must pass PNG bytes.
void TOutParams::SetMarksSet1Def(std::string_view png) {
  AddStrAsBase64(u"marksSet1Def", png, u"image/png");
}

void TOutParams::SetMarksSet1(std::string_view png) {
  AddStrAsBase64(u"marksSet1", png, u"image/png");
}

void TOutParams::SetMarksSet2(std::string_view png) {
  AddStrAsBase64(u"marksSet2", png, u"image/png");
}

void TOutParams::SetMarksLabels(std::unique_ptr<TJSONData> value) {
  SetObjectOrEmpty(*this, u"labels", std::move(value));
}

// Reads back an id already put into the reply, with the same helper that TInParams uses for
// requests.
TItemId TOutParams::GetItemId(std::u16string_view name) const {
  TItemId id;
  JSONGetItemId(*this, name, id);
  return id;
}

TItemId TOutParams::GetItemId(int32_t index) const {
  TItemId id;
  JSONGetItemIdAt(*this, index, id);
  return id;
}

// Writes the id in the form that GetItemId reads, so both sides must go on using the paired
// helpers.
void TOutParams::AddItemId(std::u16string_view name, const TItemId& item_id) {
  JSONAddItemId(*this, name, item_id);
}

// ---- TActionOutParams ---------------------------------------------------

void TActionOutParams::SetFileName(std::u16string_view value) {
  TOutParams::SetFileName(value);
  // Action replies carry the name under both "fileName" and "filename", so a client that reads
  // either spelling finds it.
  AddWideStr(u"filename", value);
}

}  // namespace sorvane
