// The data dialogs offscreen against the real zqserv in a temporary HOME,
// opened through their launchers and driven as a user would: the find
// dialog by words, by a field, in one folder, by icon mark and by dates
// (compared with the server's own find of the same query), Stop and
// Cancel; the export of one folder in each of the six formats, as one file
// and as one file per item, each output opened with its own reader; the
// first click on OK with the path suggestions open, in the export, the
// backup, the restore's file picker and the folder picker; the word an export, a backup and
// the check leave when they end, and the folder an export starts in; HTML
// page names without a blank before their extension; the extraction of a
// folder's pictures; and the move of the base. A picture of every form is
// kept in the test's output folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include "client/core/change_receiver.h"
#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/core/conn_impl.h"
#include "client/core/server_transport.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/data_dialog_launchers.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/end_notice.h"
#include "client/dialogs/find_content_dlg.h"
#include "client/dialogs/long_task_dialogs.h"
#include "client/dialogs/message_form.h"
#include "client/dialogs/move_base_dlg.h"
#include "client/dialogs/task_progress.h"
#include "client/dialogs/window_launchers.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/child_process.h"
#include "support/connected_base.h"
#include "support/long_folder.h"
#include "support/saved_page.h"
#include "support/when_shown.h"
#include "viewer/viewer_archive.h"

namespace sorvane::client {
namespace {

namespace fs = std::filesystem;
namespace names = dialog_names;

std::string OutputDir() {
  return TEST_OUTPUT_DIR;
}

void Shot(QWidget* widget, const std::string& name) {
  QDir().mkpath(QString::fromStdString(OutputDir()));
  EXPECT_TRUE(widget->grab().save(QString::fromStdString(OutputDir() + "/" + name + ".png")));
}

// An export or a move left running by act may keep its window open for a
// while: a longer wait than the shared helper's own.
void WhenShownLong(const QString& name, std::function<void(QWidget*)> act, int keep_ms = 20000) {
  WhenShown(name, std::move(act), keep_ms);
}

template <typename T>
T* Child(QWidget* form, const char* name) {
  T* child = form->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

void Tick(QWidget* form, const char* name, bool on) {
  if (auto* box = Child<QCheckBox>(form, name)) box->setChecked(on);
}

void Click(QWidget* form, const char* name) {
  if (auto* button = Child<QAbstractButton>(form, name)) {
    EXPECT_TRUE(button->isEnabled()) << name;
    button->click();
  }
}

// Answers the next message with OK and keeps its text; its picture is
// named after the case.
void AnswerMessage(std::string* text, const std::string& shot) {
  WhenShownLong("MessForm", [text, shot](QWidget* w) {
    Shot(w, "message_" + shot);
    if (auto* label = w->findChild<QLabel*>("Message")) *text = label->text().toStdString();
    if (auto* ok = w->findChild<QPushButton*>("OK")) ok->click();
  });
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of the end notice that shows, waited for up to 5 s; empty when
// none showed.
std::string EndNoticeText() {
  QWidget* notice = nullptr;
  const bool shown = QTest::qWaitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->objectName() == "EndNotice") notice = w;
        return notice != nullptr;
      },
      5000);
  if (!shown) return {};
  auto* label = notice->findChild<QLabel*>("Message");
  return label ? label->text().toStdString() : std::string();
}

// Clicks the button as a desktop delivers it: through the window system,
// to the open list of suggestions first when one shows.
void ClickThroughWindow(QWidget* form, QAbstractButton* button) {
  QWindow* window = form->windowHandle();
  QTest::mouseClick(window, Qt::LeftButton, {},
                    window->mapFromGlobal(button->mapToGlobal(button->rect().center())));
}

void SavePage(TSrvConn& srv, int32_t cat, const std::string& title, const std::string& url,
              const std::string& text, int mark) {
  testing::SavePageWithPicture(srv, cat, title, url, text, mark);
}

// The side bar's part in a search: what the find launcher handed it.
class TFindResults : public TConnClient {
 public:
  TFindResults() : TConnClient(TClientKind::SideBar) {}
  void ShowFindResults(std::u16string_view KeyWords, const TItemIdsList& list) override {
    ++calls;
    words = std::u16string(KeyWords);
    ids = std::set<TItemId>(list.begin(), list.end());
  }
  int calls = 0;
  std::u16string words;
  std::set<TItemId> ids;
};

class DataDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterDataDialogLaunchers();
    RegisterLongTaskLaunchers();
    base_ = new testing::TConnectedBase;
    ASSERT_NO_FATAL_FAILURE(base_->Start(
        u"Reading", u"http://127.0.0.1:57011/page.html", [](TSrvConn& srv, int32_t cat) {
          SavePage(srv, cat, "Hello fox", "http://first.example/hello.html", "quick brown fox", 4);
          SavePage(srv, cat, "Second page", "http://second.example/dog.html", "lazy dog", 1);
          ASSERT_TRUE(srv.AddCat(cat, u"Inner", inner_));
          SavePage(srv, inner_, "Inner fox", "http://third.example/inner.html", "red fox", 1);
          // Titles whose blanks could end a file name; a folder of their own
          // beside the one the other cases export.
          ASSERT_TRUE(srv.AddCat(kDataCatId, u"Blanks", blanks_));
          SavePage(srv, blanks_, "A", "http://127.0.0.1:57014/a.html", "first", 0);
          SavePage(srv, blanks_, "B ", "http://127.0.0.1:57014/b.html", "second", 0);
          SavePage(srv, blanks_, std::string(58, 'c') + " long", "http://127.0.0.1:57014/c.html",
                   "third", 0);
        }));
    base_->conn->ConnClients->AddClient(&results_);
  }
  static void TearDownTestSuite() {
    if (base_->conn) base_->conn->ConnClients->RemoveClient(&results_);
    base_->Stop();
    delete base_;
    base_ = nullptr;
  }
  void SetUp() override {
    ClearInterfaceStrings();
    SetLanguage(u"en");
  }
  static TConn* conn() { return base_->conn; }
  static int32_t cat() { return base_->cat; }
  static std::string root() { return base_->root(); }

  // What the server's own find answers for the query.
  static std::set<TItemId> ServerFind(std::unique_ptr<TJSONData> query) {
    std::set<TItemId> ids;
    TSrvConn& srv = *conn()->ZQSrv;
    const int32_t task = srv.StartFind(std::move(query));
    EXPECT_GT(task, 0);
    for (int i = 0; i < 200 && task > 0; ++i) {
      std::unique_ptr<TJSONData> found;
      bool ended = false;
      int32_t count = 0, progress = 0;
      srv.NextFind(task, false, found, ended, count, progress);
      if (found) {
        TItemIdsList list;
        list.FromJSON(*found);
        ids.insert(list.begin(), list.end());
      }
      if (ended) break;
      QTest::qWait(50);
    }
    return ids;
  }

  // Runs the find dialog over the scope folder ("0": all folders), set up
  // by setup; the launcher's answer, with the dialog's options.
  static int Find(const std::string& scope, std::function<void(QWidget*)> setup,
                  TFindOptions* options, const std::string& shot = "",
                  const char* stop_with = nullptr) {
    WhenShownLong("FindContentDlg", [=](QWidget* w) {
      setup(w);
      if (!shot.empty()) Shot(w, shot);
      *options = static_cast<TFindContentDlg*>(w)->Options();
      Click(w, "btnFind");
      if (stop_with) Click(w, stop_with);
    });
    return LaunchDialog(names::kFind, conn(), {scope});
  }

  static void Words(QWidget* w, const char* words) {
    if (auto* box = Child<QComboBox>(w, "editWords")) box->setEditText(words);
  }
  static void Places(QWidget* w, bool content, bool urls, bool captions, bool others) {
    Tick(w, "cbItemContents", content);
    Tick(w, "cbURL", urls);
    Tick(w, "cbCaption", captions);
    Tick(w, "cbComments", others);
    Tick(w, "cbHTML", false);
    Tick(w, "cbIcon", false);
    Tick(w, "cbFrom", false);
    Tick(w, "cbTo", false);
    Tick(w, "cbAll", false);
  }

  // Lets the connection take the server's notices until its mirror is the
  // base in that folder, its folders listed again, or 20 s passed.
  static bool Follows(const std::string& folder) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
      static_cast<TConnImpl*>(conn())->Receiver().Pump(50);
      QApplication::processEvents();
      TCatList* list = nullptr;
      if (conn()->BaseKeeper->SaveRoot() == Utf8ToWide(folder) &&
          conn()->BaseKeeper->GetBaseIfHas(list) && list->FindCat(cat()) && list->FindCat(inner_))
        return true;
    }
    return false;
  }

  static testing::TConnectedBase* base_;
  static TFindResults results_;
  static int32_t inner_;
  static int32_t blanks_;
};
testing::TConnectedBase* DataDialogsTest::base_ = nullptr;
TFindResults DataDialogsTest::results_;
int32_t DataDialogsTest::inner_ = 0;
int32_t DataDialogsTest::blanks_ = 0;

