// The own-scheme handler against the real zqserv in a temporary HOME.
#include "client/browser/qdzq_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <vector>

#include "client/browser/browser_list.h"
#include "client/core/client_model.h"
#include "client/core/conn_impl.h"
#include "client/core/srv_conn.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/saved_page.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

using platform::browser::TSchemeReply;

// What the host's engine makes of a reply.
enum class TSchemeAction { Reply, Redirect, NotFound, Fail };
TSchemeAction ActionOf(const TSchemeReply& reply) {
  if (reply.failed) return TSchemeAction::Fail;
  if (!reply.redirect.empty()) return TSchemeAction::Redirect;
  if (reply.mime.empty() && reply.body.empty()) return TSchemeAction::NotFound;
  return TSchemeAction::Reply;
}

class FakeBrowser : public TWebBrowser {
 public:
  std::u16string DocumentURL() override { return u"http://example.com/shown"; }
  platform::WindowHandle TopWindow() override { return 0; }
};

class QdzqProtocolE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<testing::TZqservProcess>();
    ASSERT_TRUE(server_->Start());
    TSrvConn setup(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(setup.NewBase(Utf8ToWide(home.root() + "/Base"), res, folder));
    ASSERT_TRUE(setup.AddCat(kDataCatId, u"Gallery", cat_));
    base_ = WideToUtf8(AsciiLower(setup.GetCats().BaseId));
    ASSERT_FALSE(base_.empty());
  }
  void TearDown() override {
    server_.reset();
    EXPECT_TRUE(testing::StopPipeServer());
  }

  TSchemeReply Get(const std::string& url) {
    platform::browser::TSchemeRequest request;
    request.url = url;
    request.method = "GET";
    return handler_.Handle(request);
  }
  std::string CatUrl(int32_t cat) { return OtherBaseCatUrl(base_, cat); }
  static std::string OtherBaseCatUrl(const std::string& base, int32_t cat) {
    return "qdzq://show/cat/" + base + "/" + std::to_string(cat) + "/index.html";
  }
  // Galleries of this base's folder ids under addresses of other bases.
  void ExpectOtherBasesNotFound() {
    std::string upper = base_;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& other :
         {std::string("a1b2c3d4-0000-4000-8000-000000000001"), std::string("x"), upper + "0"}) {
      for (const int32_t cat : {cat_, kDataCatId}) {
        EXPECT_EQ(ActionOf(Get(OtherBaseCatUrl(other, cat))), TSchemeAction::NotFound)
            << other << " " << cat;
      }
    }
    // The base id's case does not matter.
    EXPECT_EQ(ActionOf(Get(OtherBaseCatUrl(upper, cat_))), TSchemeAction::Reply);
  }

  void SaveFoxPage() {
    TSrvConn setup(0, u"");
    ASSERT_NO_FATAL_FAILURE(testing::SavePageWithPicture(
        setup, cat_, "Hello fox", "http://pages.example/fox.html", "quick brown fox", 1));
  }
  // Puts the saved fox page in the search results of the connection's base
  // mirror with the word "fox", and has the browser's tab go to the
  // results' gallery.
  void FindFoxAndGoThere(const std::shared_ptr<FakeBrowser>& browser, TConn* conn, TFind*& finds,
                         TBrowserData*& tab) {
    TCatList* base = nullptr;
    ASSERT_TRUE(conn->BaseKeeper->GetBase(base) && base);
    finds = dynamic_cast<TFind*>(base->FindCat(kFindCatId));
    TCat* folder = base->FindCat(cat_);
    ASSERT_TRUE(finds && folder);
    TItem* found = nullptr;
    folder->FindItem(TItemId{cat_, 1}, found);  // fills the folder
    ASSERT_NE(folder->FirstChildItem, nullptr);
    finds->items().AddLink(folder->FirstChildItem);
    finds->KeyWords = u"fox";
    tab = Browsers().AddBrowser(browser, conn);
    ASSERT_NE(tab, nullptr);
    tab->ViewCat(Utf8ToWide(CatUrl(kFindCatId)));
  }

  platform::testing::TempHome home;
  std::unique_ptr<testing::TZqservProcess> server_;
  TQDZQProtocol handler_;
  int32_t cat_ = 0;
  std::string base_;
};

