#include "common/json_data.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"

namespace sorvane {

namespace {

// Member names are ANSI code-page text at the text boundary; the names the
// system uses are ASCII, so that case is converted without a table.
std::u16string NameFromAnsi(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return platform::AnsiToUtf16(bytes);
  }
  return std::u16string(bytes.begin(), bytes.end());
}

// A decimal number with "." as separator, the whole text or nothing.
// Infinite and NaN results are refused, and so is a value too large for a
// double.
bool TextToNumber(std::string_view text, double& val) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+' || text[0] == 'i' || text[0] == 'I' || text[0] == 'n' ||
      text[0] == 'N') {
    return false;
  }
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ptr != text.data() + text.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow does not convert.
    const auto e = text.find_first_of("eE");
    if (e == std::string_view::npos || e + 1 >= text.size() || text[e + 1] != '-') return false;
    v = 0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  val = v;
  return true;
}

// A string member's text as a number: blanks around it are allowed.
bool StrToNumber(std::string_view text, double& val) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return TextToNumber(text.substr(b, e - b), val);
}

// Rounded half to even into the 32-bit range; false for NaN and infinities.
bool RoundToInt32(double v, int32_t& out) {
  if (!std::isfinite(v)) return false;
  const double r = std::nearbyint(v);
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    out = std::numeric_limits<int32_t>::min();
  } else if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    out = std::numeric_limits<int32_t>::max();
  } else {
    out = static_cast<int32_t>(r);
  }
  return true;
}

int32_t RoundOr(double v, int32_t def) {
  int32_t out = def;
  return RoundToInt32(v, out) ? out : def;
}

// What each byte of a string value becomes in the writers' output: 0 for
// itself, a letter for a two-character escape, 'u' for "\u00XX".
constexpr std::array<char, 256> MakeEscapeTable() {
  std::array<char, 256> t{};
  for (int c = 0; c < 32; ++c) t[c] = 'u';
  t[8] = 'b';
  t[9] = 't';
  t[10] = 'n';
  t[11] = 'v';
  t[12] = 'f';
  t[13] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 256> kEscapes = MakeEscapeTable();

void WriteEscaped(std::string_view s, TAnsiStringBuilder& sb) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end && kEscapes[static_cast<unsigned char>(*p)] == 0) ++p;
    if (p > run) sb.WriteBuf(run, p - run);
    if (p == end) break;
    const char kind = kEscapes[static_cast<unsigned char>(*p)];
    if (kind == 'u') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto c = static_cast<unsigned char>(*p);
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      sb.WriteBuf(esc, 6);
    } else {
      const char esc[2] = {'\\', kind};
      sb.WriteBuf(esc, 2);
    }
    ++p;
  }
}

void WriteQuoted(std::string_view s, TAnsiStringBuilder& sb) {
  sb.WriteChar('"');
  WriteEscaped(s, sb);
  sb.WriteChar('"');
}

// A member name in the ANSI code page. The system's own names are plain
// ASCII; a name read from a client that holds a quote, a backslash or a
// control byte is escaped like a string value, so the text stays readable.
void WriteAnsiName(std::u16string_view name, TAnsiStringBuilder& sb) {
  char buf[64];
  if (name.size() <= sizeof buf) {
    size_t i = 0;
    for (; i < name.size(); ++i) {
      const char16_t c = name[i];
      if (c >= 0x80 || kEscapes[c] != 0) break;
      buf[i] = static_cast<char>(c);
    }
    if (i == name.size()) {
      sb.WriteBuf(buf, static_cast<int64_t>(i));
      return;
    }
  }
  WriteEscaped(platform::Utf16ToAnsi(name), sb);
}

