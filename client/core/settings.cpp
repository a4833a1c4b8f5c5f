/*
 * Keeps a connection's local copy of the server's settings and of a few small lists, and sends
 * changes back. Update splits one server reply into JSON groups; the getters look a setting up by
 * its table row's root and name and fall back to the row's default. The setters all pass through
 * one template, which changes the local group before it sends the change or adds it to the pending
 * batch. The history and category lists are refilled from server replies, and the last node is
 * held locally and reported on change. A null connection is accepted throughout: nothing is sent,
 * and reads use what is held locally.
 */
#include "client/core/settings.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "client/core/client_model.h"
#include "client/core/srv_conn.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"

namespace sorvane::client {

// Both values are process-wide, so the TSettings that updated last decides them. Setting kAutoSave
// or kHideHint does not change them until the next Update.
std::atomic<bool> AutoSaveOn{false};
std::atomic<int32_t> HideHintSeconds{0};

namespace {

struct TGroupName {
  std::u16string_view reply;  // member of the getsettings reply
  std::u16string_view root;   // registry root of its settings
};

// The position in this table is the link to the group pointers: the fields arrays in Update and
// Group must list the members in this same order, or settings would be read from the wrong group.
constexpr TGroupName kGroups[] = {
    {u"settings", u"Parameters"}, {u"browser", u"UI"}, {u"editorSettings", u"ED"},
    {u"linkSaver", u"US"},        {u"printer", u"PR"}, {u"jsZQ", u"jsZQ"},
};

bool IsFolderSetting(TAppSets setting) {
  return setting == TAppSets::kExtractDir || setting == TAppSets::kExportDir ||
         setting == TAppSets::kBackupDir;
}

// Gives the key used towards the server, such as "UI." followed by the setting's name. The local
// groups use the bare name, since the group already stands for the root.
std::u16string FullName(const TAppSet& row) {
  return std::u16string(row.root) + u"." + std::u16string(row.name);
}

std::u16string NowText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof(text), format, &local);
  return Utf8ToWide(text);
}

}  // namespace

int32_t UserDefaultLocaleId() {
  // The language of the user's locale as setlocale reads it (LC_ALL, then
  // LC_MESSAGES, then LANG): "de_DE.UTF-8" is German; a locale whose
  // language no help file is marked with ("C", "POSIX", none) is US English.
  struct TLocaleId {
    std::string_view prefix;
    int32_t id;
  };
  // The first match wins, so an entry with a region must stand before its bare language: with "zh"
  // first, "zh_TW" would give 2052 instead of 1028.
  static constexpr TLocaleId kIds[] = {
      {"ar", 1025}, {"zh_TW", 1028}, {"zh_HK", 1028}, {"zh", 2052}, {"cs", 1029},    {"da", 1030},
      {"nl", 1043}, {"en_GB", 2057}, {"en", 1033},    {"fi", 1035}, {"fr", 1036},    {"de", 1031},
      {"el", 1032}, {"he", 1037},    {"hu", 1038},    {"it", 1040}, {"ja", 1041},    {"ko", 1042},
      {"nb", 1044}, {"nn", 1044},    {"no", 1044},    {"pl", 1045}, {"pt_BR", 1046}, {"pt", 2070},
      {"ro", 1048}, {"ru", 1049},    {"es", 3082},    {"sv", 1053}, {"th", 1054},    {"tr", 1055},
      {"uk", 1058}};
  std::string locale;
  // A variable that is set but empty counts as unset, so the search goes on to the next one.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // Cuts off the encoding and modifier, so "pt_BR.UTF-8" becomes "pt_BR". The test below also
  // wants the prefix to end at the end of the text or at "_": "de_AT" matches "de", but "english"
  // does not match "en".
  locale = locale.substr(0, locale.find_first_of(".@"));
  for (const TLocaleId& known : kIds)
    if (locale.starts_with(known.prefix) &&
        (locale.size() == known.prefix.size() || locale[known.prefix.size()] == '_'))
      return known.id;
  return 1033;
}

// --- TSettings ---------------------------------------------------------------------

