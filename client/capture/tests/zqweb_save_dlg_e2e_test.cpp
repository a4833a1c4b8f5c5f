// The Save dialog in zqweb (offscreen, driven through --control) against
// the real zqserv and a loopback test site, with the setting that shows it
// on: the toolbar's Save opens it; OK stores the folder, title, comment and
// icon mark chosen; the To-Disk tab writes MHT and HTML under free names,
// remembers the format, asks before replacing a file and keeps the dialog
// open on a folder the server can't write to; a long title gives a Linux
// name; saving a page the folder holds brings the re-save question with the
// stored item's thumbnail, and Replace replaces; the editor's Bold is what
// is stored; the toolbar's Save Images opens the elements tab, which lists
// a page's distinct pictures and media once each, in the designed order,
// and its filter and OK decide which pictures reach the folder. One zqweb
// serves the cases in order. The title field completes an earlier title
// and the location fields suggest earlier paths, folders and files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/save_dlg_rules.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/capture/tests/support/solid_png.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "common/item_data.h"
#include "support/test_http_server.h"

namespace sorvane::capture {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

constexpr auto kWait = 60s;

const char* const kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Dialog page</title></head><body>
<p id="p1">First words here</p><p id="p2">Second paragraph</p><p id="p3">Third part</p>
<img src="pics/dot.png"></body></html>)";

// Pictures of several sizes, the small one also under a second address, a
// video and a frame with pictures of its own (one its background).
const char* const kElementsPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Elements</title></head><body>
<img src="pics/small.png" width="40" height="30"><img src="pics/large.png">
<img src="pics/medium.png"><img src="other/small-copy.png">
<video src="media/clip.mp4" width="160" height="120"></video>
<iframe src="frame.html" width="200" height="150"></iframe></body></html>)";

const char* const kElementsFrame = R"html(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="background: url('fback.png')">
<img src="fpic.png"></body></html>)html";

// A file's bytes, by its name, for each file of a folder.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::multiset<std::string> Contents(const std::map<std::string, std::string>& files) {
  std::multiset<std::string> contents;
  for (const auto& [name, bytes] : files) contents.insert(bytes);
  return contents;
}

