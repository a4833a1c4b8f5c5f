/*
 * Checks the HTML and CSS parser through its flat list of items: parsing, writing back, editing,
 * text extraction and link rewriting. The central rule is that a document nobody changed writes
 * back exactly the bytes it was parsed from, and fixed samples, truncated pages and random markup
 * all test it. Tags also point to their content and closing items in the same list, so the editing
 * tests check that those links follow insertions, copies and removals. Link tests pass a callback
 * that records or rewrites the addresses found, then compare both the record and the written
 * document.
 */
#include "common/html_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace sorvane {
namespace {

std::unique_ptr<THTMLItems> Html(std::string text, std::string_view base = {}) {
  return ParseHTML(std::move(text), base, true);
}

// Searches the whole item list from the start and returns null when no tag of that name exists.
// Names are given in upper case, the form in which the parser stores them.
THTMLTagItem* FirstTag(const THTMLItems& doc, std::string_view name) {
  int from = 0;
  int index = 0;
  THTMLTagItem* tag = nullptr;
  doc.NextTag(name, from, doc.Count(), tag, index);
  return tag;
}

// The page mixes line ends, quote styles, raw script and style content, and broken tags on
// purpose. The link test looks up pieces of it by their exact spelling, so a change to the page
// has to be matched there.
const char kPage[] =
    "<!DOCTYPE html>\r\n<html lang=en>\n<head>\n  <meta charset=\"utf-8\">\n"
    "  <title>A &amp; B</title>\n  <base href='http://ex.com/dir/page.htm?q'>\n"
    "  <style type=text/css>\n  body { background: url( 'bg.png' ) }\n  @import url(x.css);\n"
    "  </style>\n  <script>if (a < b && c > d) { s = \"</p>\"; } <!-- </script> --></SCRIPT>\n"
    "</head>\r\n<body class=\"main\"  onload='go()'>\n<!-- a comment -->\n"
    "<p>One<br/>two <a href = 'a.htm#x' >link</a><img src=img/p.gif alt=\"pic\" /></p>\n"
    "<![CDATA[ raw <b> ]]>\n<p <b>broken</b>\n\n   <input disabled value=>\n"
    "<object><param name=\" Movie \" value=\"m.swf\"></object>\n"
    "<div style=\"background:url(&quot;q.png&quot;)\">x</div> a < b <! x\n</body></html>\n";

TEST(HtmlParser, UnchangedDocumentsWriteBackByteForByte) {
  // Many samples stop in the middle of a construct, where a parser could run past the end or drop
  // the unfinished part. The sample with zero bytes passes its length, 9, because a string built
  // from a plain literal would end at the first zero.
  const std::vector<std::string> texts = {
      kPage,
      "",
      "<",
      "a<",
      "<!",
      "<!-",
      "<!--",
      "<!-- x",
      "<!-- x -",
      "<![CDATA[x",
      "<!DOCTYPE",
      "<!doctype html",
      "<a href='x",
      "<a href=\"x",
      "<a href=",
      "<a",
      "</",
      "</>",
      "<>",
      "< a>",
      "<a/",
      "<a /b>",
      "<a b=c/d>",
      "<a =x>",
      "<a b==c>",
      "<br/>",
      "<p <b>x</b>",
      "<script>if (a<b)",
      "<script><!-- </script>",
      "<script><!-- x --></script>",
      "<style>a{b:url(</style>",
      "<html>\r\n\r\n  x\r\n</html>",
      "x\n<b>\n\n  y</b>\n",
      std::string("<a\0b>\0<p>", 9),
      "<html><body>\xFF\xFE<b \x80=\x81>\xE9</b></body></html>"};
  for (const std::string& text : texts) {
    // Without forcing, some samples are taken for another document kind, and those have to write
    // back unchanged too.
    for (bool force : {true, false}) {
      auto doc = ParseHTML(text, "http://h/", force);
      EXPECT_EQ(doc->FormatHTML(), text) << text;
    }
  }
}

// Random markup-heavy bytes: nothing read outside the text, nothing lost.
TEST(HtmlParser, RandomMarkupRoundTripsAndWalks) {
  // The letters come from the words the parser looks for, such as CDATA, script and url(, so
  // random strings often come close to real constructs.
  const std::string alphabet = "<>!-/=\"' \n[]CDATAscriptSTYLEurl(src=)@import:#;{}ahrefbase";
  // The seed is fixed, and the standard defines the sequence of mt19937, so a failing string comes
  // up again on the next run.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t length = random() % 80;
    for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    auto doc = ParseHTML(text, "http://h/", round % 2 == 0);
    ASSERT_EQ(doc->FormatHTML(), text) << text;
    // The text is thrown away here; the call is made just to run the extraction over odd input.
    doc->FormatText(false);
    // The callback lengthens each address it is given, so the FormatHTML call that follows has to
    // write changed tags rather than copy the original text.
    doc->WalkOverLinks(
        [](THTMLItems&, std::string_view, TLinkType, std::string& url) { url += "1"; }, true, true,
        true);
    doc->FormatHTML();
  }
}

