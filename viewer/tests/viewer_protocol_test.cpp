// The viewer's request handlers over a real viewer file: which member
// answers which address with which type while a page or a category is
// shown, the fuzzy rule with its repeat limit, and the address helpers.
#include "viewer/viewer_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "support/archive_maker.h"
#include "viewer/index_page.h"

namespace sorvane::viewer {
namespace {

using testing::MakeViewerFile;
using testing::TMember;

// Tests how an address becomes an answer, from the pure helpers up to the two protocol classes.
// The fixture writes a small viewer file, opens it and loads the pages of its top category;
// showing a page or a category then fills a table that the server reads for its answers. Web
// addresses go through AnswerWeb or TWebProtocol, the viewer's own scheme through TQDZQProtocol.
// Something must be shown before the server answers web addresses at all. The last tests cover
// which requests are refused and how index pages are written.
const std::string kPng = "\x89PNG\r\n\x1a\n picture";
const std::string kJpeg = "\xFF\xD8\xFF\xE0 thumbnail";

// Writes one block in the archive's list format: an [Object] line, then a key=value line for each
// pair in the given order, all ended by CR LF. Joined blocks make up the contents of cats.dat,
// pages.dat and files.dat.
std::string Record(std::initializer_list<std::pair<const char*, std::string>> lines) {
  std::string text = "[Object]\r\n";
  for (const auto& [key, value] : lines) text += std::string(key) + "=" + value + "\r\n";
  return text;
}

TEST(ViewerProtocolTest, SniffsTheTypeFromTheFirstBytes) {
  // Strings with zero bytes are given an explicit length, since a plain literal would end at the
  // first zero. The literals are split after \x14 because the f of ftyp is a hex digit and would
  // be read as part of the escape. The two BM rows differ only in the byte at offset 6, which must
  // be zero for a bitmap.
  const std::pair<std::string, const char*> cases[] = {
      {"\x1A\x45\xDF\xA3rest", "video/webm"},
      {"%PDF-1.4", "application/pdf"},
      {std::string("BM\x10\0\0\0\0\0\0\0x", 11), "image/bmp"},
      {std::string("BM\x10\0\0\0\1\0\0\0x", 11), ""},  // reserved bytes not zero
      {"BM", ""},                                      // too short
      {"CWS\x09", "application/x-shockwave-flash"},
      {"FWS\x09", "application/x-shockwave-flash"},
      {"FLV\x01", "video/flv"},
      {"GIF89a", "image/gif"},
      {kPng, "image/png"},
      {kJpeg, "image/jpeg"},
      {std::string("\0\0\0\x14"
                   "ftypqt  \0\0",
                   14),
       "video/quicktime"},
      {std::string("\0\0\0\x14"
                   "ftypisom",
                   12),
       "video/mp4"},
      {std::string("\0\0\0\x14"
                   "ftypmp42",
                   12),
       "video/mp4"},
      {std::string("\0\0\0\x14"
                   "ftypisom",
                   11),
       ""},  // under 12 bytes
      {"<html>", ""},
      {"", ""},
  };
  for (const auto& [bytes, mime] : cases) EXPECT_EQ(SniffMime(bytes), mime) << bytes;
}

TEST(ViewerProtocolTest, SameDocumentAsTheRoot) {
  // The root also answers without its slash, with a fragment, or as index.htm or index.html in any
  // case. A query makes it another document. The 11.20/ row guards against comparing beginnings
  // only, since 11.2 is a prefix of it.
  const std::pair<const char*, bool> cases[] = {
      {"11.2/", true},           {"11.2/#top", true},      {"11.2", true},
      {"11.2/index.html", true}, {"11.2/INDEX.HTM", true}, {"11.2/index.html#x", true},
      {"11.2/pic.png", false},   {"11.20/", false},        {"11.2/?q", false},
  };
  for (const auto& [request, same] : cases)
    EXPECT_EQ(SameAsRoot(request, "11.2/"), same) << request;
  EXPECT_TRUE(SameAsRoot("ex.com/a#b", "ex.com/a#c"));  // fragments ignored at last
}

TEST(ViewerProtocolTest, CombinesRelativeAddresses) {
  // The base has two folders, a and b, so the row with three ../ climbs one more than there are
  // and stops at the host. An address beginning with // takes only the scheme from the base, and a
  // bare query keeps the base folder.
  const std::pair<const char*, const char*> cases[] = {
      {"pic.png", "http://ex.com/a/b/pic.png"},
      {"img/pic.png", "http://ex.com/a/b/img/pic.png"},
      {"../up.css", "http://ex.com/a/up.css"},
      {"../../../top.css", "http://ex.com/top.css"},
      {"./here/./x.js?v=1#f", "http://ex.com/a/b/here/x.js?v=1#f"},
      {"/root.png", "http://ex.com/root.png"},
      {"//cdn.org/lib.js", "http://cdn.org/lib.js"},
      {"https://other.org/x", "https://other.org/x"},
      {"sub/", "http://ex.com/a/b/sub/"},
      {"?q=2", "http://ex.com/a/b/?q=2"},
  };
  for (const auto& [relative, combined] : cases)
    EXPECT_EQ(CombineUrl("http://ex.com/a/b/", relative), combined) << relative;
}

TEST(ViewerProtocolTest, FuzzyMatchOfStoredAddresses) {
  // The result is an index into this list, or -1 for no match. The first entry writes its
  // separator as &amp; while requests use a plain &, so both spellings have to compare as equal.
  const std::vector<std::string> list = {"ex.com/q.php?id=5&amp;lang=en&x=1",
                                         "ex.com/q.php?id=6&lang=de",
                                         "ex.com/page.html",
                                         "ex.com/plain#frag",
                                         "ex.com/other.php?id=6&lang=de&y=2",
                                         "ex.com/doc.html"};
  // The most shared parameters win over the longer common beginning.
  EXPECT_EQ(MatchStoredAddress("ex.com/q.php?lang=de&id=6", list), 1);
  // Entry 0 shares id=5 and lang=en, and the differing x does not rule it out; entry 1 shares no
  // parameter. The value after &amp; must be read as lang for this to reach two.
  EXPECT_EQ(MatchStoredAddress("ex.com/q.php?id=5&lang=en&x=2", list), 0);
  // Without a separator: a listed address going on with one.
  EXPECT_EQ(MatchStoredAddress("ex.com/plain", list), 3);
  // Another name in the same folder with the same query.
  EXPECT_EQ(MatchStoredAddress("ex.com/renamed.php?id=6&lang=de&y=2", list), 4);
  // A missing final l is forgiven, so .htm reaches the listed .html. The reverse is not: .htmll
  // has one letter too many and matches nothing.
  EXPECT_EQ(MatchStoredAddress("ex.com/page.htm", list), 2);
  EXPECT_EQ(MatchStoredAddress("ex.com/doc.htmll", list), -1);
  EXPECT_EQ(MatchStoredAddress("ex.com/DOC.htm", list), 5);  // the exact look-up ignores case
  EXPECT_EQ(MatchStoredAddress("nowhere.org/x", list), -1);
  // An empty list is allowed and gives -1 like any other miss.
  EXPECT_EQ(MatchStoredAddress("", {}), -1);
}

// Gives each test its own viewer file with one top category of two pages and one sub-category.
// Nothing is shown after SetUp, so a test picks its state by calling ShowPage or ShowCategoryIn
// first.
class ArchiveServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list of page 1, after its heading line: WURL is the web address, FName the member in the
    // page's folder that holds the bytes, Mime the recorded type. The picture is listed as
    // octet-stream on purpose, so that its real type has to come from its bytes.
    const std::string files = "Stream 1.2 File\r\n" +
                              Record({{"WURL", "http://ex.com/a/dir/page.html"},
                                      {"FName", "index.html"},
                                      {"Mime", "text/html"}}) +
                              Record({{"WURL", "http://ex.com/a/dir/img/pic.png"},
                                      {"FName", "pic.png"},
                                      {"Mime", "application/octet-stream"}}) +
                              Record({{"WURL", "http://ex.com/a/dir/style.css"},
                                      {"FName", "style.css"},
                                      {"Mime", "text/css"}}) +
                              Record({{"WURL", "http://ex.com/a/q.php?id=5&lang=en"},
                                      {"FName", "q5"},
                                      {"Mime", "text/plain"}}) +
                              Record({{"WURL", "http://ex.com/a/q.php?id=6&lang=de"},
                                      {"FName", "q6"},
                                      {"Mime", "text/plain"}}) +
                              Record({{"WURL", "http://ex.com/a/dir/doc.html"},
                                      {"FName", "doc.html"},
                                      {"Mime", "text/html"}}) +
                              Record({{"WURL", "http://ex.com/a/dir/empty.txt"},
                                      {"FName", "empty.txt"},
                                      {"Mime", "text/plain"}});
    // Members of a page lie under its category id and page id, here 11 and 1.
    const std::string page = "cat11\\page1\\";
    // Three levels of lists: cats.dat at the root names the categories, pages.dat in a category
    // folder its pages, files.dat in a page folder its files. Page 1 has a thumbnail with ih=200
    // and iw=100, page 2 has none, so the index page must handle both.
    const std::vector<TMember> members = {
        {"cats.dat", Record({{"Title", "Top <cat>"}, {"Level", "0"}, {"Id", "11"}}) +
                         Record({{"Title", "Sub"}, {"Level", "1"}, {"Id", "12"}})},
        {"cat11\\pages.dat",
         Record({{"Title", "Page <one>"},
                 {"Id", "1"},
                 {"URL", "http://ex.com/a/dir/page.html"},
                 {"Date", "2.3.2024"},
                 {"Thumb", "page1.jpg"},
                 {"ih", "200"},
                 {"iw", "100"}}) +
             Record({{"Title", "Two"}, {"Id", "2"}, {"URL", "http://ex.com/two"}})},
        {"cat11\\page1.jpg", kJpeg},
        {page + "files.dat", files},
        {page + "index.html", "<html>main</html>"},
        {page + "pic.png", kPng},
        {page + "style.css", "p{}"},
        {page + "q5", "five"},
        {page + "q6", "six"},
        {page + "doc.html", "<p>doc</p>"},
        {page + "empty.txt", ""},
        {"zq-logo.gif", "GIF89a logo"},
        {"folder.gif", "GIF89a folder"},
    };
    file = std::string(std::getenv("HOME")) + "/viewer";
    ASSERT_TRUE(MakeViewerFile(file,
                               std::string("\x7f"
                                           "ELF stub\n") +
                                   std::string(500, 's'),
                               members));
    // kZipNoMore is the good result here: the listing ran to its end.
    ASSERT_EQ(archive.Open(file), kZipNoMore);
    top = archive.cats().start();
    ASSERT_NE(top, nullptr);
    // Opening the archive reads the categories, and the pages of a category are loaded by this
    // separate call. Without it ShowPage would have no first_page to use.
    archive.LoadPages(*top);
    ASSERT_EQ(top->pages.size(), 2u);
  }

