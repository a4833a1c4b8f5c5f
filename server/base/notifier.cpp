/*
 * Collects changes to the bases for each connected client and tells clients when something waits
 * for them. A Notify method runs an action over the clients with IsIEClient set, and the action
 * appends a JSON object to each client's own list. SendIsChanges later posts a window message to
 * clients with unannounced changes, and GetChanges hands the collected list over and starts an
 * empty one. While a request for another base runs, nothing is appended or handed out. Clients
 * leave the list through FreeAt, so the release callback hears of each one.
 */
#include "server/base/notifier.h"

#include <array>
#include <atomic>
#include <random>
#include <utility>

#include "common/integrity_level.h"
#include "common/interface_language.h"
#include "common/server_state.h"
#include "server/base/base_io.h"
#include "server/base/recent_cats.h"
#include "server/base/settings_manager.h"

namespace sorvane {

namespace {

// One flag for the whole process, atomic so that threads can read and set it without a lock.
std::atomic<bool> in_another_base_request{false};

}  // namespace

bool InAnotherBaseRequest() {
  return in_another_base_request.load();
}

void SetInAnotherBaseRequest(bool value) {
  in_another_base_request.store(value);
}

// The flag is no counter: the end of an active scope clears it outright, so active scopes must not
// overlap. A scope made with false leaves the flag alone at both ends.
TAnotherBaseRequestScope::TAnotherBaseRequestScope(bool another_base) : active_(another_base) {
  if (active_) SetInAnotherBaseRequest(true);
}

TAnotherBaseRequestScope::~TAnotherBaseRequestScope() {
  if (active_) SetInAnotherBaseRequest(false);
}

// ---- TBrowserClient -----------------------------------------------------

TBrowserClient::TBrowserClient() : jsChanges(std::make_unique<TJSONData>(jsArray)) {}

TBrowserClient::~TBrowserClient() = default;

// The caller owns the returned array, and the client goes on with a fresh one, so each change is
// handed out once. Null means that nothing was waiting.
std::unique_ptr<TJSONData> TBrowserClient::GetChanges() {
  IsNewChanges = false;
  if (jsChanges->count() == 0) return nullptr;
  return std::exchange(jsChanges, std::make_unique<TJSONData>(jsArray));
}

// The flag tells of changes added since the last announcement or fetch; the count alone would stay
// above zero until the client fetches, and the same changes would be announced again.
bool TBrowserClient::IsChanges() const {
  return IsNewChanges && jsChanges->count() > 0;
}

void TBrowserClient::SendIsChanges() {
  // Posted, never sent: a client that does not read can't block the task
  // thread. A window that is gone fails silently; CheckClients drops it.
  platform::PostMessage(ClientWnd, ChangesPendingMessage(), 0, 0);
  // One message covers all changes collected so far. Three changes give one post; a fourth sets
  // the flag again and gives a second post, even if the first three were not fetched yet.
  IsNewChanges = false;
}

// The new object already belongs to jsChanges; callers only add further fields to it and must not
// free it.
TJSONData* TBrowserClient::NewChange(TChangeType changeType) {
  TJSONData* change = jsChanges->NewObject(u"");
  change->AddInteger(u"changeType", changeType);
  IsNewChanges = true;
  return change;
}

TJSONData* TBrowserClient::NewBaseChange(TChangeType changeType, TNodeType itemType,
                                         std::u16string_view ClientId, std::u16string_view BaseId) {
  TJSONData* change = NewChange(changeType);
  change->AddInteger(u"itemType", itemType);
  change->AddWideStr(u"baseId", BaseId);
  // The parameter ClientId, the client that made the change, hides the member of the same name,
  // hence this->. If client A makes a change, the entry in A's list has isSelf true and the one in
  // B's list false. An empty id gives false for everyone, even for a client whose own id is empty.
  change->AddBoolean(u"isSelf", !ClientId.empty() && ClientId == this->ClientId);
  return change;
}

void TBrowserClient::AddCatChange(TChangeType changeType, std::u16string_view BaseId,
                                  std::u16string_view ClientId, int32_t CatId) {
  NewBaseChange(changeType, ntCat, ClientId, BaseId)->AddInteger(u"catId", CatId);
}

void TBrowserClient::AddItemChange(TChangeType changeType, std::u16string_view BaseId,
                                   std::u16string_view ClientId, const TItemId& ItemId) {
  JSONAddItemId(*NewBaseChange(changeType, ntItem, ClientId, BaseId), u"itemId", ItemId);
}

void TBrowserClient::AddChangeCollection() {
  // Changes to the collection, settings and styles carry no base id, unlike those built by
  // NewBaseChange.
  NewChange(ctCollection);
}

void TBrowserClient::AddChangeSets(ChangeOptType ChangeOpt) {
  NewChange(ctSettings)->AddInteger(u"changeOpt", ChangeOpt);
}

void TBrowserClient::AddChangeStyles() {
  NewChange(ctStyles);
}

void TBrowserClient::AddAddItem(std::u16string_view BaseId, std::u16string_view ClientId,
                                const TItemId& ItemId) {
  AddItemChange(ctAdded, BaseId, ClientId, ItemId);
}

void TBrowserClient::AddAddCat(std::u16string_view BaseId, std::u16string_view ClientId,
                               int32_t CatId) {
  AddCatChange(ctAdded, BaseId, ClientId, CatId);
}

void TBrowserClient::AddDeleteItem(std::u16string_view BaseId, std::u16string_view ClientId,
                                   const TItemId& ItemId) {
  AddItemChange(ctDeleted, BaseId, ClientId, ItemId);
}

void TBrowserClient::AddDeleteCat(std::u16string_view BaseId, std::u16string_view ClientId,
                                  int32_t CatId) {
  AddCatChange(ctDeleted, BaseId, ClientId, CatId);
}

void TBrowserClient::AddChangeItem(std::u16string_view BaseId, std::u16string_view ClientId,
                                   const TItemId& ItemId) {
  AddItemChange(ctChanged, BaseId, ClientId, ItemId);
}

void TBrowserClient::AddChangeCat(std::u16string_view BaseId, std::u16string_view ClientId,
                                  int32_t CatId) {
  AddCatChange(ctChanged, BaseId, ClientId, CatId);
}

void TBrowserClient::AddChangeItemIcon(std::u16string_view BaseId, std::u16string_view ClientId,
                                       const TItemId& ItemId) {
  AddItemChange(ctItemIcon, BaseId, ClientId, ItemId);
}

void TBrowserClient::AddChangeCatSort(std::u16string_view BaseId, std::u16string_view ClientId,
                                      int32_t CatId) {
  AddCatChange(ctCatSort, BaseId, ClientId, CatId);
}

void TBrowserClient::AddCopyItem(std::u16string_view BaseId, std::u16string_view ClientId,
                                 const TItemId& ItemId) {
  AddItemChange(ctCopied, BaseId, ClientId, ItemId);
}

void TBrowserClient::AddCopyCat(std::u16string_view BaseId, std::u16string_view ClientId,
                                int32_t CatId) {
  AddCatChange(ctCopied, BaseId, ClientId, CatId);
}

void TBrowserClient::AddMoveItem(std::u16string_view BaseId, std::u16string_view ClientId,
                                 const TItemId& OldItemId, const TItemId& NewItemId) {
  // A move to another category gives the item a new id, so the client needs the old one to find
  // its entry and the new one to address it from then on. A category's move is reported with a
  // single id.
  TJSONData* change = NewBaseChange(ctMoved, ntItem, ClientId, BaseId);
  JSONAddItemId(*change, u"oldItemId", OldItemId);
  JSONAddItemId(*change, u"itemId", NewItemId);
}

void TBrowserClient::AddMoveCat(std::u16string_view BaseId, std::u16string_view ClientId,
                                int32_t CatId) {
  AddCatChange(ctMoved, BaseId, ClientId, CatId);
}

// ---- TNotifier ----------------------------------------------------------

TNotifier::TNotifier() = default;

// Clients are freed one by one rather than by the vector, so that the release callback runs for
// each; taking the last one first means no entries have to shift.
TNotifier::~TNotifier() {
  while (!list.empty()) FreeAt(list.size() - 1);
}

void TNotifier::FreeAt(size_t index) {
  // The client leaves the list before the callback runs, so the callback finds a list without it.
  // The local pointer keeps the client, and with it the id passed on, alive until the end.
  std::unique_ptr<TBrowserClient> client = std::move(list[index]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  // What the client held goes with it: its long tasks and delete locks.
  if (release_client_) release_client_(client->ClientId);
}

std::u16string TNotifier::NewClient(platform::WindowHandle ClientWnd, bool IsIEClient,
                                    std::u16string_view ClientId) {
  std::u16string id = ClientId.empty() ? NewGuidId() : std::u16string(ClientId);
  // Without a window the caller still gets an id, but no client is registered and no changes are
  // collected under it.
  if (ClientWnd == 0) return id;
  // A window has at most one client: registering it again frees the former one, along with its
  // uncollected changes.
  RemoveClientByWnd(ClientWnd);
  auto client = std::make_unique<TBrowserClient>();
  client->ClientId = id;
  client->ClientWnd = ClientWnd;
  client->IsIEClient = IsIEClient;
  list.push_back(std::move(client));
  return id;
}

void TNotifier::AddClientIfMissing(platform::WindowHandle ClientWnd, std::u16string_view ClientId) {
  // An id already in the list keeps its client and window, even when ClientWnd is a different one.
  if (ClientWnd == 0 || ClientId.empty() || HasClient(ClientId)) return;
  NewClient(ClientWnd, true, ClientId);
}

bool TNotifier::HasClient(std::u16string_view ClientId) const {
  for (const auto& client : list) {
    if (client->ClientId == ClientId) return true;
  }
  return false;
}

void TNotifier::RemoveClient(std::u16string_view ClientId) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->ClientId == ClientId) {
      FreeAt(i);
      return;
    }
  }
}

