// `make package` on the built tree (cpack with the build's own package
// configuration, into a temporary folder; nothing is built): one Debian
// package for this build's architecture that dpkg-deb reads, naming its
// dependencies, whose unpacked tree holds the programs under /usr with
// their links, desktop entries, icon and native-messaging manifests, and
// whose programs answer --help from there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/program_run.h"
#include "support/temp_home.h"

namespace sorvane::launchers {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    const std::string out = home_->root() + "/packages";
    fs::create_directories(out);
    const testing::TProgramRun run = testing::RunFor(
        CPACK_COMMAND,
        {"-G", "DEB", "--config", SORVANE_BINARY_DIR "/CPackConfig.cmake", "-B", out},
        std::chrono::seconds(400), out);
    output_ = run.out + run.err;
    if (run.status != 0) return;
    for (const auto& entry : fs::directory_iterator(out))
      if (entry.path().extension() == ".deb") packages_.push_back(entry.path().string());
    if (packages_.size() != 1) return;
    root_ = home_->root() + "/root";
    const testing::TProgramRun unpacked =
        testing::RunFor("/usr/bin/dpkg-deb", {"-x", packages_[0], root_});
    output_ += unpacked.err;
    made_ = unpacked.status == 0;
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(made_) << output_; }

  static std::string Package() { return packages_[0]; }
  static std::string Programs() { return root_ + "/usr/lib/sorvane"; }

  static inline TempHome* home_ = nullptr;
  static inline std::vector<std::string> packages_;
  static inline std::string root_;
  static inline bool made_ = false;
  static inline std::string output_;
};

TEST_F(PackageTest, OnePackageForThisArchitectureNamingItsDependencies) {
  const testing::TProgramRun arch =
      testing::RunFor("/usr/bin/dpkg", {"--print-architecture"}, std::chrono::seconds(10));
  ASSERT_EQ(arch.status, 0) << arch.err;
  const std::string architecture = Trimmed(arch.out);
  EXPECT_EQ(fs::path(Package()).filename().string().find("sorvane_"), 0u) << Package();
  EXPECT_TRUE(Package().ends_with("_" + architecture + ".deb")) << Package();

  const testing::TProgramRun info =
      testing::RunFor("/usr/bin/dpkg-deb", {"--info", Package()}, std::chrono::seconds(30));
  ASSERT_EQ(info.status, 0) << info.err;
  for (const std::string& field :
       std::vector<std::string>{" Package: sorvane\n", " Architecture: " + architecture + "\n"})
    EXPECT_NE(info.out.find(field), std::string::npos) << field << info.out;
  const size_t depends = info.out.find(" Depends: ");
  ASSERT_NE(depends, std::string::npos) << info.out;
  const std::string line = info.out.substr(depends, info.out.find('\n', depends) - depends);
  // The engine's helper process and the platform plug-ins by name, and the
  // libraries the programs link (Qt, the C library) as dpkg-shlibdeps found
  // them.
  for (const char* dependency : {"libqt6webenginecore6-bin", "qt6-qpa-plugins", "libqt6core6",
                                 "libqt6webenginecore6", "libc6 ", "libsqlite3-0"})
    EXPECT_NE(line.find(dependency), std::string::npos) << dependency << "\n" << line;
  // Nothing of our own is asked for from elsewhere.
  EXPECT_EQ(line.find("sorvane"), std::string::npos) << line;

  const testing::TProgramRun conffiles = testing::RunFor(
      "/usr/bin/dpkg-deb", {"--info", Package(), "conffiles"}, std::chrono::seconds(30));
  EXPECT_EQ(conffiles.out, "/etc/chromium/native-messaging-hosts/varnholt.sorvane.zqchrome.json\n")
      << conffiles.err;
}

