// The options dialog offscreen against the real zqserv in a temporary
// HOME, opened through its launcher and driven as a user would; what it
// stored is read back from the server: the pages without a base, the
// language switch, a page whose save fails, the black list, collections
// the server refuses to remove, quick folders of equal titles, the page
// icons' reset and a picked page icon, the user's plug-ins folder named,
// listed and opened, and changes on three pages in one batch across a
// restart.
// A picture of every page is kept in the test's output folder.
#include "client/dialogs/options_dlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "client/core/change_receiver.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/autosave_black_list.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/window_launchers.h"
#include "client/mainwindow/script_log.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "support/connected_base.h"
#include "support/when_shown.h"

namespace sorvane::client {
namespace {

std::string OutputDir() {
  return TEST_OUTPUT_DIR;
}

// The folder is made on demand, and mkpath also succeeds when it already exists. A picture that
// can't be saved marks the test as failed but lets it run on.
void Shot(QWidget* widget, const std::string& name) {
  QDir().mkpath(QString::fromStdString(OutputDir()));
  EXPECT_TRUE(widget->grab().save(QString::fromStdString(OutputDir() + "/" + name + ".png")));
}

// Searches the whole widget tree below the form for that object name and type. A missing child is
// reported here by name, but null is still returned, so a caller that dereferences it at once
// crashes just after the message.
template <typename T>
T* Child(QWidget* form, const char* name) {
  T* child = form->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Clicks the first visible button with that caption, the "&" of its shortcut removed from a copy
// of the text. Visibility matters because the pages of a tab control live side by side: a button
// on a page that isn't current is passed over even if its caption fits. click() returns only after
// its handlers have run, so a form opened by the button must have its answer arranged beforehand.
// A disabled button is found but does nothing.
void Press(QWidget* form, const QString& text) {
  for (QPushButton* button : form->findChildren<QPushButton*>()) {
    if (button->isVisible() && button->text().remove('&') == text) {
      button->click();
      return;
    }
  }
  // Nothing matched: the failure lists the captions of the form's buttons, the hidden ones marked,
  // and the label texts, so the log tells whether the wrong page or another message was open.
  QStringList there;
  for (QPushButton* button : form->findChildren<QPushButton*>())
    there << button->text() + (button->isVisible() ? "" : " (hidden)");
  for (QLabel* label : form->findChildren<QLabel*>()) there << label->text();
  ADD_FAILURE() << "no button " << text.toStdString() << " in " << form->objectName().toStdString()
                << ": " << there.join(", ").toStdString();
}

// Answers the next message form with the button and keeps its text.
void AnswerMessage(const QString& button, QString* text = nullptr) {
  // The lambda copies its captures, since it runs after this function has returned. The string
  // behind text is written at that later time, so it must outlive the form. Call this before the
  // action that opens the message.
  WhenShown("MessForm", [=](QWidget* form) {
    // More than one widget may carry the name "Message", so only a QLabel among them supplies the
    // text. It is read before the button is pressed, while the form is still open.
    if (text)
      for (QWidget* w : form->findChildren<QWidget*>("Message"))
        if (auto* label = qobject_cast<QLabel*>(w)) *text = label->text();
    Press(form, button);
  });
}

QStringList TabTexts(QTabWidget* tabs) {
  QStringList texts;
  for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i).trimmed();
  return texts;
}

// The User Interface page as it is, but its save fails.
class TFailingPage : public TOptionsTab {
 public:
  // The base class is built first and takes the tab from inner while that pointer is still set;
  // only then is inner moved into the member. The wrapper therefore stands for the same tab as the
  // page it replaces.
  explicit TFailingPage(std::unique_ptr<TOptionsTab> inner)
      : TOptionsTab(inner->tab), inner_(std::move(inner)) {}
  void Save() override { throw std::runtime_error("the page could not save"); }