TEST_F(DataDialogsTest, FindReturnsWhatTheServersFindReturns) {
  struct Case {
    const char* what;
    std::string scope;
    std::function<void(QWidget*)> setup;
    size_t count;
  };
  const QDate tomorrow = QDate::currentDate().addDays(1);
  const Case cases[] = {
      {"words", "0",
       [](QWidget* w) {
         Words(w, "fox");
         Places(w, true, true, true, true);
         Click(w, "rbAllFolders");
       },
       2},
      {"a field", "0",
       [](QWidget* w) {
         Words(w, "second.example");
         Places(w, false, true, false, false);
         Click(w, "rbAllFolders");
       },
       1},
      {"one folder", std::to_string(inner_),
       [](QWidget* w) {
         Words(w, "fox");
         Places(w, true, true, true, true);
       },
       1},
      {"icon mark", "0",
       [](QWidget* w) {
         Words(w, "");
         Places(w, true, true, true, true);
         Click(w, "rbAllFolders");
         Tick(w, "cbIcon", true);
         Child<QComboBox>(w, "cbMarks")->setCurrentIndex(3);
       },
       1},
      {"dates after tomorrow", "0",
       [tomorrow](QWidget* w) {
         Words(w, "fox");
         Places(w, true, true, true, true);
         Click(w, "rbAllFolders");
         Tick(w, "cbFrom", true);
         Child<QDateEdit>(w, "dtmFrom")->setDate(tomorrow);
       },
       0},
      {"dates before tomorrow", "0",
       [tomorrow](QWidget* w) {
         Words(w, "fox");
         Places(w, true, true, true, true);
         Click(w, "rbAllFolders");
         Tick(w, "cbTo", true);
         Child<QDateEdit>(w, "dtmTo")->setDate(tomorrow);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    results_.calls = 0;
    TFindOptions options;
    const std::string shot = std::string(c.what) == "icon mark" ? "find_dialog" : "";
    ASSERT_EQ(Find(c.scope, c.setup, &options, shot), 1);
    const std::set<TItemId> expected = ServerFind(FindQuery(options));
    EXPECT_EQ(expected.size(), c.count);
    ASSERT_EQ(results_.calls, 1);
    EXPECT_EQ(results_.ids, expected);
    EXPECT_EQ(results_.words, options.KeyWords);
  }
}

TEST_F(DataDialogsTest, StopKeepsWhatWasFoundAndCancelDropsIt) {
  results_.calls = 0;
  TFindOptions options;
  auto setup = [](QWidget* w) {
    Words(w, "fox");
    Places(w, true, true, true, true);
    Click(w, "rbAllFolders");
  };
  EXPECT_EQ(Find("0", setup, &options, "", "btnStop"), 1);
  EXPECT_EQ(results_.calls, 1);
  EXPECT_LE(results_.ids.size(), 2u);
  EXPECT_EQ(Find("0", setup, &options, "", "btnCancel"), 0);
  EXPECT_EQ(results_.calls, 1);
  // Before a search, Cancel closes at once.
  WhenShownLong("FindContentDlg", [](QWidget* w) { Click(w, "btnCancel"); });
  EXPECT_EQ(LaunchDialog(names::kFind, conn(), {"0"}), 0);
  EXPECT_EQ(results_.calls, 1);
}

// The real server's transport, except that the first polls of a search are
// answered as those of a search that has found nothing yet; when each poll
// was sent and answered is kept (the requests run on the connection's own
// thread).
class TNothingFoundYet : public TPipeHandler {
 public:
  static constexpr int kHeld = 5;
  struct TPoll {
    std::chrono::steady_clock::time_point sent, answered;
  };
  bool SendAndRecvData(std::string_view message, std::string& headers,
                       std::string& content) override {
    if (message.find("/nextfind ") == std::string_view::npos)
      return TPipeHandler::SendAndRecvData(message, headers, content);
    TPoll poll{std::chrono::steady_clock::now(), {}};
    bool ok = true;
    if (held_ < kHeld) {
      ++held_;
      content = R"({"result":"ok","data":{"foundTask":true,"ended":false,"progress":0,"found":0}})";
    } else {
      ok = TPipeHandler::SendAndRecvData(message, headers, content);
    }
    poll.answered = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    polls_.push_back(poll);
    return ok;
  }
  std::vector<TPoll> Polls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return polls_;
  }

 private:
  std::mutex mutex_;
  std::vector<TPoll> polls_;
  int held_ = 0;
};

// A search that has found nothing yet is asked again soon, so that its
// first pages show as soon as the server has them; what it finds is still
// the server's own find.
TEST_F(DataDialogsTest, ASearchThatFoundNothingYetIsAskedAgainSoon) {
  results_.calls = 0;
  TSrvConn* real = conn()->ZQSrv;
  TNothingFoundYet transport;
  TSrvConn watched(0, real->BaseId(), &transport);
  TFindOptions options;
  auto setup = [](QWidget* w) {
    Words(w, "fox");
    Places(w, true, true, true, true);
    Click(w, "rbAllFolders");
  };
  conn()->ZQSrv = &watched;
  const int result = Find("0", setup, &options);
  conn()->ZQSrv = real;
  ASSERT_EQ(result, 1);
  const std::vector<TNothingFoundYet::TPoll> polls = transport.Polls();
  ASSERT_GT(polls.size(), static_cast<size_t>(TNothingFoundYet::kHeld));
  // The dialog waits at most 100 ms after such an answer; the rest of the
  // bound is room for a busy machine, far below a poll every 500 ms.
  for (int i = 0; i < TNothingFoundYet::kHeld; ++i) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(polls[i + 1].sent -
                                                                            polls[i].answered);
    EXPECT_LT(wait.count(), 250) << "after poll " << i;
  }
  ASSERT_EQ(results_.calls, 1);
  EXPECT_EQ(results_.ids, ServerFind(FindQuery(options)));
  EXPECT_EQ(results_.ids.size(), 2u);
}

