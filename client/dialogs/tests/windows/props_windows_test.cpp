// The item and folder properties, the media preview and the pickers,
// offscreen against the real zqserv in a temporary HOME, opened through
// their launchers and driven as a user would; what they did is read back
// through the request protocol. A picture of every dialog goes to the
// test's output folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "client/core/change_receiver.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/conn_impl.h"
#include "client/core/server_transport.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/cat_prop_data.h"
#include "client/dialogs/cat_prop_dlg.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/preview_data.h"
#include "client/dialogs/props_launchers.h"
#include "client/dialogs/window_launchers.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/browser/own_scheme.h"
#include "platform/browser/web_view.h"
#include "support/connected_base.h"
#include "support/when_shown.h"

namespace sorvane::client {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string OutputDir() {
  return TEST_OUTPUT_DIR;
}

// A failed save is a non-fatal failure, so the dialog action that called this goes on to press its
// closing button. The folder is made on each call because any test may be the first to run, and a
// second picture of the same name replaces the first.
void Shot(QWidget* widget, const std::string& name) {
  QDir().mkpath(QString::fromStdString(OutputDir()));
  EXPECT_TRUE(widget->grab().save(QString::fromStdString(OutputDir() + "/" + name + ".png")));
}

// These windows are given longer to show and to close than the shared
// helper gives by default.
void WhenShownSlow(const QString& name, std::function<void(QWidget*)> act) {
  // Sets up what to do once the window of this name shows; it is called before the launcher or
  // button that opens the window, because that call returns only when the dialog has closed.
  // Locals captured by reference therefore stay alive while the action runs.
  WhenShown(name, std::move(act), 8000, 15000);
}

// Lets the event loop run until the check holds or 5 s passed.
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer clock;
  // qWait runs the event loop between two checks, so the dialog's own timers and answers move on;
  // a plain sleep would hold them up. The check is asked once more for the return value, so it
  // must be harmless to call again after it has held.
  clock.start();
  while (!done() && clock.elapsed() < 5000) QTest::qWait(20);
  return done();
}

// Finds a descendant of the form by object name and type. A miss is reported with the name but
// does not stop the test, and null comes back, so a caller that can do without the widget has to
// test the result.
template <typename T>
T* Child(QWidget* form, const char* name) {
  T* child = form->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// click() does nothing on a disabled button, so where the button's state matters it is checked
// separately. When the button opens a modal dialog, this returns only after that dialog has
// closed, so the lines after a press can check its outcome.
void Press(QWidget* form, const char* name) {
  if (auto* button = Child<QPushButton>(form, name)) button->click();
}

// An animated GIF of two frames of one colour each, every pixel coded
// after a clear code, so the codes stay 3 bits wide.
std::string TwoFrameGif(int width, int height) {
  std::string gif = "GIF89a";
  // Two bytes, low one first, as GIF stores its numbers: 300 is 0x012C and goes out as 2C 01.
  // Values from 0 to 65535 fit.
  const auto word = [&](int value) {
    gif += static_cast<char>(value & 0xFF);
    gif += static_cast<char>(value >> 8);
  };
  word(width);
  word(height);
  // The length is passed because these literals contain zero bytes; built from the pointer alone,
  // the string would end at the first of them.
  gif += std::string("\xF0\x00\x00", 3);
  gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);  // red, blue
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  // The frame number is also the colour index its pixels use, so frame 0 is all red and frame 1
  // all blue.
  for (int index = 0; index < 2; ++index) {
    gif += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
    gif += '\x2C';
    word(0);
    word(0);
    word(width);
    word(height);
    // Appended as a char, not as a string literal: an appended "\x00" literal would add nothing.
    gif += '\x00';
    gif += '\x02';
    std::string bits;
    uint32_t buffer = 0;
    int count = 0;
    // Packs 3-bit codes from the low bits up and moves out each full byte. For frame 0 the codes
    // 4, 0, 4 make 4 + (0 << 3) + (4 << 6) = 0x104 with 9 bits held; byte 04 goes out, and the
    // value 1 with one bit stays for the next code.
    const auto code = [&](uint32_t value) {
      buffer |= value << count;
      count += 3;
      while (count >= 8) {
        bits += static_cast<char>(buffer & 0xFF);
        buffer >>= 8;
        count -= 8;
      }
    };
    // Code 4 clears the decoder's table before each pixel, so the table never grows enough to
    // widen the codes. The price is 6 bits a pixel, which doesn't matter for pictures this small.
    for (int i = 0; i < width * height; ++i) {
      code(4);
      code(static_cast<uint32_t>(index));
    }
    // Code 5 ends the pixel data. The total is 6 bits a pixel plus these 3, an odd number, so a
    // partly filled byte is left over and the next line has to write it out.
    code(5);
    if (count) bits += static_cast<char>(buffer & 0xFF);
    // A data block starts with its length in one byte, so it holds at most 255. A 30 x 20 frame
    // has 3603 bits, that is 451 bytes, and goes out as blocks of 255 and 196; substr cuts the
    // last one short by itself.
    for (size_t at = 0; at < bits.size(); at += 255) {
      const std::string block = bits.substr(at, 255);
      gif += static_cast<char>(block.size());
      gif += block;
    }
    // A block of length zero closes the frame's data; without it a reader would take the next
    // frame's bytes for more of this one.
    gif += '\x00';
  }
  gif += '\x3B';
  return gif;
}

// A picture of the given colour with a yellow rectangle of half its width and height in the
// middle. At 200 x 120 the yellow starts at (50, 30) and is 100 x 60, so corner and centre pixels
// tell whether the picture arrived whole.
std::string Png(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  // The painter is a temporary that ends with this statement, so the drawing is finished before
  // the image is saved.
  QPainter(&image).fillRect(width / 4, height / 4, width / 2, height / 2, Qt::yellow);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// One 16 x 16 image, so the icon picker is expected to list exactly one entry for it. Writing ICO
// needs Qt's plugin for that format; without it the result would be empty.
std::string Ico() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "ICO");
  return bytes.toStdString();
}

// Address and type come in as UTF-8 and are widened. The data is carried as a string with its own
// length, so binary content with zero bytes stays whole.
TItemContentFile File(const std::string& url, const std::string& mime, std::string data) {
  TItemContentFile file;
  file.url = Utf8ToWide(url);
  file.mime = Utf8ToWide(mime);
  file.data = std::move(data);
  return file;
}

