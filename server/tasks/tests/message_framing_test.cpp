/*
 * Fixes the bytes of the HTTP replies and the way requests are read. The reply tests put a set
 * clock behind the packers, so whole heads can be compared as text. The request tests feed
 * ReadRequestMessage through PieceSource, which decides how the bytes are split over reads, or
 * through WatchedSource, which also notes what the reader asked for and when. Together they settle
 * where the headers end, which lengths are taken and what happens when the peer closes early.
 */
#include "server/tasks/message_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// Sun, 06 Nov 1994 08:49:37 in local time, whatever the time zone.
TDateTime FixedNow() {
  TDateTime value = 0;
  TryEncodeDateTime(1994, 11, 6, 8, 49, 37, 0, value);
  // The encoded parts are the GMT time; the zone's offset makes them local, and the packers turn
  // that back, so 08:49:37 GMT comes out in any zone.
  return value + LocalUtcOffsetDays();
}

class ReplyClock : public ::testing::Test {
 protected:
  // The clock is shared by the whole process, so TearDown has to take it away again or later tests
  // would see 1994.
  void SetUp() override { SetReplyClock(FixedNow); }
  void TearDown() override { SetReplyClock(nullptr); }
};

TEST_F(ReplyClock, PacksEveryReplyByteForByte) {
  const std::string server = "Server: Varnholt Sorvane 1.x\r\n";
  const std::string date = "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  EXPECT_EQ(PackJSONReply("{\"result\":\"ok\"}"),
            "HTTP/1.1 200 OK\r\n" + server +
                "Content-Type: application/json\r\nContent-Length: 15\r\n" + date +
                "Cache-Control: no-store\r\n\r\n{\"result\":\"ok\"}");
  // A TDateTime counts days, so minus 1 is the day before, Saturday the 5th. Expires lies ten
  // seconds after the clock: 08:49:37 becomes 08:49:47.
  EXPECT_EQ(PackReply200("abc", "text/html", "utf-8", FixedNow() - 1),
            "HTTP/1.1 200 OK\r\n" + server +
                "Content-Type: text/html; charset=utf-8\r\nContent-Length: 3\r\n" + date +
                "Last-Modified: Sat, 05 Nov 1994 08:49:37 GMT\r\n"
                "Expires:Sun, 06 Nov 1994 08:49:47 GMT\r\n\r\nabc");
  EXPECT_EQ(PackReply301("http://127.0.0.1:4951/show/x"),
            "HTTP/1.1 301 Moved Permanently\r\n" + server +
                "Content-Type: text/html\r\nLocation: http://127.0.0.1:4951/show/x\r\n"
                "Cache-Control: no-store\r\n\r\n");
  // An empty charset adds no charset part, and with -1 as the time the head has Cache-Control:
  // no-store and no Last-Modified or Expires.
  EXPECT_EQ(PackReply304("image/png", "", -1), "HTTP/1.1 304 Not Modified\r\n" + server +
                                                   "Content-Type: image/png\r\n" + date +
                                                   "Cache-Control: no-store\r\n\r\n");
  // Without a text the head names neither type nor length; with one it gives both, here 11 for the
  // bytes of <p>none</p>.
  EXPECT_EQ(PackReply404(),
            "HTTP/1.1 404 Not Found\r\n" + server + "Cache-Control: no-store\r\n\r\n");
  EXPECT_EQ(PackReply404("<p>none</p>"),
            "HTTP/1.1 404 Not Found\r\n" + server +
                "Content-Type: text/html; charset=utf-8\r\nContent-Length: 11\r\n"
                "Cache-Control: no-store\r\n\r\n<p>none</p>");
}

// A reply text written after room kept for its head is packed into the
// same bytes, the head put into the room without moving the text; without
// room enough the text moves and the bytes are still the same.
TEST_F(ReplyClock, ATextWrittenAfterRoomIsPackedWhereItLies) {
  const std::string body = "{\"result\":\"ok\",\r\n\"data\":{\"items\":[]}}";
  TReplyText roomy = TReplyText::WithRoom();
  roomy.bytes += body;
  // The address of the text's first byte, taken after the append because an append may move the
  // buffer.
  const char* const written = roomy.bytes.data() + roomy.start;
  const TReplyText packed = PackJSONReply(std::move(roomy));
  EXPECT_EQ(packed.view(), PackJSONReply(body));
  // Counting the body's size back from the end of the packed reply gives the place where the text
  // now begins; the same address means it was not moved.
  EXPECT_EQ(packed.view().data() + packed.view().size() - body.size(), written);

  // Both rooms are too small for any head: the status line "HTTP/1.1 200 OK" with its line end
  // already takes 17 bytes.
  for (size_t room : {size_t{0}, size_t{5}}) {
    TReplyText tight{std::string(room, ' ') + body, room};
    EXPECT_EQ(PackJSONReply(std::move(tight)).view(), PackJSONReply(body)) << room;
  }
}

