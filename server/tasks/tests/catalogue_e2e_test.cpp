// The request catalogue and the show route of the real zqserv: a new base,
// a category, a saved page with its resources, changes seen by a second
// client, the stored files served back, and all of it after a restart.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "platform/window_endpoint.h"
#include "support/server_process.h"
#include "support/stored_items.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::ContentFile;
using testing::ExchangeTcp;
using testing::ReplyBody;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

// The three addresses share the folder /article/, so the relative names in the page's HTML,
// style.css and photo.jpg, resolve to exactly the stored resources.
constexpr char kPageUrl[] = "http://example.com/article/page.html";
constexpr char kStyleUrl[] = "http://example.com/article/style.css";
constexpr char kPictureUrl[] = "http://example.com/article/photo.jpg";
constexpr char kPageHtml[] =
    "<html><head><title>Stored article</title>"
    "<link rel=\"stylesheet\" href=\"style.css\"></head>"
    "<body><p>Hello stored world</p><img src=\"photo.jpg\"></body></html>";
// The colour is the mark ExpectShown looks for in the style sheet served back.
constexpr char kStyle[] = "body { color: #123456; }";

// A small solid-colour JPEG made by libjpeg.
std::string TinyJpeg(int width, int height, unsigned char shade) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before jpeg_create_compress, which already reports
  // through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and grows it as needed. It belongs to
  // the caller afterwards, hence the free below.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  // One row serves for every scan line, as the picture has a single colour. A width of 32 gives 96
  // bytes, and equal red, green and blue make a grey.
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3, shade);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // The buffer and its size are final only after this call, so the bytes are copied after it and
  // before the free.
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return bytes;
}