// Parts are kept for reuse by the thread that frees them: documents parsed
// on threads that have ended, edited and freed on another, and parsed
// again there stay whole.
TEST(HtmlParser, DocumentsOutliveTheThreadsThatParsedThem) {
  std::vector<std::unique_ptr<THTMLItems>> docs;
  for (int round = 0; round < 4; ++round) {
    // Each thread is joined before the next one starts, so the shared vector needs no lock. Four
    // rounds of 50 leave 200 documents whose parsing threads are gone.
    std::thread([&docs] {
      for (int n = 0; n < 50; ++n) docs.push_back(ParseHTML(kPage, "http://h/", true));
      // Freed here, kept by this thread until it ends.
      for (int n = 0; n < 20; ++n) ParseHTML(kPage, "http://h/", true);
    }).join();
  }
  for (auto& doc : docs) {
    ASSERT_EQ(doc->FormatHTML(), kPage);
    doc->ForceBody();
    doc->InsertHTMLAfter(doc->head, "<meta name=a content=b>");
  }
  // All 200 documents came from the same page and got the same edit, so the first one can stand
  // for the rest.
  const std::string edited = docs.front()->FormatHTML();
  EXPECT_NE(edited.find("<meta name=a content=b>"), std::string::npos);
  // Halving destroys 100 edited documents on this thread, and the 100 parsed next may reuse their
  // parts. Indexes 0 to 99 are then the edited survivors and 100 to 199 are new, which must show
  // no trace of the edits.
  docs.resize(docs.size() / 2);
  for (int n = 0; n < 100; ++n) docs.push_back(ParseHTML(kPage, "http://h/", true));
  for (size_t i = 0; i < docs.size(); ++i)
    ASSERT_EQ(docs[i]->FormatHTML(), i < 100 ? edited : std::string(kPage)) << i;
}

// Every truncation of a real page: parsing, walking and writing stay inside the text.
TEST(HtmlParser, TruncatedPagesRoundTrip) {
  const std::string page = kPage;
  // The upper bound is included, so the last round handles the whole page.
  for (size_t length = 0; length <= page.size(); ++length) {
    std::string text = page.substr(0, length);
    auto doc = ParseHTML(text, "http://h/", true);
    ASSERT_EQ(doc->FormatHTML(), text) << length;
    // The callback takes the address by reference but leaves it unchanged, so the walk must not
    // mark any tag as edited; the second comparison proves it.
    doc->WalkOverLinks([](THTMLItems&, std::string_view, TLinkType, std::string&) {}, true, true,
                       true);
    ASSERT_EQ(doc->FormatHTML(), text) << length;
    doc->FormatText(false);
  }
}

TEST(HtmlParser, DocumentKinds) {
  // Without forcing, whichever mark comes first decides: a rule before the html tag gives CSS, and
  // the html tag before a rule gives HTML. A lone p tag after plain text is not enough and gives
  // itOther.
  EXPECT_EQ(ParseHTML("body { color: red }", {}, false)->it(), TItemsType::itCSS);
  EXPECT_EQ(ParseHTML("a { } <html>", {}, false)->it(), TItemsType::itCSS);
  EXPECT_EQ(ParseHTML("<html> a { }", {}, false)->it(), TItemsType::itHTML);
  EXPECT_EQ(ParseHTML("<!DOCTYPE html><p>", {}, false)->it(), TItemsType::itHTML);
  EXPECT_EQ(ParseHTML("just text <p>", {}, false)->it(), TItemsType::itOther);
  EXPECT_EQ(ParseHTML("just text <p>", {}, true)->it(), TItemsType::itHTML);
  auto css = ParseHTML("a{}", {}, false);
  int from = 0, index = 0;
  THTMLTagItem* tag = nullptr;
  // A failed search moves from to the end of the range, here 1, so a loop that continues from it
  // comes to an end.
  EXPECT_FALSE(css->NextTag(from, 1, tag, index));
  EXPECT_EQ(from, 1);
  EXPECT_EQ(css->FormatText(false), "");
}