 private:
  std::unique_ptr<TOptionsTab> inner_;
};

// The tests share one server, one base and one dialog connection, so settings changed by one test
// are still there for the next. Tests therefore read the present value first and compare with
// that. Each test also gets a second connection of its own, through which it sees what the server
// really holds rather than what the dialog's connection remembers.
class OptionsDlgTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The program folder must be complete before a server starts from it,
  // and the logging switch is set through a short first server run, so that the shared server
  // started afterwards writes the log that Requests counts in.
  static void SetUpTestSuite() {
    base_ = new testing::TConnectedBase;
    // The program folder holds zqserv and the test's language file, so
    // that the server lists the language and the library finds it.
    program_ = base_->root() + "/program";
    std::filesystem::create_directories(program_ + "/langs");
    std::filesystem::copy_file(testing::ServerBinary(), program_ + "/zqserv");
    // Two script plug-ins beside the server.
    std::filesystem::create_directories(program_ + "/Plugins");
    // The stream is a temporary that is flushed and closed at the end of the statement, so the
    // script is complete on disk before the server is started. The same holds for the other files
    // written this way.
    std::ofstream(program_ + "/Plugins/first.js")
        << "// QDZQPlugin\n// Type=PreSave,Button\n// Name=First\n// Author=Ann\n"
        << "// Button=Go\nfunction QD_PreSave() {}\n";
    std::ofstream(program_ + "/Plugins/second.js")
        << "// QDZQPlugin\n// Type=Load\n// Name=Second\n// Author=Bo\nfunction QD_Load() {}\n";
    std::ofstream(program_ + "/langs/zq_en.int") << "[Intl File 4.0]\nLanguage=English\n";
    // Only the captions that the language test looks at are translated here.
    std::ofstream(program_ + "/langs/zq_de.int")
        << "[Intl File 4.0]\nLanguage=Deutsch\n[Strings]\n155=Gut\n"
        << "[OptionsDlg]\nCaption=Optionen\nbtnCancel.Caption=Abbrechen\n"
        << "tsGeneral.Caption=Allgemein\ncbConf3.Caption=Beim Löschen von Dateien\n";
    SetLanguageProgramFolder(Utf8ToWide(program_ + "/"));
    // The server writes its log, where the requests it got are counted.
    {
      // Both objects live only in this block, and the connection goes before the server, being
      // declared after it. GetCats is a round trip: once it is answered, the setting sent before
      // it has been handled.
      testing::TZqservProcess first;
      ASSERT_TRUE(first.Start(program_ + "/zqserv"));
      TSrvConn setup(0, u"");
      TSettings(&setup).SetBool(TAppSets::kLogOn, true);
      setup.GetCats();
    }
    ASSERT_TRUE(testing::StopPipeServer());
    // A fatal failure inside Start would by itself only leave Start; the macro carries it on, so
    // that the suite's set-up stops as well.
    ASSERT_NO_FATAL_FAILURE(
        base_->Start(u"Reading", u"http://127.0.0.1:57012/page.html", {}, program_ + "/zqserv"));
  }
  // When the last test has run, the base was already stopped there, and Stop is called a second
  // time here.
  static void TearDownTestSuite() {
    base_->Stop();
    delete base_;
    base_ = nullptr;
  }
  // The interface language and its strings belong to the whole process, so each test begins by
  // putting them back to English; captions such as "OK" and "Remove" are looked up by their
  // English text.
  void SetUp() override {
    ClearInterfaceStrings();
    SetLanguage(u"en");
    srv_ = std::make_unique<TSrvConn>(0, u"");
  }

  TConn* conn() { return base_->conn; }
  // Runs the dialog; act gets it once shown and closes it.
  // What the dialog posted is stored once the connection's next request
  // is answered: its requests run in order.
  int Run(const std::vector<std::string>& args, std::function<void(TOptionsDlg*)> act) {
    // The callback is set up before the launch, because LaunchDialog returns only when the dialog
    // has closed. That also lets the tests capture their locals by reference. The first argument
    // is the index of the page to open, counted from 0: "4" is AutoSave, "9" Quick Folders, "10"
    // Plugins and "11" Page Icons.
    WhenShown("OptionsDlg", [act](QWidget* form) { act(static_cast<TOptionsDlg*>(form)); });
    const int result = LaunchDialog("ExecOptionsDlg", conn(), args);
    EXPECT_TRUE(conn()->ZQSrv->GetCats().cats);
    return result;
  }
  static void Page(TOptionsDlg* dlg, const char* sheet) {
    QWidget* page = dlg->findChild<QWidget*>(sheet);
    ASSERT_NE(page, nullptr) << sheet;
    dlg->PageControl()->setCurrentWidget(page);
    QApplication::processEvents();
  }
  // Lets the connection hear the server's changes for a while; the
  // interface stays English.
  void PumpChanges() {
    // A fixed number of turns rather than a wait for one event: a change notice that arrives later
    // than this is not seen here.
    for (int i = 0; i < 10; ++i) static_cast<TConnImpl*>(conn())->Receiver().Pump(50);
    ClearInterfaceStrings();
    SetLanguage(u"en");
  }
  // The requests of that name the server has logged so far.
  static int Requests(const std::string& name) {
    // Reads the log files afresh on each call and counts from the start of the suite, so a single
    // number means little. Tests take one count before and one after and compare the two.
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base_->root())) {
      if (!entry.is_regular_file() || entry.path().parent_path().filename() != "logs") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        // The word is searched without its first letter, so that "Request+" and "request+" both
        // match. The 8 is the length of "equest+ ". In "Request+ setsettings" the match is at 1
        // and the name ends at 1 + 8 + 11 = 20, the end of the line, so it counts. With no match,
        // end is meaningless, which is why at is tested first.
        const size_t at = line.find("equest+ " + name);
        const size_t end = at + 8 + name.size();
        // Not a longer name that begins with this one.
        if (at != std::string::npos &&
            (end == line.size() || !(std::isalnum(static_cast<unsigned char>(line[end])))))
          ++count;
      }
    }
    return count;
  }
  static int SetSettingsRequests() { return Requests("setsettings"); }
  // The black list as another client reads it now.
  std::vector<std::u16string> StoredBlackList() {
    // When the server gives no list, the result is empty, just as for a list without entries.
    std::vector<std::u16string> masks;
    const auto list = srv_->GetASBlackList();
    for (int32_t i = 0; list && i < list->count(); ++i) masks.push_back(list->GetWideStr(i));
    return masks;
  }
  // The server's settings as another client reads them now.
  TSettings Stored() { return TSettings(srv_.get()); }

  // Made in SetUpTestSuite and deleted in TearDownTestSuite; static because those run without a
  // test object.
  static testing::TConnectedBase* base_;
  static std::string program_;
  std::unique_ptr<TSrvConn> srv_;
};
testing::TConnectedBase* OptionsDlgTest::base_ = nullptr;
std::string OptionsDlgTest::program_;

