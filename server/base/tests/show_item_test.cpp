/*
 * Tests how a stored page is prepared for local display and kept in a cache. TShowItem::SetContent
 * gives each file a local name and rewrites links in HTML and style sheets to those names, to the
 * show address of another stored page or to the full web address; GetShowData then serves the
 * files by name. TShowItemsCache holds such items by base and item id, drops one when it is full,
 * and can put off reading an item until GetData first asks for it. The last test runs reader
 * threads against a thread that adds and deletes.
 */
#include "server/base/show_item.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/string_functions.h"
#include "common/tests/support/content_files.h"
#include "common/url_helpers.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/item_archive.h"

namespace sorvane {
namespace {

using testing::ContentFile;

// A stored page with a style sheet, two pictures of the same name from
// different folders, and links to another stored page and to the web.
TItemData SmallPage() {
  // The digits after PNG tell the pictures apart when they are served. bg.gif comes without a
  // type, so it has to be filled in. The address of pic.php has a plain & where the HTML has an
  // entity, so the link matches once the entity is decoded.
  TItemData item;
  item.content.MainFile = ContentFile(
      "<html><head><base href=\"http://ex.com/dir/\"><title>zq: My page</title>"
      "<link rel=\"stylesheet\" href=\"css/site.css\"></head><body>"
      "<img src=\"img/logo.png\"><img src=\"http://cdn.ex.com/img/logo.png#x\">"
      "<img src=\"pic.php?a=1&amp;b=2\">"
      "<a href=\"other.html\">o</a><a href=\"/stored.html\">s</a></body></html>",
      u"http://ex.com/dir/page.html", u"text/html");
  item.content.MainFile.chset = u"utf-8";
  item.content.files.push_back(
      ContentFile("body{background:url(\"../img/bg.gif\")} .x{background:url(img2.png)}",
                  u"http://ex.com/dir/css/site.css", u"text/css"));
  item.content.files.push_back(
      ContentFile("\x89PNG1", u"http://ex.com/dir/img/logo.png", u"image/png"));
  item.content.files.push_back(
      ContentFile("\x89PNG2", u"http://cdn.ex.com/img/logo.png", u"image/png"));
  item.content.files.push_back(ContentFile("GIF89a", u"http://ex.com/dir/img/bg.gif"));
  item.content.files.push_back(
      ContentFile("\x89PNG3", u"http://ex.com/dir/pic.php?a=1&b=2", u"image/png"));
  return item;
}

std::string Data(const TShowItem& item, const std::string& url) {
  std::string data, mime, chset;
  item.GetShowData(url, data, mime, chset);
  return data;
}

TEST(ShowItem, RewritesThePageAndItsStyleSheetToLocalNames) {
  SetShowPort(4951);
  TShowItemsList list(u"B1");
  // The list maps an address to the item that stores it. The page's /stored.html resolves to this
  // address and so turns into /show/item/B1/2/7/.
  list.AddItem(TItemId{2, 7}, u"http://ex.com/stored.html");
  TShowItem item(u"B1", TItemId{2, 5});
  item.SetContent(SmallPage(), &list);

  const TShowItemContentFiles& files = item.ContentFiles();
  EXPECT_EQ(files.MainFile.rurl, u"index.html");
  ASSERT_EQ(files.files.size(), 5u);
  EXPECT_EQ(files.files[0].rurl, u"site.css");
  EXPECT_EQ(files.files[1].rurl, u"logo.png");
  // Both pictures are called logo.png, so the second one in file order gets a number before the
  // extension.
  EXPECT_EQ(files.files[2].rurl, u"logo1.png");
  EXPECT_EQ(files.files[3].rurl, u"bg.gif");
  EXPECT_EQ(files.files[3].mime, u"image/gif");  // filled from the extension
  EXPECT_EQ(files.files[4].rurl, u"pic.php?a=1&b=2");

  // The base tag has to go, or the browser would resolve the local names against ex.com. The zq:
  // prefix of the title goes too. The #x does not hinder the match with the second logo, and
  // other.html, which is not stored, becomes a full address.
  EXPECT_EQ(files.MainFile.data,
            "<html><head><title>My page</title>"
            "<link rel=\"stylesheet\" href=\"site.css\"></head><body>"
            "<img src=\"logo.png\"><img src=\"logo1.png\">"
            "<img src=\"pic.php?a=1&b=2\">"
            "<a href=\"http://ex.com/dir/other.html\">o</a>"
            "<a href=\"http://localhost:4951/show/item/B1/2/7/\">s</a></body></html>");
  // Links in a style sheet resolve against the sheet's own address: ../img/bg.gif from dir/css/ is
  // the stored dir/img/bg.gif, while img2.png is not stored and becomes a full address under css/.
  EXPECT_EQ(files.files[0].data,
            "body{background:url(\"bg.gif\")} .x{background:url(http://ex.com/dir/css/img2.png)}");
  EXPECT_EQ(files.files[1].data, "\x89PNG1");  // pictures stay as they are
}

TEST(ShowItem, ServesFilesByTheirEscapedLocalNames) {
  TShowItem item(u"B1", TItemId{2, 5});
  item.SetContent(SmallPage(), nullptr);
  std::string data, mime, chset;
  ASSERT_TRUE(item.GetShowData("", data, mime, chset));
  EXPECT_EQ(mime, "text/html");
  EXPECT_EQ(chset, "utf-8");
  ASSERT_TRUE(item.GetShowData("site.css", data, mime, chset));
  EXPECT_EQ(mime, "text/css");
  // Names arrive percent-encoded: %31 is 1, giving logo1.png, and %3F is the question mark of
  // pic.php.
  EXPECT_EQ(Data(item, "logo%31.png"), "\x89PNG2");
  EXPECT_EQ(Data(item, "pic.php%3Fa=1&b=2"), "\x89PNG3");
  EXPECT_FALSE(item.GetShowData("missing.png", data, mime, chset));
  // data held the style sheet from the call above, so a miss must clear it rather than leave the
  // old text.
  EXPECT_TRUE(data.empty());
}

TEST(ShowItem, LocalNamesOfAddresses) {
  TItemData page;
  // The main file takes its name first, so the two later photo.png get 1 and 2.
  page.content.MainFile = ContentFile("\x89PNG", u"http://a.com/pics/photo.png", u"image/png");
  page.content.files.push_back(ContentFile("a", u"http://a.com/"));
  page.content.files.push_back(ContentFile("b", u"http://a.com/page.php?id=5"));
  page.content.files.push_back(ContentFile("c", u"http://a.com/x/photo.png"));
  page.content.files.push_back(ContentFile("d", u"http://a.com/y/photo.png"));
  page.content.files.push_back(ContentFile("e", u"http://a.com/caf%C3%A9%20x.gif"));
  TShowItem item(u"B1", TItemId{2, 1});
  item.SetContent(page, nullptr);
  const auto& files = item.ContentFiles();
  EXPECT_EQ(files.MainFile.rurl, u"photo.png");  // not index.html: the main file is a picture
  EXPECT_EQ(files.files[0].rurl, u"index.htm");
  EXPECT_EQ(files.files[1].rurl, u"page.php?id=5");
  EXPECT_EQ(files.files[2].rurl, u"photo1.png");
  EXPECT_EQ(files.files[3].rurl, u"photo2.png");
  EXPECT_EQ(files.files[4].rurl, u"caf\u00c3\u00a9 x.gif");  // %XX decoded as ANSI bytes
}

// Numbers go on from the last one given to a name, past names that files
// of their own already took.
TEST(ShowItem, RepeatedNamesTakeTheFirstFreeNumber) {
  TItemData page;
  page.content.MainFile = ContentFile("<html></html>", u"http://a.com/", u"text/html");
  for (const char16_t* url :
       {u"http://a.com/a/x.png", u"http://a.com/b/x.png", u"http://a.com/c/x1.png",
        u"http://a.com/d/x.png", u"http://a.com/e/x2.png", u"http://a.com/f/x.png",
        u"http://a.com/g/x.png?v=1", u"http://a.com/h/x.png?v=1"})
    page.content.files.push_back(ContentFile("p", url, u"image/png"));
  TShowItem item(u"B1", TItemId{2, 1});
  item.SetContent(page, nullptr);
  std::vector<std::u16string> names;
  for (const auto& file : item.ContentFiles().files) names.push_back(file.rurl);
  // x1.png is already given to the second file, so the real x1.png becomes x11.png; the same
  // happens with x2.png and x21.png. The last plain x.png then goes on at 3. With a query the
  // whole x.png?v=1 is a name of its own, numbered from 1 before the extension.
  EXPECT_EQ(names,
            (std::vector<std::u16string>{u"x.png", u"x1.png", u"x11.png", u"x2.png", u"x21.png",
                                         u"x3.png", u"x.png?v=1", u"x1.png?v=1"}));
}

// What a link is rewritten to, found by walking every file: SameUrl over the
// main file and the files in order, then the fuzzy finder.
std::u16string LinkByWalkingTheFiles(const TShowItemContentFiles& files,
                                     const std::u16string& link) {
  // Order decides when several addresses match: the main file, then the files as listed, and the
  // fuzzy finder last, so that a near match cannot beat a SameUrl match. After SetContent, url
  // still holds the original address and rurl the local name.
  if (SameUrl(files.MainFile.url, link)) return files.MainFile.rurl;
  for (const auto& file : files.files)
    if (SameUrl(file.url, link)) return file.rurl;
  const TShowItemContentFile* fuzzy = FuzzyFindInShowItem(link, files);
  return fuzzy ? fuzzy->rurl : link;
}

TEST(ShowItem, LinksFindWhatWalkingEveryFileFinds) {
  // The addresses differ from each other and from the links below in small points, such as a
  // closing slash, a fragment, a query, the scheme, the host or an escape.
  const std::vector<std::u16string> stored = {u"http://a.com/dir/",
                                              u"http://a.com/dir/index.html",
                                              u"http://a.com/p.html#top",
                                              u"http://a.com/p.html",
                                              u"http://a.com/img/x.png",
                                              u"http://a.com/img/x.png?v=2",
                                              u"http://a.com/img/y.php?a=1",
                                              u"http://a.com/img/y.php?b=2",
                                              u"http://a.com/img/z.php=k",
                                              u"https://a.com/s.css",
                                              u"http://a.com/q?id=1&",
                                              u"http://cdn.a.com/img/x.png",
                                              u"http://a.com/%7Euser/pic.gif",
                                              u"http://a.com/f.htm"};
  const std::vector<std::u16string> links = {u"http://a.com/dir",
                                             u"http://a.com/dir/",
                                             u"http://a.com/dir/index.htm",
                                             u"http://a.com/p.html",
                                             u"http://a.com/p.html#other",
                                             u"http://a.com/img/x.png",
                                             u"http://a.com/img/x.png#f",
                                             u"http://a.com/img/x.png?v=3",
                                             u"http://a.com/img/y.php?b=2&a=1",
                                             u"http://a.com/img/y.php?c=3",
                                             u"http://a.com/img/w.php?a=1",
                                             u"http://a.com/img/z.php=k",
                                             u"http://a.com/s.css",
                                             u"https://a.com/s.css",
                                             u"http://a.com/q?id=1",
                                             u"http://www.a.com/img/x.png",
                                             u"http://a.com/~user/pic.gif",
                                             u"http://a.com/f.html",
                                             u"http://a.com/none.png",
                                             u"http://b.com/img/x.png"};
  TItemData page;
  std::string html = "<html><body>";
  for (const std::u16string& link : links) html += "<img src=\"" + WideToUtf8(link) + "\">";
  html += "</body></html>";
  page.content.MainFile = ContentFile(html, u"http://a.com/main.html", u"text/html");
  for (const std::u16string& url : stored)
    page.content.files.push_back(ContentFile("f", url, u"image/png"));
  TShowItem item(u"B1", TItemId{2, 1});
  item.SetContent(page, nullptr);

  // The expected page comes from the slow walk over the prepared files, so a link that matches
  // nothing is expected to stay as it was.
  std::string expected = "<html><body>";
  for (const std::u16string& link : links)
    expected +=
        "<img src=\"" + WideToUtf8(LinkByWalkingTheFiles(item.ContentFiles(), link)) + "\">";
  expected += "</body></html>";
  EXPECT_EQ(item.ContentFiles().MainFile.data, expected);
}

TEST(ShowItem, PageWithoutAddressKeepsItsRelativeLinks) {
  TItemData page;
  page.content.MainFile =
      ContentFile("<html><img src=\"x.png\"><img src=\"y.png\"></html>", u"", u"text/html");
  page.content.files.push_back(ContentFile("\x89PNG", u"y.png", u"image/png"));
  TShowItem item(u"B1", TItemId{2, 1});
  item.SetContent(page, nullptr);
  // Without a page address there is nothing to resolve against: y.png matches the stored file's
  // address as it stands, and x.png, which is not stored, cannot become a full address and stays.
  EXPECT_EQ(item.ContentFiles().MainFile.data,
            "<html><img src=\"x.png\"><img src=\"y.png\"></html>");
}

TEST(ShowItem, BookmarkBecomesAGeneratedPage) {
  TItemData bookmark;
  bookmark.ItemType = itBookmark;
  bookmark.MetaData.title = u"A <b> & \"c\"";
  bookmark.MetaData.url = u"http://a.com/?x=1&y=2";
  // Split into six-bit groups, ff d8 ff gives 63, 61, 35 and 63, which base64 writes as /9j/ in
  // the expected page.
  bookmark.thumbnail = "\xFF\xD8\xFF";
  TShowItem item(u"B1", TItemId{2, 1});
  item.SetContent(bookmark, nullptr);
  const auto& main = item.ContentFiles().MainFile;
  EXPECT_EQ(main.rurl, u"index.html");
  EXPECT_EQ(main.mime, u"text/html");
  EXPECT_EQ(main.chset, u"utf-8");
  // Title and address go into HTML text and attributes, so markup characters must come out as
  // entities, or a title such as this one would open a tag.
  const std::string title = "A &lt;b&gt; &amp; &quot;c&quot;";
  const std::string url = "http://a.com/?x=1&amp;y=2";
  EXPECT_EQ(main.data,
            "<!DOCTYPE html><html><head><title>" + title +
                "</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                "<style>img{border: 1px solid #888;} .bm{font-family: Wingdings; color: #ffcc00; "
                "font-size: 120%;}</style></head><body><p><span class=\"bm\">&#x00ab;</span> " +
                title + "</p><a href=\"" + url +
                "\"><img src=\"data:image/jpeg;base64,/9j/\"></a>" + "<p><a href=\"" + url + "\">" +
                url + "</a></p></body></html>");
}

TEST(ShowItemsCache, HoldsAtMost65AndFindsByBaseAndItem) {
  TShowItemsCache cache;
  TItemData page;
  page.content.MainFile = ContentFile("<html>x</html>", u"http://a.com/", u"text/html");
  // This fills the cache to its limit, so the next item added pushes out the first, {2, 1}, while
  // {2, 2} stays.
  for (int i = 1; i <= 65; ++i) cache.AddItem(u"B1", TItemId{2, i}, page, nullptr);
  EXPECT_EQ(cache.Count(), 65u);
  cache.AddItem(u"B1", TItemId{3, 1}, page, nullptr);
  EXPECT_EQ(cache.Count(), 65u);

  std::string data, mime, chset;
  // Starts as true so that the false below can only come from the call.
  bool is_url = true;
  EXPECT_FALSE(cache.GetData(u"B1", TItemId{2, 1}, "", data, mime, chset, is_url));  // dropped
  EXPECT_FALSE(is_url);
  ASSERT_TRUE(cache.GetData(u"B1", TItemId{2, 2}, "", data, mime, chset, is_url));
  EXPECT_TRUE(is_url);
  EXPECT_EQ(data, "<html>x</html>");
  // The result tells whether the item is cached, is_url whether the file in it was found, so a
  // missing file gives true and false.
  ASSERT_TRUE(cache.GetData(u"B1", TItemId{3, 1}, "nothing.png", data, mime, chset, is_url));
  EXPECT_FALSE(is_url);
  EXPECT_FALSE(cache.GetData(u"B2", TItemId{3, 1}, "", data, mime, chset, is_url));

  // An item already cached is not replaced.
  TItemData other = page;
  other.content.MainFile.data = "<html>new</html>";
  cache.AddItem(u"B1", TItemId{3, 1}, other, nullptr);
  cache.GetData(u"B1", TItemId{3, 1}, "", data, mime, chset, is_url);
  EXPECT_EQ(data, "<html>x</html>");

  // Same item id, other base: deleting it from B1 must leave this one. It is also the item left
  // when category 2 of B1 is cleared.
  cache.AddItem(u"B2", TItemId{3, 1}, page, nullptr);
  cache.DeleteItem(u"B1", TItemId{3, 1});
  EXPECT_FALSE(cache.GetData(u"B1", TItemId{3, 1}, "", data, mime, chset, is_url));
  EXPECT_TRUE(cache.GetData(u"B2", TItemId{3, 1}, "", data, mime, chset, is_url));
  cache.DeleteCatItems(u"B1", 2);
  EXPECT_EQ(cache.Count(), 1u);
  cache.DeleteBaseItems(u"B2");
  EXPECT_EQ(cache.Count(), 0u);
}

// The adding thread reads nothing; the first reader reads and prepares the
// item once, and a failed read is tried again by the next reader.
TEST(ShowItemsCache, TheFirstReaderReadsTheItem) {
  TShowItemsCache cache;
  std::atomic<int> reads{0};
  std::atomic<bool> fail{true};
  cache.AddItem(
      u"B1", TItemId{2, 1},
      [&]() -> std::unique_ptr<TItemData> {
        // Counted before the throw, so the failed read is included: one failure and one success
        // make the 2 checked at the end, although GetData is called four times.
        ++reads;
        if (fail) throw std::runtime_error("unreadable");
        auto data = std::make_unique<TItemData>();
        data->content.MainFile = ContentFile("<html>x</html>", u"http://a.com/", u"text/html");
        return data;
      },
      nullptr);
  EXPECT_EQ(reads, 0);
  std::string data, mime, chset;
  bool is_url = false;
  EXPECT_THROW(cache.GetData(u"B1", TItemId{2, 1}, "", data, mime, chset, is_url),
               std::runtime_error);
  fail = false;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(cache.GetData(u"B1", TItemId{2, 1}, "", data, mime, chset, is_url));
    EXPECT_EQ(data, "<html>x</html>");
  }
  EXPECT_EQ(reads, 2);
}

TEST(ShowItemsCache, StoredPageReaderReadsTheArchive) {
  // AddItem just takes the reader, and the archive is read at the first GetData, so the temporary
  // folder has to last until then.
  platform::testing::TempHome home;
  const std::u16string archive = Utf8ToWide(home.root() + "/page.zqa");
  ASSERT_TRUE(WriteItemArchive(archive, SmallPage()));
  TShowItemsCache cache;
  cache.AddItem(u"B1", TItemId{2, 5}, StoredPageReader(archive), nullptr);
  TShowItem direct(u"B1", TItemId{2, 5});
  direct.SetContent(SmallPage(), nullptr);
  std::string data, mime, chset;
  bool is_url = false;
  ASSERT_TRUE(cache.GetData(u"B1", TItemId{2, 5}, "", data, mime, chset, is_url));
  EXPECT_EQ(data, direct.ContentFiles().MainFile.data);
  ASSERT_TRUE(cache.GetData(u"B1", TItemId{2, 5}, "logo1.png", data, mime, chset, is_url));
  EXPECT_EQ(data, "\x89PNG2");
  EXPECT_EQ(mime, "image/png");
}

TEST(ShowItemsCache, ReadersRunWhileTheTaskThreadAddsAndDeletes) {
  TShowItemsCache cache;
  TItemData page;
  page.content.MainFile = ContentFile("<html>x</html>", u"http://a.com/", u"text/html");
  // In place before the readers start, since a miss counts as a failure. The loop below holds at
  // most one more item at a time, so the limit of 65 is not reached and this one is not dropped.
  cache.AddItem(u"B1", TItemId{1, 1}, page, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      std::string data, mime, chset;
      bool is_url = false;
      while (!stop) {
        if (!cache.GetData(u"B1", TItemId{1, 1}, "", data, mime, chset, is_url) ||
            data != "<html>x</html>")
          ++misses;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    cache.AddItem(u"B1", TItemId{2, i}, page, nullptr);
    cache.DeleteItem(u"B1", TItemId{2, i});
  }
  // Has to be set before the joins, because the readers loop until they see it.
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(misses, 0);
  EXPECT_EQ(cache.Count(), 1u);
}

}  // namespace
}  // namespace sorvane