  // Shows page 1 through the shared table. A failing ASSERT leaves only this helper, not the test
  // that called it, so the test would go on with nothing newly shown.
  void ShowPage() { ASSERT_TRUE(archive.ShowPage(*top->first_page, table)); }

  std::string file;
  TViewerArchive archive;
  TViewTable table;
  // Built from references to archive and table, so both are declared before it. Filling table
  // again changes what this same server answers; no new server is needed.
  TArchiveServer server{archive, table};
  // Points into archive's category tree and is not owned by the fixture.
  TCatC* top = nullptr;
};

// An empty result, as opposed to an answer with found unset, is what hands the request to the
// network. Both the server and the web protocol above it must pass it on.
TEST_F(ArchiveServerTest, NothingShownLeavesTheWebToTheNetwork) {
  EXPECT_FALSE(server.AnswerWeb("http://ex.com/a/dir/img/pic.png"));
  TWebProtocol web(server);
  EXPECT_FALSE(web.Serve({"http://ex.com/a/dir/img/pic.png", "GET", "", "", "Image"}));
  EXPECT_TRUE(web.ServesRequests());  // every request is looked at first
}

TEST_F(ArchiveServerTest, APageAnswersFromItsFilesAndNeverFromTheNetwork) {
  ShowPage();
  auto pic = server.AnswerWeb("http://ex.com/a/dir/img/pic.png");
  ASSERT_TRUE(pic);
  EXPECT_TRUE(pic->found);
  EXPECT_EQ(pic->body, kPng);
  EXPECT_EQ(pic->mime, "image/png");  // listed as octet-stream, recognised
  // Another scheme and another case of the host still reach the http entry. The recorded text/css
  // is kept, as these bytes match no known signature.
  auto css = server.AnswerWeb("https://EX.com/a/dir/style.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->mime, "text/css");
  // Unknown while shown: one zero byte, never the network.
  auto unknown = server.AnswerWeb("http://tracker.example/pixel.gif");
  // ASSERT rather than EXPECT, because the lines below read through the result and it must not be
  // empty.
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->found);
  EXPECT_EQ(unknown->body, std::string(1, '\0'));
  TWebProtocol web(server);
  // The placeholder has no type of its own, so the web protocol sends it as a general byte stream.
  auto served = web.Serve({"http://tracker.example/pixel.gif", "GET", "", "", "Image"});
  ASSERT_TRUE(served);
  EXPECT_EQ(served->mime, "application/octet-stream");
  // A member without bytes ends the request.
  auto empty = web.Serve({"http://ex.com/a/dir/empty.txt", "GET", "", "", "Other"});
  // The address is listed, but its member has no bytes. This is why an unknown address gets one
  // zero byte instead of an empty body: an empty body becomes an abort.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->abort);
  // ".htm" finds the listed ".html".
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/dir/doc.htm")->body, "<p>doc</p>");
}

