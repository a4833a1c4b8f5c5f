#include "client/core/request_text.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>

#include "common/base64.h"
#include "common/mime_types.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

// Between two members, as the JSON writer puts it.
constexpr std::string_view kSeparator = ",\r\n";
// Room for the head: its fixed text is about 100 bytes and a request name.
constexpr size_t kHeadRoom = 192;
// Room for the connection's members and the closing brace.
constexpr size_t kTailRoom = 256;
// Every UTF-16 unit of a text takes at most this many bytes in JSON (a
// control character written as \u00XX).
constexpr size_t kBytesPerUnit = 6;

// The members of an object's JSON text, without its braces; empty for an
// object without members.
std::string_view Inner(std::string_view object_text) {
  if (object_text.size() <= 2) return {};
  return object_text.substr(1, object_text.size() - 2);
}

void AppendInner(const TJSONData& members, std::string& out) {
  const std::string text = members.stringify();
  out += Inner(text);
}

bool NeedsNoEscape(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

// The quoted "data:<type>;base64,<Base64>" string the tree writes for
// bytes, the type read from their first bytes.
void AppendDataString(std::string_view bytes, std::string& out) {
  const std::string type = WideToUtf8(MimeFromSignature(bytes));
  if (!NeedsNoEscape(type)) {
    TJSONData value;
    value.AddStrAsBase64(u"v", bytes, MimeFromSignature(bytes));
    const std::string text = value.stringify();
    out += Inner(text).substr(4);  // after "v":
    return;
  }
  out += "\"data:";
  out += type;
  out += ";base64,";
  const auto length = static_cast<size_t>(Base64EncodedLength(static_cast<int64_t>(bytes.size())));
  const size_t at = out.size();
  out.resize(at + length);
  Base64EncodeBuf(bytes.data(), out.data() + at, static_cast<int64_t>(bytes.size()));
  out += '"';
}

void AppendFile(const TItemContentFile& file, std::string& out) {
  out += "{\"data\":";
  AppendDataString(file.data, out);
  TJSONData rest;
  rest.AddWideStr(u"TextData", file.TextData);
  rest.AddWideStr(u"url", file.url);
  rest.AddWideStr(u"mime", file.mime);
  rest.AddWideStr(u"chset", file.chset);
  out += kSeparator;
  AppendInner(rest, out);
  out += '}';
}

size_t DataLength(std::string_view bytes) {
  // "data:", the type, ";base64," and the quotes: 64 bytes hold them.
  return 64 + static_cast<size_t>(Base64EncodedLength(static_cast<int64_t>(bytes.size())));
}

size_t FileLengthBound(const TItemContentFile& file) {
  return DataLength(file.data) + 64 +
         kBytesPerUnit *
             (file.TextData.size() + file.url.size() + file.mime.size() + file.chset.size());
}

// A buffer this large asks for huge pages: a few faults instead of one for
// every 4 KiB it fills.
constexpr size_t kHugePageBytes = size_t{2} << 20;

// Never destroyed: a request thread may still end a save while the process
// exits.
struct TKeptText {
  std::mutex lock;
  std::string text;
};
TKeptText& Kept() {
  static TKeptText& kept = *new TKeptText;
  return kept;
}

// A buffer of at least capacity bytes, empty: the kept one when it is large
// enough, else a new one.
std::string TakeBuffer(size_t capacity) {
  std::string text;
  {
    TKeptText& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.lock);
    if (kept.text.capacity() >= capacity) text.swap(kept.text);
  }
  if (text.capacity() >= capacity) {
    text.clear();
    return text;
  }
  text.reserve(capacity);
  if (capacity >= 2 * kHugePageBytes) {
    // Only whole huge pages inside the buffer: its untouched storage.
    const auto begin = reinterpret_cast<uintptr_t>(text.data());
    const uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t last = (begin + capacity) & ~(kHugePageBytes - 1);
    if (last > first) {
      ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
  }
  return text;
}

void KeepBuffer(std::string text) {
  if (text.capacity() > kKeptTextBytes) return;
  TKeptText& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.lock);
  if (text.capacity() > kept.text.capacity()) kept.text.swap(text);
}

}  // namespace

