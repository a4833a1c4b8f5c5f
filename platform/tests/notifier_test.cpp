/*
 * Checks both ways a balloon can go: to the notify-send program when PATH has one, or to the log
 * callback when it does not. The fixture points PATH at a folder of its choice and reads back
 * either the logged lines or the arguments that a fake notify-send dumped to a file. PATH belongs
 * to the whole process, so it is put back after each test.
 */
#include "platform/notifier.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/argv_dump.h"
#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

using testing::TempHome;

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    dump_ = home_.root() + "/dump";
    TempHome::Set("ARGV_DUMP_FILE", dump_);
    notifier_.SetLogCallback([this](const std::u16string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    TempHome::Set("PATH", old_path_);
    unsetenv("ARGV_DUMP_FILE");
  }

  TempHome home_;
  std::string old_path_, dump_;
  Notifier notifier_;
  std::vector<std::u16string> lines_;
};

TEST_F(NotifierTest, WithoutNotifySendTheBalloonIsLogged) {
  // This folder is not created, so the lookup finds nothing.
  TempHome::Set("PATH", home_.root() + "/empty-bin");
  EXPECT_FALSE(Notifier::IsDesktopAvailable());
  EXPECT_FALSE(notifier_.ShowBalloon(u"Sorvane", u"Base saved", BalloonIcon::kInfo, 5000));
  EXPECT_FALSE(notifier_.ShowBalloon(u"", u"Only text"));
  EXPECT_EQ(lines_, (std::vector<std::u16string>{u"Sorvane: Base saved", u"Only text"}));
}

TEST_F(NotifierTest, NotifySendGetsTitleTextIconAndTimeout) {
  TempHome::Set("PATH", testing::MakeFakeBin(home_.root(), {"notify-send"}));
  EXPECT_TRUE(Notifier::IsDesktopAvailable());
  // The text starts with a dash on purpose: the "--" expected below is what keeps it from being
  // read as an option.
  ASSERT_TRUE(notifier_.ShowBalloon(u"Sorvane", u"-disk full \u00e9", BalloonIcon::kError, 3000));
  EXPECT_EQ(
      testing::WaitForArgvDump(dump_).arguments,
      (std::vector<std::string>{"--app-name=Sorvane", "--icon=dialog-error", "--expire-time=3000",
                                "--", "Sorvane", "-disk full \xc3\xa9"}));
  EXPECT_TRUE(lines_.empty());
}

}  // namespace
}  // namespace sorvane::platform