TSettings::TSettings(TSrvConn* srv)
    : ZQSrv(srv),
      jsDataSettings(std::make_unique<TJSONData>()),
      jsDataBrowser(std::make_unique<TJSONData>()),
      jsDataEditor(std::make_unique<TJSONData>()),
      jsDataLinkSaver(std::make_unique<TJSONData>()),
      jsDataPrinter(std::make_unique<TJSONData>()),
      jsDataJsZQ(std::make_unique<TJSONData>()),
      jsDataState(std::make_unique<TJSONData>()) {
  // The groups must already exist here, because a failed first read writes into jsDataSettings.
  Update();
}

void TSettings::Update() {
  std::unique_ptr<TJSONData> reply = ZQSrv ? ZQSrv->GetSettings() : nullptr;
  std::unique_ptr<TJSONData>* fields[] = {&jsDataSettings,  &jsDataBrowser, &jsDataEditor,
                                          &jsDataLinkSaver, &jsDataPrinter, &jsDataJsZQ};
  // A group absent from the reply becomes an empty object, not null, so its settings fall back to
  // their defaults and the getters can use the pointers unchecked.
  if (reply) {
    for (size_t i = 0; i < std::size(kGroups); ++i) {
      auto group = reply->CutObject(kGroups[i].reply);
      *fields[i] = group ? std::move(group) : std::make_unique<TJSONData>();
    }
    auto state = reply->CutObject(u"state");
    jsDataState = state ? std::move(state) : std::make_unique<TJSONData>();
  } else {
    // Without the server no first-run action may start; what was read
    // before stays.
    jsDataSettings->AddBoolean(u"FirstRun", false);
    jsDataSettings->AddBoolean(u"FirstRun2", false);
    jsDataSettings->AddBoolean(u"FirstRun3", false);
  }
  // Runs after a failed request too, and then publishes the kept values or the defaults.
  AutoSaveOn = GetBool(TAppSets::kAutoSave);
  HideHintSeconds = GetInt(TAppSets::kHideHint);
}

TJSONData* TSettings::Group(std::u16string_view root) const {
  const std::unique_ptr<TJSONData>* fields[] = {&jsDataSettings,  &jsDataBrowser, &jsDataEditor,
                                                &jsDataLinkSaver, &jsDataPrinter, &jsDataJsZQ};
  for (size_t i = 0; i < std::size(kGroups); ++i) {
    if (kGroups[i].root == root) return fields[i]->get();
  }
  return nullptr;
}

// The pointer belongs to this object and is good only until the next Update that gets a reply,
// which replaces the groups.
const TJSONData* TSettings::GroupOf(TAppSets setting) const {
  return Group(AppSetRow(setting).root);
}

std::u16string TSettings::GetStr(TAppSets setting) const {
  const TAppSet& row = AppSetRow(setting);
  const TJSONData* group = Group(row.root);
  std::u16string value =
      group && group->IsName(row.name) ? group->GetWideStr(row.name) : std::u16string(row.DefStr);
  // Folder settings come back ready for a file name to be appended: a stored "/home/data" is
  // returned as "/home/data/". An empty one takes the server's "myDocuments" first. The empty test
  // must precede back(), which is undefined on an empty string.
  if (IsFolderSetting(setting)) {
    if (value.empty()) value = GetStateStr(u"myDocuments");
    if (value.empty() || value.back() != u'/') value += u'/';
  }
  return value;
}

// Unlike GetStr, this gives folder settings no substitute and no closing slash.
std::string TSettings::GetAnsiStr(TAppSets setting) const {
  const TAppSet& row = AppSetRow(setting);
  const TJSONData* group = Group(row.root);
  if (group && group->IsName(row.name)) return group->GetStr(row.name);
  return platform::Utf16ToAnsi(row.DefStr);
}

// A help language of 0, stored or default, is replaced by the id of the user's locale. The
// overload with DefVal returns such a 0 unchanged.
int32_t TSettings::GetInt(TAppSets setting) const {
  const TAppSet& row = AppSetRow(setting);
  int32_t value = GetInt(setting, row.DefInt);
  if (value == 0 && setting == TAppSets::kChmLangId) value = UserDefaultLocaleId();
  return value;
}