TEST_F(OptionsDlgTest, EveryPageShowsInItsOrderAndOkWithoutAChangeStoresNothing) {
  const bool delConfirm = Stored().GetBool(TAppSets::kDelConfirm);
  const int32_t multi = Stored().GetInt(TAppSets::kChmMultiButtons);
  const std::unique_ptr<TJSONData> before = srv_->GetSettings();
  // Taken just before the dialog opens, so that the difference afterwards is due to the dialog
  // alone.
  const int requests = SetSettingsRequests();
  QStringList tabs;
  const int result = Run({"0"}, [&](TOptionsDlg* dlg) {
    tabs = TabTexts(dlg->PageControl());
    EXPECT_EQ(dlg->windowTitle(), "Varnholt Sorvane Options");
    for (int i = 0; i < dlg->PageControl()->count(); ++i) {
      dlg->PageControl()->setCurrentIndex(i);
      QApplication::processEvents();
      Shot(dlg, "page_" + dlg->PageControl()->widget(i)->objectName().toStdString());
    }
    Press(dlg, "OK");
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(tabs, (QStringList{"General", "Collections", "User Interface", "Save", "AutoSave",
                               "Integration", "CHM", "Sorvane Browser", "Thumbnails",
                               "Quick Folders", "Plugins", "Page Icons", "Citation Styles"}));
  // One request, and it changed nothing.
  EXPECT_EQ(SetSettingsRequests(), requests + 1);
  EXPECT_EQ(Stored().GetBool(TAppSets::kDelConfirm), delConfirm);
  EXPECT_EQ(Stored().GetInt(TAppSets::kChmMultiButtons), multi);
  const std::unique_ptr<TJSONData> after = srv_->GetSettings();
  ASSERT_TRUE(before && after);
  const TJSONData* was = before->GetObject(u"settings");
  const TJSONData* now = after->GetObject(u"settings");
  ASSERT_TRUE(was && now);
  // Comparing by the old names would miss a setting that OK added; the equal counts cover that
  // case.
  EXPECT_EQ(now->count(), was->count());
  // The plug-ins page stores its list by its own request on every OK.
  for (int32_t i = 0; i < was->count(); ++i) {
    if (was->GetName(i) == u"ScriptFiles") continue;
    EXPECT_EQ(WideToUtf8(now->GetWideStr(was->GetName(i))), WideToUtf8(was->GetWideStr(i)))
        << WideToUtf8(was->GetName(i));
  }
}

TEST_F(OptionsDlgTest, WithoutABaseThePagesThatNeedOneAreNotShown) {
  QStringList tabs;
  QString current;
  // Opens on page 1, Collections, and the second argument asks for the dialog without a base. Five
  // of the thirteen pages are then left out, and the remaining eight keep their order.
  Run({"1", "1"}, [&](TOptionsDlg* dlg) {
    tabs = TabTexts(dlg->PageControl());
    current = dlg->PageControl()->currentWidget()->objectName();
    Shot(dlg, "no_base");
    Press(dlg, "Cancel");
  });
  EXPECT_EQ(tabs, (QStringList{"General", "Collections", "User Interface", "Save", "Integration",
                               "CHM", "Sorvane Browser", "Thumbnails"}));
  EXPECT_EQ(current, "tsCollections");
}

TEST_F(OptionsDlgTest, ChoosingALanguageRelabelsTheDialogAtOnceAndStaysAfterCancel) {
  QString title, tab, box, cancel;
  // The texts are gathered while the dialog is open and checked after it has closed. The button
  // has to be pressed by its German caption, since Press goes by what is shown at that moment.
  Run({"0"}, [&](TOptionsDlg* dlg) {
    auto* langs = Child<QComboBox>(dlg, "cbLang");
    const int german = langs->findText("Deutsch");
    ASSERT_GE(german, 0) << langs->count();
    langs->setCurrentIndex(german);
    title = dlg->windowTitle();
    tab = dlg->PageControl()->tabText(0).trimmed();
    box = Child<QCheckBox>(dlg, "cbConf3")->text();
    cancel = Child<QPushButton>(dlg, "btnCancel")->text();
    Shot(dlg, "language_switched");
    Press(dlg, "Abbrechen");
  });
  EXPECT_EQ(title, "Optionen");
  EXPECT_EQ(tab, "Allgemein");
  EXPECT_EQ(box, "Beim Löschen von Dateien");
  EXPECT_EQ(cancel, "Abbrechen");
  EXPECT_EQ(WideToUtf8(Stored().GetStr(TAppSets::kCurLang)), "de");
  // English again, also for this process's change receiver.
  conn()->sets->SetStr(TAppSets::kCurLang, u"en");
  // Waits until English is stored, so that the pumping after it takes in the notices of both
  // switches here and not in a later test.
  ASSERT_TRUE(conn()->ZQSrv->GetCats().cats);
  PumpChanges();
}

TEST_F(OptionsDlgTest, APageWhoseSaveFailsLosesNoOtherChangeAndTheUserIsTold) {
  const bool delConfirm = Stored().GetBool(TAppSets::kDelConfirm);
  const bool splash = Stored().GetBool(TAppSets::kSplash);
  QString told;
  Run({"0"}, [&](TOptionsDlg* dlg) {
    // The User Interface page (third made) fails; pages before and after it change.
    auto& pages = dlg->TabWorkers();
    // Pages count from 0: General, Collections, User Interface. The old page is moved into the
    // wrapper before the wrapper takes over its slot, so the page isn't destroyed by the
    // assignment.
    pages[2] = std::make_unique<TFailingPage>(std::move(pages[2]));
    Child<QCheckBox>(dlg, "cbConf3")->setChecked(!delConfirm);
    Child<QCheckBox>(dlg, "cbSplash")->setChecked(!splash);
    // Must come before the press on OK, which is what brings up the message.
    AnswerMessage("OK", &told);
    Press(dlg, "OK");
  });
  EXPECT_NE(told.indexOf("\"User Interface\""), -1) << told.toStdString();
  EXPECT_EQ(Stored().GetBool(TAppSets::kDelConfirm), !delConfirm);
  EXPECT_EQ(Stored().GetBool(TAppSets::kSplash), !splash);
}

TEST_F(OptionsDlgTest, TheBlackListIsStoredOnceOnOkAndNotOnCancel) {
  // The list is stored through the second connection, the round trip makes sure it has arrived,
  // and only then does this process read it again. Otherwise the dialog might start from an older
  // list.
  SaveASBlackList(*srv_, {u"mail"});
  ASSERT_TRUE(srv_->GetCats().cats);
  ReloadASBlackList(*conn()->ZQSrv);
  // Opens the AutoSave page, adds the mask through the small edit form and leaves by the given
  // button. The inner lambdas copy mask and close. The answer to the edit form is arranged before
  // "Add" is pressed, and the new mask is expected in the top row.
  auto addMask = [&](const QString& mask, const QString& close) {
    return Run({"4"}, [=](TOptionsDlg* dlg) {
      WhenShown("EditStringDlg", [=](QWidget* form) {
        form->findChild<QLineEdit*>()->setText(mask);
        Press(form, "OK");
      });
      Press(dlg, "Add");
      auto* list = Child<QTreeWidget>(dlg, "lvASBlackList");
      EXPECT_EQ(list->topLevelItem(0)->text(0), mask);
      Shot(dlg, "autosave_added");
      Press(dlg, close);
    });
  };
  const int before = Requests("setasblacklist");
  addMask("*.pdf$", "Cancel");
  EXPECT_EQ(Requests("setasblacklist"), before) << "Cancel sends no list";
  EXPECT_EQ(StoredBlackList(), std::vector<std::u16string>{u"mail"});
  addMask("*.pdf$", "OK");
  // Another connection reads what this dialog stored.
  ASSERT_TRUE(conn()->ZQSrv->GetCats().cats);
  EXPECT_EQ(Requests("setasblacklist"), before + 1) << "OK sends the list once";
  EXPECT_EQ(StoredBlackList(), (std::vector<std::u16string>{u"*.pdf$", u"mail"}));
}

TEST_F(OptionsDlgTest, ABlackListTheServerRefusedIsNeitherShownEmptyNorStoredAndIsReadAgain) {
  SaveASBlackList(*srv_, {u"mail"});
  ASSERT_TRUE(srv_->GetCats().cats);
  PumpChanges();
  // A connection to another base gets no list: this process holds none.
  TSrvConn elsewhere(0, u"{00000000-0000-0000-0000-000000000000}");
  ReloadASBlackList(elsewhere);
  // The precondition of the whole test: if this process still held a list, the dialog would have
  // no reason to show the problem.
  ASSERT_FALSE(ASBlackListRead());
  const int before = Requests("setasblacklist");
  // The dialog is made while the connection points at the other base's server, so it can't get a
  // list. The right pointer is put back as soon as the dialog is shown.
  TSrvConn* own = conn()->ZQSrv;
  conn()->ZQSrv = &elsewhere;
  QString problem;
  // Each start value is the opposite of what is expected later, so the checks fail if the dialog
  // was never shown.
  bool problemShown = false, listEnabled = true, addEnabled = true;
  int rows = -1;
  Run({"4"}, [&](TOptionsDlg* dlg) {
    // The dialog took its connection's server when it was made.
    conn()->ZQSrv = own;
    auto* label = Child<QLabel>(dlg, "lblASBLProblem");
    problemShown = label->isVisible();
    problem = label->text();
    auto* list = Child<QTreeWidget>(dlg, "lvASBlackList");
    listEnabled = list->isEnabled();
    rows = list->topLevelItemCount();
    addEnabled = Child<QPushButton>(dlg, "btnASBLAdd")->isEnabled();
    Shot(dlg, "autosave_unread");
    Press(dlg, "OK");
  });
  // Repeated for the case that the callback never ran: elsewhere is a local of this test, and the
  // shared connection must not keep a pointer to it.
  conn()->ZQSrv = own;
  ASSERT_TRUE(conn()->ZQSrv->GetCats().cats);
  EXPECT_TRUE(problemShown);
  EXPECT_NE(problem.indexOf("could not be read"), -1) << problem.toStdString();
  EXPECT_FALSE(listEnabled);
  EXPECT_EQ(rows, 0);
  EXPECT_FALSE(addEnabled);
  EXPECT_EQ(Requests("setasblacklist"), before) << "an unread list is not stored over the server's";
  EXPECT_EQ(StoredBlackList(), std::vector<std::u16string>{u"mail"});

  // The next showing reads it again.
  QStringList shown;
  // Now the dialog is made with the right server, so the list must be read and usable again
  // without any other step.
  Run({"4"}, [&](TOptionsDlg* dlg) {
    problemShown = Child<QLabel>(dlg, "lblASBLProblem")->isVisible();
    auto* list = Child<QTreeWidget>(dlg, "lvASBlackList");
    listEnabled = list->isEnabled();
    for (int i = 0; i < list->topLevelItemCount(); ++i) shown << list->topLevelItem(i)->text(0);
    Press(dlg, "Cancel");
  });
  EXPECT_TRUE(ASBlackListRead());
  EXPECT_FALSE(problemShown);
  EXPECT_TRUE(listEnabled);
  EXPECT_EQ(shown, QStringList{"mail"});
}

TEST_F(OptionsDlgTest, ACollectionTheServerRefusesToRemoveKeepsItsRow) {
  // A known collection whose folder no longer holds a base.
  const std::string gone = base_->root() + "/Gone";
  int32_t res = -1;
  std::u16string folder;
  // Remembered so that the shared base can be opened again after the new one was made; the check
  // below makes sure the server is really back on it before its neighbour's folder is emptied.
  const std::u16string current = srv_->GetCats().SaveRoot;
  ASSERT_FALSE(current.empty());
  ASSERT_TRUE(srv_->NewBase(Utf8ToWide(gone), res, folder));
  ASSERT_TRUE(srv_->OpenBase(current, res));
  ASSERT_EQ(srv_->GetCats().SaveRoot, current);
  // The folder is made again but left empty, so the collection's path exists while there is no
  // base in it.
  std::filesystem::remove_all(WideToUtf8(folder));
  std::filesystem::create_directories(WideToUtf8(folder));
  QString told;
  int rows_before = 0, rows_after = 0;
  Run({"1"}, [&](TOptionsDlg* dlg) {
    auto* list = Child<QTreeWidget>(dlg, "lvCollections");
    rows_before = list->topLevelItemCount();
    ASSERT_GT(rows_before, 0);
    // OK with "delete from disk" ticked.
    WhenShown("MessForm", [&](QWidget* form) {
      for (QCheckBox* box : form->findChildren<QCheckBox*>()) box->setChecked(true);
      Press(form, "OK");
      // Arranged only after the first form was answered. Both forms go by the name MessForm, so an
      // earlier call could have met the question instead of the refusal.
      AnswerMessage("OK", &told);
    });
    Press(dlg, "Remove...");
    rows_after = list->topLevelItemCount();
    Shot(dlg, "collections_refused");
    Press(dlg, "Cancel");
  });
  EXPECT_EQ(rows_after, rows_before);
  EXPECT_NE(told.indexOf("was not removed"), -1) << told.toStdString();
}

TEST_F(OptionsDlgTest, QuickFoldersOfEqualTitlesAreRemovedByTheirId) {
  // Two folders titled alike, in two parents.
  int32_t parentA = 0, parentB = 0, first = 0, second = 0;
  ASSERT_TRUE(srv_->AddCat(kDataCatId, u"A", parentA));
  ASSERT_TRUE(srv_->AddCat(kDataCatId, u"B", parentB));
  ASSERT_TRUE(srv_->AddCat(parentA, u"Same", first));
  ASSERT_TRUE(srv_->AddCat(parentB, u"Same", second));
  // The quick folders are stored as a plain array of folder ids, so the entries have empty names.
  auto favs = std::make_unique<TJSONData>(jsArray);
  favs->AddInteger(u"", first);
  favs->AddInteger(u"", second);
  srv_->SaveFavCats(std::move(favs));
  ASSERT_TRUE(srv_->GetCats().cats);
  // Wait for the connection's tree to know both folders.
  for (int i = 0; i < 100; ++i) {
    // The new folders reach the connection's tree by change notices. The second one was added
    // last, so finding it means the tree is far enough for both rows to get their titles.
    TCatList* cats = nullptr;
    if (conn()->BaseKeeper->GetBase(cats) && cats->FindCat(second)) break;
    static_cast<TConnImpl*>(conn())->Receiver().Pump(50);
  }
  PumpChanges();
  Run({"9"}, [&](TOptionsDlg* dlg) {
    auto* list = Child<QTreeWidget>(dlg, "lvFavorites");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "A > Same");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "B > Same");
    // The second folder moved first, then removed from the first row.
    TOptionsCommon::SetSelectedListViewItem(list, 1);
    // The rows go from first, second to second, first. Removing row 0 must then take out the
    // second folder and leave the id in first. Going by the title "Same" could not tell the two
    // apart.
    Press(dlg, "Move Up");
    TOptionsCommon::SetSelectedListViewItem(list, 0);
    AnswerMessage("OK");
    Press(dlg, "Remove");
    Shot(dlg, "quick_folders");
    Press(dlg, "OK");
  });
  const auto stored = srv_->GetFavCats();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->count(), 1);
  EXPECT_EQ(stored->GetInteger(0), first);
}

