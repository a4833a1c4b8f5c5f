// A fresh base served by the real zqserv in the test's temporary HOME,
// with one folder, and the library's connection of a browser showing one
// address. Header-only: test programs of other folders use it too.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/core/conn_impl.h"
#include "client/core/srv_conn.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client::testing {

class TShownBrowser : public TWebBrowser {
 public:
  explicit TShownBrowser(std::u16string url) : url_(std::move(url)) {}
  std::u16string DocumentURL() override { return url_; }
  platform::WindowHandle TopWindow() override { return 0; }

 private:
  std::u16string url_;
};

// A window of the connection that keeps it alive.
class TKeepAlive : public TConnClient {
 public:
  TKeepAlive() : TConnClient(TClientKind::Toolbar) {}
};

class TConnectedBase {
 public:
  // Use with ASSERT_NO_FATAL_FAILURE. fill adds to the base before the
  // connection reads it (given the server and the folder's id); server: the
  // zqserv program to run (a copy in the test's folder), else the built one.
  void Start(std::u16string_view folder, std::u16string shown_url,
             const std::function<void(TSrvConn&, int32_t)>& fill = {},
             const std::string& server = ServerBinary()) {
    server_ = std::make_unique<TZqservProcess>();
    ASSERT_TRUE(server_->Start(server));
    TSrvConn setup(0, u"");
    int32_t res = -1;
    std::u16string corrected;
    ASSERT_TRUE(setup.NewBase(Utf8ToWide(home_.root() + "/Base"), res, corrected));
    ASSERT_TRUE(setup.AddCat(kDataCatId, folder, cat));
    if (fill) fill(setup, cat);
    browser_ = std::make_shared<TShownBrowser>(std::move(shown_url));
    conn = CheckConn(browser_, 0, 0);
    ASSERT_NE(conn, nullptr);
    conn->ConnClients->AddClient(&window_);
  }
  void Stop() {
    if (conn != nullptr) conn->ConnClients->RemoveClient(&window_);
    conn = nullptr;
    server_.reset();
    EXPECT_TRUE(StopPipeServer());
  }
  const std::string& root() const { return home_.root(); }

  TConn* conn = nullptr;
  int32_t cat = 0;

 private:
  platform::testing::TempHome home_;
  std::unique_ptr<TZqservProcess> server_;
  std::shared_ptr<TShownBrowser> browser_;
  TKeepAlive window_;
};

}  // namespace sorvane::client::testing