TEST(HtmlParser, AttributesAndTags) {
  auto doc = Html("<a href=x><A HREF = 'y' Title=\"t\" checked><p <b>z</b><br/><x a=b/>");
  // The seven items are the two A tags, the P tag, the text z, the closing B, BR and X. The
  // indexes used below follow from this order.
  ASSERT_EQ(doc->Count(), 7);
  auto* first = dynamic_cast<THTMLTagItem*>(doc->GetItem(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "A");
  ASSERT_EQ(first->Attrs.size(), 1u);
  EXPECT_EQ(first->Attrs[0]->quote, TQuoteType::qtNone);
  EXPECT_EQ(first->Attrs[0]->GetValue(), "x");

  auto* second = dynamic_cast<THTMLTagItem*>(doc->GetItem(1));
  ASSERT_EQ(second->Attrs.size(), 3u);
  // The attribute name is stored in lower case while GetItem returns it as written, and attr finds
  // it whatever the case of the name asked for.
  EXPECT_EQ(second->Attrs[0]->name, "href");
  EXPECT_EQ(second->Attrs[0]->GetItem(), "HREF");
  EXPECT_EQ(second->Attrs[0]->quote, TQuoteType::qtSingle);
  EXPECT_EQ(second->Attrs[0]->GetValue(), "y");
  EXPECT_EQ(second->attr("TITLE"), "t");
  // An attribute without an equal sign has no value at all, which differs from an empty one.
  EXPECT_FALSE(second->Attrs[2]->value);
  EXPECT_EQ(second->Attrs[2]->name, "checked");

  // "<p <b>": the B tag's "<b" is an attribute name of P.
  auto* p = dynamic_cast<THTMLTagItem*>(doc->GetItem(2));
  EXPECT_EQ(p->name, "P");
  ASSERT_EQ(p->Attrs.size(), 1u);
  EXPECT_EQ(p->Attrs[0]->name, "<b");
  auto* close_b = dynamic_cast<THTMLTagItem*>(doc->GetItem(4));
  EXPECT_TRUE(close_b->ClosingTag());
  EXPECT_EQ(close_b->name, "B");
  EXPECT_TRUE(dynamic_cast<THTMLTagItem*>(doc->GetItem(5))->SlashEnded());
  auto* x = dynamic_cast<THTMLTagItem*>(doc->GetItem(6));
  // The slash before the closing bracket ends the tag and is not taken into the unquoted value, so
  // a is "b" and not "b/".
  EXPECT_TRUE(x->SlashEnded());
  EXPECT_EQ(x->attr("a"), "b");
}

TEST(HtmlParser, MalformedMarkupIsText) {
  auto doc = Html("a < b <");
  // A bracket followed by a blank or by the end of the text starts no tag, so the whole input
  // stays one text item.
  ASSERT_EQ(doc->Count(), 1);
  EXPECT_NE(dynamic_cast<TTextItem*>(doc->GetItem(0)), nullptr);
  doc = Html("x<!-- open");
  // A comment that is never closed joins the text before it instead of becoming an item of its
  // own.
  ASSERT_EQ(doc->Count(), 1);
  EXPECT_EQ(doc->GetItem(0)->GetText(), "x<!-- open");
  doc = Html("<b>a</b><!--c--><![CDATA[d]]>");
  ASSERT_EQ(doc->Count(), 5);
  // For comments and CDATA sections GetItem returns the inside without the delimiters.
  EXPECT_EQ(doc->GetItem(3)->GetItem(), "c");
  EXPECT_EQ(doc->GetItem(4)->GetItem(), "d");
  auto* b = FirstTag(*doc, "B");
  // Content and closing tag are not nested in B; they are pointers to items 1 and 2 of the same
  // flat list.
  ASSERT_NE(b->content, nullptr);
  EXPECT_EQ(b->content->GetText(), "a");
  EXPECT_EQ(b->CloseTag, doc->GetItem(2));
}

TEST(HtmlParser, ScriptAndStyleContentIsRaw) {
  // The closing script tag inside the comment marks does not end the element, and neither does the
  // p tag in the string. The one after the marks does, in any letter case, which leaves four
  // items: the tag, its raw content, its end tag and P.
  auto doc = Html("<script>if (a < b) x = '</p>'; <!-- </script> --> y</SCRIPT><p>");
  auto* script = FirstTag(*doc, "SCRIPT");
  ASSERT_NE(script->content, nullptr);
  EXPECT_EQ(script->content->GetText(), "if (a < b) x = '</p>'; <!-- </script> --> y");
  ASSERT_NE(script->CloseTag, nullptr);
  EXPECT_TRUE(script->CloseTag->ClosingTag());
  EXPECT_EQ(doc->Count(), 4);
  EXPECT_EQ(FirstTag(*doc, "P"), doc->GetItem(3));

  // With no end tag, the rest of the text becomes the script's content, so the b in it is never
  // seen as a tag.
  doc = Html("<script>never closed <b>");
  EXPECT_EQ(doc->Count(), 2);
  EXPECT_EQ(FirstTag(*doc, "B"), nullptr);
  doc = Html("<style></style>");
  // An empty element gets no content item, so code using the content pointer has to expect null
  // even when the end tag exists.
  EXPECT_EQ(FirstTag(*doc, "STYLE")->content, nullptr);
  EXPECT_NE(FirstTag(*doc, "STYLE")->CloseTag, nullptr);
}

TEST(HtmlParser, MarksAndBase) {
  auto doc = Html(kPage, "http://first/x/y.htm");
  EXPECT_NE(doc->DocType, nullptr);
  EXPECT_EQ(doc->html, FirstTag(*doc, "HTML"));
  EXPECT_EQ(doc->head, FirstTag(*doc, "HEAD"));
  EXPECT_EQ(doc->body, FirstTag(*doc, "BODY"));
  ASSERT_NE(doc->headClose, nullptr);
  EXPECT_TRUE(doc->headClose->ClosingTag());
  ASSERT_NE(doc->bodyClose, nullptr);
  ASSERT_NE(doc->htmlClose, nullptr);
  EXPECT_EQ(doc->BaseUrl(), "http://ex.com/dir/");
  // The last usable base tag wins, and a blank one is ignored rather than clearing the address.
  auto two = Html("<base href=http://a/1/x><base href=' '><base href=http://b/2/y>");
  EXPECT_EQ(two->BaseUrl(), "http://b/2/");
  // The wide base address is stored as UTF-8, so the single character U+00E9 becomes the two bytes
  // C3 A9.
  EXPECT_EQ(ParseHTMLW("<p>", u"http://h/\u00e9/x", true)->BaseUrl(), "http://h/\xC3\xA9/");
}

TEST(HtmlParser, ForceBodyBuildsTheFrame) {
  auto doc = Html("<p>text</p>");
  doc->ForceBody();
  EXPECT_EQ(doc->FormatHTML(), "<HTML><HEAD></HEAD><BODY><p>text</p></BODY></HTML>");
  // The new frame puts HTML, HEAD and the end of HEAD at 0 to 2, so BODY lands at 3.
  EXPECT_EQ(doc->body, doc->GetItem(3));
  auto full = Html("<html><head></head><p>x</p></html>");
  // Parts of the frame that exist are kept with their own spelling; just the missing BODY pair is
  // put in, after the head and before the closing html tag.
  full->ForceBody();
  EXPECT_EQ(full->FormatHTML(), "<html><head></head><BODY><p>x</p></BODY></html>");
  auto css = ParseHTML("a{}", {}, false);
  css->ForceBody();
  EXPECT_EQ(css->FormatHTML(), "a{}");
}

TEST(HtmlParser, EditingTags) {
  auto doc = Html("<a href='x' title='say \"hi\"'>t</a>\n  <b>");
  auto* a = FirstTag(*doc, "A");
  // Adding an attribute that exists replaces its value in place and keeps the written name, so
  // href stays lower case and first. The tag is written with double quotes, so double quotes
  // inside the new value become single ones. The untouched title keeps its own quoting.
  a->AddAttribute("HREF", "new \"one\"");
  a->AddAttribute("Rel", "nofollow");
  EXPECT_EQ(doc->FormatHTML(),
            "<a href=\"new 'one'\" title='say \"hi\"' Rel=\"nofollow\">t</a>\n  <b>");
  a->DeleteAttr("title");
  a->SetName("span");
  // Renaming a tag does not touch its partner, so the closing tag has to be renamed as well.
  a->CloseTag->SetName("span");
  EXPECT_EQ(doc->FormatHTML(), "<span href=\"new 'one'\" Rel=\"nofollow\">t</span>\n  <b>");
  a->SetSlashEnded(true);
  EXPECT_EQ(a->GetHTML(), "<span href=\"new 'one'\" Rel=\"nofollow\"/>");

  // Inserted items; leading blanks after a line end are dropped on writing.
  auto text_doc = Html("<p>\n");
  TTextItem& inserted = text_doc->InsertTextItemAfter(text_doc->GetItem(1));
  inserted.SetItem(std::string("\n  tail"));
  EXPECT_EQ(text_doc->FormatHTML(), "<p>\ntail");
  // The inserted markup is parsed into items of its own, so I, its text and its end tag take the
  // places 0 to 2 and are linked to each other like those of a parsed page.
  text_doc->InsertHTML(0, "<i a='1'>x</i>");
  EXPECT_EQ(text_doc->FormatHTML(), "<i a='1'>x</i><p>\ntail");
  auto* i = FirstTag(*text_doc, "I");
  ASSERT_NE(i->content, nullptr);
  EXPECT_EQ(i->CloseTag, text_doc->GetItem(2));
  EXPECT_FALSE(text_doc->OriginalTextParsing);
  text_doc->RemoveItem(1);  // the content of I: the link to it is cleared
  EXPECT_EQ(i->content, nullptr);
  EXPECT_EQ(text_doc->FormatHTML(), "<i a='1'></i><p>\ntail");
}

TEST(HtmlParser, CopyItemsBefore) {
  auto source = Html("<html><head><title>t</title></head><body><b>x</b> y</body></html>");
  auto target = Html("<html><body><hr></body></html>");
  // Just the items inside the source's BODY are copied, without its head and frame tags.
  target->CopyItemsBefore(FirstTag(*target, "HR"), *source);
  EXPECT_EQ(target->FormatHTML(), "<html><body><b>x</b> y<hr></body></html>");
  auto* b = FirstTag(*target, "B");
  ASSERT_NE(b->content, nullptr);
  // In the target, html, body, b and x take 0 to 3, so the copied end tag is item 4. The link must
  // lead to this copy and not to the source's item.
  EXPECT_EQ(b->CloseTag, target->GetItem(4));
  source.reset();  // the copies keep their own text
  EXPECT_EQ(target->FormatHTML(), "<html><body><b>x</b> y<hr></body></html>");

  auto no_body = Html("<html><head></head><p>z</p></html>");
  auto into = Html("<div></div>");
  // A null position appends at the end. A source without BODY gives what follows its head, without
  // the closing html tag.
  into->CopyItemsBefore(nullptr, *no_body);
  EXPECT_EQ(into->FormatHTML(), "<div></div><p>z</p>");
  auto fragment = Html("<p>all</p>");
  // A source with no frame at all is copied whole.
  into->CopyItemsBefore(into->GetItem(0), *fragment);
  EXPECT_EQ(into->FormatHTML(), "<p>all</p><div></div><p>z</p>");
}

TEST(HtmlParser, FormatText) {
  auto doc = Html(
      "<html><head><style>b{}</style><script>var x;</script></head><body>a &amp; b\n"
      "<a href=\"p/q.htm\">link</a>   <img src=x alt=\"Pic\">\rz</body></html>",
      "http://h/d/index.htm");
  // With false, a link is preceded by its address made absolute against the base folder, and an
  // image gives its alt text; with true both are left out. Script and style content is dropped,
  // entities stay undecoded, and a lone line feed or carriage return comes out as a full line
  // break.
  EXPECT_EQ(doc->FormatText(false), " a &amp; b\r\nhttp://h/d/p/q.htm link Pic \r\nz ");
  EXPECT_EQ(doc->FormatText(true), " a &amp; b\r\nlink \r\nz ");
}

// The one-scan text against the parsed document's text: markup of every
// kind, broken markup, each truncation of a page and random markup.
TEST(HtmlParser, TextInOneScanIsTheParsedDocumentsText) {
  std::vector<std::string> texts = {"",
                                    " ",
                                    "<",
                                    "a<",
                                    "<!",
                                    "<!--",
                                    "<!-- x",
                                    "a<!-- x -->  b",
                                    "a <!-- x --> b",
                                    "<![CDATA[x",
                                    "x<![CDATA[ y ]]>z",
                                    "<!DOCTYPE html>\r\n  x",
                                    "<a href='x",
                                    "<a href=\"x\">",
                                    "<a b=c/d>x",
                                    "<a =x>y",
                                    "<a b==c>y",
                                    "<a/b>x",
                                    "<br/>",
                                    "<p <b>x</b>",
                                    "<script>if (a<b)",
                                    "<script>a</script >b",
                                    "<SCRIPT>a</sCrIpT>b",
                                    "<script/>a</script>b",
                                    "<script></script>b",
                                    "<script><!-- </script> --></script>b",
                                    "<script><!-- </script>b",
                                    "<style>a{}</STYLE>b<style>",
                                    "<styles>a</styles>",
                                    "x\n<b>\n\n  y</b>\n",
                                    "x\r<b>\r\r  y</b>\n\r\n \n",
                                    " \r\n \r\n x",
                                    "a\r<!-- -->\nb",
                                    std::string("<a\0b>\0<p>", 9),
                                    "<html><body>\xFF\xFE<b \x80=\x81>\xE9</b></body></html>"};
  const std::string page = kPage;
  // Each prefix of the page is added, from the empty string to the whole, so a scan cut off at any
  // point has to agree with the parser.
  for (size_t length = 0; length <= page.size(); ++length) texts.push_back(page.substr(0, length));
  const std::string alphabet = "<>!-/=\"' \r\n\t[]CDATAscriptSTYLEstyleSCRIPTx";
  std::mt19937 random(777);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const size_t length = random() % 100;
    for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    // The parsed document serves as the reference, so a change to how FormatText treats blanks or
    // line ends has to be made in HTMLToText as well. Html forces the HTML kind, because these
    // texts have to be read as markup whatever they look like.
    ASSERT_EQ(HTMLToText(text), Html(text)->FormatText(true)) << text;
  }
}

