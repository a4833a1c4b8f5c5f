// A save request made from the recorded snapshot of the two-frame test
// page becomes the item JSON the server takes: it is sent with savepage
// through the library's request proxy to the real zqserv, in a temporary
// HOME, and read back from the base.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "client/capture/browser_document.h"
#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/capture/page_saver.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/srv_conn.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::capture {
namespace {

using testing::TRecordedAccess;

// What the page saver will do with the walk; here the document's own
// text, its META data and nothing else.
void FillContent(TVoduvirItem& item) {
  // The document is dereferenced unchecked, so the item must already hold its snapshot: the
  // callers run PreSave or ReplaceItem first.
  const TDocument& document = *item.HTMLDoc();
  std::string text;
  // What stood before the root element is not part of html, so it goes first, one node to a line
  // ending in CRLF.
  for (const std::string& node : document.before_root) text += node + "\r\n";
  text += document.html;
  TItemContentFile& main = item.ItemData().content.MainFile;
  main.data = text;
  main.url = item.DocumentURL();
  main.mime = u"text/html";
  main.chset = Utf8ToWide(document.charset);
  item.ItemData().MetaData.url = item.DocumentURL();
}

// Adds to FillContent the two values taken from META elements. It sets no title, so the title the
// test expects has to come from the item itself.
void FillFromPage(TVoduvirItem& item) {
  FillContent(item);
  const TDocument& document = *item.HTMLDoc();
  item.set_comment(GetMetaDescription(document));
  // The name is compared without regard to case, and the loop does not stop at a match: with
  // several keywords elements the last one wins.
  for (const TElement* meta : document.ElementsByTag("META"))
    if (AsciiLower(meta->Attribute("name")) == "keywords")
      item.set_KeyWords(Utf8ToWide(meta->Attribute("content")));
}

// The real zqserv serving a new base with a folder for the saves.
class SaveItemE2E : public ::testing::Test {
 protected:
  // The server has to run before the first call through the connection. A failed ASSERT here also
  // keeps the test body from running, so the tests can rely on server_conn and cat.
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    server_conn = std::make_unique<client::TSrvConn>(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(server_conn->NewBase(Utf8ToWide(home.root() + "/Base"), res, folder));
    ASSERT_TRUE(server_conn->AddCat(client::kDataCatId, u"Saved pages", cat));
  }

