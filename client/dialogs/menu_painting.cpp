/*
 * Draws the popup menus' items, the gradient and the icons cut from strips. TOwnerDrawMenuStyle
 * connects this to Qt: sizeFromContents fixes an item's size, then drawControl turns Qt's style
 * option into plain arguments for PaintOwnerDrawMenuItem. Both use the same icon column width and
 * the same caption "-" for separators, so the measured and the painted layout agree. The style's
 * image lists are borrowed pointers and may be null.
 */
#include "client/dialogs/menu_painting.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionMenuItem>

#include "client/dialogs/menu_look.h"

namespace sorvane::client {
namespace {

QColor ToColor(const TRgb& rgb) {
  return QColor(rgb.r, rgb.g, rgb.b);
}

}  // namespace

// Paints in layers: icon column, background by state, then either the separator line or the check
// box, text and icon. The pen, brush and font changes are undone by restore, which the early
// return for separators must call too.
void PaintOwnerDrawMenuItem(QPainter& canvas, const QColor& textColour, const QRect& rect,
                            bool checked, bool alternative, bool isDefault,
                            const QString& shortcutText, const QString& caption, int imageIndex,
                            const TImageList* disabledImages, const TImageList* images,
                            unsigned state) {
  const QPalette palette;
  const QRect icon_column(rect.left(), rect.top(), kMenuIconColumn, rect.height());
  const QRect text_area(rect.left() + kMenuIconColumn, rect.top(), rect.width() - kMenuIconColumn,
                        rect.height());
  canvas.save();
  canvas.fillRect(icon_column, palette.color(QPalette::Button));
  QColor text = textColour;
  // Disabled is tested first and wins over selected: with both bits set (4 + 1 = 5) the item gets
  // the plain background and grey text, with no highlight.
  if (state & odsDisabled) {
    canvas.fillRect(text_area, palette.color(QPalette::Base));
    text = ToColor(kMenuDisabledText);
    if (alternative) {
      const int x = rect.right() - kMenuAltMarkerRight, y = rect.top() + kMenuAltMarkerTop;
      const QPoint marker[] = {{x, y}, {x + 4, y + 4}, {x, y + 8}};
      canvas.setPen(Qt::NoPen);
      canvas.setBrush(ToColor(kMenuDisabledText));
      canvas.drawPolygon(marker, 3);
    }
  } else if (state & odsSelected) {
    canvas.setPen(ToColor(kMenuSelectedBorder));
    canvas.setBrush(ToColor(kMenuSelectedFill));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to stay inside the item. The highlight also covers the icon column painted before.
    canvas.drawRect(rect.adjusted(0, 0, -1, -1));
    text = Qt::black;
  } else {
    canvas.fillRect(text_area, palette.color(QPalette::Base));
  }
  if (IsMenuSeparator(caption.toStdU16String())) {
    // For an item 5 pixels high the line runs at top + 2, its middle row.
    const int middle = rect.top() + rect.height() / 2;
    canvas.setPen(palette.color(QPalette::Dark));
    canvas.drawLine(rect.left() + kMenuSeparatorLeft, middle, rect.right(), middle);
    canvas.restore();
    return;
  }
  if (checked) {
    canvas.setPen(ToColor(kMenuSelectedBorder));
    canvas.setBrush(ToColor(kMenuSelectedFill));
    canvas.drawRect(icon_column.adjusted(0, 0, -1, -1));
    // The tick is drawn only when no image index is given; otherwise the framed box alone marks
    // the item as checked.
    if (imageIndex < 0) {
      const QPoint at = icon_column.topLeft() + QPoint(kMenuCheckLeft, kMenuCheckTop);
      canvas.setPen(QPen(Qt::black, 2));
      canvas.drawLine(at, at + QPoint(2, 3));
      canvas.drawLine(at + QPoint(2, 3), at + QPoint(7, -3));
    }
  }
  QFont font = canvas.font();
  font.setFamily(
      QString::fromStdU16String(std::u16string(MenuFontFace(font.family().toStdU16String()))));
  font.setBold(isDefault);
  canvas.setFont(font);
  canvas.setPen(text);
  // The caption and the shortcut share this rectangle, one aligned left and the other right.
  // Nothing here keeps them apart, so the item must be measured wide enough for both.
  const QRect text_rect = text_area.adjusted(kMenuTextLeft, kMenuTextTop, -kMenuShortcutRight, 0);
  canvas.drawText(
      text_rect,
      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs | Qt::TextShowMnemonic,
      caption);
  if (!shortcutText.isEmpty())
    canvas.drawText(text_rect, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, shortcutText);
  // A null list or an index of -1 is fine here, as the call then draws nothing.
  const TImageList* list = (state & odsDisabled) ? disabledImages : images;
  DrawImageListIconCentered(&canvas, list, imageIndex, icon_column);
  canvas.restore();
}

int MeasureMenuItem(const QString& caption, int height) {
  // The std::u16string argument selects the menu_look overload, so this does not call itself.
  return client::MeasureMenuItem(caption.toStdU16String(), height);
}

QImage CreateGradientBitmap(int height) {
  if (height <= 0) return {};
  QImage image(1, height, QImage::Format_RGB32);
  for (int i = 0; i < height; ++i) {
    const TRgb rgb = GradientRow(i, height);
    image.setPixel(0, i, qRgb(rgb.r, rgb.g, rgb.b));
  }
  return image;
}

// The picture already has the right number of rows, so drawing it into the rectangle stretches it
// only sideways.
void DrawVerticalGradient(QPainter* dc, int x, int y, int height, int width) {
  if (!dc || height <= 0 || width <= 0) return;
  dc->drawImage(QRect(x, y, width, height), CreateGradientBitmap(height));
}

// Appends to the list, so images from an earlier strip keep their indexes. The pixels are changed
// in a converted copy, and the caller's strip stays as it was.
bool ImageListAddResBitmap(TImageList& list, const QImage& strip, const QColor& transparent) {
  if (strip.isNull() || list.width <= 0 || list.height <= 0) return false;
  QImage source = strip.convertToFormat(QImage::Format_ARGB32);
  if (transparent.isValid()) {
    // Alpha is forced to opaque on both sides, so pixels are matched by colour alone. A match
    // becomes 0, fully transparent.
    const QRgb key = transparent.rgb() | 0xFF000000;
    for (int y = 0; y < source.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
      for (int x = 0; x < source.width(); ++x)
        if ((row[x] | 0xFF000000) == key) row[x] = 0;
    }
  }
  // Only full-width images are cut: a strip 40 wide with images 16 wide gives those at 0 and 16,
  // and the last 8 columns are dropped.
  for (int x = 0; x + list.width <= source.width(); x += list.width)
    list.images.push_back(QPixmap::fromImage(source.copy(x, 0, list.width, list.height)));
  return true;
}

// Centres by the picture's own size: 16 pixels in the 23-pixel icon column start at (23 - 16) / 2
// = 3 from its left.
void DrawImageListIconCentered(QPainter* dc, const TImageList* list, int index, const QRect& rect) {
  if (!dc || !list || index < 0 || index >= list->count()) return;
  const QPixmap& image = list->images[static_cast<size_t>(index)];
  dc->drawPixmap(rect.left() + (rect.width() - image.width()) / 2,
                 rect.top() + (rect.height() - image.height()) / 2, image);
}

void TOwnerDrawMenuStyle::drawControl(ControlElement element, const QStyleOption* option,
                                      QPainter* painter, const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (element != CE_MenuItem || !item) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  QString caption = item->text;
  QString shortcut;
  // Qt puts the shortcut after a tab in the item's text: "Open\tCtrl+O" is split into the caption
  // "Open" and the shortcut "Ctrl+O".
  const int tab = caption.indexOf('\t');
  if (tab >= 0) {
    shortcut = caption.mid(tab + 1);
    caption = caption.left(tab);
  }
  // The painter knows a separator only by this caption, whatever text the action has.
  if (item->menuItemType == QStyleOptionMenuItem::Separator) caption = "-";
  unsigned state = 0;
  if (!(item->state & State_Enabled)) state |= odsDisabled;
  if (item->state & State_Selected) state |= odsSelected;
  // The alternative look is a property of its own: the action's data is
  // its command's argument, which may be any number.
  const auto* menu = qobject_cast<const QMenu*>(widget);
  // The style option does not carry the action, so it is looked up by position. When the widget is
  // not a QMenu there is none, and the item gets the normal look.
  const QAction* action = menu ? menu->actionAt(item->rect.center()) : nullptr;
  const bool alternative = action && action->property(kMenuGreyedProperty).toBool();
  PaintOwnerDrawMenuItem(*painter, item->palette.color(QPalette::Text), item->rect, item->checked,
                         alternative, item->menuItemType == QStyleOptionMenuItem::DefaultItem,
                         shortcut, caption, -1, disabledImages, images, state);
  if (item->menuItemType == QStyleOptionMenuItem::SubMenu || (action && action->menu())) {
    // The mark that the entry opens a sub-menu.
    QStyleOption arrow = *option;
    // In an item with right() at 199 the arrow takes columns 185 to 193.
    arrow.rect = QRect(item->rect.right() - 14, item->rect.top(), 9, item->rect.height());
    arrow.palette.setColor(QPalette::ButtonText, item->palette.color(QPalette::Text));
    proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
  }
  // The action's own icon is drawn here, because the painter was given image index -1. It is
  // centred by its real size, since an icon may return a pixmap smaller than asked for.
  if (!item->icon.isNull()) {
    const QRect column(item->rect.left(), item->rect.top(), kMenuIconColumn, item->rect.height());
    const QPixmap pixmap =
        item->icon.pixmap(16, 16, (state & odsDisabled) ? QIcon::Disabled : QIcon::Normal);
    painter->drawPixmap(column.left() + (column.width() - pixmap.width()) / 2,
                        column.top() + (column.height() - pixmap.height()) / 2, pixmap);
  }
}

// Keeps the base style's width and adds the icon column, but replaces the height: a font 13 pixels
// high gives an item of 16, a separator 5.
QSize TOwnerDrawMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                            const QSize& size, const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (type == CT_MenuItem && item) {
    const bool separator = item->menuItemType == QStyleOptionMenuItem::Separator;
    result.setHeight(
        MeasureMenuItem(separator ? QString("-") : item->text, option->fontMetrics.height()));
    result.setWidth(result.width() + kMenuIconColumn);
  }
  return result;
}

}  // namespace sorvane::client
