// Connections of the browser-side library against the real zqserv in a
// temporary HOME: one client's changes reach another client's mirror
// through the change notification; settings outlive a restart; two
// connections on two threads keep their own base; failures in a part are
// logged and survived.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "client/browser/browser_list.h"
#include "client/core/base_keeper.h"
#include "client/core/change_receiver.h"
#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/core/conn_impl.h"
#include "client/core/crash_reports.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/file_functions.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

using Clock = std::chrono::steady_clock;

// The browser side of a connection in these tests. Its fixed address is what the report test looks
// for in the finished text, so the two must change together.
class FakeBrowser : public TWebBrowser {
 public:
  std::u16string DocumentURL() override { return u"http://example.com/shown"; }
  platform::WindowHandle TopWindow() override { return 0; }
};

// A window of the connection that keeps it alive.
class Window : public TConnClient {
 public:
  explicit Window(TClientKind kind = TClientKind::Toolbar) : TConnClient(kind) {}
};

// The cast is unchecked: it relies on the connection being a TConnImpl. The tests need the
// receiver itself because they pump it by hand instead of running a message loop.
TOnServImpl& Receiver(TConn* conn) {
  return static_cast<TConnImpl*>(conn)->Receiver();
}

// The mirror as text: categories in tree order with their parent, title
// and (unloaded) count or (loaded) items in chain order.
std::string Dump(const TCatList& list, const TCatList* loaded_from = nullptr) {
  // A category of the tree comes out as, say, "12 n3 p2 n4" while unloaded, or as "12 n3 p2
  // [12/1:n5 ]" once loaded. Two dumps are equal only if tree, order, titles and items all agree.
  std::string out;
  // A std::function, since a lambda held in auto could not call itself by name. Siblings are taken
  // by the loop and children by recursion, one space deeper.
  std::function<void(const TCat*, int)> walk = [&](const TCat* cat, int depth) {
    for (; cat; cat = cat->NextCat) {
      out += std::string(depth, ' ') + std::to_string(cat->id) + " " + WideToUtf8(cat->title) +
             " p" + std::to_string(cat->ParentId());
      // With loaded_from given, that list decides between items and count. The server's tree is
      // thus written in the same form as the mirror's, and a category loaded on one side alone is
      // no false difference.
      const TCat* ref = loaded_from ? loaded_from->FindCat(cat->id) : cat;
      if (ref && ref->Filled == CatFilled::cfFill && cat->id > 5) {
        out += " [";
        for (const TItem* i = cat->FirstChildItem; i; i = i->NextItem) {
          out += std::to_string(i->id.CatId) + "/" + std::to_string(i->id.id) + ":" +
                 WideToUtf8(i->title) + " ";
        }
        out += "]";
      } else if (cat->id > 5) {
        // Reached when the deciding list has not loaded the category. The count still comes from
        // the real items if this list has them, otherwise from the number the category carries.
        out += " n" + std::to_string(cat->Filled == CatFilled::cfFill ? cat->items().count()
                                                                      : cat->CountItems);
      }
      out += "\n";
      walk(cat->FirstChildCat, depth + 1);
    }
  };
  walk(list.FirstChild, 0);
  return out;
}

// The base as the server has it now, with the items of the categories
// that the mirror has loaded.
struct TFresh {
  // Without categories in the reply the list is left unfilled, which shows up as a difference in
  // the comparison instead of ending the test here.
  explicit TFresh(TSrvConn& srv) : list(&srv, nullptr, nullptr) {
    TCatsReply reply = srv.GetCats();
    if (reply.cats) list.Fill(*reply.cats);
    list.BaseId = reply.BaseId;
  }
  void LoadLike(TSrvConn& srv, const TCatList& mirror) {
    // Loads items just where the mirror has them and leaves the other categories with their bare
    // count. Ids up to 5 are skipped, as Dump writes neither items nor count for them.
    for (const auto& [id, cat] : list.ById()) {
      const TCat* mine = mirror.FindCat(id);
      if (!mine || mine->Filled != CatFilled::cfFill || id <= 5) continue;
      // Marked as loaded before the items are asked for: if the request brings nothing, the
      // category counts as loaded and empty.
      cat->Filled = CatFilled::cfFill;
      if (auto items = srv.GetItems(id)) {
        for (int32_t i = 0; i < items->count(); ++i) cat->items().Add(*items->GetObject(i));
      }
    }
  }
  TCatList list;
};

