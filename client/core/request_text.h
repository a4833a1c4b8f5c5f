// The text of the requests that carry a whole item (the saves). Its JSON
// body is written once, on the caller's thread, into one buffer that keeps
// room for the message's head in front and for the connection's own members
// at its end; the files' bytes go into it as Base64 directly. The request
// thread then only closes the body, puts the head before it and sends the
// buffer as it stands: no tree of the item, no second copy of its bytes, no
// growing buffer. The text is the one the item's JSON tree would give.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "client/core/request_names.h"
#include "common/item_data.h"
#include "common/json_data.h"

namespace sorvane::client {

// Appends the request's head: "POST /request/1.2/<name> HTTP/1.1" (or
// "/asyncrequest/" for a message without reply), the JSON content type and
// the body's length, then the empty line.
void AppendRequestHead(std::string& out, TRequestId id, bool async, size_t body_length);

// Appends item's JSON text exactly as item.ToJSON()->stringify() writes it.
void AppendItemJson(const TItemData& item, std::string& out);

// The length AppendItemJson will write, or a little more.
size_t ItemJsonLengthBound(const TItemData& item);

// The buffer of a sent save is kept for the next one, up to this size: fresh
// memory costs a page fault for every page the text fills, more than the
// writing. A larger buffer is not held: the save's own work would take fresh
// memory in its place; a new one asks for huge pages instead.
constexpr size_t kKeptTextBytes = size_t{2} << 20;

class TItemRequestText {
 public:
  // The body: the members of before (an object), "itemData" with item, the
  // members of after; left open for the connection's members.
  TItemRequestText(const TJSONData& before, const TItemData& item, const TJSONData& after);
  // Leaves the buffer for the next save.
  ~TItemRequestText();
  TItemRequestText(const TItemRequestText&) = delete;
  TItemRequestText& operator=(const TItemRequestText&) = delete;

  // Where the text lives (tests).
  const char* data() const { return text_.data(); }

  // The whole message: the body closed after the members of tail (an
  // object; null for none), the head in front. A later call (the request
  // sent again after a reconnect) replaces the previous tail. The text stays
  // valid until the next call or the object's end.
  std::string_view Message(TRequestId id, bool async, const TJSONData* tail);

 private:
  std::string text_;
  size_t head_room_;  // bytes kept before the body for the head
  size_t open_end_;   // the body's end before the tail
};

}  // namespace sorvane::client
