#include "common/json_data.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"

namespace sorvane {

namespace {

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
  // A vertical tab as "\u000B": "\v" is no JSON escape, and a browser's
  // JSON.parse refuses the whole reply (our own reader takes both).
  t[12] = 'f';
  t[13] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 256> kEscapes = MakeEscapeTable();

void Append(TAnsiStringBuilder& sb, const char* p, size_t n) {
  sb.WriteBuf(p, static_cast<int64_t>(n));
}

void Append(std::string& out, const char* p, size_t n) {
  out.append(p, n);
}

template <typename Out>
void WriteEscaped(std::string_view s, Out& out) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end && kEscapes[static_cast<unsigned char>(*p)] == 0) ++p;
    if (p > run) Append(out, run, static_cast<size_t>(p - run));
    if (p == end) break;
    const char kind = kEscapes[static_cast<unsigned char>(*p)];
    if (kind == 'u') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto c = static_cast<unsigned char>(*p);
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      Append(out, esc, 6);
    } else {
      const char esc[2] = {'\\', kind};
      Append(out, esc, 2);
    }
    ++p;
  }
}

void WriteQuoted(std::string_view s, TAnsiStringBuilder& sb) {
  sb.WriteChar('"');
  WriteEscaped(s, sb);
  sb.WriteChar('"');
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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

void AppendJSONString(std::string& out, std::string_view text) {
  out += '"';
  WriteEscaped(text, out);
  out += '"';
}

std::string_view JSONBoolText(bool val) {
  return val ? "true" : "false";
}

// ---- The arena of a parsed tree ----------------------------------------------

namespace {

// A parsed tree lies in blocks of this size; a string too large for a
// quarter of one gets a block of its own.
constexpr size_t kBlockSize = 64 << 10;
// Blocks of freed trees kept for the next parse, up to this much in all:
// handing them back to the C heap would merge them into its top, which is
// returned to the system and faulted in again by the next large parse.
constexpr size_t kKeptBytes = 32 << 20;

struct BlockHead {
  BlockHead* next;
  size_t size;  // the whole block, head included
};

class BlockCache {
 public:
  // Never destroyed: a tree may be freed while the program exits.
  static BlockCache& Get() {
    static BlockCache* const cache = new BlockCache;
    return *cache;
  }

  // A kept block of at least size bytes and not much more; else nullptr.
  BlockHead* Take(size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = blocks_.size(); i-- > 0;) {
      BlockHead* b = blocks_[i];
      if (b->size >= size && b->size <= 2 * size) {
        blocks_[i] = blocks_.back();
        blocks_.pop_back();
        kept_ -= b->size;
        return b;
      }
    }
    return nullptr;
  }

  // Keeps the large blocks of the list while there is room; frees the rest.
  void Put(BlockHead* list) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (list != nullptr) {
      BlockHead* next = list->next;
      if (list->size >= kBlockSize && kept_ + list->size <= kKeptBytes) {
        blocks_.push_back(list);
        kept_ += list->size;
      } else {
        std::free(list);
      }
      list = next;
    }
  }

 private:
  std::mutex mutex_;
  std::vector<BlockHead*> blocks_;
  size_t kept_ = 0;
};

BlockHead* NewBlock(size_t size) {
  BlockHead* b = size >= kBlockSize ? BlockCache::Get().Take(size) : nullptr;
  if (b == nullptr) {
    b = static_cast<BlockHead*>(std::malloc(size));
    if (b == nullptr) throw std::bad_alloc();
    b->size = size;
  }
  b->next = nullptr;
  return b;
}

void* HeapBytes(size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Bump allocation for one parse. The parsed root holds a reference; so does
// every node cut out of the tree or whose members were taken over, so the
// blocks live while any part of the tree does. Nodes changed later keep
// what they add in heap storage of their own, so a long-lived tree does
// not grow here.
class TJSONArena {
 public:
  static TJSONArena* Create(size_t firstBlock) {
    BlockHead* b = NewBlock(firstBlock);
    auto* arena = new (b + 1) TJSONArena;
    arena->blocks_ = b;
    arena->cur_ = reinterpret_cast<char*>(arena + 1);
    arena->end_ = reinterpret_cast<char*>(b) + b->size;
    arena->last_ = b->size;
    return arena;
  }

  void* Alloc(size_t n, size_t align) {
    auto p = (reinterpret_cast<uintptr_t>(cur_) + align - 1) & ~(uintptr_t{align} - 1);
    if (p + n <= reinterpret_cast<uintptr_t>(end_)) {
      cur_ = reinterpret_cast<char*>(p + n);
      return reinterpret_cast<void*>(p);
    }
    return AllocSlow(n, align);
  }

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    BlockHead* list = blocks_;
    this->~TJSONArena();
    BlockCache::Get().Put(list);
  }

  // Set once any node of the arena owns storage of its own or a child
  // that holds a reference; until then freeing a tree needs no walk.
  bool Dirty() const { return dirty_.load(std::memory_order_relaxed); }
  void SetDirty() { dirty_.store(true, std::memory_order_relaxed); }

 private:
  TJSONArena() = default;

  void* AllocSlow(size_t n, size_t align) {
    const size_t need = sizeof(BlockHead) + n + align;
    if (n > kBlockSize / 4) {
      // A block of its own, listed behind the current one.
      BlockHead* b = NewBlock((need + 4095) & ~size_t{4095});
      b->next = blocks_->next;
      blocks_->next = b;
      auto p = (reinterpret_cast<uintptr_t>(b + 1) + align - 1) & ~(uintptr_t{align} - 1);
      return reinterpret_cast<void*>(p);
    }
    last_ = std::min(kBlockSize, std::max(last_ * 2, need));
    BlockHead* b = NewBlock(last_);
    // The first block holds the arena itself and stays first.
    b->next = blocks_->next;
    blocks_->next = b;
    cur_ = reinterpret_cast<char*>(b + 1);
    end_ = reinterpret_cast<char*>(b) + b->size;
    return Alloc(n, align);
  }

  std::atomic<int32_t> refs_{1};
  std::atomic<bool> dirty_{false};
  BlockHead* blocks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t last_ = 0;
};

