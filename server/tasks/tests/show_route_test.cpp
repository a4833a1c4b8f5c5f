/*
 * Calls ShowRoute directly, with a small program folder on disk and a test worker that knows a
 * single item. Each test passes the address after "/show/" and the time of the caller's copy, -1
 * for none, and checks the status, type, body or location of the reply. Item pages go through the
 * worker once and then come from the show cache; thumbnails and the data places of the start page
 * ask the worker, while scripts and help are read from the folder. Folder, port, base status,
 * cache and installed route belong to the whole process, so SetUp prepares them before the tasks
 * server starts.
 */
#include "server/tasks/show_route.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

#include "common/app_settings.h"
#include "common/fuzzy_find.h"
#include "common/json_data.h"
#include "common/registry.h"
#include "common/tests/support/content_files.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/show_item.h"
#include "server/tasks/listeners.h"
#include "server/tasks/params.h"
#include "server/tasks/routing.h"
#include "server/tasks/task_thread.h"

namespace sorvane {
namespace {

using testing::ContentFile;

// When the stored thumbnail was last changed.
constexpr TDateTime kThumbTime = 45000.5;
// Written to a file outside the served folders; a reply that contains this text has left them.
constexpr char kSecret[] = "TOP-SECRET-CONTENT";

// A stored page with a style sheet and a picture.
TItemData SmallPage() {
  TItemData item;
  item.content.MainFile = ContentFile(
      "<html><head><link rel=\"stylesheet\" href=\"css/site.css\"></head>"
      "<body><img src=\"img/logo.png\"></body></html>",
      u"http://ex.com/dir/page.html", u"text/html", u"utf-8");
  item.content.files.push_back(
      ContentFile("body{color:red}", u"http://ex.com/dir/css/site.css", u"text/css"));
  item.content.files.push_back(
      ContentFile("\x89PNG\r\n\x1a\n-picture", u"http://ex.com/dir/img/logo.png", u"image/png"));
  return item;
}

// The open base "B1" holds the page [2, 5] and its thumbnail; nothing else.
class ShowWorker : public TTaskWorker {
 public:
  // The counters are raised in the worker's methods and read by the test, which need not be on the
  // same thread.
  std::atomic<int> cache_adds{0};
  std::atomic<int> requests{0};

  // Only tells that a base is open. An int lies behind the pointer, so it must not be dereferenced
  // as a TBase.
  TBase* CurrentBase() override { return reinterpret_cast<TBase*>(&dummy_); }
  std::u16string CurrentBaseId() override { return u"B1"; }
  // Answers the route's call for an item that is not in the cache yet. For an unknown id it adds
  // nothing and reports an error, which the route turns into 404; the counter is raised in both
  // cases.
  void AddItemToShowCache() override {
    ++cache_adds;
    const TItemId id = InParams->ItemId();
    if (id != TItemId{2, 5}) {
      ResultStr = "error";
      return;
    }
    // Stored under the ids the request carried, so the route finds the item again with the same
    // ids.
    ShowItemsCache().AddItem(InParams->BaseId(), id, SmallPage(), nullptr);
  }
  void GetItemThumbnail() override {
    if (InParams->ItemId() != TItemId{2, 5}) {
      ResultStr = "error";
      return;
    }
    // Without a since time the picture is always sent. The margin lets a time that comes back
    // slightly lower still count as fresh: 45000.5 + 0.000001 is not below 45000.5, so nothing was
    // modified, but 44999.5 is below it and gets the picture.
    const bool modified = !InParams->IsName(u"since") || InParams->since() + 1e-6 < kThumbTime;
    OutParams->SetModified(modified);
    if (modified) OutParams->SetBase64Data("\xff\xd8\xff-jpeg");
    // Set in both cases, because the 304 reply carries the time as well.
    OutParams->SetLastModified(kThumbTime);
  }
  // Echoes the request's name and base id, so that a test can read in the page which request was
  // run and with what.
  void DoRequest(int32_t reqId) override {
    ++requests;
    OutParams->AddStr(u"asked", RequestNames[reqId].name);
    OutParams->AddStr(u"baseIdSeen", InParams->GetStr(u"baseId"));
  }

