// The page's elements and the clipboard over a tab's connection against
// the real zqserv, run from a program folder of the test's own whose zqls
// is a stand-in that writes down its arguments: Save Images and Save
// Flash Files write the fixture page's distinct pictures and media into
// the export folder, and what the clipboard holds is pasted into the
// tree's folder (the loader's list, a link with an escaped quote as one
// argument, links as bookmarks, text as an escaped page) or appended to
// the tree's page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/browser/browser_helper.h"
#include "client/browser/tests/support/fake_tab.h"
#include "client/capture/paste_worker.h"
#include "client/capture/progress_window.h"
#include "client/capture/save_front_ends.h"
#include "client/capture/tests/support/element_page.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/core/client_model.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/base64.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/argv_dump.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

namespace fs = std::filesystem;
using capture::TPasteQuestion;
using capture::TProgressJob;
using capture::TProgressWindow;
using capture::TProgressWindows;
using capture::TSaveFaceImpl;
using testing::FakeTab;

// The fake tab and the page access must use this same id: with another one ResourceContent finds
// nothing and Snapshot falls through to the recorded pages.
constexpr platform::browser::TabId kElementsTab = 3;

// Tab 3 shows the element finder's page and serves its files.
class ElementPages : public capture::testing::TRecordedAccess {
 public:
  std::optional<std::string> Snapshot(platform::browser::TabId tab, std::string* error) override {
    if (tab == kElementsTab) return capture::testing::Fixture("snapshots/elements.json");
    return TRecordedAccess::Snapshot(tab, error);
  }
  // Returns false for another tab or an address the page has no file for, and leaves mime and
  // bytes untouched then.
  bool ResourceContent(platform::browser::TabId tab, const std::string& url, std::string& mime,
                       std::string& bytes) override {
    if (tab != kElementsTab) return false;
    const auto files = capture::testing::ElementPageFiles();
    const auto found = files.find(url);
    if (found == files.end()) return false;
    mime = found->second.first;
    bytes = found->second.second;
    return true;
  }
};

// Keeps the warnings and ignores captions and progress. A question gets answer 0 whatever its
// buttons are, so no test waits for a user.
class FakeForm : public TProgressWindow {
 public:
  void SetCaption(const std::u16string&) override {}
  void SetMaximum(int32_t) override {}
  void SetProgress(int32_t) override {}
  void ProcessEvents() override {}
  void Warning(const std::u16string& text) override { warnings.push_back(WideToUtf8(text)); }
  int Question(const std::u16string&, const std::vector<std::u16string>&) override { return 0; }
  std::vector<std::string> warnings;
};

class Windows : public TProgressWindows {
 public:
  // Runs the job on the calling thread, so a save is through its form's work when Run returns. The
  // form is a local that ends with this call, so its warnings are copied out for the test to read.
  void Run(const TProgressJob& job) override {
    ++forms;
    FakeForm form;
    if (job.work) job.work(form);
    warnings.insert(warnings.end(), form.warnings.begin(), form.warnings.end());
  }
  void Information(const std::u16string&) override {}
  void InformationAsk(const std::u16string&, bool& ticked) override { ticked = false; }
  bool SelectionQuestion(bool&, bool&) override { return false; }
  bool ControlKeyDown() override { return false; }
  int forms = 0;
  std::vector<std::string> warnings;
};

// Compares by bytes, not by file name, so a test needn't know how the files are named. Equal files
// fall together in the set, which is why the tests check FileCount as well. A folder that can't be
// opened gives an empty set.
std::set<std::string> FolderContents(const std::string& folder) {
  std::set<std::string> contents;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    contents.insert(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return contents;
}

// Counts entries, duplicates included: a picture written twice leaves FolderContents as expected
// but makes this one too many.
size_t FileCount(const std::string& folder) {
  std::error_code error;
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder, error), {}));
}

