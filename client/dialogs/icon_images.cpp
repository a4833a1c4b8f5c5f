/*
 * Mirrors an icon holder as a list of pixmaps in which a picture's position equals its index in
 * the holder. List() rebuilds the strips when the holder's generation number changes and otherwise
 * appends just the icons added since the last call, so repeated calls are cheap. The holder is
 * kept by reference and must outlive this object.
 */
#include "client/dialogs/icon_images.h"

#include "client/core/client_model.h"
#include "client/dialogs/image_helpers.h"
#include "client/dialogs/library_pictures.h"

namespace sorvane::client {
namespace {

// A mark strip: cut whole (no mask: the PNG has its own alpha).
void AddStrip(TImageList& list, const std::string& png, int count) {
  const QImage strip = ImageDataToBitmap(png, Qt::transparent);
  const int before = list.count();
  if (!strip.isNull()) ImageListAddResBitmap(list, strip, QColor());
  // The holder counted the strip by its width: keep that many places.
  while (list.count() < before + count) list.images.emplace_back(16, 16);
  while (list.count() > before + count) list.images.pop_back();
}

}  // namespace

const TImageList& TIconImages::List() {
  const bool rebuilt = generation_ != holder_.generation();
  if (rebuilt) {
    list_.images.clear();
    ImageListAddResBitmap(list_, LibraryPicture(u"BITMAP", u"uibmp"), QColor(255, 0, 255));
    ImageListAddResBitmap(list_, LibraryPicture(u"BITMAP", u"treebmp"), QColor(192, 192, 192));
    AddStrip(list_, holder_.MarksSet1(), TIconsHolder::StripIconCount(holder_.MarksSet1()));
    AddStrip(list_, holder_.MarksSet2(), TIconsHolder::StripIconCount(holder_.MarksSet2()));
    generation_ = holder_.generation();
  }
  // The icons added since.
  while (list_.count() < holder_.count()) {
    QImage icon = ImageDataToBitmap(holder_.IconBytes(list_.count()), Qt::transparent);
    if (icon.isNull()) {
      list_.images.emplace_back(16, 16);
      list_.images.back().fill(Qt::transparent);
    } else {
      list_.images.push_back(
          QPixmap::fromImage(icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
  }
  return list_;
}

QPixmap TIconImages::Icon(int index) {
  // Goes through List() so that an icon added a moment ago is found; an index out of range gives a
  // null pixmap.
  const TImageList& list = List();
  if (index < 0 || index >= list.count()) return {};
  return list.images[static_cast<size_t>(index)];
}

}  // namespace sorvane::client
