// The mail road: the mail lines, the local names of page files, and crash
// reports mailed through a stand-in xdg-email that takes its time.
#include "client/core/mailer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "client/core/conn.h"
#include "client/core/tests/support/mail_stand_in.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "platform/spawn.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::client {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;

TEST(MailerTest, MailLines) {
  TempHome home;
  const std::string report = home.root() + "/zqf1";
  TempHome::WriteFile(report, "x");
  struct {
    std::vector<std::string> line;
    bool valid;
  } cases[] = {
      {{"-m", "1", "2", "0"}, true},
      {{"/M", "1", "2", "2"}, true},
      {{"-m", "1", "2", "3"}, true},
      {{"-m", "1", "0", "2"}, false},  // item id 0
      {{"-m", "1", "2", "4"}, false},  // send type 4
      {{"-m", "1", "2", "x"}, false},
      {{"-m", "x", "2", "1"}, false},
      {{"-m", "1", "2"}, false},
      {{"-mx", "1", "2", "1"}, false},
      {{"-e", report}, true},
      {{"-e", report + ".missing"}, false},
      {{"-e"}, false},
      {{"-x", "1", "2", "1"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const auto& word : c.line) text += word + " ";
    EXPECT_EQ(ParseMailCommand(c.line).has_value(), c.valid) << text;
  }
  const auto command = ParseMailCommand({"-m", "7", "9", "2"});
  ASSERT_TRUE(command);
  EXPECT_EQ(command->ItemId, TItemId::Create(7, 9));
  EXPECT_EQ(command->SendType, sttLink);
}

TEST(MailerTest, LocalNamesStayNames) {
  std::set<std::string> taken;
  struct {
    const char16_t* url;
    const char16_t* mime;
    const char* name;
  } cases[] = {
      {u"http://a.com/img%20one.png?x=1#f", u"image/png", "img one.png"},
      {u"http://a.com/img%20one.png", u"image/png", "img one_2.png"},
      {u"http://a.com/a/..%2F..%2F..%2Fetc%2Fpasswd", u"text/plain", nullptr},
      {u"http://a.com/%2E%2E", u"text/html", nullptr},
      {u"http://a.com/", u"text/html", nullptr},
  };
  for (const auto& c : cases) {
    const std::string name = LocalFileName(c.url, c.mime, taken);
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(name, "..");
    EXPECT_NE(name, ".");
    EXPECT_FALSE(name.empty());
    if (c.name) {
      EXPECT_EQ(name, c.name);
    }
  }
  EXPECT_EQ(taken.size(), std::size(cases));  // every name its own
}

// A temporary folder of the test's own, as the crash handlers use it.
class CrashMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = home_.root() + "/tmp";
    mkdir(temp_.c_str(), 0700);
    TempHome::Set("TMPDIR", temp_);
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // A file as the crash handlers make it: "zqf..." in the temporary folder.
  std::string CrashFile(const std::string& text) {
    const std::string path = WideToUtf8(MakeTempFileName());
    TempHome::WriteFile(path, text);
    return path;
  }

  TempHome home_;
  std::string temp_;
};

