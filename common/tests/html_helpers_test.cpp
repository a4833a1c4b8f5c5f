/*
 * Checks the helpers that read a page's charset and title, replace the title, drop base addresses
 * and quote text for markup. Most cases go through Html into a freshly parsed document, so an edit
 * made for one case can't reach another. Reading helpers are judged by the string they return,
 * while editing helpers are judged by FormatHTML, which also shows that the markup around the edit
 * stayed as it was.
 */
#include "common/html_helpers.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// Passing true forces the HTML kind, so fragments with no html tag are still parsed as pages.
std::unique_ptr<THTMLItems> Html(std::string text) {
  return ParseHTML(std::move(text), {}, true);
}

TEST(HtmlHelpers, Charset) {
  struct Case {
    std::string html;
    std::u16string charset;
  };
  // The result is lower case and trimmed, so "KOI8-R " gives koi8-r. When one tag has both, the
  // charset attribute wins over the one inside content. A meta tag after the closing HEAD tag no
  // longer counts.
  const Case cases[] = {
      {"<html><head><meta charset=UTF-8></head></html>", u"utf-8"},
      {"<head><meta http-equiv=Content-Type content=\"text/html; charset = KOI8-R \"></head>",
       u"koi8-r"},
      {"<head><meta http-equiv=content-type content=\"text/html; charset=x\" charset=win-1251>",
       u"win-1251"},
      {"<head><meta name=a content=b><meta http-equiv=content-type content=text/html>"
       "<meta charset=latin1></head>",
       u"latin1"},
      {"<p><meta charset=x-early></p></head>", u"x-early"},  // no HEAD start tag
      {"<head></head><meta charset=after>", u""},
      {"<html><head><title>x</title></head></html>", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetHTMLCharset(*Html(c.html)), c.charset) << c.html;
  EXPECT_EQ(GetHTMLTextCharset("<html><meta charset=\"Big5\">"), u"big5");
  EXPECT_EQ(GetHTMLTextCharset("plain text <meta charset=\"Big5\">"), u"");
  EXPECT_EQ(GetHTMLTextCharset("<html><meta http-equiv=content-type content=\"charset"), u"");
}

TEST(HtmlHelpers, RemoveBaseHref) {
  auto doc =
      Html("<head><base href=a/ target=_top><base href=b/><base target=t><BASE HREF='c'></head>");
  RemoveBaseHref(*doc);
  // A base tag left with no attributes is removed whole, while one that has a target keeps it and
  // loses just href.
  EXPECT_EQ(doc->FormatHTML(), "<head><base target=_top><base target=t></head>");
}

TEST(HtmlHelpers, GetHTMLTitle) {
  EXPECT_EQ(GetHTMLTitle(*Html("<head><title>A &amp; B</title></head>")), "A &amp; B");
  // An empty title is passed over in favour of the next one.
  EXPECT_EQ(GetHTMLTitle(*Html("<head><title></title><title>second</title></head>")), "second");
  EXPECT_EQ(GetHTMLTitle(*Html("<title>no head</title>")), "no head");
  EXPECT_EQ(GetHTMLTitle(*Html("<head></head><title>body</title>")), "");
  EXPECT_EQ(GetHTMLTitle(*Html("<head><title>open")), "");
}

TEST(HtmlHelpers, SetHTMLTitle) {
  struct Case {
    std::string html;
    std::string expected;
  };
  const Case cases[] = {
      {"<p>x</p>", "<HTML><HEAD><TITLE>New</TITLE></HEAD><p>x</p></HTML>"},
      {"<html><head><title>Old <b>bold</b></title></head></html>",
       "<html><head><title>New</title></head></html>"},
      {"<html><head><title></title></head></html>", "<html><head><title>New</title></head></html>"},
      {"<html><head></title><title>x</head></html>",
       "<html><head></title><title>New</TITLE>x</head></html>"},
      {"<html><head><meta a=b></head></html>",
       "<html><head><TITLE>New</TITLE><meta a=b></head></html>"},
  };
  // GetHTMLTitle reads the new title back as a second check. In the case with a stray closing tag,
  // the old text x stays behind the inserted TITLE end tag and must not show up in the title.
  for (const Case& c : cases) {
    auto doc = Html(c.html);
    SetHTMLTitle(*doc, "New");
    EXPECT_EQ(doc->FormatHTML(), c.expected) << c.html;
    EXPECT_EQ(GetHTMLTitle(*doc), "New") << c.html;
  }
  // A CSS document has no place for a title, so the call must leave it alone.
  auto css = ParseHTML("a{}", {}, false);
  SetHTMLTitle(*css, "x");
  EXPECT_EQ(css->FormatHTML(), "a{}");
}

TEST(HtmlHelpers, HTMLQuote) {
  // The ampersand is left as it is, so entities already present in the input are not escaped
  // twice.
  EXPECT_EQ(HTMLQuote("a \"b\" <c> & d"), "a &quot;b&quot; &lt;c&gt; & d");
  EXPECT_EQ(HTMLQuote(u"\u00e9<"), u"\u00e9&lt;");
  EXPECT_EQ(HTMLQuote(""), "");
}

}  // namespace
}  // namespace sorvane