// The value of a reply header (name without ":"), empty when missing.
std::string Header(const std::string& reply, const std::string& name) {
  // Keeps the line end of the last header, so each value has a "\r\n" to stop at. A reply without
  // the blank line is cut to one character here (npos + 2 is 1), and every header then counts as
  // missing.
  const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
  // The leading line end ties the name to the start of a line: asking for "Type" does not find
  // "Content-Type". Upper and lower case must match.
  const std::string key = "\r\n" + name + ": ";
  const size_t at = head.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

std::string StatusLine(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A zqserv with two clients: the writer makes the changes, and the watcher, which has a window, is
// there to hear of them. Base requests go out under the writer's id.
class CatalogueE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << "zqserv did not come up";
    // The endpoint must exist before the watcher registers, because its handle is sent along with
    // the request.
    ASSERT_TRUE(watcher.Create());
    writerId = AddClient(0);
    watcherId = AddClient(watcher.handle());
    ASSERT_FALSE(writerId.empty());
    ASSERT_FALSE(watcherId.empty());
  }

  // The reply object of a request; null when none came or it is no JSON.
  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }

  // The request as writerId with the given base id (none when empty).
  std::unique_ptr<TJSONData> BaseRequest(std::string_view name, TJSONData& params,
                                         const std::string& onBase) {
    // Writes into the caller's params, so each call is given a fresh object.
    params.AddStr(u"clientId", writerId);
    if (!onBase.empty()) params.AddStr(u"baseId", onBase);
    return Request(name, params);
  }

  std::string AddClient(platform::WindowHandle window) {
    TJSONData params;
    if (window != 0) params.AddInteger(u"clientWnd", static_cast<int32_t>(window));
    auto reply = Request("addclient", params);
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    TJSONData* data = reply->GetObject(u"data");
    return data ? data->GetStr(u"clientId") : std::string();
  }

  std::string Show(const std::string& path, const std::string& headers = {}) {
    // The blank line that ends the request is added here, so each line in headers must bring its
    // own "\r\n".
    return ExchangeTcp(server.port(), "GET /show/" + path + " HTTP/1.1\r\n" + headers + "\r\n");
  }

  // newbase in HOME/<name>: the base id, empty on failure.
  std::string NewBase(const std::string& name) {
    TJSONData params;
    params.AddStr(u"clientId", writerId);
    params.AddStr(u"path", home.root() + "/" + name);
    auto reply = Request("newbase", params);
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    TJSONData* data = reply->GetObject(u"data");
    // Success is told twice: the outer result says the request was handled, the inner number
    // whether the base was made. A missing number reads as -1 and so counts as a failure.
    if (!data || data->GetInteger(u"result", -1) != 0) return {};
    // Set only on success. The folder comes from the server's answer, not from the name asked for.
    basePath = data->GetStr(u"path");
    return data->GetStr(u"baseId");
  }

  TItemData SampleItem() {
    TItemData item;
    item.ItemType = itPage;
    item.content.MainFile = ContentFile(kPageUrl, "text/html", kPageHtml);
    // This charset has to come back in the Content-Type of the shown page.
    item.content.MainFile.chset = u"utf-8";
    item.content.files.push_back(ContentFile(kStyleUrl, "text/css", kStyle));
    item.content.files.push_back(ContentFile(kPictureUrl, "image/jpeg", picture));
    item.MetaData.title = u"Stored article";
    item.MetaData.url = Utf8ToWide(kPageUrl);
    item.MetaData.IconMark = mkStandard;
    item.thumbnail = thumbnail;
    return item;
  }

  // The items of a category, null when the request failed.
  std::unique_ptr<TJSONData> Items(int32_t catId, const std::string& onBase) {
    TJSONData params;
    params.AddInteger(u"catId", catId);
    auto reply = BaseRequest("getitems", params, onBase);
    if (!reply || reply->GetStr(u"result") != "ok") return nullptr;
    TJSONData* data = reply->GetObject(u"data");
    TJSONData* items = data ? data->GetObject(u"items") : nullptr;
    // The list belongs to the reply, which is destroyed on return, so the caller gets a copy.
    return items ? items->clone() : nullptr;
  }

  // The checks of the stored page, its resources and its thumbnail on the
  // show route.
  void ExpectShown(const std::string& baseId, int32_t catId, int32_t itemId) {
    const std::string item = baseId + "/" + std::to_string(catId) + "/" + std::to_string(itemId);
    const std::string page = Show("item/" + item + "/");
    EXPECT_EQ(StatusLine(page), "HTTP/1.1 200 OK");
    EXPECT_EQ(Header(page, "Content-Type"), "text/html; charset=utf-8");
    const std::string html = ReplyBody(page);
    EXPECT_NE(html.find("Hello stored world"), std::string::npos) << html;
    // The links point at the item's own files.
    EXPECT_NE(html.find("href=\"style.css\""), std::string::npos) << html;
    EXPECT_NE(html.find("src=\"photo.jpg\""), std::string::npos) << html;

    const std::string style = Show("item/" + item + "/style.css");
    EXPECT_EQ(StatusLine(style), "HTTP/1.1 200 OK");
    // Compares only the eight characters of "text/css", so a charset after it is accepted.
    EXPECT_EQ(Header(style, "Content-Type").substr(0, 8), "text/css");
    EXPECT_NE(ReplyBody(style).find("#123456"), std::string::npos);

    const std::string photo = Show("item/" + item + "/photo.jpg");
    EXPECT_EQ(StatusLine(photo), "HTTP/1.1 200 OK");
    EXPECT_EQ(Header(photo, "Content-Type"), "image/jpeg");
    // Compared inside EXPECT_TRUE so that a failure prints the message and not the raw picture
    // bytes.
    EXPECT_TRUE(ReplyBody(photo) == picture) << "the picture came back changed";

    EXPECT_EQ(StatusLine(Show("item/" + item + "/missing.png")), "HTTP/1.1 404 Not Found");

    // Without the closing slash a browser would resolve style.css one level too high, next to the
    // item's number instead of below it, so the server has to redirect.
    const std::string moved = Show("item/" + item);
    EXPECT_EQ(StatusLine(moved), "HTTP/1.1 301 Moved Permanently");
    EXPECT_EQ(Header(moved, "Location"),
              "http://localhost:" + std::to_string(server.port()) + "/show/item/" + item + "/");

    const std::string thumb = Show("itemthumbnail/" + item);
    EXPECT_EQ(StatusLine(thumb), "HTTP/1.1 200 OK");
    EXPECT_EQ(Header(thumb, "Content-Type"), "image/jpeg");
    EXPECT_TRUE(ReplyBody(thumb) == thumbnail) << "the thumbnail came back changed";
    const std::string lastModified = Header(thumb, "Last-Modified");
    // A fatal failure here leaves only this helper. The test that called it goes on.
    ASSERT_FALSE(lastModified.empty());
    // Sends the server's own date back unchanged, which must count as fresh: 304 and no body. The
    // 2001 date below is older than the item, so the thumbnail is sent again.
    const std::string fresh =
        Show("itemthumbnail/" + item, "If-Modified-Since: " + lastModified + "\r\n");
    EXPECT_EQ(StatusLine(fresh), "HTTP/1.1 304 Not Modified");
    EXPECT_TRUE(ReplyBody(fresh).empty());
    const std::string stale =
        Show("itemthumbnail/" + item, "If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT\r\n");
    EXPECT_EQ(StatusLine(stale), "HTTP/1.1 200 OK");
  }

  platform::testing::TempHome home;
  ServerProcess server;
  platform::WindowEndpoint watcher;
  std::string writerId;
  std::string watcherId;
  std::string basePath;
  // The two pictures differ in size and shade, so serving one in place of the other fails the byte
  // comparison. They are made once per test, and the bytes saved are the bytes compared.
  const std::string picture = TinyJpeg(32, 24, 0x40);
  const std::string thumbnail = TinyJpeg(16, 12, 0xC0);
};