TEST(ContentTypeLine, FollowsTheCharsetRule) {
  // The type that stands in for an empty one gets no charset, even though one was passed.
  EXPECT_EQ(ContentTypeLine("", "utf-8"), "Content-Type: application/octet-stream\r\n");
  // A charset already in the type wins over the one passed.
  EXPECT_EQ(ContentTypeLine("text/html; charset=koi8-r", "utf-8"),
            "Content-Type: text/html; charset=koi8-r\r\n");
  EXPECT_EQ(ContentTypeLine("text/plain", ""), "Content-Type: text/plain\r\n");
}

// Hands out the given pieces one per read, then reports the peer closed.
class PieceSource : public TMessageSource {
 public:
  PieceSource(std::vector<std::string> pieces, bool closedIsFailure)
      : pieces_(std::move(pieces)), closed_is_failure_(closedIsFailure) {}
  // Gives bytes of one piece per call at most. A piece larger than the buffer is cut and its rest
  // waits: 10 bytes read into room for 4 come as 4, 4 and 2. After the last piece it returns 0,
  // the sign of a closed peer, so an empty piece in the list would look like a close as well.
  int64_t Receive(char* buffer, size_t size) override {
    if (next_ >= pieces_.size()) return 0;
    std::string& piece = pieces_[next_];
    const size_t n = std::min(size, piece.size());
    piece.copy(buffer, n);
    piece.erase(0, n);
    if (piece.empty()) ++next_;
    return static_cast<int64_t>(n);
  }
  bool ClosedIsFailure() const override { return closed_is_failure_; }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
  bool closed_is_failure_;
};

TEST(ReadRequestMessage, ReadsABodyInPiecesAndKeepsExtraBytes) {
  // The first piece ends inside the body with 4 of its 10 bytes; ":" makes 5, "12}" makes 8, and
  // only "XYZ" takes it past 10.
  PieceSource source(
      {"post /REQUEST/1.2/getcats HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"a\"", ":", "12}", "XYZ"},
      false);
  TRequestMessage m;
  ASSERT_TRUE(ReadRequestMessage(source, m));
  EXPECT_TRUE(m.IsPostData);
  // The action is put in lower case; the method is recognised in any case.
  EXPECT_EQ(m.action, "request");
  EXPECT_EQ(m.query, "1.2/getcats");
  // The kept headers stop before the line end of the last header, so neither it nor the blank line
  // is included.
  EXPECT_EQ(m.headers, "post /REQUEST/1.2/getcats HTTP/1.1\r\nContent-Length: 10");
  // Just the announced 10 bytes are compared, since what came after them in the last read may
  // follow in PostData.
  EXPECT_EQ(m.PostData.substr(0, 10), "{\"a\":12}XY");
}

TEST(ReadRequestMessage, ReadsALargeBody) {
  const std::string body(100000, 'b');
  // The header's name is found in lower case too.
  PieceSource source({"POST /request/x HTTP/1.1\r\ncontent-length: 100000\r\n\r\n", body}, true);
  TRequestMessage m;
  ASSERT_TRUE(ReadRequestMessage(source, m));
  EXPECT_EQ(m.PostData, body);
}

TEST(ReadRequestMessage, DropsABadContentLength) {
  // Negative, not a number, empty, one byte over the limit of 1073741824, too large for 64 bits,
  // and digits followed by a letter.
  for (const char* value : {"-1", "abc", "", "1073741825", "99999999999999999999", "12x"}) {
    PieceSource source(
        {std::string("POST /request/1.2/x HTTP/1.1\r\nContent-Length: ") + value + "\r\n\r\n{}"},
        false);
    TRequestMessage m;
    EXPECT_FALSE(ReadRequestMessage(source, m)) << value;
  }
  int64_t length = 0;
  EXPECT_TRUE(ParseContentLength("1073741824", length));
  EXPECT_EQ(length, kMaxContentLength);
}

TEST(ReadRequestMessage, TcpRoutesCutHeadersButNoTransportRunsACutBody) {
  // The peer closes after the request line, before the blank line. Where closing is no failure the
  // message passes with an empty action; where it is one, the read fails.
  PieceSource tcp({"GET /request/1.2/x HTTP/1.1\r\n"}, false);
  TRequestMessage m;
  ASSERT_TRUE(ReadRequestMessage(tcp, m));
  EXPECT_EQ(m.action, "");
  PieceSource pipe({"GET /request/1.2/x HTTP/1.1\r\n"}, true);
  EXPECT_FALSE(ReadRequestMessage(pipe, m));
  for (bool closedIsFailure : {false, true}) {
    // Only 3 of the 9 announced bytes arrive, and that fails whatever the source says about
    // closing.
    PieceSource shortBody({"POST /request/q HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc"},
                          closedIsFailure);
    EXPECT_FALSE(ReadRequestMessage(shortBody, m)) << "closed is failure: " << closedIsFailure;
  }
}

TEST(ReadRequestMessage, DropsEndlessHeaders) {
  // 80 pieces of 16384 bytes make 1310720 bytes without a blank line.
  std::vector<std::string> pieces(80, std::string(16384, 'h'));
  PieceSource source(pieces, false);
  TRequestMessage m;
  EXPECT_FALSE(ReadRequestMessage(source, m));
}

