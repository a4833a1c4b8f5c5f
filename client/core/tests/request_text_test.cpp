// The save requests' text written straight from the item: byte for byte the
// text of the item's JSON tree, which the server and every other client read.
#include "client/core/request_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/tests/support/content_files.h"

namespace sorvane::client {
namespace {

using sorvane::testing::ContentFile;

// Each case starts from a default TItemData that fill changes in place. Later tests take kItems[1]
// by index, so a case put before it would change what they check.
struct TItemCase {
  const char* what;
  std::function<void(TItemData&)> fill;
};

// Texts that need escaping or several bytes, and bytes whose Base64 ends in
// each of its three ways.
const std::vector<TItemCase> kItems = {
    {"an empty page", [](TItemData&) {}},
    {"a page with files, padding of every kind and escaped texts",
     [](TItemData& item) {
       // The body mixes a quote, a backslash, control byte 1 and a two-byte UTF-8 letter. The
       // escape \xa9 ends at '<' because that is not a hex digit.
       item.content.MainFile =
           ContentFile("<html>\"\\\x01\xc3\xa9</html>", u"http://a.test/?q=\"x\"&y=\\",
                       u"text/html", u"UTF-8", u"line\r\n\ttab \u00e9\u4e2d");
       // The explicit length keeps the three closing zero bytes, where a plain literal would end
       // at the first one. Eleven bytes leave a remainder of 2 by three, so their Base64 ends in
       // one '='.
       item.content.files.push_back(ContentFile(std::string("\x89PNG\r\n\x1a\n\0\0\0", 11),
                                                u"http://a.test/i.png", u"image/png"));
       // Six bytes divide by three, so there is no padding here. The one-byte file below needs
       // "==" and the two-byte file "=".
       item.content.files.push_back(ContentFile("GIF89a", u"http://a.test/g.gif", u"image/gif"));
       item.content.files.push_back(ContentFile("x", u"http://a.test/1", u""));
       item.content.files.push_back(ContentFile("xy", u"http://a.test/2", u""));
       item.content.files.push_back(ContentFile("", u"", u""));
       // The emoji lies outside the basic plane and takes two char16_t units, so a writer that
       // converts unit by unit would break it.
       item.MetaData.title = u"Title \"quoted\" \\ \U0001F600 \u0007";
       item.MetaData.url = u"http://a.test/";
       item.MetaData.comment = u"two\nlines";
       item.MetaData.KeyWords = u"k1, k2";
       item.MetaData.date = 46000.5;
       item.MetaData.IconMark = mkMark3;
       item.citation.Author = u"A. \u00d6rn";
       item.citation.TitleType = cstOnline;
       item.citation.PostingDate = u"2026    ";
       item.thumbnail = std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10);
       item.icon = std::string("\0\0\1\0", 4);
     }},
    {"a bookmark carries no content",
     [](TItemData& item) {
       item.ItemType = itBookmark;
       // The content is filled in although the type is a bookmark, so the direct writer has to
       // leave out just what the tree leaves out.
       item.content.MainFile = ContentFile("ignored", u"http://b.test/", u"text/html");
       item.MetaData.title = u"Bookmark";
     }},
    {"many files of every byte",
     [](TItemData& item) {
       std::string all;
       for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
       // File i holds the bytes from i to 255, so the lengths run from 256 down to 217 and meet
       // every remainder by three. The letter in the address repeats after 26 files: files 0 and
       // 26 both end in "a".
       for (int i = 0; i < 40; ++i) {
         item.content.files.push_back(ContentFile(
             all.substr(static_cast<size_t>(i)),
             u"http://c.test/" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)),
             u"application/octet-stream"));
       }
     }},
};

TEST(RequestText, TheItemIsWrittenAsItsJsonTreeIsAndWithinItsBound) {
  for (const TItemCase& c : kItems) {
    SCOPED_TRACE(c.what);
    TItemData item;
    c.fill(item);
    std::string written = "prefix";
    AppendItemJson(item, written);
    const std::string tree = item.ToJSON()->stringify();
    // The text must be added behind what the string already holds, so the prefix has to survive.
    EXPECT_EQ(written, "prefix" + tree);
    // The bound may be generous, but it must not fall below the real length.
    EXPECT_LE(tree.size(), ItemJsonLengthBound(item));
    // And it reads back as the same item.
    auto again = TItemData::Create(ParseJSON(written.substr(6)).get());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ToJSON()->stringify(), tree);
  }
}