// One server and one base serve the whole suite, so what a test saves is still there for the next.
// Tests therefore use titles of their own, and mostly folders of their own. The dialogs work on
// conn(), while srv_ is a second client whose reads show what the server holds, not what the
// dialog believes.
class PropsWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new testing::TConnectedBase;
    // The server has to be running before the second client is made below. If the start fails, the
    // function returns here and srv_ stays null.
    ASSERT_NO_FATAL_FAILURE(base_->Start(u"Reading", u"http://127.0.0.1:57013/page.html"));
    srv_ = new TSrvConn(0, u"");
  }
  static void TearDownTestSuite() {
    // The second client goes first, while the server it talks to is still up.
    delete srv_;
    srv_ = nullptr;
    base_->Stop();
    delete base_;
    base_ = nullptr;
  }
  void SetUp() override {
    // The tests compare English texts such as "2 Pages, 1 Folders", so the language is set anew
    // before each one and does not depend on what ran earlier.
    ClearInterfaceStrings();
    SetLanguage(u"en");
  }
  TConn* conn() { return base_->conn; }
  static std::string root() { return base_->root(); }

  // Saves a page into the folder and waits for the server to hold it.
  static TItemId SavePage(int32_t cat, const std::string& title, TItemContentFile main,
                          std::vector<TItemContentFile> files = {}) {
    // The new item's id is found by looking for its title in the folder's list, so the title must
    // be unique there; with two of the same title the last one listed would win. After 10 s
    // without a match the failure is reported and an empty id returned.
    TItemData data;
    data.ItemType = sorvane::itPage;
    // The address is copied before main is moved into the content below; after the move it could
    // no longer be relied on.
    data.MetaData.url = main.url;
    data.MetaData.title = Utf8ToWide(title);
    data.MetaData.IconMark = mkStandard;
    data.content.MainFile = std::move(main);
    data.content.files = std::move(files);
    srv_->SavePage(cat, data, false);
    TItemId found;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (found.IsEmpty() && Clock::now() < end) {
      if (auto items = srv_->GetItems(cat)) {
        for (int32_t i = 0; i < items->count(); ++i) {
          const TJSONData* item = items->GetObject(i);
          if (item && item->GetWideStr(u"title") == Utf8ToWide(title))
            JSONGetItemId(*item, u"itemId", found);
        }
      }
      // The pause is taken only after a miss, so a page that is already listed costs no delay.
      if (found.IsEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(found.IsEmpty()) << title;
    return found;
  }
  static int32_t NewFolder(int32_t parent, const std::u16string& title) {
    // A refused folder is reported, but the test goes on with whatever id AddCat left, which is 0
    // if it wrote none.
    int32_t id = 0;
    EXPECT_TRUE(srv_->AddCat(parent, title, id));
    return id;
  }
  static std::string ItemArg(const TItemId& id) {
    // The launchers take an item as a JSON pair, folder first: item 12 of folder 5 becomes
    // "[5,12]".
    return "[" + std::to_string(id.CatId) + "," + std::to_string(id.id) + "]";
  }
  // What the base holds on disk: every file with its size and time.
  static std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> BaseFiles() {
    // Two of these maps are equal only if paths, sizes and write times all agree, so a file
    // rewritten with the same bytes still counts as a change. Callers pause before taking one, to
    // let the server finish its own writes.
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root() + "/Base"))
      if (entry.is_regular_file())
        files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
    return files;
  }
  // Waits until the connection's mirror holds the folder another client
  // made (its change receiver applies the server's notices).
  bool Mirrored(int32_t id) {
    // Folders in these tests are made through srv_, so conn() learns of them only from the
    // server's notices. A folder dialog is launched on conn(), which is why this is called before
    // the launch. Gives up after 5 s and returns false.
    const auto end = Clock::now() + std::chrono::seconds(5);
    TCatList* list = nullptr;
    while (Clock::now() < end) {
      if (conn()->BaseKeeper->GetBase(list) && list && list->FindCat(id)) return true;
      static_cast<TConnImpl*>(conn())->Receiver().Pump(50);
    }
    return false;
  }

  static testing::TConnectedBase* base_;
  static TSrvConn* srv_;
};
testing::TConnectedBase* PropsWindowsTest::base_ = nullptr;
TSrvConn* PropsWindowsTest::srv_ = nullptr;

