// The side bar in zqweb (side_bar_fixture.h): the folder picker, and the
// menus' copies and moves through it, also to a second collection.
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

// The "Select Folder" dialog through its launcher: a folder five levels
// deep preselected with its ancestors open, a new folder made below it.
TEST_F(ZqwebSideBarE2E, TheFolderPickerPreselectsADeepFolderAndMakesOneBelowIt) {
  TSrvConn& srv = *session->srv;
  int32_t fourth = 0, fifth = 0;
  ASSERT_TRUE(srv.AddCat(ids["C12"], u"D12", fourth));
  ASSERT_TRUE(srv.AddCat(fourth, u"E12", fifth));
  auto tree = [] {
    const size_t from = session->zqweb.Output().size();
    session->zqweb.Send("modal-tree");
    session->zqweb.WaitForOutput("zqweb: modal-tree end", 60s, from);
    std::string rows;
    std::istringstream lines(session->zqweb.Output().substr(from));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("zqweb: row ", 0) != 0) continue;
      std::istringstream fields(line.substr(11));
      std::string depth, kind, title, count, selected;
      std::getline(fields, depth, '\t');
      std::getline(fields, kind, '\t');
      std::getline(fields, title, '\t');
      std::getline(fields, count, '\t');
      std::getline(fields, selected, '\t');
      rows += depth + " " + title + (selected == "1" ? " *" : "") + "\n";
    }
    return rows;
  };
  ASSERT_NE(Command("dialog BrowseCatDlg [\"" + std::to_string(fifth) + "\"]",
                    "zqweb: dialog BrowseCatDlg opened"),
            "");
  std::string rows = tree();
  for (int i = 0; i < 100 && rows.find("5 E12 *") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    rows = tree();
  }
  EXPECT_NE(rows.find("1 A1\n2 B11\n2 B12\n3 C12\n4 D12\n5 E12 *\n"), std::string::npos) << rows;
  ASSERT_NE(Command("modal-press Create New Folder", "zqweb: modal-press ok"), "");
  bool typed = false;
  for (int i = 0; i < 100 && !typed; ++i) {
    typed = Command("modal-type Picked", "zqweb: modal-type ") == "zqweb: modal-type ok" &&
            Command("modal", "zqweb: modal ").find("EditStringDlg") != std::string::npos;
    if (!typed) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(typed) << session->zqweb.Output();
  ASSERT_NE(Command("modal-press OK", "zqweb: modal-press ok"), "");
  for (int i = 0; i < 100 && rows.find("6 Picked *") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    rows = tree();
  }
  EXPECT_NE(rows.find("5 E12\n6 Picked *\n"), std::string::npos) << rows;
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("modal-press OK", "zqweb: modal-press ok"), "");
  EXPECT_TRUE(session->zqweb.WaitForOutput("zqweb: dialog BrowseCatDlg result 1", 60s, from))
      << session->zqweb.Output();
  // Below the chosen folder, through the request protocol.
  std::unique_ptr<TJSONData> children = srv.GetCats().cats;
  bool found = false;
  std::function<void(const TJSONData&)> walk = [&](const TJSONData& list) {
    for (int32_t k = 0; k < list.count(); ++k) {
      const TJSONData* cat = list.GetObject(k);
      if (cat->GetWideStr(u"title") == u"Picked" && cat->GetInteger(u"parentId") == fifth)
        found = true;
      if (const TJSONData* c = cat->GetObject(u"children")) walk(*c);
    }
  };
  if (children) walk(*children);
  EXPECT_TRUE(found);
}

