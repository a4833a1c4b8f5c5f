// The save front-ends over a tab's connection against the real zqserv,
// with the recorded two-frame page (its cross-origin frame holds a
// selection) or a PDF as the tab's page, and the host's forms and boxes
// answered by a script: what each road asks, what it stores, and what it
// leaves alone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/browser/browser_helper.h"
#include "client/browser/tests/support/fake_tab.h"
#include "client/browser/tests/support/served_host_test.h"
#include "client/capture/progress_window.h"
#include "client/capture/save_dialog.h"
#include "client/capture/save_front_ends.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/core/client_model.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/browser/travel_list.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

using capture::TProgressJob;
using capture::TProgressWindow;
using capture::TProgressWindows;
using capture::TSaveFaceImpl;

using testing::FakeTab;

// Tab 1: the recorded page, with or without its selection; tab 2: a PDF.
class Pages : public capture::testing::TRecordedAccess {
 public:
  // Only tab 1 is altered, and only when a test switched its selection off: every document in the
  // snapshot then gets an empty selection of type None, frames included, because the recorded one
  // sits in a frame. A failed snapshot is passed on as it is.
  std::optional<std::string> Snapshot(platform::browser::TabId tab, std::string* error) override {
    std::optional<std::string> json = TRecordedAccess::Snapshot(tab, error);
    if (!json || tab != 1 || with_selection) return json;
    nlohmann::json page = nlohmann::json::parse(*json);
    for (auto& document : page["documents"])
      document["selection"] = {{"type", "None"}, {"text", ""}, {"html", ""}};
    return page.dump();
  }
  // Read anew at each snapshot, so it has to be set before the save that should see it.
  bool with_selection = true;
};

// The form as the work sees it: the re-save question is answered "save a
// copy".
class FakeForm : public TProgressWindow {
 public:
  // Writes straight into the list of the Windows object, so the warnings are still there when the
  // form is gone.
  explicit FakeForm(std::vector<std::string>& warnings) : warnings_(warnings) {}
  void SetCaption(const std::u16string&) override {}
  void SetMaximum(int32_t) override {}
  void SetProgress(int32_t) override {}
  void ProcessEvents() override {}
  void Warning(const std::u16string& text) override { warnings_.push_back(WideToUtf8(text)); }
  int Question(const std::u16string&, const std::vector<std::u16string>&) override { return 0; }

 private:
  std::vector<std::string>& warnings_;
};

// The host's forms and boxes, answered by the test.
class Windows : public TProgressWindows {
 public:
  // The work runs on the calling thread and is finished on return, so the tests can check the
  // store right after a save that uses a form.
  void Run(const TProgressJob& job) override {
    ++forms;
    FakeForm form(warnings);
    if (job.work) job.work(form);
  }
  void Information(const std::u16string& text) override { infos.push_back(WideToUtf8(text)); }
  // The notice is recorded first, then its "don't show again" box is answered with tick_notice,
  // which the save turns into the kSaveAlert setting.
  void InformationAsk(const std::u16string& text, bool& ticked) override {
    notices.push_back(WideToUtf8(text));
    ticked = tick_notice;
  }
  // Notes which choice was preset before answering. Without an answer it counts as cancelled: it
  // returns false and changes neither argument.
  bool SelectionQuestion(bool& whole_page, bool& stop_asking) override {
    ++questions;
    shown_whole_page = whole_page;
    if (!answer) return false;
    whole_page = *answer == Whole;
    stop_asking = stop_asking_answer;
    return true;
  }
  bool ControlKeyDown() override { return ctrl; }

  enum TAnswer { Selection, Whole };
  // Empty stands for Cancel, and that is the default, so a test that expects a save must set an
  // answer or see to it that the question isn't asked.
  std::optional<TAnswer> answer;
  bool stop_asking_answer = false, tick_notice = false, ctrl = false;
  bool shown_whole_page = false;
  int forms = 0, questions = 0;
  std::vector<std::string> infos, notices, warnings;
};

class SaveFrontEndsE2E : public testing::TServedHostTest {
 protected:
  void SetUp() override {
    TServedHostTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    SetLanguage(u"en");
  }
  // The face goes first, since it refers to the connection. The sites are then detached while
  // their tabs still exist, and the server is stopped last, by the base class.
  void TearDown() override {
    face_.reset();
    for (auto& helper : helpers_) helper->SetSite(nullptr);
    helpers_.clear();
    TServedHostTest::TearDown();
  }

