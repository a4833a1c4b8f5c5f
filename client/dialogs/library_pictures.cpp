/*
 * Paints the built-in pictures with QPainter each time one is asked for; nothing is cached.
 * DrawLibraryPicture picks the drawing function by type and name, and small helpers draw the
 * repeated shapes. The helpers leave their pen, brush or font set on the painter, so the order of
 * the drawing calls matters.
 */
#include "client/dialogs/library_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace sorvane::client {
namespace {

// x is the left edge of a 16-pixel cell. The outline runs from x + 1 to x + 14, which keeps
// folders in neighbouring cells apart.
void Folder(QPainter& p, int x, const QColor& fill) {
  p.setPen(QColor(150, 110, 20));
  p.setBrush(fill);
  QPainterPath path;
  path.moveTo(x + 1, 4);
  path.lineTo(x + 6, 4);
  path.lineTo(x + 7, 5);
  path.lineTo(x + 14, 5);
  path.lineTo(x + 14, 13);
  path.lineTo(x + 1, 13);
  path.closeSubpath();
  p.drawPath(path);
}

void Glyph(QPainter& p, int x, const QString& text, const QColor& colour) {
  QFont font = p.font();
  font.setPixelSize(9);
  font.setBold(true);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QRect(x, 3, 16, 12), Qt::AlignCenter, text);
}

QImage InterfaceStrip() {
  // The strip is 16 * 72 = 1152 pixels wide, and icon i takes the columns from 16 * i to 16 * i +
  // 15. The fill must come first, because a new QImage holds uninitialised pixels.
  QImage strip(16 * kInterfaceStripCount, 16, QImage::Format_RGB32);
  strip.fill(QColor(255, 0, 255));
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < kInterfaceStripCount; ++i) {
    const int x = 16 * i;
    // The hue moves on by 37 degrees per icon and wraps at 360: icon 9 gets 333, icon 10 gets 370
    // % 360 = 10.
    const QColor hue = QColor::fromHsv((i * 37) % 360, 120, 220);
    // Pen and brush are set anew for each icon, since the switch below may have changed them for
    // the one before.
    p.setPen(hue.darker(160));
    p.setBrush(hue);
    p.drawRoundedRect(QRectF(x + 2.5, 2.5, 11, 11), 2, 2);
    switch (i) {
      case 0:  // save
        p.setBrush(Qt::white);
        p.drawRect(QRectF(x + 5, 3.5, 6, 4));
        break;
      case 1:
        Glyph(p, x, "A", Qt::black);
        break;
      case 2: {  // search
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x + 4, 4, 6, 6));
        p.drawLine(QPointF(x + 9, 9), QPointF(x + 12, 12));
        break;
      }
      case 27:
        Glyph(p, x, "?", Qt::black);
        break;
      default:
        break;
    }
  }
  return strip;
}

QImage TreeStrip() {
  QImage strip(16 * kTreeStripCount, 16, QImage::Format_RGB32);
  strip.fill(QColor(192, 192, 192));
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  // 72 the product's root, 73 a folder, 74 the auto-saved folder, 75 the
  // search results, 76 an open folder, 77 a page.
  p.setPen(QColor(30, 60, 130));
  p.setBrush(QColor(90, 140, 220));
  p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
  Glyph(p, 0, "S", Qt::white);
  // The x passed is 16 times the image's place in the strip, and the places are numbered from 72:
  // x 32 is place 2, so image 74.
  Folder(p, 16, QColor(250, 210, 90));
  Folder(p, 32, QColor(250, 210, 90));
  Glyph(p, 32, "A", QColor(120, 60, 0));
  Folder(p, 48, QColor(250, 210, 90));
  p.setBrush(Qt::white);
  p.setPen(QColor(60, 60, 60));
  p.drawEllipse(QRectF(48 + 5, 6, 5, 5));
  Folder(p, 64, QColor(255, 230, 140));
  p.setPen(QColor(90, 90, 90));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(80 + 3.5, 1.5, 9, 13));
  return strip;
}

