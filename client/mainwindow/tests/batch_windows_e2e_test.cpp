// The launchers' windows of the library, started as the server starts
// them: zqls and zqed copied into a program folder with the library, run
// offscreen against the real zqserv in a temporary HOME and a loopback
// test site. What they stored is read back through the protocol, what
// they printed with pdftotext.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "launchers/tests/support/program_run.h"
#include "platform/tests/support/test_output.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

class BatchWindowsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    for (const char* program : {"zqls", "zqed"})
      ASSERT_TRUE(
          platform::browser::testing::CopyFile(launchers::testing::BinFolder() + "/" + program,
                                               session->home.root() + "/program/" + program));
    site = new TestHttpServer;
    site->AddPage("/a.html", "<title>Page A</title><p>alpha text of the first page");
    site->AddPage("/b.html", "<title>Page B</title><p>bravo text of the second page");
    site->AddPage("/c.html", "<title>Page C</title><p>charlie text of the third page");
    shots = platform::testing::TestOutputFolder("batch_windows_e2e");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(session->proxy.port())).c_str(), 1);
    setenv("SORVANE_WINDOW_SHOTS", shots.c_str(), 1);
  }

  static void TearDownTestSuite() {
    if (session) {
      session->srv.reset();
      EXPECT_TRUE(client::testing::StopPipeServer());
    }
    delete site;
    site = nullptr;
    delete session;
    session = nullptr;
  }

  // Runs a launcher of the program folder to its end; its exit status.
  static launchers::testing::TProgramRun Run(const std::string& program,
                                             const std::vector<std::string>& arguments) {
    const auto run =
        launchers::testing::RunFor(session->home.root() + "/program/" + program, arguments, 120s);
    std::ofstream(shots + "/" + program + "-" + std::to_string(++runs) + ".log")
        << run.out << run.err;
    return run;
  }

  static int32_t NewFolder(int32_t parent, const std::u16string& name) {
    int32_t id = 0;
    EXPECT_TRUE(session->srv->AddCat(parent, name, id));
    return id;
  }

  // The folder's tree as lines "<path>: <title> <- <address>" for pages and
  // "<path>/" for folders, below the folder, sorted.
  static std::vector<std::string> Tree(int32_t top) {
    TCatList list(session->srv.get(), nullptr, nullptr);
    TCatsReply reply = session->srv->GetCats();
    if (reply.cats) list.Fill(*reply.cats);
    std::vector<std::string> lines;
    std::function<void(TCat*, const std::string&)> walk = [&](TCat* cat, const std::string& path) {
      if (auto items = session->srv->GetItems(cat->id))
        for (int32_t i = 0; i < items->count(); ++i) {
          const TJSONData& item = *items->GetObject(i);
          std::string url = WideToUtf8(item.GetWideStr(u"url"));
          // A page from a local file is kept under an address of its own.
          if (url.ends_with(".import.qdzq/")) url = "(a file)";
          lines.push_back(path + ": " + WideToUtf8(item.GetWideStr(u"title")) + " <- " + url);
        }
      for (TCat* child : SortCatList(*cat, false)) {
        const std::string inner = path + (path.empty() ? "" : "/") + WideToUtf8(child->title);
        lines.push_back(inner + "/");
        walk(child, inner);
      }
    };
    if (TCat* cat = list.FindCat(top)) walk(cat, "");
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  static std::string Write(const std::string& name, const std::string& text) {
    const std::string path = session->home.root() + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    const std::string command = "pdftotext -layout '" + pdf + "' '" + txt + "'";
    if (std::system(command.c_str()) != 0) return "";
    std::ifstream file(txt);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  static int32_t StorePage(int32_t folder, const std::string& path, const std::string& body) {
    TItemData item;
    item.ItemType = sorvane::itPage;
    item.MetaData.title = Utf8ToWide(path.substr(1));
    item.MetaData.url = Utf8ToWide(site->Url(path));
    item.content.MainFile.url = item.MetaData.url;
    item.content.MainFile.mime = u"text/html";
    item.content.MainFile.chset = u"utf-8";
    item.content.MainFile.data = "<!doctype html><title>" + path.substr(1) + "</title>" + body;
    const std::set<int32_t> before = Ids(folder);
    session->srv->SavePage(folder, item, false);
    for (int i = 0; i < 100; ++i) {
      for (int32_t id : Ids(folder))
        if (!before.contains(id)) return id;
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  static std::set<int32_t> Ids(int32_t folder) {
    std::set<int32_t> ids;
    std::unique_ptr<TJSONData> items = session->srv->GetItems(folder);
    for (int32_t i = 0; items && i < items->count(); ++i) {
      TItemId id;
      JSONGetItemId(*items->GetObject(i), u"itemId", id);
      ids.insert(id.id);
    }
    return ids;
  }

  // Whether the child ended (and waits to be collected) within 30 s.
  static bool Ended(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      const std::string text((std::istreambuf_iterator<char>(stat)), {});
      const size_t paren = text.rfind(") ");
      if (paren != std::string::npos && text[paren + 2] == 'Z') return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  static inline capture::testing::TZqwebSession* session = nullptr;
  static inline TestHttpServer* site = nullptr;
  static inline std::string shots;
  static inline int runs = 0;
};

TEST_F(BatchWindowsE2E, AListIsSavedWithItsTitlesAndFoldersWithoutFtpAndThenDeleted) {
  const int32_t folder = NewFolder(kDataCatId, u"Loads");
  const int32_t other = NewFolder(kDataCatId, u"Elsewhere");
  const std::string list =
      Write("lists/load.txt", site->Url("/a.html") + "\r\nTitle= Given title \r\n" +
                                  "ftp://127.0.0.1/file.txt\r\n\r\n" + std::to_string(other) + " " +
                                  site->Url("/b.html") + "\n");
  const auto run = Run("zqls", {"-dm", std::to_string(folder), list, "800", "600", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(list));
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{": Given title <- " + site->Url("/a.html")}));
  EXPECT_EQ(Tree(other), (std::vector<std::string>{": Page B <- " + site->Url("/b.html")}));
  EXPECT_TRUE(fs::exists(shots + "/loader.png"));
}

TEST_F(BatchWindowsE2E, AFolderImportMakesFoldersOnlyWherePagesAre) {
  const int32_t folder = NewFolder(kDataCatId, u"Imported");
  const std::string root = session->home.root() + "/pages";
  Write("pages/top.html", "<title>Top page</title><p>top");
  Write("pages/top_files/inner.html", "<title>Resource</title><p>not a page of its own");
  Write("pages/sub/deep.html", "<title>Deep page</title><p>deep");
  fs::create_directories(root + "/empty/deeper");
  const auto run = Run("zqls", {"-i", std::to_string(folder), root});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{
                              "pages/",
                              "pages/sub/",
                              "pages/sub: Deep page <- (a file)",
                              "pages: Top page <- (a file)",
                          }));
}

TEST_F(BatchWindowsE2E, XbelAndScrapBookImportWithTheirTrees) {
  const int32_t folder = NewFolder(kDataCatId, u"Bookmarks");
  const std::string xbel = Write(
      "lists/marks.xbel",
      "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"><bookmark href=\"" + site->Url("/a.html") +
          "\"><title>Top mark</title></bookmark><folder><title>Reading</title><bookmark href=\"" +
          site->Url("/c.html") + "\"><title>Inner mark</title></bookmark></folder></xbel>\n");
  auto run = Run("zqls", {"-dm", std::to_string(folder), xbel});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(xbel));
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{
                              ": Top mark <- " + site->Url("/a.html"),
                              "Reading/",
                              "Reading: Inner mark <- " + site->Url("/c.html"),
                          }));

  const int32_t scraps = NewFolder(kDataCatId, u"Scraps");
  const std::string collection = session->home.root() + "/scrapbook";
  fs::copy(SORVANE_SOURCE_DIR "/client/mainwindow/tests/data/scrapbook", collection,
           fs::copy_options::recursive);
  run = Run("zqls", {"-i", std::to_string(scraps), collection});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> tree = Tree(scraps);
  EXPECT_EQ(tree, (std::vector<std::string>{
                      "scrapbook/",
                      "scrapbook/R\xC3\xA9sum\xC3\xA9s/",
                      "scrapbook/R\xC3\xA9sum\xC3\xA9s: Inner page <- (a file)",
                      "scrapbook: Root page \xC3\xA9 <- (a file)",
                  }));
}