// "name": in front of an object member's value.
void WriteMemberKey(std::u16string_view name, TAnsiStringBuilder& sb) {
  sb.WriteChar('"');
  WriteAnsiName(name, sb);
  sb.Write("\":");
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal such as "-12" or "45000.25" whose digits fit in 53 bits
// and whose fraction has at most 22 digits: both the digits and the power
// of ten are exact doubles, so one division gives the correctly rounded
// value. Anything else is left to TextToNumber.
bool PlainNumber(std::string_view t, double& val) {
  size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) ++i;
  uint64_t digits = 0;
  int count = 0;
  const size_t intStart = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && count < 19) {
    digits = digits * 10 + static_cast<uint64_t>(t[i] - '0');
    ++count;
    ++i;
  }
  if (i == intStart) return false;
  int fraction = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    const size_t fracStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && count < 19) {
      digits = digits * 10 + static_cast<uint64_t>(t[i] - '0');
      ++count;
      ++fraction;
      ++i;
    }
    if (i == fracStart) return false;
  }
  if (i != t.size() || digits > (uint64_t{1} << 53) || fraction > 22) return false;
  double v = static_cast<double>(digits);
  if (fraction > 0) v /= kPow10[fraction];
  val = negative ? -v : v;
  return true;
}

// Names are compared a lot while members are added and looked up; the
// lengths differ for most pairs, and the rest are compared as bytes.
bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Four hexadecimal digits at p; -1 when they are not.
int32_t Hex4(const char* p) {
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

// ---- Number and Boolean texts -----------------------------------------------

void JSONNumberText(double val, TAnsiStringBuilder& sb) {
  // Not a number has no JSON form; it reads back as 0 either way.
  if (!std::isfinite(val) || val == 0) {
    sb.WriteChar('0');
    return;
  }
  char buf[40];
  if (std::fabs(val) < 1e15 && val == std::trunc(val)) {
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(val));
    sb.WriteBuf(buf, res.ptr - buf);
    return;
  }
  // 15 significant digits, "d.dddddddddddddde[+-]x"; to_chars ignores the
  // locale, so the separator is always ".".
  const auto sci = std::to_chars(buf, buf + sizeof buf - 1, val, std::chars_format::scientific, 14);
  *sci.ptr = '\0';
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[16];
  int n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), sci.ptr, exponent);
  while (n > 1 && digits[n - 1] == '0') --n;

  char out[48];
  int o = 0;
  if (negative) out[o++] = '-';
  if (exponent >= 15 || exponent < -4) {
    out[o++] = digits[0];
    if (n > 1) {
      out[o++] = '.';
      for (int i = 1; i < n; ++i) out[o++] = digits[i];
    }
    o += std::snprintf(out + o, sizeof out - static_cast<size_t>(o), "E%d", exponent);
  } else if (exponent >= 0) {
    for (int i = 0; i <= exponent; ++i) out[o++] = i < n ? digits[i] : '0';
    if (n > exponent + 1) {
      out[o++] = '.';
      for (int i = exponent + 1; i < n; ++i) out[o++] = digits[i];
    }
  } else {
    out[o++] = '0';
    out[o++] = '.';
    for (int i = 0; i < -exponent - 1; ++i) out[o++] = '0';
    for (int i = 0; i < n; ++i) out[o++] = digits[i];
  }
  sb.WriteBuf(out, o);
}

std::string JSONNumberText(double val) {
  TAnsiStringBuilder sb;
  JSONNumberText(val, sb);
  return sb.TakeString();
}

std::string_view JSONBoolText(bool val) {
  return val ? "true" : "false";
}

// ---- TJSONData ----------------------------------------------------------------

TJSONData::TJSONData(JSONDataType atype) : IsObject(atype == jsObject) {}

TJSONData::~TJSONData() = default;

void TJSONData::Clear() {
  members_.clear();
  members_.shrink_to_fit();
}

int32_t TJSONData::Find(std::u16string_view name) const {
  const int32_t n = count();
  for (int32_t i = 0; i < n; ++i) {
    if (SameName(members_[static_cast<size_t>(i)].name, name)) return i;
  }
  return -1;
}

int32_t TJSONData::FindI(std::u16string_view name) const {
  const int32_t i = Find(name);
  return i >= 0 ? i : Find(AsciiLower(name));
}

