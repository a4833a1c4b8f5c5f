/*
 * Checks the browser helpers for text, MIME types, addresses, clipboard markup, files, environment
 * variables and the thread's main window, using fixed inputs and exact results. Several helpers
 * hand back part of their result through an argument, the remaining text or the next position, so
 * those tests check the argument together with the return value. The file test redirects TMPDIR to
 * a temporary home first, and its later steps build on the file that the earlier ones wrote and
 * renamed. No server takes part.
 */
#include "client/core/browser_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::client {
namespace {

TEST(BrowserHelpers, Text) {
  // The limit counts the three dots: of 5 characters, 2 remain for text, "a" is not enough and the
  // odd split favours the front, giving "ab" before the dots and "j" after them.
  EXPECT_EQ(ShortenMiddle(u"abcdefghij", 5), u"ab...j");
  EXPECT_EQ(ShortenMiddle(u"abc", 5), u"abc");
  EXPECT_EQ(FormatThousands(999), u"999");
  EXPECT_EQ(FormatThousands(1000), u"1 000");
  EXPECT_EQ(FormatThousands(1234567), u"1 234 567");
  EXPECT_EQ(StripQuotes(u"\"quoted\""), u"quoted");
  // Quotes are removed only as a matching pair, so mixed quotes stay, and so does a single quote
  // character, which cannot be both ends at once.
  EXPECT_EQ(StripQuotes(u"'mixed\""), u"'mixed\"");
  EXPECT_EQ(StripQuotes(u"\""), u"\"");
  // A quoted value ends at its closing quote and what follows is dropped; an unclosed one runs to
  // the end of the text; a bare one ends at the first blank.
  EXPECT_EQ(UnquoteAttrValue("  'a b' c"), "a b");
  EXPECT_EQ(UnquoteAttrValue("\"open"), "open");
  EXPECT_EQ(UnquoteAttrValue(" bare value"), "bare");
  std::string block = "ab";
  EXPECT_TRUE(SafeReallocMem(block, 4));
  EXPECT_EQ(block.size(), 4u);
}

TEST(BrowserHelpers, CutQuotedToken) {
  struct Case {
    std::u16string text;
    // With stop set, an unquoted token ends at a blank or a comma, which stays in the rest.
    // Without it the token runs up to a closing parenthesis, which is dropped: "f(x) y" gives
    // "f(x" and " y". If the closing quote or parenthesis is missing, token and rest both come
    // back empty.
    bool stop;
    std::u16string token;
    std::u16string rest;
  } cases[] = {
      {u"a,b", true, u"a", u",b"},
      {u"  word rest", true, u"word", u" rest"},
      {u"\"two words\" tail", true, u"two words", u" tail"},
      {u"'single' x", false, u"single", u" x"},
      {u"\"unclosed", true, u"", u""},
      {u"f(x) y", false, u"f(x", u" y"},
      {u"no paren", false, u"", u""},
  };
  for (const Case& c : cases) {
    // CutQuotedToken shortens the text it is given, so it works on a copy and the case keeps its
    // input for the failure message.
    std::u16string text = c.text;
    std::u16string token;
    CutQuotedToken(text, c.stop, token);
    EXPECT_EQ(token, c.token) << WideToUtf8(c.text);
    EXPECT_EQ(text, c.rest) << WideToUtf8(c.text);
  }
}

TEST(BrowserHelpers, NextLine) {
  const std::u16string text = u"one\ntwo\nrest";
  int64_t pos = 1;
  EXPECT_EQ(NextLine(text, pos), u"one");
  // Positions count from 1: three letters and the line feed take 1 to 4, so the next line starts
  // at 5.
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(NextLine(text, pos), u"two");
  // The last piece has no line feed after it, so it is not returned as a line; the empty result
  // comes with the position set back to 1.
  EXPECT_EQ(NextLine(text, pos), u"");
  EXPECT_EQ(pos, 1);
}

TEST(BrowserHelpers, MimeTypes) {
  // The bare prefix is not enough, the subtype must be a known one. Letter case is ignored, and
  // parameters after a semicolon do not prevent a match.
  EXPECT_FALSE(IsPlayableVideoMime(u"video/"));
  EXPECT_TRUE(IsPlayableVideoMime(u"VIDEO/QUICKTIME"));
  EXPECT_TRUE(IsPlayableVideoMime(u"video/mp4"));
  EXPECT_FALSE(IsPlayableVideoMime(u"video/webm"));
  EXPECT_TRUE(IsJavaScriptMime(u"application/x-javascript; charset=utf-8"));
  EXPECT_TRUE(IsFlvMime(u"video/x-flv"));
  EXPECT_TRUE(IsPdfMime(u"Application/PDF"));
  EXPECT_TRUE(IsByteRangesMime(u"multipart/byteranges; boundary=x"));
  EXPECT_TRUE(IsOctetStreamMime(u"binary, application/octet-stream"));
  // Four bytes make one full group of three and one byte left over, which is padded with two
  // equals signs.
  EXPECT_EQ(Base64EncodeBytes("abcd", 4), "YWJjZA==");
  EXPECT_EQ(Base64EncodeBytes("abcd", 0), "");
}

TEST(BrowserHelpers, Addresses) {
  EXPECT_EQ(GetDomainOfHost(u"a.b.c.d"), u"c.d");
  EXPECT_EQ(GetDomainOfHost(u"c.d"), u"c.d");
  EXPECT_TRUE(IsHttpScheme(u"https:"));
  // The scheme is compared as written, colon included, so callers have to pass it in lower case.
  EXPECT_FALSE(IsHttpScheme(u"HTTP:"));
  EXPECT_TRUE(IsHttpUrl(u"http://x"));
  EXPECT_FALSE(IsNonFtpScheme(u"ftp:"));
  EXPECT_FALSE(IsNonFtpScheme(u""));
  EXPECT_TRUE(IsNonFtpUrl(u"file:///x"));
  EXPECT_FALSE(IsNonFtpUrl(u"ftp://x"));
  // Only a prefix standing before a complete address is removed; when the feed scheme is itself
  // the scheme of the address, the text stays as it is.
  EXPECT_EQ(StripFeedPrefix(u"feed:http://a/b"), u"http://a/b");
  EXPECT_EQ(StripFeedPrefix(u"feed://a/b"), u"feed://a/b");
  // The host decides which parameter holds the key, Signature for one and token for the other. An
  // unlisted host or a missing parameter gives an empty key.
  EXPECT_EQ(VideoStreamKey(u"http://r1.googlevideo.com/videoplayback?id=1&Signature=abc&x=2"),
            u"abc");
  EXPECT_EQ(VideoStreamKey(u"http://cdn.vimeocdn.com/flv-streaming/v.flv?token=t1"), u"t1");
  EXPECT_EQ(VideoStreamKey(u"http://example.com/videoplayback?signature=abc"), u"");
  EXPECT_EQ(VideoStreamKey(u"http://r1.googlevideo.com/videoplayback?id=1"), u"");
}

TEST(BrowserHelpers, ClipboardFragment) {
  // The blanks, tabs and line breaks next to the markers are trimmed away. Markers in the wrong
  // order or without an end give an empty fragment.
  EXPECT_EQ(ExtractClipboardFragment("x<!--StartFragment-->\r\n<b>hi</b>\t<!--EndFragment-->y"),
            "<b>hi</b>");
  EXPECT_EQ(ExtractClipboardFragment("<!--EndFragment--><b>hi</b><!--StartFragment-->"), "");
  EXPECT_EQ(ExtractClipboardFragment("<!--StartFragment-->open"), "");
}

TEST(BrowserHelpers, FilesAndEnvironment) {
  platform::testing::TempHome home;
  setenv("TMPDIR", home.root().c_str(), 1);
  EXPECT_EQ(RemoveFileExt(u"/a.b/name.txt"), u"/a.b/name");
  // The dot belongs to the folder name, so only a dot after the last slash starts an extension.
  EXPECT_EQ(RemoveFileExt(u"/a.b/name"), u"/a.b/name");
  setenv("SORVANE_TEST_VAR", "value", 1);
  // All three spellings of a variable are expanded, and the blanks around the whole text are
  // trimmed.
  std::u16string text = u" $SORVANE_TEST_VAR/${SORVANE_TEST_VAR}/%SORVANE_TEST_VAR% ";
  EXPECT_TRUE(ExpandEnvVars(text));
  EXPECT_EQ(text, u"value/value/value");
  // No command is ever run.
  text = u"$(touch /tmp/x) `id`";
  EXPECT_TRUE(ExpandEnvVars(text));
  EXPECT_EQ(text, u"$(touch /tmp/x) `id`");
  text = u"${OPEN";
  // An unclosed brace makes the call fail and leaves the text untouched.
  EXPECT_FALSE(ExpandEnvVars(text));
  EXPECT_EQ(text, u"${OPEN");

  EXPECT_FALSE(LoadFileToStream(Utf8ToWide(home.root() + "/missing")));
  const std::string file = home.root() + "/page";
  platform::testing::TempHome::WriteFile(file, "<html>");
  auto stream = LoadFileToStream(Utf8ToWide(file));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->str(), "<html>");
  const std::u16string renamed = RenameToMimeExt(Utf8ToWide(file), u"text/html");
  EXPECT_EQ(renamed, Utf8ToWide(file) + u".htm");
  // The file on disk was really renamed, since its content is now read under the new name. A
  // second call finds the extension in place and returns an empty name.
  EXPECT_EQ(LoadFileToAnsiStr(renamed), "<html>");
  EXPECT_EQ(RenameToMimeExt(renamed, u"text/html"), u"");
  const std::u16string temp = TempFileNameForMime(u"image/png", u"picture");
  EXPECT_EQ(FileNameOf(temp), u"zq_picture.png");

