// The page saver over recorded and built snapshots, with the page's files
// served by a fake page access: the item data it builds (main file, the
// resource files with their addresses, types and charsets, the title),
// frames, style sheet imports, local pages and the saves that build their
// own HTML.
#include "client/capture/page_saver.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "client/capture/document_walk.h"
#include "client/capture/page_fixups.h"
#include "client/capture/saved_documents.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/capture/tests/support/thumbnail_options.h"
#include "common/base64.h"
#include "common/html_helpers.h"
#include "common/picture_codec.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"

namespace sorvane::capture {
namespace {

using platform::browser::TElement;
using platform::browser::TStyleRule;
using platform::browser::TStyleSheet;
using testing::Fixture;
using testing::Replace;

// A tab showing one snapshot, whose files are served from a map; counts
// what is asked and keeps the writes.
class TFakeAccess : public platform::browser::TPageAccess {
 public:
  // The tab number is ignored and the error text is left untouched: whichever tab is asked for,
  // the answer is the one snapshot the test has set.
  std::optional<std::string> Snapshot(platform::browser::TabId, std::string*) override {
    return snapshot;
  }
  // Scripts are not run. The call is written down as "frame: script" and answered with "true", so
  // a test can check afterwards what the saver wanted to change in the live page.
  std::optional<std::string> RunScript(platform::browser::TabId, const std::string& frame,
                                       const std::string& script, std::string*) override {
    writes.push_back(frame + ": " + script);
    return "true";
  }
  bool ResourceContent(platform::browser::TabId, const std::string& url, std::string& mime,
                       std::string& data) override {
    // Counted and listed before the lookup, so requests for files that are not served show up too.
    // The icon test relies on this, since none of its icons exist, and so do the checks that an
    // address is asked for once at most.
    ++asked[url];
    order.push_back(url);
    const auto it = files.find(url);
    if (it == files.end()) return false;
    mime = it->second.first;
    data = it->second.second;
    return true;
  }
  // Serving an address a second time replaces what it gave before.
  void Serve(const std::string& url, const std::string& mime, const std::string& data) {
    files[url] = {mime, data};
  }

  std::string snapshot;
  std::map<std::string, std::pair<std::string, std::string>> files;
  std::map<std::string, int> asked;
  std::vector<std::string> order;
  std::vector<std::string> writes;
};

// Returns a pointer into the item's own file list, or null when no file has that address. The
// comparison is exact, and the pointer holds as long as the list is left alone.
const TItemContentFile* FileOf(const TItemData& data, const std::u16string& url) {
  for (const auto& file : data.content.files)
    if (file.url == url) return &file;
  return nullptr;
}

// One save of a tab through the saver.
struct TSaveRun {
  // The item has no connection (nullptr) and the 9 is the category, which comes back in the
  // question asked before saving again. The page, item and saver are linked by raw pointers, so a
  // run must stay where it was built; do not copy or move it.
  explicit TSaveRun(TFakeAccess& access, SaveType kind = stAll) : page(1, &access), item(nullptr) {
    item.SetParameters(kind, &page, u"", u"", u"", TItemId(), 9, "");
    saver.kolo = &item;
  }
  // The order of these members matters: they are destroyed from the last to the first, so the
  // saver goes before the item it points to, and the item before its page.
  TLivePage page;
  TVoduvirItem item;
  TSaver saver;
};

// The recorded two-frame page with its files served under the addresses it
// was recorded at.
class RecordedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    access.snapshot = Fixture("snapshots/frames.json");
    auto parsed = TPageSnapshot::Parse(access.snapshot);
    ASSERT_TRUE(parsed);
    top_url = parsed->Top()->url;
    origin = top_url.substr(0, top_url.find("/pages/"));
    cross = "http://localhost" + origin.substr(origin.rfind(':'));
    for (const char* name : {"frames.html", "inner.html", "main.css", "imported.css", "inner.css"})
      Serve(origin, name);
    for (const char* name : {"cross.html", "cross.css", "cross-imported.css"}) Serve(cross, name);
    access.Serve(origin + "/pages/dot.png", "image/png", Fixture("pages/dot.png"));
  }
  // The fixture files name the two sites by marks. They are filled in with the recorded addresses,
  // so that links inside the served files lead to other served files. The type follows from the
  // ending: .css is a style sheet, and what else is passed here is HTML.
  void Serve(const std::string& site, const std::string& name) {
    const std::string mime = name.ends_with(".css") ? "text/css" : "text/html";
    const std::string text =
        Replace(Replace(Fixture("pages/" + name), "{{ORIGIN}}", origin), "{{CROSS}}", cross);
    access.Serve(site + "/pages/" + name, mime, text);
  }

  TFakeAccess access;
  std::string top_url, origin, cross;
};