// The folder picker: OK only outside the folders moved, the chosen
// folder answered; then the copy dialog of a folder through its launcher.
TEST_F(ZqwebSideBarE2E, TheFolderPickerRefusesTheFolderItselfAndACopyLandsWhereChosen) {
  const int32_t ops = AddFolder(kDataCatId, "OpsPick");
  const int32_t target = AddFolder(ops, "PickTarget");
  const int32_t moved = AddFolder(ops, "PickMoved");
  ASSERT_TRUE(ops && target && moved);
  ASSERT_FALSE(AddBookmark(moved, "Picked Page").IsEmpty());
  const size_t from = session->zqweb.Output().size();
  // A folder being moved (kind 3) with its proposed title.
  ASSERT_NE(Command("dialog ExecCopyMoveFolderDlg [\"3\",\"PickMoved\",\"" + std::to_string(moved) +
                        "\"]",
                    "zqweb: dialog ExecCopyMoveFolderDlg opened"),
            "");
  ASSERT_NE(WaitModal("CopyMoveDlg"), "") << session->zqweb.Output();
  auto current = [] {
    const std::string c = Controls();
    const size_t at = c.find("control QTreeView tvCats \"");
    return at == std::string::npos ? std::string()
                                   : c.substr(at + 26, c.find('"', at + 26) - at - 26);
  };
  auto ok_enabled = [] {
    return Controls().find("QPushButton btnOK \"OK\" enabled") != std::string::npos;
  };
  EXPECT_EQ(current(), "Saved Items");
  EXPECT_TRUE(ok_enabled()) << Controls();
  EXPECT_NE(Controls().find(
                "window sorvane::client::TCopyMoveDlg CopyMoveDlg \"Move Current Folder To ...\""),
            std::string::npos)
      << Controls();
  // Down the tree to the moved folder: OK goes off there.
  std::string seen;
  for (int i = 0; i < 80 && current() != "PickMoved"; ++i) {
    if (current() == "OpsPick") Command("modal-key Right", "zqweb: modal-key");
    Command("modal-key Down", "zqweb: modal-key");
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_EQ(current(), "PickMoved") << Controls();
  EXPECT_FALSE(ok_enabled()) << Controls();
  ModalShot("folder_picker");
  Command("modal-key Up", "zqweb: modal-key");
  ASSERT_TRUE(WaitFor([&] { return current() == "PickTarget"; })) << Controls();
  EXPECT_TRUE(ok_enabled());
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_EQ(DialogResult("ExecCopyMoveFolderDlg", from), std::to_string(target));

  // The copy of a folder through the copy/move dialog's launcher.
  const size_t at = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecCopyMoveDlg [\"null\",\"null\",\"2\",\"\",\"Copied Folder\",\"" +
                        std::to_string(target) + "\",\"0\",\"[0,0]\",\"[0,0]\",\"" +
                        std::to_string(moved) + "\"]",
                    "zqweb: dialog ExecCopyMoveDlg opened"),
            "");
  EXPECT_EQ(DialogResult("ExecCopyMoveDlg", at), "1");
  EXPECT_TRUE(WaitFor([&] { return FolderIdOf("Copied Folder", target) != 0; }));
  EXPECT_EQ(Items(FolderIdOf("Copied Folder", target)).count("Picked Page"), 1u);

  // A copy the server refuses to start (into a base it doesn't know) is
  // told, and the dialog doesn't end as done.
  const size_t refused = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecCopyMoveDlg [\"[" + std::to_string(moved) +
                        "]\",\"[]\",\"6\",\"no-such-base\",\"\",\"2\",\"0\",\"[0,0]\",\"[0,0]\","
                        "\"0\"]",
                    "zqweb: dialog ExecCopyMoveDlg opened"),
            "");
  ASSERT_NE(WaitModal("MessForm"), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find("The server did not start the task."), std::string::npos) << Controls();
  Command("modal-press OK", "zqweb: modal-press ");
  EXPECT_EQ(DialogResult("ExecCopyMoveDlg", refused), "0");
}