TEST_F(PropsWindowsTest, ItemPropertiesStoreTitleCommentKeywordsAndMark) {
  const TItemId id = SavePage(
      base_->cat, "Edited page",
      File("http://127.0.0.1:57013/edited.html", "text/html", "<html><body>edited</body></html>"));
  // This only registers the action. The dialog opens in LaunchDialog further down, which returns 1
  // after OK and 0 after Cancel; by then everything in here has run.
  WhenShownSlow("ItemPropDlg", [](QWidget* form) {
    EXPECT_EQ(Child<QLineEdit>(form, "editTitle")->text(), "Edited page");
    EXPECT_EQ(Child<QLabel>(form, "lblFolder2")->text(), "Reading");
    // Entries 0 to 31, with the custom icon last. The icon test picks it by index 31, so a mark
    // added or removed has to be followed there too.
    EXPECT_EQ(Child<QComboBox>(form, "cbMarks")->count(), 32);
    EXPECT_EQ(Child<QComboBox>(form, "cbMarks")->itemText(31), "Custom...");
    auto* title = Child<QLineEdit>(form, "editTitle");
    // With the whole text selected, the insert replaces the stored title instead of adding to it.
    title->selectAll();
    // A title pasted with its line breaks.
    title->insert("First line\nsecond line");
    auto* comment = Child<QPlainTextEdit>(form, "memComment");
    comment->setFocus();
    QTest::keyClicks(comment, "A comment");
    auto* keywords = Child<QPlainTextEdit>(form, "memKeyWords");
    keywords->setFocus();
    QTest::keyClicks(keywords, "alpha beta");
    QTest::keyClick(keywords, Qt::Key_Return);  // starts no line
    // The space typed here is the one expected between "beta" and "gamma", so the stored "alpha
    // beta gamma" shows that Return added neither a break nor a blank.
    QTest::keyClicks(keywords, " gamma");
    auto* marks = Child<QComboBox>(form, "cbMarks");
    marks->setFocus();
    // The page was saved with the standard mark at entry 0, so three steps down lead to entry 3,
    // read back below as mkMark3.
    for (int i = 0; i < 3; ++i) QTest::keyClick(marks, Qt::Key_Down);
    EXPECT_EQ(marks->currentIndex(), 3);
    Shot(form, "item_properties_general");
    Press(form, "btnOK");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kItemProp, conn(), {ItemArg(id)}), 1);
  // Asked through the second client, so this is the server's copy and not the dialog's.
  const std::unique_ptr<TItemData> stored = srv_->GetItemData(id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(WideToUtf8(stored->MetaData.title), "First line second line");
  EXPECT_EQ(WideToUtf8(stored->MetaData.comment), "A comment");
  EXPECT_EQ(WideToUtf8(stored->MetaData.KeyWords), "alpha beta gamma");
  EXPECT_EQ(stored->MetaData.IconMark, mkMark3);

  // Opened again and closed with OK, unchanged: nothing is sent, so the
  // base's files stay as they are.
  QTest::qWait(300);
  const auto before = BaseFiles();
  WhenShownSlow("ItemPropDlg", [](QWidget* form) {
    EXPECT_EQ(Child<QComboBox>(form, "cbMarks")->currentIndex(), 3);
    Press(form, "btnOK");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kItemProp, conn(), {ItemArg(id)}), 1);
  // Long enough for a change sent by mistake to reach the disk before the files are compared.
  QTest::qWait(500);
  EXPECT_EQ(BaseFiles(), before);
}

TEST_F(PropsWindowsTest, DeletingTwoElementsAfterOneLeftOutRemovesExactlyTheirFiles) {
  // The local file can't be taken for a web page: the list leaves it out.
  const TItemId id = SavePage(
      base_->cat, "Page with elements",
      File("http://127.0.0.1:57013/elements.html", "text/html", "<html><img src=a.png></html>"),
      {File("http://127.0.0.1:57013/a.png", "image/png", Png(60, 40, Qt::red)),
       File("file:///home/someone/b.png", "image/png", Png(20, 20, Qt::green)),
       File("http://127.0.0.1:57013/c.txt", "text/plain", "line one\nline two\n"),
       File("http://127.0.0.1:57013/d.gif", "image/gif", TwoFrameGif(30, 20))});
  WhenShownSlow("ItemPropDlg", [](QWidget* form) {
    Child<QTabWidget>(form, "PageControl1")->setCurrentIndex(1);
    auto* list = Child<QTreeWidget>(form, "lvElements");
    // The main file and three of the four others. Row numbers and file indexes part company here:
    // row 1 is files[0], but row 2 is files[2] and row 3 is files[3], because files[1] has no row.
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "http://127.0.0.1:57013/a.png");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "http://127.0.0.1:57013/c.txt");
    // The main file can't be deleted.
    EXPECT_FALSE(Child<QPushButton>(form, "btnDelete")->isEnabled());
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_TRUE(Child<QPushButton>(form, "btnDelete")->isEnabled());
    EXPECT_EQ(Child<QLabel>(form, "lblInfo1")->text(), "Type: image/png");
    Shot(form, "item_properties_elements");
    // The current row moves to the text, then the GIF joins the selection, so one press of Delete
    // takes both and 4 rows become 2.
    list->setCurrentItem(list->topLevelItem(2));
    list->topLevelItem(3)->setSelected(true);
    EXPECT_NE(form->findChild<QPlainTextEdit*>("memPreview"), nullptr);
    Press(form, "btnDelete");
    EXPECT_EQ(list->topLevelItemCount(), 2);
    Press(form, "btnOK");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kItemProp, conn(), {ItemArg(id)}), 1);
  const std::unique_ptr<TItemData> stored = srv_->GetItemData(id);
  ASSERT_NE(stored, nullptr);
  // Taking rows for file indexes would have removed b.png and c.txt. The right result keeps a.png
  // and the unlisted b.png, in their old order.
  ASSERT_EQ(stored->content.files.size(), 2u);
  EXPECT_EQ(WideToUtf8(stored->content.files[0].url), "http://127.0.0.1:57013/a.png");
  EXPECT_EQ(WideToUtf8(stored->content.files[1].url), "file:///home/someone/b.png");
}

TEST_F(PropsWindowsTest, ALoadedThumbnailReadsBackAsAJpegOfTheThumbnailWidth) {
  const TItemId id = SavePage(base_->cat, "Thumbnail page",
                              File("http://127.0.0.1:57013/thumb.html", "text/html", "<p>t</p>"));
  const std::string picture = root() + "/picture.png";
  // The stream is a temporary that closes with the statement, so the file is complete before a
  // dialog reads it.
  std::ofstream(picture, std::ios::binary) << Png(900, 1200, Qt::blue);
  // The picker opens where pictures were loaded from last.
  conn()->sets->SetStr(TAppSets::kImportDir, Utf8ToWide(root() + "/"));
  WhenShownSlow("ItemPropDlg", [&](QWidget* form) {
    Child<QTabWidget>(form, "PageControl1")->setCurrentIndex(2);
    // The picker's action has to be set before btnLoad is pressed, because that press does not
    // return until the picker is closed.
    WhenShownSlow("SelectFileDlg", [&](QWidget* picker) {
      auto* files = Child<QTreeWidget>(picker, "tvFiles");
      QTreeWidgetItem* chosen = nullptr;
      for (int i = 0; files && i < files->topLevelItemCount(); ++i)
        if (files->topLevelItem(i)->text(0) == "picture.png") chosen = files->topLevelItem(i);
      // An ASSERT inside an action leaves only that lambda; the launcher and the rest of the test
      // still run.
      ASSERT_NE(chosen, nullptr);
      files->setCurrentItem(chosen);
      Press(picker, "btnOK");
    });
    Press(form, "btnLoad");
    EXPECT_FALSE(Child<QLabel>(form, "imgThumbnail")->pixmap().isNull());
    Shot(form, "item_properties_thumbnail");
    Press(form, "btnOK");
  });
  // The picture is picked through the server's file picker.
  SetServerFilePickers(true);
  // The switch outlives the dialog, so it is turned off again right after the launch.
  // ACancelledFolderPickCreatesNothing relies on getting Qt's own file dialog.
  EXPECT_EQ(LaunchDialog(dialog_names::kItemProp, conn(), {ItemArg(id)}), 1);
  SetServerFilePickers(false);
  const std::unique_ptr<TItemData> stored = srv_->GetItemData(id);
  ASSERT_NE(stored, nullptr);
  const QImage thumbnail =
      QImage::fromData(reinterpret_cast<const uchar*>(stored->thumbnail.data()),
                       static_cast<int>(stored->thumbnail.size()), "JPEG");
  ASSERT_FALSE(thumbnail.isNull());
  EXPECT_EQ(thumbnail.width(), conn()->ConnData->FTHUMBWidth);
}