TEST_F(RecordedPage, SavesThePageWithItsFramesSheetsAndPictures) {
  TSaveRun run(access);
  std::vector<int> progress;
  // Set before Go(), which reports its progress through this callback while it runs. The values
  // are checked at the end: they must not go back, and the last one must be 100.
  run.saver.BarPosProc = [&](int pos) { progress.push_back(pos); };
  ASSERT_TRUE(run.saver.Go());
  const TItemData& data = run.item.ItemData();
  const TItemContentFile& main = data.content.MainFile;
  EXPECT_EQ(WideToUtf8(main.url), top_url);
  EXPECT_EQ(main.mime, u"text/html");
  EXPECT_EQ(main.chset, u"utf-8");
  EXPECT_EQ(WideToUtf8(data.MetaData.url), top_url);
  // The title carries the stored-page prefix; the selection gave it.
  auto parsed = ParseHTML(main.data, top_url, true);
  EXPECT_EQ(GetHTMLTitle(*parsed), "zq: Selected words here");
  EXPECT_EQ(data.MetaData.comment, u"A page with\r\ntwo frames.");
  EXPECT_EQ(data.MetaData.KeyWords, u"frames, test");
  // An http page keeps its links: the stored files are found by address.
  EXPECT_NE(main.data.find("src=\"" + origin + "/pages/inner.html\""), std::string::npos);
  // WithoutScripts is not set in this run, so the page's script stays in the stored text.
  EXPECT_NE(main.data.find("<script>"), std::string::npos);

  // The files that must be stored beside the page: those of the page and its frame at origin, and
  // the frame at the other site with its sheet and that sheet's import. Each must have its type
  // and some content.
  const struct {
    std::string url, mime;
  } expected[] = {
      {origin + "/pages/main.css", "text/css"},  {origin + "/pages/imported.css", "text/css"},
      {origin + "/pages/dot.png", "image/png"},  {origin + "/pages/inner.html", "text/html"},
      {origin + "/pages/inner.css", "text/css"}, {cross + "/pages/cross.html", "text/html"},
      {cross + "/pages/cross.css", "text/css"},  {cross + "/pages/cross-imported.css", "text/css"},
  };
  for (const auto& e : expected) {
    const TItemContentFile* file = FileOf(data, Utf8ToWide(e.url));
    ASSERT_NE(file, nullptr) << e.url;
    EXPECT_EQ(WideToUtf8(file->mime), e.mime) << e.url;
    EXPECT_FALSE(file->data.empty()) << e.url;
  }
  // Together with the lookups above, the equal count makes the list exact: an extra file, or one
  // stored twice, fails here.
  EXPECT_EQ(data.content.files.size(), std::size(expected));
  EXPECT_EQ(FileOf(data, Utf8ToWide(cross + "/pages/cross.html"))->chset, u"utf-8");
  EXPECT_NE(FileOf(data, Utf8ToWide(origin + "/pages/inner.html"))->data.find("<title>Inner frame"),
            std::string::npos);
  // Every resource asked for once, and progress ends at 100.
  for (const auto& [url, count] : access.asked) EXPECT_LE(count, 1) << url;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(RecordedPage, WithoutScriptsTheObjectModelIsStoredWithoutThem) {
  TSaveRun run(access);
  // This switches the main text from the site's file to the document as the engine holds it.
  // Scripts are cut from it, while the comment and the charset declaration checked below must
  // survive.
  run.item.WithoutScripts = true;
  ASSERT_TRUE(run.saver.Go());
  const TItemContentFile& main = run.item.ItemData().content.MainFile;
  EXPECT_EQ(main.data.find("<script"), std::string::npos);
  EXPECT_NE(main.data.find("<!-- a page with two frames -->"), std::string::npos);
  EXPECT_NE(main.data.find("<meta charset=\"utf-8\">"), std::string::npos);
}

// Three saves that end with false for different reasons: the user declines to save again, the user
// cancels, and an automatic save meets the browser's error page. Callers can tell the first by
// StopSave, which is set on the item.
TEST_F(RecordedPage, ASaveStoppedOrOfAnErrorPageSendsNothing) {
  TSaveRun asked(access);
  int questions = 0;
  // The callback gets the category given in TSaveRun and the page's address. Its false means
  // "don't save", and the question must come once and before files are collected, as the empty
  // file list shows.
  asked.saver.ReSaveQuestion = [&](TVoduvirSave&, int32_t cat, const std::u16string& url) {
    ++questions;
    EXPECT_EQ(cat, 9);
    EXPECT_EQ(WideToUtf8(url), top_url);
    return false;
  };
  EXPECT_FALSE(asked.saver.Go());
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(asked.item.StopSave);
  EXPECT_TRUE(asked.item.ItemData().content.files.empty());

  TSaveRun cancelled(access);
  cancelled.saver.SaveCancelProc = [] { return true; };
  EXPECT_FALSE(cancelled.saver.Go());

  // The snapshot is built by hand: a single document whose address is the browser's built-in error
  // page, with the address that failed after the "#".
  TPageSnapshot error_page;
  error_page.documents.resize(1);
  error_page.documents[0].url = "res://ieframe.dll/dnserrordiagoff.htm#http://gone.test/";
  error_page.documents[0].html = "<html><body>gone</body></html>";
  error_page.documents[0].elements.push_back({});
  access.snapshot = error_page.ToJson();
  TLivePage page(1, &access);
  TVoduvirItem automatic(nullptr);
  // The automatic set-up is used here instead of SetParameters, since it is for such saves that
  // the error page is tested.
  automatic.SetAutoSavingParameters(nullptr, &page);
  TSaver saver;
  saver.kolo = &automatic;
  EXPECT_FALSE(saver.Go());
}

// Builds small snapshots element by element.
struct TPageBuilder {
  // Documents refer to one another by their index in the snapshot: parent is -1 for the top page
  // and 0 for a frame of the first document. The frame id counts from one, because the size is
  // read after the document was added: document 0 is "F1".
  TDocument& Document(const std::string& url, int parent = -1) {
    TDocument& doc = page.documents.emplace_back();
    doc.url = url;
    doc.parent = parent;
    doc.charset = "UTF-8";
    doc.content_type = "text/html";
    doc.frame_id = "F" + std::to_string(page.documents.size());
    return doc;
  }
  // An element's id is its index in the document, and parent is the id of an element added before.
  // So the order of calls sets the numbers: HTML with parent -1 is 0, BODY with parent 0 is 1, and
  // the next element added is 2. Adding one in the middle shifts the ids that later calls must
  // name.
  static TElement& Add(TDocument& doc, const std::string& tag, int parent,
                       std::vector<std::pair<std::string, std::string>> attributes = {}) {
    TElement& element = doc.elements.emplace_back();
    element.id = static_cast<int>(doc.elements.size()) - 1;
    element.parent = parent;
    element.tag = tag;
    element.attributes = std::move(attributes);
    return element;
  }
  TPageSnapshot page;
};

// Undoes InlineFrameSource: the attribute's references, then the script string.
std::string FrameHtmlOf(const std::string& src) {
  const std::string prefix = "javascript:void(document.write('";
  const std::string suffix = "'),document.close())";
  EXPECT_TRUE(src.starts_with(prefix) && src.ends_with(suffix)) << src;
  // The quotes are restored first and the ampersands last. The other way round, text that held
  // "&quot;" of its own, stored as "&amp;quot;", would be undone twice and end up as a bare quote.
  std::string body =
      Replace(Replace(src.substr(prefix.size(), src.size() - prefix.size() - suffix.size()),
                      "&quot;", "\""),
              "&amp;", "&");
  std::string html;
  for (size_t i = 0; i < body.size(); ++i) {
    // An escaped quote doesn't reach this check, because the branch for the backslash below steps
    // over the character that follows it. A quote seen here would therefore close the script's
    // string.
    if (body[i] == '\'') ADD_FAILURE() << "an unescaped quote ends the string early: " << src;
    if (body[i] != '\\') {
      html += body[i];
      continue;
    }
    // \n and \r stand for line ends; after a backslash a different character stands for itself,
    // which covers \' and \\.
    const char next = body[++i];
    html += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return html;
}

TEST(PageSaver, AFrameWrittenByScriptStaysInlineAndEscaped) {
  TPageBuilder b;
  const std::string url = "http://site.test/doc/page.html";
  TDocument& top = b.Document(url);
  top.html =
      "<html><head><title>t</title></head><body><iframe "
      "src=\"javascript:void(document.write('x'))\"></iframe></body></html>";
  TPageBuilder::Add(top, "HTML", -1);
  TPageBuilder::Add(top, "BODY", 0);
  // The frame value is the index of the document shown in the element: 1 is the about:blank
  // document added below, whose parent is 0. top.frames names the same index for the whole page.
  TPageBuilder::Add(top, "IFRAME", 1, {{"src", "javascript:void(document.write('x'))"}}).frame = 1;
  top.frames = {1};
  TDocument& inner = b.Document("about:blank", 0);
  // The text holds what could break the way through a script string inside an attribute: double
  // and single quotes, a backslash, a line feed and an ampersand. It must come back unchanged
  // after unpacking.
  inner.html = "<html><head></head><body><p title=\"it's\">a\\b\nc &amp; d</p></body></html>";
  TPageBuilder::Add(inner, "HTML", -1);
  TPageBuilder::Add(inner, "BODY", 0);
  TPageBuilder::Add(inner, "P", 1, {{"title", "it's"}});

  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  access.Serve(url, "text/html", top.html);
  TSaveRun run(access);
  ASSERT_TRUE(run.saver.Go());
  const TItemData& data = run.item.ItemData();
  EXPECT_TRUE(data.content.files.empty());  // the frame is no file of its own
  auto parsed = ParseHTML(data.content.MainFile.data, url, true);
  int from = 0, at = 0;
  THTMLTagItem* frame = nullptr;
  // NextTag returns its findings through frame and at, and false when the range holds no further
  // tag of that name.
  ASSERT_TRUE(parsed->NextTag("IFRAME", from, parsed->Count(), frame, at));
  const std::string src = frame->attr("src");
  // A raw quote would end the src attribute early, and a raw line feed would break the script
  // string inside it. Both must be present in escaped form only, which FrameHtmlOf then undoes.
  EXPECT_EQ(src.find('"'), std::string::npos);
  EXPECT_EQ(src.find('\n'), std::string::npos);
  EXPECT_EQ(FrameHtmlOf(src), inner.html);
}

TEST(PageSaver, FramesShowingTheirOwnPageEndAndGetNamesOfTheirOwn) {
  TPageBuilder b;
  const std::string url = "http://site.test/doc/page.html";
  const std::string html =
      "<html><head></head><body><iframe src=\"page.html\"></iframe><iframe></iframe></body></html>";
  // The page shows itself in a frame, which shows itself once more; its
  // second frame is empty.
  for (int level = 0; level < 3; ++level) {
    // Levels 0, 1 and 2 become documents 0, 1 and 2 at the same address, each the child of the one
    // before; level 0 has parent -1 and is the page itself.
    TDocument& doc = b.Document(url, level - 1);
    doc.html = html;
    TPageBuilder::Add(doc, "HTML", -1);
    TPageBuilder::Add(doc, "BODY", 0);
    // The first frame shows the next level, 0 to 1 and 1 to 2, and at level 2 it shows nothing
    // (-1), which ends the chain. The second frame has a document at level 0 alone: number 3, the
    // blank one added after the loop.
    TPageBuilder::Add(doc, "IFRAME", 1, {{"src", "page.html"}}).frame = level < 2 ? level + 1 : -1;
    TPageBuilder::Add(doc, "IFRAME", 1).frame = level == 0 ? 3 : -1;
  }
  TDocument& blank = b.Document("about:blank", 0);
  blank.html = "<html><body>empty</body></html>";
  TPageBuilder::Add(blank, "HTML", -1);
  b.page.documents[0].frames = {1, 3};
  b.page.documents[1].frames = {2};

  TFakeAccess access;
  // No file is served in this test, so the stored text has to come from the snapshot.
  access.snapshot = b.page.ToJson();
  TSaveRun run(access);
  ASSERT_TRUE(run.saver.Go());
  const TItemData& data = run.item.ItemData();
  // Three files for four documents: the two inner copies of the page and the blank one. The fourth
  // document is the main file.
  ASSERT_EQ(data.content.files.size(), 3u);
  EXPECT_EQ(WideToUtf8(data.content.MainFile.url), url);
  auto parsed = ParseHTML(data.content.MainFile.data, url, true);
  std::vector<std::string> srcs;
  int from = 0, at = 0;
  THTMLTagItem* frame = nullptr;
  // The search finds closing tags as well, and these have no src. Without the test for them the
  // list would hold more entries than the page's two frames.
  while (parsed->NextTag("IFRAME", from, parsed->Count(), frame, at))
    if (!frame->ClosingTag()) srcs.push_back(frame->attr("src"));
  ASSERT_EQ(srcs.size(), 2u);
  // Both frames are stored beside the page under fresh names, and the
  // page's frames point at them.
  std::set<std::string> stored;
  for (const auto& file : data.content.files) stored.insert(WideToUtf8(file.url));
  EXPECT_EQ(stored.size(), 3u);
  for (const std::string& src : srcs) {
    EXPECT_TRUE(src.starts_with("http://site.test/doc/")) << src;
    // The frame shows the same address as the page. If it kept that address, the stored copy's
    // frame would load the main file again, so it needs another name in the same folder.
    EXPECT_NE(src, url);
    EXPECT_TRUE(stored.count(src)) << src;
  }
  EXPECT_NE(srcs[0], srcs[1]);
}

TEST(PageSaver, StyleSheetsImportingEachOtherAreTakenOnce) {
  TFakeAccess access;
  const std::string site = "http://css.test/s/";
  // The imports form a ring: a names b, b names a and c, and c names b again. A saver that forgot
  // which sheets it had met would go round without end.
  access.Serve(site + "a.css", "text/css", "@import \"b.css\";\nbody { background: url(bg.png) }");
  access.Serve(site + "b.css", "text/css", "@import url(a.css);\n@import 'c.css';");
  access.Serve(site + "c.css", "text/css", "@import url(\"b.css\") screen;");
  access.Serve(site + "bg.png", "image/png", Fixture("pages/dot.png"));
  TPageBuilder b;
  b.Document(site + "page.html").elements.push_back({});
  access.snapshot = b.page.ToJson();
  TLivePage page(1, &access);
  TVoduvirItem item(nullptr);
  item.SetParameters(stHTML, &page, u"", Utf8ToWide(site + "note.html"), u"A note", TItemId(), 9,
                     "<link rel=stylesheet href=\"a.css\"><p style=\"background: "
                     "url('bg.png?v=2')\">x</p><img src=\"missing.png\">");
  TSaver saver;
  saver.kolo = &item;
  ASSERT_TRUE(saver.Go());
  const TItemData& data = item.ItemData();
  std::vector<std::string> urls;
  for (const auto& file : data.content.files) urls.push_back(WideToUtf8(file.url));
  // The order is checked too: the three sheets come first, in the order in which the imports reach
  // them, and then the picture. bg.png is named both by a.css and, with "?v=2", by the note, yet
  // it is stored once and under the address without the query.
  EXPECT_EQ(urls, (std::vector<std::string>{site + "a.css", site + "b.css", site + "c.css",
                                            site + "bg.png"}));
  for (const auto& [url, count] : access.asked) EXPECT_LE(count, 1) << url;
  // The note's own links become absolute; the query that could not be
  // taken was tried without it.
  const std::string& main = data.content.MainFile.data;
  EXPECT_NE(main.find("href=\"" + site + "a.css\""), std::string::npos) << main;
  // The picture could not be had, but its link is still made absolute, so it keeps pointing at the
  // site.
  EXPECT_NE(main.find("src=\"" + site + "missing.png\""), std::string::npos) << main;
  EXPECT_EQ(GetHTMLTitle(*ParseHTML(main, site, true)), "zq: A note");
  EXPECT_EQ(data.content.MainFile.chset, u"utf-8");
  EXPECT_EQ(WideToUtf8(data.content.MainFile.url), site + "note.html");
}

TEST(PageSaver, APageIsStoredInItsOwnCharset) {
  const std::string url = "http://old.test/page.html";
  TPageBuilder b;
  // The snapshot holds the text as UTF-8, while charset names what the page was sent in. The three
  // saves below differ in which of the two texts they use and in the charset they must end with.
  TDocument& doc = b.Document(url);
  doc.charset = "windows-1252";
  doc.title = "Caf\xC3\xA9";
  doc.html = "<html><head><title>Caf\xC3\xA9</title></head><body>na\xC3\xAFve</body></html>";
  TPageBuilder::Add(doc, "HTML", -1);
  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  // As served: Windows-1252 bytes and no declared charset.
  access.Serve(url, "text/html",
               "<html><head><title>Caf\xE9</title></head><body>na\xEFve</body></html>");
  {
    TSaveRun run(access);
    ASSERT_TRUE(run.saver.Go());
    const TItemContentFile& main = run.item.ItemData().content.MainFile;
    EXPECT_EQ(main.chset, u"windows-1252");
    // The byte \xEF is the page's own "ï" in Windows-1252. Finding it shows that the text was
    // stored without conversion.
    EXPECT_NE(main.data.find("na\xEFve"), std::string::npos);
    EXPECT_NE(main.data.find("zq: Caf\xE9"), std::string::npos);  // the title in that charset
    // The served page declared no charset, so this one was added by the save. Without it a reader
    // of the copy would have to guess.
    EXPECT_EQ(GetHTMLTextCharset(main.data), u"windows-1252");
  }
  {
    // Saved as UTF-8 when asked.
    TSaveRun run(access);
    // Now the same byte must become the two bytes C3 AF of UTF-8, and the charset recorded with
    // the file must change along with it.
    run.item.ToUTF = true;
    ASSERT_TRUE(run.saver.Go());
    const TItemContentFile& main = run.item.ItemData().content.MainFile;
    EXPECT_EQ(main.chset, u"utf-8");
    EXPECT_NE(main.data.find("na\xC3\xAFve"), std::string::npos);
  }
  {
    // From the object model: KOI8-R, and a character it lacks keeps the
    // page in UTF-8 rather than losing the character.
    doc.charset = "KOI8-R";
    doc.title = "\xD0\x9C\xD0\xB8\xD1\x80";
    doc.html = "<html><head><title>\xD0\x9C\xD0\xB8\xD1\x80</title></head><body>x</body></html>";
    access.snapshot = b.page.ToJson();
    TSaveRun koi(access);
    // Needed to make the save use the snapshot's text: the site's file is still served from above
    // and is in another charset.
    koi.item.WithoutScripts = true;
    ASSERT_TRUE(koi.saver.Go());
    const TItemContentFile& main = koi.item.ItemData().content.MainFile;
    EXPECT_EQ(main.chset, u"koi8-r");
    std::string expected;
    // The expected bytes are made by the platform's own conversion, with the "zq: " prefix
    // included, so no KOI8-R bytes need to be written out here.
    ASSERT_TRUE(platform::Utf16ToCharset("koi8-r", u"zq: \u041c\u0438\u0440", expected));
    EXPECT_NE(main.data.find(expected), std::string::npos);

    // The euro sign has no place in KOI8-R, although the Cyrillic letter after it does. One such
    // character is enough to move the whole page to UTF-8.
    doc.html = "<html><head><title>t</title></head><body>\xE2\x82\xAC \xD0\x9C</body></html>";
    access.snapshot = b.page.ToJson();
    TSaveRun euro(access);
    euro.item.WithoutScripts = true;
    ASSERT_TRUE(euro.saver.Go());
    EXPECT_EQ(euro.item.ItemData().content.MainFile.chset, u"utf-8");
    EXPECT_NE(euro.item.ItemData().content.MainFile.data.find("\xE2\x82\xAC"), std::string::npos);
  }
}

// The engine's copy of a page comes as the characters it decoded (UTF-8,
// so marked): they are written in the page's own charset, whatever the
// page declared, never labelled with a charset they are not in.
TEST(PageSaver, TheEnginesDecodedTextIsWrittenInThePagesCharset) {
  const struct {
    std::string charset, declared, text;
    std::u16string chset;
  } cases[] = {
      {"windows-1252", "", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D", u"windows-1252"},
      {"Shift_JIS", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"shift_jis"},
      {"KOI8-R", "", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", u"koi8-r"},
      // A character the charset lacks: UTF-8 and declared so.
      {"KOI8-R", "", "\xE2\x82\xAC \xD0\x9C", u"utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    const std::string url = "http://decoded.test/page.html";
    const std::string html = "<html><head>" + c.declared + "<title>t</title></head><body><p>" +
                             c.text + "</p></body></html>";
    TPageBuilder b;
    TDocument& doc = b.Document(url);
    doc.charset = c.charset;
    doc.html = html;
    TPageBuilder::Add(doc, "HTML", -1);
    TFakeAccess access;
    access.snapshot = b.page.ToJson();
    // The type says UTF-8 because these are decoded characters, whatever the page itself declares.
    // Taking the page's Shift_JIS META at its word here would garble the text.
    access.Serve(url, "text/html; charset=utf-8", html);
    TSaveRun run(access);
    ASSERT_TRUE(run.saver.Go());
    const TItemContentFile& main = run.item.ItemData().content.MainFile;
    EXPECT_EQ(main.chset, c.chset);
    // The charset recorded for the file and the one the text declares are checked separately,
    // since the two could drift apart. A page that declared nothing must have gained a
    // declaration.
    EXPECT_EQ(GetHTMLTextCharset(main.data), c.chset);
    std::string decoded;
    // Reading the stored bytes back in the expected charset is the real proof: a right label on
    // text in the wrong encoding would pass the checks above and fail here.
    ASSERT_TRUE(CharsetToUtf8(WideToUtf8(c.chset), main.data, decoded));
    EXPECT_NE(decoded.find("<p>" + c.text + "</p>"), std::string::npos) << decoded;
  }
}

// What the engine decoded a page with is what the user saw: a charset the
// site sent wins over a wrong META, UTF-16 is stored as UTF-8 (either text
// source), and the stored title holds every character of the page's.
TEST(PageSaver, ThePageIsStoredInTheCharsetTheEngineShowedItIn) {
  // Several of these letters, such as "ř" and "ů", exist in ISO-8859-2 but not in Windows-1252, so
  // following the wrong META could not give the same text back.
  const std::string czech =
      "P\xC5\x99\xC3\xAD"
      "li\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88";
  const std::string korean = "\xEB\x8B\xA4\xEB\x9E\x8C\xEC\xA5\x90 \xED\x97\x8C";
  // Accented Latin and Greek letters in one text, for the UTF-16 pages that are to be stored as
  // UTF-8.
  const std::string greek =
      "na\xC3\xAFve caf\xC3\xA9, \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";
  const struct {
    const char* name;
    std::string engine;        // the charset the engine decoded with
    std::string meta;          // what the page's own META says
    std::string sent_as;       // the charset of the site's bytes ("" for none: the object model)
    std::string bom;           // written before the site's bytes
    std::string text, title;   // UTF-8
    std::string chset;         // stored charset
    std::string stored_title;  // the stored TITLE read in that charset
  } cases[] = {
      {"latin-2 under a windows-1252 meta", "ISO-8859-2", "windows-1252", "iso-8859-2", "", czech,
       czech, "iso-8859-2", "zq: " + czech},
      {"EUC-KR under an iso-8859-1 meta", "EUC-KR", "iso-8859-1", "euc-kr", "", korean, korean,
       "euc-kr", "zq: " + korean},
      {"UTF-16LE without BOM", "UTF-16LE", "utf-8", "utf-16le", "", greek, greek, "utf-8",
       "zq: " + greek},
      {"UTF-16BE with BOM", "UTF-16BE", "utf-16", "utf-16be", "\xFE\xFF", greek, greek, "utf-8",
       "zq: " + greek},
      {"UTF-16LE from the object model", "UTF-16LE", "utf-16", "", "", greek, greek, "utf-8",
       "zq: " + greek},
      // A title character the charset lacks is kept as a reference.
      {"latin-2 title with a snowman", "ISO-8859-2", "iso-8859-2", "iso-8859-2", "", czech,
       "K\xC5\xAF\xC5\x88 \xE2\x98\x83", "iso-8859-2", "zq: K\xC5\xAF\xC5\x88 &#9731;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = "http://charsets.test/page.html";
    // The TITLE in the page holds c.text, while the snapshot's title is c.title. In the snowman
    // case they differ on purpose: the page's bytes can still be made in ISO-8859-2, and the
    // stored title has to come from the snapshot.
    const std::string html = "<!DOCTYPE html><html><head><meta charset=\"" + c.meta + "\"><title>" +
                             c.text + "</title></head><body><p>" + c.text + "</p></body></html>";
    TPageBuilder b;
    TDocument& doc = b.Document(url);
    doc.charset = c.engine;
    doc.title = c.title;
    // The engine's text begins at the root element, so the doctype is cut off here and given
    // separately as what stands before the root.
    doc.html = html.substr(html.find("<html>"));
    doc.before_root = {"<!DOCTYPE html>"};
    TPageBuilder::Add(doc, "HTML", -1);
    TFakeAccess access;
    access.snapshot = b.page.ToJson();
    // These are the bytes as the site would send them. When sent_as is empty the UTF-8 fallback
    // just gives something to serve, since that case reads the snapshot's text instead.
    std::string sent;
    ASSERT_TRUE(
        platform::Utf16ToCharset(c.sent_as.empty() ? "utf-8" : c.sent_as, Utf8ToWide(html), sent));
    access.Serve(url, "text/html", c.bom + sent);
    TSaveRun run(access);
    // Without scripts the text is the object model's.
    run.item.WithoutScripts = c.sent_as.empty();
    ASSERT_TRUE(run.saver.Go());
    const TItemContentFile& main = run.item.ItemData().content.MainFile;
    EXPECT_EQ(WideToUtf8(main.chset), c.chset);
    // The stored text has to declare its new charset, and the page's wrong META must not win over
    // it. For a page saved from UTF-16 the declaration must say utf-8.
    EXPECT_EQ(WideToUtf8(GetHTMLTextCharset(main.data)), c.chset);
    std::string decoded;
    ASSERT_TRUE(CharsetToUtf8(c.chset, main.data, decoded));
    EXPECT_NE(decoded.find("<p>" + c.text + "</p>"), std::string::npos) << decoded;
    // The title is compared with its references unresolved: the snowman, U+2603, is 9731 in
    // decimal and appears as "&#9731;".
    EXPECT_EQ(GetHTMLTitle(*ParseHTML(decoded, url, true)), c.stored_title) << decoded;
  }
}

// A text page saved without scripts is its own text, not the engine's
// HTML around it, in its charset.
TEST(PageSaver, ATextPageIsStoredAsTextWithItsCharset) {
  const std::string url = "http://charsets.test/notes.txt";
  const std::string text =
      "na\xC3\xAFve caf\xC3\xA9, "
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC\nline two\n";
  TPageBuilder b;
  TDocument& doc = b.Document(url);
  doc.content_type = "text/plain";
  // This is how the engine shows a text file: the words inside a PRE of its own making. None of
  // this markup may reach the stored copy.
  doc.html =
      "<html><head></head><body><pre style=\"word-wrap: break-word; white-space: "
      "pre-wrap;\">" +
      text + "</pre></body></html>";
  TPageBuilder::Add(doc, "HTML", -1);
  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  access.Serve(url, "text/plain", text);
  // Both ways must give the same result. Without scripts the saver normally takes the snapshot's
  // text, which here would be the PRE markup, so a text page needs a path of its own.
  for (const bool without_scripts : {false, true}) {
    SCOPED_TRACE(without_scripts ? "without scripts" : "with scripts");
    TSaveRun run(access);
    run.item.WithoutScripts = without_scripts;
    ASSERT_TRUE(run.saver.Go());
    const TItemContentFile& main = run.item.ItemData().content.MainFile;
    EXPECT_EQ(main.data, text);
    // The type was served without a charset; the stored one names it, because plain text has no
    // META in which to declare it.
    EXPECT_EQ(main.mime, u"text/plain; charset=utf-8");
    EXPECT_EQ(main.chset, u"utf-8");
  }
}

// What a page shows through srcset and PICTURE candidates, SVG references,
// objects and open shadow roots is taken; what the document loaded without
// naming it (a script's fetch) too. Candidates the save could not take are
// left out of the stored text, so that the copy never asks for them.
TEST(PageSaver, EveryPictureThePageNamesIsTaken) {
  const std::string site = "http://pics.test/";
  // gone.png and gone-narrow.png are named here but not served below. They stand for candidates
  // that the engine did not load and that the site no longer has.
  const std::string html =
      "<html><body><img src=\"a1.png\" srcset=\"a1.png 1x, a2.png 2x, gone.png 3x\">"
      "<picture><source srcset=\"gone-narrow.png\" media=\"(max-width: 9px)\">"
      "<source srcset=\"w1.png 100w,w2.png 800w\"><img src=\"fb.png\"></picture>"
      "<svg><image href=\"svg.png\"></image><image xlink:href=\"old.png\"></image>"
      "<use href=\"sprite.svg#dot\"></use><use href=\"#local\"></use></svg>"
      "<object data=\"drawing.svg\" type=\"image/svg+xml\"></object>"
      "<object data=\"untyped.png\"></object>"
      "<x-card><template shadowroot=\"open\"><img src=\"shadow.png\"></template></x-card>"
      "</body></html>";
  TPageBuilder b;
  TDocument& doc = b.Document(site + "page.html");
  doc.html = html;
  // What the document loaded: the JSON file is named nowhere in the HTML, a1.png is named there as
  // well, and the data: address carries its content within itself.
  doc.loaded = {site + "data/words.json", site + "a1.png", "data:image/png;base64,AA=="};
  TPageBuilder::Add(doc, "HTML", -1);
  TPageBuilder::Add(doc, "BODY", 0);
  TPageBuilder::Add(doc, "IMG", 1,
                    {{"src", "a1.png"}, {"srcset", "a1.png 1x, a2.png 2x, gone.png 3x"}})
      .current_src = site + "a1.png";
  // This is element 3, the parent of the two SOURCEs and the IMG after it. Further down SVG is 7
  // and X-CARD is 14; an element inserted above would shift these numbers.
  TPageBuilder::Add(doc, "PICTURE", 1);
  TPageBuilder::Add(doc, "SOURCE", 3, {{"srcset", "gone-narrow.png"}});
  TPageBuilder::Add(doc, "SOURCE", 3, {{"srcset", "w1.png 100w,w2.png 800w"}});
  TPageBuilder::Add(doc, "IMG", 3, {{"src", "fb.png"}});
  TPageBuilder::Add(doc, "SVG", 1);
  TPageBuilder::Add(doc, "IMAGE", 7, {{"href", "svg.png"}});
  TPageBuilder::Add(doc, "IMAGE", 7, {{"xlink:href", "old.png"}});
  // The part after "#" picks a piece inside the file, so the request must be for sprite.svg alone.
  // The next USE has nothing but a fragment and points into the page itself.
  TPageBuilder::Add(doc, "USE", 7, {{"href", "sprite.svg#dot"}});
  TPageBuilder::Add(doc, "USE", 7, {{"href", "#local"}});
  TPageBuilder::Add(doc, "OBJECT", 1, {{"data", "drawing.svg"}, {"type", "image/svg+xml"}});
  TPageBuilder::Add(doc, "OBJECT", 1, {{"data", "untyped.png"}});
  TPageBuilder::Add(doc, "X-CARD", 1);
  // Marked as living in a shadow root. The picture there is stored, whereas the frame on the next
  // line must be neither stored nor even asked for.
  TPageBuilder::Add(doc, "IMG", 14, {{"src", "shadow.png"}}).shadow = true;
  TPageBuilder::Add(doc, "IFRAME", 14, {{"src", "shadow-frame.html"}}).shadow = true;
  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  const std::string png = Fixture("pages/dot.png");
  const std::vector<std::string> pictures = {
      "a1.png",  "a2.png",     "w1.png",      "w2.png",      "fb.png",    "svg.png",
      "old.png", "sprite.svg", "drawing.svg", "untyped.png", "shadow.png"};
  for (const std::string& name : pictures) access.Serve(site + name, "image/png", png);
  access.Serve(site + "data/words.json", "application/json", "{\"words\": 1}");
  access.Serve(site + "page.html", "text/html", html);
  TSaveRun run(access);
  ASSERT_TRUE(run.saver.Go());
  const TItemData& data = run.item.ItemData();
  std::set<std::string> stored;
  for (const auto& file : data.content.files) stored.insert(WideToUtf8(file.url));
  for (const std::string& name : pictures) EXPECT_TRUE(stored.contains(site + name)) << name;
  EXPECT_TRUE(stored.contains(site + "data/words.json"));
  EXPECT_FALSE(stored.contains(site + "shadow-frame.html"));
  EXPECT_EQ(access.asked.count(site + "shadow-frame.html"), 0u);
  const std::string& main = data.content.MainFile.data;
  // The "3x" candidate is cut out together with its comma, and the two that were taken keep their
  // wording. In the narrow SOURCE the one candidate failed, so its name must vanish from the text
  // altogether.
  EXPECT_NE(main.find("srcset=\"a1.png 1x, a2.png 2x\""), std::string::npos) << main;
  EXPECT_EQ(main.find("gone-narrow.png"), std::string::npos) << main;
  // No candidate was lost here, so the list stays as the page wrote it, without a space after the
  // comma.
  EXPECT_NE(main.find("srcset=\"w1.png 100w,w2.png 800w\""), std::string::npos) << main;
}

// A linked sheet is stored as the site's file, comments and escapes
// kept, and its references are read from that text; the engine's text of
// the sheet serves only when the file can't be had.
TEST(PageSaver, AStyleSheetIsStoredAsTheSitesFile) {
  const std::string site = "http://sheets.test/";
  // The escape \69 is the letter "i", and the space after it ends the escape, so the address reads
  // "pic.png". The file names it in a custom property, which a saver looking at plain url() values
  // of known properties could miss.
  const std::string file = "/* the site's */\n.a { --p: url(p\\69 c.png); background: var(--p) }";
  TPageBuilder b;
  TDocument& doc = b.Document(site + "page.html");
  doc.html =
      "<html><head><link rel=stylesheet href=\"a.css\"><link rel=stylesheet "
      "href=\"b.css\"></head></html>";
  TPageBuilder::Add(doc, "HTML", -1);
  for (const char* name : {"a.css", "b.css"}) {
    TStyleSheet& sheet = doc.style_sheets.emplace_back();
    sheet.href = site + name;
    // The engine's version of both sheets names engine.png instead, so the pictures found tell
    // which text was read.
    TStyleRule& rule = sheet.rules.emplace_back();
    rule.type = 1;
    rule.text = std::string(".") + name[0] + " { background: url(\"engine.png\"); }";
  }
  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  // Just a.css is served. For b.css the request fails, and its text must be put together from the
  // rules in the snapshot.
  access.Serve(site + "a.css", "text/css", file);
  access.Serve(site + "pic.png", "image/png", Fixture("pages/dot.png"));
  access.Serve(site + "engine.png", "image/png", Fixture("pages/dot.png"));
  TSaveRun run(access);
  ASSERT_TRUE(run.saver.Go());
  const TItemData& data = run.item.ItemData();
  const TItemContentFile* a = FileOf(data, Utf8ToWide(site + "a.css"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->data, file);
  // pic.png is named in the site's file and nowhere else, so its presence shows that the
  // references were read from that file with the escape resolved.
  EXPECT_NE(FileOf(data, Utf8ToWide(site + "pic.png")), nullptr);
  const TItemContentFile* b_css = FileOf(data, Utf8ToWide(site + "b.css"));
  ASSERT_NE(b_css, nullptr);
  EXPECT_NE(b_css->data.find("engine.png"), std::string::npos);
  EXPECT_NE(FileOf(data, Utf8ToWide(site + "engine.png")), nullptr);
}

TEST(PageSaver, AStyleFilledByScriptIsCapturedIntoTheCopy) {
  const std::string url = "http://dyn.test/page.html";
  TPageBuilder b;
  TDocument& doc = b.Document(url);
  doc.html = "<html><head><style></style><style>p{}</style></head><body><p>x</p></body></html>";
  TPageBuilder::Add(doc, "HTML", -1);
  TPageBuilder::Add(doc, "HEAD", 0);
  // This becomes element 2, the STYLE with no text of its own; sheet.owner below refers to it by
  // that number. The other STYLE, number 3, has its text in the page.
  TPageBuilder::Add(doc, "STYLE", 1);
  TPageBuilder::Add(doc, "STYLE", 1).inner_html = "p{}";
  TStyleSheet sheet;
  sheet.owner = 2;
  // The rule exists in the engine's sheet but not in the HTML, as happens when a script inserts
  // it. Without capturing it the stored page would lose the red colour.
  sheet.rules.push_back({1, "p", "color: red;", "p { color: red; }", "", ""});
  doc.style_sheets.push_back(sheet);
  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  TSaveRun run(access);
  run.item.WithoutScripts = true;
  ASSERT_TRUE(run.saver.Go());
  const std::string& main = run.item.ItemData().content.MainFile.data;
  EXPECT_NE(main.find("<style>p { color: red; }</style><style>p{}</style>"), std::string::npos)
      << main;
  // The empty STYLE is marked in the live page so that it can be found again in the text. The mark
  // serves during the save and must not be left in the copy.
  EXPECT_EQ(main.find("qdsorvane"), std::string::npos);
  // The live page got the marker.
  ASSERT_EQ(access.writes.size(), 1u);
  EXPECT_NE(access.writes[0].find("qdsorvane"), std::string::npos);
}

TEST(PageSaver, AnImageSaveShowsTheImageInAPageOfItsOwn) {
  TFakeAccess access;
  access.Serve("http://img.test/pics/photo.png", "image/png", Fixture("pages/dot.png"));
  TPageBuilder b;
  b.Document("http://img.test/pics/photo.png");
  access.snapshot = b.page.ToJson();
  TLivePage page(1, &access);
  TVoduvirItem item(nullptr);
  // An image save is given the address of the picture; the page around it is made by the saver.
  item.SetParameters(stImage, &page, u"", u"http://img.test/pics/photo.png", u"", TItemId(), 9, "");
  TSaver saver;
  saver.kolo = &item;
  ASSERT_TRUE(saver.Go());
  const TItemData& data = item.ItemData();
  // The made-up page lies in the picture's folder, while the item's own address, checked at the
  // end, remains the picture's. The two must not be the same, or the page and its image would
  // share one address.
  EXPECT_EQ(data.content.MainFile.url, u"http://img.test/pics/index.html");
  EXPECT_EQ(data.content.MainFile.data,
            "<html>\r\n<head></head>\r\n<body>\r\n<img "
            "src=\"http://img.test/pics/photo.png\">\r\n</body>\r\n</html>\r\n");
  ASSERT_EQ(data.content.files.size(), 1u);
  EXPECT_EQ(data.content.files[0].mime, u"image/png");
  EXPECT_EQ(data.MetaData.url, u"http://img.test/pics/photo.png");
}

// The thumbnail step: the window is captured at the connection's
// thumbnail size, unless a saved picture gave the thumbnail, the save is
// an export, or the user cancelled.
class SaverThumbnail : public ::testing::Test {
 protected:
  // One save of a page or picture at the address; the window capture
  // answers with a mark and counts what it was asked.
  struct TRun {
    // For a whole page the address is left empty and the tab's own is used; the other kinds name
    // the file they save. The capture callback keeps a pointer to this object, so a run must not
    // be copied or moved.
    TRun(SaverThumbnail& test, SaveType kind, const std::string& address)
        : page(1, &test.access), item(&test.conn) {
      item.SetParameters(kind, &page, u"", kind == stAll ? u"" : Utf8ToWide(address), u"",
                         TItemId(), 9, "");
      saver.kolo = &item;
      saver.BrowserThumbnailProc = [this](int32_t width, int32_t height, int32_t quality) {
        asked.push_back({width, height, quality});
        return std::string(kWindowMark);
      };
    }
    const std::string& thumbnail() { return item.ItemData().thumbnail; }
    TLivePage page;
    TVoduvirItem item;
    TSaver saver;
    std::vector<std::array<int32_t, 3>> asked;
  };
  // Not a picture at all, which makes it easy to tell from a thumbnail the saver made from a
  // stored picture.
  static constexpr char kWindowMark[] = "the window's picture";

  // A page whose BODY holds these elements under the address.
  void ShowPage(const std::string& address, const std::vector<std::string>& body) {
    // Builds the elements and the matching HTML side by side. The two must agree, because the
    // saver may use either: an IMG shows dot.png from the same site, and another tag gets a little
    // text, so that the page holds more than a picture.
    TPageBuilder b;
    TDocument& doc = b.Document(address);
    doc.html = "<html><body>";
    TPageBuilder::Add(doc, "HTML", -1);
    TPageBuilder::Add(doc, "BODY", 0);
    for (const std::string& tag : body) {
      if (tag == "IMG") {
        TPageBuilder::Add(doc, "IMG", 1, {{"src", "dot.png"}});
        doc.html += "<img src=\"dot.png\">";
      } else {
        TPageBuilder::Add(doc, tag, 1);
        doc.html += "<" + tag + ">words</" + tag + ">";
      }
    }
    doc.html += "</body></html>";
    access.snapshot = b.page.ToJson();
  }

  // The thumbnail as a picture; empty when it is none.
  static TBitmap Picture(const std::string& jpeg) {
    TBitmap bitmap;
    // The result of decoding isn't looked at: a text that is no picture leaves the bitmap empty,
    // and the size checks of the caller then fail.
    DecodePictureOnBackground(jpeg, 0, bitmap);
    return bitmap;
  }

  void SetUp() override {
    access.Serve("http://thumb.test/dot.png", "image/png", Fixture("pages/dot.png"));
    access.Serve("http://thumb.test/dot.gif", "image/gif", "GIF89a\x02\0\x02\0\0\0\0;");
    access.Serve("http://thumb.test/paper.pdf", "application/pdf", "%PDF-1.4\n%%EOF\n");
  }

  // Width, height and quality, in the order in which the window capture receives them.
  testing::TThumbnailConn conn{120, 90, 70};
  TFakeAccess access;
};

TEST_F(SaverThumbnail, APageSaveCapturesTheWindowAtTheConnectionsSize) {
  // The paragraph next to the picture matters: a page holding nothing but a picture would take its
  // thumbnail from that picture, and the window would not be asked.
  ShowPage("http://thumb.test/page.html", {"P", "IMG"});
  TRun run(*this, stAll, "");
  ASSERT_TRUE(run.saver.Go());
  ASSERT_EQ(run.asked.size(), 1u);
  EXPECT_EQ(run.asked[0], (std::array<int32_t, 3>{120, 90, 70}));
  EXPECT_EQ(run.thumbnail(), kWindowMark);

  // A PDF shows only in the window.
  TRun pdf(*this, stPDF, "http://thumb.test/paper.pdf");
  ASSERT_TRUE(pdf.saver.Go());
  EXPECT_EQ(pdf.asked.size(), 1u);
  EXPECT_EQ(pdf.thumbnail(), kWindowMark);
}

TEST_F(SaverThumbnail, NoCaptureForAnExportOrACancelledSave) {
  ShowPage("http://thumb.test/page.html", {"P"});
  TRun exported(*this, stAll, "");
  // An export succeeds like a normal save; it just leaves the thumbnail out, and the window isn't
  // asked for it.
  exported.item.SaveTarget = svExport;
  ASSERT_TRUE(exported.saver.Go());
  EXPECT_TRUE(exported.asked.empty());
  EXPECT_TRUE(exported.thumbnail().empty());

  TRun cancelled(*this, stAll, "");
  cancelled.saver.SaveCancelProc = [] { return true; };
  EXPECT_FALSE(cancelled.saver.Go());
  // A cancelled save must not reach the thumbnail step, even though the capture callback is set.
  EXPECT_TRUE(cancelled.asked.empty());
}

TEST_F(SaverThumbnail, ASavedPictureGivesTheThumbnailInsteadOfTheWindow) {
  const struct {
    const char* name;
    SaveType kind;
    std::string address;
    std::vector<std::string> body;  // of the page shown (whole-page saves)
    bool from_picture;
  } cases[] = {
      {"an image save", stImage, "http://thumb.test/dot.png", {}, true},
      {"a page holding only a picture", stAll, "", {"IMG"}, true},
      // A picture our decoder can't read leaves it to the window.
      {"an image save of a GIF", stImage, "http://thumb.test/dot.gif", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For a whole page the tab shows the body from the table. For an image save the tab shows the
    // picture's own address, with no elements in its body.
    if (c.kind == stAll)
      ShowPage("http://thumb.test/page.html", c.body);
    else
      ShowPage(c.address, {});
    TRun run(*this, c.kind, c.address);
    ASSERT_TRUE(run.saver.Go());
    if (!c.from_picture) {
      // When the picture gives no thumbnail the save still succeeds, with one capture of the
      // window in its place.
      EXPECT_EQ(run.asked.size(), 1u);
      EXPECT_EQ(run.thumbnail(), kWindowMark);
      continue;
    }
    EXPECT_TRUE(run.asked.empty());
    // The 2 x 2 picture scaled to the width of 120, cut to the height of 90.
    const TBitmap thumbnail = Picture(run.thumbnail());
    // Twice the width becomes 120, a factor of 60, which would also make the height 120; the lower
    // part beyond 90 is cut off. The picture is neither squeezed nor given a margin.
    EXPECT_EQ(thumbnail.Width(), 120);
    EXPECT_EQ(thumbnail.Height(), 90);
  }
}

// A local page in a folder of its own, with two pictures named alike.
class LocalPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder's name, so the tests of this class don't write into
    // one another's files.
    dir = std::filesystem::temp_directory_path() /
          ("saver-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    Write(dir / "one" / "a.png", Fixture("pages/dot.png"));
    // The extra byte makes the second file differ from the first, although they share a name. They
    // are two files, and the save has to keep them both.
    Write(dir / "two" / "a.png", Fixture("pages/dot.png") + "x");
    html =
        "<html><head><title>Local</title></head><body><img src=\"one/a.png\"><img "
        "src=\"two/a.png\"><a href=\"other.html\">o</a><img "
        "src=\"https://cdn.test/x.png\"></body></html>";
    Write(dir / "page.html", html);
    // The path starts with a slash, so two slashes here give the usual three of a local address.
    url = "file://" + (dir / "page.html").string();
    TPageBuilder b;
    TDocument& doc = b.Document(url);
    doc.html = html;
    TPageBuilder::Add(doc, "HTML", -1);
    TPageBuilder::Add(doc, "BODY", 0);
    TPageBuilder::Add(doc, "IMG", 1, {{"src", "one/a.png"}});
    TPageBuilder::Add(doc, "IMG", 1, {{"src", "two/a.png"}});
    // The one remote picture. It is served through the page access, whereas the local ones exist
    // on disk and are not served there.
    TPageBuilder::Add(doc, "IMG", 1, {{"src", "https://cdn.test/x.png"}});
    access.snapshot = b.page.ToJson();
    access.Serve("https://cdn.test/x.png", "image/png", Fixture("pages/dot.png"));
  }
  // Removes the folder with all that a test wrote into it, including the index file and icon of
  // the second test.
  void TearDown() override { std::filesystem::remove_all(dir); }
  static void Write(const std::filesystem::path& path, const std::string& text) {
    // Binary mode keeps the picture's bytes as they are on platforms that translate line ends. The
    // stream is a temporary, so the file is closed by the end of the statement.
    std::ofstream(path, std::ios::binary) << text;
  }

  std::filesystem::path dir;
  std::string html, url;
  TFakeAccess access;
};

TEST_F(LocalPage, FilesAreRenamedBesideAnImportAddressAndLinksRewritten) {
  TSaveRun run(access);
  ASSERT_TRUE(run.saver.Go());
  const TItemData& data = run.item.ItemData();
  const std::string main_url = WideToUtf8(data.content.MainFile.url);
  // A local path means nothing in the stored copy, so the page gets a made-up http address that
  // ends like a folder. The local files are then named beneath it.
  ASSERT_TRUE(main_url.starts_with("http://") && main_url.ends_with(".import.qdzq/")) << main_url;
  EXPECT_EQ(WideToUtf8(data.MetaData.url), main_url);
  std::vector<std::string> urls;
  for (const auto& file : data.content.files) urls.push_back(WideToUtf8(file.url));
  // Both local pictures are called a.png. Put into one folder they would collide, so the second
  // gets a number and becomes a1.png. The remote picture is filed under http although its link
  // says https.
  EXPECT_EQ(urls, (std::vector<std::string>{main_url + "a.png", main_url + "a1.png",
                                            "http://cdn.test/x.png"}));
  const std::string& main = data.content.MainFile.data;
  // The folders "one/" and "two/" are gone from the links, which must now match the new names. A
  // link that isn't rewritten would point at an address where nothing is stored.
  EXPECT_NE(main.find("<img src=\"a.png\"><img src=\"a1.png\">"), std::string::npos) << main;
  // Links to another scheme stay as written.
  EXPECT_NE(main.find("src=\"https://cdn.test/x.png\""), std::string::npos) << main;
  // This page was not saved, so its link stays as it was.
  EXPECT_NE(main.find("href=\"other.html\""), std::string::npos) << main;
}

TEST_F(LocalPage, AnIndexFileBesideThePageGivesItsAddressTitleAndIcon) {
  Write(dir / "site.ico", "icon");
  // Each line is a word and its value. The double space after "title" must not end up in the
  // title, and the unknown word "other" must do no harm.
  Write(dir / "index.dat",
        "source https://origin.test/article\ntitle  The article\nicon site.ico\nother x\n");
  TSaveRun run(access);
  ASSERT_TRUE(run.saver.Go());
  const TItemData& data = run.item.ItemData();
  EXPECT_EQ(data.MetaData.url, u"https://origin.test/article");
  EXPECT_EQ(data.MetaData.title, u"The article");
  EXPECT_EQ(WideToUtf8(run.saver.OuterDefIcon), "file:///" + dir.string() + "/site.ico");
  // The source address takes the place of the made-up one, so the local pictures are filed beside
  // the article it names.
  EXPECT_EQ(WideToUtf8(data.content.files[0].url), "https://origin.test/a.png");
}

TEST(PageSaver, AnAutomaticSaveSendsTheChecksumOfEachDocument) {
  TPageBuilder b;
  TDocument& top = b.Document("http://auto.test/page.html");
  top.html = "<html><body>top<iframe src=\"f.html\"></iframe></body></html>";
  TPageBuilder::Add(top, "HTML", -1);
  TPageBuilder::Add(top, "IFRAME", 0, {{"src", "f.html"}}).frame = 1;
  top.frames = {1};
  // The frame's text differs from the page's, so the two checksums can be told apart below.
  TDocument& frame = b.Document("http://auto.test/f.html", 0);
  frame.html = "<html><body>frame</body></html>";
  TPageBuilder::Add(frame, "HTML", -1);
  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  TLivePage page(1, &access);
  TVoduvirItem item(nullptr);
  item.SetAutoSavingParameters(nullptr, &page);
  TSaver saver;
  saver.kolo = &item;
  ASSERT_TRUE(saver.Go());
  // The frame is stored first, then the page.
  ASSERT_EQ(item.CurCRC.size(), 18u) << item.CurCRC;
  // The 18 characters are two entries of eight hexadecimal digits and a space: digits at 0 to 7
  // and 9 to 16, spaces at 8 and 17. The space after the last entry belongs to the format.
  EXPECT_EQ(item.CurCRC[8], ' ');
  EXPECT_EQ(item.CurCRC[17], ' ');
  EXPECT_NE(item.CurCRC.substr(0, 8), item.CurCRC.substr(9, 8));
  // Small letters would fail here: the digits are written in capitals.
  EXPECT_EQ(item.CurCRC.find_first_not_of("0123456789ABCDEF "), std::string::npos);
}

TEST(PageSaver, WithoutScriptsNoScriptIsStoredAndAMissingHtmlObjectIsBlank) {
  const std::string url = "http://obj.test/page.html";
  TPageBuilder b;
  TDocument& doc = b.Document(url);
  doc.html =
      "<html><body><script src=\"app.js\"></script><script "
      "src=\"lib.php\"></script><object type=\"text/html\" "
      "data=\"gone.html\"></object></body></html>";
  TPageBuilder::Add(doc, "HTML", -1);
  TPageBuilder::Add(doc, "BODY", 0);
  TPageBuilder::Add(doc, "SCRIPT", 1, {{"src", "app.js"}});
  // The address ends in .php, so its name doesn't give it away as a script. It must be left out
  // all the same, as app.js is.
  TPageBuilder::Add(doc, "SCRIPT", 1, {{"src", "lib.php"}});
  TPageBuilder::Add(doc, "OBJECT", 1, {{"type", "text/html"}, {"data", "gone.html"}});
  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  access.Serve("http://obj.test/app.js", "application/javascript", "x()");
  access.Serve("http://obj.test/lib.php", "text/javascript", "y()");
  TSaveRun run(access);
  run.item.WithoutScripts = true;
  ASSERT_TRUE(run.saver.Go());
  const TItemData& data = run.item.ItemData();
  // Both scripts are served and could have been stored. The single file left is the object's page,
  // which the site did not have.
  ASSERT_EQ(data.content.files.size(), 1u);
  EXPECT_EQ(data.content.files[0].url, u"http://obj.test/gone.html");
  // The missing page is stored as one space and not left out, so the object finds a blank page at
  // its address in the copy.
  EXPECT_EQ(data.content.files[0].data, " ");
  EXPECT_EQ(data.content.MainFile.data.find("<script"), std::string::npos);
}

// What a script drew lives only in the page: a save without scripts keeps
// a canvas as a picture in its place (its fallback text goes, a canvas
// another origin tainted stays) and a blob: picture at a stored address;
// a save keeping the scripts leaves both to them.
TEST(PageSaver, WithoutScriptsWhatAScriptDrewIsStoredAsPictures) {
  const std::string url = "http://draw.test/page.html";
  const std::string png = Fixture("pages/dot.png");
  const std::string drawn = "data:image/png;base64," + Base64Encode(png);
  const std::string blob = "blob:http://draw.test/5f1e";
  for (const bool without_scripts : {true, false}) {
    SCOPED_TRACE(without_scripts ? "without scripts" : "with scripts");
    TPageBuilder b;
    TDocument& doc = b.Document(url);
    doc.html =
        "<html><body><canvas id=\"c\" class=\"wide\">no canvases here</canvas>"
        "<canvas id=\"t\" width=\"5\">tainted</canvas><img id=\"b\" src=\"" +
        blob + "\"></body></html>";
    TPageBuilder::Add(doc, "HTML", -1);
    TPageBuilder::Add(doc, "BODY", 0);
    // canvas_data is the drawing as the browser gave it out. The second canvas has none, which is
    // how a tainted one appears, and there is nothing to put in its place.
    TPageBuilder::Add(doc, "CANVAS", 1, {{"id", "c"}, {"class", "wide"}}).canvas_data = drawn;
    TPageBuilder::Add(doc, "CANVAS", 1, {{"id", "t"}, {"width", "5"}});
    TElement& img = TPageBuilder::Add(doc, "IMG", 1, {{"id", "b"}, {"src", blob}});
    // The blob: address lives as long as the page does, so in a stored copy it would show nothing.
    // The picture's content comes along in canvas_data, with the same bytes as the canvas.
    img.current_src = blob;
    img.canvas_data = drawn;
    TFakeAccess access;
    access.snapshot = b.page.ToJson();
    TSaveRun run(access);
    run.item.WithoutScripts = without_scripts;
    ASSERT_TRUE(run.saver.Go());
    const TItemData& data = run.item.ItemData();
    const std::string& main = data.content.MainFile.data;
    std::vector<std::u16string> pictures;
    for (const TItemContentFile& file : data.content.files)
      if (file.url.starts_with(u"http://drawn-pictures.qdzq/")) {
        EXPECT_EQ(file.mime, u"image/png");
        EXPECT_EQ(file.data, png);
        pictures.push_back(file.url);
      }
    // Checked in both rounds: the tainted canvas keeps its tag and its fallback text with and
    // without scripts.
    EXPECT_NE(main.find("id=\"t\" width=\"5\">tainted</canvas>"), std::string::npos) << main;
    if (!without_scripts) {
      // With the scripts kept, the copy can draw for itself, so the canvas and the blob: address
      // stay as they were and no picture is made of them.
      EXPECT_TRUE(pictures.empty());
      EXPECT_NE(main.find("no canvases here"), std::string::npos) << main;
      EXPECT_NE(main.find(blob), std::string::npos) << main;
      continue;
    }
    // One picture drawn twice is stored once.
    ASSERT_EQ(pictures.size(), 1u);
    const std::string stored = WideToUtf8(pictures[0]);
    EXPECT_EQ(main.find("no canvases here"), std::string::npos) << main;
    EXPECT_EQ(main.find(blob), std::string::npos) << main;
    EXPECT_EQ(main.find("canvas id=\"c\""), std::string::npos) << main;
    // The picture's own size, 2 x 2, is the canvas's.
    const auto tag = [&](const std::string& id) {
      // Cuts out the whole tag that carries the id: back from the id to its "<" and on to the next
      // ">". If the id were lost, find would give npos, rfind would take the last tag of the text,
      // and the checks below would fail.
      const size_t at = main.rfind('<', main.find("id=\"" + id + "\""));
      return main.substr(at, main.find('>', at) - at + 1);
    };
    EXPECT_TRUE(tag("c").starts_with("<img")) << tag("c");
    // The new IMG has to look like the canvas it replaces: it keeps the class, so the page's
    // styles still apply, and states a size, which the canvas did not have in its attributes.
    for (const std::string& part : {std::string("class=\"wide\""), "src=\"" + stored + "\"",
                                    std::string("width=\"2\""), std::string("height=\"2\"")})
      EXPECT_NE(tag("c").find(part), std::string::npos) << tag("c");
    EXPECT_NE(tag("b").find("src=\"" + stored + "\""), std::string::npos) << tag("b");
  }
}

TEST(PageSaver, TheLaterIconLinkIsTriedFirstAndTheSitesFaviconLast) {
  const std::string url = "http://icons.test/a/page.html";
  TPageBuilder b;
  TDocument& doc = b.Document(url);
  doc.html = "<html><head></head><body>x</body></html>";
  TPageBuilder::Add(doc, "HTML", -1);
  // The two links cover what may vary: "shortcut icon" in different capitals, one address relative
  // to the page's folder /a/ and one from the root of the site.
  TPageBuilder::Add(doc, "LINK", 0, {{"rel", "shortcut icon"}, {"href", "first.ico"}});
  TPageBuilder::Add(doc, "LINK", 0, {{"rel", "Shortcut Icon"}, {"href", "/second.ico"}});
  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  // No icon is served, so each attempt fails and the saver has to go on to the next. That makes
  // its whole order visible in one run.
  TSaveRun run(access);
  ASSERT_TRUE(run.saver.Go());
  std::vector<std::string> icons;
  for (const std::string& asked : access.order)
    if (asked.ends_with(".ico")) icons.push_back(asked);
  EXPECT_EQ(icons, (std::vector<std::string>{"http://icons.test/second.ico",
                                             "http://icons.test/a/first.ico",
                                             "http://icons.test/favicon.ico"}));
  // With no icon to be had the save still succeeds and leaves the icon empty.
  EXPECT_TRUE(run.item.IcoStream.empty());
}

TEST(PageSaver, AnXhtmlPageIsStoredAsHtmlWithItsDivsClosed) {
  const std::string url = "http://x.test/page.xhtml";
  TPageBuilder b;
  TDocument& doc = b.Document(url);
  doc.content_type = "application/xhtml+xml; charset=utf-8";
  // In XHTML <div/> is a closed, empty element. Read as HTML, the slash is ignored and the DIV
  // would stay open and swallow the paragraph after it, so it has to be written out as
  // <div></div>.
  doc.html = "<html><body><div/><p>x</p></body></html>";
  TPageBuilder::Add(doc, "HTML", -1);
  TFakeAccess access;
  access.snapshot = b.page.ToJson();
  access.Serve(url, "application/xhtml+xml", doc.html);
  TSaveRun run(access);
  ASSERT_TRUE(run.saver.Go());
  const TItemContentFile& main = run.item.ItemData().content.MainFile;
  // The type changes to HTML together with the text, and its charset parameter stays.
  EXPECT_EQ(main.mime, u"text/html; charset=utf-8");
  EXPECT_NE(main.data.find("<div></div><p>"), std::string::npos) << main.data;
}

TEST(SaverHelpers, CssReferencesAndNames) {
  // Covers the forms a reference can take: url() with and without quotes, a plain string, a bare
  // name, capitals, spaces inside the brackets, and src= in a filter.
  const auto refs = ScanCss(
      "@import url(\"a.css\") screen;@IMPORT 'b.css';@import c.css;\n"
      "p { background: URL( 'x.png' ) } q { filter: alpha(src='f.png', x) } r{b:url(#s)}");
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& ref : refs) got.emplace_back(ref.value, ref.import);
  // References come in the order of the text, with imports marked. A pure fragment such as "#s" is
  // reported too, so it is for the caller to see that there is no file behind it.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"a.css", true},
                                                            {"b.css", true},
                                                            {"c.css", true},
                                                            {"x.png", false},
                                                            {"f.png", false},
                                                            {"#s", false}}));
  // The number goes before the last dot of the name, where a dot after the "?" doesn't count:
  // "a.b.png?x=1.2" becomes "a.b1.png?x=1.2". Without such a dot it goes to the front, as in
  // "1noext".
  const struct {
    std::u16string name, out;
  } names[] = {{u"a.png", u"a1.png"},
               {u"a.b.png?x=1.2", u"a.b1.png?x=1.2"},
               {u"noext", u"1noext"},
               {u"x?.y", u"1x?.y"}};
  for (const auto& n : names) EXPECT_EQ(NumberedName(n.name, 1), n.out) << WideToUtf8(n.name);
  // The sum starts at 0, so an empty text gives eight zeros and not an empty string.
  EXPECT_EQ(PageChecksum(""), "00000000");
  EXPECT_EQ(PageChecksum("\x01\x01"), "00000006");  // (0+1)<<1 = 2, (2+1)<<1 = 6
  // The same file must get the same address each time, or a picture inserted twice would be stored
  // twice. The name at the end keeps its %20.
  EXPECT_EQ(InsertedImageUrl("file:///tmp/a%20b.png"), InsertedImageUrl("file:///tmp/a%20b.png"));
  EXPECT_TRUE(InsertedImageUrl("file:///tmp/a%20b.png").ends_with(u"/a%20b.png"));
}

// CSS escapes are read as CSS reads them: the engine writes them in the
// text of custom properties as the page had them, and in url() strings for
// quotes, backslashes and control characters.
TEST(SaverHelpers, CssEscapesInReferences) {
  // An escape takes up to six hexadecimal digits and one space after them: "\31 x" is "1x", and in
  // "\e9.png" the dot ends it. A backslash before a line end removes both, and \0 gives the
  // replacement character U+FFFD.
  const struct {
    const char* css;
    const char* value;
  } cases[] = {
      {"a{--pic: url(pics/caf\\e9.png)}", "pics/caf\xC3\xA9.png"},
      {"a{--pic:url(\"pics/caf\\0000e9 .png\")}", "pics/caf\xC3\xA9.png"},
      {"a{b:url(\"pics/say\\\"hi\\\".png\")}", "pics/say\"hi\".png"},
      {"a{b:url('pics/it\\'s.png')}", "pics/it's.png"},
      {"a{b:url(\"pics/back\\\\slash.png\")}", "pics/back\\slash.png"},
      {"a{b:url(pics/\\31 x.png)}", "pics/1x.png"},
      {"a{b:url(\"pics/long\\\nname.png\")}", "pics/longname.png"},
      {"a{b:url(pics/a\\ b.png)}", "pics/a b.png"},
      {"a{b:url(pics/\\1F600.png)}", "pics/\xF0\x9F\x98\x80.png"},
      {"a{b:url(pics/\\0.png)}", "pics/\xEF\xBF\xBD.png"},
  };
  for (const auto& c : cases) {
    const auto refs = ScanCss(c.css);
    ASSERT_EQ(refs.size(), 1u) << c.css;
    EXPECT_EQ(refs[0].value, c.value) << c.css;
  }
}

TEST(SaverHelpers, CharsetOfRawBytes) {
  // Texts with null bytes are given with their length, since a plain literal would end at the
  // first null. The charset's name may have spaces around it, which must not keep it from being
  // known.
  const struct {
    const char* name;
    std::string bytes, engine;
    bool to_utf;
    std::u16string charset;
    std::string after;  // the bytes then ("" when unchanged)
  } cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF<p>x</p>", "windows-1252", false, u"utf-8", ""},
      {"UTF-16LE mark", std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10), "", false, u"utf-8",
       "<p>\xC3\xA9"},
      {"UTF-16BE mark, a cut last unit", std::string("\xFE\xFF\0<\0\xE9\0", 7), "UTF-16BE", false,
       u"utf-8", "<\xC3\xA9\xEF\xBF\xBD"},
      // The engine's charset wins over the page's META; the META serves
      // when the engine's is unknown.
      {"engine over META", "<html><head><meta charset=windows-1252></head><p>\xB9</p>",
       " ISO-8859-2 ", false, u"iso-8859-2", ""},
      {"META without engine", "<html><head><meta charset=KOI8-R></head><p>x</p>", "", false,
       u"koi8-r", ""},
      {"engine alone", "<p>\xE9</p>", " Windows-1252 ", false, u"windows-1252", ""},
      {"engine, to UTF-8", "<p>\xE9</p>", "windows-1252", true, u"utf-8", "<p>\xC3\xA9</p>"},
      // Wide code units without a mark become UTF-8.
      {"UTF-16LE", std::string("<\0p\0>\0\xAF\x03", 8), "UTF-16LE", false, u"utf-8", "<p>\xCE\xAF"},
      {"UTF-32LE beyond the plane", std::string("<\0\0\0\x00\xF6\x01\0", 8), "utf-32", false,
       u"utf-8", "<\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because DetectCharset also rewrites the bytes when it turns them into UTF-8. Charset
    // and bytes are checked together: one changed without the other would mislabel the text.
    std::string bytes = c.bytes;
    EXPECT_EQ(DetectCharset(bytes, c.engine, c.to_utf), c.charset);
    // The UTF-8 mark stays in the text, while a UTF-16 mark is dropped in the conversion. In the
    // cut case the seventh byte is half a code unit and becomes U+FFFD.
    EXPECT_EQ(bytes, c.after.empty() ? c.bytes : c.after);
  }
}

// The object model's text of a UTF-16 or UTF-32 page is written as UTF-8.
TEST(SaverHelpers, DocumentTextInWideCharsetsIsWrittenAsUtf8) {
  for (const char* charset : {"UTF-16LE", "utf-16be", "UTF-16", "utf-32"}) {
    // The text is already UTF-8 here; the charset is just the one the page was sent in. So no byte
    // may change, and the result must say utf-8 whatever the capitals or byte order of the name.
    std::string text = "<p>\xCE\xAF</p>";
    EXPECT_EQ(EncodeDocumentText(text, charset, false), u"utf-8") << charset;
    EXPECT_EQ(text, "<p>\xCE\xAF</p>") << charset;
  }
}

TEST(SaverHelpers, TheStoredTitleLosesNoCharacter) {
  // "ř" is the byte F8 in ISO-8859-2 but is missing from Windows-1252, where it becomes &#345;
  // from U+0159. The emoji takes two UTF-16 units and must still give a single reference, 128512.
  // A lone "&" before a space is left as it is, and an existing "zq: " isn't added again.
  const struct {
    std::u16string title, charset;
    std::string stored;
  } cases[] = {
      {u"P\u0159\u00edli\u0161", u"iso-8859-2", "zq: P\xF8\xEDli\xB9"},
      {u"P\u0159\u00edli\u0161", u"windows-1252", "zq: P&#345;\xEDli\x9A"},
      {u"Caf\u00e9", u"", "zq: Caf\xE9"},
      {u"smile \U0001F600", u"iso-8859-1", "zq: smile &#128512;"},
      {u"Tom & Jerry", u"utf-8", "zq: Tom & Jerry"},
      // What a reader would take for a reference or the TITLE's end.
      {u"R&D &amp; &#1; </title>", u"utf-8", "zq: R&amp;D &amp;amp; &amp;#1; &lt;/title>"},
      {u"zq: kept", u"utf-8", "zq: kept"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StoredTitle(c.title, c.charset), c.stored) << WideToUtf8(c.title);
}

}  // namespace
}  // namespace sorvane::capture
