/*
 * Pins down the URL helpers with tables of inputs and expected results: cutting and splitting,
 * schemes, resolving links against a base, canonical form, comparing pages, and host and path
 * texts. Many cases cover Windows paths and file addresses next to web addresses, and some run the
 * byte string overloads as well. The tables are the readable definition of odd cases, so a change
 * in a helper's behaviour shows up as a changed row. Loops print the input on failure, narrowed
 * character by character, which is enough for their ASCII texts.
 */
#include "common/url_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sorvane {
namespace {

struct Pair {
  std::u16string input;
  std::u16string expected;
};

TEST(UrlHelpers, CuttingAndFolders) {
  // The cut is made at whichever of "?" and "#" comes first, so a "?" inside a fragment goes with
  // it.
  EXPECT_EQ(CutUrlQuery(u"a/b.htm#x?y"), u"a/b.htm");
  EXPECT_EQ(CutUrlQuery(u"a/b.htm?q#f"), u"a/b.htm");
  // An "&amp;" behind a "=" becomes "&", while one before any "=" is left alone. The third case
  // has both: only its last "&amp;" changes.
  EXPECT_EQ(FixUrlAmpersands(u"p?a=1&amp;b=2"), u"p?a=1&b=2");
  EXPECT_EQ(FixUrlAmpersands(u"a&amp;b"), u"a&amp;b");
  EXPECT_EQ(FixUrlAmpersands(u"x&amp;y=1&amp;"), u"x&amp;y=1&");
  // The slash inside the query must not count as a folder separator, or the result would be "y".
  EXPECT_EQ(ExtractUrlFileName(u"http://h/a/b.htm?x=/y"), u"b.htm");
  EXPECT_EQ(ExtractUrlFileName(u"c:\\d\\f.txt"), u"f.txt");
  EXPECT_EQ(ExtractUrlFileName(u"name"), u"name");
  // A bare host gets the slash it lacks, a slash in the query is ignored, and an empty input stays
  // empty.
  for (const Pair& c :
       {Pair{u"http://host", u"http://host/"}, Pair{u"http://host/a/b.htm?q=/z", u"http://host/a/"},
        Pair{u"http://host/a/", u"http://host/a/"}, Pair{u"c:\\dir\\f.htm", u"c:\\dir\\"},
        Pair{u"", u""}})
    EXPECT_EQ(ExtractUrlFolder(c.input), c.expected) << std::string(c.input.begin(), c.input.end());
  EXPECT_EQ(ExtractUrlFolder(std::string("http://h/x/y.css")), "http://h/x/");
}

TEST(UrlHelpers, SplitUrlEx) {
  struct Case {
    std::u16string url, scheme, host, path, port;
  };
  // The scheme keeps its colon, the port has none, and user name and password are dropped. For
  // files the host field carries the folder and the path field the file name with its leading
  // backslash: "C:\dir\f.htm" gives "C:\dir" and "\f.htm". The colons within a bracketed IPv6 host
  // must not be taken for the port.
  const Case cases[] = {
      {u"http://user:pw@example.com:8080/p/q", u"http:", u"example.com", u"/p/q", u"8080"},
      {u"C:\\dir\\f.htm", u"file:", u"C:\\dir", u"\\f.htm", u""},
      {u"file:///C:/my%20dir/f.htm", u"file:", u"C:\\my dir", u"\\f.htm", u""},
      {u"\\\\srv\\share\\f.htm", u"file:", u"\\\\srv\\share", u"\\f.htm", u""},
      {u"https://h.org", u"https:", u"h.org", u"/", u""},
      {u"https://h.org?q=1", u"https:", u"h.org", u"/?q=1", u""},
      {u"mhtml:http://h/a.mht", u"http:", u"h", u"/a.mht", u""},
      {u"http://[::1]:81/x", u"http:", u"[::1]", u"/x", u"81"},
      {u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string scheme, host, path, port;
    SplitUrlEx(c.url, scheme, host, path, port);
    // Four checks share one row, so the trace names the address that failed.
    SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(port, c.port);
  }
  // The drive form ends up with two slashes and backslashes in the path; other schemes pass
  // unchanged.
  EXPECT_EQ(NormalizeFileUrl(u"file:///C:/d/f.htm"), u"file://C:\\d\\f.htm");
  EXPECT_EQ(NormalizeFileUrl(u"http://h/x"), u"http://h/x");
}

TEST(UrlHelpers, Schemes) {
  // The scheme comes back in lower case with its colon. Drive letters and network shares count as
  // files, while a blank before the colon or nothing before it means no scheme.
  for (const Pair& c : {Pair{u"HTTP://x", u"http:"}, Pair{u"a b:c", u""}, Pair{u"C:\\x", u"file:"},
                        Pair{u"\\\\srv\\x", u"file:"}, Pair{u"no scheme", u""}, Pair{u":x", u""},
                        Pair{u"data:image/png", u"data:"}})
    EXPECT_EQ(GetUrlScheme(c.input), c.expected);
  EXPECT_EQ(GetUrlScheme(std::string("Https://x")), "https:");
  EXPECT_TRUE(IsMhtmlUrl(u"mhtml:file://x"));
  // This prefix is matched in lower case only, unlike the scheme in GetUrlScheme.
  EXPECT_FALSE(IsMhtmlUrl(u"MHTML:file://x"));
  EXPECT_EQ(StripMhtmlPrefix(u"mhtml:file://c/x.mht!x"), u"file://c/x.mht!x");
  // The prefix stays here because "a/b:c" has no scheme of its own: its colon comes after a slash.
  EXPECT_EQ(StripMhtmlPrefix(u"mhtml:a/b:c"), u"mhtml:a/b:c");
  std::u16string scheme, rest;
  // All slashes after the scheme are dropped, here three.
  SplitUrlScheme(u"http:///x/y", scheme, rest);
  EXPECT_EQ(scheme, u"http:");
  EXPECT_EQ(rest, u"x/y");
  SplitUrlScheme(u"a/b:c", scheme, rest);
  EXPECT_EQ(scheme, u"");
  EXPECT_EQ(rest, u"a/b:c");
  EXPECT_EQ(UrlWithoutScheme(u"noscheme"), u"noscheme");
  EXPECT_EQ(StripFileScheme(u"file:///c:/x"), u"c:/x");
  EXPECT_EQ(StripFileScheme(u"FILE:///c:/x"), u"FILE:///c:/x");
  // "%20" is decoded and slashes turn into backslashes, while the incomplete "%2" at the end is
  // kept as text.
  EXPECT_EQ(FileUrlToPath(u"file:///c:/my%20dir/x%2"), u"c:\\my dir\\x%2");
}

// RFC 3986, section 5.4, and a few cases of our own.
TEST(UrlHelpers, CombineUrlFollowsRfc3986) {
  // The last segment "d;p" is replaced by a relative path, so "../g" starts from /b/c/, goes up
  // one folder and gives /b/g. Climbing above the root stops at the root. An empty link, "?y" and
  // "#s" keep "d;p", and dots within a query or fragment are plain text.
  const std::u16string base = u"http://a/b/c/d;p?q";
  const Pair cases[] = {
      {u"g:h", u"g:h"},
      {u"g", u"http://a/b/c/g"},
      {u"./g", u"http://a/b/c/g"},
      {u"g/", u"http://a/b/c/g/"},
      {u"/g", u"http://a/g"},
      {u"//g", u"http://g"},
      {u"?y", u"http://a/b/c/d;p?y"},
      {u"g?y", u"http://a/b/c/g?y"},
      {u"#s", u"http://a/b/c/d;p?q#s"},
      {u"g#s", u"http://a/b/c/g#s"},
      {u"g?y#s", u"http://a/b/c/g?y#s"},
      {u";x", u"http://a/b/c/;x"},
      {u"g;x", u"http://a/b/c/g;x"},
      {u"g;x?y#s", u"http://a/b/c/g;x?y#s"},
      {u"", u"http://a/b/c/d;p?q"},
      {u".", u"http://a/b/c/"},
      {u"./", u"http://a/b/c/"},
      {u"..", u"http://a/b/"},
      {u"../", u"http://a/b/"},
      {u"../g", u"http://a/b/g"},
      {u"../..", u"http://a/"},
      {u"../../", u"http://a/"},
      {u"../../g", u"http://a/g"},
      {u"../../../g", u"http://a/g"},
      {u"../../../../g", u"http://a/g"},
      {u"/./g", u"http://a/g"},
      {u"/../g", u"http://a/g"},
      {u"g.", u"http://a/b/c/g."},
      {u".g", u"http://a/b/c/.g"},
      {u"g..", u"http://a/b/c/g.."},
      {u"..g", u"http://a/b/c/..g"},
      {u"./../g", u"http://a/b/g"},
      {u"./g/.", u"http://a/b/c/g/"},
      {u"g/./h", u"http://a/b/c/g/h"},
      {u"g/../h", u"http://a/b/c/h"},
      {u"g;x=1/./y", u"http://a/b/c/g;x=1/y"},
      {u"g;x=1/../y", u"http://a/b/c/y"},
      {u"g?y/./x", u"http://a/b/c/g?y/./x"},
      {u"g?y/../x", u"http://a/b/c/g?y/../x"},
      {u"g#s/./x", u"http://a/b/c/g#s/./x"},
      {u"g#s/../x", u"http://a/b/c/g#s/../x"},
      {u"http:g", u"http:g"},
      // Backslashes in web addresses are read as "/", as browsers do.
      {u"img\\x.gif", u"http://a/b/c/img/x.gif"},
      {u"\\\\h2\\x", u"http://h2/x"},
      {u"g?a\\b", u"http://a/b/c/g?a\\b"},
      {u"a b%20c", u"http://a/b/c/a b%20c"},
  };
  for (const Pair& c : cases)
    EXPECT_EQ(CombineUrl(base, c.input), c.expected) << std::string(c.input.begin(), c.input.end());
}

TEST(UrlHelpers, CombineUrlBasesAndBytes) {
  EXPECT_EQ(CombineUrl(u"http://h", u"x.htm"), u"http://h/x.htm");
  // A Windows path as base yields a file address with forward slashes.
  EXPECT_EQ(CombineUrl(u"C:\\dir\\x.htm", u"y.jpg"), u"file:///C:/dir/y.jpg");
  // The server becomes the host and the share is an ordinary folder, so "../" climbs out of
  // "share".
  EXPECT_EQ(CombineUrl(u"\\\\srv\\share\\x.htm", u"../y.jpg"), u"file://srv/y.jpg");
  EXPECT_EQ(CombineUrl(u"file:///C:/d/x.htm", u"s/y.css"), u"file:///C:/d/s/y.css");
  EXPECT_EQ(CombineUrl(u"dir/x.htm", u"y.htm"), u"");  // no base to resolve against
  EXPECT_EQ(CombineUrl(u"", u"y.htm"), u"");
  // An absolute link needs no base, but its dot segments are still resolved.
  EXPECT_EQ(CombineUrl(u"", u"http://h/./y"), u"http://h/y");
  // Byte text is not decoded: the bytes go through untouched.
  EXPECT_EQ(CombineUrl(std::string("http://h/\xE9/a.htm"), std::string("b\xFF.htm")),
            "http://h/\xE9/b\xFF.htm");
  EXPECT_EQ(CombineUrl(std::string("http://h/a/b"), std::string("../../../..")), "http://h/");
}

TEST(UrlHelpers, CanonicalizeUrl) {
  // Scheme and host are put in lower case while the path keeps its case. "a/./b/../c" shrinks to
  // "a/c", and blanks are escaped in the path and in the query.
  std::u16string url = u"HTTP://Example.COM/a/./b/../c d.htm?x y#f";
  ASSERT_TRUE(CanonicalizeUrl(url, 0));
  EXPECT_EQ(url, u"http://example.com/a/c%20d.htm?x%20y#f");
  url = u"http://h/a/../b c?x y";
  // In this mode the path is escaped but the query keeps its blank.
  ASSERT_TRUE(CanonicalizeUrl(url, kCanonBrowserMode));
  EXPECT_EQ(url, u"http://h/b%20c?x y");
  // "%C3%A9" is read as UTF-8 and gives one character. The lone "%E9" is not valid UTF-8 and is
  // taken as a single character code instead, so both end as the same letter.
  url = u"http://h/%7Euser/%C3%A9/%E9";
  ASSERT_TRUE(CanonicalizeUrl(url, kCanonDecode));
  EXPECT_EQ(url, u"http://h/~user/\u00e9/\u00e9");
  url = u"http://h/a/../b";
  // This flag keeps the dot segments in place.
  ASSERT_TRUE(CanonicalizeUrl(url, kCanonNoMeta));
  EXPECT_EQ(url, u"http://h/a/../b");
  url = u"http://h/\u00e9";
  ASSERT_TRUE(CanonicalizeUrl(url, 0));
  EXPECT_EQ(url, u"http://h/%C3%A9");
  url = u"http://h/%";  // a truncated escape stays as it is
  ASSERT_TRUE(CanonicalizeUrl(url, kCanonDecode));
  EXPECT_EQ(url, u"http://h/%");
  std::u16string empty;
  EXPECT_FALSE(CanonicalizeUrl(empty, 0));
  // An address that is too long is refused and the caller's text must stay untouched.
  std::u16string long_url = u"http://h/" + std::u16string(2100, u'a');
  std::u16string before = long_url;
  EXPECT_FALSE(CanonicalizeUrl(long_url, 0));
  EXPECT_EQ(long_url, before);
  // Encoding can push a fitting address over the buffer.
  std::u16string grows = u"http://h/" + std::u16string(1000, u' ');
  // The text has 1009 characters, but each blank grows to three, which makes 3009.
  EXPECT_FALSE(CanonicalizeUrl(grows, 0));
}

TEST(UrlHelpers, SameUrl) {
  struct Case {
    std::u16string a, b;
    bool same;
  };
  const Case cases[] = {
      {u"http://h/dir/", u"http://h/dir/index.html", true},
      {u"http://h/dir/", u"http://h/dir/index.htm", true},
      {u"http://h/dir", u"http://h/dir/", true},
      {u"http://h/p?a=1", u"http://h/p?a=1&", true},
      {u"http://h/p", u"http://h/p#top", true},
      {u"http://h/%7Euser/", u"http://h/~user/", true},
      {u"HTTP://H/P", u"http://h/p", true},
      {u"http://h/p#a", u"http://h/p/", true},  // fragment cut from the one that has it
      {u"http://h/p", u"http://h/py", false},
      {u"http://h/p#a", u"http://h/p#b", false},
      {u"http://h/dir", u"http://h/dir/index.html", false},
  };
  for (const Case& c : cases) {
    // Both orders are checked, because some rules look at only one side's ending.
    EXPECT_EQ(SameUrl(c.a, c.b), c.same) << std::string(c.a.begin(), c.a.end());
    EXPECT_EQ(SameUrl(c.b, c.a), c.same) << std::string(c.b.begin(), c.b.end());
    // The same page always shares a key, so that grouping by key finds it.
    if (c.same) {
      // One common key is enough. Nothing here demands that different pages have no key in common,
      // so a shared key alone does not prove two addresses equal.
      const std::vector<std::u16string> a = SameUrlKeys(c.a);
      bool shared = false;
      for (const std::u16string& key : SameUrlKeys(c.b))
        shared = shared || std::find(a.begin(), a.end(), key) != a.end();
      EXPECT_TRUE(shared) << std::string(c.a.begin(), c.a.end());
    }
  }
}

TEST(UrlHelpers, HostsAndRelativePaths) {
  // A dot follows each label, the last one too, but an empty host gives no dot.
  EXPECT_EQ(ReverseHostLabels(u"a.b.c"), u"c.b.a.");
  EXPECT_EQ(ReverseHostLabels(u""), u"");
  for (const Pair& c : {Pair{u"localhost", u"localhost"}, Pair{u"www.video.com", u"VideoCom"},
                        Pair{u"video.com", u"VideoCom"}, Pair{u"a.b.c", u"a.b.c"},
                        Pair{u".com", u".com"}, Pair{u"", u""}})
    EXPECT_EQ(HostToTitle(c.input), c.expected);
  // The path starts from the folder of the first file: one step up from "b", then down into "c".
  // The steps up use "/", while the rest keeps the separators it came with.
  EXPECT_EQ(MakeRelativePath(u"c:\\a\\b\\x.htm", u"c:\\a\\c\\y.jpg"), u"../c\\y.jpg");
  EXPECT_EQ(MakeRelativePath(u"c:\\a\\x.htm", u"c:\\a\\y.jpg"), u"y.jpg");
  // Folder names are compared without regard to case.
  EXPECT_EQ(MakeRelativePath(u"C:\\A\\x.htm", u"c:\\a\\sub/y.jpg"), u"sub/y.jpg");
  EXPECT_EQ(MakeRelativePath(u"", u"x"), u"x");
}

}  // namespace
}  // namespace sorvane