TEST_F(BatchWindowsE2E, APrintToFileHoldsThePageAndItsCitationWhereSet) {
  const int32_t folder = NewFolder(kDataCatId, u"Prints");
  const int32_t item = StorePage(folder, "/a.html", "<p>the stored words to print</p>");
  ASSERT_NE(item, 0);
  TSettings sets(session->srv.get());
  for (const int where : {1, 2}) {
    const std::string pdf = shots + "/print-" + std::to_string(where) + ".pdf";
    sets.SetStr(TAppSets::kPRToFile, Utf8ToWide(pdf));
    sets.SetInt(TAppSets::kAddCI, where);
    const auto run = Run("zqls", {"-P", std::to_string(folder), std::to_string(item)});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = PdfText(pdf);
    const size_t words = text.find("the stored words to print");
    const size_t cited = text.find(site->Url("/a.html"));
    ASSERT_NE(words, std::string::npos) << text;
    ASSERT_NE(cited, std::string::npos) << text;
    EXPECT_EQ(where == 1, cited < words) << text;
  }
  sets.SetInt(TAppSets::kAddCI, 0);
}

TEST_F(BatchWindowsE2E, APrintListSkipsBookmarksPrintsThePagesAndIsDeleted) {
  const int32_t folder = NewFolder(kDataCatId, u"Print list");
  const int32_t first = StorePage(folder, "/b.html", "<p>first listed page</p>");
  const int32_t second = StorePage(folder, "/c.html", "<p>second listed page</p>");
  int32_t mark = 0;
  TItemData bookmark;
  bookmark.ItemType = sorvane::itBookmark;
  bookmark.MetaData.title = u"A mark";
  bookmark.MetaData.url = Utf8ToWide(site->Url("/a.html"));
  {
    const std::set<int32_t> before = Ids(folder);
    session->srv->SaveBookmark(folder, bookmark, false);
    for (int i = 0; i < 100 && mark == 0; ++i) {
      for (int32_t id : Ids(folder))
        if (!before.contains(id)) mark = id;
      std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_NE(first * second * mark, 0);
  const std::string out = shots + "/list";
  fs::remove_all(out);
  TSettings(session->srv.get()).SetStr(TAppSets::kPRToFile, Utf8ToWide(out));
  const std::string f = std::to_string(folder);
  const std::string list = Write("lists/print.txt", f + " " + std::to_string(first) + "\r\n" + f +
                                                        " " + std::to_string(mark) + "\r\n" + f +
                                                        " " + std::to_string(second) + "\r\n");
  const auto run = Run("zqls", {"-pm", list});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(list));
  std::vector<std::string> printed;
  for (const auto& entry : fs::directory_iterator(out)) printed.push_back(entry.path().filename());
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, (std::vector<std::string>{f + "-" + std::to_string(first) + ".pdf",
                                               f + "-" + std::to_string(second) + ".pdf"}));
  EXPECT_NE(PdfText(out + "/" + f + "-" + std::to_string(second) + ".pdf").find("second listed"),
            std::string::npos);
}

