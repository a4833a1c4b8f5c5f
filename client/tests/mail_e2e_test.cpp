// Mailing stored items of the real zqserv through a stand-in xdg-email:
// the page and its resources attached (there while the mail program
// reads them, gone once it has them), the archive of the item attached, the address of a
// bookmark; and a page sent into a stand-in word processor.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/core/conn_impl.h"
#include "client/core/crash_reports.h"
#include "client/core/mailer.h"
#include "client/core/srv_conn.h"
#include "client/core/tests/support/mail_stand_in.h"
#include "client/core/tests/support/word_stand_in.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

using platform::testing::TempHome;

class TNoBrowser : public TWebBrowser {
 public:
  std::u16string DocumentURL() override { return u"http://example.com/shown"; }
  platform::WindowHandle TopWindow() override { return 0; }
};

class TKeepAlive : public TConnClient {
 public:
  TKeepAlive() : TConnClient(TClientKind::Toolbar) {}
};

class MailE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string temp = home.root() + "/tmp";
    mkdir(temp.c_str(), 0700);
    TempHome::Set("TMPDIR", temp);
    // The server starts zqls with what it inherits: the stand-in on PATH.
    crash_mail = std::make_unique<testing::TMailStandIn>(home.root() + "/crash");
    ASSERT_TRUE(server.Start());
    srv = std::make_unique<TSrvConn>(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(srv->NewBase(Utf8ToWide(home.root() + "/Base"), res, folder));
    ASSERT_TRUE(srv->AddCat(kDataCatId, u"Mail", cat));
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // The id of the item count-th in the folder, once the server has it.
  TItemId WaitForItem(int32_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      const std::unique_ptr<TJSONData> items = srv->GetItems(cat);
      if (items && items->count() >= count) {
        TItemId id;
        JSONGetItemId(*items->GetObject(count - 1), u"itemId", id);
        return id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  TItemId SavePage() {
    TItemData page;
    page.ItemType = sorvane::itPage;
    page.MetaData.url = u"http://site.test/dir/page.html";
    page.MetaData.title = u"A page. With dots";
    page.content.MainFile.url = page.MetaData.url;
    page.content.MainFile.mime = u"text/html";
    page.content.MainFile.data =
        "<html><body><img src=\"pic%20one.png\"><a href=\"other.html\">next</a>"
        "<p>Page words</p></body></html>";
    TItemContentFile picture;
    picture.url = u"http://site.test/dir/pic%20one.png";
    picture.mime = u"image/png";
    picture.data = "PNG bytes";
    page.content.files.push_back(picture);
    srv->SavePage(cat, page, false);
    return WaitForItem(1);
  }

  TMailCommand Command(const TItemId& id, int32_t type) {
    TMailCommand command;
    command.ItemId = id;
    command.SendType = type;
    return command;
  }

  TempHome home;
  std::unique_ptr<testing::TMailStandIn> crash_mail;
  testing::TZqservProcess server;
  std::unique_ptr<TSrvConn> srv;
  int32_t cat = 0;
};

TEST_F(MailE2E, ThePageGoesAsAttachmentsTheMailProgramTakes) {
  const TItemId id = SavePage();
  ASSERT_FALSE(id.IsEmpty());
  testing::TMailStandIn stand_in(home.root() + "/page");
  ASSERT_TRUE(MailItem(*srv, Command(id, sttMail)));
  const testing::TRecordedMail mail = stand_in.Wait();
  ASSERT_TRUE(mail.written);
  EXPECT_EQ(mail.After("--subject"), "A page. With dots");
  // The address is the body; the page is no argument.
  EXPECT_EQ(mail.After("--body"), "http://site.test/dir/page.html\r\n");
  EXPECT_EQ(mail.missing, std::vector<std::string>{});
  ASSERT_EQ(mail.attachments.size(), 2u);
  // The embedded picture points to its attached copy, the link stays a
  // web address.
  EXPECT_NE(mail.attachments[0].find("src=\"pic one.png\""), std::string::npos)
      << mail.attachments[0];
  EXPECT_NE(mail.attachments[0].find("href=\"http://site.test/dir/other.html\""),
            std::string::npos);
  EXPECT_NE(mail.attachments[0].find("Page words"), std::string::npos);
  EXPECT_EQ(mail.attachments[1], "PNG bytes");
  const std::string attached = mail.After("--attach");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(attached).parent_path())) << attached;
}

