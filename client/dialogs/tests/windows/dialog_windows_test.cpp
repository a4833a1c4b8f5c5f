// The toolkit's windows offscreen against the real zqserv in a temporary
// HOME, opened through their launchers and driven as a user would: the
// message form and its ask box, the input dialog, the folder dialog, forms
// in another language, the About box and its links, the icon holder over
// the server's marks, the hint windows, the owner-drawn menu and the
// image helpers. A picture of every form is kept in the test's output
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/about_dlg.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dlg_form.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/form_localizer.h"
#include "client/dialogs/hint_window.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/image_helpers.h"
#include "client/dialogs/menu_painting.h"
#include "client/dialogs/message_form.h"
#include "client/dialogs/window_launchers.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "support/connected_base.h"
#include "support/when_shown.h"

namespace sorvane::client {
namespace {

using platform::testing::TempHome;

std::string OutputDir() {
  return TEST_OUTPUT_DIR;
}

// The folder is made first because saving a QImage or QPixmap does not create missing folders. A
// picture that can't be written fails the test but lets it go on, so a form's callback still
// reaches the step that closes the form.
void Shot(QWidget* widget, const std::string& name) {
  QDir().mkpath(QString::fromStdString(OutputDir()));
  EXPECT_TRUE(widget->grab().save(QString::fromStdString(OutputDir() + "/" + name + ".png")));
}

// A missing label gives a null QString, so a renamed label shows up as a failed text comparison in
// the calling test and not as a crash.
QString LabelText(QWidget* form, const char* name) {
  auto* label = form->findChild<QLabel*>(name);
  return label ? label->text() : QString();
}

// One server and one connection serve the whole suite, so whatever a test adds to them (history
// words, icons, mark labels) is still there for the tests after it. Only the interface language is
// reset between tests. Most dialog tests follow one pattern: WhenShown is given a form's object
// name and a callback, then the launching call blocks until that callback has read what it needs
// and closed the form.
class DialogWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new testing::TConnectedBase;
    // The programs the server opens documents and mails with: stand-ins
    // that write down what they were given.
    bin_ = base_->root() + "/bin";
    mkdir(bin_.c_str(), 0700);
    for (const char* program : {"xdg-open", "xdg-email"}) {
      const std::string path = bin_ + "/" + program;
      // The script for xdg-open becomes: echo "$@" >> "<root>/xdg-open.txt". A call therefore adds
      // one line with its arguments, and a second call would add a second line. The temporary
      // stream closes at the end of the statement, so the script is complete before its mode is
      // changed.
      std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> \"" << base_->root() << "/" << program
                          << ".txt\"\n";
      // A file made by ofstream has no execute bit, and without it the program could not be run
      // from PATH.
      chmod(path.c_str(), 0700);
    }
    const char* path = getenv("PATH");
    // The folder goes in front so that its programs win over installed ones of the same name. This
    // has to happen before Start, since a process takes its copy of the environment when it is
    // launched.
    setenv("PATH", (bin_ + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(base_->Start(u"Reading", u"http://127.0.0.1:57011/page.html"));
    SetAboutDocumentsFolder(Utf8ToWide(std::string(SORVANE_SOURCE_DIR) + "/Docs/"));
  }
  static void TearDownTestSuite() {
    base_->Stop();
    delete base_;
    base_ = nullptr;
  }
  void SetUp() override {
    // The language test loads German strings into state that outlives it. Clearing them here keeps
    // the English captions expected elsewhere independent of test order.
    ClearInterfaceStrings();
    SetLanguage(u"en");
  }
  TConn* conn() { return base_->conn; }
  // Reads the file the script of the same name appends to. The name has to match the one used in
  // SetUpTestSuite.
  static std::string Stood(const char* program) {
    return TempHome::ReadFile(base_->root() + "/" + program + ".txt");
  }

  static testing::TConnectedBase* base_;
  static std::string bin_;
};
testing::TConnectedBase* DialogWindowsTest::base_ = nullptr;
std::string DialogWindowsTest::bin_;

TEST_F(DialogWindowsTest, AQuestionAnswersNoToEscapeAndToNo) {
  const struct {
    // Escape must give the same answer as No (7), so leaving the question never counts as Yes (6).
    const char* action;
    int answer;
  } cases[] = {{"Escape", 7}, {"No", 7}, {"Yes", 6}};
  for (const auto& c : cases) {
    QString default_button;
    // The callback has to be in place before LaunchDialog, which returns only when the form has
    // been answered.
    WhenShown("MessForm", [&](QWidget* form) {
      for (auto* button : form->findChildren<QPushButton*>())
        if (button->isDefault()) default_button = button->objectName();
      if (std::string(c.action) == "Escape") {
        Shot(form, "message_question");
        QTest::keyClick(form, Qt::Key_Escape);
      } else {
        form->findChild<QPushButton*>(c.action)->click();
      }
    });
    EXPECT_EQ(LaunchDialog("message", conn(), {"Keep the page?", "", "3", "3"}), c.answer)
        << c.action;
    // Yes stays the default button even though Escape means No, so the two keys give different
    // answers.
    EXPECT_EQ(default_button, "Yes");
  }
}

TEST_F(DialogWindowsTest, TheAskBoxTickedAndOkGivesBothAnswers) {
  bool unticked = false;
  WhenShown("MessForm", [&](QWidget* form) {
    auto* box = form->findChild<QCheckBox*>("cbAsk");
    ASSERT_NE(box, nullptr);
    // The state is read before the box is ticked, to show that it starts empty.
    unticked = !box->isChecked();
    EXPECT_EQ(box->text(), "Do not &show this message again");
    box->setChecked(true);
    Shot(form, "message_ask");
    form->findChild<QPushButton*>("OK")->click();
  });
  // The result carries both answers in one number: 1 for OK plus 256 for the ticked box, 257 in
  // all.
  EXPECT_EQ(LaunchDialog("ask", conn(), {"The AutoSave mode is on."}), 1 + 256);
  EXPECT_TRUE(unticked);
}

TEST_F(DialogWindowsTest, LineBreaksComeFromTheFixedTextOnly) {
  QString text, title;
  int width = 0, caption_width = 0;
  WhenShown("MessForm", [&](QWidget* form) {
    text = LabelText(form, "Message");
    title = form->windowTitle();
    width = form->width();
    // Measured with the form's own font, for the width check at the end of the test.
    caption_width = form->fontMetrics().horizontalAdvance(title);
    Shot(form, "message_lines");
    QTest::keyClick(form, Qt::Key_Return);
  });
  bool checked = false;
  const std::u16string caption = u"Saving C:\\new\\notes - a rather long caption of the page";
  // In this source "\\n" is a backslash followed by the letter n. In the fixed text that pair
  // becomes a line break, but in the inserted values it must stay as it is. Otherwise the folder
  // C:\new would be shown as "C:" and "ew" on two lines.
  EXPECT_EQ(ShowMessageDlg(TMessageText(u"The page '%s' was saved.\\n\\nFolder: %s",
                                        {u"Notes\\nDraft", u"C:\\new"}),
                           caption, TMsgDlgType::mtInformation, MsgButtons({mbOK}), 0, 0, 0, -1, -1,
                           u"", checked, u""),
            1);
  EXPECT_EQ(text, "The page 'Notes\\nDraft' was saved.\n\nFolder: C:\\new");
  EXPECT_EQ(title.toStdU16String(), caption);
  // The form must be at least 1.3 times as wide as its caption text, in whole pixels: a caption of
  // 400 pixels needs a form of 520 or more.
  EXPECT_GE(width, caption_width * 13 / 10);
}

TEST_F(DialogWindowsTest, TheCoresQuestionsReachTheMessageForm) {
  // ConnDialogs gives a reference to a shared table of dialog functions. The copy is put back at
  // the end so that the functions installed here do not stay in force for later tests.
  const TConnDialogs saved = ConnDialogs();
  InstallLibraryDialogs();
  QString text, title;
  WhenShown("MessForm", [&](QWidget* form) {
    text = LabelText(form, "Message");
    title = form->windowTitle();
    Shot(form, "message_core_question");
    form->findChild<QPushButton*>("No")->click();
  });
  // Goes through the core's own call and not through a launcher. The backslash rule holds on this
  // path too: the pair before "Send" breaks the line, while the one in C:\new\notes is kept.
  EXPECT_EQ(ShowConnMessage(0, u"Failed in %s\\nSend the report?", {u"C:\\new\\notes"}, 3, 3), 7);
  EXPECT_EQ(text, "Failed in C:\\new\\notes\nSend the report?");
  EXPECT_EQ(title, "Varnholt Sorvane Error");
  bool ticked = false;
  WhenShown("MessForm", [](QWidget* form) { QTest::keyClick(form, Qt::Key_Escape); });
  // Escape on the ask box answers 2, unlike the 7 of a Yes and No question, and leaves the tick
  // untouched.
  EXPECT_EQ(ConnDialogs().AskDlg(0, InterfaceString(iAutoSaveMsg1), ticked), 2);
  EXPECT_FALSE(ticked);
  ConnDialogs() = saved;
}

TEST_F(DialogWindowsTest, TheInputDialogTakesOnlyAText) {
  bool blank_refused = false, typed_taken = false;
  WhenShown("EditStringDlg", [&](QWidget* form) {
    auto* edit = form->findChild<QLineEdit*>("editData");
    auto* ok = form->findChild<QPushButton*>("btnOK");
    // The dialog is opened with three spaces as its text. They count as no text, so OK is disabled
    // until something is typed.
    blank_refused = !ok->isEnabled();
    QTest::keyClicks(edit, "Reports");
    typed_taken = ok->isEnabled();
    Shot(form, "edit_string");
    ok->click();
  });
  EXPECT_EQ(LaunchDialog("edit-string", conn(), {"New Folder", "Folder name:", "   "}), 1);
  EXPECT_TRUE(blank_refused);
  EXPECT_TRUE(typed_taken);

  std::u16string data = u"Draft";
  WhenShown("EditStringDlg",
            [](QWidget* form) { form->findChild<QPushButton*>("btnCancel")->click(); });
  // Cancel returns false and leaves the caller's string as it was, so a caller can pass its live
  // value.
  EXPECT_FALSE(ShowEditStringDlg(nullptr, 0, u"Rename", data, u"New name:"));
  EXPECT_EQ(data, u"Draft");
}

TEST_F(DialogWindowsTest, EnterOnTheSuggestionsTakesOneAndKeepsTheDialog) {
  QDialog dialog;
  dialog.setObjectName("AcTestDlg");
  dialog.resize(320, 90);
  auto* edit = new TAcEdit(&dialog);
  edit->setGeometry(10, 10, 300, 26);
  edit->SetAcHistory({u"/home/reports", u"/home/recipes", u"/srv/data"});
  auto* ok = new QPushButton("OK", &dialog);
  ok->setGeometry(230, 50, 80, 28);
  // With a default button in the dialog, a Return that got past the suggestion list would accept
  // and close it. That is the case this test guards against.
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  bool still_open = false;
  QString taken;
  WhenShown("AcTestDlg", [&](QWidget*) {
    edit->setFocus();
    // Of the three entries only /home/reports begins with this; /home/recipes already differs at
    // the "c".
    QTest::keyClicks(edit, "/home/rep");
    QAbstractItemView* popup = edit->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    // The keys go to the popup and not to the edit, because an open completer popup is what
    // receives the keyboard. Down picks the entry and Return takes it.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    // Lets queued events run first, so that a close or a text change that was posted and not done
    // at once is seen by the checks below.
    QApplication::processEvents();
    still_open = dialog.isVisible();
    taken = edit->text();
    Shot(&dialog, "ac_edit");
    dialog.reject();
  });
  dialog.exec();
  EXPECT_TRUE(still_open);
  EXPECT_EQ(taken, "/home/reports");
}

TEST_F(DialogWindowsTest, AComboOffersTheServersHistoryList) {
  TStrHistoryList words(hlSearchWords, conn()->ZQSrv);
  words.AddItem(u"reading list");
  words.AddItem(u"recipes");
  words.AddItem(u"travel");
  // At least three and not exactly three, because the list belongs to the server and may hold
  // other words.
  ASSERT_GE(words.size(), 3u);
  QDialog dialog;
  auto* combo = new TAcComboBox(&dialog);
  combo->setGeometry(10, 10, 300, 26);
  combo->SetAcHistory(words);
  // Differs from "recipes" only in case, so it counts as a duplicate and the length stays the
  // same.
  combo->AcAddToHistory(u"RECIPES");
  EXPECT_EQ(combo->AcHistory().size(), words.size()) << "an entry in other case is not added";
  dialog.show();
  // Keyboard focus needs an active window, and offscreen there is no window manager to make the
  // dialog one.
  QApplication::setActiveWindow(&dialog);
  // Typed as the user types: into the widget that holds the focus.
  QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  // The focus may sit on the combo itself or on its inner line edit; both are accepted, and the
  // keys go to whichever has it.
  ASSERT_TRUE(focus == combo || combo->isAncestorOf(focus)) << focus->metaObject()->className();
  QTest::keyClicks(focus, "re");
  QCompleter* completer = combo->lineEdit()->completer();
  ASSERT_NE(completer, nullptr);
  // "reading list" and "recipes" match, "travel" does not.
  EXPECT_EQ(completer->completionCount(), 2);
  QApplication::processEvents();
  Shot(&dialog, "ac_combo");
  dialog.reject();
}

TEST_F(DialogWindowsTest, TheFolderDialogIsOursAndGivesTheChosenFolder) {
  const QString folder = QString::fromStdString(base_->root() + "/Base");
  bool own = false;
  WhenShown("dlgBrowseFolder", [&](QWidget* form) {
    auto* dialog = qobject_cast<QFileDialog*>(form);
    // A native dialog would not offer its list as Qt child widgets, so finding a tree view is a
    // second sign that Qt draws this one.
    own = dialog && dialog->testOption(QFileDialog::DontUseNativeDialog) &&
          dialog->fileMode() == QFileDialog::Directory && form->findChild<QTreeView*>();
    Shot(form, "browse_folder");
    // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs and settles the chosen folder.
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(LaunchDialog("browse-folder", conn(), {folder.toStdString()}), 1);
  EXPECT_TRUE(own);
}

TEST_F(DialogWindowsTest, ALanguageFileTranslatesTheFormsItNames) {
  const std::string file = base_->root() + "/zq_de.int";
  // The numbered lines under [Strings] replace common texts, while a section named after a form
  // sets the captions and hints of that form and its controls. The temporary stream closes at
  // once, so LoadIntlFile reads a complete file.
  std::ofstream(file) << "[Intl File]\nDeutsch\n[Strings]\n155=Gut\n156=Abbrechen\n"
                         "[dlgAbout]\nCaption=Über Varnholt Sorvane\nbtnOK.Caption=Schließen\n"
                         "tsGeneral.Caption=Allgemein\nbtnWebSite.Hint=Zur Website\n"
                         "[EditStringDlg]\nCaption=Eingabe\nlblData.Caption=Name des Ordners:\n"
                         "[OptionsDlg]\nCaption=Optionen\nbtnOK.Caption=Übernehmen\n";
  ASSERT_TRUE(LoadIntlFile(Utf8ToWide(file)));
  // A stand-in named like the options dialog, and one whose name only begins the same.
  for (const char* name : {"OptionsDlg_1", "OptionsDlgX"}) {
    QDialog form;
    form.setObjectName(name);
    form.setWindowTitle("Options");
    form.resize(260, 80);
    auto* ok = new QPushButton("OK", &form);
    ok->setObjectName("btnOK");
    ok->setGeometry(150, 40, 100, 28);
    ApplyIntl(&form);
    // A number after an underscore is ignored when the section is looked up, so OptionsDlg_1 uses
    // [OptionsDlg]. OptionsDlgX is a different name and keeps its English texts.
    const bool named = std::string(name) == "OptionsDlg_1";
    EXPECT_EQ(form.windowTitle(), named ? "Optionen" : "Options");
    EXPECT_EQ(ok->text(), named ? "Übernehmen" : "OK");
    // The picture has no title bar: show the caption inside.
    auto* caption = new QLabel(QString("%1: \"%2\"").arg(name, form.windowTitle()), &form);
    caption->setGeometry(10, 10, 240, 20);
    form.show();
    Shot(&form, std::string("intl_") + name);
  }
  QString about_title, ok_text, page, hint;
  WhenShown("dlgAbout", [&](QWidget* form) {
    about_title = form->windowTitle();
    ok_text = form->findChild<QPushButton*>("btnOK")->text();
    auto* tabs = form->findChild<QTabWidget*>("pgAbout");
    page = tabs->tabText(0);
    hint = form->findChild<QPushButton*>("btnWebSite")->toolTip();
    Shot(form, "intl_about");
    static_cast<QDialog*>(form)->accept();
  });
  LaunchDialog("about", conn(), {});
  EXPECT_EQ(about_title, "Über Varnholt Sorvane");
  EXPECT_EQ(ok_text, "Schließen");
  // The tab caption carries a space on both sides, and the translated text gets the same padding.
  EXPECT_EQ(page, " Allgemein ");
  EXPECT_EQ(hint, "Zur Website");
  QString edit_title, prompt, cancel;
  WhenShown("EditStringDlg", [&](QWidget* form) {
    edit_title = form->windowTitle();
    prompt = LabelText(form, "lblData");
    cancel = form->findChild<QPushButton*>("btnCancel")->text();
    Shot(form, "intl_edit_string");
    form->findChild<QPushButton*>("btnCancel")->click();
  });
  LaunchDialog("edit-string", conn(), {"New Folder", "Folder name:", "x"});
  EXPECT_EQ(edit_title, "Eingabe");
  // The file's text for the label wins over the prompt passed by the caller.
  EXPECT_EQ(prompt, "Name des Ordners:");
  // The [EditStringDlg] section has no entry for this button; its text comes from common string
  // 156.
  EXPECT_EQ(cancel, "Abbrechen");
}

TEST_F(DialogWindowsTest, AboutShowsTheVersionTheLicenceAndOpensTheLinks) {
  QString version, licence, notes;
  std::string mail;
  WhenShown("dlgAbout", [&](QWidget* form) {
    auto* about = static_cast<TdlgAbout*>(form);
    version = LabelText(form, "VerLabel");
    licence = form->findChild<QTextBrowser*>("reLicense")->toPlainText();
    notes = form->findChild<QTextBrowser*>("reNotes")->toPlainText();
    // Kept so that the address handed to the mail program can be compared with the one the form
    // built.
    mail = about->MailLink();
    Shot(form, "about_general");
    auto* tabs = form->findChild<QTabWidget*>("pgAbout");
    tabs->setCurrentIndex(1);
    Shot(form, "about_notes");
    tabs->setCurrentIndex(2);
    Shot(form, "about_license");
    tabs->setCurrentIndex(0);
    form->findChild<QPushButton*>("btnWebSite")->click();
    form->findChild<QPushButton*>("btnEMail")->click();
    about->accept();
  });
  LaunchDialog("about", conn(), {});
  EXPECT_EQ(version, "Varnholt Sorvane 1.0.1 for Linux");
  EXPECT_TRUE(licence.contains("License Agreement"));
  EXPECT_TRUE(notes.contains("Varnholt Sorvane release notes")) << notes.toStdString();
  // The notes are stored with placeholders, and none of this name may be left once they are shown.
  EXPECT_FALSE(notes.contains("%ProductName%"));
  EXPECT_EQ(mail,
            "mailto:sorvane@varnholt.example?subject=Varnholt%20Sorvane%201.0.1%20for%20Linux");
  // The server opens them: wait for its stand-ins.
  std::string opened, mailed;
  // The programs run in other processes, so their files appear some time after the clicks. The
  // loop ends as soon as both have content and gives up after 100 waits of 50 ms, about 5 seconds.
  for (int i = 0; i < 100 && (opened.empty() || mailed.empty()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = Stood("xdg-open");
    mailed = Stood("xdg-email");
  }
  // The files are only ever appended to, so comparing the whole content also proves that the link
  // was opened once. The line end comes from echo.
  EXPECT_EQ(opened, std::string(kMakerWebSite) + "\n");
  EXPECT_EQ(mailed, mail + "\n");
}

TEST_F(DialogWindowsTest, TheIconHolderFollowsTheServersMarks) {
  // The base opens when first asked for; its marks come with it.
  TCatList* base = nullptr;
  ASSERT_TRUE(conn()->BaseKeeper->GetBase(base));
  TIconsHolder* icons = conn()->ConnData->ilIcons();
  ASSERT_NE(icons, nullptr);
  // The indexes are laid end to end: the first set of marks starts at 78 and has 18 icons, so the
  // second starts at 96.
  EXPECT_EQ(icons->MarksSet1Start(), 78);
  EXPECT_EQ(TIconsHolder::StripIconCount(icons->MarksSet1()), 18);
  EXPECT_EQ(icons->MarksSet2Start(), 78 + 18);
  EXPECT_FALSE(icons->MarksSet1Def().empty());
  const int32_t fixed = icons->FixedCount();
  std::string png;
  QImage site(16, 16, QImage::Format_ARGB32);
  site.fill(QColor(200, 40, 40));
  ASSERT_TRUE(BitmapToPngStream(site, png));
  // The first picture added gets the index right after the fixed icons. Adding the same bytes
  // again returns that index and the count grows by one only.
  const int32_t index = icons->Add(png, 0);
  EXPECT_EQ(index, fixed);
  EXPECT_EQ(icons->Add(png, 0), index);
  EXPECT_EQ(icons->count(), fixed + 1);
  // Data that can't be decoded gives back the index passed as the second argument, here 73.
  EXPECT_EQ(icons->Add("not a picture", 73), 73);

  // Built after the additions, so that the list includes the site icon.
  TIconImages images(*icons);
  const TImageList& list = images.List();
  EXPECT_EQ(list.count(), icons->count());
  EXPECT_EQ(images.Icon(index).toImage().pixelColor(8, 8), QColor(200, 40, 40));
  // The strip as the tree draws it.
  QImage strip(16 * list.count(), 16, QImage::Format_ARGB32);
  strip.fill(Qt::white);
  QPainter painter(&strip);
  for (int i = 0; i < list.count(); ++i) painter.drawPixmap(16 * i, 0, list.images[i]);
  // Painting has to end before the image is saved and its pixels are read.
  painter.end();
  QDir().mkpath(QString::fromStdString(OutputDir()));
  strip.save(QString::fromStdString(OutputDir() + "/icon_strip.png"));
  EXPECT_EQ(strip.pixelColor(0 * 16 + 0, 0), QColor(Qt::white))
      << "the strip's key colour is clear";

  EXPECT_EQ(icons->GetLabel(2), u"Do not delete");
  auto labels = std::make_unique<TJSONData>();
  // The keys count from 1 and GetLabel from 0, so "mark3" is label 2.
  labels->AddWideStr(u"mark3", u"Keep for the thesis");
  // Ownership of the labels passes to the call; the pointer is empty afterwards.
  conn()->ZQSrv->SetMarkIcons(false, "", std::move(labels));
  for (int i = 0; i < 100 && icons->GetLabel(2) != u"Keep for the thesis"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The new label travels through the server and back, so its changes are processed here on each
    // round, for about 5 seconds at most.
    conn()->OnServ->ProcessChanges();
  }
  EXPECT_EQ(icons->GetLabel(2), u"Keep for the thesis");
  EXPECT_EQ(icons->GetLabels()->GetWideStr(u"mark3"), u"Keep for the thesis");
  EXPECT_EQ(icons->Add(png, 0), index) << "the site icon keeps its place";
}

TEST_F(DialogWindowsTest, AHintShowsItsTextAndThumbnailAndASecondClosesTheFirst) {
  const QRect control(100, 100, 60, 24);
  QCursor::setPos(control.center());
  ASSERT_EQ(LaunchDialog("hint", conn(),
                         {"Save the page to the default folder", "100", "100", "60", "24"}),
            1);
  // A QPointer turns null when its object is destroyed, which lets the test see below that the
  // first hint was deleted and not just hidden.
  QPointer<THintWindowForm> first = THintWindowForm::Shown();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->findChild<QLabel*>()->text(), "Save the page to the default folder");
  Shot(first, "hint_plain");

  auto* item = new TItemHintWindowForm(u"A page about reading", control);
  QApplication::processEvents();
  EXPECT_FALSE(first) << "the first hint closed and went";
  // The fields are filled in before FormShow, since the constructor is given only the title and
  // the control's rectangle.
  item->IsItem = true;
  item->CatName = u"Reading";
  // 300 letters without a space give a label no place to wrap, so the form has to break the
  // address itself.
  item->URL = u"http://127.0.0.1:57011/" + std::u16string(300, u'x');
  item->comment = u"Kept for later";
  item->bmp = QImage(120, 90, QImage::Format_RGB32);
  item->bmp.fill(QColor(90, 140, 220));
  item->FormShow();
  item->move(control.left(), control.bottom() + 4);
  item->show();
  QApplication::processEvents();
  EXPECT_EQ(THintWindowForm::Shown(), item);
  auto* thumb = item->findChild<QLabel*>("imgThumb");
  ASSERT_NE(thumb, nullptr);
  EXPECT_FALSE(thumb->pixmap().isNull());
  // The address may take a third of the screen's width plus 30 pixels: on a screen 1200 wide that
  // is 430.
  const int third = QApplication::primaryScreen()->geometry().width() / 3;
  bool title_row = false, address_row = false;
  for (QLabel* label : item->findChildren<QLabel*>()) {
    title_row |= label->text() == "A page about reading";
    // Compared by its beginning only, because the rest of the text has had breaks put in.
    if (label->text().startsWith("http://127.0.0.1:57011/")) {
      address_row = true;
      EXPECT_TRUE(label->text().contains(' ')) << "the long address is broken into pieces";
      EXPECT_LE(label->width(), third + 30);
    }
  }
  EXPECT_TRUE(title_row);
  EXPECT_TRUE(address_row);
  Shot(item, "hint_item");
  THintWindowForm::CloseAllHints();
  QApplication::processEvents();
  EXPECT_EQ(THintWindowForm::Shown(), nullptr);
}

TEST_F(DialogWindowsTest, OwnerDrawnMenuItemsAndTheGradientLookAsDesigned) {
  // Three rows of 22 pixels: a normal item with a shortcut at 0, a selected one at 22 and a
  // separator at 44.
  QImage canvas(220, 3 * 22, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  TImageList images;
  // Magenta is passed as the colour to be treated as transparent in the picture.
  ImageListAddResBitmap(images, LibraryPicture(u"BITMAP", u"uibmp"), QColor(255, 0, 255));
  PaintOwnerDrawMenuItem(painter, Qt::black, QRect(0, 0, 220, 22), false, false, true, "Ctrl+S",
                         "&Save", 0, nullptr, &images, 0);
  PaintOwnerDrawMenuItem(painter, Qt::black, QRect(0, 22, 220, 22), true, false, false, "",
                         "Selected", -1, nullptr, &images, odsSelected);
  PaintOwnerDrawMenuItem(painter, Qt::black, QRect(0, 44, 220, 22), false, false, false, "", "-",
                         -1, nullptr, &images, 0);
  DrawVerticalGradient(&painter, 0, 0, 1, 4);
  painter.end();
  QDir().mkpath(QString::fromStdString(OutputDir()));
  canvas.save(QString::fromStdString(OutputDir() + "/menu_items.png"));
  // Row 33 is 22 + 11, the middle of the selected item, so this is its fill. The pixel at (0, 22)
  // is its top left corner and shows the frame colour.
  EXPECT_EQ(canvas.pixelColor(120, 33), QColor(183, 191, 212));
  EXPECT_EQ(canvas.pixelColor(0, 22), QColor(10, 36, 106));
  EXPECT_NE(canvas.pixelColor(100, 44 + 11), QColor(Qt::white)) << "the separator line";
  // A lone "-" means a separator, which gets a height of 5 and not that of a text item.
  EXPECT_EQ(MeasureMenuItem("-", 16), 5);
  EXPECT_EQ(CreateGradientBitmap(1).pixelColor(0, 0), QColor(192, 212, 248));
  const QImage tall = CreateGradientBitmap(50);
  EXPECT_EQ(tall.pixelColor(0, 49), QColor(152, 178, 224));

  QMenu menu;
  TOwnerDrawMenuStyle style;
  menu.setStyle(&style);
  menu.addAction("&Open");
  menu.addSeparator();
  menu.addAction("Save &As...")->setEnabled(false);
  // popup returns at once, unlike exec, so the picture can be taken without a callback.
  menu.popup(QPoint(10, 10));
  QApplication::processEvents();
  Shot(&menu, "menu_popup");
  menu.close();
}

// A form counting its language passes and starts.
class TCountingForm : public TDlgForm {
 public:
  // The base version is not called, so the counters show just how often the form's own show
  // handling asks for these steps.
  void ChangeLang() override { ++langs; }
  void DeferredStart() override {
    ++starts;
    visible_at_start = isVisible();
  }
  int langs = 0, starts = 0;
  bool visible_at_start = false;
};

TEST_F(DialogWindowsTest, AFormStartsOnceAndTheOwnersStateIsPutBack) {
  TCountingForm form;
  form.setObjectName("CountingForm");
  form.resize(200, 100);
  form.show();
  // Lets the start that was put off by the first show run before the form is hidden.
  QApplication::processEvents();
  const QPoint placed = form.pos();
  form.hide();
  // Moved off the place the first show gave it. If showing centred the form again, it would go
  // back to that place and the last position check would fail.
  form.move(placed + QPoint(40, 40));
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.langs, 1);
  EXPECT_EQ(form.starts, 1);
  EXPECT_TRUE(form.visible_at_start);
  EXPECT_EQ(form.pos(), placed + QPoint(40, 40)) << "not centred again";
  form.hide();

  // Run with an enabled and a disabled owner: the message must disable it while open and then put
  // back the state it had. An owner that was already disabled must not come out enabled.
  for (const bool enabled : {true, false}) {
    QWidget browser;
    browser.setEnabled(enabled);
    RegisterOwnerWidget(77, &browser);
    bool blocked = false;
    WhenShown("MessForm", [&](QWidget* message) {
      blocked = !browser.isEnabled();
      message->findChild<QPushButton*>("OK")->click();
    });
    EXPECT_EQ(ShowMessageDlgDefault(TMessageText(u"Saved."), TMsgDlgType::mtInformation,
                                    MsgButtons({mbOK}), 0, 77, 0),
              1);
    EXPECT_TRUE(blocked);
    EXPECT_EQ(browser.isEnabled(), enabled);
    // Done before the widget goes out of scope, so that the number does not keep pointing to a
    // destroyed widget.
    UnregisterOwnerWidget(77);
  }
}

TEST_F(DialogWindowsTest, PicturesDecodeScaleAndEncode) {
  QImage tall(100, 300, QImage::Format_RGB32);
  tall.fill(Qt::red);
  // The top 100 rows stay red and the lower 200 turn blue. The unnamed painter ends with the
  // statement, which leaves the image free to be encoded.
  QPainter(&tall).fillRect(0, 100, 100, 200, Qt::blue);
  std::string png, jpeg85, jpeg100;
  ASSERT_TRUE(BitmapToPngStream(tall, png));
  const QImage thumb = ImageDataToThumbBitmap(png, Qt::white, 100);
  EXPECT_EQ(thumb.size(), QSize(100, 100));
  // Row 99 is still red only if the picture was cut at 100 rows. Scaled down to fit, the same row
  // would come from about row 297, which is blue.
  EXPECT_EQ(thumb.pixelColor(50, 99), QColor(Qt::red)) << "its top part";
  // Empty or undecodable data gives a null image, which callers can test for.
  EXPECT_TRUE(ImageDataToBitmap("", Qt::white).isNull());
  EXPECT_TRUE(ImageDataToBitmap("not a picture", Qt::white).isNull());
  // The height decides: 50 / 300 of the width 100 is 16.67, cut to 16.
  EXPECT_EQ(ImageStreamToFitBitmap(png, 50, 50, false).size(), QSize(16, 50));
  // With false a smaller picture is not enlarged.
  EXPECT_EQ(ImageStreamToFitBitmap(png, 1000, 1000, false).size(), QSize(100, 300));
  // With true it grows until one side meets its limit: 1000 / 100 allows 10 times, 600 / 300 only
  // 2, so the result is 200 by 600.
  EXPECT_EQ(ImageStreamToFitBitmap(png, 1000, 600, true).size(), QSize(200, 600));
  QImage noisy(64, 64, QImage::Format_RGB32);
  // A plain area could compress to much the same at both qualities; this pattern has enough detail
  // for the sizes to differ, which shows that the quality value is used.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) noisy.setPixel(x, y, qRgb(x * 4, (x * y) % 256, y * 4));
  ASSERT_TRUE(BitmapToJpegStream(noisy, jpeg85, 85));
  ASSERT_TRUE(BitmapToJpegStream(noisy, jpeg100, 100));
  EXPECT_NE(jpeg85.size(), jpeg100.size());
  EXPECT_FALSE(
      LoadImageUrlToBitmap(u"res://anything/libsorvane.so/GIFS/banner", Qt::white).isNull());
  // A well-formed address with an unknown picture name gives a null image, just as bad data does.
  EXPECT_TRUE(LoadImageUrlToBitmap(u"res://anything/libsorvane.so/GIFS/none", Qt::white).isNull());
}

}  // namespace
}  // namespace sorvane::client

int main(int argc, char** argv) {
  // QApplication must exist before the first widget is made, so the test program has its own main.
  QApplication app(argc, argv);
  // LaunchDialog finds the windows by names such as "message" or "about", so they are registered
  // before the tests run.
  sorvane::client::RegisterDialogWindowLaunchers();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
