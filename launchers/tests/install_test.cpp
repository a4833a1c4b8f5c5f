// `make install` into a temporary prefix: the programs with their folders,
// desktop entries that desktop-file-validate accepts, the native-messaging
// manifests naming the installed zqchrome, the launchers of a copied tree
// without their library, and zqserv, zqweb and sorvane started from the
// installed tree.
#include <gtest/gtest.h>

#include <filesystem>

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
// installed server.
TEST_F(InstallTest, SorvaneStartsFromTheInstalledTree) {
  TempHome home;
  ZqwebProcess window;
  ASSERT_TRUE(window.Start(prefix_ + "/bin/sorvane", {"--control", "about:blank"},
                           home.root() + "/sorvane.log"));
  EXPECT_TRUE(window.WaitForOutput("sorvane: loaded about:blank", 90s)) << window.Output();
  const pid_t server = client::testing::PipeServerPid();
  ASSERT_GT(server, 0) << window.Output();
  EXPECT_EQ(fs::canonical("/proc/" + std::to_string(server) + "/exe"),
            fs::canonical(Programs() + "/zqserv"));
  EXPECT_EQ(window.Stop(30s), 0) << window.Output();
  EXPECT_TRUE(client::testing::StopPipeServer());
}

}  // namespace
}  // namespace sorvane::launchers
