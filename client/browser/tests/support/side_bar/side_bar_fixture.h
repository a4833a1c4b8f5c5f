// The fixture of the side bar's end-to-end programs (zqweb_side_bar_*):
// zqweb (offscreen, driven through its standard input) against the real
// zqserv in a temporary HOME, over a base of three levels of folders with
// pages and bookmarks made through the request protocol and a second
// collection; the network goes to a counting proxy that refuses
// everything. One zqweb serves a program's cases, in order; the programs
// run apart. Screenshots go to <build>/test-output/zqweb_side_bar.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/browser/tests/support/side_bar_rows.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "common/item_data.h"

namespace sorvane::client {

class ZqwebSideBarE2E : public ::testing::Test {
 protected:
  using TRow = testing::TSideBarRow;

  static void SetUpTestSuite();

  // A copy of the program folder: the server runs from it (so that it
  // starts the loader found there), and its zqls is a stand-in that records
  // its arguments.
  static void MakeProgramFolder();

  // A second collection with a folder, for the copies to another base;
  // the first base is the current one again before anything reads it.
  static void MakeOtherBase();

  static void MakeBase();

  static void Wait50Items();

  static void TearDownTestSuite();

  // How often the server was asked a request, by its log ("AsyncRequest":
  // one posted without waiting for its answer).
  static int ServerRequests(const std::string& name, const std::string& kind = "request");

  // The folder rows a fresh read of the base gives with the folders of
  // those titles open: depth, title, count.
  static std::string FreshFolderRows(const std::set<std::string>& open);

  static std::vector<TRow> Rows() { return testing::SideBarRows(*session); }

  // The row of a title (an item's title may be followed by its date).
  static int RowOf(const std::string& title) { return testing::RowOfTitle(Rows(), title); }

  // Asks for the rows until check holds, up to two seconds.
  static bool RowsBecome(const std::function<bool(const std::vector<TRow>&)>& check,
                         std::chrono::milliseconds within = std::chrono::milliseconds(2000));

  // Where a screenshot of that name goes: the tests' output folder.
  static std::string ShotFile(const std::string& name);

  static std::string Shot(const std::string& name);

  static std::string Command(const std::string& line, const std::string& text);

  // --- the item operations' helpers ---

  static TItemId AddBookmark(int32_t folder, const std::string& title);

  // A folder's items by title, read through the protocol.
  static std::map<std::string, TItemId> Items(int32_t folder);

  // The open menu's top level: "|" a separator, "+"/"-" an enabled or
  // disabled entry, "~" greyed, with the key to hold beside it.
  static std::vector<std::string> DropMenuLines();

  // Every folder of the base by id: its title and parent.
  static std::map<int32_t, std::pair<std::string, int32_t>> Folders();

  static int32_t FolderIdOf(const std::string& title, int32_t parent);

  static int32_t AddFolder(int32_t parent, const std::string& title);

  // Opens the rows of those titles, in order, until the last one shows.
  static bool OpenRows(const std::vector<std::string>& titles);

  static bool ClickRow(const std::string& title, const std::string& how = "");

  // The modal window's description ("" when none came within the time).
  static std::string WaitModal(const std::string& name,
                               std::chrono::milliseconds within = std::chrono::seconds(10));

  static std::string Controls();

  static bool WaitNoModal(std::chrono::milliseconds within = std::chrono::seconds(20));

  // Waits for the answer of a dialog opened by name.
  static std::string DialogResult(const std::string& name, size_t from);

  static bool WaitFor(const std::function<bool()>& check,
                      std::chrono::milliseconds within = std::chrono::seconds(10));

  // How often the library's log holds the text.
  static int LibraryLogLines(const std::string& needle);

  static std::string ModalShot(const std::string& name);

  // The open menu's entries as depth and caption, separators left out;
  // empty when no menu is open.
  static std::vector<std::pair<int, std::string>> PopupEntries();

  // The captions of a sub-menu of the open menu.
  static std::vector<std::string> SubMenu(const std::string& caption);

  // Right-clicks the row of that title, or without one opens the
  // selection's menu under the focused row; true once the menu is open.
  static bool OpenMenu(const std::string& title = "");

  // The titles of the modal window's tree rows, in order.
  static std::vector<std::string> ModalRows();

  // The folder picker's current folder.
  static std::string PickerCurrent();

  // Clicks the picker's row of that title; true once it is the current one.
  static bool PickInPicker(const std::string& title);

  // A row's menu (without a title: the selection's), its entry, the
  // picker's folder and OK; true once every window has closed again.
  static bool ThroughPicker(const std::string& row, const std::string& entry,
                            const std::string& target);

  // The archives of the base's stored pages.
  static std::set<std::string> Archives();

  // Saves a stored page into the folder; the path of its archive ("" when
  // none came).
  static std::string SavePageInto(int32_t folder, const std::string& title);

  static capture::testing::TZqwebSession* session;
  static std::vector<int32_t> top;
  static std::map<std::string, int32_t> ids;
  static std::string source;
  static std::u16string other_base;
  static int32_t other_folder;
  static std::string dump;
};

}  // namespace sorvane::client