// --- export ---------------------------------------------------------------------------

int Run(const std::string& program, const std::vector<std::string>& args, std::string* out) {
  // env finds the program on the PATH.
  std::vector<std::string> argv{"/usr/bin/env", program};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::testing::TChildRun run = platform::testing::RunChild(
      {.argv = std::move(argv), .errors = platform::testing::TChildStream::Output});
  out->append(run.output);
  return platform::testing::TChildProcess::ExitCode(run.status);
}

// Every relative link and source of the HTML files under the folder that
// leads to no file.
std::vector<std::string> BrokenLinks(const fs::path& folder, size_t* checked) {
  std::vector<std::string> broken;
  const std::regex link(R"((?:href|src)\s*=\s*["']([^"'#?]+))", std::regex::icase);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".htm" && ext != ".html") continue;
    const std::string html = ReadAll(entry.path().string());
    for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
      std::string target = (*it)[1];
      if (target.find(':') != std::string::npos || target.empty()) continue;
      ++*checked;
      QString decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(target));
      if (!fs::exists(entry.path().parent_path() / decoded.toStdString()))
        broken.push_back(entry.path().filename().string() + " -> " + target);
    }
  }
  return broken;
}

// Opens the output with its format's reader; "" when it reads, else why not.
std::string ReadBack(ArchType type, const fs::path& file) {
  std::string out;
  switch (type) {
    case atMHT: {
      const std::string script = file.string() + ".py";
      std::ofstream(script) << "import email,sys\n"
                               "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                               "parts=[p.get_content_type() for p in m.walk()]\n"
                               "assert m.is_multipart() and 'text/html' in parts, parts\n";
      const int rc = Run("python3", {script, file.string()}, &out);
      fs::remove(script);
      return rc == 0 ? "" : "email: " + out;
    }
    case atCHM: {
      const int rc = Run("enum_chmLib", {file.string()}, &out);
      return rc == 0 && out.find(".htm") != std::string::npos ? "" : "chmlib: " + out;
    }
    case atEXE: {
      viewer::TViewerArchive archive;
      const int code = archive.Open(file.string());
      return code == viewer::kZipNoMore ? "" : "viewer archive code " + std::to_string(code);
    }
    case atXML:
    case atXBEL: {
      const int rc = Run("xmllint", {"--noout", file.string()}, &out);
      return rc == 0 ? "" : "xmllint: " + out;
    }
    case atHTML: {
      size_t checked = 0;
      const std::vector<std::string> broken = BrokenLinks(file, &checked);
      if (checked == 0) return "no links";
      return broken.empty() ? "" : "broken " + broken.front();
    }
  }
  return "no reader";
}

const char* RadioOf(ArchType type) {
  switch (type) {
    case atMHT:
      return "rbToMHT";
    case atCHM:
      return "rbToCHM";
    case atEXE:
      return "rbToEXE";
    case atHTML:
      return "rbToHTML";
    case atXML:
      return "rbToXML";
    default:
      return "rbToXBEL";
  }
}

TEST_F(DataDialogsTest, OneFolderExportsInEverySixFormatsAsOneFileAndAsOneFilePerItem) {
  const std::string folderIds = "[" + std::to_string(cat()) + "]";
  for (ArchType type : {atMHT, atCHM, atEXE, atHTML, atXML, atXBEL}) {
    for (bool single : {true, false}) {
      const std::string name =
          WideToUtf8(ArcTypeToExt(type)).substr(1) + (single ? "_one" : "_many");
      SCOPED_TRACE(name);
      const fs::path out = fs::path(root()) / "export" / name;
      fs::create_directories(out);
      WhenShownLong("ExportDlg", [&](QWidget* w) {
        Click(w, RadioOf(type));
        Click(w, single ? "rbSingle" : "rbMulti");
        auto* edit = Child<QLineEdit>(w, "editLocation");
        // A file for one output; the folder for one per item and for the
        // HTML pages of a folder.
        const bool folder = !single || type == atHTML;
        edit->setText(QString::fromStdString(folder ? out.string() + "/"
                                                    : out.string() + "/Reading" +
                                                          WideToUtf8(ArcTypeToExt(type))));
        if (type == atHTML && single) Shot(w, "export_dialog");
        Click(w, "btnOk");
      });
      ASSERT_EQ(LaunchDialog(names::kExport, conn(), {"", std::to_string(cat()), "[]", folderIds}),
                1);
      std::vector<fs::path> made;
      for (const auto& entry : fs::directory_iterator(out)) made.push_back(entry.path());
      if (type == atHTML && single) {
        // The pages of the folder go into a new sub-folder of its name.
        ASSERT_EQ(made.size(), 1u);
        EXPECT_TRUE(fs::is_directory(made[0])) << made[0];
        EXPECT_EQ(made[0].filename(), "Reading");
        EXPECT_EQ(ReadBack(type, made[0]), "");
        continue;
      }
      if (type == atHTML) {
        EXPECT_GE(made.size(), 3u);
        EXPECT_EQ(ReadBack(type, out), "");
        continue;
      }
      size_t outputs = 0;
      for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.path().extension() != WideToUtf8(ArcTypeToExt(type))) continue;
        ++outputs;
        EXPECT_EQ(ReadBack(type, entry.path()), "") << entry.path();
      }
      // One file, or one per item of the folder and of its sub-folder (in
      // a folder of its own).
      EXPECT_EQ(outputs, single ? 1u : 3u);
    }
  }
}

