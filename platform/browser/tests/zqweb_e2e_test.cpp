// The real zqweb, offscreen in a temporary HOME, against a page of a local
// test server: as a plain browser without the library, with a stand-in
// library beside it, and with the real libsorvane.so of the build.
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/temp_home.h"
#include "support/listening_sockets.h"
#include "support/test_http_server.h"
#include "support/zqweb_process.h"

namespace sorvane::platform::browser {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::RegistryHive;
using platform::RegistryStore;
using platform::testing::RunChild;
using platform::testing::TChildStream;
using platform::testing::TempHome;
using testing::CopyFile;
using testing::ListeningTcpSockets;
using testing::TestHttpServer;
using testing::ZqwebBinary;
using testing::ZqwebProcess;

constexpr auto kLoadWait = 60s;  // a first start on a slow machine builds the profile

class ZqwebE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server.AddPage("/page.html", "<!doctype html><title>E2E page</title><p>Hello</p>");
  }

  // A folder of the temporary HOME holding a copy of zqweb and, when
  // library is not empty, that file as its libsorvane.so.
  std::string ProgramFolderWith(const std::string& name, const std::string& library) {
    const std::string folder = home.root() + "/" + name;
    mkdir(folder.c_str(), 0700);
    EXPECT_TRUE(CopyFile(ZqwebBinary(), folder + "/zqweb"));
    if (!library.empty()) {
      EXPECT_TRUE(CopyFile(library, folder + "/libsorvane.so"));
    }
    return folder;
  }

  TempHome home;
  TestHttpServer server;
  ZqwebProcess zqweb;
};

TEST_F(ZqwebE2E, LoadsAPageAsAPlainBrowserWithoutTheLibrary) {
  const std::string folder = ProgramFolderWith("plain", {});
  const std::string url = server.Url("/page.html");
  const auto start = Clock::now();
  ASSERT_TRUE(zqweb.Start(folder + "/zqweb", {url}, home.root() + "/plain.log"));
  ASSERT_TRUE(server.WaitForRequest("/page.html", kLoadWait)) << zqweb.Output();
  ASSERT_TRUE(zqweb.WaitForOutput("zqweb: loaded " + url, kLoadWait)) << zqweb.Output();
  std::cout << "[ zqweb start to page loaded: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
            << " ms ]\n";
  EXPECT_NE(zqweb.Output().find("zqweb: running without the library: " + folder + "/libsorvane.so"),
            std::string::npos)
      << zqweb.Output();

  // No debugging port, no listening socket at all, in any of its processes.
  const auto sockets = ListeningTcpSockets(zqweb.pid());
  EXPECT_TRUE(sockets.empty()) << sockets.front();

  EXPECT_EQ(zqweb.Stop(15s), 0) << zqweb.Output();
}

TEST_F(ZqwebE2E, AttachesALibraryAndServesItsScheme) {
  const std::string folder = ProgramFolderWith("fake", FAKE_LIBRARY_PATH);
  ASSERT_TRUE(
      zqweb.Start(folder + "/zqweb", {"--control", "qdzq:probe"}, home.root() + "/fake.log"));
  ASSERT_TRUE(zqweb.WaitForOutput("zqweb: loaded qdzq:probe", kLoadWait)) << zqweb.Output();

  // A handler that takes its time leaves the window answering meanwhile.
  size_t from = zqweb.Output().size();
  ASSERT_TRUE(zqweb.Send("load qdzq:slow"));
  ASSERT_TRUE(zqweb.WaitForOutput("zqweb: load ok", kLoadWait, from)) << zqweb.Output();
  ASSERT_TRUE(zqweb.WaitForOutput("fake library: slow request taken", kLoadWait, from))
      << zqweb.Output();
  from = zqweb.Output().size();
  ASSERT_TRUE(zqweb.Send("title"));
  EXPECT_TRUE(zqweb.WaitForOutput("zqweb: title ", 2s, from)) << zqweb.Output();
  EXPECT_EQ(zqweb.Output().find("zqweb: loaded qdzq:slow", from), std::string::npos)
      << zqweb.Output();
  EXPECT_TRUE(zqweb.WaitForOutput("zqweb: loaded qdzq:slow", kLoadWait, from)) << zqweb.Output();
  const std::string output = zqweb.Output();
  EXPECT_NE(output.find("fake library: page access ready"), std::string::npos) << output;
  EXPECT_NE(output.find("fake library: attached to zqweb, scheme taken"), std::string::npos)
      << output;
  EXPECT_NE(output.find("zqweb: attached " + folder +
                        "/libsorvane.so (1 classes, qdzq handler registered)"),
            std::string::npos)
      << output;

  EXPECT_EQ(zqweb.Stop(15s), 0) << zqweb.Output();
  EXPECT_NE(zqweb.Output().find("fake library: detached"), std::string::npos) << zqweb.Output();
}

// Everything the library wrote to its log files under the temporary HOME.
std::string LibraryLogs(const std::string& root) {
  static std::string collected;
  collected.clear();
  nftw(
      root.c_str(),
      [](const char* path, const struct stat*, int type, struct FTW*) {
        if (type == FTW_F && std::string(path).find("/logs/") != std::string::npos)
          collected += TempHome::ReadFile(path);
        return 0;
      },
      16, FTW_PHYS);
  return collected;
}