const TJSONData::Member* TJSONData::At(int32_t ind) const {
  if (ind < 0 || ind >= count()) return nullptr;
  return &members_[static_cast<size_t>(ind)];
}

TJSONData::Member& TJSONData::Slot(std::u16string_view name) {
  if (IsObject) {
    const int32_t i = Find(name);
    if (i >= 0) {
      Member& m = members_[static_cast<size_t>(i)];
      m.child.reset();
      m.strVal.clear();
      return m;
    }
  }
  members_.emplace_back();
  members_.back().name.assign(name);
  return members_.back();
}

void TJSONData::AddStr(std::u16string_view name, std::string_view val) {
  Member& m = Slot(name);
  m.type = jsString;
  m.strVal.assign(val);
}

void TJSONData::AddWideStr(std::u16string_view name, std::u16string_view val) {
  Member& m = Slot(name);
  m.type = jsString;
  m.strVal = WideToUtf8(val);
}

void TJSONData::AddStrAsBase64(std::u16string_view name, std::string_view val,
                               std::u16string_view mime) {
  const std::string type = WideToUtf8(mime.empty() ? MimeFromSignature(val) : mime);
  Member& m = Slot(name);
  m.type = jsString;
  std::string& s = m.strVal;
  const auto encoded = static_cast<size_t>(Base64EncodedLength(static_cast<int64_t>(val.size())));
  s.clear();
  s.reserve(5 + type.size() + 8 + encoded);
  s.append("data:").append(type).append(";base64,");
  const size_t at = s.size();
  s.resize(at + encoded);
  Base64EncodeBuf(val.data(), s.data() + at, static_cast<int64_t>(val.size()));
}

void TJSONData::AddFileData(std::u16string_view name, std::u16string_view fname) {
  const std::string data = LoadFileToAnsiStr(fname);
  if (data.empty()) return;
  AddStrAsBase64(name, data, MimeFromSignature(data));
}

void TJSONData::AddNum(std::u16string_view name, double val) {
  Member& m = Slot(name);
  m.type = jsNumber;
  m.numVal = val;
}

void TJSONData::AddInteger(std::u16string_view name, int32_t val) {
  AddNum(name, val);
}

void TJSONData::AddBoolean(std::u16string_view name, bool val) {
  Member& m = Slot(name);
  m.type = jsBoolean;
  m.boolVal = val;
}

void TJSONData::AddNull(std::u16string_view name) {
  Slot(name).type = jsNull;
}

void TJSONData::AddDate(std::u16string_view name, TDateTime val) {
  AddStr(name, DateTimeToIsoUtc(val));
}

void TJSONData::AddObject(std::u16string_view name, std::unique_ptr<TJSONData> val) {
  Member& m = Slot(name);
  m.type = jsObject;
  m.child = std::move(val);
}

void TJSONData::AddArray(std::u16string_view name, std::unique_ptr<TJSONData> val) {
  AddObject(name, std::move(val));
}

TJSONData* TJSONData::NewObject(std::u16string_view name) {
  auto child = std::make_unique<TJSONData>(jsObject);
  TJSONData* raw = child.get();
  AddObject(name, std::move(child));
  return raw;
}

TJSONData* TJSONData::NewArray(std::u16string_view name) {
  auto child = std::make_unique<TJSONData>(jsArray);
  TJSONData* raw = child.get();
  AddObject(name, std::move(child));
  return raw;
}

bool TJSONData::IsName(std::u16string_view name) const {
  return Find(name) >= 0;
}

std::string TJSONData::GetStr(std::u16string_view name) const {
  return GetStr(Find(name));
}

std::u16string TJSONData::GetWideStr(std::u16string_view name) const {
  return GetWideStr(Find(name));
}

