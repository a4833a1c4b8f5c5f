// The side bar in zqweb (side_bar_fixture.h): text, markup, links and
// pictures dropped on its folders are saved into them, or handed to the
// batch loader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "client/browser/tests/support/side_bar/side_bar_fixture.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/task_progress.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "platform/tests/support/argv_dump.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

// A selection of a page (text/html) and plain text dropped on a folder
// are each saved into it as a new item.
TEST_F(ZqwebSideBarE2E, TextAndHtmlDroppedOnAFolderAreSavedIntoIt) {
  const int32_t ops = AddFolder(kDataCatId, "OpsText");
  ASSERT_NE(ops, 0);
  ASSERT_TRUE(OpenRows({"Saved Items"}));
  ASSERT_TRUE(WaitFor([] { return RowOf("OpsText") >= 0; }));
  // Every item's stored main file (two may share a title).
  auto contents = [&] {
    std::vector<std::string> found;
    std::unique_ptr<TJSONData> items = session->srv->GetItems(ops);
    for (int32_t k = 0; items && k < items->count(); ++k) {
      TItemId id;
      JSONGetItemId(*items->GetObject(k), u"itemId", id);
      std::unique_ptr<TItemContent> stored = session->srv->GetItemContent(id);
      found.push_back(stored ? stored->MainFile.data : std::string());
    }
    return found;
  };
  auto holds = [&](const std::string& needle) {
    for (const std::string& data : contents())
      if (data.find(needle) != std::string::npos) return true;
    return false;
  };

  EXPECT_EQ(Command("side-bar-drop " + std::to_string(RowOf("OpsText")) +
                        " text/plain Some plainly dropped words",
                    "zqweb: side-bar-drop "),
            "zqweb: side-bar-drop ok");
  EXPECT_TRUE(WaitFor([&] { return holds("Some plainly dropped words"); }, 30s))
      << session->zqweb.Output();
  EXPECT_EQ(Command("side-bar-drop " + std::to_string(RowOf("OpsText")) +
                        " text/html <p>A <b>dropped</b> selection</p>",
                    "zqweb: side-bar-drop "),
            "zqweb: side-bar-drop ok");
  EXPECT_TRUE(WaitFor([&] { return holds("<b>dropped</b>"); }, 30s)) << session->zqweb.Output();
  EXPECT_EQ(contents().size(), 2u);
  // Nor does text land on the automatic folder.
  ASSERT_TRUE(WaitFor([] { return RowOf("Auto Saved") >= 0; }));
  EXPECT_EQ(Command("side-bar-drop " + std::to_string(RowOf("Auto Saved")) + " text/plain words",
                    "zqweb: side-bar-drop "),
            "zqweb: side-bar-drop refused");
}

// A link dragged from the page onto a folder: the page it names, the one
// on screen, is saved into that folder.
TEST_F(ZqwebSideBarE2E, ALinkDraggedFromThePageOntoAFolderIsSavedIntoIt) {
  const int32_t ops = AddFolder(kDataCatId, "OpsLink");
  ASSERT_NE(ops, 0);
  TestHttpServer site;
  site.AddPage("/linked.html", "<title>Linked Page</title><p>the linked page");
  const std::string url = site.Url("/linked.html");
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("load " + url, "zqweb: load"), "");
  ASSERT_TRUE(session->zqweb.WaitForOutput("zqweb: loaded " + url, 60s, from));
  ASSERT_TRUE(WaitFor([] { return RowOf("OpsLink") >= 0; }));
  EXPECT_EQ(Command("side-bar-drop " + std::to_string(RowOf("OpsLink")) + " text/uri-list " + url,
                    "zqweb: side-bar-drop "),
            "zqweb: side-bar-drop ok");
  EXPECT_TRUE(WaitFor([&] { return Items(ops).count("Linked Page") == 1; }, 30s))
      << session->zqweb.Output();
  // Nothing lands on the automatic folder.
  ASSERT_TRUE(WaitFor([] { return RowOf("Auto Saved") >= 0; }));
  EXPECT_EQ(
      Command("side-bar-drop " + std::to_string(RowOf("Auto Saved")) + " text/uri-list " + url,
              "zqweb: side-bar-drop "),
      "zqweb: side-bar-drop refused");
}

