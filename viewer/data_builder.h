// The viewer's growable buffers: UTF-16 text for the generated pages and
// bytes for extracted archive members. Kept apart from the server's own
// string builder: the viewer is a program of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvane::viewer {

inline constexpr size_t kBuilderStart = 32768;

class TWideStringBuilder {
 public:
  TWideStringBuilder() { Clear(); }
  void Clear();
  void Append(std::u16string_view text);
  void AppendLine(std::u16string_view text);
  std::u16string GetText() const { return text_.substr(0, used_); }
  size_t Capacity() const { return text_.size(); }
  size_t Length() const { return used_; }

 private:
  std::u16string text_;
  size_t used_ = 0;
};

class TStringBuilder {
 public:
  TStringBuilder() { Clear(); }
  void Clear();
  void AppendBytes(const void* data, long count);
  std::string GetText() const { return bytes_.substr(0, used_); }
  size_t Capacity() const { return bytes_.size(); }
  size_t Length() const { return used_; }
  const char* Data() const { return bytes_.data(); }

 private:
  std::string bytes_;
  size_t used_ = 0;
};

}  // namespace sorvane::viewer
