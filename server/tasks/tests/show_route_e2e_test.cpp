// The show route of the real zqserv: a stored item is shown as it was last
// changed, and a page of many frames is shown quickly while other clients
// are answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "common/item_data.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"
#include "support/stored_items.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::BookmarkItem;
using testing::ExchangeTcp;
using testing::ReplyBody;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

// The first test saves, edits and refreshes its page under this one address, and Save finds an
// item by comparing this address with the listed ones.
constexpr char kPageUrl[] = "http://example.com/shown.html";

// Every page of these tests has the same title.
TItemData Page(const std::string& url, std::string html) {
  return testing::PageItem(url, std::move(html), u"Page");
}

// The two parts of a raw reply the tests look at. The status stays 0 when the reply does not begin
// with "HTTP/1.1 ", for example when the connection failed and the reply is empty, so that case
// fails any check for 200 or 404.
struct TShown {
  int status = 0;
  std::string body;
};

// Each test gets its own home, server process, client, base and category. Members go in reverse
// order, so the server is stopped before the home object it works in is destroyed.
class ShowRouteE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use clientId,
    // baseId and catId without checking them again.
    ASSERT_TRUE(server.Start()) << "zqserv did not come up";
    // Sent without Request, which would add a clientId that is not known yet.
    auto client =
        ReplyJSON(ExchangeTcp(server.port(), RequestMessage("request", "addclient", "{}")));
    ASSERT_TRUE(client && client->GetStr(u"result") == "ok");
    clientId = client->GetObject(u"data")->GetStr(u"clientId");
    TJSONData base;
    base.AddStr(u"path", home.root() + "/Base");
    // The baseId member is still empty here, so Request leaves it out; once it is set below, each
    // later Request names the base.
    auto made = Request("newbase", base);
    ASSERT_TRUE(made && made->GetObject(u"data"));
    baseId = made->GetObject(u"data")->GetStr(u"baseId");
    ASSERT_FALSE(baseId.empty());
    TJSONData cat;
    cat.AddStr(u"name", "Shown");
    auto added = Request("addcat", cat);
    ASSERT_TRUE(added && added->GetStr(u"result") == "ok");
    // The default 0 makes a reply without a category id fail the next check.
    catId = added->GetObject(u"data")->GetInteger(u"catId", 0);
    ASSERT_GT(catId, 0);
  }

  // Writes the ids into the caller's object, so params is changed by the call and each request
  // here is given an object of its own. The result is null when the reply holds no readable JSON.
  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    params.AddStr(u"clientId", clientId);
    if (!baseId.empty()) params.AddStr(u"baseId", baseId);
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }

  // A missing reply becomes a text that differs from "ok", so a failed comparison shows what
  // happened instead of dereferencing null.
  std::string Result(std::string_view name, TJSONData& params) {
    auto reply = Request(name, params);
    return reply ? reply->GetStr(u"result") : std::string("(no reply)");
  }

  // The id of the item saved by savepage or savebookmark, found among the
  // category's items by its address; empty on failure.
  TItemId Save(std::string_view request, int32_t cat, const TItemData& item) {
    TJSONData params;
    params.AddInteger(u"catId", cat);
    params.AddObject(u"itemData", item.ToJSON());
    // The save's reply is used only for its result; the id comes from a second request that lists
    // the category.
    if (Result(request, params) != "ok") return {};
    TJSONData list;
    list.AddInteger(u"catId", cat);
    auto reply = Request("getitems", list);
    const TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    const TJSONData* items = data ? data->GetObject(u"items") : nullptr;
    // With no reply, no data or no items the loop does not run and the empty id is returned.
    for (int32_t i = 0; items != nullptr && i < items->count(); ++i) {
      const TJSONData* listed = items->GetObject(i);
      const TJSONData* pair = listed->GetObject(u"itemId");
      // The listed id is a pair, category first and item number second. The first match wins, so
      // items saved in one category need different addresses to be told apart.
      if (pair != nullptr && listed->GetWideStr(u"url") == item.MetaData.url)
        return TItemId{pair->GetInteger(0), pair->GetInteger(1)};
    }
    return {};
  }

  // Asks for one file of the item over a connection of its own. An empty path asks for the page
  // itself; with the id {2, 5} and "pic.png" the address ends in "/2/5/pic.png".
  TShown Show(const TItemId& id, const std::string& path = "") {
    const std::string reply = ExchangeTcp(
        server.port(), "GET /show/item/" + baseId + "/" + std::to_string(id.CatId) + "/" +
                           std::to_string(id.id) + "/" + path + " HTTP/1.1\r\n\r\n");
    TShown shown;
    // The prefix is 9 characters long and atoi stops at the first character that is no digit, so
    // "HTTP/1.1 404 Not Found" gives 404.
    if (reply.compare(0, 9, "HTTP/1.1 ") == 0) shown.status = std::atoi(reply.c_str() + 9);
    shown.body = ReplyBody(reply);
    return shown;
  }

  platform::testing::TempHome home;
  ServerProcess server;
  std::string clientId;
  std::string baseId;
  int32_t catId = 0;
};