class PageElementsE2E : public ::testing::Test {
 protected:
  // The order matters. The program folder is filled and ARGV_DUMP_FILE is set before the server
  // starts, because a process takes its environment at its start. The base is made before the tab
  // gets its connection, so that the connection finds one to work with. A failed ASSERT ends SetUp
  // early, and TearDown still runs.
  void SetUp() override {
    // The server's program folder, where its zqls is the stand-in.
    program_ = home.root() + "/program";
    fs::create_directories(program_);
    fs::copy_file(testing::ServerBinary(), program_ + "/zqserv");
    fs::create_symlink(platform::testing::ArgvDumpProgram(), program_ + "/zqls");
    dump_ = home.root() + "/loader.args";
    platform::testing::TempHome::Set("ARGV_DUMP_FILE", dump_);
    server_ = std::make_unique<testing::TZqservProcess>();
    ASSERT_TRUE(server_->Start(program_ + "/zqserv"));
    TSrvConn setup(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(setup.NewBase(Utf8ToWide(home.root() + "/Base"), res, folder));
    MutableHost().HostExeName = "zqweb";
    MutableHost().flags = DetectHostFlags("zqweb");
    // The host record is shared by the whole process, so the former folder is kept for TearDown to
    // put back.
    library_folder_ = Host().LibraryFolder;
    MutableHost().LibraryFolder = program_ + "/";
    SetLanguage(u"en");

    tab_ = std::make_unique<FakeTab>(kElementsTab);
    helper_ = std::make_unique<TIEBrowHelp>();
    // Setting the site is what gives the helper its connection; conn_ only borrows it and is no
    // longer valid once the site is taken away.
    helper_->SetSite(tab_.get());
    conn_ = helper_->conn();
    ASSERT_NE(conn_, nullptr);
    // The face works on references to the connection, the scripted windows and the fixture page,
    // so all three have to outlive it.
    face_ = std::make_unique<TSaveFaceImpl>(*conn_, &windows_, &pages_);
    // The paste worker hands its pages to this tab's save face.
    conn_->SaveFace = face_.get();
    conn_->sets->SetBool(TAppSets::kTBDialog2, false);
    conn_->sets->SetBool(TAppSets::kFirstRun, false);
  }
  // Undoes SetUp from the inside out. The paste dialog goes first, since its lambda holds this
  // fixture. The connection's raw SaveFace pointer is cleared before the face is destroyed, and
  // the face goes before the connection it refers to. The null checks are for a SetUp that stopped
  // halfway.
  void TearDown() override {
    capture::SetPasteDialog(nullptr);
    if (conn_ != nullptr) conn_->SaveFace = nullptr;
    face_.reset();
    if (helper_) helper_->SetSite(nullptr);
    helper_.reset();
    MutableHost().LibraryFolder = library_folder_;
    server_.reset();
    EXPECT_TRUE(testing::StopPipeServer());
    unsetenv("ARGV_DUMP_FILE");
  }

  // Only points the export setting at a folder under the temporary home and returns its path. It
  // doesn't create the folder, so files found there come from the save. Call it before SaveAs.
  std::string ExportTo(const std::string& name) {
    const std::string folder = home.root() + "/" + name;
    conn_->sets->SetStr(TAppSets::kExportDir, Utf8ToWide(folder));
    return folder;
  }

  // Pastes into the tree's Saved Items folder (onto the page when one is
  // given), the question answered with the choice.
  void Paste(const std::u16string& clipboard, TPasteQuestion::TChoice choice,
             TItem* onto = nullptr) {
    // The text is put on the clipboard through the server connection, so no desktop clipboard is
    // needed or changed.
    conn_->ZQSrv->ToClipboard(clipboard);
    TCatList* base = nullptr;
    ASSERT_TRUE(conn_->BaseKeeper->GetBase(base) && base != nullptr);
    ASSERT_NE(conn_->ConnMenu, nullptr);
    if (onto != nullptr)
      conn_->ConnMenu->set_cmItem(onto);
    else
      conn_->ConnMenu->set_cmCat(base->FindCat(kDataCatId));
    // The question is copied before the choice is written into it, so asked_ holds which choices
    // were offered as enabled. Returning true accepts the dialog.
    capture::SetPasteDialog([this, choice](TPasteQuestion& question) {
      asked_ = question;
      question.choice = choice;
      return true;
    });
    std::error_code error;
    // A dump left by an earlier loader run would otherwise satisfy WaitForArgvDump at once, with
    // the wrong arguments. A missing file is no error here.
    fs::remove(dump_, error);
    // Called directly on the test's thread, so the question has been put and answered when Paste
    // returns. What the paste started, such as the loader, may still be running, so tests wait for
    // its result.
    capture::TPasteWorker(*conn_).work();
    // Both targets are cleared, so that a later paste can't see the page or folder of this one.
    conn_->ConnMenu->set_cmItem(nullptr);
    conn_->ConnMenu->set_cmCat(nullptr);
  }

  // The items of Saved Items, waited for until there are count of them.
  std::unique_ptr<TJSONData> SavedItems(int32_t count) {
    std::unique_ptr<TJSONData> items;
    // Asks up to 100 times, 50 ms apart, so about five seconds at most. After that the last answer
    // is returned even if it is null or too short, so callers must check it. More items than asked
    // for also end the wait, and the callers' exact counts catch them.
    for (int i = 0; i < 100; ++i) {
      items = conn_->ZQSrv->GetItems(kDataCatId);
      if (items && items->count() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return items;
  }

  // Members are destroyed in reverse order, so the temporary home, declared first, is removed
  // after the server and the tab that use it are gone.
  platform::testing::TempHome home;
  std::string program_, dump_, library_folder_;
  std::unique_ptr<testing::TZqservProcess> server_;
  std::unique_ptr<FakeTab> tab_;
  std::unique_ptr<TIEBrowHelp> helper_;
  // Owned by the helper's side, not by the fixture; null until SetUp has attached the tab.
  TConn* conn_ = nullptr;
  ElementPages pages_;
  Windows windows_;
  std::unique_ptr<TSaveFaceImpl> face_;
  TPasteQuestion asked_;
};

TEST_F(PageElementsE2E, SaveImagesWritesEachDistinctPictureOnce) {
  const std::string folder = ExportTo("pictures");
  face_->SaveAs(sdImg, false);
  EXPECT_EQ(windows_.forms, 1);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(windows_.warnings.empty()) << windows_.warnings.front();

  const auto files = capture::testing::ElementPageFiles();
  const std::string& page = capture::testing::kElementPage;
  // A set of contents: files with the same bytes count once, and its size is therefore the number
  // of files the save may write. A path the fixture lacks makes at() throw instead of passing
  // unnoticed.
  std::set<std::string> expected;
  for (const char* path : {"pics/back.png", "pics/small.png", "pics/large.png", "pics/twin.png",
                           "pics/button.png", "frame/fpic.png", "styles/rule.png"})
    expected.insert(files.at(page + path).second);
  // The visible canvas, as the snapshot gives it.
  auto snapshot =
      platform::browser::TPageSnapshot::Parse(capture::testing::Fixture("snapshots/elements.json"));
  ASSERT_TRUE(snapshot);
  // The canvas has no file of its own; its picture is a data URL in the snapshot, and the Base64
  // part begins after the first comma. The index 9 is tied to the element order in elements.json
  // and must follow a change there.
  const std::string canvas = snapshot->Top()->Element(9)->canvas_data;
  expected.insert(Base64Decode(canvas.substr(canvas.find(',') + 1)));
  EXPECT_EQ(FileCount(folder), expected.size());
  EXPECT_EQ(FolderContents(folder), expected);
}

TEST_F(PageElementsE2E, SaveFlashFilesWritesTheMedia) {
  const std::string folder = ExportTo("media");
  face_->SaveAs(sdRich, false);
  const auto files = capture::testing::ElementPageFiles();
  const std::string& page = capture::testing::kElementPage;
  // Just these two files may appear. A page picture written along with them would make both the
  // count and the contents differ.
  const std::set<std::string> expected = {files.at(page + "flash/player.swf").second,
                                          files.at(page + "media/clip.mp4").second};
  EXPECT_EQ(FileCount(folder), expected.size());
  EXPECT_EQ(FolderContents(folder), expected);
}

TEST_F(PageElementsE2E, PastedLinksReachTheLoaderAsItsList) {
  Paste(u"http://a.test/one\r\nhttps://b.test/two word http://c.test/", TPasteQuestion::rbPaste);
  EXPECT_TRUE(asked_.enabled[TPasteQuestion::rbPaste]);
  const platform::testing::ArgvDump dump = platform::testing::WaitForArgvDump(dump_);
  ASSERT_TRUE(dump.written);
  // Several links go to the loader by way of a file: the second argument is its path, and each
  // line in it is the folder id, a blank, the link and a CRLF.
  ASSERT_EQ(dump.arguments.size(), 5u);
  EXPECT_EQ(dump.arguments[0], "-dm");
  EXPECT_EQ(dump.arguments[4], "1");
  const std::string id = std::to_string(kDataCatId);
  EXPECT_EQ(platform::testing::TempHome::ReadFile(dump.arguments[1]),
            id + " http://a.test/one\r\n" + id + " https://b.test/two\r\n");
}

TEST_F(PageElementsE2E, ALinkWithAnEscapedQuoteIsOneArgument) {
  // Unescaped, %22 is a quote, %20 a blank and %0D%0A a line break, which could end the argument
  // and begin new ones. The link must reach the loader with its escapes as they are, and the
  // argument count must stay at six.
  const std::string link = "http://a.test/q?x=%22%20-i%20/etc%20%22&y=%0D%0A1";
  Paste(Utf8ToWide(link), TPasteQuestion::rbPaste);
  const platform::testing::ArgvDump dump = platform::testing::WaitForArgvDump(dump_);
  ASSERT_TRUE(dump.written);
  ASSERT_EQ(dump.arguments.size(), 6u);
  // One link alone is passed directly, as folder id and address, where several use -dm and a list
  // file.
  EXPECT_EQ(dump.arguments[0], "-d");
  EXPECT_EQ(dump.arguments[1], std::to_string(kDataCatId));
  EXPECT_EQ(dump.arguments[2], link);
}

TEST_F(PageElementsE2E, TextPastedAsAPageReadsBackEscaped) {
  Paste(u"a<b & c", TPasteQuestion::rbPage);
  // The text holds no link, so handing it to the loader is not offered, while storing it as a page
  // is.
  EXPECT_FALSE(asked_.enabled[TPasteQuestion::rbPaste]);
  // Read without waiting: a page made from text must already be stored when the paste worker's
  // work returns.
  std::unique_ptr<TJSONData> items = conn_->ZQSrv->GetItems(kDataCatId);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->count(), 1);
  // The title is plain text and keeps its characters; only the page's HTML, checked below, has
  // them escaped.
  EXPECT_EQ(items->GetObject(0)->GetWideStr(u"title"), u"a<b & c");
  TItemId id;
  JSONGetItemId(*items->GetObject(0), u"itemId", id);
  std::unique_ptr<TItemContent> content = conn_->ZQSrv->GetItemContent(id);
  ASSERT_TRUE(content);
  EXPECT_NE(content->MainFile.data.find("<p>a&lt;b &amp; c</p>"), std::string::npos)
      << content->MainFile.data;
}

TEST_F(PageElementsE2E, PastedLinksAsBookmarksAreOneBookmarkEach) {
  Paste(u"http://a.test/one\r\nhttps://b.test/two word", TPasteQuestion::rbBookmark);
  EXPECT_TRUE(asked_.enabled[TPasteQuestion::rbBookmark]);
  std::unique_ptr<TJSONData> items = SavedItems(2);
  ASSERT_TRUE(items);
  // The exact count is checked before the addresses go into a set, where a bookmark stored twice
  // would not show.
  ASSERT_EQ(items->count(), 2);
  std::set<std::string> addresses;
  for (int32_t i = 0; i < items->count(); ++i) {
    TItemId id;
    JSONGetItemId(*items->GetObject(i), u"itemId", id);
    // The full record is fetched for each item, as the test needs its type and address. The set
    // makes the order of the listing irrelevant.
    std::unique_ptr<TItemData> stored = conn_->ZQSrv->GetItemData(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ItemType, sorvane::itBookmark);
    addresses.insert(WideToUtf8(stored->MetaData.url));
  }
  EXPECT_EQ(addresses, (std::set<std::string>{"http://a.test/one", "https://b.test/two"}));
  EXPECT_TRUE(windows_.warnings.empty()) << windows_.warnings.front();
}

TEST_F(PageElementsE2E, TextPastedOntoAPageIsAppendedEscaped) {
  TItemData page;
  page.ItemType = sorvane::itPage;
  page.MetaData.title = u"Notes";
  page.MetaData.url = u"http://notes.test/";
  page.content.MainFile.url = page.MetaData.url;
  page.content.MainFile.mime = u"text/html";
  page.content.MainFile.chset = u"utf-8";
  page.content.MainFile.data =
      "<!doctype html><html><head><title>Notes</title></head><body><p>first</p></body></html>";
  // The page is stored through the server directly, so the paste below has something to append to;
  // SavedItems then waits until it is listed.
  conn_->ZQSrv->SavePage(kDataCatId, page, false);
  std::unique_ptr<TJSONData> items = SavedItems(1);
  ASSERT_TRUE(items && items->count() == 1);
  TItemId id;
  JSONGetItemId(*items->GetObject(0), u"itemId", id);
  TCatList* base = nullptr;
  ASSERT_TRUE(conn_->BaseKeeper->GetBase(base) && base != nullptr);
  TItem* item = nullptr;
  // The server's listing and the connection's own tree are separate, and Paste needs the tree's
  // item object. The tree is therefore polled too, for about five seconds, and the item stays null
  // if the page never arrives.
  for (int i = 0; i < 100 && !base->FindItem(id, item); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(item, nullptr);

  Paste(u"x<y & z", TPasteQuestion::rbAdd, item);
  EXPECT_TRUE(asked_.enabled[TPasteQuestion::rbAdd]);
  std::string html;
  // The escaped text marks the append as done. The last HTML read is kept for the failure
  // messages, and the second search skips the sleep once the text is there.
  for (int i = 0; i < 100 && html.find("x&lt;y") == std::string::npos; ++i) {
    std::unique_ptr<TItemContent> content = conn_->ZQSrv->GetItemContent(id);
    if (content) html = content->MainFile.data;
    if (html.find("x&lt;y") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The old paragraph must survive next to the new one: the paste adds to the body and doesn't
  // replace it.
  EXPECT_NE(html.find("<p>first</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("<p>x&lt;y &amp; z</p>"), std::string::npos) << html;
  // SavedItems(1) returns on its first answer with at least one item, so a page added by mistake
  // would show as a count of 2.
  EXPECT_EQ(SavedItems(1)->count(), 1) << "appended, not added";
  EXPECT_TRUE(windows_.warnings.empty()) << windows_.warnings.front();
}

}  // namespace
}  // namespace sorvane::client
