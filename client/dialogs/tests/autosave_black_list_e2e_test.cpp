// The auto-save black list against the real zqserv in a temporary HOME:
// another client stores a list, this process reads it once, keeps it, and
// takes the next one from the change notification; a list the server
// does not give stays unread and is asked for again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/change_receiver.h"
#include "client/core/conn_impl.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/autosave_black_list.h"
#include "common/string_functions.h"
#include "support/connected_base.h"

namespace sorvane::client {
namespace {

using Clock = std::chrono::steady_clock;
using Masks = std::vector<std::u16string>;

class AutoSaveBlackListE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(base.Start(u"Folder", u"http://shown.example/"));
  }
  void TearDown() override {
    other.reset();
    base.Stop();
  }

  TSrvConn& srv() { return *base.conn->ZQSrv; }

  // Another client stores the list; its requests run in order, so the list
  // is stored once the one after it is answered.
  void Store(const Masks& masks) {
    SaveASBlackList(*other, masks);
    ASSERT_TRUE(other->GetCats().cats);
  }

  // Lets this connection's change receiver handle what the server posted
  // until the cache holds the masks (a few seconds at most).
  bool PumpUntilCached(const Masks& masks) {
    TOnServImpl& receiver = static_cast<TConnImpl*>(base.conn)->Receiver();
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (ASBlackListMasks(srv()) != masks) {
      if (Clock::now() > end) return false;
      receiver.Pump(50);
    }
    return true;
  }

  void ExpectAllowed(const std::u16string& url, bool allowed) {
    ExpectAllowedThrough(srv(), url, allowed);
  }
  static void ExpectAllowedThrough(TSrvConn& through, const std::u16string& url, bool allowed) {
    EXPECT_EQ(IsAutoSaveAllowed(url, through), allowed) << WideToUtf8(url);
  }

  testing::TConnectedBase base;
  // Another client of the server, as the options dialog of another process.
  std::unique_ptr<TSrvConn> other = std::make_unique<TSrvConn>(0, u"");
};

TEST_F(AutoSaveBlackListE2E, AStoredListHoldsUntilTheNotificationBringsTheNextOne) {
  ASSERT_NO_FATAL_FAILURE(Store({u"*.pdf$", u"^http://blocked.example/", u"mail", u"mail"}));
  // Read from the server or handed in by the notification: the same list,
  // without the duplicate.
  ASSERT_TRUE(PumpUntilCached({u"*.pdf$", u"^http://blocked.example/", u"mail"}));
  ExpectAllowed(u"http://site.example/b.pdf", false);
  ExpectAllowed(u"http://site.example/b.pdf?x=1", true);
  ExpectAllowed(u"http://blocked.example/page", false);
  ExpectAllowed(u"http://other.example/?from=http://blocked.example/", true);
  ExpectAllowed(u"https://webmail.example/inbox", false);
  ExpectAllowed(u"http://site.example/", true);

  ASSERT_NO_FATAL_FAILURE(Store({u"^http://site.example/"}));
  // Stored, but this process keeps what it read until it hears of it.
  ExpectAllowed(u"https://webmail.example/inbox", false);
  ExpectAllowed(u"http://site.example/", true);

  ASSERT_TRUE(PumpUntilCached({u"^http://site.example/"}));
  ExpectAllowed(u"https://webmail.example/inbox", true);
  ExpectAllowed(u"http://blocked.example/page", true);
  ExpectAllowed(u"http://site.example/", false);
  ExpectAllowed(u"http://other.example/b.pdf", true);
}

TEST_F(AutoSaveBlackListE2E, ARefusedReadIsLeftUnreadAndAskedForAgain) {
  ASSERT_NO_FATAL_FAILURE(Store({u"mail"}));
  // A connection to another base gets no list from the server.
  TSrvConn elsewhere(0, u"{00000000-0000-0000-0000-000000000000}");
  ReloadASBlackList(elsewhere);
  // Not an empty list: unread, so no page is saved automatically on it.
  EXPECT_FALSE(ASBlackListMasks(elsewhere).has_value());
  ExpectAllowedThrough(elsewhere, u"https://webmail.example/inbox", false);
  ExpectAllowedThrough(elsewhere, u"http://site.example/", false);
  // The next use through a connection the server answers reads it.
  ExpectAllowed(u"https://webmail.example/inbox", false);
  ExpectAllowed(u"http://site.example/", true);
  EXPECT_EQ(ASBlackListMasks(srv()), std::optional<Masks>(Masks{u"mail"}));

  ASSERT_NO_FATAL_FAILURE(Store({u"mail", u"^http://blocked.example/"}));
  ExpectAllowed(u"http://blocked.example/page", true);
  ASSERT_TRUE(PumpUntilCached({u"mail", u"^http://blocked.example/"}));
  ExpectAllowed(u"http://blocked.example/page", false);
  ExpectAllowed(u"https://webmail.example/inbox", false);
}

TEST_F(AutoSaveBlackListE2E, AnEmptyStoredListAllowsEverything) {
  ASSERT_NO_FATAL_FAILURE(Store({u"mail"}));
  ASSERT_TRUE(PumpUntilCached({u"mail"}));
  ASSERT_NO_FATAL_FAILURE(Store({}));
  ASSERT_TRUE(PumpUntilCached({}));
  ExpectAllowed(u"https://webmail.example/inbox", true);
}

}  // namespace
}  // namespace sorvane::client
