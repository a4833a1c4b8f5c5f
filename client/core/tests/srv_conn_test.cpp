// The request proxy's parameters and its reading of replies, over a
// transport that stays in the process.
#include "client/core/srv_conn.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "client/core/host_info.h"
#include "support/fake_server.h"

namespace sorvane::client {
namespace {

using testing::Reply;
using testing::TFakeServer;
using testing::TSeenMessage;

// A proxy over a fake server whose replies are set per request name.
class SrvConnFake : public ::testing::Test {
 protected:
  // Looks each reply up when a request arrives, so a test can change replies between two calls. A
  // name without an entry gets a plain "ok" with empty data, enough for calls whose reply the test
  // does not read.
  SrvConnFake() {
    server.SetAnswer([this](const TSeenMessage& seen) {
      const auto it = replies.find(seen.name);
      return it == replies.end() ? Reply("ok") : it->second;
    });
  }
  // Members go in reverse order of declaration, so replies would be gone before the server's own
  // destructor waits. A request thread still running then would read a dead map through the answer
  // function, so the wait has to happen here, after the proxy has gone.
  ~SrvConnFake() override {
    conn.reset();
    testing::WaitForRequestThreads();
  }

  // Gives the body of the latest message with that name, or null if none comes within about a
  // second (200 rounds of 5 ms). The first wait is met by a message of any name, so the loop then
  // looks for the right one. Callers assert the result before using it.
  std::unique_ptr<TJSONData> Sent(const std::string& name) {
    // Fire-and-forget requests arrive a moment later.
    server.WaitForCount(1);
    auto body = server.LastBody(name);
    for (int i = 0; !body && i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      body = server.LastBody(name);
    }
    return body;
  }