TEST_F(OptionsDlgTest, ResetOfThePageIconsDeletesTheCustomSetAndTheLabels) {
  auto labels = std::make_unique<TJSONData>();
  labels->AddWideStr(u"mark1", u"Urgent");
  srv_->SetMarkIcons(false, "", std::move(labels));
  ASSERT_TRUE(srv_->GetCats().cats);
  // The label was stored over the other connection, so this connection's icons are read again
  // before the dialog shows them.
  conn()->BaseKeeper->icons()->ReloadIcons();
  QString before, after;
  Run({"11"}, [&](TOptionsDlg* dlg) {
    auto* marks = Child<QComboBox>(dlg, "cbMarks");
    before = marks->itemText(0);
    Press(dlg, "Reset");
    after = marks->itemText(0);
    Shot(dlg, "page_icons_reset");
    Press(dlg, "OK");
  });
  EXPECT_EQ(before, "Urgent");
  EXPECT_EQ(after, "Important");
  ASSERT_TRUE(srv_->GetCats().cats);
  const TMarkIcons marks = srv_->GetMarkIcons();
  EXPECT_EQ(marks.MarksSet1, marks.MarksSet1Def);
  // No label object at all and an object without this label both count as reset.
  EXPECT_TRUE(!marks.jsLabels || marks.jsLabels->GetWideStr(u"mark1").empty());
}

