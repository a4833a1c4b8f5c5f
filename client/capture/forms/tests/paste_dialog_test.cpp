// The paste question offscreen: its captions, what it enables, what it
// hands back, and its picture in the test's output folder.
#include "client/capture/forms/paste_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>

#include "common/interface_language.h"
#include "platform/tests/support/test_output.h"

namespace sorvane::capture::forms {
namespace {

TEST(PasteDialog, ShowsTheChoicesTheClipboardAllowsAndHandsBackTheOneMade) {
  SetLanguage(u"en");
  TPasteQuestion question;
  question.IsURL = true;
  question.IsHTML = true;
  question.FolderTitle = u"Reading for the long winter evenings";
  question.HasItem = true;
  question.ItemHasContent = true;
  question.ItemTitle = u"Notes";
  PreparePasteQuestion(question);
  TPasteConfDlg dialog(nullptr, question);
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), "Paste from Clipboard");
  // The long folder title is cut after "long" and ends in three dots, while the short "Notes"
  // below stays whole. The & marks the shortcut letter and is part of text().
  EXPECT_EQ(dialog.rbPaste->text(),
            "&Download the link and save in the folder \"Reading for the long ...\"");
  EXPECT_EQ(dialog.rbAdd->text(), "&Append clipboard contents to the page \"Notes\"");
  EXPECT_TRUE(dialog.rbPage->isChecked());
  EXPECT_TRUE(dialog.rbPaste->isEnabled());
  EXPECT_TRUE(dialog.cbHTMLPage->isEnabled());
  // With a link and HTML on the clipboard the box can be changed but starts unticked; the
  // text-only case below expects the reverse, ticked and disabled.
  EXPECT_FALSE(dialog.cbHTMLPage->isChecked());
  // No caption is cut.
  for (QRadioButton* button : {dialog.rbPaste, dialog.rbBookmark, dialog.rbPage, dialog.rbAdd})
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
  const std::string shots = platform::testing::TestOutputFolder("paste_dialog_test");
  EXPECT_TRUE(dialog.grab().save(QString::fromStdString(shots + "/paste-question.png")));

  dialog.rbAdd->setChecked(true);
  dialog.cbHTML->setChecked(true);
  // Read copies the state of the widgets into the question. Only rbAdd and cbHTML were touched by
  // the test, so HTMLChecked shows that cbHTML is what counts when appending.
  dialog.Read(question);
  EXPECT_EQ(question.choice, TPasteQuestion::rbAdd);
  EXPECT_TRUE(question.HTMLChecked);

  // Text alone, into a folder: no links, nothing to append to.
  TPasteQuestion text;
  // Only the folder title is set; the expectations below rest on the defaults of the other fields.
  text.FolderTitle = u"Saved Items";
  PreparePasteQuestion(text);
  TPasteConfDlg plain(nullptr, text);
  plain.show();
  QApplication::processEvents();
  EXPECT_FALSE(plain.rbPaste->isEnabled());
  EXPECT_FALSE(plain.rbBookmark->isEnabled());
  EXPECT_FALSE(plain.rbAdd->isEnabled());
  EXPECT_EQ(plain.rbAdd->text(), "&Append clipboard contents to the page");
  EXPECT_FALSE(plain.cbHTMLPage->isEnabled());
  EXPECT_TRUE(plain.cbHTMLPage->isChecked());
  EXPECT_TRUE(plain.grab().save(QString::fromStdString(shots + "/paste-question-text.png")));
}

TEST(PasteDialog, TheInstalledQuestionIsAskedModally) {
  TPasteQuestion question;
  question.FolderTitle = u"Saved Items";
  PreparePasteQuestion(question);
  // AskPasteQuestion blocks in its own event loop, so the dismissal must be scheduled before the
  // call; the timer fires once, 100 ms later, inside that loop.
  QTimer::singleShot(100, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog) dialog->reject();
  });
  EXPECT_FALSE(AskPasteQuestion(question));
}

}  // namespace
}  // namespace sorvane::capture::forms

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
  // before that.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