// ---- TJSONData ----------------------------------------------------------------

using json_internal::Member;

// A name from the API in the stored form: ASCII as bytes, else UTF-16.
class TJSONName {
 public:
  explicit TJSONName(std::u16string_view name) {
    for (char16_t c : name) {
      if (c >= 0x80) {
        wide_ = true;
        bytes_ = reinterpret_cast<const char*>(name.data());
        len_ = static_cast<uint32_t>(name.size());
        return;
      }
    }
    len_ = static_cast<uint32_t>(name.size());
    char* out = len_ <= sizeof buf_ ? buf_ : (long_.resize(len_), long_.data());
    for (uint32_t i = 0; i < len_; ++i) out[i] = static_cast<char>(name[i]);
    bytes_ = out;
  }
  const char* bytes() const { return bytes_; }
  uint32_t len() const { return len_; }
  bool wide() const { return wide_; }

 private:
  char buf_[64];
  std::string long_;
  const char* bytes_ = nullptr;
  uint32_t len_ = 0;
  bool wide_ = false;
};

namespace {

size_t NameBytes(const Member& m) {
  return (m.flags & Member::kNameWide) != 0 ? size_t{m.nameLen} * 2 : m.nameLen;
}

const char* NamePtr(const Member& m) {
  return NameBytes(m) <= Member::kInlineName ? m.name.buf : m.name.ptr;
}

std::u16string NameOf(const Member& m) {
  const char* p = NamePtr(m);
  if ((m.flags & Member::kNameWide) == 0) return std::u16string(p, p + m.nameLen);
  std::u16string w(m.nameLen, u'\0');
  std::memcpy(w.data(), p, NameBytes(m));
  return w;
}

std::string_view StrOf(const Member& m) {
  return {m.strLen <= Member::kInlineStr ? m.val.buf : m.val.ptr, m.strLen};
}

// The name bytes into m: inline when short, else a heap block it owns.
void SetName(Member& m, const char* bytes, uint32_t len, bool wide) {
  m.nameLen = len;
  m.flags = static_cast<uint8_t>((m.flags & ~(Member::kNameWide | Member::kNameHeap)) |
                                 (wide ? Member::kNameWide : 0));
  const size_t n = NameBytes(m);
  if (n <= Member::kInlineName) {
    if (n > 0) std::memcpy(m.name.buf, bytes, n);
    return;
  }
  char* p = static_cast<char*>(HeapBytes(n));
  std::memcpy(p, bytes, n);
  m.name.ptr = p;
  m.flags |= Member::kNameHeap;
}

// Room for a string value of n bytes in m, which must hold no value.
char* StrRoom(Member& m, size_t n) {
  m.type = jsString;
  m.strLen = n;
  if (n <= Member::kInlineStr) return m.val.buf;
  char* p = static_cast<char*>(HeapBytes(n));
  m.val.ptr = p;
  m.flags |= Member::kStrHeap;
  return p;
}

void SetStr(Member& m, std::string_view val) {
  char* p = StrRoom(m, val.size());
  if (!val.empty()) std::memcpy(p, val.data(), val.size());
}

// Frees what the value owns and leaves the member without one.
void ReleaseValue(Member& m) {
  if (m.type == jsString && (m.flags & Member::kStrHeap) != 0) {
    std::free(const_cast<char*>(m.val.ptr));
  } else if (m.type == jsObject) {
    delete m.val.child;
  }
  m.type = jsNone;
  m.strLen = 0;
  m.flags &= static_cast<uint8_t>(~(Member::kStrHeap | Member::kTrue));
}

}  // namespace

TJSONData::TJSONData(JSONDataType atype) : IsObject(atype == jsObject) {}

TJSONData::~TJSONData() {
  // A tree of an arena nobody changed owns nothing but the arena's blocks.
  if (arena_ == nullptr || arena_->Dirty()) ReleaseMembers();
  if (membersHeap_) std::free(members_);
  if (holdsRef_ && !inArena_) arena_->Release();
}

void* TJSONData::operator new(size_t size) {
  return ::operator new(size);
}

void TJSONData::operator delete(void* p) {
  ::operator delete(p);
}

