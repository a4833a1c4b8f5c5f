// The server's list of registered clients and, per client, the change
// objects it has not fetched yet; posts ChangesPendingMessage to the windows
// of clients with new changes and ServerClosedMessage when the server closes.
// Everything here runs on the task thread and takes no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/item_id.h"
#include "common/json_data.h"
#include "common/server_state.h"
#include "platform/window_endpoint.h"
#include "server/base/base_data.h"

namespace sorvane {

class TSettingsManager;

// Set by the request router while a request addressed to another (not the
// current) base runs: nothing is recorded and nothing is fetched then.
bool InAnotherBaseRequest();
void SetInAnotherBaseRequest(bool value);

// Sets InAnotherBaseRequest for its lifetime (also when left by an exception).
class TAnotherBaseRequestScope {
 public:
  explicit TAnotherBaseRequestScope(bool another_base);
  ~TAnotherBaseRequestScope();
  TAnotherBaseRequestScope(const TAnotherBaseRequestScope&) = delete;
  TAnotherBaseRequestScope& operator=(const TAnotherBaseRequestScope&) = delete;

 private:
  bool active_;
};

// One registered client with its pending change objects.
class TBrowserClient {
 public:
  TBrowserClient();
  ~TBrowserClient();
  TBrowserClient(const TBrowserClient&) = delete;
  TBrowserClient& operator=(const TBrowserClient&) = delete;

  // The pending array (the caller owns it) and a new empty one for the
  // client; nullptr when nothing is pending. IsNewChanges becomes false.
  std::unique_ptr<TJSONData> GetChanges();
  // A change was recorded since the last signal or fetch, and is pending.
  bool IsChanges() const;
  // Posts ChangesPendingMessage to ClientWnd without waiting; clears
  // IsNewChanges.
  void SendIsChanges();

  // A new change object {"changeType": ...} appended to the array, still
  // owned by it.
  TJSONData* NewChange(TChangeType changeType);
  // NewChange, then "itemType", "baseId" and "isSelf" (ClientId equals this
  // client's id; an empty ClientId matches no client).
  TJSONData* NewBaseChange(TChangeType changeType, TNodeType itemType, std::u16string_view ClientId,
                           std::u16string_view BaseId);

  void AddChangeCollection();
  void AddChangeSets(ChangeOptType ChangeOpt);
  void AddChangeStyles();
  void AddAddItem(std::u16string_view BaseId, std::u16string_view ClientId, const TItemId& ItemId);
  void AddAddCat(std::u16string_view BaseId, std::u16string_view ClientId, int32_t CatId);
  void AddDeleteItem(std::u16string_view BaseId, std::u16string_view ClientId,
                     const TItemId& ItemId);
  void AddDeleteCat(std::u16string_view BaseId, std::u16string_view ClientId, int32_t CatId);
  void AddChangeItem(std::u16string_view BaseId, std::u16string_view ClientId,
                     const TItemId& ItemId);
  void AddChangeCat(std::u16string_view BaseId, std::u16string_view ClientId, int32_t CatId);
  void AddChangeItemIcon(std::u16string_view BaseId, std::u16string_view ClientId,
                         const TItemId& ItemId);
  void AddChangeCatSort(std::u16string_view BaseId, std::u16string_view ClientId, int32_t CatId);
  void AddCopyItem(std::u16string_view BaseId, std::u16string_view ClientId, const TItemId& ItemId);
  void AddCopyCat(std::u16string_view BaseId, std::u16string_view ClientId, int32_t CatId);
  void AddMoveItem(std::u16string_view BaseId, std::u16string_view ClientId,
                   const TItemId& OldItemId, const TItemId& NewItemId);
  void AddMoveCat(std::u16string_view BaseId, std::u16string_view ClientId, int32_t CatId);

  bool IsNewChanges = false;
  std::u16string ClientId;
  platform::WindowHandle ClientWnd = 0;
  bool IsIEClient = false;

 private:
  void AddCatChange(TChangeType changeType, std::u16string_view BaseId,
                    std::u16string_view ClientId, int32_t CatId);
  void AddItemChange(TChangeType changeType, std::u16string_view BaseId,
                     std::u16string_view ClientId, const TItemId& ItemId);

  std::unique_ptr<TJSONData> jsChanges;
};

// The registered clients, in the order of registration, and the recording
// of every change for the clients that take notifications.
class TNotifier {
 public:
  // Whether a base is open, and its id when one is.
  using TCurrentBase = std::function<bool(std::u16string& BaseId)>;
  // Releases what a client held (its long tasks, its delete locks in the
  // current base); called with the client's id whenever a client is freed.
  using TReleaseClient = std::function<void(const std::u16string& ClientId)>;
  // Switches the server's interface language after a coLang change.
  using TLanguageChanged = std::function<void()>;