// Follows one page through its whole life. The steps build on each other: the base id leads to the
// category id, that to the item id, and these three address the page on the show route.
TEST_F(CatalogueE2E, SavedPageIsListedNotifiedShownAndKeptOverARestart) {
  const std::string baseId = NewBase("Research");
  ASSERT_FALSE(baseId.empty());
  EXPECT_TRUE(IsFolder(basePath)) << basePath;
  {
    // A second newbase on the same folder finds the base already there.
    TJSONData params;
    params.AddStr(u"clientId", writerId);
    params.AddStr(u"path", home.root() + "/Research");
    // Sent by hand because NewBase turns every inner failure into an empty string, and here the
    // number itself is checked. The outer reply still carries a data object.
    auto again = Request("newbase", params);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetObject(u"data")->GetInteger(u"result", -1), 7);
  }

  TJSONData addCat;
  addCat.AddInteger(u"parentId", 0);
  addCat.AddStr(u"name", "Articles");
  auto added = BaseRequest("addcat", addCat, baseId);
  ASSERT_TRUE(added);
  ASSERT_EQ(added->GetStr(u"result"), "ok");
  const int32_t catId = added->GetObject(u"data")->GetInteger(u"catId", 0);
  // A missing catId reads as 0 and fails here too.
  ASSERT_GT(catId, 10);

  TJSONData save;
  save.AddInteger(u"catId", catId);
  save.AddObject(u"itemData", SampleItem().ToJSON());
  auto saved = BaseRequest("savepage", save, baseId);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->GetStr(u"result"), "ok");

  auto items = Items(catId, baseId);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->count(), 1);
  const TJSONData* listed = items->GetObject(0);
  EXPECT_EQ(listed->GetWideStr(u"title"), u"Stored article");
  EXPECT_EQ(listed->GetStr(u"url"), kPageUrl);
  EXPECT_EQ(listed->GetInteger(u"itemType", -1), itPage);
  const TJSONData* pair = listed->GetObject(u"itemId");
  ASSERT_TRUE(pair);
  // An item is named by a pair: the category at index 0, its number within the reply's pair at
  // index 1.
  ASSERT_EQ(pair->GetInteger(0), catId);
  const int32_t itemId = pair->GetInteger(1);
  ASSERT_GT(itemId, 0);

  // The watcher hears of the category and the page, made by someone else.
  TJSONData changes;
  changes.AddStr(u"clientId", watcherId);
  auto pending = Request("getchanges", changes);
  ASSERT_TRUE(pending);
  const TJSONData* list = pending->GetObject(u"data")->GetObject(u"changes");
  ASSERT_TRUE(list);
  bool catAdded = false;
  bool itemAdded = false;
  for (int32_t i = 0; i < list->count(); ++i) {
    const TJSONData* change = list->GetObject(i);
    // Changes of other types are passed over, so they can neither fail the test nor satisfy it.
    if (change->GetInteger(u"changeType", -1) != 3) continue;
    EXPECT_EQ(change->GetStr(u"baseId"), baseId);
    EXPECT_FALSE(change->GetBoolean(u"isSelf"));
    if (change->GetInteger(u"itemType", -1) == 0 && change->GetInteger(u"catId") == catId)
      catAdded = true;
    const TJSONData* changed = change->GetObject(u"itemId");
    // Item type 0 stands for the category and 1 for the page. The page counts only when both
    // halves of its pair match.
    if (change->GetInteger(u"itemType", -1) == 1 && changed && changed->GetInteger(0) == catId &&
        changed->GetInteger(1) == itemId)
      itemAdded = true;
  }
  EXPECT_TRUE(catAdded) << list->stringify();
  EXPECT_TRUE(itemAdded) << list->stringify();
  // Fetched once, the changes are gone.
  auto again = Request("getchanges", changes);
  ASSERT_TRUE(again);
  const TJSONData* rest = again->GetObject(u"data")->GetObject(u"changes");
  // Either no list or an empty one will do.
  EXPECT_TRUE(rest == nullptr || rest->count() == 0);

  ExpectShown(baseId, catId, itemId);

  // Another base's id is refused, and nothing is listed from it.
  TJSONData wrong;
  wrong.AddInteger(u"catId", catId);
  auto other = BaseRequest("getitems", wrong, "0123456789ABCDEF");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->GetStr(u"result"), "otherBase");
  // The category and item numbers are the real ones, so only the foreign base id can cause the
  // 404.
  EXPECT_EQ(StatusLine(Show("item/0123456789ABCDEF/" + std::to_string(catId) + "/" +
                            std::to_string(itemId) + "/")),
            "HTTP/1.1 404 Not Found");

  // After a restart the same base is open with everything in it.
  ASSERT_EQ(server.Stop(SIGTERM, 12s), 0);
  ASSERT_TRUE(server.Start());
  // Registers anew, since BaseRequest sends writerId with each request.
  writerId = AddClient(0);
  ASSERT_FALSE(writerId.empty());
  TJSONData cats;
  // No newbase or openbase was sent since the restart, so the matching base id shows that the
  // server opened the base by itself.
  auto tree = BaseRequest("getcats", cats, baseId);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->GetStr(u"result"), "ok");
  EXPECT_EQ(tree->GetObject(u"data")->GetStr(u"baseId"), baseId);
  EXPECT_NE(tree->stringify().find("\"Articles\""), std::string::npos);
  auto kept = Items(catId, baseId);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->count(), 1);
  EXPECT_EQ(kept->GetObject(0)->GetWideStr(u"title"), u"Stored article");
  ExpectShown(baseId, catId, itemId);
}

// Sends a string where the item object belongs. The category is real, so the refusal can only come
// from the item data.
TEST_F(CatalogueE2E, SaveWithoutItemDataIsRefusedAndStoresNothing) {
  const std::string baseId = NewBase("Empty");
  ASSERT_FALSE(baseId.empty());
  TJSONData addCat;
  addCat.AddStr(u"name", "Nothing here");
  auto added = BaseRequest("addcat", addCat, baseId);
  ASSERT_TRUE(added);
  const int32_t catId = added->GetObject(u"data")->GetInteger(u"catId", 0);
  ASSERT_GT(catId, 10);
  TJSONData save;
  save.AddInteger(u"catId", catId);
  save.AddStr(u"itemData", "not an item");
  auto saved = BaseRequest("savepage", save, baseId);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetStr(u"result"), "errorInputData");
  auto items = Items(catId, baseId);
  // Items gives null for a failed request, so this check separates "could not be listed" from
  // "listed and empty".
  ASSERT_TRUE(items);
  EXPECT_EQ(items->count(), 0);
}

}  // namespace
}  // namespace sorvane