// Each test gets its own HOME, server and new base. The HOME is a member, so it exists before
// SetUp starts the server in it and goes only after TearDown has stopped everything.
class ConnE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<testing::TZqservProcess>();
    ASSERT_TRUE(server_->Start());
    // A connection for making the base only; it ends with SetUp, before a test opens its own.
    TSrvConn setup(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(setup.NewBase(Utf8ToWide(home.root() + "/Base"), res, folder));
  }
  void TearDown() override {
    server_.reset();
    EXPECT_TRUE(testing::StopPipeServer());
  }
  void Restart() {
    // The old server's object is destroyed before the next one is created. HOME and base stay, so
    // what the tests read afterwards has to come from what was stored.
    server_.reset();
    server_ = std::make_unique<testing::TZqservProcess>();
    ASSERT_TRUE(server_->Start());
  }

  platform::testing::TempHome home;
  std::unique_ptr<testing::TZqservProcess> server_;
};

// Pumps the receiver until the mirror equals the server's base, or a few
// seconds passed; the last difference.
std::string Converge(TConn* conn, TSrvConn& fresh_srv) {
  TCatList* mirror = nullptr;
  std::string want, have;
  const auto end = Clock::now() + std::chrono::seconds(5);
  // Compares at least once, then until the time is up. The changes arrive asynchronously, so one
  // unequal round proves nothing yet.
  do {
    Receiver(conn).Pump(50);
    // The mirror is asked for again after each pump, so no pointer to it is carried from one round
    // to the next.
    if (!conn->BaseKeeper->GetBaseIfHas(mirror)) return "no base";
    TFresh fresh(fresh_srv);
    // Has to follow the pump and use the mirror's present state, because a change just received
    // may alter which categories are loaded.
    fresh.LoadLike(fresh_srv, *mirror);
    want = Dump(fresh.list, mirror);
    have = Dump(*mirror);
    // An empty result means equal; callers compare with "".
    if (want == have) return {};
  } while (Clock::now() < end);
  return "server:\n" + want + "mirror:\n" + have;
}

