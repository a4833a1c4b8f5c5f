#include "server/tasks/message_framing.h"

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

std::mutex clock_lock;
std::function<TDateTime()> reply_clock;

TDateTime ReplyNow() {
  std::lock_guard<std::mutex> guard(clock_lock);
  return reply_clock ? reply_clock() : NowLocal();
}

bool IsSeparator(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// The next word of line from pos, separated by characters of code 32 or below.
std::string_view NextWord(std::string_view line, size_t& pos) {
  while (pos < line.size() && IsSeparator(line[pos])) ++pos;
  const size_t start = pos;
  while (pos < line.size() && !IsSeparator(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

std::string CacheLines(TDateTime now, TDateTime lastModified) {
  if (lastModified == -1) return std::string(kNoStore);
  std::string out = "Last-Modified: " + DateTimeToHttpDate(lastModified) + "\r\n";
  out += "Expires:" + DateTimeToHttpDate(now + 10000.0 / kMsecPerDay) + "\r\n";
  return out;
}

// The receive buffer of one message: bytes read so far and room after them.
class TReadBuffer {
 public:
  TReadBuffer() : data_(kReadBufferSize, '\0') {}
  size_t size() const { return used_; }
  size_t free() const { return data_.size() - used_; }
  std::string_view view() const { return std::string_view(data_.data(), used_); }
  // Doubles until at least need bytes are free; false past the limit.
  bool Reserve(size_t need, size_t limit) {
    if (need > limit || used_ > limit - need) return false;
    size_t capacity = data_.size();
    while (capacity - used_ < need) capacity = capacity > limit / 2 ? limit : capacity * 2;
    if (capacity != data_.size()) data_.resize(capacity);
    return true;
  }
  int64_t ReceiveFrom(TMessageSource& source) {
    const int64_t got = source.Receive(data_.data() + used_, free());
    if (got > 0) used_ += static_cast<size_t>(got);
    return got;
  }

 private:
  std::string data_;
  size_t used_ = 0;
};

}  // namespace

void SetReplyClock(std::function<TDateTime()> clock) {
  std::lock_guard<std::mutex> guard(clock_lock);
  reply_clock = std::move(clock);
}

void ParseRequestLine(std::string_view headers, TRequestMessage& message) {
  const size_t eol = headers.find_first_of("\r\n");
  const std::string_view line = headers.substr(0, eol);
  size_t pos = 0;
  const std::string_view method = NextWord(line, pos);
  std::string_view path = NextWord(line, pos);
  message.IsPostData = AsciiLower(method) == "post";
  message.action.clear();
  message.query.clear();
  if (!path.empty()) path.remove_prefix(1);
  const size_t split = path.find_first_of("/?");
  if (split == std::string_view::npos) return;
  message.action = AsciiLower(path.substr(0, split));
  message.query = std::string(path.substr(split + 1));
}

bool ParseContentLength(std::string_view text, int64_t& length) {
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
  if (buffer.ReceiveFrom(source) < 0) return false;
  size_t headerEnd = std::string_view::npos;
  size_t bodyLength = 0;
  bool done = false;
  while (!done) {
    if (headerEnd == std::string_view::npos) {
      headerEnd = buffer.view().find(kEndOfHeaders);
      if (headerEnd != std::string_view::npos) {
        message.headers = std::string(buffer.view().substr(0, headerEnd));
        ParseRequestLine(message.headers, message);
        if (!message.IsPostData) break;
        int64_t length = 0;
        if (!ParseContentLength(GetHeaderValue(message.headers, "content-length:"), length)) {
          return false;
        }
        bodyLength = static_cast<size_t>(length);
        const size_t total = headerEnd + kEndOfHeaders.size() + bodyLength;
        if (!buffer.Reserve(total - buffer.size(), kMaxHeaderBytes + kMaxContentLength)) {
          return false;
        }
      } else if (buffer.size() > kMaxHeaderBytes) {
        return false;
      }
    }
    const bool known = headerEnd != std::string_view::npos;
    if (known && buffer.size() >= headerEnd + kEndOfHeaders.size() + bodyLength) break;
    // A body's whole length was reserved with the headers; only a header
    // block still growing needs more room.
    if (!known && buffer.free() < kReadBufferSize &&
        !buffer.Reserve(buffer.free() + 1, kMaxHeaderBytes + kMaxContentLength)) {
      return false;
    }
    const int64_t got = buffer.ReceiveFrom(source);
    if (got < 0) return false;
    if (got == 0) {
      if (source.ClosedIsFailure()) return false;
      done = true;
    }
  }
  if (headerEnd != std::string_view::npos && buffer.size() > headerEnd + kEndOfHeaders.size()) {
    message.PostData = std::string(buffer.view().substr(headerEnd + kEndOfHeaders.size()));
  }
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

std::string PackReply200(std::string_view body, std::string_view mime, std::string_view charset,
                         TDateTime lastModified) {
  const TDateTime now = ReplyNow();
  std::string out = "HTTP/1.1 200 OK\r\n";
  out += kServerLine;
  out += ContentTypeLine(mime, charset);
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Date: " + DateTimeToHttpDate(now) + "\r\n";
  out += CacheLines(now, lastModified);
  out += "\r\n";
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

}  // namespace sorvane
