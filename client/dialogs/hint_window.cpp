/*
 * Builds, sizes and closes the tooltip-like windows. A caller constructs a hint, sets its public
 * fields and then calls FormShow, which computes the size limits from the screen, runs the virtual
 * LayoutHint and starts a polling timer; showing and placing the window are left to the caller.
 * The process-wide LastHint pointer records the hint that went through FormShow, so that
 * constructing another closes it. Windows delete themselves on close and therefore have to be
 * created with new.
 */
#include "client/dialogs/hint_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "client/core/settings.h"
#include "common/date_helpers.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

// A QPointer turns null by itself when the window is destroyed, so the slot cannot dangle. It is
// returned by reference because callers also assign to it.
QPointer<THintWindowForm>& LastHint() {
  static QPointer<THintWindowForm> last;
  return last;
}

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

QLabel* NewLabel(QWidget* parent, bool bold) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

}  // namespace

THintWindowForm::THintWindowForm(const std::u16string& HintStr, const QRect& rc)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FHintString(HintStr),
      FRect(rc) {
  CloseAllHints();
  setObjectName("HintWindowForm");
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Mouse events pass through to what lies below, so the window gets no leave event; this is why
  // the cursor is polled by CloseTimer instead.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::NoFocus);
  BackgroundColor = palette().color(QPalette::ToolTipBase);
  // A starting value that the caller may still change; FormShow is what turns it into Timeout_.
  TimeoutSeconds = HideHintSeconds.load();
  CloseTimer.setInterval(50);
  connect(&CloseTimer, &QTimer::timeout, this, &THintWindowForm::CheckClose);
}

THintWindowForm::~THintWindowForm() {
  // Clears the slot just when it still names this window, since a newer hint may have taken it
  // before this one is destroyed.
  if (LastHint() == this) LastHint() = nullptr;
}

void THintWindowForm::CloseAllHints() {
  // close() merely schedules the deletion of a WA_DeleteOnClose window, so the slot is emptied
  // right after and Shown() no longer returns the closing hint.
  if (QPointer<THintWindowForm> last = LastHint()) last->close();
  LastHint() = nullptr;
}

THintWindowForm* THintWindowForm::Shown() {
  return LastHint();
}

void THintWindowForm::FormShow() {
  LastHint() = this;
  QPalette colours = palette();
  colours.setColor(QPalette::Window, BackgroundColor);
  setPalette(colours);
  setAutoFillBackground(true);
  // The screen under the control's centre decides the limits, which matters with several monitors.
  // Without any screen, 1024 x 768 gives limits of 341 x 115.
  const QScreen* screen = QGuiApplication::screenAt(FRect.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  bounds_ = HintBounds(area.width(), area.height());
  // Needs bounds_ from the line before. Being called here and not in the constructor, it reaches
  // the derived override and sees fields set after construction.
  LayoutHint();
  StartTime.start();
  Timeout_ = HintTimeoutMs(TimeoutSeconds);
  CloseTimer.start();
}

std::u16string THintWindowForm::FitHintText(QLabel& label, const std::u16string& text) const {
  const QFontMetrics metrics(label.font());
  const int width = bounds_.swMax;
  // The qualified name is needed: the member of the same name hides the free function. The
  // callback wraps at blanks within swMax in a box too high to matter, so a word that cannot wrap
  // reports its real width, which is how the free function notices it.
  return client::FitHintText(text, bounds_, [&](const std::u16string& candidate) {
    const QRect box =
        metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, Q(candidate));
    return THintSize{box.width(), box.height()};
  });
}

void THintWindowForm::LayoutHint() {
  QLabel* label = NewLabel(this, false);
  label->setWordWrap(true);
  const std::u16string text = FitHintText(*label, FHintString);
  label->setText(Q(text));
  const QFontMetrics metrics(label->font());
  const QRect box =
      metrics.boundingRect(QRect(0, 0, bounds_.swMax, 100000), Qt::TextWordWrap, Q(text));
  label->setGeometry(3, 3, box.width() + 2, box.height());
  // With the label at 3, 3 this leaves 3 pixels before it and 6 after: a 100 x 16 text gives a 102
  // x 16 label and a 111 x 25 window.
  resize(3 * label->x() + label->width(), 3 * label->y() + label->height());
  // Trims the outermost pixel on each side; the border in paintEvent runs along the edge that
  // remains.
  setMask(QRegion(1, 1, width() - 2, height() - 2));
}

void THintWindowForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(BorderColor);
  painter.setBrush(Qt::NoBrush);
  if (RoundBorder) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offsets centre the one-pixel pen on whole pixels, which keeps antialiased
    // straight edges sharp. The plain rectangle covers the same pixels with whole numbers.
    painter.drawRoundedRect(QRectF(1.5, 1.5, width() - 3, height() - 3), 5, 5);
  } else {
    painter.drawRect(1, 1, width() - 3, height() - 3);
  }
}

void THintWindowForm::CheckClose() {
  if (!HintShouldClose(FRect.contains(QCursor::pos()), Timeout_, StartTime.elapsed())) return;
  // The deletion after close() is deferred, so the timer is stopped first to avoid another tick on
  // a closing window.
  CloseTimer.stop();
  close();
}