TEST_F(DataDialogsTest, ExportNamesXbelAndCompiledHelpAndCancel) {
  const std::string folderIds = "[" + std::to_string(cat()) + "]";
  const fs::path out = fs::path(root()) / "export" / "names";
  fs::create_directories(out);
  std::string edited, okWithHash = "?";
  WhenShownLong("ExportDlg", [&](QWidget* w) {
    Click(w, "rbToXBEL");
    Click(w, "rbSingle");
    // The save dialog's name "marks.xbe" comes back as "marks.xbel".
    WhenShownLong("SaveFileDlg", [&](QWidget* d) {
      auto* dialog = static_cast<QFileDialog*>(d);
      // Typed once the dialog has read its folders, as a user would.
      dialog->setDirectory(QString::fromStdString(out.string()));
      QTest::qWait(300);
      if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText("marks.xbe");
      Shot(d, "export_save_dialog");
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    Click(w, "btnBrowse");
    edited = Child<QLineEdit>(w, "editLocation")->text().toStdString();
    // A compiled-help name with "#" cannot be confirmed.
    Click(w, "rbToCHM");
    Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(out.string() + "/a#b.chm"));
    okWithHash = Child<QPushButton>(w, "btnOk")->isEnabled() ? "enabled" : "disabled";
    Shot(w, "export_hash_refused");
    Click(w, "btnCancel");
  });
  EXPECT_EQ(LaunchDialog(names::kExport, conn(), {"", std::to_string(cat()), "[]", folderIds}), 0);
  EXPECT_EQ(edited, out.string() + "/marks.xbel");
  EXPECT_EQ(okWithHash, "disabled");
  // Cancel wrote nothing.
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(DataDialogsTest, AnItemWithAnEmptyTitleGetsAName) {
  std::string proposed;
  const fs::path out = fs::path(root()) / "export" / "untitled";
  fs::create_directories(out);
  conn()->sets->SetStr(TAppSets::kExportDir, Utf8ToWide(out.string() + "/"));
  conn()->sets->SetInt(TAppSets::kDefExport, atCHM);
  WhenShownLong("ExportDlg", [&](QWidget* w) {
    proposed = Child<QLineEdit>(w, "editLocation")->text().toStdString();
    Click(w, "btnCancel");
  });
  // An item the mirror does not know has no title: the name is still given.
  LaunchDialog(names::kExport, conn(), {"[" + std::to_string(cat()) + ",999]", "0", "[]", "[]"});
  EXPECT_NE(proposed, out.string() + "/.chm");
  EXPECT_NE(fs::path(proposed).filename().string(), ".chm") << proposed;
  EXPECT_EQ(fs::path(proposed).extension().string(), ".chm") << proposed;
}

// A path typed while the list of earlier paths is open is exported by the
// first click on OK: the click closes the list and reaches the button.
TEST_F(DataDialogsTest, TheFirstClickOnOkWithTheSuggestionsOpenExports) {
  const fs::path out = fs::path(root()) / "export" / "suggested";
  fs::create_directories(out);
  const std::string typed = out.string() + "/Reading.mht";
  TStrHistoryList(hlExportPath, conn()->ZQSrv).AddItem(Utf8ToWide(typed + ".earlier"));
  bool listed = false;
  WhenShownLong("ExportDlg", [&](QWidget* w) {
    Click(w, "rbToMHT");
    Click(w, "rbSingle");
    auto* edit = Child<QLineEdit>(w, "editLocation");
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(typed));
    listed = edit->completer() && edit->completer()->popup()->isVisible();
    // Through the window system, as a desktop delivers it: to the open
    // list first.
    auto* ok = Child<QPushButton>(w, "btnOk");
    QWindow* window = w->windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {},
                      window->mapFromGlobal(ok->mapToGlobal(ok->rect().center())));
  });
  EXPECT_EQ(LaunchDialog(names::kExport, conn(),
                         {"", std::to_string(cat()), "[]", "[" + std::to_string(cat()) + "]"}),
            1);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(fs::exists(typed));
}

// An export that ran to its end says where it went; a remembered folder
// that is gone is not offered, the nearest one above it that exists is.
TEST_F(DataDialogsTest, AnExportSaysWhereItWentAndStartsInAFolderThatExists) {
  const fs::path out = fs::path(root()) / "export" / "said";
  fs::create_directories(out);
  conn()->sets->SetStr(TAppSets::kExportDir, Utf8ToWide((out / "gone" / "deeper").string()));
  conn()->sets->SetInt(TAppSets::kDefExport, atXML);
  conn()->sets->SetBool(TAppSets::kExportAsSingle, true);
  std::string offered;
  WhenShownLong("ExportDlg", [&](QWidget* w) {
    offered = Child<QLineEdit>(w, "editLocation")->text().toStdString();
    Shot(w, "export_existing_folder");
    Click(w, "btnOk");
  });
  EXPECT_EQ(LaunchDialog(names::kExport, conn(),
                         {"", std::to_string(cat()), "[]", "[" + std::to_string(cat()) + "]"}),
            1);
  EXPECT_EQ(fs::path(offered).parent_path(), out) << offered;
  const std::string said = EndNoticeText();
  if (QWidget* notice = ShownEndNotice()) Shot(notice, "export_end_notice");
  EXPECT_EQ(said, WideToUtf8(ExportDoneText(Utf8ToWide(offered), u"")));
  EXPECT_TRUE(fs::exists(offered)) << offered;
}