int32_t TSettings::GetInt(TAppSets setting, int32_t DefVal) const {
  const TAppSet& row = AppSetRow(setting);
  const TJSONData* group = Group(row.root);
  return group && group->IsName(row.name) ? group->GetInteger(row.name) : DefVal;
}

bool TSettings::GetBool(TAppSets setting) const {
  const TAppSet& row = AppSetRow(setting);
  const TJSONData* group = Group(row.root);
  return group && group->IsName(row.name) ? group->GetBoolean(row.name) : row.DefInt != 0;
}

// State values have no row in the settings table, so these four getters supply no default of their
// own.
std::u16string TSettings::GetStateStr(std::u16string_view name) const {
  return jsDataState->GetWideStr(name);
}

int32_t TSettings::GetStateInt(std::u16string_view name) const {
  return jsDataState->GetInteger(name);
}

bool TSettings::GetStateBool(std::u16string_view name) const {
  return jsDataState->GetBoolean(name);
}

TDateTime TSettings::GetStateDate(std::u16string_view name) const {
  return jsDataState->GetDate(name);
}

// The local group is changed first, so a getter sees the new value at once, even while writes are
// paused. A root without a local group is still sent, and a row without a name is ignored. While
// pause is true, sets is never null, because PauseSets creates it.
template <typename Add>
void TSettings::Write(TAppSets setting, Add add) {
  const TAppSet& row = AppSetRow(setting);
  if (row.name.empty()) return;
  if (TJSONData* group = Group(row.root)) add(*group, row.name);
  if (pause) {
    add(*sets, FullName(row));
    return;
  }
  auto one = std::make_unique<TJSONData>();
  add(*one, FullName(row));
  if (ZQSrv) ZQSrv->SetSettings(std::move(one));
}

void TSettings::SetStr(TAppSets setting, std::u16string_view value) {
  Write(setting, [&](TJSONData& node, std::u16string_view name) { node.AddWideStr(name, value); });
}

void TSettings::SetAnsiStr(TAppSets setting, std::string_view value) {
  Write(setting, [&](TJSONData& node, std::u16string_view name) { node.AddStr(name, value); });
}

void TSettings::SetInt(TAppSets setting, int32_t value) {
  Write(setting, [&](TJSONData& node, std::u16string_view name) { node.AddInteger(name, value); });
}

void TSettings::SetBool(TAppSets setting, bool value) {
  Write(setting, [&](TJSONData& node, std::u16string_view name) { node.AddBoolean(name, value); });
}

// Writes only when the value differs from what the getter returns, defaults included: setting a
// value equal to the default of an unstored setting sends nothing.
void TSettings::SetStrIfNotChanged(TAppSets setting, std::u16string_view value) {
  if (GetStr(setting) != value) SetStr(setting, value);
}

void TSettings::SetIntIfNotChanged(TAppSets setting, int32_t value) {
  if (GetInt(setting) != value) SetInt(setting, value);
}

void TSettings::SetBoolIfNotChanged(TAppSets setting, bool value) {
  if (GetBool(setting) != value) SetBool(setting, value);
}

void TSettings::PauseSets() {
  pause = true;
  sets = std::make_unique<TJSONData>();
}

// The batch is dropped when there is no connection, though the local groups keep its values. A
// second call finds no batch and sends nothing.
void TSettings::UnpauseSets() {
  pause = false;
  if (sets && ZQSrv) ZQSrv->SetSettings(std::move(sets));
  sets.reset();
}

// False also when there was no batch to send or no connection, not only when storing failed.
bool TSettings::UnpauseSetsAndWait() {
  pause = false;
  std::unique_ptr<TJSONData> batch = std::move(sets);
  return batch && ZQSrv && ZQSrv->StoreSettings(std::move(batch));
}

std::u16string TSettings::GetPageBreak(std::u16string_view URL) const {
  std::u16string text = GetStr(TAppSets::kPageBreak);
  text = ReplaceAll(text, u"%URL%", URL);
  text = ReplaceAll(text, u"%DATE%", NowText("%x"));
  text = ReplaceAll(text, u"%TIME%", NowText("%X"));
  return text;
}

// --- history lists -------------------------------------------------------------------