TEST_F(PropsWindowsTest, AFailedIconPickIsACancelWithItsReasonAndKeepsTheIcon) {
  const TItemId id = SavePage(base_->cat, "Icon page",
                              File("http://127.0.0.1:57013/icon.html", "text/html", "<p>i</p>"));
  const std::string icon = root() + "/mark.ico";
  std::ofstream(icon, std::ios::binary) << Ico();
  // Filled from the innermost of three nested actions and read after LaunchDialog has returned.
  QString reason;
  WhenShownSlow("ItemPropDlg", [&](QWidget* form) {
    WhenShownSlow("dlgIcons", [&](QWidget* picker) {
      Child<QLineEdit>(picker, "edtPath")->setText(QString::fromStdString(icon));
      auto* list = Child<QListWidget>(picker, "lvIcons");
      EXPECT_EQ(list->count(), 1);
      EXPECT_TRUE(Child<QPushButton>(picker, "btnOK")->isEnabled());
      Shot(picker, "icon_picker");
      // The file goes before the pick is taken.
      fs::remove(icon);
      // The picker has already listed the icon, so OK is enabled and the failure comes only when
      // the file is read. The message's action is set before the press that brings the message up.
      WhenShownSlow("MessForm", [&](QWidget* message) {
        reason = Child<QLabel>(message, "Message")->text();
        Shot(message, "icon_pick_failed");
        Press(message, "OK");
      });
      Press(picker, "btnOK");
    });
    auto* marks = Child<QComboBox>(form, "cbMarks");
    // Choosing the last entry opens the icon picker from within this call, so the index can be
    // checked as soon as it returns.
    marks->setCurrentIndex(31);
    // Back at the entry it had: nothing chosen.
    EXPECT_EQ(marks->currentIndex(), 0);
    Press(form, "btnOK");
  });
  QTest::qWait(300);
  // The action above has only been registered so far, so this is the state before the dialog
  // opens.
  const auto before = BaseFiles();
  EXPECT_EQ(LaunchDialog(dialog_names::kItemProp, conn(), {ItemArg(id)}), 1);
  EXPECT_NE(reason.indexOf("cannot be read"), -1) << reason.toStdString();
  QTest::qWait(300);
  EXPECT_EQ(BaseFiles(), before);
  std::unique_ptr<TItemData> stored = srv_->GetItemData(id);
  ASSERT_NE(stored, nullptr);
  // OK returned 1 although the pick failed: the failed pick counts as no change and does not stop
  // the dialog from closing.
  EXPECT_EQ(stored->MetaData.IconMark, mkStandard);

  // A pick that works becomes the item's own icon.
  std::ofstream(icon, std::ios::binary) << Ico();
  WhenShownSlow("ItemPropDlg", [&](QWidget* form) {
    WhenShownSlow("dlgIcons", [&](QWidget* picker) {
      Child<QLineEdit>(picker, "edtPath")->setText(QString::fromStdString(icon));
      Press(picker, "btnOK");
    });
    // The same step as before, but the file stays in place this time, so the entry stays at 31.
    Child<QComboBox>(form, "cbMarks")->setCurrentIndex(31);
    EXPECT_EQ(Child<QComboBox>(form, "cbMarks")->currentIndex(), 31);
    Press(form, "btnOK");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kItemProp, conn(), {ItemArg(id)}), 1);
  stored = srv_->GetItemData(id);
  ASSERT_NE(stored, nullptr);
  // Mark and picture go together: the custom mark is stored along with the icon's own bytes.
  EXPECT_EQ(stored->MetaData.IconMark, mkCustom);
  EXPECT_FALSE(stored->icon.empty());
}