TEST_F(PackageTest, LaysOutTheProgramsUnderUsr) {
  for (const char* name : {"sorvane", "zqserv", "zqweb", "zqview", "zqchrome", "zqls", "zqed",
                           "zqie", "setup", "libsorvane.so", "libqdapp64.so",
                           "libsorvane_browser.so", "html/index.htm", "Docs/index.html"})
    EXPECT_TRUE(fs::is_regular_file(Programs() + "/" + name)) << name;
  for (const char* link : {"sorvane", "zqweb", "zqserv"})
    EXPECT_EQ(fs::read_symlink(root_ + "/usr/bin/" + link), fs::path("../lib/sorvane") / link)
        << link;
  EXPECT_TRUE(fs::exists(root_ + "/usr/share/icons/hicolor/scalable/apps/sorvane.svg"));
  for (const char* program : {"sorvane", "zqweb"}) {
    const std::string entry =
        TempHome::ReadFile(root_ + "/usr/share/applications/" + program + ".desktop");
    EXPECT_NE(entry.find(std::string("Exec=\"/usr/lib/sorvane/") + program + "\" %u\n"),
              std::string::npos)
        << entry;
  }
  for (const char* manifest :
       {"/etc/chromium/native-messaging-hosts/varnholt.sorvane.zqchrome.json",
        "/usr/lib/mozilla/native-messaging-hosts/varnholt.sorvane.zqchrome.json"}) {
    const std::string text = TempHome::ReadFile(root_ + manifest);
    EXPECT_NE(text.find("\"path\": \"/usr/lib/sorvane/zqchrome\""), std::string::npos)
        << manifest << "\n"
        << text;
  }
  EXPECT_FALSE(fs::exists(root_ + "/usr/etc")) << "Chromium reads /etc";
}

// The unpacked programs find the libraries they link beside them (the
// engine's own from the system), stripped as they are in the package.
TEST_F(PackageTest, UnpackedProgramsAnswerHelp) {
  TempHome home;
  for (const char* program :
       {"sorvane", "zqserv", "zqweb", "zqview", "zqchrome", "zqls", "zqed", "zqie", "setup"}) {
    const testing::TProgramRun run =
        testing::RunFor(Programs() + "/" + program, {"--help"}, std::chrono::seconds(20));
    EXPECT_EQ(run.status, 0) << program << "\n" << run.err;
    EXPECT_EQ(run.out.rfind(std::string("usage: ") + program, 0), 0u) << program << run.out;
  }
}

// dpkg takes the package into a root of its own with an empty database
// (unpacked only: configuring runs the scripts, which need a system in the
// root), registers the manifest under /etc as a file the administrator may
// change, and finds every file as the package lists it.
TEST_F(PackageTest, UnpacksIntoAFreshRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "dpkg installs as root only";
  TempHome home;
  const std::string root = home.root() + "/fresh";
  fs::create_directories(root + "/var/lib/dpkg/info");
  fs::create_directories(root + "/var/lib/dpkg/updates");
  TempHome::WriteFile(root + "/var/lib/dpkg/status", "");
  const auto dpkg = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--root=" + root, "--log=/dev/null"});
    return testing::RunFor("/usr/bin/dpkg", arguments, std::chrono::seconds(60));
  };
  testing::TProgramRun run = dpkg({"--unpack", Package()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = dpkg({"--status", "sorvane"});
  EXPECT_NE(run.out.find("Status: install ok unpacked\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Conffiles:\n /etc/chromium/native-messaging-hosts/"), std::string::npos)
      << run.out;
  // Every file is where the package lists it, with its checksum; the
  // manifest under /etc waits beside its place until the configuration.
  const std::string manifest =
      "/etc/chromium/native-messaging-hosts/varnholt.sorvane.zqchrome.json";
  run = dpkg({"--verify", "sorvane"});
  EXPECT_EQ(run.out + run.err, "missing   c " + manifest + "\n");
  EXPECT_TRUE(fs::is_regular_file(root + manifest + ".dpkg-new"));
  EXPECT_TRUE(fs::is_regular_file(root + "/usr/lib/sorvane/zqweb"));
}

// lintian is not among the build's dependencies (it is large and slow);
// where it is installed, it finds no error in the package.
TEST_F(PackageTest, LintianFindsNoError) {
  if (!fs::exists("/usr/bin/lintian")) GTEST_SKIP() << "lintian is not installed";
  const testing::TProgramRun run = testing::RunFor(
      "/usr/bin/lintian", {"--fail-on", "error", Package()}, std::chrono::seconds(300));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

}  // namespace
}  // namespace sorvane::launchers
