/*
 * Checks where TTakeURLFile gets the bytes and type of an address, which source wins when several
 * have it, and how the bytes are handed out afterwards. Tests put responses in the page cache with
 * Download, answer for the stored item and the live page with TFakeSource, and write local files
 * under one shared folder. A test builds a taker for a page address, calls a take, then reads the
 * address, type, size and data from that same taker. The taker keeps one take at a time, so a
 * check belongs right after its take. Tests that download use host names of their own, so one
 * test's cached responses can't answer for another's.
 */
#include "client/capture/resource_taker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "client/protocol/tests/support/layer_fixture.h"
#include "common/base64.h"
#include "common/file_functions.h"
#include "platform/folders.h"

namespace sorvane::capture {
namespace {

namespace fs = std::filesystem;
using protocol::testing::RunDownload;
using protocol::testing::TDownload;

// A complete picture of one pixel, which the dimensions test below reads back as 1 by 1. Real
// picture bytes matter because the type can come from them: the table labels these bytes image/png
// in a data: address and still expects image/gif.
const std::string kGif = Base64Decode("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

// Implements both interfaces, so one object can play the stored item and the live page at once.
// Tests about which of the two wins pass two separate objects instead.
class TFakeSource : public TZQItemTaker, public TLivePageSource {
 public:
  // Both maps go from an address to its type and bytes. The loose map is also searched by exact
  // key: the fake doesn't imitate near matching, it just lets a test say that the loose lookup
  // alone would succeed.
  std::map<std::u16string, std::pair<std::u16string, std::string>> files, fuzzy;
  // Can be switched between two takes of one taker to show that the item is asked again at the
  // take.
  bool has_data = true;
  bool IsData() override { return has_data; }
  bool GetFile(const std::u16string& url, std::u16string& mime, std::string& data) override {
    return Find(files, url, mime, data);
  }
  bool GetFuzzyFile(const std::u16string& url, std::u16string& mime, std::string& data) override {
    return Find(fuzzy, url, mime, data);
  }
  bool GetVideo(VideoSiteType, const std::u16string&, std::u16string&, std::u16string&,
                std::string&) override {
    return false;
  }
  // Reads the same map as GetFile, so when one object has both roles a hit doesn't tell which role
  // served it.
  bool GetResource(const std::u16string& url, std::u16string& mime, std::string& data) override {
    return Find(files, url, mime, data);
  }

 private:
  static bool Find(const std::map<std::u16string, std::pair<std::u16string, std::string>>& from,
                   const std::u16string& url, std::u16string& mime, std::string& data) {
    auto found = from.find(url);
    // A miss leaves mime and data as the caller passed them, so whatever the taker shows after a
    // failed take is its own doing.
    if (found == from.end()) return false;
    mime = found->second.first;
    data = found->second.second;
    return true;
  }
};

// Runs a whole download so that the response lands in the page cache. Callers assert the result,
// since otherwise a failed setup would look like a failed take.
bool Download(const std::u16string& url, const std::string& body, const std::u16string& mime) {
  TDownload download;
  download.url = url;
  download.body = body;
  download.mime = mime;
  return RunDownload(download);
}

std::string Folder() {
  // The static is filled at the first call, not at program start, because the environment and its
  // home are dereferenced here and must exist by then. Later calls return the same folder.
  static const std::string folder = [] {
    // Inside the test's HOME, removed with it.
    std::string path = protocol::testing::layer_environment->home->root() + "/files";
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
  std::string path = Folder() + "/" + name;
  // The unnamed stream is closed at the end of this statement, so the bytes are on disk before the
  // path is returned. A file of the same name is replaced, which lets a loop reuse one name.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::u16string FileUrl(const std::string& path) {
  return u"file://" + Utf8ToWide(path);
}

std::string Fixture(const std::string& name) {
  // A fixture that can't be opened gives an empty string, not an error here; the checks on its
  // contents then fail.
  std::ifstream in(std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One take and what it must leave behind. Where ok is false, mime and bytes are empty, because a
// failed take has to show nothing.
struct TCase {
  const char* name;
  std::u16string page;
  std::u16string url;
  bool ok;
  std::u16string mime;
  std::string bytes;
};

// Every source of a take, in one table: what each address gives.
TEST(ResourceTaker, EachSourceGivesItsBytesAndType) {
  ASSERT_TRUE(Download(u"http://cache.test/style.css", std::string(5000, 'c'), u"text/css"));
  ASSERT_TRUE(Download(u"http://cache.test/pic.gif", kGif, u"image/gif"));
  // The space in the name is deliberate: the archive must also open from an address that holds
  // one.
  std::string mht_path = WriteFile("page a.mht", Fixture("page.mht"));
  std::string local = WriteFile("local.txt", "local text file");
  std::u16string web_page = u"http://web.test/index.html";
  // The tests don't write this index.html. The address is there to make the page a file: page,
  // which decides whether local files may be read.
  std::u16string file_page = FileUrl(Folder() + "/index.html");
  // %2E is an escaped dot, so local%2Etxt has to reach local.txt.
  std::u16string escaped = FileUrl(Folder() + "/local%2Etxt");

  TFakeSource source;
  source.files[u"http://live.test/app.js"] = {u"application/javascript", "var a = 1;"};
  source.files[u"http://item.test/stored.txt"] = {u"text/plain", "stored in the item"};
  // Stored with a plain &, while the table asks with &amp;, so the take succeeds only if the
  // address is unescaped first.
  source.files[u"http://live.test/q?a=1&b=2"] = {u"text/plain", "query"};
  source.fuzzy[u"http://item.test/loose.txt"] = {u"text/plain", "loose match"};

  // The page address matters as much as the asked one: local.txt is given to a file: page and
  // refused to an http page, and an archive named by mhtml: is refused to the http page too. Local
  // text files come without a type, hence the empty mime in cases that succeed.
  const TCase cases[] = {
      {"page cache", web_page, u"http://cache.test/style.css", true, u"text/css",
       std::string(5000, 'c')},
      {"page cache picture", web_page, u"http://cache.test/pic.gif", true, u"image/gif", kGif},
      {"live page", web_page, u"http://live.test/app.js", true, u"application/javascript",
       "var a = 1;"},
      {"live page, &amp; in the address", web_page, u"http://live.test/q?a=1&amp;b=2", true,
       u"text/plain", "query"},
      {"stored item", web_page, u"http://item.test/stored.txt", true, u"text/plain",
       "stored in the item"},
      {"item loose match", web_page, u"http://item.test/loose.txt", true, u"text/plain",
       "loose match"},
      {"MHT member", FileUrl(mht_path), u"http://example.test/pic.gif", true, u"image/gif", kGif},
      {"MHT member by id", u"mhtml:" + FileUrl(mht_path), u"style1@example.test", true, u"text/css",
       "body { color: red; }\n"},
      {"other MHT archive", web_page, u"mhtml:" + FileUrl(mht_path) + u"!cid:x/style1@example.test",
       false, u"", ""},
      {"data: base64", web_page, u"data:image/png;base64," + Utf8ToWide(Base64Encode(kGif)), true,
       u"image/gif", kGif},
      {"data: without base64", web_page, u"data:text/plain,hello", false, u"", ""},
      {"file: under a file: page", file_page, FileUrl(local), true, u"", "local text file"},
      {"file: escapes decoded", file_page, escaped, true, u"", "local text file"},
      {"file: under an http page", web_page, FileUrl(local), false, u"", ""},
      {"missing", web_page, u"http://nowhere.test/missing.png", false, u"", ""},
      {"missing file", file_page, FileUrl(Folder() + "/none.txt"), false, u"", ""},
  };
  for (const TCase& c : cases) {
    // A new taker for each case, so no bytes, type or open archive carry over from the case
    // before.
    TTakeURLFile taker(protocol::InProcessAPPRec(), c.page, &source, &source);
    EXPECT_EQ(taker.Take(c.url), c.ok) << c.name;
    EXPECT_EQ(taker.Mime(), c.mime) << c.name;
    EXPECT_EQ(taker.CopyData(true), c.bytes) << c.name;
    EXPECT_EQ(taker.Size(), static_cast<int64_t>(c.bytes.size())) << c.name;
    EXPECT_FALSE(taker.IsPartial()) << c.name;
  }
}

// The loose lookup finds a listed address of the page cache from a near
// one and takes it from the cache, or from the live page under it.
TEST(ResourceTaker, FuzzyTakesFindNearAddresses) {
  ASSERT_TRUE(
      Download(u"http://fuzzy.test/info.txt?session=1&part=2", "cached info", u"text/plain"));
  // Listing an address and caching its response are separate steps. The first address gets both;
  // the second is just listed, so its bytes have to come from the live page.
  protocol::AddToURLList(u"http://fuzzy.test/info.txt?session=1&part=2", u"", true);
  protocol::AddToURLList(u"http://fuzzy.test/live.js?v=3", u"", true);
  TFakeSource live;
  live.files[u"http://fuzzy.test/live.js?v=3"] = {u"application/javascript", "live copy"};
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://fuzzy.test/", nullptr, &live);
  // The parameters are in the other order and joined by &amp;, so this can't match as plain text.
  // URL() then gives the address that was found, not the one asked for.
  ASSERT_TRUE(taker.TakeFuzzy(u"http://fuzzy.test/info.txt?part=2&amp;session=1"));
  EXPECT_EQ(taker.URL(), u"http://fuzzy.test/info.txt?session=1&part=2");
  EXPECT_EQ(taker.CopyData(true), "cached info");
  ASSERT_TRUE(taker.TakeFuzzy(u"http://fuzzy.test/live.js?v=3"));
  EXPECT_EQ(taker.CopyData(true), "live copy");
  // The failed take also drops the live copy taken just before, as the empty data shows.
  EXPECT_FALSE(taker.TakeFuzzy(u"http://elsewhere.test/nothing.bin"));
  EXPECT_TRUE(taker.Data().empty());
  // Without the library's loose finder there is no fuzzy take.
  protocol::TAPPRec unbound = protocol::InProcessAPPRec();
  // Cleared in a local copy of the record, so takers built elsewhere keep their finder.
  unbound.FuzzyFindURL = nullptr;
  EXPECT_FALSE(
      TTakeURLFile(unbound, u"http://fuzzy.test/").TakeFuzzy(u"http://fuzzy.test/live.js?v=3"));
}

TEST(ResourceTaker, AnItemTakerWithoutDataIsNotAsked) {
  TFakeSource item;
  item.files[u"http://item.test/stored.txt"] = {u"text/plain", "stored in the item"};
  item.has_data = false;
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://web.test/", &item);
  EXPECT_FALSE(taker.Take(u"http://item.test/stored.txt"));
  // The same taker now succeeds, so IsData is asked at the take and its answer isn't kept from
  // construction.
  item.has_data = true;
  EXPECT_TRUE(taker.Take(u"http://item.test/stored.txt"));
}

// A stored page shown again takes its stored files first. A live page
// saved over a stored item (a refresh, a replace) takes what the site
// serves now; the stored copy fills in only what the page cache and the
// live page lack, before the loose match.
TEST(ResourceTaker, AStoredCopyComesLastForALivePageSavedOverIt) {
  ASSERT_TRUE(Download(u"http://refresh.test/page.html", "<p>served now</p>", u"text/html"));
  TFakeSource item, live;
  item.files[u"http://refresh.test/page.html"] = {u"text/html", "<p>stored long ago</p>"};
  item.files[u"http://refresh.test/app.js"] = {u"application/javascript", "stored script"};
  item.files[u"http://refresh.test/gone.css"] = {u"text/css", "stored style"};
  item.fuzzy[u"http://refresh.test/gone.css"] = {u"text/css", "loose style"};
  item.fuzzy[u"http://refresh.test/near.css"] = {u"text/css", "loose style"};
  live.files[u"http://refresh.test/app.js"] = {u"application/javascript", "live script"};
  // Each address isolates one contest: page.html is stored and cached, app.js is stored and live,
  // gone.css is stored both exactly and loosely, and near.css has a loose match alone. The last
  // two must give the same bytes in either mode.
  const struct {
    const char* url;
    std::string shown_again, saved_over;
  } cases[] = {
      {"http://refresh.test/page.html", "<p>stored long ago</p>", "<p>served now</p>"},
      {"http://refresh.test/app.js", "stored script", "live script"},
      {"http://refresh.test/gone.css", "stored style", "stored style"},
      {"http://refresh.test/near.css", "loose style", "loose style"},
  };
  for (const bool last : {false, true}) {
    TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://refresh.test/page.html", &item, &live);
    // Set after construction and before the first take, as the order of sources is chosen during a
    // take.
    taker.StoredCopyLast = last;
    for (const auto& c : cases) {
      ASSERT_TRUE(taker.Take(Utf8ToWide(c.url))) << c.url << " " << last;
      EXPECT_EQ(taker.CopyData(true), last ? c.saved_over : c.shown_again) << c.url;
    }
    EXPECT_FALSE(taker.Take(u"http://refresh.test/missing.png")) << last;
  }
}

TEST(ResourceTaker, AnotherArchiveIsOpenedForOneTake) {
  std::string mht_path = WriteFile("other.mht", Fixture("page.mht"));
  std::u16string file_page = FileUrl(Folder() + "/index.html");
  // The page has to be a file: one, since the table above shows the same kind of mhtml: address
  // refused to a web page. It is no archive itself, so HasArchive starts false and the member must
  // come from the archive named in the address.
  TTakeURLFile taker(protocol::InProcessAPPRec(), file_page);
  EXPECT_FALSE(taker.HasArchive());
  ASSERT_TRUE(taker.Take(u"mhtml:" + FileUrl(mht_path) + u"!cid:x/style1@example.test"));
  EXPECT_EQ(taker.CopyData(true), "body { color: red; }\n");
  EXPECT_EQ(taker.Mime(), u"text/css");
}

TEST(ResourceTaker, LargeFilesArePartialUntilReadWhole) {
  std::string big(9 * 1024 * 1024, 'x');
  // A different tail on otherwise equal bytes, so a copy that stops early or repeats the first
  // piece can't pass as whole.
  big.replace(big.size() - 3, 3, "end");
  std::string path = WriteFile("big.bin", big);
  TTakeURLFile taker(protocol::InProcessAPPRec(), FileUrl(Folder() + "/index.html"));
  ASSERT_TRUE(taker.Take(FileUrl(path)));
  EXPECT_TRUE(taker.IsPartial());
  EXPECT_EQ(taker.PartialType(), odFile);
  EXPECT_EQ(taker.Size(), static_cast<int64_t>(big.size()));
  // Size tells the full length while Data holds just the first piece, so code that uses Data
  // directly must check IsPartial first.
  EXPECT_EQ(taker.Data().size(), kMaxReadInMemory);
  // Without leave to read the rest, a partial take gives an empty string rather than a cut one.
  // With leave it reads the file to its end, and the take is no longer partial.
  EXPECT_EQ(taker.CopyData(false), "");
  EXPECT_EQ(taker.CopyData(true), big);
  EXPECT_FALSE(taker.IsPartial());
}

// Taking the bytes out gives what a copy gives, read whole where partial,
// and leaves the taker without them.
TEST(ResourceTaker, TakenDataIsTheCopysBytesAndLeavesNoneBehind) {
  std::string big(9 * 1024 * 1024, 'y');
  big.replace(big.size() - 3, 3, "end");
  const std::string small = "body { color: blue; }";
  // The loop runs over pointers so that the body can tell the big case from the small one by
  // address.
  for (const std::string* bytes : std::initializer_list<const std::string*>{&big, &small}) {
    SCOPED_TRACE(bytes->size());
    const std::string path = WriteFile("taken.bin", *bytes);
    TTakeURLFile taker(protocol::InProcessAPPRec(), FileUrl(Folder() + "/index.html"));
    ASSERT_TRUE(taker.Take(FileUrl(path)));
    EXPECT_EQ(taker.IsPartial(), bytes == &big);
    // Asked of the partial take alone. The refusal must leave the take intact, because the next
    // call still expects all the bytes.
    if (bytes == &big) {
      EXPECT_EQ(taker.TakeData(false), "");
    }
    EXPECT_EQ(taker.TakeData(true), *bytes);
    EXPECT_FALSE(taker.IsPartial());
    EXPECT_EQ(taker.Data(), "");
    // A second call gives nothing even with leave to read: the taker doesn't go back to the file
    // once its bytes are out.
    EXPECT_EQ(taker.TakeData(true), "");
  }
}

TEST(ResourceTaker, FileResourcesOfWebPagesOnlyWhileEditing) {
  std::string path = WriteFile("secret.txt", "private");
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"https://web.test/");
  EXPECT_FALSE(taker.Take(FileUrl(path)));
  EXPECT_TRUE(taker.Data().empty());
  // The flag is read at the take, so the same taker that just refused this address now accepts it.
  taker.UserEdit = true;
  EXPECT_TRUE(taker.Take(FileUrl(path)));
  EXPECT_EQ(taker.CopyData(true), "private");
}

TEST(ResourceTaker, DataAddressesNeedBase64AndWorkData) {
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://web.test/");
  std::u16string gif = u"data:image/gif;base64," + Utf8ToWide(Base64Encode(kGif));
  EXPECT_TRUE(taker.Take(gif));
  // The payload is valid base64, but no parameter says so, and that alone must refuse the take.
  EXPECT_FALSE(taker.Take(u"data:image/gif;charset=x;name=y," + Utf8ToWide(Base64Encode(kGif))));
  EXPECT_FALSE(taker.Take(u"data:image/gif;x,abc"));
  // Switches data: addresses off altogether; the address is the one that was accepted above.
  taker.WorkData = false;
  EXPECT_FALSE(taker.Take(gif));
}

// The page cache's copy is what the tab received: taken as it is, the
// live page not asked besides (its copy of a text is the engine's decoding).
TEST(ResourceTaker, APageCacheCopyIsTakenWithoutAskingTheLivePage) {
  ASSERT_TRUE(Download(u"http://small.test/a.txt", std::string(3999, 'p'), u"text/plain"));
  // \xE9 is é in Latin-1, one byte, while the live copy below holds the same letter as the two
  // UTF-8 bytes C3 A9. The texts read alike but the bytes differ, so the check shows which copy
  // was taken.
  ASSERT_TRUE(Download(u"http://small.test/c.html", "<p>caf\xE9</p>", u"text/html"));
  TFakeSource live;
  // Longer than the cached 3999 bytes on purpose: a bigger live copy must not win.
  live.files[u"http://small.test/a.txt"] = {u"text/plain", std::string(5000, 'l')};
  live.files[u"http://small.test/c.html"] = {u"text/html; charset=utf-8", "<p>caf\xC3\xA9</p>"};
  live.files[u"http://small.test/only-shown.png"] = {u"image/png", "png"};
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://small.test/", nullptr, &live);
  ASSERT_TRUE(taker.Take(u"http://small.test/a.txt"));
  EXPECT_EQ(taker.CopyData(true), std::string(3999, 'p'));
  ASSERT_TRUE(taker.Take(u"http://small.test/c.html"));
  EXPECT_EQ(taker.CopyData(true), "<p>caf\xE9</p>");
  // The live page still serves what the page cache lacks; the page
  // cache alone does not.
  EXPECT_TRUE(taker.Take(u"http://small.test/only-shown.png"));
  EXPECT_FALSE(taker.TakeCached(u"http://small.test/only-shown.png"));
  ASSERT_TRUE(taker.TakeCached(u"http://small.test/c.html"));
  EXPECT_EQ(taker.CopyData(true), "<p>caf\xE9</p>");
}

TEST(ResourceTaker, OnlyTheOwnSchemesAreFetched) {
  std::vector<std::u16string> asked;
  // The handler is set for the whole process and refers to the local list, so it has to be removed
  // before the test ends. It notes each address before judging it, which makes refused requests
  // countable too.
  SetSchemeDownload([&asked](const std::u16string& url, std::u16string& mime, std::string& data) {
    asked.push_back(url);
    if (url.rfind(u"qdzq:", 0) != 0) return false;
    mime = u"text/html";
    data = "<p>stored</p>";
    return true;
  });
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://web.test/");
  EXPECT_FALSE(taker.Take(u"http://web.test/nowhere.png"));
  EXPECT_FALSE(taker.Take(u"ftp://web.test/file.txt"));
  EXPECT_TRUE(asked.empty());  // no other scheme reaches anything that loads
  ASSERT_TRUE(taker.Take(u"qdzq://show/doc/index.html"));
  EXPECT_EQ(taker.CopyData(true), "<p>stored</p>");
  EXPECT_EQ(taker.Mime(), u"text/html");
  EXPECT_FALSE(taker.Take(u"ms-help://nothing/here"));
  // The two are the qdzq: and ms-help: addresses. The second was passed on and refused by the
  // handler, whereas http: and ftp: never got that far.
  EXPECT_EQ(asked.size(), 2u);
  SetSchemeDownload({});
  // With no handler set, the scheme that worked above simply fails.
  EXPECT_FALSE(taker.Take(u"qdzq://show/doc/index.html"));
}

}  // namespace
}  // namespace sorvane::capture

namespace sorvane::capture {
namespace {

TEST(ResourceTaker, ATakeGivesItsChecksumSizesAndElement) {
  TFakeSource source;
  source.files[u"http://live.test/pic.gif"] = {u"image/gif", kGif};
  source.files[u"http://live.test/dir/"] = {u"text/html", "<html><body>x</body></html>"};
  // The record is a default one here, not the in-process one, so the bytes have to come from the
  // live page.
  TTakeURLFile taker(protocol::TAPPRec{}, u"http://live.test/", nullptr, &source);
  ASSERT_TRUE(taker.Take(u"http://live.test/pic.gif"));
  uint32_t sum = 0;
  // Works the checksum out separately: add a byte, then rotate the 32-bit sum left by one. Bytes
  // 1, 2 give 1, 2, then 4, 8; bytes 2, 1 give 2, 4, then 5, 10, so order counts. Reading as
  // unsigned char keeps bytes from 128 up from being added as negative numbers.
  for (unsigned char byte : kGif) {
    sum += byte;
    sum = (sum << 1) | (sum >> 31);
  }
  EXPECT_EQ(taker.CheckSum(), sum);
  // Starts at 0 so that the -1 expected for this still picture must have been written by the call.
  int64_t duration = 0;
  EXPECT_EQ(taker.GetImgDimensions(duration), std::make_pair(1, 1));
  EXPECT_EQ(duration, -1);
  std::shared_ptr<TImgObj> picture = taker.CreateImgObj(ctImage, u"");
  EXPECT_EQ(picture->name, u"GIF");
  EXPECT_TRUE(picture->isdims);
  EXPECT_EQ(picture->bytes, kGif.size());
  EXPECT_EQ(picture->FileName(), u"pic.gif");

  ASSERT_TRUE(taker.Take(u"http://live.test/dir/"));
  // The address ends in a slash and offers no file name, so a general one is made up.
  EXPECT_EQ(taker.CreateImgObj(ctNoDefined, u"")->FileName(), u"file.htm");
}

TEST(ResourceTaker, TemporaryCopiesGoWithTheNextTake) {
  TFakeSource source;
  source.files[u"http://live.test/pic.gif"] = {u"image/gif", kGif};
  TTakeURLFile taker(protocol::TAPPRec{}, u"http://live.test/", nullptr, &source);
  ASSERT_TRUE(taker.Take(u"http://live.test/pic.gif"));
  // The bytes are in memory and have no file. With false the taker won't create one and returns an
  // empty name; with true it writes a temporary copy.
  EXPECT_EQ(taker.LockFName(false), u"");
  const std::u16string copy = taker.LockFName(true);
  ASSERT_FALSE(copy.empty());
  EXPECT_TRUE(fs::exists(WideToUtf8(copy)));
  // Taking the very same address again still deletes the earlier copy, so a name from LockFName
  // must not be used after another take.
  ASSERT_TRUE(taker.Take(u"http://live.test/pic.gif"));
  EXPECT_FALSE(fs::exists(WideToUtf8(copy)));

  const std::string target = Folder() + "/written.gif";
  ASSERT_TRUE(taker.WriteFile(Utf8ToWide(target)));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kGif);

  // A local file is its own lock; given bytes become a take of their own.
  const std::string local = WriteFile("own.gif", kGif);
  // The address and the file are given separately: the take is known by the first and read from
  // the second.
  ASSERT_TRUE(taker.TakeFromFile(u"http://live.test/own.gif", Utf8ToWide(local)));
  EXPECT_EQ(taker.LockFName(true), Utf8ToWide(local));
  std::string whole;
  EXPECT_TRUE(taker.WriteToBuf(whole));
  EXPECT_EQ(whole, kGif);
  std::u16string kept_url;
  OutDataType kept_type = odIE;
  EXPECT_EQ(taker.ExternLockFName(kept_url, kept_type), u"");  // held in memory
  // An inserted picture: the item's file first, else the local file.
  ASSERT_TRUE(
      taker.TakeInsertedImage(u"http://live.test/none.gif", Utf8ToWide(Folder() + "/own%2Egif")));
  // The live page has no none.gif, so these bytes come from the local path, whose %2E had to be
  // decoded to find own.gif.
  EXPECT_EQ(taker.Data(), kGif);
  EXPECT_FALSE(taker.TakeInsertedImage(u"http://live.test/none.gif", u""));
  // No type is passed in, yet the taker must report image/gif for these bytes.
  taker.SetContent(u"http://live.test/set.gif", kGif);
  EXPECT_EQ(taker.OrigURL(), u"http://live.test/set.gif");
  EXPECT_EQ(taker.Mime(), u"image/gif");
}

TEST(ResourceTaker, ATemporaryCopyNeverWritesThroughAPlantedLink) {
  TFakeSource source;
  source.files[u"http://live.test/pic.gif"] = {u"image/gif", kGif};
  TTakeURLFile taker(protocol::TAPPRec{}, u"http://live.test/", nullptr, &source);
  ASSERT_TRUE(taker.Take(u"http://live.test/pic.gif"));
  // Links at the name a copy used to get, in both folders it may use: one
  // to a file that exists, one to a file that the write would create.
  const std::string kept = WriteFile("kept.txt", "keep");
  const std::string created = Folder() + "/created.gif";
  std::vector<std::string> links;
  for (const std::string& folder : {WideToUtf8(GetTempFolder()), platform::RuntimeFolder() + "/"}) {
    // An empty runtime folder leaves just the slash; it is skipped so that no link is put in the
    // root folder.
    if (folder == "/") continue;
    links.push_back(folder + "zq_flv.gif");
    // The size is read after the push, so the first link points to the file that doesn't exist yet
    // and the second to the one that does. A write through the first would create a file, through
    // the second it would overwrite one.
    fs::create_symlink(links.size() == 1 ? created : kept, links.back());
  }
  const std::u16string copy = taker.LockFName(true);
  ASSERT_FALSE(copy.empty());
  const std::string path = WideToUtf8(copy);
  // symlink_status looks at the name itself. Plain status would follow a link and report its
  // target as a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  // Read and write for the owner and nothing for others (0600), since temporary folders may be
  // shared between users.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kGif);
  EXPECT_FALSE(fs::exists(created));
  std::ifstream old(kept, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "keep");
  // Removes the copy at once, without waiting for the next take.
  taker.UnLockFName();
  EXPECT_FALSE(fs::exists(path));
  for (const std::string& link : links) {
    // The links must still be there: the taker neither wrote through them nor replaced them. The
    // test removes them itself, because create_symlink fails on a name that already exists and a
    // leftover would break the next run.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    fs::remove(link);
  }
}

}  // namespace
}  // namespace sorvane::capture
