/*
 * Checks how a player or page address and its parameter string become a video source (kind, key,
 * title and addresses), and how that video is then found among listed addresses, named and taken
 * from the page cache. Tests that need documents store them first through RunDownload, then hand
 * GetVideoSource a TTakeURLFile that reads them back. With a null taker, the result rests on the
 * address and parameters alone. The last test joins the steps: a stored and listed video is taken
 * through TakeVideo and its bytes are compared.
 */
#include "client/capture/video_sites.h"

#include <gtest/gtest.h>

#include "client/capture/resource_taker.h"
#include "client/protocol/tests/support/layer_fixture.h"

namespace sorvane::capture {
namespace {

using protocol::testing::RunDownload;
using protocol::testing::TDownload;

// A description document in the page cache.
bool DownloadText(const std::u16string& url, const std::string& body) {
  // The callers assert the result, because the lookups that follow mean nothing unless the
  // document was stored.
  TDownload d;
  d.url = url;
  d.body = body;
  d.mime = u"text/plain";
  return RunDownload(d);
}

// Every byte but letters and digits as %XX.
std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a UTF-8 byte such as 0xC3 would be negative in a signed char, which
  // isalnum does not accept and which would index before the start of kHex.
  for (unsigned char ch : text) {
    if (std::isalnum(ch)) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      // The high four bits come first: 0xC3 gives 12 and 3, so "%C3".
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

// One row: url and param go in, the other fields are what must come out. An empty key, title or
// urls means that none may be reported, not that the check is skipped.
struct TSiteCase {
  const char* name;
  std::u16string url;
  std::u16string param;
  VideoSiteType kind;
  std::u16string key;
  std::u16string title;
  std::vector<std::u16string> urls;
};

// Each known site's page or player address gives its video source.
TEST(VideoSites, EachSiteGivesItsVideoSource) {
  // Some rows pin down a choice. The first YouTube address has both v=x and video_id=abc123, and
  // the latter is the key. The stream map is encoded twice: one decoding turns %253A into %3A and
  // %2C into the comma between entries, the next gives the plain address. Three equal Facebook
  // sources shrink to one address. For VK, uid 42 is padded to u00042, host 77 becomes cs77, and
  // the row with is_vk=1 expects vk.com instead of vkontakte.ru. MySpace keeps its kind even
  // though no id is found.
  const TSiteCase cases[] = {
      {"YouTube page",
       u"http://www.youtube.com/watch?v=x&video_id=abc123",
       u"",
       vtYouTube,
       u"abc123",
       u"",
       {}},
      {"YouTube player",
       u"http://www.youtube.com/v/Zx9_q?fs=1&hl=en",
       u"",
       vtYouTube,
       u"Zx9_q",
       u"",
       {}},
      {"YouTube info in the player's parameters",
       u"http://www.youtube.com/swf/player.swf",
       u"video_id=v1&title=My+Caf%C3%A9&url_encoded_fmt_stream_map=url%3Dhttp%253A%252F%252Fv.test%"
       u"252Fa"
       u"%2Curl%3Dhttp%253A%252F%252Fv.test%252Fb",
       vtYouTube,
       u"v1",
       u"My Caf\u00e9",
       {u"http://v.test/a", u"http://v.test/b"}},
      {"YouTube stream",
       u"http://r1.youtube.com/videoplayback?id=abc&itag=5",
       u"",
       vtYouTube3,
       u"abc",
       u"",
       {}},
      {"MetaCafe player",
       u"http://www.metacafe.com/fplayer/12345/some_clip.swf",
       u"",
       vtMetaCafe,
       u"12345",
       u"",
       {}},
      {"MetaCafe query",
       u"http://www.metacafe.com/watch?itemId=77&title=Clip",
       u"",
       vtMetaCafe,
       u"77",
       u"Clip",
       {}},
      {"Facebook, equal sources",
       u"http://static.fbcdn.net/player.swf",
       u"video_id=555&video_src=http%3A%2F%2Fv.fbcdn.net%2F555_a.mp4&highqual_src=http%3A%2F%2Fv."
       u"fbcdn.net%2F555_a.mp4&lowqual_src=http%3A%2F%2Fv.fbcdn.net%2F555_a.mp4&video_title=A+b",
       vtFacebook,
       u"555",
       u"A b",
       {u"http://v.fbcdn.net/555_a.mp4"}},
      {"VK, uid only",
       u"http://vk.com/video_ext.php",
       u"uid=42&vtag=abcdef&host=77",
       vtVk,
       u"http://cs77.vkontakte.ru/u00042/video/abcdef.flv",
       u"",
       {u"http://cs77.vkontakte.ru/u00042/video/abcdef.flv"}},
      {"VK, quality links",
       u"http://vk.com/video_ext.php",
       u"uid=42&vtag=t&host=9&is_vk=1&hd=2&hd720_link=http%3A%2F%2Fvk.test%2F720.mp4",
       vtVk,
       u"http://cs9.vk.com/u00042/video/t.flv",
       u"",
       {u"http://cs9.vk.com/u00042/video/t.flv", u"http://cs9.vk.com/u00042/video/t.360.mp4",
        u"http://cs9.vk.com/u00042/video/t.480.mp4", u"http://vk.test/720.mp4"}},
      {"MySpace without id", u"http://ads.myspace.com/player.swf", u"", vtMySpace, u"", u"", {}},
      {"unknown site", u"http://example.test/video?video_id=1", u"", vtNone, u"", u"", {}},
  };
  for (const TSiteCase& c : cases) {
    // No taker is passed, so these rows need nothing in the page cache.
    TVideoSource source = GetVideoSource(c.url, c.param, nullptr);
    EXPECT_EQ(source.kind, c.kind) << c.name;
    EXPECT_EQ(source.key, c.key) << c.name;
    EXPECT_EQ(source.title, c.title) << c.name;
    // The vectors are compared whole, so the order of the addresses and any duplicate count too.
    EXPECT_EQ(source.urls, c.urls) << c.name;
  }
}

TEST(VideoSites, DescriptionDocumentsComeFromThePageCache) {
  // The document's address is built from movieSrc: mail/user/1/42 is looked up on video.mail.ru
  // with .lite added. Its lines then supply the title and the host that serves the video.
  ASSERT_TRUE(DownloadText(u"http://video.mail.ru/mail/user/1/42.lite",
                           "$vcontentHost=content.mail.test\n$videoTitle=Holiday\n"));
  ASSERT_TRUE(
      DownloadText(u"http://www.youtube.com/get_video_info?video_id=k7",
                   "video_id=k7&title=From+info&fmt_url_map=34%7Chttp%3A%2F%2Fv.test%2Fk7"));
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://page.test/");
  TVideoSource mail =
      GetVideoSource(u"http://img.mail.ru/player.swf", u"movieSrc=mail/user/1/42", &taker);
  EXPECT_EQ(mail.kind, vtMailRu);
  EXPECT_EQ(mail.title, u"Holiday");
  // The last part of movieSrc, 42, becomes v-42.flv in the key and hv-42.flv in the address list,
  // both on the host that the document named.
  EXPECT_EQ(mail.key, u"http://content.mail.test/mail/user/1/v-42.flv");
  EXPECT_EQ(mail.urls,
            std::vector<std::u16string>{u"http://content.mail.test/mail/user/1/hv-42.flv"});
  // A key read from the address itself needs no information document.
  EXPECT_TRUE(
      GetVideoSource(u"http://www.youtube.com/watch?video_id=k7", u"", &taker).title.empty());
  // Here the id comes from the parameters and not from the address, so the information document is
  // read and its title appears.
  TVideoSource tube = GetVideoSource(u"http://i.ytimg.com/vi/k7/0.jpg", u"video_id=k7", &taker);
  EXPECT_EQ(tube.kind, vtYouTube2);
  EXPECT_EQ(tube.title, u"From info");
  EXPECT_EQ(tube.urls, std::vector<std::u16string>{u"http://v.test/k7"});
}

// The DailyMotion player names its quality addresses in a JSON sequence;
// the page cache's answer to one of them is the video's real address.
TEST(VideoSites, DailyMotionSequenceGivesTitleAndRealAddress) {
  // The title and the quality addresses sit in different layers, so the reader has to walk both
  // branches of the nesting. The JSON is encoded as a whole, since a bare & or = in it would split
  // the parameter string. The title's plus signs therefore travel as %2B and must still come out
  // as spaces.
  auto sequence = [](const std::string& video_params) {
    const std::string json =
        R"([{"name":"root","layerList":[{"name":"background","sequenceList":[)"
        R"({"name":"reporting","layerList":[{"name":"reporting","param":{"extraParams":)"
        R"({"videoTitle":"Café+at+night"}}}]},)"
        R"({"name":"main","layerList":[{"name":"video","param":{)" +
        video_params + "}}]}]}]}]";
    return u"sequence=" + Utf8ToWide(UrlEncode(json));
  };
  // The body ends with a line break that the expected key does not have, so the answer must be
  // trimmed.
  ASSERT_TRUE(DownloadText(u"http://www.dailymotion.test/sd/x1?a=1&redirect=0",
                           "http://proxy.dmcdn.net/real/x1-sd.mp4\n"));
  // Both x2 addresses have a cached answer, so the later check shows a preference between them and
  // not merely which one was available.
  ASSERT_TRUE(DownloadText(u"http://www.dailymotion.test/hd720/x2?a=1",
                           "http://proxy.dmcdn.net/real/x2-720.mp4"));
  ASSERT_TRUE(DownloadText(u"http://www.dailymotion.test/hd1080/x2?a=1&redirect=0",
                           "http://proxy.dmcdn.net/real/x2-1080.mp4"));
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://www.dailymotion.test/video/x1");
  const std::u16string player = u"http://static1.dmcdn.net/player.swf";

  // hqURL is not cached; sdURL is, under its "&redirect=0" address.
  TVideoSource sd = GetVideoSource(player,
                                   sequence(R"("hqURL":"http://www.dailymotion.test/hq/x1?a=1",)"
                                            R"("sdURL":"http://www.dailymotion.test/sd/x1?a=1")"),
                                   &taker);
  EXPECT_EQ(sd.kind, vtDailyMotion);
  EXPECT_EQ(sd.title, u"Caf\u00e9 at night");
  EXPECT_EQ(sd.key, u"http://proxy.dmcdn.net/real/x1-sd.mp4");
  // A found hd720URL gives way to a found hd1080URL.
  TVideoSource hd =
      GetVideoSource(player,
                     sequence(R"("hd720URL":"http://www.dailymotion.test/hd720/x2?a=1",)"
                              R"("hd1080URL":"http://www.dailymotion.test/hd1080/x2?a=1")"),
                     &taker);
  EXPECT_EQ(hd.key, u"http://proxy.dmcdn.net/real/x2-1080.mp4");
  // Without a taker only the title is read; a broken sequence gives nothing.
  TVideoSource untaken = GetVideoSource(
      player, sequence(R"("sdURL":"http://www.dailymotion.test/sd/x1?a=1")"), nullptr);
  EXPECT_EQ(untaken.title, u"Caf\u00e9 at night");
  EXPECT_TRUE(untaken.key.empty());
  // The value decodes to "[{", which ends before any layer is named.
  EXPECT_TRUE(GetVideoSource(player, u"sequence=%5B%7B", &taker).key.empty());
}

TEST(VideoSites, CachedVideoFinderUsesEachSitesTest) {
  // Lines end in \r\n, a "rurl = " line gives the redirect of the address above it, and an empty
  // line closes the list. Two earlier lines must be passed over: one lacks the id, and 555.mp4 has
  // it but is still not the expected match.
  const std::u16string list =
      u"http://other.test/a.flv\r\n"
      u"http://v.fbcdn.net/555.mp4\r\n"
      u"http://v.fbcdn.net/555_n.mp4?x=1\r\n"
      u"rurl = http://real.fbcdn.net/555_n.mp4\r\n"
      u"\r\n"
      u"http://v.fbcdn.net/555_after_the_end.mp4\r\n";
  std::u16string redirect, address;
  ASSERT_TRUE(FindCachedVideo(u"555", vtFacebook, list, redirect, address, {}));
  EXPECT_EQ(address, u"http://v.fbcdn.net/555_n.mp4?x=1");
  EXPECT_EQ(redirect, u"http://real.fbcdn.net/555_n.mp4");
  EXPECT_FALSE(FindCachedVideo(u"556", vtFacebook, list, redirect, address, {}));

  const std::vector<std::u16string> files = {
      u"http://www.youtube.com/get_video?video_id=zz&t=1",
      u"http://r2.youtube.com/videoplayback?id=abc&itag=5",
      u"http://s.mcstatic.com/videos/Some%20Clip%2012345.flv",
  };
  // The result is an index into files, or -1 when nothing fits. The key zz is found at 0 as
  // vtYouTube but not at all as vtYouTube2, so the kind decides which addresses qualify.
  EXPECT_EQ(FindCachedVideoIn(u"zz", vtYouTube, files, {}), 0);
  EXPECT_EQ(FindCachedVideoIn(u"abc", vtYouTube3, files, {}), 1);
  EXPECT_EQ(FindCachedVideoIn(u"12345", vtMetaCafe, files, {}), 2);
  EXPECT_EQ(FindCachedVideoIn(u"zz", vtYouTube2, files, {}), -1);
}

TEST(VideoSites, SavedVideoFileNames) {
  bool found = false;
  std::u16string titled = u"http://www.youtube.com/swf/p.swf";
  // The name comes from the title and the extension from the MIME type. Without a title, the next
  // call falls back to the site's name.
  EXPECT_EQ(VideoFileNameFor(titled, u"video_id=a&title=Nice+clip", u"video/mp4", found, nullptr),
            u"Nice clip.mp4");
  EXPECT_TRUE(found);
  EXPECT_EQ(VideoFileNameFor(u"http://www.youtube.com/watch?video_id=a", u"", u"video/mp4", found,
                             nullptr),
            u"YouTube.mp4");
  // For an unknown site the name is the last part of the path, decoded and without its query; .mp4
  // is already there and is not added twice.
  EXPECT_EQ(VideoFileNameFor(u"http://example.test/media/My%20Clip.mp4?x=1", u"", u"video/mp4",
                             found, nullptr),
            u"My Clip.mp4");
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace sorvane::capture

namespace sorvane::capture {
namespace {

// A Facebook player's video is found among the page cache's addresses and
// taken from the cache.
TEST(VideoSites, VideoTakeFindsTheCachedFile) {
  TDownload d;
  d.url = u"http://v.fbcdn.net/999_n.mp4";
  d.body = std::string(3000, 'v');
  d.mime = u"video/mp4";
  ASSERT_TRUE(RunDownload(d));
  // The handler lists every video it passes on.
  protocol::AddToURLList(d.url, u"", true);
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://www.facebook.test/");
  // The parameters give an id and a title but no file address, so the video can only be reached
  // through the listed address containing 999.
  ASSERT_TRUE(
      taker.TakeVideo(u"http://static.fbcdn.net/player.swf", u"video_id=999&video_title=Trip"));
  EXPECT_EQ(taker.VideoKind(), vtFacebook);
  EXPECT_EQ(taker.VideoId(), u"999");
  EXPECT_EQ(taker.VideoTitle(), u"Trip");
  EXPECT_EQ(taker.URL(), u"http://v.fbcdn.net/999_n.mp4");
  EXPECT_EQ(taker.CopyData(true), std::string(3000, 'v'));
  // The two refusals differ: no listed address has the id 1000, while 999 is listed but
  // example.test is not a known site.
  EXPECT_FALSE(taker.TakeVideo(u"http://static.fbcdn.net/player.swf", u"video_id=1000"));
  EXPECT_FALSE(taker.TakeVideo(u"http://example.test/player.swf", u"video_id=999"));
}

}  // namespace
}  // namespace sorvane::capture