 private:
  int dummy_ = 0;
};

// Replaces a file that exists already. The temporary stream is closed at the end of the statement,
// so the text is on disk when the function returns.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ShowRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = home_.root() + "/prog";
    mkdir(root_.c_str(), 0700);
    mkdir((root_ + "/html").c_str(), 0700);
    mkdir((root_ + "/html/addons").c_str(), 0700);
    // A folder whose name ends like a script; joining the add-ons has to pass over it.
    mkdir((root_ + "/html/addons/folder.js").c_str(), 0700);
    mkdir((root_ + "/html/js").c_str(), 0700);
    mkdir((root_ + "/Docs").c_str(), 0700);
    WriteFile(home_.root() + "/secret.txt", kSecret);
    WriteFile(root_ + "/html/index.htm",
              "<html><head><script>var s = {/*{{GetSettings}}*/}; var u = {/*{{nosuch}}*/};"
              "</script></head><body>start</body></html>");
    WriteFile(root_ + "/html/style.css", "p{margin:0}");
    WriteFile(root_ + "/html/pic.gif", "GIF89a-picture");
    // An empty file is answered with 404, just like a missing one.
    WriteFile(root_ + "/html/empty.htm", "");
    WriteFile(root_ + "/html/addons/one.js", "var one;");
    WriteFile(root_ + "/html/addons/notes.txt", "not a script");
    WriteFile(root_ + "/Docs/index.html", "<h1>Help</h1>");
    WriteFile(root_ + "/Docs/guide.htm", "<h1>Guide</h1>");
    // Links that lead out of the served folders.
    symlink("../../secret.txt", (root_ + "/html/link.htm").c_str());
    // A relative target counts from the link's own folder, so this link needs one step up more
    // than the one in "html".
    symlink("../../../secret.txt", (root_ + "/html/addons/out.js").c_str());
    // Leads to the program folder itself, so "doc/up/html/index.htm" names a real file that lies
    // outside "Docs".
    symlink("..", (root_ + "/Docs/up").c_str());
    SetShowProgramFolder(root_);
    SetShowPort(4951);
    // Only B1 counts as open from here on; addresses with another base id are redirected or
    // answered with 404.
    SetBaseStatus(bsOk, u"B1");
    // The cache outlives a single test. An item left in it would be shown without the worker, and
    // cache_adds would stay 0.
    ShowItemsCache().DeleteBaseItems(u"B1");
    auto worker = std::make_unique<ShowWorker>();
    // Taken before the move hands the worker to the tasks server, so the pointer may be used only
    // while that server runs.
    worker_ = worker.get();
    StartTasksServer(std::move(worker));
  }
  void TearDown() override {
    // Stopped first, so that no request can fill the cache again after it is cleared.
    StopTasksServer();
    ShowItemsCache().DeleteBaseItems(u"B1");
    SetShowProgramFolder({});
    // One test installs a route for BuildReply; it must not stay for the next one.
    SetShowRoute(nullptr);
  }

  platform::testing::TempHome home_;
  std::string root_;
  ShowWorker* worker_ = nullptr;
};

TEST_F(ShowRouteTest, StoredPageItsPictureAndStyleSheetComeWithTheirTypes) {
  struct Case {
    const char* query;
    const char* body;
    const char* mime;
  };
  const Case cases[] = {
      {"item/B1/2/5/", nullptr, "text/html"},
      {"item/B1/2/5/index.html", nullptr, "text/html"},
      {"item/B1/2/5/site.css", "body{color:red}", "text/css"},
      {"item/B1/2/5/logo.png", "\x89PNG\r\n\x1a\n-picture", "image/png"},
      {"item/b1/2/5/site.css", "body{color:red}", "text/css"},  // base ids are upper-cased
      {"item/B1/container/7/2/5/site.css", "body{color:red}", "text/css"},
      {"bookmark/B1/2/5/site.css", "body{color:red}", "text/css"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const TShowReply reply = ShowRoute(c.query, -1);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.mime, c.mime);
    // A null body stands for the main page, whose links are rewritten and which is checked by one
    // of its links below.
    if (c.body) {
      EXPECT_EQ(reply.body, c.body);
    }
  }
  // The stored "css/site.css" becomes "site.css", which the browser resolves to the item's own
  // address.
  EXPECT_NE(ShowRoute("item/B1/2/5/", -1).body.find("href=\"site.css\""), std::string::npos);
  // Prepared once, then served from the cache.
  EXPECT_EQ(worker_->cache_adds.load(), 1);
}