// The pages of an HTML export are named after their items' titles; a
// title's closing blank stays out of the name, and so does the blank a
// long title is cut at.
TEST_F(DataDialogsTest, HtmlPageNamesHaveNoBlankBeforeTheirExtension) {
  const int32_t folder = blanks_;
  for (bool single : {true, false}) {
    SCOPED_TRACE(single ? "one folder" : "one per item");
    const fs::path out = fs::path(root()) / "export" / (single ? "blanks_one" : "blanks_many");
    fs::create_directories(out);
    // The dialog opens on the other format and count: the clicks change them.
    conn()->sets->SetInt(TAppSets::kDefExport, atMHT);
    conn()->sets->SetBool(TAppSets::kExportAsSingle, !single);
    WhenShownLong("ExportDlg", [&](QWidget* w) {
      Click(w, "rbToHTML");
      Click(w, single ? "rbSingle" : "rbMulti");
      Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(out.string() + "/"));
      Click(w, "btnOk");
    });
    ASSERT_EQ(LaunchDialog(names::kExport, conn(),
                           {"", std::to_string(folder), "[]", "[" + std::to_string(folder) + "]"}),
              1);
    std::vector<std::string> pages, blank;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".htm") pages.push_back(name);
      const size_t dot = name.rfind('.');
      if (dot != std::string::npos && dot > 0 && name[dot - 1] == ' ') blank.push_back(name);
    }
    EXPECT_GE(pages.size(), 3u);
    EXPECT_TRUE(blank.empty()) << blank.front();
  }
}

// --- backup, restore and the check ---------------------------------------------------

// The titles and parents of the base's folders, as the server lists them.
std::map<int32_t, std::pair<std::string, int32_t>> Folders(TSrvConn& srv) {
  std::map<int32_t, std::pair<std::string, int32_t>> found;
  TCatsReply reply = srv.GetCats();
  std::function<void(const TJSONData&)> walk = [&](const TJSONData& list) {
    for (int32_t k = 0; k < list.count(); ++k) {
      const TJSONData* folder = list.GetObject(k);
      found[folder->GetInteger(u"catId")] = {WideToUtf8(folder->GetWideStr(u"title")),
                                             folder->GetInteger(u"parentId")};
      if (const TJSONData* children = folder->GetObject(u"children")) walk(*children);
    }
  };
  if (reply.cats) walk(*reply.cats);
  return found;
}

// A backup path typed while the list of earlier paths is open is backed up
// by the first click on OK, and the backup says where it went; a relative
// path leaves OK off and says why; a remembered folder that is gone is
// not offered. The restore's file picker takes the file typed with its
// own list open on the first click on Open, and the folder comes back
// under the chosen parent.
TEST_F(DataDialogsTest, BackupAndRestoreTakeTheFirstClickWithTheSuggestionsOpen) {
  TSrvConn& srv = *conn()->ZQSrv;
  int32_t kept = 0, into = 0;
  ASSERT_TRUE(srv.AddCat(kDataCatId, u"Kept", kept));
  ASSERT_TRUE(srv.AddCat(kDataCatId, u"Restored here", into));
  ASSERT_NO_FATAL_FAILURE(
      SavePage(srv, kept, "Kept page", "http://127.0.0.1:57015/kept.html", "kept", 0));
  const fs::path out = fs::path(root()) / "backups";
  fs::create_directories(out);
  const std::string typed = (out / "Kept.zqb").string();
  TStrHistoryList(hlBackupPath, conn()->ZQSrv).AddItem(Utf8ToWide(typed + ".earlier"));
  // A remembered folder that is gone is not offered.
  conn()->sets->SetStr(TAppSets::kBackupDir, Utf8ToWide((out / "gone").string()));
  bool listed = false, relativeOk = true;
  std::string offered, relativeSaid, fullSaid;
  WhenShownLong("BackupDlg", [&](QWidget* w) {
    auto* edit = Child<QLineEdit>(w, "editLocation");
    auto* ok = Child<QPushButton>(w, "btnOk");
    offered = edit->text().toStdString();
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, "backups/Kept.zqb");
    relativeOk = ok->isEnabled();
    relativeSaid = Child<QLabel>(w, "lblRefused")->text().toStdString();
    Shot(w, "backup_relative_refused");
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(typed));
    fullSaid = Child<QLabel>(w, "lblRefused")->text().toStdString();
    listed = edit->completer() && edit->completer()->popup()->isVisible();
    Shot(w, "backup_dialog");
    ClickThroughWindow(w, ok);
  });
  EXPECT_EQ(
      LaunchDialog(names::kBackup, conn(),
                   {"[0,0]", std::to_string(kept), "0", "[]", "[" + std::to_string(kept) + "]"}),
      1);
  EXPECT_TRUE(listed);
  EXPECT_EQ(fs::path(offered).parent_path(), out) << offered;
  EXPECT_FALSE(relativeOk);
  EXPECT_EQ(relativeSaid, WideToUtf8(BackupNameProblem(u"backups/Kept.zqb")));
  EXPECT_FALSE(relativeSaid.empty());
  EXPECT_TRUE(fullSaid.empty()) << fullSaid;
  ASSERT_TRUE(fs::exists(typed));
  const std::string said = EndNoticeText();
  if (QWidget* notice = ShownEndNotice()) Shot(notice, "backup_end_notice");
  EXPECT_EQ(said, WideToUtf8(BackupDoneText(Utf8ToWide(typed))));

  conn()->sets->SetStr(TAppSets::kBackupDir, Utf8ToWide(out.string() + "/"));
  listed = false;
  WhenShownLong("dlgSelectFile", [&](QWidget* d) {
    auto* name = Child<QLineEdit>(d, "fileNameEdit");
    // The picker lists the folder before it can suggest from it.
    QTest::qWait(300);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClicks(name, "Kept.zqb");
    listed = QTest::qWaitFor(
        [&] { return name->completer() && name->completer()->popup()->isVisible(); }, 3000);
    Shot(d, "restore_picker");
    QAbstractButton* open = nullptr;
    for (auto* box : d->findChildren<QDialogButtonBox*>())
      if (QPushButton* b = box->button(QDialogButtonBox::Open)) open = b;
    ASSERT_NE(open, nullptr);
    ClickThroughWindow(d, open);
  });
  EXPECT_EQ(LaunchDialog(names::kRestore, conn(), {std::to_string(into), ""}), 1);
  EXPECT_TRUE(listed);
  int32_t restored = 0;
  for (const auto& [id, folder] : Folders(srv))
    if (folder == std::make_pair(std::string("Kept"), into)) restored = id;
  EXPECT_NE(restored, 0);
}

