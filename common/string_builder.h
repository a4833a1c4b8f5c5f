// Growable text buffers: writers append pieces and take the text once at
// the end, so long replies and record files are built without the repeated
// copying of string concatenation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace sorvane {

template <typename Char>
class TBasicStringBuilder {
 public:
  using String = std::basic_string<Char>;
  using View = std::basic_string_view<Char>;

  static constexpr int32_t kInitialCap = 8192;

  TBasicStringBuilder() { Clear(); }
  virtual ~TBasicStringBuilder() = default;

  // Drops the text and shrinks the storage back to its initial size.
  void Clear() {
    String fresh;
    fresh.reserve(kInitialCap);
    data_.swap(fresh);
    cap_ = kInitialCap;
  }

  void WriteBuf(const Char* buf, int64_t len) {
    if (len <= 0) return;
    // Growing moves the storage; a piece of our own text is found again by
    // its offset.
    const Char* begin = data_.data();
    const bool own = std::less_equal<const Char*>()(begin, buf) &&
                     std::less<const Char*>()(buf, begin + data_.size());
    const size_t offset = own ? static_cast<size_t>(buf - begin) : 0;
    Reserve(len);
    if (own) buf = data_.data() + offset;
    data_.append(buf, static_cast<size_t>(len));
  }
  void Write(View text) { WriteBuf(text.data(), static_cast<int64_t>(text.size())); }
  void WriteLn(View text) {
    Write(text);
    const Char crlf[2] = {Char('\r'), Char('\n')};
    WriteBuf(crlf, 2);
  }
  void WriteChar(Char ch) {
    if (StrLen() == cap_) Grow(cap_ * 2);
    data_.push_back(ch);
  }

  String GetString() const { return data_; }
  // The text, handed over without a copy; the builder starts again empty.
  String TakeString() {
    String text = std::move(data_);
    Clear();
    return text;
  }
  // A zero-terminated copy; empty pointer when the allocation fails.
  std::unique_ptr<Char[]> GetBuf() const {
    std::unique_ptr<Char[]> buf;
    try {
      buf = std::make_unique_for_overwrite<Char[]>(data_.size() + 1);
    } catch (const std::bad_alloc&) {
      return buf;
    }
    data_.copy(buf.get(), data_.size());
    buf[data_.size()] = Char(0);
    return buf;
  }
  // The text written so far, without a copy.
  View view() const { return View(data_); }
  // The text written so far (StrLen() characters).
  const String& str() const { return data_; }
  int64_t StrLen() const { return static_cast<int64_t>(data_.size()); }
  // The storage set aside: it doubles when a write needs more.
  int64_t DataCap() const { return cap_; }
  Char LastChar() const { return data_.empty() ? Char(0) : data_.back(); }

 private:
  void Reserve(int64_t n) {
    int64_t cap = cap_;
    while (cap - StrLen() < n) cap *= 2;
    if (cap != cap_) Grow(cap);
  }
  // Reserves without filling: the text is appended in place later.
  void Grow(int64_t cap) {
    data_.reserve(static_cast<size_t>(cap));
    cap_ = cap;
  }

  String data_;
  int64_t cap_ = kInitialCap;
};

// Wide (UTF-16) text.
using TStringBuilder = TBasicStringBuilder<char16_t>;
// Byte text (UTF-8 or the ANSI code page).
using TAnsiStringBuilder = TBasicStringBuilder<char>;

}  // namespace sorvane