std::string TJSONData::GetStrFromBase64(std::u16string_view name) const {
  const Member* m = At(Find(name));
  if (m == nullptr || m->type != jsString) return {};
  const std::string& s = m->strVal;
  if (s.compare(0, 5, "data:") != 0) return s;
  const size_t comma = s.find(',');
  if (comma == std::string::npos) return {};
  return Base64Decode(std::string_view(s).substr(comma + 1));
}

double TJSONData::GetNumber(std::u16string_view name, double DefValue) const {
  return GetNumber(Find(name), DefValue);
}

int32_t TJSONData::GetInteger(std::u16string_view name, int32_t DefValue) const {
  return GetInteger(Find(name), DefValue);
}

bool TJSONData::GetBoolean(std::u16string_view name) const {
  return GetBoolean(Find(name));
}

TDateTime TJSONData::GetDate(std::u16string_view name) const {
  const Member* m = At(Find(name));
  TDateTime value = 0;
  if (m == nullptr || m->type != jsString || !ParseIso8601(m->strVal, value)) return 0;
  return value;
}

TJSONData* TJSONData::GetObject(std::u16string_view name) const {
  return GetObject(Find(name));
}

std::unique_ptr<TJSONData> TJSONData::CutObject(std::u16string_view name) {
  return CutObject(Find(name));
}

bool TJSONData::GetIntegerIfIs(std::u16string_view name, int32_t& val) const {
  const Member* m = At(Find(name));
  if (m == nullptr) return false;
  double v = 0;
  if (m->type == jsNumber) {
    v = m->numVal;
  } else if (m->type != jsString || !StrToNumber(m->strVal, v)) {
    return false;
  }
  return RoundToInt32(v, val);
}

std::string TJSONData::GetStrI(std::u16string_view name) const {
  return GetStr(FindI(name));
}

std::u16string TJSONData::GetWideStrI(std::u16string_view name) const {
  return GetWideStr(FindI(name));
}

int32_t TJSONData::GetIntegerI(std::u16string_view name, int32_t DefValue) const {
  return GetInteger(FindI(name), DefValue);
}

std::u16string TJSONData::GetName(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr ? m->name : std::u16string();
}

JSONDataType TJSONData::GetType(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr ? m->type : jsNone;
}

std::string TJSONData::GetStr(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr && m->type == jsString ? m->strVal : std::string();
}

std::u16string TJSONData::GetWideStr(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr && m->type == jsString ? Utf8ToWide(m->strVal) : std::u16string();
}

double TJSONData::GetNumber(int32_t ind, double DefValue) const {
  const Member* m = At(ind);
  if (m == nullptr) return DefValue;
  if (m->type == jsNumber) return m->numVal;
  double v = 0;
  if (m->type == jsString && StrToNumber(m->strVal, v)) return v;
  return DefValue;
}

int32_t TJSONData::GetInteger(int32_t ind, int32_t DefValue) const {
  return RoundOr(GetNumber(ind, DefValue), DefValue);
}

bool TJSONData::GetBoolean(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr && m->type == jsBoolean && m->boolVal;
}

TJSONData* TJSONData::GetObject(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr && m->type == jsObject ? m->child.get() : nullptr;
}

std::unique_ptr<TJSONData> TJSONData::CutObject(int32_t ind) {
  if (ind < 0 || ind >= count()) return nullptr;
  Member& m = members_[static_cast<size_t>(ind)];
  if (m.type != jsObject) return nullptr;
  return std::move(m.child);
}

void TJSONData::Rename(std::u16string_view oldName, std::u16string_view newName) {
  const int32_t i = Find(oldName);
  if (i >= 0) members_[static_cast<size_t>(i)].name.assign(newName);
}

void TJSONData::WriteValue(const Member& m, TAnsiStringBuilder& sb) const {
  switch (m.type) {
    case jsString:
      WriteQuoted(m.strVal, sb);
      break;
    case jsNumber:
      JSONNumberText(m.numVal, sb);
      break;
    case jsBoolean:
      sb.Write(JSONBoolText(m.boolVal));
      break;
    case jsNull:
      sb.Write("null");
      break;
    default:
      break;
  }
}