QImage Banner() {
  QImage banner(480, 64, QImage::Format_RGB32);
  QPainter p(&banner);
  QLinearGradient gradient(0, 0, 480, 0);
  gradient.setColorAt(0, QColor(40, 80, 160));
  gradient.setColorAt(1, QColor(150, 185, 240));
  p.fillRect(banner.rect(), gradient);
  QFont font = p.font();
  font.setPixelSize(26);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(20, 0, 460, 64), Qt::AlignVCenter | Qt::AlignLeft, "Varnholt Sorvane");
  return banner;
}

// 363 x 228, the size of the splash window it fills.
// The program's mark: a blue rounded square with a white bold "S", its
// letter centred in text_box (the square itself when empty). Leaves the
// painter's pen white and its font the letter's.
void DrawMark(QPainter& p, const QRectF& box, qreal radius, const QPen& outline, int letter_px,
              const QRect& text_box = {}) {
  p.setPen(outline);
  p.setBrush(QColor(70, 120, 210));
  p.drawRoundedRect(box, radius, radius);
  QFont font = p.font();
  font.setPixelSize(letter_px);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(text_box.isNull() ? box.toRect() : text_box, Qt::AlignCenter, "S");
}

QImage Splash() {
  QImage splash(363, 228, QImage::Format_RGB32);
  QPainter p(&splash);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 228);
  sky.setColorAt(0, QColor(40, 80, 160));
  sky.setColorAt(1, QColor(12, 24, 56));
  p.fillRect(splash.rect(), sky);
  // The program's mark, large, on the left.
  DrawMark(p, QRect(28, 54, 84, 84), 16, QPen(QColor(150, 185, 240), 2), 56);
  // DrawMark left the font bold and the pen white, and both lines of the name rely on that; only
  // the size changes here.
  QFont font = p.font();
  font.setPixelSize(26);
  p.setFont(font);
  p.drawText(QRect(130, 60, 225, 34), Qt::AlignLeft | Qt::AlignVCenter, "Varnholt");
  p.drawText(QRect(130, 92, 225, 34), Qt::AlignLeft | Qt::AlignVCenter, "Sorvane");
  font.setPixelSize(12);
  font.setBold(false);
  p.setFont(font);
  p.setPen(QColor(190, 210, 245));
  p.drawText(QRect(131, 126, 225, 18), Qt::AlignLeft | Qt::AlignVCenter,
             "Your personal research collection");
  p.setPen(QColor(150, 185, 240));
  p.drawLine(QPointF(20, 188.5), QPointF(343, 188.5));
  font.setPixelSize(11);
  p.setFont(font);
  p.drawText(QRect(20, 194, 323, 20), Qt::AlignRight | Qt::AlignVCenter, "Starting...");
  return splash;
}

QImage ProgramIcon() {
  QImage icon(32, 32, QImage::Format_ARGB32);
  // The corners outside the rounded square stay transparent, which needs the alpha channel of
  // ARGB32.
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  // The box runs from 1.5 to 30.5, so its centre is 16, the same as the icon's. Passing
  // icon.rect() centres the letter there without rounding a half-pixel box to whole pixels.
  DrawMark(p, QRectF(1.5, 1.5, 29, 29), 6, QPen(QColor(30, 60, 130)), 20, icon.rect());
  return icon;
}

}  // namespace

QImage DrawLibraryPicture(std::u16string_view type, std::u16string_view name) {
  // Type and name must match exactly, case included. Both interface names give the same strip.
  if (type == u"BITMAP" && (name == u"uibmp" || name == u"uibmp2")) return InterfaceStrip();
  if (type == u"BITMAP" && name == u"treebmp") return TreeStrip();
  if (type == u"GIFS" && name == u"banner") return Banner();
  if (type == u"GIFS" && name == u"splash") return Splash();
  if (type == u"ICON" && name == u"sorvane") return ProgramIcon();
  return {};
}

}  // namespace sorvane::client