// Two hundred random changes go through the first connection, and after each one the second
// connection's mirror must match the server. The truth is read over a third connection, so neither
// client's own state can hide a lost change.
TEST_F(ConnE2E, AnotherClientsChangesReachTheMirror) {
  auto browser_a = std::make_shared<FakeBrowser>();
  auto browser_b = std::make_shared<FakeBrowser>();
  TConn* a = CheckConn(browser_a, 0, 0);
  TConn* b = CheckConn(browser_b, 0, 0);
  ASSERT_TRUE(a && b && a != b);
  Window wa, wb;
  a->ConnClients->AddClient(&wa);
  b->ConnClients->AddClient(&wb);
  TCatList* mirror = nullptr;
  ASSERT_TRUE(b->BaseKeeper->GetBase(mirror));
  EXPECT_EQ(b->BaseKeeper->BaseState(), TClientBaseStatus::cbsOk);
  TSrvConn& srv = *a->ZQSrv;
  TSrvConn fresh_srv(0, u"");

  // A fixed seed repeats the same sequence of numbers in each run, so a failing step can be met
  // again.
  std::mt19937 random(1234);
  // Gives 0 for an empty range to avoid a modulo by zero. That is no valid index, so the users of
  // the item list test for empty first.
  auto pick = [&](size_t n) { return n == 0 ? 0 : random() % n; };
  int names = 0;
  auto name = [&] { return Utf8ToWide("n" + std::to_string(++names)); };
  for (int step = 0; step < 200; ++step) {
    TFresh fresh(fresh_srv);
    std::vector<TCat*> cats;  // ordinary categories of the saved tree, and 2
    for (const auto& [id, cat] : fresh.list.ById()) {
      // The plain pointers belong to fresh and are good until the end of this step. Categories
      // outside the saved tree are left out, so no operation picks them.
      if (id == kDataCatId || (id > 5 && fresh.list.FindCat(kDataCatId)->InParents(cat.get())))
        cats.push_back(cat.get());
    }
    TCat* cat = cats[pick(cats.size())];
    std::vector<TItemId> items;
    if (auto list = fresh_srv.GetItems(cat->id)) {
      for (int32_t i = 0; i < list->count(); ++i) {
        TItemId id;
        JSONGetItemId(*list->GetObject(i), u"itemId", id);
        items.push_back(id);
      }
    }
    TCat* other = cats[pick(cats.size())];
    // The top of the tree stays where it is, and a category is not put below one of its own
    // descendants.
    const bool can_move = cat->id != kDataCatId && !cat->InParents(other);
    // Twelve equally likely numbers. Operations with two case labels, adding a category and saving
    // a bookmark, come up twice as often as the others.
    const int op = static_cast<int>(pick(12));
    std::string what = "step " + std::to_string(step) + " op " + std::to_string(op);
    switch (op) {
      case 0:
      case 1: {
        int32_t id = 0;
        srv.AddCat(cat->id, name(), id);
        break;
      }
      case 2:
        if (cat->id != kDataCatId) {
          auto change = std::make_unique<TJSONData>();
          change->AddWideStr(u"title", name());
          bool renamed = false;
          srv.ChangeCat(cat->id, std::move(change), renamed);
        }
        break;
      case 3:
        if (can_move) srv.MoveCat(cat->id, other->id, cat->title, 0);
        break;
      case 4:
        if (can_move && random() % 3 == 0) srv.CopyCat(cat->id, other->id, name(), 0);
        break;
      case 5:
        if (cat->id != kDataCatId && random() % 2 == 0) {
          auto ids = std::make_unique<TJSONData>(jsArray);
          ids->AddInteger(u"", cat->id);
          // Deleting is a task advanced by repeated NextDelete calls until it reports its end. A
          // task of 0 skips the loop, and the limit of 200 rounds keeps a task that never ends
          // from hanging the test.
          const int32_t task = srv.StartDelete(std::move(ids), nullptr);
          bool ended = false;
          int32_t progress = 0;
          for (int i = 0; task && !ended && i < 200; ++i)
            srv.NextDelete(task, false, ended, progress);
        }
        break;
      case 6:
      case 7:
        if (cat->id != kDataCatId) {
          TItemData item;
          item.ItemType = sorvane::itBookmark;
          item.MetaData.title = name();
          item.MetaData.url =
              u"http://site" + Utf8ToWide(std::to_string(random() % 9)) + u".example/" + name();
          srv.SaveBookmark(cat->id, item, false);
        }
        break;
      case 8:
        if (!items.empty()) {
          auto change = std::make_unique<TJSONData>();
          change->AddWideStr(u"title", name());
          srv.ChangeItem(items[pick(items.size())], std::move(change));
        }
        break;
      case 9:
        // Items are moved or copied only into categories below the top one, the same limit as for
        // new bookmarks.
        if (!items.empty() && other->id != kDataCatId) {
          if (random() % 2) {
            srv.MoveItem(items[pick(items.size())], other->id, u"", {});
          } else {
            srv.CopyItem(items[pick(items.size())], other->id, u"", {});
          }
        }
        break;
      case 10:
        if (!items.empty()) {
          auto ids = std::make_unique<TJSONData>(jsArray);
          JSONAddItemId(*ids, u"", items[pick(items.size())]);
          // The same task as for categories, with the ids in the second argument: the first takes
          // categories, the second items.
          const int32_t task = srv.StartDelete(nullptr, std::move(ids));
          bool ended = false;
          int32_t progress = 0;
          for (int i = 0; task && !ended && i < 200; ++i)
            srv.NextDelete(task, false, ended, progress);
        }
        break;
      case 11: {
        auto change = std::make_unique<TJSONData>();
        // A sort value from 1 to 7. Dump writes the items in chain order, so a loaded category
        // that is ordered differently in the mirror fails the comparison.
        change->AddInteger(u"sortBy", static_cast<int32_t>(1 + random() % 7));
        bool renamed = false;
        srv.ChangeCat(cat->id, std::move(change), renamed);
        srv.SaveCatSort(cat->id);
        break;
      }
    }
    // Now and then the second client opens a category, so that item
    // changes meet both loaded and unloaded lists.
    if (random() % 4 == 0) {
      // The pick comes from the list read before the operation, so the mirror may not have that
      // category; FindCat's result is tested for that reason.
      if (TCat* mine = mirror->FindCat(cats[pick(cats.size())]->id)) b->BaseKeeper->FillCat(mine);
    }
    // Checked after each single step, so that the message names the operation that caused the
    // difference.
    const std::string diff = Converge(b, fresh_srv);
    ASSERT_EQ(diff, "") << what;
    // The first connection gets notifications too; its receiver is served here so they do not pile
    // up over the steps.
    Receiver(a).Pump(0);
  }

  // The last window of each tab closes: the connection goes with it and
  // its browser's entry no longer points at it.
  const int before = ConnCount();
  a->ConnClients->RemoveClient(&wa);
  EXPECT_EQ(ConnCount(), before - 1);
  EXPECT_FALSE(Browsers().Find(browser_a.get()));
  EXPECT_TRUE(Browsers().Find(browser_b.get()));
  b->ConnClients->RemoveClient(&wb);
  EXPECT_EQ(ConnCount(), before - 2);
  EXPECT_FALSE(Browsers().Find(browser_b.get()));
}

