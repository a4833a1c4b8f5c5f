// The viewer's buffers and helpers.
#include "viewer/viewer_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "viewer/data_builder.h"

namespace sorvane::viewer {
namespace {

// Checks the growing buffers, the text search and replace, the UTF-8 and UTF-16 conversions and
// the file helpers the viewer builds on. The tests share no objects; the last one writes below
// HOME and in the temporary folder. Capacity doubles until the content fits: 40000 units turn
// 32768 into 65536, and 70000 bytes end at 131072.
TEST(ViewerHelpersTest, BuffersDoubleTheirCapacity) {
  TWideStringBuilder text;
  EXPECT_EQ(text.Capacity(), 32768u);
  text.Append(std::u16string(40000, u'x'));
  EXPECT_EQ(text.Capacity(), 65536u);
  text.AppendLine(u"!");
  EXPECT_EQ(text.GetText().substr(39999), u"x!\r\n");
  TStringBuilder bytes;
  bytes.AppendBytes("abc", 0);
  bytes.AppendBytes("abc", -1);
  EXPECT_EQ(bytes.Length(), 0u);
  const std::string block(70000, 'b');
  bytes.AppendBytes(block.data(), static_cast<long>(block.size()));
  EXPECT_EQ(bytes.Capacity(), 131072u);
  EXPECT_EQ(bytes.GetText(), block);
}

TEST(ViewerHelpersTest, FindAndReplaceText) {
  // Positions count from 1, for the start as for the result: from 1 the first b is at 2, from 3
  // the next is at 4, and a start of 0 finds nothing.
  EXPECT_EQ(FindText(u"b", u"abcb", 1), 2);
  EXPECT_EQ(FindText(u"b", u"abcb", 3), 4);
  EXPECT_EQ(FindText(u"b", u"abcb", 0), -1);
  EXPECT_EQ(FindText(u"", u"abcb", 1), -1);
  EXPECT_EQ(FindText(u"z", u"abcb", 1), -1);
  struct Case {
    int flags;
    std::u16string result;
  };
  // Without kReplaceAll the first match alone is replaced, so adding kIgnoreCase changes nothing
  // here: the first ab already matches exactly.
  for (const Case& c : {Case{0, u"x-Ab-ab"}, Case{kReplaceAll, u"x-Ab-x"},
                        Case{kReplaceAll | kIgnoreCase, u"x-x-x"}, Case{kIgnoreCase, u"x-Ab-ab"}}) {
    EXPECT_EQ(ReplaceText(u"ab-Ab-ab", u"ab", u"x", c.flags), c.result) << c.flags;
  }
  EXPECT_EQ(ReplaceText(u"", u"a", u"b", 1), u"");
  EXPECT_EQ(ReplaceText(u"abc", u"", u"b", 1), u"abc");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("caf\xc3\xa9 \xf0\x9f\x98\x80")),
            "caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(Utf8ToUtf16(""), u"");
}

TEST(ViewerHelpersTest, FoldersFilesAndPrivateTemporaries) {
  const std::string home = std::getenv("HOME");
  const std::string deep = home + "/one/two/";
  EXPECT_TRUE(CreateFolders(deep));
  EXPECT_TRUE(DirectoryExists(home + "/one/two"));
  EXPECT_TRUE(CreateFolders(""));
  const std::string file = home + "/one/ro.txt";
  EXPECT_EQ(WriteFileBytes(file, "abc", 3), 0);
  ::chmod(file.c_str(), 0400);
  EXPECT_TRUE(DeleteFileForced(file));
  EXPECT_FALSE(DeleteFileForced(file));
  EXPECT_NE(WriteFileBytes(home + "/no/such/file", "x", 1), 0);

  const std::string temp = TempFile();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.rfind(TempFolder() + "/zqf", 0), 0u) << temp;
  struct stat info;
  ASSERT_EQ(::stat(TempFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A second call must give another name while the first file still exists.
  EXPECT_NE(TempFile(), temp);
  // Deleting succeeds because TempFile leaves a real file behind, not just a name.
  EXPECT_TRUE(DeleteFileForced(temp));
}

}  // namespace
}  // namespace sorvane::viewer