void TJSONData::operator delete(TJSONData* node, std::destroying_delete_t) {
  if (!node->inArena_) {
    void* whole = dynamic_cast<void*>(node);
    node->~TJSONData();
    ::operator delete(whole);
    return;
  }
  // The node's own memory is the arena's: the reference goes last.
  TJSONArena* arena = node->holdsRef_ ? node->arena_ : nullptr;
  node->~TJSONData();
  if (arena != nullptr) arena->Release();
}

void TJSONData::ReleaseMembers() {
  for (uint32_t i = 0; i < count_; ++i) {
    Member& m = members_[i];
    ReleaseValue(m);
    if ((m.flags & Member::kNameHeap) != 0) std::free(const_cast<char*>(m.name.ptr));
  }
  count_ = 0;
}

void TJSONData::Touch() {
  if (arena_ != nullptr) arena_->SetDirty();
}

void TJSONData::Clear() {
  ReleaseMembers();
  if (membersHeap_) std::free(members_);
  members_ = nullptr;
  cap_ = 0;
  membersHeap_ = false;
}

void TJSONData::Grow(uint32_t cap) {
  Touch();
  auto* p = static_cast<Member*>(HeapBytes(size_t{cap} * sizeof(Member)));
  if (count_ > 0) std::memcpy(static_cast<void*>(p), members_, size_t{count_} * sizeof(Member));
  if (membersHeap_) std::free(members_);
  members_ = p;
  cap_ = cap;
  membersHeap_ = true;
}

void TJSONData::Reserve(int32_t members) {
  if (members > 0 && static_cast<uint32_t>(members) > cap_) Grow(static_cast<uint32_t>(members));
}

TJSONData::Member& TJSONData::Append() {
  if (count_ == cap_) Grow(cap_ < 4 ? 4 : cap_ * 2);
  Member& m = members_[count_++];
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  return m;
}