// Adds one line of the table at lblTop and moves lblTop below it. lblLeft, lblTop, HeadersWidth
// and lblHeight have to be set beforehand. An empty header adds no label but keeps the column's
// offset, and without fit the text is taken uncut.
QLabel* TItemHintWindowForm::Row(const std::u16string& header, const std::u16string& text,
                                 bool fit) {
  if (!header.empty()) {
    QLabel* head = NewLabel(this, true);
    head->setText(Q(header));
    head->adjustSize();
    head->move(lblLeft, lblTop);
  }
  QLabel* value = NewLabel(this, false);
  value->setWordWrap(true);
  const std::u16string shown = fit ? FitHintText(*value, text) : text;
  value->setText(Q(shown));
  const QRect box = value->fontMetrics().boundingRect(QRect(0, 0, bounds_.swMax, 100000),
                                                      Qt::TextWordWrap, Q(shown));
  // As wide as the wrapped text: a piece of a long word may pass swMax a little.
  value->setGeometry(lblLeft + HeadersWidth, lblTop, box.width() + 2, box.height());
  // QRect::bottom() is the last pixel inside, hence the + 1: a value at 14, 16 high, with a gap of
  // 8 puts the next row at 38.
  lblTop = value->geometry().bottom() + 1 + lblHeight;
  // Grows the width alone and never shrinks it; LayoutHint sets the height at the end, from last_.
  if (value->geometry().right() + 1 > width()) resize(value->geometry().right() + 1, height());
  last_ = value;
  return value;
}

void TItemHintWindowForm::LayoutHint() {
  RoundBorder = true;
  // Row can just widen the window, so it has to start from zero for the result to be as narrow as
  // the rows allow.
  resize(0, 0);
  const std::u16string trimmed_comment(TrimView(comment));
  auto picture = [this] {
    if (bmp.isNull()) return;
    auto* shape = new QLabel(this);
    shape->setObjectName("shapeThumb");
    shape->setStyleSheet("border: 1px solid grey; background: transparent;");
    auto* image = new QLabel(this);
    image->setObjectName("imgThumb");
    image->setPixmap(QPixmap::fromImage(bmp));
    ImgWidth = bmp.width();
    ImgHeight = bmp.height();
    // The frame label is created before the picture and so lies beneath it, one pixel larger on
    // each side.
    shape->setGeometry(16, ImgTop - 1, ImgWidth + 2, ImgHeight + 2);
    image->setGeometry(17, ImgTop, ImgWidth, ImgHeight);
    ImgVisible = true;
  };
  // Runs after picture(), because ImgVisible and ImgWidth decide the column: a picture 120 wide
  // starts the rows at 154, none starts them at 16.
  auto row_start = [this] {
    if (ImgVisible) {
      lblLeft = ImgWidth + 34;
      lblTop = ImgTop - 4;
    } else {
      lblLeft = 16;
      lblTop = ImgTop - 2;
    }
  };
  // Measures in bold, as Row draws the headers. A header passed as empty has no width, so a row
  // left out does not widen the column. Half a text line becomes the gap between rows.
  auto measure_headers = [this](std::initializer_list<std::u16string> headers) {
    QLabel probe;
    QFont font = probe.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    HeadersWidth = 0;
    for (const std::u16string& header : headers)
      HeadersWidth = std::max(HeadersWidth, metrics.horizontalAdvance(Q(header)));
    lblHeight = metrics.height() / 2;
    HeadersWidth += 6;
  };
  bool rows = false;
  if (IsItem) {
    picture();
    row_start();
    const std::u16string folder = InterfaceString(iGFolder), title = InterfaceString(iGTitle),
                         url = InterfaceString(iGURL), date = InterfaceString(iGDate),
                         note = InterfaceString(iGComment), kind = InterfaceString(iGType);
    measure_headers({CatName.empty() ? u"" : folder, title, url, date,
                     trimmed_comment.empty() ? u"" : note, kind});
    if (!CatName.empty()) Row(folder, CatName, false);
    Row(title, FHintString, true);
    Row(url, URL, true);
    // A missing date keeps its row with an empty value, unlike the folder and the comment, whose
    // rows are left out.
    Row(date, Date != 0 ? SafeDateTimeToStr(Date) : u"", false);
    if (!trimmed_comment.empty()) Row(note, trimmed_comment, true);
    Row(kind, InterfaceString(IsBookmark ? 483 : 482), true);
    rows = true;
  } else if (IsCat) {
    QLabel* head = NewLabel(this, true);
    head->setWordWrap(true);
    head->setText(Q(FHintString));
    const QRect box = head->fontMetrics().boundingRect(QRect(0, 0, bounds_.swMax, 100000),
                                                       Qt::TextWordWrap, Q(FHintString));
    head->setGeometry(16, ImgTop, std::min(box.width() + 2, bounds_.swMax), box.height());
    resize(head->geometry().right() + 1 + 16, head->geometry().bottom() + 1 + 18);
    // Moves the picture's top below the heading; picture() and row_start() both read ImgTop, so
    // this has to precede them.
    ImgTop = head->geometry().bottom() + 1 + 16 + 1;
    picture();
    row_start();
    HeadersWidth = 0;
    lblHeight = head->fontMetrics().height() / 2;
    if (!trimmed_comment.empty()) {
      Row(u"", trimmed_comment, true);
      rows = true;
    }
  }
  // The height the picture needs, 0 without one: top 16 and height 90 give 124. The window takes
  // this or the end of the last row plus 16, whichever is larger.
  const int v = ImgVisible ? ImgTop + ImgHeight + 18 : 0;
  if (rows && last_) {
    resize(width() + 16, std::max(v, last_->geometry().bottom() + 1 + 16));
  } else if (ImgVisible) {
    resize(std::max(width(), ImgWidth + 34), v);
  }
  // Built from the final size, so it has to follow the last resize.
  QRegion region(QRect(1, 1, width() - 1, height() - 1));
  setMask(region);
}

}  // namespace sorvane::client
