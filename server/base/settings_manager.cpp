/*
 * Presents the application's settings table as JSON and stores requested changes in the registry.
 * GetSettings builds one object per group from the table rows and adds program state and the time
 * of the last change. SetSettings passes a request to a TSaveSettings, which compares each member
 * with its current value, collects registry writes and change flags, writes everything in one go
 * and then announces the changes. Announcements go through the notifier if there is one, else
 * straight to NotifyChange, where coOpt renews the time stamp.
 */
#include "server/base/settings_manager.h"

#include <array>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/history_lists.h"
#include "common/registry.h"
#include "common/system_functions.h"
#include "server/base/recent_cats.h"

namespace sorvane {

namespace {

// History-list ids of the table in app_settings.
constexpr int32_t kBackuperPathList = 0;
constexpr int32_t kExtractImagesPathList = 1;
constexpr int32_t kDelimsList = 5;
constexpr int32_t kExportPathList = 7;

constexpr std::u16string_view kParametersRoot = u"Parameters";

// Pairs the member name used in the output with the root used in the settings table. Requests to
// SetSettings name the root, so a browser setting arrives as "UI." plus its name and not as
// "browser." plus its name.
struct TGroup {
  std::u16string_view member;
  std::u16string_view root;
};

constexpr std::array<TGroup, 6> kGroups = {{
    {u"settings", u"Parameters"},
    {u"browser", u"UI"},
    {u"editorSettings", u"ED"},
    {u"linkSaver", u"US"},
    {u"printer", u"PR"},
    {u"jsZQ", u"jsZQ"},
}};

TAppSets SettingAt(size_t index) {
  // Relies on the rows of AppSetTable standing in the same order as the values of TAppSets; a row
  // out of place would read and write another setting.
  return static_cast<TAppSets>(static_cast<int32_t>(index));
}

// The first row of that root and name with a kind; kLast when none.
TAppSets FindRow(std::u16string_view root, std::u16string_view name) {
  for (size_t i = 0; i < kAppSetCount; ++i) {
    const TAppSet& row = AppSetTable[i];
    if (row.root == root && row.name == name && row.AppType != TAppType::atNone) {
      return SettingAt(i);
    }
  }
  return TAppSets::kLast;
}

// The history list a text setting's values are also added to; -1 for none.
int32_t HistoryListOf(std::u16string_view name) {
  if (name == u"ExtractDir") return kExtractImagesPathList;
  if (name == u"MHTDir") return kExportPathList;
  if (name == u"BackupDir") return kBackuperPathList;
  if (name == u"PageBreak") return kDelimsList;
  return -1;
}

}  // namespace

TSettingsManager::TSettingsManager(TNotifier* notifier)
    : notifier_(notifier), fLastChanged(NowLocal()) {
  if (notifier_ != nullptr) notifier_->SetSettingsManager(this);
}

TSettingsManager::~TSettingsManager() {
  // Withdraws the pointer given in the constructor, so the notifier does not keep one to a
  // destroyed object. The notifier must therefore outlive this manager.
  if (notifier_ != nullptr) notifier_->SetSettingsManager(nullptr);
}

std::unique_ptr<TJSONData> TSettingsManager::GroupJSON(std::u16string_view root) {
  auto group = std::make_unique<TJSONData>(jsObject);
  for (size_t i = 0; i < kAppSetCount; ++i) {
    const TAppSet& row = AppSetTable[i];
    if (row.root != root) continue;
    switch (row.AppType) {
      case TAppType::atInt:
        group->AddInteger(row.name, GetAppSetInt(SettingAt(i)));
        break;
      case TAppType::atString:
        group->AddWideStr(row.name, GetAppSetStr(SettingAt(i)));
        break;
      case TAppType::atBool:
        group->AddBoolean(row.name, GetAppSetBool(SettingAt(i)));
        break;
      // Rows without a kind have no value to show and are left out, just as FindRow passes over
      // them.
      case TAppType::atNone:
        break;
    }
  }
  return group;
}

bool TSettingsManager::IsMSWordInstalled() {
  // The answer is kept after the first lookup, so Word being installed or removed later goes
  // unnoticed by this object.
  if (!MSWordChecked) {
    MSWordInstalled = ProgIdRegistered(u"Word.Application");
    MSWordChecked = true;
  }
  return MSWordInstalled;
}

std::unique_ptr<TJSONData> TSettingsManager::StateJSON() {
  auto state = std::make_unique<TJSONData>(jsObject);
  state->AddWideStr(u"version", VersionText());
  state->AddWideStr(u"versionComments", kSorvaneFileComments);
  state->AddBoolean(u"isMSWordInstalled", IsMSWordInstalled());
  state->AddWideStr(u"myDocuments", GetSpecialFolder(CSIDL_PERSONAL));
  state->AddBoolean(u"isBeta", false);
  return state;
}

void TSettingsManager::GetSettings(TJSONData& OutParams) {
  for (const TGroup& group : kGroups) {
    std::unique_ptr<TJSONData> node = GroupJSON(group.root);
    // The language in use, which may differ from a setting whose file is gone.
    if (group.root == kParametersRoot) node->AddWideStr(u"CurrentLanguage", LoadLanguage());
    OutParams.AddObject(group.member, std::move(node));
  }
  OutParams.AddObject(u"state", StateJSON());
  OutParams.AddDate(u"lastChanged", fLastChanged);
}

// The saver holds references to this manager and to the request, which is enough because it lives
// for this call alone. False means that the registry write failed.
bool TSettingsManager::SetSettings(const TJSONData& jsSettings) {
  TSaveSettings saver(*this, jsSettings);
  return saver.save();
}

void TSettingsManager::NotifyChange(ChangeOptType ChangeOpt) {
  // One stamp for all changes suffices, since Notify sends coOpt whenever any setting has changed,
  // ahead of the more specific kinds.
  if (ChangeOpt == coOpt) fLastChanged = NowLocal();
}

// ---- TSaveSettings ------------------------------------------------------

TSettingsManager::TSaveSettings::TSaveSettings(TSettingsManager& manager, const TJSONData& settings)
    : SettingsMan(manager), jsSettings(settings) {}

bool TSettingsManager::TSaveSettings::save() {
  // Starts from a clean state, so flags and writes of an earlier save cannot leak into this one.
  ChangedSomething = false;
  ChangedAutoSave = false;
  ChangedShowTBLabels = false;
  ChangedTreeTitle = false;
  ChangedTBChange = false;
  ChangedLang = false;
  writes_.clear();
  for (int32_t i = 0; i < jsSettings.count(); ++i) SaveMember(i);
  // One write for all: a request is stored whole or not at all.
  if (!platform::RegistryStore::Default().WriteValues(HKEY_CURRENT_USER, writes_)) {
    // Nothing was stored, so the flags are taken back and no listener is told.
    ChangedSomething = ChangedAutoSave = ChangedShowTBLabels = false;
    ChangedTreeTitle = ChangedTBChange = ChangedLang = false;
    return false;
  }
  Notify();
  return true;
}

void TSettingsManager::TSaveSettings::SaveMember(int32_t index) {
  const std::u16string full_name = jsSettings.GetName(index);
  // The first dot separates root and name: "UI.A.B" gives root "UI" and name "A.B", and a name
  // without a dot belongs to Parameters.
  const size_t dot = full_name.find(u'.');
  std::u16string_view root = kParametersRoot;
  std::u16string_view name = full_name;
  if (dot != std::u16string::npos) {
    // The view is made before substr is called. full_name.substr would return a temporary string
    // and leave root and name pointing at freed text.
    root = std::u16string_view(full_name).substr(0, dot);
    name = std::u16string_view(full_name).substr(dot + 1);
  }
  const TAppSets setting = FindRow(root, name);
  // Unknown names are passed over silently, and the rest of the request is still saved.
  if (setting == TAppSets::kLast) return;
  // The scripts change only through their own requests.
  if (name == u"Scripts" || name == u"ScriptFiles") return;

  const TAppSet& row = AppSetRow(setting);
  platform::RegistryWrite write;
  write.key = AppSetKeyPath(row.root);
  write.name = row.name;
  bool changed = false;
  switch (row.AppType) {
    case TAppType::atInt: {
      const int32_t value =
          jsSettings.GetType(index) == jsNumber ? jsSettings.GetInteger(index) : 0;
      if (value != GetAppSetInt(setting)) {
        write.value.type = platform::RegistryValueType::kDword;
        // Negative numbers keep their bit pattern: -1 is stored as 4294967295.
        write.value.dword = static_cast<uint32_t>(value);
        changed = true;
      }
      break;
    }
    case TAppType::atBool: {
      const bool value = jsSettings.GetBoolean(index);
      if (value != GetAppSetBool(setting)) {
        write.value.type = platform::RegistryValueType::kDword;
        write.value.dword = value ? 1 : 0;
        changed = true;
      }
      break;
    }
    case TAppType::atString: {
      const std::u16string value = jsSettings.GetWideStr(index);
      if (value != GetAppSetStr(setting)) {
        write.value.type = platform::RegistryValueType::kString;
        write.value.text = value;
        changed = true;
      }
      // Runs even when the value is unchanged, so choosing the same folder again still reaches its
      // history list. Such a request can write to the registry without raising a change flag.
      const int32_t list_id = HistoryListOf(name);
      if (list_id >= 0) AddToHistoryListWrites(list_id, value, writes_);
      break;
    }
    case TAppType::atNone:
      return;
  }
  if (!changed) return;
  writes_.push_back(std::move(write));
  ChangedSomething = true;
  // These flags go by the name alone, whatever the root. ChangedSomething is set for every changed
  // setting, also for those without a flag of their own.
  if (name == u"CurrentLanguage") ChangedLang = true;
  if (name == u"TBLabels") ChangedShowTBLabels = true;
  if (name == u"AutoSave") ChangedAutoSave = true;
  if (name == u"IEToolbar2") ChangedTBChange = true;
  if (name == u"TreeTitle" || name == u"ShowDate") ChangedTreeTitle = true;
}

void TSettingsManager::TSaveSettings::Notify() {
  // The order here is the order of the announcements, and each kind is sent at most once per save.
  // If TBLabels and TreeTitle both changed, listeners get coOpt, coShowTBLabels and coTreeTitle.
  const std::array<std::pair<bool, ChangeOptType>, 6> changes = {{
      {ChangedSomething, coOpt},
      {ChangedAutoSave, coAutoSave},
      {ChangedShowTBLabels, coShowTBLabels},
      {ChangedTreeTitle, coTreeTitle},
      {ChangedTBChange, coTBChange},
      {ChangedLang, coLang},
  }};
  for (const auto& [flag, opt] : changes) {
    if (!flag) continue;
    if (SettingsMan.notifier_ != nullptr) {
      SettingsMan.notifier_->NotifyChangeSets(opt);
    } else {
      SettingsMan.NotifyChange(opt);
    }
  }
}

}  // namespace sorvane