TEST_F(ZqwebE2E, AttachesTheBuiltLibraryAndRoutesItsSchemeThroughIt) {
#ifndef SORVANE_LIBRARY_PATH
  GTEST_SKIP() << "libsorvane.so is not part of this build";
#else
  // The library's log shows what reached its scheme handler.
  ASSERT_TRUE(RegistryStore::Default().WriteDword(
      RegistryHive::kCurrentUser, u"Software\\Varnholt\\Sorvane\\Parameters", u"LogOn", 1));
  const std::string folder = ProgramFolderWith("real", SORVANE_LIBRARY_PATH);
  // A page the library's handler writes itself, without the server.
  const std::string page = "qdzq://show/appproblem.html";
  ASSERT_TRUE(zqweb.Start(folder + "/zqweb", {page}, home.root() + "/real.log"));
  ASSERT_TRUE(zqweb.WaitForOutput("zqweb: loaded " + page, kLoadWait)) << zqweb.Output();
  EXPECT_NE(zqweb.Output().find("zqweb: attached " + folder + "/libsorvane.so ("),
            std::string::npos)
      << zqweb.Output();
  EXPECT_NE(zqweb.Output().find("qdzq handler registered"), std::string::npos) << zqweb.Output();
  EXPECT_EQ(zqweb.Stop(15s), 0) << zqweb.Output();

  const std::string logs = LibraryLogs(home.root());
  EXPECT_NE(logs.find("library start in zqweb"), std::string::npos) << logs;
#endif
}

// The symbols of the engine wrappers a file defines (its whole symbol
// table, hidden copies included; dynamic: its exported ones only).
std::vector<std::string> WrapperSymbols(const std::string& file, bool dynamic) {
  std::vector<std::string> argv{"/usr/bin/env", "nm", "-C", "--defined-only"};
  if (dynamic) argv.emplace_back("-D");
  argv.push_back(file);
  std::vector<std::string> found;
  std::istringstream lines(RunChild({.argv = argv, .errors = TChildStream::Null}).output);
  for (std::string line; std::getline(lines, line);)
    for (const char* wrapper :
         {"platform::browser::TWebView::", "platform::browser::TEngineProfile::",
          "platform::browser::DeclareOwnScheme", "platform::browser::TSchemeRouter::"})
      if (line.find(wrapper) != std::string::npos) found.push_back(line + "\n");
  return found;
}

// The shared libraries a program names as needed.
std::set<std::string> NeededLibraries(const std::string& file) {
  std::set<std::string> needed;
  std::istringstream lines(
      RunChild({.argv = {"/usr/bin/env", "readelf", "-d", file}, .errors = TChildStream::Null})
          .output);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("(NEEDED)");
    const size_t name = open == std::string::npos ? open : line.find('[', open);
    const size_t end = name == std::string::npos ? name : line.find(']', name);
    if (end != std::string::npos) needed.insert(line.substr(name + 1, end - name - 1));
  }
  return needed;
}

// The files of the browser layer's library mapped into the process.
std::set<std::string> MappedBrowserLayers(pid_t pid) {
  std::set<std::string> files;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.ends_with("/libsorvane_browser.so"))
      files.insert(line.substr(slash));
  }
  return files;
}

TEST_F(ZqwebE2E, ZqwebAndTheLibraryShareOneCopyOfTheEngineWrappers) {
#ifndef SORVANE_LIBRARY_PATH
  GTEST_SKIP() << "libsorvane.so is not part of this build";
#else
  const std::string layer = std::string(SORVANE_BINARY_DIR) + "/bin/libsorvane_browser.so";
  ASSERT_FALSE(WrapperSymbols(layer, true).empty()) << "the layer exports the wrappers";
  // Neither zqweb nor the library holds a copy of its own.
  for (const std::string& file : {ZqwebBinary(), std::string(SORVANE_LIBRARY_PATH)})
    EXPECT_EQ(WrapperSymbols(file, false), std::vector<std::string>{}) << file;
  // zqview loads no library, and its exported copies run without the
  // build's folder: it holds the layer itself.
  const std::string viewer = std::string(SORVANE_BINARY_DIR) + "/bin/zqview";
  EXPECT_FALSE(WrapperSymbols(viewer, false).empty());
  EXPECT_EQ(NeededLibraries(viewer).count("libsorvane_browser.so"), 0u);

  const std::string folder = ProgramFolderWith("shared", SORVANE_LIBRARY_PATH);
  const std::string url = server.Url("/page.html");
  ASSERT_TRUE(zqweb.Start(folder + "/zqweb", {url}, home.root() + "/shared.log"));
  ASSERT_TRUE(zqweb.WaitForOutput("zqweb: loaded " + url, kLoadWait)) << zqweb.Output();
  ASSERT_NE(zqweb.Output().find("zqweb: attached " + folder + "/libsorvane.so ("),
            std::string::npos)
      << zqweb.Output();
  // One file of the layer, the build's, mapped once for both.
  const std::set<std::string> mapped = MappedBrowserLayers(zqweb.pid());
  ASSERT_EQ(mapped.size(), 1u) << zqweb.Output();
  struct stat built {
  }, seen{};
  ASSERT_EQ(stat(layer.c_str(), &built), 0);
  ASSERT_EQ(stat(mapped.begin()->c_str(), &seen), 0);
  EXPECT_EQ(built.st_ino, seen.st_ino) << *mapped.begin();
  EXPECT_EQ(zqweb.Stop(15s), 0) << zqweb.Output();
#endif
}

}  // namespace
}  // namespace sorvane::platform::browser

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
