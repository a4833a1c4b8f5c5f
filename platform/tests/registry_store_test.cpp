/*
 * Checks the registry kept as text files, one per hive, from single values up to two processes
 * writing at once. Tests write through a store and read back through it, and some go round it to
 * look at the hive file or to put one there by hand. Key and value names are compared without case
 * but keep the spelling they were first written with. The store is built before such outside
 * changes are made, so it has to notice what is in the file when it is used.
 */
#include "platform/registry_store.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/folders.h"
#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

using testing::TempHome;
constexpr auto kUser = RegistryHive::kCurrentUser;
const std::u16string kKey = u"Software\\Varnholt\\Sorvane\\Parameters";

class RegistryStoreTest : public ::testing::Test {
 protected:
  std::string HivePath() const { return RegistryFolder() + "/HKCU.reg"; }

  TempHome home_;
  // Declared after home_, so the temporary home is set up before the store is built and outlives
  // it.
  RegistryStore store_;  // over RegistryFolder(), as the programs use it
};

TEST_F(RegistryStoreTest, WritesTheTextForm) {
  ASSERT_TRUE(store_.WriteDword(kUser, kKey, u"ServerPort", 4951));
  ASSERT_TRUE(store_.WriteString(kUser, kKey, u"PageBreak", u"<hr>"));
  ASSERT_TRUE(store_.WriteBinary(kUser, u"Software\\Bin", u"", std::string("\x01\xff", 2)));
  std::string text = TempHome::ReadFile(HivePath());
  // Backslashes are doubled in section names, and the values come out sorted by name, not in the
  // order written. Numbers are eight hex digits: 4951 = 0x1357.
  EXPECT_NE(text.find("\n[Software\\\\Varnholt\\\\Sorvane\\\\Parameters]\n"
                      "\"PageBreak\"=\"<hr>\"\n"
                      "\"ServerPort\"=dword:00001357\n"),
            std::string::npos)
      << text;
  // The value with an empty name is written as @, without quotes, and its bytes as two-digit hex
  // separated by commas.
  EXPECT_NE(text.find("\n[Software\\\\Bin]\n@=hex:01,ff\n"), std::string::npos) << text;
}

TEST_F(RegistryStoreTest, EveryTextRoundTrips) {
  const std::u16string texts[] = {
      u"",
      u"plain",
      u"quote \" and backslash \\ and \\\" both",
      u"line\nbreak\r\ntab\tend",
      std::u16string(u"nul\0inside", 10),
      u"\x01\x1f\x7f controls",
      u"\u00e9\u4e2d\U0001F600 non-ASCII",
      std::u16string(1, char16_t(0xD800)) + u"lone surrogates" + char16_t(0xDC00),
      u"ends with backslash\\",
      u"[looks like a section]",
      u"\"=dword:00000001",
  };
  for (const auto& text : texts) {
    // Each text serves as name and as value, so the escaping of both sides of the equals sign is
    // tried. The empty text names the key's unnamed value.
    ASSERT_TRUE(store_.WriteString(kUser, kKey, text, text));
    std::u16string read;
    ASSERT_TRUE(store_.ReadString(kUser, kKey, text, &read));
    EXPECT_EQ(read, text);
  }
  // A key name with brackets and quotes survives too.
  const std::u16string odd_key = u"Software\\[odd] \"key\"";
  ASSERT_TRUE(store_.WriteDword(kUser, odd_key, u"n", 7));
  uint32_t number = 0;
  EXPECT_TRUE(store_.ReadDword(kUser, odd_key, u"n", &number));
  EXPECT_EQ(number, 7u);
  std::vector<RegistryNamedValue> values;
  ASSERT_TRUE(store_.ListValues(kUser, kKey, &values));
  // The texts differ from each other even without regard to case, so a smaller count would mean
  // that two names had collided in the file.
  EXPECT_EQ(values.size(), std::size(texts));
}

