// The bookmark, bookmark-list and extract jobs and the progress forms'
// work, against the real zqserv in a temporary HOME: what the user is told
// follows what the server's change notification confirms, a cancelled job
// stores nothing, and what was saved is read back through the requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "client/capture/bookmark_jobs.h"
#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/capture/save_front_ends.h"
#include "client/capture/save_progress.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/base64.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "support/connected_base.h"

namespace sorvane::capture {
namespace {

// The tests use this address twice over: the connection's browser shows it, and stored or asked
// addresses are compared with it, so it has to match the address inside the recorded snapshots.
constexpr char16_t kPageUrl[] = u"http://127.0.0.1:57011/pages/frames.html";

// The recorded two-frame page with more META tags in its top document.
class PageWithMeta : public platform::browser::TPageAccess {
 public:
  // The extra tags are added behind the fixture's own ones, so a repeated name such as
  // "description" comes second in document order. Each new tag is a copy of the fixture's last
  // META element with only its attributes replaced, which keeps the other fields of a recorded
  // element. The model is picked in a loop of its own, before the array grows.
  explicit PageWithMeta(std::vector<std::pair<std::string, std::string>> metas) {
    nlohmann::json page = nlohmann::json::parse(testing::Fixture("snapshots/frames.json"));
    nlohmann::json& elements = page["documents"][0]["elements"];
    nlohmann::json model;
    for (const auto& element : elements)
      if (element["tag"] == "META") model = element;
    for (const auto& [name, content] : metas) {
      nlohmann::json meta = model;
      // The explicit array() matters: a plain list of string-keyed pairs would become a JSON
      // object. The result is [["name","Author"],["content","A. Writer"]].
      meta["attributes"] = nlohmann::json::array({{"name", name}, {"content", content}});
      elements.push_back(meta);
    }
    json_ = page.dump();
  }
  std::optional<std::string> Snapshot(platform::browser::TabId, std::string*) override {
    return json_;
  }
  // Script results and resource contents are refused, so whatever a job learns about this page
  // comes from the snapshot text.
  std::optional<std::string> RunScript(platform::browser::TabId, const std::string&,
                                       const std::string&, std::string*) override {
    return std::nullopt;
  }
  bool ResourceContent(platform::browser::TabId, const std::string&, std::string&,
                       std::string&) override {
    return false;
  }

 private:
  std::string json_;
};

// The form as the work sees it: what it was told, and scripted answers.
class FakeView : public TSaveFormView {
 public:
  void SetCaption(const std::u16string& text) override { caption = text; }
  void SetMaximum(int32_t value) override { maximum = value; }
  void SetProgress(int32_t value) override { position = value; }
  // The hook lets a test act in the middle of Run(), at the moments when a real form would handle
  // the user's clicks.
  void ProcessMessages() override {
    if (on_messages) on_messages();
  }
  void Warning(const std::u16string& text) override { warnings.push_back(WideToUtf8(text)); }
  ReSaveType AskReSave(const client::TItem& item, bool many_links) override {
    asked.push_back(WideToUtf8(item.URL) + (many_links ? " many" : " last"));
    if (answers.empty()) return rtSave;
    const ReSaveType answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }

  std::u16string caption;
  int32_t maximum = 0, position = 0;
  std::function<void()> on_messages;
  std::vector<std::string> warnings;
  std::vector<std::string> asked;
  std::vector<ReSaveType> answers;
};

// A page saver that takes the page's own text.
class TextSaver : public TPageSaveRunner {
 public:
  // Cancellation is read last, after the content is filled in and progress is reported. A
  // cancelled job therefore already holds a complete page, and it is up to the calling work not to
  // store it.
  bool Go(TVoduvirItem& job, const TCallbacks& callbacks) override {
    job.PreSave();
    TItemContentFile& main = job.ItemData().content.MainFile;
    main.data = job.HTMLDoc()->html;
    main.url = job.DocumentURL();
    main.mime = u"text/html";
    job.ItemData().MetaData.url = job.DocumentURL();
    callbacks.progress(50);
    return !callbacks.cancelled();
  }
};

// Each test gets its own server, base and "Marks" folder, so item counts start from zero. conn_ is
// borrowed from base_ and must not be used after base_.Stop().
class SaveJobsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start() uses ASSERT macros, which only leave Start() itself. The wrapper makes a failure
    // there end SetUp as well, before the members are copied.
    ASSERT_NO_FATAL_FAILURE(base_.Start(u"Marks", kPageUrl));
    conn_ = base_.conn;
    cat_ = base_.cat;
  }
  void TearDown() override { base_.Stop(); }