// One callback call as recorded by the link tests. The defaulted comparison covers all three
// fields and lets whole vectors be compared at once.
struct SeenLink {
  std::string tag;
  TLinkType kind;
  std::string url;
  bool operator==(const SeenLink&) const = default;
};

TEST(HtmlParser, WalkOverLinksRewrites) {
  auto doc = Html(kPage);
  std::vector<SeenLink> seen;
  doc->WalkOverLinks(
      [&](THTMLItems&, std::string_view tag, TLinkType kind, std::string& url) {
        // The address is recorded before it is rewritten, so the list holds the values found in
        // the page.
        seen.push_back({std::string(tag), kind, url});
        url = "L/" + url;
      },
      true, true, true);
  // Links are reported in document order. An import counts as ltInner while other url() values in
  // styles count as ltStyle, and the PARAM is recognised although its name is written " Movie "
  // with blanks. The address in the base tag is not reported.
  const std::vector<SeenLink> expected = {
      {"STYLE", TLinkType::ltStyle, "bg.png"}, {"STYLE", TLinkType::ltInner, "x.css"},
      {"A", TLinkType::ltOuter, "a.htm#x"},    {"IMG", TLinkType::ltInner, "img/p.gif"},
      {"PARAM", TLinkType::ltInner, "m.swf"},  {"DIV", TLinkType::ltStyle, "&quot;q.png&quot;"},
  };
  EXPECT_EQ(seen, expected);
  std::string out = doc->FormatHTML();
  std::string want = kPage;
  // Replaces the first match. A failed ASSERT returns from the lambda alone, so the later
  // replacements and the final comparison still run.
  auto replace = [&want](std::string_view from, std::string_view to) {
    size_t at = want.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    want.replace(at, from.size(), to);
  };
  replace("url( 'bg.png' )", "url( 'L/bg.png' )");
  replace("url(x.css)", "url(L/x.css)");
  // A tag with a changed attribute is written anew, with single blanks, no blanks around the equal
  // sign and double quotes. Inside style text just the address changes, so the blanks and quotes
  // around it survive.
  replace("<a href = 'a.htm#x' >", "<a href=\"L/a.htm#x\">");
  replace("<img src=img/p.gif alt=\"pic\" />", "<img src=\"L/img/p.gif\" alt=\"pic\"/>");
  replace("value=\"m.swf\"", "value=\"L/m.swf\"");
  replace("url(&quot;q.png&quot;)", "url(L/&quot;q.png&quot;)");
  EXPECT_EQ(out, want);
}

