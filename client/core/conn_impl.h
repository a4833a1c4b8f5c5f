// The connection object of one browser window (tab): it creates its parts,
// initialises them in a fixed order, and frees every one of them. A
// process-wide, locked list finds the connection of a browser (or of a
// thread) again, creates it on first use, and forgets it when its last
// user is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/core/conn.h"

namespace sorvane::client {

class TOnServImpl;
class TBaseKeeperImpl;
class TConnIEImpl;

class TConnImpl : public TConn {
 public:
  // Builds the connection: its parts, their Init, and the crash set-up
  // with the server's settings. A failure is logged as "e201" and leaves
  // complete false.
  TConnImpl(TBrowserRef browser, std::u16string BaseId, bool& complete);
  ~TConnImpl() override;
  TConnImpl(const TConnImpl&) = delete;
  TConnImpl& operator=(const TConnImpl&) = delete;

  TOnServImpl& Receiver() const { return *OnServ_; }

 private:
  void Build(TBrowserRef browser, std::u16string BaseId);

  std::unique_ptr<TOnServImpl> OnServ_;
  std::unique_ptr<TConnData> ConnData_;
  std::unique_ptr<TConnIE> ConnIE_;
  std::unique_ptr<TConnClients> ConnClients_;
  std::unique_ptr<TConnMenu> ConnMenu_;
  std::unique_ptr<TActions> actions_;
  std::unique_ptr<TConnItems> ConnItems_;
  std::unique_ptr<TCollsWorks> CollsWorks_;
  std::shared_ptr<TSrvConn> ZQSrv_;
  std::unique_ptr<TSettings> sets_;
  std::unique_ptr<TBaseKeeper> BaseKeeper_;
  std::unique_ptr<TSaveFace> SaveFace_;
  std::unique_ptr<TConnUtils> ConnUtils_;
};

// The current thread's id, as the connection list keeps it.
uint32_t CurrentThreadId();

// Finds or creates the connection: by browser when one is given, else by
// thread id (never creating one then); force_new always creates. The
// window goes to the connection's browser-window part. A connection whose
// creation failed is freed and none is answered. Failures are logged as
// "e200".
TConn* CheckConn(const TBrowserRef& browser, platform::WindowHandle window, uint32_t threadId,
                 std::u16string_view BaseId = {}, bool force_new = false);
// The base that connections made without one serve: the item editor's
// process serves the base of the item it edits, also in the connection
// its browser's helper makes before the editor asks for one.
void SetProcessBaseId(std::u16string BaseId);
// Removes the connection from the list and frees it.
void FreeConn(TConn* conn);
int ConnCount();

// Called with the name of each step while a connection is built ("parts",
// "init", "crash"); lets a test make a step fail.
void SetConnBuildHook(std::function<void(const char* step)> hook);

}  // namespace sorvane::client
