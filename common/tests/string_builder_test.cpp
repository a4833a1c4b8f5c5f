/*
 * Checks the byte and wide string builders: growth, appending, and the ways to get the text out.
 * Both start with room for 8192 characters and double it when a write no longer fits; clearing or
 * taking the text returns them to that size.
 */
#include "common/string_builder.h"

#include <gtest/gtest.h>

using namespace sorvane;

TEST(StringBuilder, NewBufferIsEmpty) {
  TAnsiStringBuilder a;
  EXPECT_EQ(a.StrLen(), 0);
  EXPECT_EQ(a.GetString(), "");
  EXPECT_EQ(a.LastChar(), '\0');
  EXPECT_EQ(a.DataCap(), 8192);
}

TEST(StringBuilder, CapacityDoublesOnlyWhenNeeded) {
  TStringBuilder w;
  // Exactly 8192 characters still fit, so growth starts with the 8193rd.
  w.Write(std::u16string(8192, u'x'));
  EXPECT_EQ(w.DataCap(), 8192);
  w.WriteChar(u'y');
  EXPECT_EQ(w.DataCap(), 16384);
  EXPECT_EQ(w.StrLen(), 8193);
  EXPECT_EQ(w.GetString().back(), u'y');

  TAnsiStringBuilder a;
  // One write may need several doublings: 8192, 16384, 32768, then 65536 for 40000 bytes.
  a.Write(std::string(40000, 'x'));
  EXPECT_EQ(a.DataCap(), 65536);
  a.Clear();
  EXPECT_EQ(a.DataCap(), 8192);
  EXPECT_EQ(a.StrLen(), 0);
}

TEST(StringBuilder, WritesAppendInOrder) {
  TAnsiStringBuilder a;
  a.WriteBuf("abc", 0);
  // A zero or negative length writes nothing.
  a.WriteBuf("abc", -3);
  EXPECT_EQ(a.StrLen(), 0);
  a.WriteLn("");
  EXPECT_EQ(a.GetString(), "\r\n");
  a.Write("ab");
  a.WriteChar('c');
  EXPECT_EQ(a.GetString(), "\r\nabc");
  EXPECT_EQ(a.LastChar(), 'c');
  auto buf = a.GetBuf();
  ASSERT_TRUE(buf);
  // The comparison reads up to a zero byte, so the buffer handed out must be terminated.
  EXPECT_STREQ(buf.get(), "\r\nabc");
}

TEST(StringBuilder, WideWriteCharAppendsOneCharacter) {
  TStringBuilder w;
  w.Write(u"ab");
  w.WriteChar(u'\u00e9');
  EXPECT_EQ(w.StrLen(), 3);
  EXPECT_EQ(w.GetString(), u"ab\u00e9");
  EXPECT_EQ(w.view(), u"ab\u00e9");
}

// Appending a piece of the buffer's own text must survive the growth that
// moves the storage.
TEST(StringBuilder, AppendsItsOwnTextAcrossGrowth) {
  TAnsiStringBuilder a;
  a.Write(std::string(6000, 'x'));
  a.WriteChar('y');
  a.Write(a.view());  // 12002 bytes: the storage moves while copying
  EXPECT_EQ(a.DataCap(), 16384);
  const std::string expected = std::string(6000, 'x') + "y" + std::string(6000, 'x') + "y";
  EXPECT_EQ(a.GetString(), expected);
}

TEST(StringBuilder, TakeStringHandsOverTheTextAndStartsAgain) {
  TAnsiStringBuilder a;
  a.Write(std::string(10000, 'x'));
  a.WriteChar('y');
  const std::string text = a.TakeString();
  EXPECT_EQ(text, std::string(10000, 'x') + "y");
  EXPECT_EQ(a.StrLen(), 0);
  EXPECT_EQ(a.DataCap(), 8192);
  // The builder stays usable after its text was taken.
  a.Write("z");
  EXPECT_EQ(a.GetString(), "z");
}