// The request as the tree form builds it: params, then the request
// thread's members, then the head.
std::string TreeMessage(TRequestId id, const TJSONData& before, const TItemData& item,
                        const TJSONData& after, const TJSONData* tail) {
  std::string body = before.stringify();
  // Dropping the closing brace reopens the object for more members. Empty params leave just "{",
  // of size 1, and then no separator may follow.
  body.pop_back();
  if (body.size() > 1) body += ",\r\n";
  body += "\"itemData\":" + item.ToJSON()->stringify();
  for (const TJSONData* more : {&after, tail}) {
    if (more == nullptr) continue;
    const std::string text = more->stringify();
    // An object without members is "{}", two characters, and adds nothing. Otherwise its outer
    // braces are cut off and its members joined on.
    if (text.size() > 2) body += ",\r\n" + text.substr(1, text.size() - 2);
  }
  body += '}';
  std::string message;
  // The head states the body's length, so it can be written only once the body is complete.
  AppendRequestHead(message, id, true, body.size());
  return message + body;
}

TEST(RequestText, TheMessageIsTheHeadAndTheBodyClosedWithTheLatestTail) {
  TItemData item;
  kItems[1].fill(item);
  TJSONData before;
  before.AddInteger(u"catId", 11);
  TJSONData after;
  after.AddBoolean(u"fromPlugin", true);
  after.AddWideStr(u"baseId", u"BASE \"A\"");
  TJSONData first_tail;
  first_tail.AddStr(u"clientId", "CLIENT-1");
  first_tail.AddNum(u"clientWnd", 305441741);
  TJSONData second_tail;
  second_tail.AddStr(u"clientId", "CLIENT-2-LONGER-ID");
  const TJSONData no_members;

  TItemRequestText text(before, item, after);
  // One text object serves all three calls, so each must replace the tail before it and the
  // Content-Length too. The first tail's members take 45 bytes and the second's 31, so leftovers
  // of the first would show.
  EXPECT_EQ(text.Message(TRequestId::savepage, true, &first_tail),
            TreeMessage(TRequestId::savepage, before, item, after, &first_tail));
  // Sent again after a reconnect: the new tail only.
  EXPECT_EQ(text.Message(TRequestId::savepage, true, &second_tail),
            TreeMessage(TRequestId::savepage, before, item, after, &second_tail));
  EXPECT_EQ(text.Message(TRequestId::savepage, true, nullptr),
            TreeMessage(TRequestId::savepage, before, item, after, nullptr));

  // Without members before or after, as saveautopage's first member.
  TItemRequestText bare(no_members, item, no_members);
  // With nothing before the item, the body must open with "itemData" directly and have no leading
  // comma.
  EXPECT_EQ(bare.Message(TRequestId::saveautopage, true, &first_tail),
            TreeMessage(TRequestId::saveautopage, no_members, item, no_members, &first_tail));
}

TEST(RequestText, TheHeadNamesTheRouteAndTheBodysLength) {
  std::string head;
  AppendRequestHead(head, TRequestId::savepage, true, 1234);
  EXPECT_EQ(head,
            "POST /asyncrequest/1.2/savepage HTTP/1.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 1234\r\nAccept: */*\r\n\r\n");
  head.clear();
  AppendRequestHead(head, TRequestId::getlangs, false, 0);
  EXPECT_EQ(head,
            "POST /request/1.2/getlangs HTTP/1.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 0\r\nAccept: */*\r\n\r\n");
}

TEST(RequestText, ASentSavesBufferServesTheNextThatFitsButAHugeOneIsNotKept) {
  TItemData item;
  kItems[1].fill(item);
  const TJSONData none;
  const char* used = nullptr;
  std::string first;
  {
    TItemRequestText text(none, item, none);
    // The copy outlives the text object, whose buffer is handed on when the block ends.
    first = std::string(text.Message(TRequestId::savepage, true, nullptr));
    // This address is only compared later and is not read through, since its owner is gone by
    // then.
    used = text.data();
  }
  {
    TItemRequestText again(none, item, none);
    EXPECT_EQ(again.data(), used);
  }
  {
    TItemData huge;
    // The page data alone reaches kKeptTextBytes, so the finished text with its JSON around it is
    // above that size.
    huge.content.MainFile.data.assign(kKeptTextBytes, 'h');
    TItemRequestText text(none, huge, none);
    EXPECT_NE(text.data(), used);
  }
  // The kept buffer is still the first one, and it carries nothing over.
  TItemRequestText last(none, item, none);
  EXPECT_EQ(last.data(), used);
  EXPECT_EQ(last.Message(TRequestId::savepage, true, nullptr), first);
}

}  // namespace
}  // namespace sorvane::client