TEST_F(ArchiveServerTest, OwnSchemeServesTheRootAndResolvesRelativeLinks) {
  ShowPage();
  TQDZQProtocol own(server);
  // The host part 11.1 means category 11, page 1, and the bare slash asks for the page's main
  // file.
  auto root = own.Handle({"qdzq://11.1/", "GET", ""});
  EXPECT_EQ(root.body, "<html>main</html>");
  EXPECT_EQ(root.mime, "text/html");
  // A relative link of the page, in a sub-folder of its web address.
  auto pic = own.Handle({"qdzq://11.1/img/pic.png", "GET", ""});
  EXPECT_EQ(pic.body, kPng);
  EXPECT_EQ(pic.mime, "image/png");
  EXPECT_EQ(own.Handle({"qdzq://11.1/../dir/style.css", "GET", ""}).body, "p{}");
  // Unlike a web address, an unknown address of the own scheme gets no placeholder byte.
  auto missing = own.Handle({"qdzq://11.1/missing.png", "GET", ""});
  EXPECT_TRUE(missing.body.empty());
  EXPECT_TRUE(missing.mime.empty());  // not found: the request fails
}

// The limit counts answers by the member they land on, not by the address asked for. The changing
// t makes each address new, yet all of them share lang=de and id=6 with the entry for q6. Three
// are answered and the fourth gets the placeholder, which stops a page that keeps asking with a
// fresh query.
TEST_F(ArchiveServerTest, FuzzyAnswersStopAtTheFourthRepeat) {
  ShowPage();
  // Another query finds the address with the most shared parameters.
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/q.php?lang=de&id=6&t=1")->body, "six");
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/q.php?lang=de&id=6&t=2")->body, "six");
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/q.php?lang=de&id=6&t=3")->body, "six");
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/q.php?lang=de&id=6&t=4")->body, std::string(1, '\0'));
  // An exact address is always answered; another fuzzy target starts anew.
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/q.php?id=6&lang=de")->body, "six");
  // Shares id=5 and lang=en with the other entry, so the fuzzy target changes from q6 to q5. That
  // is why the next request for q6 is answered again after it had been stopped.
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/q.php?id=5&lang=en&t=9")->body, "five");
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/q.php?lang=de&id=6&t=5")->body, "six");
  // Showing the page again clears the memory.
  ShowPage();
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/q.php?lang=de&id=6&t=6")->body, "six");
}

