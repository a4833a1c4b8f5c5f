/*
 * Exercises a notifier that queues changes for each registered client, signals the clients'
 * windows and hands each queue over as JSON. The tests register windows as clients, record changes
 * through the Notify calls, then either send the signals and count the window messages or fetch
 * the queue, which empties it. The fixture's hooks supply the current base and collect released
 * clients and language reloads, so a test steers the notifier through one string and reads the
 * effects from plain fields. The last test repeats the path with a window owned by another
 * process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/server_state.h"
#include "platform/spawn.h"
#include "platform/tests/support/temp_home.h"
#include "platform/window_endpoint.h"
#include "server/base/notifier.h"

namespace sorvane {
namespace {

using platform::WindowEndpoint;
using platform::WindowMessage;

// The compact text without its member separators' line breaks.
std::string Text(const TJSONData* node) {
  // A missing result becomes the text "null", so a failed expectation prints it where a
  // dereference would crash.
  if (node == nullptr) return "null";
  std::string text = node->stringify();
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Returning false means no base is open. A test gets that state by clearing base_id, since the
    // hook reads the field at each call.
    notifier.SetCurrentBase([this](std::u16string& id) {
      id = base_id;
      return !base_id.empty();
    });
    notifier.SetReleaseClient([this](const std::u16string& id) { released.push_back(id); });
    notifier.SetLanguageChanged([this] { ++language_reloads; });
    // A fatal failure here keeps the test body from running, so the tests can use both handles
    // without checking them.
    ASSERT_TRUE(window_a.Create());
    ASSERT_TRUE(window_b.Create());
  }

  // Messages waiting at the window, without blocking.
  static std::vector<uint32_t> Drain(WindowEndpoint& window) {
    std::vector<uint32_t> messages;
    WindowMessage message;
    while (window.Receive(&message, 0)) messages.push_back(message.message);
    return messages;
  }

  // Declared first, so it is built before the other members and destroyed after them.
  platform::testing::TempHome home;
  // Before the notifier: its hooks use them until it is gone.
  std::u16string base_id = u"BASE1";
  std::vector<std::u16string> released;
  int language_reloads = 0;
  TNotifier notifier;
  // Declared after the notifier, so both windows are destroyed before it. At teardown the notifier
  // therefore frees clients whose window objects no longer exist.
  WindowEndpoint window_a;
  WindowEndpoint window_b;
};

TEST_F(NotifierTest, ChangesReachEveryClientInOrderWithIsSelfOnlyForTheCaller) {
  const std::u16string a = notifier.NewClient(window_a.handle(), true, u"A");
  const std::u16string b = notifier.NewClient(window_b.handle(), true, u"");
  EXPECT_EQ(a, u"A");
  // An empty requested identifier makes the notifier generate one: 32 hexadecimal digits and four
  // hyphens give 36 characters.
  ASSERT_EQ(b.size(), 36u);

  // Each recorded change is followed by its own send, standing for two separate tasks. Two changes
  // before a single send would not show that signals are counted per task.
  notifier.NotifyChangeItem(a, TItemId{12, 3});
  notifier.SendIsChanges();
  notifier.NotifyChangeCat(a, 12);
  notifier.SendIsChanges();

  // One signal per task that recorded something.
  EXPECT_EQ(Drain(window_b),
            (std::vector<uint32_t>{ChangesPendingMessage(), ChangesPendingMessage()}));

  std::unique_ptr<TJSONData> changes_b = notifier.GetChanges(b);
  ASSERT_NE(changes_b, nullptr);
  // Compared unstripped to pin the exact format: a line break follows each separating comma, even
  // inside the itemId array. Here itemType 1 marks an item and 0 a category.
  EXPECT_EQ(changes_b->stringify(),
            "[{\"changeType\":5,\r\n\"itemType\":1,\r\n\"baseId\":\"BASE1\",\r\n"
            "\"isSelf\":false,\r\n\"itemId\":[12,\r\n3]},\r\n"
            "{\"changeType\":5,\r\n\"itemType\":0,\r\n\"baseId\":\"BASE1\",\r\n"
            "\"isSelf\":false,\r\n\"catId\":12}]");
  EXPECT_EQ(Text(notifier.GetChanges(a).get()),
            "[{\"changeType\":5,\"itemType\":1,\"baseId\":\"BASE1\",\"isSelf\":true,"
            "\"itemId\":[12,3]},"
            "{\"changeType\":5,\"itemType\":0,\"baseId\":\"BASE1\",\"isSelf\":true,\"catId\":12}]");

  // Fetched: nothing is left, and nothing is signalled again.
  EXPECT_EQ(notifier.GetChanges(b), nullptr);
  // The queues are empty after the fetches, so a further send must leave the window without
  // messages.
  notifier.SendIsChanges();
  EXPECT_TRUE(Drain(window_b).empty());
}

TEST_F(NotifierTest, ChangeObjectsOfEveryKindKeepTheirMemberOrder) {
  const std::u16string a = notifier.NewClient(window_a.handle(), true, u"A");
  // A moved item carries both places: oldItemId is the first argument and itemId the second.
  notifier.NotifyMoveItem(u"A", TItemId{5, 1}, TItemId{7, 4});
  // No client is registered as "other". The change is still recorded for A, with isSelf false
  // because the caller's identifier differs.
  notifier.NotifyMoveCat(u"other", 9);
  notifier.NotifyCopyItem(u"A", TItemId{7, 5});
  notifier.NotifyCopyCat(u"A", 30);
  notifier.NotifyAddItem(u"", TItemId{2, 1});
  notifier.NotifyDeleteCat(u"A", 31);
  notifier.NotifyChangeItemIcon(u"A", TItemId{2, 1});
  notifier.NotifyChangeCatSort(u"A", 2);
  // A list is split into one change per item, so these two identifiers give two objects and the
  // empty list on the next line gives none.
  notifier.NotifyDeleteItems(u"A", TItemIdsList{TItemId{2, 1}, TItemId{2, 2}});
  notifier.NotifyDeleteItems(u"A", TItemIdsList{});
  // The last three kinds concern the whole server, so their objects have neither baseId nor
  // isSelf.
  notifier.NotifyChangeSets(coMarks);
  notifier.NotifyChangeStyles();
  notifier.NotifyChangeCollection();
  const std::string base = "\"baseId\":\"BASE1\",";
  EXPECT_EQ(Text(notifier.GetChanges(a).get()),
            "[{\"changeType\":9,\"itemType\":1," + base +
                "\"isSelf\":true,\"oldItemId\":[5,1],\"itemId\":[7,4]},"
                "{\"changeType\":9,\"itemType\":0," +
                base +
                "\"isSelf\":false,\"catId\":9},"
                "{\"changeType\":8,\"itemType\":1," +
                base +
                "\"isSelf\":true,\"itemId\":[7,5]},"
                "{\"changeType\":8,\"itemType\":0," +
                base +
                "\"isSelf\":true,\"catId\":30},"
                "{\"changeType\":3,\"itemType\":1," +
                base +
                "\"isSelf\":false,\"itemId\":[2,1]},"
                "{\"changeType\":4,\"itemType\":0," +
                base +
                "\"isSelf\":true,\"catId\":31},"
                "{\"changeType\":6,\"itemType\":1," +
                base +
                "\"isSelf\":true,\"itemId\":[2,1]},"
                "{\"changeType\":7,\"itemType\":0," +
                base +
                "\"isSelf\":true,\"catId\":2},"
                "{\"changeType\":4,\"itemType\":1," +
                base +
                "\"isSelf\":true,\"itemId\":[2,1]},"
                "{\"changeType\":4,\"itemType\":1," +
                base +
                "\"isSelf\":true,\"itemId\":[2,2]},"
                "{\"changeType\":1,\"changeOpt\":1},"
                "{\"changeType\":2},"
                "{\"changeType\":0}]");
}

TEST_F(NotifierTest, NewAutomaticCategoriesAreAddedThenChangedAndNobodysOwn) {
  const std::u16string a = notifier.NewClient(window_a.handle(), true, u"A");
  // Each category gives a pair, added (3) then changed (5), and the pair for 40 is complete before
  // 41 begins. The call takes no caller, so isSelf is false for everyone.
  notifier.NotifyAddCats(TCatIdsList{40, 41});
  notifier.NotifyAddCats(TCatIdsList{});
  EXPECT_EQ(
      Text(notifier.GetChanges(a).get()),
      "[{\"changeType\":3,\"itemType\":0,\"baseId\":\"BASE1\",\"isSelf\":false,\"catId\":40},"
      "{\"changeType\":5,\"itemType\":0,\"baseId\":\"BASE1\",\"isSelf\":false,\"catId\":40},"
      "{\"changeType\":3,\"itemType\":0,\"baseId\":\"BASE1\",\"isSelf\":false,\"catId\":41},"
      "{\"changeType\":5,\"itemType\":0,\"baseId\":\"BASE1\",\"isSelf\":false,\"catId\":41}]");
}

TEST_F(NotifierTest, WithoutABaseOnlyServerWideChangesAreRecorded) {
  const std::u16string a = notifier.NewClient(window_a.handle(), true, u"A");
  // The base hook now returns false. Item and category changes need a base identifier and are
  // dropped, while the three kinds without one are still queued.
  base_id.clear();
  notifier.NotifyAddItem(a, TItemId{2, 1});
  notifier.NotifyAddCats(TCatIdsList{40});
  notifier.NotifyMoveCat(a, 9);
  notifier.NotifyChangeSets(coOpt);
  notifier.NotifyChangeStyles();
  notifier.NotifyChangeCollection();
  EXPECT_EQ(Text(notifier.GetChanges(a).get()),
            "[{\"changeType\":1,\"changeOpt\":0},{\"changeType\":2},{\"changeType\":0}]");
}

TEST_F(NotifierTest, ARequestForAnotherBaseRecordsAndFetchesNothing) {
  const std::u16string a = notifier.NewClient(window_a.handle(), true, u"A");
  // Recorded before the scope opens, to show that the scope hides this change without discarding
  // it.
  notifier.NotifyChangeCat(a, 5);
  {
    TAnotherBaseRequestScope scope(true);
    EXPECT_TRUE(InAnotherBaseRequest());
    notifier.NotifyChangeItem(a, TItemId{2, 1});
    // Dropped as well, although this kind needs no base: inside the scope nothing is queued.
    notifier.NotifyChangeCollection();
    // The language still switches: it is server-wide.
    notifier.NotifyChangeSets(coLang);
    // Null here does not mean an empty queue. The fetch leaves the earlier change in place, and it
    // is read after the block.
    EXPECT_EQ(notifier.GetChanges(a), nullptr);
  }
  EXPECT_FALSE(InAnotherBaseRequest());
  // The reload hook ran once inside the scope, yet the fetch below shows no settings change: the
  // switch took effect without being queued.
  EXPECT_EQ(language_reloads, 1);
  EXPECT_EQ(Text(notifier.GetChanges(a).get()),
            "[{\"changeType\":5,\"itemType\":0,\"baseId\":\"BASE1\",\"isSelf\":true,\"catId\":5}]");
}

TEST_F(NotifierTest, ClientsWithoutNotificationsGetNothingButAreReleased) {
  // The browser extension registers through the action: no notifications.
  notifier.NewClient(window_a.handle(), false, u"EXT");
  // The flag given at registration decides, not the caller: even a change made by EXT itself is
  // not queued for it.
  notifier.NotifyChangeCat(u"EXT", 5);
  notifier.SendIsChanges();
  notifier.SendServerClosed();
  EXPECT_EQ(notifier.GetChanges(u"EXT"), nullptr);
  EXPECT_TRUE(Drain(window_a).empty());

  // Its window goes away: the next check frees it and releases its tasks.
  window_a.Close();
  // B has a live window, so the check must pass over it and release EXT alone.
  notifier.NewClient(window_b.handle(), true, u"B");
  notifier.CheckClients();
  EXPECT_EQ(released, (std::vector<std::u16string>{u"EXT"}));
  EXPECT_FALSE(notifier.HasClient(u"EXT"));
  EXPECT_TRUE(notifier.HasClient(u"B"));
}

TEST_F(NotifierTest, RegisteringOnAWindowInUseReplacesItsClient) {
  notifier.NewClient(window_a.handle(), true, u"OLD");
  notifier.NotifyChangeCat(u"OLD", 5);
  // A window serves one client at a time. Registering again releases OLD, and its queued change
  // goes with it, so NEW starts with nothing to fetch.
  EXPECT_EQ(notifier.NewClient(window_a.handle(), true, u"NEW"), u"NEW");
  EXPECT_EQ(released, (std::vector<std::u16string>{u"OLD"}));
  ASSERT_EQ(notifier.clients().size(), 1u);
  EXPECT_EQ(notifier.clients()[0]->ClientId, u"NEW");
  EXPECT_EQ(notifier.GetChanges(u"NEW"), nullptr);
}

TEST_F(NotifierTest, RegistrationAndRemoval) {
  // Without a window: an identifier, but no client.
  const std::u16string id = notifier.NewClient(0, true, u"");
  EXPECT_EQ(id.size(), 36u);
  // Generated identifiers must differ between calls, even when no client is stored for them.
  EXPECT_NE(id, notifier.NewClient(0, true, u""));
  for (char16_t c : id)
    EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || c == u'-');
  EXPECT_TRUE(notifier.clients().empty());

  // A later request with a window registers the client as a notified one.
  notifier.AddClientIfMissing(0, id);
  notifier.AddClientIfMissing(window_a.handle(), u"");
  EXPECT_TRUE(notifier.clients().empty());
  notifier.AddClientIfMissing(window_a.handle(), id);
  notifier.AddClientIfMissing(window_b.handle(), id);  // known: nothing new
  ASSERT_EQ(notifier.clients().size(), 1u);
  EXPECT_TRUE(notifier.clients()[0]->IsIEClient);

  // An empty identifier reads nobody's changes.
  notifier.NotifyChangeCat(u"", 5);
  EXPECT_EQ(notifier.GetChanges(u""), nullptr);
  EXPECT_EQ(notifier.GetChanges(u"unknown"), nullptr);

  // Removing something unknown does nothing and calls no release hook. Window B has no client,
  // because the second registration of the known identifier was ignored.
  notifier.RemoveClient(u"unknown");
  notifier.RemoveClientByWnd(window_b.handle());
  EXPECT_TRUE(released.empty());
  notifier.RemoveClient(id);
  EXPECT_EQ(released, (std::vector<std::u16string>{id}));
  EXPECT_TRUE(notifier.clients().empty());
}

TEST_F(NotifierTest, ServerClosedGoesToNotifiedClientsThatStayListed) {
  notifier.NewClient(window_a.handle(), true, u"A");
  // Sent straight to the window, with no change queued and no SendIsChanges needed. The client
  // list is left as it was.
  notifier.SendServerClosed();
  EXPECT_EQ(Drain(window_a), (std::vector<uint32_t>{ServerClosedMessage()}));
  EXPECT_TRUE(notifier.HasClient(u"A"));
}

TEST_F(NotifierTest, FreeingTheNotifierReleasesEveryClient) {
  std::vector<std::u16string> freed;
  {
    // The inner block ends the notifier's life before the check, while the list its hook writes to
    // is still alive.
    TNotifier local;
    local.SetReleaseClient([&](const std::u16string& id) { freed.push_back(id); });
    local.NewClient(window_a.handle(), true, u"A");
    local.NewClient(window_b.handle(), false, u"B");
  }
  // Clients with and without notifications are both released. Checking only the count leaves the
  // release order open.
  EXPECT_EQ(freed.size(), 2u);
}

TEST_F(NotifierTest, WithoutAHookThePublishedBaseIsUsed) {
  // This notifier gets no base hook, so it falls back to the base status published for the whole
  // server.
  TNotifier local;
  local.NewClient(window_a.handle(), true, u"A");
  SetBaseStatus(bsNone, u"");
  local.NotifyChangeCat(u"A", 5);
  SetBaseStatus(bsOk, u"PUB");
  local.NotifyChangeCat(u"A", 6);
  // Changed before the fetch on purpose: the queued change still says PUB, so the base identifier
  // is taken when a change is recorded, not when it is read. Change 5 is absent because no base
  // was published at that moment.
  SetBaseStatus(bsNotStarted, u"");
  EXPECT_EQ(Text(local.GetChanges(u"A").get()),
            "[{\"changeType\":5,\"itemType\":0,\"baseId\":\"PUB\",\"isSelf\":true,\"catId\":6}]");
}

TEST_F(NotifierTest, AClientWindowInAnotherProcessIsSignalled) {
  // The two processes talk through two files: the program writes its window handle to the first
  // and the message it received to the second.
  const std::string ready = home.root() + "/ready";
  const std::string result = home.root() + "/result";
  const pid_t pid =
      platform::StartProgram(SORVANE_BINARY_DIR "/server/base/notifier_client", {ready, result});
  ASSERT_GT(pid, 0);
  std::string handle_text;
  // An empty read means the file is not filled yet. At 500 tries of 10 ms the wait ends after
  // about five seconds, so a program that never starts fails the test and does not hang it.
  for (int i = 0; i < 500 && handle_text.empty(); ++i) {
    handle_text = platform::testing::TempHome::ReadFile(ready);
    if (handle_text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(handle_text.empty());
  const auto window = static_cast<platform::WindowHandle>(std::stoul(handle_text));

  const std::u16string id = notifier.NewClient(window, true, u"");
  // The empty caller matches no client, so the change reaches the new client with isSelf false.
  notifier.NotifyAddItem(u"", TItemId{2, 7});
  notifier.SendIsChanges();

  std::string received;
  for (int i = 0; i < 500 && received.empty(); ++i) {
    received = platform::testing::TempHome::ReadFile(result);
    if (received.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The program reports the message number followed by two zeros. The signal carries no change
  // data, which is why the change itself is fetched separately below.
  EXPECT_EQ(received, std::to_string(ChangesPendingMessage()) + " 0 0");
  EXPECT_EQ(Text(notifier.GetChanges(id).get()),
            "[{\"changeType\":3,\"itemType\":1,\"baseId\":\"BASE1\",\"isSelf\":false,"
            "\"itemId\":[2,7]}]");

  // The window is gone with its process: the next check drops the client.
  for (int i = 0; i < 500 && platform::IsWindow(window); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  notifier.CheckClients();
  EXPECT_FALSE(notifier.HasClient(id));
}

}  // namespace
}  // namespace sorvane
