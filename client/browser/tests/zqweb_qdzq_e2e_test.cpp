// zqweb with the built libsorvane.so, offscreen, against the real zqserv
// in a temporary HOME: a category's gallery opens under its own-scheme
// address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "client/core/client_model.h"
#include "client/core/srv_conn.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::CopyFile;
using platform::browser::testing::ZqwebBinary;
using platform::browser::testing::ZqwebProcess;

TEST(ZqwebQdzqE2E, OpensACategoryGalleryUnderItsOwnSchemeAddress) {
  platform::testing::TempHome home;
  testing::TZqservProcess server;
  ASSERT_TRUE(server.Start());
  int32_t cat = 0;
  std::string base;
  {
    TSrvConn setup(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(setup.NewBase(Utf8ToWide(home.root() + "/Base"), res, folder));
    ASSERT_TRUE(setup.AddCat(kDataCatId, u"Gallery", cat));
    base = WideToUtf8(AsciiLower(setup.GetCats().BaseId));
  }
  ASSERT_FALSE(base.empty());

  const std::string folder = home.root() + "/program";
  mkdir(folder.c_str(), 0700);
  ASSERT_TRUE(CopyFile(ZqwebBinary(), folder + "/zqweb"));
  ASSERT_TRUE(CopyFile(SORVANE_LIBRARY_PATH, folder + "/libsorvane.so"));

  const std::string url = "qdzq://show/cat/" + base + "/" + std::to_string(cat) + "/index.html";
  ZqwebProcess zqweb;
  ASSERT_TRUE(zqweb.Start(folder + "/zqweb", {url}, home.root() + "/zqweb.log"));
  EXPECT_TRUE(zqweb.WaitForOutput("zqweb: loaded " + url, 60s)) << zqweb.Output();
  EXPECT_EQ(zqweb.Stop(15s), 0) << zqweb.Output();
  EXPECT_TRUE(testing::StopPipeServer());
}

}  // namespace
}  // namespace sorvane::client