void AppendRequestHead(std::string& out, TRequestId id, bool async, size_t body_length) {
  out += "POST /";
  out += async ? "asyncrequest" : "request";
  out += "/1.2/";
  out += RequestName(id);
  out += " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: ";
  out += std::to_string(body_length);
  out += "\r\nAccept: */*\r\n\r\n";
}

void AppendItemJson(const TItemData& item, std::string& out) {
  TJSONData type;
  type.AddInteger(u"itemType", item.ItemType);
  out += '{';
  AppendInner(type, out);
  if (item.ItemType == itPage) {
    out += kSeparator;
    out += "\"content\":{\"main\":";
    AppendFile(item.content.MainFile, out);
    out += kSeparator;
    out += "\"files\":[";
    bool first = true;
    for (const TItemContentFile& file : item.content.files) {
      if (!first) out += kSeparator;
      first = false;
      AppendFile(file, out);
    }
    out += "]}";
  }
  out += kSeparator;
  out += "\"metaData\":";
  out += item.MetaData.ToJSON()->stringify();
  out += kSeparator;
  out += "\"citationData\":";
  out += item.citation.ToJSON()->stringify();
  out += kSeparator;
  out += "\"thumbnail\":";
  AppendDataString(item.thumbnail, out);
  out += kSeparator;
  out += "\"icon\":";
  AppendDataString(item.icon, out);
  out += '}';
}

size_t ItemJsonLengthBound(const TItemData& item) {
  size_t length = 256 + DataLength(item.thumbnail) + DataLength(item.icon);
  if (item.ItemType == itPage) {
    length += FileLengthBound(item.content.MainFile);
    for (const TItemContentFile& file : item.content.files) length += FileLengthBound(file);
  }
  const TItemMetaData& meta = item.MetaData;
  const TItemCitation& cit = item.citation;
  size_t units = meta.url.size() + meta.title.size() + meta.comment.size() + meta.KeyWords.size();
  for (const std::u16string* text :
       {&cit.Author, &cit.Copyright, &cit.BookTitle, &cit.Editor, &cit.Translator,
        &cit.NameOfTheForum, &cit.CityPublished, &cit.PostingDate, &cit.Publisher, &cit.Custom1,
        &cit.Custom2, &cit.Custom3}) {
    units += text->size();
  }
  // The member names, numbers and the date of both records.
  return length + 1024 + kBytesPerUnit * units;
}

TItemRequestText::TItemRequestText(const TJSONData& before, const TItemData& item,
                                   const TJSONData& after)
    : head_room_(kHeadRoom) {
  const std::string before_text = before.stringify();
  const std::string after_text = after.stringify();
  text_ = TakeBuffer(head_room_ + before_text.size() + ItemJsonLengthBound(item) +
                     after_text.size() + kTailRoom);
  text_.assign(head_room_, ' ');
  text_ += '{';
  text_ += Inner(before_text);
  if (!Inner(before_text).empty()) text_ += kSeparator;
  text_ += "\"itemData\":";
  AppendItemJson(item, text_);
  if (!Inner(after_text).empty()) {
    text_ += kSeparator;
    text_ += Inner(after_text);
  }
  open_end_ = text_.size();
}

TItemRequestText::~TItemRequestText() {
  KeepBuffer(std::move(text_));
}

std::string_view TItemRequestText::Message(TRequestId id, bool async, const TJSONData* tail) {
  text_.resize(open_end_);
  if (tail != nullptr) {
    const std::string tail_text = tail->stringify();
    if (!Inner(tail_text).empty()) {
      text_ += kSeparator;
      text_ += Inner(tail_text);
    }
  }
  text_ += '}';
  std::string head;
  AppendRequestHead(head, id, async, text_.size() - head_room_);
  if (head.size() > head_room_) {
    // Not met by any request name: the room grows rather than fail.
    const size_t more = head.size() - head_room_;
    text_.insert(0, more, ' ');
    head_room_ += more;
    open_end_ += more;
  }
  const size_t at = head_room_ - head.size();
  text_.replace(at, head.size(), head);
  return std::string_view(text_).substr(at);
}

}  // namespace sorvane::client