void TNotifier::RemoveClientByWnd(platform::WindowHandle ClientWnd) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->ClientWnd == ClientWnd) {
      FreeAt(i);
      return;
    }
  }
}

void TNotifier::CheckClients() {
  size_t i = 0;
  while (i < list.size()) {
    if (platform::IsWindow(list[i]->ClientWnd)) {
      ++i;
    } else {
      // The index stays, because the next client moves into the freed place. With three clients
      // and the second one gone, the third is now at index 1 and is checked next.
      FreeAt(i);
    }
  }
}

std::unique_ptr<TJSONData> TNotifier::GetChanges(std::u16string_view ClientId) {
  // Changes that wait during a request for another base are not lost; they stay in the client's
  // list for a later call.
  if (InAnotherBaseRequest() || ClientId.empty()) return nullptr;
  for (const auto& client : list) {
    if (client->ClientId == ClientId) return client->GetChanges();
  }
  return nullptr;
}

void TNotifier::SendIsChanges() {
  for (const auto& client : list) {
    // Clients with nothing new get no message, so this may be called after any request.
    if (client->IsIEClient && client->IsChanges()) client->SendIsChanges();
  }
}

void TNotifier::SendServerClosed() {
  for (const auto& client : list) {
    if (client->IsIEClient) platform::PostMessage(client->ClientWnd, ServerClosedMessage(), 0, 0);
  }
}