TEST_F(MailE2E, ArchiveLinkAndWhatIsNotSent) {
  const TItemId page = SavePage();
  ASSERT_FALSE(page.IsEmpty());
  {
    testing::TMailStandIn stand_in(home.root() + "/archive");
    ASSERT_TRUE(MailItem(*srv, Command(page, sttAttach)));
    const testing::TRecordedMail mail = stand_in.Wait();
    ASSERT_TRUE(mail.written);
    const std::string archive = mail.After("--attach");
    EXPECT_EQ(archive.substr(archive.rfind('/') + 1), "A page_ With dots.mht");
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_NE(mail.attachments[0].find("MIME-Version"), std::string::npos);
    EXPECT_EQ(mail.After("--body"), "http://site.test/dir/page.html\r\n");
  }
  TItemData bookmark;
  bookmark.ItemType = sorvane::itBookmark;
  bookmark.MetaData.url = u"https://example.org/marked";
  bookmark.MetaData.title = u"Marked";
  srv->SaveBookmark(cat, bookmark, false);
  const TItemId marked = WaitForItem(2);
  ASSERT_FALSE(marked.IsEmpty());
  {
    testing::TMailStandIn stand_in(home.root() + "/link");
    ASSERT_TRUE(MailItem(*srv, Command(marked, sttLink)));
    const testing::TRecordedMail mail = stand_in.Wait();
    ASSERT_TRUE(mail.written);
    EXPECT_EQ(mail.After("--body"), "https://example.org/marked\r\n");
    EXPECT_EQ(mail.After("--attach"), "");
  }
  // A bookmark has no page to send; a missing item.
  EXPECT_FALSE(MailItem(*srv, Command(marked, sttMail)));
  EXPECT_FALSE(MailItem(*srv, Command(TItemId::Create(cat, 999), sttLink)));
}

// Send type 3: the page, its picture beside it, opened in the word
// processor found on PATH, and gone once that has ended; nothing without
// one, and nothing for a bookmark.
TEST_F(MailE2E, ThePageOpensInTheWordProcessorWhereOneIsInstalled) {
  const TItemId page = SavePage();
  ASSERT_FALSE(page.IsEmpty());
  testing::TWordStandIn word(home.root() + "/writer");
  ASSERT_TRUE(MailItem(*srv, Command(page, sttWord)));
  const testing::TRecordedDocument document = word.Wait();
  ASSERT_TRUE(document.written);
  ASSERT_EQ(document.arguments.size(), 2u);
  EXPECT_EQ(document.arguments[0], "--infilter=HTML (StarWriter)");
  EXPECT_NE(document.content.find("Page words"), std::string::npos) << document.content;
  EXPECT_NE(document.content.find("src=\"pic one.png\""), std::string::npos) << document.content;
  EXPECT_NE(document.beside.find("pic one.png\n"), std::string::npos) << document.beside;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(document.arguments[1]).parent_path()));

  TItemData bookmark;
  bookmark.ItemType = sorvane::itBookmark;
  bookmark.MetaData.url = u"https://example.org/marked";
  bookmark.MetaData.title = u"Marked";
  srv->SaveBookmark(cat, bookmark, false);
  const TItemId marked = WaitForItem(2);
  ASSERT_FALSE(marked.IsEmpty());
  EXPECT_FALSE(MailItem(*srv, Command(marked, sttWord)));
  TempHome::Set("PATH", word.PathWithout());
  EXPECT_FALSE(FindWordProcessor());
  EXPECT_FALSE(MailItem(*srv, Command(page, sttWord)));
  // Neither left a folder behind.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(MailFilesRoot(), error))
    EXPECT_FALSE(entry.path().filename().string().starts_with("mail-")) << entry.path();
}

// A crash report of the library goes through the server, which starts
// zqls from its folder, to the mail program.
TEST_F(MailE2E, ALibraryCrashReportReachesTheMail) {
  TConn* conn = CheckConn(std::make_shared<TNoBrowser>(), 0, 0);
  ASSERT_NE(conn, nullptr);
  const std::u16string copy = MakeTempFileName();
  TempHome::WriteFile(WideToUtf8(copy), "copy of the log");
  ASSERT_TRUE(SendCrashReport("Crash title", "the report\r\n", copy));
  const testing::TRecordedMail mail = crash_mail->Wait();
  ASSERT_TRUE(mail.written);
  EXPECT_EQ(mail.After("--subject"), "Crash title");
  EXPECT_EQ(mail.After("--body"), "the report\r\n\r\n(Log attached)\r\n");
  EXPECT_EQ(mail.attachments, std::vector<std::string>{"copy of the log"});
  // The connection goes with its last window.
  TKeepAlive window;
  conn->ConnClients->AddClient(&window);
  conn->ConnClients->RemoveClient(&window);
}

}  // namespace
}  // namespace sorvane::client
