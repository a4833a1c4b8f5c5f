// Where an element of a document is drawn: its place in the client area of
// the frame that shows it, and the part of it that can be seen (the client
// area, its container's CSS clip and hidden overflow). The engine computed
// every box when the snapshot was taken, so the boxes are read from the
// snapshot instead of being added up along the offset-parent chain.
#pragma once

#include <cstdint>

#include "platform/browser/document_model.h"

namespace sorvane::capture {

using platform::browser::TBox;
using platform::browser::TDocument;
using platform::browser::TElement;

// A style value in pixels: the number before "px"; 0 without "px" or when
// it does not parse.
int32_t PixelValue(const std::string& value);

// The positions of many elements of one document.
class TMultiOffsets {
 public:
  explicit TMultiOffsets(const TDocument& document) : document_(document) {}
  // The element's border box corner in the client area.
  void GetOffsets(const TElement& element, int32_t& left, int32_t& top) const;
  // The same in document coordinates (the document's scroll added).
  void GetDocumentOffsets(const TElement& element, int32_t& left, int32_t& top) const;

 private:
  const TDocument& document_;
};

// The element's border box corner in the client area of its frame.
void GetClientOffset(const TElement& element, int32_t& left, int32_t& top);

// The visible rectangle of an element that starts at (left, top) in the
// client area: its client box there, cut by its container's clip and, when
// the container hides its overflow, by the container's client box. An
// element wholly outside such a container has an empty box.
TBox GetVisibleRect(const TDocument& document, const TElement& element, double left, double top);

}  // namespace sorvane::capture
