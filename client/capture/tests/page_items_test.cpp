// The page element finder over a recorded-style snapshot: what it lists,
// in which order, the duplicates it drops, and the boxes it measures.
#include "client/capture/page_items.h"

#include <gtest/gtest.h>

#include <map>

#include "client/capture/element_positions.h"
#include "client/capture/element_title.h"
#include "client/capture/tests/support/element_page.h"
#include "client/capture/tests/support/recorded_page.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {
namespace {

using testing::Fixture;
using testing::Png;

// An order-dependent checksum: each byte is added and the sum is then rotated left by one bit. The
// bytes 1, 2 give 1, 2, 4, 8, while 2, 1 give 2, 4, 5, 10. SetUp uses it to prove that two
// different pictures collide.
uint32_t Sum(const std::string& bytes) {
  uint32_t sum = 0;
  for (unsigned char byte : bytes) {
    sum += byte;
    sum = (sum << 1) | (sum >> 31);
  }
  return sum;
}

// Serves the page's files from memory and counts the requests for each address, misses included,
// so a test can show that an address was never asked for.
class TSiteResources : public TLivePageSource {
 public:
  bool GetResource(const std::u16string& url, std::u16string& mime, std::string& data) override {
    ++asked[url];
    const auto found = files.find(WideToUtf8(url));
    if (found == files.end()) return false;
    mime = Utf8ToWide(found->second.first);
    data = found->second.second;
    return true;
  }
  void Add(const std::string& url, const std::string& bytes, const std::string& mime = "") {
    files[url] = {mime, bytes};
  }
  std::map<std::string, std::pair<std::string, std::string>> files;
  std::map<std::u16string, int> asked;
};

const std::string& kPage = testing::kElementPage;

// Gives each test a freshly parsed snapshot and its own set of files, so neither listed items nor
// request counts pass from one test to the next.
class PageItems : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto parsed = TPageSnapshot::Parse(Fixture("snapshots/elements.json"), &error);
    ASSERT_TRUE(parsed) << error;
    page = std::move(*parsed);
    // The file table holds the type first and the bytes second, while Add takes the bytes first,
    // hence the swapped order.
    for (const auto& [url, file] : testing::ElementPageFiles())
      site.Add(url, file.second, file.first);
    small = site.files[kPage + "pics/small.png"].second;
    twin = site.files[kPage + "pics/twin.png"].second;
    // The same size and checksum, other bytes.
    ASSERT_EQ(Sum(small), Sum(twin));
    ASSERT_NE(small, twin);
  }

  // Turns the found items into short strings in their listed order. Embedded data addresses are
  // cut to "data:", and Flash parameters follow the address after a blank, so two items with the
  // same address can be told apart.
  std::vector<std::string> Listed(const TPageItems& finder) {
    std::vector<std::string> out;
    for (const TPageItem& item : finder.Items) {
      std::string url = WideToUtf8(item.url);
      if (url.starts_with("data:")) url = "data:";
      if (!item.element->SwfParam.empty()) url += " " + WideToUtf8(item.element->SwfParam);
      out.push_back(url);
    }
    return out;
  }

  TPageSnapshot page;
  TSiteResources site;
  std::string small, twin;
};

TEST_F(PageItems, ListsEveryKindOfEveryFrameInAddressOrderAndEachPictureOnce) {
  TPageItems finder(protocol::TAPPRec{}, nullptr, &site, false, false);
  finder.FillItems(page);
  // The same player appears twice because its parameters differ, so the address alone does not
  // make a duplicate. The frame's picture is sorted in among those of the top page.
  const std::vector<std::string> expected = {
      "data:",
      kPage + "flash/player.swf a=2",
      kPage + "flash/player.swf a=1",
      kPage + "frame/fpic.png",
      kPage + "media/clip.mp4",
      kPage + "pics/back.png",
      kPage + "pics/button.png",
      kPage + "pics/large.png",
      kPage + "pics/small.png",
      kPage + "pics/twin.png",
      kPage + "styles/rule.png",
  };
  EXPECT_EQ(Listed(finder), expected);
  // The object's own children are not walked; the hidden canvas is left.
  EXPECT_EQ(site.asked.count(Utf8ToWide(kPage + "pics/inside-object.png")), 0u);

  std::map<std::string, std::shared_ptr<TImgObj>> by_url;
  // Items with the same address overwrite each other here, so for the player the entry with a=1
  // remains. The checks below read only its type, which is the same for both.
  for (const TPageItem& item : finder.Items) by_url[WideToUtf8(item.url)] = item.element;
  const TImgObj& large = *by_url[kPage + "pics/large.png"];
  EXPECT_EQ(large.ctype, ctImage);
  EXPECT_EQ(large.name, u"PNG");
  EXPECT_TRUE(large.isdims);
  EXPECT_EQ(large.width, 400);
  EXPECT_EQ(large.height, 300);
  EXPECT_EQ(by_url[kPage + "media/clip.mp4"]->ctype, ctVideo);
  EXPECT_EQ(by_url[kPage + "flash/player.swf"]->ctype, ctFlash);
  EXPECT_EQ(by_url[kPage + "frame/fpic.png"]->width, 64);
}

