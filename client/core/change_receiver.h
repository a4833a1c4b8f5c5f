// The change receiver of a connection: its notification window is the one
// the connection registers with the server. When the server posts that
// changes are pending, the receiver fetches them and brings the mirrored
// base, the settings and the open windows up to date; when the server
// closes, it drops the link to the server. The window belongs to the
// connection's thread: that thread drives it, either by calling Pump or by
// watching fd() (a Qt host with a QSocketNotifier) and then calling Pump(0).
#pragma once

#include <cstdint>

#include "client/core/conn.h"
#include "common/json_data.h"
#include "platform/window_endpoint.h"

namespace sorvane::client {

class TOnServImpl : public TOnServ {
 public:
  // Creates the notification window.
  TOnServImpl();
  ~TOnServImpl() override;

  void Init(TConn& conn) override;
  void ProcessChanges() override;
  void ServChangeItem(const TItemId& ItemId) override;

  // Handles the messages waiting in the window, waiting up to timeout_ms
  // for the first one (0: only those already there). Returns how many.
  int Pump(int timeout_ms = 0);
  // Readable while a message waits; -1 without a window.
  int fd() const { return window_.fd(); }

 private:
  void ApplyChange(const TJSONData& change, bool& ScrollAfter);
  void SettingsChange(int32_t ChangeOpt);
  bool SameBase(const TJSONData& change);
  void AddedCat(int32_t CatId, bool isSelf);
  void DeletedCat(int32_t CatId, bool isSelf);
  void ChangedCat(int32_t CatId, bool isSelf);
  void CopiedOrMovedCat(int32_t CatId, bool isSelf);
  void SortApplied(int32_t CatId);
  void TakeServerOrder(TCat& cat);
  void AddedItem(const TItemId& ItemId, bool copy, bool isSelf);
  void DeletedItem(const TItemId& ItemId, bool isSelf);
  void RemoveItemFromCat(const TItemId& ItemId);
  void MovedItem(const TItemId& OldItemId, const TItemId& ItemId, bool isSelf);
  // The side bar when registered and shown.
  TConnClient* SideBar();

  platform::WindowEndpoint window_;
  TConn* conn = nullptr;
};

}  // namespace sorvane::client