TEST_F(ConnE2E, SettingsWrittenByOneConnectionAreReadByAnotherAfterARestart) {
  auto browser = std::make_shared<FakeBrowser>();
  TConn* a = CheckConn(browser, 0, 0);
  ASSERT_TRUE(a);
  // One value is written on its own and two between PauseSets and UnpauseSets, so both ways of
  // writing are checked after the restart.
  a->sets->SetInt(TAppSets::kThumbSize, 123);
  a->sets->PauseSets();
  a->sets->SetStr(TAppSets::kPageBreak, u"-- %URL% --");
  a->sets->SetBool(TAppSets::kShowDate, true);
  a->sets->UnpauseSets();
  a->ZQSrv->GetCat(1);  // the writes are handled before this
  Window w;
  // Adding and removing the only window closes the first connection, so the values read later
  // cannot come from its memory.
  a->ConnClients->AddClient(&w);
  a->ConnClients->RemoveClient(&w);
  Restart();
  auto other = std::make_shared<FakeBrowser>();
  TConn* b = CheckConn(other, 0, 0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->sets->GetInt(TAppSets::kThumbSize), 123);
  EXPECT_TRUE(b->sets->GetBool(TAppSets::kShowDate));
  // The stored text "-- %URL% --" comes back with the address put in its place.
  EXPECT_EQ(b->sets->GetPageBreak(u"http://x/"), u"-- http://x/ --");
  // The connection's own data must have been filled from the stored settings as well, not just the
  // settings object.
  EXPECT_TRUE(b->ConnData->FShowDate);
  EXPECT_EQ(b->ConnData->FTHUMBWidth, 123);
  b->ConnClients->AddClient(&w);
  b->ConnClients->RemoveClient(&w);
}

