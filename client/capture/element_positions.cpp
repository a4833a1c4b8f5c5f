/*
 * Turns the boxes stored in a document snapshot into whole-pixel positions and into the part of an
 * element that can be seen. GetVisibleRect takes the client box at the corner the caller gives,
 * then narrows it by a single container: first by its CSS clip, then by its client box when its
 * overflow is hidden. The steps share that running box, so the hidden-overflow cut works on the
 * clipped result. TMultiOffsets holds a reference to the document, which must outlive it.
 */
#include "client/capture/element_positions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/string_functions.h"

namespace sorvane::capture {
namespace {

// Halves go away from zero: 10.5 gives 11 and -10.5 gives -11.
int32_t Round(double value) {
  return static_cast<int32_t>(std::lround(value));
}

// The container whose clip and overflow cut an element: its parent, or
// the parent's parent when the parent is no DIV.
const TElement* Container(const TDocument& document, const TElement& element) {
  const TElement* parent = document.Element(element.parent);
  if (parent == nullptr || parent->tag == "DIV") return parent;
  return document.Element(parent->parent);
}

// A computed "rect(top, right, bottom, left)" clip; false for "auto".
bool ClipOf(const TElement& element, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  const std::string clip = element.Computed("clip");
  const size_t open = clip.find('(');
  const size_t close = clip.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::vector<int32_t> values;
  std::string_view inner = std::string_view(clip).substr(open + 1, close - open - 1);
  // Cutting at a comma or a space leaves an empty piece between the two characters of ", "; empty
  // pieces are skipped, so lists with and without commas both give four values.
  while (!inner.empty() && values.size() < 4) {
    const size_t cut = inner.find_first_of(", ");
    const std::string part(TrimView(inner.substr(0, cut)));
    if (!part.empty()) values.push_back(PixelValue(part));
    inner = cut == std::string_view::npos ? std::string_view() : inner.substr(cut + 1);
  }
  if (values.size() < 4) return false;
  top = values[0];
  right = values[1];
  bottom = values[2];
  left = values[3];
  return left != 0 || top != 0 || right != 0 || bottom != 0;
}

}  // namespace

// The whole text before "px" must be a number, so "1a2px" gives 0. Fractions are cut off, not
// rounded: "12.7px" gives 12.
int32_t PixelValue(const std::string& value) {
  const size_t px = value.find("px");
  if (px == std::string::npos) return 0;
  const std::string number(TrimView(std::string_view(value).substr(0, px)));
  double parsed = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  if (error != std::errc() || end != number.data() + number.size()) return 0;
  return static_cast<int32_t>(parsed);
}

void GetClientOffset(const TElement& element, int32_t& left, int32_t& top) {
  left = Round(element.rect.left);
  top = Round(element.rect.top);
}

void TMultiOffsets::GetOffsets(const TElement& element, int32_t& left, int32_t& top) const {
  GetClientOffset(element, left, top);
}

void TMultiOffsets::GetDocumentOffsets(const TElement& element, int32_t& left, int32_t& top) const {
  GetClientOffset(element, left, top);
  left += Round(document_.scroll_x);
  top += Round(document_.scroll_y);
}

TBox GetVisibleRect(const TDocument& document, const TElement& element, double left, double top) {
  TBox box{left, top, element.offset.width, element.offset.height};
  // An element without a client box, with both sizes 0, keeps its border box.
  if (element.client.width > 0 || element.client.height > 0) {
    box = {left + element.client.left, top + element.client.top, element.client.width,
           element.client.height};
  }
  const TElement* container = Container(document, element);
  if (container == nullptr) return box;
  int32_t clip_left = 0, clip_top = 0, clip_right = 0, clip_bottom = 0;
  if (ClipOf(*container, clip_left, clip_top, clip_right, clip_bottom)) {
    // rect(10px, 110px, 60px, 20px) moves the box by 20 and 10 and leaves at most 90 by 50. The
    // lower bound of 0 keeps reversed clip edges from giving a negative size.
    box.left += clip_left;
    box.top += clip_top;
    box.width = std::max(0.0, std::min<double>(box.width, clip_right - clip_left));
    box.height = std::max(0.0, std::min<double>(box.height, clip_bottom - clip_top));
  }
  if (AsciiLower(container->Computed("overflow")) != "hidden") return box;
  int32_t outer_left = 0, outer_top = 0;
  GetClientOffset(*container, outer_left, outer_top);
  // With a container at 100, its client box 2 further in and 200 wide, the span is 102 to 302; a
  // box from 90 to 140 is cut to 102 to 140, width 38.
  const double x1 = std::max(box.left, outer_left + container->client.left);
  const double y1 = std::max(box.top, outer_top + container->client.top);
  const double x2 =
      std::min(box.left + box.width, outer_left + container->client.left + container->client.width);
  const double y2 =
      std::min(box.top + box.height, outer_top + container->client.top + container->client.height);
  // Wholly outside the container: nothing of it can be seen.
  if (x2 <= x1 || y2 <= y1) return {box.left, box.top, 0, 0};
  return {x1, y1, x2 - x1, y2 - y1};
}

}  // namespace sorvane::capture