// A selection holding links dropped on a folder gets the drop menu: Cancel
// does nothing, Save Selection stores it as a new item, and Save Links From
// Selection hands its two links (the repeated one once) to the batch loader
// in a list naming the folder. The same selection dropped on that item
// offers to append, and shows the links entry greyed for a selection
// without links; Append Selection adds it to the item.
TEST_F(ZqwebSideBarE2E, ASelectionWithLinksDroppedOnAFolderShowsTheDropMenu) {
  const int32_t ops = AddFolder(kDataCatId, "OpsLinks");
  ASSERT_NE(ops, 0);
  ASSERT_TRUE(OpenRows({"Saved Items"}));
  ASSERT_TRUE(WaitFor([] { return RowOf("OpsLinks") >= 0; }));
  const std::string html =
      "<p>Read <a href=\"http://127.0.0.1:9/one.html\">one</a> and "
      "<a href=\"http://127.0.0.1:9/two.html\">two</a>, then "
      "<a href=\"http://127.0.0.1:9/one.html\">one again</a></p>";
  auto menu = &DropMenuLines;
  auto drop = [&](int row, const std::string& data) {
    return Command("side-bar-drop " + std::to_string(row) + " text/html " + data,
                   "zqweb: side-bar-drop ");
  };
  auto pick = [](const std::string& entry) {
    return Command("popup-pick " + entry, "zqweb: popup-pick ");
  };
  auto content = [](const TItemId& id) {
    std::unique_ptr<TItemContent> stored = session->srv->GetItemContent(id);
    return stored ? stored->MainFile.data : std::string();
  };
  const std::vector<std::string> on_folder{"+Save Selection <Ctrl>", "+Save Links From Selection",
                                           "|", "+Cancel"};
  std::filesystem::remove(dump);

  ASSERT_EQ(drop(RowOf("OpsLinks"), html), "zqweb: side-bar-drop ok");
  EXPECT_EQ(menu(), on_folder) << session->zqweb.Output();
  // The launch writes its list into TMPDIR before the program starts.
  auto lists = [] {
    const char* tmp = getenv("TMPDIR");
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(tmp ? tmp : "/tmp"))
      if (entry.path().filename().string().rfind("zqf", 0) == 0)
        found.insert(entry.path().filename().string());
    return found;
  };
  const std::set<std::string> lists_before = lists();
  ASSERT_EQ(pick("Cancel"), "zqweb: popup-pick ok");
  // The entry has triggered and what it started on the GUI thread has
  // ended (a save, the launch) once zqweb has settled.
  ASSERT_EQ(Command("settled", "zqweb: settled"), "zqweb: settled") << Controls();
  EXPECT_TRUE(Items(ops).empty());
  EXPECT_EQ(lists(), lists_before);
  EXPECT_FALSE(std::filesystem::exists(dump));

  ASSERT_EQ(drop(RowOf("OpsLinks"), html), "zqweb: side-bar-drop ok");
  EXPECT_EQ(menu(), on_folder);
  ASSERT_EQ(pick("Save Selection"), "zqweb: popup-pick ok");
  ASSERT_TRUE(WaitFor([&] { return Items(ops).size() == 1; }, 30s)) << session->zqweb.Output();
  const TItemId saved = Items(ops).begin()->second;
  EXPECT_NE(content(saved).find("one again</a>"), std::string::npos) << content(saved);

  ASSERT_EQ(drop(RowOf("OpsLinks"), html), "zqweb: side-bar-drop ok");
  EXPECT_EQ(menu(), on_folder);
  const std::string picture = ShotFile("drop-menu");
  EXPECT_EQ(Command("popup-shot " + picture, "zqweb: popup-shot "), "zqweb: popup-shot ok");
  std::printf("menu screenshot: %s\n", picture.c_str());
  ASSERT_EQ(pick("Save Links From Selection"), "zqweb: popup-pick ok");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dump); })) << session->zqweb.Output();
  const platform::testing::ArgvDump loaded = platform::testing::WaitForArgvDump(dump);
  ASSERT_TRUE(loaded.written);
  // -dm, the list, the page area's width and height, pictures on.
  ASSERT_EQ(loaded.arguments.size(), 5u);
  EXPECT_EQ(loaded.arguments[0], "-dm");
  const char* tmp = getenv("TMPDIR");
  EXPECT_EQ(loaded.arguments[1].rfind(std::string(tmp ? tmp : "/tmp") + "/zqf", 0), 0u)
      << loaded.arguments[1];
  EXPECT_GT(std::atoi(loaded.arguments[2].c_str()), 0);
  EXPECT_GT(std::atoi(loaded.arguments[3].c_str()), 0);
  EXPECT_EQ(loaded.arguments[4], "1");
  std::ifstream list(loaded.arguments[1], std::ios::binary);
  const std::string id = std::to_string(ops);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(list), {}),
            id + " http://127.0.0.1:9/one.html\r\n" + id + " http://127.0.0.1:9/two.html\r\n");
  EXPECT_EQ(Items(ops).size(), 1u);

  // On the stored item, the folder's one child row (other folders may hold
  // items of the same title).
  ASSERT_TRUE(OpenRows({"OpsLinks"}));
  int item_row = -1;
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<TRow> rows = Rows();
    for (size_t i = 0; i + 1 < rows.size(); ++i)
      if (rows[i].title == "OpsLinks" && rows[i + 1].depth == rows[i].depth + 1 &&
          rows[i + 1].kind != "folder")
        item_row = static_cast<int>(i + 1);
    return item_row >= 0;
  }));
  ASSERT_EQ(drop(item_row, "<p>An <i>appended</i> part</p>"), "zqweb: side-bar-drop ok");
  EXPECT_EQ(menu(), (std::vector<std::string>{"+Save Selection <Ctrl>", "+Append Selection <Alt>",
                                              "~Save Links From Selection", "|", "+Cancel"}));
  EXPECT_EQ(pick("Save Links From Selection"), "zqweb: popup-pick disabled");
  ASSERT_EQ(pick("Append Selection"), "zqweb: popup-pick ok");
  EXPECT_TRUE(
      WaitFor([&] { return content(saved).find("<i>appended</i>") != std::string::npos; }, 30s))
      << content(saved) << session->zqweb.Output();
  EXPECT_NE(content(saved).find("one again</a>"), std::string::npos);
  EXPECT_EQ(Items(ops).size(), 1u);
}

