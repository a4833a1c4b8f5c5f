// What a shell request may start or open: our own programs with an argument
// vector, documents, folders and web addresses through the opener, and
// nothing else.
#include "server/tasks/shell_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;

// The files here share one content and differ in place, name and mode, so a decision can rest on
// nothing else. Decide always passes the same program folder.
class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programs = home.root() + "/programs";
    // The folder has to exist before the files are written into it.
    mkdir(programs.c_str(), 0700);
    Write(programs + "/zqls", 0700);
    Write(programs + "/notes.txt", 0600);
    Write(home.root() + "/doc.txt", 0600);
    Write(home.root() + "/tool", 0700);
    Write(home.root() + "/launch.desktop", 0600);
  }
  static void Write(const std::string& path, mode_t mode) {
    TempHome::WriteFile(path, "#!/bin/sh\n");
    // The mode is set afterwards, so the umask can't alter it.
    chmod(path.c_str(), mode);
  }
  TShellDecision Decide(std::u16string_view verb, const std::string& file,
                        std::u16string_view parameters = u"", std::u16string_view folder = u"") {
    return DecideShellRequest(verb, Utf8ToWide(file), parameters, folder, programs);
  }

  TempHome home;
  std::string programs;
};

TEST_F(ShellOpenTest, ParametersBecomeAnArgumentVectorWithoutAShell) {
  // Quotes group words and are dropped, while the semicolon stays an ordinary character of its
  // argument.
  EXPECT_EQ(SplitParameters(u"a \"b c\" ;rm -rf x"),
            (std::vector<std::u16string>{u"a", u"b c", u";rm", u"-rf", u"x"}));
  EXPECT_EQ(SplitParameters(u"\"quoted\" $(id) `id` |cat"),
            (std::vector<std::u16string>{u"quoted", u"$(id)", u"`id`", u"|cat"}));
  // The doubled backslash before the quote becomes one and the quote closes the argument. In the
  // second argument, a backslash and quote give a literal quote.
  EXPECT_EQ(SplitParameters(u"\"C:\\dir\\\\\" \\\"x"),
            (std::vector<std::u16string>{u"C:\\dir\\", u"\"x"}));
  EXPECT_TRUE(SplitParameters(u"").empty());

  // A bare name is looked up in the program folder, and the target comes back as a full path.
  const TShellDecision byName = Decide(u"open", "zqls", u"-e \"a b\"", Utf8ToWide(home.root()));
  ASSERT_EQ(byName.plan, TShellPlan::kStartProgram) << byName.reason;
  EXPECT_EQ(byName.target, programs + "/zqls");
  EXPECT_EQ(byName.arguments, (std::vector<std::string>{"-e", "a b"}));
  EXPECT_EQ(byName.folder, home.root());
  // The ".." is resolved before the comparison with the program folder.
  const TShellDecision byPath = Decide(u"", programs + "/../programs/zqls");
  EXPECT_EQ(byPath.plan, TShellPlan::kStartProgram);
  EXPECT_EQ(byPath.target, programs + "/zqls");
}

TEST_F(ShellOpenTest, DocumentsFoldersAndAddressesGoToTheOpener) {
  struct Case {
    std::string file;
    std::string target;
  } cases[] = {
      {home.root() + "/doc.txt", home.root() + "/doc.txt"},
      {home.root(), home.root()},
      {programs + "/notes.txt", programs + "/notes.txt"},
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"HTTP://example.com/", "HTTP://example.com/"},
  };
  for (const Case& c : cases) {
    // Parameters are given on purpose: for documents and addresses they must not reach the
    // decision's arguments.
    const TShellDecision decision = Decide(u"open", c.file, u"ignored params");
    EXPECT_EQ(decision.plan, TShellPlan::kOpenDocument) << c.file << ": " << decision.reason;
    EXPECT_EQ(decision.target, c.target);
    EXPECT_TRUE(decision.arguments.empty());
  }
  EXPECT_EQ(Decide(u"explore", home.root()).plan, TShellPlan::kOpenDocument);
  EXPECT_EQ(Decide(u"open", "mailto:someone@example.com").plan, TShellPlan::kComposeMail);
}

TEST_F(ShellOpenTest, EverythingElseIsRefused) {
  // The last entry starts with the program folder but resolves to the tool beside it, so a
  // comparison of the unresolved text would let it through.
  const std::string cases[] = {
      "/bin/sh",                        // a program outside the program folder
      home.root() + "/tool",            // the same, of the user's
      home.root() + "/launch.desktop",  // the opener would run it
      "sh",                             // a name that is not ours is not looked up on $PATH
      "zqmissing",
      "relative/doc.txt",
      home.root() + "/nothing.txt",
      "-rf",
      "",
      "javascript:alert(1)",
      "file:///etc/passwd",
      programs + "/../tool",
  };
  for (const std::string& file : cases) {
    const TShellDecision decision = Decide(u"open", file);
    EXPECT_EQ(decision.plan, TShellPlan::kRefuse) << file;
    // A refusal has to carry a reason as well.
    EXPECT_FALSE(decision.reason.empty()) << file;
  }
  EXPECT_EQ(Decide(u"print", home.root() + "/doc.txt").plan, TShellPlan::kRefuse);
  EXPECT_EQ(Decide(u"runas", "zqls").plan, TShellPlan::kRefuse);
  // The length of 6 keeps the zero character and the x after it. Without it the name would end at
  // "zqls", which is a valid program.
  EXPECT_EQ(DecideShellRequest(u"open", std::u16string(u"zqls\0x", 6), u"", u"", programs).plan,
            TShellPlan::kRefuse);
}

TEST(FileUriTest, EncodesWhatCouldSplitOrConfuse) {
  // Slashes stay as separators, the comma becomes %2C, and é is encoded as its two UTF-8 bytes.
  EXPECT_EQ(FileUri("/a b/c,d/é"), "file:///a%20b/c%2Cd/%C3%A9");
}

}  // namespace
}  // namespace sorvane