// The folder picker (the move of the base's Change...) takes a folder
// typed with its list of suggestions open on the first click on Choose.
TEST_F(DataDialogsTest, TheFolderPickerTakesTheFirstClickWithTheSuggestionsOpen) {
  const fs::path pick = fs::path(root()) / "pick";
  fs::create_directories(pick / "Chosen");
  bool listed = false, chose = false;
  std::string field;
  WhenShownLong("MoveBaseDlg", [&](QWidget* w) {
    auto* edit = Child<QLineEdit>(w, "editLocation");
    edit->setText(QString::fromStdString(pick.string() + "/"));
    WhenShownLong("dlgBrowseFolder", [&](QWidget* d) {
      auto* name = Child<QLineEdit>(d, "fileNameEdit");
      QTest::qWait(300);
      QTest::mouseClick(name, Qt::LeftButton);
      name->selectAll();
      QTest::keyClicks(name, "Chosen");
      listed = QTest::qWaitFor(
          [&] { return name->completer() && name->completer()->popup()->isVisible(); }, 3000);
      Shot(d, "folder_picker_suggestions");
      QAbstractButton* choose = nullptr;
      for (auto* box : d->findChildren<QDialogButtonBox*>())
        if (QPushButton* b = box->button(QDialogButtonBox::Open)) choose = b;
      ASSERT_NE(choose, nullptr);
      ClickThroughWindow(d, choose);
      chose = !d->isVisible();
    });
    Click(w, "btnBrowse");
    field = edit->text().toStdString();
    Click(w, "btnCancel");
  });
  EXPECT_EQ(LaunchDialog(names::kMoveBase, conn(), {}), 0);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(chose);
  EXPECT_TRUE(field.starts_with((pick / "Chosen").string())) << field;
}

// The check says what it repaired; when it had to move files it could not
// read out of the base, it names them and waits for OK, and they are in
// the base's folder for them.
TEST_F(DataDialogsTest, TheCheckSaysWhatItRepairedAndNamesWhatItMovedAside) {
  TSrvConn& srv = *conn()->ZQSrv;
  int32_t checked = 0;
  ASSERT_TRUE(srv.AddCat(kDataCatId, u"Checked", checked));
  // The archive a page's save wrote: the one the base did not hold before,
  // waited for up to 10 s.
  const auto archives = [&] {
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(root()) / "Base"))
      if (entry.path().extension() == ".zqa") found.insert(entry.path());
    return found;
  };
  const auto saved = [&](const std::string& title, const std::string& url) {
    const std::set<fs::path> before = archives();
    SavePage(srv, checked, title, url, title, 0);
    for (int i = 0; i < 200; ++i) {
      for (const fs::path& path : archives())
        if (!before.count(path)) return path;
      QTest::qWait(50);
    }
    return fs::path();
  };
  const fs::path gone = saved("Gone page", "http://127.0.0.1:57015/gone.html");
  const fs::path kept = saved("Checked page", "http://127.0.0.1:57015/checked.html");
  ASSERT_FALSE(gone.empty());
  ASSERT_NE(gone, kept);
  fs::remove(gone);
  const fs::path broken = kept.parent_path() / "broken.zqa";
  std::ofstream(broken) << "no archive";
  std::string said;
  WhenShownLong(
      "CheckBaseDlg", [&](QWidget*) { AnswerMessage(&said, "check_moved_aside"); }, 60000);
  EXPECT_EQ(LaunchDialog(names::kCheckBase, conn(), {}), 1);
  EXPECT_NE(said.find("1 page whose archive was gone was dropped."), std::string::npos) << said;
  EXPECT_NE(said.find("moved aside"), std::string::npos) << said;
  EXPECT_NE(said.find("broken.zqa"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(broken));
  // Nothing more to repair: done, and the user goes on.
  EXPECT_EQ(LaunchDialog(names::kCheckBase, conn(), {}), 1);
  const std::string done = EndNoticeText();
  if (QWidget* notice = ShownEndNotice()) Shot(notice, "check_end_notice");
  EXPECT_EQ(done, WideToUtf8(CheckDoneText({})));
  EXPECT_NE(done.find("Nothing needed repair"), std::string::npos) << done;
}

// --- extract ---------------------------------------------------------------------------

TEST_F(DataDialogsTest, ExtractWritesThePicturesOfAFoldersPages) {
  const fs::path out = fs::path(root()) / "extract";
  fs::create_directories(out);
  WhenShownLong("ExtractDlg", [&](QWidget* w) {
    Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(out.string()));
    Tick(w, "cbSubCat", true);
    Shot(w, "extract_dialog");
    Click(w, "btnOk");
  });
  EXPECT_EQ(LaunchDialog(names::kExtract, conn(), {"[" + std::to_string(cat()) + "]", "[]", "1"}),
            1);
  size_t pictures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out))
    if (entry.path().extension() == ".png") {
      ++pictures;
      EXPECT_EQ(ReadAll(entry.path().string()).substr(1, 3), "PNG");
    }
  EXPECT_GE(pictures, 1u);
  // A folder that cannot be written keeps the dialog open with its words.
  std::string said;
  WhenShownLong("ExtractDlg", [&](QWidget* w) {
    Child<QLineEdit>(w, "editLocation")->setText("/proc/none/");
    AnswerMessage(&said, "extract_unwritable");
    Click(w, "btnOk");
    QTest::qWait(300);
    EXPECT_TRUE(w->isVisible());
    Click(w, "btnCancel");
  });
  EXPECT_EQ(LaunchDialog(names::kExtract, conn(), {"[" + std::to_string(cat()) + "]", "[]", "1"}),
            0);
  EXPECT_EQ(said, WideToUtf8(InterfaceString(iSaveOut)));
}

// --- refused starts -------------------------------------------------------------------

// The real server's transport, except that the named requests get no
// answer: refused by the server.
class TRefusing : public TPipeHandler {
 public:
  explicit TRefusing(std::vector<std::string> names) : names_(std::move(names)) {}
  bool SendAndRecvData(std::string_view message, std::string& headers,
                       std::string& content) override {
    for (const std::string& name : names_)
      if (message.find("/" + name + " ") != std::string_view::npos) {
        headers.clear();
        content.clear();
        return true;
      }
    return TPipeHandler::SendAndRecvData(message, headers, content);
  }

 private:
  std::vector<std::string> names_;
};