// Two files with the same bytes count as one picture. The address kept is not simply the first in
// sort order: "other/" sorts before "pics/", yet the one under pics/ stays. Addresses are compared
// without regard to case.
TEST_F(PageItems, TheSamePictureUnderTwoAddressesIsListedUnderTheFirst) {
  TPageItems finder(protocol::TAPPRec{}, nullptr, &site, false, false);
  finder.FillItems(page);
  EXPECT_TRUE(finder.IsItem(Utf8ToWide(kPage + "PICS/SMALL.PNG"), u"", false));
  EXPECT_FALSE(finder.IsItem(Utf8ToWide(kPage + "other/Small-again.png"), u"", true));
  // Equal checksum and size are not enough: the bytes differ.
  EXPECT_TRUE(finder.IsItem(Utf8ToWide(kPage + "pics/twin.png"), u"", false));
}

// The last constructor argument limits the list to Flash and video: the clip stays while pictures
// and backgrounds go.
TEST_F(PageItems, OnlyFlashListsNoPicture) {
  TPageItems finder(protocol::TAPPRec{}, nullptr, &site, false, true);
  finder.FillItems(page);
  const std::vector<std::string> expected = {
      kPage + "flash/player.swf a=2", kPage + "flash/player.swf a=1", kPage + "media/clip.mp4"};
  EXPECT_EQ(Listed(finder), expected);
}

TEST_F(PageItems, APointKeepsOnlyTheElementUnderIt) {
  TPageItems finder(protocol::TAPPRec{}, nullptr, &site, false, false);
  // The picture there and the background of the body that holds it.
  finder.FillItemsFromPoint(page, 0, 100, 200);
  EXPECT_EQ(Listed(finder),
            (std::vector<std::string>{kPage + "pics/back.png", kPage + "pics/large.png"}));
  // A second finder is used so that the items found at the point do not mix with those of the
  // frame.
  TPageItems frame(protocol::TAPPRec{}, nullptr, &site, false, false);
  frame.FillItemsForElement(page, 1, 2);
  EXPECT_EQ(Listed(frame), (std::vector<std::string>{kPage + "frame/fpic.png"}));
}

TEST_F(PageItems, AVideoTakesTheHeadingAboveItAsItsTitle) {
  TPageItems finder(protocol::TAPPRec{}, nullptr, &site, true, true);
  finder.FillItems(page);
  // Without this flag the test would pass when the clip is not listed at all, since the title
  // check runs only for it.
  bool found = false;
  for (const TPageItem& item : finder.Items) {
    if (WideToUtf8(item.url) != kPage + "media/clip.mp4") continue;
    found = true;
    EXPECT_EQ(item.element->VideoTitle, u"A clip of the bay");
  }
  EXPECT_TRUE(found);
}

// The second text is kept as the item's parameters, which Listed prints after the address.
// Repeating the same pair adds nothing, and an address the source can't serve is not listed.
TEST_F(PageItems, SaveURLLightAddsOneAddressUnlessListed) {
  TPageItems finder(protocol::TAPPRec{}, nullptr, &site, false, false);
  finder.SaveURLLight(Utf8ToWide(kPage + "pics/large.png"), u"p");
  finder.SaveURLLight(Utf8ToWide(kPage + "pics/large.png"), u"p");
  finder.SaveURLLight(Utf8ToWide(kPage + "pics/missing.png"), u"");
  EXPECT_EQ(Listed(finder), (std::vector<std::string>{kPage + "pics/large.png p"}));
}