void TJSONData::stringify(TAnsiStringBuilder& sb) const {
  sb.WriteChar(IsObject ? '{' : '[');
  bool first = true;
  for (const Member& m : members_) {
    if (!first) sb.Write(",\r\n");
    first = false;
    if (IsObject) WriteMemberKey(m.name, sb);
    if (m.type == jsObject) {
      if (m.child) {
        m.child->stringify(sb);
      } else {
        sb.Write("{}");
      }
    } else {
      WriteValue(m, sb);
    }
  }
  sb.WriteChar(IsObject ? '}' : ']');
}

std::string TJSONData::stringify() const {
  TAnsiStringBuilder sb;
  stringify(sb);
  return sb.TakeString();
}

void TJSONData::StringifyFine(std::string_view pad, TAnsiStringBuilder& sb) const {
  sb.Write(IsObject ? "{\r\n" : "[\r\n");
  std::string inner(pad);
  inner += "  ";
  const size_t n = members_.size();
  for (size_t i = 0; i < n; ++i) {
    const Member& m = members_[i];
    sb.Write(inner);
    if (IsObject) WriteMemberKey(m.name, sb);
    if (m.type == jsObject) {
      if (m.child) {
        m.child->StringifyFine(inner, sb);
      } else {
        sb.Write("{}");
      }
    } else {
      WriteValue(m, sb);
    }
    sb.Write(i + 1 < n ? ",\r\n" : "\r\n");
  }
  sb.Write(pad);
  sb.WriteChar(IsObject ? '}' : ']');
}

std::string TJSONData::StringifyFine(std::string_view pad) const {
  TAnsiStringBuilder sb;
  StringifyFine(pad, sb);
  return sb.TakeString();
}

std::unique_ptr<TJSONData> TJSONData::clone() const {
  auto copy = std::make_unique<TJSONData>(DataType());
  copy->assign(*this);
  return copy;
}

void TJSONData::assign(const TJSONData& source) {
  if (&source == this) return;
  for (const Member& m : source.members_) {
    switch (m.type) {
      case jsString:
        AddStr(m.name, m.strVal);
        break;
      case jsNumber:
        AddNum(m.name, m.numVal);
        break;
      case jsBoolean:
        AddBoolean(m.name, m.boolVal);
        break;
      case jsNull:
        AddNull(m.name);
        break;
      case jsObject:
        // A member whose child was cut stays a member without a child.
        AddObject(m.name, m.child ? m.child->clone() : nullptr);
        break;
      default:
        break;
    }
  }
}

void TJSONData::TakeMembers(TJSONData& source) {
  if (&source == this) return;
  // Into an empty node the members move as a whole; an array's members
  // into an object go one by one, as their names may repeat.
  if (members_.empty() && (source.IsObject || !IsObject)) {
    members_.swap(source.members_);
    return;
  }
  for (Member& m : source.members_) {
    Member& slot = Slot(m.name);
    slot.type = m.type;
    slot.boolVal = m.boolVal;
    slot.numVal = m.numVal;
    slot.strVal = std::move(m.strVal);
    slot.child = std::move(m.child);
  }
  source.Clear();
}

// ---- TJSONParser ----------------------------------------------------------------

std::unique_ptr<TJSONData> TJSONParser::parse() {
  ipos = 0;
  pending_.clear();
  SkipBlanks();
  if (ipos < data_.size() && data_[ipos] == '[') {
    auto root = std::make_unique<TJSONData>(jsArray);
    ++ipos;
    ReadArray(*root, 1);
    return root;
  }
  auto root = std::make_unique<TJSONData>(jsObject);
  if (ipos < data_.size() && data_[ipos] == '{') {
    ++ipos;
    ReadObject(*root, 1);
  }
  return root;
}

void TJSONParser::SkipBlanks() {
  while (ipos < data_.size() && static_cast<unsigned char>(data_[ipos]) <= ' ') ++ipos;
}