TEST_F(ConnE2E, TwoThreadsKeepTheirOwnConnectionAndBase) {
  // Keeps the threads in step. 1: the first has its base; 2: the second has its own; 3: the first
  // has added a folder; 4: the second has looked for it. Each thread waits for the other's number
  // before going on.
  std::atomic<int> phase{0};
  std::string failures;
  std::mutex failures_lock;
  // The threads collect their failures as text under a lock, and the test thread checks it after
  // both have joined. A failure does not stop a thread, so the other one is not left waiting for
  // its phase.
  auto fail = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(failures_lock);
    failures += text + "\n";
  };
  auto wait_for = [&](int value) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    // Passes at the wanted phase or any later one, and gives up after 20 seconds so that a stuck
    // thread cannot block the joins for good.
    while (phase < value && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  // Not atomic itself: it is written before phase becomes 3 and read after the other thread has
  // seen that value, which orders the two.
  int32_t added = 0;
  std::thread first([&] {
    TConn* conn = CheckConn(std::make_shared<FakeBrowser>(), 0, 0);
    Window w;
    conn->ConnClients->AddClient(&w);
    TCatList* base = nullptr;
    if (!conn->BaseKeeper->GetBase(base)) fail("first: no base");
    // With no browser and no window given, the thread id alone must lead to the connection made on
    // this thread.
    if (CheckConn(nullptr, 0, CurrentThreadId()) != conn) fail("first: lookup by thread");
    phase = 1;
    wait_for(2);
    added = conn->BaseKeeper->GetOrCreateFolder(kDataCatId, u"Mine");
    if (!base->FindCat(added)) fail("first: own folder missing");
    phase = 3;
    wait_for(4);
    conn->ConnClients->RemoveClient(&w);
  });
  std::thread second([&] {
    wait_for(1);
    TConn* conn = CheckConn(std::make_shared<FakeBrowser>(), 0, 0);
    Window w;
    conn->ConnClients->AddClient(&w);
    if (CheckConn(nullptr, 0, CurrentThreadId()) != conn) fail("second: lookup by thread");
    // The first thread has loaded its base by now, so a base state shared between connections
    // would show here.
    if (conn->BaseKeeper->HasBase() ||
        conn->BaseKeeper->BaseState() != TClientBaseStatus::cbsNoInit) {
      fail("second: base state shared");
    }
    TCatList* base = nullptr;
    if (!conn->BaseKeeper->GetBase(base)) fail("second: no base");
    phase = 2;
    wait_for(3);
    // The other thread's folder arrives only through this thread's window.
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!base->FindCat(added) && Clock::now() < end) Receiver(conn).Pump(50);
    if (!base->FindCat(added)) fail("second: change not received");
    // Set even when the folder did not arrive, since the first thread holds its connection open
    // until then.
    phase = 4;
    conn->ConnClients->RemoveClient(&w);
  });
  first.join();
  second.join();
  EXPECT_EQ(failures, "");
  // A thread without a connection gets none, and none is made.
  const int count = ConnCount();
  std::thread([] { EXPECT_EQ(CheckConn(nullptr, 0, CurrentThreadId()), nullptr); }).join();
  EXPECT_EQ(ConnCount(), count);
}

class Throwing : public TConnClient {
 public:
  Throwing() : TConnClient(TClientKind::SideBar) {}
  void AddCat(TCat*) override {
    // Counted before the throw, so the test can tell that the call came although it never returns
    // normally.
    ++calls;
    throw std::runtime_error("side bar broke");
  }
  int calls = 0;
};