TEST_F(PropsWindowsTest, ARefusedChangeIsToldAndTheDialogStays) {
  const int32_t doomed = NewFolder(kDataCatId, u"Doomed");
  const TItemId id = SavePage(doomed, "Doomed page",
                              File("http://127.0.0.1:57013/doomed.html", "text/html", "<p>d</p>"));
  QString told;
  WhenShownSlow("ItemPropDlg", [&](QWidget* form) {
    // The folder goes while the dialog is open.
    auto cats = std::make_unique<TJSONData>(jsArray);
    // The folder is deleted by the other client, so the dialog still shows an item that the server
    // no longer has.
    cats->AddInteger(u"", doomed);
    const int32_t task = srv_->StartDelete(std::move(cats), nullptr);
    bool ended = false;
    // Deleting is a task that the client asks about until it ends, here at most 200 times with 20
    // ms between, about 4 s. The title is changed after that, so OK meets a folder that has gone.
    for (int i = 0; i < 200 && !ended; ++i) {
      int32_t progress = 0;
      srv_->NextDelete(task, false, ended, progress);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Child<QLineEdit>(form, "editTitle")->setText("Renamed");
    WhenShownSlow("MessForm", [&](QWidget* message) {
      told = Child<QLabel>(message, "Message")->text();
      Press(message, "OK");
    });
    Press(form, "btnOK");
    // The refused OK must leave the dialog open with the typed title. Cancel then closes it, so
    // the launch returns 0.
    EXPECT_TRUE(form->isVisible());
    Press(form, "btnCancel");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kItemProp, conn(), {ItemArg(id)}), 0);
  EXPECT_NE(told.indexOf("could not be saved"), -1) << told.toStdString();
}

TEST_F(PropsWindowsTest, FolderPropertiesShowTheSizesTheServerReports) {
  const int32_t sized = NewFolder(kDataCatId, u"Sized");
  SavePage(sized, "One",
           File("http://127.0.0.1:57013/one.html", "text/html", std::string(3000, 'x')));
  SavePage(sized, "Two", File("http://127.0.0.1:57013/two.html", "text/html", "<p>two</p>"));
  NewFolder(sized, u"Inner");
  // What the size task reports, asked here too.
  TItemIdsList none;
  int32_t folders = 0;
  // The same count that the dialog asks for, run once by the second client. Its numbers are the
  // expected values, so the test depends on no fixed size on disk.
  const int32_t task = srv_->StartCatSize(sized, none, folders);
  bool ended = false;
  int64_t size = 0, on_disk = 0;
  int32_t pages = 0, progress = 0;
  // Each answer overwrites the sizes and the page count, so they are compared only after the task
  // has reported its end.
  for (int i = 0; i < 200 && !ended; ++i) {
    srv_->NextCatSize(task, false, ended, on_disk, size, pages, progress);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(pages, 2);
  WhenShownSlow("CatPropDlg", [&](QWidget* form) {
    // The cast is needed to read EndCatSize, which is no widget and so can't be found by name.
    auto* dialog = static_cast<TCatPropDlg*>(form);
    // The labels are compared only once the dialog's own count has ended. WaitFor keeps the event
    // loop going, which lets the dialog continue while the test waits.
    EXPECT_TRUE(WaitFor([&] { return dialog->EndCatSize; }));
    EXPECT_EQ(Child<QLabel>(form, "lblSize2")->text().toStdU16String(), CatSizeText(size));
    EXPECT_EQ(Child<QLabel>(form, "lblSizeOnDisk2")->text().toStdU16String(), CatSizeText(on_disk));
    // Both pages and the one folder inside are counted; the folder itself is not.
    EXPECT_EQ(Child<QLabel>(form, "lblContains2")->text(), "2 Pages, 1 Folders");
    EXPECT_EQ(Child<QLineEdit>(form, "editTitle")->text(), "Sized");
    Shot(form, "folder_properties");
    Press(form, "btnCancel");
  });
  ASSERT_TRUE(Mirrored(sized));
  EXPECT_EQ(LaunchDialog(dialog_names::kCatProp, conn(), {std::to_string(sized)}), 0);
}

// The real server's transport, counting the polls of the size task: all
// of them, the cancels, and those sent after the first cancel.
class TCountingSizePolls : public TPipeHandler {
 public:
  // Looks for the size request in the message text, counts it and passes the message on unchanged,
  // so the dialog gets the server's real answers.
  bool SendAndRecvData(std::string_view message, std::string& headers,
                       std::string& content) override {
    if (message.find("/nextcatsize ") != std::string_view::npos) {
      // Tested before the cancel is counted, so the first cancel is not taken as sent after
      // itself. Poll, cancel, poll gives cancels 1 and after_cancel 1; a second cancel would raise
      // both.
      if (cancels > 0) ++after_cancel;
      if (message.find("\"cancel\":true") != std::string_view::npos) ++cancels;
      ++polls;
    }
    return TPipeHandler::SendAndRecvData(message, headers, content);
  }
  // Atomic, so the counts hold whichever thread sends the request and whichever reads them.
  std::atomic<int> polls = 0, cancels = 0, after_cancel = 0;
};

TEST_F(PropsWindowsTest, FolderPropertiesClosedWhileCountingSendOneCancel) {
  const int32_t counted = NewFolder(kDataCatId, u"Counted");
  SavePage(counted, "Counted page",
           File("http://127.0.0.1:57013/counted.html", "text/html", "<p>counted</p>"));
  ASSERT_TRUE(Mirrored(counted));
  TSrvConn* real = conn()->ZQSrv;
  // Declared before the connection that uses it, so it is destroyed after that connection.
  TCountingSizePolls counting;
  TSrvConn watched(0, real->BaseId(), &counting);
  bool early = false;
  WhenShownSlow("CatPropDlg", [&](QWidget* form) {
    // Read before Cancel is pressed. If the count had already ended there would be nothing to
    // cancel, and the test would prove nothing.
    early = !static_cast<TCatPropDlg*>(form)->EndCatSize;
    Press(form, "btnCancel");
  });
  // Swapped in just before the launch, so that only the dialog's traffic is counted.
  conn()->ZQSrv = &watched;
  EXPECT_EQ(LaunchDialog(dialog_names::kCatProp, conn(), {std::to_string(counted)}), 0);
  // Nothing is left polling once the dialog has gone.
  QTest::qWait(400);
  // conn() outlives this test, while the counting connection is a local, so the real one has to be
  // back before the function ends.
  conn()->ZQSrv = real;
  EXPECT_TRUE(early) << "the count ended before Cancel";
  EXPECT_EQ(counting.cancels, 1);
  EXPECT_EQ(counting.after_cancel, 0);
}

// A folder icon whose file is gone when OK is pressed in the icon picker
// is a Cancel with its reason: the folder keeps its icon, in the dialog
// and on the server. A .png file's picture becomes the icon.
TEST_F(PropsWindowsTest, AFailedFolderIconPickKeepsTheIconAndAPngIsTaken) {
  const int32_t folder = NewFolder(kDataCatId, u"Iconed");
  ASSERT_TRUE(Mirrored(folder));
  // Asks the server afresh at each call. A missing folder gives a text of its own, so it is not
  // confused with a folder that has an empty icon.
  const auto StoredIcon = [&] {
    const std::unique_ptr<TJSONData> cat = srv_->GetCat(folder);
    return cat ? cat->GetStr(u"icon") : std::string("no folder");
  };
  const std::string before = StoredIcon();
  const std::string icon = root() + "/folder.ico";
  std::ofstream(icon, std::ios::binary) << Ico();
  QString reason;
  QImage shown_before, shown_after;
  WhenShownSlow("CatPropDlg", [&](QWidget* form) {
    auto* image = Child<QLabel>(form, "imgCatIcoSmall");
    // Kept as an image, a copy of what the label showed, since the same label is read again after
    // the failed pick.
    shown_before = image->pixmap().toImage();
    WhenShownSlow("dlgIcons", [&](QWidget* picker) {
      Child<QLineEdit>(picker, "edtPath")->setText(QString::fromStdString(icon));
      EXPECT_EQ(Child<QListWidget>(picker, "lvIcons")->count(), 1);
      fs::remove(icon);
      WhenShownSlow("MessForm", [&](QWidget* message) {
        reason = Child<QLabel>(message, "Message")->text();
        Shot(message, "folder_icon_pick_failed");
        Press(message, "OK");
      });
      Press(picker, "btnOK");
    });
    Press(form, "btnChangeIcon");
    // By now both the message and the picker have closed, so this is what the failed pick left on
    // the form.
    shown_after = image->pixmap().toImage();
    Press(form, "btnOK");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kCatProp, conn(), {std::to_string(folder)}), 1);
  EXPECT_NE(reason.indexOf("cannot be read"), -1) << reason.toStdString();
  EXPECT_FALSE(shown_before.isNull());
  // QImage compares the pixels, so this holds even if the label was given the same picture again.
  EXPECT_EQ(shown_after, shown_before);
  QTest::qWait(300);
  EXPECT_EQ(StoredIcon(), before);

  const std::string png = root() + "/folder.png";
  std::ofstream(png, std::ios::binary) << Png(32, 32, Qt::red);
  QImage picked;
  WhenShownSlow("CatPropDlg", [&](QWidget* form) {
    WhenShownSlow("dlgIcons", [&](QWidget* picker) {
      Child<QLineEdit>(picker, "edtPath")->setText(QString::fromStdString(png));
      EXPECT_EQ(Child<QListWidget>(picker, "lvIcons")->count(), 1);
      Shot(picker, "folder_icon_picker_png");
      Press(picker, "btnOK");
    });
    Press(form, "btnChangeIcon");
    picked = Child<QLabel>(form, "imgCatIcoSmall")->pixmap().toImage();
    Shot(form, "folder_properties_png_icon");
    Press(form, "btnOK");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kCatProp, conn(), {std::to_string(folder)}), 1);
  ASSERT_FALSE(picked.isNull());
  // The picture scaled to the icon: red around, yellow in the middle.
  EXPECT_EQ(picked.pixelColor(1, 1), QColor(Qt::red));
  // In the 32 x 32 source the yellow runs from 8 to 23 both ways. Scaled to 16 x 16, for example,
  // it would run from 4 to 11, so (1, 1) lies in the red and (8, 8) in the yellow.
  EXPECT_EQ(picked.pixelColor(picked.width() / 2, picked.height() / 2), QColor(Qt::yellow));
  std::string after;
  // The new icon may reach the server after the dialog has closed, so it is asked for repeatedly.
  // The last answer stays in "after" for the failure text.
  EXPECT_TRUE(WaitFor([&] {
    after = StoredIcon();
    return after != before && !after.empty();
  })) << after;
}

TEST_F(PropsWindowsTest, ADuplicateFolderTitleIsToldAndNothingElseIsSent) {
  NewFolder(kDataCatId, u"Alpha");
  const int32_t beta = NewFolder(kDataCatId, u"Beta");
  QString told;
  WhenShownSlow("CatPropDlg", [&](QWidget* form) {
    Child<QLineEdit>(form, "editTitle")->setText("Alpha");
    // The comment is changed along with the taken title to show that a refused title holds back
    // the other fields too.
    Child<QPlainTextEdit>(form, "memComment")->setPlainText("must not be stored");
    WhenShownSlow("MessForm", [&](QWidget* message) {
      told = Child<QLabel>(message, "Message")->text();
      Shot(message, "folder_title_taken");
      Press(message, "OK");
    });
    Press(form, "btnOK");
    EXPECT_TRUE(form->isVisible());
    Press(form, "btnCancel");
  });
  ASSERT_TRUE(Mirrored(beta));
  EXPECT_EQ(LaunchDialog(dialog_names::kCatProp, conn(), {std::to_string(beta)}), 0);
  EXPECT_EQ(told, "A folder with this name already exists.");
  // Gives a comment sent by mistake time to arrive before the folder is read.
  QTest::qWait(300);
  const std::unique_ptr<TJSONData> cat = srv_->GetCat(beta);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(WideToUtf8(cat->GetWideStr(u"title")), "Beta");
  EXPECT_EQ(WideToUtf8(cat->GetWideStr(u"comment")), "");

  // A new title and comment that are free go through.
  WhenShownSlow("CatPropDlg", [&](QWidget* form) {
    Child<QLineEdit>(form, "editTitle")->setText("Gamma");
    Child<QPlainTextEdit>(form, "memComment")->setPlainText("stored");
    Press(form, "btnOK");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kCatProp, conn(), {std::to_string(beta)}), 1);
  std::unique_ptr<TJSONData> renamed;
  // Waits for the comment and then checks the title as well. The last answer is kept in "renamed"
  // for the checks below.
  EXPECT_TRUE(WaitFor([&] {
    renamed = srv_->GetCat(beta);
    return renamed && renamed->GetWideStr(u"comment") == u"stored";
  }));
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(WideToUtf8(renamed->GetWideStr(u"title")), "Gamma");
}

TEST_F(PropsWindowsTest, TheMediaPreviewShowsPicturesGifsAndTextsAndSaysVideosCanNot) {
  const int32_t media = NewFolder(kDataCatId, u"Media");
  const TItemId png = SavePage(
      media, "Picture", File("http://127.0.0.1:57013/p.png", "image/png", Png(200, 120, Qt::red)));
  const TItemId gif = SavePage(
      media, "Animation", File("http://127.0.0.1:57013/a.gif", "image/gif", TwoFrameGif(80, 60)));
  // Blanks before a line break and both kinds of break, CR LF and LF alone, go in; the preview is
  // expected to drop the blanks and show plain line feeds.
  const TItemId text = SavePage(
      media, "Text",
      File("http://127.0.0.1:57013/t.txt", "text/plain", "First line   \r\nSecond line\nlast"));
  const TItemId video = SavePage(media, "Video",
                                 File("http://127.0.0.1:57013/v.mov", "video/quicktime",
                                      std::string("\0\0\0\x14"
                                                  "moov",
                                                  8)));
  // The colour in the middle of the picture shown. No picture gives an invalid colour, which is
  // equal to neither yellow nor red.
  const auto center = [](QWidget* form) {
    const QPixmap pixmap = form->findChild<QLabel*>("imgExample")->pixmap();
    const QImage image = pixmap.toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
  };
  WhenShownSlow("MediaPreviewDlg", [&](QWidget* form) {
    EXPECT_EQ(center(form), QColor(Qt::yellow));
    Shot(form, "media_preview_picture");
    Press(form, "btnClose");
  });
  // Close counts as success here: the preview returns 1, where a properties dialog left by Cancel
  // returns 0.
  EXPECT_EQ(LaunchDialog(dialog_names::kMediaPreview, conn(), {ItemArg(png)}), 1);
  WhenShownSlow("MediaPreviewDlg", [&](QWidget* form) {
    std::set<QRgb> seen;
    // The middle is sampled each 40 ms for up to 1.2 s and the loop stops at the second colour.
    // The wait runs the event loop, without which the animation would stand still.
    for (int i = 0; i < 30 && seen.size() < 2; ++i) {
      seen.insert(center(form).rgb());
      QTest::qWait(40);
    }
    EXPECT_EQ(seen.size(), 2u) << "the GIF does not move";
    Shot(form, "media_preview_gif");
    Press(form, "btnClose");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kMediaPreview, conn(), {ItemArg(gif)}), 1);
  WhenShownSlow("MediaPreviewDlg", [&](QWidget* form) {
    auto* memo = Child<QPlainTextEdit>(form, "memPreview");
    if (memo) {
      EXPECT_EQ(memo->toPlainText(), "First line\nSecond line\nlast");
    }
    Shot(form, "media_preview_text");
    Press(form, "btnClose");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kMediaPreview, conn(), {ItemArg(text)}), 1);
  WhenShownSlow("MediaPreviewDlg", [&](QWidget* form) {
    auto* notice = Child<QLabel>(form, "lblNoPreview");
    if (notice) {
      EXPECT_TRUE(notice->isVisible());
      EXPECT_EQ(notice->text().toStdU16String(), NoPlayerNotice(TPreviewKind::Video));
    }
    Shot(form, "media_preview_video");
    Press(form, "btnClose");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kMediaPreview, conn(), {ItemArg(video)}), 1);
}

// The element list of the properties dialog, walked with the arrow key:
// the stored WebM plays in the engine (its first frame decoded at the
// recorded size and its time running, read through the player page); a
// Flash movie and a QuickTime video say there is no player; an MP4 the
// engine cannot play says why: the file, or no H.264 decoder in a build
// without it.
TEST_F(PropsWindowsTest, ThePreviewPlaysAWebmAndTellsWhatItCanNotPlay) {
  // Recorded by the engine itself (MediaRecorder over a canvas): VP8,
  // 32 x 24, red and blue frames, 0.6 s.
  std::ifstream fixture(SORVANE_SOURCE_DIR "/client/dialogs/tests/data/two_colours.webm",
                        std::ios::binary);
  const std::string webm(std::istreambuf_iterator<char>(fixture), {});
  // A stream whose file is missing gives an empty string without any error, so this catches a
  // wrong path before the dialogs open.
  ASSERT_FALSE(webm.empty());
  const std::string site = "http://127.0.0.1:57013/";
  // The MP4 bytes are written as two literals on purpose: "f" is a hex digit, so in one literal
  // "\x18f" would be read as a single escape. The length 12 covers 4 bytes and the 8 letters,
  // zeros included.
  const TItemId id = SavePage(
      base_->cat, "Page with videos",
      File(site + "videos.html", "text/html", "<html><video src=clip.webm></video></html>"),
      {File(site + "clip.webm", "video/webm", webm),
       File(site + "movie.swf", "application/x-shockwave-flash", "FWS\x0A rest of a movie"),
       File(site + "clip.mov", "video/quicktime", std::string("\0\0\0\x14moov", 8)),
       File(site + "clip.mp4", "video/mp4",
            std::string("\0\0\0\x18"
                        "ftypmp42",
                        12) +
                "rest")});
  // One row of the element list and the notices accepted for it. The MP4 has two because the
  // reason depends on whether the engine was built with an H.264 decoder.
  struct TCase {
    const char* row;
    std::set<std::u16string> notices;  // none: the video plays
  };
  // In the order of the rows below the main file, since the loop reaches each one by a single
  // press of the arrow key. A new case needs its file at the same place in the saved page.
  const std::vector<TCase> cases = {
      {"clip.webm", {}},
      {"movie.swf", {NoPlayerNotice(TPreviewKind::Flash)}},
      {"clip.mov", {NoPlayerNotice(TPreviewKind::Video)}},
      {"clip.mp4", {NotPlayedNotice(u"video/mp4", true), NotPlayedNotice(u"video/mp4", false)}},
  };
  WhenShownSlow("ItemPropDlg", [&](QWidget* form) {
    Child<QTabWidget>(form, "PageControl1")->setCurrentIndex(1);
    auto* list = Child<QTreeWidget>(form, "lvElements");
    // The main file and the four videos; all of them have web addresses, so none is left out of
    // the list.
    ASSERT_EQ(list->topLevelItemCount(), 5);
    list->setFocus();
    for (const TCase& test : cases) {
      SCOPED_TRACE(test.row);
      QTest::keyClick(list, Qt::Key_Down);
      ASSERT_EQ(list->currentItem()->text(0).toStdString(), site + test.row);
      if (test.notices.empty()) {
        auto* player = Child<platform::browser::TWebView>(form, "wbVideo");
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(player->isVisible());
        std::string state;
        QElapsedTimer clock;
        clock.start();
        // Asks the player page until its time runs and its title says "playing", for up to 20 s.
        // The last answer is kept, so a failure prints how far the video got.
        while (clock.elapsed() < 20000) {
          const auto value = player->RunJavaScriptAndWait(
              "(function(){var v=document.getElementById('video');return v?[v.readyState,"
              "v.videoWidth,v.videoHeight,v.paused?'paused':'playing',v.currentTime>0?'running':"
              "'at start',document.title].join(' '):'no video';})()",
              std::chrono::seconds(5));
          // An unanswered script becomes a text too, so it fails the comparison below and shows up
          // in its message.
          state = value ? value->toString().toStdString() : "no answer";
          if (state.ends_with("running playing")) break;
          QTest::qWait(100);
        }
        // A good answer reads like "4 32 24 playing running playing". The first digit is cut off
        // here and checked by itself, because several ready states are acceptable while the size
        // and the rest must match exactly.
        EXPECT_EQ(state.substr(1), " 32 24 playing running playing") << state;
        // From 2 on the video element has data for the current frame, so a frame has really been
        // decoded.
        EXPECT_GE(state[0], '2') << state;
        Shot(form, "item_properties_webm");
      } else {
        QLabel* notice = nullptr;
        // The label is looked up afresh at each check, because the preview changes with the row
        // and the engine may need a while to refuse a file. Its last text goes into the failure
        // message.
        EXPECT_TRUE(WaitFor([&] {
          notice = form->findChild<QLabel*>("lblNoPreview");
          return notice && notice->isVisible() &&
                 test.notices.contains(notice->text().toStdU16String());
        })) << (notice ? notice->text().toStdString() : "no notice");
        // The player of the WebM must be gone from the form, not just hidden, once another row is
        // shown.
        EXPECT_EQ(form->findChild<platform::browser::TWebView*>("wbVideo"), nullptr);
      }
    }
    Shot(form, "item_properties_mp4");
    Press(form, "btnCancel");
  });
  EXPECT_EQ(LaunchDialog(dialog_names::kItemProp, conn(), {ItemArg(id)}), 0);
}

TEST_F(PropsWindowsTest, ACancelledFolderPickCreatesNothing) {
  // Neither folder exists, so the dialog has to open at the nearest parent that does, which is
  // root().
  const std::string proposed = root() + "/proposed/deeper";
  QString opened;
  WhenShownSlow("dlgBrowseFolder", [&](QWidget* form) {
    // The cast works because this launch, with the path as its only argument, opens Qt's own file
    // dialog; the next test passes a second argument and gets the server's picker.
    opened = qobject_cast<QFileDialog*>(form)->directory().absolutePath();
    Shot(form, "browse_folder");
    qobject_cast<QDialog*>(form)->reject();
  });
  EXPECT_EQ(LaunchDialog("browse-folder", conn(), {proposed}), 0);
  EXPECT_EQ(opened.toStdString(), root());
  // Checks the upper of the two folders, so creating even a part of the proposed path would be
  // noticed.
  EXPECT_FALSE(fs::exists(root() + "/proposed"));
}

TEST_F(PropsWindowsTest, TheServersPickerWalksFromTheRootAndMakesAFolder) {
  fs::create_directories(root() + "/picked/files");
  std::ofstream(root() + "/picked/files/a.txt") << "a";
  std::ofstream(root() + "/picked/files/b.png") << "b";
  WhenShownSlow("SelectDirDlg", [&](QWidget* form) {
    auto* tree = Child<QTreeWidget>(form, "tvFolders");
    ASSERT_GT(tree->topLevelItemCount(), 0);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "/");
    ASSERT_NE(tree->currentItem(), nullptr);
    // The tree starts at "/", yet the folder handed to the launcher is already the current one and
    // set in bold.
    EXPECT_EQ(tree->currentItem()->text(0), "picked");
    EXPECT_TRUE(tree->currentItem()->font(0).bold());
    Shot(form, "server_folder_picker");
    WhenShownSlow("EditStringDlg", [](QWidget* ask) {
      Child<QLineEdit>(ask, "editData")->setText("Made here");
      Press(ask, "btnOK");
    });
    // Returns after the name has been asked and the folder made, so the tree can be checked at
    // once: the new folder is the current one.
    Press(form, "btnCreateFolder");
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), "Made here");
    Press(form, "btnOK");
  });
  EXPECT_EQ(LaunchDialog("browse-folder", conn(), {root() + "/picked/", "1"}), 1);
  std::unique_ptr<TJSONData> folders;
  // The new folder is looked up through the server's own listing, which shows it was really made
  // and not just added to the tree.
  ASSERT_TRUE(srv_->GetFolders(Utf8ToWide(root() + "/picked"), folders));
  ASSERT_NE(folders, nullptr);
  bool made = false;
  for (int32_t i = 0; i < folders->count(); ++i)
    made = made || folders->GetObject(i)->GetWideStr(u"title") == u"Made here";
  EXPECT_TRUE(made) << folders->stringify();

  // The file picker lists the folder's files by the filter and gives one.
  WhenShownSlow("SelectFileDlg", [&](QWidget* form) {
    auto* files = Child<QTreeWidget>(form, "tvFiles");
    QStringList names;
    for (int i = 0; i < files->topLevelItemCount(); ++i) names << files->topLevelItem(i)->text(0);
    EXPECT_EQ(names, QStringList({"a.txt", "b.png"}));
    // The launcher was given the full path of b.png, so its folder is listed and the file itself
    // is already chosen.
    EXPECT_EQ(files->currentItem() ? files->currentItem()->text(0) : QString(), "b.png");
    auto* filter = Child<QComboBox>(form, "cbFilter");
    // The second filter lets one of the two files through.
    filter->setCurrentIndex(1);
    EXPECT_EQ(files->topLevelItemCount(), 1);
    Shot(form, "server_file_picker");
    // The filter has changed the list, so a file is chosen explicitly before OK.
    files->setCurrentItem(files->topLevelItem(0));
    Press(form, "btnOK");
  });
  EXPECT_EQ(LaunchDialog("select-file", conn(), {root() + "/picked/files/b.png", "0", "1"}), 1);
}

}  // namespace
}  // namespace sorvane::client

int main(int argc, char** argv) {
  // The preview plays videos in the engine, as in the host browser.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // Qt WebEngine takes custom schemes only before the application object exists, so this can't
  // move below it.
  sorvane::platform::browser::DeclareOwnScheme();
  // This attribute, too, has an effect only when it is set before the QApplication is made;
  // WebEngine needs the shared contexts to draw its pages.
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // The tests open the dialogs by name through LaunchDialog, so both sets of launchers are
  // registered before any test runs.
  sorvane::client::RegisterDialogWindowLaunchers();
  sorvane::client::RegisterPropsDialogLaunchers();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
