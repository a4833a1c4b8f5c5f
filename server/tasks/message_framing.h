// The wire form of the request service: reading one HTTP/1.1-style request
// message from a connection (the same for the local socket and the loopback
// port) and packing every reply the server sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/date_helpers.h"

namespace sorvane {

// The receive buffer starts at this size and grows by doubling, as bytes
// arrive: an announced length costs no memory before its bytes are there.
constexpr size_t kReadBufferSize = 16384;
// The largest body a "content-length:" may announce (1 GiB); anything above
// closes the connection, so the buffer growth stays bounded.
constexpr int64_t kMaxContentLength = int64_t{1} << 30;
// The header block (up to its empty line) must end within this many bytes.
constexpr size_t kMaxHeaderBytes = size_t{1} << 20;

// One request message as read from a connection.
struct TRequestMessage {
  std::string headers;  // everything before the first CR LF CR LF
  bool IsPostData = false;
  std::string query;   // the path after the route segment
  std::string action;  // the route: the first path segment, lower case
  std::string PostData;
  bool BodySkipped = false;  // HeadersRead declined the body
};

// The byte stream of one connection.
class TMessageSource {
 public:
  virtual ~TMessageSource() = default;
  // Bytes read (> 0), 0 when the peer closed, < 0 on failure.
  virtual int64_t Receive(char* buffer, size_t size) = 0;
  // True when a closed peer counts as a failed read (the local socket),
  // false when what arrived is used as it is (TCP). A body that ends before
  // its announced length fails on both.
  virtual bool ClosedIsFailure() const = 0;
  // Called once the headers are parsed, before any body byte is waited for;
  // false: the body is not read (the message is handled without it).
  virtual bool HeadersRead(const TRequestMessage& /*message*/, size_t /*BodyLength*/) {
    return true;
  }
};

// Fills IsPostData, action and query from the request line of headers.
void ParseRequestLine(std::string_view headers, TRequestMessage& message);
// A "content-length:" value: decimal digits only, 0 .. kMaxContentLength.
bool ParseContentLength(std::string_view text, int64_t& length);
// Reads one message; false when the connection failed or the message must be
// dropped without a reply (bad "content-length:", oversized headers, a body
// shorter than announced).
bool ReadRequestMessage(TMessageSource& source, TRequestMessage& message);

// The reply packer. Every line ends with CR LF. lastModified -1 means none.
// "Content-Type: " line: application/octet-stream without a MIME type; the
// charset is added when given and the MIME type holds no ";".
std::string ContentTypeLine(std::string_view mime, std::string_view charset);
std::string PackReply200(std::string_view body, std::string_view mime, std::string_view charset,
                         TDateTime lastModified);
std::string PackReply301(std::string_view location);
std::string PackReply304(std::string_view mime, std::string_view charset, TDateTime lastModified);
// The body form when body is not empty, else the short form.
std::string PackReply404(std::string_view body = {});
// Refusal of a message that did not pass the safety gate.
std::string PackReply403();
// A request or action reply: 200, "application/json", "Cache-Control: no-store".
std::string PackJSONReply(std::string_view json);

// A reply written once into the buffer that is sent: its text starts at
// start, after room kept for what goes ahead of it (the reply's envelope,
// the message head), so that a large text is neither copied nor moved.
struct TReplyText {
  static constexpr size_t kRoom = 1024;

  // An empty text with the room in front.
  static TReplyText WithRoom();

  std::string bytes;
  size_t start = 0;

  std::string_view view() const { return std::string_view(bytes).substr(start); }
  // Puts front ahead of the text: into the room when it fits, else the text
  // moves.
  void Prepend(std::string_view front);
};
// As PackJSONReply, the head put ahead of the text in its room.
TReplyText PackJSONReply(TReplyText json);

// The clock of the "Date:" and "Expires:" lines (local time); tests fix it.
// An empty function restores NowLocal.
void SetReplyClock(std::function<TDateTime()> clock);

}  // namespace sorvane