TEST_F(QdzqProtocolE2E, ServesShowPagesGalleriesAndProblemPages) {
  // No tab of this thread has a connection: the server's own gallery.
  const TSchemeReply gallery = Get(CatUrl(cat_));
  ASSERT_EQ(ActionOf(gallery), TSchemeAction::Reply);
  EXPECT_NE(gallery.mime.find("text/html"), std::string::npos) << gallery.mime;
  EXPECT_NE(gallery.body.find("Gallery</TITLE>"), std::string::npos) << gallery.body.substr(0, 400);
  ExpectOtherBasesNotFound();

  // The product's documents and the pictures the galleries use.
  const TSchemeReply index = Get("qdzq://show/doc/index.html");
  ASSERT_EQ(ActionOf(index), TSchemeAction::Reply);
  EXPECT_NE(index.mime.find("text/html"), std::string::npos) << index.mime;
  const TSchemeReply folder_picture = Get("qdzq://show/doc/folder.gif");
  ASSERT_EQ(ActionOf(folder_picture), TSchemeAction::Reply);
  EXPECT_EQ(folder_picture.body.compare(0, 3, "GIF"), 0);

  // The server's redirect of the document folder reaches the engine.
  const TSchemeReply doc = Get("qdzq://show/doc");
  ASSERT_EQ(ActionOf(doc), TSchemeAction::Redirect);
  EXPECT_EQ(doc.redirect, "qdzq://show/doc/index.html");

  // What the server does not have, and what the scheme does not know.
  EXPECT_EQ(ActionOf(Get("qdzq://show/bookmark/" + base_ + "/" + std::to_string(cat_) + "/999")),
            TSchemeAction::NotFound);
  EXPECT_EQ(ActionOf(Get("qdzq://show/other/" + base_)), TSchemeAction::NotFound);
  EXPECT_EQ(ActionOf(Get("qdzq:probe")), TSchemeAction::NotFound);

  // A stored page reaching the handler: the explanation, with the list of
  // the other extensions the server gives.
  const TSchemeReply page = Get("qdzq://show/page/" + base_ + "/" + std::to_string(cat_) + "/1");
  ASSERT_EQ(ActionOf(page), TSchemeAction::Reply);
  EXPECT_EQ(page.mime, "text/html; charset=UTF-8");
  EXPECT_NE(page.body.find(WideToUtf8(InterfaceString(iBHOProblem0))), std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find(WideToUtf8(InterfaceString(iBHOProblem1))), std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("BHO List:<br><ul>"), std::string::npos) << page.body;

  // The separate protocol library is not loaded in this process.
  const TSchemeReply problem = Get("qdzq://show/appproblem.html");
  ASSERT_EQ(ActionOf(problem), TSchemeAction::Reply);
  EXPECT_NE(problem.body.find(WideToUtf8(InterfaceString(iBHOProblem11))), std::string::npos)
      << problem.body;
}

TEST_F(QdzqProtocolE2E, GalleriesComeFromTheTabsConnection) {
  auto browser = std::make_shared<FakeBrowser>();
  TConn* conn = CheckConn(browser, 0, 0);
  ASSERT_NE(conn, nullptr);
  const TSchemeReply gallery = Get(CatUrl(cat_));
  ASSERT_EQ(ActionOf(gallery), TSchemeAction::Reply);
  EXPECT_EQ(gallery.mime, "text/html; charset=UTF-8");
  EXPECT_EQ(gallery.body.find("folder error"), std::string::npos) << gallery.body.substr(0, 400);
  EXPECT_NE(gallery.body.find("Gallery</TITLE>"), std::string::npos) << gallery.body.substr(0, 400);

  // A category the base does not have: the folder error page, not nothing.
  const TSchemeReply missing = Get(CatUrl(987654));
  ASSERT_EQ(ActionOf(missing), TSchemeAction::Reply);
  EXPECT_NE(missing.body.find("Error. The required folder is missing."), std::string::npos)
      << missing.body.substr(0, 400);
  ExpectOtherBasesNotFound();
  FreeConn(conn);
}