TEST_F(CrashMailTest, TheReportGoesWithItsLogStillThere) {
  testing::TMailStandIn stand_in(home_.root());
  RegWriteStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), u"SupportMail",
              u"support@example.org");
  const std::string log = CrashFile("the log\n");
  const std::string report =
      CrashFile("Sorvane Exception at 0x00001234 \r\n " + log + "\r\nBanner\r\nStack\r\n");
  ASSERT_TRUE(MailCrashReport(report));
  EXPECT_FALSE(fs::exists(report));
  EXPECT_FALSE(fs::exists(log));  // moved to where the mail program reads it
  const testing::TRecordedMail mail = stand_in.Wait();
  ASSERT_TRUE(mail.written);
  EXPECT_EQ(mail.After("--subject"), "Sorvane Exception at 0x00001234");
  EXPECT_EQ(mail.After("--body"), "Banner\r\nStack\r\n\r\n(Log attached)\r\n");
  EXPECT_EQ(mail.arguments.back(), "support@example.org");
  EXPECT_EQ(mail.missing, std::vector<std::string>{});
  EXPECT_EQ(mail.attachments, std::vector<std::string>{"the log\n"});
  const std::string attached = mail.After("--attach");
  EXPECT_EQ(attached.rfind(MailFilesRoot() + "/mail-", 0), 0u) << attached;
  // The mail program has taken the files: their folder is gone.
  EXPECT_FALSE(fs::exists(fs::path(attached).parent_path())) << attached;
  struct stat info;
  ASSERT_EQ(stat(MailFilesRoot().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A report too long for one argument goes as a file beside the log.
TEST_F(CrashMailTest, ALongReportIsAttached) {
  testing::TMailStandIn stand_in(home_.root());
  const std::string log = CrashFile("log\n");
  const std::string body(kLongestMailBody + 1, 'r');
  ASSERT_TRUE(MailCrashReport(CrashFile("title\r\n" + log + "\r\n" + body)));
  const testing::TRecordedMail mail = stand_in.Wait();
  ASSERT_TRUE(mail.written);
  EXPECT_EQ(mail.After("--body"), "(Report attached)\r\n(Log attached)\r\n");
  EXPECT_EQ(mail.attachments, (std::vector<std::string>{body, "log\n"}));
}

TEST_F(CrashMailTest, OnlyFilesOfTheCrashFolderAreReadOrDeleted) {
  testing::TMailStandIn stand_in(home_.root());
  // Reports outside the temporary folder, a link, a file of another name.
  const std::string outside = home_.root() + "/zqfreport";
  TempHome::WriteFile(outside, "title\r\n\r\nbody");
  const std::string named = temp_ + "/precious.txt";
  TempHome::WriteFile(named, "title\r\n\r\nbody");
  const std::string link = temp_ + "/zqflink";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  for (const std::string& path : {outside, named, link}) {
    EXPECT_FALSE(MailCrashReport(path)) << path;
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  }
  EXPECT_TRUE(fs::exists(outside));

  // A report whose second line names a file elsewhere goes without it, and
  // that file stays.
  const std::string precious = home_.root() + "/precious.txt";
  TempHome::WriteFile(precious, "mine");
  ASSERT_TRUE(MailCrashReport(CrashFile("title\r\n" + precious + "\r\nbody")));
  const testing::TRecordedMail mail = stand_in.Wait();
  ASSERT_TRUE(mail.written);
  EXPECT_EQ(mail.After("--attach"), "");
  EXPECT_EQ(mail.After("--body"), "body\r\n");
  EXPECT_EQ(TempHome::ReadFile(precious), "mine");
}

// Folders that an earlier mail left (its mail road ended before cleaning
// up) go at the next start; a folder that a mail still holds stays.
TEST_F(CrashMailTest, LeftMailFoldersGoAtTheNextStart) {
  const auto held = std::make_unique<TMailFolder>();
  ASSERT_FALSE(held->path().empty());
  const std::string root = MailFilesRoot();
  // Left by a mail that ended: its hold file is free.
  const std::string left = root + "/mail-left01";
  ASSERT_EQ(mkdir(left.c_str(), 0700), 0);
  TempHome::WriteFile(left + "/" + kMailFolderHold, "");
  TempHome::WriteFile(left + "/page.html", "x");
  // Being made by another mail (no hold yet) and an old one without.
  const std::string making = root + "/mail-making";
  const std::string old = root + "/mail-old001";
  ASSERT_EQ(mkdir(making.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(old.c_str(), 0700), 0);
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  // Not ours to remove: another name.
  const std::string other = root + "/notes";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);

  RemoveLeftoverMailFolders();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(making));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(held->path()));
  std::string gone;
  {
    TMailFolder next;
    gone = next.path();
    EXPECT_TRUE(fs::exists(gone));
    EXPECT_NE(gone, held->path());
  }
  EXPECT_FALSE(fs::exists(gone));

  // A root that is not ours alone is not used.
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  EXPECT_EQ(MailFilesRoot(), "");
  EXPECT_EQ(TMailFolder().path(), "");
  ASSERT_EQ(chmod(root.c_str(), 0700), 0);
}

// Without a mail program the user is told, and nothing stays behind.
TEST_F(CrashMailTest, NoMailProgramIsTold) {
  std::vector<std::u16string> told;
  ConnDialogs().MessageDlg = [&](platform::WindowHandle, std::u16string_view text,
                                 const std::vector<std::u16string>&, int, int) {
    told.emplace_back(text);
    return 1;
  };
  {
    testing::TMailStandIn stand_in(home_.root() + "/none", platform::kNoMailProgram);
    const std::string log = CrashFile("log\n");
    EXPECT_FALSE(MailCrashReport(CrashFile("title\r\n" + log + "\r\nbody")));
    const testing::TRecordedMail mail = stand_in.Wait();
    ASSERT_TRUE(mail.written);
    const std::string attached = mail.After("--attach");
    ASSERT_FALSE(attached.empty());
    EXPECT_FALSE(fs::exists(fs::path(attached).parent_path()));
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], NoMailProgramText());
  // No xdg-email at all: told as well.
  const char* path = getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", (home_.root() + "/empty").c_str(), 1);
  EXPECT_FALSE(MailCrashReport(CrashFile("title\r\n\r\nbody")));
  setenv("PATH", saved.c_str(), 1);
  ConnDialogs().MessageDlg = nullptr;
  EXPECT_EQ(told.size(), 2u);
}

}  // namespace
}  // namespace sorvane::client