  // The items of the folder as the server has them: url -> title.
  std::map<std::string, std::string> Stored(int32_t cat) {
    // The map is keyed by address, so two items with the same address count as one here. A test
    // that expects copies has to use the count of GetItems instead. A failed request gives an
    // empty map.
    std::map<std::string, std::string> out;
    if (auto items = conn_->ZQSrv->GetItems(cat))
      for (int32_t i = 0; i < items->count(); ++i)
        out[WideToUtf8(items->GetObject(i)->GetWideStr(u"url"))] =
            WideToUtf8(items->GetObject(i)->GetWideStr(u"title"));
    return out;
  }
  // The id stays as default-constructed when the request fails or the folder is empty, so callers
  // check IsEmpty() or compare it with a known id.
  TItemId FirstItem(int32_t cat) {
    TItemId id;
    if (auto items = conn_->ZQSrv->GetItems(cat); items && items->count() > 0)
      JSONGetItemId(*items->GetObject(0), u"itemId", id);
    return id;
  }
  // No page saver is passed, which is enough for bookmarks; a stAll job run this way ends with the
  // "content is missing" warning.
  bool SaveBookmark(TVoduvirItem& job, FakeView& view) {
    TSaveItemWork work(job, view, nullptr);
    work.Run();
    return job.ress;
  }

  client::testing::TConnectedBase base_;
  client::TConn* conn_ = nullptr;
  int32_t cat_ = 0;
};

TEST_F(SaveJobsE2E, ABookmarkOfTheShownPageIsStoredWithItsMetaData) {
  // "description" repeats a tag the fixture already has, while "Author" and "author" repeat each
  // other in different case. The later one of each pair must lose.
  PageWithMeta access({{"description", "Second description"},
                       {"Author", "A. Writer"},
                       {"COPYRIGHT", "(c) Somebody"},
                       {"author", "Not this one"}});
  TLivePage page(1, &access);
  TVoduvirItem job(conn_);
  job.SetParameters(stBookmark, &page, u"", u"", u"", TItemId(), cat_, "");
  FakeView view;
  TSaveItemWork work(job, view, nullptr, [](int32_t, int32_t, int32_t) { return std::string(); });
  work.Run();
  EXPECT_TRUE(job.ress);
  EXPECT_TRUE(view.warnings.empty()) << view.warnings.front();
  EXPECT_EQ(WideToUtf8(view.caption), "Saving the Page to Folder \"Marks\"");
  EXPECT_FALSE(work.ProcessNow);
  // The progress has to reach its end whatever maximum the work chose, so the two are compared
  // with each other and not with a number.
  EXPECT_EQ(view.position, view.maximum);

  const TItemId id = FirstItem(cat_);
  ASSERT_FALSE(id.IsEmpty());
  // The data is read back through a new request, which proves what the server holds and not merely
  // what the job object was filled with.
  std::unique_ptr<TItemMetaData> meta;
  std::unique_ptr<TItemCitation> citation;
  ASSERT_TRUE(conn_->ZQSrv->GetItemMetaData(id, meta, citation));
  EXPECT_EQ(WideToUtf8(meta->url), WideToUtf8(kPageUrl));
  EXPECT_EQ(meta->title, job.title());
  // The first tag of a name wins, in any letter case.
  EXPECT_EQ(WideToUtf8(meta->comment), "A page with\r\ntwo frames.");
  EXPECT_EQ(WideToUtf8(meta->KeyWords), "frames, test");
  EXPECT_EQ(WideToUtf8(citation->Author), "A. Writer");
  EXPECT_EQ(WideToUtf8(citation->Copyright), "(c) Somebody");
  auto items = conn_->ZQSrv->GetItems(cat_);
  ASSERT_TRUE(items && items->count() == 1);
  // The default of -1 makes a missing itemType fail the comparison instead of passing as some
  // valid type.
  EXPECT_EQ(items->GetObject(0)->GetInteger(u"itemType", -1), itBookmark);
}

