/*
 * Looks for a caption by hit-testing points around an element's visible box: a first pass above it
 * and, when that gives nothing, a second below. A point leads to the nearest enclosing block, and
 * that block and its descendants are examined for a heading close to the box. A DIV with "title"
 * in its id is merely remembered on the way; this memory outlives a pass, so it is used after both
 * have failed.
 */
#include "client/capture/element_title.h"

#include <set>
#include <utility>
#include <vector>

#include "client/capture/browser_document.h"
#include "client/capture/element_positions.h"
#include "common/string_functions.h"

namespace sorvane::capture {
namespace {

// An ancestor with display none hides the element, so the whole chain is walked. Visibility is
// inherited in CSS, so the element's own computed value already tells it.
bool Shown(const TDocument& document, const TElement& element) {
  for (const TElement* at = &element; at != nullptr; at = document.Element(at->parent)) {
    if (AsciiLower(at->Computed("display")) == "none") return false;
  }
  return AsciiLower(element.Computed("visibility")) != "hidden";
}

bool Intersects(const TBox& a, const TBox& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

class TTitleSearch {
 public:
  TTitleSearch(const TDocument& document, const TElement& element, const TBox& probe)
      : document_(document), element_(element), probe_(probe) {}

  // One pass: the points in order until one gives a title.
  std::u16string Pass(const std::vector<std::pair<double, double>>& points) {
    handled_.clear();
    for (const auto& [x, y] : points) {
      std::u16string title = Probe(x, y);
      if (!title.empty()) return title;
    }
    return {};
  }
  const std::u16string& fallback() const { return fallback_; }

 private:
  std::u16string Probe(double x, double y) {
    const TElement* hit = ElementFromPoint(document_, x, y);
    while (hit != nullptr && !IsBlockElement(*hit)) hit = document_.Element(hit->parent);
    // A point that lands on the element itself is passed over, and a block hit by several points
    // is examined once a pass.
    if (hit == nullptr || hit->id == element_.id || !handled_.insert(hit->id).second) return {};
    std::u16string title = Examine(*hit);
    // Relies on ids running in document order with a subtree in one unbroken range: block 40 with
    // 3 descendants covers 41 to 43.
    const int last = hit->id + static_cast<int>(document_.DescendantCount(hit->id));
    for (int id = hit->id + 1; title.empty() && id <= last; ++id) {
      if (const TElement* inner = document_.Element(id)) title = Examine(*inner);
    }
    return title;
  }

  std::u16string Examine(const TElement& element) {
    const std::string tag = AsciiLower(element.tag);
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '5') {
      const TBox box{element.rect.left, element.rect.top, element.rect.width, element.rect.height};
      if (Intersects(box, probe_)) return Utf8ToWide(element.inner_text);
      return {};
    }
    // The fallback ends as the last such DIV examined, and returning empty lets the search for a
    // heading go on.
    if (tag == "div" && AsciiLower(element.Attribute("id")).find("title") != std::string::npos)
      fallback_ = Utf8ToWide(element.inner_text);
    return {};
  }

  const TDocument& document_;
  const TElement& element_;
  TBox probe_;
  std::set<int> handled_;
  std::u16string fallback_;
};

}  // namespace

const TElement* ElementFromPoint(const TDocument& document, double x, double y) {
  const TElement* found = nullptr;
  for (const TElement& element : document.elements) {
    const TBox& r = element.rect;
    // Right and bottom edges lie outside: a box at 10 of width 100 holds 109 but not 110.
    if (x >= r.left && y >= r.top && x < r.left + r.width && y < r.top + r.height &&
        Shown(document, element))
      found = &element;
  }
  return found;
}

std::u16string FindElementTitle(const TDocument& document, const TElement& element, int32_t left,
                                int32_t top) {
  const TBox box = GetVisibleRect(document, element, left, top);
  if (box.width < 1 || box.height < 1) return {};
  // A box at top 200 with height 100 is searched for headings from 150 to 350.
  const TBox probe{box.left, box.top - 50, box.width, box.height + 100};
  TTitleSearch search(document, element, probe);
  const auto points = [&](bool above) {
    std::vector<std::pair<double, double>> list;
    for (int i = 1; i <= 5; ++i) {
      const double y = above ? box.top - 10 * i : box.top + box.height + 10 * i;
      list.emplace_back(box.left + 10, y);
      list.emplace_back(box.left + box.width - 10, y);
    }
    return list;
  };
  std::u16string title = search.Pass(points(true));
  if (title.empty()) title = search.Pass(points(false));
  if (title.empty()) title = search.fallback();
  return title;
}

}  // namespace sorvane::capture