  // The save face of a tab's connection; null (with a failure) without one.
  TSaveFaceImpl* Face(platform::browser::TabId id) {
    // Each call adds a tab and keeps the earlier ones alive, while conn_ and face_ move on to the
    // newest. Settings made with Set therefore need a Face call first.
    tabs_.push_back(std::make_unique<FakeTab>(id));
    helpers_.push_back(std::make_unique<TIEBrowHelp>());
    helpers_.back()->SetSite(tabs_.back().get());
    conn_ = helpers_.back()->conn();
    if (conn_ == nullptr) {
      ADD_FAILURE() << "no connection for the tab";
      return nullptr;
    }
    face_ = std::make_unique<TSaveFaceImpl>(*conn_, &windows_, &pages_);
    return face_.get();
  }

  // The returned pointers lead into the holder's JSON, so the caller must keep the holder as long
  // as it uses them. No answer from the server gives an empty list, the same as an empty folder.
  std::vector<const TJSONData*> Stored(std::unique_ptr<TJSONData>& holder) {
    holder = conn_->ZQSrv->GetItems(kDataCatId);
    std::vector<const TJSONData*> items;
    for (int32_t i = 0; holder && i < holder->count(); ++i) items.push_back(holder->GetObject(i));
    return items;
  }
  size_t StoredCount() {
    std::unique_ptr<TJSONData> holder;
    return Stored(holder).size();
  }
  // The main file of the last item stored.
  std::string LastMain() {
    // Last means last in the server's listing. An empty string stands for no item or no content,
    // so a check that some text is absent says little unless the item count is checked too.
    std::unique_ptr<TJSONData> holder;
    const std::vector<const TJSONData*> items = Stored(holder);
    if (items.empty()) return "";
    TItemId id;
    JSONGetItemId(*items.back(), u"itemId", id);
    std::unique_ptr<TItemContent> content = conn_->ZQSrv->GetItemContent(id);
    return content ? content->MainFile.data : "";
  }
  void Set(TAppSets setting, bool value) { conn_->sets->SetBool(setting, value); }

  std::vector<std::unique_ptr<FakeTab>> tabs_;
  std::vector<std::unique_ptr<TIEBrowHelp>> helpers_;
  TConn* conn_ = nullptr;
  Pages pages_;
  Windows windows_;
  std::unique_ptr<TSaveFaceImpl> face_;
};

TEST_F(SaveFrontEndsE2E, TheSaveCommandAsksAboutTheSelectionAndTellsWhereThePageWent) {
  ASSERT_NE(Face(1), nullptr);
  TSaveFaceImpl& face = *face_;
  // Cancel saves nothing.
  face.SaveAs(sdDefSave, true);
  // No answer is set yet, so the question is cancelled: it was asked once, but no form opened and
  // nothing was stored.
  EXPECT_EQ(windows_.questions, 1);
  EXPECT_FALSE(windows_.shown_whole_page) << "the selection is offered first";
  EXPECT_EQ(windows_.forms, 0);
  EXPECT_EQ(StoredCount(), 0u);

  // The selection, and the question not asked again.
  windows_.answer = Windows::Selection;
  windows_.stop_asking_answer = true;
  face.SaveAs(sdDefSave, true);
  ASSERT_EQ(StoredCount(), 1u) << (windows_.warnings.empty() ? "" : windows_.warnings[0]);
  const std::string selection = LastMain();
  EXPECT_NE(selection.find("Selected words here"), std::string::npos) << selection;
  EXPECT_EQ(selection.find("A note before the frames"), std::string::npos) << selection;
  // The ticked "stop asking" of the answer must end up in the setting, or the next save would ask
  // a third time.
  EXPECT_FALSE(conn_->sets->GetBool(TAppSets::kSelConfirm));
  ASSERT_EQ(windows_.notices.size(), 1u);
  EXPECT_EQ(windows_.notices[0],
            "The following page was saved in the 'Saved Items' folder:\n\nzq: Two frames");

  // With the question off, "PartSave" 0 saves the whole page; a ticked
  // notice is not shown again.
  conn_->sets->SetInt(TAppSets::kPartSave, 0);
  windows_.tick_notice = true;
  face.SaveAs(sdDefSave, true);
  // The count stays at the cancelled question and the answered one.
  EXPECT_EQ(windows_.questions, 2);
  ASSERT_EQ(StoredCount(), 2u);
  EXPECT_NE(LastMain().find("A note before the frames"), std::string::npos);
  EXPECT_FALSE(conn_->sets->GetBool(TAppSets::kSaveAlert));
  face.SaveAs(sdDefSave, true);
  EXPECT_EQ(StoredCount(), 3u);
  // Two notices for three saves: one for the selection and one for the whole page, where it was
  // ticked. The last save is silent, yet it stores its page.
  EXPECT_EQ(windows_.notices.size(), 2u);
  EXPECT_TRUE(windows_.warnings.empty()) << windows_.warnings[0];
}