// The two rows differ in who decides the comment: with the setting on, typed words are not
// overwritten by the page's description; with it off and nothing typed, the comment stays empty.
// The keywords are taken from the page in both, so the setting touches the comment alone.
TEST_F(SaveJobsE2E, TheUsersCommentStaysAndTheSettingKeepsTheDescriptionOut) {
  testing::TRecordedAccess access;
  TLivePage page(1, &access);
  struct Case {
    const char* what;
    bool meta_to_comment;
    const char16_t* typed;
    const char* comment;
  } cases[] = {
      {"typed by the user", true, u"My own words", "My own words"},
      {"setting off", false, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Each row sets the option itself, as the connection and its settings are shared by the whole
    // loop.
    conn_->sets->SetBool(TAppSets::kMeta2Comm, c.meta_to_comment);
    TVoduvirItem job(conn_);
    job.SetParameters(stBookmark, &page, u"", u"", u"", TItemId(), cat_, "");
    if (c.typed != nullptr) {
      job.set_comment(c.typed);
      job.IsUserComment = true;
    }
    // The saver is called directly, without a form or a TSaveItemWork, because only the values it
    // puts into the job are of interest.
    ASSERT_TRUE(TBookmarkSaver(job).Go()) << c.what;
    EXPECT_EQ(WideToUtf8(job.comment()), c.comment) << c.what;
    EXPECT_EQ(WideToUtf8(job.KeyWords()), "frames, test") << c.what;
  }
}

TEST_F(SaveJobsE2E, ASaveTheServerRefusesIsReportedAsFailed) {
  testing::TRecordedAccess access;
  TLivePage page(1, &access);
  TVoduvirItem job(conn_);
  // The base is new and has one added folder, so 999999 names no folder and the refusal comes from
  // the server, after the job has been prepared.
  job.SetParameters(stBookmark, &page, u"", u"", u"", TItemId(), 999999, "");
  FakeView view;
  EXPECT_FALSE(SaveBookmark(job, view));
  // This has to be an ASSERT, since the next line reads element 0.
  ASSERT_EQ(view.warnings.size(), 1u);
  EXPECT_NE(view.warnings[0].find("did not store"), std::string::npos) << view.warnings[0];

  // The page road too: the item data is built, the server refuses it.
  TVoduvirItem page_job(conn_);
  page_job.SetParameters(stAll, &page, u"", u"", u"", TItemId(), 999999, "");
  TextSaver saver;
  FakeView page_view;
  // The work object lives only for this statement; the outcome is read from the job and the view,
  // which outlive it.
  TSaveItemWork(page_job, page_view, &saver).Run();
  EXPECT_FALSE(page_job.ress);
  EXPECT_EQ(page_view.warnings.size(), 1u);
}

TEST_F(SaveJobsE2E, ASavedPageIsConfirmedAndACancelledOneStoresNothing) {
  testing::TRecordedAccess access;
  TLivePage page(1, &access);
  TextSaver saver;

  TVoduvirItem cancelled(conn_);
  // The cancelled job runs first, while the folder is still empty, so there is no stored address
  // to ask about.
  cancelled.SetParameters(stAll, &page, u"", u"", u"", TItemId(), cat_, "");
  FakeView cancel_view;
  TSaveItemWork cancel_work(cancelled, cancel_view, &saver);
  // The user presses Cancel while the page is walked; closing the window
  // meanwhile is taken as Cancel too and the form stays.
  cancel_view.on_messages = [&] { EXPECT_FALSE(cancel_work.CloseRequested()); };
  cancel_work.Run();
  // Nothing but the hook requests a cancel in this test, so the flag also shows that Run() did
  // process messages on its way.
  EXPECT_TRUE(cancel_work.CancelProcess);
  EXPECT_FALSE(cancelled.ress);
  EXPECT_TRUE(cancel_view.warnings.empty()) << "no \"content is missing\" after Cancel";
  // The same call that returned false during the run now returns true: once the work is over, the
  // window may close.
  EXPECT_TRUE(cancel_work.CloseRequested());

  TVoduvirItem saved(conn_);
  saved.SetParameters(stAll, &page, u"", u"", u"", TItemId(), cat_, "");
  FakeView view;
  TSaveItemWork(saved, view, &saver).Run();
  EXPECT_TRUE(saved.ress);
  EXPECT_TRUE(view.warnings.empty());
  EXPECT_EQ(Stored(cat_).size(), 1u) << "only the save that was not cancelled";

  // Without a page saver nothing is stored and the user is told.
  TVoduvirItem unsaved(conn_);
  unsaved.SetParameters(stAll, &page, u"", u"", u"", TItemId(), cat_, "");
  FakeView no_saver_view;
  // A stAll job needs a saver to supply its content. With a null one, Run() still returns normally
  // and the failure shows in ress and in one warning.
  TSaveItemWork(unsaved, no_saver_view, nullptr).Run();
  EXPECT_FALSE(unsaved.ress);
  ASSERT_EQ(no_saver_view.warnings.size(), 1u);
  EXPECT_EQ(no_saver_view.warnings[0], "Error - content is missing");
}

TEST_F(SaveJobsE2E, ReSavingAskedWhenTheAddressIsInTheFolder) {
  testing::TRecordedAccess access;
  TLivePage page(1, &access);
  // Every save gets a new job with the same page and folder, so no result of an earlier run, such
  // as ress, is carried into the next.
  auto job = [&] {
    auto made = std::make_unique<TVoduvirItem>(conn_);
    made->SetParameters(stBookmark, &page, u"", u"", u"", TItemId(), cat_, "");
    return made;
  };
  FakeView first;
  // The temporary job lives until the end of the full statement, which is long enough because
  // SaveBookmark returns ress by value.
  ASSERT_TRUE(SaveBookmark(*job(), first));
  EXPECT_TRUE(first.asked.empty());
  const TItemId stored = FirstItem(cat_);

  // Locate: nothing saved, the stored item is to be shown.
  FakeView locate;
  locate.answers = {rtLocate};
  // This job is kept in a variable because its result and the work's LocateIt() and LocateItemId()
  // are read after the run.
  auto located = job();
  TSaveItemWork locate_work(*located, locate, nullptr);
  locate_work.Run();
  EXPECT_FALSE(located->ress);
  ASSERT_EQ(locate.asked.size(), 1u);
  // The suffix is "last" because a single save has no further addresses that an answer for all
  // could cover.
  EXPECT_EQ(locate.asked[0], WideToUtf8(kPageUrl) + " last");
  EXPECT_TRUE(locate_work.LocateIt());
  EXPECT_EQ(locate_work.LocateItemId(), stored);
  EXPECT_TRUE(locate.warnings.empty());

  // Replace: the stored item is refreshed in place.
  FakeView replace;
  replace.answers = {rtReplace};
  EXPECT_TRUE(SaveBookmark(*job(), replace));
  EXPECT_EQ(Stored(cat_).size(), 1u);

  // The setting off: no question, a second copy.
  conn_->sets->SetBool(TAppSets::kReSaveDlg, false);
  FakeView silent;
  EXPECT_TRUE(SaveBookmark(*job(), silent));
  EXPECT_TRUE(silent.asked.empty());
  auto items = conn_->ZQSrv->GetItems(cat_);
  ASSERT_TRUE(items);
  // The two are the first bookmark, which the replace run refreshed, and the copy made just now.
  // Had replacing added an item, there would be three.
  EXPECT_EQ(items->count(), 2);
}

// Three lists go into the same folder one after another, so each expected count builds on the one
// before: 2 stored, then 3, then 4.
TEST_F(SaveJobsE2E, ABookmarkListAsksOnceForAllAndReplacesOnlyWhatItShould) {
  const std::vector<std::u16string> first_list = {u"http://a.test/one/", u"https://b.test/two"};
  TVoduvirBookmarks first;
  first.SetParameters(conn_, cat_, &first_list);
  FakeView first_view;
  TSaveBookmarksWork first_work(first, first_view);
  first_work.Run();
  EXPECT_EQ(first_work.Saved(), 2);
  EXPECT_EQ(Stored(cat_),
            (std::map<std::string, std::string>{{"http://a.test/one/", "a.test/one"},
                                                {"https://b.test/two", "b.test/two"}}));

  // Three addresses: two stored. Replace-all for the first replaces the
  // second without asking; the new address between them becomes a new
  // item and does not overwrite the replaced one.
  const std::vector<std::u16string> list = {u"http://a.test/one/", u"http://c.test/three",
                                            u"https://b.test/two"};
  TVoduvirBookmarks job;
  job.SetParameters(conn_, cat_, &list);
  FakeView view;
  // One answer is scripted on purpose. If the work asked again for the third address, the view
  // would answer rtSave and asked would hold a second entry.
  view.answers = {rtReplaceAll};
  TSaveBookmarksWork work(job, view);
  work.Run();
  // The suffix is "many" because another stored address, b.test/two, is still to come. The address
  // between them is not stored and raises no question.
  EXPECT_EQ(view.asked, std::vector<std::string>{"http://a.test/one/ many"});
  // Replaced items count as saved: two replaced and one new make 3, while the folder grows only
  // from 2 to 3.
  EXPECT_EQ(work.Saved(), 3);
  EXPECT_TRUE(view.warnings.empty());
  EXPECT_EQ(Stored(cat_).size(), 3u);

  // Skip-all asked at the last stored address: ManyLinks off there.
  const std::vector<std::u16string> again = {u"http://d.test/", u"https://b.test/two"};
  TVoduvirBookmarks skip;
  skip.SetParameters(conn_, cat_, &again);
  FakeView skip_view;
  skip_view.answers = {rtCancelAll};
  TSaveBookmarksWork skip_work(skip, skip_view);
  skip_work.Run();
  EXPECT_EQ(skip_view.asked, std::vector<std::string>{"https://b.test/two last"});
  // Only d.test is new and saved; b.test/two is skipped by the answer and not counted, so the
  // folder goes from 3 to 4 addresses.
  EXPECT_EQ(skip_work.Saved(), 1);
  EXPECT_EQ(Stored(cat_).size(), 4u);
}

// Elements that can't be fetched must not stop the others: they are left out, the rest is written
// to the folder, and the user gets one warning however many failed.
TEST_F(SaveJobsE2E, ExtractedElementsAreWrittenByTheServer) {
  const std::string dir = base_.root() + "/Extracted";
  const std::string dot = testing::Fixture("pages/dot.png");
  const std::u16string png = u"data:image/png;base64," + Utf8ToWide(Base64Encode(dot));
  // Good and bad elements alternate, so a failure is followed by one that must still be taken.
  // Names under .invalid are reserved and never resolve, which makes the two http addresses fail
  // without depending on any outside server.
  const std::vector<std::u16string> five = {png, u"http://nowhere.invalid/a.png",
                                            u"file://" +
                                                Utf8ToWide(std::string(SORVANE_SOURCE_DIR)) +
                                                u"/client/capture/tests/fixtures/pages/dot.png",
                                            u"http://nowhere.invalid/b.png", png};
  struct Case {
    const char* what;
    std::vector<std::u16string> items;
    std::vector<std::string> warnings;
    size_t files;
  } cases[] = {
      {"two of five not taken", five, {"Some elements were not saved because of errors"}, 2},
      {"none taken",
       {u"http://nowhere.invalid/c.png"},
       {"Some elements were not saved because of errors"},
       0},
      {"empty list", {}, {}, 0},
  };
  for (const Case& c : cases) {
    // The cases share one folder, so it is emptied each time; otherwise files of the first case
    // would be counted in the later ones.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    TVoduvirExtract job;
    TTakeURLFile taker(protocol::InProcessAPPRec(), kPageUrl);
    job.SetParameters(conn_, nullptr, &taker, &c.items, Utf8ToWide(dir));
    FakeView view;
    TExtractWork work(job, view);
    work.Run();
    // The result is exrOk even when no element could be taken; such failures reach the user
    // through the warning and not through the result.
    EXPECT_EQ(work.Result(), exrOk) << c.what;
    EXPECT_EQ(view.warnings, c.warnings) << c.what;
    // The progress range is two steps for each element of the list, failed ones included: 10 for
    // the five elements, 2 for the single one and 0 for the empty list.
    EXPECT_EQ(view.maximum, 2 * static_cast<int32_t>(c.items.size())) << c.what;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      (void)entry;
      ++files;
    }
    // The two data: elements are one file name apart; the local file is
    // its own name.
    EXPECT_GE(files, c.files) << c.what;
    // With an expected count of 0 the lower bound above would pass for any number of files, so
    // emptiness is checked exactly.
    if (c.files == 0) {
      EXPECT_EQ(files, 0u) << c.what;
    }
  }
  // A job that was never given parameters must still answer, with an empty address.
  EXPECT_TRUE(TVoduvirExtract().DocumentURL().empty());
}