TEST_F(ShowRouteTest, AddressesWithoutTheirSlashAreRedirected) {
  struct Case {
    const char* query;
    const char* location;
  };
  // The open base's item only gains its slash. An item of another base leads to the start page,
  // with the base id after the "#", and "doc" leads to an address of another scheme.
  const Case cases[] = {
      {"item/B1/2/5", "http://localhost:4951/show/item/B1/2/5/"},
      {"item/B2/2/5", "http://localhost:4951/show/sorvane/index.htm#baseid=B2"},
      {"sorvane", "http://localhost:4951/show/sorvane/index.htm"},
      {"doc", "qdzq://show/doc/index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const TShowReply reply = ShowRoute(c.query, -1);
    EXPECT_EQ(reply.status, 301);
    EXPECT_EQ(reply.location, c.location);
  }
  // With no base open the redirect no longer names one, although the address does, and item files
  // and thumbnails are not found.
  SetBaseStatus(bsNone, u"");
  EXPECT_EQ(ShowRoute("item/B1/2/5", -1).location, "http://localhost:4951/show/sorvane/index.htm");
  EXPECT_EQ(ShowRoute("item/B1/2/5/", -1).status, 404);
  EXPECT_EQ(ShowRoute("itemthumbnail/B1/2/5", -1).status, 404);
}

TEST_F(ShowRouteTest, UnknownAddressesAnswer404WithoutBody) {
  // Covers addresses that cannot be read, such as a category "x", a missing number or an empty
  // base id, and well-formed ones whose item, file or base is not there.
  for (const char* query :
       {"", "nothing/at/all", "item", "item/B1/x/5/", "item/B1/2/", "item//2/5/",
        "item/B1/2/5/no.gif", "item/B1/2/9/", "item/B2/2/5/site.css", "bookmark/B2/2/5/",
        "itemthumbnail/B1/2/9", "sorvane/missing.htm", "sorvane/empty.htm", "doc/missing.html"}) {
    SCOPED_TRACE(query);
    const TShowReply reply = ShowRoute(query, -1);
    EXPECT_EQ(reply.status, 404);
    EXPECT_TRUE(reply.body.empty());
  }
}

TEST_F(ShowRouteTest, ThumbnailAnswers304WhenTheCopyIsFresh) {
  TShowReply reply = ShowRoute("itemthumbnail/B1/2/5", -1);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.mime, "image/jpeg");
  EXPECT_EQ(reply.body, "\xff\xd8\xff-jpeg");
  EXPECT_DOUBLE_EQ(reply.LastModified, kThumbTime);

  // The caller's copy is exactly as old as the stored thumbnail, so only the time comes back and
  // no picture.
  reply = ShowRoute("itemthumbnail/B1/2/5", kThumbTime);
  EXPECT_EQ(reply.status, 304);
  EXPECT_TRUE(reply.body.empty());
  EXPECT_DOUBLE_EQ(reply.LastModified, kThumbTime);

  EXPECT_EQ(ShowRoute("itemthumbnail/B1/2/5", kThumbTime - 1).status, 200);
}