bool TNotifier::CurrentBase(std::u16string& BaseId) const {
  // A callback, when set, replaces the published status entirely. Otherwise only the status bsOk
  // gives an id, and BaseId is left as it was on failure.
  if (current_base_) return current_base_(BaseId);
  TPublishedBase published = GetBaseStatus();
  if (published.Status != bsOk) return false;
  BaseId = std::move(published.BaseId);
  return true;
}

// Clients without IsIEClient are passed over here as in SendIsChanges, so their lists do not grow.
void TNotifier::ForNotified(const TClientAction& action) {
  if (InAnotherBaseRequest()) return;
  for (const auto& client : list) {
    if (client->IsIEClient) action(*client);
  }
}

void TNotifier::ForNotifiedInBase(
    const std::function<void(TBrowserClient&, std::u16string_view)>& action) {
  if (InAnotherBaseRequest()) return;
  std::u16string base_id;
  // Without a current base the change is dropped, since its entry could not say which base it
  // belongs to. The id lives only for this call, so an action must not keep the view it is given.
  if (!CurrentBase(base_id)) return;
  for (const auto& client : list) {
    if (client->IsIEClient) action(*client, base_id);
  }
}

void TNotifier::ReloadLanguage() {
  // The callback takes over the whole job. Without one the language is set before the menu is
  // registered.
  if (language_changed_) {
    language_changed_();
    return;
  }
  SetLanguage(LoadLanguage());
  RegisterIEMenuExt();
}

