/*
 * Checks where the program finds its data, settings, documents, temporary and runtime folders, and
 * how it creates them. The lookups follow the environment at the time of the call, so the tests
 * change a variable and simply ask again. The runtime folder is the strict one: it is given out
 * only when it is a real folder with mode 0700 owned by the user, and otherwise the result is an
 * empty string.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

using testing::TempHome;

class FoldersTest : public ::testing::Test {
 protected:
  // Made anew for each test, with the XDG variables pointing to folders under its root.
  TempHome home_;
};

TEST_F(FoldersTest, XdgVariablesAndTheirDefaults) {
  const std::string& root = home_.root();
  EXPECT_EQ(RoamingDataFolder(), root + "/data");
  EXPECT_EQ(LocalLowDataFolder(), root + "/state");
  EXPECT_EQ(CacheFolder(), root + "/cache");
  EXPECT_EQ(RegistryFolder(), root + "/config/Varnholt/registry");

  // Unset, empty or relative values fall back to the folders under HOME.
  unsetenv("XDG_DATA_HOME");
  TempHome::Set("XDG_STATE_HOME", "");
  TempHome::Set("XDG_CONFIG_HOME", "relative/config");
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(RoamingDataFolder(), root + "/.local/share");
  EXPECT_EQ(LocalLowDataFolder(), root + "/.local/state");
  EXPECT_EQ(RegistryFolder(), root + "/.config/Varnholt/registry");
  EXPECT_EQ(CacheFolder(), root + "/.cache");
}

TEST_F(FoldersTest, DataFoldersAreTheRoamingOneThenTheSystemOnes) {
  // Kept by hand and put back at the end, where a variable that was unset is unset again, not left
  // empty.
  const char* saved = getenv("XDG_DATA_DIRS");
  const std::string before = saved != nullptr ? saved : "";
  const std::string data = home_.root() + "/data";
  unsetenv("XDG_DATA_DIRS");
  EXPECT_EQ(DataFolders(), (std::vector<std::string>{data, "/usr/local/share", "/usr/share"}));
  // Relative and empty entries are passed over, trailing slashes dropped.
  TempHome::Set("XDG_DATA_DIRS", "/opt/share/:relative/share::/srv/data");
  // Two of the four entries remain, in their order. The system defaults are not added once the
  // variable gives usable folders.
  EXPECT_EQ(DataFolders(), (std::vector<std::string>{data, "/opt/share", "/srv/data"}));
  if (saved != nullptr) {
    TempHome::Set("XDG_DATA_DIRS", before);
  } else {
    unsetenv("XDG_DATA_DIRS");
  }
}

TEST_F(FoldersTest, DocumentsFolder) {
  const std::string& root = home_.root();
  // There is no user-dirs.dirs yet, so this is the default under HOME.
  EXPECT_EQ(DocumentsFolder(), root + "/Documents");
  mkdir((root + "/config").c_str(), 0700);
  TempHome::WriteFile(
      root + "/config/user-dirs.dirs",
      "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  EXPECT_EQ(DocumentsFolder(), root + "/Papers");
  // The file still says Papers, so this shows that the variable goes before it.
  TempHome::Set("XDG_DOCUMENTS_DIR", root + "/Direct/");
  EXPECT_EQ(DocumentsFolder(), root + "/Direct");
  unsetenv("XDG_DOCUMENTS_DIR");
}

TEST_F(FoldersTest, TempFolderAndTempFiles) {
  TempHome::Set("TMPDIR", home_.root());
  EXPECT_EQ(TempFolder(), home_.root());
  // A TMPDIR that does not exist is passed over for /tmp.
  TempHome::Set("TMPDIR", home_.root() + "/missing");
  EXPECT_EQ(TempFolder(), "/tmp");
  unsetenv("TMPDIR");

  std::string path;
  int fd = MakeTempFile(home_.root(), "zq", &path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(path.rfind(home_.root() + "/zq", 0), 0u);
  struct stat info;
  ASSERT_EQ(fstat(fd, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  close(fd);
  EXPECT_EQ(MakeTempFile(home_.root() + "/missing", "zq", &path), -1);
}

TEST_F(FoldersTest, RuntimeFolderIsCreatedPrivate) {
  std::string folder = RuntimeFolder();
  ASSERT_EQ(folder, home_.root() + "/run/Varnholt");
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // The mask 07777 takes in the set-id and sticky bits, which 0777 would hide.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(RuntimeFolder(), folder);  // an existing private folder is fine
}

TEST_F(FoldersTest, RuntimeFolderRefusesOtherModesOwnersAndLinks) {
  std::string folder = home_.root() + "/run/Varnholt";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // mkdir's mode is cut by the umask: under 077 the folder would already be 0700 and nothing would
  // be refused. chmod is not affected.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(RuntimeFolder(), "");
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(RuntimeFolder(), folder);
  // The sticky bit alone is enough for a refusal: the mode has to be exactly 0700.
  chmod(folder.c_str(), 01700);
  EXPECT_EQ(RuntimeFolder(), "");
  chmod(folder.c_str(), 0700);

  // Only root can give a folder to another user. Without that right, "/" serves as a folder owned
  // by someone else.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(RuntimeFolder(), "");
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  } else {
    // A folder of another user: the root folder.
    EXPECT_FALSE(IsPrivateFolder("/"));
  }

  // A link to a private folder is still refused: its target can change.
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  std::string elsewhere = home_.root() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
  EXPECT_EQ(RuntimeFolder(), "");
}

TEST_F(FoldersTest, ProgramFolderIsTheExecutablesFolder) {
  std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  // Tied to the name of the test program: renaming its build target means changing this too.
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "folders_test");
  EXPECT_EQ(ModulePath(), exe);
  EXPECT_EQ(ProgramFolder(), exe.substr(0, exe.rfind('/')));
}

TEST_F(FoldersTest, CreateFolderPath) {
  // Neither "a" nor "a/b" exists yet, so every level has to be made.
  std::string deep = home_.root() + "/a/b/c";
  EXPECT_TRUE(CreateFolderPath(deep, 0700));
  struct stat info;
  ASSERT_EQ(stat(deep.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  TempHome::WriteFile(home_.root() + "/file", "x");
  // A regular file stands where a parent folder is needed, so this has to fail.
  EXPECT_FALSE(CreateFolderPath(home_.root() + "/file/sub", 0700));
}

}  // namespace
}  // namespace sorvane::platform
