// `make install` into a temporary prefix: the programs with their folders,
// desktop entries that desktop-file-validate accepts, the native-messaging
// manifests naming the installed zqchrome, the launchers of a copied tree
// without their library, zqserv, zqweb and sorvane started from the
// installed tree, and no test driver in what is installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/program_run.h"
#include "support/temp_home.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::launchers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::browser::testing::ZqwebProcess;
using platform::testing::TempHome;

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    prefix_ = home_->root() + "/prefix with blank";
    const testing::TProgramRun run =
        testing::RunFor(CMAKE_COMMAND, {"--install", SORVANE_BINARY_DIR, "--prefix", prefix_},
                        std::chrono::seconds(120));
    installed_ = run.status == 0;
    install_output_ = run.out + run.err;
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << install_output_; }

  static std::string Programs() { return prefix_ + "/lib/sorvane"; }

  static inline TempHome* home_ = nullptr;
  static inline std::string prefix_;
  static inline bool installed_ = false;
  static inline std::string install_output_;
};

TEST_F(InstallTest, LaysOutTheProgramsWithTheirFolders) {
  for (const char* name : {"sorvane", "zqserv", "zqweb", "zqview", "zqchrome", "zqls", "zqed",
                           "zqie", "setup", "libsorvane.so", "libqdapp64.so",
                           "libsorvane_browser.so", "html/index.htm", "Docs/index.html"})
    EXPECT_TRUE(fs::exists(Programs() + "/" + name)) << name;
  EXPECT_TRUE(fs::exists(prefix_ + "/share/icons/hicolor/scalable/apps/sorvane.svg"));
  for (const char* link : {"sorvane", "zqweb", "zqserv"})
    EXPECT_EQ(fs::canonical(prefix_ + "/bin/" + link), fs::canonical(Programs() + "/" + link))
        << link;
  // No translations ship (the README says so): the interface is the
  // English built into the programs, and there is no langs/ to lay out.
  EXPECT_FALSE(fs::exists(SORVANE_SOURCE_DIR "/langs"));
  EXPECT_FALSE(fs::exists(Programs() + "/langs"));
}

TEST_F(InstallTest, DesktopEntriesPassTheValidator) {
  for (const char* program : {"sorvane", "zqweb"}) {
    const std::string path = prefix_ + "/share/applications/" + program + ".desktop";
    ASSERT_TRUE(fs::exists(path)) << path;
    const std::string text = TempHome::ReadFile(path);
    EXPECT_NE(text.find("Exec=\"" + Programs() + "/" + program + "\" %u\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Icon=sorvane\n"), std::string::npos) << text;
    const testing::TProgramRun run = testing::RunFor("/usr/bin/desktop-file-validate", {path});
    ASSERT_TRUE(run.started) << "desktop-file-validate is missing (scripts/install-deps)";
    EXPECT_EQ(run.status, 0) << path << "\n" << run.out << run.err;
    EXPECT_EQ(run.out + run.err, "") << path;
  }
}