  // Members are destroyed in reverse order: the connection goes first, then the server, and last
  // the home, whose folder holds the base.
  platform::testing::TempHome home;
  client::testing::TZqservProcess server;
  std::unique_ptr<client::TSrvConn> server_conn;
  int32_t cat = 0;
};

TEST_F(SaveItemE2E, ARecordedPageIsSavedIntoTheBase) {
  client::TSrvConn& srv = *server_conn;

  client::TConn conn;
  // The connection object stays owned by the fixture; conn only points to it. Likewise page points
  // to access, which is therefore declared before it.
  conn.ZQSrv = &srv;
  TRecordedAccess access;
  TLivePage page(1, &access);
  TVoduvirItem item(&conn);
  item.SetParameters(stAll, &page, u"", u"", u"", TItemId(), cat, "");
  // Has to come before FillFromPage, which reads the item's document.
  item.PreSave();
  FillFromPage(item);
  const std::u16string address = item.DocumentURL();

  // The designed record: kind, content with its main file, metadata and
  // citation, as the server reads it.
  const std::unique_ptr<TJSONData> json = item.ItemData().ToJSON();
  EXPECT_EQ(json->GetInteger(u"itemType", -1), itPage);
  ASSERT_NE(json->GetObject(u"content"), nullptr);
  ASSERT_NE(json->GetObject(u"content")->GetObject(u"main"), nullptr);
  EXPECT_EQ(json->GetObject(u"content")->GetObject(u"main")->GetWideStr(u"url"), address);
  ASSERT_NE(json->GetObject(u"metaData"), nullptr);
  EXPECT_EQ(json->GetObject(u"metaData")->GetWideStr(u"title"), u"Selected words here");
  EXPECT_EQ(json->GetObject(u"metaData")->GetInteger(u"iconMark"), mkStandard);
  ASSERT_NE(json->GetObject(u"citationData"), nullptr);
  EXPECT_TRUE(TItemData::Create(json.get()));

  // The stored item may not be listed yet when this returns, so the folder is read every 50 ms for
  // up to 15 seconds, about 300 times at most. A null list counts as not there yet.
  item.SaveToBase();
  std::unique_ptr<TJSONData> items;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    items = srv.GetItems(cat);
    if (items && items->count() > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(items && items->count() == 1) << "the server stored no item";
  const TJSONData* stored = items->GetObject(0);
  EXPECT_EQ(stored->GetWideStr(u"title"), u"Selected words here");
  EXPECT_EQ(stored->GetWideStr(u"url"), address);
  TItemId id;
  JSONGetItemId(*stored, u"itemId", id);
  ASSERT_FALSE(id.IsEmpty());
  const std::unique_ptr<TItemContent> content = srv.GetItemContent(id);
  ASSERT_TRUE(content);
  // The whole text is compared, including the lines FillContent put before the root.
  EXPECT_EQ(content->MainFile.data, item.ItemData().content.MainFile.data);
  std::unique_ptr<TItemMetaData> meta;
  std::unique_ptr<TItemCitation> citation;
  ASSERT_TRUE(srv.GetItemMetaData(id, meta, citation));
  EXPECT_EQ(meta->comment, u"A page with\r\ntwo frames.");
  EXPECT_EQ(meta->KeyWords, u"frames, test");

  // Saved again over the stored item: the title the user typed stays, the
  // stored comment, keywords and icon mark are taken, and the item is
  // replaced in place.
  client::TCatList list(nullptr, nullptr, nullptr);
  bool added = false;
  // The client's own folder object is built from the record a server would send; for cat 7 that is
  // {"cType": 1, "parentId": 0, "catId": 7}.
  const auto cat_json =
      ParseJSON(R"({"cType": 1, "parentId": 0, "catId": )" + std::to_string(cat) + "}");
  client::TCat* mirror = list.AddCatIfNotExist(*cat_json, added);
  ASSERT_NE(mirror, nullptr);
  client::TPage stored_item(mirror, mirror, id);
  // Title and mark are set only on this client object and differ from what was saved, so the
  // checks below can tell where ReplaceItem took its values from.
  stored_item.title = u"Stored title";
  stored_item.IconMark = mkMark3;
  TVoduvirItem again(&conn);
  again.SetParameters(stAll, &page, u"", u"", u"", TItemId(), cat, "");
  // Set before ReplaceItem, which meets the stored title and must leave this one alone.
  again.set_title(u"Typed by the user");
  again.IsUserTitle = true;
  again.ReplaceItem(stored_item);
  EXPECT_TRUE(again.IsUserUpdate());
  // SetParameters was given an empty id, so the target comes from ReplaceItem.
  EXPECT_EQ(again.TargetItemId(), id);
  EXPECT_EQ(again.title(), u"Typed by the user");
  EXPECT_EQ(again.IconMark(), mkMark3);
  // The test sets neither comment nor keywords on stored_item or again; ReplaceItem has to bring
  // them in.
  EXPECT_EQ(again.comment(), u"A page with\r\ntwo frames.");
  EXPECT_EQ(again.KeyWords(), u"frames, test");
  EXPECT_EQ(again.ItemData().MetaData.url, address);
  // Not FillFromPage: that would overwrite the comment and keywords just taken over.
  FillContent(again);
  again.SaveToBase();
  std::u16string title;
  const auto replaced_by = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The folder already holds one item from the first save, so the count cannot show that the
  // second has arrived; the wait is for the new title.
  while (std::chrono::steady_clock::now() < replaced_by) {
    items = srv.GetItems(cat);
    if (items && items->count() == 1) title = items->GetObject(0)->GetWideStr(u"title");
    if (title == u"Typed by the user") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(title, u"Typed by the user");
  ASSERT_TRUE(items);
  // Still one item: the second save replaced the first and added none.
  EXPECT_EQ(items->count(), 1);
}

// The recorded page's files, served as the live page's resources.
class TServedRecording : public TRecordedAccess {
 public:
  // Maps an address to a fixture by what follows the first "/pages/", which is 7 characters long:
  // ".../pages/a.css" reads "pages/a.css" and is served as text/css. Names ending in neither .css
  // nor .png are served as text/html.
  bool ResourceContent(platform::browser::TabId, const std::string& url, std::string& mime,
                       std::string& data) override {
    const size_t at = url.find("/pages/");
    if (at == std::string::npos) return false;
    const std::string name = url.substr(at + 7);
    data = testing::Fixture("pages/" + name);
    // An empty fixture counts as a resource that is not there.
    if (data.empty()) return false;
    mime = name.ends_with(".css") ? "text/css" : name.ends_with(".png") ? "image/png" : "text/html";
    return true;
  }
};

TEST_F(SaveItemE2E, ThePageSaversItemIsStoredWithAllItsFiles) {
  client::TSrvConn& srv = *server_conn;

  client::TConn conn;
  conn.ZQSrv = &srv;
  TServedRecording access;
  TLivePage page(1, &access);
  TVoduvirItem item(&conn);
  item.SetParameters(stAll, &page, u"", u"", u"", TItemId(), cat, "");
  TSaver saver;
  saver.kolo = &item;
  // Neither PreSave nor the fill helpers run in this test: Go has to leave the item complete, its
  // title included.
  ASSERT_TRUE(saver.Go());
  // A reference into the item, not a copy, so item must outlive the comparisons below.
  const TItemContent& saved = item.ItemData().content;
  ASSERT_EQ(saved.files.size(), 8u);
  item.SaveToBase();

  std::unique_ptr<TJSONData> items;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    items = srv.GetItems(cat);
    if (items && items->count() > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(items && items->count() == 1) << "the server stored no item";
  TItemId id;
  JSONGetItemId(*items->GetObject(0), u"itemId", id);
  EXPECT_EQ(items->GetObject(0)->GetWideStr(u"title"), u"Selected words here");
  const std::unique_ptr<TItemContent> content = srv.GetItemContent(id);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->MainFile.url, saved.MainFile.url);
  EXPECT_EQ(content->MainFile.data, saved.MainFile.data);
  // With the counts equal, each saved file is then looked up by its address, so the order in which
  // the server returns them does not matter.
  ASSERT_EQ(content->files.size(), saved.files.size());
  for (const TItemContentFile& file : saved.files) {
    const TItemContentFile* stored = nullptr;
    for (const TItemContentFile& candidate : content->files)
      if (candidate.url == file.url) stored = &candidate;
    ASSERT_NE(stored, nullptr) << WideToUtf8(file.url);
    EXPECT_EQ(stored->data, file.data) << WideToUtf8(file.url);
    EXPECT_EQ(stored->mime, file.mime) << WideToUtf8(file.url);
  }
}

}  // namespace
}  // namespace sorvane::capture
