// The base keeper over an in-process fake server: the base state after
// each kind of getcats answer, the current category and folder creation.
#include "client/core/base_keeper.h"

#include <gtest/gtest.h>

#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "support/fake_server.h"

namespace sorvane::client {
namespace {

using testing::Reply;
using testing::TFakeServer;
using testing::TSeenMessage;

// Ids the tests below rely on: category 10, Notes, sits under 2, category 5 is the search results,
// and lastNodeData names 44, an id that no category in this tree has.
constexpr const char* kTree =
    R"({"baseId":"B7","basePath":"/base/","cats":[{"catId":1,"cType":0,"title":"R","children":[
        {"catId":2,"parentId":1,"cType":0,"title":"Saved","children":[
          {"catId":10,"parentId":2,"cType":1,"title":"Notes"}]},
        {"catId":5,"parentId":1,"cType":0,"title":"Found"}]}],
      "lastNodeData":{"type":"cat","catId":44}})";

// The fake server answers by request name. A getcats request is answered from cats_reply as it
// stands when the request arrives, so a test changes the server's behaviour by assigning that
// string between two calls.
class KeeperFake : public ::testing::Test {
 protected:
  // The order matters: the answer function is set before anything can send a request, conn gets
  // the proxy and the settings before the keeper is built on it, and Init runs last, on a fully
  // linked connection.
  KeeperFake() {
    server.SetAnswer([this](const TSeenMessage& seen) {
      if (seen.name == "getcats") return cats_reply;
      if (seen.name == "addcat") return Reply("ok", R"({"catId":11})");
      if (seen.name == "getcat") {
        // This answer is fixed, category 11 under 10 whatever was asked for, so a test that
        // creates a folder has to ask for it under 10.
        return Reply("ok", R"({"cat":{"catId":11,"parentId":10,"cType":1,"title":"new"}})");
      }
      return Reply("ok");
    });
    conn.ZQSrv = srv.get();
    sets = std::make_unique<TSettings>(srv.get());
    conn.sets = sets.get();
    keeper = std::make_unique<TBaseKeeperImpl>(conn);
    conn.BaseKeeper = keeper.get();
    keeper->Init();
  }
  // The keeper and the settings go before the proxy they point to. The wait comes last and inside
  // the body, while server and cats_reply still exist, because a request thread may still be using
  // both.
  ~KeeperFake() override {
    keeper.reset();
    sets.reset();
    srv.reset();
    testing::WaitForRequestThreads();
  }
  int Count(const std::string& name) {
    int n = 0;
    for (const std::string& seen : server.Names()) n += seen == name;
    return n;
  }

  TFakeServer server;
  std::string cats_reply = Reply("ok", kTree);
  std::unique_ptr<TSrvConn> srv = std::make_unique<TSrvConn>(9, u"", &server);
  TConn conn;
  std::unique_ptr<TSettings> sets;
  std::unique_ptr<TBaseKeeperImpl> keeper;
};

TEST_F(KeeperFake, StateFollowsTheAnswer) {
  struct Case {
    const char* result;
    TClientBaseStatus state;
  } cases[] = {
      {"busyBase", TClientBaseStatus::cbsBusy},
      {"noneBase", TClientBaseStatus::cbsNone},
      {"error", TClientBaseStatus::cbsError},
  };
  // Init has already run in the fixture, with a good tree on offer, and the state is still
  // cbsNoInit: the tree is read by the first GetBase.
  EXPECT_EQ(keeper->BaseState(), TClientBaseStatus::cbsNoInit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // The reply has a result and no tree. Each pass also relies on the failure before it not being
    // kept, since otherwise the state could not move from busy to none to error.
    cats_reply = Reply(c.result);
    TCatList* base = nullptr;
    EXPECT_FALSE(keeper->GetBase(base));
    EXPECT_FALSE(keeper->HasBase());
    EXPECT_EQ(keeper->BaseState(), c.state);
  }
  // A failed read is tried again by the next GetBase.
  cats_reply = Reply("ok", kTree);
  TCatList* base = nullptr;
  ASSERT_TRUE(keeper->GetBase(base));
  EXPECT_EQ(keeper->BaseState(), TClientBaseStatus::cbsOk);
  EXPECT_EQ(base->BaseId, u"B7");
  EXPECT_EQ(keeper->SaveRoot(), u"/base/");
  EXPECT_TRUE(keeper->finds());
  EXPECT_TRUE(base->DataCat && base->SorvaneCat);
}

TEST_F(KeeperFake, CurrentCategoryFallsBackToSavedItems) {
  TCatList* base = nullptr;
  ASSERT_TRUE(keeper->GetBase(base));
  // The last node names category 44, which is gone.
  TCat* cur = keeper->GetCurCat();
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->id, kDataCatId);
  srv->GetCat(1);  // behind the fire-and-forget report
  // GetCurCat does more than return the fallback: it also sends the new current category to the
  // server, so the dead id 44 is replaced there too.
  auto body = server.LastBody("savecurrentcatitemids");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->GetInteger(u"catId"), kDataCatId);
  std::u16string title;
  EXPECT_EQ(keeper->GetDefCatId(title), kDataCatId);
  EXPECT_EQ(title, base->DataCat->title);
}

TEST_F(KeeperFake, FoldersAreCreatedOnlyWhenMissing) {
  TCatList* base = nullptr;
  ASSERT_TRUE(keeper->GetBase(base));
  // Notes is already a child of 2, so its id comes from the mirrored tree and no request is sent.
  EXPECT_EQ(keeper->GetOrCreateFolder(2, u"Notes"), 10);
  EXPECT_EQ(Count("addcat"), 0);
  // Letter case counts: "notes" is another folder.
  EXPECT_EQ(keeper->GetOrCreateFolder(10, u"notes"), 11);
  EXPECT_EQ(Count("addcat"), 1);
  // The base pointer was fetched before the creation and still sees category 11: the new folder is
  // linked into the same tree, under the parent named by the getcat answer.
  ASSERT_TRUE(base->FindCat(11));
  EXPECT_EQ(base->FindCat(11)->ParentCat, base->FindCat(10));
}

}  // namespace
}  // namespace sorvane::client