  TNotifier();
  ~TNotifier();
  TNotifier(const TNotifier&) = delete;
  TNotifier& operator=(const TNotifier&) = delete;

  // Without a CurrentBase the published base status (bsOk) and id are used.
  void SetCurrentBase(TCurrentBase current_base) { current_base_ = std::move(current_base); }
  void SetReleaseClient(TReleaseClient release) { release_client_ = std::move(release); }
  // Without one the language setting is checked (falling back to the
  // default language), made current and the context-menu entries rewritten.
  void SetLanguageChanged(TLanguageChanged changed) { language_changed_ = std::move(changed); }
  // The settings manager registers itself here while it lives.
  void SetSettingsManager(TSettingsManager* manager) { settings_manager_ = manager; }

  // The client's identifier: ClientId, or a new one when it is empty. With
  // a window, a client already on that window is freed and a new client is
  // appended; without one nothing is recorded.
  std::u16string NewClient(platform::WindowHandle ClientWnd, bool IsIEClient,
                           std::u16string_view ClientId);
  // NewClient(ClientWnd, true, ClientId) when both are given and no client
  // has the identifier.
  void AddClientIfMissing(platform::WindowHandle ClientWnd, std::u16string_view ClientId);
  bool HasClient(std::u16string_view ClientId) const;
  // Frees the first client with the identifier (or window).
  void RemoveClient(std::u16string_view ClientId);
  void RemoveClientByWnd(platform::WindowHandle ClientWnd);
  // Frees every client whose window is gone.
  void CheckClients();
  // The pending changes of the first client with the identifier; nullptr
  // when there are none, the client is unknown or the identifier is empty,
  // and while InAnotherBaseRequest is set.
  std::unique_ptr<TJSONData> GetChanges(std::u16string_view ClientId);
  // Signals each notified client that has new changes.
  void SendIsChanges();
  // Posts ServerClosedMessage to each notified client; they stay listed.
  void SendServerClosed();

  void NotifyChangeCollection();
  void NotifyChangeSets(ChangeOptType ChangeOpt);
  void NotifyChangeStyles();
  void NotifyAddItem(std::u16string_view ClientId, const TItemId& ItemId);
  void NotifyAddCat(std::u16string_view ClientId, int32_t CatId);
  void NotifyAddCats(const TCatIdsList& NewCats);
  void NotifyDeleteItem(std::u16string_view ClientId, const TItemId& ItemId);
  void NotifyDeleteItems(std::u16string_view ClientId, const TItemIdsList& DelItems);
  void NotifyDeleteCat(std::u16string_view ClientId, int32_t CatId);
  void NotifyChangeItem(std::u16string_view ClientId, const TItemId& ItemId);
  void NotifyChangeCat(std::u16string_view ClientId, int32_t CatId);
  void NotifyChangeItemIcon(std::u16string_view ClientId, const TItemId& ItemId);
  void NotifyChangeCatSort(std::u16string_view ClientId, int32_t CatId);
  void NotifyCopyItem(std::u16string_view ClientId, const TItemId& ItemId);
  void NotifyCopyCat(std::u16string_view ClientId, int32_t CatId);
  void NotifyMoveItem(std::u16string_view ClientId, const TItemId& OldItemId,
                      const TItemId& NewItemId);
  void NotifyMoveCat(std::u16string_view ClientId, int32_t CatId);

  // The clients, in registration order (for tests and diagnostics).
  const std::vector<std::unique_ptr<TBrowserClient>>& clients() const { return list; }

 private:
  using TClientAction = std::function<void(TBrowserClient&)>;
  // Runs action for each notified client unless InAnotherBaseRequest.
  void ForNotified(const TClientAction& action);
  // As ForNotified, only when a base is open; BaseId is its id.
  void ForNotifiedInBase(const std::function<void(TBrowserClient&, std::u16string_view)>& action);
  bool CurrentBase(std::u16string& BaseId) const;
  void FreeAt(size_t index);
  void ReloadLanguage();

  std::vector<std::unique_ptr<TBrowserClient>> list;
  TCurrentBase current_base_;
  TReleaseClient release_client_;
  TLanguageChanged language_changed_;
  TSettingsManager* settings_manager_ = nullptr;
};

}  // namespace sorvane