// Each dialog says that its task could not start, and its launcher
// reports the failure.
TEST_F(DataDialogsTest, RefusedStartsAreSaidAndReportedAsFailures) {
  const fs::path out = fs::path(root()) / "refused";
  fs::create_directories(out);
  const std::string folderIds = "[" + std::to_string(cat()) + "]";
  struct Case {
    const char* launcher;
    std::vector<std::string> args;
    const char* window;
    std::function<void(QWidget*)> start;
    int text;
  } cases[] = {
      {names::kFind,
       {"0"},
       "FindContentDlg",
       [](QWidget* w) {
         Words(w, "fox");
         Places(w, true, true, true, true);
         Click(w, "btnFind");
       },
       13},
      {names::kExport,
       {"", std::to_string(cat()), "[]", folderIds},
       "ExportDlg",
       [&](QWidget* w) {
         Click(w, "rbToMHT");
         Click(w, "rbSingle");
         Child<QLineEdit>(w, "editLocation")
             ->setText(QString::fromStdString(out.string() + "/refused.mht"));
         Click(w, "btnOk");
       },
       194},
      {names::kExtract,
       {folderIds, "[]", "0"},
       "ExtractDlg",
       [&](QWidget* w) {
         Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(out.string()));
         Click(w, "btnOk");
       },
       198},
      {names::kMoveBase,
       {},
       "MoveBaseDlg",
       [&](QWidget* w) {
         Child<QLineEdit>(w, "editLocation")
             ->setText(QString::fromStdString(out.string() + "/base"));
         QTest::qWait(700);
         Click(w, "btnOK");
       },
       112},
  };
  TSrvConn* real = conn()->ZQSrv;
  TRefusing refusing({"startfind", "startexport", "startextractimages", "movebase"});
  TSrvConn stranger(0, real->BaseId(), &refusing);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    std::string said;
    WhenShownLong(c.window, [&](QWidget* w) {
      AnswerMessage(&said, std::string("refused_") + c.window);
      c.start(w);
    });
    conn()->ZQSrv = &stranger;
    const int result = LaunchDialog(c.launcher, conn(), c.args);
    conn()->ZQSrv = real;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(said, WideToUtf8(InterfaceString(c.text)));
  }
  for (const auto& entry : fs::recursive_directory_iterator(out))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

// A poll that loses the task ends the export, the extraction, the search
// and the move of the base with their own words, and their launchers
// report the failure.
TEST_F(DataDialogsTest, ALostTaskIsSaidWithItsOwnWords) {
  const fs::path out = fs::path(root()) / "lost";
  fs::create_directories(out);
  const std::string folderIds = "[" + std::to_string(cat()) + "]";
  TSrvConn* real = conn()->ZQSrv;
  TRefusing refusing({"nextexport", "nextextractimages", "nextfind", "nextmovebase"});
  TSrvConn lossy(0, real->BaseId(), &refusing);
  std::string said;
  WhenShownLong("ExtractDlg", [&](QWidget* w) {
    Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(out.string()));
    AnswerMessage(&said, "lost_extract");
    Click(w, "btnOk");
  });
  conn()->ZQSrv = &lossy;
  EXPECT_EQ(LaunchDialog(names::kExtract, conn(), {folderIds, "[]", "0"}), 0);
  EXPECT_EQ(said, WideToUtf8(InterfaceString(iExtractProblem)));
  said.clear();
  WhenShownLong("ExportDlg", [&](QWidget* w) {
    Click(w, "rbToXML");
    Click(w, "rbSingle");
    Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(out.string() + "/l.xml"));
    AnswerMessage(&said, "lost_export");
    Click(w, "btnOk");
  });
  EXPECT_EQ(LaunchDialog(names::kExport, conn(), {"", std::to_string(cat()), "[]", folderIds}), 0);
  EXPECT_EQ(said, WideToUtf8(InterfaceString(iexrFail)));

  // A search whose poll is refused is no search that found nothing: it
  // says so, hands the side bar nothing, and its launcher fails.
  said.clear();
  results_.calls = 0;
  WhenShownLong("FindContentDlg", [&](QWidget* w) {
    Words(w, "fox");
    Places(w, true, true, true, true);
    Click(w, "rbAllFolders");
    AnswerMessage(&said, "lost_find");
    Click(w, "btnFind");
  });
  EXPECT_EQ(LaunchDialog(names::kFind, conn(), {"0"}), 0);
  EXPECT_EQ(said, WideToUtf8(InterfaceString(ierZQServ)));
  EXPECT_EQ(results_.calls, 0);

  // A move whose poll is refused has no result to show for itself: it
  // counts as failed, with the move's own words.
  said.clear();
  const std::string moved = (out / "lostbase").string();
  WhenShownLong(
      "MoveBaseDlg",
      [&](QWidget* w) {
        Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(moved));
        QTest::qWait(700);
        AnswerMessage(&said, "lost_move_base");
        Click(w, "btnOK");
      },
      60000);
  EXPECT_EQ(LaunchDialog(names::kMoveBase, conn(), {}), 0);
  conn()->ZQSrv = real;
  EXPECT_EQ(said, WideToUtf8(InterfaceString(ierMoveBase2)));
  // The server went on with the move unpolled; the connection follows it
  // there before the next case.
  EXPECT_TRUE(Follows(moved + "/")) << WideToUtf8(conn()->BaseKeeper->SaveRoot());
}

// The real server's transport, except that the end of a copy is answered
// as the poll of a copy that stopped on a full disk answers it.
class TFullDiskCopy : public TPipeHandler {
 public:
  bool SendAndRecvData(std::string_view message, std::string& headers,
                       std::string& content) override {
    if (!TPipeHandler::SendAndRecvData(message, headers, content)) return false;
    if (message.find("/nextcopy ") != std::string_view::npos) {
      content = R"({"result":"error","data":{"foundTask":true,"ended":true,"progress":50,)"
                R"("exportResult":5}})";
    }
    return true;
  }
};

// A copy of a selection that stopped at a change it could not store says
// so, and its launcher reports no success.
TEST_F(DataDialogsTest, ACopyThatStoppedOnAFullDiskIsSaid) {
  RegisterLongTaskLaunchers();
  TSrvConn* real = conn()->ZQSrv;
  TFullDiskCopy full;
  TSrvConn copying(0, real->BaseId(), &full);
  std::string said;
  WhenShownLong("CMForm", [&](QWidget*) { AnswerMessage(&said, "copy_full_disk"); });
  conn()->ZQSrv = &copying;
  const int result = LaunchDialog(names::kCopyMove, conn(),
                                  {"[" + std::to_string(cat()) + "]", "[]",
                                   std::to_string(cmCopyList), "", "", "2", "0", "[]", "[]", "0"});
  conn()->ZQSrv = real;
  EXPECT_NE(result, 1);
  EXPECT_EQ(said, WideToUtf8(TaskFailedText(5)));
}

// --- import ----------------------------------------------------------------------------

TEST_F(DataDialogsTest, AnImportWhoseListCannotBeWrittenStartsNothing) {
  const std::string files = root() + "/files";
  fs::create_directories(files);
  std::ofstream(files + "/one.htm") << "<p>one</p>";
  const std::string deep = testing::MakeFolderTooDeepForFiles(root() + "/deeptmp");
  const std::string keep = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  setenv("TMPDIR", deep.c_str(), 1);
  std::string said;
  WhenShownLong("dlgSelectFile", [&](QWidget* d) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == "ImportItemDlg") Shot(w, "import_dialog");
    auto* dialog = static_cast<QFileDialog*>(d);
    dialog->setDirectory(QString::fromStdString(files));
    QTest::qWait(300);
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText("one.htm");
    Shot(d, "import_picker");
    AnswerMessage(&said, "import_list_unwritable");
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  EXPECT_EQ(LaunchDialog(names::kImportItem, conn(), {std::to_string(cat())}), 0);
  setenv("TMPDIR", keep.c_str(), 1);
  EXPECT_EQ(said, WideToUtf8(InterfaceString(ierPath)));
}