TEST_F(RegistryStoreTest, TypesAreKept) {
  std::string bytes("\0\x80\xff", 3);
  ASSERT_TRUE(store_.WriteBinary(kUser, kKey, u"Blob", bytes));
  // The largest 32-bit number, which would show a signed or narrower conversion on the way through
  // the text.
  ASSERT_TRUE(store_.WriteDword(kUser, kKey, u"Number", 0xFFFFFFFFu));
  ASSERT_TRUE(store_.WriteString(kUser, kKey, u"Text", u"42"));
  std::string read_bytes;
  uint32_t number = 0;
  std::u16string text;
  EXPECT_TRUE(store_.ReadBinary(kUser, kKey, u"Blob", &read_bytes));
  EXPECT_EQ(read_bytes, bytes);
  EXPECT_TRUE(store_.ReadDword(kUser, kKey, u"Number", &number));
  EXPECT_EQ(number, 0xFFFFFFFFu);
  // A value of another type does not read.
  EXPECT_FALSE(store_.ReadDword(kUser, kKey, u"Text", &number));
  // The type is part of the match: a number is not turned into text, and the text "42" is not read
  // as a number.
  EXPECT_FALSE(store_.ReadString(kUser, kKey, u"Number", &text));
  EXPECT_FALSE(store_.ReadString(kUser, kKey, u"Missing", &text));
  EXPECT_TRUE(store_.HasValue(kUser, kKey, u"blob"));
  // Another hive is another file.
  EXPECT_FALSE(store_.HasValue(RegistryHive::kLocalMachine, kKey, u"Blob"));
}

TEST_F(RegistryStoreTest, NamesIgnoreCaseAndKeepIt) {
  // The three writes spell one key in three ways, and a backslash at the start or the end makes no
  // difference. The second write replaces the first value, while the third adds another.
  ASSERT_TRUE(store_.WriteDword(kUser, u"Software\\MixedCase", u"ValueName", 1));
  ASSERT_TRUE(store_.WriteDword(kUser, u"SOFTWARE\\mixedcase\\", u"VALUENAME", 2));
  ASSERT_TRUE(store_.WriteDword(kUser, u"\\software\\MIXEDCASE", u"\u00c9t\u00c9", 3));
  uint32_t number = 0;
  EXPECT_TRUE(store_.ReadDword(kUser, u"software\\mixedCASE", u"valuename", &number));
  EXPECT_EQ(number, 2u);
  EXPECT_TRUE(store_.ReadDword(kUser, u"software\\mixedcase", u"\u00e9t\u00e9", &number));
  EXPECT_EQ(number, 3u);

  std::vector<std::u16string> keys;
  ASSERT_TRUE(store_.ListSubKeys(kUser, u"software", &keys));
  // One sub-key, under the spelling of the first write.
  EXPECT_EQ(keys, std::vector<std::u16string>{u"MixedCase"});
  std::vector<RegistryNamedValue> values;
  ASSERT_TRUE(store_.ListValues(kUser, u"Software\\MixedCase", &values));
  ASSERT_EQ(values.size(), 2u);
  // The value holds 2 from the second write but keeps the name given by the first.
  EXPECT_EQ(values[0].name, u"ValueName");
  EXPECT_EQ(values[1].name, u"\u00c9t\u00c9");
}

TEST_F(RegistryStoreTest, SubKeysListInCaseInsensitiveOrder) {
  // The last name creates Deep below the existing beta, so Root gets no fifth sub-key and the
  // spelling "beta" stays.
  for (auto name : {u"beta", u"Alpha", u"gamma", u"ALPHA2", u"Beta\\Deep"})
    ASSERT_TRUE(store_.CreateKey(kUser, std::u16string(u"Root\\") + name));
  std::vector<std::u16string> keys;
  ASSERT_TRUE(store_.ListSubKeys(kUser, u"Root", &keys));
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma"}));
  // An empty path stands for the top of the hive, whose only sub-key here is Root.
  ASSERT_TRUE(store_.ListSubKeys(kUser, u"", &keys));
  EXPECT_EQ(keys, std::vector<std::u16string>{u"Root"});
  EXPECT_TRUE(store_.KeyExists(kUser, u"root\\BETA\\deep"));
  EXPECT_FALSE(store_.ListSubKeys(kUser, u"Root\\Missing", &keys));
  // The list held Root from the call before, so a failed listing has to clear it.
  EXPECT_TRUE(keys.empty());
}