TEST(HtmlParser, WalkOverLinksFilters) {
  auto doc = Html(
      "<a href=\"javascript:go()\"><a href=' HTTP://h/x '><link href=s.css><base href=b/>"
      "<img src=data:image/png;base64,AA><iframe src=file:///c:/x.htm>"
      "<p style=\"a:url(#f); b:url('data:x'); c:url(  sp.png  ); d:url('open\">");
  std::vector<SeenLink> seen;
  auto collect = [&](THTMLItems&, std::string_view tag, TLinkType kind, std::string& url) {
    seen.push_back({std::string(tag), kind, url});
  };
  // The three flags choose outer, inner and style links in that order. The javascript address is
  // skipped, and the other one is reported without its surrounding blanks.
  doc->WalkOverLinks(collect, true, false, false);
  EXPECT_EQ(seen, (std::vector<SeenLink>{{"A", TLinkType::ltOuter, "HTTP://h/x"}}));
  seen.clear();
  doc->WalkOverLinks(collect, false, true, true);
  // Fragments, data addresses and a url( whose quote never closes are not reported, and neither is
  // the base tag. That leaves sp.png as the one style link of the three-rule paragraph.
  EXPECT_EQ(seen, (std::vector<SeenLink>{{"LINK", TLinkType::ltInner, "s.css"},
                                         {"IFRAME", TLinkType::ltInner, "file:///c:/x.htm"},
                                         {"P", TLinkType::ltStyle, "sp.png"}}));
  // Unchanged urls leave the document as it was.
  EXPECT_EQ(doc->FormatHTML(), doc->text);
}