void TNotifier::NotifyChangeCollection() {
  ForNotified([](TBrowserClient& client) { client.AddChangeCollection(); });
}

void TNotifier::NotifyChangeSets(ChangeOptType ChangeOpt) {
  // These two run also during a request for another base: the language
  // and the settings time are server-wide.
  if (ChangeOpt == coLang) ReloadLanguage();
  if (settings_manager_ != nullptr) settings_manager_->NotifyChange(ChangeOpt);
  // Clients are told last, when the language and the settings manager are already up to date.
  ForNotified([ChangeOpt](TBrowserClient& client) { client.AddChangeSets(ChangeOpt); });
}

void TNotifier::NotifyChangeStyles() {
  ForNotified([](TBrowserClient& client) { client.AddChangeStyles(); });
}

void TNotifier::NotifyAddItem(std::u16string_view ClientId, const TItemId& ItemId) {
  // Capturing by reference works here and in the methods below because the action runs before
  // ForNotifiedInBase returns and is not stored.
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddAddItem(base_id, ClientId, ItemId);
  });
}

void TNotifier::NotifyAddCat(std::u16string_view ClientId, int32_t CatId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddAddCat(base_id, ClientId, CatId);
  });
}

void TNotifier::NotifyAddCats(const TCatIdsList& NewCats) {
  if (NewCats.empty()) return;
  // Made by the server itself (automatic categories): no client's own change.
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    for (int32_t cat_id : NewCats) {
      // Each category gives two entries, first added, then changed: two new categories put four
      // objects into a client's list.
      client.AddAddCat(base_id, u"", cat_id);
      client.AddChangeCat(base_id, u"", cat_id);
    }
  });
}

void TNotifier::NotifyDeleteItem(std::u16string_view ClientId, const TItemId& ItemId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddDeleteItem(base_id, ClientId, ItemId);
  });
}

void TNotifier::NotifyDeleteItems(std::u16string_view ClientId, const TItemIdsList& DelItems) {
  // An empty list returns before the base is looked up. Otherwise every id gets an entry of its
  // own, in the order of DelItems.
  if (DelItems.empty()) return;
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    for (const TItemId& item_id : DelItems) client.AddDeleteItem(base_id, ClientId, item_id);
  });
}

void TNotifier::NotifyDeleteCat(std::u16string_view ClientId, int32_t CatId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddDeleteCat(base_id, ClientId, CatId);
  });
}

void TNotifier::NotifyChangeItem(std::u16string_view ClientId, const TItemId& ItemId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddChangeItem(base_id, ClientId, ItemId);
  });
}

void TNotifier::NotifyChangeCat(std::u16string_view ClientId, int32_t CatId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddChangeCat(base_id, ClientId, CatId);
  });
}

void TNotifier::NotifyChangeItemIcon(std::u16string_view ClientId, const TItemId& ItemId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddChangeItemIcon(base_id, ClientId, ItemId);
  });
}

void TNotifier::NotifyChangeCatSort(std::u16string_view ClientId, int32_t CatId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddChangeCatSort(base_id, ClientId, CatId);
  });
}

void TNotifier::NotifyCopyItem(std::u16string_view ClientId, const TItemId& ItemId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddCopyItem(base_id, ClientId, ItemId);
  });
}

void TNotifier::NotifyCopyCat(std::u16string_view ClientId, int32_t CatId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddCopyCat(base_id, ClientId, CatId);
  });
}

void TNotifier::NotifyMoveItem(std::u16string_view ClientId, const TItemId& OldItemId,
                               const TItemId& NewItemId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    // Both ids go into one entry, so a client sees a single move rather than a deletion and an
    // addition.
    client.AddMoveItem(base_id, ClientId, OldItemId, NewItemId);
  });
}

void TNotifier::NotifyMoveCat(std::u16string_view ClientId, int32_t CatId) {
  ForNotifiedInBase([&](TBrowserClient& client, std::u16string_view base_id) {
    client.AddMoveCat(base_id, ClientId, CatId);
  });
}

}  // namespace sorvane