// Change Icon... puts the picked icon into the chosen mark's cell; OK
// stores the strip, and the picture list the side bar draws from takes it
// once the server's change notice arrives.
TEST_F(OptionsDlgTest, AnIconPickedForAPageIconIsStoredAndDrawnFromTheNewStrip) {
  const std::string icon = base_->root() + "/red.ico";
  {
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(220, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(icon), "ICO"));
  }
  // The index serves both as the row in the combo box and as the cell in the strip. Cells are 16
  // pixels wide, so mark 2 covers x from 32 to 47 and its middle is at 16 * 2 + 8 = 40.
  constexpr int kMark = 2;
  const TMarkIcons before = srv_->GetMarkIcons();
  int listed = -1;
  Run({"11"}, [&](TOptionsDlg* dlg) {
    auto* marks = Child<QComboBox>(dlg, "cbMarks");
    marks->setCurrentIndex(kMark);
    WhenShown(
        "dlgIcons",
        [&](QWidget* picker) {
          // The read-only field as its "..." fills it.
          Child<QLineEdit>(picker, "edtPath")->setText(QString::fromStdString(icon));
          auto* list = Child<QListWidget>(picker, "lvIcons");
          listed = list->count();
          // Without this test an empty list would give a null item to the click; the count is
          // checked after the dialog has closed instead.
          if (listed > 0)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(0)).center());
          Shot(picker, "page_icon_picker");
          QTest::mouseClick(Child<QPushButton>(picker, "btnOK"), Qt::LeftButton);
        },
        8000, 15000);
    auto* change = Child<QPushButton>(dlg, "btnIcon");
    EXPECT_TRUE(change->isEnabled());
    QTest::mouseClick(change, Qt::LeftButton);
    Shot(dlg, "page_icon_changed");
    Press(dlg, "OK");
  });
  EXPECT_EQ(listed, 1);
  const TMarkIcons after = srv_->GetMarkIcons();
  // A strip comes as the bytes of a PNG. Both strips are brought to the same pixel format, so that
  // their pixels can be compared directly.
  const auto decode = [](const std::string& png) {
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                            static_cast<int>(png.size()), "PNG")
        .convertToFormat(QImage::Format_ARGB32);
  };
  const QImage old_strip = decode(before.MarksSet1), new_strip = decode(after.MarksSet1);
  ASSERT_FALSE(new_strip.isNull());
  EXPECT_EQ(new_strip.pixelColor(16 * kMark + 8, 8), QColor(220, 0, 0));
  // The other icons keep their pixels.
  const auto same_cell = [&](int i) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (new_strip.pixel(16 * i + x, y) != old_strip.pixel(16 * i + x, y)) return false;
    return true;
  };
  // Checks the cells 0 to 17 except the changed one, so a strip that was shifted or redrawn as a
  // whole is noticed too.
  for (int i = 0; i < 18; ++i) {
    if (i != kMark) {
      EXPECT_TRUE(same_cell(i)) << "icon " << i;
    }
  }

  bool drawn = false;
  // Asks again after each round of notices, since the moment the new strip arrives isn't known.
  // The picture is taken from the holder anew each time, and the loop ends at the first red one.
  for (int i = 0; i < 20 && !drawn; ++i) {
    PumpChanges();
    TIconsHolder& holder = *conn()->BaseKeeper->icons();
    const QImage shown = TIconImages(holder).Icon(holder.MarksSet1Start() + kMark).toImage();
    drawn = !shown.isNull() && shown.pixelColor(8, 8) == QColor(220, 0, 0);
  }
  EXPECT_TRUE(drawn);
  srv_->SetMarkIcons(true, "", nullptr);
  EXPECT_TRUE(srv_->GetCats().cats);
}