// The host asks for a page on a thread of its own, and its tabs share one
// thread: the search results' gallery comes from the connection of the tab
// that goes to it, with that tab's results and words, not from the first
// connection of a thread nor from the server, which keeps no results.
TEST_F(QdzqProtocolE2E, TheResultsGalleryComesFromTheTabThatGoesToIt) {
  ASSERT_NO_FATAL_FAILURE(SaveFoxPage());
  auto other = std::make_shared<FakeBrowser>();
  auto searching = std::make_shared<FakeBrowser>();
  TConn* first = CheckConn(other, 0, 0);
  TConn* conn = CheckConn(searching, 0, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(conn, nullptr);
  ASSERT_NE(first, conn);
  TFind* finds = nullptr;
  TBrowserData* tab = nullptr;
  ASSERT_NO_FATAL_FAILURE(FindFoxAndGoThere(searching, conn, finds, tab));

  TSchemeReply gallery;
  std::thread worker([&] { gallery = Get(CatUrl(kFindCatId)); });
  worker.join();
  ASSERT_EQ(ActionOf(gallery), TSchemeAction::Reply);
  EXPECT_NE(gallery.body.find("Hello fox"), std::string::npos) << gallery.body;
  EXPECT_NE(gallery.body.find("data-find=\"true\""), std::string::npos) << gallery.body;
  EXPECT_NE(gallery.body.find("value=\"fox\""), std::string::npos) << gallery.body;
  FreeConn(conn);
  FreeConn(first);
}

// The tab's thread goes on changing its base mirror (a new search empties
// the results and sets other words) while the host's thread asks for the
// gallery: that thread uses only what the tab took when it went there, and
// the next navigation takes the new results.
TEST_F(QdzqProtocolE2E, TheGalleryThreadUsesOnlyWhatTheTabTookWhenItWentThere) {
  ASSERT_NO_FATAL_FAILURE(SaveFoxPage());
  auto searching = std::make_shared<FakeBrowser>();
  TConn* conn = CheckConn(searching, 0, 0);
  ASSERT_NE(conn, nullptr);
  TFind* finds = nullptr;
  TBrowserData* tab = nullptr;
  ASSERT_NO_FATAL_FAILURE(FindFoxAndGoThere(searching, conn, finds, tab));

  std::atomic<bool> done{false};
  std::vector<TSchemeReply> galleries(3);
  std::thread worker([&] {
    for (TSchemeReply& gallery : galleries) gallery = Get(CatUrl(kFindCatId));
    done = true;
  });
  for (int round = 0; !done; ++round) {
    finds->items().Clear();
    finds->KeyWords = round % 2 ? u"wolf" : u"hare";
  }
  worker.join();
  for (const TSchemeReply& gallery : galleries) {
    ASSERT_EQ(ActionOf(gallery), TSchemeAction::Reply);
    EXPECT_NE(gallery.body.find("Hello fox"), std::string::npos) << gallery.body;
    EXPECT_NE(gallery.body.find("value=\"fox\""), std::string::npos) << gallery.body;
  }

  finds->KeyWords = u"wolf";
  tab->ViewCat(Utf8ToWide(CatUrl(kFindCatId)));
  TSchemeReply again;
  std::thread(([&] { again = Get(CatUrl(kFindCatId)); })).join();
  ASSERT_EQ(ActionOf(again), TSchemeAction::Reply);
  EXPECT_EQ(again.body.find("Hello fox"), std::string::npos) << again.body;
  EXPECT_NE(again.body.find("value=\"wolf\""), std::string::npos) << again.body;
  Browsers().DelBrowser(tab);
  FreeConn(conn);
}

}  // namespace
}  // namespace sorvane::client
