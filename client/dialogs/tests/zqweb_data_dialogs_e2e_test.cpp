// The data dialogs in zqweb, against the real zqserv in a temporary HOME,
// driven through zqweb's --control commands: a search opened by its
// launcher's name lists what it found in the side bar's search results,
// and the import dialog hands the loader its list of picked files (a
// stand-in zqls in the program folder, beside the server and the library,
// writes down what it was given); the Help buttons and F1 of the Options
// and About dialogs open their topics. One zqweb serves the cases in order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/tests/zqweb_menu_steps.h"
#include "client/dialogs/tests/zqweb_suite.h"
#include "common/app_settings.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/saved_page.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::client {
namespace {

using platform::browser::testing::CopyFile;
using platform::browser::testing::ZqwebBinary;
using platform::browser::testing::ZqwebProcess;
using platform::testing::TempHome;

std::string OutputDir() {
  return TEST_OUTPUT_DIR;
}

class ZqwebDataDialogsTest : public testing::TZqwebSuite {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    // The server, the library and zqweb in one program folder, with a
    // stand-in loader that writes down its arguments and its list.
    const std::string program = home_->root() + "/program";
    mkdir(program.c_str(), 0700);
    ASSERT_TRUE(CopyFile(testing::ServerBinary(), program + "/zqserv"));
    chmod((program + "/zqserv").c_str(), 0700);
    ASSERT_TRUE(CopyFile(ZqwebBinary(), program + "/zqweb"));
    chmod((program + "/zqweb").c_str(), 0700);
    ASSERT_TRUE(CopyFile(SORVANE_LIBRARY_PATH, program + "/libsorvane.so"));
    // The server serves the galleries' pictures from its Docs/.
    std::filesystem::copy(std::string(SORVANE_SOURCE_DIR) + "/Docs", program + "/Docs",
                          std::filesystem::copy_options::recursive);
    loaded_ = home_->root() + "/zqls.txt";
    TempHome::WriteFile(program + "/zqls",
                        "#!/bin/sh\nout=\"" + loaded_ +
                            "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
                            "cat \"$3\" >> \"$out.part\"\nmv \"$out.part\" \"$out\"\n");
    chmod((program + "/zqls").c_str(), 0700);
    server_ = new testing::TZqservProcess;
    ASSERT_TRUE(server_->Start(program + "/zqserv"));
    srv_ = new TSrvConn(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(srv_->NewBase(Utf8ToWide(home_->root() + "/Base"), res, folder));
    TSettings(srv_).SetBool(TAppSets::kFirstRun, false);
    ASSERT_TRUE(srv_->AddCat(2, u"Reading", cat_));
    ASSERT_NO_FATAL_FAILURE(testing::SavePageWithPicture(
        *srv_, cat_, "Hello fox", "http://pages.example/fox.html", "quick brown fox", 1));
    ASSERT_NO_FATAL_FAILURE(testing::SavePageWithPicture(
        *srv_, cat_, "Second page", "http://pages.example/dog.html", "lazy dog", 1));
    // The files to import.
    files_ = home_->root() + "/files";
    mkdir(files_.c_str(), 0700);
    TempHome::WriteFile(files_ + "/one.htm", "<p>one</p>");
    TempHome::WriteFile(files_ + "/two.html", "<p>two</p>");
    TSettings(srv_).SetStr(TAppSets::kImportDir, Utf8ToWide(files_ + "/"));
    std::filesystem::create_directories(OutputDir());
    ASSERT_NO_FATAL_FAILURE(StartZqweb(program, OutputDir()));
  }
  static std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 100; ++i) {
      if (std::filesystem::exists(path)) return TempHome::ReadFile(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
  static int RowOf(const std::string& title) { return testing::SideBarRow(*zqweb_, title); }
  // The answer of a page query ("where", "select", "images") once it is
  // no longer not_yet (the page may still be loading), or its last answer.
  static std::string AskPage(const std::string& line, const std::string& not_yet) {
    const std::string prefix = "zqweb: " + line.substr(0, line.find(' ')) + " ";
    std::string answer;
    for (int i = 0; i < 50; ++i) {
      answer = Command(line, prefix);
      if (!answer.empty() && answer != prefix + not_yet) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return answer;
  }
  static void ShotAndCancel(const std::string& window, const std::string& shot) {
    testing::ShotAndCancel(*zqweb_, window, OutputDir() + "/" + shot + ".png");
  }
  // The text of a control of the citation band; "" when not shown.
  static std::string BandText(const std::string& name) {
    std::istringstream lines(Block("hband-controls", "zqweb: hband-controls end"));
    std::string line;
    const std::string key = " " + name + " \"";
    while (std::getline(lines, line)) {
      const size_t at = line.find(key);
      if (line.rfind("zqweb: control ", 0) != 0 || at == std::string::npos) continue;
      const size_t from = at + key.size();
      return line.substr(from, line.find('"', from) - from);
    }
    return "";
  }

  // Picks the two files in the import dialog's picker.
  static void PickTwoFiles() {
    ASSERT_FALSE(WaitForModal("dlgSelectFile").empty()) << zqweb_->Output();
    EXPECT_FALSE(Command("modal-type \"" + files_ + "/one.htm\" \"" + files_ + "/two.html\"",
                         "zqweb: modal-type ok")
                     .empty());
    EXPECT_FALSE(Command("modal-shot " + OutputDir() + "/import_picker.png", "zqweb: modal-shot ok")
                     .empty());
    EXPECT_FALSE(Command("modal-press Open", "zqweb: modal-press ok").empty());
  }

  static int32_t cat_;
  static std::string loaded_, files_;
};
int32_t ZqwebDataDialogsTest::cat_ = 0;
std::string ZqwebDataDialogsTest::loaded_, ZqwebDataDialogsTest::files_;

TEST_F(ZqwebDataDialogsTest, ASearchListsWhatItFoundInTheSideBarsResults) {
  ASSERT_NO_FATAL_FAILURE(testing::ShowSideBar(*zqweb_));
  ASSERT_FALSE(Command(R"(dialog ExecFindDlg ["0"])", "zqweb: dialog ExecFindDlg opened").empty())
      << zqweb_->Output();
  ASSERT_FALSE(WaitForModal("FindContentDlg").empty()) << zqweb_->Output();
  EXPECT_FALSE(Command("modal-type fox", "zqweb: modal-type ok").empty());
  EXPECT_FALSE(
      Command("modal-shot " + OutputDir() + "/find_dialog.png", "zqweb: modal-shot ok").empty());
  const size_t from = zqweb_->Output().size();
  EXPECT_FALSE(Command("modal-press Find", "zqweb: modal-press ok").empty());
  EXPECT_TRUE(
      zqweb_->WaitForOutput("zqweb: dialog ExecFindDlg result 1", std::chrono::seconds(30), from))
      << zqweb_->Output().substr(from);
  // The results folder holds the one page with the word, and is open.
  std::string rows;
  for (int i = 0; i < 50; ++i) {
    rows = Block("side-bar", "zqweb: side-bar end");
    if (rows.find("Hello fox") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const size_t results = rows.find("\tSearch Results\t");
  ASSERT_NE(results, std::string::npos) << rows;
  const size_t found = rows.find("zqweb: row 2\t", results);
  ASSERT_NE(found, std::string::npos) << rows;
  EXPECT_NE(rows.substr(found, rows.find('\n', found) - found).find("Hello fox"), std::string::npos)
      << rows;
  EXPECT_EQ(rows.find("Second page", results), std::string::npos) << rows;
  EXPECT_FALSE(
      Command("side-bar-shot " + OutputDir() + "/search_results.png", "zqweb: side-bar-shot ok")
          .empty());

  // The tab shows the results page: the found page linked as a found item
  // of its folder, the other page not listed, the search words in the
  // search box.
  const std::string link =
      "a.zqlink[data-find=\"true\"][data-catid=\"" + std::to_string(cat_) + "\"]";
  EXPECT_NE(AskPage("where " + link, "none"), "zqweb: where none");
  EXPECT_NE(AskPage("select Hello fox", "refused"), "zqweb: select refused");
  EXPECT_EQ(Command("select Second page", "zqweb: select "), "zqweb: select refused");
  EXPECT_NE(AskPage("where input#sbi[value=\"fox\"]", "none"), "zqweb: where none");
  // Of the two pictures the logo loads; the page saved without a
  // thumbnail has a box without a source.
  EXPECT_NE(Command("where img:not([src])", "zqweb: where "), "zqweb: where none");
  EXPECT_EQ(AskPage("images", "0 2"), "zqweb: images 1 2");
  EXPECT_FALSE(
      Command("screenshot " + OutputDir() + "/search_results_page.png", "zqweb: screenshot ok")
          .empty());

  // The result chosen in the side bar feeds the citation panel: the page
  // it links to, not the results folder.
  ASSERT_FALSE(Command("hband-toggle", "zqweb: hband-toggle ok").empty());
  EXPECT_EQ(Command("hband", "zqweb: hband "), "zqweb: hband shown");
  const int row = RowOf("Hello fox");
  ASSERT_GE(row, 0) << rows;
  ASSERT_FALSE(
      Command("side-bar-click " + std::to_string(row), "zqweb: side-bar-click ok").empty());
  std::string title;
  for (int i = 0; i < 50 && title != "Hello fox"; ++i) {
    title = BandText("editTitle");
    if (title != "Hello fox") std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(title, "Hello fox") << zqweb_->Output();
  EXPECT_EQ(BandText("editURL"), "http://pages.example/fox.html");
  EXPECT_FALSE(
      Command("screenshot " + OutputDir() + "/search_result_citation.png", "zqweb: screenshot ok")
          .empty());
  ASSERT_FALSE(Command("hband-toggle", "zqweb: hband-toggle ok").empty());
}

// Export, Extract and Find open from the folder's menu in the side bar,
// each as the modal window over the browser, and Cancel closes them; the
// export, extract and move-base dialogs open by their launchers' names.
TEST_F(ZqwebDataDialogsTest, TheDataDialogsOpenFromTheirMenuEntriesAndByName) {
  ASSERT_NO_FATAL_FAILURE(testing::ShowSideBar(*zqweb_));
  if (testing::SideBarRow(*zqweb_, "Reading", 1) < 0) {
    ASSERT_NO_FATAL_FAILURE(testing::ExpandRow(*zqweb_, "Saved Items"));
  }
  const struct {
    const char* entry;
    const char* window;
    const char* shot;
  } entries[] = {
      {"Export", "ExportDlg", "menu_export"},
      {"Tools|Extract All Images...", "ExtractDlg", "menu_extract"},
      {"Find...", "FindContentDlg", "menu_find"},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.entry);
    ASSERT_NO_FATAL_FAILURE(testing::ChooseFromMenu(*zqweb_, "Reading", e.entry));
    ASSERT_NO_FATAL_FAILURE(ShotAndCancel(e.window, e.shot));
  }
  const std::string id = std::to_string(cat_);
  const struct {
    const char* name;
    std::string args;
    const char* window;
  } launchers[] = {
      {"ExecExportDlg", "[\"\",\"" + id + "\",\"[]\",\"[" + id + "]\"]", "ExportDlg"},
      {"ExecExtractDlg", "[\"[" + id + "]\",\"[]\",\"1\"]", "ExtractDlg"},
      {"ExecMoveBaseDlg", "[]", "MoveBaseDlg"},
  };
  for (const auto& l : launchers) {
    SCOPED_TRACE(l.name);
    const size_t from = zqweb_->Output().size();
    ASSERT_FALSE(Command(std::string("dialog ") + l.name + " " + l.args,
                         std::string("zqweb: dialog ") + l.name + " opened")
                     .empty())
        << zqweb_->Output();
    ASSERT_NO_FATAL_FAILURE(ShotAndCancel(l.window, std::string("launcher_") + l.window));
    EXPECT_TRUE(zqweb_->WaitForOutput(std::string("zqweb: dialog ") + l.name + " result 0",
                                      std::chrono::seconds(20), from))
        << zqweb_->Output().substr(from);
  }
}

TEST_F(ZqwebDataDialogsTest, ImportHandsTheLoaderItsList) {
  const std::string id = std::to_string(cat_);
  ASSERT_FALSE(
      Command("dialog ExecImportItemDlg [\"" + id + "\"]", "zqweb: dialog ExecImportItemDlg opened")
          .empty());
  size_t from = zqweb_->Output().size();
  ASSERT_NO_FATAL_FAILURE(PickTwoFiles());
  EXPECT_TRUE(zqweb_->WaitForOutput("zqweb: dialog ExecImportItemDlg result 1",
                                    std::chrono::seconds(30), from));
  const std::string loaded = WaitForFile(loaded_);
  const std::string tmp = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
  // -dm, the folder, the list, the window's size; then the list itself.
  const size_t list = loaded.find('\n', loaded.find('\n', loaded.find('\n') + 1) + 1);
  EXPECT_EQ(loaded.substr(0, loaded.find('\n', loaded.find('\n') + 1)), "-dm\n" + id) << loaded;
  EXPECT_NE(loaded.find("\n" + tmp + "/zqf"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.substr(list + 1),
            "1024\n768\n1\n" + files_ + "/one.htm\r\n" + files_ + "/two.html\r\n")
      << loaded;
}

// Every Help button opens its topic, and so does F1: the Options dialog's
// topic is the active page's, or the dialog's own for a page without one.
// Each opens in a tab of its own (the page the user was on stays) and is a
// page of the help, not the server's answer for a missing file.
TEST_F(ZqwebDataDialogsTest, HelpAndF1OpenTheTopicOfTheDialogAndItsPage) {
  struct Case {
    const char* press;
    const char* page;
    const char* topic;
    const char* title;
  };
  const auto opens = [&](const Case& c) {
    const size_t from = zqweb_->Output().size();
    const bool key = std::string(c.press) == "F1";
    EXPECT_FALSE(Command(key ? "modal-key F1" : "modal-press Help",
                         key ? "zqweb: modal-key ok" : "zqweb: modal-press ok")
                     .empty())
        << c.topic;
    EXPECT_TRUE(
        zqweb_->WaitForOutput(std::string("zqweb: loaded qdzq://show/doc/") + c.topic + ".html",
                              std::chrono::seconds(30), from))
        << c.topic << zqweb_->Output().substr(from);
    EXPECT_EQ(Command("title", "zqweb: title"),
              std::string("zqweb: title ") + c.title + " - Sorvane help");
  };

  ASSERT_FALSE(
      Command(R"(dialog ExecOptionsDlg ["0"])", "zqweb: dialog ExecOptionsDlg opened").empty())
      << zqweb_->Output();
  ASSERT_FALSE(WaitForModal("OptionsDlg").empty());
  const std::string options = Block("controls", "zqweb: controls end");
  EXPECT_NE(options.find("control QPushButton btnHelp \"&Help\" enabled"), std::string::npos)
      << options;
  for (const Case& c : {Case{"F1", "General", "optgeneral", "Options: General"},
                        Case{"Help", "AutoSave", "optautosave", "Options: AutoSave"},
                        Case{"F1", "User Interface", "optinterface", "Options: User Interface"},
                        Case{"Help", "Citation Styles", "optcitstyles", "Options: Citation Styles"},
                        Case{"F1", "CHM", "welcome", "Welcome to Sorvane"}}) {
    ASSERT_FALSE(Command(std::string("modal-tab ") + c.page, "zqweb: modal-tab ok").empty())
        << c.page;
    opens(c);
  }
  // The dialog is still open over the tabs. The browser that new windows
  // open in by default is the desktop's.
  EXPECT_FALSE(WaitForModal("OptionsDlg").empty());
  ASSERT_FALSE(Command("modal-tab Sorvane Browser", "zqweb: modal-tab ok").empty());
  const std::string browser = Block("controls", "zqweb: controls end");
  EXPECT_NE(browser.find("rbOpenInIE \"The desktop's web &browser (xdg-open)\""), std::string::npos)
      << browser;
  size_t from = zqweb_->Output().size();
  EXPECT_FALSE(Command("modal-press Cancel", "zqweb: modal-press ok").empty());
  EXPECT_TRUE(zqweb_->WaitForOutput("zqweb: dialog ExecOptionsDlg result 0",
                                    std::chrono::seconds(10), from));

  ASSERT_FALSE(Command("dialog about", "zqweb: dialog about opened").empty()) << zqweb_->Output();
  ASSERT_FALSE(WaitForModal("dlgAbout").empty());
  const std::string about = Block("controls", "zqweb: controls end");
  EXPECT_NE(about.find("control QPushButton btnHelp \"&Help\" enabled"), std::string::npos)
      << about;
  opens(Case{"Help", "", "welcome", "Welcome to Sorvane"});
  opens(Case{"F1", "", "welcome", "Welcome to Sorvane"});
  from = zqweb_->Output().size();
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
  EXPECT_TRUE(
      zqweb_->WaitForOutput("zqweb: dialog about result 1", std::chrono::seconds(10), from));
}

}  // namespace
}  // namespace sorvane::client