TEST_F(BatchWindowsE2E, TheEditorOpensThePageEditableAndSavesABoldEdit) {
  const int32_t folder = NewFolder(kDataCatId, u"Edits");
  const int32_t item = StorePage(folder, "/b.html", "<p id=words>words to make bold</p>");
  ASSERT_NE(item, 0);
  platform::browser::testing::ZqwebProcess editor;
  ASSERT_TRUE(editor.Start(session->home.root() + "/program/zqed",
                           {"--control", std::to_string(folder), std::to_string(item),
                            WideToUtf8(session->srv->GetCats().BaseId)},
                           session->home.root() + "/zqed.log"));
  ASSERT_TRUE(editor.WaitForOutput("zqed: editable " + site->Url("/b.html"), 60s))
      << editor.Output();
  const auto command = [&editor](const std::string& line, const std::string& answer) {
    const size_t from = editor.Output().size();
    editor.Send(line);
    return editor.WaitForOutput(answer, 30s, from);
  };
  EXPECT_TRUE(command("select-all", "zqed: select-all ok"));
  EXPECT_TRUE(command("bold", "zqed: bold ok"));
  EXPECT_TRUE(command("state", "zqed: design mode on"));
  EXPECT_TRUE(command("shot " + shots + "/editor.png", "zqed: shot"));
  EXPECT_TRUE(command("save", "zqed: saved 1")) << editor.Output();
  EXPECT_TRUE(command("close", "zqed: close ok"));
  // The editor ends by itself once its window has closed: it is left for
  // its parent to collect before it is asked to stop.
  EXPECT_TRUE(Ended(editor.pid()));
  EXPECT_EQ(editor.Stop(30s), 0) << editor.Output();
  std::string stored;
  for (int i = 0; i < 100; ++i) {
    const std::unique_ptr<TItemData> data = session->srv->GetItemData({folder, item});
    stored = data ? data->content.MainFile.data : "";
    if (stored.find("<b>") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(stored.find("<b>words to make bold</b>"), std::string::npos) << stored;
  EXPECT_EQ(Ids(folder), std::set<int32_t>{item});
}

TEST_F(BatchWindowsE2E, InvalidCommandLinesShowNothingAndEnd) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"zqed", {"1", "x", session->base}},
      {"zqed", {"1", "2"}},
      {"zqls", {"-d", "2"}},
      {"zqls", {"-pm"}},
      {"zqls", {"-p", "2"}},
  };
  for (const auto& [program, arguments] : runs) {
    const auto run = Run(program, arguments);
    EXPECT_EQ(run.status, 0) << program << " " << arguments.size();
    EXPECT_FALSE(run.timed_out) << program;
  }
}

}  // namespace
}  // namespace sorvane::client
