// The library's own windows in zqweb, against the real zqserv in a
// temporary HOME, driven through zqweb's --control commands: the base
// keeper's question on a base folder that is gone (No and Escape answer
// No, the tab works afterwards), the toolbar's AutoSave question, the
// toolbar's buttons that do nothing yet shown disabled, and the dialogs
// opened by their launchers' names. One zqweb serves the cases in order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/tests/zqweb_suite.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::client {
namespace {

using platform::browser::testing::CopyFile;
using platform::browser::testing::ZqwebBinary;
using platform::browser::testing::ZqwebProcess;

std::string OutputDir() {
  return TEST_OUTPUT_DIR;
}

class ZqwebDialogsTest : public testing::TZqwebSuite {
 protected:
  static void SetUpTestSuite() {
    home_ = new platform::testing::TempHome;
    // The program the server opens web addresses with: a stand-in that
    // writes down what it was given, first on the server's PATH.
    const std::string bin = home_->root() + "/bin";
    mkdir(bin.c_str(), 0700);
    platform::testing::TempHome::WriteFile(
        bin + "/xdg-open", "#!/bin/sh\necho \"$@\" >> \"" + home_->root() + "/opened.txt\"\n");
    chmod((bin + "/xdg-open").c_str(), 0700);
    const char* path = getenv("PATH");
    setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    server_ = new testing::TZqservProcess;
    ASSERT_TRUE(server_->Start());
    // A base that is gone: made, then its folder removed.
    srv_ = new TSrvConn(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(srv_->NewBase(Utf8ToWide(home_->root() + "/Base"), res, folder));
    // No first-run side bar and help page: the tests' pages stay shown.
    TSettings(srv_).SetBool(TAppSets::kFirstRun, false);
    delete server_;
    server_ = nullptr;
    ASSERT_TRUE(testing::StopPipeServer());
    std::filesystem::remove_all(home_->root() + "/Base");
    // Nor can it be made again there.
    platform::testing::TempHome::WriteFile(home_->root() + "/Base", "not a folder");
    server_ = new testing::TZqservProcess;
    ASSERT_TRUE(server_->Start());
    const std::string program = home_->root() + "/program";
    mkdir(program.c_str(), 0700);
    ASSERT_TRUE(CopyFile(ZqwebBinary(), program + "/zqweb"));
    ASSERT_TRUE(CopyFile(SORVANE_LIBRARY_PATH, program + "/libsorvane.so"));
    // The licence and release notes sit in the program folder's Docs/.
    std::filesystem::copy(std::string(SORVANE_SOURCE_DIR) + "/Docs", program + "/Docs",
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(OutputDir());
    ASSERT_NO_FATAL_FAILURE(StartZqweb(program, OutputDir()));
  }

  static bool WaitForNoModal() {
    for (int i = 0; i < 100; ++i) {
      if (Block("modal", "zqweb: modal end").find("zqweb: modal none") != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

TEST_F(ZqwebDialogsTest, TheBaseKeepersQuestionIsTheLibrarysMessageForm) {
  // Saving needs the base: the keeper finds none and asks, each time.
  for (const char* answer : {"modal-press No", "modal-key Escape"}) {
    ASSERT_FALSE(Command("band-click 382", "zqweb: band-click done").empty());
    ASSERT_FALSE(WaitForModal("MessForm").empty()) << zqweb_->Output();
    const std::string controls = Block("controls", "zqweb: controls end");
    EXPECT_NE(
        controls.find("control QLabel Message \"" + WideToUtf8(InterfaceString(iBaseNoAccessable))),
        std::string::npos)
        << controls;
    EXPECT_NE(controls.find("control QPushButton Yes \"&Yes\" enabled"), std::string::npos);
    EXPECT_NE(controls.find("control QPushButton No \"&No\" enabled"), std::string::npos);
    if (std::string(answer) == "modal-press No") {
      EXPECT_FALSE(
          Command("screenshot " + OutputDir() + "/window_while_asked.png", "zqweb: screenshot")
              .empty());
    }
    const std::string verb = std::string(answer).substr(0, std::string(answer).find(' '));
    EXPECT_FALSE(Command(answer, "zqweb: " + verb + " ok").empty()) << answer;
    // No: the save says there is no collection, and stops.
    ASSERT_FALSE(WaitForModal("MessForm").empty());
    EXPECT_NE(Block("controls", "zqweb: controls end")
                  .find("control QLabel Message \"" + WideToUtf8(InterfaceString(iNoCollection))),
              std::string::npos);
    EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
    EXPECT_TRUE(WaitForNoModal()) << answer << Block("controls", "zqweb: controls end");
    // No answers it: the options dialog (Yes) is not opened, the tab takes
    // input again.
    EXPECT_EQ(Block("controls", "zqweb: controls end").find("window TOptionsDlg"),
              std::string::npos);
    // A renderer busy with the other tests may drop the first load; a
    // second one, as a user would try, must then go through.
    const std::string page = "data:text/html,answered-" + verb;
    if (Command("load " + page, "zqweb: loaded " + page, std::chrono::seconds(15)).empty()) {
      const std::string again = page + "-again";
      ASSERT_FALSE(Command("load " + again, "zqweb: loaded " + again).empty())
          << answer << zqweb_->Output();
    }
  }
}

TEST_F(ZqwebDialogsTest, YesToTheBaseKeepersQuestionOpensTheOptionsAtCollections) {
  ASSERT_FALSE(Command("band-click 382", "zqweb: band-click done").empty());
  ASSERT_FALSE(WaitForModal("MessForm").empty()) << zqweb_->Output();
  EXPECT_FALSE(Command("modal-press Yes", "zqweb: modal-press ok").empty());
  ASSERT_FALSE(WaitForModal("OptionsDlg").empty()) << zqweb_->Output();
  const std::string controls = Block("controls", "zqweb: controls end");
  EXPECT_NE(controls.find("window sorvane::client::TOptionsDlg OptionsDlg \"Varnholt Sorvane "
                          "Options\""),
            std::string::npos)
      << controls;
  // Without a base: the Collections page, and no page that needs a base.
  EXPECT_NE(controls.find("control QTabWidget PageControl1 \"Collections\""), std::string::npos)
      << controls;
  EXPECT_EQ(controls.find("lvASBlackList"), std::string::npos) << controls;
  EXPECT_FALSE(
      Command("modal-shot " + OutputDir() + "/options_from_question.png", "zqweb: modal-shot ok")
          .empty());
  EXPECT_FALSE(Command("modal-press Cancel", "zqweb: modal-press ok").empty());
  // The save goes on: there is still no collection.
  ASSERT_FALSE(WaitForModal("MessForm").empty());
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
  EXPECT_TRUE(WaitForNoModal());
}

TEST_F(ZqwebDialogsTest, TheOptionsDialogOpensByItsLauncherAndClosesWithOk) {
  ASSERT_FALSE(
      Command(R"(dialog ExecOptionsDlg ["0"])", "zqweb: dialog ExecOptionsDlg opened").empty())
      << zqweb_->Output();
  ASSERT_FALSE(WaitForModal("OptionsDlg").empty());
  // Owned by the browser window it was opened from, as the window system sees it.
  EXPECT_NE(Block("modal", "zqweb: modal end").find("zqweb: modal owner BrowserWindow"),
            std::string::npos)
      << zqweb_->Output();
  const std::string controls = Block("controls", "zqweb: controls end");
  EXPECT_NE(controls.find("control QTabWidget PageControl1 \"General\""), std::string::npos)
      << controls;
  EXPECT_NE(controls.find("control QCheckBox cbConf3 \"When d&eleting files\" enabled"),
            std::string::npos)
      << controls;
  EXPECT_FALSE(Command("modal-shot " + OutputDir() + "/options_general.png", "zqweb: modal-shot ok")
                   .empty());
  const size_t from = zqweb_->Output().size();
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
  EXPECT_TRUE(zqweb_->WaitForOutput("zqweb: dialog ExecOptionsDlg result 1",
                                    std::chrono::seconds(10), from))
      << zqweb_->Output().substr(from);
  EXPECT_TRUE(WaitForNoModal());
}

TEST_F(ZqwebDialogsTest, TheAutoSaveButtonAsksAndTurnsAutoSaveOn) {
  // A base again, so that the pages saved automatically have a home.
  int32_t res = -1;
  std::u16string folder;
  ASSERT_TRUE(srv_->NewBase(Utf8ToWide(home_->root() + "/Base2"), res, folder));
  EXPECT_FALSE(TSettings(srv_).GetBool(TAppSets::kAutoSave));
  ASSERT_FALSE(Command("band-click 384", "zqweb: band-click done").empty());
  const std::string modal = WaitForModal("MessForm");
  ASSERT_FALSE(modal.empty()) << zqweb_->Output();
  EXPECT_NE(modal.find("zqweb: modal button Do not show this message again"), std::string::npos)
      << modal;
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
  bool on = false;
  for (int i = 0; i < 50 && !on; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    on = TSettings(srv_).GetBool(TAppSets::kAutoSave);
  }
  EXPECT_TRUE(on);
  // The band shows it pressed now; the buttons that do nothing yet are
  // disabled, and none is pressed without effect.
  std::string bar;
  for (int i = 0; i < 50; ++i) {
    bar = Block("controls BrowserWindow", "zqweb: controls end");
    if (bar.find("\"AutoSave\" enabled checked") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(bar.find("control QToolButton - \"AutoSave\" enabled checked"), std::string::npos)
      << bar;
  for (const char* working :
       {"\"Sorvane\" enabled", "\"Save\" enabled", "\"Save Page to File\" enabled",
        "\"Search\" enabled", "\"Save Images\" enabled", "\"Save Flash Files\" enabled",
        "\"Help\" enabled"})
    EXPECT_NE(bar.find(working), std::string::npos) << working << bar;
  EXPECT_EQ(bar.find("disabled checked"), std::string::npos) << bar;
  EXPECT_FALSE(Command("screenshot " + OutputDir() + "/toolbar.png", "zqweb: screenshot").empty());
}

TEST_F(ZqwebDialogsTest, AboutShowsTheVersionAndTheLicenceAndOpensTheWebSite) {
  ASSERT_FALSE(Command("dialog about", "zqweb: dialog about opened").empty()) << zqweb_->Output();
  ASSERT_FALSE(WaitForModal("dlgAbout").empty());
  const std::string controls = Block("controls", "zqweb: controls end");
  EXPECT_NE(controls.find("window sorvane::client::TdlgAbout dlgAbout \"About Varnholt Sorvane\""),
            std::string::npos)
      << controls;
  EXPECT_NE(controls.find("control QTabWidget pgAbout \"General\" enabled"), std::string::npos);
  EXPECT_NE(controls.find("control QLabel VerLabel \"Varnholt Sorvane 1.0.1 for Linux\""),
            std::string::npos)
      << controls;
  EXPECT_FALSE(Command("modal-press Web site", "zqweb: modal-press ok").empty());
  std::string opened;
  for (int i = 0; i < 100 && opened.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = platform::testing::TempHome::ReadFile(home_->root() + "/opened.txt");
  }
  EXPECT_EQ(opened, "https://www.varnholt.example/sorvane/\n");
  const size_t from = zqweb_->Output().size();
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
  EXPECT_TRUE(
      zqweb_->WaitForOutput("zqweb: dialog about result 1", std::chrono::seconds(10), from));

  // The licence from the program folder's documents, on its own page.
  ASSERT_FALSE(Command(R"(dialog about ["2"])", "zqweb: dialog about opened").empty());
  ASSERT_FALSE(WaitForModal("dlgAbout").empty());
  const std::string licence = Block("controls", "zqweb: controls end");
  EXPECT_NE(licence.find("control QTabWidget pgAbout \"License\""), std::string::npos) << licence;
  const size_t text = licence.find("control QTextBrowser reLicense \"");
  ASSERT_NE(text, std::string::npos) << licence;
  EXPECT_NE(licence.find("Varnholt Sorvane License Agreement", text), std::string::npos);
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
  EXPECT_TRUE(WaitForNoModal());
}

TEST_F(ZqwebDialogsTest, TheAskBoxGivesItsTwoAnswersThroughItsLauncher) {
  ASSERT_FALSE(Command(R"(dialog ask ["Keep asking?"])", "zqweb: dialog ask opened").empty());
  ASSERT_FALSE(WaitForModal("MessForm").empty());
  const std::string controls = Block("controls", "zqweb: controls end");
  EXPECT_NE(controls.find("control QCheckBox cbAsk \"Do not &show this message again\" enabled "
                          "unchecked"),
            std::string::npos)
      << controls;
  EXPECT_FALSE(
      Command("modal-press Do not show this message again", "zqweb: modal-press ok").empty());
  // The box is ticked (the press comes after its command's answer) before
  // OK is pressed.
  const std::string checked =
      "control QCheckBox cbAsk \"Do not &show this message again\" enabled checked";
  std::string ticked;
  for (int i = 0; i < 100 && ticked.find(checked) == std::string::npos; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ticked = Block("controls", "zqweb: controls end");
  }
  EXPECT_NE(ticked.find(checked), std::string::npos) << ticked;
  const size_t from = zqweb_->Output().size();
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
  EXPECT_TRUE(zqweb_->WaitForOutput("zqweb: dialog ask result 257", std::chrono::seconds(10), from))
      << zqweb_->Output().substr(from);
}

}  // namespace
}  // namespace sorvane::client
