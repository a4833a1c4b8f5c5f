/*
 * Decodes, scales, draws and encodes pictures for the windows. Input from a file or a "res:"
 * address becomes bytes in OpenImageResource, passes through Decode and, for most uses, is
 * flattened onto a background colour before any scaling. Failures travel as null images, empty
 * strings or false, so results can be passed along the chain without checks in between.
 */
#include "client/dialogs/image_helpers.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "client/dialogs/library_pictures.h"
#include "client/dialogs/menu_painting.h"

namespace sorvane::client {
namespace {

QImage Decode(std::string_view bytes) {
  if (bytes.empty()) return {};
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Applies the orientation stored in a photo's metadata, so width and height are those of the
  // upright picture.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull() || image.width() == 0 || image.height() == 0) return {};
  return image;
}

QImage OnBackground(const QImage& image, const QColor& background) {
  if (image.isNull()) return {};
  // Painting onto a filled ARGB image replaces see-through areas with the colour; Qt::transparent
  // as the background keeps them see-through.
  QImage out(image.size(), QImage::Format_ARGB32);
  out.fill(background);
  QPainter painter(&out);
  painter.drawImage(0, 0, image);
  return out;
}

}  // namespace

std::string OpenImageResource(std::u16string_view url) {
  const std::u16string text(url);
  if (text.rfind(u"res:", 0) == 0) {
    const size_t last = text.rfind(u'/');
    if (last == std::u16string::npos || last == 0) return {};
    const size_t before = text.rfind(u'/', last - 1);
    const std::u16string type = text.substr(before + 1, last - before - 1);
    const std::u16string name = text.substr(last + 1);
    const QImage picture = LibraryPicture(type, name);
    std::string bytes;
    // Encoded again as PNG so that callers get file-like bytes from either source; an unknown
    // picture leaves them empty.
    if (!picture.isNull()) BitmapToPngStream(picture, bytes);
    return bytes;
  }
  QFile file(QString::fromStdU16String(text));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

QImage ImageDataToBitmap(std::string_view bytes, const QColor& background) {
  return OnBackground(Decode(bytes), background);
}

QImage LoadImageUrlToBitmap(std::u16string_view url, const QColor& background) {
  return ImageDataToBitmap(OpenImageResource(url), background);
}

bool DrawImageUrlToRect(std::u16string_view url, QImage& target, const QRect& rect) {
  // Decoded without a background, so transparent parts let the target show through. The picture is
  // stretched to the rectangle whatever its proportions.
  const QImage image = Decode(OpenImageResource(url));
  if (image.isNull() || target.isNull()) return false;
  QPainter painter(&target);
  painter.drawImage(rect, image);
  return true;
}

QImage ImageDataToThumbBitmap(std::string_view bytes, const QColor& background, int width) {
  QImage image = ImageDataToBitmap(bytes, background);
  if (image.isNull() || width <= 0) return {};
  if (image.width() != width)
    image = image.scaled(width, std::max(1, image.height() * width / image.width()),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // At width 100, a 400 x 800 picture scales to 100 x 200 and keeps its top 100 x 100, while 800 x
  // 400 becomes 100 x 50 and stays whole.
  if (image.height() > image.width()) image = image.copy(0, 0, width, width);
  return image;
}

QImage ImageStreamToFitBitmap(std::string_view bytes, int maxWidth, int maxHeight, bool Enlarge) {
  QImage image = ImageDataToBitmap(bytes, Qt::white);
  // A box without area returns the decoded picture at its own size, not a null one.
  if (image.isNull() || maxWidth <= 0 || maxHeight <= 0) return image;
  if (!Enlarge && image.width() <= maxWidth && image.height() <= maxHeight) return image;
  // By the limiting side, never below one pixel.
  const double scale = std::min(static_cast<double>(maxWidth) / image.width(),
                                static_cast<double>(maxHeight) / image.height());
  const int w = std::max(1, static_cast<int>(image.width() * scale));
  const int h = std::max(1, static_cast<int>(image.height() * scale));
  return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

namespace {

// Encodes into a separate buffer and appends it at the end, so stream keeps what it held and is
// unchanged on failure. A negative quality leaves the writer's default.
bool Encode(const QImage& bitmap, std::string& stream, const char* format, int quality) {
  if (bitmap.isNull()) return false;
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  if (!writer.write(bitmap)) return false;
  stream.append(data.constData(), static_cast<size_t>(data.size()));
  return true;
}

}  // namespace

bool BitmapToPngStream(const QImage& bitmap, std::string& stream) {
  return Encode(bitmap, stream, "png", -1);
}

bool BitmapToJpegStream(const QImage& bitmap, std::string& stream, int quality) {
  // JPEG stores no alpha channel, hence the conversion; a null image stays null and Encode refuses
  // it.
  return Encode(bitmap.convertToFormat(QImage::Format_RGB32), stream, "jpeg", quality);
}

void SetGradientPicture(QLabel& image) {
  // Takes the control's height at this moment, so it has to be laid out first; a later resize
  // stretches the same picture.
  const QImage gradient = CreateGradientBitmap(image.height());
  if (gradient.isNull()) return;
  image.setScaledContents(true);
  image.setPixmap(QPixmap::fromImage(gradient));
}

void AlignBevelToLabel(const QWidget& label, QWidget& bevel) {
  const int right = bevel.geometry().right();
  // right() is the last pixel inside: a label ending at 99 puts the bevel at 103, and a bevel
  // ending at 299 becomes 197 wide. Both need the same parent for the coordinates to match.
  const int left = label.geometry().right() + 1 + 3;
  bevel.setGeometry(left, bevel.y(), std::max(0, right - left + 1), bevel.height());
}

QImage LibraryPicture(std::u16string_view type, std::u16string_view name) {
  return DrawLibraryPicture(type, name);
}

}  // namespace sorvane::client
