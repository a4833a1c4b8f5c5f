#include "client/core/items_reply.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/date_helpers.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

// A long items array is read in parts on up to this many threads, each
// part at least this many bytes of it.
constexpr size_t kReaderThreads = 8;
constexpr size_t kPartBytes = size_t{1} << 20;
// Room for an item of a part per this many bytes of it (more come in as
// they are needed).
constexpr size_t kItemBytes = 160;

// The members of an item that the mirror keeps.
enum class TField { None, ItemId, Title, Date, Url, ImgH, ImgW, IconMark, Icon, ItemType };

TField FieldNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, TField> kNames[] = {
      {"itemId", TField::ItemId},     {"title", TField::Title}, {"date", TField::Date},
      {"url", TField::Url},           {"imgH", TField::ImgH},   {"imgW", TField::ImgW},
      {"iconMark", TField::IconMark}, {"icon", TField::Icon},   {"itemType", TField::ItemType},
  };
  for (const auto& [text, field] : kNames)
    if (text == name) return field;
  return TField::None;
}

// As the parser ends a bare token (a number, true, false or null).
bool EndsToken(char c) {
  return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == ']' || c == '}';
}

// Plain decimal digits, with a sign, that fit 32 bits: the value the
// parser's number gives. False for any other text.
bool PlainInteger(std::string_view text, int32_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 9) return false;
  int32_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// A value on its own as the parser reads it: the member "v" of an object
// around it, for the getters of a tree.
std::unique_ptr<TJSONData> Alone(std::string_view value) {
  std::string text = "{\"v\":";
  text += value;
  text += '}';
  return ParseJSON(text);
}

class TItemsReader {
 public:
  TItemsReader(std::string_view text, const std::function<void(TItemFields&)>& take)
      : text_(text), take_(take) {}

  bool Read() {
    Blanks();
    if (at_ >= text_.size() || text_[at_] != '{') return false;
    ++at_;
    bool haveResult = false, haveData = false, itemsFound = false;
    std::string result;
    size_t dataAt = std::string_view::npos;
    // Only what is passed over is scanned for its end: the data and its
    // items are read once, as they come.
    ForEachMember([&](std::string_view name, bool plainName) {
      if (plainName && name == "result" && !haveResult) {
        const TSpan value = ValueAt(at_);
        haveResult = true;
        result = Bytes(value);
        at_ = value.end;
        if (result != "ok") return false;
        if (dataAt != std::string_view::npos) {
          // The data came first: read now that the result is known.
          const size_t resume = at_;
          at_ = dataAt;
          itemsFound = ReadData();
          at_ = resume;
        }
        return true;
      }
      if (plainName && name == "data" && !haveData) {
        haveData = true;
        if (haveResult) {
          itemsFound = ReadData();
          return true;
        }
        dataAt = at_;
      }
      at_ = ValueAt(at_).end;
      return true;
    });
    return haveResult && result == "ok" && itemsFound;
  }

 private:
  void Blanks() {
    while (at_ < text_.size() && static_cast<unsigned char>(text_[at_]) <= ' ') ++at_;
  }
  void BlanksAndCommas() {
    while (at_ < text_.size() &&
           (static_cast<unsigned char>(text_[at_]) <= ' ' || text_[at_] == ','))
      ++at_;
  }

  // The end of the string whose opening quote is at from (the text's end
  // when it does not close), and whether it holds an escape. Most strings
  // are short: their bytes are searched 16 at a time for the quote and the
  // backslash at once.
  size_t StringEnd(size_t from, bool& escaped) const {
    const char* const base = text_.data();
    const char* const end = base + text_.size();
    const char* p = base + from + 1;
    escaped = false;
    while (p < end) {
#if defined(__SSE2__)
      const __m128i quote = _mm_set1_epi8('"');
      const __m128i slash = _mm_set1_epi8('\\');
      while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, slash)));
        if (hits != 0) {
          p += std::countr_zero(static_cast<unsigned>(hits));
          break;
        }
        p += 16;
      }
