// The progress forms offscreen, against the real zqserv in a temporary
// HOME: a bookmark saved through the form is found in the base, a save the
// server refuses is reported, Cancel and the close request stop a list,
// an ftp page is refused before any form opens. A picture of the form at
// work is kept in the test's output folder.
#include "client/capture/forms/save_forms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>
#include <functional>

#include "client/capture/live_page.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/core/srv_conn.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/test_output.h"
#include "support/connected_base.h"

namespace sorvane::capture::forms {
namespace {

// Calls back with every progress form as it is shown.
class FormWatch : public QObject {
 public:
  explicit FormWatch(std::function<void(TZQSaveForm&)> shown) : shown_(std::move(shown)) {
    // A filter on qApp sees the events of other objects in the main thread too, so a form created
    // deep inside a runner is caught without a pointer to it.
    qApp->installEventFilter(this);
  }
  ~FormWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    // The tests rely on Show arriving before the work reports progress, so that they can connect
    // to the signal in time.
    if (event->type() == QEvent::Show)
      if (auto* form = qobject_cast<TZQSaveForm*>(object)) shown_(*form);
    // False lets the event go on to the form and to another watch installed at the same time.
    return false;
  }

 private:
  std::function<void(TZQSaveForm&)> shown_;
};

class SaveFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(base_.Start(u"Reading", u"http://127.0.0.1:57011/pages/frames.html"));
    conn_ = base_.conn;
    cat_ = base_.cat;
    // FormBoxes is shared by the process and these functions hold this fixture, so each SetUp
    // replaces the ones set by the test before.
    FormBoxes().warning = [this](QWidget*, const QString& text) {
      warnings_.push_back(text.toStdString());
    };
    FormBoxes().information = [this](QWidget*, const QString& text) {
      information_.push_back(text.toStdString());
    };
    // The question is answered with rtSave at once, so no test waits for a user.
    FormBoxes().resave = [](QWidget*, const client::TItem&, bool) { return rtSave; };
  }
  void TearDown() override { base_.Stop(); }
  // -1 marks a failed listing, which keeps it apart from the 0 of an empty folder.
  int32_t Count(int32_t cat) {
    auto items = conn_->ZQSrv->GetItems(cat);
    return items ? items->count() : -1;
  }

  client::testing::TConnectedBase base_;
  client::TConn* conn_ = nullptr;
  int32_t cat_ = 0;
  std::vector<std::string> warnings_, information_;
};

TEST_F(SaveFormsTest, ABookmarkSavedThroughTheFormIsInTheBase) {
  testing::TRecordedAccess access;
  TLivePage page(1, &access);
  TVoduvirItem job(conn_);
  job.SetParameters(stBookmark, &page, u"", u"", u"", TItemId(), cat_, "");
  QString title;
  bool laid_out = false;
  FormWatch watch([&](TZQSaveForm& form) {
    laid_out = form.size() == QSize(385, 132) && form.findChild<QProgressBar*>("pbar") &&
               form.findChild<QPushButton*>("btnCancel") && form.findChild<QWidget*>("Animate1") &&
               form.objectName() == "SaveItemForm";
    // The title is copied at each progress signal because the form is gone once RunSaveItem
    // returns; the last copy is the one compared.
    QObject::connect(&form, &TZQSaveForm::progressed, &form, [&] { title = form.windowTitle(); });
  });
  EXPECT_TRUE(RunSaveItem(conn_, job, nullptr));
  EXPECT_TRUE(laid_out);
  EXPECT_EQ(title.toStdString(), "Saving the Page to Folder \"Reading\"");
  EXPECT_TRUE(warnings_.empty());
  auto items = conn_->ZQSrv->GetItems(cat_);
  // The fatal check ends the test before GetObject(0) could be called on a missing or empty list.
  ASSERT_TRUE(items && items->count() == 1);
  EXPECT_EQ(WideToUtf8(items->GetObject(0)->GetWideStr(u"url")),
            "http://127.0.0.1:57011/pages/frames.html");
}

