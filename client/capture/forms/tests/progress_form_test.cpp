// zqweb's progress forms as the library's works see them, offscreen: the
// form runs the work once shown and closes itself after it; Cancel and a
// close request reach the work while the form stays; questions answer the
// button pressed.
#include "client/capture/forms/progress_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <string>

#include "platform/tests/support/test_output.h"

namespace sorvane::capture::forms {
namespace {

// The form is looked up as the active modal widget, so this is meant to be called from inside a
// running work; with no modal widget it gives null.
TProgressForm* ShownForm() {
  return qobject_cast<TProgressForm*>(QApplication::activeModalWidget());
}

TEST(ProgressForm, RunsTheWorkOnceShownAndClosesItselfAfter) {
  TFormProgressWindows windows;
  bool laid_out = false, visible = false;
  QString title;
  int value = -1;
  TProgressJob job;
  job.name = "SaveItemForm";
  job.work = [&](TProgressWindow& window) {
    TProgressForm* form = ShownForm();
    // A fatal assertion in a lambda leaves only the lambda, so the checks after Run still execute
    // and fail on their start values.
    ASSERT_NE(form, nullptr);
    visible = form->isVisible();
    laid_out = form->objectName() == "SaveItemForm" && form->size() == QSize(385, 132) &&
               form->findChild<QProgressBar*>("pbar") && form->findChild<QWidget*>("Animate1") &&
               form->findChild<QPushButton*>("btnCancel");
    window.SetCaption(u"Saving the Page to Folder \"Reading\"");
    window.SetMaximum(10);
    window.SetProgress(4);
    window.ProcessEvents();
    title = form->windowTitle();
    value = form->findChild<QProgressBar*>("pbar")->value();
    form->grab().save(QString::fromStdString(
        platform::testing::TestOutputFolder("progress_form_test") + "/progress_form.png"));
  };
  // Run returns only after the work has ended, which is why the lambda can capture locals by
  // reference and they can be checked right away.
  windows.Run(job);
  EXPECT_TRUE(visible);
  EXPECT_TRUE(laid_out);
  EXPECT_EQ(title.toStdString(), "Saving the Page to Folder \"Reading\"");
  EXPECT_EQ(value, 4);
  // No modal widget is left although nothing was clicked, so the form closed itself.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ProgressForm, CancelAndACloseRequestReachTheWorkWhileTheFormStays) {
  TFormProgressWindows windows;
  int cancels = 0;
  bool stayed = false, disabled = false;
  TProgressJob job;
  job.cancel = [&] { ++cancels; };
  job.work = [&](TProgressWindow& window) {
    TProgressForm* form = ShownForm();
    ASSERT_NE(form, nullptr);
    form->findChild<QPushButton*>("btnCancel")->click();
    disabled = !form->findChild<QPushButton*>("btnCancel")->isEnabled();
    form->close();  // the title bar's close: taken as Cancel too
    window.ProcessEvents();
    stayed = form->isVisible();
  };
  windows.Run(job);
  // One comes from the button and one from close(), which still counts although the button is
  // disabled by then.
  EXPECT_EQ(cancels, 2);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(disabled);
}

TEST(ProgressForm, AQuestionAnswersTheButtonPressed) {
  TFormProgressWindows windows;
  // Which button the user presses (-1: the box is closed), and the answer.
  for (const int press : {0, 2, -1}) {
    // -5 is neither a button index nor the -1 of a closed box, so an answer that was never set
    // fails the test.
    int answer = -5;
    TProgressJob job;
    job.work = [&](TProgressWindow& window) {
      // Question blocks until the box is answered, so the press is queued beforehand and runs from
      // the box's event loop; called directly it would find no box.
      QMetaObject::invokeMethod(
          qApp,
          [press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (press < 0)
              box->reject();
            else
              box->buttons().at(press)->click();
          },
          Qt::QueuedConnection);
      // The answer is the index in this list: 0 is Save, 2 is Skip, and a rejected box gives -1.
      answer = window.Question(u"The folder already holds it.", {u"Save", u"Replace", u"Skip"});
    };
    windows.Run(job);
    EXPECT_EQ(answer, press) << press;
  }
}

}  // namespace
}  // namespace sorvane::capture::forms

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