TEST_F(ShowRouteTest, InstalledRouteAnswersOnTheWire) {
  // BuildReply reaches ShowRoute only through the installed route.
  SetShowRoute(ShowRoute);
  TRequestMessage message;
  message.headers = "GET /show/itemthumbnail/B1/2/5 HTTP/1.1\r\nIf-Modified-Since: " +
                    DateTimeToHttpDate(kThumbTime);
  // Fills the message from its own header text and has to run before BuildReply.
  ParseRequestLine(message.headers, message);
  const std::string reply = BuildReply(message);
  // Searching backwards from position 0 can match only at the very start, so this checks how the
  // reply begins.
  EXPECT_EQ(reply.rfind("HTTP/1.1 304", 0), 0u) << reply;
  EXPECT_NE(reply.find("Last-Modified: "), std::string::npos);
  EXPECT_NE(reply.find("Expires:"), std::string::npos);

  // A fresh message, so that nothing parsed from the first request remains in it.
  message = TRequestMessage{};
  message.headers = "GET /show/item/B1/2/5 HTTP/1.1";
  ParseRequestLine(message.headers, message);
  EXPECT_NE(BuildReply(message).find("Location: http://localhost:4951/show/item/B1/2/5/\r\n"),
            std::string::npos);
}

TEST_F(ShowRouteTest, NoEscapeLeavesTheServedFolders) {
  // The same way out is written plainly, percent-encoded in both letter cases, with backslashes,
  // as an absolute path, with a drive letter and through links. "./index.htm" stays inside the
  // folder and is refused too.
  for (const char* path :
       {"../../secret.txt", "js/../../../secret.txt", "..%2f..%2fsecret.txt",
        "%2e%2e/%2e%2e/secret.txt", "%2E%2E%2F%2E%2E%2Fsecret.txt", "..\\..\\secret.txt",
        "..%5c..%5csecret.txt", "/etc/passwd", "%2fetc%2fpasswd", "\\etc\\passwd", "./index.htm",
        "link.htm", "c:/secret.txt", "index.htm%00.gif", "html/index.htm"}) {
    // With "doc/up/" the path passes through the linked folder.
    for (const std::string prefix : {"sorvane/", "doc/", "doc/up/"}) {
      const std::string query = prefix + path;
      SCOPED_TRACE(query);
      const TShowReply reply = ShowRoute(query, -1);
      EXPECT_EQ(reply.status, 404);
      EXPECT_EQ(reply.body.find(kSecret), std::string::npos);
    }
  }
  // Item files are looked up by name among the item's files, never on disk.
  EXPECT_EQ(ShowRoute("item/B1/2/5/..%2f..%2f..%2fsecret.txt", -1).status, 404);
  // A script linked out of the add-ons folder is left out of "addons.js".
  EXPECT_EQ(ShowRoute("sorvane/addons.js", -1).body, "var one;");
}

TEST_F(ShowRouteTest, WebInterfaceFilesAndDataPlaces) {
  TShowReply reply = ShowRoute("sorvane/", -1);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.mime, "text/html");
  EXPECT_EQ(reply.charset, "utf-8");
  EXPECT_EQ(reply.body.find("{/*{{"), std::string::npos);
  EXPECT_EQ(worker_->requests.load(), 1);  // the unknown name runs nothing

  // The page must hold exactly what the worker echoed. The seen base id is empty because the
  // address of the web interface names no base.
  TJSONData settings;
  settings.AddStr(u"result", "ok");
  TJSONData* data = settings.NewObject(u"data");
  data->AddStr(u"asked", "getsettings");
  data->AddStr(u"baseIdSeen", "");
  // A place with an unknown name becomes an error with an empty data object, so the script around
  // it stays valid.
  TJSONData unknown;
  unknown.AddStr(u"result", "error");
  unknown.NewObject(u"data");
  EXPECT_EQ(reply.body, "<html><head><script>var s = " + settings.StringifyFine() + "; var u = " +
                            unknown.StringifyFine() + ";</script></head><body>start</body></html>");

  // File names match in any letter case, and what follows "?" or "#" is not part of the name.
  EXPECT_EQ(ShowRoute("sorvane/INDEX.HTM?x=1#top", -1).status, 200);
  reply = ShowRoute("sorvane/style.css", -1);
  EXPECT_EQ(reply.mime, "text/css");
  EXPECT_EQ(reply.charset, "utf-8");
  reply = ShowRoute("sorvane/pic.gif", -1);
  EXPECT_EQ(reply.mime, "image/gif");
  EXPECT_EQ(reply.charset, "");
  EXPECT_EQ(reply.body, "GIF89a-picture");

  // Written while the server runs; the joined script must include it.
  WriteFile(root_ + "/html/addons/two.js", "var two;");
  reply = ShowRoute("sorvane/AddOns.JS", -1);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.mime, "text/javascript");
  // The length, 8 + 8 = 16, and the two searches below leave the order of the scripts open but
  // rule out any extra text.
  EXPECT_EQ(reply.body.size(), std::string("var one;var two;").size());
  EXPECT_NE(reply.body.find("var one;"), std::string::npos);
  EXPECT_NE(reply.body.find("var two;"), std::string::npos);
  EXPECT_EQ(reply.body.find("not a script"), std::string::npos);
}