  TFakeServer server;
  std::map<std::string, std::string> replies;
  // Must come after server, whose address it takes. The 9 and BASE-A given here are what the item
  // save test expects back as "clientWnd" and "baseId".
  std::unique_ptr<TSrvConn> conn = std::make_unique<TSrvConn>(9, u"BASE-A", &server);
};

TEST_F(SrvConnFake, GetCatsAdoptsTheServersBaseAndReadsTheLastNode) {
  replies["getcats"] =
      Reply("ok",
            "{\"baseId\":\"BASE-B\",\"basePath\":\"/b\",\"pluginsAppData\":\"/p\","
            "\"cats\":[{\"id\":1}],\"lastNodeData\":{\"type\":\"cat\",\"catId\":7}}");
  TCatsReply reply = conn->GetCats();
  EXPECT_EQ(reply.result, "ok");
  EXPECT_EQ(reply.BaseId, u"BASE-B");
  EXPECT_EQ(reply.SaveRoot, u"/b");
  EXPECT_EQ(reply.PluginsPath, u"/p");
  ASSERT_TRUE(reply.cats);
  EXPECT_EQ(reply.cats->count(), 1);
  EXPECT_EQ(reply.NodeType, TNodeType::ntCat);
  EXPECT_EQ(reply.CatId, 7);
  // getcats itself goes without a base id; what follows carries the new one.
  EXPECT_FALSE(server.LastBody("getcats")->IsName(u"baseId"));
  EXPECT_EQ(conn->BaseId(), u"BASE-B");
  // GetCat waits for its reply, so its message is already recorded when the next line reads it; no
  // call to Sent is needed.
  conn->GetCat(3);
  EXPECT_EQ(server.LastBody("getcat")->GetStr(u"baseId"), "BASE-B");

  // An item id travels as an array of two numbers and keeps their order: [4,5] is read as
  // TItemId{4, 5}.
  replies["getcats"] =
      Reply("ok", "{\"baseId\":\"BASE-B\",\"lastNodeData\":{\"type\":\"item\",\"itemId\":[4,5]}}");
  reply = conn->GetCats();
  EXPECT_EQ(reply.NodeType, TNodeType::ntItem);
  EXPECT_EQ(reply.ItemId, (TItemId{4, 5}));
}

// The reply has a result but no "baseId". The result text is handed on as it came, the other
// fields stay empty, and the missing id must not overwrite the proxy's own, or later requests
// would go out without a base.
TEST_F(SrvConnFake, GetCatsWithoutABaseKeepsTheProxysBase) {
  replies["getcats"] = Reply("noneBase");
  TCatsReply reply = conn->GetCats();
  EXPECT_EQ(reply.result, "noneBase");
  EXPECT_TRUE(reply.BaseId.empty());
  EXPECT_FALSE(reply.cats);
  EXPECT_EQ(conn->BaseId(), u"BASE-A");
}

// The proxy was built before the flags are set, so it has to look at them when a request is made.
// In the editor getcats carries the proxy's own base id, which it leaves out otherwise.
TEST_F(SrvConnFake, TheEditorStaysOnItsBaseAndSaysSo) {
  MutableHost().flags = DetectHostFlags("zqed");
  replies["getcats"] = Reply("ok", "{\"baseId\":\"BASE-B\"}");
  conn->GetCats();
  conn->SaveCatSort(4);
  auto cats = server.LastBody("getcats");
  EXPECT_EQ(cats->GetStr(u"baseId"), "BASE-A");
  EXPECT_TRUE(cats->GetBoolean(u"fromEditor"));
  auto sort = Sent("savecatsort");
  ASSERT_TRUE(sort);
  EXPECT_TRUE(sort->GetBoolean(u"fromEditor"));
  // The host's flags are shared by the whole process; without this reset the following tests would
  // run as the editor too.
  MutableHost().flags = THostFlags{};
  // Outside the editor nothing says so.
  conn->GetCat(1);
  EXPECT_FALSE(server.LastBody("getcat")->IsName(u"fromEditor"));
}

// Each failing reply still carries data that would pass for success, such as a catId of 44 or a
// result of 0. A proxy that read the data before checking the result would be caught here.
TEST_F(SrvConnFake, OnlyOkIsSuccess) {
  for (const char* result : {"error", "forbidden", "notFound", "busyBase", "otherBase", ""}) {
    SCOPED_TRACE(result);
    replies["addcat"] = Reply(result, "{\"catId\":44}");
    replies["getitemdata"] = Reply(result, "{\"itemData\":{}}");
    replies["writefile"] = Reply(result, "{\"result\":0}");
    replies["saveelements"] = Reply(result, "{\"exportResult\":0}");
    int32_t cat = -1;
    EXPECT_FALSE(conn->AddCat(0, u"x", cat));
    // The output keeps its -1: a failed AddCat must not store the 44 from the reply.
    EXPECT_EQ(cat, -1);
    EXPECT_FALSE(conn->GetItemData({1, 2}));
    // WriteFile reports a refused request as 3, not as the 0 inside the data, which stands for
    // success.
    EXPECT_EQ(conn->WriteFile(u"/f", "bytes"), 3);
    int32_t exported = 0;
    EXPECT_EQ(conn->SaveElements(nullptr, u"/d", exported), exrFail);
    EXPECT_EQ(conn->StartDelete(nullptr, nullptr), 0);
  }
}

// An "ok" alone does not promise an item, so callers have to check for null even when the request
// succeeded.
TEST_F(SrvConnFake, ItemDataMissingFromAnOkReplyGivesNone) {
  replies["getitemdata"] = Reply("ok", "{}");
  EXPECT_FALSE(conn->GetItemData({1, 2}));
}

TEST_F(SrvConnFake, PollsOfTheEndFlagKind) {
  struct Case {
    const char* reply;
    bool ended;
  } cases[] = {
      {"{\"foundTask\":true,\"ended\":false,\"progress\":40}", false},
      {"{\"foundTask\":true,\"ended\":true,\"progress\":100}", true},
      // A task the server no longer knows counts as ended.
      {"{\"foundTask\":false,\"ended\":false}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    replies["nextdelete"] = Reply("ok", c.reply);
    // Starts as the opposite of what is expected, so the check passes only if NextDelete really
    // writes the flag.
    bool ended = !c.ended;
    int32_t progress = -1;
    conn->NextDelete(5, true, ended, progress);
    EXPECT_EQ(ended, c.ended);
  }
  auto body = server.LastBody("nextdelete");
  EXPECT_EQ(body->GetInteger(u"taskId"), 5);
  EXPECT_TRUE(body->GetBoolean(u"cancel"));
  // A failed poll also counts as ended; otherwise a caller looping until the end would go on
  // asking.
  replies["nextdelete"] = Reply("error");
  bool ended = false;
  int32_t progress = 0;
  conn->NextDelete(5, false, ended, progress);
  EXPECT_TRUE(ended);
}

// Here an unknown task is told by the return value, unlike NextDelete, which sets ended. The reply
// carries ended true and progress 9 on purpose: the outputs must keep 17, 18 and their flags,
// which shows that nothing is copied before foundTask is checked.
TEST_F(SrvConnFake, PollsOfTheFoundFlagKindLeaveOutputsWhenNotFound) {
  replies["nextbackup"] = Reply("ok", "{\"foundTask\":false,\"ended\":true,\"progress\":9}");
  bool ended = false;
  int32_t res = 17;
  int32_t progress = 18;
  bool ask = true;
  EXPECT_FALSE(conn->NextBackup(3, false, ended, res, progress, ask));
  EXPECT_FALSE(ended);
  EXPECT_EQ(res, 17);
  EXPECT_EQ(progress, 18);
  EXPECT_TRUE(ask);
  replies["nextbackup"] = Reply(
      "ok",
      "{\"foundTask\":true,\"ended\":true,\"progress\":100,\"result\":2,\"askForSize\":false}");
  EXPECT_TRUE(conn->NextBackup(3, false, ended, res, progress, ask));
  EXPECT_TRUE(ended);
  EXPECT_EQ(res, 2);
  EXPECT_EQ(progress, 100);
  EXPECT_FALSE(ask);
}

// The size comes as text and needs the full width: 12884901888 is three times 2^32, so cutting it
// to 32 bits would give 0. Text that is no number, "many", reads as 0 and replaces the -1, and the
// missing "ended" reads as false.
TEST_F(SrvConnFake, CatSizeReadsSixtyFourBitTexts) {
  replies["nextcatsize"] = Reply(
      "ok",
      "{\"foundTask\":true,\"size\":\"12884901888\",\"sizeOnDisk\":\"many\",\"itemsCount\":3}");
  bool ended = true;
  int64_t on_disk = -1;
  int64_t size = -1;
  int32_t count = 0;
  int32_t progress = 0;
  conn->NextCatSize(1, false, ended, on_disk, size, count, progress);
  EXPECT_FALSE(ended);
  EXPECT_EQ(size, 12884901888);
  EXPECT_EQ(on_disk, 0);
  EXPECT_EQ(count, 3);
}

// A null list is left out of the request altogether instead of being sent as an empty array, while
// catId goes along. The task id of the reply, 12, is the return value.
TEST_F(SrvConnFake, ExportSendsListsOnlyWhenGiven) {
  replies["startexport"] = Reply("ok", "{\"taskId\":12}");
  EXPECT_EQ(
      conn->DoExport(etCat, true, 5, {}, nullptr, nullptr, nullptr, u"out.mht", u"/tmp", atMHT),
      12);
  auto body = server.LastBody("startexport");
  EXPECT_FALSE(body->IsName(u"catIds"));
  EXPECT_FALSE(body->IsName(u"itemIds"));
  EXPECT_EQ(body->GetInteger(u"catId"), 5);
  EXPECT_EQ(body->GetInteger(u"exportType"), etCat);
  TCatIdsList cats{1, 2};
  conn->DoExport(etList, false, 0, {}, &cats, nullptr, nullptr, u"a", u"b", atHTML);
  EXPECT_EQ(server.LastBody("startexport")->GetObject(u"catIds")->count(), 2);
}

// The other base is named in a member of its own and "baseId" is left out, so the request cannot
// be taken for one about the proxy's base.
TEST_F(SrvConnFake, AnotherBaseRequestsNameTheOtherBase) {
  replies["getcats"] = Reply("ok", "{\"basePath\":\"/other\",\"cats\":[]}");
  std::u16string root;
  std::unique_ptr<TJSONData> cats;
  EXPECT_EQ(conn->AnotherBaseGetCats(u"BASE-Z", root, cats), "ok");
  EXPECT_EQ(root, u"/other");
  auto body = server.LastBody("getcats");
  EXPECT_TRUE(body->GetBoolean(u"anotherBaseRequest"));
  EXPECT_EQ(body->GetStr(u"anotherBaseId"), "BASE-Z");
  EXPECT_FALSE(body->IsName(u"baseId"));
  // The proxy's own base is unchanged by another base's tree.
  EXPECT_EQ(conn->BaseId(), u"BASE-A");
}

TEST_F(SrvConnFake, FileRootsJoinPathAndName) {
  replies["getfileroots"] =
      Reply("ok", "{\"path\":\"/data\",\"fileName\":\"x.zqb\",\"roots\":[\"/\"]}");
  std::u16string name = u"x.zqb";
  std::unique_ptr<TJSONData> roots;
  // The name is both input and output: it goes in as "x.zqb" and comes back as the reply's path
  // and file name joined by a slash.
  EXPECT_TRUE(conn->GetFileRoots(name, roots));
  EXPECT_EQ(name, u"/data/x.zqb");
  ASSERT_TRUE(roots);
}

TEST_F(SrvConnFake, MarkIconsWithoutAPictureSendOnlyTheSwitch) {
  conn->SetMarkIcons(true, "", nullptr);
  auto body = Sent("setmarkicons");
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->GetBoolean(u"deleteCustomSet1"));
  EXPECT_FALSE(body->IsName(u"marksSet1"));
  EXPECT_FALSE(body->IsName(u"labels"));
  // Index 1, because the proxy first has to get its client id through addclient, which is recorded
  // as message 0. The prefix shows that the request went out without waiting for a reply.
  EXPECT_EQ(server.Names()[1], "async:setmarkicons");
}

TEST_F(SrvConnFake, BytesTravelAsBase64AndComeBackDecoded) {
  replies["readfile"] = Reply("ok", "{\"data\":\"data:application/octet-stream;base64,AAEC/w==\"}");
  // The length is given because the bytes begin with a zero, where a plain literal would end.
  // "AAEC" decodes to 00 01 02 and "/w==" to ff; the data address prefix is dropped first.
  EXPECT_EQ(conn->ReadFile(u"/f"), std::string("\x00\x01\x02\xff", 4));
  replies["writefile"] = Reply("ok", "{\"result\":0}");
  EXPECT_EQ(conn->WriteFile(u"/f", std::string("\x00\xff", 2)), 0);
  EXPECT_EQ(server.LastBody("writefile")->GetStrFromBase64(u"data"), std::string("\x00\xff", 2));
  // An item's thumbnail comes as plain Base64 (or a data address).
  const TItemId item = TItemId::Create(11, 4);
  replies["getitemthumbnail"] = Reply("ok", "{\"modified\":true,\"data\":\"/9j/4A==\"}");
  EXPECT_EQ(conn->GetItemThumbnail(item), std::string("\xff\xd8\xff\xe0", 4));
  replies["getitemthumbnail"] =
      Reply("ok", "{\"modified\":true,\"data\":\"data:image/jpeg;base64,/9j/4A==\"}");
  EXPECT_EQ(conn->GetItemThumbnail(item), std::string("\xff\xd8\xff\xe0", 4));
  // A failed request gives an empty string, so the caller sees it as no thumbnail.
  replies["getitemthumbnail"] = Reply("error");
  EXPECT_EQ(conn->GetItemThumbnail(item), "");
}

TEST_F(SrvConnFake, SavesAreFireAndForgetWithTheItemRecord) {
  TItemData item;
  item.MetaData.title = u"Page";
  conn->SavePage(11, item, true);
  auto body = Sent("savepage");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->GetInteger(u"catId"), 11);
  EXPECT_TRUE(body->GetBoolean(u"fromPlugin"));
  EXPECT_EQ(body->GetStr(u"baseId"), "BASE-A");
  ASSERT_TRUE(body->GetObject(u"itemData"));
  // Reads the sent record back into an item, which shows that the receiving side can rebuild it.
  auto again = TItemData::Create(body->GetObject(u"itemData"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->MetaData.title, u"Page");
}

// Every save of a whole item sends the text its JSON tree gives: the
// request's members in their order, the base, then the connection's own.
TEST_F(SrvConnFake, ItemSavesSendTheTreesTextMemberForMember) {
  // Filled with what is hard to write as JSON: quotes and a non-ASCII letter in the title, a
  // control byte in the page, and binary bytes in a file and the thumbnail.
  TItemData item;
  item.MetaData.title = u"Page \"q\" \u00e9";
  item.content.MainFile.data = "<html>\x01</html>";
  item.content.MainFile.url = u"http://a.test/";
  item.content.files.resize(2);
  item.content.files[0].data = std::string("\x89PNG\r\n\x1a\n", 8);
  item.content.files[1].data = "ab";
  item.thumbnail = "\xff\xd8\xff";
  const TItemId id = TItemId::Create(11, 4);
  const std::string item_json = item.ToJSON()->stringify();
  std::string item_id;
  {
    TJSONData holder;
    JSONAddItemId(holder, u"itemId", id);
    item_id = holder.stringify();
    // Cuts the outer braces off, leaving the bare itemId member to be spliced into the expected
    // bodies below.
    item_id = item_id.substr(1, item_id.size() - 2);
  }
  // The separator is a comma with a line break, as the comparison is byte for byte. This part
  // comes last and closes the body's brace.
  const std::string client = ",\r\n\"clientId\":\"CLIENT-1\",\r\n\"clientWnd\":9}";
  const std::string base = ",\r\n\"baseId\":\"BASE-A\"";
  struct TCase {
    const char* name;
    std::function<void()> send;
    std::string body;
  };
  const std::vector<TCase> cases = {
      {"savepage", [&] { conn->SavePage(11, item, true); },
       "{\"catId\":11,\r\n\"itemData\":" + item_json + ",\r\n\"fromPlugin\":true" + base + client},
      {"saveautopage", [&] { conn->SaveAutoPage(item, u"12,34"); },
       "{\"itemData\":" + item_json + ",\r\n\"crcs\":\"12,34\"" + base + client},
      {"saveappend", [&] { conn->SaveAppend(id, item); },
       "{" + item_id + ",\r\n\"itemData\":" + item_json + base + client},
      {"saveedit", [&] { conn->SaveEdit(id, item); },
       "{" + item_id + ",\r\n\"itemData\":" + item_json + base + client},
      {"refreshpage", [&] { conn->RefreshPage(id, item, false); },
       "{" + item_id + ",\r\n\"itemData\":" + item_json + ",\r\n\"fromPlugin\":false" + base +
           client},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    // The save returns before its message arrives, so this wait is needed before LastText can find
    // the text.
    ASSERT_TRUE(Sent(c.name));
    const std::string text = server.LastText(c.name);
    // The first blank line ends the headers; the four characters of the separator are skipped to
    // reach the body.
    const size_t body = text.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(text.substr(body + 4), c.body);
    EXPECT_NE(text.find("POST /asyncrequest/1.2/" + std::string(c.name) + " HTTP/1.1\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace sorvane::client
