#include "client/core/items_reply.h"

#include <bit>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/date_helpers.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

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
    ForEachMember([&](std::string_view name, bool plainName) {
      const TSpan value = ValueAt(at_);
      const size_t end = value.end;
      if (plainName && name == "result" && !haveResult) {
        haveResult = true;
        result = Bytes(value);
        if (result != "ok") return false;
        if (dataAt != std::string_view::npos) {
          // The data came first: read now that the result is known.
          const size_t resume = end;
          at_ = dataAt;
          itemsFound = ReadData();
          at_ = resume;
          return true;
        }
      } else if (plainName && name == "data" && !haveData) {
        haveData = true;
        if (!haveResult) {
          dataAt = at_;
        } else {
          itemsFound = ReadData();
        }
      }
      at_ = end;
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

  // The bytes of the plain string at at_.
  std::string_view PlainBytes(TSpan value) const {
    return text_.substr(at_ + 1, value.end - at_ - 2);
  }

  // A string's bytes: in place when plain, else as the parser's tree
  // gives the value.
  std::string Bytes(TSpan value) const {
    if (value.plain) return std::string(PlainBytes(value));
    return Alone(text_.substr(at_, value.end - at_))->GetStr(u"v");
  }
  // The same as wide text.
  std::u16string Wide(TSpan value) const {
    if (value.plain) return Utf8ToWide(PlainBytes(value));
    return Alone(text_.substr(at_, value.end - at_))->GetWideStr(u"v");
  }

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
      bool escaped = false;
      const size_t nameEnd = StringEnd(at_, escaped);
      // The text ends within the name.
      if (nameEnd - at_ < 2 || text_[nameEnd - 1] != '"') return;
      std::string_view name = text_.substr(at_ + 1, nameEnd - at_ - 2);
      bool plain = !escaped;
      for (const char ch : name)
        if (static_cast<unsigned char>(ch) >= 0x80) plain = false;
      std::string decoded;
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
      while (at_ < text_.size() &&
             (static_cast<unsigned char>(text_[at_]) <= ' ' || text_[at_] == ':'))
        ++at_;
      if (at_ >= text_.size()) return;
      if (!member(name, plain)) return;
      BlanksAndCommas();
    }
  }

  // The data object at at_: its items handed over; true when it has them.
  bool ReadData() {
    if (at_ >= text_.size() || text_[at_] != '{') return false;
    ++at_;
    bool seen = false, found = false;
    ForEachMember([&](std::string_view name, bool plainName) {
      const size_t end = ValueAt(at_).end;
      if (plainName && name == "items" && !seen) {
        seen = true;
        found = text_[at_] == '[' || text_[at_] == '{';
        if (found) ReadItems();
      }
      at_ = end;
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

  // One element of the items: an object is an item, anything else is
  // passed over; at_ ends after it.
  void Element() {
    if (text_[at_] != '{') {
      at_ = ValueAt(at_).end;
      return;
    }
    ++at_;
    TItemFields fields;
    ForEachMember([&](std::string_view name, bool plainName) {
      const TSpan value = ValueAt(at_);
      Field(plainName ? FieldNamed(name) : TField::None, value, fields);
      at_ = value.end;
      return true;
    });
    take_(fields);
  }

  // The value at at_ into its field; a later member of the same name
  // replaces it, as in the parser's tree.
  void Field(TField field, TSpan span, TItemFields& fields) const {
    const std::string_view value = text_.substr(at_, span.end - at_);
    switch (field) {
      case TField::None:
        return;
      case TField::ItemId:
        if (!PlainPair(value, fields.id)) JSONGetItemId(*Alone(value), u"v", fields.id);
        return;
      case TField::Title:
        fields.title = Wide(span);
        return;
      case TField::Url:
        fields.URL = Wide(span);
        return;
      case TField::Icon:
        fields.icon = Bytes(span);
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

  // "[catId, id]" of plain integers.
  static bool PlainPair(std::string_view value, TItemId& id) {
    if (value.size() < 5 || value.front() != '[' || value.back() != ']') return false;
    value = value.substr(1, value.size() - 2);
    const size_t comma = value.find(',');
    if (comma == std::string_view::npos) return false;
    const auto trimmed = [](std::string_view s) {
      while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
      while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
      return s;
    };
    TItemId read;
    if (!PlainInteger(trimmed(value.substr(0, comma)), read.CatId) ||
        !PlainInteger(trimmed(value.substr(comma + 1)), read.id))
      return false;
    id = read;
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
  const std::function<void(TItemFields&)>& take_;
};

}  // namespace

bool ReadItemsReply(std::string_view text, const std::function<void(TItemFields&)>& take) {
  return TItemsReader(text, take).Read();
}

}  // namespace sorvane::client