TEST(HtmlParser, CssDocuments) {
  std::string css =
      "@import \"a.css\";\n@import url('b.css') screen;\nb { background: url(\"c.png\") }\n"
      "i { filter: progid(src=d.png, x) } u { x: url(#y) url(data:z) url(\"open";
  auto doc = ParseHTML(css, {}, false);
  ASSERT_EQ(doc->it(), TItemsType::itCSS);
  std::vector<SeenLink> seen;
  doc->WalkOverLinks(
      [&](THTMLItems&, std::string_view tag, TLinkType kind, std::string& url) {
        seen.push_back({std::string(tag), kind, url});
        url = "n/" + url;
      },
      false, false, true);
  // The style flag alone is enough to get the imports of a CSS document, though they are reported
  // as ltInner. The tag name is given as STYLE although there is no tag, and src= inside a filter
  // counts as an address too.
  EXPECT_EQ(seen, (std::vector<SeenLink>{{"STYLE", TLinkType::ltInner, "a.css"},
                                         {"STYLE", TLinkType::ltInner, "b.css"},
                                         {"STYLE", TLinkType::ltStyle, "c.png"},
                                         {"STYLE", TLinkType::ltStyle, "d.png"}}));
  EXPECT_EQ(doc->FormatHTML(),
            "@import \"n/a.css\";\n@import url('n/b.css') screen;\n"
            "b { background: url(\"n/c.png\") }\n"
            "i { filter: progid(src=n/d.png, x) } u { x: url(#y) url(data:z) url(\"open");
}

TEST(HtmlParser, AbsoluteUrl) {
  // An empty address stays empty instead of turning into the base, and one with its own scheme is
  // returned unchanged. A relative address with no base to resolve it gives an empty string.
  EXPECT_EQ(AbsoluteUrl("http://h/d/", ""), "");
  EXPECT_EQ(AbsoluteUrl("http://h/d/", "mailto:x@y"), "mailto:x@y");
  EXPECT_EQ(AbsoluteUrl("http://h/d/", "../e/f.htm"), "http://h/e/f.htm");
  EXPECT_EQ(AbsoluteUrl("", "f.htm"), "");
}

}  // namespace
}  // namespace sorvane