TEST_F(ArchiveServerTest, ACategoryShowsItsIndexPageWithPicturesAndThumbnails) {
  // Builds the index page and puts it into table in place of any page shown before.
  ShowCategoryIn(archive, *top, table);
  TQDZQProtocol own(server);
  // A host without a dot names a category, so the slash after 11 returns its index page.
  auto index = own.Handle({"qdzq://11/", "GET", ""});
  EXPECT_EQ(index.mime, "text/html");
  const std::string& page = index.body;
  // The category title goes into the page unescaped, angle brackets included, while page titles
  // further down are escaped.
  EXPECT_NE(page.find("<TITLE>Varnholt Sorvane - Top <cat></TITLE>"), std::string::npos);
  // One folder card, two page cards.
  size_t cards = 0;
  // The step of one moves past the start of the last match; without it find would return the same
  // card forever.
  for (size_t at = 0; (at = page.find("<div class=\"card\">", at)) != std::string::npos; ++at)
    ++cards;
  EXPECT_EQ(cards, 3u);
  // The sub-category is linked by its id alone, the pages by category id and page id.
  EXPECT_NE(page.find("href=\"qdzq://12/\""), std::string::npos);
  EXPECT_NE(page.find("href=\"qdzq://11.1/\""), std::string::npos);
  EXPECT_NE(page.find("href=\"qdzq://11.2/\""), std::string::npos);
  // A page higher than wide raises the box: 200 x 150 / 100 = 300.
  EXPECT_NE(page.find("div.card{width:225px;height:395px;"), std::string::npos);
  EXPECT_NE(
      page.find("<img width=150 height=300 vspace=5 src=\"page1.jpg\" alt=\"Page &lt;one&gt;\""),
      std::string::npos)
      << page;
  // Page 2 has no thumbnail and no recorded size, so it gets the square 150 by 150 and no src
  // attribute.
  EXPECT_NE(page.find("<img width=150 height=150 vspace=5 alt=\"Two\""), std::string::npos) << page;
  // Integer division drops the half: 300 - 99 = 201, halved to 100, plus 5 gives vspace=105. The
  // value follows the raised box height of 300, not the default of 150.
  EXPECT_NE(page.find("vspace=" + std::to_string((300 - 99) / 2 + 5) + " hspace=20"),
            std::string::npos);
  // A name below a category address is looked up in that category's folder, here cat11.
  EXPECT_EQ(own.Handle({"qdzq://11/page1.jpg", "GET", ""}).body, kJpeg);
  // With qdzq as the host the name is looked up at the root of the archive, where the pictures
  // shared by all index pages lie.
  auto logo = own.Handle({"qdzq://qdzq/zq-logo.gif", "GET", ""});
  EXPECT_EQ(logo.body, "GIF89a logo");
  EXPECT_EQ(logo.mime, "image/gif");
  // The page's files are no longer shown.
  EXPECT_EQ(server.AnswerWeb("http://ex.com/a/dir/img/pic.png")->body, std::string(1, '\0'));
}