TEST_F(SaveFrontEndsE2E, SaveToCatFollowsTheQuestionOrTheSetting) {
  ASSERT_NE(Face(1), nullptr);
  TSaveFaceImpl& face = *face_;
  face.SaveToCat(kDataCatId);
  EXPECT_EQ(windows_.questions, 1);
  EXPECT_EQ(StoredCount(), 0u) << "cancelled";
  // From here on kPartSave decides alone: 0 stores the whole page and 1 the selection. The
  // question count at the end is still the one from the cancelled call.
  Set(TAppSets::kSelConfirm, false);
  conn_->sets->SetInt(TAppSets::kPartSave, 0);
  face.SaveToCat(kDataCatId);
  ASSERT_EQ(StoredCount(), 1u);
  EXPECT_NE(LastMain().find("A note before the frames"), std::string::npos);
  conn_->sets->SetInt(TAppSets::kPartSave, 1);
  face.SaveToCat(kDataCatId);
  ASSERT_EQ(StoredCount(), 2u);
  EXPECT_EQ(LastMain().find("A note before the frames"), std::string::npos);
  EXPECT_EQ(windows_.questions, 1);
  EXPECT_TRUE(windows_.notices.empty()) << "SaveToCat tells nothing";
}

TEST_F(SaveFrontEndsE2E, SelectionSavesWithoutASelectionDoNothing) {
  // Set before the face is made, so that no snapshot with the recorded selection can reach it.
  pages_.with_selection = false;
  ASSERT_NE(Face(1), nullptr);
  TSaveFaceImpl& face = *face_;
  EXPECT_FALSE(face.SaveSel(kDataCatId));
  // Both calls must give up before they open a form. The folder is empty, so the target id names
  // no stored page, and the missing selection has to be noticed first.
  EXPECT_FALSE(face.AppendSel(TItemId::Create(kDataCatId, 1)));
  EXPECT_EQ(windows_.forms, 0);
  EXPECT_EQ(StoredCount(), 0u);
  // And the Save command asks nothing: there is nothing to choose.
  face.SaveAs(sdDefSave, true);
  EXPECT_EQ(windows_.questions, 0);
  EXPECT_EQ(StoredCount(), 1u);
}

TEST_F(SaveFrontEndsE2E, AFrameOrAPictureFromOutsideTheWindow) {
  pages_.with_selection = false;
  ASSERT_NE(Face(1), nullptr);
  TSaveFaceImpl& face = *face_;
  Set(TAppSets::kSaveAlert, false);
  // stFrame asks for one frame of the page, so the stored file holds the inner frame's text and
  // none of the outer page's.
  face.SaveFromExt(0, 1, capture::stFrame, u"", u"");
  ASSERT_EQ(StoredCount(), 1u) << (windows_.warnings.empty() ? "" : windows_.warnings[0]);
  EXPECT_NE(LastMain().find("Inner frame"), std::string::npos) << LastMain();
  EXPECT_EQ(LastMain().find("A note before the frames"), std::string::npos);
  std::unique_ptr<TJSONData> holder;
  const std::vector<const TJSONData*> items = Stored(holder);
  // The item carries the frame's own address, not that of the page around it.
  EXPECT_EQ(WideToUtf8(items.back()->GetWideStr(u"url")),
            "http://127.0.0.1:57011/pages/inner.html");
}

TEST_F(SaveFrontEndsE2E, APdfIsSavedByTheSaveCommandButNotFromOutside) {
  ASSERT_NE(Face(2), nullptr);
  TSaveFaceImpl& face = *face_;
  // The same PDF tab is used for both roads, so the difference lies in the road taken, not in the
  // page.
  face.SaveFromExt(0, -1, capture::stAll, u"", u"");
  EXPECT_EQ(windows_.forms, 0) << "a PDF alone ends a save from outside";
  face.SaveAs(sdDefSave, true);
  EXPECT_EQ(windows_.forms, 1) << "the Save command takes the PDF";
}

TEST_F(SaveFrontEndsE2E, AutoSaveLeavesThisMachinesAndLocalPagesAlone) {
  ASSERT_NE(Face(1), nullptr);
  TSaveFaceImpl& face = *face_;
  // True doesn't mean stored here: the item count stays 0. Leaving a page alone is a success,
  // while false is kept for a save that failed, as the test with the stopped server shows.
  EXPECT_TRUE(face.AutoSaveItem(nullptr, u"http://127.0.0.1:57011/pages/frames.html", false));
  EXPECT_TRUE(face.AutoSaveItem(nullptr, u"http://localhost/page.html", false));
  EXPECT_TRUE(face.AutoSaveItem(nullptr, u"file:///home/page.html", false));
  EXPECT_EQ(StoredCount(), 0u);
  EXPECT_EQ(windows_.forms, 0);
}