class ZqwebSaveDlgE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    srv = session->srv.get();
    client::TSettings sets(srv);
    sets.SetBool(TAppSets::kShowSaveDlg, true);
    sets.SetBool(TAppSets::kReSaveDlg, true);
    // Save Images opens the dialog too.
    sets.SetBool(TAppSets::kTBDialog2, true);
    // A highlight that shows (yellow, blue-green-red).
    sets.SetInt(TAppSets::kCurHL, 0x00FFFF);
    exports = session->home.root() + "/exports";
    std::filesystem::create_directories(exports);
    sets.SetStr(TAppSets::kExportDir, Utf8ToWide(exports + "/"));
    ASSERT_TRUE(srv->AddCat(client::kDataCatId, u"Target", target));
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
    zqweb = &session->zqweb;
    site = new TestHttpServer;
    site->AddPage("/d/page.html", kPage);
    site->AddPage("/d/pics/dot.png", testing::Fixture("pages/dot.png"), "image/png");
    page = site->Url("/d/page.html");
    elements["/el/pics/small.png"] = testing::SolidPng(40, 30, 0x10);
    elements["/el/pics/large.png"] = testing::SolidPng(400, 300, 0x20);
    elements["/el/pics/medium.png"] = testing::SolidPng(120, 90, 0x28);
    elements["/el/other/small-copy.png"] = elements["/el/pics/small.png"];
    elements["/el/fpic.png"] = testing::SolidPng(64, 64, 0x30);
    elements["/el/fback.png"] = testing::SolidPng(8, 8, 0x40);
    // Not a playable stream: listed by its type all the same.
    elements["/el/media/clip.mp4"] = std::string(
                                         "\0\0\0\x18"
                                         "ftypisom\0\0\0\0isom",
                                         20) +
                                     std::string(4096, '\0');
    site->AddPage("/el/page.html", kElementsPage);
    site->AddPage("/el/frame.html", kElementsFrame);
    for (const auto& [path, bytes] : elements)
      site->AddPage(path, bytes, path.ends_with(".mp4") ? "video/mp4" : "image/png");
    shots = platform::testing::TestOutputFolder("zqweb_save_dlg_e2e_test");
  }

  static void TearDownTestSuite() {
    if (session) session->Stop("zqweb_save_dlg_e2e.log");
    delete site;
    delete session;
    session = nullptr;
  }

  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }
  static bool Ok(const std::string& line) {
    const std::string name = line.substr(0, line.find(' '));
    return !Command(line, "zqweb: " + name + " ok").empty();
  }

  // Waits for the modal window of that name; its description ("" when it
  // didn't come).
  static std::string WaitForModal(const std::string& name) {
    for (int i = 0; i < 150; ++i) {
      const size_t from = zqweb->Output().size();
      if (zqweb->Send("modal") && zqweb->WaitForOutput("zqweb: modal end", 20s, from)) {
        const std::string modal = zqweb->Output().substr(from);
        if (modal.find("zqweb: modal " + name + " ") != std::string::npos) return modal;
      }
      std::this_thread::sleep_for(200ms);
    }
    return "";
  }

  // The controls of the named window, one line each.
  static std::string Controls(const std::string& window) {
    const size_t from = zqweb->Output().size();
    if (!zqweb->Send("controls " + window) ||
        !zqweb->WaitForOutput("zqweb: controls end", 20s, from))
      return "";
    return zqweb->Output().substr(from);
  }

  // The text of a control in a "controls" listing (a JSON literal there).
  static std::string ControlText(const std::string& listing, const std::string& name) {
    const size_t at = listing.find(" " + name + " \"");
    if (at == std::string::npos) return "";
    std::string text;
    for (size_t i = at + name.size() + 3; i < listing.size() && listing[i] != '"'; ++i) {
      if (listing[i] == '\\' && i + 1 < listing.size()) ++i;
      text += listing[i];
    }
    return text;
  }

  static void OpenDialog() {
    ASSERT_FALSE(Command("load " + page, "zqweb: loaded " + page).empty()) << zqweb->Output();
    ASSERT_FALSE(Command("band-click 382", "zqweb: band-click done").empty());
    ASSERT_FALSE(WaitForModal("SaveDlg").empty()) << zqweb->Output();
    // The tabs are filled once the dialog is on screen; OK is enabled
    // last.
    bool filled = false;
    for (int i = 0; i < 100 && !filled; ++i) {
      filled = Controls("SaveDlg").find("btnOK \"OK\" enabled") != std::string::npos;
      if (!filled) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(filled) << zqweb->Output();
  }

  // The row of the dialog's tree with that title; -1 when none.
  static int TreeRow(const std::string& title) {
    const size_t from = zqweb->Output().size();
    if (!zqweb->Send("modal-tree") || !zqweb->WaitForOutput("zqweb: modal-tree end", 20s, from))
      return -1;
    const std::string rows = zqweb->Output().substr(from);
    int row = 0;
    for (size_t at = rows.find("zqweb: row "); at != std::string::npos;
         at = rows.find("zqweb: row ", at + 1), ++row) {
      const std::string line = rows.substr(at, rows.find('\n', at) - at);
      if (line.find("\t" + title + "\t") != std::string::npos) return row;
    }
    return -1;
  }

  static void ChooseTarget() {
    const int row = TreeRow("Target");
    ASSERT_GE(row, 0) << zqweb->Output();
    ASSERT_TRUE(Ok("modal-tree-click " + std::to_string(row)));
  }

  static bool SaveFormClosed(size_t from) {
    return zqweb->WaitForOutput("zqweb: progress form SaveItemForm closed", kWait, from);
  }

  static std::vector<int32_t> TargetItems() {
    std::vector<int32_t> ids;
    std::unique_ptr<TJSONData> items = srv->GetItems(target);
    for (int32_t i = 0; items && i < items->count(); ++i) {
      TItemId id;
      JSONGetItemId(*items->GetObject(i), u"itemId", id);
      ids.push_back(id.id);
    }
    return ids;
  }
  // Waits for the folder to hold count items.
  static std::vector<int32_t> WaitTargetItems(size_t count) {
    for (int i = 0; i < 100; ++i) {
      std::vector<int32_t> ids = TargetItems();
      if (ids.size() >= count) return ids;
      std::this_thread::sleep_for(100ms);
    }
    return TargetItems();
  }

  // The elements tab's rows: chosen, and the element's address.
  struct TElementRow {
    bool chosen = false;
    std::string address;
  };
  static std::vector<TElementRow> ElementRows() {
    const size_t from = zqweb->Output().size();
    std::vector<TElementRow> rows;
    if (!zqweb->Send("modal-list MediaList") ||
        !zqweb->WaitForOutput("zqweb: modal-list ", 20s, from))
      return rows;
    std::istringstream lines(zqweb->Output().substr(from));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("zqweb: item ", 0) != 0 || line.size() < 14) continue;
      const std::string text = line.substr(14);
      rows.push_back({line[12] == '1', text.substr(0, text.find(" | "))});
    }
    return rows;
  }
  // The rows as "+address" (chosen) or "-address", the site's origin cut.
  static std::vector<std::string> RowLines() {
    const std::string origin = site->Url("/el/");
    std::vector<std::string> lines;
    for (const TElementRow& row : ElementRows()) {
      std::string address = row.address;
      if (address.rfind(origin, 0) == 0) address = address.substr(origin.size());
      lines.push_back((row.chosen ? "+" : "-") + address);
    }
    return lines;
  }

  // Save Images on the elements page: the dialog on its elements tab, its
  // list filled.
  static void OpenElementsDialog() {
    const std::string url = site->Url("/el/page.html");
    ASSERT_FALSE(Command("load " + url, "zqweb: loaded " + url).empty()) << zqweb->Output();
    ASSERT_TRUE(site->WaitForRequest("/el/fback.png", kWait));
    ASSERT_TRUE(site->WaitForRequest("/el/fpic.png", kWait));
    ASSERT_FALSE(Command("band-click 387", "zqweb: band-click done").empty());
    ASSERT_FALSE(WaitForModal("SaveDlg").empty()) << zqweb->Output();
    bool listed = false;
    for (int i = 0; i < 100 && !listed; ++i) {
      listed = Controls("SaveDlg").find("btnFilter \"&Filter...\" enabled") != std::string::npos;
      if (!listed) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(listed) << Controls("SaveDlg");
  }

  // OK into a new folder; what it then holds.
  static std::map<std::string, std::string> ExtractInto(const std::string& name) {
    const std::string folder = exports + "/" + name;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(Ok("modal-set editLocation3 " + folder));
    std::this_thread::sleep_for(300ms);
    const size_t from = zqweb->Output().size();
    EXPECT_TRUE(Ok("modal-press OK"));
    EXPECT_TRUE(zqweb->WaitForOutput("zqweb: progress form ExtractForm closed", kWait, from))
        << zqweb->Output();
    return FolderFiles(folder);
  }

  static std::multiset<std::string> Pictures(const std::vector<std::string>& paths) {
    std::multiset<std::string> bytes;
    for (const std::string& path : paths) bytes.insert(elements.at("/el/" + path));
    return bytes;
  }

  static testing::TZqwebSession* session;
  static client::TSrvConn* srv;
  static platform::browser::testing::ZqwebProcess* zqweb;
  static TestHttpServer* site;
  static std::string page, shots, exports;
  static inline int32_t target = 0;
  static inline int32_t first_item = 0;
  static inline std::map<std::string, std::string> elements;
};