TEST_F(ConnE2E, AFailingPartIsLoggedAndSurvived) {
  // Old entries go first, so that an error code found later was not left in memory by an earlier
  // test.
  ClearLogMemoryBuffer();
  auto logged = [] {
    std::string text = GetLogMemoryBuffer();
    // An entry is looked for in the memory buffer and in the log file together, so it does not
    // matter which of them holds it.
    const std::u16string file = GetLogFileName();
    if (!file.empty()) text += platform::testing::TempHome::ReadFile(WideToUtf8(file));
    return text;
  };
  // A connection whose building fails half-way is not kept.
  const int before = ConnCount();
  // Fails the "init" step only; the other steps run as usual, so the connection is partly built
  // when the exception comes. CheckConn must answer with null instead of letting it through.
  SetConnBuildHook([](const char* step) {
    if (std::string(step) == "init") throw std::runtime_error("init broke");
  });
  EXPECT_EQ(CheckConn(std::make_shared<FakeBrowser>(), 0, 0), nullptr);
  // The hook is not tied to one connection: left in place, it would break the next CheckConn below
  // too.
  SetConnBuildHook(nullptr);
  EXPECT_EQ(ConnCount(), before);
  EXPECT_NE(logged().find("!!!! e201"), std::string::npos) << logged();

  // A window that throws while the change receiver tells it of a change.
  auto browser = std::make_shared<FakeBrowser>();
  TConn* conn = CheckConn(browser, 0, 0);
  ASSERT_TRUE(conn);
  Throwing side;
  // The second window keeps the connection alive when the throwing one is taken out further down.
  Window band(TClientKind::SideBarBase);
  band.Loaded = true;
  conn->ConnClients->AddClient(&side);
  conn->ConnClients->AddClient(&band);
  TCatList* base = nullptr;
  ASSERT_TRUE(conn->BaseKeeper->GetBase(base));
  // The change comes from a separate client, so it reaches the windows through the receiver and
  // not through a direct call.
  TSrvConn other(0, u"");
  int32_t id = 0;
  ASSERT_TRUE(other.AddCat(kDataCatId, u"Thrown", id));
  // One limit of five seconds for both waits: the second loop has what the first left over.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (side.calls == 0 && Clock::now() < end) Receiver(conn).Pump(50);
  EXPECT_EQ(side.calls, 1);
  EXPECT_NE(logged().find("!!!! e203"), std::string::npos) << logged();
  // The receiver goes on with the next change.
  conn->ConnClients->RemoveClient(&side);
  // The throwing window is out by now, so this checks that the receiver still works after the
  // exception.
  ASSERT_TRUE(other.AddCat(kDataCatId, u"After", id));
  while (!base->FindCat(id) && Clock::now() < end) Receiver(conn).Pump(50);
  EXPECT_TRUE(base->FindCat(id));
  conn->ConnClients->RemoveClient(&band);
  StopLog();
}

TEST_F(ConnE2E, AReportThatCannotBeHandedOverKeepsTheLiveLog) {
  TConn* conn = CheckConn(std::make_shared<FakeBrowser>(), 0, 0);
  ASSERT_TRUE(conn);
  // A log of this test's own, in its HOME.
  StopLog();
  SetLogDataDir(Utf8ToWide(home.root() + "/"));
  StartLog();
  // Taken while the log runs; the checks at the end need the name of this very file.
  const std::u16string live = GetLogFileName();
  ASSERT_FALSE(live.empty());
  LogTextA("a line before the report");
  ASSERT_TRUE(FileOrFolderExists(live));
  const std::u16string copy = MakeTempFileName();
  platform::testing::TempHome::WriteFile(WideToUtf8(copy), "copy of the log");
  const std::string report = BuildLibraryReport(nullptr);
  EXPECT_NE(report.find(" Browser Windows="), std::string::npos);
  EXPECT_NE(report.find("at url http://example.com/shown"), std::string::npos) << report;
  // A thread without a connection has no server to start the launcher:
  // the hand-over fails.
  bool handed_over = true;
  // Starts as true, so the false expected below must come from the call. The join in the same
  // statement keeps the captured locals alive for the thread.
  std::thread([&] { handed_over = SendCrashReport("title", report, copy); }).join();
  EXPECT_FALSE(handed_over);
  // The copy is used up even when the hand-over fails, while the live log stays as the remaining
  // record.
  EXPECT_FALSE(FileOrFolderExists(copy));
  EXPECT_TRUE(FileOrFolderExists(live));
  StopLog();
  // The log folder is a global setting and must not go on pointing into this test's HOME, which is
  // about to go.
  SetLogDataDir(u"");
  Window w;
  // The connection had no window so far; adding one and removing it closes the connection.
  conn->ConnClients->AddClient(&w);
  conn->ConnClients->RemoveClient(&w);
}

}  // namespace
}  // namespace sorvane::client

