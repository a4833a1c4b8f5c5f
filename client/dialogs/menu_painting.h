// The painting of the library's menus and panels over QPainter: the
// owner-drawn menu item, the blue vertical gradient, and image lists cut
// from the library's icon strips. The numbers are menu_look's.
#pragma once

#include <QPixmap>
#include <QProxyStyle>
#include <QString>
#include <vector>

class QAction;
class QPainter;
class QRect;

namespace sorvane::client {

// Pictures of one size, by index.
struct TImageList {
  int width = 16, height = 16;
  std::vector<QPixmap> images;
  int count() const { return static_cast<int>(images.size()); }
};

enum TOwnerDrawState : unsigned { odsSelected = 1, odsDisabled = 4 };

void PaintOwnerDrawMenuItem(QPainter& canvas, const QColor& textColour, const QRect& rect,
                            bool checked, bool alternative, bool isDefault,
                            const QString& shortcutText, const QString& caption, int imageIndex,
                            const TImageList* disabledImages, const TImageList* images,
                            unsigned state);
// The height of a menu item: 5 for a separator, else the height + 3.
int MeasureMenuItem(const QString& caption, int height);
// The gradient over the rectangle; nothing without a painter.
void DrawVerticalGradient(QPainter* dc, int x, int y, int height, int width);
// A one-pixel-wide picture of the gradient, that many rows high.
QImage CreateGradientBitmap(int height);

// Cuts the strip into images of the list's size; the colour (when valid)
// becomes transparent. False when the strip has no picture.
bool ImageListAddResBitmap(TImageList& list, const QImage& strip, const QColor& transparent);
void DrawImageListIconCentered(QPainter* dc, const TImageList* list, int index, const QRect& rect);

// The property of an action drawn with the alternative (greyed) look.
inline constexpr char kMenuGreyedProperty[] = "menuGreyed";

// The dialogs' popup menus drawn through PaintOwnerDrawMenuItem; an action
// whose greyed property is set gets the alternative look.
class TOwnerDrawMenuStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  const TImageList* images = nullptr;
  const TImageList* disabledImages = nullptr;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
};

}  // namespace sorvane::client