void TStrHistoryList::Take(const TJSONData* list) {
  clear();
  if (!list) return;
  for (int32_t i = 0; i < list->count(); ++i) push_back(list->GetWideStr(i));
}

void TStrHistoryList::ReadData() {
  Take(ZQSrv ? ZQSrv->GetHistoryList(HistoryId).get() : nullptr);
}

// The list is rebuilt from the server's answer instead of being extended here, so its order and
// length are the server's. Without an answer it ends up empty.
void TStrHistoryList::AddItem(std::u16string_view AItem) {
  Take(ZQSrv ? ZQSrv->AddToHistoryList(HistoryId, AItem).get() : nullptr);
}

// Climbs the parents from the category and accepts it when kDataCatId is met, so that category
// itself passes too. While IsBase is false nothing passes, and a list read then stays empty.
bool TCatsHistoryList::Acceptable(int32_t CatId) const {
  if (!cats_ || !cats_->IsBase) return false;
  TCat* cat = cats_->FindCat(CatId);
  if (!cat) return false;
  for (TCat* c = cat; c; c = c->ParentCat) {
    if (c->id == kDataCatId) return true;
  }
  return false;
}

void TCatsHistoryList::Take(const TJSONData* list) {
  clear();
  if (!list) return;
  for (int32_t i = 0; i < list->count(); ++i) {
    const int32_t id = list->GetInteger(i);
    // Keeps the first of equal ids and the server's order: 5, 7, 5 gives 5, 7.
    if (std::find(begin(), end(), id) == end() && Acceptable(id)) push_back(id);
  }
}

void TCatsHistoryList::ReadData() {
  if (!ZQSrv) return Take(nullptr);
  Take((AnotherBaseId.empty() ? ZQSrv->GetCatsHistory()
                              : ZQSrv->AnotherBaseGetCatsHistory(AnotherBaseId))
           .get());
}

void TFavCats::ReadData() {
  // Between BlockRepeatReadData and UnBlockRepeatReadData a list already read is not fetched
  // again, which also keeps local changes not yet written from being overwritten.
  if (InBlockRepeatReadData && IsDataReaded) return;
  IsDataReaded = true;
  if (!ZQSrv) return Take(nullptr);
  Take((AnotherBaseId.empty() ? ZQSrv->GetFavCats() : ZQSrv->AnotherBaseGetFavCats(AnotherBaseId))
           .get());
}

void TFavCats::WriteData() {
  if (!ZQSrv) return;
  auto cats = std::make_unique<TJSONData>(jsArray);
  for (int32_t id : *this) cats->AddInteger(u"", id);
  if (AnotherBaseId.empty()) {
    ZQSrv->SaveFavCats(std::move(cats));
  } else {
    ZQSrv->AnotherBaseSaveFavCats(AnotherBaseId, std::move(cats));
  }
}

// Adding an id already present moves it to the end: 3 added to 3, 5, 8 gives 5, 8, 3. Only the
// local list changes; WriteData sends it.
void TFavCats::AddItem(int32_t CatId) {
  if (CatId == 0 || !Acceptable(CatId)) return;
  DeleteItem(CatId);
  push_back(CatId);
}

void TFavCats::DeleteItem(int32_t CatId) {
  erase(std::remove(begin(), end(), CatId), end());
}

// --- the last node --------------------------------------------------------------------

void TLastNodeData::SetInitialData(TNodeType NodeType, int32_t CatId, const TItemId& ItemId) {
  FNodeType = NodeType;
  FCatId = CatId;
  FItemId = ItemId;
}

// Selecting a category clears the item, and SetItemId sets the category to 0, so after either
// setter only the field matching FNodeType carries the selection.
void TLastNodeData::SetCatId(int32_t value) {
  FNodeType = TNodeType::ntCat;
  FCatId = value;
  FItemId = {};
  if (ZQSrv) ZQSrv->SaveCurrentCatItemIds(TNodeType::ntCat, value, {});
}

void TLastNodeData::SetItemId(const TItemId& value) {
  FNodeType = TNodeType::ntItem;
  FCatId = 0;
  FItemId = value;
  if (ZQSrv) ZQSrv->SaveCurrentCatItemIds(TNodeType::ntItem, 0, value);
}

}  // namespace sorvane::client