void TJSONParser::SkipBlanksAndCommas() {
  while (ipos < data_.size() &&
         (static_cast<unsigned char>(data_[ipos]) <= ' ' || data_[ipos] == ',')) {
    ++ipos;
  }
}

void TJSONParser::ReadObject(TJSONData& node, int depth) {
  const size_t first = pending_.size();
  SkipBlanks();
  const size_t len = data_.size();
  while (ipos < len) {
    const char c = data_[ipos];
    if (c == '"') {
      ReadString(nameBytes_);
      propertyName = NameFromAnsi(nameBytes_);
      while (ipos < len && (static_cast<unsigned char>(data_[ipos]) <= ' ' || data_[ipos] == ':')) {
        ++ipos;
      }
      if (ipos < len) {
        ReadValue();
        if (propertyType == jsObject || propertyType == jsArray) {
          ReadChild(true, first, depth);
        } else {
          AddProperty(true, first);
        }
      }
    } else if (c == '}') {
      ++ipos;
      break;
    } else {
      ++ipos;
    }
    SkipBlanksAndCommas();
  }
  Finish(node, first);
}

void TJSONParser::ReadArray(TJSONData& node, int depth) {
  const size_t first = pending_.size();
  SkipBlanks();
  const size_t len = data_.size();
  while (ipos < len) {
    const char c = data_[ipos];
    if (c == ']') {
      ++ipos;
      break;
    }
    // A "}" where a value should be: the array ends there, and the
    // enclosing object closes on it.
    if (c == '}') break;
    propertyName.clear();
    ReadValue();
    if (propertyType == jsObject || propertyType == jsArray) {
      ReadChild(false, first, depth);
    } else {
      AddProperty(false, first);
    }
    SkipBlanksAndCommas();
  }
  Finish(node, first);
}

TJSONData::Member& TJSONParser::Slot(bool inObject, size_t first) {
  if (inObject) {
    for (size_t i = first; i < pending_.size(); ++i) {
      TJSONData::Member& m = pending_[i];
      if (!SameName(m.name, propertyName)) continue;
      m.child.reset();
      m.strVal.clear();
      return m;
    }
  }
  TJSONData::Member& m = pending_.emplace_back();
  m.name = std::move(propertyName);
  propertyName.clear();
  return m;
}

void TJSONParser::Finish(TJSONData& node, size_t first) {
  auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(first);
  node.members_.reserve(node.members_.size() + (pending_.size() - first));
  node.members_.insert(node.members_.end(), std::make_move_iterator(begin),
                       std::make_move_iterator(pending_.end()));
  pending_.erase(begin, pending_.end());
}

void TJSONParser::ReadChild(bool inObject, size_t first, int depth) {
  const bool isObject = propertyType == jsObject;
  TJSONData::Member& m = Slot(inObject, first);
  m.type = jsObject;
  m.child = std::make_unique<TJSONData>(isObject ? jsObject : jsArray);
  // The member may move while the child is read; the child itself does not.
  TJSONData* child = m.child.get();
  // The container that would reach the depth limit stays empty.
  if (depth + 1 >= kMaxDepth) {
    SkipNested();
  } else if (isObject) {
    ReadObject(*child, depth + 1);
  } else {
    ReadArray(*child, depth + 1);
  }
}

void TJSONParser::SkipNested() {
  const size_t len = data_.size();
  int64_t level = 1;
  while (ipos < len) {
    const char c = data_[ipos++];
    if (c == '"') {
      while (ipos < len && data_[ipos] != '"') ipos += data_[ipos] == '\\' ? 2 : 1;
      ++ipos;
    } else if (c == '{' || c == '[') {
      ++level;
    } else if ((c == '}' || c == ']') && --level == 0) {
      return;
    }
  }
  ipos = len;
}