// Each change is followed at once by a show of the item, which was shown
// (and so cached) before the change.
TEST_F(ShowRouteE2E, AnItemIsShownAsItWasLastChanged) {
  const TItemId page = Save("savepage", catId, Page(kPageUrl, "<p>first</p>"));
  ASSERT_FALSE(page.IsEmpty());
  const TItemId mark =
      Save("savebookmark", catId, BookmarkItem("http://example.com/m", u"First mark"));
  ASSERT_FALSE(mark.IsEmpty());
  // Stays 0 when no reply came, which the check below catches before the move needs the category.
  const int32_t otherCat = [&] {
    TJSONData cat;
    cat.AddStr(u"name", "Other");
    auto added = Request("addcat", cat);
    return added ? added->GetObject(u"data")->GetInteger(u"catId", 0) : 0;
  }();
  ASSERT_GT(otherCat, 0);

  auto withItem = [](const TItemId& id, const TItemData& item) {
    auto params = std::make_unique<TJSONData>();
    JSONAddItemId(*params, u"itemId", id);
    params->AddObject(u"itemData", item.ToJSON());
    return params;
  };
  struct Case {
    const char* request;
    TItemId shown;
    // Called once, just before the case's request, because Request writes the client and base ids
    // into the object it gets.
    std::function<std::unique_ptr<TJSONData>()> params;
    const char* expected;  // a text the page then holds
  };
  // The order matters, since the cases change the same two items one after another. Each expected
  // text is absent from the item until its own request, so a page left over in the cache would not
  // contain it.
  const Case cases[] = {
      {"saveedit", page, [&] { return withItem(page, Page(kPageUrl, "<p>edited</p>")); },
       "<p>edited</p>"},
      {"refreshpage", page, [&] { return withItem(page, Page(kPageUrl, "<p>refreshed</p>")); },
       "<p>refreshed</p>"},
      {"saveappend", page,
       [&] { return withItem(page, Page(kPageUrl, "<p>refreshed</p><p>appended</p>")); },
       "<p>appended</p>"},
      {"refreshbookmark", mark,
       [&] { return withItem(mark, BookmarkItem("http://example.com/m", u"Refreshed mark")); },
       "Refreshed mark"},
      {"changeitem", mark,
       [&] {
         auto params = std::make_unique<TJSONData>();
         JSONAddItemId(*params, u"itemId", mark);
         auto item = std::make_unique<TJSONData>();
         item->AddWideStr(u"title", u"Renamed mark");
         item->AddWideStr(u"url", u"http://example.com/m2");
         params->AddObject(u"item", std::move(item));
         return params;
       },
       "Renamed mark"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Show(c.shown).status, 200) << c.request;
    std::unique_ptr<TJSONData> params = c.params();
    ASSERT_EQ(Result(c.request, *params), "ok") << c.request;
    const TShown shown = Show(c.shown);
    EXPECT_EQ(shown.status, 200) << c.request;
    EXPECT_NE(shown.body.find(c.expected), std::string::npos) << c.request << ": " << shown.body;
  }

  // A moved item is no longer shown under its old address.
  TJSONData move;
  JSONAddItemId(move, u"itemId", page);
  move.AddInteger(u"newCatId", otherCat);
  ASSERT_EQ(Result("moveitem", move), "ok");
  EXPECT_EQ(Show(page).status, 404);
}