TEST_F(ArchiveServerTest, AnyAddressGetsAnAnswerOrNone) {
  ShowPage();
  // A fixed seed makes a failing address come up again on the next run.
  std::mt19937 random(22);
  // Mostly characters that separate or escape parts of an address, so that short random strings
  // often hit the parsing branches.
  const std::string alphabet = "ab/.?=&#@:%01;\\";
  // Gives a string of 0 to most characters, so empty input is covered too.
  auto text = [&](size_t most) {
    std::string out;
    for (size_t n = random() % (most + 1); n > 0; --n) out += alphabet[random() % alphabet.size()];
    return out;
  };
  TQDZQProtocol own(server);
  for (int i = 0; i < 600; ++i) {
    const std::string tail = text(24);
    auto web = server.AnswerWeb("http://ex.com/a/" + tail);
    ASSERT_TRUE(web) << tail;
    EXPECT_TRUE(web->found) << tail;  // a member or the placeholder, never the network
    // The results of these calls are not compared: the point is that odd paths, hosts and escapes
    // return at all.
    own.Handle({"qdzq://11.1/" + tail, "GET", ""});
    own.Handle({"qdzq://" + tail, "GET", ""});
    RestoreViewerAddress("qdzq://" + tail, archive.cats());
    const std::string combined = CombineUrl("http://ex.com/a/b/", tail);
    EXPECT_TRUE(combined.rfind(tail.rfind("//", 0) == 0 ? "http:" : "http://ex.com/", 0) == 0 ||
                combined == tail)
        << tail;
    // The last entry repeats the first half of the tail, which gives the matcher a common part
    // that purely random entries would rarely have.
    MatchStoredAddress(tail, {text(20), text(20), "ex.com/" + tail.substr(0, tail.size() / 2)});
    SameAsRoot(tail, text(6));
  }
}

