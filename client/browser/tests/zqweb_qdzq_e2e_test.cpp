// zqweb with the built libsorvane.so, offscreen, against the real zqserv
// in a temporary HOME: a category's gallery opens under its own-scheme
// address, and not under the address of another base.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "client/core/client_model.h"
#include "client/core/settings.h"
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
    // No first-run side bar and help page: the tests' pages stay shown.
    TSettings(&setup).SetBool(TAppSets::kFirstRun, false);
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
  ASSERT_TRUE(zqweb.Start(folder + "/zqweb", {"--control", url}, home.root() + "/zqweb.log"));
  EXPECT_TRUE(zqweb.WaitForOutput("zqweb: loaded " + url, 60s)) << zqweb.Output();

  // The same folder id under another base id is not this base's folder:
  // not found, and the tab is not sent to this base's gallery instead.
  const std::string other =
      "qdzq://show/cat/a1b2c3d4-0000-4000-8000-000000000001/" + std::to_string(cat) + "/index.html";
  const size_t from = zqweb.Output().size();
  ASSERT_TRUE(zqweb.Send("load " + other));
  EXPECT_TRUE(zqweb.WaitForOutput("zqweb: failed to load " + other, 30s, from)) << zqweb.Output();
  // What the failure started on the GUI thread has run once zqweb has
  // settled: a load it began would show its address in the tab's field.
  const size_t settled = zqweb.Output().size();
  ASSERT_TRUE(zqweb.Send("settled"));
  EXPECT_TRUE(zqweb.WaitForOutput("zqweb: settled", 30s, settled)) << zqweb.Output();
  const size_t listed = zqweb.Output().size();
  ASSERT_TRUE(zqweb.Send("controls BrowserWindow"));
  ASSERT_TRUE(zqweb.WaitForOutput("zqweb: controls end", 30s, listed)) << zqweb.Output();
  EXPECT_NE(zqweb.Output().find("zqweb: control QLineEdit AddressEdit \"" + other + "\"", listed),
            std::string::npos)
      << zqweb.Output().substr(listed);
  EXPECT_EQ(zqweb.Output().find("zqweb: loaded qdzq://show/cat/" + base, from), std::string::npos)
      << zqweb.Output();
  EXPECT_EQ(zqweb.Stop(15s), 0) << zqweb.Output();
  EXPECT_TRUE(testing::StopPipeServer());
}

}  // namespace
}  // namespace sorvane::client