TEST_F(SaveFormsTest, ASaveTheServerRefusesIsReportedNotSaved) {
  testing::TRecordedAccess access;
  TLivePage page(1, &access);
  TVoduvirItem job(conn_);
  // Folder 999999 is one the server will not store into. The page passes the scheme check, so the
  // form does open and the failure arrives as a warning from the work, not as the information box
  // of a refused scheme.
  job.SetParameters(stBookmark, &page, u"", u"", u"", TItemId(), 999999, "");
  EXPECT_FALSE(RunSaveItem(conn_, job, nullptr));
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("did not store"), std::string::npos) << warnings_[0];
}

TEST_F(SaveFormsTest, CancelAndTheCloseRequestStopAListAndTheFormEndsItself) {
  const std::vector<std::u16string> list = {u"http://a.test/1", u"http://a.test/2",
                                            u"http://a.test/3", u"http://a.test/4"};
  TVoduvirBookmarks job;
  job.SetParameters(conn_, cat_, &list);
  bool stayed = false, disabled = false;
  const std::string picture =
      platform::testing::TestOutputFolder("save_forms_test") + "/save_progress_form.png";
  FormWatch watch([&](TZQSaveForm& form) {
    QObject::connect(&form, &TZQSaveForm::progressed, &form, [&](int position) {
      if (position == 1) {
        form.grab().save(QString::fromStdString(picture));
        // The title bar's close first: taken as Cancel, the form stays.
        form.close();
        stayed = form.isVisible();
        disabled = !form.findChild<QPushButton*>("btnCancel")->isEnabled();
      }
    });
  });
  RunSaveBookmarks(job, nullptr);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(disabled);
  // Positions count from 0. The close comes at position 1, the address in hand is still saved, and
  // the third and fourth are not, which makes two.
  EXPECT_EQ(Count(cat_), 2) << "the two saved before Cancel, no more";
  EXPECT_TRUE(warnings_.empty());
  std::printf("progress form screenshot: %s\n", picture.c_str());

  // The Cancel button at the first address.
  const std::vector<std::u16string> more = {u"http://b.test/1", u"http://b.test/2"};
  TVoduvirBookmarks second;
  second.SetParameters(conn_, cat_, &more);
  // The first watch is still installed and sees this form as well, but its action waits for
  // position 1, while this one cancels at position 0.
  FormWatch press([&](TZQSaveForm& form) {
    QObject::connect(&form, &TZQSaveForm::progressed, &form, [&form](int position) {
      if (position == 0) form.findChild<QPushButton*>("btnCancel")->click();
    });
  });
  RunSaveBookmarks(second, nullptr);
  // Two from the first list plus the one address in hand when Cancel was pressed at position 0.
  EXPECT_EQ(Count(cat_), 3);
}

TEST_F(SaveFormsTest, AnFtpPageIsRefusedBeforeAnyFormOpens) {
  TVoduvirItem job(conn_);
  // No live page is given, so the ftp address in the job is what the scheme check has to refuse.
  job.SetParameters(stImage, nullptr, u"", u"ftp://files.test/x.png", u"", TItemId(), cat_, "");
  bool opened = false;
  FormWatch watch([&](TZQSaveForm&) { opened = true; });
  EXPECT_FALSE(RunSaveItem(conn_, job, nullptr));
  // RunSaveItem returns before it creates a form, so the user hears of the refusal through the
  // information box alone.
  EXPECT_FALSE(opened);
  EXPECT_EQ(information_, std::vector<std::string>{
                              "Varnholt Sorvane can save only http:, https: and file: pages."});
  EXPECT_EQ(Count(cat_), 0);
}

}  // namespace
}  // namespace sorvane::capture::forms

int main(int argc, char** argv) {
  // Must come before QApplication, which loads its platform plugin on construction.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