TEST_F(OptionsDlgTest, PluginsAreStoredInTheirOrderWithTheirKinds) {
  // The script log is shared by the process, so it is emptied before and after; the expected count
  // of two depends on that.
  scripts::ClearScriptLog();
  scripts::AddScriptLogLine(
      scripts::ScriptErrorLine(u"10:00:00", u"first.js", 3, 7, 5, u"an older error"));
  const std::u16string newest =
      scripts::ScriptErrorLine(u"10:00:05", u"second.js", 1, 2, 6, u"the newest error");
  scripts::AddScriptLogLine(newest);
  QString note, firstError;
  int errors = 0;
  Run({"10"}, [&](TOptionsDlg* dlg) {
    note = Child<QLabel>(dlg, "lblScriptsNote")->text();
    auto* log = Child<QTreeWidget>(dlg, "lvErrors");
    errors = log->topLevelItemCount();
    if (errors > 0) firstError = log->topLevelItem(0)->text(0);
    auto* list = Child<QTreeWidget>(dlg, "lvScripts");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "First");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Bo");
    // Both plug-ins are ticked, then the second is moved above the first. The stored order must
    // therefore be second.js, first.js, which is why First is looked for at index 1 below.
    for (int i = 0; i < 2; ++i) list->topLevelItem(i)->setCheckState(0, Qt::Checked);
    TOptionsCommon::SetSelectedListViewItem(list, 1);
    Press(dlg, "Move Up");
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Second");
    Shot(dlg, "plugins");
    Press(dlg, "OK");
  });
  scripts::ClearScriptLog();
  EXPECT_EQ(note, "Ticked plug-ins run in the browser in this order.");
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(firstError.toStdU16String(), newest) << "newest first";
  const auto all = srv_->GetAllIEScripts();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->count(), 2);
  EXPECT_EQ(WideToUtf8(all->GetObject(0)->GetWideStr(u"id")), "second.js");
  EXPECT_TRUE(all->GetObject(1)->GetBoolean(u"checked"));
  // The pre-save plug-in with a button went as kind 5 with its caption.
  const auto enabled = srv_->GetIEScripts();
  ASSERT_TRUE(enabled);
  ASSERT_EQ(enabled->count(), 2);
  EXPECT_EQ(enabled->GetObject(1)->GetInteger(u"type"), 5);
  EXPECT_EQ(WideToUtf8(enabled->GetObject(1)->GetWideStr(u"buttonCaption")), "Go");
}

