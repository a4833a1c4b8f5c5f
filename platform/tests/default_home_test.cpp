// Every test program runs in a temporary HOME of its own, also a test that
// makes no TempHome, and a TempHome hands the folders back when it ends.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/tests/support/temp_home.h"

namespace sorvane::platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

TEST(DefaultHome, EveryFolderIsATemporaryOneOfThisProgram) {
  const std::string home = Env("HOME");
  ASSERT_EQ(home.rfind("/tmp/sorvane-test-", 0), 0u) << home;
  const passwd* user = getpwuid(getuid());
  if (user != nullptr && user->pw_dir != nullptr) {
    EXPECT_NE(home, user->pw_dir);
  }
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                           "XDG_RUNTIME_DIR"}) {
    EXPECT_EQ(Env(name).rfind(home + "/", 0), 0u) << name << " = " << Env(name);
  }
}

TEST(DefaultHome, ATempHomeSetsTheFoldersBack) {
  const std::string outer = Env("HOME");
  const std::string state = Env("XDG_STATE_HOME");
  {
    testing::TempHome inner;
    EXPECT_NE(Env("HOME"), outer);
    EXPECT_EQ(Env("XDG_STATE_HOME"), inner.root() + "/state");
  }
  EXPECT_EQ(Env("HOME"), outer);
  EXPECT_EQ(Env("XDG_STATE_HOME"), state);
}

}  // namespace
}  // namespace sorvane::platform
