/*
 * Reads one request message from a byte source and builds the text of the replies.
 * ReadRequestMessage collects bytes in a growing buffer until the empty line ends the headers, has
 * them parsed, and for a POST goes on until the announced body is there. The reply functions put a
 * status line, the header lines and a closing empty line in front of an optional body. The reply
 * clock is the one state shared between calls: a mutex guards it, and an atomic flag lets replies
 * skip that mutex while no clock is set.
 */
#include "server/tasks/message_framing.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "common/net_helpers.h"
#include "common/string_functions.h"

namespace sorvane {

namespace {

constexpr std::string_view kEndOfHeaders = "\r\n\r\n";
constexpr std::string_view kServerLine = "Server: Varnholt Sorvane 1.x\r\n";
constexpr std::string_view kNoStore = "Cache-Control: no-store\r\n";
constexpr double kMsecPerDay = 86400000.0;

// Guards reply_clock. clock_set only says whether taking this lock is worth it.
std::mutex clock_lock;
std::function<TDateTime()> reply_clock;
// Only a test sets a clock: every other reply reads the time without the lock.
std::atomic<bool> clock_set{false};

// The function is tested again under the lock, because it may have been emptied after the flag was
// read. The clock runs with the lock held, so it must not call SetReplyClock itself.
TDateTime ReplyNow() {
  if (!clock_set.load(std::memory_order_acquire)) return NowLocal();
  std::lock_guard<std::mutex> guard(clock_lock);
  return reply_clock ? reply_clock() : NowLocal();
}

// The cast keeps bytes from 0x80 up out of the separators where char is signed; they would be
// negative there and count as below a space.
bool IsSeparator(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// The next word of line from pos, separated by characters of code 32 or below.
std::string_view NextWord(std::string_view line, size_t& pos) {
  while (pos < line.size() && IsSeparator(line[pos])) ++pos;
  // At the end of the line start equals its size, which substr accepts, so a missing word comes
  // back empty.
  const size_t start = pos;
  while (pos < line.size() && !IsSeparator(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

// A TDateTime counts days, so 10000 ms divided by 86400000 makes the reply expire ten seconds
// after now. Without a date the reply must not be stored at all.
std::string CacheLines(TDateTime now, TDateTime lastModified) {
  if (lastModified == -1) return std::string(kNoStore);
  std::string out = "Last-Modified: " + DateTimeToHttpDate(lastModified) + "\r\n";
  out += "Expires:" + DateTimeToHttpDate(now + 10000.0 / kMsecPerDay) + "\r\n";
  return out;
}

// The receive buffer of one message: bytes read so far and room after them.
class TReadBuffer {
 public:
  // The string is kept at its full size, so the source can write straight into it; used_ alone
  // tells how much is real data.
  TReadBuffer() : data_(kReadBufferSize, '\0') {}
  size_t size() const { return used_; }
  size_t free() const { return data_.size() - used_; }
  std::string_view view() const { return std::string_view(data_.data(), used_); }
  // When the buffer is full, doubles it, but never beyond limit bytes in
  // all; false when it is full at the limit.
  bool MakeRoom(size_t limit) {
    if (free() > 0) return true;
    if (data_.size() >= limit) return false;
    // Comparing with half the limit keeps the doubling from passing it. With the header limit of
    // 1048580, the size goes from 524288 to 1048576 and then to 1048580.
    data_.resize(data_.size() > limit / 2 ? limit : data_.size() * 2);
    return true;
  }
  // MakeRoom must have succeeded before this call: a read into no space could give 0, which the
  // caller takes for a closed peer.
  int64_t ReceiveFrom(TMessageSource& source) {
    const int64_t got = source.Receive(data_.data() + used_, free());
    if (got > 0) used_ += static_cast<size_t>(got);
    return got;
  }
  // Cuts the unused zero bytes off first, so they cannot end up in the body.
  std::string TakeFrom(size_t pos) {
    data_.resize(used_);
    return pos >= used_ ? std::string() : data_.substr(pos);
  }

 private:
  std::string data_;
  size_t used_ = 0;
};

// Parses the header block that ends at headerEnd; the body length to wait
// for (0 without POST) or false for a bad "content-length:".
bool TakeHeaders(std::string_view bytes, size_t headerEnd, TRequestMessage& message,
                 size_t& BodyLength) {
  message.headers = std::string(bytes.substr(0, headerEnd));
  ParseRequestLine(message.headers, message);
  BodyLength = 0;
  if (!message.IsPostData) return true;
  int64_t length = 0;
  if (!ParseContentLength(GetHeaderValue(message.headers, "content-length:"), length)) {
    return false;
  }
  // ParseContentLength has limited the value to 0 .. 1 GiB, so the cast loses nothing.
  BodyLength = static_cast<size_t>(length);
  return true;
}

}  // namespace

void SetReplyClock(std::function<TDateTime()> clock) {
  std::lock_guard<std::mutex> guard(clock_lock);
  reply_clock = std::move(clock);
  // The flag is written after the function, with release order, so a reader that sees it true also
  // finds the clock.
  clock_set.store(static_cast<bool>(reply_clock), std::memory_order_release);
}

// "POST /Items/5?x=1 HTTP/1.1" gives the action "items" and the query "5?x=1". A path with no
// further "/" or "?" leaves both empty.
void ParseRequestLine(std::string_view headers, TRequestMessage& message) {
  const size_t eol = headers.find_first_of("\r\n");
  const std::string_view line = headers.substr(0, eol);
  size_t pos = 0;
  const std::string_view method = NextWord(line, pos);
  std::string_view path = NextWord(line, pos);
  message.IsPostData = AsciiLower(method) == "post";
  message.action.clear();
  message.query.clear();
  // Drops the leading slash, which would otherwise be found as the end of the route.
  if (!path.empty()) path.remove_prefix(1);
  const size_t split = path.find_first_of("/?");
  if (split == std::string_view::npos) return;
  message.action = AsciiLower(path.substr(0, split));
  message.query = std::string(path.substr(split + 1));
}

bool ParseContentLength(std::string_view text, int64_t& length) {
  // Twelve digits fit easily into 64 bits, so the sum below cannot overflow before it is compared
  // with the maximum. length is written only on success.
  if (text.empty() || text.size() > 12) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxContentLength) return false;
  length = value;
  return true;
}

bool ReadRequestMessage(TMessageSource& source, TRequestMessage& message) {
  message = TRequestMessage{};
  TReadBuffer buffer;
  size_t headerEnd = std::string_view::npos;
  size_t total = 0;  // headers, empty line and body, once the headers are known
  size_t searched = 0;
  for (;;) {
    // Room for the header block, then exactly for the announced message:
    // extra bytes that came with the last read are kept, no more is asked.
    const size_t limit = headerEnd == std::string_view::npos
                             ? kMaxHeaderBytes + kEndOfHeaders.size()
                             : std::max(total, buffer.size());
    // Tested before any further read, so a body that came along with the headers, or one of length
    // 0, is not waited for.
    if (headerEnd != std::string_view::npos && buffer.size() >= total) break;
    if (!buffer.MakeRoom(limit)) return false;
    const int64_t got = buffer.ReceiveFrom(source);
    if (got < 0) return false;
    if (got == 0) {
      // A closed peer: cut headers go on as an empty route on TCP (404);
      // a body that ends early is never run as if it were whole.
      return headerEnd == std::string_view::npos && !source.ClosedIsFailure();
    }
    if (headerEnd != std::string_view::npos) continue;
    // The end mark may lie across two reads, so the search steps back three bytes: after 100
    // searched bytes it resumes at 97.
    const size_t from = searched > kEndOfHeaders.size() ? searched - kEndOfHeaders.size() + 1 : 0;
    headerEnd = buffer.view().find(kEndOfHeaders, from);
    searched = buffer.size();
    if (headerEnd == std::string_view::npos) {
      if (buffer.size() > kMaxHeaderBytes) return false;
      continue;
    }
    if (headerEnd > kMaxHeaderBytes) return false;
    size_t BodyLength = 0;
    if (!TakeHeaders(buffer.view(), headerEnd, message, BodyLength)) return false;
    if (!message.IsPostData) break;
    // The source may decline the body; the message then counts as read, with PostData left empty.
    if (!source.HeadersRead(message, BodyLength)) {
      message.BodySkipped = true;
      return true;
    }
    total = headerEnd + kEndOfHeaders.size() + BodyLength;
  }
  // Bytes beyond the announced length stay in PostData, and so does anything that arrived behind
  // the headers of a request other than POST.
  message.PostData = buffer.TakeFrom(headerEnd + kEndOfHeaders.size());
  return true;
}

std::string ContentTypeLine(std::string_view mime, std::string_view charset) {
  if (mime.empty()) return "Content-Type: application/octet-stream\r\n";
  std::string out = "Content-Type: " + std::string(mime);
  if (!charset.empty() && mime.find(';') == std::string_view::npos) {
    out += "; charset=" + std::string(charset);
  }
  return out + "\r\n";
}

namespace {

std::string Head200(size_t bodySize, std::string_view mime, std::string_view charset,
                    TDateTime lastModified) {
  // One reading of the clock serves both "Date:" and "Expires:", so the two lines always fit
  // together.
  const TDateTime now = ReplyNow();
  std::string out = "HTTP/1.1 200 OK\r\n";
  out += kServerLine;
  out += ContentTypeLine(mime, charset);
  out += "Content-Length: " + std::to_string(bodySize) + "\r\n";
  out += "Date: " + DateTimeToHttpDate(now) + "\r\n";
  out += CacheLines(now, lastModified);
  out += "\r\n";
  return out;
}

}  // namespace

std::string PackReply200(std::string_view body, std::string_view mime, std::string_view charset,
                         TDateTime lastModified) {
  std::string out = Head200(body.size(), mime, charset, lastModified);
  out += body;
  return out;
}

std::string PackReply301(std::string_view location) {
  std::string out = "HTTP/1.1 301 Moved Permanently\r\n";
  out += kServerLine;
  out += ContentTypeLine("text/html", {});
  out += "Location: " + std::string(location) + "\r\n";
  out += kNoStore;
  out += "\r\n";
  return out;
}

std::string PackReply304(std::string_view mime, std::string_view charset, TDateTime lastModified) {
  const TDateTime now = ReplyNow();
  std::string out = "HTTP/1.1 304 Not Modified\r\n";
  out += kServerLine;
  out += ContentTypeLine(mime, charset);
  out += "Date: " + DateTimeToHttpDate(now) + "\r\n";
  out += CacheLines(now, lastModified);
  out += "\r\n";
  return out;
}

std::string PackReply404(std::string_view body) {
  std::string out = "HTTP/1.1 404 Not Found\r\n";
  out += kServerLine;
  if (!body.empty()) {
    out += ContentTypeLine("text/html", "utf-8");
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  out += kNoStore;
  out += "\r\n";
  out += body;
  return out;
}

std::string PackReply403() {
  std::string out = "HTTP/1.1 403 Forbidden\r\n";
  out += kServerLine;
  out += kNoStore;
  out += "\r\n";
  return out;
}

std::string PackJSONReply(std::string_view json) {
  return PackReply200(json, "application/json", {}, -1);
}

TReplyText TReplyText::WithRoom() {
  TReplyText text;
  text.bytes.assign(kRoom, ' ');
  // The text starts out empty, as start equals the size. It grows by appending to bytes, behind
  // the room.
  text.start = kRoom;
  return text;
}

// With start at 1024, a front of 200 bytes overwrites 824 to 1023 and start becomes 824. With
// start at 100, a front of 300 replaces those 100 bytes, the text moves by 200 and no room is
// left.
void TReplyText::Prepend(std::string_view front) {
  if (front.size() <= start) {
    start -= front.size();
    bytes.replace(start, front.size(), front);
  } else {
    bytes.replace(0, start, front);
    start = 0;
  }
}

TReplyText PackJSONReply(TReplyText json) {
  // The length is taken before the head goes in and leaves out the unused room: 5000 bytes with
  // start at 824 announce 4176.
  json.Prepend(Head200(json.bytes.size() - json.start, "application/json", {}, -1));
  return json;
}

}  // namespace sorvane