TEST_F(OptionsDlgTest, TheUsersPluginsFolderIsNamedListedAndOpened) {
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr);
  const std::string folder = std::string(data) + "/Varnholt/Sorvane/CommonAppData/Plugins/";
  // The folder must be missing at the start, since the button is expected to make it.
  std::filesystem::remove_all(folder);
  // The desktop's opener stands in as a script that records what it got.
  const std::string bin = base_->root() + "/opener";
  const std::string opened = base_->root() + "/opened.txt";
  std::filesystem::create_directories(bin);
  // printf writes the argument without a line end, so the file can be compared with the folder
  // name as it is. The script is closed with this statement, before it is run.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << "'\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  // A copy, because the pointer from getenv may no longer hold the old value after setenv.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  QString named;
  bool enabled = false;
  Run({"10"}, [&](TOptionsDlg* dlg) {
    named = Child<QLabel>(dlg, "lblPluginsFolder")->text();
    auto* open = Child<QPushButton>(dlg, "btnOpenPlugins");
    enabled = open->isEnabled();
    // A user without scripts of his own has no folder yet: it is made.
    QTest::mouseClick(open, Qt::LeftButton);
    Press(dlg, "Cancel");
  });
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(named.contains(QString::fromStdString(folder))) << named.toStdString();
  EXPECT_TRUE(enabled);
  // The opener runs as a process of its own and may still be starting when the dialog has closed;
  // up to 100 times 50 ms, five seconds, are allowed for its file to appear.
  for (int i = 0; i < 100 && !std::filesystem::exists(opened); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(opened);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // A script put there is listed beside the program's.
  std::ofstream(folder + "mine.js")
      << "// QDZQPlugin\n// Type=Button\n// Name=Mine\n// Button=Mine\nfunction QD_Button() {}\n";
  QStringList names;
  Run({"10"}, [&](TOptionsDlg* dlg) {
    auto* list = Child<QTreeWidget>(dlg, "lvScripts");
    for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
    Press(dlg, "Cancel");
  });
  // Left in place, it would be a third row in the plug-ins list, where another test expects
  // exactly two.
  std::filesystem::remove(folder + "mine.js");
  EXPECT_TRUE(names.contains("Mine")) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("First")) << names.join(", ").toStdString();
}