TEST_F(RegistryStoreTest, DeletesValuesAndKeyTrees) {
  ASSERT_TRUE(store_.WriteDword(kUser, u"A\\B\\C", u"x", 1));
  ASSERT_TRUE(store_.WriteDword(kUser, u"A\\B", u"y", 2));
  ASSERT_TRUE(store_.WriteDword(kUser, u"A\\Bz", u"z", 3));
  EXPECT_TRUE(store_.DeleteValue(kUser, u"a\\b", u"Y"));
  // Deleting what is already gone reports false, as does deleting a missing key below.
  EXPECT_FALSE(store_.DeleteValue(kUser, u"a\\b", u"Y"));
  EXPECT_FALSE(store_.HasValue(kUser, u"A\\B", u"y"));

  // Takes the sub-key C along with B. The sibling Bz shares the letters but not the path, so a
  // plain prefix match on "A\B" would delete too much.
  EXPECT_TRUE(store_.DeleteKey(kUser, u"a\\B"));
  EXPECT_FALSE(store_.KeyExists(kUser, u"A\\B"));
  EXPECT_FALSE(store_.KeyExists(kUser, u"A\\B\\C"));
  EXPECT_TRUE(store_.HasValue(kUser, u"A\\Bz", u"z"));  // a sibling, not a sub-key
  EXPECT_TRUE(store_.KeyExists(kUser, u"A"));
  EXPECT_FALSE(store_.DeleteKey(kUser, u"A\\B"));
  // The top of the hive cannot be deleted.
  EXPECT_FALSE(store_.DeleteKey(kUser, u""));
}

TEST_F(RegistryStoreTest, ReadsAHandWrittenHiveAndSkipsWhatItCannotRead) {
  // Nothing has been written through the store yet, so the folder is made here.
  CreateFolderPath(RegistryFolder(), 0700);
  TempHome::WriteFile(HivePath(),
                      "; comment\r\n"
                      "[Software\\\\Test]\r\n"
                      "\"Good\"=dword:2a\r\n"
                      "\"Broken\"=dword:xyz\r\n"
                      "garbage line\r\n"
                      "\"Kind\"=str(2):\"unknown form\"\r\n"
                      "\"Text\"=\"a\\\"b\"\r\n");
  uint32_t number = 0;
  std::u16string text;
  EXPECT_TRUE(store_.ReadDword(kUser, u"Software\\Test", u"Good", &number));
  // Fewer than eight hex digits are accepted: 2a is 2 * 16 + 10 = 42. The carriage returns at the
  // line ends do not get in the way.
  EXPECT_EQ(number, 42u);
  EXPECT_TRUE(store_.ReadString(kUser, u"Software\\Test", u"Text", &text));
  EXPECT_EQ(text, u"a\"b");
  // A line that does not parse drops that one value; the lines after it are still read.
  EXPECT_FALSE(store_.HasValue(kUser, u"Software\\Test", u"Broken"));
  // A write keeps what could be read.
  ASSERT_TRUE(store_.WriteDword(kUser, u"Software\\Test", u"New", 1));
  EXPECT_TRUE(store_.ReadString(kUser, u"Software\\Test", u"Text", &text));
}

