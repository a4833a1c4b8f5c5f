// Paste from the clipboard as a user takes it in zqweb (offscreen, driven
// through --control) against the real zqserv: the clipboard is the
// server's, the side bar tree's menu of the Saved Items folder offers
// "Paste...", the paste question is answered, and what was chosen arrives:
// two links and a word reach the loader as its list file, a link holding
// an escaped quote reaches it as one argument, and text pasted as a page
// reads back escaped. The server runs from a program folder of the test's
// own whose zqls is a stand-in that writes down its arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/srv_conn.h"
#include "common/item_data.h"
#include "platform/tests/support/argv_dump.h"
#include "platform/tests/support/test_output.h"

namespace sorvane::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ZqwebPasteE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(MakeProgramFolder());
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
    shots = platform::testing::TestOutputFolder("zqweb_paste_e2e_test");
    ASSERT_FALSE(Command("side-bar-toggle", "zqweb: side-bar-toggle ok").empty());
    for (int i = 0; i < 200 && SavedItemsRow() < 0; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_GE(SavedItemsRow(), 0) << session->zqweb.Output();
  }

  // The server starts the launchers of its own folder: a copy of the
  // program folder whose zqls is the stand-in.
  static void MakeProgramFolder() {
    const std::string program = session->home.root() + "/program";
    fs::create_directories(program);
    using platform::browser::testing::CopyFile;
    ASSERT_TRUE(CopyFile(client::testing::ServerBinary(), program + "/zqserv"));
    ASSERT_TRUE(CopyFile(platform::testing::ArgvDumpProgram(), program + "/zqls"));
    const std::string bin = fs::path(client::testing::ServerBinary()).parent_path().string();
    for (const char* folder : {"html", "Docs"})
      if (fs::exists(bin + "/" + folder))
        fs::create_directory_symlink(bin + "/" + folder, program + "/" + folder);
    dump = session->home.root() + "/loader.args";
    setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
    session->server_program = program + "/zqserv";
  }

  static void TearDownTestSuite() {
    if (session) session->Stop("zqweb_paste_e2e.log");
    delete session;
    session = nullptr;
    unsetenv("ARGV_DUMP_FILE");
  }

  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }
  static bool Ok(const std::string& line) {
    const std::string name = line.substr(0, line.find(' '));
    return !Command(line, "zqweb: " + name + " ok").empty();
  }

  // The side bar's row of the Saved Items folder; -1 when it is not shown.
  static int SavedItemsRow() {
    const size_t from = session->zqweb.Output().size();
    if (!session->zqweb.Send("side-bar") ||
        !session->zqweb.WaitForOutput("zqweb: side-bar end", 20s, from))
      return -1;
    std::istringstream lines(session->zqweb.Output().substr(from));
    int row = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("zqweb: row ", 0) != 0) continue;
      if (line.find("\tSaved Items\t") != std::string::npos) return row;
      ++row;
    }
    return -1;
  }

  static bool WaitForModal(const std::string& name) {
    for (int i = 0; i < 150; ++i) {
      const size_t from = session->zqweb.Output().size();
      if (session->zqweb.Send("modal") &&
          session->zqweb.WaitForOutput("zqweb: modal end", 20s, from) &&
          session->zqweb.Output().find("zqweb: modal " + name + " ", from) != std::string::npos)
        return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Puts the text on the clipboard, chooses "Paste..." in the Saved Items
  // folder's menu and answers the question with the radio button.
  static void Paste(const std::u16string& clipboard, const std::string& choice,
                    const std::string& shot = "") {
    session->srv->ToClipboard(clipboard);
    std::error_code error;
    fs::remove(dump, error);
    const int row = SavedItemsRow();
    ASSERT_GE(row, 0);
    ASSERT_EQ(Command("side-bar-menu " + std::to_string(row), "zqweb: side-bar-menu "),
              "zqweb: side-bar-menu ok");
    std::string picked;
    for (int i = 0; i < 50 && picked != "zqweb: popup-pick ok"; ++i) {
      picked = Command("popup-pick Paste...", "zqweb: popup-pick ");
      if (picked != "zqweb: popup-pick ok") std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(picked, "zqweb: popup-pick ok") << session->zqweb.Output();
    ASSERT_TRUE(WaitForModal("PasteConfDlg")) << session->zqweb.Output();
    ASSERT_TRUE(Ok("modal-set " + choice + " 1"));
    std::this_thread::sleep_for(200ms);
    if (!shot.empty()) {
      ASSERT_TRUE(Ok("modal-shot " + shots + "/" + shot));
    }
    ASSERT_TRUE(Ok("modal-press OK"));
  }

  static platform::testing::ArgvDump LoaderRun() {
    for (int i = 0; i < 10; ++i) {
      platform::testing::ArgvDump run = platform::testing::WaitForArgvDump(dump);
      if (run.written) return run;
    }
    return {};
  }

  static testing::TZqwebSession* session;
  static inline std::string dump, shots;
};

testing::TZqwebSession* ZqwebPasteE2E::session = nullptr;

TEST_F(ZqwebPasteE2E, TwoLinksAndAWordReachTheLoaderAsItsList) {
  ASSERT_NO_FATAL_FAILURE(
      Paste(u"http://a.test/one\r\nhttps://b.test/two word", "rbPaste", "paste_question.png"));
  const platform::testing::ArgvDump run = LoaderRun();
  ASSERT_TRUE(run.written) << session->zqweb.Output();
  ASSERT_EQ(run.arguments.size(), 5u);
  EXPECT_EQ(run.arguments[0], "-dm");
  EXPECT_EQ(run.arguments[4], "1");
  const std::string id = std::to_string(client::kDataCatId);
  EXPECT_EQ(platform::testing::TempHome::ReadFile(run.arguments[1]),
            id + " http://a.test/one\r\n" + id + " https://b.test/two\r\n");
}

TEST_F(ZqwebPasteE2E, ALinkHoldingAnEscapedQuoteIsOneArgument) {
  const std::string link = "http://a.test/q?x=%22%20-i%20/etc%20%22&y=%0D%0A1";
  ASSERT_NO_FATAL_FAILURE(Paste(Utf8ToWide(link), "rbPaste"));
  const platform::testing::ArgvDump run = LoaderRun();
  ASSERT_TRUE(run.written) << session->zqweb.Output();
  ASSERT_EQ(run.arguments.size(), 6u);
  EXPECT_EQ(run.arguments[0], "-d");
  EXPECT_EQ(run.arguments[1], std::to_string(client::kDataCatId));
  EXPECT_EQ(run.arguments[2], link);
}

TEST_F(ZqwebPasteE2E, TextPastedAsAPageReadsBackEscaped) {
  const std::set<int32_t> before = session->StoredIds();
  ASSERT_NO_FATAL_FAILURE(Paste(u"a<b & c", "rbPage"));
  const int32_t item = session->NewItem(before);
  ASSERT_GT(item, 0) << session->zqweb.Output();
  std::unique_ptr<TItemData> stored =
      session->srv->GetItemData(TItemId::Create(client::kDataCatId, item));
  ASSERT_TRUE(stored);
  EXPECT_EQ(WideToUtf8(stored->MetaData.title), "a<b & c");
  EXPECT_NE(stored->content.MainFile.data.find("<p>a&lt;b &amp; c</p>"), std::string::npos)
      << stored->content.MainFile.data;
}

}  // namespace
}  // namespace sorvane::capture
