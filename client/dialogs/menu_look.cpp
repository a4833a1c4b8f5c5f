/*
 * Works out the text face, item heights and gradient colours of the menus as plain values, with no
 * drawing.
 */
#include "client/dialogs/menu_look.h"

#include "client/dialogs/message_text.h"

namespace sorvane::client {

bool IsMenuSeparator(std::u16string_view caption) {
  return caption == u"-";
}

int32_t MeasureMenuItem(std::u16string_view caption, int32_t height) {
  return IsMenuSeparator(caption) ? 5 : height + 3;
}

std::u16string_view MenuFontFace(std::u16string_view face) {
  return face == u"Default" ? std::u16string_view(u"MS Sans Serif") : face;
}

// Needs i within 0 to h - 1, as nothing clamps before the byte casts. Row 2 of 5 gives (192 - 20,
// 212 - 17, 248 - 12) = (172, 195, 236).
TRgb GradientRow(int32_t i, int32_t h) {
  if (h <= 1) return {192, 212, 248};
  const int32_t last = h - 1;
  return {static_cast<uint8_t>(192 - MulDiv(40, i, last)),
          static_cast<uint8_t>(212 - MulDiv(34, i, last)),
          static_cast<uint8_t>(248 - MulDiv(24, i, last))};
}

}  // namespace sorvane::client
