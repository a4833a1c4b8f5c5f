// A test against the real zqserv serving a new base in the test's HOME,
// with the library running in zqweb as its host (the objects of a tab work
// in the host browser only).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "client/core/host_info.h"
#include "client/core/srv_conn.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client::testing {

class TServedHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TZqservProcess>();
    ASSERT_TRUE(server_->Start());
    TSrvConn setup(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(setup.NewBase(Utf8ToWide(home.root() + "/Base"), res, folder));
    MutableHost().HostExeName = "zqweb";
    MutableHost().flags = DetectHostFlags("zqweb");
  }
  void TearDown() override {
    server_.reset();
    EXPECT_TRUE(StopPipeServer());
  }

  platform::testing::TempHome home;
  std::unique_ptr<TZqservProcess> server_;
};

}  // namespace sorvane::client::testing
