// The item properties, the media preview and the folder pickers in zqweb,
// against the real zqserv in a temporary HOME, opened through their
// launchers' names with --control and driven as a user would: a thumbnail
// captured from the page the tab shows, the notice of a video that can't
// be previewed, a cancelled folder pick that makes nothing, and the
// server's picker walking from "/" and making a folder. One zqweb serves
// the cases in order; the windows' pictures go to the output folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/preview_data.h"
#include "client/dialogs/tests/zqweb_menu_steps.h"
#include "client/dialogs/tests/zqweb_suite.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::client {
namespace {

namespace fs = std::filesystem;
using platform::browser::testing::CopyFile;
using platform::browser::testing::ZqwebBinary;
using platform::browser::testing::ZqwebProcess;

std::string OutputDir() {
  return TEST_OUTPUT_DIR;
}

// The items that earlier cases saved are still in the category when a later case runs, so each
// case saves under a title of its own. A case goes through the window with Open, Press and
// ModalShot, waits with Result for the dialog's end, then asks the server through srv_ what was
// really stored.
class ZqwebPropsTest : public testing::TZqwebSuite {
 protected:
  // The order matters: the server has to run before srv_ can make the base, and the base must
  // exist before the category is added. zqweb starts last, so it finds a base, a category and the
  // settings already in place.
  static void SetUpTestSuite() {
    home_ = new platform::testing::TempHome;
    server_ = new testing::TZqservProcess;
    ASSERT_TRUE(server_->Start());
    srv_ = new TSrvConn(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(srv_->NewBase(Utf8ToWide(home_->root() + "/Base"), res, folder));
    // Otherwise the first-run side bar and help page would open and take the place of the page a
    // test loads.
    TSettings(srv_).SetBool(TAppSets::kFirstRun, false);
    // The server's id for the new category comes back in cat_. The menu case finds its side bar
    // row by the title "Kept", so the two texts have to stay the same.
    ASSERT_TRUE(srv_->AddCat(kDataCatId, u"Kept", cat_));
    const std::string program = home_->root() + "/program";
    mkdir(program.c_str(), 0700);
    ASSERT_TRUE(CopyFile(ZqwebBinary(), program + "/zqweb"));
    ASSERT_TRUE(CopyFile(SORVANE_LIBRARY_PATH, program + "/libsorvane.so"));
    fs::create_directories(OutputDir());
    // A fatal failure inside a called function only returns from that function, so the macro is
    // needed to stop the setup here too.
    ASSERT_NO_FATAL_FAILURE(StartZqweb(program, OutputDir()));
  }
  // Opens a dialog by its launcher's name and waits for its window.
  static bool Open(const std::string& name, const std::string& args, const std::string& window) {
    // args goes into the command as it is, so it must already be a JSON array of strings. When the
    // launcher gives no "opened" line, the && skips the wait for the window and the answer is
    // false at once.
    return !Command("dialog " + name + " " + args, "zqweb: dialog " + name + " opened").empty() &&
           !WaitForModal(window).empty();
  }
  // Take from as the output's size before the dialog is opened. Taken later, the line could
  // already have gone by; taken too early, the same result of a previous dialog of that name would
  // count. In these cases OK and Close end with 1 and Cancel with 0.
  static bool Result(const std::string& name, int result, size_t from) {
    return zqweb_->WaitForOutput("zqweb: dialog " + name + " result " + std::to_string(result),
                                 std::chrono::seconds(20), from);
  }
  // True means the press was accepted, not that it has had its effect: the answer can come before
  // the button acts. Callers therefore wait for a result line or a window before they rely on it.
  static bool Press(const std::string& button) {
    return !Command("modal-press " + button, "zqweb: modal-press ok").empty();
  }
  // A picture that fails marks the test as failed but lets it go on, so the dialog still gets
  // closed for the next case.
  static void ModalShot(const std::string& name) {
    EXPECT_FALSE(
        Command("modal-shot " + OutputDir() + "/" + name + ".png", "zqweb: modal-shot ok").empty())
        << name;
  }
  // Saves an item in cat_ and finds its id by asking for the category's list up to 200 times, 50
  // ms apart, so about 10 s plus the time of the calls. The first item with exactly this title
  // wins, so a title used twice could give the older item's id. When none shows, the failure is
  // recorded without stopping the caller, which gets a default id.
  static TItemId SavePage(const std::string& title, const std::string& url, const std::string& mime,
                          const std::string& bytes) {
    TItemData data;
    data.MetaData.url = Utf8ToWide(url);
    data.MetaData.title = Utf8ToWide(title);
    data.MetaData.IconMark = mkStandard;
    data.content.MainFile.url = data.MetaData.url;
    data.content.MainFile.mime = Utf8ToWide(mime);
    data.content.MainFile.data = bytes;
    srv_->SavePage(cat_, data, false);
    for (int i = 0; i < 200; ++i) {
      // No list is treated like a list without the item: the loop sleeps and asks again.
      if (auto items = srv_->GetItems(cat_)) {
        for (int32_t n = 0; n < items->count(); ++n) {
          TItemId id;
          if (items->GetObject(n)->GetWideStr(u"title") != Utf8ToWide(title)) continue;
          JSONGetItemId(*items->GetObject(n), u"itemId", id);
          return id;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "not saved: " << title;
    return {};
  }
  // The launcher takes one string that is itself a JSON pair, category first: category 3 and item
  // 7 give ["[3,7]"].
  static std::string ItemArg(const TItemId& id) {
    return "[\"[" + std::to_string(id.CatId) + "," + std::to_string(id.id) + "]\"]";
  }

  // Static because gtest makes a new fixture object for each test, while the category is made once
  // in the static setup.
  static int32_t cat_;
};
int32_t ZqwebPropsTest::cat_ = 0;

TEST_F(ZqwebPropsTest, ACapturedThumbnailReadsBackAsAJpegOfTheThumbnailWidth) {
  // The bytes are handed over with the call, so nothing has to listen at this address.
  const TItemId id = SavePage("Captured", "http://127.0.0.1:57015/captured.html", "text/html",
                              "<html><body>stored</body></html>");
  // The red background is what tells the two pages apart: the stored page sets no colour, so a
  // thumbnail made from it would not be red.
  const std::string page =
      "data:text/html,<body style='margin:0;background:rgb(200,30,30)'><h1>shown</h1></body>";
  ASSERT_FALSE(Command("load " + page, "zqweb: loaded").empty()) << zqweb_->Output();
  const size_t from = zqweb_->Output().size();
  ASSERT_TRUE(Open("ExecItemPropDlg", ItemArg(id), "ItemPropDlg")) << zqweb_->Output();
  const std::string controls = Block("controls", "zqweb: controls end");
  EXPECT_NE(controls.find("control QLineEdit editTitle \"Captured\""), std::string::npos)
      << controls;
  ModalShot("item_properties");
  ASSERT_FALSE(Command("modal-tab Thumbnail", "zqweb: modal-tab ok").empty());
  ASSERT_TRUE(Press("Capture"));
  // Capturing prints no line that the test could wait for, so a fixed pause gives it time before
  // the picture is taken and OK is pressed.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ModalShot("item_properties_captured");
  ASSERT_TRUE(Press("OK"));
  // The item is read back only after the dialog has ended with 1; read sooner, it could still be
  // the one without the thumbnail.
  ASSERT_TRUE(Result("ExecItemPropDlg", 1, from)) << zqweb_->Output().substr(from);
  const std::unique_ptr<TItemData> stored = srv_->GetItemData(id);
  ASSERT_NE(stored, nullptr);
  // An item without a thumbnail gives empty data and so a null image, which the next check reports
  // before any pixel is read.
  const QImage thumbnail =
      QImage::fromData(reinterpret_cast<const uchar*>(stored->thumbnail.data()),
                       static_cast<int>(stored->thumbnail.size()), "JPEG");
  ASSERT_FALSE(thumbnail.isNull()) << "no JPEG thumbnail";
  EXPECT_EQ(thumbnail.width(), TSettings(srv_).GetInt(TAppSets::kThumbSize));
  // The page's colour, not the stored item's.
  const QColor middle = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() - 2);
  // The pixel is in the middle column, two rows from the bottom, away from the heading at the top:
  // in a 200 by 150 image it is (100, 148). The limits leave room for scaling and JPEG loss around
  // 200 and 30. Both are needed, as a white page would pass the red check and fail only the green
  // one.
  EXPECT_GT(middle.red(), 150);
  EXPECT_LT(middle.green(), 90);
}

// The explicit length of 8 keeps the zero bytes at the start of the clip; without it the string
// would end at the first zero and be empty.
TEST_F(ZqwebPropsTest, AVideoShowsTheNoticeThatItCanNotBePreviewed) {
  // A QuickTime video has no player on this system.
  const TItemId id = SavePage("Clip", "http://127.0.0.1:57015/clip.mov", "video/quicktime",
                              std::string("\0\0\0\x14"
                                          "moov",
                                          8));
  const size_t from = zqweb_->Output().size();
  ASSERT_TRUE(Open("ExecMediaPreview", ItemArg(id), "MediaPreviewDlg")) << zqweb_->Output();
  const std::string controls = Block("controls", "zqweb: controls end");
  // The expected text comes from the client's own function, so a new wording needs no change here.
  // The closing quote makes sure that the label holds nothing after it.
  EXPECT_NE(controls.find("control QLabel lblNoPreview \"" +
                          WideToUtf8(NoPlayerNotice(TPreviewKind::Video)) + "\""),
            std::string::npos)
      << controls;
  ModalShot("media_preview_video");
  ASSERT_TRUE(Press("Close"));
  EXPECT_TRUE(Result("ExecMediaPreview", 1, from));
}

// In the host browser too a WebM gets the engine's player, and the engine
// decodes it: a video it could not play would give way to the notice.
TEST_F(ZqwebPropsTest, AWebmPlaysInThePreviewsOwnView) {
  std::ifstream fixture(SORVANE_SOURCE_DIR "/client/dialogs/tests/data/two_colours.webm",
                        std::ios::binary);
  // The empty braces stand for the end-of-stream iterator, so the whole file is read. A fixture
  // that can't be opened gives an empty string, which the next line catches.
  const std::string webm(std::istreambuf_iterator<char>(fixture), {});
  ASSERT_FALSE(webm.empty());
  const TItemId id = SavePage("Moving", "http://127.0.0.1:57015/moving.webm", "video/webm", webm);
  const size_t from = zqweb_->Output().size();
  ASSERT_TRUE(Open("ExecMediaPreview", ItemArg(id), "MediaPreviewDlg")) << zqweb_->Output();
  // The player's page names its first decoded frame in its title, or else
  // the engine's failure, which the notice replaces: once it played, the
  // view stands and no notice.
  bool playing = false;
  for (int i = 0; i < 200 && !playing; ++i) {
    // The whole answer line has to equal the playing title, so an empty answer or another title
    // just means another round. With 200 rounds 100 ms apart, the video has at least 20 s to show
    // its first frame.
    playing = Command("modal-script document.title", "zqweb: modal-script ") ==
              std::string("zqweb: modal-script ") + kPlayingTitle;
    if (!playing) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(playing) << zqweb_->Output();
  const std::string controls = Block("controls", "zqweb: controls end");
  // The spaces on both sides match the control's whole name, not a part of a longer one.
  EXPECT_NE(controls.find(" wbVideo "), std::string::npos) << controls;
  EXPECT_EQ(controls.find("lblNoPreview"), std::string::npos) << controls;
  ModalShot("media_preview_webm");
  ASSERT_TRUE(Press("Close"));
  EXPECT_TRUE(Result("ExecMediaPreview", 1, from));
}

TEST_F(ZqwebPropsTest, ACancelledFolderPickMakesNoFolder) {
  // Two levels are missing on purpose. The last check looks at the upper one, so it also notices a
  // pick that made only the parent folder.
  const std::string proposed = home_->root() + "/typo/deeper";
  const size_t from = zqweb_->Output().size();
  ASSERT_TRUE(Open("browse-folder", "[\"" + proposed + "\"]", "dlgBrowseFolder"))
      << zqweb_->Output();
  ModalShot("browse_folder");
  ASSERT_TRUE(Press("Cancel"));
  EXPECT_TRUE(Result("browse-folder", 0, from));
  EXPECT_FALSE(fs::exists(home_->root() + "/typo"));
}

TEST_F(ZqwebPropsTest, TheServersPickerWalksFromTheRootAndMakesAFolderThere) {
  fs::create_directories(home_->root() + "/walked");
  const size_t from = zqweb_->Output().size();
  // The second argument, "1", brings up the server's picker, SelectDirDlg; the case above passes
  // the path alone and gets dlgBrowseFolder.
  ASSERT_TRUE(Open("browse-folder", "[\"" + home_->root() + "/walked/\",\"1\"]", "SelectDirDlg"))
      << zqweb_->Output();
  const std::string rows = Block("modal-tree", "zqweb: modal-tree end");
  // The fields of a row are separated by tabs, beginning with depth, kind and title, so this is
  // "/" at depth 0. The tabs around "walked" below likewise match a whole title.
  EXPECT_NE(rows.find("zqweb: row 0\tfolder\t/\t"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\twalked\t\t1\t"), std::string::npos) << rows;
  ModalShot("server_folder_picker");
  ASSERT_TRUE(Press("Create Folder"));
  // The name box opens over the picker, and typing must wait until it is the modal window. After
  // its OK the picker has to be back on top before its tree is read again.
  ASSERT_FALSE(WaitForModal("EditStringDlg").empty());
  ASSERT_FALSE(Command("modal-type Made by the picker", "zqweb: modal-type ok").empty());
  ASSERT_TRUE(Press("OK"));
  ASSERT_FALSE(WaitForModal("SelectDirDlg").empty());
  const std::string after = Block("modal-tree", "zqweb: modal-tree end");
  EXPECT_NE(after.find("\tMade by the picker\t\t1\t"), std::string::npos) << after;
  ASSERT_TRUE(Press("OK"));
  EXPECT_TRUE(Result("browse-folder", 1, from));
  std::unique_ptr<TJSONData> folders;
  // The server is asked for the folders inside "walked", which was made empty. Exactly one with
  // the typed name shows that the picker made it there, and made it once.
  ASSERT_TRUE(srv_->GetFolders(Utf8ToWide(home_->root() + "/walked"), folders));
  ASSERT_NE(folders, nullptr);
  ASSERT_EQ(folders->count(), 1);
  EXPECT_EQ(WideToUtf8(folders->GetObject(0)->GetWideStr(u"title")), "Made by the picker");
}

// Item and folder properties open from their entries of the side bar's
// menus, each the modal window over the browser, and Cancel closes them;
// the folder properties open by their launcher's name too.
TEST_F(ZqwebPropsTest, ThePropertiesOpenFromTheirMenuEntriesAndByName) {
  SavePage("Menu page", "http://127.0.0.1:57015/menu.html", "text/html", "<p>menu</p>");
  ASSERT_NO_FATAL_FAILURE(testing::ShowSideBar(*zqweb_));
  // One try is enough, as a missing row is a normal answer here and means that the parent is still
  // closed; the default 50 tries would only add about 5 s. "Kept" has to show before its own row
  // can be expanded for "Menu page".
  if (testing::SideBarRow(*zqweb_, "Kept", 1) < 0) {
    ASSERT_NO_FATAL_FAILURE(testing::ExpandRow(*zqweb_, "Saved Items"));
  }
  if (testing::SideBarRow(*zqweb_, "Menu page", 1) < 0) {
    ASSERT_NO_FATAL_FAILURE(testing::ExpandRow(*zqweb_, "Kept"));
  }
  ASSERT_NO_FATAL_FAILURE(testing::ChooseFromMenu(*zqweb_, "Kept", "Properties..."));
  ASSERT_NO_FATAL_FAILURE(
      testing::ShotAndCancel(*zqweb_, "CatPropDlg", OutputDir() + "/menu_folder_properties.png"));
  ASSERT_NO_FATAL_FAILURE(testing::ChooseFromMenu(*zqweb_, "Menu page", "Properties..."));
  ASSERT_NO_FATAL_FAILURE(
      testing::ShotAndCancel(*zqweb_, "ItemPropDlg", OutputDir() + "/menu_item_properties.png"));
  const size_t from = zqweb_->Output().size();
  // This launcher takes the bare category id as its string, such as ["3"], not the pair that
  // ItemArg builds.
  ASSERT_TRUE(Open("ExecCatPropDlg", "[\"" + std::to_string(cat_) + "\"]", "CatPropDlg"))
      << zqweb_->Output();
  ModalShot("launcher_folder_properties");
  ASSERT_TRUE(Press("Cancel"));
  EXPECT_TRUE(Result("ExecCatPropDlg", 0, from)) << zqweb_->Output().substr(from);
}

}  // namespace
}  // namespace sorvane::client
