// The title of an embedded element (a video or a player): the text of a
// heading just above or below it, found by probing points around its box
// as the user sees the page; else the text of a nearby DIV whose id holds
// "title".
#pragma once

#include <cstdint>
#include <string>

#include "platform/browser/document_model.h"

namespace sorvane::capture {

// left, top: the element's place in the client area of its frame. Empty
// when none is found or the element has no visible box.
std::u16string FindElementTitle(const platform::browser::TDocument& document,
                                const platform::browser::TElement& element, int32_t left,
                                int32_t top);

// The element drawn at a point of the client area: the last in document
// order whose box holds the point and that is shown; null when none.
const platform::browser::TElement* ElementFromPoint(const platform::browser::TDocument& document,
                                                    double x, double y);

}  // namespace sorvane::capture