// A long title in a deep folder: the name is cut so that the whole path
// stays within 258 characters, and a name that is taken is not used again.
TEST_F(SaveJobsE2E, ADiskSaveWithoutTheDialogGetsAFreeNameWithinThePathLimit) {
  std::string dir = std::filesystem::temp_directory_path() / "sorvane-export-";
  dir += std::to_string(getpid()) + "/";
  while (dir.size() < 199) dir += std::string(std::min<size_t>(100, 199 - dir.size()), 'd') + "/";
  // The loop's last piece may end one character too far: with 49 characters left it adds 49
  // letters and a slash, giving 200. Cutting to 199 and adding the slash again gives exactly 200
  // with a separator at the end.
  dir.resize(199);
  dir += "/";
  // The name lengths expected below are worked out from this 200, so the test stops here if the
  // folder came out differently.
  ASSERT_EQ(dir.size(), 200u);
  std::filesystem::create_directories(dir);
  const std::u16string folder = Utf8ToWide(dir);
  // The spaces at both ends must be trimmed, and the 300 letters are far more than the path limit
  // leaves room for.
  const std::u16string title = u"  " + std::u16string(300, u't') + u"  ";
  client::TSrvConn& server = *conn_->ZQSrv;

  const std::u16string html = ExportFileName(server, folder, title, atHTML);
  // The .htm name is cut to 40 letters, giving a path of 200 + 40 + 4 = 244 characters, 12 fewer
  // than the .mht path below.
  EXPECT_EQ(html, folder + std::u16string(40, u't') + u".htm");
  const std::u16string mht = ExportFileName(server, folder, title, atMHT);
  // Here the path is 200 + 52 + 4 = 256 characters, still within the limit of 258.
  EXPECT_EQ(mht, folder + std::u16string(52, u't') + u".mht");
  EXPECT_LE(mht.size(), 258u);

  // The temporary stream is closed at the end of the statement, so the file exists on disk before
  // the next name is asked for.
  std::ofstream(WideToUtf8(mht)) << "taken";
  const std::u16string next = ExportFileName(server, folder, title, atMHT);
  // How the free name is formed is left open; it only has to differ, stay in the folder and keep
  // its extension.
  EXPECT_NE(next, mht);
  EXPECT_TRUE(next.starts_with(folder)) << WideToUtf8(next);
  EXPECT_TRUE(next.ends_with(u".mht")) << WideToUtf8(next);
  // Removing the topmost folder made by the test takes the nested ones along. The process id in
  // its name keeps simultaneous runs apart.
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                              ("sorvane-export-" + std::to_string(getpid())));
}