testing::TZqwebSession* ZqwebSaveDlgE2E::session = nullptr;
client::TSrvConn* ZqwebSaveDlgE2E::srv = nullptr;
platform::browser::testing::ZqwebProcess* ZqwebSaveDlgE2E::zqweb = nullptr;
TestHttpServer* ZqwebSaveDlgE2E::site = nullptr;
std::string ZqwebSaveDlgE2E::page, ZqwebSaveDlgE2E::shots, ZqwebSaveDlgE2E::exports;

TEST_F(ZqwebSaveDlgE2E, TheToolbarsSaveOpensTheDialogAndOkStoresTheChoices) {
  ASSERT_NO_FATAL_FAILURE(OpenDialog());
  const std::string listing = Controls("SaveDlg");
  EXPECT_EQ(ControlText(listing, "editTitle"), "Dialog page") << listing;
  ASSERT_NO_FATAL_FAILURE(ChooseTarget());
  ASSERT_TRUE(Ok("modal-set editTitle Chosen title"));
  ASSERT_TRUE(Ok("modal-set memComment A comment of mine"));
  ASSERT_TRUE(Ok("modal-set cbMarks 3"));
  ASSERT_TRUE(Ok("modal-shot " + shots + "/save_dlg_page_tab.png"));
  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(Ok("modal-press OK"));
  ASSERT_TRUE(SaveFormClosed(from)) << zqweb->Output();
  const std::vector<int32_t> ids = WaitTargetItems(1);
  ASSERT_EQ(ids.size(), 1u) << zqweb->Output();
  first_item = ids[0];
  std::unique_ptr<TItemData> stored = srv->GetItemData(TItemId::Create(target, ids[0]));
  ASSERT_TRUE(stored);
  EXPECT_EQ(WideToUtf8(stored->MetaData.title), "Chosen title");
  EXPECT_EQ(WideToUtf8(stored->MetaData.comment), "A comment of mine");
  EXPECT_EQ(stored->MetaData.IconMark, mkMark3);
  EXPECT_NE(stored->content.MainFile.data.find("First words here"), std::string::npos);
}

