// Pictures for the windows over Qt's image readers and writers: decoding
// (from bytes, files and the library's own pictures under "res:"
// addresses), thumbnails, fitting into a box, and PNG and JPEG encoding.
// Every function degrades to no picture and never throws.
#pragma once

#include <QColor>
#include <QImage>
#include <string>
#include <string_view>

class QLabel;

namespace sorvane::client {

// The bytes of a "res:" address's picture (its last two segments: type,
// name) among the library's own pictures, else of the file of that name;
// empty when missing.
std::string OpenImageResource(std::u16string_view url);
// Decoded over the background colour; a null image when it does not decode.
QImage ImageDataToBitmap(std::string_view bytes, const QColor& background);
QImage LoadImageUrlToBitmap(std::u16string_view url, const QColor& background);
// The picture drawn scaled into the rectangle of the target.
bool DrawImageUrlToRect(std::u16string_view url, QImage& target, const QRect& rect);
// Scaled to the width (height in proportion), then its top square kept
// when taller than wide.
QImage ImageDataToThumbBitmap(std::string_view bytes, const QColor& background, int width);
// Decoded on white and fitted into the box (its proportions kept, never
// below 1 pixel); enlarged only when asked.
QImage ImageStreamToFitBitmap(std::string_view bytes, int maxWidth, int maxHeight, bool Enlarge);
bool BitmapToPngStream(const QImage& bitmap, std::string& stream);
bool BitmapToJpegStream(const QImage& bitmap, std::string& stream, int quality);
// A gradient picture as high as the image control.
void SetGradientPicture(QLabel& image);
// The bevel's left edge moved to 3 pixels right of the label, its right edge kept.
void AlignBevelToLabel(const QWidget& label, QWidget& bevel);

// The library's own pictures by "type/name": the icon strips "BITMAP/uibmp"
// and "BITMAP/treebmp", the banner "GIFS/banner", the icon "ICON/sorvane".
QImage LibraryPicture(std::u16string_view type, std::u16string_view name);

}  // namespace sorvane::client