// Last: it restarts the server.
TEST_F(OptionsDlgTest, ChangesOnThreePagesGoInOneBatchAndHoldAcrossARestart) {
  const bool delConfirm = Stored().GetBool(TAppSets::kDelConfirm);
  // Puts a size other than 150 into the settings. The 150 expected at the end can then only come
  // from the dialog's handling of "abc", not from a value that was already there.
  TSettings(srv_.get()).SetInt(TAppSets::kThumbSize, 200);
  ASSERT_TRUE(srv_->GetCats().cats);
  ASSERT_TRUE(conn()->ZQSrv->GetCats().cats);
  // The connection's own copy of the settings is brought up to date, so the dialog starts from the
  // value written over the other connection.
  conn()->sets->Update();
  const int requests = SetSettingsRequests();
  Run({"0"}, [&](TOptionsDlg* dlg) {
    Child<QCheckBox>(dlg, "cbConf3")->setChecked(!delConfirm);
    Page(dlg, "tsCHM");
    auto* sync = Child<QCheckBox>(dlg, "cbMultiSync");
    // The box must be ticked at first, or clearing it would be no change.
    EXPECT_TRUE(sync->isChecked());
    sync->setChecked(false);
    Page(dlg, "tsThumbnails");
    // Only a paste can put letters there.
    Child<QLineEdit>(dlg, "editThumbSize")->setText("abc");
    Press(dlg, "OK");
  });
  EXPECT_EQ(SetSettingsRequests(), requests + 1);
  // The test's own connection is given up before its server stops.
  srv_.reset();
  base_->Stop();
  testing::TZqservProcess again;
  ASSERT_TRUE(again.Start(program_ + "/zqserv"));
  // A new connection to a newly started server: what it reads has to come from what was stored,
  // not from the memory of the earlier process.
  TSrvConn fresh(0, u"");
  TSettings stored(&fresh);
  EXPECT_EQ(stored.GetBool(TAppSets::kDelConfirm), !delConfirm);
  EXPECT_EQ(stored.GetInt(TAppSets::kChmMultiButtons), 0x10305E);
  EXPECT_EQ(stored.GetInt(TAppSets::kThumbSize), 150);
  again.Stop();
  EXPECT_TRUE(testing::StopPipeServer());
}

}  // namespace
}  // namespace sorvane::client

// The application object has to exist before any widget is made. The launchers are registered
// before the tests run, since Run opens the dialog by the name "ExecOptionsDlg".
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  sorvane::client::RegisterDialogWindowLaunchers();
  sorvane::client::RegisterOptionsDlgLaunchers();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