TEST_F(ZqwebSaveDlgE2E, TheDiskTabWritesUnderFreeNamesAndRemembersTheFormat) {
  ASSERT_NO_FATAL_FAILURE(OpenDialog());
  ASSERT_TRUE(Ok("modal-set PageControl1 1"));
  ASSERT_TRUE(Ok("modal-set rbToMHT 1"));
  // A title of 300 characters (two bytes each) gives a Linux name.
  std::string long_title;
  for (int i = 0; i < 300; ++i) long_title += "\xc3\xa9";
  ASSERT_TRUE(Ok("modal-set editTitle4 " + long_title));
  // The location follows the title.
  auto location_when = [](const std::function<bool(const std::string&)>& check) {
    std::string location;
    const auto until = std::chrono::steady_clock::now() + kWait;
    do {
      location = ControlText(Controls("SaveDlg"), "editLocation4");
      if (check(location)) break;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    return location;
  };
  std::string location = location_when(
      [](const std::string& text) { return text.find("\xc3\xa9") != std::string::npos; });
  const std::string long_name = location.substr(location.rfind('/') + 1);
  EXPECT_LE(long_name.size(), kMaxNameBytes) << location;
  EXPECT_TRUE(long_name.ends_with(".mht")) << location;
  EXPECT_EQ(WideToUtf8(Utf8ToWide(long_name)), long_name) << "cut inside a character";

  ASSERT_TRUE(Ok("modal-set editTitle4 Disk page"));
  location =
      location_when([](const std::string& text) { return text == exports + "/Disk page.mht"; });
  EXPECT_EQ(location, exports + "/Disk page.mht");
  ASSERT_TRUE(Ok("modal-shot " + shots + "/save_dlg_disk_tab.png"));
  size_t from = zqweb->Output().size();
  ASSERT_TRUE(Ok("modal-press OK"));
  ASSERT_TRUE(SaveFormClosed(from)) << zqweb->Output();
  for (int i = 0; i < 100 && !std::filesystem::exists(exports + "/Disk page.mht"); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(std::filesystem::exists(exports + "/Disk page.mht"));
  EXPECT_EQ(client::TSettings(srv).GetInt(TAppSets::kDefExport), atMHT);

  // The format is remembered; the name taken is not proposed again.
  ASSERT_NO_FATAL_FAILURE(OpenDialog());
  ASSERT_TRUE(Ok("modal-set PageControl1 1"));
  ASSERT_TRUE(Ok("modal-set editTitle4 Disk page"));
  std::this_thread::sleep_for(300ms);
  std::string listing = Controls("SaveDlg");
  EXPECT_NE(listing.find("rbToMHT \"&MHT Archive\" enabled checked"), std::string::npos) << listing;
  location = ControlText(listing, "editLocation4");
  EXPECT_NE(location, exports + "/Disk page.mht");
  EXPECT_TRUE(location.ends_with(".mht")) << location;
  // The viewer program under a name a Linux program has; the help file's
  // languages open on the user's own, not on the first of the list.
  ASSERT_TRUE(Ok("modal-set rbToEXE 1"));
  std::this_thread::sleep_for(300ms);
  listing = Controls("SaveDlg");
  EXPECT_TRUE(ControlText(listing, "editLocation4").ends_with(".run")) << listing;
  EXPECT_EQ(ControlText(listing, "cbChmLangs"), "English (United States)") << listing;
  // HTML, under a free name too.
  ASSERT_TRUE(Ok("modal-set rbToHTML 1"));
  std::this_thread::sleep_for(300ms);
  location = ControlText(Controls("SaveDlg"), "editLocation4");
  EXPECT_TRUE(location.ends_with(".htm")) << location;
  from = zqweb->Output().size();
  ASSERT_TRUE(Ok("modal-press OK"));
  ASSERT_TRUE(SaveFormClosed(from)) << zqweb->Output();
  for (int i = 0; i < 100 && !std::filesystem::exists(location); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(std::filesystem::exists(location)) << location;
  EXPECT_EQ(client::TSettings(srv).GetInt(TAppSets::kDefExport), atHTML);
}

TEST_F(ZqwebSaveDlgE2E, AnExistingFileIsAskedForAndAnUnwritableFolderKeepsTheDialog) {
  ASSERT_NO_FATAL_FAILURE(OpenDialog());
  ASSERT_TRUE(Ok("modal-set PageControl1 1"));
  ASSERT_TRUE(Ok("modal-set rbToMHT 1"));
  platform::testing::TempHome::WriteFile(exports + "/Existing.mht", "kept");
  ASSERT_TRUE(Ok("modal-set editLocation4 " + exports + "/Existing.mht"));
  ASSERT_TRUE(Ok("modal-press OK"));
  const std::string question = WaitForModal("");
  EXPECT_NE(question.find("Existing.mht already exists."), std::string::npos) << question;
  ASSERT_TRUE(Ok("modal-press No"));
  ASSERT_FALSE(WaitForModal("SaveDlg").empty()) << "No keeps the dialog open";
  EXPECT_EQ(std::filesystem::file_size(exports + "/Existing.mht"), 4u) << "left alone";

  // A folder no one can write to, root included: a file is in its way.
  const std::string locked = exports + "/Existing.mht/inner";
  ASSERT_TRUE(Ok("modal-set editLocation4 " + locked + "/page.mht"));
  ASSERT_TRUE(Ok("modal-press OK"));
  const std::string warning = WaitForModal("");
  EXPECT_NE(warning.find("It is impossible to save to the selected folder"), std::string::npos)
      << warning;
  ASSERT_TRUE(Ok("modal-press OK"));
  ASSERT_FALSE(WaitForModal("SaveDlg").empty()) << "the dialog stays open";
  EXPECT_FALSE(std::filesystem::exists(locked + "/page.mht"));
  ASSERT_TRUE(Ok("modal-press Cancel"));
}

TEST_F(ZqwebSaveDlgE2E, SavingAPageTheFolderHoldsAsksWithItsThumbnailAndReplaces) {
  ASSERT_GT(first_item, 0) << "the first case stored the page";
  std::unique_ptr<TItemData> before = srv->GetItemData(TItemId::Create(target, first_item));
  ASSERT_TRUE(before);
  std::this_thread::sleep_for(1100ms);  // a later date, to the second
  ASSERT_NO_FATAL_FAILURE(OpenDialog());
  ASSERT_NO_FATAL_FAILURE(ChooseTarget());
  ASSERT_TRUE(Ok("modal-press OK"));
  const std::string question = WaitForModal("ReSaveQuest");
  ASSERT_FALSE(question.empty()) << zqweb->Output();
  EXPECT_NE(question.find("zqweb: modal button Replace"), std::string::npos) << question;
  const std::string listing = Controls("ReSaveQuest");
  EXPECT_NE(listing.find("imgThumb"), std::string::npos) << "the thumbnail is shown\n" << listing;
  EXPECT_NE(listing.find("Title: Chosen title"), std::string::npos) << listing;
  ASSERT_TRUE(Ok("modal-shot " + shots + "/resave_question.png"));
  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(Ok("modal-press Replace"));
  ASSERT_TRUE(SaveFormClosed(from)) << zqweb->Output();
  // What the answer started on the GUI thread has run once zqweb has
  // settled: a second save would have been queued for the server by then.
  ASSERT_EQ(Command("settled", "zqweb: settled"), "zqweb: settled");
  const std::vector<int32_t> ids = TargetItems();
  EXPECT_EQ(ids.size(), 1u) << "replaced, not added";
  std::unique_ptr<TItemData> after =
      srv->GetItemData(TItemId::Create(target, ids.empty() ? 0 : ids[0]));
  ASSERT_TRUE(after);
  EXPECT_GT(after->MetaData.date, before->MetaData.date);
}

TEST_F(ZqwebSaveDlgE2E, TheEditorsBoldIsWhatIsStored) {
  ASSERT_NO_FATAL_FAILURE(OpenDialog());
  ASSERT_TRUE(Ok("modal-press Show Editor >>"));
  const auto script_gives = [](const std::string& script, const std::string& value) {
    for (int i = 0; i < 100; ++i) {
      if (Command("modal-script " + script, "zqweb: modal-script ") ==
          "zqweb: modal-script " + value)
        return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  };
  // The page is shown in design mode once loaded.
  ASSERT_TRUE(
      script_gives("document.designMode + ':' + !!document.getElementById('p1')", "on:true"))
      << zqweb->Output();
  ASSERT_FALSE(Command("modal-script (function(){var r=document.createRange();"
                       "r.selectNodeContents(document.getElementById('p1'));"
                       "var s=getSelection();s.removeAllRanges();s.addRange(r);"
                       "return 'selected';})()",
                       "zqweb: modal-script selected")
                   .empty());
  ASSERT_TRUE(Ok("modal-press Bold"));
  ASSERT_TRUE(
      script_gives("String(document.getElementById('p1').innerHTML.indexOf('<b>')>=0)", "true"))
      << zqweb->Output();

  const auto select = [](const std::string& id) {
    return !Command(
                "modal-script (function(){var r=document.createRange();"
                "r.selectNodeContents(document.getElementById('" +
                    id +
                    "'));var s=getSelection();s.removeAllRanges();s.addRange(r);"
                    "return 'selected';})()",
                "zqweb: modal-script selected")
                .empty();
  };
  const auto highlighted = [](const std::string& id) {
    return "String(document.getElementById('" + id + "').innerHTML.indexOf('background-color')>=0)";
  };
  const auto button_state = [](const std::string& state) {
    for (int i = 0; i < 50; ++i) {
      if (Controls("SaveDlg").find("\"Highlight\" enabled " + state) != std::string::npos)
        return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  };
  // The formatting marks: shown in the editor, never part of the page.
  ASSERT_TRUE(Ok("modal-press Show Formatting Marks"));
  EXPECT_TRUE(script_gives("String(document.adoptedStyleSheets.length)", "1"));
  // The highlight pen: the button turns it on and highlights the selection;
  // then each selection the mouse ends is highlighted, until a key.
  ASSERT_TRUE(select("p2"));
  ASSERT_TRUE(Ok("modal-press Highlight"));
  EXPECT_TRUE(script_gives(highlighted("p2"), "true"));
  EXPECT_TRUE(button_state("checked")) << Controls("SaveDlg");
  ASSERT_TRUE(select("p3"));
  ASSERT_TRUE(Ok("modal-script document.dispatchEvent(new MouseEvent('mouseup'));'ok'"));
  EXPECT_TRUE(script_gives(highlighted("p3"), "true"));
  ASSERT_TRUE(
      Ok("modal-script document.dispatchEvent(new KeyboardEvent('keydown',{key:'a'}));'ok'"));
  EXPECT_TRUE(button_state("unchecked")) << Controls("SaveDlg");
  ASSERT_TRUE(select("p1"));
  // The pen's listener runs inside dispatchEvent: the script's answer comes
  // after what it did.
  ASSERT_TRUE(Ok("modal-script document.dispatchEvent(new MouseEvent('mouseup'));'ok'"));
  EXPECT_EQ(Command("modal-script " + highlighted("p1"), "zqweb: modal-script "),
            "zqweb: modal-script false")
      << "the pen is off";
  // A font colour from the colour dialog becomes the custom one, which
  // the menu's Custom entry then applies.
  const auto coloured = [](const std::string& id) {
    return "String(document.getElementById('" + id +
           "').innerHTML.toLowerCase().indexOf('cc2200')>=0)";
  };
  ASSERT_TRUE(select("p2"));
  ASSERT_TRUE(Ok("modal-menu Font Color"));
  std::string picked;
  for (int i = 0; i < 50 && picked != "zqweb: popup-pick ok"; ++i) {
    picked = Command("popup-pick Other...", "zqweb: popup-pick ");
    if (picked != "zqweb: popup-pick ok") std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(picked, "zqweb: popup-pick ok");
  ASSERT_FALSE(WaitForModal("ColorDlg").empty()) << zqweb->Output();
  ASSERT_TRUE(Ok("modal-color #cc2200"));
  ASSERT_TRUE(Ok("modal-press OK"));
  ASSERT_FALSE(WaitForModal("SaveDlg").empty());
  EXPECT_TRUE(script_gives(coloured("p2"), "true"));
  ASSERT_TRUE(select("p3"));
  ASSERT_TRUE(Ok("modal-menu Font Color"));
  picked.clear();
  for (int i = 0; i < 50 && picked != "zqweb: popup-pick ok"; ++i) {
    picked = Command("popup-pick Custom", "zqweb: popup-pick ");
    if (picked != "zqweb: popup-pick ok") std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(picked, "zqweb: popup-pick ok");
  EXPECT_TRUE(script_gives(coloured("p3"), "true"));
  ASSERT_TRUE(Ok("modal-shot " + shots + "/save_dlg_editor.png"));
  ASSERT_TRUE(Ok("modal-set PageControl1 2"));
  // The finder's picture is listed, so the filter opens.
  bool listed = false;
  for (int i = 0; i < 50 && !listed; ++i) {
    listed = Controls("SaveDlg").find("btnFilter \"&Filter...\" enabled") != std::string::npos;
    if (!listed) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(listed) << Controls("SaveDlg");
  ASSERT_TRUE(Ok("modal-shot " + shots + "/save_dlg_elements_tab.png"));
  if (listed) {
    ASSERT_TRUE(Ok("modal-press Filter..."));
    ASSERT_FALSE(WaitForModal("FilterDlg").empty()) << zqweb->Output();
    ASSERT_TRUE(Ok("modal-shot " + shots + "/filter_dlg.png"));
    ASSERT_TRUE(Ok("modal-press Cancel"));
    ASSERT_FALSE(WaitForModal("SaveDlg").empty());
  }
  ASSERT_TRUE(Ok("modal-set PageControl1 0"));
  ASSERT_TRUE(Ok("modal-set editTitle Edited copy"));
  ASSERT_NO_FATAL_FAILURE(ChooseTarget());
  const size_t count = TargetItems().size();
  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(Ok("modal-press OK"));
  // The folder holds the page already: another copy.
  ASSERT_FALSE(WaitForModal("ReSaveQuest").empty()) << zqweb->Output();
  ASSERT_TRUE(Ok("modal-press Save Copy"));
  ASSERT_TRUE(SaveFormClosed(from)) << zqweb->Output();
  const std::vector<int32_t> ids = WaitTargetItems(count + 1);
  ASSERT_EQ(ids.size(), count + 1) << zqweb->Output();
  std::unique_ptr<TItemContent> content =
      srv->GetItemContent(TItemId::Create(target, *std::max_element(ids.begin(), ids.end())));
  ASSERT_TRUE(content);
  EXPECT_NE(content->MainFile.data.find("<b>First words here</b>"), std::string::npos)
      << content->MainFile.data;
  EXPECT_NE(content->MainFile.data.find("background-color"), std::string::npos);
  EXPECT_NE(content->MainFile.data.find("#cc2200\">Third part"), std::string::npos);
  EXPECT_EQ(content->MainFile.data.find("outline"), std::string::npos) << "the marks stay out";
}

// The title completes from the earlier titles as it is typed; both
// location fields offer the earlier export paths and what the typed
// folder holds.
TEST_F(ZqwebSaveDlgE2E, TheFieldsSuggestEarlierTitlesAndPathsAndTheFoldersFiles) {
  const std::string folder = exports + "/suggest";
  std::filesystem::create_directories(folder + "/reports-2026");
  std::filesystem::create_directories(folder + "/other");
  platform::testing::TempHome::WriteFile(folder + "/recipes.txt", "r");
  client::TStrHistoryList(client::hlItemTitle, srv).AddItem(u"Quarterly notes");
  client::TStrHistoryList(client::hlExportPath, srv).AddItem(Utf8ToWide(folder + "/remembered/"));
  ASSERT_NO_FATAL_FAILURE(OpenDialog());
  // The dialog opens with the title chosen and focused: typing replaces it.
  ASSERT_TRUE(Ok("modal-keys Qu"));
  std::string listing = Controls("SaveDlg");
  EXPECT_EQ(ControlText(listing, "editTitle"), "Quarterly notes") << listing;

  const std::vector<std::string> expected = {folder + "/remembered", folder + "/reports-2026/",
                                             folder + "/recipes.txt"};
  for (const char* const location : {"editLocation4", "editLocation3"}) {
    SCOPED_TRACE(location);
    ASSERT_TRUE(Ok(std::string("modal-set PageControl1 ") +
                   (location == std::string("editLocation4") ? "1" : "2")));
    ASSERT_TRUE(Ok(std::string("modal-set ") + location + " "));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Ok(std::string("modal-click ") + location));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Ok("modal-keys " + folder + "/re"));
    const size_t from = zqweb->Output().size();
    ASSERT_TRUE(zqweb->Send("modal-suggestions"));
    ASSERT_TRUE(zqweb->WaitForOutput("zqweb: modal-suggestions ", 20s, from));
    std::vector<std::string> offered;
    std::istringstream lines(zqweb->Output().substr(from));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("zqweb: suggestion ", 0) == 0) offered.push_back(line.substr(18));
    EXPECT_EQ(offered, expected) << zqweb->Output().substr(from);
    ASSERT_TRUE(Ok("modal-shot " + shots + "/save_dlg_" + location + "_suggestions.png"));
  }
  ASSERT_TRUE(Ok("modal-press Cancel"));
}

// Last: the elements tab sets the export folder.
TEST_F(ZqwebSaveDlgE2E, TheElementsTabListsEachElementOnceAndItsChoiceIsWhatIsSaved) {
  ASSERT_NO_FATAL_FAILURE(OpenElementsDialog());
  // The video first, then the pictures, the largest first; the second
  // address of the small picture is not listed. Save Images chose the
  // pictures.
  const std::vector<std::string> designed = {"-media/clip.mp4",  "+pics/large.png",
                                             "+pics/medium.png", "+fpic.png",
                                             "+pics/small.png",  "+fback.png"};
  EXPECT_EQ(RowLines(), designed) << zqweb->Output();
  ASSERT_TRUE(Ok("modal-shot " + shots + "/save_dlg_elements_images.png"));
  std::map<std::string, std::string> written = ExtractInto("pictures");
  EXPECT_EQ(written.size(), 5u);
  EXPECT_EQ(Contents(written), Pictures({"pics/small.png", "pics/large.png", "pics/medium.png",
                                         "fpic.png", "fback.png"}));

  // The filter: "select only" what is narrower than 100 pixels.
  ASSERT_NO_FATAL_FAILURE(OpenElementsDialog());
  ASSERT_TRUE(Ok("modal-press Filter..."));
  ASSERT_FALSE(WaitForModal("FilterDlg").empty()) << zqweb->Output();
  ASSERT_TRUE(Ok("modal-set rbAll 1"));
  ASSERT_TRUE(Ok("modal-set cbURL 0"));
  ASSERT_TRUE(Ok("modal-set cbSizes 1"));
  ASSERT_TRUE(Ok("modal-set cbWidth 2"));
  ASSERT_TRUE(Ok("modal-set editImgWidth 100"));
  ASSERT_TRUE(Ok("modal-set cbHeight 0"));
  ASSERT_TRUE(Ok("modal-set cbUnDef 0"));
  std::this_thread::sleep_for(300ms);
  const std::string filter = Controls("FilterDlg");
  EXPECT_NE(filter.find("editImgWidth \"100\""), std::string::npos) << filter;
  ASSERT_TRUE(Ok("modal-shot " + shots + "/filter_dlg_width.png"));
  ASSERT_TRUE(Ok("modal-press Select only"));
  ASSERT_FALSE(WaitForModal("SaveDlg").empty()) << zqweb->Output();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(RowLines(),
            (std::vector<std::string>{"-media/clip.mp4", "-pics/large.png", "-pics/medium.png",
                                      "+fpic.png", "+pics/small.png", "+fback.png"}))
      << zqweb->Output();
  ASSERT_TRUE(Ok("modal-shot " + shots + "/save_dlg_elements_filtered.png"));
  written = ExtractInto("small pictures");
  EXPECT_EQ(written.size(), 3u);
  EXPECT_EQ(Contents(written), Pictures({"pics/small.png", "fpic.png", "fback.png"}));
  client::TSettings(srv).SetStr(TAppSets::kExportDir, Utf8ToWide(exports + "/"));
}

}  // namespace
}  // namespace sorvane::capture
