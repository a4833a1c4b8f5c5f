// What the save tests through zqweb share: a temporary HOME, the real
// zqserv serving a new base, and one zqweb (offscreen, the built library
// copied beside it, driven through its standard input) whose requests for
// the network go to a counting proxy that refuses them; the loopback test
// site is reached directly. The pages' scripts are kept by saves, so that
// stored pages can judge themselves.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/counting_listener.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "platform/tests/support/test_output.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::capture::testing {

class TZqwebSession {
 public:
  // Fatal failures end the caller's set-up. Without browser, only zqserv
  // and the base: the caller starts zqweb once its settings are made.
  void Start(bool browser = true) {
    ASSERT_TRUE(server_program.empty() ? server.Start() : server.Start(server_program));
    srv = std::make_unique<client::TSrvConn>(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(srv->NewBase(Utf8ToWide(home.root() + "/Base"), res, folder));
    base = WideToUtf8(AsciiLower(srv->GetCats().BaseId));
    client::TSettings(srv.get()).SetBool(TAppSets::kWOSSave, false);
    // No first-run side bar and help page: the tests' pages stay shown.
    client::TSettings(srv.get()).SetBool(TAppSets::kFirstRun, false);
    const std::string program = home.root() + "/program";
    mkdir(program.c_str(), 0700);
    using platform::browser::testing::CopyFile;
    ASSERT_TRUE(CopyFile(platform::browser::testing::ZqwebBinary(), program + "/zqweb"));
    ASSERT_TRUE(CopyFile(SORVANE_LIBRARY_PATH, program + "/libsorvane.so"));
    if (browser) {
      ASSERT_NO_FATAL_FAILURE(StartBrowser());
    }
  }

  // Starts zqweb over the same zqserv and base; engine_flags are added to
  // the engine's command line.
  void StartBrowser(const std::string& engine_flags = "") {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(proxy.port()) + " " + engine_flags)
               .c_str(),
           1);
    const std::string log = home.root() + "/zqweb" + std::to_string(++browsers_) + ".log";
    ASSERT_TRUE(zqweb.Start(home.root() + "/program/zqweb", {"--control", "about:blank"}, log));
    ASSERT_TRUE(zqweb.WaitForOutput("zqweb: loaded about:blank", std::chrono::seconds(60)))
        << zqweb.Output();
  }

  // zqweb ends cleanly and leaves its output as log in the tests' output
  // folder of the build tree.
  void StopBrowser(const std::string& log) {
    EXPECT_EQ(zqweb.Stop(std::chrono::seconds(15)), 0) << zqweb.Output();
    const std::string folder = std::string(SORVANE_BINARY_DIR) + "/test-output";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + log) << zqweb.Output();
  }

  // What a browser kept: the page cache and the engine's cache and data.
  void ForgetBrowserData() {
    std::filesystem::remove_all(home.root() + "/cache");
    std::filesystem::create_directories(home.root() + "/cache");
    std::vector<std::filesystem::path> engine;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(home.root() + "/data", error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      if (it->is_directory() && it->path().filename() == "QtWebEngine")
        engine.push_back(it->path());
    for (const auto& folder : engine) std::filesystem::remove_all(folder, error);
  }

  void Stop(const std::string& log) {
    StopBrowser(log);
    srv.reset();
    EXPECT_TRUE(client::testing::StopPipeServer());
  }

  // Sends a command and waits for the line that answers it; that line
  // ("" when it didn't come).
  std::string Command(const std::string& line, const std::string& text) {
    const size_t from = zqweb.Output().size();
    if (!zqweb.Send(line) || !zqweb.WaitForOutput(text, std::chrono::seconds(60), from)) return "";
    const std::string out = zqweb.Output();
    const size_t at = out.find(text, from);
    return out.substr(at, out.find('\n', at) - at);
  }

  // The items of the base's default folder.
  std::set<int32_t> StoredIds() {
    std::set<int32_t> ids;
    std::unique_ptr<TJSONData> items = srv->GetItems(client::kDataCatId);
    for (int32_t i = 0; items && i < items->count(); ++i) {
      TItemId id;
      JSONGetItemId(*items->GetObject(i), u"itemId", id);
      ids.insert(id.id);
    }
    return ids;
  }

  // The one item of that folder that is new since before, waited for; 0
  // when none comes (or more do).
  int32_t NewItem(const std::set<int32_t>& before) {
    for (int i = 0; i < 100; ++i) {
      std::set<int32_t> added;
      for (int32_t id : StoredIds())
        if (!before.contains(id)) added.insert(id);
      if (added.size() == 1) return *added.begin();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }

  // The address of a stored page of the base's default folder.
  std::string ShowAddress(int32_t folder, int32_t item) const {
    return "qdzq://show/page/" + base + "/" + std::to_string(folder) + "/" + std::to_string(item) +
           "/";
  }

  platform::testing::TempHome home;
  // The zqserv Start runs; empty for the built one.
  std::string server_program;
  client::testing::TZqservProcess server;
  std::unique_ptr<client::TSrvConn> srv;
  std::string base;
  CountingListener proxy;
  platform::browser::testing::ZqwebProcess zqweb;

 private:
  int browsers_ = 0;
};

}  // namespace sorvane::capture::testing