namespace sorvane::client {
namespace {

TEST_F(ConnE2E, LookupByBrowserThreadAndForce) {
  auto tab = std::make_shared<FakeBrowser>();
  const int before = ConnCount();
  TConn* first = CheckConn(tab, 0, 0);
  ASSERT_TRUE(first);
  // The toolbar and the side bar of one tab share the connection; the
  // first window given sticks.
  EXPECT_EQ(CheckConn(tab, 0x77, 0), first);
  EXPECT_EQ(CheckConn(tab, 0x99, 0), first);
  // The first call gave no window, so 0x77 was the first real one and 0x99 did not replace it.
  EXPECT_EQ(first->ConnIE->phwnd(), 0x77u);
  EXPECT_EQ(CheckConn(nullptr, 0, CurrentThreadId()), first);
  // The last argument forces a second connection for the same tab, although a lookup would find
  // the first.
  TConn* forced = CheckConn(tab, 0, 0, u"", true);
  ASSERT_TRUE(forced);
  EXPECT_NE(forced, first);
  EXPECT_EQ(ConnCount(), before + 2);
  Window w1, w2;
  first->ConnClients->AddClient(&w1);
  forced->ConnClients->AddClient(&w2);
  forced->ConnClients->RemoveClient(&w2);
  first->ConnClients->RemoveClient(&w1);
  EXPECT_EQ(ConnCount(), before);
  // With both connections closed, the tab's entry must be gone too.
  EXPECT_FALSE(Browsers().Find(tab.get()));
}

// While the main window's splash exists the library's dialogs are lent it
// as owner; it is never kept, so the window given later owns them after.
TEST_F(ConnE2E, TheMainWindowsSplashOwnsTheDialogsWhileItExists) {
  // A main window whose splash the test switches on and off through a plain field; 0 means there
  // is none.
  class MainWindow : public TConnClient {
   public:
    MainWindow() : TConnClient(TClientKind::UIMain) {}
    platform::WindowHandle SplashHandle() override { return splash; }
    platform::WindowHandle splash = 0;
  } main;
  Window toolbar;
  auto tab = std::make_shared<FakeBrowser>();
  TConn* conn = CheckConn(tab, 0, 0);
  ASSERT_TRUE(conn);
  conn->ConnClients->AddClient(&toolbar);
  EXPECT_EQ(conn->ConnClients->SplashHandle(), 0u);
  conn->ConnClients->AddClient(&main);
  main.splash = 0x66;
  EXPECT_EQ(conn->ConnClients->SplashHandle(), 0x66u);
  // The connection has no window of its own yet, so this handle can only be the splash.
  EXPECT_EQ(conn->ConnIE->phwnd(), 0x66u);
  // Given a window while the splash is up: the splash still comes first.
  EXPECT_EQ(CheckConn(tab, 0x55, 0), conn);
  EXPECT_EQ(conn->ConnIE->phwnd(), 0x66u);
  main.splash = 0;
  EXPECT_EQ(conn->ConnClients->SplashHandle(), 0u);
  // 0x55 was given while the splash was up and is used now. Had the splash been stored as the
  // connection's window, the rule that the first window sticks would have shut 0x55 out.
  EXPECT_EQ(conn->ConnIE->phwnd(), 0x55u);
  // The windows are locals handed over by pointer, so they are taken out before they go out of
  // scope; removing the last one closes the connection.
  conn->ConnClients->RemoveClient(&main);
  conn->ConnClients->RemoveClient(&toolbar);
}

}  // namespace
}  // namespace sorvane::client