TEST(ReadRequestMessage, TheHeaderLimitCountsBytesNotReads) {
  // The whole block, end included, comes in one piece that is one byte
  // over the limit.
  std::string head = "GET /show/x HTTP/1.1\r\nX-Long: ";
  // Fills the block to one byte over the limit. The blank line added later is not part of the
  // count, so dropping one "h" brings it exactly to the limit, which still passes.
  head += std::string(kMaxHeaderBytes + 1 - head.size(), 'h');
  PieceSource over({head + "\r\n\r\n"}, false);
  TRequestMessage m;
  EXPECT_FALSE(ReadRequestMessage(over, m));
  head.pop_back();
  PieceSource within({head + "\r\n\r\n"}, false);
  ASSERT_TRUE(ReadRequestMessage(within, m));
  EXPECT_EQ(m.action, "show");
}

// Records the room each read offers and whether the headers were seen
// before the first body byte was asked for.
class WatchedSource : public PieceSource {
 public:
  WatchedSource(std::vector<std::string> pieces, bool acceptBody)
      : PieceSource(std::move(pieces), false), accept_body_(acceptBody) {}
  int64_t Receive(char* buffer, size_t size) override {
    largest_room = std::max(largest_room, size);
    ++reads;
    return PieceSource::Receive(buffer, size);
  }
  // Called between the headers and the body. It notes how many reads were made so far, and its
  // answer decides whether the body is read at all.
  bool HeadersRead(const TRequestMessage& message, size_t BodyLength) override {
    announced = BodyLength;
    reads_before_body = reads;
    headers = message.headers;
    return accept_body_;
  }
  size_t largest_room = 0;
  size_t announced = 0;
  int reads = 0;
  // -1 shows that HeadersRead was not called; a count of reads cannot equal it.
  int reads_before_body = -1;
  std::string headers;

 private:
  bool accept_body_;
};

TEST(ReadRequestMessage, AnAnnouncedLengthCostsNoMemoryBeforeItsBytes) {
  // One byte of the announced gigabyte comes and then the peer closes. Had the reader made room
  // for the announced length, largest_room would show it.
  WatchedSource source({"POST /request/1.2/x HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n{"},
                       true);
  TRequestMessage m;
  EXPECT_FALSE(ReadRequestMessage(source, m));
  EXPECT_EQ(source.announced, size_t{1} << 30);
  EXPECT_LE(source.largest_room, kReadBufferSize);
}

TEST(ReadRequestMessage, TheHeadersAreCheckedBeforeTheBodyIsRead) {
  // The body lies in a piece of its own, so reading on would need another call and raise reads.
  WatchedSource refused({"POST /request/1.2/x HTTP/1.1\r\nContent-Length: 5000000\r\n\r\n",
                         std::string(5000000, 'b')},
                        false);
  TRequestMessage m;
  // A refused body is no failed read: the message comes back with its headers, marked as skipped.
  ASSERT_TRUE(ReadRequestMessage(refused, m));
  EXPECT_TRUE(m.BodySkipped);
  EXPECT_EQ(refused.reads, refused.reads_before_body) << "read on after the headers";
  EXPECT_EQ(refused.headers, "POST /request/1.2/x HTTP/1.1\r\nContent-Length: 5000000");
  EXPECT_TRUE(m.PostData.empty());

  WatchedSource accepted({"POST /request/1.2/x HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "abc"},
                         true);
  // The same message is used again, so the skipped mark of the first read has to be cleared.
  ASSERT_TRUE(ReadRequestMessage(accepted, m));
  EXPECT_FALSE(m.BodySkipped);
  EXPECT_EQ(m.PostData, "abc");
}

TEST(ParseRequestLine, SplitsTheRoute) {
  struct Case {
    const char* line;
    const char* action;
    const char* query;
    bool post;
  };
  // The action needs a closing "/" or "?": "/show" alone gives none, "/show/" gives "show". What
  // follows is the query, slashes and case kept, so "/DoAction/Save" splits into "doaction" and
  // "Save". A tab may stand after the method.
  for (const Case& c :
       {Case{"GET /show HTTP/1.1", "", "", false}, Case{"GET /show/ HTTP/1.1", "show", "", false},
        Case{"GET /show?a/b HTTP/1.1", "show", "a/b", false},
        Case{"Post\t/DoAction/Save HTTP/1.1", "doaction", "Save", true},
        Case{"GET /action/1.1/ping HTTP/1.1", "action", "1.1/ping", false},
        Case{"", "", "", false}}) {
    TRequestMessage m;
    ParseRequestLine(c.line, m);
    EXPECT_EQ(m.action, c.action) << c.line;
    EXPECT_EQ(m.query, c.query) << c.line;
    EXPECT_EQ(m.IsPostData, c.post) << c.line;
  }
}

}  // namespace
}  // namespace sorvane
