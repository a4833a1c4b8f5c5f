// The address mask matcher of the auto-save black list and the Save
// dialog's filter: anchors, stars, the end anchor compared backwards, and
// character classes, which read differently forward and backward.
#include "client/dialogs/autosave_black_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_functions.h"

namespace sorvane::client {
namespace {

struct TMaskCase {
  std::u16string mask;
  std::u16string url;
  bool matches;
};

void ExpectCases(const std::vector<TMaskCase>& cases) {
  for (const TMaskCase& c : cases) {
    EXPECT_EQ(UrlMatchesMask(c.url, c.mask), c.matches)
        << "mask '" << WideToUtf8(c.mask) << "' address '" << WideToUtf8(c.url) << "'";
  }
}

TEST(UrlMatchesMask, TheListedExamples) {
  ExpectCases({
      {u"*.pdf$", u"site/b.pdf", true},
      {u"*.pdf$", u"site/b.pdf?x=1", false},
      {u"^site/", u"site/", true},
      {u"^site/", u"site/page", true},
      {u"^site/", u"other/site/", false},
      {u"^site/$", u"site/", true},
      {u"^site/$", u"site/x", false},
      {u"^site/$", u"xsite/", false},
      {u"mail", u"site/webmail/inbox", true},
      {u"abc*def", u"xxabcYYdefzz", true},
      {u"abc*def", u"xxdefYYabc", false},
      {u"a**b", u"aXXb", true},
      {u"[0-9]x", u"site/5x", true},
      {u"[0-9]x", u"site/ax", false},
      {u"[ab]", u"xxaxx", true},
      {u"[ab]", u"xxbxx", true},
      {u"[ab]", u"xxcxx", false},
  });
}

TEST(UrlMatchesMask, EmptyAndAnchorOnlyMasks) {
  ExpectCases({
      {u"", u"site/", false},
      {u"x", u"", false},
      {u"^", u"", false},
      {u"*", u"", false},
      {u"^", u"site/", true},
      {u"$", u"site/", true},
      {u"^$", u"site/", true},
      {u"*", u"site/", true},
      {u"***", u"site/", true},
      {u"^**$", u"site/", true},
  });
}

TEST(UrlMatchesMask, AnchorsStarsAndTheForwardScan) {
  ExpectCases({
      // Exact and case-sensitive.
      {u"MAIL", u"site/mail", false},
      {u"site", u"site", true},
      {u"abc", u"ab", false},
      // Only a leading "^" and a trailing "$" are anchors.
      {u"^^a", u"^abc", true},
      {u"^^a", u"abc", false},
      {u"a$b", u"xa$bx", true},
      // Leading stars cancel the start anchor, trailing ones the end anchor.
      {u"^*abc", u"xxabc", true},
      {u"abc*$", u"abcxx", true},
      {u"^abc*", u"abcxx", true},
      {u"^abc*", u"xabc", false},
      // Anchored at the start, the first segment may not be found later.
      {u"^b*c", u"abc", false},
      {u"^a*c", u"abc", true},
      // Segments are found in order, each after the one before.
      {u"a*b*c", u"axbxc", true},
      {u"a*b*c", u"cba", false},
      {u"ab*ab", u"xabx", false},
      // A failed attempt restarts one character after where it began.
      {u"aab", u"aaab", true},
      {u"abac", u"ababac", true},
  });
}

TEST(UrlMatchesMask, TheEndAnchorComparesBackwards) {
  ExpectCases({
      {u"^abc$", u"abc", true},
      {u"^abc$", u"xabc", false},
      {u"^abc$", u"abcx", false},
      {u"abc$", u"xabc", true},
      {u"abc$", u"bc", false},
      // With a star the last segment waits for the address's end.
      {u"a*b$", u"xaxb", true},
      {u"a*b$", u"axbx", false},
      {u"^a*b$", u"axb", true},
      {u"^a*b$", u"xab", false},
      {u"a*b*c$", u"abxc", true},
      {u"a*b*c$", u"acb", false},
      {u"x*b$", u"ab", false},
      // The tail is compared wherever the earlier segments ended, even
      // over them.
      {u"^ab*b$", u"ab", true},
      {u"abc*c$", u"xabc", true},
  });
}

TEST(UrlMatchesMask, ClassesForward) {
  ExpectCases({
      {u"[a-c]", u"b", true},
      {u"[a-c]", u"d", false},
      {u"[z-a]", u"m", false},
      {u"[z-a]", u"a", true},
      // One class is one character.
      {u"[0-9][0-9]", u"a12", true},
      {u"[0-9][0-9]", u"a1b", false},
      {u"[0-9]x", u"1y2x", true},
      // Every character written matches itself, the range's "-" and the
      // closing bracket too; the opening bracket does not.
      {u"[a-c]x", u"-x", true},
      {u"[abc]x", u"]x", true},
      {u"[abc]x", u"[x", false},
      // A "-" right after "[" is an ordinary member.
      {u"[-a]x", u"-x", true},
      {u"[-a]x", u"!x", false},
      // A "-" before "]" runs up to U+044F.
      {u"[a-]x", u"zx", true},
      {u"[a-]x", u"\u044Fx", true},
      {u"[a-]x", u"\u0450x", false},
      {u"[a-]x", u"Ax", false},
      // A class without "]" runs to the end of the mask (its segment).
      {u"x[ab", u"xb", true},
      {u"x[ab", u"x[", false},
      {u"x[a-", u"xz", true},
      {u"a[b", u"a[b", false},
      {u"[ab*c", u"bc", true},
  });
}

TEST(UrlMatchesMask, ClassesBackward) {
  ExpectCases({
      {u"[0-9]$", u"site5", true},
      {u"[0-9]$", u"5site", false},
      {u"x[0-9]$", u"ax7", true},
      {u"[0-9]$", u"", false},
      // Backward the opening bracket matches itself, the closing one not.
      {u"[ab]$", u"x[", true},
      {u"[ab]$", u"x]", false},
      // A "-" right after "[" runs from U+0000.
      {u"[-a]$", u"x!", true},
      {u"[-a]$", u"x-", true},
      {u"[-a]$", u"xb", false},
      {u"[a-]$", u"xz", true},
      {u"[a-]$", u"x\u0450", false},
      // A class opens at "]": "[" alone is an ordinary character, and a
      // class without "[" runs to the start of its segment.
      {u"a[b$", u"xa[b", true},
      {u"a[b$", u"xab", false},
      {u"ab]$", u"xa", true},
      {u"ab]$", u"xab]", false},
      // The deferred tail reads its classes backward too.
      {u"a*[-z]$", u"ab!", true},
      {u"a*[0-9]$", u"abc7", true},
      {u"a*[0-9]$", u"abc7x", false},
  });
}

TEST(UrlMatchesMask, TheSameClassReadsDifferentlyEachWay) {
  // "[-a]" holds "!" only when compared backwards.
  EXPECT_FALSE(UrlMatchesMask(u"x!", u"x[-a]"));
  EXPECT_TRUE(UrlMatchesMask(u"x!", u"x[-a]$"));
  // "]" is a member forward, "[" backward.
  EXPECT_TRUE(UrlMatchesMask(u"x]", u"x[a]"));
  EXPECT_FALSE(UrlMatchesMask(u"x]", u"x[a]$"));
  EXPECT_FALSE(UrlMatchesMask(u"x[", u"x[a]"));
  EXPECT_TRUE(UrlMatchesMask(u"x[", u"x[a]$"));
}

TEST(UrlInMaskList, AnyMaskOfTheListMatches) {
  const std::vector<std::u16string> masks = {u"^https://", u"", u"*.pdf$", u"mail"};
  EXPECT_TRUE(UrlInMaskList(u"https://site/", masks));
  EXPECT_TRUE(UrlInMaskList(u"http://site/a.pdf", masks));
  EXPECT_TRUE(UrlInMaskList(u"http://webmail/", masks));
  EXPECT_FALSE(UrlInMaskList(u"http://site/", masks));
  EXPECT_FALSE(UrlInMaskList(u"http://site/", {}));
}

}  // namespace
}  // namespace sorvane::client