// --- the server's pickers ----------------------------------------------------------------

// With the server's pickers asked for, Browse in the export, extract and
// move-base dialogs opens the server's folder tree at the field's folder
// (or the nearest one that exists), and the folder chosen there goes back
// into the field in each dialog's own way.
TEST_F(DataDialogsTest, TheDataDialogsBrowseThroughTheServersPickers) {
  const fs::path picked = fs::path(root()) / "pickers";
  fs::create_directories(picked / "export");
  fs::create_directories(picked / "extract");
  const std::string top = picked.string();
  const std::string folderIds = "[" + std::to_string(cat()) + "]";
  struct Case {
    const char* launcher;
    std::vector<std::string> args;
    const char* window;
    std::function<void(QWidget*)> setup;
    std::string opened;  // the tree's folder when it shows
    std::string field;   // the field after "pickers" was chosen
  } cases[] = {
      {names::kExtract,
       {folderIds, "[]", "0"},
       "ExtractDlg",
       [&](QWidget* w) {
         Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(top + "/extract/"));
       },
       "extract",
       top + "/"},
      {names::kExport,
       {"", std::to_string(cat()), "[]", folderIds},
       "ExportDlg",
       [&](QWidget* w) {
         Click(w, "rbToMHT");
         Click(w, "rbSingle");
         Child<QLineEdit>(w, "editLocation")
             ->setText(QString::fromStdString(top + "/export/Reading.mht"));
       },
       "export",
       top + "/Reading.mht"},
      {names::kMoveBase,
       {},
       "MoveBaseDlg",
       [&](QWidget* w) {
         // No such folder yet: the tree opens at the one above it.
         Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(top + "/base"));
       },
       "pickers",
       top + "/sorvane/"},
  };
  SetServerFilePickers(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    std::string opened, field;
    WhenShownLong(c.window, [&](QWidget* w) {
      c.setup(w);
      WhenShownLong("SelectDirDlg", [&](QWidget* picker) {
        auto* tree = Child<QTreeWidget>(picker, "tvFolders");
        QTreeWidgetItem* at = tree ? tree->currentItem() : nullptr;
        if (at) opened = at->text(0).toStdString();
        if (std::string(c.window) == "ExportDlg") Shot(picker, "export_server_folder_picker");
        // Up to "pickers", then OK.
        while (at && at->text(0) != "pickers") at = at->parent();
        if (at) tree->setCurrentItem(at);
        Click(picker, "btnOK");
      });
      Click(w, "btnBrowse");
      field = Child<QLineEdit>(w, "editLocation")->text().toStdString();
      Click(w, "btnCancel");
    });
    EXPECT_EQ(LaunchDialog(c.launcher, conn(), c.args), 0);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(field, c.field);
  }
  SetServerFilePickers(false);
  // Browsing made no folder.
  EXPECT_FALSE(fs::exists(picked / "base"));
  EXPECT_FALSE(fs::exists(picked / "sorvane"));
}

// --- move base -------------------------------------------------------------------------

TEST_F(DataDialogsTest, MoveBaseAsksOnceTypingPausesAndMovesTheBase) {
  TSrvConn& srv = *conn()->ZQSrv;
  const std::u16string before = conn()->BaseKeeper->SaveRoot();
  ASSERT_FALSE(before.empty());
  const std::string target = root() + "/Moved";
  int checks = -1;
  bool insideOk = true;
  std::string insideSaid;
  WhenShownLong(
      "MoveBaseDlg",
      [&](QWidget* w) {
        auto* edit = Child<QLineEdit>(w, "editLocation");
        auto* dialog = static_cast<TMoveBaseDlg*>(w);
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, QString::fromStdString(target));
        QTest::qWait(1000);
        checks = dialog->Checks();
        // A folder inside the base cannot be confirmed, and the dialog
        // says why.
        auto* refused = Child<QLabel>(w, "lblRefused");
        EXPECT_TRUE(refused->text().isEmpty());
        edit->setText(QString::fromStdU16String(before) + "inner");
        QTest::qWait(700);
        insideOk = Child<QPushButton>(w, "btnOK")->isEnabled();
        insideSaid = refused->text().toStdString();
        Shot(w, "move_base_inside_refused");
        edit->setText(QString::fromStdString(target));
        QTest::qWait(700);
        EXPECT_TRUE(refused->text().isEmpty());
        Shot(w, "move_base_dialog");
        WhenShownLong(
            "BaseMover", [](QWidget* m) { Shot(m, "move_base_progress"); }, 60000);
        Click(w, "btnOK");
      },
      60000);
  EXPECT_EQ(LaunchDialog(names::kMoveBase, conn(), {}), 1);
  EXPECT_EQ(checks, 1);
  EXPECT_FALSE(insideOk);
  EXPECT_EQ(insideSaid, WideToUtf8(InterfaceString(ierMoveBase2)));
  bool holds = false;
  std::u16string corrected;
  ASSERT_TRUE(srv.IsBase(Utf8ToWide(target + "/"), holds, corrected));
  EXPECT_TRUE(holds) << WideToUtf8(corrected);
  EXPECT_TRUE(fs::exists(target));
  // The side bar follows: the mirror it shows is the moved base, with
  // its folders.
  EXPECT_TRUE(Follows(target + "/")) << WideToUtf8(conn()->BaseKeeper->SaveRoot());

  // The folder that holds the base is refused by the server, with its
  // message, and the launcher says it failed.
  std::string said;
  WhenShownLong(
      "MoveBaseDlg",
      [&](QWidget* w) {
        Child<QLineEdit>(w, "editLocation")->setText(QString::fromStdString(root() + "/"));
        QTest::qWait(700);
        AnswerMessage(&said, "move_base_to_its_parent");
        Click(w, "btnOK");
      },
      60000);
  EXPECT_EQ(LaunchDialog(names::kMoveBase, conn(), {}), 0);
  EXPECT_FALSE(said.empty());
  EXPECT_EQ(said, WideToUtf8(InterfaceString(ierMoveBase2)));
}

}  // namespace
}  // namespace sorvane::client

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  sorvane::client::InstallLibraryDialogs();
  sorvane::client::RegisterDialogWindowLaunchers();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