  EXPECT_FALSE(RegKeyHasSubKeys(HKEY_CURRENT_USER, u"Software\\Varnholt\\Sorvane\\ED"));
  RegWriteStr(HKEY_CURRENT_USER, u"Software\\Varnholt\\Sorvane\\ED\\bars", u"x", u"1");
  EXPECT_TRUE(RegKeyHasSubKeys(HKEY_CURRENT_USER, u"Software\\Varnholt\\Sorvane\\ED"));
  // The variable belongs to the whole process, so tests that run later would otherwise still be
  // sent to this test's folder.
  unsetenv("TMPDIR");
}

TEST(BrowserHelpers, SandboxAndThreadWindow) {
  EXPECT_FALSE(IsAppContainer());
  std::u16string name = u"x";
  EXPECT_EQ(IEShowSaveDialog(name), 1);
  EXPECT_FALSE(IEAskSaveFileName(name));
  platform::testing::TempHome home;
  platform::WindowEndpoint window;
  ASSERT_TRUE(window.Create());
  SetThreadMainWindow(window.handle());
  // A thread keeps its first main window, so this made-up handle is ignored. After Close the
  // thread reports none, rather than the handle of a closed window.
  SetThreadMainWindow(12345);  // the first one stays
  EXPECT_EQ(ThreadMainWindow(), window.handle());
  window.Close();
  EXPECT_EQ(ThreadMainWindow(), 0u);
}

}  // namespace
}  // namespace sorvane::client