void TJSONParser::AddProperty(bool inObject, size_t first) {
  TJSONData::Member& m = Slot(inObject, first);
  m.type = propertyType;
  switch (propertyType) {
    case jsString:
      m.strVal = std::move(propertyValue);
      propertyValue.clear();
      break;
    case jsNumber:
      m.numVal = numValue;
      break;
    case jsBoolean:
      m.boolVal = boolValue;
      break;
    default:
      break;
  }
}

void TJSONParser::ReadValue() {
  const size_t len = data_.size();
  const char c = data_[ipos];
  if (c == '"') {
    propertyType = jsString;
    ReadString(propertyValue);
    return;
  }
  if (c == '{' || c == '[') {
    propertyType = c == '{' ? jsObject : jsArray;
    ++ipos;
    return;
  }
  // A bare token runs to a blank (or other control byte), ",", "]" or "}".
  const size_t start = ipos;
  while (ipos < len) {
    const char t = data_[ipos];
    if (static_cast<unsigned char>(t) <= ' ' || t == ',' || t == ']' || t == '}') break;
    ++ipos;
  }
  const std::string_view token = data_.substr(start, ipos - start);
  if (token == "null") {
    propertyType = jsNull;
  } else if (token == "true" || token == "false") {
    propertyType = jsBoolean;
    boolValue = token == "true";
  } else {
    propertyType = jsNumber;
    numValue = 0;
    if (!PlainNumber(token, numValue)) TextToNumber(token, numValue);
  }
}

void TJSONParser::ReadString(std::string& out) {
  out.clear();
  const size_t len = data_.size();
  const char* base = data_.data();
  ++ipos;  // the opening quote
  // Most strings are short and plain: read them without a search call.
  {
    const size_t end = std::min(len, ipos + 64);
    size_t q = ipos;
    while (q < end && base[q] != '"' && base[q] != '\\') ++q;
    if (q < end && base[q] == '"') {
      out.assign(base + ipos, q - ipos);
      ipos = q + 1;
      return;
    }
  }
  // The next quote is searched once and kept until the text passes it, so a
  // long string with many escapes is still read in one pass.
  size_t quote = ipos;
  bool quoteKnown = false;
  while (ipos < len) {
    if (!quoteKnown || quote < ipos) {
      const void* q = std::memchr(base + ipos, '"', len - ipos);
      quote = q != nullptr ? static_cast<size_t>(static_cast<const char*>(q) - base) : len;
      quoteKnown = true;
    }
    const void* b = std::memchr(base + ipos, '\\', quote - ipos);
    const size_t stop =
        b != nullptr ? static_cast<size_t>(static_cast<const char*>(b) - base) : quote;
    out.append(base + ipos, stop - ipos);
    ipos = stop;
    if (stop == quote) {
      if (ipos < len) ++ipos;  // the closing quote
      return;
    }
    // An escape at ipos.
    if (ipos + 1 >= len) {
      ipos = len;
      return;
    }
    const char e = base[ipos + 1];
    ipos += 2;
    switch (e) {
      case '"':
      case '\'':
      case '/':
      case '\\':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case 'u': {
        if (len - ipos < 4) {
          ipos = len;
          return;
        }
        // Not four hexadecimal digits: the escape is dropped and the bytes
        // after it are read as text, so a closing quote is not lost.
        const int32_t unit = Hex4(base + ipos);
        if (unit < 0) break;
        ipos += 4;
        uint32_t cp = static_cast<uint32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A pair written as two escapes is one code point.
          int32_t low = -1;
          if (len - ipos >= 6 && base[ipos] == '\\' && base[ipos + 1] == 'u') {
            low = Hex4(base + ipos + 2);
          }
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                 (static_cast<uint32_t>(low) - 0xDC00);
            ipos += 6;
          } else {
            cp = 0xFFFD;
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          cp = 0xFFFD;
        }
        out += CodePointToUtf8(cp);
        break;
      }
      default:
        break;  // an unknown escape is dropped with its backslash
    }
  }
}

std::unique_ptr<TJSONData> ParseJSON(std::string_view text) {
  return TJSONParser(text).parse();
}

}  // namespace sorvane