#endif
      while (p < end && *p != '"' && *p != '\\') ++p;
      if (p >= end) break;
      if (*p == '"') return static_cast<size_t>(p - base) + 1;
      // A backslash and the byte it escapes.
      escaped = true;
      p += 2;
    }
    return text_.size();
  }

  // Where a value ends, and whether it is a string without escapes (its
  // bytes can be taken as they stand).
  struct TSpan {
    size_t end = 0;
    bool plain = false;
  };

  // The value at from: a string, a container with all it holds, or a bare
  // token.
  TSpan ValueAt(size_t from) const {
    if (from >= text_.size()) return {from, false};
    const char c = text_[from];
    bool escaped = false;
    if (c == '"') {
      const size_t end = StringEnd(from, escaped);
      return {end, !escaped && end - from >= 2 && text_[end - 1] == '"'};
    }
    if (c == '{' || c == '[') {
      size_t level = 0;
      for (size_t i = from; i < text_.size();) {
        const char ch = text_[i];
        if (ch == '"') {
          i = StringEnd(i, escaped);
          continue;
        }
        if (ch == '{' || ch == '[') {
          ++level;
        } else if ((ch == '}' || ch == ']') && --level == 0) {
          return {i + 1, false};
        }
        ++i;
      }
      return {text_.size(), false};
    }
    size_t i = from;
    while (i < text_.size() && !EndsToken(text_[i])) ++i;
    return {i, false};
  }

  // The bytes of the plain string at at_ (or at).
  std::string_view PlainBytes(TSpan value) const {
    return PlainBytesAt(at_, value);
  }
  std::string_view PlainBytesAt(size_t at, TSpan value) const {
    return text_.substr(at + 1, value.end - at - 2);
  }

  // A string's bytes: in place when plain, else as the parser's tree
  // gives the value.
  std::string Bytes(TSpan value) const {
    return BytesAt(at_, value);
  }
  std::string BytesAt(size_t at, TSpan value) const {
    if (value.plain) return std::string(PlainBytesAt(at, value));
    return Alone(text_.substr(at, value.end - at))->GetStr(u"v");
  }
  // The same as wide text.
  std::u16string Wide(TSpan value) const {
    return WideAt(at_, value);
  }
  std::u16string WideAt(size_t at, TSpan value) const {
    if (value.plain) return Utf8ToWide(PlainBytesAt(at, value));
    return Alone(text_.substr(at, value.end - at))->GetWideStr(u"v");
  }

  // A text value a part's reader leaves to be made on the caller's thread:
  // where it starts (npos: none) and its span.
  struct TTextAt {
    size_t at = std::string_view::npos;
    TSpan span;
  };
  // An item as a part's reader gives it: its texts still in the reply.
  struct TPartItem {
    TItemFields fields;
    TTextAt title, url, icon;
  };

  // Calls member for each member of the object whose "{" was read, with
  // at_ on its value; member returns false to stop. Read as the parser
  // reads an object: bytes that start no member are passed over.
  template <typename Member>
  void ForEachMember(Member member) {
    BlanksAndCommas();
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '}') {
        ++at_;
        return;
      }
      if (c != '"') {
        ++at_;
        BlanksAndCommas();
        continue;
      }
      std::string_view name;
      bool plain = false;
      std::string decoded;
      if (!ReadName(name, plain, decoded) || !ToValue()) return;
      if (!member(name, plain)) return;
      BlanksAndCommas();
    }
  }

  // The name whose quote is at at_, at_ then after it; plain: the name is
  // ASCII, as the parser names it (decoded holds it when it had escapes).
  // False when the text ends within it.
  bool ReadName(std::string_view& name, bool& plain, std::string& decoded) {
    bool escaped = false;
    const size_t nameEnd = StringEnd(at_, escaped);
    if (nameEnd - at_ < 2 || text_[nameEnd - 1] != '"') return false;
    name = text_.substr(at_ + 1, nameEnd - at_ - 2);
    plain = !escaped;
    for (const char ch : name)
      if (static_cast<unsigned char>(ch) >= 0x80) plain = false;
    if (!plain) {
      // An escaped or non-ASCII name, as the parser names it.
      std::string object = "{";
      object += text_.substr(at_, nameEnd - at_);
      object += ":0}";
      const std::u16string wide = ParseJSON(object)->GetName(0);
      plain = true;
      for (const char16_t ch : wide) {
        if (ch >= 0x80) plain = false;
        decoded += static_cast<char>(ch);
      }
      name = decoded;
    }
    at_ = nameEnd;
    return true;
  }

  // Past the blanks and colons after a name; false at the text's end.
  bool ToValue() {
    while (at_ < text_.size() &&
           (static_cast<unsigned char>(text_[at_]) <= ' ' || text_[at_] == ':'))
      ++at_;
    return at_ < text_.size();
  }

  // The data object at at_: its items handed over; true when it has them.
  // at_ ends after it.
  bool ReadData() {
    if (text_[at_] != '{') {
      at_ = ValueAt(at_).end;
      return false;
    }
    ++at_;
    bool seen = false, found = false;
    ForEachMember([&](std::string_view name, bool plainName) {
      if (plainName && name == "items" && !seen) {
        seen = true;
        found = text_[at_] == '[' || text_[at_] == '{';
        if (found) {
          ReadItems();
          return true;
        }
      }
      at_ = ValueAt(at_).end;
      return true;
    });
    return found;
  }

  // The items container at at_, each object in it handed over.
  void ReadItems() {
    const bool inObject = text_[at_] == '{';
    ++at_;
    if (inObject) {
      ForEachMember([&](std::string_view, bool) {
        Element();
        return true;
      });
      return;
    }
    BlanksAndCommas();
    if (ReadInParts()) return;
    ReadRest();
  }

  // The elements from at_ to the array's end, at_ then after it.
  void ReadRest() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ']') {
        ++at_;
        return;
      }
      // As the parser reads it, a "}" ends the array.
      if (c == '}') return;
      Element();
      BlanksAndCommas();
    }
  }

  // The elements from at_ up to to, where the next element must start;
  // false when the elements read do not end there (to lay inside one).
  bool ReadUpTo(size_t to) {
    while (at_ < to) {
      const char c = text_[at_];
      if (c == ']' || c == '}') return false;
      Element();
      BlanksAndCommas();
    }
    return at_ == to;
  }

  // A long array read on several threads: it is cut where a later element
  // seems to start as the first one does (its "{" and first name), each
  // part is read on its own, and the parts count only when each ended
  // right where the next begins, which only a true start of an element
  // gives. False, with nothing handed over and at_ unmoved, when the array
  // is short or has no start to cut at: the caller then reads it in one go.
  bool ReadInParts() {
    const size_t from = at_;
    const size_t length = text_.size() - from;
    const size_t most = std::min<size_t>(kReaderThreads, length / kPartBytes);
    if (most < 2 || text_[from] != '{') return false;
    size_t name = from + 1;
    while (name < text_.size() && static_cast<unsigned char>(text_[name]) <= ' ') ++name;
    if (name >= text_.size() || text_[name] != '"') return false;
    bool escaped = false;
    const size_t nameEnd = StringEnd(name, escaped);
    if (escaped || nameEnd >= text_.size()) return false;
    const std::string_view opening = text_.substr(from, nameEnd - from);
    std::vector<size_t> starts = {from};
    for (size_t part = 1; part < most; ++part) {
      const size_t at = text_.find(opening, from + length * part / most);
      if (at == std::string_view::npos) break;
      if (at > starts.back()) starts.push_back(at);
    }
    const size_t parts = starts.size();
    if (parts < 2) return false;
    // The lists are made here, not in the heaps of the parts' threads, and
    // the texts are made below: those heaps would keep their pages.
    std::vector<std::vector<TPartItem>> read(parts);
    for (size_t part = 0; part < parts; ++part) {
      const size_t to = part + 1 < parts ? starts[part + 1] : text_.size();
      read[part].reserve((to - starts[part]) / kItemBytes + 1);
    }
    std::vector<char> good(parts, 0);
    size_t end = from;
    const auto readPart = [&](size_t part) {
      try {
        TItemsReader reader(text_, take_);
        reader.into_ = &read[part];
        reader.at_ = starts[part];
        if (part + 1 < parts) {
          good[part] = reader.ReadUpTo(starts[part + 1]);
        } else {
          reader.ReadRest();
          end = reader.at_;
          good[part] = 1;
        }
      } catch (...) {
        // Out of memory: read again in one go, where it throws as for any.
        good[part] = 0;
      }
    };
    std::vector<std::thread> threads(parts);
    // Every thread is waited for, also when handing an item over throws.
    struct TJoinAll {
      std::vector<std::thread>& threads;
      ~TJoinAll() {
        for (std::thread& thread : threads)
          if (thread.joinable()) thread.join();
      }
    } joinAll{threads};
    for (size_t part = 1; part < parts; ++part) {
      try {
        threads[part] = std::thread(readPart, part);
      } catch (...) {
        // No thread: this one reads the part.
        readPart(part);
      }
    }
    readPart(0);
    // Each part is handed over as soon as it is read, while the later ones
    // are still being read. From the first part that did not end where
    // the next begins (its start was right: the part before ended there),
    // the rest of the array is read in one go.
    for (size_t part = 0; part < parts; ++part) {
      if (threads[part].joinable()) threads[part].join();
      if (!good[part]) {
        at_ = starts[part];
        ReadRest();
        return true;
      }
      std::vector<TPartItem>& list = read[part];
      for (TPartItem& item : list) {
        if (item.title.at != std::string_view::npos)
          item.fields.title = WideAt(item.title.at, item.title.span);
        if (item.url.at != std::string_view::npos)
          item.fields.URL = WideAt(item.url.at, item.url.span);
        if (item.icon.at != std::string_view::npos)
          item.fields.icon = BytesAt(item.icon.at, item.icon.span);
        take_(item.fields);
      }
      std::vector<TPartItem>().swap(list);
    }
    at_ = end;
    return true;
  }

  // One element of the items: an object is an item, anything else is
  // passed over; at_ ends after it. The items of a reply have their
  // members in one order under the same names: the names of the first are
  // kept, and a later item's name that matches the next of them byte for
  // byte is taken without being read again.
  void Element() {
    if (text_[at_] != '{') {
      at_ = ValueAt(at_).end;
      return;
    }
    ++at_;
    const bool first = !shaped_;
    shaped_ = true;
    size_t next = 0;  // the kept name expected next
    TPartItem item;
    TPartItem* const later = into_ != nullptr ? &item : nullptr;
    for (BlanksAndCommas(); at_ < text_.size(); BlanksAndCommas()) {
      const char c = text_[at_];
      if (c == '}') {
        ++at_;
        break;
      }
      TField field = TField::None;
      if (next < shape_.size() && Matches(shape_[next])) {
        at_ += shape_[next].quoted.size();
        field = shape_[next].field;
        ++next;
      } else if (c == '"') {
        next = shape_.size();
        const size_t from = at_;
        std::string_view name;
        bool plain = false;
        std::string decoded;
        if (!ReadName(name, plain, decoded)) break;
        if (plain) field = FieldNamed(name);
        if (first && plain && decoded.empty()) shape_.push_back(Known(from, field));
      } else {
        ++at_;
        continue;
      }
      if (!ToValue()) break;
      const TSpan value = ValueAt(at_);
      Field(field, value, item.fields, later);
      at_ = value.end;
    }
    if (into_ != nullptr) {
      into_->push_back(std::move(item));
    } else {
      take_(item.fields);
    }
  }

  // The value at at_ into its field; a later member of the same name
  // replaces it, as in the parser's tree. With later, texts are only
  // marked there.
  void Field(TField field, TSpan span, TItemFields& fields, TPartItem* later) const {
    const std::string_view value = text_.substr(at_, span.end - at_);
    switch (field) {
      case TField::None:
        return;
      case TField::ItemId:
        if (!PlainPair(value, fields.id)) JSONGetItemId(*Alone(value), u"v", fields.id);
        return;
      case TField::Title:
        if (later != nullptr) {
          later->title = {at_, span};
        } else {
          fields.title = Wide(span);
        }
        return;
      case TField::Url:
        if (later != nullptr) {
          later->url = {at_, span};
        } else {
          fields.URL = Wide(span);
        }
        return;
      case TField::Icon:
        if (later != nullptr) {
          later->icon = {at_, span};
        } else {
          fields.icon = Bytes(span);
        }
        return;
      case TField::Date: {
        TDateTime date = 0;
        if (!span.plain) {
          fields.date = Alone(value)->GetDate(u"v");
        } else {
          fields.date = ParseIso8601(PlainBytes(span), date) ? date : 0;
        }
        return;
      }
      case TField::ImgH:
        fields.ImgHeight = Integer(value);
        return;
      case TField::ImgW:
        fields.ImgWidth = Integer(value);
        return;
      case TField::IconMark:
        fields.IconMark = Integer(value);
        return;
      case TField::ItemType:
        fields.ItemType = Integer(value);
        return;
    }
  }

  static int32_t Integer(std::string_view value) {
    int32_t v = 0;
    return PlainInteger(value, v) ? v : Alone(value)->GetInteger(u"v");
  }

  // "[catId, id]" of plain integers, blanks around them.
  static bool PlainPair(std::string_view value, TItemId& id) {
    size_t i = 0;
    const auto blanks = [&] {
      while (i < value.size() && static_cast<unsigned char>(value[i]) <= ' ') ++i;
    };
    const auto number = [&](int32_t& to) {
      const size_t from = i;
      if (i < value.size() && value[i] == '-') ++i;
      while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
      return PlainInteger(value.substr(from, i - from), to);
    };
    TItemId read;
    if (value.empty() || value[i++] != '[') return false;
    blanks();
    if (!number(read.CatId)) return false;
    blanks();
    if (i >= value.size() || value[i++] != ',') return false;
    blanks();
    if (!number(read.id)) return false;
    blanks();
    if (i + 1 != value.size() || value[i] != ']') return false;
    id = read;
    return true;
  }

  // A member name of the first item, quotes included, and its field; a
  // short one also as two words and their masks, compared without a call.
  struct TKnownName {
    std::string_view quoted;
    TField field = TField::None;
    uint64_t word[2] = {0, 0};
    uint64_t mask[2] = {0, 0};
  };

  // The name from from to at_.
  TKnownName Known(size_t from, TField field) const {
    TKnownName known;
    known.quoted = text_.substr(from, at_ - from);
    known.field = field;
    if (known.quoted.size() <= 16) {
      for (size_t i = 0; i < known.quoted.size(); ++i) {
        known.word[i / 8] |= uint64_t{static_cast<unsigned char>(known.quoted[i])} << (8 * (i % 8));
        known.mask[i / 8] |= uint64_t{0xff} << (8 * (i % 8));
      }
    }
    return known;
  }

  // Whether the text at at_ starts with the known name.
  bool Matches(const TKnownName& known) const {
    const size_t n = known.quoted.size();
    if (text_.size() - at_ < n) return false;
    if constexpr (std::endian::native == std::endian::little) {
      if (n <= 16 && text_.size() - at_ >= 16) {
        uint64_t words[2];
        std::memcpy(words, text_.data() + at_, sizeof words);
        return ((words[0] & known.mask[0]) == known.word[0]) &
               ((words[1] & known.mask[1]) == known.word[1]);
      }
    }
    return std::memcmp(text_.data() + at_, known.quoted.data(), n) == 0;
  }

  std::string_view text_;
  size_t at_ = 0;
  std::vector<TKnownName> shape_;
  bool shaped_ = false;
  const std::function<void(TItemFields&)>& take_;
  // A part's reader keeps its items here, to be handed over in order.
  std::vector<TPartItem>* into_ = nullptr;
};

}  // namespace

bool ReadItemsReply(std::string_view text, const std::function<void(TItemFields&)>& take) {
  return TItemsReader(text, take).Read();
}

}  // namespace sorvane::client