// A picture dragged from a page arrives as its file with its tag: dropped
// on a folder it is stored at once as a picture item named by its alt, on
// an item with content the drop menu offers to append it (no links entry)
// and Append adds it to that item. A selection that is one IMG tag is
// titled by its alt; a file that came alone goes to the batch loader by
// its address.
TEST_F(ZqwebSideBarE2E, APictureFileIsStoredOrAppendedAndALoneImageTitlesItsItem) {
  const int32_t ops = AddFolder(kDataCatId, "OpsPictures");
  ASSERT_NE(ops, 0);
  ASSERT_TRUE(OpenRows({"Saved Items"}));
  ASSERT_TRUE(WaitFor([] { return RowOf("OpsPictures") >= 0; }));
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const std::string png(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // A blank in the name: the address list carries it encoded.
  const std::string file = session->home.root() + "/dropped picture.png";
  std::ofstream(file, std::ios::binary) << png;
  const std::string address = "file://" + session->home.root() + "/dropped%20picture.png";
  auto drop = [&](int row, const std::string& mime, const std::string& data) {
    return Command("side-bar-drop " + std::to_string(row) + " " + mime + " " + data,
                   "zqweb: side-bar-drop ");
  };
  auto stored = [](const TItemId& id) { return session->srv->GetItemContent(id); };

  ASSERT_EQ(drop(RowOf("OpsPictures"), "text/uri-list,text/html",
                 address + " <img src=\"http://127.0.0.1:9/pics/cat.png\" alt=\"Dropped cat\">"),
            "zqweb: side-bar-drop ok");
  ASSERT_TRUE(WaitFor([&] { return Items(ops).count("Dropped cat") == 1; }, 30s))
      << session->zqweb.Output();
  std::unique_ptr<TItemContent> cat = stored(Items(ops).at("Dropped cat"));
  ASSERT_TRUE(cat);
  // A picture item: a page showing the picture, which is stored beside it.
  EXPECT_NE(cat->MainFile.data.find("<img src=\"http://127.0.0.1:9/pics/cat.png\">"),
            std::string::npos)
      << cat->MainFile.data;
  const TItemContentFile* kept = cat->FindFileWithURL(u"http://127.0.0.1:9/pics/cat.png");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->data, png);

  ASSERT_EQ(drop(RowOf("OpsPictures"), "text/html",
                 "<img src=\"http://127.0.0.1:9/pics/lone.png\" alt=\"Lone picture\">"),
            "zqweb: side-bar-drop ok");
  ASSERT_TRUE(WaitFor([&] { return Items(ops).count("Lone picture") == 1; }, 30s))
      << session->zqweb.Output();
  const TItemId lone = Items(ops).at("Lone picture");

  ASSERT_TRUE(OpenRows({"OpsPictures"}));
  ASSERT_TRUE(WaitFor([] { return RowOf("Lone picture") >= 0; }));
  ASSERT_EQ(drop(RowOf("Lone picture"), "text/uri-list,text/html",
                 address + " <img src=\"http://127.0.0.1:9/pics/second.png\" alt=\"Second\">"),
            "zqweb: side-bar-drop ok");
  EXPECT_EQ(DropMenuLines(), (std::vector<std::string>{"+Save Selection <Ctrl>",
                                                       "+Append Selection <Alt>", "|", "+Cancel"}));
  const std::string picture = ShotFile("picture-drop-menu");
  EXPECT_EQ(Command("popup-shot " + picture, "zqweb: popup-shot "), "zqweb: popup-shot ok");
  std::printf("menu screenshot: %s\n", picture.c_str());
  ASSERT_EQ(Command("popup-pick Append Selection", "zqweb: popup-pick "), "zqweb: popup-pick ok");
  ASSERT_TRUE(WaitFor(
      [&] {
        std::unique_ptr<TItemContent> now = stored(lone);
        return now && now->MainFile.data.find("<img src=\"http://127.0.0.1:9/pics/second.png\">") !=
                          std::string::npos;
      },
      30s))
      << session->zqweb.Output();
  std::unique_ptr<TItemContent> appended = stored(lone);
  ASSERT_TRUE(appended);
  EXPECT_NE(appended->MainFile.data.find("pics/lone.png"), std::string::npos);
  const TItemContentFile* added = appended->FindFileWithURL(u"http://127.0.0.1:9/pics/second.png");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->data, png);
  EXPECT_EQ(Items(ops).size(), 2u);

  // The file alone: its address to the loader, as any other address.
  std::filesystem::remove(dump);
  ASSERT_EQ(drop(RowOf("OpsPictures"), "text/uri-list", address), "zqweb: side-bar-drop ok");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dump); })) << session->zqweb.Output();
  const platform::testing::ArgvDump loaded = platform::testing::WaitForArgvDump(dump);
  ASSERT_TRUE(loaded.written);
  ASSERT_GE(loaded.arguments.size(), 3u);
  EXPECT_EQ(loaded.arguments[0], "-d");
  EXPECT_EQ(loaded.arguments[1], std::to_string(ops));
  EXPECT_EQ(loaded.arguments[2], address);
  EXPECT_EQ(Items(ops).size(), 2u);
}

}  // namespace
}  // namespace sorvane::client