// Move To Folder... and Copy To Folder... from the menus of an item, a
// folder and a selection, through the folder picker; a top folder in a
// selection stays where it is, through the picker as by a plain drag.
TEST_F(ZqwebSideBarE2E, TheMenusMoveAndCopyToTheFolderPicked) {
  const int32_t ops = AddFolder(kDataCatId, "OpsMenu");
  const int32_t from = AddFolder(ops, "MenuFrom");
  const int32_t copied = AddFolder(ops, "MenuCopied");
  const int32_t moved = AddFolder(ops, "MenuMoved");
  const int32_t dest = AddFolder(kDataCatId, "MenuDest");
  ASSERT_TRUE(ops && from && copied && moved && dest);
  ASSERT_FALSE(AddBookmark(from, "Menu Move Me").IsEmpty());
  ASSERT_FALSE(AddBookmark(from, "Menu Copy Me").IsEmpty());
  ASSERT_FALSE(AddBookmark(copied, "In Copied").IsEmpty());
  ASSERT_FALSE(AddBookmark(moved, "In Moved").IsEmpty());
  ASSERT_TRUE(OpenRows({"Saved Items", "OpsMenu", "MenuFrom"})) << session->zqweb.Output();

  // Items.
  ASSERT_TRUE(ThroughPicker("Menu Move Me", "Move To Folder...", "MenuDest"))
      << session->zqweb.Output();
  EXPECT_TRUE(WaitFor([&] { return Items(dest).count("Menu Move Me") == 1; }));
  EXPECT_EQ(Items(from).count("Menu Move Me"), 0u);
  ASSERT_TRUE(ThroughPicker("Menu Copy Me", "Copy To Folder...", "MenuDest"))
      << session->zqweb.Output();
  EXPECT_TRUE(WaitFor([&] { return Items(dest).count("Menu Copy Me") == 1; }));
  EXPECT_EQ(Items(from).count("Menu Copy Me"), 1u);

  // Folders, with what they hold.
  ASSERT_TRUE(ThroughPicker("MenuCopied", "Copy To Folder...", "MenuDest"))
      << session->zqweb.Output();
  int32_t copy = 0;
  EXPECT_TRUE(WaitFor([&] { return (copy = FolderIdOf("MenuCopied", dest)) != 0; }));
  EXPECT_NE(copy, copied);
  EXPECT_EQ(Items(copy).count("In Copied"), 1u);
  EXPECT_EQ(Folders()[copied].second, ops);
  ASSERT_TRUE(ThroughPicker("MenuMoved", "Move To Folder...", "MenuDest"))
      << session->zqweb.Output();
  EXPECT_TRUE(WaitFor([&] { return Folders()[moved].second == dest; }));
  EXPECT_EQ(Items(moved).count("In Moved"), 1u);

  // Saved Items selected with a folder and an item (the selection's menu
  // is that of a mixed one): the folder and the item move, Saved Items
  // stays; so too by a plain drag.
  const int32_t picked = AddFolder(ops, "MenuPickedWithTop");
  const int32_t dragged = AddFolder(ops, "MenuDraggedWithTop");
  ASSERT_TRUE(picked && dragged);
  ASSERT_FALSE(AddBookmark(from, "Menu With Top").IsEmpty());
  const int32_t data_parent = Folders()[kDataCatId].second;
  const size_t folders = Folders().size();
  ASSERT_TRUE(
      WaitFor([] { return RowOf("MenuDraggedWithTop") >= 0 && RowOf("Menu With Top") >= 0; }));
  ASSERT_TRUE(ClickRow("Saved Items"));
  ASSERT_TRUE(ClickRow("MenuPickedWithTop", "ctrl"));
  ASSERT_TRUE(ClickRow("Menu With Top", "ctrl"));
  ASSERT_TRUE(ThroughPicker("", "Move To Folder...", "MenuDest")) << session->zqweb.Output();
  EXPECT_TRUE(WaitFor([&] { return Folders()[picked].second == dest; }));
  EXPECT_TRUE(WaitFor([&] { return Items(dest).count("Menu With Top") == 1; }));
  EXPECT_EQ(Folders()[kDataCatId].second, data_parent);
  ASSERT_TRUE(WaitFor([] { return RowOf("MenuDraggedWithTop") >= 0; }));
  ASSERT_TRUE(ClickRow("Saved Items"));
  ASSERT_TRUE(ClickRow("MenuDraggedWithTop", "ctrl"));
  EXPECT_EQ(Command("side-bar-drag " + std::to_string(RowOf("MenuDest")), "zqweb: side-bar-drag "),
            "zqweb: side-bar-drag ok");
  EXPECT_TRUE(WaitFor([&] { return Folders()[dragged].second == dest; }))
      << session->zqweb.Output();
  EXPECT_TRUE(WaitNoModal());
  EXPECT_EQ(Folders()[kDataCatId].second, data_parent);
  EXPECT_EQ(Folders().size(), folders);
}

