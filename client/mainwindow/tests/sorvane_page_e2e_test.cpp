// The main window's commands on the shown page, sorvane offscreen driven
// through its standard input against the real zqserv in a temporary HOME:
// the page printed through the print dialog's file printer into a PDF that
// holds its text, a word found on the page (every match highlighted and
// counted), the pictures and the scripts switched off for the next page
// load, and the print preview. One sorvane serves the cases, in order.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "platform/tests/support/test_output.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

constexpr char kPicture[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"80\">"
    "<rect width=\"80\" height=\"80\" fill=\"#00c000\"/></svg>";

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