// These functions are checked without a server, so it is a plain TEST and the jobs are built with
// a null connection.
TEST(SaveJobs, ElementsBookmarkTitlesAndTheSchemeCheck) {
  TJSONData items(jsArray);
  TTakeURLFile taker(protocol::InProcessAPPRec(), kPageUrl);
  // For a data: address the url field becomes just "data", the type goes into mime, and the data
  // field keeps text that still starts with the data: prefix.
  ASSERT_TRUE(AddExtractElement(items, taker, u"data:image/gif;base64,R0lGODlhAQABAAAAACw="));
  const TJSONData* element = items.GetObject(0);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetWideStr(u"url"), u"data");
  EXPECT_EQ(element->GetWideStr(u"mime"), u"image/gif");
  EXPECT_EQ(element->GetStr(u"data").rfind("data:image/gif;base64,", 0), 0u);
  // An element that can't be fetched returns false and adds nothing, so the array still holds the
  // one from before.
  EXPECT_FALSE(AddExtractElement(items, taker, u"http://nowhere.invalid/x.png"));
  EXPECT_EQ(items.count(), 1);

  EXPECT_EQ(BookmarkTitle(u"https://example.org/a/ "), u"example.org/a");
  const std::u16string long_title = BookmarkTitle(u"http://x.test/" + std::u16string(300, u'a'));
  // Without its scheme the address is 7 + 300 = 307 characters long. The title is limited to 200,
  // made of the first 197 characters and three dots.
  EXPECT_EQ(long_title.size(), 200u);
  EXPECT_EQ(long_title.substr(197), u"...");

  TVoduvirItem ftp(nullptr);
  // The scheme check depends on the kind of save: an ftp image is refused, the same address is
  // accepted as a bookmark, and an https image is accepted.
  ftp.SetParameters(stImage, nullptr, u"", u"ftp://files.test/x.png", u"", TItemId(), 2, "");
  EXPECT_FALSE(CanSavePageScheme(ftp));
  TVoduvirItem mark(nullptr);
  mark.SetParameters(stBookmark, nullptr, u"", u"ftp://files.test/x.png", u"", TItemId(), 2, "");
  EXPECT_TRUE(CanSavePageScheme(mark));
  TVoduvirItem web(nullptr);
  web.SetParameters(stImage, nullptr, u"", u"https://files.test/x.png", u"", TItemId(), 2, "");
  EXPECT_TRUE(CanSavePageScheme(web));
}

}  // namespace
}  // namespace sorvane::capture
