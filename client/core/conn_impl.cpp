/*
 * Creates, finds and frees connection objects. CheckConn searches a process-wide list under one
 * mutex and may construct a TConnImpl, whose Build first creates the parts, publishing them
 * through the raw pointers of the base class, and then initialises them, so that an Init finds its
 * neighbours in place. The list entries own the connections; callers hold plain pointers that last
 * until FreeConn takes the entry out. The mutex stays held while a connection is built, so nothing
 * that runs during the build may call the list functions on the same thread.
 */
#include "client/core/conn_impl.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "client/capture/save_front_ends.h"
#include "client/core/actions.h"
#include "client/core/base_keeper.h"
#include "client/core/change_receiver.h"
#include "client/core/client_registry.h"
#include "client/core/conn_items.h"
#include "client/core/conn_menu.h"
#include "client/core/conn_parts.h"
#include "client/core/crash_reports.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/logger.h"

namespace sorvane::client {

namespace {

// ThreadId is the thread that created the connection, not the id a caller searched with.
struct TIEConn {
  TBrowserRef IE;
  uint32_t ThreadId = 0;
  std::unique_ptr<TConnImpl> item;
};

std::mutex& ListLock() {
  static std::mutex lock;
  return lock;
}

// Read and changed only with ListLock held.
std::vector<TIEConn>& List() {
  static std::vector<TIEConn> list;
  return list;
}

std::function<void(const char*)>& BuildHook() {
  static std::function<void(const char*)> hook;
  return hook;
}

// An exception from the hook travels through Build into the constructor's handler, just as a
// failing part's does.
void Step(const char* name) {
  if (BuildHook()) BuildHook()(name);
}

// For log lines: only the low 32 bits are kept, so 0x7F1234567890 prints as 34567890 and different
// pointers can look alike.
std::string Hex8(const void* pointer) {
  char text[24];
  std::snprintf(text, sizeof(text), "%08X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer) & 0xFFFFFFFFu));
  return text;
}

}  // namespace

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

void SetConnBuildHook(std::function<void(const char* step)> hook) {
  BuildHook() = std::move(hook);
}

// Nothing is rethrown, so even a failed build yields a constructed object whose destructor runs
// over the parts made so far; the caller has to test complete.
TConnImpl::TConnImpl(TBrowserRef browser, std::u16string BaseId, bool& complete) {
  complete = false;
  LogTextA("conn Create");
  try {
    Build(std::move(browser), std::move(BaseId));
    complete = true;
  } catch (...) {
    LogException("e201");
  }
}

void TConnImpl::Build(TBrowserRef browser, std::u16string BaseId) {
  OnServ_ = std::make_unique<TOnServImpl>();
  OnServ = OnServ_.get();
  ConnData_ = std::make_unique<TConnDataImpl>();
  ConnData = ConnData_.get();
  ConnIE_ = std::make_unique<TConnIEImpl>(*this, std::move(browser));
  ConnIE = ConnIE_.get();
  ConnClients_ = std::make_unique<TConnClientsImpl>();
  ConnClients = ConnClients_.get();
  ConnMenu_ = std::make_unique<TConnMenuImpl>();
  ConnMenu = ConnMenu_.get();
  actions_ = std::make_unique<TActionsImpl>();
  actions = actions_.get();
  ConnItems_ = std::make_unique<TConnItemsImpl>();
  ConnItems = ConnItems_.get();
  CollsWorks_ = std::make_unique<TCollsWorksImpl>();
  CollsWorks = CollsWorks_.get();
  // Takes the receiver's handle at construction, so OnServ_ has to exist before this line.
  ZQSrv_ = std::make_shared<TSrvConn>(OnServ->Handle(), std::move(BaseId));
  ZQSrv = ZQSrv_.get();
  ZQSrvShare = ZQSrv_;
  // Reads the settings: the request thread starts here, and with it the
  // server when none runs.
  sets_ = std::make_unique<TSettings>(ZQSrv);
  sets = sets_.get();
  BaseKeeper_ = std::make_unique<TBaseKeeperImpl>(*this);
  BaseKeeper = BaseKeeper_.get();
  SaveFace_ = std::make_unique<capture::TSaveFaceImpl>(*this);
  SaveFace = SaveFace_.get();
  ConnUtils_ = std::make_unique<TConnUtilsImpl>();
  ConnUtils = ConnUtils_.get();
  Step("parts");

  OnServ->Init(*this);
  ConnData->Init(*this);
  ConnIE->Init();
  ConnClients->Init(*this);
  ConnMenu->Init(*this);
  actions->Init(*this);
  ConnItems->Init(*this);
  BaseKeeper->Init();
  CollsWorks->Init(*this);
  ConnUtils->Init(*this);
  Step("init");

  SetupCrashHandling(sets->GetInt(TAppSets::kCrashLevel), sets->GetBool(TAppSets::kLogOn),
                     sets->GetStr(TAppSets::kCurLang));
  Step("crash");
}

// The explicit resets replace the reverse member order. The base-class pointers are not cleared,
// so a part's destructor may reach only parts that are reset after it.
TConnImpl::~TConnImpl() {
  LogTextA("conn Free+");
  ConnData_.reset();
  BaseKeeper_.reset();
  CollsWorks_.reset();
  ConnClients_.reset();
  ConnMenu_.reset();
  actions_.reset();
  // Stops the request thread, which sends delclient.
  ZQSrv_.reset();
  sets_.reset();
  SaveFace_.reset();
  OnServ_.reset();
  // Also the parts the others may still reach while they go: the tab's
  // entry in the browser list is let go with the browser-window part.
  ConnItems_.reset();
  ConnUtils_.reset();
  ConnIE_.reset();
  LogTextA("conn Free-");
}

namespace {
std::u16string& ProcessBaseId() {
  static std::u16string base;
  return base;
}
}  // namespace

// Affects connections created afterwards; those already listed keep their base.
void SetProcessBaseId(std::u16string BaseId) {
  std::lock_guard<std::mutex> lock(ListLock());
  ProcessBaseId() = std::move(BaseId);
}

TConn* CheckConn(const TBrowserRef& browser, platform::WindowHandle window, uint32_t threadId,
                 std::u16string_view BaseId, bool force_new) {
  LogTextA("CheckConn - " + Hex8(browser.get()) + " " +
           Hex8(reinterpret_cast<void*>(static_cast<uintptr_t>(window))));
  std::lock_guard<std::mutex> lock(ListLock());
  TConn* found = nullptr;
  try {
    auto& list = List();
    if (!force_new) {
      LogTextA("CheckConn count = " + std::to_string(list.size()));
      for (TIEConn& record : list) {
        // A null browser and a thread id of 0 match nothing; otherwise the first entry that fits
        // either key wins.
        if ((browser && record.IE == browser) || (threadId != 0 && record.ThreadId == threadId)) {
          found = record.item.get();
          break;
        }
      }
    }
    LogTextA("CheckConn2 " + Hex8(found));
    // Without force_new a nonzero threadId makes this a pure lookup: 77 with no matching entry
    // answers null, while 0 goes on to build a connection.
    if (!found && (threadId == 0 || force_new)) {
      bool complete = false;
      auto conn = std::make_unique<TConnImpl>(
          browser, std::u16string(BaseId.empty() ? ProcessBaseId() : BaseId), complete);
      // A connection built only half-way is no connection: it goes at once.
      if (complete) {
        found = conn.get();
        list.push_back(TIEConn{browser, CurrentThreadId(), std::move(conn)});
      }
    }
    // Also done for a connection found again: the newest caller's window replaces the earlier one.
    if (found && found->ConnIE) found->ConnIE->set_phwnd(window);
  } catch (...) {
    LogException("e200");
  }
  return found;
}

// The pointer is only compared with the entries, so one that is not listed is ignored.
void FreeConn(TConn* conn) {
  if (!conn) return;
  std::unique_ptr<TConnImpl> gone;
  {
    std::lock_guard<std::mutex> lock(ListLock());
    auto& list = List();
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->item.get() == conn) {
        gone = std::move(it->item);
        list.erase(it);
        break;
      }
    }
  }
  // Freed outside the lock: its request thread says goodbye to the server.
}

int ConnCount() {
  std::lock_guard<std::mutex> lock(ListLock());
  return static_cast<int>(List().size());
}

}  // namespace sorvane::client
