// The pictures of a base's icon holder (client/core's TIconsHolder): the
// built-in strips, the two mark sets and the added icons, as one image
// list of 16 x 16 pictures in the holder's order.
#pragma once

#include "client/dialogs/menu_painting.h"

namespace sorvane::client {

class TIconsHolder;

class TIconImages {
 public:
  explicit TIconImages(const TIconsHolder& holder) : holder_(holder) {}
  // Rebuilt when the holder changed; the pictures in the holder's order.
  const TImageList& List();
  QPixmap Icon(int index);

 private:
  const TIconsHolder& holder_;
  TImageList list_;
  uint64_t generation_ = ~0ull;
};

}  // namespace sorvane::client