TEST_F(RegistryStoreTest, AnUnreadableHiveIsNeverOverwritten) {
  // A hive that cannot be read (here: a folder in its place) must not be
  // replaced by a new hive holding only the one value written.
  ASSERT_TRUE(CreateFolderPath(HivePath() + "/inside", 0700));
  // The write has to fail instead of starting from an empty hive, and the stat below shows that
  // the folder was left as it was.
  EXPECT_FALSE(store_.WriteDword(kUser, kKey, u"Other", 2));
  EXPECT_FALSE(store_.HasValue(kUser, kKey, u"Other"));
  struct stat info;
  EXPECT_EQ(stat((HivePath() + "/inside").c_str(), &info), 0);
}

// Two processes write 200 values each at the same time; neither loses one
// and the hive reads whole all along.
TEST_F(RegistryStoreTest, ConcurrentWritersKeepAllTheirValues) {
  constexpr int kWrites = 200;
  // Used as a starting gate, with no byte ever sent. A read on a pipe returns 0 once every write
  // end is closed, so each child closes its own copy and then waits for the parent to close the
  // last one.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      char go;
      close(ready[1]);
      if (read(ready[0], &go, 1) != 0) _exit(3);  // both start when the pipe closes
      // Each child opens its own store, as separate programs would, instead of using the one
      // inherited through fork.
      RegistryStore store;
      std::u16string prefix = child == 0 ? u"first" : u"second";
      for (int i = 0; i < kWrites; ++i) {
        std::u16string name = prefix;
        for (char c : std::to_string(i)) name += char16_t(c);
        if (!store.WriteDword(kUser, kKey, name, static_cast<uint32_t>(i))) _exit(1);
        // The other writer's values already there stay readable.
        if (i % 50 == 49 && !store.HasValue(kUser, kKey, name)) _exit(2);
      }
      // _exit skips destructors and the test framework, so a child neither tears down the shared
      // temporary home nor goes on with the test. The code tells the parent which step failed.
      _exit(0);
    }
  }
  close(ready[0]);
  close(ready[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<RegistryNamedValue> values;
  // store_ dates from before the fork, so finding all 2 * 200 = 400 values also shows that it sees
  // what other processes wrote.
  ASSERT_TRUE(store_.ListValues(kUser, kKey, &values));
  EXPECT_EQ(values.size(), 2u * kWrites);
  for (auto prefix : {u"first", u"second"}) {
    // Samples every 37th value, 0 to 185, six for each writer; the count above covers the rest.
    for (int i = 0; i < kWrites; i += 37) {
      std::u16string name = prefix;
      for (char c : std::to_string(i)) name += char16_t(c);
      uint32_t number = 0;
      EXPECT_TRUE(store_.ReadDword(kUser, kKey, name, &number));
      EXPECT_EQ(number, static_cast<uint32_t>(i));
    }
  }
  // Nothing but the hive and its lock file is left behind.
  int files = 0;
  if (DIR* dir = opendir(RegistryFolder().c_str())) {
    // Skips "." and ".." but counts other names starting with a dot, so a hidden temporary file
    // would show.
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.' || (entry->d_name[1] && entry->d_name[1] != '.')) ++files;
    closedir(dir);
  }
  EXPECT_EQ(files, 2);
}

TEST(RegistryNamesTest, CompareIgnoresCase) {
  EXPECT_EQ(CompareRegistryNames(u"ServerPort", u"SERVERPORT"), 0);
  EXPECT_EQ(CompareRegistryNames(u"\u0436\u00fd", u"\u0416\u00dd"), 0);  // Cyrillic, Latin-1
  // Comparing raw codes would give the opposite order, since 'B' (66) comes before 'a' (97). In
  // the next line the shorter name sorts first when it is a prefix of the longer.
  EXPECT_LT(CompareRegistryNames(u"alpha", u"Beta"), 0);
  EXPECT_LT(CompareRegistryNames(u"abc", u"ABCD"), 0);
  EXPECT_GT(CompareRegistryNames(u"b", u"A"), 0);
}

}  // namespace
}  // namespace sorvane::platform