TEST_F(InstallTest, MessagingManifestsNameTheInstalledHost) {
  const std::string host = "\"path\": \"" + Programs() + "/zqchrome\"";
  for (const char* manifest :
       {"/etc/chromium/native-messaging-hosts/varnholt.sorvane.zqchrome.json",
        "/lib/mozilla/native-messaging-hosts/varnholt.sorvane.zqchrome.json"}) {
    const std::string path = prefix_ + manifest;
    const std::string text = TempHome::ReadFile(path);
    EXPECT_NE(text.find(host), std::string::npos) << text;
    const testing::TProgramRun run = testing::RunFor("/usr/bin/python3", {"-m", "json.tool", path});
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

TEST_F(InstallTest, ServerAndBrowserStartFromTheInstalledTree) {
  TempHome home;
  ZqwebProcess server;
  ASSERT_TRUE(server.Start(prefix_ + "/bin/zqserv", {}, home.root() + "/zqserv.log"));
  EXPECT_TRUE(server.WaitForOutput("zqserv: listening on", std::chrono::seconds(30)))
      << server.Output();
  EXPECT_EQ(server.Stop(std::chrono::seconds(15)), 0) << server.Output();

  ZqwebProcess browser;
  ASSERT_TRUE(browser.Start(prefix_ + "/bin/zqweb", {"about:blank"}, home.root() + "/zqweb.log"));
  EXPECT_TRUE(browser.WaitForOutput("zqweb: attached " + Programs() + "/libsorvane.so",
                                    std::chrono::seconds(60)))
      << browser.Output();
  EXPECT_TRUE(browser.WaitForOutput("zqweb: loaded about:blank", std::chrono::seconds(60)))
      << browser.Output();
  EXPECT_EQ(browser.Stop(std::chrono::seconds(15)), 0) << browser.Output();
}

// The installed launchers in a copy of the installed programs' folder:
// with the library moved away each names it, and with the browser layer
// the library needs moved away each names that, and ends with an error.
TEST_F(InstallTest, LaunchersOfACopiedTreeSayWhichFileIsMissing) {
  TempHome home;
  const std::string copy = home.root() + "/programs";
  const std::string aside = home.root() + "/aside";
  fs::create_directories(aside);
  fs::copy(Programs(), copy, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  // The loader names the library by the path it was asked for, and the
  // library it needs by its bare name.
  const struct {
    const char* moved;
    std::string named;
  } cases[] = {
      {"libsorvane.so", copy + "/libsorvane.so: cannot open shared object file"},
      {"libsorvane_browser.so", ": libsorvane_browser.so: cannot open shared object file"}};
  for (const auto& c : cases) {
    fs::rename(copy + "/" + c.moved, aside + "/" + c.moved);
    for (const char* launcher : {"sorvane", "zqls", "zqed", "zqie"}) {
      const testing::TProgramRun run = testing::RunFor(copy + "/" + launcher, {"1", "2", "3"});
      EXPECT_EQ(run.status, 1) << launcher << " without " << c.moved;
      EXPECT_NE(run.err.find(std::string(launcher) + ": cannot load " + copy + "/libsorvane.so: "),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
    fs::rename(aside + "/" + c.moved, copy + "/" + c.moved);
  }
}

// The product's window through its link in bin/, as its desktop entry
// starts it: the library beside it opens the window and starts the
// installed server. (The installed window takes no --control: the server
// it starts is what shows it opened.)
TEST_F(InstallTest, SorvaneStartsFromTheInstalledTree) {
  TempHome home;
  ZqwebProcess window;
  ASSERT_TRUE(
      window.Start(prefix_ + "/bin/sorvane", {"about:blank"}, home.root() + "/sorvane.log"));
  pid_t server = -1;
  for (auto until = std::chrono::steady_clock::now() + 90s;
       server <= 0 && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
    server = client::testing::PipeServerPid();
  ASSERT_GT(server, 0) << window.Output();
  EXPECT_EQ(fs::canonical("/proc/" + std::to_string(server) + "/exe"),
            fs::canonical(Programs() + "/zqserv"));
  EXPECT_EQ(window.Stop(30s), 0) << window.Output();
  EXPECT_TRUE(client::testing::StopPipeServer());
}

// A file's bytes.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the bytes hold the text, as it is or as the UTF-16 of a Qt
// string literal.
bool Holds(const std::string& bytes, const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

// The test drivers stay in the build tree: no file installed holds a word
// only a driver answers with (each found in the build tree's file that
// carries that driver, so the words are the drivers' own), and the
// installed programs asked for a driver say they have none and end with
// failure; they still answer --help.
TEST_F(InstallTest, InstalledProgramsCarryNoTestDriver) {
  const struct {
    const char* built;  // the build tree's file with the driver
    std::vector<std::string> words;
  } drivers[] = {
      // zqweb --control, in the browser layer zqweb loads.
      {"libsorvane_browser.so", {"next-form", "command-button", "band-click", "menu-choose"}},
      // The main window's --control.
      {"libsorvane.so", {"splash shown", "tree end", "menu-shot"}},
      // zqed --control, the item editor's.
      {"libsorvane.so", {"select-all ok", "design mode ", "bar none"}},
      // zqls --control, the batch loader's.
      {"libsorvane.so", {"modal-press ", "modal-tab ", "modal-shot "}},
      // zqview with ZQVIEW_DRIVER=1.
      {"zqview", {"zqview: viewshot", "zqview: pressed", "zqview: count"}},
  };
  std::vector<std::pair<std::string, std::string>> installed;
  for (const char* name : {"zqweb", "libsorvane.so", "libsorvane_browser.so", "zqview"})
    installed.emplace_back(name, FileBytes(Programs() + "/" + name));
  for (const auto& driver : drivers) {
    const std::string built = FileBytes(testing::BinFolder() + "/" + driver.built);
    for (const std::string& word : driver.words) {
      EXPECT_TRUE(Holds(built, word)) << driver.built << ": " << word;
      for (const auto& [name, bytes] : installed)
        EXPECT_FALSE(Holds(bytes, word)) << name << ": " << word;
    }
  }

  TempHome home;
  const struct {
    const char* program;
    std::vector<std::string> arguments;
    const char* variable;  // set to 1 for the run; null for none
  } asks[] = {
      {"zqweb", {"--control", "about:blank"}, nullptr},
      {"sorvane", {"--control", "about:blank"}, nullptr},
      {"zqls", {"-d", "about:blank", "--control"}, nullptr},
      {"zqed", {"--control", "1", "2", "3"}, nullptr},
      {"zqview", {}, "ZQVIEW_DRIVER"},
  };
  for (const auto& ask : asks) {
    const std::string program = Programs() + "/" + ask.program;
    const testing::TProgramRun help = testing::RunFor(program, {"--help"});
    EXPECT_EQ(help.status, 0) << ask.program << "\n" << help.err;
    EXPECT_NE(help.out.find(ask.program), std::string::npos) << help.out;

    if (ask.variable) setenv(ask.variable, "1", 1);
    const testing::TProgramRun run = testing::RunFor(program, ask.arguments, 60s);
    if (ask.variable) unsetenv(ask.variable);
    EXPECT_EQ(run.status, 2) << ask.program << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(std::string(ask.program) + ": this build has no test driver: "),
              std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace sorvane::launchers