// Copy to another collection from an item's menu: the other base is open
// only while the command runs, whether its folder picker is cancelled or a
// folder is chosen and the copy made.
TEST_F(ZqwebSideBarE2E, ACopyToAnotherCollectionClosesTheOtherBaseOnEveryPath) {
  const int32_t ops = AddFolder(kDataCatId, "OpsOther");
  ASSERT_NE(ops, 0);
  ASSERT_FALSE(AddBookmark(ops, "To Other").IsEmpty());
  ASSERT_TRUE(OpenRows({"Saved Items", "OpsOther"})) << session->zqweb.Output();
  const int opened = ServerRequests("anotheropenbase");
  const int closed = ServerRequests("anotherclosebase", "AsyncRequest");
  ASSERT_TRUE(OpenMenu("To Other")) << session->zqweb.Output();
  // The server's own first base is listed too.
  std::string other;
  for (const std::string& caption : SubMenu("Copy to Collection"))
    if (caption.find("/Other/") != std::string::npos) other = caption;
  ASSERT_FALSE(other.empty()) << session->zqweb.Output();
  const std::string entry = "popup-pick Copy to Collection|" + other;

  // The picker cancelled.
  ASSERT_EQ(Command(entry, "zqweb: popup-pick "), "zqweb: popup-pick ok");
  ASSERT_NE(WaitModal("CopyMoveDlg"), "") << Controls();
  ASSERT_EQ(Command("modal-press Cancel", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_TRUE(WaitNoModal());
  EXPECT_TRUE(WaitFor([&] {
    return ServerRequests("anotherclosebase", "AsyncRequest") == closed + 1;
  })) << session->zqweb.Output();
  EXPECT_EQ(ServerRequests("anotheropenbase"), opened + 1);

  // A folder chosen: the copy lands there, and the base is closed again.
  ASSERT_TRUE(OpenMenu("To Other"));
  ASSERT_EQ(Command(entry, "zqweb: popup-pick "), "zqweb: popup-pick ok");
  ASSERT_NE(WaitModal("CopyMoveDlg"), "") << session->zqweb.Output();
  ASSERT_TRUE(PickInPicker("In Other")) << Controls();
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_TRUE(WaitNoModal());
  EXPECT_TRUE(WaitFor([&] {
    return ServerRequests("anotherclosebase", "AsyncRequest") == closed + 2;
  })) << session->zqweb.Output();
  EXPECT_EQ(ServerRequests("anotheropenbase"), opened + 2);
  EXPECT_EQ(Items(ops).count("To Other"), 1u);
  // Read back from the other base through a connection of the test's own.
  TSrvConn reader(0, u"");
  int32_t res = -1;
  ASSERT_TRUE(reader.AnotherBaseOpen(other_base, res));
  ASSERT_EQ(res, 0);
  int32_t count = -1;
  WaitFor([&] {
    std::u16string root;
    std::unique_ptr<TJSONData> cats;
    if (reader.AnotherBaseGetCats(other_base, root, cats) != "ok" || !cats) return false;
    std::function<void(const TJSONData&)> walk = [&](const TJSONData& list) {
      for (int32_t k = 0; k < list.count(); ++k) {
        const TJSONData* cat = list.GetObject(k);
        if (cat->GetInteger(u"catId") == other_folder) count = cat->GetInteger(u"itemCount");
        if (const TJSONData* c = cat->GetObject(u"children")) walk(*c);
      }
    };
    walk(*cats);
    return count == 1;
  });
  reader.AnotherBaseClose(other_base);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace sorvane::client
