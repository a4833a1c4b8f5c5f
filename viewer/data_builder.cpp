/*
 * Implements both buffers as strings whose size is the capacity, with used_ marking how much of it
 * is filled. Clear sets the starting size, and appending grows it by doubling.
 */
#include "viewer/data_builder.h"

#include <cstring>

namespace sorvane::viewer {

namespace {

// Doubles the capacity as often as needed to hold need more units.
template <typename Text>
void Reserve(Text& text, size_t used, size_t need) {
  // Must not be 0, or the doubling would never end; Clear sees to that. With 32758 used, 20 more
  // units raise 32768 to 65536.
  size_t capacity = text.size();
  while (capacity - used < need) capacity *= 2;
  if (capacity != text.size()) text.resize(capacity);
}

}  // namespace

void TWideStringBuilder::Clear() {
  text_.assign(kBuilderStart, u'\0');
  used_ = 0;
}

void TWideStringBuilder::Append(std::u16string_view text) {
  if (text.empty()) return;
  Reserve(text_, used_, text.size());
  text.copy(text_.data() + used_, text.size());
  used_ += text.size();
}

void TWideStringBuilder::AppendLine(std::u16string_view text) {
  Append(text);
  Append(u"\r\n");
}

void TStringBuilder::Clear() {
  bytes_.assign(kBuilderStart, '\0');
  used_ = 0;
}

void TStringBuilder::AppendBytes(const void* data, long count) {
  // A negative count would turn into a huge size_t below.
  if (count <= 0) return;
  const size_t n = static_cast<size_t>(count);
  Reserve(bytes_, used_, n);
  std::memcpy(bytes_.data() + used_, data, n);
  used_ += n;
}

}  // namespace sorvane::viewer
