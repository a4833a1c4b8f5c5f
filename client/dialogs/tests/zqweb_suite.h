// The fixture the zqweb dialog tests share: one zqweb under --control and
// the server it talks to, kept for the whole suite, and the control steps
// every such test uses. Header-only: each test program drives its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/core/srv_conn.h"
#include "client/dialogs/tests/zqweb_menu_steps.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::client::testing {

class TZqwebSuite : public ::testing::Test {
 protected:
  // Starts the program folder's zqweb on about:blank, its log in
  // output_dir. Use with ASSERT_NO_FATAL_FAILURE.
  static void StartZqweb(const std::string& program, const std::string& output_dir) {
    zqweb_ = new ZqwebProcess;
    ASSERT_TRUE(
        zqweb_->Start(program + "/zqweb", {"--control", "about:blank"}, output_dir + "/zqweb.log"));
    ASSERT_TRUE(zqweb_->WaitForOutput("zqweb: loaded about:blank", std::chrono::seconds(60)))
        << zqweb_->Output();
  }
  static void TearDownTestSuite() {
    if (zqweb_) {
      EXPECT_EQ(zqweb_->Stop(std::chrono::seconds(15)), 0) << zqweb_->Output();
    }
    delete zqweb_;
    zqweb_ = nullptr;
    delete srv_;
    srv_ = nullptr;
    delete server_;
    server_ = nullptr;
    EXPECT_TRUE(StopPipeServer());
    delete home_;
    home_ = nullptr;
  }

  // Sends a command and waits for the line that answers it ("" when none).
  static std::string Command(const std::string& line, const std::string& text,
                             std::chrono::seconds wait = std::chrono::seconds(30)) {
    return ZqwebCommand(*zqweb_, line, text, wait);
  }
  // Everything a command wrote up to the line holding end.
  static std::string Block(const std::string& line, const std::string& end) {
    return ZqwebBlock(*zqweb_, line, end);
  }
  // Waits for a modal window of that name; its description ("" when it
  // does not show).
  static std::string WaitForModal(const std::string& name) {
    for (int i = 0; i < 100; ++i) {
      const std::string modal = Block("modal", "zqweb: modal end");
      if (modal.find("zqweb: modal " + name) != std::string::npos) return modal;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

  static inline platform::testing::TempHome* home_ = nullptr;
  static inline TZqservProcess* server_ = nullptr;
  static inline TSrvConn* srv_ = nullptr;
  static inline ZqwebProcess* zqweb_ = nullptr;
};

}  // namespace sorvane::client::testing