TEST(ElementPositions, BoxesComeFromTheSnapshotAndAreCutByTheirContainer) {
  std::string error;
  auto page = TPageSnapshot::Parse(Fixture("snapshots/elements.json"), &error);
  ASSERT_TRUE(page) << error;
  const TDocument& document = *page->Top();
  int32_t left = 0, top = 0;
  GetClientOffset(*document.Element(4), left, top);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(top, 60);
  // Wholly outside its overflow-hidden container: nothing is seen of it.
  const TBox outside = GetVisibleRect(document, *document.Element(20), 900, 700);
  EXPECT_EQ(outside.width, 0);
  EXPECT_EQ(outside.height, 0);
  // Partly inside: only the part inside.
  const TBox part = GetVisibleRect(document, *document.Element(21), 650, 750);
  EXPECT_EQ(part.left, 650);
  EXPECT_EQ(part.width, 50);
  EXPECT_EQ(part.height, 50);
  // Only pixel values count, and blanks around the number are allowed. Another unit or no number
  // gives 0.
  EXPECT_EQ(PixelValue("12px"), 12);
  EXPECT_EQ(PixelValue(" 7 px"), 7);
  EXPECT_EQ(PixelValue("12em"), 0);
  EXPECT_EQ(PixelValue("x px"), 0);
}

TEST(ElementTitle, AHeadingNearTheElementElseADivNamedTitle) {
  std::string error;
  auto page = TPageSnapshot::Parse(Fixture("snapshots/elements.json"), &error);
  ASSERT_TRUE(page) << error;
  // A copy is changed below, not the snapshot. The edits alter elements in place without adding or
  // removing any, so the reference to the video stays valid.
  TDocument document = *page->Top();
  const TElement& video = *document.Element(8);
  EXPECT_EQ(FindElementTitle(document, video, 10, 520), u"A clip of the bay");
  // A heading wholly more than 50 pixels away is not taken.
  document.elements[7].rect.top = 400;
  EXPECT_EQ(FindElementTitle(document, video, 10, 520), u"");
  // The box still lies at 400, where it was refused as a heading, yet as a DIV with "Title" inside
  // its id it is accepted. The fallback is therefore not held to the same distance.
  document.elements[7].tag = "DIV";
  document.elements[7].attributes = {{"id", "videoTitleBox"}};
  EXPECT_EQ(FindElementTitle(document, video, 10, 520), u"A clip of the bay");
  // The surrounding quotes and outer blanks go, and each run of tabs, blanks or line breaks
  // becomes one blank.
  EXPECT_EQ(CleanVideoTitle(u"  \"The\tbay   at\r\nnight\"  "), u"The bay at night");
}

}  // namespace
}  // namespace sorvane::capture

namespace sorvane::capture {
namespace {

// The same page as the engine laid it out (fixtures/pages/elements.html,
// recorded by page_snapshot_test), its files served under its address.
TEST(PageItemsRecorded, TheEnginesSnapshotListsEachElementOnceInAddressOrder) {
  std::string error;
  auto page = TPageSnapshot::Parse(Fixture("snapshots/elements-recorded.json"), &error);
  ASSERT_TRUE(page) << error;
  // The recording has its own address, so the files are moved under its folder: the common prefix
  // is cut from each address and the recorded folder put in front.
  const std::string folder = WideToUtf8(ExtractUrlFolder(Utf8ToWide(page->Top()->url)));
  TSiteResources site;
  for (const auto& [url, file] : testing::ElementPageFiles())
    site.Add(folder + url.substr(testing::kElementPage.size()), file.second, file.first);
  TPageItems finder(protocol::TAPPRec{}, nullptr, &site, true, false);
  finder.FillItems(*page);
  std::vector<std::string> listed;
  for (const TPageItem& item : finder.Items) listed.push_back(WideToUtf8(item.url));
  const std::vector<std::string> expected = {folder + "frame/fpic.png", folder + "media/clip.mp4",
                                             folder + "pics/back.png",  folder + "pics/button.png",
                                             folder + "pics/large.png", folder + "pics/small.png",
                                             folder + "pics/twin.png"};
  EXPECT_EQ(listed, expected);
  // The clip is second in address order, after the frame's picture, so index 1 relies on the list
  // compared just above.
  EXPECT_EQ(finder.Items[1].element->ctype, ctVideo);
  EXPECT_EQ(finder.Items[1].element->VideoTitle, u"A clip of the bay");

  // The picture placed outside its overflow-hidden box can't be seen.
  const TDocument& top = *page->Top();
  // The element is found by its id, so the check does not depend on its position in the recorded
  // list.
  for (const TElement& element : top.elements) {
    if (element.Attribute("id") != "outside") continue;
    int32_t left = 0, top_edge = 0;
    GetClientOffset(element, left, top_edge);
    const TBox box = GetVisibleRect(top, element, left, top_edge);
    EXPECT_EQ(box.width, 0);
    EXPECT_EQ(box.height, 0);
  }
}

}  // namespace
}  // namespace sorvane::capture