TEST_F(SaveFrontEndsE2E, AScriptsSaveIsSilentAndGoesToTheDefaultFolder) {
  pages_.with_selection = false;
  ASSERT_NE(Face(1), nullptr);
  TSaveFaceImpl& face = *face_;
  face.SaveFromPlugin(nullptr);
  EXPECT_EQ(windows_.forms, 0);
  EXPECT_TRUE(windows_.notices.empty());
  // A silent save can still be under way when the call returns, so the store is polled for up to
  // 50 times 100 ms, about five seconds.
  for (int i = 0; i < 50 && StoredCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(StoredCount(), 1u);
}

// What the user and a reader of the log are told: the connection's
// warning boxes, the forms' warnings and the log's lines.
class TToldUser {
 public:
  // The message box hook is shared by the whole process and the lambda holds this object, so the
  // former hook is kept and the destructor puts it back before the object is gone.
  explicit TToldUser(const Windows& windows) : windows_(windows) {
    saved_ = ConnDialogs().MessageDlg;
    ConnDialogs().MessageDlg = [this](platform::WindowHandle, std::u16string_view text,
                                      const std::vector<std::u16string>&, int kind, int) {
      // Only boxes of kind 0 are kept as warnings. Each box is answered with 1 so that the code
      // under test goes on.
      if (kind == 0) boxes.push_back(WideToUtf8(text));
      return 1;
    };
    StartLog();
  }
  ~TToldUser() { ConnDialogs().MessageDlg = saved_; }

  // Every warning so far, boxes and forms.
  size_t Warnings() const { return boxes.size() + windows_.warnings.size(); }
  // A box takes precedence over a form's warning, even if the form's came later.
  std::string Last() const {
    return !boxes.empty() ? boxes.back()
                          : (windows_.warnings.empty() ? "" : windows_.warnings.back());
  }
  // Reads the whole log each time and counts how often the marker occurs, so the number is a
  // running total; callers compare it before and after a save.
  size_t LogLines() const {
    const std::string log = platform::testing::TempHome::ReadFile(WideToUtf8(GetLogFileName()));
    size_t count = 0;
    for (size_t at = log.find("save not stored: "); at != std::string::npos;
         at = log.find("save not stored: ", at + 1))
      ++count;
    return count;
  }

  std::vector<std::string> boxes;

 private:
  const Windows& windows_;
  decltype(TConnDialogs::MessageDlg) saved_;
};

// A save the server refuses, or one whose server is gone (and can't be
// started again: the library's folder holds no zqserv here), is never
// dropped without a word: whatever the road, the user gets a warning and
// the log a line.
TEST_F(SaveFrontEndsE2E, ASaveThatDoesNotReachTheBaseIsToldToTheUser) {
  pages_.with_selection = false;
  ASSERT_NE(Face(1), nullptr);
  TSaveFaceImpl& face = *face_;
  Set(TAppSets::kSaveAlert, false);
  Set(TAppSets::kTBDialog2, false);
  face.SaveAs(sdDefSave, true);
  // Shows that the connection and base work before anything is broken, so the failures below come
  // from the missing folder or the stopped server alone.
  ASSERT_EQ(StoredCount(), 1u) << "the base is read and works";
  TToldUser told(windows_);
  // Declared before the roads because a script's job keeps using it through a lambda that holds it
  // by reference.
  capture::TLivePage page(1, &pages_);

  struct Road {
    const char* name;
    std::function<void()> save;
  };
  const Road refused[] = {
      {"the Save command into a folder the base lacks", [&] { face.SaveToCat(999999); }},
      {"a script's silent save into it",
       [&] {
         // The job is put together by hand so that it can name the missing folder; the script
         // saves in the other tests go to the default one.
         capture::TVoduvirItem job(conn_);
         job.SetPluginSavingParameters(conn_, &page);
         job.set_TargetCatId(999999);
         job.IsUserFolder = true;
         EXPECT_FALSE(capture::RunSilentSave(*conn_, job));
       }},
  };
  // These are only lambdas: nothing is saved until run calls them, which is after the server has
  // been stopped.
  const Road gone[] = {
      {"the toolbar's Save", [&] { face.SaveAs(sdDefSave, true); }},
      {"Save to file", [&] { face.SaveAs(sdFile, true); }},
      {"a script's save", [&] { face.SaveFromPlugin(nullptr); }},
      {"auto-save", [&] { EXPECT_FALSE(face.AutoSaveItem(nullptr, u"http://a.test/", false)); }},
  };
  // Compares with counts taken just before the save. The user must get exactly one warning, not
  // one from a box and another from a form, while the log may gain more than one line.
  auto run = [&](const Road& road) {
    SCOPED_TRACE(road.name);
    const size_t warnings = told.Warnings();
    const size_t lines = told.LogLines();
    road.save();
    EXPECT_EQ(told.Warnings(), warnings + 1) << told.Last();
    EXPECT_GT(told.LogLines(), lines);
  };
  for (const Road& road : refused) run(road);
  // Checked while the server still runs, so the message must tell of a refusal; the roads after
  // this fail for the other reason.
  EXPECT_NE(told.Last().find("did not store"), std::string::npos) << told.Last();
  // This has to stand between the two loops: earlier, the refused saves would fail for want of a
  // server, and later, the others would succeed.
  server_.reset();
  for (const Road& road : gone) run(road);
  // The count runs from the start of the test, so it includes the working save made before the
  // roads.
  EXPECT_EQ(windows_.forms, 3) << "the saves with a form showed it";
}

// The Save dialog as the test answers it.
std::function<bool(capture::TSaveDlgData&)> dialog_answer;
// A plain function that passes on to dialog_answer, which lets each test supply a lambda with
// captures. An answer must be set before a save shows the dialog, because calling an empty
// std::function throws.
bool AnsweredDialog(capture::TSaveDlgData& data) {
  return dialog_answer(data);
}
// Takes the dialog runner out again on leaving the test, also when an ASSERT returns early, so
// other tests never meet this one's answers.
struct TDialogInstalled {
  TDialogInstalled() { capture::SetSaveDialogRunner(&AnsweredDialog); }
  ~TDialogInstalled() { capture::SetSaveDialogRunner(nullptr); }
};

TEST_F(SaveFrontEndsE2E, TheDialogsEditorCopyIsSavedOnlyWhenThePageWasCapturedIntoIt) {
  ASSERT_NE(Face(1), nullptr);
  TDialogInstalled installed;
  Set(TAppSets::kShowSaveDlg, true);
  int shown = 0;
  std::string given_title;
  auto answer = [&](bool captured, std::string edited) {
    // captured and edited are copied into the stored lambda because they end when answer returns,
    // while shown and given_title are references that collect results across saves.
    dialog_answer = [&, captured, edited](capture::TSaveDlgData& data) {
      ++shown;
      // Read before the title is overwritten, as this is the one moment the proposed title can be
      // seen.
      given_title = WideToUtf8(data.title);
      // The page still has its selection and no answer is scripted for the selection question, so
      // the whole page is stored only if the dialog's choice is used.
      data.stype = capture::stAll;
      data.title = u"From the dialog";
      // The editor counts as opened in both cases; only EditorCaptured and the text differ, so
      // they decide what is stored.
      data.EditorWas = true;
      data.EditorCaptured = captured;
      data.EditedHTML = edited;
      return true;
    };
  };
  // A failed capture left the editor empty: the page itself is saved.
  answer(false, "");
  face_->SaveAs(sdDefSave, true);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(given_title.empty()) << "the dialog is given the proposed title";
  ASSERT_EQ(StoredCount(), 1u) << (windows_.warnings.empty() ? "" : windows_.warnings[0]);
  EXPECT_NE(LastMain().find("A note before the frames"), std::string::npos) << LastMain();
  EXPECT_TRUE(windows_.notices.empty()) << "no saved-in notice after the dialog";

  // The captured and edited copy is what is stored.
  answer(true, "<html><head><title>x</title></head><body><p>Edited <b>here</b></p></body></html>");
  face_->SaveAs(sdDefSave, true);
  ASSERT_EQ(StoredCount(), 2u);
  // The stored page has the edited markup and none of the live page's text, so the copy replaces
  // the capture instead of being merged with it.
  EXPECT_NE(LastMain().find("Edited <b>here</b>"), std::string::npos) << LastMain();
  EXPECT_EQ(LastMain().find("A note before the frames"), std::string::npos);

  // Cancel saves nothing.
  dialog_answer = [&](capture::TSaveDlgData&) { return false; };
  face_->SaveAs(sdDefSave, true);
  EXPECT_EQ(StoredCount(), 2u);
  // One form for each of the two saves: a cancelled dialog ends the command before a form opens.
  EXPECT_EQ(windows_.forms, 2);
}

}  // namespace
}  // namespace sorvane::client