// The archive's pages reach nothing but the archive: no file, no WebSocket,
// no other scheme, no script's way to the web; the viewer's own loads and
// the user's clicks still go.
TEST(ViewerProtocolTest, TheArchivesPagesReachNothingButTheArchive) {
  using platform::browser::TRequestFacts;
  struct Case {
    TRequestFacts request;
    bool shown;         // the archive is shown
    bool intercepting;  // its web addresses are answered from it
    bool refused;
  };
  // The request facts are scheme, initiator scheme, web socket and main frame, in that order. An
  // http request made by the archive's page passes only while it is intercepted, because it is
  // then answered locally; with interception off the same row is refused. A web socket is not
  // answered from the archive, so it is refused even then.
  const Case cases[] = {
      {{"qdzq", "qdzq", false, false}, true, true, false},
      {{"http", "qdzq", false, false}, true, true, false},  // the archive answers
      {{"https", "http", false, false}, true, true, false},
      {{"data", "qdzq", false, false}, true, true, false},
      {{"blob", "http", false, false}, true, true, false},
      {{"http", "qdzq", false, false}, true, false, true},
      {{"file", "qdzq", false, false}, true, true, true},
      {{"file", "", false, true}, false, true, true},
      {{"ws", "qdzq", true, false}, true, true, true},
      {{"http", "http", true, false}, true, true, true},  // a WebSocket of a frame
      {{"ftp", "qdzq", false, false}, true, true, true},
      // Left: the web is the web's, but the archive's page, still there until
      // the next one comes, reaches nothing.
      {{"ws", "https", true, false}, false, true, false},
      {{"http", "qdzq", false, false}, false, true, true},
      {{"ws", "qdzq", true, false}, false, true, true},
      {{"http", "qdzq", false, true}, false, true, false},  // the navigation let go
      {{"qdzq", "qdzq", false, false}, false, true, false},
  };
  for (const Case& c : cases) {
    // The rows have no names, so the message spells out the facts of the one that failed.
    EXPECT_EQ(RefusedByViewer(c.request, c.shown, c.intercepting), c.refused)
        << c.request.scheme << " from " << c.request.initiator_scheme
        << (c.request.web_socket ? " socket" : "") << (c.request.main_frame ? " top" : "")
        << " shown=" << c.shown << " intercepting=" << c.intercepting;
  }
  using platform::browser::TNavigationOrigin;
  for (TNavigationOrigin origin :
       {TNavigationOrigin::Host, TNavigationOrigin::UserClick, TNavigationOrigin::Page}) {
    // The own scheme is accepted from every origin. For http the origin matters only when the last
    // argument is true: the host and the user's click may go there, the page itself may not.
    EXPECT_TRUE(AcceptedByViewer("qdzq", origin, true));
    EXPECT_TRUE(AcceptedByViewer("http", origin, false));
    EXPECT_EQ(AcceptedByViewer("http", origin, true), origin != TNavigationOrigin::Page);
  }
}