int32_t TJSONData::FindRaw(const char* bytes, uint32_t len, bool wide) const {
  const uint8_t wideFlag = wide ? Member::kNameWide : 0;
  const size_t n = wide ? size_t{len} * 2 : len;
  for (uint32_t i = 0; i < count_; ++i) {
    const Member& m = members_[i];
    if (m.nameLen != len || (m.flags & Member::kNameWide) != wideFlag) continue;
    if (n == 0 || std::memcmp(NamePtr(m), bytes, n) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TJSONData::Find(std::u16string_view name) const {
  const TJSONName key(name);
  return FindRaw(key.bytes(), key.len(), key.wide());
}

int32_t TJSONData::FindI(std::u16string_view name) const {
  const int32_t i = Find(name);
  return i >= 0 ? i : Find(AsciiLower(name));
}

const TJSONData::Member* TJSONData::At(int32_t ind) const {
  if (ind < 0 || static_cast<uint32_t>(ind) >= count_) return nullptr;
  return &members_[ind];
}

TJSONData::Member& TJSONData::SlotRaw(const char* bytes, uint32_t len, bool wide) {
  Touch();
  if (IsObject) {
    const int32_t i = FindRaw(bytes, len, wide);
    if (i >= 0) {
      Member& m = members_[i];
      ReleaseValue(m);
      return m;
    }
  }
  Member& m = Append();
  SetName(m, bytes, len, wide);
  return m;
}

TJSONData::Member& TJSONData::Slot(std::u16string_view name) {
  const TJSONName key(name);
  return SlotRaw(key.bytes(), key.len(), key.wide());
}

void TJSONData::AddStr(std::u16string_view name, std::string_view val) {
  SetStr(Slot(name), val);
}

void TJSONData::AddWideStr(std::u16string_view name, std::u16string_view val) {
  SetStr(Slot(name), WideToUtf8(val));
}

void TJSONData::AddStrAsBase64(std::u16string_view name, std::string_view val,
                               std::u16string_view mime) {
  const std::string type = WideToUtf8(mime.empty() ? MimeFromSignature(val) : mime);
  const auto encoded = static_cast<size_t>(Base64EncodedLength(static_cast<int64_t>(val.size())));
  char* p = StrRoom(Slot(name), 5 + type.size() + 8 + encoded);
  std::memcpy(p, "data:", 5);
  std::memcpy(p + 5, type.data(), type.size());
  std::memcpy(p + 5 + type.size(), ";base64,", 8);
  Base64EncodeBuf(val.data(), p + 13 + type.size(), static_cast<int64_t>(val.size()));
}

void TJSONData::AddFileData(std::u16string_view name, std::u16string_view fname) {
  const std::string data = LoadFileToAnsiStr(fname);
  if (data.empty()) return;
  AddStrAsBase64(name, data, MimeFromSignature(data));
}

void TJSONData::AddNum(std::u16string_view name, double val) {
  Member& m = Slot(name);
  m.type = jsNumber;
  m.val.num = val;
}

void TJSONData::AddInteger(std::u16string_view name, int32_t val) {
  AddNum(name, val);
}

void TJSONData::AddBoolean(std::u16string_view name, bool val) {
  Member& m = Slot(name);
  m.type = jsBoolean;
  if (val) m.flags |= Member::kTrue;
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
  m.val.child = val.release();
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
  const std::string_view s = StrOf(*m);
  if (s.substr(0, 5) != "data:") return std::string(s);
  const size_t comma = s.find(',');
  if (comma == std::string_view::npos) return {};
  return Base64Decode(s.substr(comma + 1));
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
  if (m == nullptr || m->type != jsString || !ParseIso8601(StrOf(*m), value)) return 0;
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
    v = m->val.num;
  } else if (m->type != jsString || !StrToNumber(StrOf(*m), v)) {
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
  return m != nullptr ? NameOf(*m) : std::u16string();
}

JSONDataType TJSONData::GetType(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr ? m->type : jsNone;
}

std::string TJSONData::GetStr(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr && m->type == jsString ? std::string(StrOf(*m)) : std::string();
}

std::u16string TJSONData::GetWideStr(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr && m->type == jsString ? Utf8ToWide(StrOf(*m)) : std::u16string();
}

double TJSONData::GetNumber(int32_t ind, double DefValue) const {
  const Member* m = At(ind);
  if (m == nullptr) return DefValue;
  if (m->type == jsNumber) return m->val.num;
  double v = 0;
  if (m->type == jsString && StrToNumber(StrOf(*m), v)) return v;
  return DefValue;
}

int32_t TJSONData::GetInteger(int32_t ind, int32_t DefValue) const {
  return RoundOr(GetNumber(ind, DefValue), DefValue);
}

bool TJSONData::GetBoolean(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr && m->type == jsBoolean && (m->flags & Member::kTrue) != 0;
}

TJSONData* TJSONData::GetObject(int32_t ind) const {
  const Member* m = At(ind);
  return m != nullptr && m->type == jsObject ? m->val.child : nullptr;
}

std::unique_ptr<TJSONData> TJSONData::CutObject(int32_t ind) {
  if (ind < 0 || static_cast<uint32_t>(ind) >= count_) return nullptr;
  Member& m = members_[ind];
  if (m.type != jsObject) return nullptr;
  TJSONData* child = m.val.child;
  m.val.child = nullptr;
  if (child != nullptr && child->inArena_ && !child->holdsRef_) {
    child->holdsRef_ = true;
    child->arena_->AddRef();
  }
  return std::unique_ptr<TJSONData>(child);
}

void TJSONData::Rename(std::u16string_view oldName, std::u16string_view newName) {
  const int32_t i = Find(oldName);
  if (i < 0) return;
  Touch();
  Member& m = members_[i];
  if ((m.flags & Member::kNameHeap) != 0) std::free(const_cast<char*>(m.name.ptr));
  m.flags &= static_cast<uint8_t>(~Member::kNameHeap);
  const TJSONName key(newName);
  SetName(m, key.bytes(), key.len(), key.wide());
}

namespace {

// "name": in front of an object member's value, in the ANSI code page; a
// name holding a quote, a backslash or a control byte is escaped like a
// string value, so the text stays readable.
void WriteMemberKey(const Member& m, TAnsiStringBuilder& sb) {
  sb.WriteChar('"');
  if ((m.flags & Member::kNameWide) == 0) {
    WriteEscaped(std::string_view(NamePtr(m), m.nameLen), sb);
  } else {
    WriteEscaped(platform::Utf16ToAnsi(NameOf(m)), sb);
  }
  sb.Write("\":");
}

}  // namespace

void TJSONData::WriteValue(const Member& m, TAnsiStringBuilder& sb) const {
  switch (m.type) {
    case jsString:
      WriteQuoted(StrOf(m), sb);
      break;
    case jsNumber:
      JSONNumberText(m.val.num, sb);
      break;
    case jsBoolean:
      sb.Write(JSONBoolText((m.flags & Member::kTrue) != 0));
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
  for (uint32_t i = 0; i < count_; ++i) {
    const Member& m = members_[i];
    if (i > 0) sb.Write(",\r\n");
    if (IsObject) WriteMemberKey(m, sb);
    if (m.type == jsObject) {
      if (m.val.child != nullptr) {
        m.val.child->stringify(sb);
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
  for (uint32_t i = 0; i < count_; ++i) {
    const Member& m = members_[i];
    sb.Write(inner);
    if (IsObject) WriteMemberKey(m, sb);
    if (m.type == jsObject) {
      if (m.val.child != nullptr) {
        m.val.child->StringifyFine(inner, sb);
      } else {
        sb.Write("{}");
      }
    } else {
      WriteValue(m, sb);
    }
    sb.Write(i + 1 < count_ ? ",\r\n" : "\r\n");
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
  copy->Reserve(count());
  copy->assign(*this);
  return copy;
}

void TJSONData::assign(const TJSONData& source) {
  if (&source == this) return;
  for (uint32_t i = 0; i < source.count_; ++i) {
    const Member& m = source.members_[i];
    if (m.type == jsNone) continue;
    Member& slot = SlotRaw(NamePtr(m), m.nameLen, (m.flags & Member::kNameWide) != 0);
    switch (m.type) {
      case jsString:
        SetStr(slot, StrOf(m));
        break;
      case jsNumber:
        slot.type = jsNumber;
        slot.val.num = m.val.num;
        break;
      case jsBoolean:
        slot.type = jsBoolean;
        slot.flags |= m.flags & Member::kTrue;
        break;
      case jsNull:
        slot.type = jsNull;
        break;
      case jsObject:
        // A member whose child was cut stays a member without a child.
        slot.type = jsObject;
        slot.val.child = m.val.child != nullptr ? m.val.child->clone().release() : nullptr;
        break;
      default:
        break;
    }
  }
}

void TJSONData::Detach(Member& m) const {
  if (NameBytes(m) > Member::kInlineName && (m.flags & Member::kNameHeap) == 0) {
    SetName(m, m.name.ptr, m.nameLen, (m.flags & Member::kNameWide) != 0);
  }
  if (m.type == jsString && m.strLen > Member::kInlineStr && (m.flags & Member::kStrHeap) == 0) {
    SetStr(m, StrOf(m));
  } else if (m.type == jsObject && m.val.child != nullptr) {
    TJSONData* child = m.val.child;
    if (child->inArena_ && !child->holdsRef_) {
      child->holdsRef_ = true;
      child->arena_->AddRef();
    }
  }
}

void TJSONData::TakeMembers(TJSONData& source) {
  if (&source == this) return;
  TJSONArena* const from = source.arena_;
  // Into an empty node the members move as a whole; an array's members
  // into an object go one by one, as their names may repeat.
  if (count_ == 0 && (source.IsObject || !IsObject)) {
    bool whole = from == nullptr || from == arena_;
    if (!whole && !inArena_) {
      // The node keeps the parsed tree's arena alive from now on.
      from->AddRef();
      if (holdsRef_) arena_->Release();
      arena_ = from;
      holdsRef_ = true;
      whole = true;
    }
    if (whole) {
      if (from == nullptr) Touch();
      if (membersHeap_) std::free(members_);
      members_ = source.members_;
      count_ = source.count_;
      cap_ = source.cap_;
      membersHeap_ = source.membersHeap_;
      source.members_ = nullptr;
      source.count_ = source.cap_ = 0;
      source.membersHeap_ = false;
      return;
    }
  }
  const bool detach = from != nullptr && from != arena_;
  for (uint32_t i = 0; i < source.count_; ++i) {
    Member& m = source.members_[i];
    if (detach) source.Detach(m);
    Member& slot = SlotRaw(NamePtr(m), m.nameLen, (m.flags & Member::kNameWide) != 0);
    slot.type = m.type;
    slot.val = m.val;
    slot.strLen = m.strLen;
    slot.flags |= m.flags & (Member::kStrHeap | Member::kTrue);
    m.type = jsNone;
    m.flags &= static_cast<uint8_t>(~Member::kStrHeap);
  }
  source.Clear();
}

namespace {

// The string from ipos on that is not short and plain, up to its closing
// quote or the end of the text: a view of the text when it holds no
// escape, else of out.
std::string_view ReadLongString(std::string_view data, size_t& ipos, std::string& out) {
  const size_t len = data.size();
  const char* const base = data.data();
  // A long string without escapes is read in place.
  const void* qp = std::memchr(base + ipos, '"', len - ipos);
  size_t quote = qp != nullptr ? static_cast<size_t>(static_cast<const char*>(qp) - base) : len;
  if (std::memchr(base + ipos, '\\', quote - ipos) == nullptr) {
    const std::string_view s(base + ipos, quote - ipos);
    ipos = quote < len ? quote + 1 : len;
    return s;
  }
  out.clear();
  // The next quote is kept until the text passes it, so a long string with
  // many escapes is still read in one pass.
  while (ipos < len) {
    if (quote < ipos) {
      const void* q = std::memchr(base + ipos, '"', len - ipos);
      quote = q != nullptr ? static_cast<size_t>(static_cast<const char*>(q) - base) : len;
    }
    const void* b = std::memchr(base + ipos, '\\', quote - ipos);
    const size_t stop =
        b != nullptr ? static_cast<size_t>(static_cast<const char*>(b) - base) : quote;
    out.append(base + ipos, stop - ipos);
    ipos = stop;
    if (stop == quote) {
      if (ipos < len) ++ipos;  // the closing quote
      return out;
    }
    // An escape at ipos.
    if (ipos + 1 >= len) {
      ipos = len;
      return out;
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
          return out;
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
  return out;
}

}  // namespace

// ---- TJSONParser ----------------------------------------------------------------

namespace {

// One member stack kept from a parse for the next, up to this many
// members (1.3 MB): a long list of members otherwise grows its stack anew
// in every parse, copied at each doubling.
constexpr size_t kKeptPendingMembers = 32768;

// Lends the kept stack to a parse and takes the larger one back after it,
// also when the parse throws. Parses at the same time grow their own.
class TPendingLoan {
 public:
  explicit TPendingLoan(std::vector<json_internal::Member>& pending) : pending_(pending) {
    std::lock_guard<std::mutex> lock(Lock());
    pending_.swap(Kept());
    pending_.clear();
  }
  ~TPendingLoan() {
    if (pending_.capacity() > kKeptPendingMembers) return;
    std::lock_guard<std::mutex> lock(Lock());
    if (pending_.capacity() > Kept().capacity()) pending_.swap(Kept());
  }
  TPendingLoan(const TPendingLoan&) = delete;
  TPendingLoan& operator=(const TPendingLoan&) = delete;

 private:
  // Never destroyed: a text may be parsed while the program exits.
  static std::mutex& Lock() {
    static auto* const lock = new std::mutex;
    return *lock;
  }
  static std::vector<json_internal::Member>& Kept() {
    static auto* const kept = new std::vector<json_internal::Member>;
    return *kept;
  }
  std::vector<json_internal::Member>& pending_;
};

}  // namespace

std::unique_ptr<TJSONData> TJSONParser::parse() {
  ipos = 0;
  const TPendingLoan loan(pending_);
  // Most texts fit the first block; a large one goes on in full blocks.
  arena_ = TJSONArena::Create(std::clamp<size_t>(data_.size() * 2 + 1024, 2048, kBlockSize));
  SkipBlanks();
  const bool isArray = ipos < data_.size() && data_[ipos] == '[';
  auto* root = new (arena_->Alloc(sizeof(TJSONData), alignof(TJSONData)))
      TJSONData(isArray ? jsArray : jsObject);
  root->arena_ = arena_;
  root->inArena_ = true;
  root->holdsRef_ = true;  // the arena's first reference
  std::unique_ptr<TJSONData> tree(root);
  if (isArray) {
    ++ipos;
    ReadArray(*root, 1);
  } else if (ipos < data_.size() && data_[ipos] == '{') {
    ++ipos;
    ReadObject(*root, 1);
  }
  arena_ = nullptr;
  return tree;
}

namespace {

// Names are read a word at a time where the byte order allows it.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// n bytes from src to dst, which don't overlap: from 9 to 32 bytes as two
// words or two blocks of 16 that may overlap, inline, as most long names
// and strings are short; anything else is left to memcpy.
inline void CopyShort(char* dst, const char* src, size_t n) {
  if (n > 8 && n <= 16) {
    uint64_t head = 0;
    uint64_t tail = 0;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + n - 8, &tail, 8);
    return;
  }
#if defined(__SSE2__)
  if (n > 16 && n <= 32) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), tail);
    return;
  }
#endif
  std::memcpy(dst, src, n);
}

// Whether a byte ends a bare token (a number, true, false or null).
inline bool EndsToken(char t) {
  return static_cast<unsigned char>(t) <= ' ' || t == ',' || t == ']' || t == '}';
}

// The first n (at most 8) bytes at p as a word, zero above them; with
// wordReadable the 8 bytes at p may all be read.
inline uint64_t HeadWord(const char* p, size_t n, bool wordReadable) {
  uint64_t w = 0;
  if (wordReadable) {
    std::memcpy(&w, p, 8);
    if (n < 8) w &= (uint64_t{1} << (8 * n)) - 1;
  } else if (n > 0) {
    std::memcpy(&w, p, n);
  }
  return w;
}

// One bit of the names an object has read so far: a name whose bit is not
// set can't repeat one, and needs no search.
inline uint64_t NameBit(uint64_t head, uint32_t len) {
  return uint64_t{1} << (((head ^ len) * 0x9E3779B97F4A7C15ull) >> 58);
}

// A plain decimal such as "-12" or "45000.25" at p, up to the end of its
// token, whose digits fit in 53 bits and whose fraction has at most 22
// digits: both the digits and the power of ten are exact doubles, so one
// division gives the correctly rounded value. False, with nothing read, for
// any other token (left to TextToNumber).
// Adds the decimal digits at q to digits, while count (the digits read so
// far) stays under 19, eight at a time where the text has them; gives the
// first byte not read.
inline const char* ReadDigits(const char* q, const char* end, uint64_t& digits, int& count) {
  if constexpr (kLittleEndian) {
    while (end - q >= 8 && count <= 11) {
      uint64_t w = 0;
      std::memcpy(&w, q, 8);
      // Every byte 0x30 .. 0x39: its high half is 3, and adding 6 keeps it so.
      if (((w & 0xF0F0F0F0F0F0F0F0ull) |
           (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) != 0x3333333333333333ull) {
        break;
      }
      // Pairs, then fours, then all eight, the first digit the highest.
      w -= 0x3030303030303030ull;
      w = w * 10 + (w >> 8);
      w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
           (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
          32;
      digits = digits * 100000000 + (w & 0xFFFFFFFFull);
      count += 8;
      q += 8;
    }
  }
  while (q < end && *q >= '0' && *q <= '9' && count < 19) {
    digits = digits * 10 + static_cast<uint64_t>(*q - '0');
    ++count;
    ++q;
  }
  return q;
}

[[gnu::always_inline]] inline bool PlainNumberAt(const char* p, const char* end, const char*& after,
                                                 double& val) {
  const bool negative = p < end && *p == '-';
  const char* q = negative ? p + 1 : p;
  uint64_t digits = 0;
  int count = 0;
  const char* const intStart = q;
  q = ReadDigits(q, end, digits, count);
  if (q == intStart) return false;
  int fraction = 0;
  if (q < end && *q == '.') {
    ++q;
    const char* const fracStart = q;
    q = ReadDigits(q, end, digits, count);
    fraction = static_cast<int>(q - fracStart);
    if (q == fracStart) return false;
  }
  if ((q < end && !EndsToken(*q)) || digits > (uint64_t{1} << 53) || fraction > 22) return false;
  double v = static_cast<double>(digits);
  if (fraction > 0) v /= kPow10[fraction];
  val = negative ? -v : v;
  after = q;
  return true;
}

// A name with a byte above ASCII in the stored form: UTF-16 (into wide,
// true) when it holds a character above ASCII, else the ASCII bytes (into
// scratch, false) that only an odd code page maps such bytes to, so that
// the name is found by its ASCII form.
[[gnu::noinline]] bool CodePageName(std::string_view name, std::u16string& wide,
                                    std::string& scratch, const char*& bytes, uint32_t& len) {
  wide = platform::AnsiToUtf16(name);
  if (std::any_of(wide.begin(), wide.end(), [](char16_t c) { return c >= 0x80; })) {
    bytes = reinterpret_cast<const char*>(wide.data());
    len = static_cast<uint32_t>(wide.size());
    return true;
  }
  scratch.assign(wide.begin(), wide.end());
  bytes = scratch.data();
  len = static_cast<uint32_t>(scratch.size());
  return false;
}

// Whether the text at p is the word w as a whole token.
inline bool IsWord(const char* p, const char* end, std::string_view w) {
  const auto left = static_cast<size_t>(end - p);
  return left >= w.size() && std::memcmp(p, w.data(), w.size()) == 0 &&
         (left == w.size() || EndsToken(p[w.size()]));
}

}  // namespace

// The scans below move a local position and store ipos once: a byte read
// through a char pointer might alias ipos, so a loop on ipos itself would
// store it at every byte.
void TJSONParser::SkipBlanks() {
  const char* const text = data_.data();
  const size_t len = data_.size();
  size_t pos = ipos;
  while (pos < len && static_cast<unsigned char>(text[pos]) <= ' ') ++pos;
  ipos = pos;
}

inline void TJSONParser::SkipBlanksAndCommas() {
  const char* const text = data_.data();
  const size_t len = data_.size();
  size_t pos = ipos;
  // The writers separate members with ",\r\n": taken at once when it is there.
  if (len - pos >= 3 && text[pos] == ',' && text[pos + 1] == '\r' && text[pos + 2] == '\n') {
    pos += 3;
  }
  while (pos < len && (static_cast<unsigned char>(text[pos]) <= ' ' || text[pos] == ',')) ++pos;
  ipos = pos;
}

[[gnu::always_inline]] inline TJSONData::Member& TJSONParser::Slot(size_t first,
                                                                   std::string_view name,
                                                                   uint64_t& seen) {
  // Names are ANSI code-page text; the system's own are ASCII and are kept
  // as they are, any other is kept as UTF-16.
  const char* bytes = name.data();
  auto len = static_cast<uint32_t>(name.size());
  bool wide = false;
  // A short name of the text is taken as one word (stored names are padded
  // with zeros, so a word compares them whole).
  const auto at = reinterpret_cast<uintptr_t>(bytes);
  const auto text = reinterpret_cast<uintptr_t>(data_.data());
  const bool wordReadable = kLittleEndian && at >= text && at + 8 <= text + data_.size();
  bool headRead = false;
  uint64_t head = 0;
  bool high = false;
  if (len <= Member::kInlineName && wordReadable) {
    head = HeadWord(bytes, len, true);
    headRead = true;
    high = (head & 0x8080808080808080ull) != 0;
  } else {
    unsigned char bits = 0;
    for (char ch : name) bits |= static_cast<unsigned char>(ch);
    high = bits >= 0x80;
  }
  if (high) {
    headRead = false;
    wide = CodePageName(name, wide_, scratch_, bytes, len);
  }
  const size_t n = wide ? size_t{len} * 2 : len;
  if (!headRead) head = HeadWord(bytes, std::min<size_t>(n, 8), false);
  const uint64_t bit = NameBit(head, len);
  if ((seen & bit) != 0) {
    const uint8_t wideFlag = wide ? Member::kNameWide : 0;
    for (size_t i = first; i < pending_.size(); ++i) {
      Member& m = pending_[i];
      if (m.nameLen != len || (m.flags & Member::kNameWide) != wideFlag) continue;
      if (n <= Member::kInlineName) {
        uint64_t stored = 0;
        std::memcpy(&stored, m.name.buf, sizeof stored);
        if (stored != head) continue;
      } else if (std::memcmp(m.name.ptr, bytes, n) != 0) {
        continue;
      }
      // The earlier value lies in the arena: nothing to free.
      m.type = jsNone;
      m.strLen = 0;
      m.flags = wideFlag;
      return m;
    }
  }
  seen |= bit;
  Member& m = pending_.emplace_back();
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  m.nameLen = len;
  if (wide) m.flags = Member::kNameWide;
  if (n <= Member::kInlineName) {
    static_assert(sizeof m.name.buf == sizeof head);
    std::memcpy(m.name.buf, &head, sizeof head);
  } else {
    char* p = static_cast<char*>(arena_->Alloc(n, wide ? 2 : 1));
    CopyShort(p, bytes, n);
    m.name.ptr = p;
  }
  return m;
}

inline std::string_view TJSONParser::ReadString() {
  const size_t len = data_.size();
  const char* base = data_.data();
  ++ipos;  // the opening quote
  // Most strings are short and plain: the first bytes are searched for the
  // quote and the backslash at once, 16 at a time.
  {
    const char* p = base + ipos;
    const char* const end = base + len;
    const char* const near = end - p > 64 ? p + 64 : end;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    while (near - p >= 16) {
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
    while (p < near && *p != '"' && *p != '\\') ++p;
    if (p < near && *p == '"') {
      const std::string_view s(base + ipos, static_cast<size_t>(p - (base + ipos)));
      ipos = static_cast<size_t>(p - base) + 1;
      return s;
    }
  }
  return ReadLongString(data_, ipos, scratch_);
}

[[gnu::always_inline]] inline TJSONData* TJSONParser::ReadValue(Member& m) {
  const size_t len = data_.size();
  const char* const base = data_.data();
  const char* const end = base + len;
  const char c = data_[ipos];
  if (c == '"') {
    const std::string_view s = ReadString();
    m.type = jsString;
    m.strLen = s.size();
    if (s.size() <= Member::kInlineStr) {
      // A short string of the text with the room's size after it is copied
      // as one block; the bytes past its length are never read.
      const auto at = reinterpret_cast<uintptr_t>(s.data());
      const auto text = reinterpret_cast<uintptr_t>(base);
      if (at >= text && at + Member::kInlineStr <= text + len) {
        std::memcpy(m.val.buf, s.data(), Member::kInlineStr);
      } else if (!s.empty()) {
        std::memcpy(m.val.buf, s.data(), s.size());
      }
    } else {
      char* p = static_cast<char*>(arena_->Alloc(s.size(), 1));
      CopyShort(p, s.data(), s.size());
      m.val.ptr = p;
    }
    return nullptr;
  }
  if (c == '{' || c == '[') {
    ++ipos;
    auto* child = new (arena_->Alloc(sizeof(TJSONData), alignof(TJSONData)))
        TJSONData(c == '{' ? jsObject : jsArray);
    child->arena_ = arena_;
    child->inArena_ = true;
    m.type = jsObject;
    m.val.child = child;
    return child;
  }
  const char* const p = base + ipos;
  const char* after = nullptr;
  double v = 0;
  if ((c == '-' || (c >= '0' && c <= '9')) && PlainNumberAt(p, end, after, v)) {
    m.type = jsNumber;
    m.val.num = v;
    ipos = static_cast<size_t>(after - base);
    return nullptr;
  }
  if (c == 'n' && IsWord(p, end, "null")) {
    m.type = jsNull;
    ipos += 4;
    return nullptr;
  }
  if (c == 't' && IsWord(p, end, "true")) {
    m.type = jsBoolean;
    m.flags |= Member::kTrue;
    ipos += 4;
    return nullptr;
  }
  if (c == 'f' && IsWord(p, end, "false")) {
    m.type = jsBoolean;
    ipos += 5;
    return nullptr;
  }
  // Any other bare token runs to a blank (or other control byte), ",", "]"
  // or "}", and reads as a number, 0 when it is none.
  const size_t start = ipos;
  while (ipos < len && !EndsToken(data_[ipos])) ++ipos;
  m.type = jsNumber;
  TextToNumber(data_.substr(start, ipos - start), v);
  m.val.num = v;
  return nullptr;
}

void TJSONParser::ReadObject(TJSONData& node, int depth) {
  const size_t first = pending_.size();
  uint64_t seen = 0;
  SkipBlanks();
  const size_t len = data_.size();
  while (ipos < len) {
    const char c = data_[ipos];
    if (c == '"') {
      const std::string_view name = ReadString();
      size_t pos = ipos;
      while (pos < len && (static_cast<unsigned char>(data_[pos]) <= ' ' || data_[pos] == ':')) {
        ++pos;
      }
      ipos = pos;
      if (pos < len) {
        TJSONData* child = ReadValue(Slot(first, name, seen));
        if (child != nullptr) ReadChild(*child, depth);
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
    Member& m = pending_.emplace_back();
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    TJSONData* child = ReadValue(m);
    if (child != nullptr) ReadChild(*child, depth);
    SkipBlanksAndCommas();
  }
  Finish(node, first);
}

void TJSONParser::Finish(TJSONData& node, size_t first) {
  const size_t n = pending_.size() - first;
  if (n == 0) return;
  auto* p = static_cast<Member*>(arena_->Alloc(n * sizeof(Member), alignof(Member)));
  std::memcpy(static_cast<void*>(p), pending_.data() + first, n * sizeof(Member));
  node.members_ = p;
  node.count_ = node.cap_ = static_cast<uint32_t>(n);
  pending_.resize(first);
}

void TJSONParser::ReadChild(TJSONData& child, int depth) {
  // The container that would reach the depth limit stays empty.
  if (depth + 1 >= kMaxDepth) {
    SkipNested();
  } else if (child.IsObject) {
    ReadObject(child, depth + 1);
  } else {
    ReadArray(child, depth + 1);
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

std::unique_ptr<TJSONData> ParseJSON(std::string_view text) {
  return TJSONParser(text).parse();
}

}  // namespace sorvane
