// The main window's commands on the shown page, sorvane offscreen driven
// through its standard input against the real zqserv in a temporary HOME:
// the page printed through the print dialog's file printer into a PDF that
// holds its text, a word found on the page (every match highlighted and
// counted), the pictures, the scripts and the sounds switched off for the
// next page load, a PDF shown and saved with its bytes, the pictures of a
// stored page shown from the base taken from the base without a request,
// the help opened beside the page, and the print preview. One sorvane
// serves the cases, in order.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/solid_png.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/server_transport.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/test_output.h"
#include "support/small_pdf.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::SmallPdf;
using platform::browser::testing::TestHttpServer;

constexpr char kPicture[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"80\">"
    "<rect width=\"80\" height=\"80\" fill=\"#00c000\"/></svg>";

// Half a second of a quiet tone, as a WAV file the engine plays.
std::string ToneWav() {
  constexpr uint32_t kRate = 8000, kSamples = kRate / 2;
  std::string wav;
  const auto put = [&wav](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  wav += "RIFF";
  put(36 + kSamples * 2, 4);
  wav += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  wav += "data";
  put(kSamples * 2, 4);
  for (uint32_t i = 0; i < kSamples; ++i) put(static_cast<uint16_t>((i / 8) % 2 ? 300 : -300), 2);
  return wav;
}

class SorvanePageE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    ASSERT_TRUE(platform::browser::testing::CopyFile(SORVANE_MAIN_PROGRAM,
                                                     session->home.root() + "/program/sorvane"));
    site = new TestHttpServer;
    site->AddPage("/words.html",
                  "<title>Words</title><p>Printed words: quillwort meadow.</p>"
                  "<p>A zebrafish swims, a second zebrafish follows, a third ZEBRAFISH waits.</p>");
    for (const char* name : {"1", "2"}) {
      site->AddPage(std::string("/picture") + name + ".svg", kPicture, "image/svg+xml");
      site->AddPage(std::string("/pictures") + name + ".html",
                    std::string("<title>Pictures</title><p>a picture:<img src=\"/picture") + name +
                        ".svg\" width=\"80\" height=\"80\">");
    }
    for (const char* name : {"1", "2"})
      site->AddPage(std::string("/scripted") + name + ".html",
                    "<title>Scripted</title><script>document.title = 'Ran';</script>");
    site->AddPage("/paper.pdf", SmallPdf("shown in the window"), "application/pdf");
    // Save Images writes straight into the export folder. The library
    // reads its settings once: they are made before the window starts.
    TSettings sets(session->srv.get());
    sets.SetBool(TAppSets::kTBDialog2, false);
    sets.SetStr(TAppSets::kExportDir, Utf8ToWide(session->home.root() + "/export"));
    // The page tells in its title whether the engine let it play a sound
    // by itself.
    site->AddPage("/tone.wav", ToneWav(), "audio/wav");
    for (const char* name : {"1", "2", "3"})
      site->AddPage(std::string("/sound") + name + ".html",
                    "<title>Sound</title><script>new Audio('/tone.wav').play().then("
                    "() => document.title = 'played', e => document.title = 'refused ' + e.name);"
                    "</script>");
    // No printer of the system's is asked for: the print dialog offers the
    // file printer.
    setenv("CUPS_SERVER", (session->home.root() + "/no-cups.sock").c_str(), 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(session->proxy.port())).c_str(), 1);
    const std::string log = session->home.root() + "/sorvane.log";
    ASSERT_TRUE(session->zqweb.Start(session->home.root() + "/program/sorvane",
                                     {"--control", site->Url("/words.html")}, log));
    ASSERT_TRUE(Loaded(site->Url("/words.html"), 0)) << session->zqweb.Output();
  }

  static void TearDownTestSuite() {
    if (session) {
      session->Command("close", "sorvane: close ok");
      session->Stop("sorvane_page_e2e.log");
    }
    delete site;
    site = nullptr;
    delete session;
    session = nullptr;
  }

  static bool Loaded(const std::string& url, size_t from) {
    return session->zqweb.WaitForOutput("sorvane: loaded " + url + "\n", 60s, from);
  }

  // The controls of every open window.
  static std::string Controls() {
    const size_t from = session->zqweb.Output().size();
    session->Command("controls", "sorvane: controls end");
    return session->zqweb.Output().substr(from);
  }

  // Waits until the controls show that text.
  static bool ControlsShow(const std::string& text, int tenths = 100) {
    for (int i = 0; i < tenths; ++i) {
      if (Controls().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  static std::string Output(const std::string& name) {
    return platform::testing::TestOutputFolder("sorvane_page_e2e") + "/" + name;
  }

  // How many pixels of the window's picture are of that colour (give or
  // take a little).
  static int PixelsOf(const std::string& shot, QColor colour) {
    session->Command("shot " + shot, "sorvane: shot");
    const QImage image(QString::fromStdString(shot));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (std::abs(pixel.red() - colour.red()) < 12 &&
            std::abs(pixel.green() - colour.green()) < 12 &&
            std::abs(pixel.blue() - colour.blue()) < 12)
          ++count;
      }
    return count;
  }

  // Saves the shown page of that address into the tree's Saved Items with
  // File > Save > Current Page; the stored item, 0 when none came.
  static int32_t SaveShown(const std::string& url) {
    // The tree's folder is the one to save to.
    int row = -1;
    for (int i = 0; i < 100 && row < 0; ++i) {
      const size_t at = session->zqweb.Output().size();
      session->Command("tree", "sorvane: tree end");
      const std::string rows = session->zqweb.Output().substr(at);
      int n = 0;
      for (size_t line = rows.find("sorvane: row "); line != std::string::npos;
           line = rows.find("sorvane: row ", line + 1), ++n)
        if (rows.substr(line, rows.find('\n', line) - line).find("\tSaved Items\t") !=
            std::string::npos)
          row = n;
      if (row < 0) std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(row, 0) << "no Saved Items in the tree";
    if (row < 0) return 0;
    session->Command("tree-click " + std::to_string(row), "sorvane: tree-click");
    EXPECT_EQ(session->Command("pick SubFile|submSave|miCur", "sorvane: pick"), "sorvane: pick ok");
    int32_t id = 0;
    for (int i = 0; i < 300 && id == 0; ++i) {
      std::unique_ptr<TJSONData> items = session->srv->GetItems(kDataCatId);
      for (int32_t n = 0; items && n < items->count(); ++n)
        if (items->GetObject(n)->GetStr(u"url") == url) {
          TItemId item;
          JSONGetItemId(*items->GetObject(n), u"itemId", item);
          id = item.id;
        }
      if (id == 0) std::this_thread::sleep_for(100ms);
    }
    return id;
  }

  static inline capture::testing::TZqwebSession* session = nullptr;
  static inline TestHttpServer* site = nullptr;
};

TEST_F(SorvanePageE2E, PrintThroughTheDialogsFilePrinterHoldsThePagesText) {
  const std::string pdf = session->home.root() + "/printed page.pdf";
  EXPECT_EQ(session->Command("choose itemBrPrint", "sorvane: choose"), "sorvane: choose ok");
  // The print dialog, its file printer chosen, the file named, Enter.
  ASSERT_TRUE(ControlsShow(" printers \"Print to File (PDF)\"")) << Controls();
  EXPECT_EQ(session->Command("click-control filename", "sorvane: click-control"),
            "sorvane: click-control ok");
  session->Command("type " + pdf, "sorvane: type");
  for (int i = 0; i < 300 && !std::filesystem::exists(pdf); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(std::filesystem::exists(pdf)) << Controls() << session->zqweb.Output();
  // Written in full once pdftotext reads it.
  std::string text;
  for (int i = 0; i < 50 && text.find("quillwort") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    text.clear();
    const std::string command = "pdftotext '" + pdf + "' - 2>/dev/null";
    if (FILE* out = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
      pclose(out);
    }
  }
  EXPECT_NE(text.find("Printed words: quillwort meadow."), std::string::npos) << text;
  EXPECT_NE(text.find("a third ZEBRAFISH waits"), std::string::npos) << text;
  // The dialog is gone: the window is the user's again.
  EXPECT_EQ(Controls().find("QPrintWidget"), std::string::npos);
}

TEST_F(SorvanePageE2E, FindOnThisPageHighlightsAndCountsAWord) {
  const QColor active(255, 150, 50);
  const QColor other(255, 255, 0);
  EXPECT_EQ(PixelsOf(Output("before-find.png"), active), 0);
  EXPECT_EQ(PixelsOf(Output("before-find.png"), other), 0);
  EXPECT_EQ(session->Command("choose itemBrFind", "sorvane: choose"), "sorvane: choose ok");
  ASSERT_TRUE(ControlsShow(" edFind ")) << Controls();
  session->Command("click-control edFind", "sorvane: click-control");
  // Enter is the dialog's Find Next.
  session->Command("type zebrafish", "sorvane: type");
  ASSERT_TRUE(ControlsShow(" lblMatches \"1 of 3 matches\"")) << Controls();
  std::this_thread::sleep_for(500ms);
  EXPECT_GT(PixelsOf(Output("found.png"), active), 50);
  EXPECT_GT(PixelsOf(Output("found.png"), other), 100);
  // On to the next match; a second Find while the dialog is open does
  // nothing.
  EXPECT_EQ(session->Command("click-control btnFindNext", "sorvane: click-control"),
            "sorvane: click-control ok");
  EXPECT_TRUE(ControlsShow(" lblMatches \"2 of 3 matches\"")) << Controls();
  EXPECT_EQ(session->Command("choose itemBrFind", "sorvane: choose"), "sorvane: choose ok");
  const std::string controls = Controls();
  EXPECT_EQ(controls.find("window sorvane::client::TPageFindDialog"),
            controls.rfind("window sorvane::client::TPageFindDialog"));
  // Matching the case leaves the capitals out.
  session->Command("click-control cbMatchCase", "sorvane: click-control");
  session->Command("click-control btnFindNext", "sorvane: click-control");
  EXPECT_TRUE(ControlsShow(" of 2 matches\"")) << Controls();
  // Closed, the highlighting goes.
  session->Command("click-control btnCancel", "sorvane: click-control");
  for (int i = 0; i < 50 && PixelsOf(Output("find-closed.png"), other) > 0; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(PixelsOf(Output("find-closed.png"), other), 0);
  EXPECT_EQ(PixelsOf(Output("find-closed.png"), active), 0);
}

TEST_F(SorvanePageE2E, PicturesSwitchedOffAreNotLoadedOnTheNextPage) {
  const QColor green(0, 0xc0, 0);
  size_t from = session->zqweb.Output().size();
  session->Command("address " + site->Url("/pictures1.html"), "sorvane: address");
  ASSERT_TRUE(Loaded(site->Url("/pictures1.html"), from)) << session->zqweb.Output();
  EXPECT_TRUE(site->WaitForRequest("/picture1.svg", 10s));
  for (int i = 0; i < 50 && PixelsOf(Output("pictures-on.png"), green) < 1000; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_GT(PixelsOf(Output("pictures-on.png"), green), 1000);
  // Off: kept in the settings, and the next page comes without pictures.
  EXPECT_EQ(session->Command("choose itemBrImages", "sorvane: choose"), "sorvane: choose ok");
  session->Command("state", "sorvane: zoom");
  EXPECT_FALSE(TSettings(session->srv.get()).GetBool(TAppSets::kAImages));
  from = session->zqweb.Output().size();
  session->Command("address " + site->Url("/pictures2.html"), "sorvane: address");
  ASSERT_TRUE(Loaded(site->Url("/pictures2.html"), from)) << session->zqweb.Output();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(PixelsOf(Output("pictures-off.png"), green), 0);
  const std::vector<std::string> asked = site->Requests();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/picture2.svg"), 0);
  // On again: the page is loaded again with its picture.
  from = session->zqweb.Output().size();
  EXPECT_EQ(session->Command("choose itemBrImages", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_TRUE(Loaded(site->Url("/pictures2.html"), from)) << session->zqweb.Output();
  EXPECT_TRUE(site->WaitForRequest("/picture2.svg", 30s));
  EXPECT_TRUE(TSettings(session->srv.get()).GetBool(TAppSets::kAImages));
}

TEST_F(SorvanePageE2E, ScriptsSwitchedOffDoNotRunOnTheNextPage) {
  const auto title_after = [](const std::string& path) {
    const size_t from = session->zqweb.Output().size();
    session->Command("address " + site->Url(path), "sorvane: address");
    EXPECT_TRUE(Loaded(site->Url(path), from)) << session->zqweb.Output();
    const size_t at = session->zqweb.Output().size();
    session->Command("state", "sorvane: zoom");
    const std::string out = session->zqweb.Output().substr(at);
    const size_t title = out.find("sorvane: title ");
    return title == std::string::npos ? std::string()
                                      : out.substr(title + 15, out.find('\n', title) - title - 15);
  };
  EXPECT_EQ(title_after("/scripted1.html").rfind("Ran", 0), 0u);
  EXPECT_EQ(session->Command("choose itemBrScripts", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_EQ(title_after("/scripted2.html").rfind("Scripted", 0), 0u);
  EXPECT_FALSE(TSettings(session->srv.get()).GetBool(TAppSets::kAScripts));
  EXPECT_EQ(session->Command("choose itemBrScripts", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_EQ(title_after("/scripted1.html").rfind("Ran", 0), 0u);
  EXPECT_TRUE(TSettings(session->srv.get()).GetBool(TAppSets::kAScripts));
}

// The page plays a sound by itself only while the Sounds switch is on.
TEST_F(SorvanePageE2E, SoundsSwitchedOffDoNotPlayOnTheNextPage) {
  const auto title_after = [](const std::string& path) {
    const size_t from = session->zqweb.Output().size();
    session->Command("address " + site->Url(path), "sorvane: address");
    EXPECT_TRUE(Loaded(site->Url(path), from)) << session->zqweb.Output();
    // The answer of play() comes after the load.
    std::string title;
    for (int i = 0; i < 100; ++i) {
      const size_t at = session->zqweb.Output().size();
      session->Command("state", "sorvane: zoom");
      const std::string out = session->zqweb.Output().substr(at);
      const size_t found = out.find("sorvane: title ");
      title = found == std::string::npos
                  ? std::string()
                  : out.substr(found + 15, out.find('\n', found) - found - 15);
      if (title.rfind("played", 0) == 0 || title.rfind("refused", 0) == 0) break;
      std::this_thread::sleep_for(100ms);
    }
    return title;
  };
  const auto pick = [] {
    return session->Command("pick SubBrowser|submBrDisplay|itemBrSounds", "sorvane: pick");
  };
  // The window hands the setting to the server on its connection's own
  // thread: the server has it a moment after the pick.
  const auto sounds_on = [](bool wanted) {
    for (int i = 0; i < 100; ++i) {
      if (TSettings(session->srv.get()).GetBool(TAppSets::kASounds) == wanted) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  const bool at_start = TSettings(session->srv.get()).GetBool(TAppSets::kASounds);
  if (at_start) {
    ASSERT_EQ(pick(), "sorvane: pick ok");
  }
  EXPECT_TRUE(sounds_on(false));
  EXPECT_EQ(title_after("/sound1.html").rfind("refused NotAllowedError", 0), 0u);
  ASSERT_EQ(pick(), "sorvane: pick ok");
  EXPECT_TRUE(sounds_on(true));
  EXPECT_EQ(title_after("/sound2.html").rfind("played", 0), 0u);
  ASSERT_EQ(pick(), "sorvane: pick ok");
  EXPECT_TRUE(sounds_on(false));
  EXPECT_EQ(title_after("/sound3.html").rfind("refused NotAllowedError", 0), 0u);
}

// A PDF shows in the window and is saved into the chosen folder with its
// bytes.
TEST_F(SorvanePageE2E, APdfShowsAndIsSavedWithItsBytes) {
  const std::string url = site->Url("/paper.pdf");
  const size_t from = session->zqweb.Output().size();
  session->Command("address " + url, "sorvane: address");
  ASSERT_TRUE(Loaded(url, from)) << session->zqweb.Output();
  const int32_t id = SaveShown(url);
  ASSERT_GT(id, 0) << session->zqweb.Output();
  std::unique_ptr<TItemData> stored = session->srv->GetItemData(TItemId::Create(kDataCatId, id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->content.MainFile.data, SmallPdf("shown in the window"));
  EXPECT_EQ(WideToUtf8(stored->content.MainFile.mime), "application/pdf");
}

// A stored page shown from the base lends its own files, shown as the
// library shows it and as the server's show route serves it. The site has
// new versions of its pictures by then, which the page shown live gives
// and the page cache keeps, and then it answers nothing: File > Save
// Images writes the pictures the base holds, and the site and the network
// are asked for nothing.
TEST_F(SorvanePageE2E, SaveImagesOfAStoredPageTakesTheBasesFiles) {
  TestHttpServer own;
  own.AddPage("/stored/page.html",
              "<title>Stored pictures</title><img src=\"a.png\"><img src=\"b.png\">"
              "<img src=\"/stored/a.png\">");
  const std::map<std::string, std::string> stored = {
      {"a.png", capture::testing::SolidPng(40, 30, 0x50)},
      {"b.png", capture::testing::SolidPng(64, 48, 0x90)}};
  const std::map<std::string, std::string> newer = {
      {"a.png", capture::testing::SolidPng(24, 24, 0x60)},
      {"b.png", capture::testing::SolidPng(24, 24, 0xa0)}};
  // Bytes named by their file and version, for what a failure shows.
  const auto name_of = [&](const std::string& bytes) {
    for (const auto& [version, files] : {std::pair{"", &stored}, std::pair{"newer ", &newer}})
      for (const auto& [name, data] : *files)
        if (data == bytes) return version + name;
    return "unknown, " + std::to_string(bytes.size()) + " bytes";
  };
  const std::string url = own.Url("/stored/page.html");
  const auto show = [&](const std::string& address, const std::string& loaded) {
    const size_t from = session->zqweb.Output().size();
    session->Command("address " + address, "sorvane: address");
    return Loaded(loaded, from);
  };
  const auto show_live = [&](const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) own.AddPage("/stored/" + name, bytes, "image/png");
    const size_t from = own.Requests().size();
    if (!show(url, url)) return false;
    for (int i = 0; i < 200; ++i) {
      const std::vector<std::string> asked = own.Requests();
      if (std::count(asked.begin() + static_cast<std::ptrdiff_t>(from), asked.end(),
                     "/stored/b.png") > 0)
        return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  const auto save_images = [&] {
    const std::string folder = session->home.root() + "/export";
    std::filesystem::remove_all(folder);
    const size_t from = session->zqweb.Output().size();
    EXPECT_EQ(session->Command("pick SubFile|itemSaveImages", "sorvane: pick"), "sorvane: pick ok");
    EXPECT_TRUE(session->zqweb.WaitForOutput("zqweb: progress form ExtractForm closed", 60s, from))
        << session->zqweb.Output();
    // The user's next key goes to the window again, not nowhere.
    std::string focus;
    for (int i = 0; i < 50 && (focus.empty() || focus == "sorvane: focus none"); ++i) {
      if (i) std::this_thread::sleep_for(100ms);
      focus = session->Command("focus", "sorvane: focus");
    }
    EXPECT_NE(focus, "sorvane: focus none") << "no control has the keys after the form closed";
    std::multiset<std::string> written;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::ifstream in(entry.path(), std::ios::binary);
      written.insert(name_of(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    return written;
  };

  ASSERT_TRUE(show_live(stored)) << session->zqweb.Output();
  const int32_t id = SaveShown(url);
  ASSERT_GT(id, 0) << session->zqweb.Output();
  const std::unique_ptr<TItemContent> content =
      session->srv->GetItemContent(TItemId::Create(kDataCatId, id));
  ASSERT_TRUE(content);
  std::set<std::string> archived;
  for (const TItemContentFile& file : content->files)
    if (WideToUtf8(file.mime).starts_with("image/")) archived.insert(name_of(file.data));
  ASSERT_EQ(archived, (std::set<std::string>{"a.png", "b.png"}));
  ASSERT_TRUE(show_live(newer)) << session->zqweb.Output();
  ASSERT_EQ(save_images(), (std::multiset<std::string>{"newer a.png", "newer b.png"}))
      << "the live page does not give the site's new versions";

  own.Clear();
  const size_t asked = own.Requests().size();
  const int sent = session->proxy.count();
  client::SocketHandler().Prepare();
  const std::string route =
      "http://localhost:" + std::to_string(client::SocketHandler().ServerPort()) + "/show/item/" +
      session->base + "/" + std::to_string(kDataCatId) + "/" + std::to_string(id) + "/";
  const struct {
    const char* shown;
    std::string address, loaded;
  } cases[] = {
      // Last the page under its own loopback address: the window is left
      // on the site the later cases use (a change of site can take the
      // keyboard focus from the window).
      {"by the show route", route, route},
      {"by the library", session->ShowAddress(kDataCatId, id), url},
  };
  for (const auto& shown : cases) {
    SCOPED_TRACE(shown.shown);
    ASSERT_TRUE(show(shown.address, shown.loaded)) << session->zqweb.Output();
    EXPECT_EQ(save_images(), (std::multiset<std::string>{"a.png", "b.png"}));
    const std::vector<std::string> requests = own.Requests();
    EXPECT_EQ(requests.size(), asked) << "requests went to the site, the first: "
                                      << (requests.size() > asked ? requests[asked] : "");
    EXPECT_EQ(session->proxy.count(), sent) << "requests went to the network";
  }
}

// F1 and the Help menu's Contents open the help in a window of its own:
// the user's page stays.
TEST_F(SorvanePageE2E, HelpOpensBesideThePage) {
  const auto url = [] {
    const size_t at = session->zqweb.Output().size();
    session->Command("state", "sorvane: zoom");
    const std::string out = session->zqweb.Output().substr(at);
    const size_t found = out.find("sorvane: url ");
    return found == std::string::npos ? std::string()
                                      : out.substr(found + 13, out.find('\n', found) - found - 13);
  };
  // The user's page, its address typed: the keys go to the window.
  const std::string shown = site->Url("/words.html");
  const size_t from = session->zqweb.Output().size();
  session->Command("address " + shown, "sorvane: address");
  ASSERT_TRUE(Loaded(shown, from)) << session->zqweb.Output();
  const std::string help = "window QWidget HelpWindow \"Sorvane help\"";
  EXPECT_EQ(session->Command("key F1", "sorvane: key"), "sorvane: key ok");
  EXPECT_TRUE(ControlsShow(help)) << Controls();
  EXPECT_EQ(url(), shown);
  EXPECT_EQ(session->Command("pick SubHelp|itemContents", "sorvane: pick"), "sorvane: pick ok");
  std::this_thread::sleep_for(500ms);
  const std::string controls = Controls();
  EXPECT_NE(controls.find(help), std::string::npos) << controls;
  // One help window, used again.
  EXPECT_EQ(controls.find(" HelpWindow "), controls.rfind(" HelpWindow ")) << controls;
  EXPECT_EQ(url(), shown);
  // Nor did the help come into the window (earlier cases may have shown
  // stored pages there).
  EXPECT_EQ(session->zqweb.Output().find("sorvane: loaded qdzq:", from), std::string::npos);
  EXPECT_EQ(session->Command("close HelpWindow", "sorvane: close"), "sorvane: close ok");
  for (int i = 0; i < 50 && Controls().find(" HelpWindow ") != std::string::npos; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Controls().find(" HelpWindow "), std::string::npos);
}

TEST_F(SorvanePageE2E, PageSetupOpensAndEnterTakesIt) {
  EXPECT_EQ(session->Command("choose itemBrPageSetup", "sorvane: choose"), "sorvane: choose ok");
  ASSERT_TRUE(ControlsShow("window QPageSetupDialog")) << Controls();
  session->Command("type ", "sorvane: type");
  for (int i = 0; i < 50 && Controls().find("window QPageSetupDialog") != std::string::npos; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Controls().find("window QPageSetupDialog"), std::string::npos) << Controls();
}

// Last: the preview stays open until the window closes.
TEST_F(SorvanePageE2E, PrintPreviewShowsThePage) {
  EXPECT_EQ(session->Command("choose itemBrPrintPage", "sorvane: choose"), "sorvane: choose ok");
  // The dialog shows once the engine has drawn the pages, which on a busy
  // machine takes far longer than a window takes to open.
  EXPECT_TRUE(ControlsShow("window QPrintPreviewDialog dlgPrintPreview", 900)) << Controls();
  // The engine's page drawn in the preview: one page of one.
  EXPECT_TRUE(ControlsShow(" \"/ 1\"")) << Controls();
}

}  // namespace
}  // namespace sorvane::client