TEST(IndexPageTest, TitlesAreShortenedAndPageTitlesEscaped) {
  const std::u16string long_run(45, u'x');
  // A single run without spaces is shortened to 36 characters and three dots, 39 in all, which is
  // as long as the run the next line keeps whole. The words around it stay.
  EXPECT_EQ(ShortTitle(u"a " + long_run + u" b"), u"a " + std::u16string(36, u'x') + u"... b");
  EXPECT_EQ(ShortTitle(std::u16string(39, u'y')), std::u16string(39, u'y'));
  const std::u16string words = [] {
    std::u16string text;
    for (int i = 0; i < 60; ++i) text += u"word ";
    return text;
  }();
  // 60 times five characters make 300. No word is long enough to be cut, so only the total limit
  // of 250 applies, with the dots added after it.
  EXPECT_EQ(ShortTitle(words), words.substr(0, 250) + u"...");
  // Quotes and angle brackets are replaced, but a plain & stays as it is.
  EXPECT_EQ(EscapeTitle(u"a \"<b>\" & c"), u"a &quot;&lt;b&gt;&quot; & c");

  // Lists can be filled from text without an archive, which lets the page writer be tested alone.
  // The categories belong to cats, so cat below is valid only as long as cats is.
  TCatListC cats;
  cats.LoadCategories(Record({{"Title", "Top"}, {"Level", "0"}, {"Id", "3"}}) +
                      Record({{"Title", "A <b> folder"}, {"Level", "1"}, {"Id", "4"}}));
  TCatC& cat = *cats.start();
  TCatListC::LoadPages(cat, Record({{"Title", "P <i>"}, {"Id", "7"}}));
  TViewTable table;
  const std::u16string page = MakeIndexPage(cat, table);
  // A category title is written as it is, a page title escaped.
  EXPECT_NE(
      page.find(u"<B>Title:</B>&nbsp;<a href=\"qdzq://4/\" Title=\"Click here\">A <b> folder</a>"),
      std::u16string::npos);
  EXPECT_NE(page.find(u"<b>Title:</b>&nbsp;P &lt;i&gt;</p>"), std::u16string::npos);
  EXPECT_NE(page.find(u"\r\n"), std::u16string::npos);
  // The trail of a sub-category links its ancestors.
  TViewTable sub_table;
  // Uses a table of its own, so the entries of the first page do not mix with those of the second.
  const std::u16string sub = MakeIndexPage(*cat.first_child, sub_table);
  EXPECT_NE(sub.find(u"<TITLE>Varnholt Sorvane - Top &#187; A <b> folder</TITLE>"),
            std::u16string::npos);
  EXPECT_NE(
      sub.find(u"&#187; <a class=\"title\" href=\"qdzq://3/\">Top</a> &#187; A <b> folder</B>"),
      std::u16string::npos);
}

}  // namespace
}  // namespace sorvane::viewer