// The base's files go to another folder and the base opens there again: a
// page shown (and cached) before is read from its new place.
TEST_F(ShowRouteE2E, AMovedBaseShowsItsPagesFromTheirNewPlace) {
  TItemData before = Page(kPageUrl, "<p>travels</p>");
  TItemContentFile& picture = before.content.files.emplace_back();
  picture.url = u"http://example.com/pic.png";
  picture.mime = u"image/png";
  // The hex escape ends at the P, which is no hex digit, so the data is the byte 0x89 followed by
  // "PNG-picture".
  picture.data = "\x89PNG-picture";
  const TItemId page = Save("savepage", catId, before);
  ASSERT_FALSE(page.IsEmpty());
  // Shown once, so that the cache holds it when the base moves.
  ASSERT_EQ(Show(page).status, 200);

  TJSONData move;
  move.AddStr(u"path", home.root() + "/Moved");
  auto started = Request("movebase", move);
  ASSERT_TRUE(started && started->GetObject(u"data"));
  // The move runs as a task: this reply only names it, and its end has to be asked for with
  // nextmovebase.
  const int32_t taskId = started->GetObject(u"data")->GetInteger(u"taskId", 0);
  ASSERT_GT(taskId, 0);
  bool ended = false;
  for (const auto deadline = Clock::now() + 60s; !ended && Clock::now() < deadline;) {
    TJSONData poll;
    poll.AddInteger(u"taskId", taskId);
    auto reply = Request("nextmovebase", poll);
    const TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    ASSERT_TRUE(data);
    // A task that is no longer found ends the wait too. The result is checked only when the task
    // itself reports its end, and the default -1 makes a reply without a result fail.
    ended = !data->GetBoolean(u"foundTask") || data->GetBoolean(u"ended");
    if (data->GetBoolean(u"ended")) {
      EXPECT_EQ(data->GetInteger(u"result", -1), 0);
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(ended);

  // The id and the base id are the ones from before the move; only the folder behind them has
  // changed.
  const TShown main = Show(page);
  EXPECT_EQ(main.status, 200);
  EXPECT_EQ(main.body, "<p>travels</p>");
  const TShown shownPicture = Show(page, "pic.png");
  EXPECT_EQ(shownPicture.status, 200);
  EXPECT_EQ(shownPicture.body, "\x89PNG-picture");
}

// The page is shown in time linear in its links, and the show does not make
// the task thread's other clients wait.
TEST_F(ShowRouteE2E, APageOfTenThousandFramesIsShownWhileOthersAreAnswered) {
  constexpr int kFrames = 10000;
  const TItemId page =
      Save("savepage", catId, testing::FramesPage("http://frames.example/book/", kFrames, u"Page"));
  ASSERT_FALSE(page.IsEmpty());

  // These three are shared by the prober and the test's thread, hence atomic.
  std::atomic<bool> stop{false};
  std::atomic<int64_t> slowestMs{0};
  std::atomic<int> failed{0};
  // Sends the same small request again and again while the large page is being shown. It only
  // reads clientId and baseId, which nobody writes meanwhile.
  std::thread prober([&] {
    TJSONData params;
    params.AddStr(u"clientId", clientId);
    params.AddStr(u"baseId", baseId);
    const std::string message = RequestMessage("request", "getcats", params.stringify());
    while (!stop) {
      const auto start = Clock::now();
      auto reply = ReplyJSON(ExchangeTcp(server.port(), message));
      const int64_t ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (!reply || reply->GetStr(u"result") != "ok") ++failed;
      // Keeps the maximum. A failed exchange loads the current value into seen, and the loop ends
      // once ms is no longer larger: with 40 stored, 65 replaces it and 30 leaves it.
      int64_t seen = slowestMs.load();
      while (ms > seen && !slowestMs.compare_exchange_weak(seen, ms)) {
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto start = Clock::now();
  const TShown main = Show(page);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The thread is joined before the first ASSERT below, because an early return with a joinable
  // std::thread would terminate the whole test program.
  stop = true;
  prober.join();

  ASSERT_EQ(main.status, 200);
  // The first and the last frame are both looked for, as numbering starts at 0 and ends at kFrames
  // - 1.
  EXPECT_NE(main.body.find("<frame src=\"0.html\">"), std::string::npos);
  EXPECT_NE(main.body.find("<frame src=\"9999.html\">"), std::string::npos);
  // Generous bounds: the figures on a quiet machine are in the show-frames benchmark.
  EXPECT_LT(seconds, 10.0);
  EXPECT_LT(slowestMs.load(), 1000);
  EXPECT_EQ(failed.load(), 0);

  // A frame is a file of the same item, asked for by the name the main page gives it. Its style
  // sheet is linked by bare name, while the missing picture keeps its full web address.
  const TShown frame = Show(page, "5000.html");
  ASSERT_EQ(frame.status, 200);
  EXPECT_NE(frame.body.find("<p>frame 5000</p>"), std::string::npos) << frame.body;
  EXPECT_NE(frame.body.find("href=\"style.css\""), std::string::npos) << frame.body;
  EXPECT_NE(frame.body.find("src=\"http://frames.example/book/pics/missing5000.png\""),
            std::string::npos)
      << frame.body;
}

}  // namespace
}  // namespace sorvane
