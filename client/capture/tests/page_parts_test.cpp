// The page-part records: naming by level, titles, further addresses, the
// parent and child counts, thumbnails, and the cache record's text form.
#include "client/capture/page_parts.h"

#include <gtest/gtest.h>

namespace sorvane::capture {
namespace {

TEST(PageParts, ANameIsReplacedOnlyFromAnEqualOrHigherLevel) {
  TImgObj element;
  // The type is set before a name is given, and a name without an extension then takes the type's:
  // "photo" reads back as "photo.png".
  element.SetMime(u"image/png");
  element.SetFileNameFromURL(u"photo");
  EXPECT_EQ(element.FileName(), u"photo.png");
  EXPECT_EQ(element.FNLevel(), flFromURL);
  element.SetFileNameFromCacheFN(u"cache-name");  // higher level than the address
  EXPECT_EQ(element.FileName(), u"cache-name.png");
  element.SetFileNameFromURL(u"back");  // lower: ignored
  EXPECT_EQ(element.FileName(), u"cache-name.png");
  // The page's text outranks the cache name. Its colon must not survive into a file name; the
  // check leaves open what takes its place.
  element.SetFileNameFromPage(u"Holiday: day 1");
  EXPECT_EQ(element.FNLevel(), flFromPage);
  EXPECT_EQ(element.FileName().find(u':'), std::u16string::npos);
  EXPECT_TRUE(element.FileName().ends_with(u".png"));
  element.SetFileNameFromCacheFN(u"later");
  EXPECT_EQ(element.FNLevel(), flFromPage);
  element.SetFileNameFromUser(u"");  // empty texts change nothing
  EXPECT_EQ(element.FNLevel(), flFromPage);
}

TEST(PageParts, TitlesOfOnlyControlCharactersAreRefused) {
  std::shared_mutex lock;
  TItemInfoEx record(lock, 1, u"http://site.test/v.mp4", u"", u"video/mp4", u"v[1].mp4", 0, 0);
  // CR and LF each leave a space, which gives the two spaces inside "A  trip"; the outer spaces
  // and the \x01 are gone.
  EXPECT_TRUE(record.SetTitle(u" A\r\ntrip\x01 ", tlFromPage));
  EXPECT_EQ(record.Title(), u"A  trip");
  // Nothing is left of this text once its control characters go, so it is refused even at a higher
  // level, and the earlier title stands.
  EXPECT_FALSE(record.SetTitle(u"\x01\x02\r\n", tlFromUser));
  EXPECT_EQ(record.Title(), u"A  trip");
  EXPECT_FALSE(record.SetTitle(u"Lower", tlNone));
  EXPECT_TRUE(record.SetTitle(u"From the user", tlFromUser));
  EXPECT_EQ(record.TitleLevel(), tlFromUser);
  std::u16string url, name;
  record.GetFilename(url, name);
  EXPECT_EQ(name, u"From the user.mp4");
}

TEST(PageParts, FurtherAddressesCountEachSizeOnce) {
  TImgObj element;
  element.AddURL(u"http://site.test/part", "a=1", 100);
  // The same address with the same "a=1" is one entry. The larger size takes the place of the
  // first, so the sum is 150 and not 250. Below, "a=2" makes a second entry and adds its 50 for
  // 200.
  element.AddURL(u"http://site.test/part", "a=1", 150);
  EXPECT_EQ(element.AddItems.size(), 1u);
  EXPECT_EQ(element.ItemsBytes, 150u);
  EXPECT_EQ(element.conv, ctToExe);
  element.AddURL(u"http://site.test/part", "a=2", 50);
  EXPECT_EQ(element.AddItems.size(), 2u);
  EXPECT_EQ(element.ItemsBytes, 200u);
}

TEST(PageParts, ChildrenHoldTheirParent) {
  auto parent = std::make_shared<TImgObj>();
  std::weak_ptr<TImgObj> watch = parent;
  // A shared_mutex can't be copied, so the record is handed this very object. It is declared
  // before the record and the children made from it, and so outlives them.
  std::shared_mutex lock;
  auto record = std::make_shared<TItemInfoEx>(lock, 2, 7, u"http://site.test/v.flv",
                                              u"http://site.test/player.swf", u"id=7");
  auto child = TImgObj::VideoWrapper(parent, record);
  auto second = TImgObj::VideoWrapper(parent, record);
  EXPECT_EQ(parent->ChildrenCount(), 2);
  EXPECT_TRUE(parent->IsParent());
  EXPECT_TRUE(child->IsVideo());
  EXPECT_EQ(child->GetURL(), u"http://site.test/v.flv");
  EXPECT_TRUE(child->IsAnyURL(u"http://site.test/v.flv"));
  second.reset();
  EXPECT_EQ(parent->ChildrenCount(), 1);
  parent.reset();
  EXPECT_FALSE(watch.expired());  // the child keeps it
  child.reset();
  EXPECT_TRUE(watch.expired());
  // The wrapped original is a temporary that ends with this statement, so the copy must hold the
  // record by itself and not through the original.
  auto copy = TImgObj::VideoWrapper(nullptr, record)->Clone();
  EXPECT_EQ(copy->parent(), nullptr);
  EXPECT_EQ(copy->ii(), record);
}

TEST(PageParts, PicturesFallBackToTheThumbnail) {
  TImgObj element;
  EXPECT_FALSE(element.GetFlashBmpCopy());
  element.SaveThumbBmp(TBitmap(4, 3));
  const auto copy = element.GetFlashBmpCopy();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Width(), 4);
  element.SaveFlashBmp(TBitmap(8, 8));
  EXPECT_EQ(element.GetFlashBmpCopy()->Width(), 8);
  EXPECT_EQ(element.Area(), 0);
  element.isdims = true;
  element.width = 3;
  element.height = 5;
  EXPECT_EQ(element.Area(), 15);
}

TEST(PageParts, TheRecordsTextFormReadsBack) {
  std::shared_mutex lock;
  TItemInfoEx record(lock, 5, u"http://r1---sn.googlevideo.com/videoplayback?signature=abc&x=1",
                     u"", u"video/mp4", u"videoplayback", 10, 20);
  record.SetTitle(u"Talk", tlFromInet);
  record.SetFull(true);
  record.VideoId = 9;
  record.PlayerURL = u"http://player.test/p.swf";
  EXPECT_EQ(record.RVSignature(), u"abc");
  // The host and x differ, yet equal signatures make the two addresses match; the next check
  // changes one letter of the signature and the match is lost.
  EXPECT_TRUE(record.IsAnyURL(u"http://r2---sn.googlevideo.com/videoplayback?signature=abc&x=2"));
  EXPECT_FALSE(record.IsAnyURL(u"http://r2---sn.googlevideo.com/videoplayback?signature=abd"));

  TItemInfoEx back(lock, record.ToString());
  EXPECT_EQ(back.ToString(), record.ToString());
  EXPECT_EQ(back.Title(), u"Talk");
  EXPECT_TRUE(back.Full());
  EXPECT_EQ(back.Date(), record.Date());
  EXPECT_EQ(back.PlayerURL, u"http://player.test/p.swf");
  // One spoiled character at the start, or a text that stops after two lines, must throw rather
  // than give a half-read record.
  std::string broken = record.ToString();
  broken.replace(0, 1, "x");
  EXPECT_THROW(TItemInfoEx(lock, broken), std::invalid_argument);
  EXPECT_THROW(TItemInfoEx(lock, "5\nhttp://a\n"), std::invalid_argument);
}

}  // namespace
}  // namespace sorvane::capture
