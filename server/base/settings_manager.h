// The settings the clients read and write through the server: the JSON
// groups built from the settings table, the server's "state" object, the
// time of the last change, and the writing back of changed values with the
// change notifications that make every client reload. Task thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_helpers.h"
#include "common/json_data.h"
#include "platform/registry_store.h"
#include "server/base/notifier.h"

namespace sorvane {

// Builds the settings groups and saves the settings a client changed.
class TSettingsManager {
 public:
  // LastChanged is now. With a notifier the manager registers itself there
  // (for coOpt stamps) and raises its changes through it.
  explicit TSettingsManager(TNotifier* notifier = nullptr);
  ~TSettingsManager();
  TSettingsManager(const TSettingsManager&) = delete;
  TSettingsManager& operator=(const TSettingsManager&) = delete;

  // Writes "settings", "browser", "editorSettings", "linkSaver", "printer",
  // "jsZQ", "state" and "lastChanged" into the reply's data.
  void GetSettings(TJSONData& OutParams);
  // Writes the changed members of the object ("root.name" or "name" for
  // root Parameters), all in one write, and raises the settings changes.
  // False when they could not be stored: then nothing changed and nothing
  // is raised.
  bool SetSettings(const TJSONData& jsSettings);
  // Called by the notifier for every settings change; coOpt stamps
  // LastChanged.
  void NotifyChange(ChangeOptType ChangeOpt);

  TDateTime LastChanged() const { return fLastChanged; }

  // One group: every row of the root with a kind, in table order.
  static std::unique_ptr<TJSONData> GroupJSON(std::u16string_view root);
  // The "state" object.
  std::unique_ptr<TJSONData> StateJSON();

  // One setsettings request.
  class TSaveSettings {
   public:
    TSaveSettings(TSettingsManager& manager, const TJSONData& settings);
    // False when the changes could not be stored.
    bool save();

    bool ChangedSomething = false;
    bool ChangedAutoSave = false;
    bool ChangedShowTBLabels = false;
    bool ChangedTreeTitle = false;
    bool ChangedTBChange = false;
    bool ChangedLang = false;

   private:
    void SaveMember(int32_t index);
    void Notify();

    TSettingsManager& SettingsMan;
    const TJSONData& jsSettings;
    // The values to store, the settings' and their history lists' lines.
    std::vector<platform::RegistryWrite> writes_;
  };

 private:
  bool IsMSWordInstalled();

  TNotifier* notifier_;
  TDateTime fLastChanged = 0;
  bool MSWordInstalled = false;
  bool MSWordChecked = false;
};

}  // namespace sorvane