TEST_F(ShowRouteTest, DevModeJoinsTheListedScripts) {
  // Makes the route put the text of the listed scripts into the page instead of links to them.
  SetAppSetStr(TAppSets::kLoadJsZQMode, u"dev");
  WriteFile(root_ + "/html/js/one.js", "first();");
  WriteFile(root_ + "/html/js/two.js", "second();");
  WriteFile(root_ + "/html/index.htm",
            "<html><head><title>t</title><!-- begin load -->"
            "<script src=\"js/one.js\"></script><script src=\"js/two.js\"></script>"
            "<script src=\"../../secret.txt\"></script>"
            "<!-- end load --></head><body></body></html>");
  // Everything from the begin mark to the end mark becomes one script element. The third script
  // leads out of the folder and adds none of its text.
  EXPECT_EQ(ShowRoute("sorvane/index.htm", -1).body,
            "<html><head><title>t</title><script type=\"text/javascript\">\r\n"
            "\r\nfirst();\r\nsecond();\r\n\r\n</script></head><body></body></html>");
}

TEST_F(ShowRouteTest, HelpDocumentsComeFromDocs) {
  // An empty document name stands for "index.html".
  TShowReply reply = ShowRoute("doc/", -1);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "<h1>Help</h1>");
  EXPECT_EQ(reply.mime, "text/html");
  EXPECT_EQ(reply.charset, "utf-8");
  EXPECT_EQ(ShowRoute("doc/Guide.htm#part", -1).body, "<h1>Guide</h1>");
}

TEST_F(ShowRouteTest, HelperObjectListSkipsOwnAndDisabledOnes) {
  const std::u16string key =
      u"Software\\Microsoft\\Windows\\CurrentVersion\\explorer\\Browser Helper Objects\\";
  // Two of the four must be missing from the list: the second id, which is the program's own, and
  // {BBBB}, which is switched off by its Flags below.
  for (const char16_t* id :
       {u"{AAAA}", u"{7C21E49E-D9AF-4FC8-90AF-A965509590F6}", u"{BBBB}", u"{CCCC}"}) {
    // Writing a value under the id is enough to make its key exist.
    RegWriteStr(HKEY_LOCAL_MACHINE, key + id, u"x", u"");
  }
  // The name holds markup, which must come out escaped in the page.
  RegWriteStr(HKEY_CLASSES_ROOT, u"CLSID\\{AAAA}", u"", u"Helper <b>");
  RegWriteStr(HKEY_CLASSES_ROOT, u"CLSID\\{AAAA}\\InprocServer32", u"", u"/lib/a.so");
  RegWriteInt(HKEY_CURRENT_USER,
              u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Ext\\Settings\\{BBBB}", u"Flags", 1);
  const TShowReply reply = ShowRoute("bholist", -1);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.mime, "text/html");
  // {CCCC} has neither a name nor a library registered, so its id stands alone in the list.
  EXPECT_EQ(reply.body,
            "<ul>\r\n<li>Helper &lt;b&gt;<br>\r\n/lib/a.so<br>\r\n</li>\r\n"
            "<li>{CCCC}</li>\r\n</ul>\r\n");
}

}  // namespace
}  // namespace sorvane
